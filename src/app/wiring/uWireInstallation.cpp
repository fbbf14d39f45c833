// The installation's wiring: the data layer's questions to installation and update, the data
// upgrade's start-up step and wizard, the leftover check and What's new.

#include "uWiring.h"

#include "data/uData.h"
#include "data/uInstallHooks.h"
#include "intake/uDKMSync.h"
#include "platform/uAppVersion.h"
#include "platform/uQBDiagnosis.h"
#include "posting/uPostingStop.h"
#include "processing/uDashboard.h"
#include "quickbooks/uQBDTiming.h"
#include "review_ui/uReviewExtensions.h"
#include "rules_ui/uRuleNote.h"
#include "services/uWhatsNew.h"
#include "services/uWhatsNewApart.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "shell/uTrayCommands.h"
#include "statement_page/uSPWatch.h"
#include "uDataUpgradeStart.h"
#include "uProgramStart.h"
#include "uStartupFlow.h"
#include "ui/browser/uBrowserModule.h"
#include "ui/uMigration.h"
#include "ui/uReconcileRun.h"
#include "update/uRunAsDesktop.h"
#include "update/uSwitchOver.h"
#include "update/uUpdate.h"
#include "update/uUpdateApply.h"
#include "update/uUpdateFlow.h"
#include "update/uUpdateSteps.h"
#include "update/uUpdateSwitch.h"

void WireInstallation()
{
    TInstallHooks &install = InstallHooks();
    install.SetupNotesFolder = [] { return SetupNotesFolder(); };
    install.WasReopenedAsUser = [] { return WasReopenedAsUser(); };
    install.ReopenedAsUserName = [] { return ReopenedAsUserName(); };
    install.MirrorAccessKeyToLegacy = [](const QString &dataFolder) { MirrorAccessKeyToLegacy(dataFolder); };
    install.AdoptLegacyAccessKey = [](const QString &dataFolder) { return AdoptLegacyAccessKey(dataFolder); };
    install.ReadLegacyFolder = [](const QString &dataFolder) { return ReadLegacyFolder(dataFolder); };
    install.SaveLegacyFolder = [](const QString &dataFolder, const QString &folder) {
        SaveLegacyFolder(dataFolder, folder);
    };
    install.FindLegacyDataFolder = [](QString &folder) { return FindLegacyDataFolder(folder); };
    install.WriteSetupNote = [](const QString &what, const QString &dataFolder, const QString &detail) {
        WriteSetupNote(what, dataFolder, detail);
    };
    install.JustUpdatedVersion = [] { return JustUpdatedVersion(); };
    install.ClearJustUpdatedVersion = [] { ClearJustUpdatedVersion(); };
    SetSwitchOverActivityLine(StartActivityLine);
    Called("SetSwitchOverActivityLine");
    // The command line's update roles run alone, before the application object: the command-line
    // updater, and the apply and restart steps of an update accepted in the program.
    ProgramStartHooks().HasUpdateSwitch = [] { return HasUpdateSwitch() || HasUpdateStepSwitch(ProgramArguments()); };
    ProgramStartHooks().RunUpdateSwitch = [] { return RunUpdateSwitch(ProgramArguments()); };
    SetStartSwapHook([](const TSwapRequest &request) { return StartUpdateSwap(request); });
    // The desktop-user guard before the single-instance step, and the re-open of the QuickBooks fix.
    ProgramStartHooks().EnsureDesktopUser = [] { return EnsureDesktopUser(); };
    QBFixHooks().ReopenAsDesktopUser = [] { return ReopenAsDesktopUser(); };
    // The update flow: the automatic check of the start-up flow, the manual one of the tray menu, and
    // the newer release the service publishes. A send runs while the Processing Center posts or its
    // send button is disabled.
    StartupFlowHooks().CheckForUpdate = [](const QString &version) { CheckForUpdate(version, true); };
    StartupFlowHooks().UpdateToNewerRelease = [](const QString &serviceVersion) { UpdateToNewerRelease(serviceVersion); };
    SetTrayMenuCommand(QStringLiteral("C2"), [] { CheckForUpdate(AppVersionText(), false); });
    SetSendRunningProbe([] {
        const TMainFormHooks &main = MainFormHooks();
        if (!main.ProcessingCenterExists || !main.ProcessingCenterExists())
            return false;
        return (main.PostingBusy && main.PostingBusy()) || (main.SendButtonEnabled && !main.SendButtonEnabled());
    });
    // Once per start, after the leftover check: shortcuts and the forwarder of the older release.
    StartupFlowHooks().SwitchOver = [] {
        if (DataModule1)
            SwitchOverV1Install(DataModule1->FDataDir);
    };
}

// The data upgrade: the start-up's step, and the wizard with what it moved for the start and the
// menu's re-run.
void WireDataUpgrade()
{
    TrayHooks().RunDataUpgradeWizard = [] { return DataModule1 && RunDataUpgradeWizard(DataModule1->Legacy()); };
    TrayHooks().UpgradeMovedData = [] { return UpgradeMovedData(); };
    TrayHooks().ReloadUpgradedTables = [](TDataModule1 &data) { ReloadUpgradedTables(data); };
    StartupFlowHooks().DataUpgrade = [] { return !DataModule1 || DataUpgradeOnStart(*DataModule1); };
}

// The leftover check of the start-up flow: marked "migrated" when the data upgrade moved this
// computer's data in this run, else run automatically while it is due.
void WireLeftoverCheck()
{
    StartupFlowHooks().LeftoverCheck = [] {
        const auto &moved = TrayHooks().UpgradeMovedData;
        LeftoverCheckOnStart(moved && moved());
    };
}

// What's new: the start-up check and the menu command, the window with the embedded browser, and
// what the check reads of the Processing Center, the rule note and the timing log.
void WireWhatsNew()
{
    StartupFlowHooks().WhatsNewCheckOnStart = [] { WhatsNewCheckOnStart(); };
    StartupFlowHooks().WhatsNewFromMenu = [] { WhatsNewFromMenu(); };
    TWhatsNewHooks &hooks = WhatsNewHooks();
    // The window shows in a process of its own, which takes the browser engine with it when it
    // ends. Without that program it is one of the program's browser windows: without them too (their
    // load said why in the log) the entry stays pending, for the next start.
    hooks.ShowWindow = [](const TWNEntry &entry, const QString &base, bool automatic) {
        if (ShowWhatsNewApart(entry, base, automatic))
            return;
        if (BrowserPagesReady() && StatementPageWeb().ShowWhatsNew)
            StatementPageWeb().ShowWhatsNew(entry, base, automatic);
    };
    hooks.ApartWindowOver = []() -> QWidget * { return fTavrel ? fTavrel->AdvSmoothDock1 : nullptr; };
    hooks.ShowNote = [](QWidget *control, const QString &title, const QString &line) {
        ShowRuleNote(control, title, line, TRuleNoteKind::nkDone, 0, 0, false);
    };
    hooks.TimingNote = [](const QString &text) { QBDTimeNote(text); };
}
