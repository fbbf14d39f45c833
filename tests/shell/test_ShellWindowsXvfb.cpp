// Windows and focus under a window manager: Xvfb with openbox (the CTest entry shell_windows_xvfb
// starts both). A review is open, with the account pick dialog over it; the dock's Close is clicked
// as the window system delivers a click: the exit question answers, and its card stands above the
// pick dialog and the review in the window manager's stacking order. The screen goes to
// artifacts/shell/close-during-review.png.
#include "Artifacts.h"
#include "XWindows.h"

#include "quickbooks_ui/uPickDialog.h"
#include "shell/uDock.h"
#include "shell/uMain.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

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
