#include "uClock.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

#include <time.h>

namespace {

// The installed source. The pointer is read without a lock on every reading; the shared pointer
// that owns it only changes in tests, between readings.
std::atomic<IClockSource *> gSource{nullptr};
std::shared_ptr<IClockSource> gOwner;
std::mutex gInstallLock;

const QElapsedTimer &MonotonicStart()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

}   // namespace

QDateTime TClock::Now()
{
    return NowUtc().toLocalTime();
}

QDateTime TClock::NowUtc()
{
    if (IClockSource *source = gSource.load(std::memory_order_acquire))
        return source->NowUtc();
    return QDateTime::currentDateTimeUtc();
}

QDate TClock::Today()
{
    return Now().date();
}

qint64 TClock::TickCount()
{
    if (IClockSource *source = gSource.load(std::memory_order_acquire))
        return source->TickCount();
    // Counted from the first reading, plus a day, so that "0 = never" stays distinct from any tick.
    return MonotonicStart().elapsed() + 86400000;
}

qint64 TClock::CoarseTickCount()
{
#if defined(CLOCK_MONOTONIC_COARSE)
    if (IClockSource *source = gSource.load(std::memory_order_acquire))
        return source->TickCount();
    // The coarse clock is the exact monotonic clock as of the system's last tick, so it counts from
    // the same start.
    static const qint64 start = MonotonicStart().msecsSinceReference();
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - start + 86400000;
#endif
    return TickCount();
}

void TClock::SleepMs(qint64 ms)
{
    if (IClockSource *source = gSource.load(std::memory_order_acquire)) {
        source->SleepMs(ms);
        return;
    }
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void TClock::Install(std::shared_ptr<IClockSource> source)
{
    const std::lock_guard<std::mutex> guard(gInstallLock);
    gSource.store(source.get(), std::memory_order_release);
    gOwner = std::move(source);
}

void TClock::Reset()
{
    Install(nullptr);
}

QDateTime TTestClock::NowUtc() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FNowUtc;
}

qint64 TTestClock::TickCount() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FTicks;
}

void TTestClock::SleepMs(qint64 ms)
{
    const std::lock_guard<std::mutex> guard(FLock);
    if (ms <= 0)
        return;
    FSlept += ms;
    FTicks += ms;
    FNowUtc = FNowUtc.addMSecs(ms);
}

void TTestClock::SetNow(const QDateTime &now)
{
    const std::lock_guard<std::mutex> guard(FLock);
    FNowUtc = now.toUTC();
}

void TTestClock::SetTickCount(qint64 ticks)
{
    const std::lock_guard<std::mutex> guard(FLock);
    FTicks = ticks;
}

void TTestClock::Advance(qint64 ms)
{
    const std::lock_guard<std::mutex> guard(FLock);
    FTicks += ms;
    FNowUtc = FNowUtc.addMSecs(ms);
}

qint64 TTestClock::SleptMs() const
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FSlept;
}

TTestClockScope::TTestClockScope() : FClock(std::make_shared<TTestClock>())
{
    TClock::Install(FClock);
}

TTestClockScope::~TTestClockScope()
{
    TClock::Reset();
}
