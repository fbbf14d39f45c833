#include "posting/uQBDSend.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uPostingGuard.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uErrors.h"
#include "bridge/uMainThreadWait.h"
#include "posting/uAutoResume.h"
#include "posting/uPostingSession.h"
#include "posting/uGuardCheck.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "posting/uSendLoop.h"
#include "posting/uStatementClaim.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"

#include <QScopeGuard>

namespace {

// The ticks file rewritten whole from the table. Each line's record is on disk already (the marks
// of separate lines, each part of a journal entry, the entry's lines saved unticked before it goes),
// so a failure here loses nothing: it is logged and the send goes on.
void SaveStateQuietly(TPostingSession &session)
{
    try {
        TStatementContext context = StatementContextOf(session);
        TWorkState(context).SaveTransactionState();
    } catch (...) {
        LogSwallowed("uQBDSend: SaveTransactionState");
    }
}

QString DifferentFileStopText(TPostingSession &session)
{
    return QStringLiteral("Posting stopped, QuickBooks has a different company file open. ")
           + StillQueuedText(QueuedStatementCount(session.Data()->Table_Completed), true) + QLatin1Char('.');
}

// True when the account is of the other kind than the statement (a card statement sent to a bank
// account, or the reverse).
bool AccountIsOtherKind(TPostingSession &session, bool card)
{
    TiqbObjSearch &search = card ? *session.iqbObjSearch1 : *session.iqbObjSearch3;
    const QString account = session.Statement.Account.trimmed();
    search.SetQueryType(qtAccountSearch);
    search.SetAccountType(card ? atBank : atCreditCard);
    search.SetNameContains(account);
    search.SetActiveStatus(asAll);
    QBDTimeBegin(card ? QStringLiteral("uDashboard:741 iqbObjSearch1.Search") : QStringLiteral("uDashboard:712 iqbObjSearch3.Search"));
    bool other = false;
    try {
        RunKitCall([&search] { search.Search(); });
        for (int i = 0; i < search.ResultCount(); ++i) {
            if (search.ResultName(i).trimmed().compare(account, Qt::CaseInsensitive) == 0)
                other = true;
        }
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("account type search failed: ") + QString::fromUtf8(e.what()));
    }
    QBDTimeEnd();
    search.SetNameContains(QString());
    return other;
}

// Step 16: every line with an amount is unticked; the lines without one stay ticked and are named.
int UntickSentLines(TPostingSession &session)
{
    TMemTable &lines = *session.Data()->Table_Client_Transactions;
    if (!lines.Active())
        return 0;
    QStringList left;
    TDataSetNotifyEvent rule = std::move(lines.BeforePost);
    lines.BeforePost = nullptr;
    lines.DisableControls();
    const auto back = qScopeGuard([&] {
        lines.BeforePost = std::move(rule);
        lines.EnableControls();
    });
    const TLineFields f(lines);
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (!f.Send.AsBoolean())
            continue;
        if (f.Total.IsNull()) {
            left.append(f.Date.AsString() + QStringLiteral("  ") + f.Description.AsString());
            continue;
        }
        lines.Edit();
        f.Send.SetAsBoolean(false);
        lines.Post();
    }
    SaveStateQuietly(session);
    if (!left.isEmpty()) {
        DataActivityLine(QString());
        DataActivityLine(left.size() == 1 ? QStringLiteral("1 line has no amount, so it was not sent and stays ticked:")
                                     : QStringLiteral("%1 lines have no amount, so they were not sent and stay ticked:").arg(left.size()));
        for (const QString &line : left)
            DataActivityLine(QStringLiteral("   ") + line);
        DataActivityLine(QStringLiteral("The statement stays in the queue."));
    }
    return int(left.size());
}

}   // namespace

QString GuardUntickedStopText(int tries)
{
    return tries < 3 ? QStringLiteral("Some transactions of this statement were already in QuickBooks and are unticked now. "
                                      "Tavrel goes on with the rest by itself.")
                     : QStringLiteral("Posting stopped before anything was sent: some transactions of this statement were "
                                      "already in QuickBooks and are unticked now. Click Send to Cloud (Continue) to send the rest.");
}

QString GuardCouldNotCheckText()
{
    return QStringLiteral("Posting stopped before anything was sent: Tavrel could not yet check QuickBooks for transactions of "
                          "this statement that went in before. Click Send to Cloud (Continue) to try again.");
}

int SeparateSendMinutes(int lines) { return (lines * 45 + 5999) / 6000; }

TLastStretchSort SortLastStretchError(bool journal, bool entryAdded, int partsIn, bool transient, int autoTry, int chainTxIn)
{
    const bool nothingIn = journal && !entryAdded && partsIn == 0;
    if (journal && !entryAdded && partsIn > 0)
        return lsPartsInRaise;
    if (nothingIn && transient && (autoTry < 3 || chainTxIn > 0))
        return lsTransientRaise;
    if (nothingIn)
        return lsNothingInStop;
    return lsDoneAnyway;
}

namespace {

// One statement's send to QuickBooks Desktop: the steps in the order they run, over what they share.
// A step that ends the send quietly answers false; one that stops it raises (StopPosting and kin).
class TQBDStatementSend
{
public:
    TQBDStatementSend(TPostingSession &session, const QString &uid)
        : TQBDStatementSend(session, uid, TClientFields(*session.Data()->Table_Quickbooks))
    {
    }
    void ClaimTheStatement();
    void CheckCompanyFile();
    void NoteTheChargeAtStart();
    void ShowTheSendStarting();
    void OpenConnections();
    bool AccountIsOfTheStatementsKind();
    bool DestinationSettled();
    void ReadListsAndRules();
    void RecheckAfterAFailedGuard();
    void ShowTheLongSendCard();
    void PostTheLines();
    // The lines left ticked (they have no amount).
    int FinishTheLastStretch();

private:
    TQBDStatementSend(TPostingSession &session, const QString &uid, const TClientFields &client);
    [[noreturn]] void StopAtARefusedJournal(const std::exception &e);
    bool GuardCheckFailedBefore() const;

    TPostingSession &S;
    TDataModule1 &Dm;
    const QString Uid;
    const bool Journal;
    const bool Card;
    const qint64 ClientId;
    const QString ClientName;
};

TQBDStatementSend::TQBDStatementSend(TPostingSession &session, const QString &uid, const TClientFields &client)
    : S(session)
    , Dm(*session.Data())
    , Uid(uid)
    , Journal(client.GeneralJournal.AsBoolean())
    , Card(session.Statement.CreditCard == QLatin1String("Yes"))
    , ClientId(client.Id.AsLargeInt())
    , ClientName(client.ClientName.AsString())
{
}

// 0. The claim on the statement is written now and read back before the first line, so its settling
// time passes while the company file, the account and the lists are checked.
void TQBDStatementSend::ClaimTheStatement()
{
    TStatementContext context = StatementContextOf(S);
    BeginStatementClaim(S, context);
}

// 1-2. The start is logged and QuickBooks must have this client's company file open.
void TQBDStatementSend::CheckCompanyFile()
{
    QBDTimeNote(QStringLiteral("bQuickbooksClick QBD posting phase UID=") + Uid);
    LogPostingStart(QStringLiteral("QBD"), Dm.Table_Completed->FieldByName(QStringLiteral("ID")).AsLargeInt(), ClientName,
                    WorkTableLineCount(S));
    S.Cards().SetStepsLiveText(QStringLiteral("Checking the QuickBooks company file"));
    S.Cards().StepWork(QStringLiteral("Checking that QuickBooks has this client's company file open"), 0, 0);
    if (!OpenCompanyFileIsTheClients(S))
        StopPosting(S, DifferentFileStopText(S));
}

// 3. Separate lines are charged by what went in of what was ticked at the start.
void TQBDStatementSend::NoteTheChargeAtStart()
{
    if (Journal)
        return;
    S.Run.TickedAtStart = TickedLineCount(S);
    S.Run.ChargeClient = ClientId;
    S.Run.ChargePending = true;
}

// 4-5. Every send step lit in turn, the Activity window started afresh.
void TQBDStatementSend::ShowTheSendStarting()
{
    for (int step = -1; step <= 3; ++step)
        S.Progress().SetActiveStep(step);
    PumpPaintMessages();
    PostingClearActivity();
    DataActivityLine(QStringLiteral("Starting Quickbooks..."));
    S.Cards().SetStepsLiveText(QStringLiteral("Connecting to QuickBooks"));
    S.Cards().StepWork(QStringLiteral("Connecting to QuickBooks"), 0, 0);
}

// 6. The kit objects start clean for this statement.
void TQBDStatementSend::OpenConnections()
{
    CloseKitConnections(S);
    const std::initializer_list<TiqbComponent *> objects = {
        S.iqbObjSearch1.get(), S.iqbObjSearch2.get(), S.iqbObjSearch3.get(), S.iqbJournalEntry1.get(), S.iqbAccount1.get(),
        S.iqbAccount2.get(),   S.iqbDeposit1.get(),   S.iqbCheck0.get(),     S.iqbCheck1.get()};
    for (TiqbComponent *object : objects)
        object->Reset();
    S.iqbObjSearch1->SetAccountType(atBank);
    S.iqbObjSearch1->SetActiveStatus(asAll);
    S.iqbObjSearch2->SetAccountType(atExpense);
    S.iqbObjSearch2->SetActiveStatus(asAll);
    // Reset left the account object an expense account; a statement account it creates is a bank account.
    S.iqbAccount1->SetAccountType(atBank);
    S.iqbObjSearch3->SetAccountType(atCreditCard);
    S.iqbObjSearch3->SetActiveStatus(asAll);
    DataActivityLine(QStringLiteral("Checking Chart of Accounts..."));
    QBDTimeNote(QStringLiteral("Connections open for this statement"));
}

// 7. A card statement sent to a bank account (or the reverse) is not sent: the user may send it
// again as the other kind.
bool TQBDStatementSend::AccountIsOfTheStatementsKind()
{
    if (!AccountIsOtherKind(S, Card))
        return true;
    const bool resend = S.Cards().AskWrongAccountType(
        QStringLiteral("QuickBooks Desktop"), S.Statement.Account.trimmed(),
        Card ? QStringLiteral("Credit Card Statement") : QStringLiteral("Bank Statement"),
        Card ? QStringLiteral("Bank") : QStringLiteral("Credit Card"));
    if (resend && S.Window().ResendAsOtherKind(!Card))
        return false;
    if (resend)
        qInfo("Send: sending again as the other kind is not available in this version (skipped)");
    S.Run.TailNote = QStringLiteral("The statement stays in the queue. Fix the account type in QuickBooks, or send it again.");
    return false;
}

// 8. The statement's account exists in QuickBooks (found, picked or created).
bool TQBDStatementSend::DestinationSettled()
{
    return Card ? EnsureQBDAccountExists(S, *S.iqbObjSearch3, *S.iqbAccount3, 1)
                : EnsureQBDAccountExists(S, *S.iqbObjSearch1, *S.iqbAccount1, 0);
}

// 9-12. The client's lists and the rules check, then the rule preflight, under the working card
// (which stays open for a journal entry's filling).
void TQBDStatementSend::ReadListsAndRules()
{
    S.Cards().SetStepsLiveText(QStringLiteral("Reading your QuickBooks lists"));
    const QString listsStep = QStringLiteral("Reading your accounts and names from QuickBooks");
    if (S.Journal.SendWork) {
        S.Journal.SendWork = false;
        S.Cards().StepWork(listsStep, 0, 0);
    } else {
        S.Cards().BeginWork({QStringLiteral("Getting ready to send"), listsStep, CardClient(S), CardAccount(S), CardWhere(S)});
    }
    bool cardForJournal = false;
    const auto closeCard = qScopeGuard([&] {
        if (!cardForJournal)
            S.Cards().EndWork();
    });
    const TPostingHooks &hooks = PostingHooks();
    {
        const TListsReuseScope reuse;
        if (SendLoopHooks().ValidateRules) {
            SendLoopHooks().ValidateRules();
        } else if (hooks.ReadClientLists) {
            qInfo("Send: the rules check of the rules screen is not available; the client's lists are read alone");
            hooks.ReadClientLists();
        } else {
            qInfo("Send: neither the rules check nor the lists read is available; the lists are not read");
        }
    }
    if (hooks.ListsReadStopped && hooks.ListsReadStopped())
        StopPosting(S, DifferentFileStopText(S));
    if (!SendLoopHooks().PreflightRules)
        qInfo("Send: the rule preflight is not available in this version (skipped)");
    else if (!SendLoopHooks().PreflightRules(S, ClientId, ClientName, nullptr))
        StopPosting(S, QStringLiteral("Posting stopped before anything was sent: QuickBooks is missing an account or a name the "
                                      "rules need. The statement is still queued."));
    cardForJournal = Journal;
    S.Journal.EntryWork = Journal;
}

bool TQBDStatementSend::GuardCheckFailedBefore() const
{
    return DupGuardOn(Dm.FDataDir) && !S.Guard.BlockedUid.isEmpty() && S.Guard.BlockedUid == Uid;
}

// 13. A statement whose earlier duplicate check failed is checked again before anything goes.
void TQBDStatementSend::RecheckAfterAFailedGuard()
{
    if (!GuardCheckFailedBefore())
        return;
    if (Journal)
        S.Cards().StepWork(QStringLiteral("Checking QuickBooks for transactions it already has"), 0, 0);
    S.Cards().SetStepsLiveText(QStringLiteral("Checking for lines already in QuickBooks"));
    const int result = GuardReconcile(S, true);
    if (result == 1) {
        S.Run.StopNote = GuardUntickedStopText(S.AutoResume.Try);
        RemoveClientFilter(Dm);
        throw EPostingResume(S.Run.StopNote);
    }
    if (result != 2)
        return;
    if (S.Guard.Fails < 3)
        StopPosting(S, GuardCouldNotCheckText());
    ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"), QStringLiteral("check failed three times, sending with the saved ticks only"),
              Uid);
    if (Journal && GuardMarkerStartedNotDone(S))
        StopPosting(S, GuardCouldNotCheckText());
}

// 14. Separate lines: the count on the steps, and the working card of a send of a thousand or more.
void TQBDStatementSend::ShowTheLongSendCard()
{
    if (Journal)
        return;
    const int n = TickedLineCount(S);
    S.Cards().SetStepsLive(FormatCounts(QStringLiteral("Sending %s lines"), {n}), 0, n);
    if (n <= 999)
        return;
    S.Journal.LinesWork = true;
    S.Journal.LinesDone = 0;
    S.Journal.LinesTotal = n;
    S.Cards().BeginWork({QStringLiteral("Sending the transactions"),
                        FormatCounts(QStringLiteral("0 of %s transactions are in QuickBooks"), {n}), CardClient(S), CardAccount(S),
                        CardWhere(S)});
    S.Cards().SetWorkNote(OneAtATimeNotice(n, SeparateSendMinutes(n), S.AutoResume.Try > 0 ? S.AutoResume.Chain.Total : 0));
    S.Cards().ShowWorkNow();
}

// 15. The posting phase: errors of separate lines reach the caller as they are; a journal entry's
// are sorted by what is in QuickBooks already.
void TQBDStatementSend::PostTheLines()
{
    if (!Journal) {
        PostQBDLines(S);
        return;
    }
    try {
        PostQBDLines(S);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        StopAtARefusedJournal(e);
    }
}

void TQBDStatementSend::StopAtARefusedJournal(const std::exception &e)
{
    EndJEWork(S);
    const QString message = QString::fromUtf8(e.what());
    const TLastStretchSort sort =
        SortLastStretchError(true, false, S.Run.Split.PartsIn, IsTransientQBDError(message), S.AutoResume.Try, S.AutoResume.Chain.TxIn);
    SaveStateQuietly(S);
    if (sort == lsPartsInRaise) {
        ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
                  QStringLiteral("journal entry part %1 of %2 not saved, %3 part(s) are in QuickBooks: %4")
                      .arg(S.Run.Split.PartsIn + 1)
                      .arg(S.Run.Split.Parts)
                      .arg(S.Run.Split.PartsIn)
                      .arg(message),
                  Uid);
        throw;
    }
    if (sort == lsTransientRaise)
        throw;
    if (dynamic_cast<const EJESplitRefused *>(&e)) {
        PostingInform(S.Cards(), QStringLiteral("The journal entry was not sent"), QStringLiteral("Nothing was posted"),
                      QStringLiteral("%1\r\n\r\nThe statement stays in the queue: Send to Cloud (Continue) opens it again.\r\n\r\n"
                                     "Tavrel kept a note of what happened for the Tavrel team.")
                          .arg(message),
                      QStringLiteral("Got it"));
    } else {
        ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"), QStringLiteral("QuickBooks refused the journal entry: ") + message,
                  Uid);
        PostingInform(S.Cards(), QStringLiteral("QuickBooks reported a problem"), QStringLiteral("The journal entry was not saved"),
                      QStringLiteral("%1\r\n\r\nThe statement stays in the queue: Send to Cloud (Continue) opens it again.")
                          .arg(ExplainQBError(message)),
                      QStringLiteral("Got it"));
    }
    RemoveClientFilter(Dm);
    StopPosting(S, QStringLiteral("Posting stopped, QuickBooks did not accept the journal entry. Nothing was posted and the "
                                  "statement is still queued."));
}

// 16-17. The last stretch: the lines are in; a failure here is reported and the statement done.
int TQBDStatementSend::FinishTheLastStretch()
{
    int left = 0;
    try {
        left = UntickSentLines(S);
        if (S.Journal.EntryWork)
            EndJEWork(S);
        S.Run.ChargePending = false;
        AddTransactionLogRow(S, WorkTableLineCount(S));
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Transactions Imported!"));
        if (Journal) {
            const QString saved = S.Run.Split.Parts > 1 ? QStringLiteral(" as %1 entries.").arg(S.Run.Split.Parts) : QStringLiteral(".");
            DataActivityLine(QStringLiteral("Journal Entry %1 saved in QuickBooks%2").arg(S.iqbJournalEntry1->RefNumber(), saved));
        }
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Finishing Tasks..."));
        S.iqbJournalEntry1->CloseQBConnection();
    } catch (const std::exception &e) {
        if (S.Journal.EntryWork)
            EndJEWork(S);
        TellOwnRecordsFailed(S, Uid, ErrorMessage(e));
    }
    return left;
}

}   // namespace

TQBDSendResult SendStatementToQBD(TPostingSession &session, const QString &uid)
{
    TQBDStatementSend send(session, uid);
    send.ClaimTheStatement();
    send.CheckCompanyFile();
    send.NoteTheChargeAtStart();
    send.ShowTheSendStarting();
    send.OpenConnections();
    if (!send.AccountIsOfTheStatementsKind() || !send.DestinationSettled())
        return qsQuietEnd;
    send.ReadListsAndRules();
    send.RecheckAfterAFailedGuard();
    send.ShowTheLongSendCard();
    send.PostTheLines();
    return send.FinishTheLastStretch() > 0 ? qsLinesLeft : qsDone;
}
