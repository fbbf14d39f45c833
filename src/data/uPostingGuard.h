#pragma once

// The duplicate-guard switch, the posting marker and the claim's steps.
//
// Before a statement's lines go to QuickBooks a posting marker (see uPostingMarker.h) is left on
// the task's TRANSACTIONS_LOG on the service, so every workstation sees that the posting began,
// and in a marker file in the data folder (posting/<unique id>.txt). After an interrupted send the
// duplicate guard of posting finds the marker and reads what QuickBooks already holds before
// anything is posted again.
//
// The marker is this run's claim on the statement (docs/CLAIM.md: the steps, the times and why two
// runs never post one statement at once). The pieces live in data/claim/: the service's read and
// write (uClaimService), the judgement of a row (uClaimJudge), the times (uClaimTimes) and the
// keeper (uClaimKeeper). Here are the claim's two halves, so that its settling time overlaps the
// work before the first line: BeginPostingClaim reads twice and writes, ConfirmPostingClaim waits
// what is left of the settling time and reads back. Nothing is posted on a guess: a read or a
// write of the claim that fails, or is answered with anything but the service's own answer, is
// tried again after growing pauses for a bounded time; then the claim is Unsure and nothing goes
// out. The loaded copy never decides.
//
// All of this, and the atomic writing of the work-state files, hangs on one switch: DuplicateGuard
// in section [Posting] of the data folder's tavrel.ini, on unless the file turns it off.
//
// Thread: the GUI thread (the task table belongs to it); DupGuardOn may be asked from any thread.

#include "data/uPostingMarker.h"

#include "data/claim/uClaimJudge.h"
#include "data/claim/uClaimService.h"
#include "data/claim/uClaimTimes.h"

#include <QString>

#include <vector>

class TMemTable;
struct TStatementContext;

// A task as a claim made ahead of its turn needs it: its row on the service, its unique id and
// whether the loaded copy's marker said a posting began and never finished.
struct TClaimTask
{
    QString Uid;
    TTaskRowRef Row;
    bool LoadedUnfinished = false;
};

// The tasks that tasks' view shows after its current row, in its order (rows of the service only).
// The cursor does not move.
std::vector<TClaimTask> ClaimTasksAfterCurrent(TMemTable &tasks);
// The same for every row of the view.
std::vector<TClaimTask> ClaimTasksOf(TMemTable &tasks);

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
    // staleMs: nothing is written, the claim is Held. Otherwise a second fresh read confirms what
    // the first found (a row that changed between the two is judged again), and the claim names
    // this run, keeping the first start of an unfinished marker so it survives a resume or a
    // take-over, and goes to the task as an edit of that member alone: Pending, to be read back. A
    // write slower than the limit, refused or not answered counts as not made and is tried again
    // with the rest; this run's own claim from such a write found on the row is made again as a
    // claim taken over (Stale, OwnUnsureWrite). Failing reads and writes are tried again
    // (ClaimTriesMs); then the claim is Unsure. A task that is no row of the service gets the
    // marker through the loaded copy and in the marker file, as before the claim. Never raises but
    // the silent abort.
    [[nodiscard]] TPostingClaim BeginPostingClaim(qint64 staleMs);
    // The second half: waits what is left of the settling time since the write's answer, then reads
    // the row back; this claim found there is Confirmed, goes to the marker file (errors ignored)
    // and the loaded copy follows; another run's unfinished claim is Held; a done marker is Gone;
    // anything else (no claim, or another write of this run) is made again, within the tries, and
    // then Unsure. A claim written longer ago than the keeper renews (the work between the halves
    // took long) is made again first. Nothing when the claim is not Pending. Never raises but the
    // silent abort.
    void ConfirmPostingClaim(TPostingClaim &claim, qint64 staleMs);
    // The first half on a task that is not the current one, ahead of its turn (guard on, a row of
    // the service): one try, every call ending by untilTicks (ClaimTicks); whatever does not go as
    // it must leaves the claim not Pending. Nothing when the time has passed. Never raises but the
    // silent abort.
    [[nodiscard]] TPostingClaim BeginPostingClaimAhead(const TClaimTask &task, qint64 staleMs, qint64 untilTicks);
    // The claim read back as text (by the keeper while the user reviewed, or by the second half)
    // after the read at readAt: Confirmed with that text, into the marker file (errors ignored) and
    // the loaded copy.
    void TakeClaimMadeSure(TPostingClaim &claim, const QString &text, qint64 readAt);
    // For tests and benchmarks: the two halves at once, with nothing between them.
    [[nodiscard]] TPostingClaim MarkPostingStarted(qint64 staleMs);
    // A Pending claim whose send stopped before its first line, or one that may stand (its write's
    // answer failed), is let go: the row gets back what it held before this run's claims, when it
    // still carries a claim of this run (read once; nothing written otherwise); as the program ends
    // (programEnds), with the record of this run's end. A write of this run there not answered in
    // time, or a let-go that failed, has the row watched until such a write can no longer land
    // (uClaimLateWrites). Failures are logged. Never raises.
    void LetGoOfPendingClaim(const TPostingClaim &claim, qint64 staleMs, bool programEnds = false);
    // The rows of tasks (a run's, on one table) read fresh at once, in one read of their table: each
    // unfinished claim there is seen from now on, so a claim left by a run that ended is timed from
    // this moment, not from when this run's turn reaches its statement; a record of a program's end
    // on any row of the queue is noted. Quiet: a read that fails sees nothing (each statement's own
    // reads judge it). Never raises but the silent abort.
    void SeeTheRunsClaims(const std::vector<TClaimTask> &tasks, qint64 staleMs) const;
    // Who holds the current task now, read fresh once as the claim reads it, without claiming it:
    // State and Holder (and Row, LoadedUnfinished) of the claim it would meet; Free when the
    // service did not answer (the claim decides then). Never raises.
    TPostingClaim LookAtClaim(qint64 staleMs) const;
    // Deletes the current task's marker file and the pre-post copy (guard on); never raises.
    void ClearPostingMarker();

private:
    // The claim's reads and write on claim.Row (untilTicks 0: with the tries; else once, by then).
    TPostingClaim WriteClaim(TPostingClaim claim, const QString &uid, qint64 staleMs, qint64 untilTicks);

    TStatementContext &C;
};
