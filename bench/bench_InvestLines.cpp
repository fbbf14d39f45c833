// The investment-line proposal over a 5,000-line brokerage statement: the lines read through a
// clone of the lines table and classified (InvestLinesOf), then the kinds' keywords and rows built
// and tested against every line (BuildInvRows), against classifying the same normalised lines with
// InvestLineKind alone, in the same run (goal: both together within 5×).

#include "smart/uInvestLines.h"

#include "platform/uMemTable.h"
#include "rules/uMatchText.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int Lines = 5000;

// Line shapes of a brokerage statement, with the share of each: trades, dividends on both sides,
// interest, fees, taxes, sweep lines, and lines of no kind (transfers, checks).
struct TShape
{
    const char *Text;
    const char *Amount;
    int Weight;
};
const TShape Shapes[] = {
    {"YOU BOUGHT %1 SHARES TICKER%2", "-1520.00", 18}, {"YOU SOLD %1 SHARES TICKER%2", "1480.25", 12},
    {"QUALIFIED DIVIDEND TICKER%2", "41.25", 10},       {"DIVIDEND RECEIVED TICKER%2", "12.10", 8},
    {"DIVIDEND REINVESTMENT TICKER%2", "-12.10", 6},     {"LT CAP GAIN DISTRIBUTION FUND%2", "96.10", 4},
    {"INTEREST EARNED CASH BALANCE", "3.87", 4},         {"ADVISORY FEE QUARTER %1", "-375.00", 4},
    {"COMMISSION TRADE %1", "-4.95", 4},                 {"FOREIGN TAX WITHHELD TICKER%2", "-6.19", 4},
    {"BANK DEPOSIT PROGRAM AUTOMATIC INVESTMENT", "-850.00", 10},
    {"BANK DEPOSIT PROGRAM AUTOMATIC REDEMPTION", "850.00", 6},
    {"WIRE TRANSFER FROM CHECKING %1", "5000.00", 6},    {"CHECK %1", "-250.00", 4},
};

struct TBench
{
    TMemTable Table;
    QStringList UDescs;
    QList<bool> Out;

    TBench()
    {
        Table.AddField(QStringLiteral("Date"), ftString, 20);
        Table.AddField(QStringLiteral("Description"), ftString, 255);
        Table.AddField(QStringLiteral("Total"), ftCurrency);
        Table.AddField(QStringLiteral("Rule_ID"), ftString, 20);
        Table.CreateDataSet();
        int weights = 0;
        for (const TShape &s : Shapes)
            weights += s.Weight;
        std::mt19937 random(52);
        for (int i = 0; i < Lines; ++i) {
            int pick = int(random() % unsigned(weights));
            const TShape *shape = &Shapes[0];
            for (const TShape &s : Shapes) {
                if (pick < s.Weight) {
                    shape = &s;
                    break;
                }
                pick -= s.Weight;
            }
            // %1 is a count, %2 a ticker's number; a shape may hold either, both or neither.
            const auto count = random() % 500;
            const auto ticker = random() % 40;
            const QString desc = QString::fromLatin1(shape->Text)
                                     .replace(QLatin1String("%1"), QString::number(count))
                                     .replace(QLatin1String("%2"), QString::number(ticker));
            const Currency total = Currency::FromText(QString::fromLatin1(shape->Amount));
            Table.Append();
            Table.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("03/%1/2024").arg(1 + i % 28));
            Table.FieldByName(QStringLiteral("Description")).SetAsString(desc);
            Table.FieldByName(QStringLiteral("Total")).SetAsCurrency(total);
            // The checks already have a rule, so every kind keeps its keywords.
            const bool ruled = desc.startsWith(QLatin1String("CHECK"));
            Table.FieldByName(QStringLiteral("Rule_ID")).SetAsString(ruled ? QStringLiteral("7") : QString());
            Table.Post();
            UDescs << NormalizeMatchText(desc);
            Out << (total < Currency());
        }
        Table.First();
    }
};

TBench &Bench()
{
    static TBench bench;
    return bench;
}

void BM_ClassifyWithInvestLineKind(benchmark::State &state)
{
    TBench &b = Bench();
    for (auto _ : state) {
        int kinds = 0;
        for (qsizetype i = 0; i < b.UDescs.size(); ++i) {
            TInvKind kind;
            QString word;
            kinds += InvestLineKind(b.UDescs[i], b.Out[i], kind, word) ? 1 : 0;
        }
        benchmark::DoNotOptimize(kinds);
    }
}
BENCHMARK(BM_ClassifyWithInvestLineKind)->Unit(benchmark::kMillisecond);

void BM_InvestLinesAndRows(benchmark::State &state)
{
    TBench &b = Bench();
    for (auto _ : state) {
        const QList<TInvTx> lines = InvestLinesOf(b.Table, false, false);
        const QList<TInvRow> rows = BuildInvRows(lines, QStringLiteral("Joint Brokerage"), true, false);
        benchmark::DoNotOptimize(rows.size());
        state.counters["rows"] = double(rows.size());
    }
}
BENCHMARK(BM_InvestLinesAndRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
