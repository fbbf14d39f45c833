#include "data/claim/uClaimJudge.h"

#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <mutex>

namespace {

struct TSighting
{
    QString Text;
    qint64 Since = 0;
};

std::mutex gJudgeLock;
QHash<QString, TSighting> gSightings;   // row key -> the claim text seen there and since when
QHash<QString, QString> gOwnClaims;     // row key -> the claim text this run made sure of
// One claim text this run wrote on a row: answered within the limit (it reached the service before
// its answer) or not (it may land at any time), and when it was first sent.
struct TOwnWrite
{
    bool InTime = false;
    qint64 SentAt = 0;
};
// row key -> the claim texts this run wrote there
QHash<QString, QHash<QString, TOwnWrite>> gOwnWrites;
// row key -> what the row held before this run's first claim on it (never a claim of this run)
QHash<QString, QString> gHeldBefore;
// "<installation>/<run>" of the runs whose end this run saw recorded
QSet<QString> gEndedRuns;
// row keys on which this run saw another run's claim or record
QSet<QString> gOthersSeen;

// Notes what log says of other runs: a record of an end, another run's claim on the row of key.
void NoteOtherRuns(const QString &key, const TGuardMarker &marker)
{
    const QString run = RunId();
    std::lock_guard lock(gJudgeLock);
    if (!marker.Ended.isEmpty())
        gEndedRuns.insert(marker.Ended);
    if ((!marker.Ended.isEmpty() && !marker.Ended.endsWith(QLatin1Char('/') + run))
        || (marker.Valid && !marker.Done && marker.Run != run))
        gOthersSeen.insert(key);
}

// This run wrote text on the row of key within the write limit, or made sure of it.
bool OwnClaimInTime(const QString &key, const QString &text)
{
    std::lock_guard lock(gJudgeLock);
    return gOwnClaims.value(key) == text || gOwnWrites.value(key).value(text).InTime;
}

} // namespace

void JudgeClaimRow(const QString &dataDir, const QString &key, const QString &log, qint64 staleMs, TPostingClaim &claim)
{
    const TGuardMarker marker = ParsePostingMarker(log);
    const QString inst = InstallationId(dataDir);
    const QString run = RunId();
    const bool ownInTime = OwnClaimInTime(key, log);
    const bool sharesFolder = marker.Valid && !marker.Done && marker.Inst == inst && !marker.Run.isEmpty() && marker.Run != run;
    const TRunHere earlier = sharesFolder ? EarlierRunHere(dataDir, marker.Run) : TRunHere::Unknown;
    // An ended run here left its claim as it last wrote it: one renewed since was written by a
    // program that runs (a copy of this folder whose note went wrong), another claimant.
    const bool endedHere = earlier == TRunHere::Gone && RunLastWroteClaim(dataDir, marker.Run, key, log);
    const qint64 seen = marker.Valid && !marker.Done ? ClaimSeenUnchangedMs(key, log) : 0;
    NoteOtherRuns(key, marker);
    claim.OwnUnsureWrite = marker.Valid && !marker.Done && !ownInTime && ClaimOfRun(marker, inst, run);
    claim.HolderRunEnded = false;
    if (claim.OwnUnsureWrite) {
        // Only this run writes its own claims: the row holds a write of this run whose answer
        // failed. Taken as a claim not seen to expire: made again, QuickBooks looked in first.
        claim.State = TClaimState::Stale;
        claim.HolderEarlierRunHere = false;
        return;
    }
    if (!ownInTime && ClaimOfEndedRun(marker)) {
        // Its program ended and said so: a write of it stored late, held by nobody.
        claim.State = TClaimState::Stale;
        claim.HolderEarlierRunHere = false;
        claim.HolderRunEnded = true;
        return;
    }
    claim.State = JudgeClaim(marker, inst, run, ownInTime, endedHere, seen, staleMs);
    claim.HolderEarlierRunHere = claim.State == TClaimState::Stale && endedHere;
    if (claim.State != TClaimState::Held)
        return;
    claim.Holder = marker;
    claim.HolderSharesFolder = sharesFolder;
    claim.HolderLiveHere = earlier == TRunHere::Alive;
    claim.HolderBeforeRestart = sharesFolder && earlier == TRunHere::Unknown && RunNotedInAnotherBoot(dataDir, marker.Run);
    claim.HolderSeenMs = seen;
}

qint64 ClaimSeenUnchangedMs(const QString &key, const QString &text)
{
    const qint64 now = ClaimTicks();
    std::lock_guard lock(gJudgeLock);
    auto at = gSightings.find(key);
    if (at == gSightings.end() || at->Text != text) {
        gSightings.insert(key, TSighting{text, now});
        return 0;
    }
    return now - at->Since;
}

void NoteOwnClaim(const QString &key, const QString &text)
{
    std::lock_guard lock(gJudgeLock);
    gOwnClaims.insert(key, text);
}

void ForgetOwnClaim(const QString &key)
{
    std::lock_guard lock(gJudgeLock);
    gOwnClaims.remove(key);
    gOwnWrites.remove(key);
}

void NoteOwnClaimWrite(const QString &key, const QString &text, bool inTime)
{
    const qint64 now = ClaimTicks();
    bool first = false;
    {
        std::lock_guard lock(gJudgeLock);
        TOwnWrite &write = gOwnWrites[key][text];
        write.InTime = inTime;
        first = write.SentAt == 0;
        if (first)
            write.SentAt = now;
    }
    // Kept with this run's note before it goes out, so that a later run here knows it for the
    // last claim of this run when this program ends without letting go (killed, a crash).
    if (first)
        NoteRunClaimWrite(key, text);
}

qint64 LastWriteNotAnsweredAt(const QString &key)
{
    std::lock_guard lock(gJudgeLock);
    qint64 last = 0;
    for (const TOwnWrite &write : gOwnWrites.value(key))
        if (!write.InTime)
            last = qMax(last, write.SentAt);
    return last;
}

qint64 LastClaimWriteSentAt(const QString &key)
{
    std::lock_guard lock(gJudgeLock);
    qint64 last = 0;
    for (const TOwnWrite &write : gOwnWrites.value(key))
        last = qMax(last, write.SentAt);
    return last;
}

QString HeldBeforeThisRun(const QString &dataDir, const QString &key, const QString &seen)
{
    const TGuardMarker marker = ParsePostingMarker(seen);
    const bool ours = marker.Valid && !marker.Done && ClaimOfRun(marker, InstallationId(dataDir), RunId());
    std::lock_guard lock(gJudgeLock);
    if (ours)
        return gHeldBefore.value(key);
    gHeldBefore.insert(key, seen);
    return seen;
}

void SeeClaim(const QString &key, const QString &log)
{
    const TGuardMarker marker = ParsePostingMarker(log);
    NoteOtherRuns(key, marker);
    if (marker.Valid && !marker.Done)
        ClaimSeenUnchangedMs(key, log);
}

namespace {

std::atomic<bool> gThisRunEnds{false};

} // namespace

void NoteThisRunEnds() { gThisRunEnds = true; }

void ForgetThisRunEndsForTests() { gThisRunEnds = false; }

bool ThisRunEnds() { return gThisRunEnds; }

bool ClaimOfEndedRun(const TGuardMarker &marker)
{
    if (!marker.Valid || marker.Done || marker.Inst.isEmpty() || marker.Run.isEmpty() || marker.Run == RunId())
        return false;
    std::lock_guard lock(gJudgeLock);
    return gEndedRuns.contains(RunEndedName(marker.Inst, marker.Run));
}

bool AnotherRunSeenOn(const QString &key)
{
    std::lock_guard lock(gJudgeLock);
    return gOthersSeen.contains(key);
}
