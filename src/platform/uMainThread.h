#pragma once

#include <QObject>

#include <exception>
#include <functional>

class QTimer;

// The GUI thread and the program-wide "waiting for a call" flag.
//
// While the GUI thread waits for a blocking call (the one wait loop raises the flag for that time),
// the program's own queued calls and timers are held back: they run after the call, in their order,
// even if something spins an event loop during the wait. Qt's own queued connections are not
// covered; code that hands work to the GUI thread uses QueueOnMainThread.

// True on the thread that owns the QApplication.
bool IsMainThread();

// The waiting flag: raised once per nested wait (a depth count), lowered by the matching call. Any
// thread may read it; the wait loop raises and lowers it on the GUI thread. When the last wait ends,
// the calls held back are run from the event loop (not from inside this call).
void SetWaitingForCall(bool waiting);
bool IsWaitingForCall();

// Raises the flag for the life of a scope.
class TWaitingForCallScope
{
public:
    TWaitingForCallScope() { SetWaitingForCall(true); }
    ~TWaitingForCallScope() { SetWaitingForCall(false); }
    TWaitingForCallScope(const TWaitingForCallScope &) = delete;
    TWaitingForCallScope &operator=(const TWaitingForCallScope &) = delete;
};

// Queues fn to run on the GUI thread from the event loop, after the calls queued before it; while
// the waiting flag is up it is held back and runs once the wait ends. When guard is given and is
// destroyed before the call runs, the call is dropped (its captures are released on the GUI
// thread). Any thread may call this. Calls queued before the QApplication exists wait for it.
void QueueOnMainThread(QObject *guard, std::function<void()> fn);

enum class TRunOnMain
{
    Queued,             // always through the queue, even on the GUI thread
    NowIfOnMainThread,  // at once when the caller is the GUI thread, else queued
};

// Runs fn on the GUI thread, through the same queue as QueueOnMainThread (without a guard), or at
// once when asked and the caller is already on the GUI thread.
void RunOnMainThread(std::function<void()> fn, TRunOnMain how = TRunOnMain::Queued);

// What happens to an exception that leaves a queued call or a timer's OnTimer: it is handed to this
// handler on the GUI thread (the application shell sets its program-wide handler here at start-up);
// without one it is written to the log as a warning. The calls after it still run.
void SetMainThreadErrorHandler(std::function<void(std::exception_ptr)> handler);

// Tests: runs the calls queued so far that are not held back, on the GUI thread, and answers how
// many ran. The event loop does the same by itself.
int DrainMainThreadQueueForTests();

// The program's timer (the GUI thread's TTimer): a QTimer whose ticks are held back while the
// waiting flag is up; ticks missed during a wait fire once after it, not one per missed interval.
// GUI thread only. The interval defaults to 1000 ms and the timer starts disabled.
class TProgramTimer : public QObject
{
    Q_OBJECT

public:
    explicit TProgramTimer(QObject *parent = nullptr);
    ~TProgramTimer() override;

    int Interval() const;
    void SetInterval(int ms);            // restarts the count when enabled
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    void Start() { SetEnabled(true); }
    void Start(int ms);
    void Stop() { SetEnabled(false); }
    bool SingleShot() const { return FSingleShot; }
    void SetSingleShot(bool singleShot); // a single-shot timer disables itself when it fires
    // For tests: true while a tick waits for the end of a call.
    bool HasHeldTick() const { return FHeld; }

    // Called on each tick, before Timeout is emitted.
    std::function<void()> OnTimer;

signals:
    void Timeout();

private:
    void Tick();
    void Fire();

    QTimer *FTimer = nullptr;
    bool FEnabled = false;
    bool FSingleShot = false;
    bool FHeld = false;
};
