#include "data/claim/uClaimKeeper.h"

#include "data/claim/uClaimJudge.h"
#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"
#include "platform/uErrors.h"

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One claim kept, shared by the GUI thread and the keeper's thread (which a stop lets go of while
// a call is under way, so it may outlive the keeping).
struct TKeeping
{
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    bool Waiting = false;   // in a wait between two calls (a stop ends it at once)
    bool Ended = false;     // the thread is about to end
    bool Lost = false;
    TGuardMarker Holder;
    // Written and not read back yet; read back and not found there (the GUI thread judges the row).
    bool ReadingBack = false;
    bool NotReadBack = false;
    QString SureText;                // the claim's text as last made sure of
    std::atomic<qint64> SureAt{0};   // ClaimTicks of the read before the claim was last made sure of
    qint64 LeaseMs = 0;
};

struct TLetGo
{
    std::thread Thread;
    std::shared_ptr<TKeeping> State;
};

bool Ended(TKeeping &k)
{
    std::lock_guard lock(k.Lock);
    return k.Ended;
}

struct TKeeper
{
    std::mutex Lock;
    std::shared_ptr<TKeeping> Current;
    std::thread Thread;
    std::vector<TLetGo> LetGo;   // threads stopped in a call: each ends when its call does

    // The end of the program: every keeper's thread ends (within one call's bound) before the
    // state it uses goes.
    ~TKeeper()
    {
        if (Current) {
            {
                std::lock_guard lock(Current->Lock);
                Current->Stopping = true;
            }
            Current->Wake.notify_all();
        }
        if (Thread.joinable())
            Thread.join();
        for (TLetGo &t : LetGo)
            t.Thread.join();
    }
};

TKeeper &Keeper()
{
    static TKeeper keeper;
    return keeper;
}

bool Stopping(TKeeping &k)
{
    std::lock_guard lock(k.Lock);
    return k.Stopping;
}

// Waits ms unless the keeping is stopped first (false then).
bool WaitUnlessStopped(TKeeping &k, qint64 ms)
{
    std::unique_lock lock(k.Lock);
    k.Waiting = true;
    const bool stopped = k.Wake.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(ms, 0)), [&k] { return k.Stopping; });
    k.Waiting = false;
    return !stopped;
}

// One claim kept: its row and its texts.
struct TKept
{
    std::shared_ptr<TKeeping> State;
    TTaskRowRef Ref;
    TGuardMarker Claim;
    QString Text;   // as written
    int TimeoutMs = 0;
};

// The claim's text read back after the read at readAt: made sure of as of then.
void MadeSure(TKept &kept, const QString &text, qint64 readAt)
{
    NoteOwnClaim(kept.Ref.Key, text);
    std::lock_guard lock(kept.State->Lock);
    kept.State->SureAt = readAt;
    kept.State->SureText = text;
    kept.State->ReadingBack = false;
}

// The claim kept is lost: to another run (holder) or with its row, and then no text of it is this
// run's sure claim any more; or its lease ran out (keepOwn: nobody was seen writing over it).
void LoseClaim(const TKept &kept, const TGuardMarker &holder, bool keepOwn = false)
{
    if (!keepOwn)
        ForgetOwnClaim(kept.Ref.Key);
    std::lock_guard lock(kept.State->Lock);
    kept.State->Lost = true;
    kept.State->Holder = holder;
}

// A text on the row that is this run's: its claim or a renewal (also one whose answer failed: only
// this run writes its claims, and while its lease holds no other run took the statement over).
bool OwnText(const TKept &kept, const QString &text)
{
    const TGuardMarker marker = ParsePostingMarker(text);
    return !marker.Done && ClaimOfRun(marker, kept.Claim.Inst, kept.Claim.Run);
}

// One read of the row: false when the claim is no longer this run's (the keeper ends), or the
// keeping was stopped meanwhile. Raises when the service did not answer.
bool StillOurs(TKept &kept, QString *now = nullptr)
{
    ClaimStep(TClaimStep::KeeperRead);
    const std::optional<QJsonObject> row = ReadTaskRow(kept.Ref, kept.TimeoutMs);
    if (Stopping(*kept.State))
        return false;
    const QString text = row ? TaskRowLog(*row) : QString();
    if (now)
        *now = text;
    if (!row || !OwnText(kept, text)) {
        LoseClaim(kept, ParsePostingMarker(text));
        return false;
    }
    return true;
}

// One renewal: false when the claim is no longer this run's (the keeper ends). Raises when the
// service did not answer.
bool Renew(TKept &kept)
{
    const TGuardMarker &c = kept.Claim;
    const QString renewed = MakePostingMarker(c.User, c.Machine, c.Ws, c.Ver, c.Started, c.Inst, c.Run, ClaimNowUtc());
    // Noted with this run before the timed part (the read to the write's answer).
    NoteRunClaimWrite(kept.Ref.Key, renewed);
    const qint64 readAt = ClaimTicks();
    if (!StillOurs(kept))
        return false;
    // Until its answer comes in time the write may land at any time: never taken for a sure claim.
    NoteOwnClaimWrite(kept.Ref.Key, renewed, false);
    WriteTaskClaim(kept.Ref.RowPath, renewed, kept.TimeoutMs);
    if (Stopping(*kept.State))
        return false;
    if (ClaimTicks() - readAt > ClaimWriteLimitMs())
        return true;   // too slow to be sure of: the next renewal tries again
    NoteOwnClaimWrite(kept.Ref.Key, renewed, true);
    if (!WaitUnlessStopped(*kept.State, ClaimSettleMs()))
        return false;
    QString back;
    if (!StillOurs(kept, &back))
        return false;
    if (back == renewed)
        MadeSure(kept, renewed, readAt);
    return true;
}

// The claim written (its read at readAt, its answer at writtenAt) read back once the settling time
// has passed: this very text makes it sure. Anything else ends the keeping with the claim not read
// back, and the GUI thread's read back judges the row; a read that fails is tried again at the
// keeper's reads while the claim is younger than renewMs (then the GUI thread's read back tries).
// False when the keeping ends.
bool ReadBack(TKept &kept, qint64 readAt, qint64 writtenAt, qint64 renewMs, qint64 checkMs)
{
    TKeeping &k = *kept.State;
    const auto notReadBack = [&k] {
        std::lock_guard lock(k.Lock);
        k.ReadingBack = false;
        k.NotReadBack = true;
        return false;
    };
    if (!WaitUnlessStopped(k, writtenAt + ClaimSettleMs() - ClaimTicks()))
        return false;
    for (;;) {
        try {
            ClaimStep(TClaimStep::KeeperRead);
            const std::optional<QJsonObject> row = ReadTaskRow(kept.Ref, kept.TimeoutMs);
            if (Stopping(k))
                return false;
            if (!row || TaskRowLog(*row) != kept.Text)
                return notReadBack();
            MadeSure(kept, kept.Text, readAt);
            return true;
        } catch (...) {
            LogSwallowed("uClaimKeeper: the read back");
        }
        if (ClaimTicks() - writtenAt + checkMs > renewMs)
            return notReadBack();
        if (!WaitUnlessStopped(k, checkMs))
            return false;
    }
}

// readAt, writtenAt: the claim is not read back yet (0: it is).
void Run(TKept kept, qint64 renewMs, qint64 staleMs, qint64 readAt, qint64 writtenAt)
{
    TKeeping &k = *kept.State;
    const auto ended = qScopeGuard([&k] {
        std::lock_guard lock(k.Lock);
        k.Ended = true;
    });
    const qint64 lease = ClaimLeaseMs(staleMs);
    const qint64 check = ClaimCheckMs(staleMs);
    if (writtenAt > 0 && !ReadBack(kept, readAt, writtenAt, renewMs, check))
        return;
    // Renewed as often from the write as from a read back.
    qint64 nextRenewal = (writtenAt > 0 ? writtenAt : ClaimTicks()) + renewMs;
    for (;;) {
        if (!WaitUnlessStopped(k, qBound<qint64>(0, nextRenewal - ClaimTicks(), check)))
            return;
        try {
            if (ClaimTicks() >= nextRenewal) {
                nextRenewal = ClaimTicks() + renewMs;
                if (!Renew(kept))
                    return;
            } else if (!StillOurs(kept)) {
                return;
            }
        } catch (...) {
            LogSwallowed("uClaimKeeper: renewal");
            // the service did not answer: the next read tries again, while the lease lasts
        }
        if (ClaimTicks() - k.SureAt > lease) {
            // The posting stops at its next line by its own clock; nothing more is written.
            LoseClaim(kept, TGuardMarker(), true);
            return;
        }
    }
}

} // namespace

namespace {

void StartKeeping(const TTaskRowRef &ref, const QString &claimText, qint64 sureAt, qint64 renewMs, qint64 staleMs, qint64 readAt,
                  qint64 writtenAt)
{
    StopClaimKeeper();
    if (!ref.Valid())
        return;
    TKept kept;
    kept.State = std::make_shared<TKeeping>();
    kept.State->SureAt = qMin(sureAt, ClaimTicks());
    kept.State->SureText = writtenAt > 0 ? QString() : claimText;
    kept.State->ReadingBack = writtenAt > 0;
    kept.State->LeaseMs = ClaimLeaseMs(staleMs);
    kept.Ref = ref;
    kept.Claim = ParsePostingMarker(claimText);
    kept.Text = claimText;
    kept.TimeoutMs = ClaimCallTimeoutMs(staleMs);
    TKeeper &keeper = Keeper();
    std::lock_guard lock(keeper.Lock);
    keeper.Current = kept.State;
    keeper.Thread = std::thread(Run, kept, qMax<qint64>(renewMs, 100), staleMs, readAt, writtenAt);
}

} // namespace

void StartClaimKeeper(const TTaskRowRef &ref, const QString &claimText, qint64 sureAt, qint64 renewMs, qint64 staleMs)
{
    StartKeeping(ref, claimText, sureAt, renewMs, staleMs, 0, 0);
}

void StartClaimKeeperToReadBack(const TTaskRowRef &ref, const QString &claimText, qint64 readAt, qint64 writtenAt,
                                qint64 renewMs, qint64 staleMs)
{
    StartKeeping(ref, claimText, 0, renewMs, staleMs, readAt, qMax<qint64>(writtenAt, 1));
}

void StopClaimKeeper()
{
    TKeeper &keeper = Keeper();
    std::lock_guard lock(keeper.Lock);
    if (!keeper.Current)
        return;
    bool waiting = false;
    {
        std::lock_guard stateLock(keeper.Current->Lock);
        keeper.Current->Stopping = true;
        waiting = keeper.Current->Waiting;
    }
    keeper.Current->Wake.notify_all();
    if (keeper.Thread.joinable()) {
        if (waiting || Ended(*keeper.Current))
            keeper.Thread.join();   // it ends at once
        else
            keeper.LetGo.push_back(TLetGo{std::move(keeper.Thread), keeper.Current});   // in a call: it ends when that does
    }
    keeper.Current.reset();
    // Threads let go earlier that have ended since.
    for (auto it = keeper.LetGo.begin(); it != keeper.LetGo.end();) {
        if (Ended(*it->State)) {
            it->Thread.join();
            it = keeper.LetGo.erase(it);
        } else {
            ++it;
        }
    }
}

TKeptClaim KeptClaimNow(TGuardMarker *holder)
{
    TKeeper &keeper = Keeper();
    std::lock_guard lock(keeper.Lock);
    if (!keeper.Current)
        return TKeptClaim::None;
    TKeeping &k = *keeper.Current;
    std::lock_guard stateLock(k.Lock);
    if (holder)
        *holder = k.Holder;
    if (k.Lost)
        return k.Holder.Valid ? TKeptClaim::Lost : TKeptClaim::LeaseOut;
    if (k.NotReadBack)
        return TKeptClaim::NotReadBack;
    if (k.ReadingBack)
        return TKeptClaim::ReadingBack;
    return ClaimTicks() - k.SureAt > k.LeaseMs ? TKeptClaim::LeaseOut : TKeptClaim::Held;
}

TKeptClaim KeptClaimSure(QString *text, qint64 *sureAt)
{
    const TKeptClaim now = KeptClaimNow();
    TKeeper &keeper = Keeper();
    std::lock_guard lock(keeper.Lock);
    if (now != TKeptClaim::Held || !keeper.Current)
        return now;
    std::lock_guard stateLock(keeper.Current->Lock);
    *text = keeper.Current->SureText;
    *sureAt = keeper.Current->SureAt;
    return now;
}

bool ClaimKeeperLost(TGuardMarker *holder)
{
    const TKeptClaim now = KeptClaimNow(holder);
    return now == TKeptClaim::Lost || now == TKeptClaim::LeaseOut;
}
