#include "data/uClaimKeeper.h"

#include "bridge/uMainThreadWait.h"
#include "data/uPostingMarker.h"
#include "platform/uErrors.h"

#include <QSet>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct TKeeper
{
    std::mutex Lock;
    std::condition_variable Wake;
    std::thread Thread;
    bool Stopping = false;
    bool Lost = false;
    TGuardMarker Holder;

    // The end of the program with a claim still kept: the thread ends before it is destroyed.
    ~TKeeper()
    {
        if (!Thread.joinable())
            return;
        {
            std::lock_guard lock(Lock);
            Stopping = true;
        }
        Wake.notify_all();
        Thread.join();
    }
};

TKeeper &Keeper()
{
    static TKeeper keeper;
    return keeper;
}

// Waits ms unless the keeper is stopped first (false then).
bool WaitUnlessStopped(qint64 ms)
{
    TKeeper &k = Keeper();
    std::unique_lock lock(k.Lock);
    return !k.Wake.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(ms, 0)), [&k] { return k.Stopping; });
}

void LoseClaim(const TTaskRowRef &ref, const TGuardMarker &holder)
{
    ForgetOwnClaim(ref.Key);
    TKeeper &k = Keeper();
    std::lock_guard lock(k.Lock);
    k.Lost = true;
    k.Holder = holder;
}

// One claim kept: what it wrote since it was made sure of last, and when that was.
struct TKept
{
    TTaskRowRef Ref;
    TGuardMarker Claim;
    QSet<QString> Written;   // this run's texts on the row: the one made sure of and later writes
    qint64 SureAt = 0;       // ClaimTicks of the read before the last renewal made sure of
};

// One renewal: false when the claim is no longer this run's (the keeper ends). Raises when the
// service did not answer.
bool Renew(TKept &kept)
{
    const qint64 readAt = ClaimTicks();
    const std::optional<QJsonObject> row = ReadTaskRow(kept.Ref);
    const QString now = row ? TaskRowLog(*row) : QString();
    if (!row || !kept.Written.contains(now)) {
        LoseClaim(kept.Ref, ParsePostingMarker(now));
        return false;
    }
    const TGuardMarker &c = kept.Claim;
    const QString renewed = MakePostingMarker(c.User, c.Machine, c.Ws, c.Ver, c.Started, c.Inst, c.Run, ClaimNowUtc());
    kept.Written.insert(renewed);
    try {
        WriteTaskClaim(kept.Ref.RowPath, renewed);
    } catch (...) {
        NoteOwnClaimWrite(kept.Ref.Key, renewed, false);
        throw;
    }
    const bool inTime = ClaimTicks() - readAt <= ClaimWriteLimitMs();
    NoteOwnClaimWrite(kept.Ref.Key, renewed, inTime);
    if (!inTime)
        return true;   // too slow to be sure of: the next renewal tries again
    if (!WaitUnlessStopped(ClaimSettleMs()))
        return true;
    const std::optional<QJsonObject> back = ReadTaskRow(kept.Ref);
    const QString backText = back ? TaskRowLog(*back) : QString();
    if (backText == renewed) {
        kept.SureAt = readAt;
        NoteOwnClaim(kept.Ref.Key, renewed);
    } else if (!back || !kept.Written.contains(backText)) {
        LoseClaim(kept.Ref, ParsePostingMarker(backText));
        return false;
    }
    return true;
}

void Run(TKept kept, qint64 renewMs, qint64 staleMs)
{
    // Another computer takes the claim over once it has seen it unchanged for the stale time, and
    // posts after its own settling time: this run stops before. Never shorter than one renewal
    // takes at its slowest.
    const qint64 deadline = qMax<qint64>(staleMs - ClaimSettleMs(), renewMs + ClaimWriteLimitMs() + ClaimSettleMs());
    for (;;) {
        if (!WaitUnlessStopped(renewMs))
            return;
        try {
            if (!Renew(kept))
                return;
        } catch (...) {
            LogSwallowed("uClaimKeeper: renewal");
            // the service did not answer: the next renewal tries again, until the deadline
        }
        if (ClaimTicks() - kept.SureAt > deadline) {
            LoseClaim(kept.Ref, TGuardMarker());
            return;
        }
    }
}

} // namespace

void StartClaimKeeper(const TTaskRowRef &ref, const QString &claimText, qint64 sureAt, qint64 renewMs, qint64 staleMs)
{
    StopClaimKeeper();
    if (!ref.Valid())
        return;
    TKeeper &k = Keeper();
    {
        std::lock_guard lock(k.Lock);
        k.Stopping = false;
        k.Lost = false;
        k.Holder = TGuardMarker();
    }
    TKept kept;
    kept.Ref = ref;
    kept.Claim = ParsePostingMarker(claimText);
    kept.Written.insert(claimText);
    kept.SureAt = qMin(sureAt, ClaimTicks());
    k.Thread = std::thread(Run, kept, qMax<qint64>(renewMs, 100), staleMs);
}

void StopClaimKeeper()
{
    TKeeper &k = Keeper();
    if (!k.Thread.joinable())
        return;
    {
        std::lock_guard lock(k.Lock);
        k.Stopping = true;
    }
    k.Wake.notify_all();
    WaitForWorker([&k] { k.Thread.join(); });
}

bool ClaimKeeperLost(TGuardMarker *holder)
{
    TKeeper &k = Keeper();
    std::lock_guard lock(k.Lock);
    if (holder)
        *holder = k.Holder;
    return k.Lost;
}
