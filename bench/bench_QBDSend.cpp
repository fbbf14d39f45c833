// A 2,000-line bank statement (1,000 deposits, 1,000 withdrawals) posted to tavrel-qbd line by line:
// the whole PostQBDLines with its rules, request ids and the mark of every line on disk, against two
// floors: the same 2,000 adds through the same kit objects and the same wait loop without anything
// else (no rules, no marks), and the requests the send made, read back from the stand-in's log and
// sent again with bare libcurl on one connection right after it (in a session of their own, each add
// with a request id of its own, so that the stand-in adds it as it added the send's), once
// alone and once with each add's line appended to a file and flushed to disk after its answer, as
// the marks do. Each send is one pair with its floors, taken seconds apart on the same disk, and
// the ratios are the pairs' (their median, least and largest), since the flushes' cost swings with
// the shared disk from one minute to the next. The send's growth over 50 to 5,000 lines, each size
// with its bare floors.
//
// The kit's posts run first, and each benchmark starts on a company of its own with the same three
// accounts, vendor and customer, so that neither meets the other's transactions.
//
// The post as a user makes it (BM_PostAsAUser): 20 and 2,000 lines with the duplicate guard on, the
// statement's task row on the cloud stand-in, so that the claim is written there before the work
// that comes before the first line and read back once its settle (the program's own 4 s) has
// passed, and the same post with the guard off beside it (no claim: its floor). The benchmark does
// no work between the claim's two halves (the company file check and the lists read are the
// stand-in's, short), so the settle's rest shows whole in the wait for the first line. And the post
// whose claim read the service answers 500 every time: it must end with nothing posted.
#include "BenchSize.h"
#include "BareReplay.h"
#include "GuiBenchMain.h"
#include "PostAsUser.h"
#include "QBDBenchWindow.h"
#include "StandinProcess.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "data/uData.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "posting/uQBDPosting.h"
#include "posting/uReviewHandOff.h"
#include "posting/uStatementClaim.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const int kLines = BenchSize(2000, 10);
const QString kApp = QStringLiteral("ApplicationName=\"Tavrel\"");
StandinProcess *g_qbd = nullptr;

void AddCompany()
{
    const struct
    {
        const char *Name;
        TiqbAccountTypes Type;
    } accounts[] = {{"Checking", atBank}, {"Sales", atIncome}, {"Office", atExpense}};
    for (const auto &a : accounts) {
        TiqbAccount account;
        account.SetQBConnectionString(kApp);
        account.SetAccountName(QLatin1String(a.Name));
        account.SetAccountType(a.Type);
        account.Add();
    }
    TiqbVendor vendor;
    vendor.SetQBConnectionString(kApp);
    vendor.SetVendorName(QStringLiteral("Paper Co"));
    vendor.Add();
    TiqbCustomer customer;
    customer.SetQBConnectionString(kApp);
    customer.SetCustomerName(QStringLiteral("Acme"));
    customer.Add();
}

struct TSend : TQBDBenchWindow
{
    TSend() : TQBDBenchWindow(false) {}

    // The statement ticked again and sorted as the hand-off sorts it.
    void Lines(int count = kLines)
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.EmptyDataSet();
        for (int i = 0; i < count; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
            t.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("03/%1/2024").arg(i % 28 + 1));
            t.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("PAYMENT %1 REF %2").arg(i).arg(i * 13 % 997));
            t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromCents((i % 2 == 0 ? 1 : -1) * (1000 + i * 37)));
            t.Post();
        }
        TDataModule1 &dm = *Module;
        SortTickedLines(t, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits}, false, false);
    }
};

TSend *g_send = nullptr;

// A fresh stand-in with the starting company, and a fresh window whose kit objects reach it.
bool FreshCompany()
{
    delete g_send;
    g_send = nullptr;
    delete g_qbd;
    g_qbd = new StandinProcess(QStringLiteral("tavrel-qbd"), {}, true);
    if (!g_qbd->start()) {
        fprintf(stderr, "tavrel-qbd did not start\n");
        return false;
    }
    SetQBDesktopAddress(g_qbd->baseUrl());
    AddCompany();
    g_send = new TSend;
    return true;
}

// The logged requests again with bare libcurl; each session the send opened is opened again and its
// ticket stands for the send's in the requests that follow. The wall time in ms.
// marks: when not empty, each add's answer is followed by a line appended to that file and flushed
// to disk, as the send marks each line QuickBooks took.
double ReplayQBDBare(const QList<TLoggedRequest> &requests, int *failed, const QByteArray &marks = {})
{
    const QByteArray base = g_qbd->baseUrl().toUtf8();
    QList<QByteArray> urls;
    for (const TLoggedRequest &r : requests)
        urls.append(base + r.Path + (r.Query.isEmpty() ? QByteArray() : '?' + r.Query));
    // Each replay gives the adds request ids of its own: the stand-in refuses an add whose id it has
    // taken (511) without adding anything, which would make the floor a run of cheap refusals.
    static int replays = 0;
    const QByteArray idTail = "~floor" + QByteArray::number(++replays);
    static const QRegularExpression requestId(QStringLiteral("requestID=\"([^\"]*)\""));
    QList<QByteArray> bodies;
    for (const TLoggedRequest &r : requests) {
        QString body = QString::fromUtf8(r.Body);
        if (r.Body.contains("AddRq"))
            body.replace(requestId, QStringLiteral("requestID=\"\\1") + QString::fromLatin1(idTail) + QLatin1Char('"'));
        bodies.append(body.toUtf8());
    }
    TBareCurl curl;
    QByteArray sent, ticket;
    int bad = 0;
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const TLoggedRequest &r = requests[i];
        QList<QPair<QByteArray, QByteArray>> headers = r.Headers;
        for (auto &[name, value] : headers) {
            if (name.compare("X-QB-Ticket", Qt::CaseInsensitive) == 0 && value == sent)
                value = ticket;
        }
        QByteArray url = urls[i];
        if (r.Method == "DELETE" && !sent.isEmpty())
            url.replace(sent, ticket);
        const long status = curl.Send(r.Method, url, headers, bodies[i]);
        bad += status < 200 || status > 299 || curl.Answer().find("statusCode=\"511\"") != std::string::npos;
        if (!marks.isEmpty() && r.Body.contains("AddRq"))
            AppendLineDurable(marks, "03/01/2024|PAYMENT 1 REF 13|10.37\r\n");
        if (r.Method == "POST" && r.Path == "/qbxmlrp/session") {
            // The send's ticket is in its logged answer's place: the request after it names it.
            const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(curl.Answer())).object();
            ticket = answer.value(QStringLiteral("ticket")).toString().toUtf8();
            sent.clear();
            for (qsizetype k = i + 1; k < requests.size() && sent.isEmpty(); ++k) {
                for (const auto &[name, value] : requests[k].Headers) {
                    if (name.compare("X-QB-Ticket", Qt::CaseInsensitive) == 0)
                        sent = value;
                }
                if (requests[k].Method == "DELETE")
                    sent = requests[k].Path.mid(requests[k].Path.lastIndexOf('/') + 1);
            }
        }
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *failed = bad;
    return ms;
}

void BM_SendWithMarks(benchmark::State &state)
{
    if (!FreshCompany())
        return state.SkipWithError("tavrel-qbd did not start");
    const int count = int(state.range(0));
    double sendMs = 0, floorMs = 0, markedFloorMs = 0;
    int failed = 0, requests = 0, runs = 0;
    // Each send beside its own floors, taken seconds after it on the same disk: the ratios a pair.
    std::vector<double> ratios, markedRatios;
    for (auto _ : state) {
        state.PauseTiming();
        g_send->Lines(count);
        const qint64 since = LastLoggedRequestId(g_qbd->baseUrl());
        QElapsedTimer send;
        state.ResumeTiming();
        send.start();
        PostQBDLines(g_send->Window->Posting);
        const double thisSendMs = double(send.nsecsElapsed()) / 1e6;
        sendMs += thisSendMs;
        state.PauseTiming();
        const QList<TLoggedRequest> logged = LoggedRequestsSince(g_qbd->baseUrl(), since);
        requests = int(logged.size());
        int bad = 0;
        const double thisFloorMs = ReplayQBDBare(logged, &bad);
        floorMs += thisFloorMs;
        failed += bad;
        ++runs;
        const double thisMarkedMs =
            ReplayQBDBare(logged, &bad, QFile::encodeName(g_send->Dir.filePath(QStringLiteral("floor-marks-%1.txt").arg(runs))));
        markedFloorMs += thisMarkedMs;
        failed += bad;
        if (thisFloorMs > 0)
            ratios.push_back(thisSendMs / thisFloorMs);
        if (thisMarkedMs > 0)
            markedRatios.push_back(thisSendMs / thisMarkedMs);
        state.ResumeTiming();
    }
    state.counters["ms_per_line"] = benchmark::Counter(double(state.iterations()) * count,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["requests"] = requests;
    state.counters["floor_ms"] = floorMs / runs;
    state.counters["floor_failed"] = failed;
    state.counters["marked_floor_ms"] = markedFloorMs / runs;
    RatioCounters(state, "ratio", ratios);
    RatioCounters(state, "marked_ratio", markedRatios);
}
// The same 2,000 adds, each through the window's kit object in the wait loop, and nothing else.
void BM_BarePosts2000(benchmark::State &state)
{
    if (!FreshCompany())
        return state.SkipWithError("tavrel-qbd did not start");
    TfDashboard &dash = *g_send->Window;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const bool in = i % 2 == 0;
            const QString amount = Currency::FromCents(1000 + i * 37).ToFixed(2);
            const QString desc = QStringLiteral("PAYMENT %1 REF %2").arg(i).arg(i * 13 % 997);
            const QString date = QStringLiteral("03/%1/2024").arg(i % 28 + 1);
            TMainThreadWaitOptions options;
            options.SlowNetworkToast = false;
            if (in) {
                TiqbDeposit &d = *dash.Posting.iqbDeposit1;
                d.Reset();
                d.SetDepositLineCount(1);
                d.SetDepositToAccountName(QStringLiteral("Checking"));
                d.SetDepositLineAccountName(0, QStringLiteral("Sales"));
                d.SetDepositLineEntityName(0, QStringLiteral("Acme"));
                d.SetDepositLineMemo(0, desc);
                d.SetMemo(desc);
                d.SetTransactionDate(date);
                d.SetDepositLineAmount(0, amount);
                RunOnWorkerAndWait([&d] { d.Add(); }, options);
            } else {
                TiqbCheck &c = *dash.Posting.iqbCheck1;
                c.Reset();
                c.SetAccountName(QStringLiteral("Checking"));
                c.SetExpenseCount(1);
                c.SetExpenseAccountName(0, QStringLiteral("Office"));
                c.SetPayeeName(QStringLiteral("Paper Co"));
                c.SetExpenseMemo(0, desc);
                c.SetMemo(desc);
                c.SetTransactionDate(date);
                c.SetExpenseAmount(0, amount);
                c.SetIsToBePrinted(false);
                c.SetRefNumber(QStringLiteral(" "));
                RunOnWorkerAndWait([&c] { c.Add(); }, options);
            }
        }
    }
    state.counters["ms_per_line"] = benchmark::Counter(double(state.iterations()) * kLines,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Whether a request to tavrel-qbd adds a line.
bool AddsALine(const QJsonObject &request) { return request.value(QStringLiteral("body")).toString().contains(QLatin1String("AddRq")); }

// The claim's first half, then the lines (PostQBDLines reads the claim back before its first line);
// the wall time at which the first half ended, ms since the epoch.
qint64 ClaimAndPost(TPostingSession &session)
{
    TStatementContext context = StatementContextOf(session);
    BeginStatementClaim(session, context);
    const qint64 listsRead = QDateTime::currentMSecsSinceEpoch();
    PostQBDLines(session);
    return listsRead;
}

// One statement a post as a user makes it, its claim on the cloud stand-in when the guard is on.
void BM_PostAsAUser(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool guard = state.range(1) != 0;
    TClaimCloud cloud;
    if (!cloud.Start())
        return state.SkipWithError("tavrel-cloud did not start");
    if (!FreshCompany())
        return state.SkipWithError("tavrel-qbd did not start");
    WriteDuplicateGuard(g_send->Dir.path(), guard);
    TClaimPoints points;
    TUserWaits waits;
    TPostingSession &session = g_send->Window->Posting;
    int runs = 0;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cloud.NewStatement(*g_send->Module, QStringLiteral("BENCH-%1").arg(++runs), QStringLiteral("Checking"))) {
            state.SkipWithError("the statement's task row was not read from the service");
            break;
        }
        g_send->Lines(count);
        points.Clear();
        const qint64 since = LastLoggedRequestId(g_qbd->baseUrl());
        QElapsedTimer post;
        state.ResumeTiming();
        post.start();
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        qint64 listsRead = 0;
        try {
            listsRead = ClaimAndPost(session);
        } catch (const std::exception &e) {
            error = e.what();
        }
        const double postMs = double(post.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        EndStatement(session);
        const TFirstLine first = FirstLineInLog(g_qbd->baseUrl(), since, AddsALine);
        if (guard && points.Written() == 0)
            error = "no claim was written";
        if (first.ArrivedAt == 0 || !points.Cards.isEmpty())
            error += " no line went out " + points.Cards.join(QStringLiteral("; ")).toStdString();
        if (!error.empty()) {
            fprintf(stderr, "the post did not go out as a user's: %s\n", error.c_str());
            state.SkipWithError(error.c_str());
            break;
        }
        const qint64 from = guard ? points.Written() : started;
        waits.FirstLine.push_back(double(first.ArrivedAt - from));
        waits.ListsToFirst.push_back(double(first.ArrivedAt - listsRead));
        waits.Settle.push_back(guard ? double(points.ReadBack() - points.Written()) : 0.0);
        waits.Post.push_back(postMs);
        state.ResumeTiming();
    }
    waits.Report(state, false);
}

// The claim's read answered 500 on every try: the post stops with its card and nothing goes out.
// Its tries end after 1 s here (the program's 15 s would only make the smoke run long); nothing
// about its time is measured.
void BM_ClaimReadFails(benchmark::State &state)
{
    TClaimCloud cloud;
    if (!cloud.Start())
        return state.SkipWithError("tavrel-cloud did not start");
    if (!FreshCompany())
        return state.SkipWithError("tavrel-qbd did not start");
    WriteDuplicateGuard(g_send->Dir.path(), true);
    TClaimPoints points;
    SetClaimTriesForTests(1000, 100);
    int posted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!cloud.NewStatement(*g_send->Module, QStringLiteral("BENCH-FAILS"), QStringLiteral("Checking"))) {
            state.SkipWithError("the statement's task row was not read from the service");
            break;
        }
        g_send->Lines(3);
        const qint64 since = LastLoggedRequestId(g_qbd->baseUrl());
        cloud.FailTaskReads(500);
        state.ResumeTiming();
        bool stopped = false;
        try {
            ClaimAndPost(g_send->Window->Posting);
        } catch (const std::exception &) {
            stopped = true;
        }
        state.PauseTiming();
        EndStatement(g_send->Window->Posting);
        cloud.ClearScripts();
        for (const TLoggedRequest &r : LoggedRequestsSince(g_qbd->baseUrl(), since))
            posted += r.Body.contains("AddRq") ? 1 : 0;
        if (!stopped || posted > 0) {
            state.SkipWithError("the post went on under a claim the service did not confirm");
            break;
        }
        state.SetLabel(points.Cards.isEmpty() ? std::string("no card") : points.Cards.join(QStringLiteral("; ")).toStdString());
        state.ResumeTiming();
    }
    SetClaimTriesForTests(-1, -1);
    state.counters["posted"] = posted;
}

BENCHMARK(BM_BarePosts2000)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1))->UseRealTime();
BENCHMARK(BM_SendWithMarks)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(4, 1))->UseRealTime()->Arg(kLines);
// Growth: two orders of magnitude of lines, each on a fresh company.
BENCHMARK(BM_SendWithMarks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(BenchSize(50, 5))->Arg(BenchSize(200, 10))->Arg(BenchSize(1000, 20))->Arg(BenchSize(5000, 40));
// The post as a user makes it: three posts of each size, the guard on and then off. The smoke run
// posts one statement of a few lines each way (its claim's settle is the program's 4 s).
BENCHMARK(BM_PostAsAUser)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchSize(3, 1))->ArgNames({"lines", "guard"})
    ->Apply(PostAsAUserSizes);
BENCHMARK(BM_ClaimReadFails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(
        argc, argv,
        [] {
            // The wait loop repaints as the program has it do.
            WaitLoopHooks() = WaitLoopScreen();
            return FreshCompany();
        },
        [] {
            delete g_send;
            delete g_qbd;
        });
}
