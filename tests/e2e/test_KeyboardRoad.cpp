// The main road with the keyboard alone: from the Processing Center Tab reaches the dock, whose
// Send Files opens the send window; the client is typed, the file typed into the picker, the send
// confirmed; the Processing Center's Send to Cloud (Continue) opens the review, whose Continue posts
// the lines to QuickBooks Desktop. On the way Esc on the Processing Center asks "Exit Tavrel?" and
// Enter there keeps the program. Every step presses keys on the control that has the focus; the
// cards the road does not look at ("Is QuickBooks Desktop ready?", "Ready to send?") are answered
// as in the other journeys.
#include "ProgramJourney.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "intake/uSendFiles.h"
#include "processing/uDashboard.h"
#include "review_ui/uReviewTransactions.h"
#include "ui/uCardWidgets.h"

#include <QFileDialog>
#include <QPushButton>

using namespace journey;

namespace {

class KeyboardRoad : public ProgramJourney
{
protected:
    // A key pressed where the keyboard is: the focused control, else the active window.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(to, nullptr) << "no window has the keyboard";
        QTest::keyClick(to, key, modifiers);
    }
    // Tab (or Shift+Tab) pressed until there() holds, at most limit times; false when it never did.
    static bool TabUntil(const std::function<bool()> &there, bool forward = true, int limit = 40)
    {
        for (int i = 0; i < limit && !there(); ++i) {
            if (forward)
                Press(Qt::Key_Tab);
            else
                Press(Qt::Key_Backtab, Qt::ShiftModifier);
            QApplication::processEvents();
        }
        return there();
    }
    // A window manager gives the keyboard back to the window under a dialog that closed; the
    // offscreen platform leaves no window active then. The window system's part, not a key.
    static void GiveBackTheKeyboard(QWidget *window)
    {
        if (QApplication::activeWindow())
            return;
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    static bool FocusIn(const QWidget *window)
    {
        return window && QApplication::focusWidget() && QApplication::focusWidget()->window() == window;
    }
    static QString FocusedCaption()
    {
        auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        return button ? button->text() : QString();
    }
    // The newest card is up, modal, with that title.
    bool CardUp(const QString &title) const
    {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && modal != fReviewTransactions && !Cards.isEmpty() && Cards.last() == title
               && FocusIn(modal);
    }
};

TEST_F(KeyboardRoad, FromTheDockToAPostWithTheKeyboardAlone)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QString file = CsvStatement(QStringLiteral("Checking.csv"),
                                      {QStringLiteral("03/05/2024,-4.50,COFFEE SHOP"), QStringLiteral("03/09/2024,100.00,DEPOSIT")});
    ShowCardsOf = {QStringLiteral("Exit Tavrel?"), QStringLiteral("Send these statements?")};
    // "Ready to send?" as the other journeys answer it: the lines looked at first, sent at the close.
    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
    QPointer<TfReviewTransactions> review;
    const std::vector<TStep> steps = {
        {QStringLiteral("the Processing Center with the keyboard"),
         [] { return Showing(fDashboard) && FocusIn(fDashboard) && !QApplication::activeModalWidget(); },
         [] { Press(Qt::Key_Escape); }},
        {QStringLiteral("\"Exit Tavrel?\" over it"), [this] { return CardUp(QStringLiteral("Exit Tavrel?")); },
         [] {
             EXPECT_EQ(FocusedCaption(), QStringLiteral("Stay")) << "Enter would quit";
             Press(Qt::Key_Return);
         }},
        {QStringLiteral("the program still running, Tab on to the dock"),
         [this] { return !Ending && fTavrel && !QApplication::activeModalWidget(); },
         [] {
             EXPECT_TRUE(TabUntil([] { return fTavrel->AdvSmoothDock1->hasFocus(); })) << "Tab never reached the dock"; }},
        {QStringLiteral("the dock with the keyboard"), [] { return fTavrel->AdvSmoothDock1->hasFocus(); },
         [] {
             Press(Qt::Key_Home);
             EXPECT_EQ(fTavrel->AdvSmoothDock1->accessibleDescription(), QStringLiteral("Send Files"));
             Press(Qt::Key_Return);
         }},
        {QStringLiteral("the send window with the keyboard in its search"),
         [] { return Showing(fSendFiles) && QApplication::focusWidget() == fSendFiles->Edit_Search; },
         [] {
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("blue fern"));
             Press(Qt::Key_Return);
         }},
        {QStringLiteral("Select Statement Files with the keyboard"),
         [] { return fSendFiles->ClientChosen() && QApplication::focusWidget() == fSendFiles->bSelect; },
         [] {
             EXPECT_EQ(fSendFiles->ChosenClientName(), QStringLiteral("Blue Fern Cafe"));
             Press(Qt::Key_Return);
         }},
        {QStringLiteral("the file picker"), [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
         [file] {
             QTest::keyClicks(QApplication::focusWidget(), file);
             Press(Qt::Key_Return);
         }},
        {QStringLiteral("the file in the send list"),
         [] { return !QApplication::activeModalWidget() && fSendFiles->ListedFiles().size() == 1; },
         [] {
             GiveBackTheKeyboard(fSendFiles);
             EXPECT_TRUE(TabUntil([] { return QApplication::focusWidget() == fSendFiles->bSend; }));
             Press(Qt::Key_Return);
         }},
        {QStringLiteral("\"Send these statements?\""), [this] { return CardUp(QStringLiteral("Send these statements?")); },
         [] { Press(Qt::Key_Return); }},
        {QStringLiteral("the Processing Center with the statement queued"),
         [] { return Showing(fDashboard) && !fSendFiles->isVisible() && FocusIn(fDashboard) && !QApplication::activeModalWidget(); },
         [] {
             EXPECT_TRUE(TabUntil([] { return QApplication::focusWidget() == fDashboard->bSend2Server2; }));
             Press(Qt::Key_Space);
         }},
        {QStringLiteral("the review with its lines"),
         [&review] {
             review = fReviewTransactions.data();
             return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                    && QApplication::activeModalWidget() == review;
         },
         [&review] {
             GiveBackTheKeyboard(review);
             EXPECT_EQ(QApplication::focusWidget(), review->Grid_Quickbooks) << "the grid has the keyboard";
             EXPECT_TRUE(TabUntil([&review] { return QApplication::focusWidget() == review->B_Continue; }));
             Press(Qt::Key_Space);
         }},
        StepSendEnds(),
    };
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(), "2024-03-05 -4.5 COFFEE SHOP\n2024-03-09 100 DEPOSIT");
}

} // namespace
