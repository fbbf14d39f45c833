// Statements holding several accounts: a 3,000-transaction accounts map applied to 3,000 lines
// beside parsing the same answer and walking the lines once; and a 5,000-line statement's three part
// tables beside reading and writing its stored table once.
#include "PlainBenchMain.h"
#include "review/uAcctMatch.h"
#include "review/uAcctState.h"
#include "review/uSplitPlan.h"

#include "data/uStatementTable.h"
#include "platform/uCurrency.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <benchmark/benchmark.h>

#include <QDate>

namespace {

// Times ApplyAccountsMap and FillPartTables on generated statement lines, each beside a smaller
// baseline over the same data. FillLines and MapFor derive dates and amounts from the line number
// by the same formulas, so entry i of the map describes line i, and a change to one must be made
// in the other. TSplitBench gives 5,000 such lines their account numbers and keeps them in stored
// form for the two split benchmarks.
void FillLines(TMemTable &lines, int count)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    lines.AddField("Send", ftBoolean);
    lines.AddField("Date", ftString, 20);
    lines.AddField("Description", ftString, 255);
    lines.AddField("Total", ftCurrency);
    lines.AddField("Order", ftInteger);
    lines.AddField("AcctIx", ftInteger);
    lines.CreateDataSet();
    for (int i = 0; i < count; ++i) {
        lines.Append();
        lines.FieldByName("Send").SetAsBoolean(true);
        lines.FieldByName("Date").SetAsString(QStringLiteral("%1/%2/2026").arg(i % 12 + 1, 2, 10, QLatin1Char('0')).arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
        lines.FieldByName("Description").SetAsString(QStringLiteral("POS PURCHASE %1 MERCHANT #%2").arg(i).arg(i * 13 % 997));
        lines.FieldByName("Total").SetAsCurrency(Currency::FromCents((i % 7 == 0 ? 1 : -1) * (1000 + i * 37 % 5000)));
        lines.FieldByName("Order").SetAsInteger(i);
        lines.Post();
    }
    lines.First();
}

// Writes the answer as JSON text, each entry holding account index, ISO date, amount and
// description. Entry 8 has account 2, 2026-09-09 and -1,296 cents, matching the line dated
// 09/09/2026.
QByteArray MapFor(int count)
{
    QByteArray json = R"({"accounts":["Checking ending 1234","Savings ending 5678","Card ending 9999"],"tx":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            json += ',';
        // The day stays within 1 to 28, so the date is valid in every month.
        const QDate d(2026, i % 12 + 1, i % 28 + 1);
        const Currency amount = Currency::FromCents((i % 7 == 0 ? 1 : -1) * (1000 + i * 37 % 5000));
        // Holds only the start of the line's description, without the merchant part: "POS PURCHASE
        // 5" against "POS PURCHASE 5 MERCHANT #65".
        json += "[" + QByteArray::number(i % 3) + ",\"" + d.toString(Qt::ISODate).toLatin1() + "\"," + amount.ToJson() + ",\"POS PURCHASE "
            + QByteArray::number(i) + "\"]";
    }
    return json + "]}";
}

void BM_ApplyAccountsMap(benchmark::State &state)
{
    TMemTable lines;
    FillLines(lines, 3000);
    const QByteArray json = MapFor(3000);
    for (auto _ : state) {
        // A new state for each pass, so no map is applied on top of an earlier pass's accounts.
        TAcctState st;
        const TAcctApplied applied = ApplyAccountsMap(st, json, &lines, {});
        benchmark::DoNotOptimize(applied);
    }
}
BENCHMARK(BM_ApplyAccountsMap)->Unit(benchmark::kMillisecond);

// The least an application costs: the answer parsed, and one walk reading each line's key.
void BM_ParseAndWalkOnce(benchmark::State &state)
{
    TMemTable lines;
    FillLines(lines, 3000);
    const QByteArray json = MapFor(3000);
    for (auto _ : state) {
        TAcctMapAnswer answer;
        ParseAccountsMap(json, answer);
        qsizetype n = 0;
        // CurrentLineKey reads the line the cursor is on, so the walk has to move the table
        // itself.
        for (lines.First(); !lines.Eof(); lines.Next())
            n += CurrentLineKey(lines).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ParseAndWalkOnce)->Unit(benchmark::kMillisecond);

struct TSplitBench
{
    TMemTable Lines;
    TAcctState St;
    QByteArray Stored;

    TSplitBench()
    {
        FillLines(Lines, 5000);
        St.Labels = {QStringLiteral("Checking ending 1234"), QStringLiteral("Savings ending 5678"), QStringLiteral("Card ending 9999")};
        int i = 0;
        // Deals the lines out in turn to the three labels: accounts 0 and 1 get 1,667 lines each,
        // account 2 gets 1,666.
        for (Lines.First(); !Lines.Eof(); Lines.Next(), ++i) {
            Lines.Edit();
            Lines.FieldByName("AcctIx").SetAsInteger(i % 3);
            Lines.Post();
        }
        Lines.First();
        // Taken after the account numbers are posted, so the stored bytes carry them; a later
        // change to Lines would leave Stored behind.
        Stored = WriteTableStream(TableStreamFromTable(Lines));
    }
};

void BM_ThreePartTables(benchmark::State &state)
{
    TSplitBench b;
    for (auto _ : state) {
        // New parts in each pass, so the tables are filled from nothing every time.
        std::vector<TPart> parts(3);
        // Part p takes account p alone, so each line's account belongs to exactly one part.
        for (int p = 0; p < 3; ++p)
            parts[size_t(p)].Accts = {p};
        FillPartTables(parts, b.St, b.Lines, b.Stored);
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(BM_ThreePartTables)->Unit(benchmark::kMillisecond);

// The least: the stored table read once and written once.
void BM_StoredTableOnce(benchmark::State &state)
{
    TSplitBench b;
    for (auto _ : state) {
        // One read and one write of the whole table, with no lines sorted into parts.
        const QByteArray again = WriteTableStream(ReadTableStream(b.Stored));
        benchmark::DoNotOptimize(again);
    }
}
BENCHMARK(BM_StoredTableOnce)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
