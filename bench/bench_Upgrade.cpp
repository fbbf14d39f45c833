// The data upgrade's move of one table against the cloud stand-in: 200,000 and 20,000 transaction
// history rows of the older database (batches of 100, a count before and after), with the peak
// growth of the resident memory during the move (the rows are read one at a time, so moving ten
// times the rows should not need more memory). Beside it, reading and converting the 200,000 rows
// as the move does (the older-table cursor, the row conversion, the batch text) against plain
// sqlite3 reading the same rows and QJsonDocument writing them; compare the times of one run only.
#include "BenchSize.h"
#include "migration/uLegacyDb.h"
#include "migration/uLegacyRow.h"
#include "migration/uUpgrade.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>

namespace {

const QString kPartner = QStringLiteral("BENCHUPG");
const QString kKey = QStringLiteral("bench-upgrade-key-01");

StandinProcess *g_cloud = nullptr;
QTemporaryDir *g_folder = nullptr;
std::map<int, std::unique_ptr<TLegacyDatabases>> g_legacy;   // by history rows

void Exec(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The older main database with a Transaction_History of rows rows, 40 lines to a statement (the
// lines of one statement share their time).
QString MakeHistory(int rows)
{
    const QString folder = QDir(g_folder->path()).filePath(QString::number(rows));
    QDir().mkpath(folder);
    sqlite3 *db = nullptr;
    sqlite3_open(QDir(folder).filePath(QStringLiteral("Tavrel.ABS")).toUtf8().constData(), &db);
    Exec(db, "CREATE TABLE Transaction_History (ID INTEGER PRIMARY KEY, Transaction_ID WORD, Date_Time DATETIME, "
             "CSV_Date VARCHAR(10), CSV_Payee VARCHAR(80), CSV_Amount VARCHAR(20), CSV_Memo VARCHAR(120), "
             "CSV_Number VARCHAR(20))");
    const QByteArray fill = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                           "INSERT INTO Transaction_History SELECT i, 1 + i / 40, "
                                           "datetime('2024-01-01 10:15:00', '+' || (i / 40) || ' minutes'), '02/01/2024', 'Payee number ' || i, printf('%.2f', i / 7.0), "
                                           "'memo text of the bank line ' || i, NULL FROM n")
                                .arg(rows)
                                .toUtf8();
    Exec(db, fill.constData());
    sqlite3_close(db);
    for (const char *other : {"Rules.ABS", "Users.ABS", "Settings.ABS", "Transactions.ABS"}) {
        sqlite3 *empty = nullptr;
        sqlite3_open(QDir(folder).filePath(QLatin1String(other)).toUtf8().constData(), &empty);
        Exec(empty, "CREATE TABLE Nothing (ID INTEGER)");
        sqlite3_close(empty);
    }
    return folder;
}

// The two histories moved: rows of Transaction_History.
const int kSmallHistory = BenchSize(20000, 200);
const int kLargeHistory = BenchSize(200000, 2000);

bool Prepare()
{
    g_cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Bench firm"));
    if (!g_cloud->isRunning())
        return false;
    SetBridgeApiKey(kKey);
    SetBridgePartnerId(kPartner);
    g_folder = new QTemporaryDir;
    for (int rows : {kSmallHistory, kLargeHistory}) {
        auto legacy = std::make_unique<TLegacyDatabases>();
        legacy->OpenLegacyABS(MakeHistory(rows) + QLatin1Char('/'));
        g_legacy[rows] = std::move(legacy);
    }
    return true;
}

// The run's window, drawing nothing.
class TQuietProgress : public TUpgradeProgress
{
public:
    void SetStatus(const QString &) override {}
    void SetOverallBar(int) override {}
    void SetStepBar(int) override {}
    void SetStepLabel(const QString &) override {}
    void ShowSteps(const std::vector<TMigStep> &) override {}
    void SelectStep(int) override {}
    void SetStepState(int, TMigRowState, const QString &) override {}
    void SetRecords(int, const QString &) override { ++Batches; }
    void Repaint() override {}
    void Conclude(const QString &, bool, bool) override {}
    void ShowSuccess(qint64, int) override {}
    int Batches = 0;
};

// The process's resident-set high-water mark in KiB, and its reset to the present size.
qint64 StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

TMigStep HistoryStep(const TLegacyDatabases &legacy)
{
    return BuildMigSteps(legacy)[3];
}

void BM_MoveHistory(benchmark::State &state)
{
    const int rows = int(state.range(0));
    TLegacyDatabases &legacy = *g_legacy.at(rows);
    const TMigStep step = HistoryStep(legacy);
    for (auto _ : state) {
        state.PauseTiming();
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reset"), QStringLiteral("{}"));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
                   QStringLiteral(R"({"partner":"%1","key":"%2","name":"Bench firm"})").arg(kPartner, kKey));
        CloudControl(*g_cloud, "/__test/upgrade", QJsonObject{{"partner", kPartner}, {"state", "not_started"}});
        TQuietProgress progress;
        TUpgradeRun run(legacy, progress);
        run.AcquireUpgrade();
        ResetPeak();
        const qint64 before = StatusKiB("VmRSS:");
        state.ResumeTiming();

        const TMoveResult moved = run.MoveStep(3, step);
        const qint64 verified = ServerCount(step.Resource);

        state.PauseTiming();
        state.counters["rows"] = double(moved.Inserted);
        state.counters["verified"] = double(verified);
        state.counters["batches"] = double(progress.Batches);
        state.counters["peak_growth_kib"] = double(StatusKiB("VmHWM:") - before);
        state.ResumeTiming();
    }
}

// What the move does with the rows before it sends them: the cursor, the conversion, the batch text.
void BM_ReadAndConvert(benchmark::State &state)
{
    TLegacyDatabases &legacy = *g_legacy.at(kLargeHistory);
    for (auto _ : state) {
        TLegacyCursor rows(legacy.DB_Tavrel, QStringLiteral("Transaction_History"));
        QByteArray batch = "[";
        qint64 bytes = 0;
        int inBatch = 0;
        TLegacyRowWriter writer(rows);
        while (rows.Next()) {
            if (inBatch > 0)
                batch += ',';
            batch += QJsonDocument(writer.RowJson(rows)).toJson(QJsonDocument::Compact);
            if (++inBatch == 100) {
                batch += ']';
                bytes += batch.size();
                batch = "[";
                inBatch = 0;
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
}

// The floor: sqlite3 reading the same rows and QJsonDocument writing each as an object of its
// columns (numbers and texts as stored).
void BM_SqliteAndQJsonDocument(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QDir(g_folder->path()).filePath(QString::number(kLargeHistory) + QStringLiteral("/Tavrel.ABS")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM Transaction_History", -1, &stmt, nullptr);
        const int columns = sqlite3_column_count(stmt);
        QList<QString> names;
        for (int c = 0; c < columns; ++c)
            names << QString::fromUtf8(sqlite3_column_name(stmt, c)).toUpper();
        QByteArray batch = "[";
        qint64 bytes = 0;
        int inBatch = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QJsonObject row;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.insert(names[c], qint64(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.insert(names[c], sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    row.insert(names[c], QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
                }
            }
            if (inBatch > 0)
                batch += ',';
            batch += QJsonDocument(row).toJson(QJsonDocument::Compact);
            if (++inBatch == 100) {
                batch += ']';
                bytes += batch.size();
                batch = "[";
                inBatch = 0;
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

BENCHMARK(BM_MoveHistory)->Arg(kSmallHistory)->Arg(kLargeHistory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0))->UseRealTime();
BENCHMARK(BM_SqliteAndQJsonDocument)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0))->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!Prepare()) {
        std::fprintf(stderr, "bench_Upgrade: the cloud stand-in did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_legacy.clear();
    delete g_folder;
    delete g_cloud;
    return 0;
}
