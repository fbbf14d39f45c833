#include "platform/uClock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Clock, SystemClockIsMonotonicAndCurrent)
{
    TClock::Reset();
    const qint64 first = TClock::TickCount();
    EXPECT_GT(first, 0);   // 0 stays free to mean "never"
    EXPECT_LE(first, TClock::TickCount());
    EXPECT_EQ(TClock::Now().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(TClock::NowUtc().timeSpec(), Qt::UTC);
    // Same wall clock as Qt's, within a generous margin (this is no timing test).
    EXPECT_LT(qAbs(TClock::NowUtc().secsTo(QDateTime::currentDateTimeUtc())), 600);
}

TEST(Clock, TestClockIsSetAndMovedByHand)
{
    {
        TTestClockScope scope;
        TTestClock &clock = scope.Clock();
        const QDateTime start = TClock::NowUtc();
        const qint64 ticks = TClock::TickCount();
        EXPECT_EQ(start, QDateTime(QDate(2025, 1, 15), QTime(9, 30), Qt::UTC));

        clock.Advance(1500);
        EXPECT_EQ(TClock::TickCount(), ticks + 1500);
        EXPECT_EQ(TClock::NowUtc(), start.addMSecs(1500));

        // Sleeping moves the clock on at once, from any thread.
        std::thread worker([] { TClock::SleepMs(60000); });
        worker.join();
        EXPECT_EQ(TClock::TickCount(), ticks + 61500);
        EXPECT_EQ(clock.SleptMs(), 60000);

        // The wall clock can jump (even back); the tick count does not follow.
        clock.SetNow(QDateTime(QDate(2024, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, -5 * 3600));
        EXPECT_EQ(TClock::NowUtc(), QDateTime(QDate(2025, 1, 1), QTime(4, 0), Qt::UTC));
        EXPECT_EQ(TClock::Now(), TClock::NowUtc());   // the same instant in local time
        EXPECT_EQ(TClock::TickCount(), ticks + 61500);
    }
    // The scope put the system clock back.
    EXPECT_NE(TClock::NowUtc().date(), QDate(2025, 1, 1));
}
