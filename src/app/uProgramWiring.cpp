#include "uProgramWiring.h"

#include "shell/uAppException.h"
#include "services/uCrashProbe.h"
#include "uDataUpgradeStart.h"
#include "shell/uDock.h"
#include "shell/uDockBadges.h"
#include "shell/uFirmWindows.h"
#include "shell/uHookCall.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "uProgramStart.h"
#include "shell/uSingleInstance.h"
#include "shell/uSplash.h"
#include "uStartConnection.h"
#include "uStartupFlow.h"
#include "services/uShutdown.h"
#include "services/uTavrelApplication.h"
#include "shell/uTrayCommands.h"
#include "services/uWhatsNew.h"
#include "shell/uWindowGuard.h"

#include "activity/uActivitySession.h"
#include "activity/uActivityTrack.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uInstallHooks.h"
#include "ui/uMigration.h"
#include "intake/uDKM.h"
#include "intake/uDKMSync.h"
#include "intake/uFilePreview.h"
#include "intake/uIntakeHooks.h"
#include "intake/uSendFiles.h"
#include "review/uAcctMap.h"
#include "review/uRuleJournal.h"
#include "review_ui/uDestinationUi.h"
#include "review_ui/uCardPaymentsUi.h"
#include "review_ui/uRuleCheckUi.h"
#include "review_ui/uRuleEntries.h"
#include "review_ui/uLineRuleFits.h"
#include "review_ui/uQuickRuleNames.h"
#include "review_ui/uListLoading.h"
#include "review_ui/uNoAcctView.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uSetAccountUi.h"
#include "review/uSetAccount.h"
#include "review/uSmartRows.h"
#include "smart/uIndustries.h"
#include "smart/uInvestSuggest.h"
#include "smart/uSmartCategorize.h"
#include "review/uRuleCheck.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uDetailsStrip.h"
#include "review_ui/uGridColumns.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "processing/uContinueRun.h"
#include "rules_ui/uRuleNote.h"
#include "rules_screen/uCopyRules.h"
#include "rules_screen/uNameService.h"
#include "rules_screen/uRuleNames.h"
#include "rules_screen/uRules.h"
#include "clients/uClientRow.h"
#include "rules_screen/uRulesAdvancedList.h"
#include "rules_screen/uRulesValidateRun.h"
#include "processing/uDashboard.h"
#include "posting/uQBDPosting.h"
#include "posting/uQBOPosting.h"
#include "posting/uReviewHandOff.h"
#include "processing/uSecondRead.h"
#include "processing/uReviewHost.h"
#include "review_ui/uLineMenu.h"
#include "review_ui/uAccountsBanner.h"
#include "review_ui/uBankLogos.h"
#include "review_ui/uSendChecks.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "processing/uStatementRemoval.h"
#include "processing/uKeptLines.h"
#include "processing/uUpload.h"
#include "data/uWorkState.h"
#include "platform/uAppVersion.h"
#include "platform/uIniFile.h"
#include "ui/uStepControl.h"
#include "ui/uStepStrip.h"
#include "platform/uMainThread.h"
#include "clients/uAccountSettings.h"
#include "clients/uClients.h"
#include "clients/uUsers.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBOConnect.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uPostingCards.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSignIn.h"
#include "quickbooks/uQBDiagnose.h"
#include "quickbooks/uQBPromptGuard.h"
#include "quickbooks_ui/uAccountLinks.h"
#include "quickbooks_ui/uPickDialog.h"
#include "quickbooks_ui/uQBReadyCard.h"
#include "quickbooks_ui/uQBSetupWizard.h"
#include "rules/uAdvPosting.h"
#include "statement_page/uSPWatch.h"
#include "statement_page/uWhatsNewWindow.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uCheckWords.h"
#include "rules/uMatchText.h"
#include "rules/uRuleSessions.h"
#include "rules_ui/uGridUnhook.h"
#include "rules_ui/uNamePickDialog.h"
#include "rules_ui/uPreflightCreate.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uAcctWaitCard.h"
#include "ui/uActivityHooks.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardActivityAdapter.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uQBCards.h"
#include "ui/uReconcileRun.h"
#include "ui/uQBDetect.h"
#include "platform/uQBDiagnosis.h"
#include "ui/uWorkCard.h"
#include "dashboards/uAcademy.h"
#include "dashboards/uInsights.h"
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uWebDashboard.h"
#include "dashboards/uYearWindow.h"
#include "update/uRunAsDesktop.h"
#include "update/uSwitchOver.h"
#include "update/uUpdate.h"
#include "update/uUpdateApply.h"
#include "update/uUpdateFlow.h"
#include "update/uUpdateSteps.h"
#include "update/uUpdateSwitch.h"

#include <QApplication>
#include <QMenu>
#include <QDir>
#include "posting/uAutoResume.h"
#include "posting/uGuardCheck.h"
#include "posting/uPostingStop.h"
#include "posting/uSendLoop.h"
#include "posting/uRulePreflight.h"
#include "posting/uPostingHooks.h"
#include "clients/uClientLists.h"
#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uPreflightCard.h"
#include "rules_ui/uRuleServiceCards.h"
#include "services/uCrashProbe.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QSet>
#include <QUrl>
#include <QtDebug>

#include <cstdlib>
#include <functional>

namespace {

// Every std::function has the same size, so a hook struct's size tells how many members it has: a
// member added without a line in ProgramHookStates() fails the build here.
constexpr std::size_t Hooks(std::size_t count)
{
    return count * sizeof(std::function<void()>);
}
static_assert(sizeof(TProgramStartHooks) == Hooks(18), "list the new member in ProgramHookStates()");
static_assert(sizeof(TMainFormHooks) == Hooks(21), "list the new member in ProgramHookStates()");
static_assert(sizeof(TStartupFlowHooks) == Hooks(16), "list the new member in ProgramHookStates()");
static_assert(sizeof(TInstallHooks) == Hooks(11), "list the new member in ProgramHookStates()");
static_assert(sizeof(TRulesScreenHooks) == Hooks(9), "list the new member in ProgramHookStates()");
static_assert(sizeof(TClientsScreenHooks) == Hooks(4), "list the new member in ProgramHookStates()");
static_assert(sizeof(TAccountSettingsHooks) == Hooks(7), "list the new member in ProgramHookStates()");
static_assert(sizeof(TClientsHubHooks) == Hooks(13), "list the new member in ProgramHookStates()");
static_assert(sizeof(TDataHooks) == Hooks(15) + sizeof(TRulesScreenHooks) + sizeof(TClientsScreenHooks) + sizeof(QString),
              "list the new member in ProgramHookStates()");
static_assert(sizeof(TActivityHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQBFixHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TStatementPageHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TWaitLoopHooks) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TPresenceScreens) == Hooks(6), "list the new member in ProgramHookStates()");
static_assert(sizeof(TProcessingCenterLink) == Hooks(6), "list the new member in ProgramHookStates()");
static_assert(sizeof(TDKMBadgeHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TTrayHooks) == Hooks(3) + sizeof(QString), "list the new member in ProgramHookStates()");
static_assert(sizeof(TDashboardHooks) == Hooks(9), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQBSetupHubHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TReviewHandOffHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TWhatsNewHooks) == Hooks(5), "list the new member in ProgramHookStates()");
static_assert(sizeof(TUploadHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TContinueHooks) == Hooks(7), "list the new member in ProgramHookStates()");
static_assert(sizeof(TSendLoopHooks) == Hooks(3), "list the new member in ProgramHookStates()");
static_assert(sizeof(TPostingStopHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TAutoResumeHooks) == Hooks(1), "list the new member in ProgramHookStates()");
static_assert(sizeof(TQBOPostingHooks) == Hooks(2), "list the new member in ProgramHookStates()");
static_assert(sizeof(TPostingHooks) == Hooks(14), "list the new member in ProgramHookStates()");
static_assert(sizeof(TReviewExtensions) == Hooks(16) + sizeof(THookParts<TfReviewTransactions &>) +
                                                 sizeof(THookParts<TfReviewTransactions &, QMenu &>),
              "list the new member in ProgramHookStates()");
static_assert(sizeof(TLeaveReviewHooks) == Hooks(2), "list the new member in ProgramHookStates()");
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
    static QSet<QString> called;
    return called;
}

void Called(const char *setter)
{
    CalledSetters().insert(QString::fromLatin1(setter));
}

// The activity line of the program start's own sink, for the parts wired before the window exists.
void StartActivityLine(const QString &line)
{
    ActivityLineOrLog(ProgramStartHooks().AddActivityLine, line);
}

// Until the main window installs the program's exception handler, a start-up error is logged.
void LogStartError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("start-up error: %s", e.what());
    } catch (...) {
        qWarning("start-up error");
    }
}

// End-to-end tests of the program as a separate process answer every card with its default
// button (the title and the card key are logged so the test can see which card was shown).
void AnswerCardsForTests()
{
    if (qEnvironmentVariableIsEmpty("TAVREL_TEST_CARD_ANSWER"))
        return;
    // The answer given (1 OK, 2 Cancel); any other value answers OK.
    const int answer = qEnvironmentVariableIntValue("TAVREL_TEST_CARD_ANSWER") == 2 ? 2 : 1;
    SetCardAnswerHook([answer](const TCardShowing &card) -> std::optional<int> {
        qInfo("card answered for the test: %s [%s]", qPrintable(card.Title), qPrintable(card.Key));
        return answer;
    });
}

void StopSplashAndHide()
{
    if (!fSplash)
        return;
    fSplash->Timer1->SetEnabled(false);
    fSplash->hide();
}

bool ActivityWindowVisible()
{
    const TfCommunication *window = fCommunication();
    return window && window->isVisible();
}

} // namespace

std::vector<THookState> ProgramHookStates()
{
    std::vector<THookState> states;
    const auto member = [&states](const char *name, bool set) {
        states.push_back(THookState{QString::fromLatin1(name), set});
    };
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
    TAVREL_HOOK(CopyRulesFromClientHook());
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
    TAVREL_HOOK(QBSetupHubHooks().HideClientsHub);
    TAVREL_HOOK(QBSetupHubHooks().ShowClientsHub);
#undef TAVREL_HOOK

    for (const char *setter :
         {"SetUnhookGridsHook", "SetCheckWordsSource", "SetPostingAdvRulesSource", "SetSwitchOverActivityLine",
          "SetQBCallWaiter", "SetApplicationExceptionHandler", "SetMainThreadErrorHandler", "SetActivateHandler",
          "SetWorkCardMainForm", "SetCardActivity", "SetExitPendingCheck", "SetIntegrationConfigListener",
          "SetQBDiagnosis", "SetQBPromptGuardActiveHook", "SetAccountNameWithTypeHook", "SetAcctWaitCardHook",
          "SetPostingCardHook", "SetQuickBooksAnswersHook", "SetChooseNewAccountTypeHook",
          "SetCheckRuleNamesHook", "SetLinkSignInRecoveryHook", "SetQBOAppValuesRetry",
          "SetProgramEndNowSteps"})
        member(setter, CalledSetters().contains(QString::fromLatin1(setter)));
    member("SetSendRunningProbe", SendRunningProbeSet());
    member("SetStartSwapHook", StartSwapHookSet());

    for (const char *form : {"TfTavrel", "TfReviewTransactions", "TfBanks", "TfSplash", "TfRules", "TfCommunication",
                             "TfMessages", "TfSettings", "TfAccountSettings", "TfClients", "TfDKMSync", "TfSendFiles",
                             "TfQB_Setup_Instructions", "TfDashboard"})
        member(qPrintable(QStringLiteral("StartForm %1").arg(QLatin1String(form))),
               HasStartFormFactory(QString::fromLatin1(form)));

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

// --- installation and self-update ------------------------------------------------------------------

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

// --- the rule engine ---------------------------------------------------------------------------------

void WireRuleEngine()
{
    SetUnhookGridsHook([](const QList<TMemTable *> &tables) { return UnhookGridsUntilRehooked(tables); });
    Called("SetUnhookGridsHook");
    SetChooseNewAccountTypeHook([](const QString &name, const QString &clientName, const QString &product, bool income,
                                   QString &type) { return ChooseNewAccountType(name, clientName, product, income, type); });
    Called("SetChooseNewAccountTypeHook");
    // The review's "Set account for this line...": the name picker over the client's accounts.
    SetAccountHooks().PickAccount = [](const TSetAccountDialog &dialog, QString &account) {
        return PickAccountWithNamePicker(dialog, account);
    };
    // The data folder is known: the timing log and the check phrases' cache live there.
    // The data folder holds the QuickBooks timing logs and the installation's QuickBooks addresses.
    DataHooks().QuickBooksDataFolder = [](const QString &folder) {
        SetQBDTimingDir(folder);
        LoadQuickBooksAddresses(QDir(folder).filePath(QStringLiteral("tavrel.ini")));
        if (CheckWordsCacheFile().isEmpty())
            SetCheckWordsDataDir(folder);
        // The firm's support address is a setting of the installation, [Support] Address, else
        // the program's own: every notice that names it (the Online notices, the sign-in pages,
        // the send's cards) names the same one.
        const QString support = TIniFile(QDir(folder).filePath(QStringLiteral("tavrel.ini")))
                                    .ReadString(QStringLiteral("Support"), QStringLiteral("Address"))
                                    .trimmed();
        if (!support.isEmpty()) {
            DataHooks().SupportEmail = support;
            SetQBOSupportAddress(support);
        }
    };
    WireCheckWords();
    // Posting reads the firm's advanced rules from the table the rule service client opens on demand.
    SetPostingAdvRulesSource([]() -> TMemTable * { return AdvRulesTable(); });
    Called("SetPostingAdvRulesSource");
    WireKeywordChecks();
}

// The firm's check phrases come from the service.
void WireCheckWords()
{
    SetCheckWordsSource([] {
        return BridgeGet(QStringLiteral("/v1/data/TV_CHECK_WORDS?partner=%1")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(BridgeConfig().PartnerId))));
    });
    Called("SetCheckWordsSource");
}

// The rule tables' overlap test of a new keyword, and its card's text.
void WireKeywordChecks()
{
    DataHooks().KeywordCaughtBy = [](const QString &word, const QString &other) { return KeywordCaughtBy(word, other); };
    DataHooks().KeywordOverlapText = [](const QString &word, const QString &otherWord, const QString &account,
                                        const QString &partyLabel, const QString &party, const QString &tail) {
        return KeywordOverlapText(word, otherWord, account, partyLabel, party, tail);
    };
}

// --- the send statements window ------------------------------------------------------------------

// Made with the screens at start, opened by the dock, read by the presence beat. Its Processing
// Center controls and "+  New client" are set where those parts are wired.
void WireStatementIntake()
{
    RegisterPreviewScheme();   // before the application object
    SetStartFormFactory(QStringLiteral("TfSendFiles"), [] { CreateSendFiles(); });
    SetShellScreen(TShellScreen::SendFiles, [] {
        TfSendFiles *window = CreateSendFiles();
        window->setEnabled(true);
        window->show();
        window->raise();
        window->activateWindow();
    });
    PresenceScreens().SendFilesVisible = [] { return fSendFiles && fSendFiles->isVisible(); };
    PresenceScreens().CurrentClientName = [] {
        TTVBridgeTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
        if (!clients || !clients->Active() || clients->IsEmpty())
            return QString();
        return clients->FieldByName(QStringLiteral("CLIENT_NAME")).AsString();
    };
}

// --- the statement portal ---------------------------------------------------------------------------

// The portal inbox, made at start after the clients hub; opened by the dock while the portal is on
// and by the clients hub focused on a portal client; the dock badge lists through the portal client.
void WireStatementPortal()
{
    SetStartFormFactory(QStringLiteral("TfDKMSync"), [] { CreateDKMSync(); });
    SetShellScreen(TShellScreen::DKMSync, [] {
        TfDKMSync *inbox = CreateDKMSync();
        inbox->show();
        inbox->raise();
        inbox->activateWindow();
    });
    ClientsHubHooks().OpenPortalInbox = [](const QString &portalClientId) { CreateDKMSync()->OpenForClient(portalClientId); };
    DKMBadgeHooks().DKMKey = [] { return DKMConfiguredKey(); };
    // On the badge's own thread: the key was read on the GUI thread before.
    DKMBadgeHooks().ListClientStatements = [](const QString &key, int taxYear, const QString &track, const QString &imported) {
        std::vector<TDKMBadgeStatement> records;
        for (const TDKMStatementRec &s : TDKMClient(key).ListClientStatements(taxYear, track, imported))
            records.push_back({s.ClientId, s.ImportedAt});
        return records;
    };
}

// --- the Processing Center ---------------------------------------------------------------------------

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
        auto *steps = new TAdvSmoothStepControl(pc->StepHost);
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
    main.PostingBusy = [] { return fDashboard && fDashboard->Posting.PostingBusy; };
    main.SendButtonEnabled = [] { return fDashboard && fDashboard->bSend2Server2->isEnabled(); };
    main.StopProcessingUpdateTimer = [] {
        if (fDashboard && fDashboard->Timer_UpdateDatabase)
            fDashboard->Timer_UpdateDatabase->Stop();
    };
    PresenceScreens().ProcessingCenterWorkingOn = []() -> std::optional<QString> {
        if (!fDashboard || !fDashboard->isVisible())
            return std::nullopt;
        return fDashboard->Panel_WorkingOn->text();
    };
    AddQuietFocusHelper([] {
        if (fDashboard)
            fDashboard->HighlightSend(false);
    });
    DashboardHooks().CloseMainWindow = [] {
        if (fTavrel)
            fTavrel->close();
    };
    // The main window's server-message timer is off while an upload or a status refresh runs.
    DashboardHooks().StopMessagesTimer = [] {
        if (fTavrel)
            fTavrel->Timer_Messages->SetEnabled(false);
    };
    UploadHooks().MessagesTimer = [](bool on) {
        if (fTavrel)
            fTavrel->Timer_Messages->SetEnabled(on);
    };

    TProcessingCenterLink &link = ProcessingCenterLink();
    link.ClearSendSteps = [] {
        if (fDashboard)
            fDashboard->SetActiveStep(-1);
    };
    link.ShowQueued = [](int queued, bool batchHasCsv) {
        if (fDashboard)
            fDashboard->ShowQueued(queued, batchHasCsv);
    };
    link.ShowInFront = showInFront;
    link.HighlightSend = [](bool on) {
        if (fDashboard)
            fDashboard->HighlightSend(on);
    };
    link.FocusSend = [] {
        if (fDashboard)
            TryFocus(fDashboard->bSend2Server2);
    };
    link.SendEnabled = [] { return fDashboard && fDashboard->bSend2Server2->isEnabled(); };
}

// --- Continue: the upload, the wait for the reading and the kept lines -------------------------------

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
    run.ShowRuleNote = [](const QString &title, const QString &text) {
        if (fDashboard)
            ShowRuleNote(fDashboard->Grid_Client_Trans_Dashboard, title, text, TRuleNoteKind::nkDone);
    };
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

// --- QuickBooks -------------------------------------------------------------------------------------

// --- clients hub ------------------------------------------------------------------------------------

void ShowClientsHub()
{
    TfClients *hub = ClientsHub();
    hub->show();
    hub->raise();
    hub->activateWindow();
}

void WireClientsHub()
{
    SetStartFormFactory(QStringLiteral("TfClients"), [] { ClientsHub(); });
    SetShellScreen(TShellScreen::Clients, ShowClientsHub);
    StartNewClientHook() = [] {
        ShowClientsHub();
        ClientsHub()->StartNewClient();
    };
    CloseClientsWindowHook() = [] {
        if (TfClients *hub = ClientsHub(); hub && hub->isVisible())
            hub->close();
    };
    // The links screen's account choice recovers a refused QuickBooks Online sign-in as the hub does.
    SetLinkSignInRecoveryHook([] { return HandleQBOInvalidGrant(); });
    Called("SetLinkSignInRecoveryHook");
    TClientsScreenHooks &screen = DataHooks().ClientsScreen;
    screen.FocusClientName = [] {
        TfClients *hub = ClientsHub();
        if (hub->isVisible() && hub->NameBox() && hub->NameBox()->isEnabled())
            hub->NameBox()->setFocus();
    };
    screen.FocusFileButton = [] {
        TfClients *hub = ClientsHub();
        if (hub->isVisible() && hub->FileButton() && hub->FileButton()->isVisible() && hub->FileButton()->isEnabled())
            hub->FileButton()->setFocus();
    };
    screen.ShowStepsPanel = [](bool visible) { ClientsHub()->ShowStepsPanel(visible); };
    screen.FocusHelperOff = [] { ClientsHub()->SetFocusHelper(false); };
    // The one hub lives for the run.
    AtProgramEnd([] { FreeClientsHub(); });
}

// --- firm administration: account settings, users and workstations -----------------------------

// The settings window is made at start-up and shown modally from the dock; the users dialog from the
// tray menu; the first administrator is offered by the start-up flow. The settings mirror the
// Processing Center's Advanced Read Mode switch and ask the main window to show or hide the portal's
// dock item; an accepted firm key is stored as the installation stores it.
void WireAdministration()
{
    SetStartFormFactory(QStringLiteral("TfAccountSettings"), [] { AccountSettingsWindow(); });
    // The firm's QuickBooks Online and portal switches may have changed: a clients hub on screen
    // shows them at once, not only on its next showing.
    SetShellScreen(TShellScreen::AccountSettings, [] {
        AccountSettingsWindow()->ShowModal();
        if (TfClients *hub = ClientsHub(); hub->isVisible())
            hub->ApplyFirmSwitches();
    });
    SetTrayMenuCommand(QStringLiteral("MI_ManageUsers"), [] { ShowUsersDialog(); });
    StartupFlowHooks().OfferFirstAdmin = [](const QString &firmName, const QString &user) {
        return OfferFirstAdmin(firmName, user);
    };
    TAccountSettingsHooks &settings = AccountSettingsHooks();
    settings.HasAdvancedReadMode = [] { return !fDashboard.isNull() && fDashboard->Chk_Beta; };
    settings.AdvancedReadMode = [] { return fDashboard && fDashboard->Chk_Beta->isChecked(); };
    settings.AdvancedReadModeEnabled = [] { return fDashboard && fDashboard->Chk_Beta->isEnabled(); };
    settings.SetAdvancedReadMode = [](bool on) {
        if (fDashboard)
            fDashboard->Chk_Beta->setChecked(on);
    };
    settings.SyncDKMDockItem = [] {
        if (fTavrel)
            fTavrel->SyncDKMDockItem();
    };
    settings.SaveAccessKey = [](const QString &key) { SaveAccessKey(BridgeDataFolder(), key); };
    // The one settings window lives for the run.
    AtProgramEnd([] { FreeAccountSettings(); });
}

// --- the rules window ---------------------------------------------------------------------------

// The rules window, made at start-up; the data module's rule tables, the clients hub, the presence
// beat and the rule names check of the rule editors reach it here.
void WireRulesScreen()
{
    SetStartFormFactory(QStringLiteral("TfRules"), [] { CreateRules(); });
    SetCheckRuleNamesHook(CheckRuleNamesNow);
    Called("SetCheckRuleNamesHook");
    SetRuleNamePickHook([](const QString &kindWord, const QString &typed, const QString &clientName, const QStringList &names,
                           const QHash<QString, QString> &types, bool income) {
        TNamePickArgs args;
        args.KindWord = kindWord;
        args.Missing = typed;
        args.ClientName = clientName;
        args.Candidates = names;
        args.Types = types;
        args.HasTypes = !types.isEmpty();
        args.MoneyIn = income;
        QString chosen;
        PickQuickBooksName(args, chosen, nullptr, {}, fRules && fRules->isVisible() ? fRules.data() : nullptr);
        return chosen;
    });
    WireRulesWindow();
    ClientsHubHooks().ShowRulesScreen = [] { CreateRules()->ShowRules(nullptr); };
    ClientsHubHooks().SetRulesScreenControlsEnabled = [](bool enabled) {
        if (!DataModule1)
            return;
        TDataModule1 &dm = *DataModule1;
        for (TMemTable *t : {static_cast<TMemTable *>(dm.Table_Rules), static_cast<TMemTable *>(dm.Table_Deposit_Rules),
                             static_cast<TMemTable *>(dm.Table_Debit_Rules), static_cast<TMemTable *>(dm.Table_Quickbooks),
                             dm.Table_ChartofAccounts, static_cast<TMemTable *>(dm.Table_All_Rules), dm.Table_Vendors,
                             dm.Table_Customers, dm.Table_Deposit_Accounts}) {
            if (enabled && t->ControlsDisabled())
                t->EnableControls();
            else if (!enabled)
                t->DisableControls();
        }
    };
    PresenceScreens().RulesScreenVisible = [] { return fRules && fRules->isVisible(); };
    // "Copy from a client" opens the copy wizard.
    CopyRulesFromClientHook() = [](qint64 clientId, const QString &clientName) { return ShowCopyRules(clientId, clientName); };
    // Validate Rules runs without the window: posting's first step on both roads.
    SendLoopHooks().ValidateRules = [] { RulesValidateForSend(RulePreflightSwitch()); };
    QBOPostingHooks().ValidateRules = [](QObject *, bool deferAutoCreate) { RulesValidateForSend(deferAutoCreate); };
    QBOPostingHooks().NamesAddedText = [] { return QBONamesAddedNote(); };
    // The rule preflight of both posting paths, and the rules window it reaches.
    WireRulePreflight();
    RulePreflightHooks().RunQBODeferredNames = [](TQBOClient *client, const QStringList *needed) {
        RunQBODeferredNames(client, needed);
    };
    RulePreflightHooks().RunDeferredAutoCreate = [] { RunDeferredAutoCreate(); };
    RulePreflightHooks().DropDeferredAutoCreate = [] { RulesValidateFlags().FAutoCreateDeferred = false; };
    RulePreflightHooks().ClearQBONamesAdded = [] { ClearQBONamesAdded(); };
    RulePreflightHooks().QBONamesAddedText = [] { return QBONamesAddedNote(); };
    RulePreflightHooks().ShowRulesAtProblem = [](int page, const QString &search, const QString &ruleId) {
        // The review's rule to stand on is its Search_Rule; it and the window's fix request come
        // back as they were, also when the window raises.
        QPointer<TfReviewTransactions> review = fReviewTransactions;
        const QString oldRule = review ? review->Search_Rule : QString();
        TfRules *rules = CreateRules();
        const auto back = qScopeGuard([review, oldRule] {
            if (review)
                review->Search_Rule = oldRule;
            if (fRules) {
                fRules->PrepareFix(-1, QString());
                fRules->SetSearchRule(QString());
            }
        });
        if (review)
            review->Search_Rule = ruleId;
        rules->PrepareFix(page, search);
        rules->SetSearchRule(ruleId);
        rules->ShowRules(review && review->isVisible() ? review.data() : nullptr);
    };
    RulesValidateHooks().CheckProgress = [](const QString &label, int position, int maximum, bool shown) {
        TfDashboard *dash = fDashboard;
        if (!dash || !dash->ProgressBar || !dash->Label_Progress)
            return;
        dash->Label_Progress->setText(shown ? label : QString());
        dash->Label_Progress->setVisible(shown);
        dash->ProgressBar->setMaximum(maximum);
        dash->ProgressBar->setValue(position);
        dash->ProgressBar->setVisible(shown);
    };
    // The review's "Open or create a new transaction rule" opens the window on the line's rule.
    TReviewExtensions &review = ReviewExtensions();
    review.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) {
        if (QAction *open = LineMenuAction(menu, QStringLiteral("C3Click"))) {
            open->setVisible(true);
            QObject::connect(open, &QAction::triggered, &window, [&window] { ShowRulesFromReview(window); });
        }
    });
}

// The rule preflight the send loop runs before it posts a statement.
void WireRulePreflight()
{
    SendLoopHooks().PreflightRules = [](TPostingSession &session, qint64 clientId, const QString &clientName, TQBOClient *client) {
        return PreflightRules(session, clientId, clientName, client);
    };
}

// What the data module's rule tables ask of the rules window, and the window's advanced rules and
// "+ Add a condition".
void WireRulesWindow()
{
    TRulesScreenHooks &rules = DataHooks().RulesScreen;
    rules.Exists = [] { return !fRules.isNull(); };
    rules.Showing = [] { return fRules && fRules->isVisible(); };
    rules.BringToFront = [] {
        if (!fRules)
            return;
        fRules->raise();
        fRules->activateWindow();
    };
    rules.FocusKeywordEdit = [](TMemTable &table) {
        if (fRules)
            fRules->FocusKeywordEdit(table);
    };
    rules.NoteFromEdit = [](TMemTable &table, int kind, const QString &line, const QString &title) {
        return fRules && fRules->NoteFromEdit(table, kind, title, line);
    };
    rules.NoteKeywordClash = [](TMemTable &table, const QString &word, const QString &otherAccount, const QString &other) {
        return fRules && fRules->NoteKeywordClash(table, word, otherAccount, other);
    };
    rules.RulePosted = [](TMemTable &table) {
        if (fRules)
            fRules->RulePosted(table);
    };
    rules.RuleCancelled = [](TMemTable &table) {
        if (fRules)
            fRules->RuleCancelled(table);
    };
    rules.CheckNamesBeforePost = [](TMemTable &table) {
        if (fRules)
            fRules->CheckNamesBeforePost(table);
    };
    // The advanced rules of the client, for the pages' counts and searches, and "+ Add a condition".
    RulesScreenExtensions().AdvancedShownCount = [](int page) {
        RulesAdvancedList().EnsureClient(ClientRowId());
        return RulesAdvancedList().ShownCount(page);
    };
    RulesScreenExtensions().AdvancedSearch = [](int page, const QString &text) {
        RulesAdvancedList().EnsureClient(ClientRowId());
        RulesAdvancedList().SetSearch(page, text);
    };
    RulesScreenExtensions().AddCondition = [](int page, TMemTable &table) { return GrowKeywordRule(page, table); };
}

// --- the review window --------------------------------------------------------------------------

// The review window, made at start-up, shown by the Processing Center's hand-off over the data
// module's tables; the presence beat, the main window and the upload read it.
void WireReviewWindow()
{
    SetStartFormFactory(QStringLiteral("TfReviewTransactions"), [] { CreateReviewTransactions(); });
    WireReviewHandOff();
    const auto showing = [] { return fReviewTransactions && fReviewTransactions->isVisible(); };
    PresenceScreens().Reviewing = [](QString &client, QString &account) {
        return fReviewTransactions && fReviewTransactions->Reviewing(client, account);
    };
    DashboardHooks().ReviewVisible = showing;
    MainFormHooks().ReviewShowing = showing;
    MainFormHooks().HideStrayReviewWindow = [] {
        if (fReviewTransactions && fReviewTransactions->FReviewClosed)
            fReviewTransactions->hide();
    };
    UploadHooks().SetWorkingOnCaption = [](const QString &caption) {
        if (fReviewTransactions)
            fReviewTransactions->SetWorkingOnCaption(caption);
    };
    // Each list group the clients window reads moves the quick rule panel's loading overlay.
    ClientsHubHooks().QuickRuleLoadStep = [](const QString &stage) {
        if (fReviewTransactions)
            QuickRuleLoadStep(*fReviewTransactions, stage);
    };
    // The bank logo fetches still running end before the application does.
    AtProgramEnd([] { JoinBankLogoFetches(); });
}

// The send's hand-off of a statement to the review window, over the data module's tables.
void WireReviewHandOff()
{
    ReviewHandOffHooks().ShowReview = [](TReviewOutcome &outcome) {
        TfDashboard *pc = CreateDashboard();
        if (!pc || !DataModule1)
            throw std::runtime_error("The review cannot open: the Processing Center is not ready.");
        ShowReviewFor(*pc, {DataModule1->Table_Client_Transactions, DataModule1->Table_Completed, DataModule1->Table_Queue},
                      outcome);
    };
}

// --- the review's model -------------------------------------------------------------------------

// The review grid in the review window, and its way out with the statement kept pending: the main window releases the company
// file, and the process ends at once with code 0.
void WireReviewGrid()
{
    LeaveReviewHooks().ReleaseQuickBooks = [] {
        if (fTavrel)
            fTavrel->PopupReleaseQBClick(nullptr);
    };
    LeaveReviewHooks().EndProcess = [](int code) { std::_Exit(code); };
    // The grid's painter, menu, find bar and selection in the review window's extension points.
    TReviewExtensions &ext = ReviewExtensions();
    ext.RowPainter = [](TfReviewTransactions &window) { return MakeGridRowPainter(window); };
    ext.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) { GridLineMenu(window, menu); });
    ext.OpenFindBar = [](TfReviewTransactions &window) { OpenGridFindBar(window); };
    ext.CloseFindBar = [](TfReviewTransactions &window) { CloseGridFindBar(window); };
    ext.LayoutGridColumns = [](TfReviewTransactions &window) { LayoutGridColumns(window); };
    ext.ClearLineSelection = [](TfReviewTransactions &window) { ReviewGridOf(window).ClearSelection(); };
    ext.DetailsStrip = [](TfReviewTransactions &window) { UpdateStrip(window); };
    ext.SetNoAccountView = [](TfReviewTransactions &window, bool on) { SetNoAccountView(window, on); };
    ext.ResetPerOpen.Add([](TfReviewTransactions &window) { ResetGridPerOpen(window); });
}

// The categorising half of the review: the rule check of every line with the office's rule changes
// caught up first (their mark taken before the keyword rules load), and the review's event log.
void WireReviewCategorising()
{
    ReviewExtensions().RuleCheck = [](TfReviewTransactions &window) { RunReviewRuleCheck(window); };
    ReviewExtensions().AccountsBanner = [](TfReviewTransactions &window) { UpdateAccountsBanner(window); };
    // The ready-to-send checks, and the verdict on the bank's figures the info box shares with them.
    ReviewExtensions().ConfirmAccountsAtSend = [](TfReviewTransactions &window, int countdown) {
        return ConfirmAccountsAtSend(window, countdown);
    };
    ReviewExtensions().TotalsOffTheBank = [](const TfReviewTransactions &window) { return BankTotalsCheck(window); };
    ReviewExtensions().EnsureDestinationAccount = [](TfReviewTransactions &window) {
        return RunEnsureDestination(window);
    };
    // The quick rule panel: closed for every showing and after a save, opened on a rule from the
    // rules that fit a line and the save's cards, and on a card payment's every-month step.
    ReviewExtensions().QuickPanelClosed = [](TfReviewTransactions &window) { QuickPanelClosed(window); };
    // A click on a line's rules tag: the rules that fit the line, to choose the one it uses.
    ReviewExtensions().ShowLineRuleFits = [](TfReviewTransactions &window) { return ShowLineRuleFits(window); };
    QuickRuleHooks().EditQuickRule = [](TfReviewTransactions &window, const QString &ruleId) {
        EditQuickRule(window, ruleId);
    };
    CardPayHooks().OpenEveryMonthRule = [](TfReviewTransactions &window, const QString &words, const QString &account) {
        return OpenEveryMonthRule(window, words, account);
    };
    WireQuickRuleNames();
    // The card of a line an advanced rule took, from "Rule information".
    RuleInfoHooks().ShowAdvancedRuleInfo = [](TfReviewTransactions &window, qint64 advId) {
        ShowAdvancedRuleInfo(window, advId);
    };
    ReviewGridHooks().LogReviewEvent = [](const QString &level, const QString &area, const QString &detail,
                                          const QString &text) { LogReviewEvent(level, area, text, detail); };
    // Set account and its undo join the grid's line menu; the undo steps end with the showing.
    TReviewExtensions &ext = ReviewExtensions();
    ext.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) {
        // The no-account view has a menu of its own, in place of the grid's commands.
        if (ReviewGridOf(window).NoAcctView) {
            NoAcctViewMenu(window, menu, [&window] { QuickRule1Click(window); });
            return;
        }
        AddRuleEntryItems(window, menu);
        AddRuleFitsItems(window, menu);
        AddSetAccountItems(window, menu);
        AddQuickRuleItems(window, menu);
    });
    ext.ResetPerOpen.Add([](TfReviewTransactions &window) {
        BuildQuickRuleChrome(window);   // once per window
        SetAccountUndoStack().clear();
        ForgetCardPayUndos(window);
        ReviewRuleState().ChosenAcct.clear();
        JoinCardMarks(window);
    });
}

// The quick rule panel's new vendor or customer is made by the rules screen's name service.
void WireQuickRuleNames()
{
    QuickNameHooks().AddQBDName = [](QChar kind, const QString &name, bool *opened) { return AddQBDName(kind, name, opened); };
    QuickNameHooks().RunQBOEntityCreate = [](const QString &name, const QString &kind) { return RunQBOEntityCreate(name, kind); };
    QuickNameHooks().TellAlreadyInQuickBooks = [](const QString &kindWord, const QString &typed, const QString &existing) {
        TellAlreadyInQuickBooks(kindWord, typed, existing);
    };
}

// The accounts-map prefetch. Fetches still running at exit are joined by the cache's own end.
void WireReview()
{
    DashboardHooks().AcctMapPrefetch = [](const QString &uniqueId) { AcctMapPrefetch(uniqueId); };
    // Fetches still running are waited for while the application still exists (their answers go
    // to the main thread's queue).
    AtProgramEnd([] { AcctMapJoinFetches(); });
    WireReviewGrid();
    WireReviewCategorising();
}

// --- the statement page beside the review -------------------------------------------------------------

// The page's browser shares its drawing contexts with the program's windows; this must be said before
// the application object is made. The review window reaches the page through AttachStatementPage,
// ShowStatementPage and DetachStatementPage; its investment item opens the accounts for the
// investment lines.
namespace {

// The review window as the statement page sees it.
class TReviewPageHost final : public TStatementPageHost
{
public:
    QWidget *ReviewWindow() override { return fReviewTransactions; }
    QString CurrentTaskUid() override
    {
        TMemTable *task = fReviewTransactions ? fReviewTransactions->Tables().Completed : nullptr;
        const TField *uid = task && task->Active() && !task->IsEmpty() ? task->FindField(QStringLiteral("UNIQUE_ID")) : nullptr;
        return uid ? uid->AsString().trimmed() : QString();
    }
    QString ClientText() override { return fReviewTransactions && fReviewTransactions->FWOClient ? fReviewTransactions->FWOClient->text() : QString(); }
    QString AccountText() override { return fReviewTransactions && fReviewTransactions->FWOAcct ? fReviewTransactions->FWOAcct->text() : QString(); }
    TMemTable *LinesTable() override { return fReviewTransactions ? fReviewTransactions->Tables().Lines : nullptr; }
};

// The page's items live in a menu of their own that the watcher keeps up to date; each line menu
// of the grid gets them at its end, and the window gets the page item for its Ctrl+P.
QMenu *StatementPageItems(TfReviewTransactions &window)
{
    static TReviewPageHost host;
    static QPointer<QMenu> items;
    if (!items) {
        items = new QMenu(&window);
        TSPWatch *watch = AttachStatementPage(&host, items);
        if (watch && watch->PageItem())
            window.addAction(watch->PageItem());
    }
    return items;
}

}   // namespace

void WireStatementPage()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TReviewExtensions &ext = ReviewExtensions();
    ext.LineMenu.Add([](TfReviewTransactions &window, QMenu &menu) {
        QMenu *items = StatementPageItems(window);
        emit items->aboutToShow();
        menu.addSeparator();
        menu.addActions(items->actions());
    });
    ext.ResetPerOpen.Add([](TfReviewTransactions &window) { StatementPageItems(window); });
    ext.HideStatementPage = [](TfReviewTransactions &) { DetachStatementPage(); };
    ext.ShowStatementPage = [](TfReviewTransactions &window) {
        StatementPageItems(window);
        ShowStatementPage();
    };
    StatementPageHooks().IsInvestmentStatement = [] { return IsInvestmentStatement(); };
    StatementPageHooks().OpenInvestSuggest = [](QWidget *review) { OpenInvestSuggest(review); };
}

void WireQBCallWaiter()
{
    SetQBCallWaiter([](const std::function<void()> &exchange) {
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        RunOnWorkerAndWait(exchange, options);
    });
    Called("SetQBCallWaiter");
}

void WireQuickBooks()
{
    WireIntegrationSettings();
    // QuickBooks Desktop calls made on the GUI thread wait in the program's wait loop, where the
    // working card keeps moving (it shows instead of the slow-network toast).
    WireQBCallWaiter();
    // Account names with their type in card texts come from the open client's chart.
    SetAccountNameWithTypeHook([](const QString &account) { return QBAccountNameWithType(account); });
    Called("SetAccountNameWithTypeHook");
    WireQuickBooksCards();
    // The account links' texts of the run are forgotten at its end.
    AtProgramEnd([] { ClearAccountAliasState(); });
}

// The cards QuickBooks' reads and posting show through the card kit.
void WireQuickBooksCards()
{
    // The review's read of a client's accounts shows the wait card when it lasts.
    SetAcctWaitCardHook([](QWidget *owner, const QString &title, const QString &sub, const QString &client,
                           const QString &where) { return AcctWaitCardWindow(owner, {title, sub, client, where}); });
    Called("SetAcctWaitCardHook");
    // Posting's give-up cards are the card kit's information cards.
    SetPostingCardHook([](const TPostingCard &card) {
        InformCard(card.Title, card.Subtitle, card.Body, card.Button, card.Picture, {}, card.CardKey);
    });
    Called("SetPostingCardHook");
}

// The integration settings fetched at start carry the firm's QuickBooks Online app values and
// its portal key.
void WireIntegrationSettings()
{
    SetIntegrationConfigListener([](const TIntegrationConfig &config) {
        SetQBOOverrides(config.QboClientId, config.QboClientSecret, config.QboRedirectUrl);
        // The portal key the firm's integration settings deliver, for when its settings hold none.
        SetDKMIntegrationKey(config.DkmApiKey);
    });
    Called("SetIntegrationConfigListener");
    // A start-up fetch that failed is made again when a sign-in or a token renewal needs the
    // firm's QuickBooks Online app values, instead of failing every sign-in until a restart.
    SetQBOAppValuesRetry([] {
        if (const std::optional<TIntegrationConfig> config = RetryIntegrationConfig())
            SetQBOOverrides(config->QboClientId, config->QboClientSecret, config->QboRedirectUrl);
    });
    Called("SetQBOAppValuesRetry");
}

// --- QuickBooks Desktop's surroundings ----------------------------------------------------------

void WireQuickBooksDesktop()
{
    // The not-ready card asks the process diagnosis why QuickBooks does not answer.
    SetQBDiagnosis([](TQBDiagResult &result) { DiagnoseQuickBooks(result); }, [] { return EndHiddenQuickBooks(); });
    Called("SetQBDiagnosis");
    // Cards stay put while a QuickBooks prompt is brought over them; the main window starts the guard.
    SetQBPromptGuardActiveHook([] { return PromptGuardInForce(); });
    Called("SetQBPromptGuardActiveHook");
    MainFormHooks().StartPromptGuard = [] { StartPromptGuard(); };
    // Without a desktop to list, QuickBooks is detected by asking its request processor.
    SetQuickBooksAnswersHook([] { return QuickBooksAnswersRequests(); });
    Called("SetQuickBooksAnswersHook");
    // The setup wizard is made with the screens at start and kept.
    SetStartFormFactory(QStringLiteral("TfQB_Setup_Instructions"), [] { CreateQBSetupWizard(); });
    // Continue asks whether QuickBooks Desktop is open with the ready card, naming the clients.
    ContinueHooks().AskQBDesktopReady = [](const QString &names, bool someAreQBO) {
        return AskQBDesktopReady(names.split(QLatin1Char('\n'), Qt::SkipEmptyParts), someAreQBO);
    };
    // Posting asks for the statement's destination with the pick dialog when its account is missing.
    SetPickDestinationHook([](const QString &account, int kind, QWidget *owner, const QStringList &accounts,
                              TDestinationChoice &choice) {
        TAcctPickResult result;
        const bool picked = PickDestinationAccount(pmMissing, account, kind == 1 ? akCreditCard : akBank, accounts,
                                                   result, owner);
        choice.Chosen = result.Chosen;
        choice.CreateNew = result.CreateNew;
        choice.Remember = result.Remember;
        return picked;
    });
    // The clients hub shows the setup wizard from Configure and keeps its windows under QuickBooks'
    // sign-in page while a connection is made; the wizard hides the hub while it reads the lists.
    TClientsHubHooks &hub = ClientsHubHooks();
    hub.ShowQBDesktopSetup = [] { ShowQBSetupWizard(); };
    hub.CloseQBDesktopSetup = [] { return CloseQBSetupWizard(); };
    hub.LowerOwnTopmost = [] { LowerOwnTopmost(); };
    hub.RestoreOwnTopmost = [] { RestoreOwnTopmost(); };
    QBSetupHubHooks().HideClientsHub = [] {
        if (TfClients *clients = ClientsHub(); clients && clients->isVisible())
            clients->hide();
    };
    QBSetupHubHooks().ShowClientsHub = [] { ShowClientsHub(); };
    // The statement account links screen: from the tray menu for every client, from the clients hub
    // with its client selected.
    SetTrayMenuCommand(QStringLiteral("MI_AccountLinks"), [] { ShowAccountLinks(0); });
    hub.ShowAccountLinks = [](qint64 clientId) { ShowAccountLinks(clientId); };
}

// --- the Activity window -------------------------------------------------------------------------

void WireActivityWindow(bool restoreProgress)
{
    SetStartFormFactory(QStringLiteral("TfCommunication"), [restoreProgress] {
        CreateCommunicationWindow(restoreProgress);
        SetCardActivity(&CardActivityAdapter());
    });
    Called("SetCardActivity");   // when the window is made
    SetShellScreen(TShellScreen::ActivityWindow, [] { CommShow(); });
    TProgramStartHooks &start = ProgramStartHooks();
    start.ShowActivityWindow = [] { CommShow(); };
    start.AddActivityLine = [](const QString &line) { CommAddLine(line); };
    start.SetActivityLines = [](const QStringList &lines) { CommSetLines(lines); };
    start.ActivityFolder = [] { return ActivityFolder(); };
    StartupFlowHooks().ShowActivityWindow = [] { CommShow(); };
    StartupFlowHooks().ActivityLine = [](const QString &line) { CommAddLine(line); };
    StartupFlowHooks().ActivityBoldLine = [](const QString &line) { CommAddBoldLine(line); };
    MainFormHooks().CloseActivityWindow = [] { CommHide(); };
    // The screen tracking the main form starts; the activity session stops it at its end.
    ActivityHooks().StopTracking = [] { ActHooksStop(); };
    // The slow-network toast and the repaints of the one wait loop.
    WaitLoopHooks() = WaitLoopScreen();
}

// --- the data module ---------------------------------------------------------------------------------

void WireDataModule()
{
    TDataHooks &hooks = DataHooks();
    hooks.AddActivityLine = StartActivityLine;
    hooks.ActivityWindowShowing = [] { return ActivityWindowVisible(); };
    hooks.ShowActivityWindow = [] {
        const auto &show = ProgramStartHooks().ShowActivityWindow;
        if (show)
            show();
    };
    hooks.SendActivityWindowBack = [] {
        if (TfCommunication *window = fCommunication())
            window->lower();
    };
    hooks.ProcessMessages = [] {
        const auto &process = ProgramStartHooks().ProcessMessages;
        if (process)
            process();
    };
    hooks.HideSplash = [] { StopSplashAndHide(); };
    hooks.ShowSplash = [] {
        const auto &show = ProgramStartHooks().ShowSplash;
        if (show)
            show();
    };
    WireDataCards();
    hooks.CloudDownCard = [](const QString &what) { return CloudDownCard(what); };
    hooks.CloseMainWindow = [] {
        if (fTavrel)
            fTavrel->close();
    };
    if (!hooks.AppException)
        hooks.AppException = LogStartError;
    ProgramStartHooks().CreateDataModule = [] { return CreateDataModuleAtStart(); };
    ProgramStartHooks().ProcessMessages = [] { QCoreApplication::processEvents(); };
}

// The data module's questions and refusals as the card kit's cards.
void WireDataCards()
{
    DataHooks().AskCard = [](const TCardRequest &card) {
        return AskCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.CancelCaption, card.Picture,
                       card.Details);
    };
    DataHooks().InformCard = [](const TCardRequest &card) {
        InformCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.Picture, card.Details);
    };
}

// --- exceptions ----------------------------------------------------------------------------------------

// Every exception that no screen handles goes to the main form's handler: those that leave event
// handlers (the application's notify), queued calls and program timers, and the data module's.
// The QuickBooks not-ready card is the start-up flow's inspection card (TAVREL_QA_QBCARD).
void WireExceptionHandling()
{
    const auto handle = [](std::exception_ptr error) {
        if (fTavrel)
            fTavrel->AppException(error);
        else
            HandleAppException(error);
    };
    SetApplicationExceptionHandler(handle);
    Called("SetApplicationExceptionHandler");
    SetMainThreadErrorHandler(handle);
    Called("SetMainThreadErrorHandler");
    DataHooks().AppException = handle;
    StartupFlowHooks().ShowQBNotReadyCard = [](const QString &errorText) { QBNotReadyCard(errorText); };
}

// --- the shell ---------------------------------------------------------------------------------------

void WireShell()
{
    WireExceptionHandling();
    TProgramStartHooks &hooks = ProgramStartHooks();
    hooks.InstallCrashProbe = [] { InstallCrashProbe(); };
    hooks.AcquireSingleInstance = [] {
        AnswerCardsForTests();
        // A copy started by a restart waits for the copy that started it to end.
        WaitForRestartAfter(QCoreApplication::arguments());
        return AcquireSingleInstance();
    };
    hooks.AlreadyOpenCard = [] { AlreadyOpenCard(); };
    hooks.SignalFirstInstance = [] {
        if (!SignalFirstInstance())
            qInfo("single instance: the first copy did not answer");
    };
    SetExitPendingCheck([] { return MainFormExitPending(); });
    Called("SetExitPendingCheck");

    SetStartFormFactory(QStringLiteral("TfTavrel"), [] {
        TfTavrel *form = CreateMainForm();
        SetWorkCardMainForm(form);
        // The main form may be gone (freed at the close, torn down) when a second copy knocks.
        SetActivateHandler([form = QPointer<TfTavrel>(form)] {
            if (form)
                form->ActivateFromSecondCopy();
        });
    });
    Called("SetWorkCardMainForm");   // when the main form is made
    Called("SetActivateHandler");
    MainFormHooks().FormShow = [] {
        if (fTavrel)
            RunStartupFlow(fTavrel);
    };
    MainFormHooks().FormClose = [] {
        if (fTavrel)
            MainFormClose(fTavrel);
        JoinPresenceBeat();
        JoinDKMBadgeChecks();
    };
    SetStartFormFactory(QStringLiteral("TfSplash"), [] {
        TfSplash *splash = CreateSplash();
        splash->OnRefreshDock = [] {
            if (fTavrel)
                fTavrel->AdvSmoothDock1->update();
        };
    });

    hooks.ShowSplash = [] {
        if (!fSplash)
            return;
        fSplash->show();
        fSplash->raise();
        QCoreApplication::processEvents();
    };
    hooks.SplashProgress = [](int percent) {
        if (fSplash)
            fSplash->SetProgress(percent);
    };
    hooks.EnableSplashTimer = [] {
        if (fSplash && !fSplash->Timer1->Enabled())
            fSplash->Timer1->SetEnabled(true);
    };
    hooks.RunMessageLoop = [] {
        if (fTavrel)
            QueueOnMainThread(fTavrel, [] { if (fTavrel) fTavrel->FormShow(); });
        // The main form is hidden: closing a screen must not end the program, closing the main form does.
        QApplication::setQuitOnLastWindowClosed(false);
        const int code = QApplication::exec();
        EndOfMessageLoop();
        return code;
    };
}

// --- tray commands, window guards, shutdown and dock badges ----------------------------------------

// The screens that hold QuickBooks Desktop kit objects register them with RegisterQBReleaseObjects when they are built.
// --- the firm dashboards ----------------------------------------------------------------------------

// Smart categorization: the gates the copy-rules wizard asks, and the industry line of the clients
// screen; the review's entry.
void WireSmartCategorization()
{
    CopySmartHooks().SmartCategorizeOn = [] { return SmartCategorizeOn(); };
    CopySmartHooks().CanRunSmartCategorize = [] { return CanRunSmartCategorize(); };
    ClientsHubHooks().CreateIndustryLine = [](QWidget *panel, int top, QWidget *rightOf) {
        return CreateIndustryLine(panel, top, rightOf);
    };
    ClientsHubHooks().RefreshIndustryLine = [](qint64 clientId, const QString &clientName) {
        RefreshIndustryLine(clientId, clientName);
    };
    // The review's entry.
    SmartEntryHooks().OpenSmartCategorize = [](qint64 clientId, const QString &clientName, const QString &title,
                                               int secondOpinion, bool isCard, const QList<TSmartRow> &rows) {
        return OpenSmartCategorize(clientId, clientName, title, rows, isCard, secondOpinion != 0 ? skSecond : skSmart);
    };
}

void WireDashboards()
{
    RegisterDashScheme();   // before the application object
    // The main window starts the year watch once when it is created.
    MainFormHooks().StartYearWatch = [] { StartYearWatch(); };
    WireYearView();
    WireFirmDashboard();
}

// The Year view: from the clients screen on its client, from the menu on the client seen last;
// finished fetches reach the open window; its lists and memory are freed when the program ends.
void WireYearView()
{
    ClientsHubHooks().ShowYearView = [](qint64 clientId) { ShowYearView(clientId, false); };
    SetTrayMenuCommand(QStringLiteral("MI_YearView"), [] { ShowYearView(0, false); });
    YearViewHooks().DataArrived = [] { YearViewDataArrived(); };
    YearViewHooks().LegacyArrived = [](qint64 clientId) { YearViewLegacyArrived(clientId); };
    AtProgramEnd([] { YearViewCleanUp(); });
}

// The firm dashboard: the dock's item with no client, the clients screen's Transaction Report
// for its client; the presence beat watches it; saved ROI figures reach its page; its workers
// are joined when the program ends.
void WireFirmDashboard()
{
    SetShellScreen(TShellScreen::FirmDashboard, [] { ShowFirmDashboard(0); });
    ClientsHubHooks().ShowFirmDashboard = [](qint64 clientId) { ShowFirmDashboard(clientId); };
    PresenceScreens().WebDashboardExists = [] { return WebDashboardForm() != nullptr; };
    AccountSettingsHooks().RefreshWebDashboard = [] {
        if (TfWebDashboard *dashboard = WebDashboardForm())
            dashboard->RefreshData();
    };
    AtProgramEnd([] { WebDashboardModuleEnd(); });
}

// --- the Academy --------------------------------------------------------------------------------------

void WireAcademy()
{
    // The dock item and What's new open the Academy; the main window's badge reads its counters,
    // refreshed at start-up and every 30 minutes, and is redrawn when they change.
    SetShellScreen(TShellScreen::Academy, [] { OpenAcademy(); });
    WhatsNewHooks().OpenAcademy = [] { OpenAcademy(); };
    MainFormHooks().AcademyFirstClickDone = [] { return AcademyFirstClickDone(); };
    MainFormHooks().AcademyAssignedOpen = [] { return AcademyAssignedOpen(); };
    MainFormHooks().AcademyOverdue = [] { return AcademyOverdue(); };
    StartupFlowHooks().AcademyRefreshBadge = [] { AcademyRefreshBadge(); };
    SetAcademyBadgeRedraw([] {
        if (fTavrel && !ApplicationTerminating())
            fTavrel->UpdateAcademyDockBadge();
    });
    WireWebDashboardLinks();
}

// The firm dashboard: the native one where the embedded browser cannot be used, and the Team
// Academy tab's requests relayed to the service.
void WireWebDashboardLinks()
{
    WebDashboardHooks().OpenNativeDashboard = [](qint64 clientId) { ShowInsights(clientId); };
    WebDashboardHooks().AcademyDashRequest = [](const QString &message, std::function<void(const QString &)> done) {
        AcademyDashRequest(message, std::move(done));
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
    hooks.ShowWindow = [](const TWNEntry &entry, const QString &base, bool automatic) {
        ShowWhatsNew(entry, base, automatic);
    };
    hooks.ProcessingGridOnScreen = []() -> QWidget * {
        if (!fDashboard || !fDashboard->isVisible() || fDashboard->isMinimized())
            return nullptr;
        QWidget *grid = fDashboard->Grid_Total_Trans_Dashboard;
        return grid && grid->isVisible() ? grid : nullptr;
    };
    hooks.ShowNote = [](QWidget *control, const QString &title, const QString &line) {
        ShowRuleNote(control, title, line, TRuleNoteKind::nkDone, 0, 0, false);
    };
    hooks.TimingNote = [](const QString &text) { QBDTimeNote(text); };
}

void WireTrayAndShutdown()
{
    MainFormHooks().InstallExitFaultGuard = [] { InstallExitFaultGuard(); };
    // The firm's portal switch of the settings row.
    MainFormHooks().DKMActive = [] { return DataModule1 && DataModule1->DKMActive(); };
    StartupFlowHooks().OfferPendingStatements = [] {
        if (fTavrel)
            fTavrel->DeleteAllClick(nullptr);
    };
    StartupFlowHooks().StartDKMBadgeCheck = [] {
        if (fTavrel)
            fTavrel->StartDKMBadgeCheck();
    };
    StartupFlowHooks().Terminate = [] { TerminateApplication(); };
    QBFixHooks().CloseProgram = [] { CloseProgram(); };
    SetTrayMenuCommands(TrayCommands());
    SetTrayMenuCommands(FirmWindowCommands());
    SetStartFormFactory(QStringLiteral("TfSettings"), [] { CreateSettingsWindow(); });
    SetStartFormFactory(QStringLiteral("TfBanks"), [] { CreateBanksWindow(); });
    SetStartFormFactory(QStringLiteral("TfMessages"), [] { CreateMessagesWindow(); });
}

// --- the program start ---------------------------------------------------------------------------

void WireProgramStart(int &argc, char **argv, std::unique_ptr<TTavrelApplication> &app)
{
    // One application per process: a start inside a process that has one already (a journey test
    // runs the program's own start in its test program) uses that one.
    ProgramStartHooks().InitApplication = [&argc, argv, &app] {
        if (!QCoreApplication::instance())
            app = std::make_unique<TTavrelApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tavrel"));
        QApplication::setOrganizationName(QStringLiteral("Tavrel"));
        AttachProgramEndSteps();
    };
}

// --- posting to QuickBooks Desktop and the review hand-off ---------------------------------------------

void WireQBDPosting()
{
    // "Delete all pending" in the review ends the program once the statements are gone.
    ReviewRestartCloseProgram = [] {
        if (fTavrel)
            fTavrel->close();
        QCoreApplication::quit();
    };
    // The removal results and the journal sent in parts as the program's rule note.
    SetPostingNoteHook([](QWidget *anchor, const QString &title, const QString &line) {
        const TRuleNoteKind kind = title == QLatin1String("Statement removed") ? TRuleNoteKind::nkRemoved
                                   : title.startsWith(QLatin1String("Sent in")) ? TRuleNoteKind::nkDone
                                                                                 : TRuleNoteKind::nkInfo;
        ShowRuleNote(anchor, title, line, kind);
    });
}

// The QuickBooks Desktop send loop: Continue's send, stop and resume, the guard before the review.
void WireSendLoop()
{
    ReviewHandOffHooks().GuardReconcile = [](TPostingSession &session, const QString &) { GuardReconcile(session, false); };
    PostingStopHooks().StackText = [] { return ScanStackTrace(8); };
    WireQBOSend();
    // The countdown of a resumed send waits while the review, the rules or the clients window is open.
    AutoResumeHooks().WindowHoldsResume = [] {
        if (fReviewTransactions && fReviewTransactions->isVisible())
            return true;
        if (fRules && fRules->isVisible())
            return true;
        // The hub is made on first use: look for a shown one without making it.
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](QWidget *w) { return qobject_cast<TfClients *>(w) && w->isVisible(); });
    };
}

// What posting asks of the program around the window it shows on: the Activity window's bold lines
// and emptying (its plain lines go through the data module's hook), the clients hub's QuickBooks
// lists, the Online sign-in repair and the preflight's dialogs of the rule engine.
void WirePosting()
{
    TPostingHooks &hooks = PostingHooks();
    hooks.ActivityBoldLine = [](const QString &line) { CommAddBoldLine(line); };
    hooks.ClearActivityLines = [] { CommSetLines({}); };
    hooks.ListsClientID = [] { return ClientListsState().ListsClientID; };
    hooks.SetListsReuse = [](bool on) { ClientListsState().ListsReuseInPosting = on; };
    hooks.ReadClientLists = [] {
        if (!ReuseBatchLists())
            bRulesClick();
    };
    hooks.ListsReadStopped = [] { return ClientListsState().ChartReadStopped; };
    hooks.RepairQBOSignIn = [] { return HandleQBOInvalidGrant(); };
    hooks.ShowPreflightCard = [](const QString &clientName, const QList<TPreflightProblem> &problems, bool allowCreate,
                                 const QString &namesAddedText, const QStringList &suggestions) {
        return ShowPreflightCard(clientName, problems, allowCreate, namesAddedText, suggestions);
    };
    hooks.PickQuickBooksName = [](const TNamePickArgs &args, QString &picked) { return PickQuickBooksName(args, picked); };
    hooks.EditAdvancedRule = [](qint64 clientId, const QString &clientName, qint64 ruleId) {
        EditAdvRuleByID(clientId, clientName, ruleId);
    };
    hooks.CreateMissingNamesQBD = [](const QList<TPreflightProblem> &problems) { return CreateMissingNamesQBD(problems); };
    hooks.CreateMissingAccountQBD = [](const TPreflightProblem &problem, const QString &clientName) {
        return CreateMissingAccountQBD(problem, clientName);
    };
    hooks.CreateMissingAccountQBO = [](TQBOClient &client, const TPreflightProblem &problem, const QString &clientName) {
        return CreateMissingAccountQBO(client, problem, clientName);
    };
    hooks.ReportServerFailure = [](const QString &whileText, const QString &title, const QString &detail) {
        ReportServerFailure(whileText, title, detail);
    };
}

// A statement for QuickBooks Online goes through its own posting (its request ids come from the
// duplicate guard's index there).
void WireQBOSend()
{
    SendLoopHooks().PostCurrentTaskToQBO = [](TPostingSession &session) {
        return PostCurrentTaskToQBO(session, session.View().WindowObject());
    };
}

// --- the program's end ---------------------------------------------------------------------------

namespace {

std::vector<std::function<void()>> &ProgramEndSteps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

void RunProgramEndSteps()
{
    for (const std::function<void()> &step : ProgramEndSteps())
        step();
}

// The modules' end: the activity session and its log, the server log, the single instance.
void EndModules()
{
    ActShutdown();
    ActUntrackAll();
    StopServerLog();
    // The next copy of this user may start once this one has ended its session and its log.
    ReleaseSingleInstance();
}

} // namespace

void EndOfMessageLoop()
{
    JoinPresenceBeat();
    // The Year view's fetches: late results are dropped and their threads joined.
    YearModuleEnd();
}

void EndProgramModules()
{
    // The shell's windows go first, last made first (the main window last, on purpose: no
    // torn-down report); then the modules end.
    FreeFirmWindows();
    FreeSplash();
    FreeMainForm();
    EndModules();
}

void AtProgramEnd(std::function<void()> step)
{
    ProgramEndSteps().push_back(std::move(step));
}

void AttachProgramEndSteps()
{
    // Once per application object, however often the program is wired (tests wire it again and again).
    static QPointer<QCoreApplication> attached;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || attached == app)
        return;
    attached = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { RunProgramEndSteps(); });
}

void WireProgram(int &argc, char **argv, std::unique_ptr<TTavrelApplication> &app)
{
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
    WireProgramStart(argc, argv, app);
    WireDataModule();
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
        RunProgramEndSteps();
        EndOfMessageLoop();
        EndModules();
    });
    Called("SetProgramEndNowSteps");
}
