#include "posting/uSendLoop.h"
#include "posting/uStatementClaim.h"

#include "bridge/uBridgeStats.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "posting/uPostMarks.h"
#include "data/uClaimKeeper.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uErrors.h"
#include "bridge/uMainThreadWait.h"
#include "posting/uPostingSession.h"
#include "posting/uAutoResume.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "posting/uQBDSend.h"
#include "posting/uReviewHandOff.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "rules/uAdvPosting.h"
#include "data/uDataHooks.h"
#include "posting/uPostingHooks.h"

#include <QFile>
#include <QDateTime>
#include <QScopeGuard>

namespace {


// The four statement views stay still while the lines are read; enabled again also on failure.
class TDataControlsOff
{
public:
    explicit TDataControlsOff(TDataModule1 &dm)
        : FTables{dm.Table_Completed, dm.Table_Queue, dm.Table_Send2Server_NoFilter, dm.Table_Client_Transactions}
    {
        for (TMemTable *t : FTables)
            t->DisableControls();
    }
    ~TDataControlsOff()
    {
        for (TMemTable *t : FTables) {
            if (t->ControlsDisabled())
                t->EnableControls();
        }
    }

private:
    TMemTable *FTables[4];
};

void RefreshQuietly(TMemTable *table)
{
    try {
        if (auto *bridge = dynamic_cast<TTVBridgeTable *>(table))
            bridge->Refresh();
    } catch (...) {
        LogSwallowed("uSendLoop: refresh");
    }
}

void RemoveClientFilter(TDataModule1 &dm)
{
    try {
        dm.Table_Quickbooks->SetFiltered(false);
        dm.Table_Quickbooks->SetFilter(QString());
    } catch (...) {
        LogSwallowed("uSendLoop: client filter");
    }
}

// The send-loop's end of a statement that went in: stamp done, marker done, work state gone.
void FinishStatement(TPostingSession &session, const QString &uid, bool qbo)
{
    TDataModule1 &dm = *session.Data();
    // Nothing the claim's keeper writes may land after the done marker.
    StopClaimKeeper();
    if (session.FJEWork)
        EndJEWork(session);
    QBDTimeNote(QStringLiteral("bQuickbooksClick qbd_done STAMP UID=") + uid);
    session.View().SetStepsLive(QStringLiteral("All lines are in QuickBooks"), 1, 1);
    LogPostingDone(CardClient(session), qbo);
    TMemTable &task = *dm.Table_Completed;
    task.Edit();
    const QDateTime now = QDateTime::currentDateTime();
    task.FieldByName(QStringLiteral("PARTNER_RECEIVED_FILE")).SetAsDateTime(now);
    if (TField *log = task.FindField(QStringLiteral("TRANSACTIONS_LOG")); log && DupGuardOn(dm.FDataDir)) {
        if (ParsePostingMarker(log->AsString()).Valid)
            log->SetAsString(AppendPostingDone(log->AsString(), now));
    }
    if (const QString account = session.eQB_Account.trimmed(); !account.isEmpty())
        task.FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(account.left(250));
    // The marker file is advisory (the task's log carries the marker): it goes before the stamp, so
    // a program ended right after the stamp leaves no marker of a statement that is done.
    if (!uid.trimmed().isEmpty())
        QFile::remove(PostingMarkerFile(dm.FDataDir, uid.trimmed()));
    task.Post();
    CurrentPostMarks().Drop();
    TStatementContext context = StatementContextOf(session);
    TWorkState(context).ClearTransactionState();
    TPostingGuard(context).ClearPostingMarker();
    QBDTimeNote(QStringLiteral("Bridge: ") + BridgeCallStatsText(QStringLiteral("for this statement")));
    task.Next();
    session.View().SetActiveStep(4);
    RemoveClientFilter(dm);
    session.View().ShowProgress(false);
    session.View().SetProgressHeading(QString());
    session.View().SetProgressDone(0);
    CloseKitConnections(session);
    PumpPaintMessages();
}

void EndOfRun(TPostingSession &session, bool byResumeTimer)
{
    TDataModule1 &dm = *session.Data();
    QBDTimeNote(QStringLiteral("bQuickbooksClick loop DONE (Finishing Tasks)"));
    PostingClearActivity();
    DataActivityLine(QStringLiteral("Finishing Tasks..."));
    session.View().SetActiveStep(-1);
    RemoveClientFilter(dm);
    session.View().SetWaitCursor(false);
    RefreshQuietly(dm.Table_Queue);
    if (dm.Table_Client_Transactions->Active() && !dm.Table_Client_Transactions->IsEmpty())
        dm.Table_Client_Transactions->EmptyDataSet();
    session.View().DisableLinesGrid();
    PumpPaintMessages();
    if (SendNextUIDs().isEmpty() || !ThisRunUIDs().isEmpty())
        return;
    QBDTimeNote(QStringLiteral("bQuickbooksClick goes on with the next accounts: ") + SendNextUIDs().join(QLatin1Char(',')));
    ThisRunUIDs() = SendNextUIDs();
    SendNextUIDs().clear();
    const auto empty = qScopeGuard([] {
        ThisRunUIDs().clear();
        SendNextUIDs().clear();
        PartAccountByUID().clear();
    });
    bQuickbooksClick(session, byResumeTimer);
}

}   // namespace

QStringList &SendNextUIDs()
{
    static QStringList list;
    return list;
}

QStringList &ThisRunUIDs()
{
    static QStringList list;
    return list;
}

QStringList &PartAccountByUID()
{
    static QStringList list;
    return list;
}

TSendLoopHooks &SendLoopHooks()
{
    static TSendLoopHooks hooks;
    return hooks;
}

static TStopControls SendStopControls(TPostingSession &session)
{
    TStopControls stop;
    stop.Windows = {QPointer<QObject>(session.View().WindowObject())};
    stop.OnStop = [&session] {
        if (session.StopRequested)
            return;
        RequestSendStop(session);
        DataActivityLine(QStringLiteral("Stopping after the line QuickBooks is taking now..."));
    };
    return stop;
}

TSendStopScope::TSendStopScope(TPostingSession &session)
    : FSession(session)
    , FScope(std::make_unique<TStopControlsScope>(SendStopControls(session)))
{
}

// A request the run did not reach a line boundary for ends with the run.
TSendStopScope::~TSendStopScope() { FSession.StopRequested = false; }

void RequestSendStop(TPostingSession &session) { session.StopRequested = true; }

void HonourSendStop(TPostingSession &session)
{
    HonourLostClaim(session);
    if (!session.StopRequested)
        return;
    session.StopRequested = false;
    StopPosting(session, QStringLiteral("Posting stopped by you between two lines. The lines already in QuickBooks are "
                                     "unticked; the rest stays ticked and the statement is still queued."));
}

QString CurrentTaskIdText(TPostingSession &session)
{
    try {
        TMemTable &task = *session.Data()->Table_Completed;
        if (task.Active() && !task.IsEmpty())
            return task.FieldByName(QStringLiteral("ID")).AsString();
    } catch (...) {
        LogSwallowed("uSendLoop: CurrentTaskIdText");
    }
    return QString();
}

void CloseKitConnections(TPostingSession &session)
{
    TiqbComponent *kit[] = {session.iqbObjSearch1.get(), session.iqbObjSearch2.get(), session.iqbObjSearch3.get(),
                            session.iqbJournalEntry1.get(), session.iqbAccount1.get(), session.iqbAccount2.get(),
                            session.iqbAccount3.get(), session.iqbDeposit1.get(), session.iqbCheck0.get(),
                            session.iqbCheck1.get(), session.iqbCCCharge1.get(), session.iqbCCCredit1.get()};
    for (TiqbComponent *c : kit) {
        if (c)
            c->CloseQBConnection();
    }
}

int WorkTableLineCount(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    return dm.Table_Client_Deposits->RecordCount() + dm.Table_Client_Checks->RecordCount()
           + dm.Table_Client_Withdraws->RecordCount();
}

void AddTransactionLogRow(TPostingSession &session, int lines)
{
    TDataModule1 &dm = *session.Data();
    TMemTable &log = *dm.Table_Transaction_Log;
    if (!log.Active())
        log.Open();
    log.Append();
    log.FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt());
    log.FieldByName(QStringLiteral("DATETIME")).SetAsDateTime(QDateTime::currentDateTime());
    log.FieldByName(QStringLiteral("TOTAL_TRANSACTIONS")).SetAsInteger(lines);
    log.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(session.eQB_Account.trimmed().left(80));
    log.FieldByName(QStringLiteral("WORKSTATION")).SetAsString(dm.Workstation);
    log.Post();
}

void bQuickbooksClick(TPostingSession &session, bool byResumeTimer)
{
    TDataModule1 &dm = *session.Data();
    // Start of the run.
    if (ThisRunUIDs().isEmpty()) {
        SendNextUIDs().clear();
        PartAccountByUID().clear();
    }
    session.StopRequested = false;
    const TSendStopScope stopScope(session);
    session.CreditCard = QStringLiteral("No");
    ResetAdvancedPosting();
    if (!(byResumeTimer && session.FResumeSend) && ThisRunUIDs().isEmpty())
        BumpListGeneration();
    session.View().SetProgressDone(0);
    session.View().SetWaitCursor(true);
    const auto cursor = qScopeGuard([&session] { session.View().SetWaitCursor(false); });
    session.View().SetActiveStep(3);
    session.View().SetStepsLiveText(QStringLiteral("Opening the review"));

    TMemTable &completed = *dm.Table_Completed;
    if (completed.State() == dsEdit || completed.State() == dsInsert)
        completed.Cancel();
    const QString ws = dm.Workstation.trimmed();
    completed.SetFilter(ws.isEmpty() ? QString() : QStringLiteral("WORKSTATION = '%1'").arg(ws));
    completed.SetFiltered(!ws.isEmpty());
    RefreshQuietly(dm.Table_Send2Server_NoFilter);
    RefreshQuietly(dm.Table_Completed);
    RefreshQuietly(dm.Table_Queue);
    completed.First();
    const int n = completed.RecordCount();

    for (int i = 1; i <= n && !completed.Eof(); ++i) {
        // However this statement's send ends, this computer stops renewing its claim on it.
        const auto keeperOff = qScopeGuard([] { StopClaimKeeper(); });
        ResetBridgeCallStats();
        const QString uid = completed.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        if (!ThisRunUIDs().isEmpty() && !ThisRunUIDs().contains(uid)) {
            completed.Next();
            continue;
        }
        session.eQB_Account = completed.FieldByName(QStringLiteral("ACCOUNT_NAME")).AsString();
        session.AcctCreateApproved = false;
        session.FQBDChargePending = false;
        QBDTimeNote(QStringLiteral("bQuickbooksClick iter %1/%2 UID=%3").arg(i).arg(n).arg(uid));
        TMemTable &sendQueue = *dm.Table_Send2Server_NoFilter;
        // A part of a split statement has the statement's row in the send queue.
        QString queueUid = uid;
        if (const qsizetype p = uid.lastIndexOf(QLatin1String("--P")); p > 0 && !sendQueue.Locate(QStringLiteral("Unique_ID"), uid)
                                                                            && uid.mid(p + 3).toInt() > 0)
            queueUid = uid.left(p);
        if (!sendQueue.Locate(QStringLiteral("Unique_ID"), queueUid)) {
            ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
                      QStringLiteral("Could not find Unique ID in send queue, export aborted"), uid);
            PostingInform(session.View(), QStringLiteral("Task not found in the send queue"), QStringLiteral("The export was stopped"),
                       QStringLiteral("Tavrel could not find this task's Unique ID:\r\n") + uid, QStringLiteral("Got it"));
            return;
        }
        // A statement another computer is posting now is not reviewed here.
        RefuseStatementHeldElsewhere(session);
        {
            TDataControlsOff off(dm);
            session.View().OpenStatementLines();
        }
        {
            // The Processing Center's own views stay still while the review runs. The tables keep
            // their controls: the review's grid and the statement page follow the lines through them.
            session.View().SetDataControls(false);
            const auto still = qScopeGuard([&session] { session.View().SetDataControls(true); });
            OpenReviewAndSort(session);
        }
        const qint64 clientId = sendQueue.FieldByName(QStringLiteral("Client_ID")).AsLargeInt();
        TMemTable &clients = *dm.Table_Quickbooks;
        clients.Locate(QStringLiteral("ID"), clientId);
        const bool card = sendQueue.FieldByName(QStringLiteral("CreditCard")).AsBoolean();
        const QString clientName = clients.FieldByName(QStringLiteral("Client_Name")).AsString();
        session.CreditCard = card ? QStringLiteral("Yes") : QStringLiteral("No");
        session.View().ShowWorkingOnStatement(QStringLiteral("Active Client: ") + clientName +
                                              (card ? QStringLiteral("  /  Credit Card: ") : QStringLiteral("  /  Bank Account: ")) +
                                              session.eQB_Account);
        const bool qbo = clients.FieldByName(QStringLiteral("Use_QBO")).AsBoolean();
        session.View().ShowPostsTo(true, qbo);
        clients.SetFilter(QStringLiteral("ID='%1'").arg(clientId));
        clients.SetFiltered(true);
        auto filterOff = qScopeGuard([&dm] { RemoveClientFilter(dm); });
        dm.Table_Queue->Locate(QStringLiteral("UNIQUE_ID"), uid);

        if (qbo) {
            if (dm.WarnIfClientQBOStranded(true)) {
                session.View().SetActiveStep(-1);
                return;
            }
            LogPostingStart(QStringLiteral("QBO"), completed.FieldByName(QStringLiteral("ID")).AsLargeInt(), clientName,
                            WorkTableLineCount(session));
            if (!SendLoopHooks().PostCurrentTaskToQBO) {
                ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
                          QStringLiteral("QuickBooks Online posting is not available in this version, the statement stays queued"),
                          uid);
                DataActivityLine(QString());
                DataActivityLine(QStringLiteral("This statement goes to QuickBooks Online, which this version cannot send to yet. "
                                           "It stays in the queue."));
                session.View().SetActiveStep(-1);
                return;
            }
            if (!SendLoopHooks().PostCurrentTaskToQBO(session)) {
                session.View().SetActiveStep(-1);
                return;
            }
            if (session.FQBORefused > 0)
                StopPosting(session, QStringLiteral("Posting stopped, QuickBooks Online did not accept everything. What was not "
                                                 "recorded stays ticked in the statement, which is still queued."));
            try {
                AddTransactionLogRow(session, WorkTableLineCount(session));
            } catch (...) {
                LogSwallowed("uSendLoop: transaction log (QuickBooks Online)");
            }
        } else {
            const TQBDSendResult sent = SendStatementToQBD(session, uid);
            if (sent == qsQuietEnd) {
                session.View().SetActiveStep(-1);
                return;
            }
            if (sent == qsLinesLeft) {
                // Lines without an amount stay ticked and the statement queued; the run goes on.
                filterOff.dismiss();
                RemoveClientFilter(dm);
                CloseKitConnections(session);
                completed.Next();
                continue;
            }
        }
        filterOff.dismiss();
        FinishStatement(session, uid, qbo);
    }
    EndOfRun(session, byResumeTimer);
}
