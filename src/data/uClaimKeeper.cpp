#include "data/uClaimKeeper.h"

#include "bridge/uMainThreadWait.h"
#include "data/uPostingGuard.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"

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

// One renewal: false when the claim is no longer ours (the keeper ends).
bool Renew(const QString &rowPath, const TGuardMarker &claim)
{
    const TGuardMarker now = ParsePostingMarker(TaskRowLog(ReadTaskRow(rowPath)));
    if (!now.Valid || now.Done || now.Inst != claim.Inst) {
        TKeeper &k = Keeper();
        std::lock_guard lock(k.Lock);
        k.Lost = true;
        k.Holder = now;
        return false;
    }
    const QString marker = MakePostingMarker(claim.User, claim.Machine, claim.Ws, claim.Ver, claim.Started, claim.Inst,
                                             TClock::NowUtc());
    WriteTaskClaim(rowPath, marker);
    return true;
}

void Run(QString rowPath, TGuardMarker claim, qint64 renewMs)
{
    TKeeper &k = Keeper();
    for (;;) {
        {
            std::unique_lock lock(k.Lock);
            if (k.Wake.wait_for(lock, std::chrono::milliseconds(renewMs), [&k] { return k.Stopping; }))
                return;
        }
        try {
            if (!Renew(rowPath, claim))
                return;
        } catch (...) {
            LogSwallowed("uClaimKeeper: renewal");
            // the service did not answer: the next renewal tries again
        }
    }
}

} // namespace

void StartClaimKeeper(const QString &rowPath, const TGuardMarker &claim, qint64 renewMs)
{
    StopClaimKeeper();
    if (rowPath.isEmpty())
        return;
    TKeeper &k = Keeper();
    {
        std::lock_guard lock(k.Lock);
        k.Stopping = false;
        k.Lost = false;
        k.Holder = TGuardMarker();
    }
    k.Thread = std::thread(Run, rowPath, claim, qMax<qint64>(renewMs, 100));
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
