#pragma once

// The duplicate guard of posting: before a statement whose earlier send stopped is sent again, the
// lines QuickBooks Desktop already holds in the destination account are unticked, and the lines of
// a journal entry that never arrived are ticked again (GuardReconcile), while the duplicate guard
// is on. QuickBooks Online posts carry a request id made from the statement and the line
// (QBORequestIdFor), so QuickBooks Online itself answers a repeated post with what it made the
// first time; those ids are made whatever the guard's switch says.
//
// GUI thread (the lines table and the window's kit objects belong to it).

#include <QString>

class TPostingSession;
class TQBOReqIndex;

// 0: nothing to do or nothing found; 1: ticks changed; 2: the check could not be made (the id of
// the statement goes to Guard.BlockedUid and Guard.Fails counts up).
int GuardReconcile(TPostingSession &session, bool atPosting);

// The request id of one QuickBooks Online post. With an index of the statement's lines that holds
// as many lines as the lines table, the occurrence count comes from it; otherwise from a walk of
// the lines. Empty when it cannot be made (the statement has no unique id, the lines cannot be
// read), with *whyNot the sentence that tells the user the transaction was not sent.
QString QBORequestIdFor(TPostingSession &session, const QString &date, const QString &description, const QString &total,
                        bool isCheck, const TQBOReqIndex *index = nullptr, QString *whyNot = nullptr);
// The same, from the parts (the key's occurrence n given): MD5 of uid|date|CHECK or description|total|n
// in the 8-4-4-4-12 form.
QString QBORequestIdOf(const QString &uniqueId, const QString &normalDate, const QString &description,
                       const QString &total, bool isCheck, int n);

// The current task's posting marker says started and not done (the task row, else the marker file).
bool GuardMarkerStartedNotDone(TPostingSession &session);
