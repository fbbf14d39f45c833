// The shell's wiring: the program start, the exceptions no screen handles, the data module's
// questions to the screens, the Activity window, the main form and splash, the tray and shutdown.

#include "uWiring.h"

#include "activity/uActivitySession.h"
#include "bridge/uMainThreadWait.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "intake/uDKMSync.h"
#include "intake/uSendFiles.h"
#include "platform/uMainThread.h"
#include "platform/uQBDiagnosis.h"
#include "posting/uPostingStop.h"
#include "processing/uContinueRun.h"
#include "processing/uDashboard.h"
#include "processing/uReviewHost.h"
#include "quickbooks/uQBO.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "rules_screen/uRules.h"
#include "rules_ui/uRuleNote.h"
#include "services/uCrashProbe.h"
#include "services/uMainWindow.h"
#include "services/uShutdown.h"
#include "services/uTavrelApplication.h"
#include "shell/uAppException.h"
#include "shell/uDock.h"
#include "shell/uDockBadges.h"
#include "shell/uFirmWindows.h"
#include "shell/uHookCall.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "shell/uSingleInstance.h"
#include "shell/uSplash.h"
#include "shell/uTrayCommands.h"
#include "shell/uWindowGuard.h"
#include "uProgramStart.h"
#include "uStartConnection.h"
#include "uStartupFlow.h"
#include "ui/uActivityHooks.h"
#include "ui/uBridgeToast.h"
#include "ui/uCardActivityAdapter.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uQBCards.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QPointer>

namespace {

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

bool ActivityWindowVisible()
{
    const TfCommunication *window = fCommunication();
    return window && window->isVisible();
}

} // namespace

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
    // Cards and windows are placed clear of the dock.
    SetWorkAreaBandHook([] { return MainWindowDockFrame(); });
    Called("SetWorkAreaBandHook");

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
        splash->OnRefreshDock = [] { RefreshMainFormDock(); };
    });

    hooks.ShowSplash = [] { ShowSplashInFront(); };
    hooks.SplashProgress = [](int percent) {
        if (fSplash)
            fSplash->SetProgress(percent);
    };
    hooks.EnableSplashTimer = [] { EnableSplashTimer(); };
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

void WireTrayAndShutdown()
{
    MainFormHooks().InstallExitFaultGuard = [] { InstallExitFaultGuard(); };
    // The firm's portal switch of the settings row.
    MainFormHooks().DKMActive = [] { return DataModule1 && DataModule1->DKMActive(); };
    MainFormHooks().DKMLogoFile = [] { return DKMLogoFile(); };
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
