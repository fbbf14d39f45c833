#pragma once

// Who holds a statement, as this run judges a row read fresh from the service: the row's claim
// text, what this run itself wrote there (made sure of, answered in time, or a write whose answer
// failed), how long this run has seen that very text unchanged (its sightings, by its own monotonic
// clock), and the notes of this installation's runs on this computer (an ended run's claim is
// left by no one only while it is the text that run last wrote there). The rule itself is
// JudgeClaim (uPostingMarker.h); this unit gathers what it is judged from and keeps the sightings.
//
// A claim text of this very run that it wrote without an answer in time (refused, answered late,
// or not answered: it may have landed at any time, also over another run's claim) is never this
// run's sure claim: the claim is made again, and, as when a claim seen stale is taken over, the
// duplicate guard looks in QuickBooks before the first line.
//
// A row that carries the record of a run's end (a program that ended and let go of its claims, see
// uPostingMarker.h) makes every claim of that run this run sees from then on, on any row, a claim
// of no program that runs: taken over at once, the duplicate guard looking in QuickBooks first.
//
// Any thread.

#include "data/claim/uClaimService.h"
#include "data/uPostingMarker.h"

#include <QString>

// What a claim found and did.
struct [[nodiscard]] TPostingClaim
{
    TClaimState State = TClaimState::Free;
    // Held: the other computer's claim as the service holds it.
    TGuardMarker Holder;
    // The claim went to the service and was read back as this computer's.
    bool Confirmed = false;
    // The marker of the loaded copy (which the review's duplicate guard read) said a posting began
    // and never finished.
    bool LoadedUnfinished = false;
    // The task row on the service (not Valid when the task is no server row); the keeper renews there.
    TTaskRowRef Row;
    // This run's claim as written (empty when none was made), and its text.
    TGuardMarker Claim;
    QString ClaimText;
    // Stale: the row carried a claim of this run from a write whose answer failed (it may have
    // landed over another's claim).
    bool OwnUnsureWrite = false;
    // Held by another run of this installation: this program before a restart, or a copy of this
    // data folder on another computer.
    bool HolderSharesFolder = false;
    // Held by another program of this installation that runs on this computer now.
    bool HolderLiveHere = false;
    // Held by a run of this installation noted here in an earlier boot (before a restart).
    bool HolderBeforeRestart = false;
    // Stale: the holder was an earlier run of this installation on this computer whose program ended.
    bool HolderEarlierRunHere = false;
    // Stale: the holder's program recorded its end on a row this run read.
    bool HolderRunEnded = false;
    // Held: how long this computer has seen the holder's claim unchanged.
    qint64 HolderSeenMs = 0;
    // Gone: the service's row shows the statement done (else the service no longer has the row).
    bool GoneDone = false;
    // Unsure: what the service answered instead of the claim's answer.
    QString Why;
    // Written and not read back yet: ConfirmPostingClaim reads it back. The claim's read before the
    // write and the write's answer, by ClaimTicks.
    bool Pending = false;
    qint64 ReadAt = 0;
    qint64 WrittenAt = 0;
    // What the row held before this run's first claim on it (never a claim of this run).
    QString Before;
    // Not Pending: a write of ClaimText was sent and not answered as it must (refused, late, no
    // answer), so it may stand on the row; it is let go as a Pending claim is.
    bool MayStand = false;

    bool PostHere() const
    {
        return State != TClaimState::Held && State != TClaimState::Gone && State != TClaimState::Unsure;
    }
};

// Judges the claim text log (trimmed) of the row of key as this run of the installation of dataDir
// sees it now, into claim: State and, when held, the holder's items; the sighting of log starts or
// goes on.
void JudgeClaimRow(const QString &dataDir, const QString &key, const QString &log, qint64 staleMs, TPostingClaim &claim);

// How long this run has seen text unchanged on the row of key (0 when it is new to it; the sighting
// starts then).
qint64 ClaimSeenUnchangedMs(const QString &key, const QString &text);
// This run made sure of its claim text on the row of key (a claim or a renewal read back), or lost it.
void NoteOwnClaim(const QString &key, const QString &text);
void ForgetOwnClaim(const QString &key);
// This run wrote text to the row of key, answered within the write limit (inTime) or not (too slow,
// refused, or not answered yet: the write may land at any time). A text first noted here is also
// noted with this run's note (NoteRunClaimWrite), before it is sent.
void NoteOwnClaimWrite(const QString &key, const QString &text, bool inTime);
// When the last write of this run to the row of key that was not answered in time was sent
// (ClaimTicks); 0 when every one was (or none was made, or the row's claim was let go or lost).
qint64 LastWriteNotAnsweredAt(const QString &key);
// When this run last sent a claim write to the row of key (ClaimTicks); 0 when none since the
// row's claim was let go or lost.
qint64 LastClaimWriteSentAt(const QString &key);
// What a claim of this run written over seen (the row of key read fresh) gives back when it is let
// go: seen, which is noted as what the row held before this run; or, when seen is itself an
// unfinished claim of this run (a write ahead, one whose answer failed, a renewal), what the row
// held before this run's first claim there (empty when this run never saw it).
QString HeldBeforeThisRun(const QString &dataDir, const QString &key, const QString &seen);
// The row of key read with log: an unfinished claim there is seen (its sighting starts or goes on),
// a record of a run's end is noted.
void SeeClaim(const QString &key, const QString &log);
// This run is ending and records its end on the rows it lets go: from now on it makes no claim.
void NoteThisRunEnds();
bool ThisRunEnds();
// For tests whose program goes on after its end (the end's hook raises): it claims again.
void ForgetThisRunEndsForTests();
// Whether marker is an unfinished claim of a run whose end this run saw recorded.
bool ClaimOfEndedRun(const TGuardMarker &marker);
// Whether this run saw a claim or a record of another run on the row of key (a write of it may
// still land there).
bool AnotherRunSeenOn(const QString &key);
