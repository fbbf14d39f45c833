#include "platform/uMainThread.h"

#include "ProgramTimerTicks.h"
#include "TimerSentinel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Runs the event loop until the condition holds; fails the test after many rounds instead of hanging.
template <typename Condition>
bool SpinUntil(Condition condition)
{
    for (int round = 0; round < 5000 && !condition(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

void SpinBriefly()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

class MainThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(IsWaitingForCall()); }
    void TearDown() override
    {
        SetMainThreadErrorHandler(nullptr);
        while (IsWaitingForCall())
            SetWaitingForCall(false);
        SpinBriefly();
    }
};

}   // namespace

TEST_F(MainThreadTest, QueuedCallsRunLaterInTheirOrderOnTheGuiThread)
{
    QStringList ran;
    QueueOnMainThread(nullptr, [&] { ran << QStringLiteral("a"); });
    RunOnMainThread([&] { ran << QStringLiteral("b"); });
    RunOnMainThread([&] { ran << QStringLiteral("now"); }, TRunOnMain::NowIfOnMainThread);
    EXPECT_EQ(ran, QStringList({"now"}));

    bool onMain = false;
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        // From another thread "now" cannot be honoured: it is queued like the others.
        RunOnMainThread([&] {
            onMain = IsMainThread();
            ran << QStringLiteral("c");
        }, TRunOnMain::NowIfOnMainThread);
    });
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, QStringList({"now", "a", "b", "c"}));
    EXPECT_TRUE(onMain);
}

TEST_F(MainThreadTest, CallsAreHeldWhileWaitingAndRunAfterTheLastWaitEnds)
{
    QStringList ran;
    SetWaitingForCall(true);
    SetWaitingForCall(true);   // a nested wait
    QueueOnMainThread(nullptr, [&] { ran << QStringLiteral("first"); });
    std::thread worker([&] { QueueOnMainThread(nullptr, [&] { ran << QStringLiteral("second"); }); });
    worker.join();
    SpinBriefly();   // something spins the event loop during the wait
    EXPECT_EQ(DrainMainThreadQueueForTests(), 0);
    EXPECT_TRUE(ran.isEmpty());

    SetWaitingForCall(false);
    SpinBriefly();
    EXPECT_TRUE(ran.isEmpty()) << "the outer wait still runs";

    SetWaitingForCall(false);
    EXPECT_TRUE(ran.isEmpty()) << "held calls run from the event loop, not inside the flag's call";
    ASSERT_TRUE(SpinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, QStringList({"first", "second"}));

    SetWaitingForCall(false);   // one end too many is ignored
    EXPECT_FALSE(IsWaitingForCall());
}

TEST_F(MainThreadTest, ADestroyedGuardDropsItsCallsAndReleasesTheirCaptures)
{
    auto guard = std::make_unique<QObject>();
    auto keepAlive = std::make_shared<int>(7);
    std::weak_ptr<int> watch = keepAlive;
    bool ran = false;
    bool otherRan = false;
    {
        const TWaitingForCallScope waiting;
        QueueOnMainThread(guard.get(), [&ran, captured = std::move(keepAlive)] { ran = *captured == 7; });
        QueueOnMainThread(nullptr, [&] { otherRan = true; });
        guard.reset();
    }
    ASSERT_TRUE(SpinUntil([&] { return otherRan; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

TEST_F(MainThreadTest, AFailingCallIsReportedAndTheNextOnesStillRun)
{
    QString reported;
    SetMainThreadErrorHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            reported = QString::fromUtf8(e.what());
        }
    });
    bool after = false;
    QueueOnMainThread(nullptr, [] { throw std::runtime_error("boom"); });
    QueueOnMainThread(nullptr, [&] { after = true; });
    ASSERT_TRUE(SpinUntil([&] { return after; }));
    EXPECT_EQ(reported, QStringLiteral("boom"));
}

TEST_F(MainThreadTest, ProgramTimerTicksWhenNothingWaits)
{
    TProgramTimer timer;
    int fired = 0;
    int signalled = 0;
    timer.OnTimer = [&] { ++fired; };
    QObject::connect(&timer, &TProgramTimer::Timeout, [&] { ++signalled; });
    timer.Start(1);
    ASSERT_TRUE(SpinUntil([&] { return fired >= 3; }));
    EXPECT_EQ(signalled, fired);

    // Single shot: once, then disabled. An interval of 0 never ticks.
    fired = 0;
    timer.SetSingleShot(true);
    timer.Start(1);
    ASSERT_TRUE(SpinUntil([&] { return fired == 1; }));
    EXPECT_FALSE(timer.Enabled());
    // Its clock is stopped: a later timer of a longer interval fires with no tick before it; and a
    // tick delivered anyway fires nothing.
    ASSERT_TRUE(TTimerSentinel(5).Wait());
    EXPECT_EQ(fired, 1);
    ASSERT_TRUE(TickProgramTimer(&timer));
    EXPECT_EQ(fired, 1);

    TProgramTimer idle;
    int idleFired = 0;
    idle.OnTimer = [&] { ++idleFired; };
    idle.Start(0);
    ASSERT_TRUE(TTimerSentinel(1).Wait());   // a running timer of 0 would have fired before it
    EXPECT_EQ(idleFired, 0);
}

TEST_F(MainThreadTest, ProgramTimerHoldsItsTicksDuringAWaitAndFiresOnceAfter)
{
    TProgramTimer timer;
    int fired = 0;
    timer.OnTimer = [&] { ++fired; };
    SetWaitingForCall(true);
    timer.Start(1);
    // Even when something spins the event loop during the wait, the ticks are held back.
    ASSERT_TRUE(SpinUntil([&] { return timer.HasHeldTick(); }));
    // Many more intervals pass: the clock's own ticks up to a timer of 30 intervals, and ten more
    // delivered at once.
    ASSERT_TRUE(TTimerSentinel(30).Wait());
    for (int tick = 0; tick < 10; ++tick)
        ASSERT_TRUE(TickProgramTimer(&timer));
    EXPECT_EQ(fired, 0);

    timer.SetInterval(3600 * 1000);   // no fresh tick may blur the count below
    SetWaitingForCall(false);
    ASSERT_TRUE(SpinUntil([&] { return fired > 0; }));
    SpinBriefly();
    EXPECT_EQ(fired, 1) << "the ticks missed during the wait fire once, not one per interval";
    EXPECT_FALSE(timer.HasHeldTick());
}

TEST_F(MainThreadTest, AHeldTickIsDroppedWhenTheTimerStopsOrGoes)
{
    int fired = 0;
    bool marker = false;
    {
        TProgramTimer stopped;
        stopped.OnTimer = [&] { ++fired; };
        auto destroyed = std::make_unique<TProgramTimer>();
        destroyed->OnTimer = [&] { ++fired; };

        SetWaitingForCall(true);
        stopped.Start(1);
        destroyed->Start(1);
        ASSERT_TRUE(SpinUntil([&] { return stopped.HasHeldTick() && destroyed->HasHeldTick(); }));
        stopped.Stop();
        destroyed.reset();
        QueueOnMainThread(nullptr, [&] { marker = true; });
        SetWaitingForCall(false);
        ASSERT_TRUE(SpinUntil([&] { return marker; }));
    }
    EXPECT_EQ(fired, 0);
}
