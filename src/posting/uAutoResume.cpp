/*
 * Decides whether a stopped posting goes on by itself and runs the countdown to it. TryAutoResume
 * picks a wait from the error, keeps what the next run needs, ends the failed run with
 * AbortPosting and arms a timer; ResumeTick counts down on the working card and then calls
 * ContinueAgain. The tries, totals and confirmed account live in the session, while the timer, its
 * start and its wait live in one static state, so there is a single countdown at a time. Flags in
 * the session pair the opening and closing of the cards.
 */
#include "posting/uAutoResume.h"
#include "posting/uPostingHooks.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "posting/uPostingSession.h"
#include "posting/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"

#include <QPointer>

#include <optional>

namespace {

struct TResumeState
{
    // Goes null when the timer is destroyed, so ArmTimer then makes a new one and the other users
    // must test it.
    QPointer<TProgramTimer> Timer;
    // Not owned, and kept after the countdown stops, so the session must outlive the timer's
    // ticks.
    TPostingSession *Session = nullptr;
    qint64 WaitMs = 0;
    qint64 T0 = 0;
    QString Client;
    QString PartUnderReview;
};

TResumeState &State()
{
    static TResumeState state;
    return state;
}

// Rounds up, so 1500 ms shows as 2 seconds and the countdown does not reach 0 while time is left.
int WholeSeconds(qint64 ms) { return int((ms + 999) / 1000); }

void ArmTimer(TPostingSession &session)
{
    TResumeState &s = State();
    s.Session = &session;
    if (!s.Timer) {
        s.Timer = new TProgramTimer;
        session.Window().KeepForWindowLife(s.Timer);
        s.Timer->SetInterval(250);
        // The session is looked up at each tick, because the timer is made once and may later
        // serve another session.
        s.Timer->OnTimer = [] {
            if (State().Session)
                ResumeTick(*State().Session);
        };
    }
    s.Timer->Start();
}

// A missing, closed or empty table and an unknown field all give an empty string, so callers need
// only one test.
QString CurrentField(TMemTable *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return QString();
    const TField *field = table->FindField(QLatin1String(name));
    return field ? field->AsString().trimmed() : QString();
}

}   // namespace

TAutoResumeHooks &AutoResumeHooks()
{
    static TAutoResumeHooks hooks;
    return hooks;
}

QString GoingOnText(int seconds)
{
    return seconds == 1 ? QStringLiteral("Going on in 1 second") : QStringLiteral("Going on in %1 seconds").arg(seconds);
}

namespace {
// Indexed by the tries already made; the length must agree with the limit of 3 in ResumeWaitMs.
constexpr int kWaits[3] = {5000, 15000, 30000};
}

// The limit is tested first, so it also ends a chain of EPostingResume stops and keeps the index
// into kWaits within 0 to 2. After two tries, a transient error waits kWaits[2], 30000 ms.
int ResumeWaitMs(const std::exception_ptr &e, int triesSoFar)
{
    if (triesSoFar >= 3)
        return 0;
    if (IsPostingResume(e))
        return 1500;
    if (IsSilentAbort(e) || !IsTransientQBDError(ExceptionMessage(e)))
        return 0;
    return kWaits[triesSoFar];
}

qint64 ResumeChainMs()
{
    qint64 total = 0;
    for (const int wait : kWaits)
        total += wait;
    return total;
}

// Returns false before anything is changed, which leaves the error to the caller. Otherwise the
// client, the task and the parts are read before AbortPosting, so that the note and the logs tell
// of the run that stopped.
bool TryAutoResume(TPostingSession &session, const std::exception_ptr &e)
{
    const int wait = ResumeWaitMs(e, session.AutoResume.Try);
    if (wait <= 0)
        return false;
    ++session.AutoResume.Try;
    const int partsIn = session.Run.Split.PartsIn, parts = session.Run.Split.Parts;
    const QString client = CurrentField(session.Data()->Table_Quickbooks, "Client_Name");
    // Cleared first, so an account confirmed for an earlier statement cannot carry over. It is
    // kept only when the current statement is the one last sent.
    session.AutoResume.Uid.clear();
    if (const QString uid = CurrentField(session.Data()->Table_Completed, "UNIQUE_ID"); !uid.isEmpty() && uid == session.Run.LastSentUid) {
        session.AutoResume.Uid = uid;
        session.AutoResume.Account = session.Statement.Account.trimmed();
        session.AutoResume.CreateAccount = session.Run.AccountCreateApproved;
    }
    const QString taskId = CurrentTaskIdText(session);
    session.AutoResume.Resuming = true;
    AbortPosting(session, e);
    session.AutoResume.Resuming = false;
    // Total is taken at the first stop, while the counts add up over the chain: 40 ticked with 10
    // accepted, then 5 more, gives Total 40 and TxIn 15.
    if (session.AutoResume.Chain.Total == 0)
        session.AutoResume.Chain.Total = session.Run.TickedAtStart;
    session.AutoResume.Chain.TxIn += session.Run.PartWayAccepted;
    session.AutoResume.Chain.PartsIn += partsIn;
    const QString note = IsPostingResume(e)
                             ? QStringLiteral("Some transactions of this statement were already in QuickBooks.\r\nTavrel unticked "
                                              "them so they are never sent twice, and goes on with the rest.")
                             : QBStallNotice(partsIn, parts, session.Run.PartWayAccepted, session.Run.TickedAtStart);
    ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
              QStringLiteral("Tavrel goes on by itself in %1 s (try %2 of %3): %4")
                  .arg(WholeSeconds(wait))
                  .arg(session.AutoResume.Try)
                  .arg(3)
                  .arg(ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e).left(300)),
              client);
    ActLog(QStringLiteral("POSTING"), QStringLiteral("auto_resume"), client,
           ActDetails("task_id", taskId, "try", session.AutoResume.Try, "wait_ms", wait, "parts_in", partsIn, "parts", parts,
                      "rows_in", session.Run.PartWayAccepted),
           QStringLiteral("info"), -1);
    DataActivityLine(QString());
    DataActivityLine(note);
    State().Client = client;
    session.AutoResume.CardClient = client.trimmed();
    session.AutoResume.CardAccount = session.Statement.Account.trimmed();
    State().WaitMs = wait;
    // The wait is measured from here, so the time AbortPosting took does not shorten it.
    State().T0 = TClock::TickCount();
    session.Cards().BeginWork({QStringLiteral("Waiting for QuickBooks"), GoingOnText(WholeSeconds(wait)),
                                 session.AutoResume.CardClient, session.AutoResume.CardAccount, CardWhere(session)});
    session.Cards().SetWorkNote(note);
    session.AutoResume.Work = true;
    ArmTimer(session);
    return true;
}

// The request flag is dropped even when nothing is waiting. The card's client and account are
// cleared because they may name the removed statement, and GoingOnText(2) is the 1500 ms wait
// rounded up.
void GoOnAfterRemove(TPostingSession &session)
{
    session.AutoResume.GoOnAfterRemove = false;
    if (!AnythingWaiting(*session.Data()))
        return;
    session.AutoResume.StartAfresh();
    session.AutoResume.CardClient.clear();
    session.AutoResume.CardAccount.clear();
    State().WaitMs = 1500;
    State().T0 = TClock::TickCount();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
              QStringLiteral("statement removed in the review, the send goes on with the other statements"));
    session.Cards().BeginWork({QStringLiteral("Going on with the send"), GoingOnText(2), QString(), QString(), CardWhere(session)});
    session.Cards().SetWorkNote(QStringLiteral("The statement was removed from the queue.\r\nNothing from it was sent.\r\nTavrel goes on with "
                                   "the other statements."));
    session.AutoResume.Work = true;
    ArmTimer(session);
}

// An open window or a busy run holds back the start, not the clock: with a 5 second wait and a
// window open from second 2 to 12, the send goes on at the first tick after it closes. While held,
// the card changes only once the wait is over.
void ResumeTick(TPostingSession &session)
{
    TResumeState &s = State();
    const qint64 elapsed = TClock::TickCount() - s.T0;
    const bool held = session.Window().ModalOpen() || session.Run.Busy
                      || (AutoResumeHooks().WindowHoldsResume && AutoResumeHooks().WindowHoldsResume());
    if (held) {
        if (elapsed >= s.WaitMs)
            session.Cards().StepWork(QStringLiteral("Going on when the open window is closed"), int(s.WaitMs), int(s.WaitMs));
        return;
    }
    if (elapsed < s.WaitMs) {
        session.Cards().StepWork(GoingOnText(WholeSeconds(s.WaitMs - elapsed)), int(elapsed), int(s.WaitMs));
        return;
    }
    // Stopped before ContinueAgain, so that a tick during that run cannot start a second one.
    if (s.Timer)
        s.Timer->Stop();
    session.AutoResume.Work = true;
    session.Cards().SetWorkNote(QString());
    session.Cards().SetWorkTitle(QStringLiteral("Going on with the send"));
    session.Cards().StepWork(QStringLiteral("Checking that QuickBooks is ready"), 0, 0);
    try {
        // An exception goes to AbortPosting here and not out through the timer's callback.
        session.ContinueAgain();
    } catch (...) {
        AbortPosting(session, std::current_exception());
    }
    EndResumeWork(session);
}

// Does nothing unless the timer runs. ResumeTick stops the timer before its own run, so a call
// made from that run leaves the card alone.
void StopResumeCountdown(TPostingSession &session)
{
    if (!ResumeArmed())
        return;
    State().Timer->Stop();
    EndResumeWork(session);
    ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"), QStringLiteral("the automatic resume stopped: the user started Continue"),
              State().Client);
}

bool ResumeArmed() { return State().Timer && State().Timer->Enabled(); }

// Stops the ticks only; unlike StopResumeCountdown it leaves the card and the Work flag as they
// are.
void CancelResume()
{
    if (State().Timer)
        State().Timer->Stop();
}

// Looks first for a part of this send, then for the statement of a resumed send. An entry reads as
// the id, an equals sign, the account, and optionally a tab and 1 for a new account. The equals
// sign in the prefix keeps id A7 from matching an entry of A71. The first match decides, and a
// blank account gives false.
bool ResumeConfirmedFor(TPostingSession &session, const QString &uniqueId, QString &account, bool &create)
{
    account.clear();
    create = false;
    if (!uniqueId.isEmpty() && !ThisRunUIDs().isEmpty() && ThisRunUIDs().contains(uniqueId)) {
        const QString prefix = uniqueId + QLatin1Char('=');
        for (const QString &entry : PartAccountByUID()) {
            if (!entry.startsWith(prefix))
                continue;
            // Remembered even if the account proves blank, so that ResumeReviewDone removes the
            // entry.
            State().PartUnderReview = uniqueId;
            const QString value = entry.mid(prefix.size());
            const qsizetype tab = value.indexOf(QLatin1Char('\t'));
            account = tab < 0 ? value : value.left(tab);
            create = tab >= 0 && value.mid(tab + 1) == QLatin1String("1");
            QBDTimeNote(QStringLiteral("ResumeConfirmedFor: next account of the send ") + uniqueId + QStringLiteral(" -> ") + account
                        + (create ? QStringLiteral(" (new)") : QString()));
            return !account.trimmed().isEmpty();
        }
    }
    if (session.AutoResume.ResumedSend && !uniqueId.isEmpty() && uniqueId == session.AutoResume.Uid) {
        account = session.AutoResume.Account;
        create = session.AutoResume.CreateAccount;
        return true;
    }
    account.clear();
    create = false;
    return false;
}

// Drops the part's entries and the resumed statement's id, so a confirmation serves one review and
// the next one asks again.
void ResumeReviewDone(TPostingSession &session)
{
    const QString part = State().PartUnderReview;
    if (!part.isEmpty()) {
        const QString prefix = part + QLatin1Char('=');
        PartAccountByUID().removeIf([&prefix](const QString &entry) { return entry.startsWith(prefix); });
    }
    State().PartUnderReview.clear();
    session.AutoResume.Uid.clear();
}

QString CardClient(TPostingSession &session) { return CurrentField(session.Data()->Table_Quickbooks, "Client_Name"); }

QString CardAccount(TPostingSession &session) { return CurrentField(session.Data()->Table_Completed, "ACCOUNT_NAME"); }

namespace {

// The current client's USE_QBO; nothing when the clients table has no such field or it does not read.
std::optional<bool> ClientUsesQbo(TPostingSession &session)
{
    const TField *useQbo = session.Data()->Table_Quickbooks->FindField(QStringLiteral("USE_QBO"));
    return useQbo ? useQbo->TryAsBoolean() : std::nullopt;
}

}   // namespace

QString CardWhere(TPostingSession &session)
{
    const TMemTable *clients = session.Data()->Table_Quickbooks;
    if (clients->Active() && !clients->IsEmpty() && ClientUsesQbo(session).value_or(false))
        return QStringLiteral("QuickBooks Online");
    return QStringLiteral("QuickBooks Desktop");
}

// An unreadable USE_QBO counts as QuickBooks Online here, so no card opens, while CardWhere takes
// it for Desktop. A second call while the card is open does nothing.
void BeginSendWork(TPostingSession &session)
{
    // Only for a client known to post to QuickBooks Desktop.
    if (ClientUsesQbo(session).value_or(true))
        return;
    if (session.Journal.SendWork)
        return;
    // The review's card is closed first, so its flag cannot later close the card opened here.
    EndReviewWork(session);
    session.Journal.SendWork = true;
    session.Cards().BeginWork({QStringLiteral("Getting ready to send"), QStringLiteral("Checking the statement"), CardClient(session),
                                 CardAccount(session), CardWhere(session)});
    session.Cards().ShowWorkNow();
}

void EndSendWork(TPostingSession &session)
{
    if (session.Journal.SendWork) {
        session.Journal.SendWork = false;
        session.Cards().EndWork();
    }
}

void EndReviewWork(TPostingSession &session)
{
    if (session.Journal.ReviewWork) {
        session.Journal.ReviewWork = false;
        session.Cards().EndWork();
    }
}

// The flag makes a repeated call harmless and keeps this from closing a card that other work
// opened. It is cleared before EndWork, so a nested call finds nothing to close.
void EndResumeWork(TPostingSession &session)
{
    if (session.AutoResume.Work) {
        session.AutoResume.Work = false;
        session.Cards().EndWork();
    }
}
