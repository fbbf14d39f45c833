// The program's wiring: every hook is filled, and the fillers of the splash, the Activity window,
// the main window, the clients hub and the program's end do their job.
#include "app/uProgramWiring.h"

#include "shell/uDock.h"
#include "shell/uFirmWindows.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "app/uProgramStart.h"
#include "shell/uSingleInstance.h"
#include "shell/uSplash.h"
#include "app/uStartupFlow.h"
#include "services/uTavrelApplication.h"
#include "shell/uWindowGuard.h"

#include "../clients/ClientsFixture.h"

#include "activity/uActivitySession.h"
#include "clients/uAccountSettings.h"
#include "clients/uClientRow.h"
#include "clients/uClients.h"
#include "processing/uDashboard.h"
#include "processing/uContinueRun.h"
#include "processing/uUpload.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSignIn.h"
#include "quickbooks/uPickState.h"
#include "bridge/uMainThreadWait.h"
#include "data/uDataHooks.h"
#include "dashboards/uYearFetch.h"
#include "data/uInstallHooks.h"
#include "intake/uIntakeHooks.h"
#include "intake/uSendFiles.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uMainThread.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "platform/uQBDiagnosis.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QPushButton>
#include <QDir>
#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void ForgetAllHooks()
{
    ProgramStartHooks() = {};
    MainFormHooks() = {};
    StartupFlowHooks() = {};
    ResetDataHooks();
    InstallHooks() = {};
    ActivityHooks() = {};
    QBFixHooks() = {};
    WaitLoopHooks() = {};
    PresenceScreens() = {};
    ProcessingCenterLink() = {};
    StartNewClientHook() = {};
    ClearStartFormFactories();
    ClearShellScreens();
}

class ProgramWiring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ForgetAllHooks();
        WireProgram(Argc, Argv, App);
    }
    void TearDown() override
    {
        delete fCommunication();
        FreeSplash();
        FreeMainForm();
        ResetActivitySessionForTests();
        ForgetAllHooks();
        SetApplicationExceptionHandler(nullptr);
        SetMainThreadErrorHandler(nullptr);
        SetQBCallWaiter(nullptr);
        SetExitPendingCheck({});
        SetIntegrationConfigListener({});
    }

    int Argc = 1;
    char Name[7] = "tavrel";
    char *Argv[2] = {Name, nullptr};
    std::unique_ptr<TTavrelApplication> App;   // never made: the test's application is in place
};

TEST_F(ProgramWiring, EveryHookIsFilled)
{
    QSet<QString> listed;
    for (const THookState &state : ProgramHookStates()) {
        EXPECT_FALSE(listed.contains(state.Hook)) << qPrintable(state.Hook) << " is listed twice";
        listed.insert(state.Hook);
        EXPECT_TRUE(state.Set) << qPrintable(state.Hook) << " is not set by the program's wiring";
    }
}

// The installation's settings file in the data folder, read once the data module knows the folder:
// the firm's support address reaches every notice that names it, and the installation's own
// QuickBooks Online app values stand in when the cloud service gives none.
TEST_F(ProgramWiring, TheInstallationSettingsReachTheNoticesAndTheOnlineApp)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QFile ini(data.filePath(QStringLiteral("tavrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Support]\r\nAddress= help@firm.test \r\n[QuickBooks]\r\nOnlineClientId=install-id\r\n"
              "OnlineClientSecret=install-secret\r\nOnlineRedirectUri=https://firm.test/cb\r\n");
    ini.close();
    SetQBOOverrides({}, {}, {});
    const QString ownSupport = DataHooks().SupportEmail;

    ASSERT_TRUE(DataHooks().QuickBooksDataFolder);
    DataHooks().QuickBooksDataFolder(data.path());
    EXPECT_EQ(DataHooks().SupportEmail, QStringLiteral("help@firm.test")) << "the Online notices";
    EXPECT_EQ(QBOSupportAddress(), QStringLiteral("help@firm.test")) << "the sign-in pages";
    ASSERT_TRUE(ContinueHooks().SupportAddress);
    EXPECT_EQ(ContinueHooks().SupportAddress(), QStringLiteral("help@firm.test")) << "the send's cards";
    EXPECT_EQ(QBOAppClientId(false, QString()), QStringLiteral("install-id"));
    EXPECT_EQ(QBOAppClientSecret(false, QString()), QStringLiteral("install-secret"));
    EXPECT_EQ(QBOAppRedirectUri(QString()), QStringLiteral("https://firm.test/cb"));

    SetQBOSupportAddress(ownSupport);
    SetQBOAppFallback({}, {}, {});
    SetQBDTimingDir(QString());
}

// The data layer hides the splash before its data-folder and cloud-down cards; the splash's timer
// must not bring it back or close it later.
TEST_F(ProgramWiring, TheDataLayerHidesTheSplashAndStopsItsTimer)
{
    CreateStartForm(QStringLiteral("TfSplash"));
    ASSERT_NE(fSplash, nullptr);
    ProgramStartHooks().ShowSplash();
    ProgramStartHooks().EnableSplashTimer();
    ASSERT_TRUE(fSplash->isVisible());

    DataHooks().HideSplash();
    EXPECT_FALSE(fSplash->isVisible());
    EXPECT_FALSE(fSplash->Timer1->Enabled());

    DataHooks().ShowSplash();
    EXPECT_TRUE(fSplash->isVisible());
}

TEST_F(ProgramWiring, TheActivityWindowOpensFromTheTrayAndAnswersTheLayersBelow)
{
    CreateStartForm(QStringLiteral("TfTavrel"));
    CreateStartForm(QStringLiteral("TfCommunication"));
    ASSERT_NE(fTavrel, nullptr);
    ASSERT_NE(fCommunication(), nullptr);

    QAction *item = fTavrel->MenuItem(QStringLiteral("C3"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(fTavrel->MenuCaptions().contains(QStringLiteral("Open \"Activity\" Window")));
    EXPECT_FALSE(DataHooks().ActivityWindowShowing());

    item->trigger();
    EXPECT_TRUE(fCommunication()->isVisible());
    EXPECT_TRUE(DataHooks().ActivityWindowShowing());
    DataHooks().SendActivityWindowBack();   // stays open, behind the others
    EXPECT_TRUE(DataHooks().ActivityWindowShowing());

    MainFormHooks().CloseActivityWindow();
    EXPECT_FALSE(fCommunication()->isVisible());
    EXPECT_FALSE(DataHooks().ActivityWindowShowing());
}

// The data layer closes the main window when the user gives up at the cloud-down card: the form
// runs its closing steps (the dock and the tray icon go).
TEST_F(ProgramWiring, TheDataLayerClosesTheMainWindow)
{
    bool closing = false;
    CreateStartForm(QStringLiteral("TfTavrel"));
    ASSERT_NE(fTavrel, nullptr);
    const auto close = MainFormHooks().FormClose;
    MainFormHooks().FormClose = [&] {
        closing = true;
        close();
    };
    fTavrel->ShowDock();
    ASSERT_TRUE(fTavrel->AdvSmoothDock1->isVisible());

    DataHooks().CloseMainWindow();
    EXPECT_TRUE(closing);
    EXPECT_FALSE(fTavrel->AdvSmoothDock1->isVisible());
}

// The clean-ups the dashboards add while the program is wired run when the application quits,
// once each although the program was wired twice (the application existed before the wiring, as
// it does in a test, and the program start attaches them again after making its own).
TEST_F(ProgramWiring, TheProgramEndStepsRunWhenTheApplicationQuitsOnceEach)
{
    WireProgram(Argc, Argv, App);
    AttachProgramEndSteps();
    int runs = 0;
    AtProgramEnd([&runs] { ++runs; });
    YearLists().LegacyAsked.insert(7);
    YearLists().DashRows.append(TYGDash{});
    const QPointer<TfAccountSettings> settings = AccountSettingsWindow();
    const QPointer<TfClients> hub = ClientsHub();
    SetNextPickNote(QStringLiteral("Pick the QuickBooks account for the lines of <b>VISA 4411</b>."));

    // What QCoreApplication::exec does on its way out.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(YearLists().DashRows.isEmpty()) << "the Year view's lists were not freed";
    EXPECT_TRUE(YearLists().LegacyAsked.isEmpty());
    EXPECT_TRUE(settings.isNull()) << "the account settings window was not freed";
    EXPECT_TRUE(hub.isNull()) << "the clients hub was not freed";
    EXPECT_TRUE(TakeNextPickNote().isEmpty()) << "the account links' texts of the run were not forgotten";
    ResetYearModuleForTests();
}

// When the program's loop has ended, main frees the shell's windows, the main window last and on
// purpose (the window guard reports no torn-down main window and plans no restart), and lets go of
// the single-instance lock, so the next start of this user is a first copy again.
TEST_F(ProgramWiring, TheProgramsEndFreesTheShellWindowsAndLetsGoOfTheSingleInstanceLock)
{
    QTemporaryDir runtime;
    SetSingleInstanceFolderForTests(runtime.path());
    const auto forget = qScopeGuard([] {
        ReleaseSingleInstance();
        SetSingleInstanceFolderForTests({});
        ResetWindowGuardForTests();
    });
    ASSERT_TRUE(ProgramStartHooks().AcquireSingleInstance());
    const auto locks = [&runtime] { return QDir(runtime.path()).entryList({QStringLiteral("*.lock")}, QDir::Files); };
    ASSERT_EQ(locks().size(), 1);

    QStringList freed;
    for (const char *form : {"TfTavrel", "TfBanks", "TfSplash"})
        CreateStartForm(QLatin1String(form));
    const QList<QPointer<QWidget>> windows{fTavrel, fBanks, fSplash};
    for (const QPointer<QWidget> &window : windows) {
        ASSERT_TRUE(window);
        QObject::connect(window.data(), &QObject::destroyed, [&freed, name = window->metaObject()->className()] {
            freed << QLatin1String(name);
        });
    }

    EndProgramModules();
    for (const QPointer<QWidget> &window : windows)
        EXPECT_TRUE(window.isNull());
    EXPECT_EQ(fTavrel, nullptr);
    EXPECT_EQ(fBanks, nullptr);
    EXPECT_EQ(fSplash, nullptr);
    ASSERT_EQ(freed.size(), 3);
    EXPECT_EQ(freed.last(), QStringLiteral("TfTavrel"));
    EXPECT_FALSE(MainFormRestartPending());
    EXPECT_TRUE(locks().isEmpty()) << "the lock stays held";
}

// Uploads and status refreshes switch the main window's server-message timer, and closing the main
// window switches it off.
TEST_F(ProgramWiring, TheMessagesTimerOfTheMainWindowFollowsUploadsAndRefreshes)
{
    CreateStartForm(QStringLiteral("TfTavrel"));
    ASSERT_NE(fTavrel, nullptr);
    TProgramTimer &timer = *fTavrel->Timer_Messages;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 300000);

    UploadHooks().MessagesTimer(true);   // the end of an upload
    EXPECT_TRUE(timer.Enabled());
    DashboardHooks().StopMessagesTimer();   // a status refresh starts
    EXPECT_FALSE(timer.Enabled());
    UploadHooks().MessagesTimer(false);   // an upload starts
    EXPECT_FALSE(timer.Enabled());

    UploadHooks().MessagesTimer(true);
    fTavrel->close();
    EXPECT_FALSE(timer.Enabled());
}

// The clients hub as the dock opens it: its focus highlight frames the search box; "New" shows the
// steps of a new client and ends the highlight; "Cancel" hides the steps; a card ends the highlight.
TEST_F(ProgramWiring, TheClientsHubShowsTheStepsOfANewClientAndEndsItsFocusHighlight)
{
    TClientsModule module{false, false};
    module.Clients({TClientsModule::DesktopRow(1, QStringLiteral("BLUE FERN CAFE"), QStringLiteral("/srv/qb/"),
                                               QStringLiteral("Blue.QBW"))});
    TCardScript cards;
    ASSERT_TRUE(OpenShellScreen(TShellScreen::Clients));
    TfClients *hub = ClientsHub();
    ASSERT_TRUE(QTest::qWaitForWindowActive(hub));
    hub->SearchBox()->setFocus();
    EXPECT_TRUE(hub->FocusHelperOn());
    EXPECT_EQ(hub->FocusHighlighted(), hub->SearchBox());
    EXPECT_FALSE(hub->StepsPanelShown());

    hub->FooterClick(5);   // New
    EXPECT_EQ(ClientsTable()->State(), dsInsert);
    EXPECT_TRUE(hub->StepsPanelShown());
    EXPECT_FALSE(hub->FocusHelperOn()) << "switched off once the row is inserted";
    EXPECT_EQ(hub->FocusHighlighted(), nullptr);

    hub->FooterClick(8);   // Cancel
    EXPECT_EQ(ClientsTable()->State(), dsBrowse);
    EXPECT_FALSE(hub->StepsPanelShown());

    hub->SetFocusHelper(true);
    hub->SearchBox()->setFocus();
    EXPECT_EQ(hub->FocusHighlighted(), hub->SearchBox());
    InformCard(QStringLiteral("Saved"), QString(), QStringLiteral("The client was saved."), QStringLiteral("Got it"));
    EXPECT_FALSE(hub->FocusHelperOn()) << "a card quiets the highlight before it shows";
    FreeClientsHub();
}

// The firm's QuickBooks Online switch turned off in the account settings while the clients hub is on
// screen: the hub drops its badge and shows the Online client's Desktop card at once.
TEST_F(ProgramWiring, TheSendWindowClosesTheClientsWindowAsItShows)
{
    TClientsModule module{true, false};
    module.Clients({QJsonObject{{"ID", 3}, {"CLIENT_NAME", "HARBOR LIGHT STUDIO"}, {"USE_QBO", false}, {"QB_FILE_NAME", ""}}});
    ASSERT_TRUE(OpenShellScreen(TShellScreen::Clients));
    TfClients *hub = ClientsHub();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hub));
    ASSERT_TRUE(OpenShellScreen(TShellScreen::SendFiles));
    EXPECT_TRUE(fSendFiles && fSendFiles->isVisible());
    EXPECT_FALSE(hub->isVisible());
    fSendFiles->hide();
    FreeClientsHub();
}

TEST_F(ProgramWiring, TheClientsHubFollowsTheFirmSwitchesChangedInTheAccountSettings)
{
    // The settings run their own event loop, as in the program. A quit left by an earlier test makes
    // every new loop return at once until the application's loop has turned once: turn it first
    // (its end steps free the windows of earlier tests).
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    TClientsModule module{true, false};
    module.Clients({QJsonObject{{"ID", 3}, {"CLIENT_NAME", "HARBOR LIGHT STUDIO"}, {"USE_QBO", true}, {"QB_FILE_NAME", ""}}});
    ASSERT_TRUE(OpenShellScreen(TShellScreen::Clients));
    TfClients *hub = ClientsHub();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hub));
    EXPECT_EQ(hub->BadgesShown(), QStringLiteral("QuickBooks Online enabled"));
    EXPECT_FALSE(hub->FileButton()->isVisibleTo(hub)) << "the Online card is the active one";

    // Once the settings are on screen, the box is unticked and the window closed (closing saves).
    bool unticked = false;
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return std::nullopt; });
    const auto unhook = qScopeGuard([] { SetCardAnswerHook({}); });
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *settings = QApplication::activeModalWidget();
        if (!settings || settings != AccountSettingsWindow())
            return;
        answer.stop();
        for (QCheckBox *box : settings->findChildren<QCheckBox *>())
            if (box->text() == QStringLiteral("Enable QuickBooks Online integration") && box->isChecked()) {
                box->click();
                unticked = true;
            }
        settings->close();
    });
    answer.start();
    ASSERT_TRUE(OpenShellScreen(TShellScreen::AccountSettings));
    ASSERT_TRUE(unticked);
    EXPECT_FALSE(DataModule1->QBOFeatureEnabled());
    EXPECT_EQ(hub->BadgesShown(), QString());
    EXPECT_TRUE(hub->FileButton()->isVisibleTo(hub)) << "the Desktop card is active while the switch is off";
    FreeAccountSettings();
    FreeClientsHub();
}

} // namespace
