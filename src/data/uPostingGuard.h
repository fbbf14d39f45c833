#pragma once

// The duplicate-guard switch and the posting marker.
//
// Before a statement's lines go to QuickBooks a posting marker (see uPostingMarker.h) is left on
// the task's TRANSACTIONS_LOG on the service, so every workstation sees that the posting began,
// and in a marker file in the data folder (posting/<unique id>.txt). After an interrupted send the
// duplicate guard of posting finds the marker and reads what QuickBooks already holds before
// anything is posted again. The marker is advisory: failing to write it never stops posting.
//
// All of this, and the atomic writing of the work-state files, hangs on one switch: DuplicateGuard
// in section [Posting] of the data folder's tavrel.ini, on unless the file turns it off.
//
// Thread: the GUI thread (the task table belongs to it); DupGuardOn may be asked from any thread.

#include <QString>

struct TStatementContext;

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
    // Leaves the marker for the current task (guard on): a valid unfinished marker on the task is
    // kept so the first start time survives a resume; otherwise a new one. Written to the marker
    // file (errors ignored) and, when it differs, to the task's TRANSACTIONS_LOG (a failure is
    // logged as WARN DUPGUARD and the row's edit cancelled). Never raises.
    void MarkPostingStarted();
    // Deletes the current task's marker file and the pre-post copy (guard on); never raises.
    void ClearPostingMarker();

private:
    TStatementContext &C;
};
