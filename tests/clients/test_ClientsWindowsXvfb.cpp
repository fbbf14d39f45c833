// The clients hub's cards under a window manager: Xvfb with openbox (the CTest entry
// clients_windows_xvfb starts both). "Chart of Accounts Rules" with another company file open in
// QuickBooks: the card that asks for the switch is a child of the hub for the window manager, not a
// window kept above every program (the user goes to QuickBooks with it open), and Esc on it stops.
// The dock and the Activity window are up, as in the program.
#include "ClientsFixture.h"
#include "XWindows.h"
#include "../quickbooks/test_QBDFixture.h"

#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBDLink.h"
#include "platform/uDesktopWindows.h"
#include "platform/uLocale.h"
#include "quickbooks/uQBListCache.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ClientsWindowsXvfb : public QBDTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: the CTest entry clients_windows_xvfb runs it under Xvfb with openbox";
        if (!WindowManagerRuns())
            GTEST_SKIP() << "no window manager runs on this display";
        QBDTest::SetUp();
        TLocaleService::PinForTests(TLocaleFormats::US());
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        QString folder, name;
        SplitCompanyFile(MainFile, folder, name);
        Module = std::make_unique<TClientsModule>(false, false);
        Module->Clients({TClientsModule::DesktopRow(41, QStringLiteral("BLUE FERN CAFE"), folder, name)});
        TDesktopWindow qb;
        qb.Window = 0x2a;
        qb.Title = QStringLiteral("Books.qbw - QuickBooks Desktop");
        qb.Class = QStringLiteral("QBW");
        qb.Visible = true;
        SetTopLevelWindowsForTests([qb] { return QList<TDesktopWindow>{qb}; });
        ResetListCacheForTests();
        ClearShellScreens();
        MainFormHooks() = {};
        Form = CreateMainForm();
        Form->ShowDock();
        if (!fCommunication())
            CreateCommunicationWindow(false);
        Hub = std::make_unique<TfClients>();
        Hub->show();
    }
    void TearDown() override
    {
        if (!Module)
            return;
        SetCardAnswerHook({});
        Hub.reset();
        if (Form)
            FreeMainForm();
        ClearShellScreens();
        MainFormHooks() = {};
        SetTopLevelWindowsForTests(nullptr);
        ClientsHubHooks() = TClientsHubHooks();
        Module.reset();
        TLocaleService::Reset();
        QBDTest::TearDown();
    }
    QPushButton *HubButton(const QString &text) const
    {
        for (QPushButton *b : Hub->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    std::unique_ptr<TClientsModule> Module;
    std::unique_ptr<TfClients> Hub;
    TfTavrel *Form = nullptr;
    QString MainFile;
};

TEST_F(ClientsWindowsXvfb, TheWrongCompanyCardIsTheHubsChildAndEscStops)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Hub.get(), 20000));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", QStringLiteral("/srv/quickbooks/OtherClient.QBW")}}));
    int showings = 0;
    bool aboveAll = true;
    quint32 owner = 0;
    bool hadTheKeys = false;
    bool escClosed = false;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        if (card.Title != QLatin1String("Wrong company file open"))
            return 2;
        if (++showings > 1)
            return 2;   // shown again: the Esc did not stop
        QPointer<QDialog> window = card.Window;
        QTimer::singleShot(0, [&, window] {
            if (!window || !QTest::qWaitForWindowExposed(window, 20000))
                return;
            hadTheKeys = QTest::qWaitFor([&] { return window && QApplication::activeWindow() == window; }, 10000);
            QTest::qWait(300);   // the window manager has set its state
            if (!window)
                return;
            aboveAll = KeptAboveAll(window) || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            owner = TransientFor(window);
            // Esc typed as X delivers it, to the window with the keyboard.
            TypeKeyInX(0xff1b);
            escClosed = QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 3000);
            if (window && window->isVisible())
                window->done(2);
        });
        return std::nullopt;
    });
    int rulesScreens = 0;
    ClientsHubHooks().ShowRulesScreen = [&rulesScreens] { ++rulesScreens; };
    QPushButton *rules = HubButton(QStringLiteral("Chart of Accounts Rules"));
    ASSERT_TRUE(rules);
    rules->click();

    EXPECT_EQ(showings, 1) << "Esc closes the card and the read stops";
    EXPECT_TRUE(hadTheKeys);
    EXPECT_TRUE(escClosed) << "Esc typed on the card closes it";
    EXPECT_FALSE(aboveAll) << "the card is not kept above QuickBooks";
    EXPECT_EQ(owner, quint32(Hub->winId())) << "the hub owns the card for the window manager";
    EXPECT_TRUE(ClientListsState().ChartReadStopped);
    EXPECT_EQ(rulesScreens, 0);
}

} // namespace
