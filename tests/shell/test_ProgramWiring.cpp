// The program's wiring: every hook is filled or marked pending with the part of the program that
// will fill it, and the fillers of the splash, the Activity window and the main window do their job.
#include "shell/uProgramWiring.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "shell/uProgramStart.h"
#include "shell/uSplash.h"
#include "shell/uStartupFlow.h"
#include "shell/uTavrelApplication.h"

#include "activity/uActivitySession.h"
#include "bridge/uMainThreadWait.h"
#include "data/uDataHooks.h"
#include "dashboards/uYearFetch.h"
#include "data/uInstallHooks.h"
#include "intake/uIntakeHooks.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uMainThread.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uQBDiagnosis.h"

#include <QAction>
#include <QMetaObject>
#include <QSet>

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

TEST_F(ProgramWiring, EveryHookIsFilledOrPendingOnThePartThatFillsIt)
{
    QSet<QString> pending;
    for (const TPendingHook &hook : PendingHooks()) {
        const QString name = QString::fromLatin1(hook.Hook);
        EXPECT_FALSE(QString::fromLatin1(hook.FilledBy).trimmed().isEmpty()) << hook.Hook << " names no filler";
        EXPECT_FALSE(pending.contains(name)) << hook.Hook << " is marked pending twice";
        pending.insert(name);
    }

    QSet<QString> listed;
    for (const THookState &state : ProgramHookStates()) {
        EXPECT_FALSE(listed.contains(state.Hook)) << qPrintable(state.Hook) << " is listed twice";
        listed.insert(state.Hook);
        if (pending.contains(state.Hook))
            EXPECT_FALSE(state.Set) << qPrintable(state.Hook) << " is filled: take it out of the pending table";
        else
            EXPECT_TRUE(state.Set) << qPrintable(state.Hook) << " is neither set nor marked pending";
    }
    for (const QString &name : pending)
        EXPECT_TRUE(listed.contains(name)) << qPrintable(name) << " is marked pending but is no hook of the program";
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

    // What QCoreApplication::exec does on its way out.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(YearLists().DashRows.isEmpty()) << "the Year view's lists were not freed";
    EXPECT_TRUE(YearLists().LegacyAsked.isEmpty());
    ResetYearModuleForTests();
}

} // namespace
