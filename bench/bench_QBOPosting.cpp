// A bank statement posted to tavrel-qbo line by line (half deposits, half withdrawals): the whole
// PostCurrentTaskToQBO with its lookups, request ids and marks, 2,000 lines and the growth over 50 to
// 5,000. Counters: the posts and the other requests of one send, from the stand-in's request log, so
// a lookup that creeps into the per-line path shows as a count growing with the lines; and the floors,
// the same requests sent again with bare libcurl on one connection right after each send (each post
// under a request id of its own, so the stand-in adds it again rather than answering from its
// record), alone and with each post's line appended to a file and flushed to disk after its answer,
// as the marks do. Every iteration is one pair, a send and its floors taken seconds apart on the same
// disk, and the ratios are per pair: their median and spread, since the flushes' cost swings with the
// shared disk from one minute to the next, and a send beside a floor of another moment measures the
// disk. The client's pause after each post runs on the test clock: the pause it asked for is
// reported apart (pause_ms), and the ratios with the pause (ratio_with_pause,
// marked_ratio_with_pause) set the send and its pause beside a floor of the requests, the marks
// and the pause the service requires after each post (kRequiredPauseMs a post), as a user waits
// for them.
//
// The post as a user makes it (BM_PostAsAUser): 20 and 2,000 lines with the duplicate guard on, the
// statement's task row on the cloud stand-in, so that the claim is written there before the lists
// and the rules check and read back once its settle (the program's own 4 s) has passed, on the real
// clock up to the claim's read back; the pauses between posts after it passed apart and reported
// as pause_ms. Beside it the same post with the guard off (no claim: its floor). Each post beside
// its own requests sent again bare right after it with each post's line appended and flushed to
// disk, as the marks do (floor_ms, marked_ratio).
#include "CpuClock.h"
#include "BareReplay.h"
#include "BenchSize.h"
#include "GuiBenchMain.h"
#include "PostAsUser.h"
#include "QBOSignIn.h"
#include "StandinProcess.h"

#include "app/uProgramWiring.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"
#include "processing/uDashboard.h"
#include "posting/uQBOPosting.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "rules_screen/uRulesValidateRun.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"
#include "bridge/uMainThreadWait.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

StandinProcess *g_qbo = nullptr;

// The part of it spent in the kernel (system calls, the flushes' work, the wake-ups), in ms.
double ProcessKernelMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}


THttpResponse Control(const QString &verb, const QString &path, const QJsonObject &body = {})
{
    THttpClient http;
    THttpRequest r;
    r.Verb = verb.toLatin1();
    r.Url = g_qbo->baseUrl() + path;
    if (verb == QLatin1String("POST")) {
        r.Headers = {{"Content-Type", "application/json"}};
        r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    return http.Send(r);
}



// The pause the service requires between two posts of a client.
constexpr double kRequiredPauseMs = 80;

// The Processing Center's window over a data module in a temporary data folder, signed in to the
// stand-in, with the client and the firm's defaults. taskOnService: the statement's task row is
// read from the cloud stand-in (TClaimCloud::NewStatements) rather than filled locally.
struct TOnlineBench
{
    QTemporaryDir Data;
    std::unique_ptr<TQBOClient> SignedIn;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;

    explicit TOnlineBench(bool taskOnService)
    {
        OverrideFolderForTests(TFolder::DefaultDataRoot, Data.filePath("root"));
        OverrideFolderForTests(TFolder::RoamingAppData, Data.filePath("roaming"));
        SignedIn = SignInAsAUser().Client;
        for (const auto &[name, type] : {std::pair{"Business Checking", "Bank"}, {"Sales", "Income"}, {"Office Supplies", "Expense"}})
            Control("POST", "/__test/qbo/entity", {{"entity", "Account"}, {"object", QJsonObject{{"Name", name}, {"AccountType", type}}}});
        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Data.path() + '/';
        for (TTVBridgeTable *t : {Module->Table_Quickbooks, Module->Table_Settings, Module->Table_Completed}) {
            if (taskOnService && t == Module->Table_Completed)
                continue;
            t->SetResource(QString());
            t->OpenForAppend();
        }
        Module->Table_Settings->LoadFromJson(QStringLiteral(
            R"([{"ID":1,"QBO_USETESTENVIRONMENT":false,"INCOME_ACCOUNT":"Sales","EXPENSE_ACCOUNT":"Office Supplies"}])"));
        Module->Table_Quickbooks->LoadFromJson(
            QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Harbor Light Studio","USE_QBO":true,"GENERAL_JOURNAL":false,)"
                           R"("QBO_REALMID":"9130350000000001","QBO_REFRESHTOKEN":"%1","QBO_ACCESSTOKEN":"%2"}])")
                .arg(SignedIn->RefreshToken(), SignedIn->AccessToken()));
        Module->Table_Quickbooks->First();
        Window = std::make_unique<TfDashboard>(Module.get());
        // No task watch: it would poll the service beside the posts (and, with its pause on the
        // test clock and no cloud stand-in, poll again at once for the whole run).
        Window->StopTasksWatch();
        Window->Posting.Statement.Account = QStringLiteral("Business Checking");
    }
    ~TOnlineBench()
    {
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        ResetFolderOverrides();
    }
    TOnlineBench(const TOnlineBench &) = delete;
    TOnlineBench &operator=(const TOnlineBench &) = delete;

    // The statement: count lines ticked, half deposits and half withdrawals, sorted as the
    // hand-off sorts them, as the review leaves them.
    void Lines(int count)
    {
        TMemTable &lines = *Module->Table_Client_Transactions;
        lines.EmptyDataSet();
        for (int i = 0; i < count; ++i) {
            lines.Append();
            lines.FieldByName("Send").SetAsBoolean(true);
            lines.FieldByName("Date").SetAsString(QStringLiteral("03/%1/2024").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            lines.FieldByName("Description").SetAsString(QStringLiteral("%1 %2").arg(i % 2 ? "CARD PURCHASE" : "CLIENT PAYMENT").arg(i));
            lines.FieldByName("Total").SetAsCurrency(Currency::FromText(QStringLiteral("%1%2.25").arg(i % 2 ? "-" : "").arg(10 + i)));
            lines.Post();
        }
        SortTickedLines(lines, {Module->Table_Client_Checks, Module->Table_Client_Withdraws, Module->Table_Client_Deposits}, false,
                        false);
        DeliverQueuedCalls();
    }
};

// The send's requests to tavrel-qbo logged after the id since, to be sent again bare: the posts and
// the other requests, counted; the sign-in's token requests left out (and counted with the others).
QList<TLoggedRequest> RequestsToReplay(qint64 since, qint64 *posts, qint64 *others)
{
    QList<TLoggedRequest> replay;
    for (TLoggedRequest &r : LoggedRequestsSince(g_qbo->baseUrl(), since)) {
        if (r.Path.contains("/oauth2/")) {
            ++*others;
            continue;
        }
        (r.Method == "POST" ? *posts : *others)++;
        replay.append(std::move(r));
    }
    return replay;
}

// The requests sent again bare, each post under a request id of its own (tag before the send's)
// and followed by its line appended to the file marks and flushed to disk, as the marks do: the
// floor of a send with its marks. The wall time in ms.
double ReplayWithMarks(const QList<TLoggedRequest> &replay, const QByteArray &tag, const QString &marks, int *failed)
{
    const QByteArray file = QFile::encodeName(marks);
    return ReplayBare(g_qbo->baseUrl(), replay, [&tag](TLoggedRequest &r) {
        r.Query.replace("requestid=", "requestid=" + tag + '-');
    }, failed, [&file](const TLoggedRequest &r) {
        if (r.Method == "POST")
            AppendLineDurable(file, "03/01/2024|CLIENT PAYMENT 1000|1010.25\r\n");
    });
}

void BM_PostStatementLineByLine(benchmark::State &state)
{
    TTestClockScope clock;
    TOnlineBench bench(false);
    TDataModule1 *module = bench.Module.get();
    TfDashboard *window = bench.Window.get();

    const int count = int(state.range(0));
    int run = 0;
    qint64 posts = 0, others = 0;
    double sendMs = 0, floorMs = 0, markedFloorMs = 0, sendCpuMs = 0, markedFloorCpuMs = 0, sendKernelMs = 0,
           markedFloorKernelMs = 0;
    std::vector<double> ratios, markedRatios, pausedRatios, pausedMarkedRatios;
    double pauseMs = 0;
    int floorFailed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++run;
        module->Table_Completed->EmptyDataSet();
        module->Table_Completed->LoadFromJson(
            QStringLiteral(R"([{"ID":41,"UNIQUE_ID":"BENCH-%1","CLIENT_ID":7,"TRANSACTIONS_DATED_TO":"03/31/2024"}])").arg(run));
        bench.Lines(count);
        const qint64 since = LastLoggedRequestId(g_qbo->baseUrl());
        QElapsedTimer send;
        state.ResumeTiming();
        const double cpuBefore = ProcessCpuMs(), kernelBefore = ProcessKernelMs();
        const qint64 sleptBefore = clock.Clock().SleptMs();
        send.start();
        if (!PostCurrentTaskToQBO(window->Posting))
            state.SkipWithError("the send stopped before posting");
        const double thisSendMs = double(send.nsecsElapsed()) / 1e6;
        const double thisPauseMs = double(clock.Clock().SleptMs() - sleptBefore);
        pauseMs += thisPauseMs;
        sendMs += thisSendMs;
        sendCpuMs += ProcessCpuMs() - cpuBefore;
        sendKernelMs += ProcessKernelMs() - kernelBefore;
        state.PauseTiming();
        posts = others = 0;
        const QList<TLoggedRequest> replay = RequestsToReplay(since, &posts, &others);
        int failed = 0;
        const auto freshId = [run](TLoggedRequest &r) {
            r.Query.replace("requestid=", "requestid=floor" + QByteArray::number(run) + '-');
        };
        const double thisFloorMs = ReplayBare(g_qbo->baseUrl(), replay, freshId, &failed);
        floorMs += thisFloorMs;
        floorFailed += failed;
        // The same again with each post's line appended to a file and flushed to disk, as the
        // marks do: the floor of the send with its marks.
        const double floorCpuBefore = ProcessCpuMs(), floorKernelBefore = ProcessKernelMs();
        const double thisMarkedMs =
            ReplayWithMarks(replay, "marked" + QByteArray::number(run), bench.Data.filePath(QStringLiteral("floor-marks-%1.txt").arg(run)), &failed);
        markedFloorMs += thisMarkedMs;
        markedFloorCpuMs += ProcessCpuMs() - floorCpuBefore;
        markedFloorKernelMs += ProcessKernelMs() - floorKernelBefore;
        floorFailed += failed;
        if (thisFloorMs > 0)
            ratios.push_back(thisSendMs / thisFloorMs);
        if (thisMarkedMs > 0)
            markedRatios.push_back(thisSendMs / thisMarkedMs);
        const double requiredPauseMs = double(posts) * kRequiredPauseMs;
        pausedRatios.push_back((thisSendMs + thisPauseMs) / (thisFloorMs + requiredPauseMs));
        pausedMarkedRatios.push_back((thisSendMs + thisPauseMs) / (thisMarkedMs + requiredPauseMs));
        state.ResumeTiming();
    }
    state.counters["posts"] = double(posts);
    state.counters["other_requests"] = double(others);
    state.counters["lines"] = count;
    state.counters["pairs"] = run;
    state.counters["send_ms"] = sendMs / double(run);
    state.counters["floor_ms"] = floorMs / double(run);
    state.counters["floor_failed"] = floorFailed;
    state.counters["marked_floor_ms"] = markedFloorMs / double(run);
    state.counters["pause_ms"] = pauseMs / double(run);
    state.counters["required_pause_ms"] = double(posts) * kRequiredPauseMs;
    // CPU of this process, user and kernel: what the send spends beyond the same requests and
    // flushes done bare.
    state.counters["send_cpu_ms"] = sendCpuMs / double(run);
    state.counters["marked_floor_cpu_ms"] = markedFloorCpuMs / double(run);
    state.counters["send_kernel_ms"] = sendKernelMs / double(run);
    state.counters["marked_floor_kernel_ms"] = markedFloorKernelMs / double(run);
    RatioCounters(state, "ratio", ratios);
    RatioCounters(state, "ratio_with_pause", pausedRatios);
    RatioCounters(state, "marked_ratio_with_pause", pausedMarkedRatios);
    RatioCounters(state, "marked_ratio", markedRatios);
}

// One statement a post as a user makes it, its claim on the cloud stand-in when the guard is on.
void BM_PostAsAUser(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool guard = state.range(1) != 0;
    TClaimPoints points;
    auto clock = std::make_shared<TPausesApartClock>([&points, guard] { return !guard || points.ReadBack() != 0; });
    TClock::Install(clock);
    const auto realClock = qScopeGuard([] { TClock::Reset(); });
    TClaimCloud cloud;
    if (!cloud.Start())
        return state.SkipWithError("tavrel-cloud did not start");
    TOnlineBench bench(true);
    WriteDuplicateGuard(bench.Data.path(), guard);
    // The rules check and the rule preflight as the program wires them.
    QBOPostingHooks().ValidateRules = [](bool deferAutoCreate) { RulesValidateForSend(deferAutoCreate); };
    WireRulePreflight();
    const auto unwired = qScopeGuard([] {
        QBOPostingHooks().ValidateRules = nullptr;
        SendLoopHooks().PreflightRules = nullptr;
    });
    TUserWaits waits;
    std::vector<double> floors, ratios;
    int runs = 0;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cloud.NewStatements(*bench.Module, {QStringLiteral("BENCH-%1").arg(++runs)}, QStringLiteral("Business Checking"))) {
            state.SkipWithError("the statement's task row was not read from the service");
            break;
        }
        bench.Lines(count);
        points.Clear();
        clock->TakePassedMs();
        const qint64 since = LastLoggedRequestId(g_qbo->baseUrl());
        QElapsedTimer post;
        state.ResumeTiming();
        post.start();
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        bool posted = false;
        try {
            posted = PostCurrentTaskToQBO(bench.Window->Posting);
        } catch (const std::exception &e) {
            error = e.what();
        }
        const double postMs = double(post.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        EndStatement(bench.Window->Posting);
        const TFirstLine first = FirstLineInLog(g_qbo->baseUrl(), since, [](const QJsonObject &r) {
            return r.value(QStringLiteral("method")).toString() == QLatin1String("POST")
                   && !r.value(QStringLiteral("path")).toString().contains(QLatin1String("/oauth2/"));
        });
        if (guard && points.Written() == 0)
            error = "no claim was written";
        if (!posted || first.ArrivedAt == 0 || !points.Cards.isEmpty())
            error += " no line went out " + points.Cards.join(QStringLiteral("; ")).toStdString();
        if (!error.empty()) {
            fprintf(stderr, "the post did not go out as a user's: %s\n", error.c_str());
            state.SkipWithError(error.c_str());
            break;
        }
        waits.FirstLine.push_back(double(first.ArrivedAt - (guard ? points.Written() : started)));
        waits.ListsToFirst.push_back(double(first.ArrivedAt - first.WorkBeforeEndedAt));
        waits.Settle.push_back(guard ? double(points.ReadBack() - points.Written()) : 0.0);
        waits.Post.push_back(postMs);
        waits.Pause.push_back(double(clock->TakePassedMs()));
        // Its own requests sent again bare with the marks, right after it.
        qint64 posts = 0, others = 0;
        int failed = 0;
        const double floorMs = ReplayWithMarks(RequestsToReplay(since, &posts, &others), "user" + QByteArray::number(runs),
                                               bench.Data.filePath(QStringLiteral("user-floor-%1.txt").arg(runs)), &failed);
        if (failed > 0) {
            state.SkipWithError("the floor's requests failed");
            break;
        }
        floors.push_back(floorMs);
        ratios.push_back(postMs / floorMs);
        state.ResumeTiming();
    }
    waits.Report(state, true);
    RatioCounters(state, "floor_ms", floors);
    RatioCounters(state, "marked_ratio", ratios);
    GuardCounters(state, count, guard, waits, ClaimSettleMs());
    state.counters["required_pause_ms"] = double(count) * kRequiredPauseMs;
}

} // namespace

// Seven pairs of a send and its floors, in turns.
BENCHMARK(BM_PostStatementLineByLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchSize(7, 1))->Arg(BenchSize(2000, 10));
// The post as a user makes it: three posts of each size, the guard on and then off. The smoke run
// posts one statement of a few lines each way (its claim's settle is the program's 4 s).
BENCHMARK(BM_PostAsAUser)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchSize(3, 1))->ArgNames({"lines", "guard"})->Apply(PostAsAUserSizes);
// Growth: two orders of magnitude of lines.
BENCHMARK(BM_PostStatementLineByLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(BenchSize(50, 5))->Arg(BenchSize(200, 10))->Arg(BenchSize(1000, 20))->Arg(BenchSize(5000, 40));

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(
        argc, argv,
        [] {
            // The wait loop repaints as the program has it do.
            WaitLoopHooks() = WaitLoopScreen();
            g_qbo = new StandinProcess(QStringLiteral("tavrel-qbo"), {}, true);
            if (!g_qbo->start()) {
                fprintf(stderr, "tavrel-qbo did not start\n");
                return false;
            }
            TQBOEndpoints ep = QBOEndpointsAt(g_qbo->baseUrl());
            ep.ListenerPort = StandinProcess::freePort();
            SetQBOEndpoints(ep);
            SetQBOAppFallback(QStringLiteral("tavrel-local-app"), QStringLiteral("tavrel-local-secret"),
                              QBOLocalRedirectUri(ep.ListenerPort));
            return true;
        },
        [] { delete g_qbo; });
}
