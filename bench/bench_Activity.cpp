// The activity log's hot paths: ActLog called from four threads at once while the worker's flush
// empties the queue (calls per second, peak memory), ActLog on a full queue (the spool unavailable),
// and rewriting a spool of about 20 MiB.
//
// The floors, written here without the activity log's code: the same records (the same texts, the
// clock read once a call as milliseconds) pushed under one mutex into a plain vector with the same
// cap, taken by the same fifth thread; and the spool's bytes as the rewrite leaves them written by
// plain system calls into a new file renamed over the old one. Each floor runs in pairs with what
// it judges (ratio: the median of the pairs' ratios).
#include "BenchSize.h"
#include "PlainBenchMain.h"
#include "activity/uActivity.h"
#include "activity/uActivitySpool.h"

#include "platform/uFolders.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Peak resident memory of the process so far, in KiB (VmHWM of /proc/self/status).
double PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6));
    }
    return 0;
}

void LogFromThreads(int threads, int total)
{
    std::vector<std::thread> loggers;
    const QString target = QStringLiteral("TfReviewTransactions");
    const QString details = QStringLiteral(R"({"row":12,"col":"Amount"})");
    for (int t = 0; t < threads; ++t) {
        loggers.emplace_back([&, t] {
            const QString act = QStringLiteral("click_%1").arg(t);
            for (int i = 0; i < total / threads; ++i)
                ActLog(QStringLiteral("CLICK"), act, target, details, QString(), -1);
        });
    }
    for (std::thread &logger : loggers)
        logger.join();
}

constexpr int kCalls = 1000000;

// One million calls from four threads; a fifth thread takes the queue as the worker's flush does.
void ActLogRun()
{
    std::atomic<bool> done{false};
    std::thread flusher([&done] {
        std::vector<TActRec> taken;
        int dropped = 0;
        while (!done.load()) {
            {
                const std::lock_guard<std::mutex> guard(ActQueueLock());
                ActTakeQueueLocked(taken, dropped);
            }
            taken.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    LogFromThreads(4, kCalls);
    done.store(true);
    flusher.join();
}

void BM_ActLogFourThreads(benchmark::State &state)
{
    ResetActivityForTests();
    for (auto _ : state)
        ActLogRun();
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["peak_KiB"] = PeakKiB();
    ResetActivityForTests();
}
// Two seconds of runs: four threads on the two cores of a pinned run make single runs swing.
BENCHMARK(BM_ActLogFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchMinTime(2.0));

// The same calls while nothing empties the queue: past 20000 events each call is a counted drop.
void BM_ActLogFullQueue(benchmark::State &state)
{
    for (auto _ : state) {
        ResetActivityForTests();
        LogFromThreads(4, kCalls);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["dropped"] = ActMemoryDroppedForTests();
    state.counters["peak_KiB"] = PeakKiB();
    ResetActivityForTests();
}
BENCHMARK(BM_ActLogFullQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// A spool of about 20 MiB of pending events in a folder of its own; the spool's file name.
QString FillSpool()
{
    ResetActivityForTests();
    ResetActivitySpoolForTests();
    const QString uid = QStringLiteral("0123456789abcdef0123456789abcdef");
    ActSetSessionIdentity({uid, QStringLiteral("2025-01-15T10:30:00.000"), QStringLiteral("anna"),
                           QStringLiteral("PC-7"), QStringLiteral("Linux"), QStringLiteral("2.26.7.144")});
    ActSpoolBind(QStringLiteral("anna"), QStringLiteral("3"), QStringLiteral("firm-key"));
    qint64 chars = 0;
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    EnsureSpoolLoaded();
    TActSpool &spool = ActSpool();
    const QString details = QStringLiteral(",\"d\":{\"text\":\"%1\"}").arg(QString(1900, QLatin1Char('x')));
    for (qint64 seq = 1; chars < kSpoolCapBytes - 1024 * 1024; ++seq) {
        const QString json = QStringLiteral("{\"seq\":%1,\"at\":\"2025-01-15T10:30:00.000\",\"cat\":\"NAV\","
                                            "\"act\":\"screen_open\",\"result\":\"info\"%2}")
                                 .arg(seq)
                                 .arg(details);
        spool.Pending.push_back(TPend{seq, uid, json, QDateTime()});
        chars += json.size() + 38;
    }
    return spool.SpoolFile;
}

// Rewriting a spool of about 20 MiB (as after an upload removed events or after a prune).
void BM_RewriteSpool20MiB(benchmark::State &state)
{
    QTemporaryDir dir;
    OverrideFolderForTests(TFolder::LocalAppData, dir.path());
    const QString file = FillSpool();
    for (auto _ : state) {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        RewriteSpool();
    }
    state.SetBytesProcessed(state.iterations() * QFile(file).size());
    state.counters["file_MiB"] = double(QFile(file).size()) / (1024.0 * 1024.0);
    state.counters["peak_KiB"] = PeakKiB();
    ResetActivitySpoolForTests();
    ResetFolderOverrides();
}
BENCHMARK(BM_RewriteSpool20MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the floors ---------------------------------------------------------------------------------------

struct TPlainRec
{
    QString Cat, Act, Target, Details, Result, Screen;
    qint64 ClientId = 0;
    qint64 Ms = -1;
    qint64 AtMs = 0;   // milliseconds since the epoch, UTC
};

// A plain locked queue: a vector under one mutex, at most kActQueueCap records, the rest counted.
struct TPlainQueue
{
    std::mutex Lock;
    std::vector<TPlainRec> Records;
    QString Screen;
    qint64 ClientId = 0;
    int Dropped = 0;

    void Log(const QString &cat, const QString &act, const QString &target, const QString &details, const QString &result, qint64 ms)
    {
        TPlainRec rec{cat, act, target, details, result, QString(), 0, ms, QDateTime::currentMSecsSinceEpoch()};
        const std::lock_guard<std::mutex> guard(Lock);
        if (Records.size() >= size_t(kActQueueCap)) {
            ++Dropped;
            return;
        }
        rec.Screen = Screen;
        rec.ClientId = ClientId;
        Records.push_back(std::move(rec));
    }
};

// The same million calls from four threads into the plain queue, a fifth thread taking it.
void PlainQueueRun()
{
    TPlainQueue queue;
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        std::vector<TPlainRec> taken;
        while (!done.load()) {
            {
                const std::lock_guard<std::mutex> guard(queue.Lock);
                taken.swap(queue.Records);
            }
            taken.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> loggers;
    const QString cat = QStringLiteral("CLICK");
    const QString target = QStringLiteral("TfReviewTransactions");
    const QString details = QStringLiteral(R"({"row":12,"col":"Amount"})");
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&, t] {
            const QString act = QStringLiteral("click_%1").arg(t);
            for (int i = 0; i < kCalls / 4; ++i)
                queue.Log(cat, act, target, details, QString(), -1);
        });
    }
    for (std::thread &logger : loggers)
        logger.join();
    done.store(true);
    flusher.join();
}

double MsOf(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The program's work beside its floor a pair at a time (which goes first alternates), so that both
// of a pair meet the same machine: the time is the program's; program_ms and floor_ms are the
// pairs' medians and ratio the median of the pairs' own ratios.
void RunPairs(benchmark::State &state, const std::function<void()> &program, const std::function<void()> &floor)
{
    std::vector<double> programMs, floorMs, ratios;
    for (auto _ : state) {
        const bool floorFirst = programMs.size() % 2 == 1;
        const double f0 = floorFirst ? MsOf(floor) : 0;
        const double p = MsOf(program);
        const double f = floorFirst ? f0 : MsOf(floor);
        programMs.push_back(p);
        floorMs.push_back(f);
        ratios.push_back(p / f);
        state.SetIterationTime(p / 1000.0);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["program_ms"] = median(programMs);
    state.counters["floor_ms"] = median(floorMs);
    state.counters["ratio"] = median(ratios);
}

// The floor of the four threads' calls: the plain locked queue, in pairs with ActLog's.
void BM_ActLogBesideQueueFloor(benchmark::State &state)
{
    ResetActivityForTests();
    RunPairs(state, ActLogRun, PlainQueueRun);
    ResetActivityForTests();
}
BENCHMARK(BM_ActLogBesideQueueFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchSize(10, 1));

// The floor of the rewrite: the spool's bytes, as the rewrite leaves them, written into a new file of
// the same folder that is then renamed over the old one (as any rewrite that never leaves a
// half-written spool must), in pairs with the rewrite.
void BM_RewriteBesideWriteFloor(benchmark::State &state)
{
    QTemporaryDir dir;
    OverrideFolderForTests(TFolder::LocalAppData, dir.path());
    // The spool of the rewrite's benchmark, rewritten once: its bytes are what is written.
    const QString file = FillSpool();
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        RewriteSpool();
    }
    QFile read(file);
    const QByteArray bytes = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    read.close();
    if (bytes.isEmpty())
        state.SkipWithError("the spool was not written");
    const QByteArray path = QFile::encodeName(file);
    const QByteArray temp = path + ".plain";
    bool ok = true;
    const auto plainWrite = [&] {
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        for (qsizetype done = 0; written && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            written = n > 0;
            done += n;
        }
        written = fd >= 0 && ::close(fd) == 0 && written;
        ok = ok && written && std::rename(temp.constData(), path.constData()) == 0;
    };
    const auto rewrite = [] {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        RewriteSpool();
    };
    RunPairs(state, rewrite, plainWrite);
    if (!ok)
        state.SkipWithError("the plain write failed");
    state.counters["file_MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
    ResetActivitySpoolForTests();
    ResetFolderOverrides();
}
BENCHMARK(BM_RewriteBesideWriteFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchSize(10, 1));

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
