#pragma once

#include <QDate>
#include <QDateTime>

#include <memory>
#include <mutex>

// What the program's clock reads from. The system source is used unless a test installs its own.
// Every method may be called from any thread.
class IClockSource
{
public:
    virtual ~IClockSource() = default;
    virtual QDateTime NowUtc() const = 0;
    // Milliseconds on a monotonic clock (never goes back when the wall clock is changed).
    virtual qint64 TickCount() const = 0;
    virtual void SleepMs(qint64 ms) = 0;
};

// The program's clock. Every "now", tick count and pause in the program goes through here, so that
// tests can set the time and run timeouts and back-off waits without waiting for real.
class TClock
{
public:
    TClock() = delete;

    static QDateTime Now();      // local time
    static QDateTime NowUtc();
    static QDate Today();        // local date
    static qint64 TickCount();   // ms, monotonic, 64-bit (it does not wrap after 49 days)
    // The same count read from the system's coarse clock, which costs a fraction of an exact
    // reading and may lag it by the system's tick (a few ms): for a step taken every so many ms
    // that looks at the clock thousands of times a second. A test source gives its TickCount.
    static qint64 CoarseTickCount();
    // Blocks the calling thread for ms milliseconds (a test clock moves on at once instead).
    static void SleepMs(qint64 ms);

    // Tests: every reading comes from the given source until Reset. Not to be called while other
    // threads are reading the clock.
    static void Install(std::shared_ptr<IClockSource> source);
    static void Reset();
};

// For tests: a clock a test sets and moves by hand. It starts at 2025-01-15 09:30:00 UTC with tick count 1000.
// SleepMs moves both readings on at once, so code that sleeps between tries runs at full speed.
class TTestClock : public IClockSource
{
public:
    QDateTime NowUtc() const override;
    qint64 TickCount() const override;
    void SleepMs(qint64 ms) override;

    // Sets the wall clock (in any time zone; kept as the same instant). The tick count is unchanged.
    void SetNow(const QDateTime &now);
    void SetTickCount(qint64 ticks);
    // Moves the wall clock and the tick count on together.
    void Advance(qint64 ms);
    // Total milliseconds asked for by SleepMs so far.
    qint64 SleptMs() const;

private:
    mutable std::mutex FLock;
    QDateTime FNowUtc = QDateTime(QDate(2025, 1, 15), QTime(9, 30), Qt::UTC);
    qint64 FTicks = 1000;
    qint64 FSlept = 0;
};

// Installs a test clock for the life of a scope and puts the system clock back afterwards.
class TTestClockScope
{
public:
    TTestClockScope();
    ~TTestClockScope();
    TTestClockScope(const TTestClockScope &) = delete;
    TTestClockScope &operator=(const TTestClockScope &) = delete;
    TTestClock &Clock() { return *FClock; }

private:
    std::shared_ptr<TTestClock> FClock;
};
