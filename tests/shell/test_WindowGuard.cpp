// The window guards: a main form destroyed while the program runs restarts it at a quiet moment;
// the dock-heal timer brings the dock back; the main form's close switches its timers off in
// order and lets QuickBooks go only when the cloud service was ready.
#include "shell/uWindowGuard.h"

#include "ShellCloud.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "services/uShutdown.h"
#include "shell/uTrayCommands.h"

#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

using namespace shellcloud;

namespace {

// Plain functions given by address to SetOursInFrontForTests, so the answer about which program is
// in front does not depend on the desktop the test runs on.
bool InFront() { return true; }
bool NotInFront() { return false; }

// Every case begins and ends with the guard, shutdown, tray and hook state reset, because that
// state is global and outlives a case. Quitting and starting a copy are replaced by recorders, so
// a restart can be followed to its end inside the test process.
class WindowGuard : public CloudSuite
{
protected:
    void SetUp() override
    {
        CloudSuite::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        ResetServerLogForTests();
        ResetShutdownForTests();
        ResetWindowGuardForTests();
        ResetTrayCommandsForTests();
        ClearShellScreens();
        MainFormHooks() = {};
        SetQuitApplicationForTests([this] { ++Quits; });
        // Returning true tells the caller that the copy started; only its arguments are kept.
        SetStartCopyForTests([this](const QString &, const QStringList &arguments) {
            Copies << arguments;
            return true;
        });
    }
    void TearDown() override
    {
        FreeMainForm();
        // The hooks set by a case refer to local variables of its body, which has returned by now.
        // Emptying them keeps later code from calling into variables that are gone.
        MainFormHooks() = {};
        // The recorders capture this fixture, which is deleted after TearDown, so they must not
        // stay installed.
        SetQuitApplicationForTests({});
        SetStartCopyForTests({});
        ResetShutdownForTests();
        ResetWindowGuardForTests();
        ResetTrayCommandsForTests();
        ResetBridgeForTests();
    }

    // Counts the log entries equal to the whole message; an entry that merely contains it does not
    // count.
    int Count(const QString &message) const { return int(LogMessages(*Cloud).count(message)); }

    // The number of quit requests, and the argument list of each copy started, in order.
    int Quits = 0;
    QList<QStringList> Copies;
};

} // namespace

TEST_F(WindowGuard, ADestroyedMainFormRestartsOnceNoPostingOrModalCardIsInTheWay)
{
    // The hooks read these two by reference, so changing them between ticks changes what the guard
    // sees.
    bool posting = true;
    bool sendEnabled = false;
    MainFormHooks().ProcessingCenterExists = [] { return true; };
    MainFormHooks().PostingBusy = [&posting] { return posting; };
    MainFormHooks().SendButtonEnabled = [&sendEnabled] { return sendEnabled; };
    delete fCommunication();   // a window of its own, not one an earlier case left
    TfCommunication *activity = CreateCommunicationWindow(false);

    // A direct delete, unlike FreeMainForm, counts as the form being destroyed while the program
    // runs: it leaves a restart pending and the timer on.
    delete CreateMainForm();   // not the program's own end
    EXPECT_EQ(fTavrel, nullptr);
    ASSERT_TRUE(MainFormRestartPending());
    ASSERT_NE(RestartTimer(), nullptr);
    EXPECT_TRUE(RestartTimer()->Enabled());
    EXPECT_EQ(RestartTimer()->Interval(), 1500);
    EXPECT_EQ(Count(QStringLiteral("the main window is being destroyed while Tavrel runs")), 1);
    EXPECT_EQ(Count(QStringLiteral("a torn down window was let go")), 1);
    // filter with a string looks for plain text, so the dollar sign is a character of the logged
    // detail and not an end-of-line anchor.
    EXPECT_TRUE(LogDetails(*Cloud).filter(QStringLiteral("as=main, destroy began at: $")).size() == 1)
        << LogDetails(*Cloud).join('\n').toStdString();

    // The obstacles are taken away one after another, with a tick after each step. None of the
    // three ticks may start a copy or ask to quit.
    RestartTick();   // posting
    posting = false;
    RestartTick();   // the send button is still disabled
    sendEnabled = true;
    QDialog card;
    card.setModal(true);
    card.show();
    RestartTick();   // a modal card is open
    EXPECT_TRUE(Copies.isEmpty());
    EXPECT_EQ(Quits, 0);

    card.hide();
    RestartTick();
    // The timer could fire again between the quit request and the real end. This extra tick must
    // add neither a second copy nor a second quit.
    RestartTick();   // the application terminates by now
    ASSERT_EQ(Copies.size(), 1);
    // The copy is told the ID of the process it replaces as its last argument: process 4321 would
    // pass /restart-after=4321.
    EXPECT_EQ(Copies.first().last(), QStringLiteral("/restart-after=%1").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(Quits, 1);
    EXPECT_FALSE(RestartTimer()->Enabled());
    EXPECT_EQ(Count(QStringLiteral("Tavrel restarts to rebuild its windows")), 1);
    EXPECT_EQ(activity->MemoCommunication()->Lines().last(), QStringLiteral("Tavrel is reopening its windows..."));
    delete activity;
}

TEST_F(WindowGuard, FreeingTheMainFormOnPurposeIsNoFault)
{
    // The counterpart of the plain delete above: the same form goes away through FreeMainForm, so
    // nothing is pending and nothing is logged.
    CreateMainForm();
    FreeMainForm();
    EXPECT_FALSE(MainFormRestartPending());
    EXPECT_EQ(Count(QStringLiteral("the main window is being destroyed while Tavrel runs")), 0);
}

TEST_F(WindowGuard, TheDockComesBackOnTheSecondUnhealthyTick)
{
    TfTavrel *form = CreateMainForm();
    // Set by the hook below, to prove that the repair also puts a stray review window away while
    // no review is showing.
    bool reviewHidden = false;
    MainFormHooks().ProcessingCenterExists = [] { return true; };
    MainFormHooks().ProcessingCenterVisible = [] { return true; };
    MainFormHooks().ProcessingCenterMinimized = [] { return false; };
    MainFormHooks().ReviewShowing = [] { return false; };
    MainFormHooks().HideStrayReviewWindow = [&reviewHidden] { reviewHidden = true; };
    MainFormHooks().FormShow = [] {};
    form->FormShow();   // the start-up flow put the dock on the desktop
    TDesktopDock *dock = form->AdvSmoothDock1;
    dock->hide();
    SetOursInFrontForTests(&InFront);
    // Both faults at once, a hidden dock and a minimized main form, so that one repair has to mend
    // both.
    form->setWindowState(Qt::WindowMinimized);

    // The first unhealthy tick only raises FDockHealSeen to 1; the second one repairs. A dock that
    // is gone for a single tick is therefore left alone.
    form->DockHealTick();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(form->FDockHealSeen, 1);
    form->DockHealTick();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(reviewHidden);
    EXPECT_EQ(form->FDockHealCount, 1);
    const QStringList messages = LogMessages(*Cloud);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), QStringLiteral("the dock was hidden while Tavrel was on the screen; brought back (the main "
                                               "window was minimized, restored with Tavrel in front, 1 this session)"));
    // Only the part before the first semicolon is compared. It gives the state after the repair:
    // dock visible, main form no longer minimized.
    EXPECT_EQ(LogDetails(*Cloud).first().section(';', 0, 0), QStringLiteral("dock_visible=1 main_iconic=0"));

    // With a modal card open nothing happens until it is closed.
    dock->hide();
    QDialog card;
    card.setModal(true);
    card.show();
    // Four ticks are twice what a repair needs, so it is the modal card that holds the repair back
    // and not too few ticks.
    for (int i = 0; i < 4; ++i)
        form->DockHealTick();
    EXPECT_FALSE(dock->isVisible());
    card.hide();
    form->DockHealTick();
    form->DockHealTick();
    EXPECT_TRUE(dock->isVisible());

    // A Processing Center out of sight leaves the dock alone.
    dock->hide();
    // The Processing Center still exists and still counts as visible; being minimized is enough to
    // keep the two ticks from repairing.
    MainFormHooks().ProcessingCenterMinimized = [] { return true; };
    form->DockHealTick();
    form->DockHealTick();
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(WindowGuard, TheRepairNamesItsReasonAndFallsSilentAfterTwenty)
{
    // Who is in front matters only when the main window was minimized; the last two rows therefore
    // expect the same text.
    const struct
    {
        bool Iconic;
        bool InFront;
        const char *Reason;
    } reasons[] = {
        {true, true, "the main window was minimized, restored with Tavrel in front"},
        {true, false, "the main window was minimized, another program in front"},
        {false, true, "the dock window itself"},
        {false, false, "the dock window itself"},
    };
    for (const auto &c : reasons)
        EXPECT_EQ(DockHealReason(c.Iconic, c.InFront), QString::fromLatin1(c.Reason));

    TfTavrel *form = CreateMainForm();
    MainFormHooks().ProcessingCenterExists = [] { return true; };
    MainFormHooks().ProcessingCenterVisible = [] { return true; };
    SetOursInFrontForTests(&NotInFront);
    MainFormHooks().FormShow = [] {};
    form->FormShow();
    TDesktopDock *dock = form->AdvSmoothDock1;
    // One repair more than the log takes. Each round hides the dock and ticks twice; round 21
    // still brings the dock back and raises the count to 21, but the log stays at 20 messages.
    for (int repair = 0; repair < 21; ++repair) {
        dock->hide();
        form->DockHealTick();
        form->DockHealTick();
        ASSERT_TRUE(dock->isVisible()) << repair;
    }
    EXPECT_EQ(form->FDockHealCount, 21);
    const QStringList messages = LogMessages(*Cloud);
    EXPECT_EQ(messages.size(), 20);
    EXPECT_TRUE(messages.last().endsWith(QStringLiteral("(the dock window itself, 20 this session)")));

    // A restart pending stops the timer.
    StartDockHealTimer(form);
    ASSERT_TRUE(form->FDockHealTimer->Enabled());
    TerminateApplication();
    form->DockHealTick();
    EXPECT_FALSE(form->FDockHealTimer->Enabled());
}

// The dock-heal timer ticks only while the dock or the main form may be off the screen.
TEST_F(WindowGuard, TheDockHealTimerRunsOnlyWhileTheDockMayBeGone)
{
    TfTavrel *form = CreateMainForm();
    MainFormHooks().FormShow = [] {};
    form->FormShow();
    TDesktopDock *dock = form->AdvSmoothDock1;
    dock->show();
    StartDockHealTimer(form);
    ASSERT_TRUE(form->FDockHealTimer->Enabled());
    EXPECT_EQ(form->FDockHealTimer->Interval(), 1000);
    // A tick that finds the dock visible and the main form not minimized switches the timer off.
    form->DockHealTick();
    EXPECT_FALSE(form->FDockHealTimer->Enabled()) << "the dock shows: nothing to watch";

    // Hiding the dock, and further down minimizing the form, must start the timer again without a
    // call to StartDockHealTimer; the next healthy tick ends it.
    dock->hide();
    EXPECT_TRUE(form->FDockHealTimer->Enabled());
    dock->show();
    form->DockHealTick();
    EXPECT_FALSE(form->FDockHealTimer->Enabled());
    form->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(form->FDockHealTimer->Enabled());
    form->setWindowState(Qt::WindowNoState);
    form->DockHealTick();
    EXPECT_FALSE(form->FDockHealTimer->Enabled());

    // Once the main form closed, a dock hiding with it starts nothing.
    MainFormClose(form);
    dock->hide();
    EXPECT_FALSE(form->FDockHealTimer->Enabled());
}

TEST_F(WindowGuard, TheCloseSwitchesTimersOffInOrderAndReleasesOnlyAfterAReadyStart)
{
    TfTavrel *form = CreateMainForm();
    // Created and switched on by the test, so that the close has a running presence timer to stop.
    form->FPresenceTimer = new TProgramTimer(form);
    form->FPresenceTimer->SetEnabled(true);
    StartDockHealTimer(form);
    QStringList steps;
    MainFormHooks().ProcessingCenterExists = [] { return true; };
    // Notes the state of both timers at the moment the hook is called, which turns the order into
    // text: "presence 0, dock heal 0" means both were off before the update timer was stopped. A
    // later switch-off would show as 1.
    MainFormHooks().StopProcessingUpdateTimer = [&] {
        steps << QStringLiteral("update timer (presence %1, dock heal %2)")
                     .arg(form->FPresenceTimer->Enabled())
                     .arg(form->FDockHealTimer->Enabled());
    };
    RegisterQBReleaseObjects(TQBReleaseScreen::ProcessingCenter, {{QStringLiteral("iqbAccount1"), [&] { steps << "release"; }}});

    TDataModule1 data;
    // The two closes differ only in this flag. While it is false the release action must not run;
    // once it is true, the action runs after the timers are off.
    data.FBridgeReady = false;
    MainFormClose(form);
    EXPECT_EQ(steps, QStringList{QStringLiteral("update timer (presence 0, dock heal 0)")});

    steps.clear();
    data.FBridgeReady = true;
    MainFormClose(form);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("update timer (presence 0, dock heal 0)"), QStringLiteral("release")}));
    // Closing the form does not itself ask the application to quit.
    EXPECT_EQ(Quits, 0);
}
