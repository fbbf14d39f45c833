/*
 * Fills the hook structs with small lambdas that read or drive the dashboard window, and offers
 * two functions that do the same when called directly. The lambdas capture nothing: each looks up
 * fDashboard when it is called, so the hooks may be filled before the window exists and still
 * answer once it is gone. Without a window the reads give false, null or no value, and the actions
 * do nothing.
 */
#include "uProcessingCenterHooks.h"

#include "clients/uAccountSettings.h"
#include "intake/uIntakeHooks.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "rules_ui/uRuleNote.h"
#include "services/uMainWindow.h"
#include "services/uWhatsNew.h"
#include "ui/uCardKit.h"
#include "platform/uMainThread.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

void FillProcessingCenterHooks(TMainFormHooks &main, TAccountSettingsHooks &settings, TProcessingCenterLink &link,
                               TWhatsNewHooks &whatsNew, TContinueHooks &run)
{
    main.SendButtonFlash = [] {
        if (fDashboard)
            fDashboard->FlashSendButton();
    };
    main.CloseProcessingCenter = [] {
        if (fDashboard)
            fDashboard->hide();
    };
    main.ProcessingCenterExists = [] { return !fDashboard.isNull(); };
    // What the window guards and the tray read of it.
    main.ProcessingCenterVisible = [] { return fDashboard && fDashboard->isVisible(); };
    main.ProcessingCenterMinimized = [] { return fDashboard && fDashboard->isMinimized(); };
    main.PostingBusy = [] { return fDashboard && fDashboard->Posting.Run.Busy; };
    main.SendButtonEnabled = [] { return fDashboard && fDashboard->bSend2Server2->isEnabled(); };
    main.StopProcessingUpdateTimer = [] {
        if (fDashboard && fDashboard->Timer_UpdateDatabase)
            fDashboard->Timer_UpdateDatabase->Stop();
    };

    // The settings window mirrors the Advanced Read Mode switch.
    settings.HasAdvancedReadMode = [] { return !fDashboard.isNull() && fDashboard->Chk_Beta; };
    // Chk_Beta is used here and in the next two hooks with only the window tested, so a caller
    // asks HasAdvancedReadMode first.
    settings.AdvancedReadMode = [] { return fDashboard && fDashboard->Chk_Beta->isChecked(); };
    settings.AdvancedReadModeEnabled = [] { return fDashboard && fDashboard->Chk_Beta->isEnabled(); };
    // Qt emits toggled only when the state really changes, so setting the value the box already
    // has sets off nothing.
    settings.SetAdvancedReadMode = [](bool on) {
        if (fDashboard)
            fDashboard->Chk_Beta->setChecked(on);
    };

    link.ClearSendSteps = [] {
        if (fDashboard)
            fDashboard->SetActiveStep(-1);
    };
    // The Processing Center counts the send queue's rows itself.
    link.ShowQueued = [](int, bool batchHasCsv) {
        if (fDashboard)
            fDashboard->ShowQueued(batchHasCsv);
    };
    link.HighlightSend = [](bool on) {
        if (fDashboard)
            fDashboard->HighlightSend(on);
    };
    link.FocusSend = [] {
        if (fDashboard)
            TryFocus(fDashboard->bSend2Server2);
    };
    link.SendEnabled = [] { return fDashboard && fDashboard->bSend2Server2->isEnabled(); };

    // What's new points at the totals grid while the window is on screen.
    whatsNew.ProcessingGridOnScreen = []() -> QWidget * {
        // Qt still counts a minimized window as visible, so both states are asked.
        if (!fDashboard || !fDashboard->isVisible() || fDashboard->isMinimized())
            return nullptr;
        QWidget *grid = fDashboard->Grid_Total_Trans_Dashboard;
        // isVisible is also false when a parent of the grid is hidden, so the result is a grid
        // that can be pointed at, or null.
        return grid && grid->isVisible() ? grid : nullptr;
    };

    run.ShowRuleNote = [](const QString &title, const QString &text) {
        if (fDashboard)
            ShowRuleNote(fDashboard->Grid_Client_Trans_Dashboard, title, text, TRuleNoteKind::nkDone);
    };
}

std::optional<QString> ProcessingCenterWorkingOn()
{
    // No value means there is no window on screen; an empty string means it is shown with an empty
    // caption.
    if (!fDashboard || !fDashboard->isVisible())
        return std::nullopt;
    return fDashboard->Panel_WorkingOn->text();
}

void ShowProcessingCenterCheckProgress(const QString &label, int position, int maximum, bool shown)
{
    TfDashboard *dash = fDashboard;
    if (!dash || !dash->ProgressBar || !dash->Label_Progress)
        return;
    dash->Label_Progress->setText(shown ? label : QString());
    dash->Label_Progress->setVisible(shown);
    // The maximum goes first because QProgressBar ignores a value beyond its range: with an old
    // maximum of 10, position 40 of 50 would be lost.
    dash->ProgressBar->setMaximum(maximum);
    dash->ProgressBar->setValue(position);
    dash->ProgressBar->setVisible(shown);
}
