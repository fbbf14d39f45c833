#include "posting/uSendLoop.h"
#include "posting/uStatementClaim.h"

#include "bridge/uBridgeStats.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "posting/uPostMarks.h"
#include "data/claim/uClaimLateWrites.h"
#include "data/claim/uClaimKeeper.h"
#include "data/uInstallation.h"
#include "data/uDataHooks.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uErrors.h"
#include "bridge/uMainThreadWait.h"
#include "posting/uPostingSession.h"
#include "posting/uAutoResume.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "posting/uQBDSend.h"
#include "posting/uReviewHandOff.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "rules/uAdvPosting.h"

#include <QFile>
#include <QDateTime>
#include <QScopeGuard>

void TellOwnRecordsFailed(TPostingSession &session, const QString &uid, const QString &error)
{
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
              QStringLiteral("error after the transactions were saved in QuickBooks: ") + error, uid);
    PostingInform(session.Cards(), QStringLiteral("The transactions are in QuickBooks"), QStringLiteral("Tavrel could not finish its own records"),
                  QStringLiteral("QuickBooks saved the transactions of this statement, so it is marked as done and nothing is "
                                 "sent twice.\r\n\r\nSomething went wrong after that, while Tavrel was updating its own "
                                 "records.\r\n\r\nTavrel kept a note of what happened for the Tavrel team."),
                  QStringLiteral("Got it"));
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

// The send-loop's end of a statement that went in: stamp done, marker done, work state gone.
void FinishStatement(TPostingSession &session, const QString &uid, bool qbo)
{
    TDataModule1 &dm = *session.Data();
    // Nothing the claim's keeper writes may land after the done marker.
    StopClaimKeeper();
    if (session.Journal.EntryWork)
        EndJEWork(session);
    QBDTimeNote(QStringLiteral("bQuickbooksClick qbd_done STAMP UID=") + uid);
    session.Cards().SetStepsLive(QStringLiteral("All lines are in QuickBooks"), 1, 1);
    LogPostingDone(CardClient(session), qbo);
    TMemTable &task = *dm.Table_Completed;
    const TTaskFields f(task);
    task.Edit();
    const QDateTime now = QDateTime::currentDateTime();
    f.PartnerReceivedFile.SetAsDateTime(now);
    QString doneMarker;
    if (TField *log = task.FindField(QStringLiteral("TRANSACTIONS_LOG")); log && DupGuardOn(dm.FDataDir)) {
        if (ParsePostingMarker(log->AsString()).Valid) {
            doneMarker = AppendPostingDone(log->AsString(), now);
            log->SetAsString(doneMarker);
        }
    }
    const TTaskRowRef row = RowRefOf(task);
    if (const QString account = session.Statement.Account.trimmed(); !account.isEmpty())
        f.AccountName.SetAsString(account.left(250));
    // The marker file is advisory (the task's log carries the marker): it goes before the stamp, so
    // a program ended right after the stamp leaves no marker of a statement that is done.
    if (!uid.trimmed().isEmpty())
        QFile::remove(PostingMarkerFile(dm.FDataDir, uid.trimmed()));
    task.Post();
    // A write of a claim that may still land over the done marker (this run's whose answer failed,
    // another run's seen there): the marker is written again whenever one did, until none can.
    KeepDoneMarker(dm.FDataDir, row, doneMarker, ClaimStaleMs());
    // Posted: the statement leaves the Processing Center's list now, not at the end of the run.
    dm.Table_Queue->ForgetRow(f.Id.AsLargeInt());
    CurrentPostMarks().Drop();
    TStatementContext context = StatementContextOf(session);
    TWorkState(context).ClearTransactionState();
    TPostingGuard(context).ClearPostingMarker();
    QBDTimeNote(QStringLiteral("Bridge: ") + BridgeCallStatsText(QStringLiteral("for this statement")));
    task.Next();
    session.Progress().SetActiveStep(4);
    RemoveClientFilter(dm);
    session.Progress().ShowProgress(false);
    session.Progress().SetProgressHeading(QString());
    session.Progress().SetProgressDone(0);
    CloseKitConnections(session);
    PumpPaintMessages();
}

void EndOfRun(TPostingSession &session, bool byResumeTimer)
{
    TDataModule1 &dm = *session.Data();
    QBDTimeNote(QStringLiteral("bQuickbooksClick loop DONE (Finishing Tasks)"));
    PostingClearActivity();
    DataActivityLine(QStringLiteral("Finishing Tasks..."));
    session.Progress().SetActiveStep(-1);
    RemoveClientFilter(dm);
    session.Window().SetWaitCursor(false);
    RefreshQuietly(dm.Table_Queue);
    if (dm.Table_Client_Transactions->Active() && !dm.Table_Client_Transactions->IsEmpty())
        dm.Table_Client_Transactions->EmptyDataSet();
    session.Window().DisableLinesGrid();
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

TSendStopScope::TSendStopScope(TPostingSession &session)
    : FSession(session)
    , FScope(session.Window().HoldStopKey([&session] {
        if (session.Run.StopRequested)
            return;
        RequestSendStop(session);
        DataActivityLine(QStringLiteral("Stopping after the line QuickBooks is taking now..."));
    }))
{
}

// A request the run did not reach a line boundary for ends with the run.
TSendStopScope::~TSendStopScope() { FSession.Run.StopRequested = false; }

void RequestSendStop(TPostingSession &session) { session.Run.StopRequested = true; }

void HonourSendStop(TPostingSession &session)
{
    HonourLostClaim(session);
    if (!session.Run.StopRequested)
        return;
    session.Run.StopRequested = false;
    StopPosting(session, QStringLiteral("Posting stopped by you between two lines. The lines already in QuickBooks are "
                                     "unticked; the rest stays ticked and the statement is still queued."));
}

QString CurrentTaskIdText(TPostingSession &session)
{
    TMemTable &task = *session.Data()->Table_Completed;
    if (!task.Active() || task.IsEmpty())
        return QString();
    const TField *id = task.FindField(QStringLiteral("ID"));
    return id ? id->AsString() : QString();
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
    log.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(session.Statement.Account.trimmed().left(80));
    log.FieldByName(QStringLiteral("WORKSTATION")).SetAsString(dm.Workstation);
    log.Post();
}

namespace {

// A run starts afresh unless it is a part of a run already going (the review sent the rest on).
void StartTheRun(TPostingSession &session, bool byResumeTimer)
{
    if (ThisRunUIDs().isEmpty()) {
        SendNextUIDs().clear();
        PartAccountByUID().clear();
    }
    session.Run.StopRequested = false;
    session.Statement.CreditCard = QStringLiteral("No");
    ResetAdvancedPosting();
    if (!(byResumeTimer && session.AutoResume.ResumedSend) && ThisRunUIDs().isEmpty())
        BumpListGeneration();
    session.Progress().SetProgressDone(0);
}

void ShowTheReviewStep(TPostingSession &session)
{
    session.Progress().SetActiveStep(3);
    session.Cards().SetStepsLiveText(QStringLiteral("Opening the review"));
}

// A statement the send takes in this run: every one, or those the run was started for.
bool InThisRun(const QString &uid)
{
    return ThisRunUIDs().isEmpty() || ThisRunUIDs().contains(uid);
}

// This workstation's statements read afresh from the service, the cursor on the first.
TMemTable &OpenTheQueue(TDataModule1 &dm)
{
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
    return completed;
}

// How the send of one statement ended for the run, and how its posting ended.
enum class TStatementEnd { GoOn, EndRun };
enum class TPosted { Done, LinesLeft, Stopped };

// One statement of the run, from its row in the send queue to QuickBooks and its done stamp.
class TStatementSend
{
public:
    TStatementSend(TPostingSession &session, int index, int count)
        : S(session), Dm(*session.Data()), Completed(*Dm.Table_Completed), SendQueue(*Dm.Table_Send2Server_NoFilter),
          Task(Completed), Queued(SendQueue), Index(index), Count(count)
    {
    }
    TStatementEnd Run();

private:
    void TakeTheStatement();
    bool FoundInTheSendQueue();
    void ReviewTheLines();
    void ShowTheClient();
    TPosted PostToQBO();

    TPostingSession &S;
    TDataModule1 &Dm;
    TMemTable &Completed;
    TMemTable &SendQueue;
    const TTaskFields Task;            // of Completed
    const TSendQueueFields Queued;     // of SendQueue
    const int Index;
    const int Count;
    QString Uid;
    QString ClientName;
    bool Qbo = false;
};


void TStatementSend::TakeTheStatement()
{
    S.BeginStatement(Task.AccountName.AsString());
    QBDTimeNote(QStringLiteral("bQuickbooksClick iter %1/%2 UID=%3").arg(Index).arg(Count).arg(Uid));
}

// The statement's row in the send queue (a part of a split statement has the statement's row);
// not found, the run ends with a card.
bool TStatementSend::FoundInTheSendQueue()
{
    QString queueUid = Uid;
    if (const qsizetype p = Uid.lastIndexOf(QLatin1String("--P"));
        p > 0 && !SendQueue.Locate(QStringLiteral("Unique_ID"), Uid) && Uid.mid(p + 3).toInt() > 0)
        queueUid = Uid.left(p);
    if (SendQueue.Locate(QStringLiteral("Unique_ID"), queueUid))
        return true;
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"), QStringLiteral("Could not find Unique ID in send queue, export aborted"),
              Uid);
    PostingInform(S.Cards(), QStringLiteral("Task not found in the send queue"), QStringLiteral("The export was stopped"),
                  QStringLiteral("Tavrel could not find this task's Unique ID:\r\n%1").arg(Uid), QStringLiteral("Got it"));
    return false;
}

void TStatementSend::ReviewTheLines()
{
    {
        TDataControlsOff off(Dm);
        S.Window().OpenStatementLines();
    }
    // The Processing Center's own views stay still while the review runs. The tables keep their
    // controls: the review's grid and the statement page follow the lines through them.
    S.Window().SetDataControls(false);
    const auto still = qScopeGuard([this] { S.Window().SetDataControls(true); });
    OpenReviewAndSort(S);
}

// The client of the statement in hand, shown, and the only row of the clients table while it posts.
void TStatementSend::ShowTheClient()
{
    const qint64 clientId = Queued.ClientId.AsLargeInt();
    TMemTable &clients = *Dm.Table_Quickbooks;
    const TClientFields client(clients);
    clients.Locate(QStringLiteral("ID"), clientId);
    const bool card = Queued.CreditCard.AsBoolean();
    ClientName = client.ClientName.AsString();
    S.Statement.CreditCard = card ? QStringLiteral("Yes") : QStringLiteral("No");
    S.Progress().ShowWorkingOnStatement(QStringLiteral("Active Client: %1  /  %2: %3")
                                        .arg(ClientName, card ? QStringLiteral("Credit Card") : QStringLiteral("Bank Account"),
                                             S.Statement.Account));
    Qbo = client.UseQbo.AsBoolean();
    S.Progress().ShowPostsTo(true, Qbo);
    clients.SetFilter(QStringLiteral("ID='%1'").arg(clientId));
    clients.SetFiltered(true);
}

TPosted TStatementSend::PostToQBO()
{
    if (Dm.WarnIfClientQBOStranded(true))
        return TPosted::Stopped;
    LogPostingStart(QStringLiteral("QBO"), Task.Id.AsLargeInt(), ClientName, WorkTableLineCount(S));
    if (!SendLoopHooks().PostCurrentTaskToQBO) {
        ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
                  QStringLiteral("QuickBooks Online posting is not available in this version, the statement stays queued"), Uid);
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("This statement goes to QuickBooks Online, which this version cannot send to yet. It stays "
                                        "in the queue."));
        return TPosted::Stopped;
    }
    if (!SendLoopHooks().PostCurrentTaskToQBO(S))
        return TPosted::Stopped;
    if (S.Run.OnlineRefused > 0)
        StopPosting(S, QStringLiteral("Posting stopped, QuickBooks Online did not accept everything. What was not recorded stays "
                                      "ticked in the statement, which is still queued."));
    try {
        AddTransactionLogRow(S, WorkTableLineCount(S));
    } catch (...) {
        TellOwnRecordsFailed(S, Uid, CurrentErrorMessage());
    }
    return TPosted::Done;
}

TPosted PostedOf(TQBDSendResult sent)
{
    switch (sent) {
    case qsQuietEnd: return TPosted::Stopped;
    case qsLinesLeft: return TPosted::LinesLeft;
    case qsDone: break;
    }
    return TPosted::Done;
}

TStatementEnd TStatementSend::Run()
{
    ResetBridgeCallStats();
    Uid = Task.UniqueId.AsString().trimmed();
    if (!InThisRun(Uid)) {
        Completed.Next();
        return TStatementEnd::GoOn;
    }
    TakeTheStatement();
    // Each statement's send starts at the export step: one posted before it leaves no tick there.
    ShowTheReviewStep(S);
    if (!FoundInTheSendQueue())
        return TStatementEnd::EndRun;
    // A statement another computer is posting now is not reviewed here. The claim is written as the
    // review opens and read back while the user reviews, so its settling time is not waited for at
    // the accept; a review left lets it go (the loop's end of the statement).
    RefuseStatementHeldElsewhere(S);
    ClaimAsTheReviewOpens(S);
    ReviewTheLines();
    ShowTheClient();
    auto filterOff = qScopeGuard([this] { RemoveClientFilter(Dm); });
    Dm.Table_Queue->Locate(QStringLiteral("UNIQUE_ID"), Uid);
    const TPosted posted = Qbo ? PostToQBO() : PostedOf(SendStatementToQBD(S, Uid));
    if (posted == TPosted::Stopped) {
        S.Progress().SetActiveStep(-1);
        return TStatementEnd::EndRun;
    }
    filterOff.dismiss();
    if (posted == TPosted::LinesLeft) {
        // Lines without an amount stay ticked and the statement queued; the run goes on with the next.
        RemoveClientFilter(Dm);
        CloseKitConnections(S);
        Completed.Next();
        return TStatementEnd::GoOn;
    }
    FinishStatement(S, Uid, Qbo);
    return TStatementEnd::GoOn;
}

}   // namespace

void bQuickbooksClick(TPostingSession &session, bool byResumeTimer)
{
    StartTheRun(session, byResumeTimer);
    const TSendStopScope stopScope(session);
    session.Window().SetWaitCursor(true);
    const auto cursor = qScopeGuard([&session] { session.Window().SetWaitCursor(false); });
    TMemTable &completed = OpenTheQueue(*session.Data());
    // A run that stops shows what is still queued, as one that ends does: a statement that went in
    // on this run is gone from the queue, a part split off is in it.
    auto showWhatIsLeft = qScopeGuard([&session] { RefreshQuietly(session.Data()->Table_Queue); });
    // While a statement's claim settles the claims of those after it in the run are made (their
    // settle passes meanwhile); the ones the run did not come to are let go when it ends.
    session.Run.NextInRun = [&completed] {
        std::vector<TClaimTask> next = ClaimTasksAfterCurrent(completed);
        std::erase_if(next, [](const TClaimTask &task) { return !InThisRun(task.Uid); });
        return next;
    };
    const auto claimsAheadOff = qScopeGuard([&session] {
        session.Run.NextInRun = nullptr;
        LetGoOfClaimsAhead(session);
    });
    // A claim that a run which ended left on any statement of this run is timed from now, not from
    // when this run's turn reaches that statement.
    {
        std::vector<TClaimTask> tasks = ClaimTasksOf(completed);
        std::erase_if(tasks, [](const TClaimTask &task) { return !InThisRun(task.Uid); });
        TStatementContext context = StatementContextOf(session);
        TPostingGuard(context).SeeTheRunsClaims(tasks, ClaimStaleMs());
        // Rows an earlier program of this folder watched for its late writes when it ended.
        TakeUpLateWritesOfEndedRuns(session.Data()->FDataDir, ClaimStaleMs());
    }
    const int n = completed.RecordCount();
    for (int i = 1; i <= n && !completed.Eof(); ++i) {
        // However this statement's send ends, this computer stops renewing its claim on it, and a
        // claim not read back yet (no line went out) is let go.
        const auto keeperOff = qScopeGuard([&session] {
            StopClaimKeeper();
            LetGoOfStatementClaim(session);
        });
        if (TStatementSend(session, i, n).Run() == TStatementEnd::EndRun)
            return;
    }
    showWhatIsLeft.dismiss();
    EndOfRun(session, byResumeTimer);
}
