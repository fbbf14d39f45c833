#pragma once

// The duplicate-guard switch and the posting marker.
//
// Before a statement's lines go to QuickBooks a posting marker (see uPostingMarker.h) is left on
// the task's TRANSACTIONS_LOG on the service, so every workstation sees that the posting began,
// and in a marker file in the data folder (posting/<unique id>.txt). After an interrupted send the
// duplicate guard of posting finds the marker and reads what QuickBooks already holds before
// anything is posted again.
//
// The marker is this run's claim on the statement. The service has no compare-and-set, so the
// claim is made sound without one: the task's rows are read fresh (the task table's own read, the
// row found by its ID), the claim written as an edit of that one member, and after a settling time
// longer than the longest a claim write may take the row is read back; posting goes on only when
// it still carries this very claim. Of several runs that claim at once, the one whose write the
// service took last is the one every other reads back, so one posts. A write slower than that
// counts as not made and the row is read again. Another run's claim holds until this computer has
// seen it unchanged for the stale time by its own monotonic clock, unless it is an earlier run of
// this installation on this computer whose program has ended (uInstallation's notes of its runs):
// that one is taken over at once. A statement no longer in the service's queue is not posted here.
//
// Nothing is posted on a guess: a read or a write of the claim that fails, or is answered with
// anything but the service's own answer (a row list that carries the row and its TRANSACTIONS_LOG,
// a write the service took), is tried again after growing pauses for a bounded time; then the
// claim is Unsure and nothing goes out. The loaded copy never decides.
//
// The claim comes in two halves so that its settling time overlaps the work before the first line:
// BeginPostingClaim reads and writes, ConfirmPostingClaim waits what is left of the settling time
// and reads back.
//
// All of this, and the atomic writing of the work-state files, hangs on one switch: DuplicateGuard
// in section [Posting] of the data folder's tavrel.ini, on unless the file turns it off.
//
// Thread: the GUI thread (the task table belongs to it); DupGuardOn may be asked from any thread.

#include "data/uPostingMarker.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

struct TStatementContext;

// Where one task row is read and written: the task table's own read (its resource through its
// named filter), the row's ID within it, and the row's write path.
struct TTaskRowRef
{
    QString ReadPath;
    QString AllPath;   // the whole table's read (no filter)
    QString RowPath;
    qint64 Id = 0;
    QString Key;   // the row's name in this run's sightings: resource and ID

    bool Valid() const { return Id > 0 && !ReadPath.isEmpty(); }
};

// What a claim found and did.
struct TPostingClaim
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
    // Held by this run's own claim, whose write reached the service too slowly to be sure of it.
    bool OwnSlowClaim = false;
    // Held by another run of this installation: this program before a restart, or a copy of this
    // data folder on another computer.
    bool HolderSharesFolder = false;
    // Held by another program of this installation that runs on this computer now.
    bool HolderLiveHere = false;
    // Stale: the holder was an earlier run of this installation on this computer whose program ended.
    bool HolderEarlierRunHere = false;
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
    // What the row held before this claim was written over it.
    QString Before;

    bool PostHere() const
    {
        return State != TClaimState::Held && State != TClaimState::Gone && State != TClaimState::Unsure;
    }
};

// The task row of ref as the service holds it now: the table's read, the row found by its ID;
// nullopt when the answer does not carry it. Raises the bridge error, or EDatabaseError when the
// answer is no list of rows. Any thread.
std::optional<QJsonObject> ReadTaskRow(const TTaskRowRef &ref);
// The TRANSACTIONS_LOG of a task row from the service, trimmed (empty when the row has none).
QString TaskRowLog(const QJsonObject &row);
// Whether the row carries the member at all (a null counts: the member is there, empty).
bool TaskRowHasLog(const QJsonObject &row);
// Writes the claim to the task at rowPath: an edit of TRANSACTIONS_LOG alone, so nothing else of
// the row is written from this computer's copy. Raises the bridge error.
void WriteTaskClaim(const QString &rowPath, const QString &marker);

// The longest a claim write may take, from the read it follows until its answer, and the settling
// time after its answer (longer than that) before the claim is read back.
qint64 ClaimWriteLimitMs();
qint64 ClaimSettleMs();
// For tests: the two times (negative values put the program's back). Refused (false, nothing
// changed) when the settling time would not be longer than the write limit.
[[nodiscard]] bool SetClaimWriteTimesForTests(qint64 writeLimitMs, qint64 settleMs);
// The longest the claim's failing reads and writes are tried again, and the first pause between
// two tries (each next one twice as long).
qint64 ClaimTriesMs();
qint64 ClaimFirstPauseMs();
// For tests: the two (negative values put the program's back).
void SetClaimTriesForTests(qint64 triesMs, qint64 firstPauseMs);
// The wall clock the claims of this run write (UTC) and the monotonic clock their sightings and
// renewals are timed by (ms). Any thread.
QDateTime ClaimNowUtc();
qint64 ClaimTicks();
// For tests: the claims' wall clock runs ahead (behind, when negative) of this computer's by ms.
void SetClaimClockAheadForTests(qint64 ms);
// For tests: the claims' monotonic clock moves on by ms at once.
void AdvanceClaimTicksForTests(qint64 ms);
// How long this run has seen text unchanged on the row of key (0 when it is new to it; the sighting
// starts then). Any thread.
qint64 ClaimSeenUnchangedMs(const QString &key, const QString &text);
// This run made sure of its claim text on the row of key (a claim or a renewal read back), or lost it.
void NoteOwnClaim(const QString &key, const QString &text);
void ForgetOwnClaim(const QString &key);
// This run wrote text to the row of key, answered within the write limit (inTime) or not (too slow,
// or refused: the write may still land at any time). Any thread.
void NoteOwnClaimWrite(const QString &key, const QString &text, bool inTime);
// The steps of a claim, for tests that force two runs to claim at once: before the fresh read,
// after it decided to write (before the write), after the write's answer (before the settling),
// before the read back.
enum class TClaimStep { Read, Write, Written, ReadBack };
// For tests: called at each step of MarkPostingStarted (GUI thread); empty: none.
void SetClaimStepHookForTests(std::function<void(TClaimStep)> hook);

// [Posting] DuplicateGuard of <dataDir>/tavrel.ini, read each time; true when absent or when the
// file cannot be read.
bool DupGuardOn(const QString &dataDir);
// [Posting] CleanKeys of the same file, with the same defaults.
bool CleanKeysOn(const QString &dataDir);

// The marker file of a unique id: <dataDir>/posting/<id>.txt, the trimmed id cut down to A-Z, a-z,
// 0-9, "-" and "_"; an id made only of other characters is named from a hash of the raw id.
QString PostingMarkerFile(const QString &dataDir, const QString &uniqueId);

class TPostingGuard
{
public:
    explicit TPostingGuard(TStatementContext &context) : C(context) {}

    bool DupGuardOn() const;
    QString PostingMarkerFile(const QString &uniqueId) const;
    // The first half of the claim on the current task (guard on). The task's row is read fresh
    // from the service; a row the queue does not carry any more is Gone once the whole table shows
    // it done or no longer has it. Another run's unfinished claim not seen unchanged for
    // staleMs: nothing is written, the claim is Held. Otherwise the claim names this run, keeping
    // the first start of an unfinished marker so it survives a resume or a take-over, and goes to
    // the task as an edit of that member alone: Pending, to be read back. A write slower than the
    // limit counts as not made and the row is read again. Failing reads and writes are tried again
    // (ClaimTriesMs); then the claim is Unsure. A task that is no row of the service gets the
    // marker through the loaded copy and in the marker file, as before the claim. Never raises but
    // the silent abort.
    TPostingClaim BeginPostingClaim(qint64 staleMs);
    // The second half: waits what is left of the settling time since the write's answer, then reads
    // the row back; this claim found there is Confirmed, goes to the marker file (errors ignored)
    // and the loaded copy follows; another is Held. A claim written longer ago than the keeper
    // renews (the work between the halves took long) is made again first. Nothing when the claim is
    // not Pending. Never raises but the silent abort.
    void ConfirmPostingClaim(TPostingClaim &claim, qint64 staleMs);
    // For tests and benchmarks: the two halves at once, with nothing between them.
    TPostingClaim MarkPostingStarted(qint64 staleMs);
    // A Pending claim whose send stopped before its first line is let go: the row gets back what it
    // held before, when it still carries this claim (read once; nothing written otherwise). Failures
    // are logged. Never raises.
    void LetGoOfPendingClaim(const TPostingClaim &claim);
    // Who holds the current task now, read fresh once as the claim reads it, without claiming it:
    // State and Holder (and Row, LoadedUnfinished) of the claim it would meet; Free when the
    // service did not answer (the claim decides then). Never raises.
    TPostingClaim LookAtClaim(qint64 staleMs) const;
    // Deletes the current task's marker file and the pre-post copy (guard on); never raises.
    void ClearPostingMarker();

private:
    TStatementContext &C;
};
