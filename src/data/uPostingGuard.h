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
// it still carries this run's claim. Of several runs that claim at once, the one whose write the
// service took last is the one every other reads back, so one posts. A write slower than that
// counts as not made and the row is read again. Another run's claim holds until this computer has
// seen it unchanged for the stale time by its own monotonic clock; a statement no longer in the
// service's queue is not posted here. When the service cannot be asked, the marker is advisory as
// before: failing to write it never stops posting.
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
    QString RowPath;
    qint64 Id = 0;
    QString Key;   // the row's name in this run's sightings: resource and ID

    bool Valid() const { return Id > 0 && !ReadPath.isEmpty(); }
};

// What MarkPostingStarted found and did.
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
    // Held by this run's own claim, whose write reached the service too slowly to be sure of it.
    bool OwnSlowClaim = false;
    // Held by another run of this installation: this program before a restart, or a copy of this
    // data folder on another computer.
    bool HolderSharesFolder = false;

    bool PostHere() const { return State != TClaimState::Held && State != TClaimState::Gone; }
};

// The task row of ref as the service holds it now: the table's read, the row found by its ID;
// nullopt when the answer does not carry it. Raises the bridge error, or EDatabaseError when the
// answer is no list of rows. Any thread.
std::optional<QJsonObject> ReadTaskRow(const TTaskRowRef &ref);
// The TRANSACTIONS_LOG of a task row from the service, trimmed.
QString TaskRowLog(const QJsonObject &row);
// Writes the claim to the task at rowPath: an edit of TRANSACTIONS_LOG alone, so nothing else of
// the row is written from this computer's copy. Raises the bridge error.
void WriteTaskClaim(const QString &rowPath, const QString &marker);

// The longest a claim write may take, from the read it follows until its answer, and the settling
// time after it (longer than that) before the claim is read back.
qint64 ClaimWriteLimitMs();
qint64 ClaimSettleMs();
// For tests: the two times (negative values put the program's back).
void SetClaimWriteTimesForTests(qint64 writeLimitMs, qint64 settleMs);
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
// The steps of a claim, for tests that force two runs to claim at once: before the fresh read,
// after it decided to write (before the write), after the write's answer (before the settling).
enum class TClaimStep { Read, Write, Written };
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
    // Claims the current task for this run (guard on). The task's TRANSACTIONS_LOG is read fresh
    // from the service (the loaded copy when the task is no server row or the read fails); a task
    // the read does not carry any more is Gone. Another run's unfinished claim not seen unchanged
    // for staleMs: nothing is written, the claim is Held. Otherwise the claim names this run,
    // keeping the first start of an unfinished marker so it survives a resume or a take-over, and
    // goes to the task: an edit of that member alone, then the settling time, then the row read
    // back (another claim read back makes it Held); a write slower than the limit counts as not
    // made and the row is read again. A claim made sure of goes to the marker file (errors
    // ignored) and the loaded copy follows. A failed write is logged as WARN DUPGUARD and posting
    // goes on. Never raises.
    [[nodiscard]] TPostingClaim MarkPostingStarted(qint64 staleMs);
    // Who holds the current task now, read as MarkPostingStarted reads it, without claiming it:
    // State and Holder (and RowPath, LoadedUnfinished) of the claim it would meet. Never raises.
    TPostingClaim LookAtClaim(qint64 staleMs) const;
    // Deletes the current task's marker file and the pre-post copy (guard on); never raises.
    void ClearPostingMarker();

private:
    TStatementContext &C;
};
