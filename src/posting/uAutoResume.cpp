#include "posting/uAutoResume.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "processing/uPostingRoutines.h"
#include "posting/uPostingStop.h"
#include "processing/uQueueView.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"
#include "ui/uCommunication.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>

namespace {

struct TResumeState
{
    QPointer<TProgramTimer> Timer;
    TfDashboard *Dash = nullptr;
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

int WholeSeconds(qint64 ms) { return int((ms + 999) / 1000); }

void ArmTimer(TfDashboard &dash)
{
    TResumeState &s = State();
    s.Dash = &dash;
    if (!s.Timer) {
        s.Timer = new TProgramTimer(&dash);
        s.Timer->SetInterval(250);
        s.Timer->OnTimer = [] {
            if (State().Dash)
                ResumeTick(*State().Dash);
        };
    }
    s.Timer->Start();
}

QString CurrentField(TMemTable *table, const char *name)
{
    try {
        if (table && table->Active() && !table->IsEmpty())
            return table->FieldByName(QLatin1String(name)).AsString().trimmed();
    } catch (...) {
        LogSwallowed("uAutoResume: field");
    }
    return QString();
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
constexpr int kWaits[3] = {5000, 15000, 30000};
}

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

bool TryAutoResume(TfDashboard &dash, const std::exception_ptr &e)
{
    const int wait = ResumeWaitMs(e, dash.FAutoTry);
    if (wait <= 0)
        return false;
    ++dash.FAutoTry;
    const int partsIn = dash.FSplitPartsIn, parts = dash.FSplitParts;
    const QString client = CurrentField(dash.Data()->Table_Quickbooks, "Client_Name");
    dash.FResumeUID.clear();
    try {
        const QString uid = CurrentField(dash.Data()->Table_Completed, "UNIQUE_ID");
        if (!uid.isEmpty() && uid == dash.FLastSentUID) {
            dash.FResumeUID = uid;
            dash.FResumeAcct = dash.eQB_Account.trimmed();
            dash.FResumeCreate = dash.AcctCreateApproved;
        }
    } catch (...) {
        dash.FResumeUID.clear();
    }
    const QString taskId = CurrentTaskIdText(dash);
    dash.FAutoResuming = true;
    AbortPosting(dash, e);
    dash.FAutoResuming = false;
    if (dash.FChainTotal == 0)
        dash.FChainTotal = dash.FQBDTickedAtStart;
    dash.FChainTxIn += dash.FQBDPartWayAccepted;
    dash.FChainPartsIn += partsIn;
    const QString note = IsPostingResume(e)
                             ? QStringLiteral("Some transactions of this statement were already in QuickBooks.\r\nTavrel unticked "
                                              "them so they are never sent twice, and goes on with the rest.")
                             : QBStallNotice(partsIn, parts, dash.FQBDPartWayAccepted, dash.FQBDTickedAtStart);
    try {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                  QStringLiteral("Tavrel goes on by itself in %1 s (try %2 of %3): %4")
                      .arg(WholeSeconds(wait))
                      .arg(dash.FAutoTry)
                      .arg(3)
                      .arg(ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e).left(300)),
                  client);
        ActLog(QStringLiteral("POSTING"), QStringLiteral("auto_resume"), client,
               ActDetails("task_id", taskId, "try", dash.FAutoTry, "wait_ms", wait, "parts_in", partsIn, "parts", parts,
                          "rows_in", dash.FQBDPartWayAccepted),
               QStringLiteral("info"), -1);
    } catch (...) {
        LogSwallowed("uAutoResume: log");
    }
    CommAddLine(QString());
    CommAddLine(note);
    State().Client = client;
    dash.FResumeCardClient = client.trimmed();
    dash.FResumeCardAccount = dash.eQB_Account.trimmed();
    State().WaitMs = wait;
    State().T0 = TClock::TickCount();
    BeginWorkCard(TWorkCardTexts{QStringLiteral("Waiting for QuickBooks"), GoingOnText(WholeSeconds(wait)),
                                 dash.FResumeCardClient, dash.FResumeCardAccount, CardWhere(dash)});
    SetWorkCardNote(note);
    dash.FResumeWork = true;
    ArmTimer(dash);
    return true;
}

void GoOnAfterRemove(TfDashboard &dash)
{
    dash.FGoOnAfterRemove = false;
    if (!AnythingWaiting(dash))
        return;
    dash.FAutoTry = 0;
    dash.FChainTotal = dash.FChainTxIn = dash.FChainPartsIn = 0;
    dash.FResumeUID.clear();
    dash.FResumeCardClient.clear();
    dash.FResumeCardAccount.clear();
    State().WaitMs = 1500;
    State().T0 = TClock::TickCount();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
              QStringLiteral("statement removed in the review, the send goes on with the other statements"));
    BeginWorkCard(TWorkCardTexts{QStringLiteral("Going on with the send"), GoingOnText(2), QString(), QString(), CardWhere(dash)});
    SetWorkCardNote(QStringLiteral("The statement was removed from the queue.\r\nNothing from it was sent.\r\nTavrel goes on with "
                                   "the other statements."));
    dash.FResumeWork = true;
    ArmTimer(dash);
}

void ResumeTick(TfDashboard &dash)
{
    TResumeState &s = State();
    const qint64 elapsed = TClock::TickCount() - s.T0;
    const bool held = QApplication::activeModalWidget() != nullptr || dash.PostingBusy
                      || (AutoResumeHooks().WindowHoldsResume && AutoResumeHooks().WindowHoldsResume());
    if (held) {
        if (elapsed >= s.WaitMs)
            StepWorkCard(QStringLiteral("Going on when the open window is closed"), int(s.WaitMs), int(s.WaitMs));
        return;
    }
    if (elapsed < s.WaitMs) {
        StepWorkCard(GoingOnText(WholeSeconds(s.WaitMs - elapsed)), int(elapsed), int(s.WaitMs));
        return;
    }
    if (s.Timer)
        s.Timer->Stop();
    dash.FResumeWork = true;
    SetWorkCardNote(QString());
    SetWorkCardTitle(QStringLiteral("Going on with the send"));
    StepWorkCard(QStringLiteral("Checking that QuickBooks is ready"), 0, 0);
    try {
        ContinueRun(dash).Start(true);
    } catch (...) {
        AbortPosting(dash, std::current_exception());
    }
    EndResumeWork(dash);
}

bool ResumeArmed() { return State().Timer && State().Timer->Enabled(); }

void CancelResume()
{
    if (State().Timer)
        State().Timer->Stop();
}

bool ResumeConfirmedFor(TfDashboard &dash, const QString &uniqueId, QString &account, bool &create)
{
    account.clear();
    create = false;
    if (!uniqueId.isEmpty() && !ThisRunUIDs().isEmpty() && ThisRunUIDs().contains(uniqueId)) {
        const QString prefix = uniqueId + QLatin1Char('=');
        for (const QString &entry : PartAccountByUID()) {
            if (!entry.startsWith(prefix))
                continue;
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
    if (dash.FResumeSend && !uniqueId.isEmpty() && uniqueId == dash.FResumeUID) {
        account = dash.FResumeAcct;
        create = dash.FResumeCreate;
        return true;
    }
    account.clear();
    create = false;
    return false;
}

void ResumeReviewDone(TfDashboard &dash)
{
    const QString part = State().PartUnderReview;
    if (!part.isEmpty()) {
        const QString prefix = part + QLatin1Char('=');
        PartAccountByUID().removeIf([&prefix](const QString &entry) { return entry.startsWith(prefix); });
    }
    State().PartUnderReview.clear();
    dash.FResumeUID.clear();
}

QString CardClient(TfDashboard &dash) { return CurrentField(dash.Data()->Table_Quickbooks, "Client_Name"); }

QString CardAccount(TfDashboard &dash) { return CurrentField(dash.Data()->Table_Completed, "ACCOUNT_NAME"); }

QString CardWhere(TfDashboard &dash)
{
    try {
        TMemTable *clients = dash.Data()->Table_Quickbooks;
        if (clients->Active() && !clients->IsEmpty() && clients->FieldByName(QStringLiteral("USE_QBO")).AsBoolean())
            return QStringLiteral("QuickBooks Online");
    } catch (...) {
        LogSwallowed("uAutoResume: CardWhere");
    }
    return QStringLiteral("QuickBooks Desktop");
}

QString WorkingOnText(TfDashboard &dash, const QString &base)
{
    try {
        TMemTable *task = dash.Data()->Table_Completed;
        const QString from = CurrentField(task, "TRANSACTIONS_DATED_FROM");
        const QString to = CurrentField(task, "TRANSACTIONS_DATED_TO");
        const QString period = StatementPeriodLabel(from, to, false);
        if (period.isEmpty())
            return base;
        const QFontMetrics metrics(dash.Panel_WorkingOn->font());
        const int room = dash.Panel_WorkingOn->contentsRect().width() - 28;
        const QString full = base + QStringLiteral("  /  Statement: ") + period;
        if (metrics.horizontalAdvance(full) <= room)
            return full;
        const QString month = base + QStringLiteral("  /  ") + StatementPeriodLabel(from, to, true);
        if (metrics.horizontalAdvance(month) <= room)
            return month;
    } catch (...) {
        LogSwallowed("uAutoResume: WorkingOnText");
    }
    return base;
}

void BeginSendWork(TfDashboard &dash)
{
    try {
        if (dash.Data()->Table_Quickbooks->FieldByName(QStringLiteral("USE_QBO")).AsBoolean())
            return;
    } catch (...) {
        return;
    }
    if (dash.FSendWork)
        return;
    EndReviewWork(dash);
    dash.FSendWork = true;
    BeginWorkCard(TWorkCardTexts{QStringLiteral("Getting ready to send"), QStringLiteral("Checking the statement"), CardClient(dash),
                                 CardAccount(dash), CardWhere(dash)});
    ShowWorkCardNow();
}

void EndSendWork(TfDashboard &dash)
{
    if (dash.FSendWork) {
        dash.FSendWork = false;
        EndWorkCard();
    }
}

void EndReviewWork(TfDashboard &dash)
{
    if (dash.FReviewWork) {
        dash.FReviewWork = false;
        EndWorkCard();
    }
}

void EndResumeWork(TfDashboard &dash)
{
    if (dash.FResumeWork) {
        dash.FResumeWork = false;
        EndWorkCard();
    }
}
