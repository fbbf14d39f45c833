/*
 * Connects the parts of the program before the start runs, reports which connections are in place,
 * and takes the modules down at the end. WireProgram() empties the list of end steps, calls the
 * wiring functions one after another and ties the end steps to the application object.
 * ProgramHookStates() reads hooks, setters, screens and menu commands back into one list without
 * running a hook, and the size checks hold that list to the hook structs. The program ends either
 * through aboutToQuit and then EndProgramModules(), or through the end-now steps, which leave the
 * windows alone; both run the same end steps and EndModules().
 */
#include "uProgramWiring.h"

#include "wiring/uWiring.h"

#include "activity/uActivitySession.h"
#include "activity/uActivityTrack.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "clients/uAccountSettings.h"
#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "clients/uUsers.h"
#include "dashboards/uAcademy.h"
#include "dashboards/uWebDashboardHooks.h"
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearWindow.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uInstallHooks.h"
#include "data/uWorkState.h"
#include "intake/uDKM.h"
#include "intake/uDKMSync.h"
#include "intake/uIntakeHooks.h"
#include "intake/uSendFiles.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uMainThread.h"
#include "platform/uQBDiagnosis.h"
#include "posting/uAutoResume.h"
#include "posting/uGuardCheck.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingStop.h"
#include "posting/uQBOPosting.h"
#include "posting/uReviewHandOff.h"
#include "posting/uRulePreflight.h"
#include "posting/uSendLoop.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "processing/uKeptLines.h"
#include "processing/uProcessingCenterHooks.h"
#include "processing/uStatementRemoval.h"
#include "processing/uUpload.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBPromptGuard.h"
#include "quickbooks_ui/uAccountLinks.h"
#include "quickbooks_ui/uQBReadyCard.h"
#include "quickbooks_ui/uQBSetupWizard.h"
#include "review/uAcctMap.h"
#include "review/uRuleJournal.h"
#include "review/uSmartRows.h"
#include "review_ui/uCardPaymentsUi.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uGridColumns.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uLineRuleFits.h"
#include "review_ui/uListLoading.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uQuickRuleNames.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "review_ui/uRuleEntries.h"
#include "review_ui/uSendChecks.h"
#include "review_ui/uSetAccountUi.h"
#include "rules/uAdvPosting.h"
#include "rules/uCheckWords.h"
#include "rules/uMatchText.h"
#include "rules/uRuleSessions.h"
#include "rules_screen/uCopyRules.h"
#include "rules_screen/uNameService.h"
#include "rules_screen/uRuleNames.h"
#include "rules_screen/uRules.h"
#include "rules_screen/uRulesAdvancedList.h"
#include "rules_screen/uRulesValidateRun.h"
#include "rules_ui/uNamePickDialog.h"
#include "rules_ui/uPreflightCard.h"
#include "rules_ui/uPreflightCreate.h"
#include "rules_ui/uRuleNote.h"
#include "rules_ui/uRuleServiceCards.h"
#include "services/uCrashProbe.h"
#include "services/uShutdown.h"
#include "services/uTavrelApplication.h"
#include "services/uWhatsNew.h"
#include "shell/uDockBadges.h"
#include "shell/uFirmWindows.h"
#include "shell/uHookCall.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "shell/uSingleInstance.h"
#include "shell/uSplash.h"
#include "shell/uTrayCommands.h"
#include "smart/uIndustries.h"
#include "smart/uInvestSuggest.h"
#include "smart/uSmartCategorize.h"
#include "statement_page/uSPWatch.h"
#include "uDataUpgradeStart.h"
#include "uProgramStart.h"
#include "uStartupFlow.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uMigration.h"
#include "ui/uQBDetect.h"
#include "ui/uStepControl.h"
#include "ui/uWorkCard.h"
#include "update/uRunAsDesktop.h"
#include "update/uSwitchOver.h"
#include "update/uUpdate.h"
#include "update/uUpdateApply.h"
#include "update/uUpdateFlow.h"
#include "update/uUpdateSteps.h"
#include "update/uUpdateSwitch.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSet>

namespace {

// Every std::function has the same size, so a hook struct's size tells how many members it has: a
// member added without a line in ProgramHookStates() fails the build here.
constexpr std::size_t Hooks(std::size_t count)
{
    // Turns a number of hooks into bytes. If a std::function takes 32 bytes, Hooks(18) is 576; a
    // nineteenth member makes the struct 608 bytes and the comparison fails. It works for structs
    // made of std::function members alone; other members must be added to the sum by their own
    // size, as some checks below do.
    return count * sizeof(std::function<void()>);
}
// When one of these checks fails, add the TAVREL_HOOK line for the new member first and raise the
// number second; raising the number alone silences the check and leaves the hook out of the list.
// Exchanging one hook for another keeps the size, but then the line with the removed name no
// longer compiles.
static_assert(sizeof(TProgramStartHooks) == Hooks(18), "list the new member in ProgramHookStates()");
static_assert(sizeof(TMainFormHooks) == Hooks(22), "list the new member in ProgramHookStates()");
static_assert(sizeof(TStartupFlowHooks) == Hooks(16), "list the new member in ProgramHookStates()");
static_assert(sizeof(TInstallHooks) == Hooks(11), "list the new member in ProgramHookStates()");
static_assert(sizeof(TRulesScreenHooks) == Hooks(9), "list the new member in ProgramHookStates()");
static_assert(sizeof(TClientsScreenHooks) == Hooks(4), "list the new member in ProgramHookStates()");
static_assert(sizeof(TAccountSettingsHooks) == Hooks(7), "list the new member in ProgramHookStates()");
static_assert(sizeof(TClientsHubHooks) == Hooks(14), "list the new member in ProgramHookStates()");
// The two nested structs enter with their own size, and their own checks above fix them at 9 and 4
// hooks. With the 15 direct members that makes 28 lines for DataHooks() in the list. The QString
// is counted for its size but has no line there, because it is no hook.
static_assert(sizeof(TDataHooks) == Hooks(15) + sizeof(TRulesScreenHooks) + sizeof(TClientsScreenHooks) + sizeof(QString),
              "list the new member in ProgramHookStates()");
static_assert(sizeof(TActivityHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQBFixHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TStatementPageHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TWaitLoopHooks) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TPresenceScreens) == Hooks(6), "list the new member in ProgramHookStates()");
static_assert(sizeof(TProcessingCenterLink) == Hooks(6), "list the new member in ProgramHookStates()");
static_assert(sizeof(TDKMBadgeHooks) == Hooks(2), "list the new member in ProgramHookStates()");
// Three hooks and one string. The string is part of the size, but no line below reports it.
static_assert(sizeof(TTrayHooks) == Hooks(3) + sizeof(QString), "list the new member in ProgramHookStates()");
static_assert(sizeof(TDashboardHooks) == Hooks(9), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQBSetupHubHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TReviewHandOffHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TWhatsNewHooks) == Hooks(6), "list the new member in ProgramHookStates()");
static_assert(sizeof(TUploadHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TContinueHooks) == Hooks(7), "list the new member in ProgramHookStates()");
static_assert(sizeof(TSendLoopHooks) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TPostingStopHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TAutoResumeHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQBOPostingHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TPostingHooks) == Hooks(14), "list the new member in ProgramHookStates()");
// The two THookParts members are not plain std::function objects, so they are added by their own
// size. Each still has its line below: 17 hooks and 2 parts make the 19 ReviewExtensions() lines.
static_assert(sizeof(TReviewExtensions) == Hooks(17) + sizeof(THookParts<TfReviewTransactions &>) +
                                                 sizeof(THookParts<TfReviewTransactions &, QMenu &>),
              "list the new member in ProgramHookStates()");
static_assert(sizeof(TLeaveReviewHooks) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TReviewGridHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TRuleInfoHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQuickRuleHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQuickNameHooks) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TYearViewHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TWebDashboardHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TCardPayHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TSetAccountHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TSmartEntryHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TCopySmartHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TRulesScreenExtensions) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TRulesValidateHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TRulePreflightHooks) == Hooks(6), "list the new member in ProgramHookStates()");

// The setters that keep no readable state note here that the wiring called them.
QSet<QString> &CalledSetters()
{
    // Lives as long as the process and is not emptied when the program is wired again. A name in
    // it therefore means that the setter was noted at some time in this process, not that the
    // latest wiring called it.
    static QSet<QString> called;
    return called;
}

} // namespace

// Notes a setter by name. The text must match the name in the setter list of ProgramHookStates()
// letter for letter, since that list looks it up as a string; a different spelling is kept but the
// setter is reported as not set. Noting the same name twice has no further effect.
void Called(const char *setter)
{
    CalledSetters().insert(QString::fromLatin1(setter));
}

// The activity line of the program start's own sink, for the parts wired before the window exists.
void StartActivityLine(const QString &line)
{
    // The sink is looked up at the time of each call. A part that was given this function early
    // therefore uses a sink that is set later, with no need to be wired again.
    ActivityLineOrLog(ProgramStartHooks().AddActivityLine, line);
}

// Collects one entry per connection, with its name and whether it is set. Hooks are tested and not
// called, so asking has no effect on the screens. The answer describes the moment of the call, so
// ask after WireProgram() has run; before that, hooks set by the wiring still read as unset.
std::vector<THookState> ProgramHookStates()
{
    std::vector<THookState> states;
    // The name is copied into a QString here, so the loops further down may pass the text of a
    // temporary string.
    const auto member = [&states](const char *name, bool set) {
        states.push_back(THookState{QString::fromLatin1(name), set});
    };
// The expression is used twice: its source text becomes the entry's name and its conversion to
// bool becomes the state. The first line below thus gives the name
// "ProgramStartHooks().HasUpdateSwitch", and renaming a member changes the reported name with it.
// The macro is undefined after the last hook line.
#define TAVREL_HOOK(expr) member(#expr, static_cast<bool>(expr))
    TAVREL_HOOK(ProgramStartHooks().HasUpdateSwitch);
    TAVREL_HOOK(ProgramStartHooks().RunUpdateSwitch);
    TAVREL_HOOK(ProgramStartHooks().InstallCrashProbe);
    TAVREL_HOOK(ProgramStartHooks().InitApplication);
    TAVREL_HOOK(ProgramStartHooks().EnsureDesktopUser);
    TAVREL_HOOK(ProgramStartHooks().AcquireSingleInstance);
    TAVREL_HOOK(ProgramStartHooks().AlreadyOpenCard);
    TAVREL_HOOK(ProgramStartHooks().SignalFirstInstance);
    TAVREL_HOOK(ProgramStartHooks().ShowActivityWindow);
    TAVREL_HOOK(ProgramStartHooks().ShowSplash);
    TAVREL_HOOK(ProgramStartHooks().SplashProgress);
    TAVREL_HOOK(ProgramStartHooks().EnableSplashTimer);
    TAVREL_HOOK(ProgramStartHooks().AddActivityLine);
    TAVREL_HOOK(ProgramStartHooks().SetActivityLines);
    TAVREL_HOOK(ProgramStartHooks().ActivityFolder);
    TAVREL_HOOK(ProgramStartHooks().CreateDataModule);
    TAVREL_HOOK(ProgramStartHooks().RunMessageLoop);
    TAVREL_HOOK(ProgramStartHooks().ProcessMessages);

    TAVREL_HOOK(MainFormHooks().QueueRowCount);
    TAVREL_HOOK(MainFormHooks().SendButtonFlash);
    TAVREL_HOOK(MainFormHooks().CloseProcessingCenter);
    TAVREL_HOOK(MainFormHooks().CloseActivityWindow);
    TAVREL_HOOK(MainFormHooks().ProcessingCenterExists);
    TAVREL_HOOK(MainFormHooks().DKMActive);
    TAVREL_HOOK(MainFormHooks().DKMLogoFile);
    TAVREL_HOOK(MainFormHooks().AcademyFirstClickDone);
    TAVREL_HOOK(MainFormHooks().AcademyAssignedOpen);
    TAVREL_HOOK(MainFormHooks().AcademyOverdue);
    TAVREL_HOOK(MainFormHooks().InstallExitFaultGuard);
    TAVREL_HOOK(MainFormHooks().StartPromptGuard);
    TAVREL_HOOK(MainFormHooks().StartYearWatch);
    TAVREL_HOOK(MainFormHooks().FormShow);
    TAVREL_HOOK(MainFormHooks().FormClose);
    TAVREL_HOOK(MainFormHooks().ProcessingCenterVisible);
    TAVREL_HOOK(MainFormHooks().ProcessingCenterMinimized);
    TAVREL_HOOK(MainFormHooks().PostingBusy);
    TAVREL_HOOK(MainFormHooks().SendButtonEnabled);
    TAVREL_HOOK(MainFormHooks().StopProcessingUpdateTimer);
    TAVREL_HOOK(MainFormHooks().ReviewShowing);
    TAVREL_HOOK(MainFormHooks().HideStrayReviewWindow);
    TAVREL_HOOK(DKMBadgeHooks().DKMKey);
    TAVREL_HOOK(DKMBadgeHooks().ListClientStatements);
    TAVREL_HOOK(TrayHooks().RunDataUpgradeWizard);
    TAVREL_HOOK(TrayHooks().UpgradeMovedData);
    TAVREL_HOOK(TrayHooks().ReloadUpgradedTables);

    // The lines of one struct need not stand together. Five of StartupFlowHooks() are here and
    // eleven follow the AccountSettingsHooks() lines, which makes the 16 of its size check. Count
    // over the whole function before changing a number there.
    TAVREL_HOOK(StartupFlowHooks().DataUpgrade);
    TAVREL_HOOK(StartupFlowHooks().LeftoverCheck);
    TAVREL_HOOK(StartupFlowHooks().SwitchOver);
    TAVREL_HOOK(StartupFlowHooks().CheckForUpdate);
    TAVREL_HOOK(StartupFlowHooks().OfferFirstAdmin);
    TAVREL_HOOK(AccountSettingsHooks().HasAdvancedReadMode);
    TAVREL_HOOK(AccountSettingsHooks().AdvancedReadMode);
    TAVREL_HOOK(AccountSettingsHooks().AdvancedReadModeEnabled);
    TAVREL_HOOK(AccountSettingsHooks().SetAdvancedReadMode);
    TAVREL_HOOK(AccountSettingsHooks().SyncDKMDockItem);
    TAVREL_HOOK(AccountSettingsHooks().RefreshWebDashboard);
    TAVREL_HOOK(AccountSettingsHooks().SaveAccessKey);
    TAVREL_HOOK(StartupFlowHooks().StartDKMBadgeCheck);
    TAVREL_HOOK(StartupFlowHooks().AcademyRefreshBadge);
    TAVREL_HOOK(StartupFlowHooks().WhatsNewCheckOnStart);
    TAVREL_HOOK(StartupFlowHooks().WhatsNewFromMenu);
    TAVREL_HOOK(StartupFlowHooks().UpdateToNewerRelease);
    TAVREL_HOOK(StartupFlowHooks().ShowQBNotReadyCard);
    TAVREL_HOOK(StartupFlowHooks().OfferPendingStatements);
    TAVREL_HOOK(StartupFlowHooks().ActivityLine);
    TAVREL_HOOK(StartupFlowHooks().ActivityBoldLine);
    TAVREL_HOOK(StartupFlowHooks().ShowActivityWindow);
    TAVREL_HOOK(StartupFlowHooks().Terminate);

    TAVREL_HOOK(InstallHooks().SetupNotesFolder);
    TAVREL_HOOK(InstallHooks().WasReopenedAsUser);
    TAVREL_HOOK(InstallHooks().ReopenedAsUserName);
    TAVREL_HOOK(InstallHooks().MirrorAccessKeyToLegacy);
    TAVREL_HOOK(InstallHooks().AdoptLegacyAccessKey);
    TAVREL_HOOK(InstallHooks().ReadLegacyFolder);
    TAVREL_HOOK(InstallHooks().SaveLegacyFolder);
    TAVREL_HOOK(InstallHooks().FindLegacyDataFolder);
    TAVREL_HOOK(InstallHooks().WriteSetupNote);
    TAVREL_HOOK(InstallHooks().JustUpdatedVersion);
    TAVREL_HOOK(InstallHooks().ClearJustUpdatedVersion);

    TAVREL_HOOK(DataHooks().AddActivityLine);
    TAVREL_HOOK(DataHooks().ActivityWindowShowing);
    TAVREL_HOOK(DataHooks().ShowActivityWindow);
    TAVREL_HOOK(DataHooks().SendActivityWindowBack);
    TAVREL_HOOK(DataHooks().ProcessMessages);
    TAVREL_HOOK(DataHooks().HideSplash);
    TAVREL_HOOK(DataHooks().ShowSplash);
    TAVREL_HOOK(DataHooks().AskCard);
    TAVREL_HOOK(DataHooks().InformCard);
    TAVREL_HOOK(DataHooks().CloudDownCard);
    TAVREL_HOOK(DataHooks().CloseMainWindow);
    TAVREL_HOOK(DataHooks().AppException);
    TAVREL_HOOK(DataHooks().QuickBooksDataFolder);
    TAVREL_HOOK(DataHooks().KeywordCaughtBy);
    TAVREL_HOOK(DataHooks().KeywordOverlapText);
    // The nested structs are reached through DataHooks(), so these lines report the copies that
    // the data module's hooks hold. A member added to either struct needs its line here, besides
    // the new number in that struct's own check.
    TAVREL_HOOK(DataHooks().RulesScreen.Exists);
    TAVREL_HOOK(DataHooks().RulesScreen.Showing);
    TAVREL_HOOK(DataHooks().RulesScreen.BringToFront);
    TAVREL_HOOK(DataHooks().RulesScreen.FocusKeywordEdit);
    TAVREL_HOOK(DataHooks().RulesScreen.NoteFromEdit);
    TAVREL_HOOK(DataHooks().RulesScreen.NoteKeywordClash);
    TAVREL_HOOK(DataHooks().RulesScreen.RulePosted);
    TAVREL_HOOK(DataHooks().RulesScreen.RuleCancelled);
    TAVREL_HOOK(DataHooks().RulesScreen.CheckNamesBeforePost);
    TAVREL_HOOK(DataHooks().ClientsScreen.FocusClientName);
    TAVREL_HOOK(DataHooks().ClientsScreen.FocusFileButton);
    TAVREL_HOOK(DataHooks().ClientsScreen.ShowStepsPanel);
    TAVREL_HOOK(DataHooks().ClientsScreen.FocusHelperOff);

    TAVREL_HOOK(ActivityHooks().StopTracking);
    TAVREL_HOOK(QBFixHooks().ReopenAsDesktopUser);
    TAVREL_HOOK(QBFixHooks().CloseProgram);
    TAVREL_HOOK(WaitLoopHooks().ShowSlowNetwork);
    TAVREL_HOOK(WaitLoopHooks().HideSlowNetwork);
    TAVREL_HOOK(WaitLoopHooks().PumpPaints);

    TAVREL_HOOK(PresenceScreens().Reviewing);
    TAVREL_HOOK(PresenceScreens().RulesScreenVisible);
    TAVREL_HOOK(RulesScreenExtensions().AdvancedShownCount);
    TAVREL_HOOK(RulesScreenExtensions().AdvancedSearch);
    TAVREL_HOOK(RulesScreenExtensions().AddCondition);
    TAVREL_HOOK(RulesValidateHooks().CheckProgress);
    // A hook that stands alone belongs to no struct, so no size check covers it. A new one of this
    // kind has to be added here by hand.
    TAVREL_HOOK(CopyRulesFromClientHook());
    // Here the hook itself is not reachable from outside, so a query function answers whether it
    // is set. The entry carries the setter's name, which is what a reader has to look for when it
    // is reported as missing. The pick-destination and posting-note hooks below work the same way.
    member("SetRuleNamePickHook", RuleNamePickHookSet());
    TAVREL_HOOK(PresenceScreens().SendFilesVisible);
    TAVREL_HOOK(PresenceScreens().CurrentClientName);
    TAVREL_HOOK(PresenceScreens().WebDashboardExists);
    TAVREL_HOOK(PresenceScreens().ProcessingCenterWorkingOn);

    TAVREL_HOOK(ProcessingCenterLink().ClearSendSteps);
    TAVREL_HOOK(ProcessingCenterLink().ShowQueued);
    TAVREL_HOOK(ProcessingCenterLink().ShowInFront);
    TAVREL_HOOK(ProcessingCenterLink().HighlightSend);
    TAVREL_HOOK(ProcessingCenterLink().FocusSend);
    TAVREL_HOOK(ProcessingCenterLink().SendEnabled);

    TAVREL_HOOK(DashboardHooks().SetActiveStep);
    TAVREL_HOOK(DashboardHooks().SetStepDescription);
    TAVREL_HOOK(DashboardHooks().SendToCloudContinue);
    TAVREL_HOOK(DashboardHooks().AcctMapPrefetch);
    TAVREL_HOOK(LeaveReviewHooks().ReleaseQuickBooks);
    TAVREL_HOOK(LeaveReviewHooks().LetGoOfClaim);
    TAVREL_HOOK(LeaveReviewHooks().EndProcess);
    TAVREL_HOOK(ReviewGridHooks().LogReviewEvent);
    TAVREL_HOOK(RuleInfoHooks().ShowAdvancedRuleInfo);
    TAVREL_HOOK(QuickRuleHooks().EditQuickRule);
    TAVREL_HOOK(QuickNameHooks().AddQBDName);
    TAVREL_HOOK(QuickNameHooks().RunQBOEntityCreate);
    TAVREL_HOOK(QuickNameHooks().TellAlreadyInQuickBooks);
    TAVREL_HOOK(CardPayHooks().OpenEveryMonthRule);
    TAVREL_HOOK(DashboardHooks().LoadStatementLines);
    TAVREL_HOOK(DashboardHooks().ReviewVisible);
    TAVREL_HOOK(DashboardHooks().StopMessagesTimer);
    TAVREL_HOOK(DashboardHooks().CloseMainWindow);
    TAVREL_HOOK(DashboardHooks().EnableDockItems);
    TAVREL_HOOK(ReviewHandOffHooks().ShowReview);
    TAVREL_HOOK(ReviewHandOffHooks().GuardReconcile);
    TAVREL_HOOK(QBOPostingHooks().ValidateRules);
    TAVREL_HOOK(QBOPostingHooks().NamesAddedText);
    TAVREL_HOOK(PostingHooks().ActivityBoldLine);
    TAVREL_HOOK(PostingHooks().ClearActivityLines);
    TAVREL_HOOK(PostingHooks().ListsClientID);
    TAVREL_HOOK(PostingHooks().SetListsReuse);
    TAVREL_HOOK(PostingHooks().ReadClientLists);
    TAVREL_HOOK(PostingHooks().ListsReadStopped);
    TAVREL_HOOK(PostingHooks().RepairQBOSignIn);
    TAVREL_HOOK(PostingHooks().ShowPreflightCard);
    TAVREL_HOOK(PostingHooks().PickQuickBooksName);
    TAVREL_HOOK(PostingHooks().EditAdvancedRule);
    TAVREL_HOOK(PostingHooks().CreateMissingNamesQBD);
    TAVREL_HOOK(PostingHooks().CreateMissingAccountQBD);
    TAVREL_HOOK(PostingHooks().CreateMissingAccountQBO);
    TAVREL_HOOK(PostingHooks().ReportServerFailure);
    TAVREL_HOOK(ReviewRestartCloseProgram);
    member("SetPickDestinationHook", PickDestinationHookSet());
    member("SetPostingNoteHook", PostingNoteHookSet());
    TAVREL_HOOK(UploadHooks().MessagesTimer);
    TAVREL_HOOK(UploadHooks().SetWorkingOnCaption);
    TAVREL_HOOK(ContinueHooks().AskQBDesktopReady);
    TAVREL_HOOK(ReviewExtensions().RuleCheck);
    TAVREL_HOOK(SetAccountHooks().PickAccount);
    TAVREL_HOOK(SmartEntryHooks().OpenSmartCategorize);
    TAVREL_HOOK(CopySmartHooks().SmartCategorizeOn);
    TAVREL_HOOK(CopySmartHooks().CanRunSmartCategorize);
    TAVREL_HOOK(ReviewExtensions().AccountsBanner);
    TAVREL_HOOK(ReviewExtensions().QuickPanelClosed);
    TAVREL_HOOK(ReviewExtensions().QuickPanelEscape);
    TAVREL_HOOK(ReviewExtensions().LayoutGridColumns);
    TAVREL_HOOK(ReviewExtensions().EnsureDestinationAccount);
    TAVREL_HOOK(ReviewExtensions().ConfirmAccountsAtSend);
    TAVREL_HOOK(ReviewExtensions().TotalsOffTheBank);
    TAVREL_HOOK(ReviewExtensions().ResetPerOpen);
    TAVREL_HOOK(ReviewExtensions().DetailsStrip);
    TAVREL_HOOK(ReviewExtensions().OpenFindBar);
    TAVREL_HOOK(ReviewExtensions().CloseFindBar);
    TAVREL_HOOK(ReviewExtensions().SetNoAccountView);
    TAVREL_HOOK(ReviewExtensions().ClearLineSelection);
    TAVREL_HOOK(ReviewExtensions().RowPainter);
    TAVREL_HOOK(ReviewExtensions().LineMenu);
    TAVREL_HOOK(ReviewExtensions().HideStatementPage);
    TAVREL_HOOK(ReviewExtensions().ShowStatementPage);
    TAVREL_HOOK(ReviewExtensions().ShowLineRuleFits);
    TAVREL_HOOK(ContinueHooks().ShowRuleNote);
    TAVREL_HOOK(ContinueHooks().DockItemsEnabled);
    TAVREL_HOOK(ContinueHooks().ReleaseQuickBooks);
    TAVREL_HOOK(ContinueHooks().SupportAddress);
    TAVREL_HOOK(ContinueHooks().HasAdvancedReadModeInStateFile);
    TAVREL_HOOK(ContinueHooks().AdvancedReadModeFlag);
    TAVREL_HOOK(SendLoopHooks().PostCurrentTaskToQBO);
    TAVREL_HOOK(SendLoopHooks().ValidateRules);
    TAVREL_HOOK(SendLoopHooks().PreflightRules);
    TAVREL_HOOK(RulePreflightHooks().RunQBODeferredNames);
    TAVREL_HOOK(RulePreflightHooks().RunDeferredAutoCreate);
    TAVREL_HOOK(RulePreflightHooks().DropDeferredAutoCreate);
    TAVREL_HOOK(RulePreflightHooks().ClearQBONamesAdded);
    TAVREL_HOOK(RulePreflightHooks().QBONamesAddedText);
    TAVREL_HOOK(RulePreflightHooks().ShowRulesAtProblem);
    TAVREL_HOOK(PostingStopHooks().StackText);
    TAVREL_HOOK(AutoResumeHooks().WindowHoldsResume);
    TAVREL_HOOK(StartNewClientHook());
    TAVREL_HOOK(CloseClientsWindowHook());
    // ClientsHubHooks() is spread out as well: this line, two after the web dashboard's hooks and
    // eleven after the What's New hooks make its 14.
    TAVREL_HOOK(ClientsHubHooks().ShowYearView);
    TAVREL_HOOK(YearViewHooks().DataArrived);
    TAVREL_HOOK(YearViewHooks().LegacyArrived);
    TAVREL_HOOK(WebDashboardHooks().OpenNativeDashboard);
    TAVREL_HOOK(WebDashboardHooks().AcademyDashRequest);
    TAVREL_HOOK(ClientsHubHooks().ShowFirmDashboard);
    TAVREL_HOOK(ClientsHubHooks().CreateIndustryLine);
    TAVREL_HOOK(StatementPageHooks().IsInvestmentStatement);
    TAVREL_HOOK(StatementPageHooks().OpenInvestSuggest);
    TAVREL_HOOK(WhatsNewHooks().ShowWindow);
    TAVREL_HOOK(WhatsNewHooks().ProcessingGridOnScreen);
    TAVREL_HOOK(WhatsNewHooks().ShowNote);
    TAVREL_HOOK(WhatsNewHooks().TimingNote);
    TAVREL_HOOK(WhatsNewHooks().OpenAcademy);
    TAVREL_HOOK(WhatsNewHooks().ApartWindowOver);
    TAVREL_HOOK(ClientsHubHooks().RefreshIndustryLine);
    TAVREL_HOOK(ClientsHubHooks().OpenPortalInbox);
    TAVREL_HOOK(ClientsHubHooks().ShowAccountLinks);
    TAVREL_HOOK(ClientsHubHooks().ShowQBDesktopSetup);
    TAVREL_HOOK(ClientsHubHooks().CloseQBDesktopSetup);
    TAVREL_HOOK(ClientsHubHooks().LowerOwnTopmost);
    TAVREL_HOOK(ClientsHubHooks().RestoreOwnTopmost);
    TAVREL_HOOK(ClientsHubHooks().ShowRulesScreen);
    TAVREL_HOOK(ClientsHubHooks().SetRulesScreenControlsEnabled);
    TAVREL_HOOK(ClientsHubHooks().QuickRuleLoadStep);
    TAVREL_HOOK(ClientsHubHooks().Closed);
    TAVREL_HOOK(QBSetupHubHooks().HideClientsHub);
    TAVREL_HOOK(QBSetupHubHooks().ShowClientsHub);
#undef TAVREL_HOOK

    // These setters are answered from the names noted by Called(). Neither side is checked by the
    // build: a new setter needs its name in this list and a Called() with the same text where it
    // is wired. A name that is noted but missing here does not show up in the result at all.
    for (const char *setter :
         {"SetUnhookGridsHook", "SetCheckWordsSource", "SetPostingAdvRulesSource", "SetSwitchOverActivityLine",
          "SetQBCallWaiter", "SetApplicationExceptionHandler", "SetMainThreadErrorHandler", "SetActivateHandler",
          "SetWorkCardMainForm", "SetCardActivity", "SetExitPendingCheck", "SetExitCardPaymentCheck", "SetIntegrationConfigListener",
          "SetQBDiagnosis", "SetQBPromptGuardActiveHook", "SetAccountNameWithTypeHook", "SetAcctWaitCardHook",
          "SetPostingCardHook", "SetQuickBooksAnswersHook", "SetChooseNewAccountTypeHook",
          "SetCheckRuleNamesHook", "SetLinkSignInRecoveryHook", "SetQBOAppValuesRetry",
          "SetProgramEndNowSteps", "SetWorkAreaBandHook"})
        member(setter, CalledSetters().contains(QString::fromLatin1(setter)));
    // These two have query functions of their own, so the answer comes from the hook's owner and
    // not from the names noted during wiring.
    member("SetSendRunningProbe", SendRunningProbeSet());
    member("SetStartSwapHook", StartSwapHookSet());

    // The same fourteen class names that RunProgramStart() creates, so keep both in step. A screen
    // that reads as unset here is one the start would log and leave out. The entry for the first
    // is called "StartForm TfTavrel".
    for (const char *form : {"TfTavrel", "TfReviewTransactions", "TfBanks", "TfSplash", "TfRules", "TfCommunication",
                             "TfMessages", "TfSettings", "TfAccountSettings", "TfClients", "TfDKMSync", "TfSendFiles",
                             "TfQB_Setup_Instructions", "TfDashboard"})
        member(qPrintable(QStringLiteral("StartForm %1").arg(QLatin1String(form))),
               HasStartFormFactory(QString::fromLatin1(form)));

    // The enum value does the lookup, and the text beside it just names the entry, as in
    // "ShellScreen Clients". A value added to TShellScreen is not picked up by itself; it needs
    // its own pair here.
    const std::pair<TShellScreen, const char *> screens[] = {
        {TShellScreen::SendFiles, "SendFiles"},   {TShellScreen::ProcessingCenter, "ProcessingCenter"},
        {TShellScreen::Clients, "Clients"},       {TShellScreen::FirmDashboard, "FirmDashboard"},
        {TShellScreen::AccountSettings, "AccountSettings"}, {TShellScreen::DKMSync, "DKMSync"},
        {TShellScreen::Academy, "Academy"},       {TShellScreen::ActivityWindow, "ActivityWindow"},
    };
    for (const auto &[screen, name] : screens)
        member(qPrintable(QStringLiteral("ShellScreen %1").arg(QLatin1String(name))), HasShellScreen(screen));

    // The tray menu's commands; About, Close Tavrel and the Activity window have their own.
    for (const char *command : {"M1", "C2", "MI_AccountLinks", "MI_YearView", "MI_ManageUsers", "MI_ReRunUpgrade",
                                "MI_FirmDetails", "MI_Banks", "MI_Messages", "DeleteAll", "PopupReleaseQB", "F2", "F1"})
        member(qPrintable(QStringLiteral("MenuCommand %1").arg(QLatin1String(command))),
               HasMenuCommand(QString::fromLatin1(command)));
    return states;
}

// --- the program's end ---------------------------------------------------------------------------

namespace {

// The one list shared by AtProgramEnd(), which fills it, RunProgramEndSteps(), which runs it, and
// WireProgram(), which empties it. As a static inside the function it is made at first use, so it
// does not depend on the order in which other static objects are set up.
std::vector<std::function<void()>> &ProgramEndSteps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

void RunProgramEndSteps()
{
    // Steps run in the order they were added, and the list is kept afterwards, so a second call
    // runs them again. A step must not add another one while this loop runs, because growing the
    // vector would invalidate the loop's position. An exception from a step leaves the loop, and
    // the steps behind it do not run.
    for (const std::function<void()> &step : ProgramEndSteps())
        step();
}

// The modules' end: the activity session and its log, the server log, the single instance.
void EndModules()
{
    ActShutdown();
    ActUntrackAll();
    // Stopped after the two activity calls, so that whatever they still log finds the server log
    // running.
    StopServerLog();
    // The next copy of this user may start once this one has ended its session and its log.
    ReleaseSingleInstance();
}

} // namespace

// Winds down the background work that goes on beside the message loop. The end-now path calls it
// before EndModules(), so this work has ended before the server log is stopped and the single
// instance is given up.
void EndOfMessageLoop()
{
    JoinPresenceBeat();
    // The Year view's fetches: late results are dropped and their threads joined.
    YearModuleEnd();
}

// The orderly end, called by main() when the start's result is not immediate. By then the message
// loop has returned and aboutToQuit has run the end steps, so those steps still found the windows
// in place. main() holds the application pointer until it returns, so what that pointer owns
// outlives the windows freed here. The immediate results skip this function altogether.
void EndProgramModules()
{
    // The shell's windows go first, last made first (the main window last, on purpose: no
    // torn-down report); then the modules end.
    FreeFirmWindows();
    FreeSplash();
    FreeMainForm();
    // Comes last, so the single instance is held until the windows are gone. A new copy of the
    // same user can't take over while this one is still closing its screens.
    EndModules();
}

// Adds a step for the end of the program. Call it from a wiring function or later, because
// WireProgram() starts by emptying the list and drops what was added before. The function must not
// be empty: calling an empty std::function throws, and the steps behind it would be lost.
void AtProgramEnd(std::function<void()> step)
{
    ProgramEndSteps().push_back(std::move(step));
}

// Ties the end steps to the current application object, and does nothing while there is none. That
// is why it is called at the end of the wiring and again once the start has made its application.
void AttachProgramEndSteps()
{
    // Once per application object, however often the program is wired (tests wire it again and again).
    static QPointer<QCoreApplication> attached;
    QCoreApplication *app = QCoreApplication::instance();
    // The QPointer turns null when its object is deleted. A later application object is therefore
    // taken as new even if it happens to get the same address, and it receives its own connection.
    if (!app || attached == app)
        return;
    attached = app;
    // The connection holds no copy of the steps; it reads the shared list when the signal comes.
    // Steps added after this point, or by a later wiring, are therefore run as well. With the
    // application as context object, the connection goes away together with it.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { RunProgramEndSteps(); });
}

// Sets up all connections before RunProgramStart() uses them. main() must have stored the program
// arguments first, since the Activity window's wiring reads them. argc is passed by reference
// because a Qt application object keeps a reference to it, so the variable must live as long as
// that object; main()'s own parameter does.
void WireProgram(int &argc, char **argv, std::unique_ptr<TTavrelApplication> &app)
{
    // Comes before the wiring functions, so that wiring again does not leave the same steps in the
    // list twice.
    ProgramEndSteps().clear();
    WireInstallation();
    WireDataUpgrade();
    WireLeftoverCheck();
    WireWhatsNew();
    WireRuleEngine();
    WireStatementIntake();
    WireStatementPortal();
    WireProcessingCenter();
    WireReview();
    WireReviewWindow();
    WireStatementPage();
    WireQBDPosting();
    WireContinueRun();
    WireSendLoop();
    WirePosting();
    WireQuickBooks();
    WireClientsHub();
    WireAdministration();
    WireRulesScreen();
    WireQuickBooksDesktop();
    // Takes the arguments and the empty pointer along, because the application object is not made
    // here but later, when the program start asks for it.
    WireProgramStart(argc, argv, app);
    WireDataModule();
    // main() leaves out the program's own name, so index 0 is the first real argument: for "Tavrel
    // /restoreprogress" the comparison is true. The switch is not found in a later position.
    // Without arguments value(0) gives an empty string, and the answer is simply false.
    WireActivityWindow(ProgramArguments().value(0) == QLatin1String("/restoreprogress"));
    WireShell();
    WireTrayAndShutdown();
    WireSmartCategorization();
    WireDashboards();
    WireAcademy();
    // The program's own application object is made later, by the program start, and attaches the
    // steps then; one that already exists (a test's) attaches them now.
    AttachProgramEndSteps();
    // An exit from under a card or the review ends the process at once: the same end steps, with
    // the windows left in place (code below them is still on the stack).
    SetProgramEndNowSteps([] {
        // The order matches the normal end: first the steps, which may still use the modules, then
        // the background work, then the modules themselves. The calls that free the firm windows,
        // the splash and the main window are left out here.
        RunProgramEndSteps();
        EndOfMessageLoop();
        EndModules();
    });
    // Noted by hand because this setter is among those whose state is reported from the noted
    // names; without this line ProgramHookStates() would show it as not set.
    Called("SetProgramEndNowSteps");
}
