// The activity log's hot paths: ActLog called from four threads at once while the worker's flush
// empties the queue (calls per second, peak memory), ActLog on a full queue (the spool unavailable),
// and rewriting a spool of about 20 MiB.
#include "PlainBenchMain.h"
#include "activity/uActivity.h"
#include "activity/uActivitySpool.h"

#include "platform/uFolders.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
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

// One million calls from four threads; a fifth thread takes the queue as the worker's flush does.
void BM_ActLogFourThreads(benchmark::State &state)
{
    constexpr int kCalls = 1000000;
    ResetActivityForTests();
    for (auto _ : state) {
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
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["peak_KiB"] = PeakKiB();
    ResetActivityForTests();
}
BENCHMARK(BM_ActLogFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same calls while nothing empties the queue: past 20000 events each call is a counted drop.
void BM_ActLogFullQueue(benchmark::State &state)
{
    constexpr int kCalls = 1000000;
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

// Rewriting a spool of about 20 MiB (as after an upload removed events or after a prune).
void BM_RewriteSpool20MiB(benchmark::State &state)
{
    QTemporaryDir dir;
    OverrideFolderForTests(TFolder::LocalAppData, dir.path());
    ResetActivityForTests();
    ResetActivitySpoolForTests();
    const QString uid = QStringLiteral("0123456789abcdef0123456789abcdef");
    ActSetSessionIdentity({uid, QStringLiteral("2025-01-15T10:30:00.000"), QStringLiteral("anna"),
                           QStringLiteral("PC-7"), QStringLiteral("Linux"), QStringLiteral("2.26.7.144")});
    ActSpoolBind(QStringLiteral("anna"), QStringLiteral("3"), QStringLiteral("firm-key"));
    qint64 chars = 0;
    QString file;
    {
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
        file = spool.SpoolFile;
    }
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

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
