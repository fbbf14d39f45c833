// Statement lines on their hot path: reading a 5,000-line transactions table into the lines table
// (stream decode, filler check, kinds, date rewrite, state file), beside the stream's decode alone.
// The marks of a send are bench_PostMarks'.
#include "ReviewBenchStatement.h"

#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <array>

namespace {

// The fields, the aggregate and the index are all set before CreateDataSet, which comes last; a
// new column belongs above it.
void DefineLines(TMemTable &lines)
{
    lines.AddField("Send", ftBoolean).DefaultValue = true;
    lines.AddField("Date", ftString, 20);
    lines.AddField("Description", ftString, 255);
    lines.AddField("Amount1", ftString, 20);
    lines.AddField("Amount2", ftString, 20);
    lines.AddField("Total", ftCurrency);
    lines.AddField("Order", ftInteger);
    lines.AddField("Account", ftString, 140);
    lines.AddField("CreditDebit", ftString, 20);
    lines.AddField("Rule_ID", ftString, 20);
    lines.AddField("AcctIx", ftInteger);
    lines.AddAggregateField("Total_Combined", "SUM(Total)");
    lines.SetIndexFieldNames("Date;Description");
    lines.CreateDataSet();
}

// One posted row, so that the context's Completed table has a record to read from.
void DefineTask(TMemTable &task)
{
    task.AddField("ID", ftInteger);
    task.AddField("CLIENT_ID", ftInteger);
    task.AddField("UNIQUE_ID", ftString, 250);
    task.AddField("VERSION", ftSmallint);
    task.CreateDataSet();
    task.Append();
    task.FieldByName("ID").SetAsInteger(1);
    task.FieldByName("CLIENT_ID").SetAsInteger(42);
    task.FieldByName("UNIQUE_ID").SetAsString("BENCH-1");
    task.Post();
}

// Ctx holds bare pointers to Lines and Task beside it, so it must not be used after its TBench is
// gone.
struct TBench
{
    QTemporaryDir Dir;
    TMemTable Lines;
    TMemTable Task;
    TStatementContext Ctx;

    TBench()
    {
        // Pinned before any load, so the machine's own locale does not sway the figures.
        TLocaleService::PinForTests(TPinnedLocale::US);
        DefineLines(Lines);
        DefineTask(Task);
        Ctx.Lines = &Lines;
        Ctx.Completed = &Task;
        // Both folders lie under the temporary one, which is removed with the TBench.
        Ctx.DataDir = Dir.path() + "/data/";
        Ctx.StateDir = Dir.path() + "/state/";
        Ctx.UserName = "bench";
    }
};

void BM_ReadStatementTable5000(benchmark::State &state)
{
    TBench b;
    // Built once outside the loop, so making the stream is not timed.
    const QByteArray stream = StatementStream(5000);
    for (auto _ : state) {
        // Every round loads into the same tables and folders, so later rounds start from what the
        // earlier ones left.
        LoadTransactionsFromBytes(b.Ctx, stream, false);
        benchmark::DoNotOptimize(b.Lines.RecordCount());
    }
    // The count after the last round, not a sum over the rounds.
    state.counters["lines"] = b.Lines.RecordCount();
    state.counters["stream_kb"] = double(stream.size()) / 1024.0;
    // Gives lines per second: 20 rounds count as 100,000 lines. The 5000 must match the size asked
    // of StatementStream.
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ReadStatementTable5000)->Unit(benchmark::kMillisecond);

void BM_DecodeStatementStream5000(benchmark::State &state)
{
    const QByteArray stream = StatementStream(5000);
    // The decoded result is a temporary, so freeing it is timed too.
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadTableStream(stream).Rows.size());
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_DecodeStatementStream5000)->Unit(benchmark::kMillisecond);

} // namespace

// No QCoreApplication is made here, so the measured code runs without one.
BENCHMARK_MAIN();
