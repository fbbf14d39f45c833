#pragma once

// The task watch: a long poll that lets the Processing Center notice at once when a statement task
// changes on the service. WatchTasks asks GET /v1/tasks/watch whether anything changed since the
// sequence number the caller saw and lets the service hold the answer up to the given seconds. Each
// poll uses an HTTP client of its own, so a held poll never blocks the bridge's channels.
//
// TTasksWatch is the Processing Center's loop around it: a background thread that polls with 25
// seconds until stopped, queues the refresh of the task views to the GUI thread when a task changed
// and polls again once that refresh has begun (one refresh for the changes made meanwhile, however
// many), and after a failure pauses 10 seconds (in 100 ms steps, ending early when stopped) before
// polling again with the sequence it had.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class QObject;
class THttpClient;

// A poll that failed: transport error, error status (Message is the service's "error" text or
// "bridge HTTP <status>"), or an answer that is not a watch answer.
class ETaskWatch : public std::runtime_error
{
public:
    explicit ETaskWatch(const QString &message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// Blocks the calling (background) thread up to timeoutSeconds plus the network time. On return
// sequence holds the service's "seq" (kept when "seq" is not a number). True when a task changed.
// Raises ETaskWatch on any failure; the sequence is only changed by a good answer. abortable, when
// given, is the client used for the poll, so another thread may abort it (RequestAbort).
bool WatchTasks(int timeoutSeconds, qint64 &sequence, THttpClient *abortable = nullptr);

class TTasksWatch
{
public:
    // refresh runs on the GUI thread (through the program's main-thread queue) after a change;
    // it is dropped when guard is destroyed first.
    TTasksWatch(QObject *guard, std::function<void()> refresh);
    // Stops the loop: any held poll is aborted; the thread frees itself once it ends.
    ~TTasksWatch();
    TTasksWatch(const TTasksWatch &) = delete;
    TTasksWatch &operator=(const TTasksWatch &) = delete;

    // Starts the thread (a second call does nothing).
    void Start();
    // Asks the loop to end and aborts a held poll; with waitMs > 0 waits that long for the thread.
    // True when the thread has ended.
    bool Stop(int waitMs = 0);

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

// The Processing Center's entry: starts the watch loop for its task views.
std::unique_ptr<TTasksWatch> StartTasksWatch(QObject *guard, std::function<void()> refresh);
