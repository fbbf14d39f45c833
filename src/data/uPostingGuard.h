#pragma once

// The duplicate-guard switch and the posting marker.
//
// Before a statement's lines go to QuickBooks a posting marker (see uPostingMarker.h) is left on
// the task's TRANSACTIONS_LOG on the service, so every workstation sees that the posting began,
// and in a marker file in the data folder (posting/<unique id>.txt). After an interrupted send the
// duplicate guard of posting finds the marker and reads what QuickBooks already holds before
// anything is posted again.
//
// The marker is this computer's claim on the statement: the task row is read fresh from the
// service, the claim written as an edit of that one member and read back. A statement another
// computer claimed and still posts is not posted here; a claim left by a computer that stopped is
// taken over. When the service cannot be asked, the marker is advisory as before: failing to write
// it never stops posting.
//
// All of this, and the atomic writing of the work-state files, hangs on one switch: DuplicateGuard
// in section [Posting] of the data folder's tavrel.ini, on unless the file turns it off.
//
// Thread: the GUI thread (the task table belongs to it); DupGuardOn may be asked from any thread.

#include "data/uPostingMarker.h"

#include <QJsonObject>
#include <QString>

struct TStatementContext;

// What MarkPostingStarted found and did.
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
    // The service's row path of the task (empty when the task is no server row); the keeper renews there.
    QString RowPath;
    // This computer's claim as written (empty when none was made).
    TGuardMarker Claim;

    bool PostHere() const { return State != TClaimState::Held; }
};

// The task row at rowPath as the service holds it now (one row read); raises the bridge error, or
// EDatabaseError when the answer is no row.
QJsonObject ReadTaskRow(const QString &rowPath);
// The TRANSACTIONS_LOG of a task row from the service, trimmed.
QString TaskRowLog(const QJsonObject &row);
// Writes the claim to the task at rowPath: an edit of TRANSACTIONS_LOG alone, so nothing else of
// the row is written from this computer's copy. Raises the bridge error.
void WriteTaskClaim(const QString &rowPath, const QString &marker);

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
    // Claims the current task for this computer (guard on). The task's TRANSACTIONS_LOG is read
    // fresh from the service (the loaded copy when the task is no server row or the read fails).
    // Another computer's unfinished claim renewed within staleMs: nothing is written, the claim is
    // Held. Otherwise the claim names this computer, keeping the first start of an unfinished
    // marker so it survives a resume or a take-over, and goes to the marker file (errors ignored)
    // and to the task: an edit of that member alone, read back (another computer's claim read back
    // makes it Held), and the loaded copy follows. A failed write is logged as WARN DUPGUARD and
    // posting goes on. Never raises.
    TPostingClaim MarkPostingStarted(qint64 staleMs);
    // Who holds the current task now, read as MarkPostingStarted reads it, without claiming it:
    // State and Holder (and RowPath, LoadedUnfinished) of the claim it would meet. Never raises.
    TPostingClaim LookAtClaim(qint64 staleMs) const;
    // Deletes the current task's marker file and the pre-post copy (guard on); never raises.
    void ClearPostingMarker();

private:
    TStatementContext &C;
};
