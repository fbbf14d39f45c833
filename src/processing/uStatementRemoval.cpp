/*
 * Takes a statement out before posting along three paths, which differ in the table they start
 * from. A waiting file is deleted from Table_Send2Server, a queued statement is looked up by ID in
 * Table_Queue, and one under review is found by unique id in Table_Completed. Deletes on the last
 * two go through DeleteWithReason, and the related tables are then refreshed so that counts and
 * grids agree. Failures of the removal itself are written to the server log and shown on a card,
 * while failed refreshes are only logged and do not change the outcome.
 */
#include "uStatementRemoval.h"

#include "uDashboard.h"
#include "posting/uPostingRoutines.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>

#include <memory>
#include <typeinfo>

namespace {

// A function-local static is built on first use, so the hook can be set or asked for at any point
// of startup. The reference lets the setter and the readers share one object.
TPostingNoteHook &NoteHook()
{
    static TPostingNoteHook hook;
    return hook;
}

const QString kNotRemovedTitle = QStringLiteral("The statement wasn't removed");
const QString kNotRemovedBody = QStringLiteral("The statement is still in the queue. It is safe to try again.");

// A null or closed table is skipped. Failures are logged under the caller's label and go no
// further, because a stale view must not turn a finished removal into a failed one.
void Refresh(TMemTable *table, const char *where)
{
    try {
        if (table && table->Active())
            table->Refresh();
    } catch (const std::exception &) {
        LogSwallowed(where);
    }
}

// Cancel runs only when an edit or insert is pending; in browse state there is nothing to drop.
void CancelEdit(TMemTable *table)
{
    try {
        if (table && table->Active() && table->State() != dsBrowse)
            table->Cancel();
    } catch (const std::exception &) {
        LogSwallowed("uStatementRemoval: cancel");
    }
}

// Deletes the current row of the table with the withdraw reason set; the reason is cleared on
// every path.
void DeleteWithReason(TMemTable &table, const QString &reason)
{
    // Runs before the reason is set, so an exception here leaves no reason behind.
    LoadStationIdentity();
    SetBridgeWithdrawReason(reason);
    try {
        table.Delete();
    } catch (...) {
        // The reason is not tied to a table or row. Left set after a failed delete, it would still
        // be there for a later, unrelated one.
        SetBridgeWithdrawReason(QString());
        throw;
    }
    SetBridgeWithdrawReason(QString());
}

// Counts from Table_Completed, not Table_Queue; the review uses it for its stop note.
int QueuedCount(TDataModule1 &dm)
{
    return QueuedStatementCount(dm.Table_Completed);
}

} // namespace

// An empty hook is allowed and brings back the output to the Activity window.
void SetPostingNoteHook(TPostingNoteHook hook)
{
    NoteHook() = std::move(hook);
}

bool PostingNoteHookSet()
{
    return bool(NoteHook());
}

// With a hook set, the Activity window gets nothing, even when the hook throws: that is logged and
// the note is dropped, so the caller's removal still counts as done.
void ShowPostingNote(QWidget *anchor, const QString &title, const QString &line)
{
    try {
        if (NoteHook()) {
            NoteHook()(anchor, title, line);
            return;
        }
    } catch (const std::exception &) {
        LogSwallowed("uStatementRemoval: posting note");
        return;
    }
    CommAddBoldLine(title);
    CommAddLine(line);
}

bool SentMomentAgo(TfDashboard &dash, const QString &uniqueId)
{
    try {
        TMemTable *completed = dash.Data()->Table_Completed;
        // Without this check an empty id would match the first row whose UNIQUE_ID is blank.
        if (uniqueId.isEmpty() || !completed->Active())
            return false;
        // The search moves a cloned cursor, so the current row of Table_Completed, which other
        // code may be working on, stays where it is.
        TMemTable cursor;
        cursor.CloneCursor(*completed);
        const TTaskFields f(cursor);
        // The first matching row decides. Only the row's value is trimmed, so callers must pass an
        // id that is already trimmed.
        for (cursor.First(); !cursor.Eof(); cursor.Next())
            if (f.UniqueId.AsString().trimmed() == uniqueId)
                return !f.PartnerReceivedFile.IsNull();
    } catch (const std::exception &) {
        LogSwallowed("uStatementRemoval: SentMomentAgo");
    }
    return false;
}

int WithdrawQueuedStatement(TfDashboard &dash, qint64 id, const QString &from)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &queue = *dm.Table_Queue;
    // The order matters: a pending edit is dropped, the rows are refreshed, and only then is the
    // ID looked up, so the choice between deleting and requesting rests on the latest row that
    // could be fetched.
    CancelEdit(&queue);
    Refresh(&queue, "uStatementRemoval: queue refresh");
    // A closed queue gives the same result as a missing row.
    if (!queue.Active() || !queue.Locate(QStringLiteral("ID"), id))
        return wrAlreadyGone;
    const TTaskFields f(queue);
    // Copied before the row is changed, because f reads whatever row is current at the time.
    const QString clientId = f.ClientId.AsString().trimmed();
    const QString account = f.AccountName.AsString().trimmed();
    const QString client = f.ClientIdName.AsString().trimmed();
    int result = wrNotRemoved;
    try {
        // A filled FileConverted leads to the direct delete; a null one leads to the request.
        if (!f.FileConverted.IsNull()) {
            // A running send blocks only the direct delete; a removal request below is still
            // accepted. Nothing has been changed yet, so returning here leaves the row as it was.
            if (dash.Posting.Run.Busy) {
                InformCard(QStringLiteral("Not while sending"), QString(),
                           QStringLiteral("Tavrel is sending to QuickBooks right now.\r\n\r\nRemove the statement once the send is done."),
                           QStringLiteral("Got it"));
                return wrNotRemoved;
            }
            // For example, "from-dashboard" gives the reason "removed-from-dashboard".
            DeleteWithReason(queue, QStringLiteral("removed-") + from);
            result = wrDeleted;
        } else {
            queue.Edit();
            f.DeleteRequest.SetAsInteger(1);
            queue.Post();
            // Logged after Post, so a post that throws leaves no "withdrawn" entry.
            const QJsonObject details{{QStringLiteral("task_id"), id}, {QStringLiteral("client_id"), clientId},
                                      {QStringLiteral("client"), client}, {QStringLiteral("account"), account},
                                      {QStringLiteral("reason"), QStringLiteral("delete_request")},
                                      {QStringLiteral("from"), from}};
            ActLog(QStringLiteral("STATEMENT"), QStringLiteral("withdrawn"), account,
                   QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)), QStringLiteral("ok"), -1);
            result = wrRequested;
        }
    } catch (const std::exception &e) {
        // A Post that failed can leave the row in edit state; cancelling drops the unposted
        // DELETE_REQUEST.
        CancelEdit(&queue);
        ServerLog(QStringLiteral("WARN"), QStringLiteral("REMOVED"),
                  QStringLiteral("statement could not be removed (%1): %2: %3").arg(from, ErrorTypeName(e), ErrorMessage(e)),
                  QStringLiteral("id=%1").arg(id));
        InformCard(kNotRemovedTitle, QString(), kNotRemovedBody, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        return wrNotRemoved;
    }
    // Table_Queue took the change itself; these two are separate tables and have to be refreshed.
    Refresh(dm.Table_Completed, "uStatementRemoval: completed refresh");
    Refresh(dm.Table_Tasks, "uStatementRemoval: tasks refresh");
    return result;
}

void Delete_RequestClick(TfDashboard &dash)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &queue = *dm.Table_Queue;
    if (!queue.Active() || queue.IsEmpty()) {
        InformCard(QStringLiteral("No pending tasks"), QString(),
                   QStringLiteral("There is nothing waiting in the queue right now."), QStringLiteral("Got it"));
        return;
    }
    const TTaskFields f(queue);
    const QString client = f.ClientIdName.AsString().trimmed();
    QString account = f.AccountName.AsString().trimmed();
    if (account.isEmpty())
        account = QStringLiteral("This statement");
    const QString uid = f.UniqueId.AsString().trimmed();
    // Checked before the confirmation, which promises that nothing from the statement is sent to
    // QuickBooks; that would be untrue for one already posted.
    if (SentMomentAgo(dash, uid)) {
        const QString title = QStringLiteral("This statement is already in QuickBooks");
        const QString body = QStringLiteral("The %1 statement was sent to QuickBooks a moment ago.\r\n\r\n"
                                            "It leaves this list by itself in a few seconds.").arg(account);
        InformCard(title, client, body, QStringLiteral("OK"), CardIconFor(title, client, body));
        return;
    }
    // The month only adds detail. When the lookup fails it stays empty and the text leaves it out:
    // "The Checking statement leaves the queue...".
    QString month;
    try {
        month = dash.QueueLinesMonth(uid, false);
    } catch (const std::exception &) {
        LogSwallowed("uStatementRemoval: month");
    }
    const QString body = QStringLiteral("The ") + account + QStringLiteral(" statement")
                         + (month.isEmpty() ? QString() : QStringLiteral(" of ") + month)
                         + QStringLiteral(" leaves the queue, and nothing from it is sent to QuickBooks.\r\n\r\n"
                                          "To read it again later, send the file again.");
    if (!ConfirmCard(QStringLiteral("Remove this statement?"), client, body, QStringLiteral("Remove"),
                     QStringLiteral("Keep it"), QString(), AccountFactHtml(account, month), &dash,
                     QStringLiteral("dash_remove_statement")))
        return;
    const qint64 id = f.Id.AsLargeInt();
    QWidget *anchor = dash.Grid_Total_Trans_Dashboard;
    switch (WithdrawQueuedStatement(dash, id, QStringLiteral("from-dashboard"))) {
    case wrDeleted:
        ShowPostingNote(anchor, QStringLiteral("Statement removed"), QStringLiteral("Nothing from it was sent to QuickBooks."));
        // Only needed after a real delete; a requested removal leaves the row in the queue for
        // now.
        dash.ClearLinesWhenQueueEmpty();
        return;
    case wrRequested:
        ShowPostingNote(anchor, QStringLiteral("Removal requested"), QStringLiteral("The Tavrel service removes it in a moment."));
        return;
    case wrAlreadyGone:
        ShowPostingNote(anchor, QStringLiteral("Already gone"), QStringLiteral("It is no longer in the queue."));
        return;
    // wrNotRemoved needs no note, since WithdrawQueuedStatement has already shown a card
    // explaining it.
    default:
        return;
    }
}

bool RemoveStatementInReview(TfDashboard &dash, const QString &uniqueId)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &completed = *dm.Table_Completed;
    // Tested before Locate, so the cursor does not move when the review already stands on this
    // statement. As in SentMomentAgo, uniqueId must come in trimmed.
    const auto currentIs = [&completed, &uniqueId] {
        return !completed.IsEmpty() && completed.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed() == uniqueId;
    };
    bool found = false;
    try {
        found = !uniqueId.isEmpty() && completed.Active()
                && (currentIs() || completed.Locate(QStringLiteral("UNIQUE_ID"), uniqueId));
    } catch (const std::exception &) {
        LogSwallowed("uStatementRemoval: locate in review");
    }
    if (!found) {
        CommAddLine(QString());
        CommAddLine(QStringLiteral("The statement was not found in the queue, nothing was removed."));
        dash.Posting.Run.StopNote = QStringLiteral("Posting stopped. Nothing was removed and ")
                               + StillQueuedText(QueuedCount(dm), false) + QStringLiteral(".");
        return false;
    }
    // Read now because the log line below needs it after the row is gone.
    const QString clientId = completed.FieldByName(QStringLiteral("CLIENT_ID")).AsString().trimmed();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Removing this statement from the queue..."));
    // Lets the "Removing" line be painted before the delete starts.
    PumpPaintMessages();
    try {
        CancelEdit(&completed);
        DeleteWithReason(completed, QStringLiteral("removed-in-review"));
    } catch (const std::exception &e) {
        CommAddLine(QStringLiteral("Could not remove it."));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("REMOVED"),
                  QStringLiteral("statement could not be removed in the review: %1: %2").arg(ErrorTypeName(e), ErrorMessage(e)),
                  QStringLiteral("uid=") + uniqueId);
        InformCard(kNotRemovedTitle, QString(), kNotRemovedBody, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
        dash.Posting.Run.StopNote = QStringLiteral("Posting stopped. The statement could not be removed and is still queued, it is safe to try again.");
        return false;
    }
    // Must come before the emptiness test below, which would otherwise still see the removed
    // statement in Table_Queue.
    Refresh(dm.Table_Queue, "uStatementRemoval: queue refresh");
    Refresh(dm.Table_Tasks, "uStatementRemoval: tasks refresh");
    Refresh(&completed, "uStatementRemoval: completed refresh");
    dash.ShowCounts();
    CommAddLine(QStringLiteral("Removed. Nothing from it was sent."));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("REMOVED"), QStringLiteral("statement removed from the queue in the review"),
              QStringLiteral("uid=") + uniqueId + QStringLiteral(" client=") + clientId);
    const bool queueEmpty = dm.Table_Queue->Active() && dm.Table_Queue->IsEmpty();
    dash.Posting.Run.StopNote = queueEmpty
                               ? QStringLiteral("The statement was removed from the queue. Nothing else is waiting to be sent.")
                               : QStringLiteral("The statement was removed from the queue. The other statements are still queued.");
    dash.ClearLinesWhenQueueEmpty();
    return true;
}

// The batch state below is worked out again on every path, including an empty list or a failed
// delete.
void R1Click(TfDashboard &dash)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &waiting = *dm.Table_Send2Server;
    try {
        if (!waiting.Active() || waiting.IsEmpty())
            InformCard(QStringLiteral("No pending tasks"), QString(),
                       QStringLiteral("There is nothing waiting in the queue right now."), QStringLiteral("Got it"));
        else
            waiting.Delete();
    } catch (const std::exception &e) {
        CancelEdit(&waiting);
        ServerLog(QStringLiteral("WARN"), QStringLiteral("REMOVED"),
                  QStringLiteral("waiting file could not be removed: %1: %2").arg(ErrorTypeName(e), ErrorMessage(e)));
        InformCard(kNotRemovedTitle, QString(), kNotRemovedBody, QStringLiteral("Got it"), QStringLiteral("TVWARN"));
    }
    dash.ShowCounts();
    // Rebuilt from the remaining rows, since the removed file may have been the only CSV. With
    // a.csv and b.pdf waiting, removing a.csv leaves the flag false; the extension's case is
    // ignored, so A.CSV counts too.
    dash.CurrentBatchHasCSV = false;
    if (waiting.Active()) {
        const TField &file = TSendQueueFields(waiting).PdfFile;
        for (waiting.First(); !waiting.Eof(); waiting.Next()) {
            if (QFileInfo(file.AsString()).suffix().compare(
                    QLatin1String("csv"), Qt::CaseInsensitive) == 0) {
                dash.CurrentBatchHasCSV = true;
                break;
            }
        }
        // The scan moved the cursor, possibly past the end; it goes to the first row, not back to
        // the earlier one.
        waiting.First();
    }
    dash.Chk_Beta->setEnabled(true);
    // Brings the box back in line with FAdvReadWanted, and leaves it alone when they already
    // agree.
    if (dash.Chk_Beta->isChecked() != dash.FAdvReadWanted)
        dash.SetAdvancedReadBox(dash.FAdvReadWanted);
}
