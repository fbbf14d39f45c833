// The screen names of the activity log, as the program itself opens its screens: its own wiring and
// start on the cloud stand-in's demo firm, then every screen the dock, the tray menu, the clients
// screen and the start's first-administrator step open (through the hooks the wiring set). The
// name the log stamps on its events while a screen is in front (the presence beat sends the same) is
// the screen's own name, never the window's caption.
#include "ProgramJourney.h"

#include "activity/uActivity.h"
#include "app/uStartupFlow.h"
#include "clients/uAccountSettings.h"
#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "clients/uUsers.h"
#include "dashboards/uInsights.h"
#include "intake/uDKMSync.h"
#include "intake/uSendFiles.h"
#include "processing/uDashboard.h"
#include "quickbooks_ui/uAccountLinks.h"
#include "rules_screen/uRules.h"
#include "services/uMainWindow.h"
#include "shell/uFirmWindows.h"
#include "shell/uMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// A screen of the log's table: how the test knows its window (whatever its class tells Qt), the name
// the log must give it, and how the program opens it.
struct TScreen
{
    const char *Name;
    std::function<bool(const QWidget *)> Is;
    std::function<void()> Open;
};

template <typename Form>
std::function<bool(const QWidget *)> IsA()
{
    return [](const QWidget *w) { return dynamic_cast<const Form *>(w) != nullptr; };
}

void TrayCommand(const char *name)
{
    QAction *item = fTavrel ? fTavrel->MenuItem(QString::fromLatin1(name)) : nullptr;
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
}

class ScreenNames : public journey::ProgramJourney
{
};

TEST_F(ScreenNames, EveryScreenIsLoggedUnderItsOwnNameNotItsCaption)
{
    const std::vector<TScreen> screens = {
        // The card the start shows a firm with nobody set up yet (the demo firm has its users).
        {"First administrator", IsA<TfFirstAdmin>(),
         [] { StartupFlowHooks().OfferFirstAdmin(QStringLiteral("Blue Fern"), QStringLiteral("newcomer")); }},
        {"Send statements", IsA<TfSendFiles>(), [] { OpenShellScreen(TShellScreen::SendFiles); }},
        {"Processing Center", IsA<TfDashboard>(), [] { OpenShellScreen(TShellScreen::ProcessingCenter); }},
        {"Clients", IsA<TfClients>(), [] { OpenShellScreen(TShellScreen::Clients); }},
        {"Rules", IsA<TfRules>(), [] { ClientsHubHooks().ShowRulesScreen(); }},
        {"Settings", IsA<TfAccountSettings>(), [] { OpenShellScreen(TShellScreen::AccountSettings); }},
        {"Users and Workstations", IsA<TfUsers>(), [] { TrayCommand("MI_ManageUsers"); }},
        {"Firm details", IsA<TfSettings>(), [] { TrayCommand("MI_FirmDetails"); }},
        {"Banks", IsA<TfBanks>(), [] { TrayCommand("MI_Banks"); }},
        {"Messages", IsA<TfMessages>(), [] { TrayCommand("MI_Messages"); }},
        {"Statement account links", IsA<TfAccountLinks>(), [] { TrayCommand("MI_AccountLinks"); }},
        // Without the embedded browser here the firm dashboard is the native one.
        {"Insights", IsA<TfInsights>(), [] { OpenShellScreen(TShellScreen::FirmDashboard); }},
    };
    // The modal ones show as the user sees them.
    ShowCardsOf = {QStringLiteral("Welcome to Tavrel"), QStringLiteral("Account Settings"),
                   QStringLiteral("Users & Workstations"), QStringLiteral("Statement account links"),
                   QStringLiteral("Dashboard")};

    // Each screen, once it is the window in front, is noted with the screen name the log holds then;
    // a modal one is put away at once, which ends its loop.
    std::map<const char *, QString> logged;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *front = QApplication::activeWindow();
        if (!front || !front->isVisible())
            return;
        for (const TScreen &screen : screens) {
            if (!screen.Is(front) || logged.count(screen.Name))
                continue;
            logged[screen.Name] = ActCurrentScreen();
            if (front == QApplication::activeModalWidget())
                front->hide();
            return;
        }
    });
    watch.start();

    bool allOpened = false;
    const auto openEach = [&] {
        for (const TScreen &screen : screens) {
            screen.Open();
            (void)QTest::qWaitFor([&] { return logged.count(screen.Name) > 0; }, 10000);
            // A screen that stays open goes behind the next one.
            if (QWidget *front = QApplication::activeWindow(); front && front != fTavrel && !front->isModal())
                front->hide();
        }
        allOpened = true;
    };
    // The journey ends after its last step: that one waits until every screen was opened.
    RunProgram({{QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); }, openEach},
                {QStringLiteral("every screen opened"), [&] { return allOpened; }, [] {}, 180000}});
    watch.stop();
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString();

    for (const TScreen &screen : screens) {
        SCOPED_TRACE(screen.Name);
        ASSERT_TRUE(logged.count(screen.Name)) << "never in front";
        EXPECT_EQ(logged[screen.Name], QString::fromUtf8(screen.Name));
    }
}

} // namespace
