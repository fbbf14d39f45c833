// The marks of a send: each line QuickBooks took is unticked and its key appended to the work-state
// file with a durable flush. Compared in the same run with the bare durable writes of the same
// bytes (append + fdatasync on one file), and per mark at 500 and 5,000 lines: a mark must cost the
// same whatever the statement's size.
#include "CpuClock.h"
#include "BenchSize.h"
#include "ReviewBenchStatement.h"
#include "posting/uPostMarks.h"
#include "data/uStatementTable.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    lines.SetIndexFieldNames("Date;Description");
    lines.CreateDataSet();
}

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

struct TBench
{
    QTemporaryDir Dir;
    TMemTable Lines;
    TMemTable Task;
    TStatementContext Ctx;
    QList<std::array<QString, 3>> ToSend;

    explicit TBench(int rows)
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        DefineLines(Lines);
        DefineTask(Task);
        Ctx.Lines = &Lines;
        Ctx.Completed = &Task;
        Ctx.DataDir = Dir.path() + "/data/";
        Ctx.StateDir = Dir.path() + "/state/";
        Ctx.UserName = "bench";
        LoadTransactionsFromBytes(Ctx, StatementStream(rows), false);
        for (Lines.First(); !Lines.Eof(); Lines.Next())
            ToSend.append({Lines.FieldByName("Date").AsString(), Lines.FieldByName("Description").AsString(),
                           TotalKeyText(Lines.FieldByName("Total"))});
    }
    void Reload(int rows)
    {
        QFile::remove(TWorkState(Ctx).GetTransactionStateFile());
        LoadTransactionsFromBytes(Ctx, StatementStream(rows), false);
    }
};

// The lines of the statement marked: 2,000.
const int kMarks = BenchSize(2000, 100);

// 2,000 marks of a 2,000-line statement, wall time (the user waits for this between adds).
void BM_Marks2000(benchmark::State &state)
{
    TBench b(kMarks);
    for (auto _ : state) {
        state.PauseTiming();
        b.Reload(kMarks);
        TPostMarks marks;
        marks.Begin(b.Ctx);
        state.ResumeTiming();
        for (const auto &line : b.ToSend)
            benchmark::DoNotOptimize(marks.MarkSent(line[0], line[1], line[2]));
        state.PauseTiming();
        marks.End();
        state.ResumeTiming();
    }
    state.counters["us_per_mark"] = benchmark::Counter(double(state.iterations()) * kMarks,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Marks2000)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1))->UseRealTime();

// The floor: the same 2,000 keys appended to one file with a flush each, open and close included
// as a mark does.
void BM_BareDurableWrites2000(benchmark::State &state)
{
    TBench b(kMarks);
    QList<QByteArray> keys;
    for (const auto &line : b.ToSend)
        keys.append(StatementLineKey(NormalizeTxDate(line[0]), line[1], line[2]).toUtf8() + "\r\n");
    const QByteArray path = QFile::encodeName(b.Dir.path() + "/bare.txt");
    for (auto _ : state) {
        ::unlink(path.constData());
        for (const QByteArray &key : keys) {
            const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            if (::write(fd, key.constData(), size_t(key.size())) != key.size())
                state.SkipWithError("write failed");
            ::fdatasync(fd);
            ::close(fd);
        }
    }
    state.counters["us_per_write"] = benchmark::Counter(double(state.iterations()) * kMarks,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareDurableWrites2000)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1))->UseRealTime();

// CPU per mark (process CPU time) over the first 400 marks of a statement of range(0) lines.
void BM_MarkCpu(benchmark::State &state)
{
    const int rows = int(state.range(0));
    TBench b(rows);
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.Reload(rows);
        TPostMarks marks;
        marks.Begin(b.Ctx);
        state.ResumeTiming();
        const double t0 = ProcessCpuMs() / 1e3;
        for (int i = 0; i < 400; ++i)
            benchmark::DoNotOptimize(marks.MarkSent(b.ToSend[i][0], b.ToSend[i][1], b.ToSend[i][2]));
        cpu += ProcessCpuMs() / 1e3 - t0;
        n += 400;
        state.PauseTiming();
        marks.End();
        state.ResumeTiming();
    }
    state.counters["cpu_us_per_mark"] = cpu * 1e6 / n;
}
BENCHMARK(BM_MarkCpu)->Arg(500)->Arg(BenchSize(5000, 1000))->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));

} // namespace

BENCHMARK_MAIN();
