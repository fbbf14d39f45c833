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
#include "BareReplay.h"
#include "BenchSize.h"
#include "GuiBenchMain.h"
#include "StandinProcess.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"
#include "processing/uDashboard.h"
#include "posting/uQBOPosting.h"
#include "posting/uReviewHandOff.h"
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
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

StandinProcess *g_qbo = nullptr;

// This process's CPU time, every thread (the GUI thread and the posting worker; the stand-in is a
// process of its own), in ms.
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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


// The sign-in as a user makes it: the browser's authorize answer is followed to the listener.
std::unique_ptr<TQBOClient> SignIn()
{
    auto client = std::make_unique<TQBOClient>(QStringLiteral("tavrel-local-app"), QStringLiteral("tavrel-local-secret"), false);
    client->StartListener();
    QString opened;
    SetQBOBrowserHook([&opened](const QString &url) {
        opened = url;
        return true;
    });
    client->OpenInBrowser(client->BuildAuthUrl());
    SetQBOBrowserHook(nullptr);
    THttpClient http;
    THttpRequest r;
    r.Url = opened;
    const THttpResponse authorize = http.Send(r);
    {
        // The browser's connection closes before the listener stops: a kept one holds the
        // listener's stop for its whole keep-alive time (5 s).
        THttpClient browser;
        r.Url = QString::fromUtf8(authorize.Header("Location"));
        browser.Send(r);
    }
    client->WaitForCallback(10);
    client->StopListener();
    client->ExchangeCodeForTokens();
    return client;
}

// The pause the service requires between two posts of a client.
constexpr double kRequiredPauseMs = 80;

void BM_PostStatementLineByLine(benchmark::State &state)
{
    TTestClockScope clock;
    QTemporaryDir data;
    OverrideFolderForTests(TFolder::DefaultDataRoot, data.filePath("root"));
    OverrideFolderForTests(TFolder::RoamingAppData, data.filePath("roaming"));
    std::unique_ptr<TQBOClient> signedIn = SignIn();
    for (const auto &[name, type] : {std::pair{"Business Checking", "Bank"}, {"Sales", "Income"}, {"Office Supplies", "Expense"}})
        Control("POST", "/__test/qbo/entity", {{"entity", "Account"}, {"object", QJsonObject{{"Name", name}, {"AccountType", type}}}});

    FreeDataModule1();
    auto module = std::make_unique<TDataModule1>();
    DataModule1 = module.get();
    module->FDataDir = data.path() + '/';
    for (TTVBridgeTable *t : {module->Table_Quickbooks, module->Table_Settings, module->Table_Completed}) {
        t->SetResource(QString());
        t->OpenForAppend();
    }
    module->Table_Settings->LoadFromJson(QStringLiteral(
        R"([{"ID":1,"QBO_USETESTENVIRONMENT":false,"INCOME_ACCOUNT":"Sales","EXPENSE_ACCOUNT":"Office Supplies"}])"));
    module->Table_Quickbooks->LoadFromJson(
        QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Harbor Light Studio","USE_QBO":true,"GENERAL_JOURNAL":false,)"
                       R"("QBO_REALMID":"9130350000000001","QBO_REFRESHTOKEN":"%1","QBO_ACCESSTOKEN":"%2"}])")
            .arg(signedIn->RefreshToken(), signedIn->AccessToken()));
    module->Table_Quickbooks->First();
    auto window = std::make_unique<TfDashboard>(module.get());
    // No cloud stand-in here: the task watch would fail and, with its pause on the test clock,
    // poll again at once for the whole run.
    window->StopTasksWatch();
    window->Posting.Statement.Account = QStringLiteral("Business Checking");
    TMemTable &lines = *module->Table_Client_Transactions;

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
        lines.EmptyDataSet();
        for (int i = 0; i < count; ++i) {
            lines.Append();
            lines.FieldByName("Send").SetAsBoolean(true);
            lines.FieldByName("Date").SetAsString(QStringLiteral("03/%1/2024").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            lines.FieldByName("Description").SetAsString(QStringLiteral("%1 %2").arg(i % 2 ? "CARD PURCHASE" : "CLIENT PAYMENT").arg(i));
            lines.FieldByName("Total").SetAsCurrency(Currency::FromText(QStringLiteral("%1%2.25").arg(i % 2 ? "-" : "").arg(10 + i)));
            lines.Post();
        }
        SortTickedLines(lines, {module->Table_Client_Checks, module->Table_Client_Withdraws, module->Table_Client_Deposits}, false,
                        false);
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
        QList<TLoggedRequest> replay;
        for (TLoggedRequest &r : LoggedRequestsSince(g_qbo->baseUrl(), since)) {
            if (r.Path.contains("/oauth2/")) {
                ++others;
                continue;
            }
            (r.Method == "POST" ? posts : others)++;
            replay.append(std::move(r));
        }
        int failed = 0;
        const auto freshId = [run](TLoggedRequest &r) {
            r.Query.replace("requestid=", "requestid=floor" + QByteArray::number(run) + '-');
        };
        const double thisFloorMs = ReplayBare(g_qbo->baseUrl(), replay, freshId, &failed);
        floorMs += thisFloorMs;
        floorFailed += failed;
        // The same again with each post's line appended to a file and flushed to disk, as the
        // marks do: the floor of the send with its marks.
        const QByteArray marks = QFile::encodeName(data.filePath(QStringLiteral("floor-marks-%1.txt").arg(run)));
        const double floorCpuBefore = ProcessCpuMs(), floorKernelBefore = ProcessKernelMs();
        const double thisMarkedMs = ReplayBare(g_qbo->baseUrl(), replay, [run](TLoggedRequest &r) {
            r.Query.replace("requestid=", "requestid=marked" + QByteArray::number(run) + '-');
        }, &failed, [&marks](const TLoggedRequest &r) {
            if (r.Method == "POST")
                AppendLineDurable(marks, "03/01/2024|CLIENT PAYMENT 1000|1010.25\r\n");
        });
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
    window.reset();
    DataModule1 = nullptr;
    module.reset();
    ResetFolderOverrides();
}

} // namespace

// Seven pairs of a send and its floors, in turns.
BENCHMARK(BM_PostStatementLineByLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchSize(7, 1))->Arg(BenchSize(2000, 10));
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
