#pragma once

// The Processing Center as the review window sees it. The review window (src/review_ui) sits above
// this library, so it reaches the Processing Center only through this interface: the fields it
// reads and writes while a statement is under review, the operations of the automatic resume and
// the busy cards of a send, and the main window's part in closing a review. TfDashboard implements
// it; tests give their own. Every member is for the GUI thread.

#include <QString>

#include <functional>

class QWidget;

class TReviewWindowHost
{
public:
    virtual ~TReviewWindowHost() = default;

    // The Processing Center's own window: pushed behind the review and hidden once the review is
    // ready; nullptr when there is none.
    virtual QWidget *HostWindow() = 0;
    // The main window (pushed behind the review, shown again at a normal close); may be nullptr.
    virtual QWidget *MainWindow() = 0;

    // --- fields -----------------------------------------------------------------------------------
    virtual QString CreditCardMark() const = 0;          // "Yes" for a credit-card statement
    virtual QString AutopilotMark() const = 0;           // "False" while Vizi Duviz is off
    virtual QString AskToCheckSign() const = 0;      // "Yes": the lines look like a reversed card statement
    virtual void SetAskToCheckSign(const QString &value) = 0;
    virtual bool ReviewOpenedBySend() const = 0;     // CloseReviewWindow: the review was opened by a send
    virtual bool SendRunning() const = 0;           
    virtual bool RefreshTimerEnabled() const = 0;    // the 15-second status refresh
    virtual void SetRefreshTimerEnabled(bool enabled) = 0;
    virtual QString WorkingOnText() const = 0;       // "Active Client: ...  /  Account: ..."
    virtual QString DestinationAccount() const = 0;  // the statement's QuickBooks account; "---" none
    virtual void SetDataControls(bool enabled) = 0;  // the Processing Center's grids over the lines

    // --- the automatic resume and the busy cards ----------------------------------------------------
    // True when this statement's destination account was already confirmed for the running send
    // (an interrupted send going on); account and create describe it.
    virtual bool ResumeConfirmedFor(const QString &uniqueId, QString &account, bool &create) = 0;
    virtual void ResumeReviewDone() = 0;
    // The lines were kept from a stopped send of this statement.
    virtual bool LinesKept() = 0;
    virtual void BeginSendWork() = 0;
    virtual void EndSendWork() = 0;
    // Closes the busy card that the Processing Center opened for the hand-off to the review.
    virtual void EndReviewWork() = 0;

    // --- the main window ----------------------------------------------------------------------------
    virtual void ComeBackWhole() = 0;
    // Deletes this workstation's pending statements and ends the program ("Delete pending tasks").
    virtual void DeleteAllClick() = 0;
};
