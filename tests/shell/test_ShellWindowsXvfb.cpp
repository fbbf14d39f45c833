// Windows and focus under a window manager: Xvfb with openbox (the CTest entry shell_windows_xvfb
// starts both). A review is open, with the account pick dialog over it; the dock's Close is clicked
// as the window system delivers a click: the exit question answers, and its card stands above the
// pick dialog and the review in the window manager's stacking order. The screen goes to
// artifacts/shell/close-during-review.png.
#include "Artifacts.h"

#include "quickbooks_ui/uPickDialog.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

xcb_connection_t *Connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char *name)
{
    xcb_connection_t *c = Connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The root window's list of window ids under a property (the window manager's lists).
QList<quint32> RootWindows(const char *property)
{
    QList<quint32> ids;
    xcb_connection_t *c = Connection();
    if (!c)
        return ids;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, Atom(property), XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (reply) {
        const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            ids << values[i];
        free(reply);
    }
    return ids;
}

// The window manager sets its check property early in its start, before it takes the windows
// mapped meanwhile: a window mapped then can be dropped, never shown. Started beside the test, it is
// ready only once it lists a window of ours as managed; a probe is shown until it does.
bool WindowManagerRuns()
{
    if (!QTest::qWaitFor([] { return !RootWindows("_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 20000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        QWidget probe;
        probe.setGeometry(0, 0, 8, 8);
        probe.show();
        const quint32 id = quint32(probe.winId());
        if (QTest::qWaitFor([id] { return RootWindows("_NET_CLIENT_LIST").contains(id); }, 2000))
            return true;
    }
    return false;
}

// Bottom to top as the window manager stacks them; -1 for a window it does not list.
int StackPlace(const QWidget *window)
{
    return int(RootWindows("_NET_CLIENT_LIST_STACKING").indexOf(quint32(window->winId())));
}

// The window that has the X server's keyboard focus: where typed keys go.
quint32 InputFocus()
{
    xcb_connection_t *c = Connection();
    if (!c)
        return 0;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const quint32 focus = reply ? reply->focus : 0;
    free(reply);
    return focus;
}

// Gives the window the X keyboard focus, as the window manager does for a click on it.
void GiveTheKeyboard(const QWidget *window)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
}

class ShellWindowsXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: the CTest entry shell_windows_xvfb runs it under Xvfb with openbox";
        if (!WindowManagerRuns())
            GTEST_SKIP() << "no window manager runs on this display";
        ClearShellScreens();
        MainFormHooks() = {};
        Form = CreateMainForm();
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        if (Form)
            FreeMainForm();
        ClearShellScreens();
        MainFormHooks() = {};
    }
    TfTavrel *Form = nullptr;
};

TEST_F(ShellWindowsXvfb, CloseDuringAReviewAsksAboveTheReviewAndThePickDialog)
{
    Form->EnsureExitDockItem();
    Form->ShowDock();
    TDesktopDock *dock = Form->AdvSmoothDock1;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock, 20000));

    // The review: an application-modal window, as the review window shows itself.
    QDialog review;
    review.setWindowTitle(QStringLiteral("Review Transactions"));
    review.setWindowModality(Qt::ApplicationModal);
    review.setGeometry(200, 80, 1100, 680);
    review.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&review, 20000));

    QStringList titles;
    QDialog *pick = nullptr;
    int cardPlace = -1, pickPlace = -1, reviewPlace = -1;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        QPointer<QDialog> window = card.Window;
        if (card.Key == QLatin1String("acct_pick")) {
            pick = card.Window;
            // Over the pick dialog, the dock's Close is clicked as the window system delivers it.
            QTimer::singleShot(0, [&, window, dock] {
                if (!window || !QTest::qWaitForWindowExposed(window))
                    return;
                const QPoint close = dock->ItemRect(dock->IndexOfTag(QStringLiteral("EXIT"))).center();
                QTest::mouseMove(dock->windowHandle(), close);
                QTest::mouseClick(dock->windowHandle(), Qt::LeftButton, {}, close);
                // The exit question ran (or not) inside the click; the pick dialog closes after it.
                if (window)
                    window->done(2);
            });
        } else if (card.Title == QLatin1String("Exit Tavrel?")) {
            QTimer::singleShot(0, [&, window] {
                if (!window || !QTest::qWaitForWindowExposed(window))
                    return;
                // The window manager stacks the card above both, once it has mapped it.
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    cardPlace = StackPlace(window);
                    pickPlace = pick ? StackPlace(pick) : -1;
                    reviewPlace = StackPlace(&review);
                    return cardPlace > pickPlace && pickPlace > reviewPlace;
                }, 10000)) << "the card above the pick dialog above the review";
                const QString png = ArtifactPng(QStringLiteral("shell"), QStringLiteral("close-during-review"));
                QDir().mkpath(QFileInfo(png).path());
                QGuiApplication::primaryScreen()->grabWindow(0).save(png);
                if (window)
                    window->done(2);   // stay
            });
        }
        return std::nullopt;
    });

    TAcctPickResult result;
    PickDestinationAccount(pmMissing, QStringLiteral("Checking 0042"), akBank,
                           {QStringLiteral("Checking"), QStringLiteral("Savings")}, result, &review);

    EXPECT_TRUE(titles.contains(QStringLiteral("Exit Tavrel?"))) << titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GE(reviewPlace, 0);
    EXPECT_GT(pickPlace, reviewPlace);
    EXPECT_GT(cardPlace, pickPlace);
    EXPECT_NE(fTavrel, nullptr);   // "stay" keeps the program

    review.close();
}

// After a restart the What's new window was up, behind the Processing Center, when a review opened
// over both and asked which QuickBooks account the statement's bank account is. The card takes the
// keyboard when it opens, and takes it back when another of the program's windows is given it (a
// click on the dock's Processing Center item): the keys typed reach its search box and list.
TEST_F(ShellWindowsXvfb, TheAccountCardKeepsTheKeysOverTheReviewAndWhatsNew)
{
    Form->ShowDock();
    TDesktopDock *dock = Form->AdvSmoothDock1;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock, 20000));
    // What's new: an application-modal window, as its window shows itself.
    QDialog whatsNew;
    whatsNew.setWindowTitle(QStringLiteral("What's new in Tavrel"));
    whatsNew.setWindowModality(Qt::ApplicationModal);
    whatsNew.setGeometry(160, 60, 1200, 800);
    whatsNew.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&whatsNew));
    // The Processing Center, brought in front of it.
    QWidget center;
    center.setWindowTitle(QStringLiteral("Processing Center"));
    center.setGeometry(0, 0, 1000, 560);
    center.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&center, 20000));
    // The review comes up over both, application-modal and staying on top, as the review window
    // reveals itself.
    QWidget review(nullptr, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                                | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    review.setWindowTitle(QStringLiteral("Review Transactions"));
    review.setWindowModality(Qt::ApplicationModal);
    review.setGeometry(200, 80, 1100, 680);
    review.show();
    review.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&review, 20000));

    const auto hasTheKeys = [](const QWidget *window) {
        return window && InputFocus() == quint32(window->winId()) && QApplication::activeWindow() == window;
    };
    bool tookTheKeys = false, lostThem = false, tookThemBack = false;
    QString focused, png;
    int row = -2;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        if (card.Key != QLatin1String("acct_pick"))
            return std::nullopt;
        QPointer<QDialog> window = card.Window;
        QTimer::singleShot(0, [&, window] {
            if (!window || !QTest::qWaitForWindowExposed(window))
                return;
            tookTheKeys = QTest::qWaitFor([&] { return hasTheKeys(window); }, 10000);
            // A click on the dock (which answers over any modal window) gives it the keyboard, as
            // the window manager does for a click, and brings the Processing Center forward.
            GiveTheKeyboard(dock);
            dock->activateWindow();
            lostThem = QTest::qWaitFor([&] { return !hasTheKeys(window); }, 3000);
            center.raise();
            tookThemBack = QTest::qWaitFor([&] { return hasTheKeys(window); }, 10000);
            if (!window)
                return;
            QWidget *focus = QApplication::focusWidget();
            focused = focus ? focus->objectName() : QString();
            png = ArtifactPng(QStringLiteral("shell"), QStringLiteral("account-card-over-whats-new"));
            QDir().mkpath(QFileInfo(png).path());
            QGuiApplication::primaryScreen()->grabWindow(0).save(png);
            if (tookThemBack && focus) {
                QTest::keyClick(focus, Qt::Key_Down);
                if (auto *list = window->findChild<QWidget *>(QStringLiteral("PickList")))
                    row = list->property("currentRow").toInt();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
            if (window && window->isVisible())
                window->done(2);
        });
        return std::nullopt;
    });

    TAcctPickResult result;
    PickDestinationAccount(pmMissing, QStringLiteral("Ops account"), akBank,
                           {QStringLiteral("Checking"), QStringLiteral("Savings")}, result, &review);

    EXPECT_TRUE(tookTheKeys) << "the X keyboard focus and the active window are the card's";
    EXPECT_TRUE(lostThem) << "the card lost the keyboard to the dock";
    EXPECT_TRUE(tookThemBack) << "the card takes the keyboard back; the screen is in " << png.toStdString();
    EXPECT_EQ(focused, QStringLiteral("PickSearch"));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(result.Chosen, QStringLiteral("Checking"));
    review.close();
    center.close();
    whatsNew.close();
}

} // namespace
