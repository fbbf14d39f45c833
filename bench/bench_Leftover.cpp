// The leftover check's comparison against the cloud stand-in: a firm with 1,000 clients and 100,000
// general journal rules, and an older database on this computer with the same clients and 100,000
// rules (98,000 the same, 1,000 with another account, 1,000 only here). The whole comparison
// (fetching and parsing clients, rules of the three kinds and users, reading the older tables and
// comparing on hash maps) against fetching and parsing the server's 100,000 rules alone. The
// comparison should stay within twice the fetch; compare the times of one run only.
#include "BenchSize.h"
#include "migration/uLegacyDb.h"
#include "data/uReconcile.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

// Times two operations against data that is built once: main creates the application, Prepare
// fills the server side and the folder of older databases, and the registered benchmarks then run
// on both. The global pointers carry this state from Prepare to the benchmarks, and main deletes
// them after the last run. Rule i is built from the same arithmetic on both sides, so the two sets
// line up row by row except where a difference is planted.
const int kClients = BenchSize(1000, 10);
const int kRules = BenchSize(100000, 1000);
const QString kPartner = QStringLiteral("BENCHFIRM");
const QString kKey = QStringLiteral("bench-leftover-key-01");

StandinProcess *g_cloud = nullptr;
QTemporaryDir *g_folder = nullptr;
TLegacyDatabases *g_legacy = nullptr;

void Exec(sqlite3 *db, const QString &sql)
{
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// Runs every statement of fill inside one transaction; without it SQLite would commit each insert
// separately, which is very slow for 100,000 rows.
void MakeDb(const QString &file, const std::function<void(sqlite3 *)> &fill)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    Exec(db, QStringLiteral("BEGIN"));
    fill(db);
    Exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
}

void Batch(const char *resource, const QJsonArray &rows)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/batch/%1?partner=%2").arg(QLatin1String(resource), kPartner),
               QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
}

bool Prepare()
{
    g_cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Bench firm"));
    if (!g_cloud->isRunning())
        return false;
    SetBridgeApiKey(kKey);
    SetBridgePartnerId(kPartner);

    QJsonArray clients;
    for (int c = 1; c <= kClients; ++c)
        clients << QJsonObject{{"CLIENT_NAME", QStringLiteral("Client %1").arg(c)}};
    Batch("TV_QUICKBOOKS", clients);
    // The stand-in numbers the clients 1 to 1,000 in this fresh store.
    for (int from = 0; from < kRules; from += 10000) {
        // Rules go up in posts of at most 10,000 rows: 100,000 rules make ten posts, while 1,000
        // make one, cut short by std::min.
        QJsonArray rules;
        for (int i = from; i < std::min(from + 10000, kRules); ++i)
            rules << QJsonObject{{"CLIENT_ID", 1 + i % kClients}, {"WORD", QStringLiteral("VENDOR %1").arg(i)},
                                 {"ACCOUNT", QStringLiteral("Expense:%1").arg(i % 50)}, {"SRC_WORKSTATION", "WS1"}};
        Batch("TV_RULES", rules);
    }

    g_folder = new QTemporaryDir;
    const QDir dir(g_folder->path());
    MakeDb(dir.filePath(QStringLiteral("Tavrel.ABS")), [](sqlite3 *db) {
        Exec(db, QStringLiteral("CREATE TABLE Quickbooks (ID INTEGER PRIMARY KEY, Client_Name VARCHAR(50))"));
        // Both %1 markers take the same number, so row 7 is (7, 'client 7'): the server's ID, and
        // its name in another case.
        for (int c = 1; c <= kClients; ++c)
            Exec(db, QStringLiteral("INSERT INTO Quickbooks VALUES (%1, 'client %1')").arg(c));
    });
    MakeDb(dir.filePath(QStringLiteral("Rules.ABS")), [](sqlite3 *db) {
        // All three tables are created, but only Rules receives rows.
        for (const char *table : {"Rules", "Deposit_Rules", "Debit_Rules"})
            Exec(db, QStringLiteral("CREATE TABLE %1 (ID INTEGER PRIMARY KEY, Client_ID INTEGER, Rule_Name VARCHAR(80), "
                                    "Word VARCHAR(80), Account VARCHAR(120))")
                         .arg(QLatin1String(table)));
        for (int i = 0; i < kRules; ++i) {
            // Of each 100 rules one gets another account and one another word. With 1,000 clients,
            // i = 101 gives client 102, 'vendor 101' and 'Other' where the server has 'Expense:1';
            // i = 102 gives 'Local 102', a word the server lacks.
            const bool other = i % 100 == 1;
            const bool fresh = i % 100 == 2;
            Exec(db, QStringLiteral("INSERT INTO Rules (Client_ID, Word, Account) VALUES (%1, '%2', '%3')")
                         .arg(1 + i % kClients)
                         .arg(fresh ? QStringLiteral("Local %1").arg(i) : QStringLiteral("vendor %1").arg(i))
                         .arg(other ? QStringLiteral("Other") : QStringLiteral("expense:%1").arg(i % 50)));
        }
    });
    MakeDb(dir.filePath(QStringLiteral("Users.ABS")), [](sqlite3 *db) {
        Exec(db, QStringLiteral("CREATE TABLE Workstation (ID INTEGER PRIMARY KEY, UserName VARCHAR(80), Workstation VARCHAR(20))"));
    });
    MakeDb(dir.filePath(QStringLiteral("Settings.ABS")), [](sqlite3 *db) {
        Exec(db, QStringLiteral("CREATE TABLE Settings (ID INTEGER PRIMARY KEY, Income_Account VARCHAR(80))"));
    });
    MakeDb(dir.filePath(QStringLiteral("Transactions.ABS")), [](sqlite3 *db) {
        Exec(db, QStringLiteral("CREATE TABLE Transactions (ID INTEGER PRIMARY KEY)"));
    });
    // Opened only after each MakeDb has committed and closed its file.
    g_legacy = new TLegacyDatabases;
    g_legacy->OpenLegacyABS(g_folder->path());
    // Keeps the trace inside the temporary folder, so it disappears with it.
    SetLeftoverTraceFileForTests(dir.filePath(QStringLiteral("reconcile_trace.log")));
    return true;
}

void BM_FetchAndParseServerRules(benchmark::State &state)
{
    for (auto _ : state) {
        QJsonArray rows;
        // The lambda writes to rows by reference, so the call must not return before the worker
        // has finished. Parsing happens there too and is part of the measured time.
        RunOnWorkerAndWait([&rows] {
            const QString body = BridgeSend(QStringLiteral("GET"), QStringLiteral("/v1/data/TV_RULES?partner=") + kPartner,
                                            QString(), TBridgeChannel::Screen);
            rows = QJsonDocument::fromJson(body.toUtf8()).array();
        });
        benchmark::DoNotOptimize(rows);
        // A body that is not a JSON array parses to an empty one, so a failed fetch shows up here
        // as 0 rows.
        state.counters["rows"] = double(rows.size());
    }
}

void BM_CompareLocalWithServer(benchmark::State &state)
{
    for (auto _ : state) {
        // Run, list and maps are new in each pass, so no pass starts with an earlier one's
        // results.
        TReconcileRun run{TReconcileSink{}};
        TLeftoverList list;
        TLeftoverMaps maps;
        CollectLeftovers(run, *g_legacy, list, maps);
        benchmark::DoNotOptimize(list);
        state.counters["items"] = double(list.size());
    }
}

} // namespace

// Wall-clock time is used because the fetch runs on a worker, whose work the main thread's CPU
// time would miss.
BENCHMARK(BM_FetchAndParseServerRules)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(3.0))->UseRealTime();
BENCHMARK(BM_CompareLocalWithServer)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(3.0))->UseRealTime();

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!Prepare()) {
        std::fprintf(stderr, "bench_Leftover: the cloud stand-in did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The databases go before the folder, whose destructor removes the files they were opened
    // from.
    delete g_legacy;
    delete g_folder;
    delete g_cloud;
    return 0;
}
