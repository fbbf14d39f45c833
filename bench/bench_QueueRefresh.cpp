// The Processing Center's status refresh against the cloud stand-in. A firm with a long history
// (20,000 finished tasks, 2,000 unfinished on other workstations) and this workstation's 40 read
// statements (300-line tables) and 10 being read; the same refresh on a firm of only those 50
// tasks; and two bare libcurl GETs of the same two filters. Counters: service calls per refresh
// and, on the last two benchmarks, nothing else. Compare the times of one run only.
#include "processing/uDashboard.h"

#include "BenchSize.h"
#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>

namespace {

struct TFirm
{
    QString Partner;
    QString Key;
};

// Null until the first Setup, then shared by all three benchmarks and deleted at the end of main.
StandinProcess *g_cloud = nullptr;
TFirm g_big{QStringLiteral("BIGFIRM"), QStringLiteral("big-key-0001")};
TFirm g_small{QStringLiteral("SMALLFIRM"), QStringLiteral("small-key-0001")};

QJsonArray Lines300()
{
    QJsonArray lines;
    for (int i = 0; i < BenchSize(300, 10); ++i)
        lines << QJsonObject{{"Date", QStringLiteral("03/%1/2024").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                             {"Description", QStringLiteral("CARD PURCHASE %1 GROCERY STORE #%2").arg(i).arg(1000 + i)},
                             {"Total", QStringLiteral("-%1.%2").arg(10 + i).arg(i % 100, 2, 10, QLatin1Char('0'))}};
    return lines;
}

// The two flags decide which time stamps exist: read adds FILE_CONVERTED and the statement's end,
// finished adds PARTNER_RECEIVED_FILE. A task with neither flag carries just the common fields.
QJsonObject Task(int n, int workstation, bool finished, bool read, const QJsonArray &lines)
{
    QJsonObject task{{"UNIQUE_ID", QStringLiteral("uid-%1").arg(n)}, {"CLIENT_ID_NAME", QStringLiteral("Client %1").arg(n % 300)},
                     {"ACCOUNT_NAME", "Checking"}, {"WORKSTATION", workstation}, {"STARTED", "x"}, {"COMPLETED", "x"},
                     {"SCANNED_DOC", 0}, {"FILE_RECEIVED", "2024-04-02T09:00:00Z"}};
    if (read) {
        task.insert("FILE_CONVERTED", "2024-04-02T09:05:00Z");
        task.insert("STATEMENT_TO", "03/31/2024");
        // An empty array means a read task without its table, which gets a bare transaction count
        // instead. The long history is stored this way, so only this workstation's read statements
        // carry lines.
        if (!lines.isEmpty())
            task.insert("lines", lines);
        else
            task.insert("TRANSACTIONS", 120);
    }
    if (finished)
        task.insert("PARTNER_RECEIVED_FILE", "2024-04-03T10:00:00Z");
    return task;
}

// Sends the tasks in posts of at most 5,000; 22,000 tasks make five posts, the last holding 2,000.
// An empty array posts nothing.
void Store(const TFirm &firm, const QJsonArray &tasks)
{
    for (int from = 0; from < tasks.size(); from += 5000) {
        QJsonArray part;
        for (int i = from; i < std::min<int>(tasks.size(), from + 5000); ++i)
            part << tasks[i];
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/tasks"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", firm.Partner}, {"tasks", part}}).toJson(QJsonDocument::Compact)));
    }
}

// The reset has to come first, so that the address, key and partner set after it are the ones in
// force.
void UseFirm(const TFirm &firm)
{
    ResetBridgeForTests();
    SetBridgeBaseURL(g_cloud->baseUrl());
    SetBridgeApiKey(firm.Key);
    SetBridgePartnerId(firm.Partner);
}

bool Setup()
{
    if (g_cloud)
        return g_cloud->isRunning();
    if (qEnvironmentVariableIsEmpty("TAVREL_BIN_DIR"))
        qputenv("TAVREL_BIN_DIR", QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath().toUtf8());
    g_cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
    if (!g_cloud->start())
        return false;
    UseFirm(g_big);
    for (const TFirm &firm : {g_big, g_small})
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
                   QStringLiteral(R"({"partner":"%1","key":"%2","name":"%1"})").arg(firm.Partner, firm.Key));
    const QJsonArray lines = Lines300();
    QJsonArray ours;
    for (int i = 0; i < 40; ++i)
        ours << Task(i, 1, false, true, lines);
    for (int i = 40; i < 50; ++i)
        ours << Task(i, 1, false, false, {});
    // The id ranges stay apart: 0 to 49 for this workstation's tasks, from 1000 for the finished
    // ones and from 30000 for the unfinished.
    QJsonArray history;
    for (int i = 0; i < BenchSize(20000, 200); ++i)
        history << Task(1000 + i, 1 + i % 9, true, true, {});
    // Workstations run from 2 to 9 here, never 1, so none of these unfinished tasks belongs to the
    // measured workstation. The finished ones above run from 1 to 9 and do include it.
    for (int i = 0; i < BenchSize(2000, 20); ++i)
        history << Task(30000 + i, 2 + i % 8, false, i % 2 == 0, {});
    Store(g_big, history);
    Store(g_big, ours);
    // Both firms hold the same fifty tasks, so the two refresh benchmarks differ only in the
    // history around them.
    Store(g_small, ours);
    return true;
}

// The Processing Center of workstation 1 of the firm, its views open.
struct TCenter
{
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;

    explicit TCenter(const TFirm &firm)
    {
        UseFirm(firm);
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->Workstation = QStringLiteral("1");
        for (TTVBridgeTable *t : {Module->Table_Queue, Module->Table_Completed}) {
            t->SetFilterName(QStringLiteral("queuews"));
            t->SetFilterArg(QStringLiteral("1"));
        }
        Module->Table_Tasks->SetFilterName(QStringLiteral("unconvertedws"));
        Module->Table_Tasks->SetFilterArg(QStringLiteral("1"));
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->StopTasksWatch();
        // Run before the timed loop, so the benchmark measures a repeated refresh and not the
        // initial fill.
        Window->Timer_UpdateDatabaseTimer();   // the first load
    }
    // The window was built on the module's raw pointer, so it goes first. The module itself is
    // freed after this body, once the global no longer points to it.
    ~TCenter()
    {
        Window.reset();
        DataModule1 = nullptr;
    }
};

qint64 ServiceCalls()
{
    const QJsonArray rows = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/*")).toUtf8()).array();
    return rows.size();
}

void Refresh(benchmark::State &state, const TFirm &firm)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    TCenter center(firm);
    qint64 calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 before = ServiceCalls();
        state.ResumeTiming();
        center.Window->Timer_UpdateDatabaseTimer();
        state.PauseTiming();
        calls = ServiceCalls() - before;   // the count itself is no /v1 request
        state.ResumeTiming();
    }
    // The figure of the last iteration, not a sum or an average.
    state.counters["service_calls"] = double(calls);
    state.counters["queue_rows"] = center.Module->Table_Queue->RecordCount();
}

void BM_RefreshFirmWithHistory(benchmark::State &state)
{
    Refresh(state, g_big);
}

void BM_RefreshFirmOfFiftyTasks(benchmark::State &state)
{
    Refresh(state, g_small);
}

// Adds the size of each piece to the total behind sink and keeps no data. Returning less than the
// full size would make libcurl abort the transfer.
size_t Drop(char *, size_t size, size_t count, void *sink)
{
    *static_cast<size_t *>(sink) += size * count;
    return size * count;
}

// The floor for the big firm's refresh: the same two filters TCenter sets, fetched without parsing
// or tables. One handle serves all requests, so libcurl can reuse its connection.
void BM_TwoBareCurlGets(benchmark::State &state)
{
    if (!Setup()) {
        state.SkipWithError("the cloud stand-in did not start");
        return;
    }
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, ("X-Api-Key: " + g_big.Key.toStdString()).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Drop);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    size_t bytes = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    const std::string base = g_cloud->baseUrl().toStdString() + "/v1/data/TASKS?partner=" + g_big.Partner.toStdString();
    const std::string urls[] = {base + "&filter=unconvertedws&arg=1", base + "&filter=queuews&arg=1"};
    for (auto _ : state) {
        // Reset each time, so the counter shows the two replies of one iteration.
        bytes = 0;
        for (const std::string &url : urls) {
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_perform(curl);
        }
    }
    state.counters["bytes"] = double(bytes);
    // libcurl does not copy the header list, so it may be freed only after the last transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

} // namespace

BENCHMARK(BM_RefreshFirmWithHistory)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_RefreshFirmOfFiftyTasks)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_TwoBareCurlGets)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

int main(int argc, char **argv)
{
    // Qt picks its platform when the QApplication is constructed, so this must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The refresh shows no card; a card would be answered without a window.
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return 1; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Still null when no benchmark ran, for instance under a filter that matches none; delete then
    // does nothing.
    delete g_cloud;
    return 0;
}
