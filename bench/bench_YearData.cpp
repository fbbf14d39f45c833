// The Year view's data on a large firm: 1,000 clients with 12 months each (36,000 dashboard rows,
// 5,000 task rows, 20,000 year-memory rows, 3,000 account links, 2,000 withdrawn statements,
// 10,000 month statuses). Each figure has its baseline beside it, measured in the same run:
//   - one client's snapshot against one pass over the same sources reading each row's client id;
//   - a year-watch tick with nothing changed against a clone walk reading the same fields;
//   - ReadDashRows against simdjson walking the same answer (every key and value once);
//   - MemSave of 20,000 rows against the atomic write of its bytes.
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearSnapshot.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uAtomicFile.h"
#include "platform/uMemTable.h"

#include "SimdjsonWalk.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kClients = 1000;
constexpr qint64 kClient = 500;

std::unique_ptr<QTemporaryDir> gDir;
std::unique_ptr<TDataModule1> gModule;
QByteArray gDashAnswer;

QString Uid(int client, int n)
{
    return QStringLiteral("%1-%2-25--10-%3-00-000--USER%4--TV-BENCH--ID--C%5N%6")
        .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
        .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(client % 9)
        .arg(client)
        .arg(n);
}

QString Account(int n)
{
    static const char *names[] = {"Operating Checking", "Payroll Savings", "Visa 4242"};
    return QString::fromLatin1(names[n % 3]);
}

// The dashboard answer as the service writes it, every member included.
QByteArray DashAnswer()
{
    QJsonArray rows;
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 36; ++n) {
            const int month = 1 + n / 3;
            const QDate to = QDate(2025, month, 1).addMonths(1).addDays(-1);
            rows.append(QJsonObject{{"UNIQUE_ID", Uid(client, 100 + n)},
                                    {"CLIENT_ID", client},
                                    {"CLIENT_ID_NAME", QStringLiteral("Client %1").arg(client)},
                                    {"ACCOUNT_NAME", Account(n)},
                                    {"ACCOUNT_NUMBER", QStringLiteral("xxxx-xxxx-%1").arg(1000 + n % 3)},
                                    {"CREDITCARD", n % 3 == 2 ? 1 : 0},
                                    {"TRANSACTIONS", 20 + n},
                                    {"ENTRIES_FOUND", 20 + n},
                                    {"WORKSTATION", 1 + client % 5},
                                    {"PARTNER_RECEIVED_FILE", "2025-06-03T10:15:30.123Z"},
                                    {"FILE_RECEIVED", "2025-06-02T10:15:30.123Z"},
                                    {"FILE_CONVERTED", "2025-06-02T10:19:30.123Z"},
                                    {"STATEMENT_FROM", QDate(2025, month, 1).toString(Qt::ISODate)},
                                    {"STATEMENT_TO", to.toString(Qt::ISODate)},
                                    {"TRANSACTIONS_DATED_FROM", QDate(2025, month, 2).toString(Qt::ISODate)},
                                    {"TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate)},
                                    {"CREDITS_TOTAL", 1234.56},
                                    {"DEBITS_TOTAL", 987.65},
                                    {"CSV", 0},
                                    {"VERSION", 22612100},
                                    {"BANK", "First Harbor Bank"}});
        }
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

QByteArray TaskRows()
{
    QJsonArray rows;
    int id = 1;
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 5; ++n) {
            const QDate to = QDate(2025, 8 + n % 5, 1).addMonths(1).addDays(-1);
            QJsonObject row{{"ID", id++},
                            {"UNIQUE_ID", Uid(client, n)},
                            {"CLIENT_ID", client},
                            {"ACCOUNT_NAME", Account(n)},
                            {"ACCOUNT_NUMBER", QStringLiteral("xxxx-%1").arg(1000 + n % 3)},
                            {"CREDITCARD", n % 3 == 2 ? 1 : 0},
                            {"STATEMENT_FROM", to.addDays(-29).toString(Qt::ISODate)},
                            {"STATEMENT_TO", to.toString(Qt::ISODate)},
                            {"TRANSACTIONS_DATED_TO", to.toString(Qt::ISODate)},
                            {"FILE_RECEIVED", "2025-10-02T10:15:30"},
                            {"FILE_CONVERTED", "2025-10-02T10:19:30"},
                            {"TRANSACTIONS", 40 + n},
                            {"VALIDATION", "Passed"},
                            {"TRANSACTIONS_TABLE", "AAAA"}};
            if (n % 2 == 0)
                row.insert("PARTNER_RECEIVED_FILE", "2025-10-03T11:00:00");
            rows.append(row);
        }
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

void FillLists()
{
    TYearLists &lists = YearLists();
    lists.DashRows = ReadDashRows(gDashAnswer);
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 3; ++n)
            lists.AccountLinks.append(TYGLink{client, Account(n), Account(n) + QStringLiteral(" (QB)"), n == 2});
        for (int n = 0; n < 2; ++n) {
            TYGWd row;
            row.UID = Uid(client, 900 + n);
            row.ClientId = client;
            row.Account = Account(n);
            row.DToS = QStringLiteral("2025-03-31");
            row.ReplacedBy = n == 0 ? Uid(client, 901) : Uid(client, 100);
            lists.WithdrawnRows.append(row);
        }
        for (int n = 0; n < 10; ++n) {
            TMonthMark mark;
            mark.Id = client * 10 + n;
            mark.ClientId = client;
            mark.Account = Account(n);
            mark.MonthNo = MonthNumber(2025, 1 + n);
            mark.Status = n % 5;
            lists.MonthMarks.append(mark);
        }
    }
    lists.MarksLoaded = true;
    lists.LastFetchOk = true;
}

void FillMemory()
{
    MemLoad();
    TYearMemory &memory = YearMemory();
    for (int client = 1; client <= kClients; ++client) {
        for (int n = 0; n < 15; ++n) {
            TYGMemRow row;
            row.ClientId = client;
            row.MonthNo = MonthNumber(2024, 1 + n % 12);
            row.Lines = 30;
            row.Seen = QDate(2024, 1, 1).addDays(n * 7);
            row.Sent = QDateTime(QDate(2024, 2, 1), QTime(10, 0), Qt::UTC);
            row.IsCC = n % 3 == 2;
            row.Account = Account(n);
            memory.Rows.insert(Uid(client, 500 + n), row);
        }
    }
    memory.Dirty = true;
    MemFeed();   // the 5,000 task rows join: 20,000 rows, written once
}

bool SetUp()
{
    gDir = std::make_unique<QTemporaryDir>();
    SetBridgePartnerId(QStringLiteral("TV-BENCH"));
    gModule = std::make_unique<TDataModule1>();
    DataModule1 = gModule.get();
    gModule->FDataDir = gDir->path() + QLatin1Char('/');
    gModule->Workstation = QStringLiteral("1");
    QJsonArray clients;
    for (int client = 1; client <= kClients; ++client)
        clients.append(QJsonObject{{"ID", client}, {"CLIENT_NAME", QStringLiteral("Client %1").arg(client)}});
    gModule->Table_Quickbooks->OpenForAppend();
    gModule->Table_Quickbooks->LoadFromJson(QJsonDocument(clients).toJson(QJsonDocument::Compact));
    gModule->Table_USers->OpenForAppend();
    gModule->Table_USers->LoadFromJson(QStringLiteral(R"([{"ID":1,"USERNAME":"Ann","WORKSTATION":"1"}])"));
    gModule->Table_Completed->OpenForAppend();
    gModule->Table_Completed->LoadFromJson(TaskRows());
    gDashAnswer = DashAnswer();
    FillLists();
    FillMemory();
    return YearMemory().Rows.size() == 20000 && YearLists().DashRows.size() == 36000;
}

void BM_ClientSnapshot(benchmark::State &state)
{
    for (auto _ : state) {
        TYGSnapshot snap = BuildYearSnapshot(kClient, 2025);
        benchmark::DoNotOptimize(snap.Statements.size());
    }
}
BENCHMARK(BM_ClientSnapshot)->Unit(benchmark::kMillisecond);

// The baseline: every source once, reading each row's client id.
void BM_ClientIdPass(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 hits = 0;
        for (TMemTable *table : {static_cast<TMemTable *>(DataModule1->Table_Completed),
                                 static_cast<TMemTable *>(DataModule1->Table_Quickbooks)}) {
            const auto clone = CloneRows(table);
            const TField *client = clone->FindField(table == DataModule1->Table_Completed ? "CLIENT_ID" : "ID");
            for (; !clone->Eof(); clone->Next())
                hits += FieldInt(client) == kClient;
        }
        const TYearLists &lists = YearLists();
        for (const TYGDash &row : lists.DashRows)
            hits += row.ClientId == kClient;
        for (const TYGLink &row : lists.AccountLinks)
            hits += row.ClientId == kClient;
        for (const TYGWd &row : lists.WithdrawnRows)
            hits += row.ClientId == kClient;
        for (const TMonthMark &row : lists.MonthMarks)
            hits += row.ClientId == kClient;
        for (const TYGMemRow &row : YearMemory().Rows)
            hits += row.ClientId == kClient;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_ClientIdPass)->Unit(benchmark::kMillisecond);

void BM_WatchTickNothingChanged(benchmark::State &state)
{
    StartYearWatch();
    for (auto _ : state)
        YearWatch()->Tick();
    if (YearMemory().Dirty)
        state.SkipWithError("the tick found a change");
}
BENCHMARK(BM_WatchTickNothingChanged)->Unit(benchmark::kMillisecond);

// The baseline: a clone walk reading the fields a tick reads.
void BM_CloneWalkSameFields(benchmark::State &state)
{
    for (auto _ : state) {
        const auto clone = CloneRows(DataModule1->Table_Completed);
        const TYGTaskFields f(*clone);
        qint64 sum = 0;
        for (; !clone->Eof(); clone->Next()) {
            sum += FieldText(f.Uid).size() + FieldText(f.StatementFrom).size() + FieldText(f.StatementTo).size()
                   + FieldText(f.DatedFrom).size() + FieldText(f.DatedTo).size() + FieldInt(f.ClientId)
                   + FieldTime(f.Converted).isValid() + FieldInt(f.Transactions) + FieldInt(f.EntriesFound)
                   + FieldText(f.AccountNumber).size() + FieldTime(f.Sent).isValid() + FieldInt(f.CreditCard)
                   + FieldText(f.AccountName).size();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CloneWalkSameFields)->Unit(benchmark::kMillisecond);

void BM_ReadDashRows(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<TYGDash> rows = ReadDashRows(gDashAnswer);
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetBytesProcessed(state.iterations() * gDashAnswer.size());
}
BENCHMARK(BM_ReadDashRows)->Unit(benchmark::kMillisecond);

// The floor of ReadDashRows: simdjson walking the same answer, every key and value once.
void BM_SimdjsonWalk(benchmark::State &state)
{
    simdjsonwalk::TWalk walk(gDashAnswer);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk.Run());
    state.SetBytesProcessed(state.iterations() * gDashAnswer.size());
}
BENCHMARK(BM_SimdjsonWalk)->Unit(benchmark::kMillisecond);

void BM_MemSave20000(benchmark::State &state)
{
    for (auto _ : state) {
        YearMemory().Dirty = true;
        MemSave();
    }
}
BENCHMARK(BM_MemSave20000)->Unit(benchmark::kMillisecond);

void BM_AtomicWriteSameBytes(benchmark::State &state)
{
    const QByteArray bytes = YearMemoryBytes(YearMemory().Rows);
    TAtomicWriteOptions options;
    options.Durable = true;
    options.OwnerOnly = true;
    for (auto _ : state) {
        if (!AtomicWriteBytes(YearMemory().Path, bytes, options)) {
            state.SkipWithError("the year memory file cannot be written");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_AtomicWriteSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!SetUp())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ResetYearMemoryForTests();
    ResetYearModuleForTests();
    DataModule1 = nullptr;
    gModule.reset();
    return 0;
}
