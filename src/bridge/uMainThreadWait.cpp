#include "uMainThreadWait.h"

#include "uBridgeClient.h"

#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kWakeInterval = std::chrono::milliseconds(15);
constexpr qint64 kSlowToastAfterMs = 6500;

std::atomic<int> g_waitDepth{0};
std::function<void(qint64)> g_passObserver;   // GUI thread only
std::function<bool()> g_escapeQueryForTests;  // GUI thread only

class TWaitingFlagGuard
{
public:
    TWaitingFlagGuard()
    {
        SetWaitingForCall(true);
        ++g_waitDepth;
    }
    ~TWaitingFlagGuard()
    {
        --g_waitDepth;
        SetWaitingForCall(false);
    }
    TWaitingFlagGuard(const TWaitingFlagGuard &) = delete;
    TWaitingFlagGuard &operator=(const TWaitingFlagGuard &) = delete;
};

class TBusyCursorGuard
{
public:
    explicit TBusyCursorGuard(bool on)
        : FOn(on && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    {
        if (FOn)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~TBusyCursorGuard()
    {
        if (FOn)
            QGuiApplication::restoreOverrideCursor();
    }
    TBusyCursorGuard(const TBusyCursorGuard &) = delete;
    TBusyCursorGuard &operator=(const TBusyCursorGuard &) = delete;

private:
    bool FOn;
};

// The worker threads of the wait: a call takes an idle one, or starts one when none is idle (a wait
// begun inside another, from a paint handler, finds the first one busy), and the thread goes back to
// the idle ones once its work is done, before the waiting thread hears of it, so the next call of a
// run finds it there. A send of many lines runs on one thread instead of starting one a call. A
// thread idle for kIdleEnd ends, so what its calls kept per thread (a parser's buffers sized for the
// largest answer) is not held for the life of the program.
constexpr auto kIdleEnd = std::chrono::seconds(10);

class TWorkerThreads
{
public:
    // Runs work on a worker; then done, after the worker is idle again. Neither may raise.
    void Run(std::function<void()> work, std::function<void()> done)
    {
        TWorker *worker = nullptr;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (!FIdle.empty()) {
                worker = FIdle.back();
                FIdle.pop_back();
            }
        }
        if (!worker) {
            auto fresh = std::make_unique<TWorker>();
            worker = fresh.get();
            {
                std::lock_guard<std::mutex> guard(FLock);
                FAll.push_back(std::move(fresh));
                ++FStarted;
            }
            worker->Thread = std::thread([this, worker] { Loop(*worker); });
            worker->Thread.detach();
        }
        {
            std::lock_guard<std::mutex> guard(worker->Lock);
            worker->Work = std::move(work);
            worker->Done = std::move(done);
        }
        worker->Wake.notify_one();
    }

    std::size_t Started()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FStarted;
    }

private:
    struct TWorker
    {
        std::mutex Lock;
        std::condition_variable Wake;
        std::function<void()> Work;
        std::function<void()> Done;
        std::thread Thread;
    };

    void Loop(TWorker &worker)
    {
        for (;;) {
            std::function<void()> work, done;
            {
                std::unique_lock<std::mutex> lock(worker.Lock);
                if (!worker.Wake.wait_for(lock, kIdleEnd, [&] { return bool(worker.Work); })) {
                    lock.unlock();
                    if (EndIfIdle(worker))
                        return;
                    continue;   // taken for a call just now: its work is on the way
                }
                work = std::move(worker.Work);
                done = std::move(worker.Done);
                worker.Work = nullptr;
                worker.Done = nullptr;
            }
            work();
            work = nullptr;   // what the work captured goes before the caller hears of the end
            {
                std::lock_guard<std::mutex> guard(FLock);
                FIdle.push_back(&worker);
            }
            done();
        }
    }

    // Ends the idle worker (true), unless a call has just taken it. The thread touches nothing of
    // the worker after this.
    bool EndIfIdle(TWorker &worker)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto idle = std::find(FIdle.begin(), FIdle.end(), &worker);
        if (idle == FIdle.end())
            return false;
        FIdle.erase(idle);
        FAll.erase(std::find_if(FAll.begin(), FAll.end(), [&](const auto &w) { return w.get() == &worker; }));
        return true;
    }

    std::mutex FLock;
    std::vector<TWorker *> FIdle;
    std::vector<std::unique_ptr<TWorker>> FAll;
    std::size_t FStarted = 0;
};

// Never destroyed: its threads may still wait for work when the process ends.
TWorkerThreads &WorkerThreads()
{
    static auto *threads = new TWorkerThreads;
    return *threads;
}

TWorkerWaitResult RunHere(const std::function<void()> &work)
{
    TWorkerWaitResult result;
    const qint64 start = TClock::TickCount();
    try {
        work();
    } catch (...) {
        result.Error = std::current_exception();
    }
    result.ElapsedMs = TClock::TickCount() - start;
    return result;
}

// Runs a caller's function inside the loop; the call goes on whatever it raises.
void RunGuarded(const std::function<void()> &fn, const char *what)
{
    try {
        fn();
    } catch (const std::exception &e) {
        qWarning("wait loop: the %s raised: %s", what, e.what());
    } catch (...) {
        qWarning("wait loop: the %s raised an unknown exception", what);
    }
}

// --- the stop controls -----------------------------------------------------------------------------

// A held event taken out of the queue while the stop controls' input was delivered, posted again
// when the scope ends.
struct THeldEvent
{
    QPointer<QObject> Receiver;
    std::unique_ptr<QEvent> Event;
};

struct TStopState
{
    QList<TStopControls> Scopes;       // innermost last
    std::vector<THeldEvent> Held;      // in the order they were posted
    bool Delivering = false;
    bool EscWasDown = false;           // the Escape key at the last look (a press counts once)
    int EscStops = 0;                  // stops taken from the key itself in the outermost scope
};

TStopState &StopState()
{
    static TStopState state;
    return state;
}

bool IsEscPress(const QEvent *event)
{
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

bool IsInside(const QObject *object, const QObject *window)
{
    for (; object; object = object->parent()) {
        if (object == window)
            return true;
    }
    return false;
}

// Sees the key events sent out of the queue to the stop windows: Esc is the stop, any other key is
// held for after the run.
class TStopKeyFilter : public QObject
{
public:
    explicit TStopKeyFilter(QObject *receiver, bool &stop)
        : FReceiver(receiver)
        , FStop(stop)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FReceiver)
            return false;
        if (IsEscPress(event)) {
            FStop = true;
            return true;
        }
        StopState().Held.push_back({QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

private:
    QObject *FReceiver;
    bool &FStop;
};

// The key query is the X server's; on other platforms the window system's Esc reaches us through the
// queue alone.
bool EscapeDownNow()
{
    if (g_escapeQueryForTests)
        return g_escapeQueryForTests();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    return EscapeKeyDown();
}

// Whether the program's active window is one of the stop windows' and the desktop has it in front:
// the window with Qt's focus holds one of the stop windows (or its focus lies inside one), and the
// desktop's active window, where it tells, is that window.
bool StopWindowActive(const TStopControls &controls)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QWindow *active = QGuiApplication::focusWindow();
    if (!active)
        return false;
    const QObject *focus = active->focusObject();
    bool inside = false;
    for (const QPointer<QObject> &window : controls.Windows)
        inside = inside || (window && (IsInside(focus, window) || window == active));
    if (!inside)
        return false;
    const TForegroundWindow front = ForegroundWindow();
    return !front.Known || front.Window == quint64(active->winId());
}

// Esc pressed on the keyboard while one of the stop windows is active: the stop, once per press.
// The window system's key event of that press is still unread; it is eaten after the run (see
// TEatUsedEsc).
bool EscapeKeyStop(const TStopControls &controls)
{
    TStopState &state = StopState();
    const bool down = EscapeDownNow();
    const bool pressed = down && !state.EscWasDown;
    state.EscWasDown = down;
    if (!pressed || !StopWindowActive(controls))
        return false;
    ++state.EscStops;
    return true;
}

// After a run stopped by the keyboard's Esc, the window system's key events of those presses reach
// the program: they were the stop, so they are eaten instead of reaching the stop windows (where
// Esc would mean something else). Eats the presses (with their auto-repeats and releases) for at most
// two seconds, then removes itself.
class TEatUsedEsc : public QObject
{
public:
    TEatUsedEsc(QList<QPointer<QObject>> windows, int presses)
        : FWindows(std::move(windows))
        , FPresses(presses)
    {
        FDeadline.start();
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (FDeadline.elapsed() > 2000 || (FPresses <= 0 && !FHeld)) {
            deleteLater();
            return false;
        }
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !event->spontaneous())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || !Targets(watched))
            return false;
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            if (FPresses <= 0)
                return false;
            --FPresses;
            FHeld = true;
        } else if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
            FHeld = false;
        }
        return true;
    }

private:
    bool Targets(const QObject *object) const
    {
        for (const QPointer<QObject> &w : FWindows) {
            if (w && IsInside(object, w))
                return true;
        }
        // A widget's key event passes its top-level QWindow first.
        if (auto *window = qobject_cast<const QWindow *>(object))
            return window == QGuiApplication::focusWindow();
        return false;
    }
    QList<QPointer<QObject>> FWindows;
    int FPresses;
    bool FHeld = false;
    QElapsedTimer FDeadline;
};

void DeliverHeldKeys(QObject *receiver, bool &stop)
{
    if (!receiver)
        return;
    TStopKeyFilter filter(receiver, stop);
    QCoreApplication::instance()->installEventFilter(&filter);
    const auto removeFilter = [&filter] { QCoreApplication::instance()->removeEventFilter(&filter); };
    try {
        QCoreApplication::sendPostedEvents(receiver, QEvent::KeyPress);
        QCoreApplication::sendPostedEvents(receiver, QEvent::KeyRelease);
    } catch (...) {
        removeFilter();
        throw;
    }
    removeFilter();
}

} // namespace

TStopControlsScope::TStopControlsScope(TStopControls controls)
{
    TStopState &state = StopState();
    if (state.Scopes.isEmpty()) {
        // An Esc already held when the run starts is not a stop; its next press is.
        state.EscWasDown = QCoreApplication::instance() && EscapeDownNow();
        state.EscStops = 0;
    }
    state.Scopes.append(std::move(controls));
}

TStopControlsScope::~TStopControlsScope()
{
    TStopState &state = StopState();
    const TStopControls ended = state.Scopes.takeLast();
    if (!state.Scopes.isEmpty())
        return;
    if (state.EscStops > 0 && QCoreApplication::instance())
        new TEatUsedEsc(ended.Windows, std::exchange(state.EscStops, 0));
    // The run is over: what was held for its stop windows goes back to the queue, in its order.
    std::vector<THeldEvent> held;
    held.swap(state.Held);
    for (THeldEvent &h : held) {
        if (h.Receiver)
            QCoreApplication::postEvent(h.Receiver, h.Event.release());
    }
}

void DeliverStopInput()
{
    TStopState &state = StopState();
    if (state.Scopes.isEmpty() || state.Delivering || !QCoreApplication::instance())
        return;
    state.Delivering = true;
    const TStopControls controls = state.Scopes.last();
    bool stop = false;
    try {
        QObject *focus = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::focusObject()
                                                                                      : nullptr;
        for (const QPointer<QObject> &window : controls.Windows) {
            if (!window)
                continue;
            DeliverHeldKeys(window, stop);
            if (focus && focus != window && IsInside(focus, window))
                DeliverHeldKeys(focus, stop);
        }
        if (EscapeKeyStop(controls))
            stop = true;
        for (const QPointer<QObject> &button : controls.Buttons) {
            if (!button)
                continue;
            QCoreApplication::sendPostedEvents(button, QEvent::MouseButtonPress);
            if (button)
                QCoreApplication::sendPostedEvents(button, QEvent::MouseButtonRelease);
        }
    } catch (...) {
        LogSwallowed("uMainThreadWait: DeliverStopInput");
    }
    state.Delivering = false;
    if (stop && controls.OnStop)
        RunGuarded(controls.OnStop, "stop");
}

namespace {

// --- the window system's own paint requests ------------------------------------------------------

// What the window system asks of the program's windows arrives as its own reports, not as posted
// repaints: a window uncovered, or shown for the first time (Qt paints a window only once the window
// system has reported it exposed), is drawn only once those reports are read. A pass reads them with
// the window system's input, the timers and the sockets left where they are, and keeps the program's
// logic from running while it does:
// - the keyboard focus: the X server's reports that it came to a window or left it are not read
//   (once Qt reads one, it has moved the focus before any handler hears of it, so holding the
//   handlers back would leave them wrong); after the pass the program is told where the focus is
//   then, from the event loop (see ReportFocusAgain);
// - posted input, the program's own events, deferred deletes and a close asked of a window are
//   taken out and posted again after the pass, in their order, so they run after the call as the
//   rest of the held input does;
// - a window shown, hidden or minimised by the window system (its own show and hide events): their
//   handlers run after the pass, in their order, still as the window system's;
// - a drop onto a window is refused (what is dragged belongs to the dragging program, which may
//   have let go of it by the end of the call); a socket's news waits (it is read again later).
// Qt's own queued calls may run in a pass; the program hands work to the GUI thread through
// QueueOnMainThread, which holds back by itself (the waiting flag is up for the pass, also when the
// pass is a pump point of work on the GUI thread outside a wait).

// One held event of the window system's, handed to its receiver after the pass as it came (a
// posted event would reach it as the program's own).
class TReplayEvent : public QEvent
{
public:
    TReplayEvent(QPointer<QObject> receiver, std::unique_ptr<QEvent> event)
        : QEvent(Type())
        , Receiver(std::move(receiver))
        , Event(std::move(event))
    {
    }
    // Held again whole when a later pass meets it.
    TReplayEvent *clone() const override
    {
        return new TReplayEvent(Receiver, std::unique_ptr<QEvent>(Event->clone()));
    }
    static QEvent::Type Type()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    QPointer<QObject> Receiver;
    std::unique_ptr<QEvent> Event;
};

class TReplayer : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() != TReplayEvent::Type())
            return QObject::event(event);
        auto *replay = static_cast<TReplayEvent *>(event);
        if (replay->Receiver)
            QCoreApplication::instance()->notify(replay->Receiver, replay->Event.get());
        return true;
    }
};

TReplayer &Replayer()
{
    static auto *replayer = new TReplayer;   // GUI thread; lives as long as the program
    return *replayer;
}

class TWindowSystemPassHold : public QObject, public QAbstractNativeEventFilter
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        switch (type) {
        case QEvent::SockAct:
            return true;   // the socket stays ready, and its notifier is told again after the wait
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        case QEvent::DragLeave:
            return true;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (!event->spontaneous())
                return false;
            FHeld.push_back({QPointer<QObject>(&Replayer()),
                             std::make_unique<TReplayEvent>(QPointer<QObject>(watched),
                                                            std::unique_ptr<QEvent>(event->clone()))});
            return true;
        default:
            break;
        }
        const bool held = event->isInputEvent() || type >= QEvent::User || type == QEvent::DeferredDelete
                          || type == QEvent::Close;
        if (!held)
            return false;
        FHeld.push_back({QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!IsKeyboardFocusReport(eventType, message))
            return false;
        FFocusReportsLeft = true;
        ++g_focusReportsLeftForTests;
        return true;
    }

    bool FocusReportsLeft() const { return FFocusReportsLeft; }

    void PostAgain()
    {
        for (THeldEvent &h : FHeld) {
            if (h.Receiver)
                QCoreApplication::postEvent(h.Receiver, h.Event.release());
        }
        FHeld.clear();
    }

    static inline std::atomic<int> g_focusReportsLeftForTests{0};

private:
    std::vector<THeldEvent> FHeld;
    bool FFocusReportsLeft = false;
};

bool g_inWindowSystemPass = false;
bool g_focusReportQueued = false;

// From the event loop, after the wait: the program's windows hear where the keyboard focus is
// now, through the X server, after every report of it that the passes left unread.
void ReportFocusAgain()
{
    g_focusReportQueued = false;
    QList<quint64> own;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->handle())
            own << quint64(window->winId());
    }
    QWindow *focus = QGuiApplication::focusWindow();
    ReportKeyboardFocusAgain(own, focus && focus->handle() ? quint64(focus->winId()) : 0);
}

// Only where the focus reports can be left unread (X11): elsewhere reading the window system
// would move the focus, and run the program's handlers of it, during the wait.
void DeliverWindowSystemPaints()
{
    if (g_inWindowSystemPass || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    g_inWindowSystemPass = true;
    const TWaitingForCallScope waiting;
    TWindowSystemPassHold hold;
    QCoreApplication::instance()->installNativeEventFilter(&hold);
    QCoreApplication::instance()->installEventFilter(&hold);
    try {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
                                        | QEventLoop::X11ExcludeTimers);
    } catch (...) {
        LogSwallowed("uMainThreadWait: DeliverWindowSystemPaints");
    }
    QCoreApplication::instance()->removeEventFilter(&hold);
    QCoreApplication::instance()->removeNativeEventFilter(&hold);
    hold.PostAgain();
    if (hold.FocusReportsLeft() && !g_focusReportQueued) {
        g_focusReportQueued = true;
        QueueOnMainThread(nullptr, [] { ReportFocusAgain(); });
    }
    g_inWindowSystemPass = false;
}

} // namespace

void PumpPaintMessages()
{
    DeliverWindowSystemPaints();
    if (WaitLoopHooks().PumpPaints)
        WaitLoopHooks().PumpPaints();
    else
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    DeliverStopInput();
}

TWaitLoopHooks &WaitLoopHooks()
{
    static TWaitLoopHooks hooks;
    return hooks;
}

QString SlowNetworkNotice(int seconds)
{
    const qint64 now = TClock::TickCount();
    const qint64 deadline = BridgeSlowDownDeadline();
    if (deadline != 0 && deadline > now) {
        return QStringLiteral("The server asked this office to slow down, another computer here is sending a lot of "
                              "data. Resuming in %1s...")
            .arg((deadline - now) / 1000 + 1);
    }
    return QStringLiteral("Slow connection, still working on it... (%1s)").arg(seconds);
}

// What the thread that reports the end and the waiting thread share: the end and the error are
// written together under the lock. The waiter is woken once the lock is let go, so it wakes to a
// free lock rather than to one it must wait for again; the reporting thread's own copy keeps the
// state alive past the waiter's return.
struct TWaitSignal::TState
{
    std::mutex Lock;
    std::condition_variable Done;
    bool IsDone = false;
    std::exception_ptr Error;
};

TWaitSignal::TWaitSignal()
    : FState(std::make_shared<TState>())
{
}

void TWaitSignal::Set(std::exception_ptr error) const
{
    {
        std::lock_guard<std::mutex> guard(FState->Lock);
        if (FState->IsDone)
            return;
        FState->IsDone = true;
        FState->Error = std::move(error);
    }
    FState->Done.notify_all();
}

bool TWaitSignal::IsSet() const
{
    std::lock_guard<std::mutex> guard(FState->Lock);
    return FState->IsDone;
}

namespace {

// The loop itself, until done is set: the waiting flag and the busy cursor are up already.
TWorkerWaitResult WaitInLoop(TWaitSignal::TState &done, const TMainThreadWaitOptions &options, qint64 start)
{
    bool delayedShown = false;
    qint64 lastTick = 0;
    for (;;) {
        try {
            PumpPaintMessages();
        } catch (...) {
            LogSwallowed("uMainThreadWait: WaitForWorker");
            // A paint handler that raises must not leave the worker behind; the call goes on.
        }
        const qint64 elapsed = TClock::TickCount() - start;
        if (options.SlowNetworkToast && elapsed > kSlowToastAfterMs && WaitLoopHooks().ShowSlowNetwork)
            WaitLoopHooks().ShowSlowNetwork(SlowNetworkNotice(int(elapsed / 1000)));
        if (!delayedShown && options.Delayed.Show && elapsed >= options.Delayed.AfterMs) {
            delayedShown = true;
            RunGuarded(options.Delayed.Show, "delayed window");
        }
        if (options.Tick && elapsed - lastTick >= options.TickMs) {
            lastTick = elapsed;
            RunGuarded(options.Tick, "tick");
        }
        if (g_passObserver) {
            try {
                g_passObserver(elapsed);
            } catch (...) {
                LogSwallowed("uMainThreadWait: WaitForWorker");
            }
        }
        std::unique_lock<std::mutex> lock(done.Lock);
        if (done.Done.wait_for(lock, kWakeInterval, [&] { return done.IsDone; }))
            break;
    }

    if (delayedShown && options.Delayed.Hide)
        RunGuarded(options.Delayed.Hide, "delayed window");
    if (options.SlowNetworkToast && WaitLoopHooks().HideSlowNetwork)
        WaitLoopHooks().HideSlowNetwork();
    TWorkerWaitResult result;
    result.ElapsedMs = TClock::TickCount() - start;
    std::lock_guard<std::mutex> guard(done.Lock);
    result.Error = done.Error;
    return result;
}

} // namespace

TWorkerWaitResult WaitForWorker(const std::function<void()> &work, const TMainThreadWaitOptions &options)
{
    if (!IsMainThread())
        return RunHere(work);

    const TWaitSignal done;
    const qint64 start = TClock::TickCount();
    TWaitingFlagGuard waiting;
    TBusyCursorGuard cursor(options.BusyCursor);

    auto error = std::make_shared<std::exception_ptr>();
    WorkerThreads().Run(
        [error, &work] {
            try {
                work();
            } catch (...) {
                *error = std::current_exception();
            }
        },
        [error, done] { done.Set(*error); });
    return WaitInLoop(*done.FState, options, start);
}

TWorkerWaitResult WaitForSignal(const TWaitSignal &signal, const TMainThreadWaitOptions &options)
{
    TWaitSignal::TState &done = *signal.FState;
    if (!IsMainThread()) {
        const qint64 start = TClock::TickCount();
        std::unique_lock<std::mutex> lock(done.Lock);
        done.Done.wait(lock, [&] { return done.IsDone; });
        TWorkerWaitResult result;
        result.ElapsedMs = TClock::TickCount() - start;
        result.Error = done.Error;
        return result;
    }
    {
        std::lock_guard<std::mutex> guard(done.Lock);
        if (done.IsDone) {
            TWorkerWaitResult result;
            result.Error = done.Error;
            return result;
        }
    }
    const qint64 start = TClock::TickCount();
    TWaitingFlagGuard waiting;
    TBusyCursorGuard cursor(options.BusyCursor);
    return WaitInLoop(done, options, start);
}

void RunOnWorkerAndWait(const std::function<void()> &work, const TMainThreadWaitOptions &options)
{
    const TWorkerWaitResult result = WaitForWorker(work, options);
    if (result.Error)
        std::rethrow_exception(result.Error);
}

std::size_t WorkerThreadsStartedForTests()
{
    return WorkerThreads().Started();
}

bool IsInWorkerWait()
{
    return g_waitDepth.load() > 0;
}

void SetWaitPassObserverForTests(std::function<void(qint64 elapsedMs)> observer)
{
    g_passObserver = std::move(observer);
}

int FocusReportsLeftForTests()
{
    return TWindowSystemPassHold::g_focusReportsLeftForTests.load();
}

void SetEscapeKeyQueryForTests(std::function<bool()> query)
{
    g_escapeQueryForTests = std::move(query);
}
