// TfDashboard's side of the review window's host interface.

#include "uDashboard.h"

#include "uContinueRun.h"
#include "uReviewHost.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "platform/uMainThread.h"
#include "posting/uAutoResume.h"
#include "services/uMainWindow.h"

#include <QLabel>
#include <QTableView>

namespace {

void SkippedNote(const QString &what)
{
    ServerLog(QStringLiteral("INFO"), QStringLiteral("REVIEW"),
              QStringLiteral("%1 skipped: not available in this build").arg(what));
}

} // namespace

QWidget *TfDashboard::HostWindow()
{
    return this;
}

QWidget *TfDashboard::MainWindow()
{
    return MainWindowWidget();
}

QString TfDashboard::CreditCardMark() const
{
    return Posting.Statement.CreditCard;
}

QString TfDashboard::AutopilotMark() const
{
    return Autopilot;
}

QString TfDashboard::AskToCheckSign() const
{
    return Posting.Statement.AskToCheckSign;
}

void TfDashboard::SetAskToCheckSign(const QString &value)
{
    Posting.Statement.AskToCheckSign = value;
}

bool TfDashboard::ReviewOpenedBySend() const
{
    return Posting.Run.CloseReview;
}

bool TfDashboard::SendRunning() const
{
    return Posting.Run.Busy;
}

bool TfDashboard::RefreshTimerEnabled() const
{
    return Timer_UpdateDatabase && Timer_UpdateDatabase->Enabled();
}

void TfDashboard::SetRefreshTimerEnabled(bool enabled)
{
    if (Timer_UpdateDatabase)
        Timer_UpdateDatabase->SetEnabled(enabled);
}

QString TfDashboard::WorkingOnText() const
{
    return Panel_WorkingOn ? Panel_WorkingOn->text() : QString();
}

QString TfDashboard::DestinationAccount() const
{
    return Posting.Statement.Account;
}

void TfDashboard::SetDataControls(bool enabled)
{
    for (QTableView *grid : {Grid_Total_Trans_Dashboard, Grid_Client_Trans_Dashboard})
        if (grid)
            grid->setUpdatesEnabled(enabled);
}

bool TfDashboard::ResumeConfirmedFor(const QString &uniqueId, QString &account, bool &create)
{
    return ::ResumeConfirmedFor(Posting, uniqueId, account, create);
}

void TfDashboard::ResumeReviewDone()
{
    ::ResumeReviewDone(Posting);
}

bool TfDashboard::LinesKept()
{
    // Kept lines count only for the statement they were kept for: the one in hand now.
    if (!FLinesKept || FLinesUID.isEmpty() || !FData)
        return false;
    const TMemTable &completed = *FData->Table_Completed;
    const TField *uid = completed.Active() && !completed.IsEmpty() ? completed.FindField(QStringLiteral("UNIQUE_ID")) : nullptr;
    return uid && uid->AsString().trimmed() == FLinesUID;
}

void TfDashboard::BeginSendWork()
{
    ::BeginSendWork(Posting);
}

void TfDashboard::EndSendWork()
{
    ::EndSendWork(Posting);
}

void TfDashboard::EndReviewWork()
{
    ::EndReviewWork(Posting);
}

void TfDashboard::ComeBackWhole()
{
    if (MainWindowWidget())
        MainWindowComeBackWhole();
}

void TfDashboard::DeleteAllClick()
{
    // A review opened by a send hands "Yes" back through its outcome, and the hand-off deletes the
    // pending statements and ends the program once the review has returned.
    if (Posting.Run.CloseReview)
        return;
    if (MainWindowWidget())
        MainWindowDeleteAll();
    else
        SkippedNote(QStringLiteral("deleting all pending statements"));
}
