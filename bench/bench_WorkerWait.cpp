// One hand-off of the wait loop: RunOnWorkerAndWait of work that does nothing, as a send line by
// line makes a few of for each line (the options QuickBooks calls use: no slow-connection toast, the
// busy cursor), with the program's repaint pass installed; and WaitForSignal of empty work handed to
// a thread of the caller's own that sets the signal (how the upload waits for its store chain).
// Floors: the same empty work handed to a thread that waits for it on a condition variable (the
// bare hand-off), and a thread started and joined for it (what the loop did before it kept its
// workers). Counter: the worker threads the loop started in the whole benchmark.
#include "BenchSize.h"
#include "GuiBenchMain.h"

#include "bridge/uMainThreadWait.h"
#include "ui/uBridgeToast.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

void BM_HandOff(benchmark::State &state)
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    for (auto _ : state)
        RunOnWorkerAndWait([] {}, options);
    state.counters["threads_started"] = double(WorkerThreadsStartedForTests());
}
BENCHMARK(BM_HandOff)->UseRealTime()->MinTime(BenchMinTime(1.0));

void BM_SignalFromOwnThread(benchmark::State &state)
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    std::mutex lock;
    std::condition_variable wake;
    std::optional<TWaitSignal> work;
    bool quit = false;
    std::thread own([&] {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            wake.wait(l, [&] { return work || quit; });
            if (quit)
                return;
            const TWaitSignal done = *work;
            work.reset();
            done.Set();
        }
    });
    for (auto _ : state) {
        const TWaitSignal done;
        {
            std::lock_guard<std::mutex> l(lock);
            work = done;
        }
        wake.notify_all();
        WaitForSignal(done, options);
    }
    {
        std::lock_guard<std::mutex> l(lock);
        quit = true;
    }
    wake.notify_all();
    own.join();
}
BENCHMARK(BM_SignalFromOwnThread)->UseRealTime()->MinTime(BenchMinTime(1.0));

void BM_BareHandOff(benchmark::State &state)
{
    std::mutex lock;
    std::condition_variable wake;
    bool work = false, done = false, quit = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            wake.wait(l, [&] { return work || quit; });
            if (quit)
                return;
            work = false;
            done = true;
            wake.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> l(lock);
        work = true;
        done = false;
        wake.notify_all();
        wake.wait(l, [&] { return done; });
    }
    {
        std::lock_guard<std::mutex> l(lock);
        quit = true;
    }
    wake.notify_all();
    worker.join();
}
BENCHMARK(BM_BareHandOff)->UseRealTime()->MinTime(BenchMinTime(1.0));

void BM_ThreadPerCall(benchmark::State &state)
{
    for (auto _ : state) {
        std::thread worker([] {});
        worker.join();
    }
}
BENCHMARK(BM_ThreadPerCall)->UseRealTime()->MinTime(BenchMinTime(1.0));

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv, [] {
        WaitLoopHooks() = WaitLoopScreen();
        return true;
    });
}
