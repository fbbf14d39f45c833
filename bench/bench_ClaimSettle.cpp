// What the claim's settle costs a user, from the accept of the review to the claim read back and
// ready for the first line, against the cloud stand-in with the program's own times (write limit
// 3 s, settle 4 s). Three ways, each beside the floor with the duplicate guard off:
// - BM_AcceptToFirstLine/review_ms: the claim made as the review opens (ClaimAsTheReviewOpens), the
//   review taking review_ms, then the second half at the accept (ConfirmStatementClaim): what is
//   left between the accept and the first line.
// - BM_ClaimedAtTheSend: the claim begun only at the send, as before the review's claim: the settle
//   waited from the accept on (less the work between, which this floor leaves out).
// - BM_RunOfFive/review_ms: five statements of one run, one after another, each reviewed for
//   review_ms, the claim told the statements after the current one as the send loop tells it (so
//   it writes their claims while one settles); the settle paid summed over the five (accept to
//   ready).
#include "BenchSize.h"
#include "GuiBenchMain.h"
#include "PostAsUser.h"
#include "QBDBenchWindow.h"

#include "data/claim/uClaimTimes.h"
#include "data/uWorkState.h"
#include "posting/uPostingSession.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

TQBDBenchWindow *g_window = nullptr;
TClaimCloud *g_cloud = nullptr;
int g_runs = 0;

// Fresh statements on the service, read as the Processing Center reads them, the first current;
// false when they were not.
bool NewStatements(int count, QStringList &uids)
{
    uids.clear();
    for (int i = 0; i < count; ++i)
        uids << QStringLiteral("SETTLE-%1").arg(++g_runs);
    return g_cloud->NewStatements(*g_window->Module, uids, QStringLiteral("Checking"));
}

// ms from the accept of a review that took reviewMs to the claim ready for the first line.
double AcceptToReady(TPostingSession &session, qint64 reviewMs, bool atReview, std::string &error)
{
    TStatementContext context = StatementContextOf(session);
    if (atReview)
        ClaimAsTheReviewOpens(session);
    if (reviewMs > 0)
        QThread::msleep(static_cast<unsigned long>(reviewMs));
    QElapsedTimer accept;
    accept.start();
    try {
        if (!atReview)
            BeginStatementClaim(session, context);
        const TPostingClaim claim = ConfirmStatementClaim(session, context);
        if (DupGuardOn(g_window->Module->FDataDir) && !claim.Confirmed)
            error = "the claim was not read back";
    } catch (const std::exception &e) {
        error = e.what();
    }
    const double ms = double(accept.nsecsElapsed()) / 1e6;
    EndStatement(session);
    return ms;
}

void Measure(benchmark::State &state, int statements, qint64 reviewMs, bool atReview)
{
    const bool guard = state.range(1) != 0;
    WriteDuplicateGuard(g_window->Dir.path(), guard);
    TPostingSession &session = g_window->Window->Posting;
    std::vector<double> waits;
    std::string error;
    TMemTable &completed = *g_window->Module->Table_Completed;
    // As the send loop tells the claim the statements after the current one in its run.
    session.Run.NextInRun = [&completed] { return ClaimTasksAfterCurrent(completed); };
    for (auto _ : state) {
        double sum = 0;
        state.PauseTiming();
        QStringList uids;
        if (!NewStatements(statements, uids))
            error = "the statements' task rows were not read from the service";
        state.ResumeTiming();
        for (int i = 0; i < statements && error.empty(); ++i) {
            if (!completed.Locate(QStringLiteral("UNIQUE_ID"), uids.at(i))) {
                error = "a statement of the run is not in the queue";
                break;
            }
            sum += AcceptToReady(session, reviewMs, atReview, error);
        }
        LetGoOfClaimsAhead(session);
        if (!error.empty())
            return state.SkipWithError(error.c_str());
        waits.push_back(sum);
        state.SetIterationTime(sum / 1000.0);
    }
    RatioCounters(state, "accept_to_ready_ms", waits);
}

void BM_AcceptToFirstLine(benchmark::State &state) { Measure(state, 1, state.range(0), true); }
void BM_ClaimedAtTheSend(benchmark::State &state) { Measure(state, 1, state.range(0), false); }
void BM_RunOfFive(benchmark::State &state) { Measure(state, 5, state.range(0), true); }

// Reviews of no time at all and of longer than the settle; the guard on, then off (the floor).
void Reviews(benchmark::internal::Benchmark *b)
{
    for (const int review : {0, int(ClaimSettleMs()) + 500})
        for (const int guard : {1, 0})
            b->Args({review, guard});
}

BENCHMARK(BM_AcceptToFirstLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchSize(3, 1))
    ->ArgNames({"review_ms", "guard"})->Apply(Reviews);
BENCHMARK(BM_ClaimedAtTheSend)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchSize(3, 1))
    ->ArgNames({"review_ms", "guard"})->Args({0, 1})->Args({0, 0});
BENCHMARK(BM_RunOfFive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchSize(2, 1))
    ->ArgNames({"review_ms", "guard"})->Apply(Reviews);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(
        argc, argv,
        [] {
            g_window = new TQBDBenchWindow(false);
            g_cloud = new TClaimCloud;
            return g_cloud->Start();
        },
        [] {
            delete g_cloud;
            delete g_window;
        });
}
