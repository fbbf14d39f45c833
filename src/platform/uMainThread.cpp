/*
 * Runs functions handed over from any thread on the GUI thread, in order, and holds them back
 * while a wait is counted. Enqueue stores the call under a lock and posts a drain to the event
 * loop; Drain takes calls until the queue is empty or a wait is on, and the end of the last wait
 * posts the next one. A timer tick that falls into a wait goes through the same queue. Exceptions
 * from both end in ReportError.
 */
#include "uMainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

struct TQueuedCall
{
    QPointer<QObject> Guard;
    // Tells a call without a guard from one whose guard has been destroyed, as Guard is null in
    // both cases.
    bool Guarded = false;
    std::function<void()> Fn;
};

std::mutex gQueueLock;
std::deque<TQueuedCall> gQueue;
std::atomic<int> gWaitDepth{0};
std::atomic<bool> gDrainPosted{false};

std::mutex gHandlerLock;
std::function<void(std::exception_ptr)> gErrorHandler;

void ReportError(std::exception_ptr error)
{
    std::function<void(std::exception_ptr)> handler;
    {
        const std::lock_guard<std::mutex> guard(gHandlerLock);
        // Copied so that the handler runs outside the lock and may itself set another handler.
        handler = gErrorHandler;
    }
    if (handler) {
        handler(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("A queued call failed: %s", e.what());
    } catch (...) {
        qWarning("A queued call failed");
    }
}

int Drain();

// Asks the GUI thread's event loop to run the queue; one request at a time is enough.
void PostDrain()
{
    QCoreApplication *app = QCoreApplication::instance();
    // The calls stay queued and the posted flag stays down, so the first call queued once the
    // application exists starts a drain for them all.
    if (!app)
        return;
    if (gDrainPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(app, [] { Drain(); }, Qt::QueuedConnection);
}

int Drain()
{
    // Lowered before the queue is read: a call added from now on is either taken below or posts
    // its own drain. Lowered at the end, it could leave a call with no drain to run it.
    gDrainPosted.store(false);
    int ran = 0;
    for (;;) {
        // Asked before each call, since the call just run may have changed the wait count.
        if (IsWaitingForCall())
            return ran;   // the end of the wait posts the next drain
        TQueuedCall call;
        {
            const std::lock_guard<std::mutex> guard(gQueueLock);
            if (gQueue.empty())
                return ran;
            call = std::move(gQueue.front());
            gQueue.pop_front();
        }
        if (call.Guarded && call.Guard.isNull())
            continue;
        try {
            call.Fn();
        } catch (...) {
            ReportError(std::current_exception());
        }
        ++ran;
    }
}

void Enqueue(QObject *guard, std::function<void()> fn)
{
    if (!fn)
        return;
    {
        const std::lock_guard<std::mutex> lock(gQueueLock);
        gQueue.push_back(TQueuedCall{QPointer<QObject>(guard), guard != nullptr, std::move(fn)});
    }
    PostDrain();
}

}   // namespace

bool IsMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void SetWaitingForCall(bool waiting)
{
    if (waiting) {
        gWaitDepth.fetch_add(1);
        return;
    }
    int depth = gWaitDepth.load();
    // A failed exchange reloads depth, and an unmatched lowering stops at 0. After success depth
    // holds the old count, so 1 means the last wait has ended.
    while (depth > 0 && !gWaitDepth.compare_exchange_weak(depth, depth - 1)) {
    }
    if (depth == 1)
        PostDrain();
}

bool IsWaitingForCall()
{
    return gWaitDepth.load() > 0;
}

void QueueOnMainThread(QObject *guard, std::function<void()> fn)
{
    Enqueue(guard, std::move(fn));
}

void RunOnMainThread(std::function<void()> fn, TRunOnMain how)
{
    if (how == TRunOnMain::NowIfOnMainThread && IsMainThread()) {
        if (fn)
            fn();
        return;
    }
    Enqueue(nullptr, std::move(fn));
}

void SetMainThreadErrorHandler(std::function<void(std::exception_ptr)> handler)
{
    const std::lock_guard<std::mutex> guard(gHandlerLock);
    gErrorHandler = std::move(handler);
}

int DrainMainThreadQueueForTests()
{
    Q_ASSERT(IsMainThread());
    return Drain();
}

TProgramTimer::TProgramTimer(QObject *parent) : QObject(parent), FTimer(new QTimer(this))
{
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TProgramTimer::Tick);
}

TProgramTimer::~TProgramTimer() = default;

int TProgramTimer::Interval() const
{
    return FTimer->interval();
}

void TProgramTimer::SetInterval(int ms)
{
    FTimer->setInterval(qMax(ms, 0));
    // As with the VCL timer, an interval of 0 never ticks.
    if (FEnabled && ms > 0)
        FTimer->start();
    else
        FTimer->stop();
}

void TProgramTimer::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    if (enabled && FTimer->interval() > 0)
        FTimer->start();
    else
        FTimer->stop();
}

void TProgramTimer::Start(int ms)
{
    FTimer->setInterval(qMax(ms, 0));
    SetEnabled(true);
}

void TProgramTimer::SetSingleShot(bool singleShot)
{
    FSingleShot = singleShot;
}

void TProgramTimer::Tick()
{
    if (FSingleShot)
        FTimer->stop();
    if (FHeld)
        return;   // one tick already waits for the end of the call: no pile-up
    if (!IsWaitingForCall()) {
        Fire();
        return;
    }
    FHeld = true;
    QueueOnMainThread(this, [this] {
        // Lowered before firing, so that a tick during a wait inside OnTimer can be held in its
        // turn.
        FHeld = false;
        Fire();
    });
}

void TProgramTimer::Fire()
{
    // The timer may have been stopped while its tick was held.
    if (!FEnabled)
        return;
    if (FSingleShot) {
        // Disabled before OnTimer runs, so that a handler may start the timer again and have that
        // last.
        FEnabled = false;
        FTimer->stop();
    }
    try {
        // If this throws, Timeout is not emitted for this tick.
        if (OnTimer)
            OnTimer();
        emit Timeout();
    } catch (...) {
        ReportError(std::current_exception());
    }
}
