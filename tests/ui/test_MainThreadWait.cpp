// The program-wide wait loop and the toast: what runs while the GUI thread waits for a worker, what
// is held back, and when the slow-connection toast shows and goes.
#include "uBridgeToast.h"
#include "uMainThreadWait.h"

#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"
#include "platform/uMainThread.h"

#include <QClipboard>
#include <QDialog>
#include <QPainter>
#include <QScreen>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

TMainThreadWaitOptions NoToastOptions()
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    return options;
}


// Waits on the worker until done() holds, for at most five seconds.
bool WorkerWaitsFor(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

class TPaintCountingWindow : public QWidget
{
public:
    std::atomic<int> Paints{0};
    std::function<void()> OnCustomEvent;

protected:
    void paintEvent(QPaintEvent *) override { ++Paints; }
    void customEvent(QEvent *) override
    {
        if (OnCustomEvent)
            OnCustomEvent();
    }
};

// Processes events until pred holds or two seconds pass.
template <typename Pred>
bool ProcessUntil(Pred pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return pred();
}

// Processes events until the toast's hide timer has looked at the program clock twice more (a
// toast that is due goes at the first look).
bool ToastHideLookedTwice()
{
    const int seen = BridgeToastHideChecks();
    return ProcessUntil([seen] { return BridgeToastHideChecks() >= seen + 2; });
}

void PostClick(QWidget *target)
{
    const QPointF local = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(local);
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

struct ETestFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
    int Code = 42;
};

QString ArtifactPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

TEST(MainThreadWait, HoldsBackInputTimersAndQueuedCallsWhileStillPainting)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    TPaintCountingWindow window;
    auto *button = new QPushButton(QStringLiteral("Send"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(button);
    window.resize(200, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    // (Qt's own queued calls, QMetaObject::invokeMethod and QTimer::singleShot(0), may run in a
    // pass that reads the window system's reports; the program's queue holds its calls back.)
    bool clicked = false;
    bool qtTimerFired = false;
    bool ourQueuedRan = false;
    bool programTimerFired = false;
    bool customEventSeen = false;
    QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
    QTimer::singleShot(1, &window, [&] { qtTimerFired = true; });
    QueueOnMainThread(&window, [&] { ourQueuedRan = true; });
    window.OnCustomEvent = [&] { customEventSeen = true; };
    QCoreApplication::postEvent(&window, new QEvent(QEvent::Type(QEvent::User + 7)));
    TProgramTimer programTimer;
    programTimer.SetSingleShot(true);
    programTimer.OnTimer = [&] { programTimerFired = true; };
    programTimer.Start(1);
    PostClick(button);

    const int paintsBefore = window.Paints.load();
    window.update();
    bool paintedDuringWait = false;
    bool flagUpDuringWait = false;
    // The passes of the loop made once the 1 ms timers are due.
    std::atomic<int> duePasses{0};
    SetWaitPassObserverForTests([&duePasses](qint64 elapsedMs) {
        if (elapsedMs >= 2)
            ++duePasses;
    });
    const auto observer = qScopeGuard([] { SetWaitPassObserverForTests({}); });
    RunOnWorkerAndWait(
        [&] {
            flagUpDuringWait = IsWaitingForCall();
            QElapsedTimer t;
            t.start();
            while (window.Paints.load() == paintsBefore && t.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            paintedDuringWait = window.Paints.load() > paintsBefore;
            // The GUI thread still waits while two passes of its loop have the timers due.
            while (duePasses.load() < 2 && t.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        NoToastOptions());

    EXPECT_TRUE(paintedDuringWait);
    EXPECT_TRUE(flagUpDuringWait);
    EXPECT_FALSE(IsWaitingForCall());
    EXPECT_FALSE(clicked);
    EXPECT_FALSE(qtTimerFired);
    EXPECT_FALSE(ourQueuedRan);
    EXPECT_FALSE(programTimerFired);
    EXPECT_FALSE(customEventSeen);

    // Nothing was lost: all of it runs once the call is over.
    EXPECT_TRUE(ProcessUntil([&] {
        return clicked && qtTimerFired && ourQueuedRan && programTimerFired && customEventSeen;
    })) << clicked << qtTimerFired << ourQueuedRan << programTimerFired << customEventSeen;
}

TEST(MainThreadWait, RaisesTheWorkersExceptionOnTheGuiThreadWithItsClass)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    std::thread::id workerThread;
    try {
        RunOnWorkerAndWait([&] {
            workerThread = std::this_thread::get_id();
            ETestFailure failure("the service went away");
            failure.Code = 7;
            throw failure;
        });
        FAIL() << "no exception";
    } catch (const ETestFailure &e) {
        EXPECT_STREQ(e.what(), "the service went away");
        EXPECT_EQ(e.Code, 7);
    }
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_FALSE(IsInWorkerWait());
    EXPECT_FALSE(IsWaitingForCall());
}

// A run of calls (a send line by line) runs on one worker: no thread is started for the calls after
// the first, also after a call that raised. A call begun while another one waits (from the caller's
// tick) gets a worker of its own, and both return.
TEST(MainThreadWait, CallsReuseOneWorkerAndACallInsideAWaitGetsAnother)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    RunOnWorkerAndWait([] {}, NoToastOptions());
    const std::size_t started = WorkerThreadsStartedForTests();
    std::set<std::thread::id> ranOn;
    for (int i = 0; i < 20; ++i) {
        RunOnWorkerAndWait([&] { ranOn.insert(std::this_thread::get_id()); }, NoToastOptions());
        if (i == 10) {
            EXPECT_THROW(RunOnWorkerAndWait([] { throw std::runtime_error("refused"); }, NoToastOptions()),
                         std::runtime_error);
        }
    }
    EXPECT_EQ(1u, ranOn.size());
    EXPECT_EQ(0u, ranOn.count(std::this_thread::get_id()));
    EXPECT_EQ(started, WorkerThreadsStartedForTests());

    // The outer call returns only once the inner one has run: on one worker alone they would wait
    // for each other for ever.
    std::atomic<bool> innerRan{false};
    std::thread::id outer, inner;
    bool innerStarted = false;
    TMainThreadWaitOptions options = NoToastOptions();
    options.TickMs = 0;
    options.Tick = [&] {
        if (std::exchange(innerStarted, true))
            return;
        RunOnWorkerAndWait([&] {
            inner = std::this_thread::get_id();
            innerRan = true;
        }, NoToastOptions());
    };
    RunOnWorkerAndWait([&] {
        outer = std::this_thread::get_id();
        while (!innerRan)
            std::this_thread::yield();
    }, options);
    EXPECT_TRUE(innerRan);
    EXPECT_NE(outer, inner);
    const std::size_t afterNested = WorkerThreadsStartedForTests();
    EXPECT_LE(afterNested, started + 1);
    EXPECT_FALSE(IsInWorkerWait());

    // Both workers are idle again: the next calls start none.
    RunOnWorkerAndWait([] {}, NoToastOptions());
    RunOnWorkerAndWait([] {}, NoToastOptions());
    EXPECT_EQ(afterNested, WorkerThreadsStartedForTests());
}

TEST(MainThreadWait, OffTheGuiThreadTheWorkRunsInPlaceWithoutRaisingTheFlag)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    std::thread::id ranOn;
    std::thread::id caller;
    bool flag = true;
    std::exception_ptr error;
    std::thread other([&] {
        caller = std::this_thread::get_id();
        const TWorkerWaitResult r = WaitForWorker([&] {
            ranOn = std::this_thread::get_id();
            flag = IsWaitingForCall();
            throw std::runtime_error("x");
        });
        error = r.Error;
    });
    other.join();
    EXPECT_EQ(ranOn, caller);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(error != nullptr);
}

// Work ended on a thread of the caller's own (a transfer begun earlier) is waited for in the same
// loop: windows repaint and input stays held until the thread sets the signal, no worker is taken
// for the wait, and what the work raised comes back. A signal set already ends the wait at once,
// without a pass of the loop; off the GUI thread the wait simply blocks; only the first Set counts.
TEST(MainThreadWait, ASignalFromAThreadOfTheCallersOwnEndsTheWaitWithItsError)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    RunOnWorkerAndWait([] {}, NoToastOptions());   // the loop's own worker, idle from here on
    const std::size_t workers = WorkerThreadsStartedForTests();
    TPaintCountingWindow window;
    window.resize(200, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    bool queuedRan = false;
    QueueOnMainThread(&window, [&] { queuedRan = true; });

    const int paintsBefore = window.Paints.load();
    window.update();
    int passes = 0;
    SetWaitPassObserverForTests([&passes](qint64) { ++passes; });
    const auto observer = qScopeGuard([] { SetWaitPassObserverForTests({}); });
    const TWaitSignal ended;
    bool paintedBeforeTheEnd = false;
    bool waitingSeen = false;
    std::thread transfer([&, ended] {
        QElapsedTimer t;
        t.start();
        while (window.Paints.load() == paintsBefore && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        paintedBeforeTheEnd = window.Paints.load() > paintsBefore;
        waitingSeen = IsInWorkerWait() && IsWaitingForCall();
        ended.Set(std::make_exception_ptr(ETestFailure("the store was cut")));
        ended.Set();   // too late: the first one counts
    });
    const TWorkerWaitResult result = WaitForSignal(ended, NoToastOptions());
    transfer.join();
    EXPECT_TRUE(paintedBeforeTheEnd);
    EXPECT_TRUE(waitingSeen);
    EXPECT_GE(passes, 1);
    EXPECT_FALSE(queuedRan) << "held until the wait is over";
    EXPECT_FALSE(IsInWorkerWait());
    EXPECT_EQ(workers, WorkerThreadsStartedForTests());
    ASSERT_TRUE(result.Error != nullptr);
    EXPECT_THROW(std::rethrow_exception(result.Error), ETestFailure);
    EXPECT_TRUE(ended.IsSet());

    // Set already: no pass, no flag, the same error.
    passes = 0;
    const TWorkerWaitResult again = WaitForSignal(ended, NoToastOptions());
    EXPECT_EQ(passes, 0);
    EXPECT_THROW(std::rethrow_exception(again.Error), ETestFailure);
    const TWaitSignal fine;
    fine.Set();
    EXPECT_TRUE(WaitForSignal(fine).Error == nullptr);
    EXPECT_EQ(passes, 0);

    // Off the GUI thread the wait blocks until the signal comes.
    const TWaitSignal later;
    std::atomic<bool> returned{false};
    std::thread waiter([&, later] {
        WaitForSignal(later);
        returned = true;
    });
    EXPECT_FALSE(returned.load());
    later.Set();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(ProcessUntil([&] { return queuedRan; }));
}

// The toast of a slow call, driven by the program clock: the test moves the clock from the worker
// and lets the GUI thread make two passes of the loop after each move.
// A delayed window shows only once the call has lasted its time and goes when the call returns;
// a caller's tick keeps coming meanwhile, while input stays held.
TEST(MainThreadWait, DelayedWindowShowsOnlyForALongCallAndTicksKeepComing)
{
    TTestClockScope clockScope;
    TTestClock &clock = clockScope.Clock();
    std::atomic<int> shown{0};
    int hidden = 0;
    int ticks = 0;
    qint64 shownAt = -1;
    QWidget target;
    bool keySeen = false;
    class TKeyWatch : public QObject
    {
    public:
        explicit TKeyWatch(bool &seen) : FSeen(seen) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            FSeen = FSeen || event->type() == QEvent::KeyPress;
            return false;
        }
        bool &FSeen;
    } watch(keySeen);
    target.installEventFilter(&watch);

    TMainThreadWaitOptions options = NoToastOptions();
    options.Delayed.AfterMs = 250;
    std::atomic<int> passes{0}, passesAtShow{-1};
    options.Delayed.Show = [&] {
        passesAtShow = passes.load();
        shownAt = TClock::TickCount();
        QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        ++shown;
    };
    bool keyDuringCall = true;
    options.Delayed.Hide = [&] {
        ++hidden;
        keyDuringCall = keySeen;   // the call has returned; held input comes after the wait
    };
    options.Tick = [&] { ++ticks; };

    const qint64 start = TClock::TickCount();
    SetWaitPassObserverForTests([&clock, &passes](qint64) {
        clock.Advance(50);
        ++passes;
    });
    WaitForWorker(
        [&] {
            QElapsedTimer t;
            t.start();
            // Shown, then two more passes of the loop with the Esc it posted held back.
            while ((passesAtShow.load() < 0 || passes.load() < passesAtShow.load() + 2) && t.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        options);
    SetWaitPassObserverForTests({});
    EXPECT_EQ(shown.load(), 1);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(shownAt - start, 250);
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(keyDuringCall);
    QCoreApplication::processEvents();
    EXPECT_TRUE(keySeen);

    // A call that returns at once never shows it.
    shown = 0;
    hidden = 0;
    WaitForWorker([] {}, options);
    EXPECT_EQ(shown.load(), 0);
    EXPECT_EQ(hidden, 0);
}

TEST(SlowNetworkToast, ShowsFromSixAndAHalfSecondsCountsAndStaysAtLeastOneAndAHalf)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    TTestClockScope clockScope;
    TTestClock &clock = clockScope.Clock();
    std::vector<std::tuple<qint64, bool, QString>> passes;   // written by the GUI thread only
    std::atomic<int> passCount{0};
    SetWaitPassObserverForTests([&](qint64 elapsed) {
        passes.emplace_back(elapsed, BridgeToastShowing(), BridgeToastText());
        ++passCount;
    });
    auto moveClock = [&](qint64 ms) {
        clock.Advance(ms);
        const int seen = passCount.load();
        while (passCount.load() < seen + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    RunOnWorkerAndWait([&] {
        moveClock(3000);
        moveClock(3400);   // 6.4 s
        moveClock(200);    // 6.6 s
        moveClock(1000);   // 7.6 s
    });
    SetWaitPassObserverForTests(nullptr);

    auto lastPassAt = [&](qint64 elapsed) {
        std::tuple<qint64, bool, QString> found{-1, false, QString()};
        for (const auto &p : passes)
            if (std::get<0>(p) == elapsed)
                found = p;
        return found;
    };
    EXPECT_FALSE(std::get<1>(lastPassAt(3000)));
    EXPECT_FALSE(std::get<1>(lastPassAt(6400)));
    EXPECT_TRUE(std::get<1>(lastPassAt(6600)));
    EXPECT_EQ(std::get<2>(lastPassAt(6600)), QStringLiteral("Slow connection, still working on it... (6s)"));
    EXPECT_EQ(std::get<2>(lastPassAt(7600)), QStringLiteral("Slow connection, still working on it... (7s)"));

    // The call ended one second after the toast appeared: it stays until 1.5 s have passed.
    EXPECT_TRUE(BridgeToastShowing());
    ASSERT_TRUE(ToastHideLookedTwice());   // real time passes, the program clock does not
    EXPECT_TRUE(BridgeToastShowing());

    QWidget *toast = BridgeToastWindow();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->size(), QSize(372, 84));
    const QImage face = toast->grab().toImage();
    face.save(ArtifactPath(QStringLiteral("slow-network-toast.png")));
    const qreal ratio = face.devicePixelRatio();
    EXPECT_EQ(face.pixelColor(QPoint(3, 42) * ratio), QColor(0x00, 0x2D, 0xA5));   // the accent bar
    EXPECT_EQ(face.pixelColor(QPoint(360, 70) * ratio), QColor(Qt::white));

    clock.Advance(499);
    ASSERT_TRUE(ToastHideLookedTwice());
    EXPECT_TRUE(BridgeToastShowing());
    clock.Advance(1);
    EXPECT_TRUE(ProcessUntil([] { return !BridgeToastShowing(); }));
}

TEST(SlowNetworkToast, ShortCallsNeverShowItAndNoticesLastThreePointTwoSeconds)
{
    WaitLoopHooks() = WaitLoopScreen();   // as the program's wiring fills them at start-up
    TTestClockScope clockScope;
    TTestClock &clock = clockScope.Clock();
    RunOnWorkerAndWait([&] { clock.Advance(6500); });   // exactly at the threshold: not yet
    EXPECT_FALSE(BridgeToastShowing());

    ShowBridgeToast(QStringLiteral("Checking for a newer Tavrel..."));
    EXPECT_TRUE(BridgeToastShowing());
    EXPECT_EQ(BridgeToastText(), QStringLiteral("Checking for a newer Tavrel..."));
    BridgeToastWindow()->grab().save(ArtifactPath(QStringLiteral("notice-toast.png")));
    clock.Advance(3199);
    ASSERT_TRUE(ToastHideLookedTwice());
    EXPECT_TRUE(BridgeToastShowing());
    clock.Advance(1);
    EXPECT_TRUE(ProcessUntil([] { return !BridgeToastShowing(); }));
}

// A run that names its stop controls gets Esc and a click on its stop button during the wait, and
// nothing else: other keys to the same window, keys to other windows and clicks elsewhere stay held,
// and what the stop pass took out of the queue is back in it, in order, when the run ends.
TEST(MainThreadWait, StopControlsGetEscAndTheirClicksOnlyTheRestIsHeld)
{
    QWidget window;
    QVBoxLayout layout(&window);
    QPushButton stopButton(QStringLiteral("Stop"));
    QPushButton other(QStringLiteral("Other"));
    layout.addWidget(&stopButton);
    layout.addWidget(&other);
    window.show();
    QWidget elsewhere;
    std::atomic<int> stops{0}, stopClicks{0};   // counted on the GUI thread, watched by the worker
    int otherClicks = 0;
    QObject::connect(&stopButton, &QPushButton::clicked, [&] { ++stopClicks; });
    QObject::connect(&other, &QPushButton::clicked, [&] { ++otherClicks; });
    QList<int> keysAtWindow, keysElsewhere;
    class TKeys : public QObject
    {
    public:
        explicit TKeys(QList<int> &keys) : FKeys(keys) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress)
                FKeys.append(static_cast<QKeyEvent *>(event)->key());
            return false;
        }
        QList<int> &FKeys;
    } atWindow(keysAtWindow), atElsewhere(keysElsewhere);
    window.installEventFilter(&atWindow);
    elsewhere.installEventFilter(&atElsewhere);

    std::atomic<bool> posted{false};
    {
        TStopControls controls;
        controls.Windows = {QPointer<QObject>(&window)};
        controls.Buttons = {QPointer<QObject>(&stopButton)};
        controls.OnStop = [&stops] { ++stops; };
        const TStopControlsScope scope(std::move(controls));
        TMainThreadWaitOptions options = NoToastOptions();
        options.Tick = [&] {
            if (posted.exchange(true))
                return;
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
            QCoreApplication::postEvent(&elsewhere, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b")));
            PostClick(&other);
            PostClick(&stopButton);
        };
        options.TickMs = 0;
        WaitForWorker(
            [&] {
                QElapsedTimer t;
                t.start();
                // The input is posted, and the stop's Esc and click have come through the loop.
                while (!(posted.load() && stops.load() == 1 && stopClicks.load() == 1) && t.elapsed() < 5000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            options);
        EXPECT_EQ(stops.load(), 1) << "Esc to the window is the stop";
        EXPECT_EQ(stopClicks.load(), 1) << "the stop button is clicked";
        // Between two calls of the run, a pump point delivers nothing new.
        PumpPaintMessages();
        EXPECT_EQ(stops.load(), 1);
        EXPECT_EQ(otherClicks, 0);
        EXPECT_TRUE(keysAtWindow.isEmpty());
        EXPECT_TRUE(keysElsewhere.isEmpty());
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(otherClicks, 1) << "the other click runs after the run";
    EXPECT_EQ(keysElsewhere, QList<int>{Qt::Key_Escape}) << "Esc to another window is that window's, after the run";
    EXPECT_EQ(keysAtWindow, (QList<int>{Qt::Key_A, Qt::Key_B})) << "the window's other keys come back in order";
    EXPECT_EQ(stops.load(), 1);
}

// The keyboard's Esc during a send, which the window system has not handed to Qt yet: a press while
// the stop window is the active one is the stop, once per press; a press with another program in
// front, or a key already held when the run starts, is not. After a run stopped so, the window
// system's event of that press is eaten; the next press reaches the window.
TEST(MainThreadWait, EscapeKeyHeldOnTheKeyboardStopsOncePerPressWhileTheStopWindowIsActive)
{
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bool down = false;
    TForegroundWindow front;
    front.Known = true;
    front.Window = quint64(window.windowHandle()->winId());
    SetEscapeKeyQueryForTests([&down] { return down; });
    SetForegroundWindowForTests([&front] { return front; });
    const auto reset = qScopeGuard([] {
        SetEscapeKeyQueryForTests({});
        SetForegroundWindowForTests({});
    });
    int escAtWindow = 0;
    class TEsc : public QObject
    {
    public:
        explicit TEsc(int &count) : FCount(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                ++FCount;
            return false;
        }
        int &FCount;
    } escFilter(escAtWindow);
    window.installEventFilter(&escFilter);

    std::atomic<int> stops{0};   // counted on the GUI thread, watched by the worker too
    {
        TStopControls controls;
        controls.Windows = {QPointer<QObject>(&window)};
        controls.OnStop = [&stops] { ++stops; };
        const TStopControlsScope scope(std::move(controls));
        struct TStep
        {
            bool Down;
            quint64 Front;     // 0: the stop window
            bool Known;
            int Stops;         // after the pass
            const char *What;
        };
        const TStep steps[] = {
            {false, 0, true, 0, "key up"},
            {true, 0, true, 1, "pressed with the window in front: the stop"},
            {true, 0, true, 1, "still held: the same press"},
            {false, 0, true, 1, "released"},
            {true, 0, true, 2, "pressed again: stop again"},
            {false, 0, true, 2, "released"},
            {true, 4242, true, 2, "pressed with another program in front"},
            {false, 0, true, 2, "released"},
            {true, 0, false, 3, "the desktop cannot tell: Qt's active window decides"},
            {false, 0, true, 3, "released"},
        };
        for (const TStep &step : steps) {
            down = step.Down;
            front.Known = step.Known;
            front.Window = step.Front ? step.Front : quint64(window.windowHandle()->winId());
            PumpPaintMessages();
            EXPECT_EQ(stops.load(), step.Stops) << step.What;
        }
        // Within a real wait the pass sees the key as well.
        TMainThreadWaitOptions options = NoToastOptions();
        std::atomic<int> seen{0};
        options.Tick = [&] { down = ++seen > 3; };
        options.TickMs = 0;
        WaitForWorker([&stops] { WorkerWaitsFor([&stops] { return stops.load() == 4; }); }, options);
        EXPECT_EQ(stops.load(), 4) << "a press during a wait";
    }
    // The window system's Esc events of the presses that stopped the run come after it: eaten.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(escAtWindow, 0) << "the presses that were the stop do not reach the window again";
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(escAtWindow, 1) << "the next press is the window's";

    // A key held when the run starts counts from its next press.
    down = true;
    stops = 0;
    {
        TStopControls controls;
        controls.Windows = {QPointer<QObject>(&window)};
        controls.OnStop = [&stops] { ++stops; };
        const TStopControlsScope scope(std::move(controls));
        PumpPaintMessages();
        EXPECT_EQ(stops.load(), 0) << "held since before the run";
        down = false;
        PumpPaintMessages();
        down = true;
        PumpPaintMessages();
        EXPECT_EQ(stops.load(), 1);
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(escAtWindow, 2) << "one press eaten, the next one the window's";
}

// ---- another program pastes while the GUI thread waits (under Xvfb) ------------------------------

// Started by the case below: prints what the clipboard holds, as another program pasting it would
// get it (over X, from the program that owns the clipboard).
TEST(MainThreadWaitXvfbChild, PrintsTheClipboard)
{
    if (!qEnvironmentVariableIsSet("TAVREL_CLIPBOARD_CHILD"))
        GTEST_SKIP() << "started by MainThreadWaitXvfb only";
    std::printf("clipboard: %s\n", QGuiApplication::clipboard()->text().toUtf8().constData());
    std::fflush(stdout);
}

// What this program put on the clipboard can be pasted into another program while the GUI thread
// waits for a call that asks the wait to answer the window system. (A wait that does not ask leaves
// the request unread until the call is over: the other program then gives up after its own
// time-out, several seconds a format, and gets nothing.)
TEST(MainThreadWaitXvfb, AnotherProgramPastesWhatThisOnePutOnTheClipboardWhileItWaits)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString address = QStringLiteral("http://127.0.0.1:8080/sign-in?state=0123abcd&client=7");
    QGuiApplication::clipboard()->setText(address);
    const QByteArray command = "TAVREL_CLIPBOARD_CHILD=1 '" + QCoreApplication::applicationFilePath().toUtf8()
                               + "' --gtest_filter=MainThreadWaitXvfbChild.PrintsTheClipboard 2>/dev/null";
    TMainThreadWaitOptions options = NoToastOptions();
    QString pasted;
    RunOnWorkerAndWait(
        [&] {
            FILE *child = ::popen(command.constData(), "r");
            ASSERT_TRUE(child);
            char line[1024];
            while (std::fgets(line, sizeof line, child))
                if (std::strncmp(line, "clipboard: ", 11) == 0)
                    pasted = QString::fromUtf8(line + 11).trimmed();
            ::pclose(child);
        },
        options);
    EXPECT_EQ(pasted, address);
}

// ---- the window system's own paint requests during a wait (under Xvfb) -----------------------------

namespace {

// A frameless window of one colour at a place of the screen.
class TSolidWindow : public QWidget
{
public:
    TSolidWindow(QColor colour, QRect geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , FColour(colour)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), FColour); }

private:
    QColor FColour;
};

QRect RectFromEnvironment(const char *name)
{
    const QStringList parts = qEnvironmentVariable(name).split(QLatin1Char(','));
    return parts.size() == 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()) : QRect();
}

QColor PixelOnScreen(QPoint at)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// Runs one case of this test program as another program (another client of the X server) with one
// setting in its environment, and answers what it printed.
QString RunChild(const QByteArray &test, const QByteArray &setting)
{
    const QByteArray command = setting + " '" + QCoreApplication::applicationFilePath().toUtf8() + "' --gtest_filter="
                               + test + " 2>/dev/null";
    QString printed;
    FILE *child = ::popen(command.constData(), "r");
    if (!child)
        return printed;
    char line[256];
    while (std::fgets(line, sizeof line, child))
        printed += QString::fromUtf8(line);
    ::pclose(child);
    return printed;
}

// Another program reads the screen at a point until it shows the colour, for at most five seconds
// (on the worker: the GUI thread waits meanwhile). True when it did.
bool ScreenShows(QPoint at, QColor colour)
{
    const QByteArray setting = "TAVREL_PIXEL_CHILD=" + QByteArray::number(at.x()) + "," + QByteArray::number(at.y());
    const QString want = QStringLiteral("pixel: ") + colour.name();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (RunChild("MainThreadWaitXvfbChild.PrintsThePixel", setting).contains(want))
            return true;
    }
    return false;
}

} // namespace

// Started by the cases below: shows a grey window over the rectangle until the screen shows it, then
// ends (its window goes, and what it covered must be drawn again).
TEST(MainThreadWaitXvfbChild, CoversARectangle)
{
    const QRect area = RectFromEnvironment("TAVREL_COVER_CHILD");
    if (area.isNull())
        GTEST_SKIP() << "started by MainThreadWaitXvfb only";
    TSolidWindow cover(Qt::gray, area);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(ProcessUntil([&] { return PixelOnScreen(area.center()) == QColor(Qt::gray); }));
    std::printf("covered\n");
    std::fflush(stdout);
}

// Started by the cases below: prints the colour the screen shows at a point.
TEST(MainThreadWaitXvfbChild, PrintsThePixel)
{
    const QStringList at = qEnvironmentVariable("TAVREL_PIXEL_CHILD").split(QLatin1Char(','));
    if (at.size() != 2)
        GTEST_SKIP() << "started by MainThreadWaitXvfb only";
    std::printf("pixel: %s\n", PixelOnScreen(QPoint(at[0].toInt(), at[1].toInt())).name().toUtf8().constData());
    std::fflush(stdout);
}

// A window that another program covered and uncovered while the GUI thread waits is drawn again
// during the wait (the window system asks for it; no update of the program's own is pending).
TEST(MainThreadWaitXvfb, AWindowUncoveredDuringAWaitIsDrawnAgainBeforeTheCallEnds)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    WaitLoopHooks() = WaitLoopScreen();
    TSolidWindow window(QColor(0xC0, 0x20, 0x20), QRect(100, 100, 300, 200));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint middle = window.geometry().center();
    ASSERT_TRUE(ProcessUntil([&] { return PixelOnScreen(middle) == QColor(0xC0, 0x20, 0x20); }));

    bool covered = false;
    bool drawnAgain = false;
    RunOnWorkerAndWait(
        [&] {
            covered = RunChild("MainThreadWaitXvfbChild.CoversARectangle", "TAVREL_COVER_CHILD=150,150,200,100")
                          .contains(QStringLiteral("covered"));
            drawnAgain = ScreenShows(middle, QColor(0xC0, 0x20, 0x20));
        },
        NoToastOptions());
    ASSERT_TRUE(covered);
    EXPECT_TRUE(drawnAgain) << "what the other window covered stayed as it left it until the call ended";
}

// A window shown while the GUI thread waits (a card, the slow-connection toast) is drawn during the
// wait, whatever modal windows stand under it.
TEST(MainThreadWaitXvfb, AWindowShownDuringAWaitIsDrawnBeforeTheCallEnds)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    WaitLoopHooks() = WaitLoopScreen();
    QDialog outer;
    outer.setGeometry(60, 60, 500, 400);
    QDialog inner(&outer);
    inner.setGeometry(90, 90, 440, 340);
    TSolidWindow card(QColor(0xF0, 0xD0, 0x00), QRect(120, 120, 300, 120));
    bool drawn = false;
    QTimer::singleShot(0, &outer, [&] { inner.open(); });
    QTimer::singleShot(0, &inner, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&inner));
        TMainThreadWaitOptions options = NoToastOptions();
        options.Tick = [&] {
            if (!card.isVisible())
                card.show();
        };
        RunOnWorkerAndWait([&] { drawn = ScreenShows(card.geometry().center(), QColor(0xF0, 0xD0, 0x00)); }, options);
        inner.reject();
        outer.reject();
    });
    outer.exec();
    EXPECT_TRUE(drawn) << "the window shown during the wait stayed undrawn until the call ended";
}

// ---- what the window system reports during a wait that the program's handlers would act on ---------

namespace {

// Counts, by kind, the focus and activation events and the window system's own show, hide and
// minimise events that reach the program while the GUI thread waits, and those that reach it after.
class TWindowEventLog : public QObject
{
public:
    TWindowEventLog() { QCoreApplication::instance()->installEventFilter(this); }
    ~TWindowEventLog() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList DuringWait;
    QStringList After;   // "Hide spontaneous", ...

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        static const std::set<QEvent::Type> kinds{QEvent::FocusIn,         QEvent::FocusOut,          QEvent::WindowActivate,
                                                  QEvent::WindowDeactivate, QEvent::ActivationChange, QEvent::Show,
                                                  QEvent::Hide,             QEvent::WindowStateChange};
        if (!watched->isWidgetType() || !kinds.count(event->type()))
            return false;
        const QString line = QString::number(int(event->type())) + (event->spontaneous() ? QStringLiteral(" spontaneous") : QString());
        (IsInWorkerWait() ? DuringWait : After) << line;
        return false;
    }
};

class TXcb
{
public:
    TXcb() : Conn(xcb_connect(nullptr, nullptr)) {}
    ~TXcb() { xcb_disconnect(Conn); }
    xcb_atom_t Atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    // What a window manager writes when it minimises a window (3) or shows it again (1).
    void SetWmState(quint64 window, quint32 state)
    {
        const xcb_atom_t wmState = Atom("WM_STATE");
        const quint32 data[2] = {state, 0};
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, xcb_window_t(window), wmState, wmState, 32, 2, data);
        xcb_flush(Conn);
    }
    quint64 InputFocus()
    {
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr);
        const quint64 focus = reply ? reply->focus : 0;
        std::free(reply);
        return focus;
    }
    xcb_connection_t *Conn;
};

} // namespace

// The keyboard focus that moves to another window while the GUI thread waits stays where it was for
// the program until the call is over (its focus and activation handlers are the program's logic);
// then the program follows the X server there.
TEST(MainThreadWaitXvfb, TheFocusThatMovesDuringAWaitReachesTheProgramAfterTheCall)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    WaitLoopHooks() = WaitLoopScreen();
    QWidget first;
    first.setGeometry(40, 40, 300, 200);
    auto *firstEdit = new QLineEdit(&first);
    QWidget second;
    second.setGeometry(380, 40, 300, 200);
    auto *secondEdit = new QLineEdit(&second);
    first.show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    first.activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return first.isActiveWindow() && firstEdit->hasFocus(); }));

    TXcb x;
    TWindowEventLog log;
    const int before = FocusReportsLeftForTests();
    second.activateWindow();   // the server moves the focus at once; the program hears of it later
    const quint64 secondId = second.winId();
    bool reportRead = false;
    RunOnWorkerAndWait([&] { reportRead = WorkerWaitsFor([&] { return FocusReportsLeftForTests() > before; }); },
                       NoToastOptions());
    EXPECT_TRUE(reportRead) << "the passes never met the server's report of the focus";
    EXPECT_EQ(x.InputFocus(), secondId);
    EXPECT_TRUE(log.DuringWait.isEmpty()) << log.DuringWait.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(first.isActiveWindow());

    EXPECT_TRUE(ProcessUntil([&] { return second.isActiveWindow() && secondEdit->hasFocus(); }));
}

// The window system's own show, hide and minimise events of a window minimised, or shown again,
// while the GUI thread waits reach its handlers after the call, still as the window system's.
TEST(MainThreadWaitXvfb, AWindowMinimisedOrRestoredDuringAWaitHearsOfItAfterTheCall)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    WaitLoopHooks() = WaitLoopScreen();
    QWidget window;
    window.setGeometry(60, 60, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    TXcb x;
    const quint64 id = window.winId();
    std::atomic<bool> minimised{false};
    SetWaitPassObserverForTests(
        [&](qint64) { minimised = window.windowHandle()->windowStates().testFlag(Qt::WindowMinimized); });
    const auto resetObserver = qScopeGuard([] { SetWaitPassObserverForTests({}); });
    const QString hide = QString::number(int(QEvent::Hide)) + QStringLiteral(" spontaneous");
    const QString show = QString::number(int(QEvent::Show)) + QStringLiteral(" spontaneous");
    for (const bool minimise : {true, false}) {
        SCOPED_TRACE(minimise ? "minimised" : "restored");
        TWindowEventLog log;
        bool seen = false;
        RunOnWorkerAndWait(
            [&] {
                x.SetWmState(id, minimise ? 3 : 1);
                seen = WorkerWaitsFor([&] { return minimised.load() == minimise; });
            },
            NoToastOptions());
        ASSERT_TRUE(seen) << "the window system's report of the state was not read during the wait";
        EXPECT_TRUE(log.DuringWait.isEmpty()) << log.DuringWait.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(ProcessUntil([&] { return log.After.contains(minimise ? hide : show); }))
            << log.After.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(window.isMinimized(), minimise);
    }
}
