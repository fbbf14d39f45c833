#pragma once

// The dashboards' background workers: each runs one body on a thread of its own with an HTTP client
// of its own. A list of them is kept so that finished threads are joined and, at program end, every
// running request is aborted and every thread joined before what they use goes.
// Threads: Start, JoinFinished and AbortAndJoinAll on the GUI thread; Count from any thread.

#include <functional>
#include <list>
#include <memory>
#include <mutex>

class THttpClient;

class TFetchWorkers
{
public:
    TFetchWorkers();
    ~TFetchWorkers();
    TFetchWorkers(const TFetchWorkers &) = delete;
    TFetchWorkers &operator=(const TFetchWorkers &) = delete;

    // Starts body on a worker thread of its own (joining the finished ones first); raises what
    // thread creation raises.
    void Start(std::function<void(THttpClient &)> body);
    void JoinFinished();
    // Aborts every running request, again and again until its worker is done (a request that
    // starts right after an abort clears it), and joins every worker.
    void AbortAndJoinAll();
    // The workers not joined yet.
    int Count();

private:
    struct TWorker;
    std::mutex FLock;
    std::list<std::unique_ptr<TWorker>> FWorkers;
};
