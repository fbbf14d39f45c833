// The review's model on a 5,000-line statement, each figure beside a plain pass over the same
// lines table that reads Date, Total and Send (the least any look at the lines costs): the
// snapshot with the gap analysis and the running balance, one tick change, and the recalculation
// of the totals.
#include "review/uReviewModel.h"
#include "review/uStatementTotals.h"

#include "ReviewBenchStatement.h"
#include "ReviewFixture.h"

#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <memory>

namespace {


// One statement shared by all the benchmarks. Model is given the addresses of the tables and Host,
// and Totals works on Model, so the order of declaration makes sure that users are destroyed
// before what they use.
struct TBenchStatement
{
    TMemTable Lines;
    TMemTable Task;
    TPlainReviewHost Host;
    std::unique_ptr<TReviewModel> Model;
    std::unique_ptr<TStatementTotals> Totals;

    TBenchStatement()
    {
        FillReviewBenchStatement(Lines, Task);
        Model = std::make_unique<TReviewModel>(TReviewTables{&Lines, &Task, nullptr}, &Host);
        // The stated figures are set by hand and do not add up: 5,000 + 1,000 - 2,000 is 4,000,
        // while the closing balance says 1,234.
        TGapContext &g = Model->Gap;
        g.Readable = g.BalStated = g.DepStated = g.DebStated = true;
        g.UID = QStringLiteral("BENCH-1");
        g.Open = Currency::FromUnits(5000);
        g.Close = Currency::FromUnits(1234);
        g.BankDep = Currency::FromUnits(1000);
        g.BankDeb = Currency::FromUnits(2000);
        Model->Printed = {true, true, g.Open, g.Close, -1};
        Totals = std::make_unique<TStatementTotals>(*Model);
        // Comes last, so that the first snapshot is taken with the stated figures already in
        // place.
        Model->RebuildRows();
    }
};

// Built on the first call and kept, so changes made by one benchmark, such as a tick, are still
// there for the next.
TBenchStatement &Statement()
{
    static TBenchStatement s;
    return s;
}

void BM_PlainPass(benchmark::State &state)
{
    TMemTable &lines = Statement().Lines;
    for (auto _ : state) {
        Currency sum;
        int ticked = 0;
        qsizetype dates = 0;
        // The fields are looked up by name on every line, so the cost of the lookup is part of
        // this figure.
        for (lines.First(); !lines.Eof(); lines.Next()) {
            dates += lines.FieldByName("Date").AsString().size();
            sum += lines.FieldByName("Total").AsCurrency();
            ticked += lines.FieldByName("Send").AsBoolean();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(ticked);
        benchmark::DoNotOptimize(dates);
    }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void BM_SnapshotWithGapsAndBalance(benchmark::State &state)
{
    TReviewModel &m = *Statement().Model;
    for (auto _ : state)
        m.RebuildRows();
}
BENCHMARK(BM_SnapshotWithGapsAndBalance)->Unit(benchmark::kMillisecond);

void BM_OneTickChange(benchmark::State &state)
{
    TReviewModel &m = *Statement().Model;
    m.RebuildRows();
    // Copied rather than referenced, so the key stays valid whatever SetRowTick does to the rows.
    // The index is the middle of the 5,000 lines.
    const QString key = m.Rows.Keys[2500];
    const int rec = m.Rows.Recs[2500];
    bool ticked = false;
    for (auto _ : state) {
        m.SetRowTick(key, ticked, rec);
        // Flipped each time, so every call after the first asks for the opposite of the one
        // before.
        ticked = !ticked;
    }
}
BENCHMARK(BM_OneTickChange)->Unit(benchmark::kMillisecond);

void BM_RecalculationWalk(benchmark::State &state)
{
    TBenchStatement &s = Statement();
    for (auto _ : state)
        s.Totals->Recalculate(TCalcStart::Forced);
}
BENCHMARK(BM_RecalculationWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the application object, which chooses its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
