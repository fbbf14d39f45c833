/*
 * Puts a statement's done marker back when a late claim of the same run has replaced it.
 * KeepDoneMarker queues a check with its due time; one background thread, started by the first
 * check queued, takes the earliest due, reads the row and rewrites the marker if needed. The queue
 * and the end flag share one mutex, released during the row calls.
 */
#include "data/claim/uClaimDoneMarker.h"

#include "data/claim/uClaimJudge.h"
#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"
#include "data/uPostingMarker.h"
#include "platform/uErrors.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TDoneCheck
{
    TTaskRowRef Ref;
    QString Text;
    QString Inst;
    QString Run;
    qint64 Due = 0;   // ClaimTicks
    int TimeoutMs = 0;
};

// The row read in its whole table (a row stamped done has left the queue): a claim of this run on a
// row that shows the statement done gets the done marker back.
void Check(const TDoneCheck &check)
{
    TTaskRowRef all = check.Ref;
    all.ReadPath = check.Ref.AllPath;
    const std::optional<QJsonObject> row = ReadTaskRow(all, check.TimeoutMs);
    if (!row || !TaskRowShowsDone(*row))
        return;
    const QString log = TaskRowLog(*row);
    const TGuardMarker there = ParsePostingMarker(log);
    // An unchanged text, any other done marker or a claim of another run is left as it is.
    if (log == check.Text || there.Done || !ClaimOfRun(there, check.Inst, check.Run))
        return;
    WriteTaskClaim(check.Ref.RowPath, check.Text, check.TimeoutMs);
}

struct TDoneWatch
{
    std::mutex Lock;
    std::condition_variable Wake;
    std::vector<TDoneCheck> Checks;
    bool Ending = false;
    std::thread Thread;

    ~TDoneWatch()
    {
        {
            // Set under the lock, so the thread cannot miss it between testing the flag and going
            // to sleep.
            std::lock_guard lock(Lock);
            Ending = true;
        }
        Wake.notify_all();
        if (Thread.joinable())
            Thread.join();
    }

    void Run()
    {
        std::unique_lock lock(Lock);
        while (!Ending) {
            if (Checks.empty()) {
                Wake.wait(lock, [this] { return Ending || !Checks.empty(); });
                continue;
            }
            const auto next = std::min_element(Checks.begin(), Checks.end(),
                                               [](const TDoneCheck &a, const TDoneCheck &b) { return a.Due < b.Due; });
            if (const qint64 wait = next->Due - ClaimTicks(); wait > 0) {
                // Sleeps at most a second, then picks again: 2500 ms ahead means waits of about
                // 1000, 1000 and 500.
                Wake.wait_for(lock, std::chrono::milliseconds(qMin<qint64>(wait, 1000)));
                continue;
            }
            // Copied and erased before unlocking, since a push_back meanwhile could invalidate the
            // iterator.
            const TDoneCheck check = *next;
            Checks.erase(next);
            lock.unlock();
            // An exception leaving the thread's function would terminate the program.
            try {
                Check(check);
            } catch (...) {
                LogSwallowed("uClaimDoneMarker: the done marker's check");
            }
            lock.lock();
        }
    }
};

TDoneWatch &Watch()
{
    static TDoneWatch watch;
    return watch;
}

} // namespace

void KeepDoneMarker(const TTaskRowRef &ref, const QString &doneText, const QString &inst, qint64 staleMs)
{
    if (!ref.Valid() || doneText.trimmed().isEmpty())
        return;
    const qint64 lastSent = LastWriteNotAnsweredAt(ref.Key);
    if (lastSent <= 0)
        return;
    TDoneWatch &watch = Watch();
    {
        std::lock_guard lock(watch.Lock);
        // Due counts from the send, not from now: sent at 5000 with a 60000 bound gives 65000.
        watch.Checks.push_back(
            TDoneCheck{ref, doneText.trimmed(), inst, RunId(), lastSent + ClaimLateWriteMs(staleMs), ClaimCallTimeoutMs(staleMs)});
        if (!watch.Thread.joinable())
            watch.Thread = std::thread([&watch] { watch.Run(); });
    }
    watch.Wake.notify_all();
}
