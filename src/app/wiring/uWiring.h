#pragma once

// What the wiring's files share: the headers of every part they wire, the note a setter without
// readable state leaves for ProgramHookStates(), and the groups WireProgram calls that are not
// declared in uProgramWiring.h. Each file under wiring/ wires one part of the program (as its name
// says); uProgramWiring.cpp lists every hook, checks it is set and calls the groups in order.
// For the wiring's files only.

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
#include "review_ui/uReviewWindowHooks.h"
#include "processing/uStatementRemoval.h"
#include "processing/uKeptLines.h"
#include "processing/uUpload.h"
#include "processing/uProcessingCenterHooks.h"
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
#include "clients/uClientsHubHooks.h"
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

// Notes that the wiring called a setter that keeps no readable state (listed in ProgramHookStates()).
void Called(const char *setter);

// The activity line of the program start's own sink, for the parts wired before the window exists.
void StartActivityLine(const QString &line);

// The clients hub, made on first use, shown in front.
void ShowClientsHub();

// The groups WireProgram calls besides those of uProgramWiring.h.
void WireContinueRun();                         // Continue: the upload, the wait for the reading, the kept lines
void WireClientsHub();                          // the clients hub
void WireRulesScreen();                         // the rules window, its names check and the rule preflight
void WireSendLoop();                            // the QuickBooks Desktop send loop's stop, resume and guard
void WireSmartCategorization();                 // smart categorization's gates, the industry line, the review's entry
void WireDashboards();                          // the Year view and the firm dashboard
void WireLeftoverCheck();                       // the start-up flow's leftover check
void WireWhatsNew();                            // What's new at start-up and from the menu
