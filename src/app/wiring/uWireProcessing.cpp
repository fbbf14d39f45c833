// The Processing Center's wiring: the window, its send steps and Continue's run.

#include "uWiring.h"

#include "bridge/uBridgeTable.h"
#include "clients/uAccountSettings.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uWorkState.h"
#include "intake/uIntakeHooks.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "processing/uKeptLines.h"
#include "processing/uProcessingCenterHooks.h"
#include "processing/uUpload.h"
#include "quickbooks/uQBOSignIn.h"
#include "review_ui/uReviewExtensions.h"
#include "services/uWhatsNew.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "shell/uTrayCommands.h"
#include "uProgramStart.h"
#include "ui/uCardKit.h"
#include "ui/uCommunication.h"
#include "ui/uStepControl.h"
#include "ui/uStepStrip.h"

#include <QPointer>

// Made last at start, opened by the dock and by the send window, read by the main form and the
// presence beat. The send steps strip comes with the shared UI kit's step control
// (TfDashboard::InstallSendSteps); Continue, the review and the main form's messages fill the rest.
namespace {

// The Processing Center's send steps strip: made with the window, driven through its hooks.
QPointer<TAdvSmoothStepControl> &SendSteps()
{
    static QPointer<TAdvSmoothStepControl> steps;
    return steps;
}

void SetSendStep(int step)
{
    if (SendSteps())
        SendSteps()->SetActiveStep(step);
}

void SetSendStepDescription(int step, const QString &description)
{
    TAdvSmoothStepControl *steps = SendSteps();
    if (!steps || step < 0 || step >= steps->Strip().Steps.size())
        return;
    TStepAction &action = steps->Strip().Steps[step];
    for (TStepContent *look : {&action.Active, &action.Inactive, &action.Processed, &action.Disabled})
        look->Description = description;
    steps->Invalidate();
}

// The Processing Center, made on first use with its send steps in place.
TfDashboard *ProcessingCenter()
{
    TfDashboard *pc = CreateDashboard();
    if (pc && !SendSteps()) {
        auto *steps = new TAdvSmoothStepControl(pc);
        steps->ApplyTavrelLook();
        SendSteps() = steps;
        pc->InstallSendSteps(steps);
    }
    return pc;
}

} // namespace

void WireProcessingCenter()
{
    SetStartFormFactory(QStringLiteral("TfDashboard"), [] { ProcessingCenter(); });
    DashboardHooks().SetActiveStep = &SetSendStep;
    DashboardHooks().SetStepDescription = &SetSendStepDescription;
    const auto showInFront = [] {
        if (TfDashboard *pc = ProcessingCenter())
            pc->ShowInFront();
    };
    SetShellScreen(TShellScreen::ProcessingCenter, showInFront);
    TMainFormHooks &main = MainFormHooks();
    main.QueueRowCount = [] {
        TMemTable *queue = DataModule1 ? DataModule1->Table_Queue : nullptr;
        return queue && queue->Active() ? queue->RecordCount() : 0;
    };
    // The window's own members: the main form's and the window guards' reads of it, the settings
    // window's Advanced Read Mode switch, the send window's link, What's new's grid, Continue's note.
    TProcessingCenterLink &link = ProcessingCenterLink();
    FillProcessingCenterHooks(main, AccountSettingsHooks(), link, WhatsNewHooks(), ContinueHooks());
    PresenceScreens().ProcessingCenterWorkingOn = [] { return ProcessingCenterWorkingOn(); };
    AddQuietFocusHelper([] {
        if (fDashboard)
            fDashboard->HighlightSend(false);
    });
    DashboardHooks().CloseMainWindow = [] {
        if (fTavrel)
            fTavrel->close();
    };
    // The main window's server-message timer is off while an upload or a status refresh runs.
    DashboardHooks().StopMessagesTimer = [] { SetMainFormMessagesTimer(false); };
    UploadHooks().MessagesTimer = [](bool on) { SetMainFormMessagesTimer(on); };
    link.ShowInFront = showInFront;
}

void WireContinueRun()
{
    const auto dockEnabled = [](bool enabled) {
        if (!fTavrel)
            return;
        for (int i = 0; i < 7; ++i)
            fTavrel->SetDockItemEnabled(i, enabled);
    };
    DashboardHooks().EnableDockItems = [dockEnabled] { dockEnabled(true); };
    DashboardHooks().SendToCloudContinue = [] {
        if (!fDashboard || !DataModule1)
            return;
        ContinueSettingsIni() = DataModule1->FDataDir + QStringLiteral("tavrel.ini");
        ContinueRun(*fDashboard).Start(false);
    };
    WireKeptLines();
    TContinueHooks &run = ContinueHooks();
    run.DockItemsEnabled = dockEnabled;
    run.ReleaseQuickBooks = [] {
        if (fTavrel)
            fTavrel->PopupReleaseQBClick(nullptr);
    };
    // The firm's support address (the card never says "contact ." with nobody named).
    run.SupportAddress = [] { return DataHooks().SupportEmail; };
    const auto workState = [](const std::function<void(TWorkState &)> &use) {
        if (!DataModule1)
            return;
        TStatementContext context;
        context.Lines = DataModule1->Table_Client_Transactions;
        context.Completed = DataModule1->Table_Completed;
        context.Queue = DataModule1->Table_Queue;
        context.DataDir = DataModule1->FDataDir;
        context.Workstation = DataModule1->Workstation;
        context.AdvancedReadMode = &DataModule1->AdvancedReadMode;
        TWorkState state(context);
        use(state);
    };
    run.HasAdvancedReadModeInStateFile = [workState] {
        bool has = false;
        workState([&has](TWorkState &state) { has = state.HasAdvancedReadModeInStateFile(); });
        return has;
    };
    run.AdvancedReadModeFlag = [workState](bool set) {
        workState([set](TWorkState &state) {
            if (set)
                state.EnsureAdvancedReadModeFlag();
            else
                state.ClearAdvancedReadModeFlag();
        });
    };
}

// The statement's lines as the Processing Center reads them, with the lines a stopped send kept.
void WireKeptLines()
{
    DashboardHooks().LoadStatementLines = [](const QByteArray &table) {
        if (fDashboard)
            LoadStatementLines(*fDashboard, table);
    };
}
