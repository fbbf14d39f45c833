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
// The post as a user makes it (BM_PostAsAUser): the program's own send of one statement as the
// send loop calls it (SendStatementToQBD: the claim, the company file check, the account check,
// the lists read with the rules check, the lines, the last stretch), 20 and 2,000 lines with the
// duplicate guard on, the statement's task row on the cloud stand-in, so that the claim is written
// there before the company file check and read back before the first line once its settle (the
// program's own 4 s) has passed, and the same post with the guard off (no claim). Each post beside
// its floor in the same run: its own requests to tavrel-qbd read back from the stand-in's log and
// sent again bare with each add's line appended and flushed to disk, as the marks do. The send run
// of five statements (BM_SendRunOfFive): five statements of 20 lines each sent one after another
// as the send loop sends them (the claim told the statements after the current one, as the loop
// tells it), the guard on, with the wait for each one's first line. And the post
// whose claim read the service answers 500 every time: it must end with nothing posted.
#include "CpuClock.h"
#include "BenchSize.h"
#include "BareReplay.h"
#include "GuiBenchMain.h"
#include "PostAsUser.h"
#include "QBDBenchWindow.h"
#include "StandinProcess.h"

#include "app/uProgramWiring.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "data/uData.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "clients/uClientLists.h"
#include "processing/uDashboard.h"
#include "quickbooks/uQBListCache.h"
#include "rules_screen/uNameService.h"
#include "posting/uQBDPosting.h"
#include "posting/uQBDSend.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "rules_screen/uRulesValidateRun.h"
#include "posting/uStatementClaim.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <time.h>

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

    // The statement ticked again and sorted as the hand-off sorts it, as the review leaves it.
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
        DeliverQueuedCalls();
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
    // The lists' own kit objects reach the new stand-in, and no list read of the last one stays.
    ResetClientListsForTests();
    ResetRulesKitForTests();
    ResetListCacheForTests();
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
    std::vector<double> ratios, markedRatios, sendCpu, sendProcessCpu;
    for (auto _ : state) {
        state.PauseTiming();
        g_send->Lines(count);
        const qint64 since = LastLoggedRequestId(g_qbd->baseUrl());
        QElapsedTimer send;
        state.ResumeTiming();
        const double cpuBefore = ThreadCpuMs(), processBefore = ProcessCpuMs();
        send.start();
        PostQBDLines(g_send->Window->Posting);
        const double thisSendMs = double(send.nsecsElapsed()) / 1e6;
        sendCpu.push_back(ThreadCpuMs() - cpuBefore);
        sendProcessCpu.push_back(ProcessCpuMs() - processBefore);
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
    RatioCounters(state, "send_cpu_ms", sendCpu);
    RatioCounters(state, "send_process_cpu_ms", sendProcessCpu);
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
// Whether it is work of its own before the first line: not a session opened or closed (the first
// add opens its object's session just before it goes).
bool IsWork(const QJsonObject &request)
{
    return !request.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/qbxmlrp/session"));
}

// The claim's first half, then the lines (PostQBDLines reads the claim back before its first line),
// as the claim's failure below needs them and no more.
void ClaimAndPost(TPostingSession &session)
{
    TStatementContext context = StatementContextOf(session);
    BeginStatementClaim(session, context);
    PostQBDLines(session);
}

// The bench's client names the company file the stand-in has open, so that the send's company
// file check finds the client's file; the send's lists read is the program's rules check, and its
// rule preflight the program's.
void ClientOfTheOpenFile()
{
    THttpClient http;
    THttpRequest r;
    r.Url = g_qbd->baseUrl() + QStringLiteral("/__test/qbd/describe");
    const QString file = QJsonDocument::fromJson(http.Send(r).Body).object().value(QStringLiteral("open_file")).toString();
    TTVBridgeTable &clients = *g_send->Module->Table_Quickbooks;
    clients.Close();
    TQBDBenchWindow::Local(&clients);
    clients.LoadFromJson(QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"ID", 7}, {"CLIENT_NAME", "Acme"}, {"QB_FILE_PATH", ""},
                                                                                  {"QB_FILE_NAME", file}, {"GENERAL_JOURNAL", false}}})
                                               .toJson(QJsonDocument::Compact)));
    clients.First();
    SendLoopHooks().ValidateRules = [] { RulesValidateForSend(RulePreflightSwitch()); };
    WireRulePreflight();
}

// The cloud and a fresh company whose client names the open file, the duplicate guard as given;
// false, the benchmark skipped, when a stand-in did not start.
bool UserSendReady(benchmark::State &state, TClaimCloud &cloud, bool guard)
{
    if (!cloud.Start()) {
        state.SkipWithError("tavrel-cloud did not start");
        return false;
    }
    if (!FreshCompany()) {
        state.SkipWithError("tavrel-qbd did not start");
        return false;
    }
    ClientOfTheOpenFile();
    WriteDuplicateGuard(g_send->Dir.path(), guard);
    return true;
}

// What one statement's send cost a user, beside its floor: its own requests sent again bare with
// the marks, right after it.
struct TSendMeasure
{
    TClaimPoints Points;
    TUserWaits Waits;
    std::vector<double> Floor, Ratio, Cpu, ProcessCpu;
    // Sends the statement uid (its lines in the work tables) as the send loop does; an error text,
    // empty when the statement went out as a user's.
    std::string Send(const QString &uid, bool guard, int runs)
    {
        TPostingSession &session = g_send->Window->Posting;
        Points.Clear();
        const qint64 since = LastLoggedRequestId(g_qbd->baseUrl());
        QElapsedTimer post;
        const double cpuBefore = ThreadCpuMs(), processBefore = ProcessCpuMs();
        post.start();
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        std::string error;
        try {
            if (SendStatementToQBD(session, uid) != qsDone)
                error = "the send did not end as done";
        } catch (const std::exception &e) {
            error = e.what();
        }
        const double postMs = double(post.nsecsElapsed()) / 1e6;
        const double postCpuMs = ThreadCpuMs() - cpuBefore, postProcessMs = ProcessCpuMs() - processBefore;
        EndStatement(session);
        const TFirstLine first = FirstLineInLog(g_qbd->baseUrl(), since, AddsALine, IsWork);
        // A claim written ahead of this send (while the statement before it settled) is read back
        // here with no write of its own.
        if (guard && Points.ReadBack() == 0)
            error += " no claim was read back";
        if (first.ArrivedAt == 0 || !Points.Cards.isEmpty())
            error += " no line went out " + Points.Cards.join(QStringLiteral("; ")).toStdString();
        if (!error.empty())
            return error;
        int bad = 0;
        const double floorMs = ReplayQBDBare(LoggedRequestsSince(g_qbd->baseUrl(), since), &bad,
                                             QFile::encodeName(g_send->Dir.filePath(QStringLiteral("user-floor-%1.txt").arg(runs))));
        if (bad > 0)
            return "the floor's requests failed";
        const qint64 from = guard && Points.Written() != 0 ? Points.Written() : started;
        Waits.FirstLine.push_back(double(first.ArrivedAt - from));
        Waits.ListsToFirst.push_back(double(first.ArrivedAt - first.WorkBeforeEndedAt));
        Waits.Settle.push_back(guard ? double(Points.ReadBack() - from) : 0.0);
        Waits.Post.push_back(postMs);
        Cpu.push_back(postCpuMs);
        ProcessCpu.push_back(postProcessMs);
        Floor.push_back(floorMs);
        Ratio.push_back(postMs / floorMs);
        return {};
    }
    void Report(benchmark::State &state) const
    {
        Waits.Report(state, false);
        RatioCounters(state, "floor_ms", Floor);
        RatioCounters(state, "marked_ratio", Ratio);
        RatioCounters(state, "post_cpu_ms", Cpu);
        RatioCounters(state, "post_process_cpu_ms", ProcessCpu);
    }
};

// One statement a post as a user makes it, its claim on the cloud stand-in when the guard is on.
void BM_PostAsAUser(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool guard = state.range(1) != 0;
    TClaimCloud cloud;
    if (!UserSendReady(state, cloud, guard))
        return;
    TSendMeasure measure;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString uid = QStringLiteral("BENCH-%1").arg(++runs);
        if (!cloud.NewStatements(*g_send->Module, {uid}, QStringLiteral("Checking"))) {
            state.SkipWithError("the statement's task row was not read from the service");
            break;
        }
        g_send->Lines(count);
        state.ResumeTiming();
        const std::string error = measure.Send(uid, guard, runs);
        state.PauseTiming();
        if (!error.empty()) {
            fprintf(stderr, "the post did not go out as a user's: %s\n", error.c_str());
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
    }
    measure.Report(state);
    GuardCounters(state, count, guard, measure.Waits, ClaimSettleMs());
}

// Five statements of 20 lines sent one after another as the send loop sends them, the guard on:
// the whole run, and each statement's wait for its first line.
void BM_SendRunOfFive(benchmark::State &state)
{
    const int statements = BenchSize(5, 2);
    TClaimCloud cloud;
    if (!UserSendReady(state, cloud, true))
        return;
    TSendMeasure measure;
    std::vector<double> runMs, runFloorMs;
    int runs = 0;
    // As the send loop tells the claim the statements after the current one in its run, and lets go
    // of the claims made ahead when the run ends.
    TPostingSession &session = g_send->Window->Posting;
    TMemTable &completed = *g_send->Module->Table_Completed;
    session.Run.NextInRun = [&completed] { return ClaimTasksAfterCurrent(completed); };
    const auto runEnds = qScopeGuard([&session] {
        session.Run.NextInRun = nullptr;
        LetGoOfClaimsAhead(session);
    });
    for (auto _ : state) {
        state.PauseTiming();
        QStringList uids;
        for (int i = 0; i < statements; ++i)
            uids << QStringLiteral("RUN-%1-%2").arg(runs + 1).arg(i + 1);
        if (!cloud.NewStatements(*g_send->Module, uids, QStringLiteral("Checking"))) {
            state.SkipWithError("the statements' task rows were not read from the service");
            break;
        }
        state.ResumeTiming();
        QElapsedTimer run;
        run.start();
        double floorMs = 0;
        std::string error;
        for (const QString &uid : uids) {
            if (!g_send->Module->Table_Completed->Locate(QStringLiteral("UNIQUE_ID"), uid)) {
                error = "a statement was not found in the queue";
                break;
            }
            state.PauseTiming();
            g_send->Lines(20);
            state.ResumeTiming();
            error = measure.Send(uid, true, ++runs);
            if (!error.empty())
                break;
            floorMs += measure.Floor.back();
        }
        const double ms = double(run.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        LetGoOfClaimsAhead(session);
        if (!error.empty()) {
            fprintf(stderr, "the run did not go out as a user's: %s\n", error.c_str());
            state.SkipWithError(error.c_str());
            break;
        }
        runMs.push_back(ms);
        runFloorMs.push_back(floorMs);
        state.ResumeTiming();
    }
    measure.Waits.Report(state, false);
    RatioCounters(state, "run_ms", runMs);
    RatioCounters(state, "run_floor_ms", runFloorMs);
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
        if (!cloud.NewStatements(*g_send->Module, {QStringLiteral("BENCH-FAILS")}, QStringLiteral("Checking"))) {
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
BENCHMARK(BM_SendRunOfFive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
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
