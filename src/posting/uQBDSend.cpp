#include "posting/uQBDSend.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uPostingGuard.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uErrors.h"
#include "bridge/uMainThreadWait.h"
#include "posting/uAutoResume.h"
#include "posting/uPostingSession.h"
#include "posting/uGuardCheck.h"
#include "posting/uJournalParts.h"
#include "posting/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"
#include "data/uDataHooks.h"
#include "posting/uPostingHooks.h"

#include <QScopeGuard>

namespace {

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
    const QString account = session.eQB_Account.trimmed();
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
    for (lines.First(); !lines.Eof(); lines.Next()) {
        if (!lines.FieldByName(QStringLiteral("Send")).AsBoolean())
            continue;
        if (lines.FieldByName(QStringLiteral("Total")).IsNull()) {
            left.append(lines.FieldByName(QStringLiteral("Date")).AsString() + QStringLiteral("  ")
                        + lines.FieldByName(QStringLiteral("Description")).AsString());
            continue;
        }
        lines.Edit();
        lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(false);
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

void RemoveClientFilter(TPostingSession &session)
{
    try {
        session.Data()->Table_Quickbooks->SetFiltered(false);
        session.Data()->Table_Quickbooks->SetFilter(QString());
    } catch (...) {
        LogSwallowed("uQBDSend: client filter");
    }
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

TQBDSendResult SendStatementToQBD(TPostingSession &session, const QString &uid)
{
    TDataModule1 &dm = *session.Data();
    TMemTable &clients = *dm.Table_Quickbooks;
    const bool journal = clients.FieldByName(QStringLiteral("General_Journal")).AsBoolean();
    const bool card = session.CreditCard == QLatin1String("Yes");
    const qint64 clientId = clients.FieldByName(QStringLiteral("ID")).AsLargeInt();
    const QString clientName = clients.FieldByName(QStringLiteral("Client_Name")).AsString();
    // 1-2.
    QBDTimeNote(QStringLiteral("bQuickbooksClick QBD posting phase UID=") + uid);
    LogPostingStart(QStringLiteral("QBD"), dm.Table_Completed->FieldByName(QStringLiteral("ID")).AsLargeInt(), clientName,
                    WorkTableLineCount(session));
    session.View().SetStepsLiveText(QStringLiteral("Checking the QuickBooks company file"));
    session.View().StepWork(QStringLiteral("Checking that QuickBooks has this client's company file open"), 0, 0);
    if (!OpenCompanyFileIsTheClients(session))
        StopPosting(session, DifferentFileStopText(session));
    // 3.
    if (!journal) {
        session.FQBDTickedAtStart = TickedLineCount(session);
        session.FQBDChargeClient = clientId;
        session.FQBDChargePending = true;
    }
    // 4-5.
    for (int step = -1; step <= 3; ++step)
        session.View().SetActiveStep(step);
    PumpPaintMessages();
    PostingClearActivity();
    DataActivityLine(QStringLiteral("Starting Quickbooks..."));
    session.View().SetStepsLiveText(QStringLiteral("Connecting to QuickBooks"));
    session.View().StepWork(QStringLiteral("Connecting to QuickBooks"), 0, 0);
    // 6. Connections.
    CloseKitConnections(session);
    for (TiqbComponent *c : {static_cast<TiqbComponent *>(session.iqbObjSearch1.get()), static_cast<TiqbComponent *>(session.iqbObjSearch2.get()),
                             static_cast<TiqbComponent *>(session.iqbObjSearch3.get()), static_cast<TiqbComponent *>(session.iqbJournalEntry1.get()),
                             static_cast<TiqbComponent *>(session.iqbAccount1.get()), static_cast<TiqbComponent *>(session.iqbAccount2.get()),
                             static_cast<TiqbComponent *>(session.iqbDeposit1.get()), static_cast<TiqbComponent *>(session.iqbCheck0.get()),
                             static_cast<TiqbComponent *>(session.iqbCheck1.get())})
        c->Reset();
    session.iqbObjSearch1->SetAccountType(atBank);
    session.iqbObjSearch1->SetActiveStatus(asAll);
    session.iqbObjSearch2->SetAccountType(atExpense);
    session.iqbObjSearch2->SetActiveStatus(asAll);
    // Reset left the account object an expense account; a statement account it creates is a bank account.
    session.iqbAccount1->SetAccountType(atBank);
    session.iqbObjSearch3->SetAccountType(atCreditCard);
    session.iqbObjSearch3->SetActiveStatus(asAll);
    DataActivityLine(QStringLiteral("Checking Chart of Accounts..."));
    QBDTimeNote(QStringLiteral("Connections open for this statement"));
    // 7. Account type.
    if (AccountIsOtherKind(session, card)) {
        const QString account = session.eQB_Account.trimmed();
        const bool resend = card ? session.View().AskWrongAccountType(QStringLiteral("QuickBooks Desktop"), account,
                                                        QStringLiteral("Credit Card Statement"), QStringLiteral("Bank"))
                                 : session.View().AskWrongAccountType(QStringLiteral("QuickBooks Desktop"), account,
                                                        QStringLiteral("Bank Statement"), QStringLiteral("Credit Card"));
        if (resend && session.View().ResendAsOtherKind(!card))
            return qsQuietEnd;
        if (resend)
            qInfo("Send: sending again as the other kind is not available in this version (skipped)");
        session.PostingTailNote = QStringLiteral("The statement stays in the queue. Fix the account type in QuickBooks, or send it again.");
        return qsQuietEnd;
    }
    // 8. Destination account.
    const bool settled = card ? EnsureQBDAccountExists(session, *session.iqbObjSearch3, *session.iqbAccount3, 1)
                              : EnsureQBDAccountExists(session, *session.iqbObjSearch1, *session.iqbAccount1, 0);
    if (!settled)
        return qsQuietEnd;
    // 9-12. Lists and rules, with the working card.
    session.View().SetStepsLiveText(QStringLiteral("Reading your QuickBooks lists"));
    const QString listsStep = QStringLiteral("Reading your accounts and names from QuickBooks");
    if (session.FSendWork) {
        session.FSendWork = false;
        session.View().StepWork(listsStep, 0, 0);
    } else {
        session.View().BeginWork({QStringLiteral("Getting ready to send"), listsStep, CardClient(session), CardAccount(session),
                                     CardWhere(session)});
    }
    bool cardForJournal = false;
    {
        auto closeCard = qScopeGuard([&] {
            if (!cardForJournal)
                session.View().EndWork();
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
            StopPosting(session, DifferentFileStopText(session));
        if (SendLoopHooks().PreflightRules) {
            if (!SendLoopHooks().PreflightRules(session, clientId, clientName, nullptr))
                StopPosting(session, QStringLiteral("Posting stopped before anything was sent: QuickBooks is missing an account or a "
                                                 "name the rules need. The statement is still queued."));
        } else {
            qInfo("Send: the rule preflight is not available in this version (skipped)");
        }
        cardForJournal = journal;
        session.FJEWork = journal;
    }
    // 13. Duplicate guard of a statement whose earlier check failed.
    if (DupGuardOn(dm.FDataDir) && !session.FGuardBlockedUID.isEmpty() && session.FGuardBlockedUID == uid) {
        if (journal)
            session.View().StepWork(QStringLiteral("Checking QuickBooks for transactions it already has"), 0, 0);
        session.View().SetStepsLiveText(QStringLiteral("Checking for lines already in QuickBooks"));
        const int result = GuardReconcile(session, true);
        if (result == 1) {
            session.PostingStopNote = GuardUntickedStopText(session.FAutoTry);
            RemoveClientFilter(session);
            throw EPostingResume(session.PostingStopNote);
        }
        if (result == 2) {
            if (session.FGuardFails < 3)
                StopPosting(session, GuardCouldNotCheckText());
            ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                      QStringLiteral("check failed three times, sending with the saved ticks only"), uid);
            if (journal && GuardMarkerStartedNotDone(session))
                StopPosting(session, GuardCouldNotCheckText());
        }
    }
    // 14. The line-count card of long separate sends.
    if (!journal) {
        const int n = TickedLineCount(session);
        session.View().SetStepsLive(FormatCounts(QStringLiteral("Sending %s lines"), {n}), 0, n);
        if (n > 999) {
            session.FRegWork = true;
            session.FRegDone = 0;
            session.FRegTotal = n;
            session.View().BeginWork({QStringLiteral("Sending the transactions"),
                                         FormatCounts(QStringLiteral("0 of %s transactions are in QuickBooks"), {n}),
                                         CardClient(session), CardAccount(session), CardWhere(session)});
            session.View().SetWorkNote(OneAtATimeNotice(n, SeparateSendMinutes(n), session.FAutoTry > 0 ? session.FChainTotal : 0));
            session.View().ShowWorkNow();
        }
    }
    // 15. The posting phase: errors of separate lines reach the caller as they are.
    bool entryAdded = false;
    if (!journal) {
        PostQBDLines(session);
    } else {
        try {
            PostQBDLines(session);
            entryAdded = true;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            EndJEWork(session);
            const QString message = QString::fromUtf8(e.what());
            const TLastStretchSort sort = SortLastStretchError(true, false, session.FSplitPartsIn, IsTransientQBDError(message),
                                                               session.FAutoTry, session.FChainTxIn);
            SaveStateQuietly(session);
            if (sort == lsPartsInRaise) {
                ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
                          QStringLiteral("journal entry part %1 of %2 not saved, %3 part(s) are in QuickBooks: %4")
                              .arg(session.FSplitPartsIn + 1)
                              .arg(session.FSplitParts)
                              .arg(session.FSplitPartsIn)
                              .arg(message),
                          uid);
                throw;
            }
            if (sort == lsTransientRaise)
                throw;
            const bool splitRefused = dynamic_cast<const EJESplitRefused *>(&e) != nullptr;
            if (splitRefused) {
                PostingInform(session.View(), QStringLiteral("The journal entry was not sent"), QStringLiteral("Nothing was posted"),
                           message + QStringLiteral("\r\n\r\nThe statement stays in the queue: Send to Cloud (Continue) opens it "
                                                    "again.\r\n\r\nTavrel kept a note of what happened for the Tavrel team."),
                           QStringLiteral("Got it"));
            } else {
                ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
                          QStringLiteral("QuickBooks refused the journal entry: ") + message, uid);
                PostingInform(session.View(), QStringLiteral("QuickBooks reported a problem"), QStringLiteral("The journal entry was not saved"),
                           ExplainQBError(message) + QStringLiteral("\r\n\r\nThe statement stays in the queue: Send to Cloud "
                                                                    "(Continue) opens it again."),
                           QStringLiteral("Got it"));
            }
            RemoveClientFilter(session);
            StopPosting(session, QStringLiteral("Posting stopped, QuickBooks did not accept the journal entry. Nothing was posted "
                                             "and the statement is still queued."));
        }
    }
    // 16-17. The last stretch: the lines are in; a failure here is reported and the statement done.
    int left = 0;
    try {
        left = UntickSentLines(session);
        if (session.FJEWork)
            EndJEWork(session);
        session.FQBDChargePending = false;
        AddTransactionLogRow(session, WorkTableLineCount(session));
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Transactions Imported!"));
        if (journal) {
            const QString ref = session.iqbJournalEntry1->RefNumber();
            DataActivityLine(QStringLiteral("Journal Entry ") + ref + QStringLiteral(" saved in QuickBooks")
                        + (session.FSplitParts > 1 ? QStringLiteral(" as %1 entries.").arg(session.FSplitParts) : QStringLiteral(".")));
        }
        DataActivityLine(QString());
        DataActivityLine(QStringLiteral("Finishing Tasks..."));
        session.iqbJournalEntry1->CloseQBConnection();
    } catch (const std::exception &e) {
        if (session.FJEWork)
            EndJEWork(session);
        ServerLog(QStringLiteral("ERROR"), QStringLiteral("QB_EXPORT"),
                  QStringLiteral("error after the transactions were saved in QuickBooks: ") + QString::fromUtf8(e.what()), uid);
        PostingInform(session.View(), QStringLiteral("The transactions are in QuickBooks"), QStringLiteral("Tavrel could not finish its own records"),
                   QStringLiteral("QuickBooks saved the transactions of this statement, so it is marked as done and nothing is sent "
                                  "twice.\r\n\r\nSomething went wrong after that, while Tavrel was updating its own records.\r\n\r\n"
                                  "Tavrel kept a note of what happened for the Tavrel team."),
                   QStringLiteral("Got it"));
    }
    (void)entryAdded;
    return left > 0 ? qsLinesLeft : qsDone;
}
