/*
 * Derives the claim's durations from the stale time and supplies the wall and monotonic clocks
 * they are measured on. The fixed durations, the clock offsets and the step hook can be overridden
 * through globals that gTimesLock guards; a negative duration override means the built-in value
 * applies.
 */
#include "data/claim/uClaimTimes.h"

#include "platform/uClock.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr qint64 kWriteLimitMs = 3000;
constexpr qint64 kSettleMs = 4000;
constexpr qint64 kTriesMs = 15000;
constexpr qint64 kFirstPauseMs = 500;
// The longest bound of one call, and the shortest (a test's short stale time).
constexpr int kLongestCallMs = 5000;
constexpr int kShortestCallMs = 250;

std::mutex gTimesLock;
qint64 gWriteLimitForTests = -1;
qint64 gSettleForTests = -1;
qint64 gTriesForTests = -1;
qint64 gFirstPauseForTests = -1;
qint64 gClockAheadMs = 0;
qint64 gTicksAdvanced = 0;
std::function<void(TClaimStep)> gStepHook;

// The caller already holds gTimesLock; taking it again here would deadlock, as std::mutex is not
// recursive.
qint64 WriteLimitLocked() { return gWriteLimitForTests >= 0 ? gWriteLimitForTests : kWriteLimitMs; }

qint64 SettleLocked()
{
    if (gSettleForTests >= 0)
        return gSettleForTests;
    // With only the limit overridden, settling follows it: a limit of 5000 gives 6000, where the
    // built-in 4000 would be too short.
    return gWriteLimitForTests >= 0 ? gWriteLimitForTests + 1000 : kSettleMs;
}

} // namespace

qint64 ClaimWriteLimitMs()
{
    std::lock_guard lock(gTimesLock);
    return WriteLimitLocked();
}

qint64 ClaimSettleMs()
{
    std::lock_guard lock(gTimesLock);
    return SettleLocked();
}

bool SetClaimWriteTimesForTests(qint64 writeLimitMs, qint64 settleMs)
{
    std::lock_guard lock(gTimesLock);
    // The check needs the new values in place, since a negative one resolves to a default; these
    // copies undo a refused pair, such as limit -1 (3000) with settling 2000.
    const qint64 oldLimit = gWriteLimitForTests;
    const qint64 oldSettle = gSettleForTests;
    gWriteLimitForTests = writeLimitMs;
    gSettleForTests = settleMs;
    // The claim rests on every write of the same moment reaching the service before the read back.
    if (SettleLocked() > WriteLimitLocked())
        return true;
    gWriteLimitForTests = oldLimit;
    gSettleForTests = oldSettle;
    return false;
}

qint64 ClaimTriesMs()
{
    std::lock_guard lock(gTimesLock);
    return gTriesForTests >= 0 ? gTriesForTests : kTriesMs;
}

qint64 ClaimFirstPauseMs()
{
    std::lock_guard lock(gTimesLock);
    return gFirstPauseForTests >= 0 ? gFirstPauseForTests : kFirstPauseMs;
}

void SetClaimTriesForTests(qint64 triesMs, qint64 firstPauseMs)
{
    std::lock_guard lock(gTimesLock);
    gTriesForTests = triesMs;
    gFirstPauseForTests = firstPauseMs;
}

qint64 ClaimMarginMs(qint64 staleMs) { return staleMs / 5; }

qint64 ClaimRenewMs(qint64 staleMs) { return qMax<qint64>(staleMs / 5, 1000); }

qint64 ClaimLeaseMs(qint64 staleMs)
{
    // Never shorter than one renewal at its slowest: only a test's stale time is that short.
    return qMax<qint64>(staleMs - ClaimMarginMs(staleMs), ClaimRenewMs(staleMs) + ClaimWriteLimitMs() + ClaimSettleMs());
}

int ClaimCallTimeoutMs(qint64 staleMs)
{
    // Half the margin within the bounds: 60000 gives 6000, cut to 5000; 5000 gives 500; 1000 gives
    // 100, raised to 250.
    return int(std::clamp<qint64>(ClaimMarginMs(staleMs) / 2, kShortestCallMs, kLongestCallMs));
}

qint64 ClaimCheckMs(qint64 staleMs) { return std::clamp<qint64>(staleMs / 20, 100, 2500); }

qint64 ClaimLateWriteMs(qint64 staleMs) { return staleMs; }

QDateTime ClaimNowUtc()
{
    qint64 ahead = 0;
    {
        std::lock_guard lock(gTimesLock);
        ahead = gClockAheadMs;
    }
    return TClock::NowUtc().addMSecs(ahead);
}

qint64 ClaimTicks()
{
    qint64 advanced = 0;
    {
        std::lock_guard lock(gTimesLock);
        advanced = gTicksAdvanced;
    }
    return TClock::TickCount() + advanced;
}

void SetClaimClockAheadForTests(qint64 ms)
{
    std::lock_guard lock(gTimesLock);
    gClockAheadMs = ms;
}

void AdvanceClaimTicksForTests(qint64 ms)
{
    std::lock_guard lock(gTimesLock);
    // Adds up over calls, unlike the wall clock's offset, which each call replaces.
    gTicksAdvanced += ms;
}

void SetClaimStepHookForTests(std::function<void(TClaimStep)> hook)
{
    std::lock_guard lock(gTimesLock);
    gStepHook = std::move(hook);
}

void ClaimStep(TClaimStep step)
{
    std::function<void(TClaimStep)> hook;
    {
        std::lock_guard lock(gTimesLock);
        // The hook is copied so it runs with the lock released: it may itself call ClaimTicks or a
        // setter here, and another thread may replace it meanwhile.
        hook = gStepHook;
    }
    if (hook)
        hook(step);
}
