#pragma once

// Taking a statement out of the Processing Center before it is posted: a file still waiting to go
// up ("Remove from list"), a statement of the queue ("Remove this statement..."), and the statement
// the user removed in the review. Nothing is ever sent to QuickBooks. A statement the service has
// read is deleted from the service at once; one it is still reading gets DELETE_REQUEST 1 and the
// service removes it itself. Every delete carries a withdraw reason naming where it came from.
//
// GUI thread; the cards go through the UI kit (answered by tests through the card hook).

#include <QString>

#include <functional>

class QWidget;
class TfDashboard;

// What WithdrawQueuedStatement did.
enum TWithdrawResult : int { wrNotRemoved = 0, wrDeleted = 1, wrRequested = 2, wrAlreadyGone = 3 };

// A short note pinned to a control (title and one line), for the removal results and the journal
// sent in parts. Set by the wiring with the rule notes; unset: the note goes to the Activity window.
using TPostingNoteHook = std::function<void(QWidget *anchor, const QString &title, const QString &line)>;
void SetPostingNoteHook(TPostingNoteHook hook);
bool PostingNoteHookSet();
void ShowPostingNote(QWidget *anchor, const QString &title, const QString &line);

// "Remove this statement..." of the queue grid.
void Delete_RequestClick(TfDashboard &dash);
// Removes the queue row with that ID; from: "from-dashboard", "in-advanced-view".
int WithdrawQueuedStatement(TfDashboard &dash, qint64 id, const QString &from);
// The read statement with that unique id carries PARTNER_RECEIVED_FILE; any failure gives false.
bool SentMomentAgo(TfDashboard &dash, const QString &uniqueId);
// The statement removed in the review; sets PostingStopNote in every case; never raises.
[[nodiscard]] bool RemoveStatementInReview(TfDashboard &dash, const QString &uniqueId);
// "Remove from list" of the waiting files.
void R1Click(TfDashboard &dash);
