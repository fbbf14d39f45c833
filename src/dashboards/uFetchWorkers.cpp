/*
 * Runs each body on a thread of its own and learns from the Done flag, set as the thread's last
 * act, when a join will be short. Both joining methods move workers out of the shared list under
 * the lock and join them after releasing it, so Count does not have to wait for a thread to end.
 */
#include "uFetchWorkers.h"

#include "platform/uHttpClient.h"

#include <atomic>
#include <chrono>
#include <thread>

struct TFetchWorkers::TWorker
{
    std::thread Thread;
    THttpClient Client;
    std::atomic<bool> Done{false};
};

TFetchWorkers::TFetchWorkers() = default;

TFetchWorkers::~TFetchWorkers()
{
    AbortAndJoinAll();
}

void TFetchWorkers::Start(std::function<void(THttpClient &)> body)
{
    JoinFinished();
    auto worker = std::make_unique<TWorker>();
    TWorker *raw = worker.get();
    std::lock_guard lock(FLock);
    // The thread holds a plain pointer to its TWorker, which stays valid because moving the
    // unique_ptr between lists does not move the object it owns.
    raw->Thread = std::thread([raw, body = std::move(body)] {
        body(raw->Client);
        raw->Done.store(true);
    });
    FWorkers.push_back(std::move(worker));
}

void TFetchWorkers::JoinFinished()
{
    std::list<std::unique_ptr<TWorker>> finished;
    {
        std::lock_guard lock(FLock);
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            if ((*it)->Done.load()) {
                finished.push_back(std::move(*it));
                it = FWorkers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &worker : finished)
        worker->Thread.join();
}

void TFetchWorkers::AbortAndJoinAll()
{
    std::list<std::unique_ptr<TWorker>> workers;
    {
        std::lock_guard lock(FLock);
        workers.swap(FWorkers);
    }
    for (auto &worker : workers) {
        while (!worker->Done.load()) {
            worker->Client.RequestAbort();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        worker->Thread.join();
    }
}

int TFetchWorkers::Count()
{
    std::lock_guard lock(FLock);
    return int(FWorkers.size());
}
