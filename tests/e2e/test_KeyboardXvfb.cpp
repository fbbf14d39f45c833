// The keyboard on a real X server under a window manager (the CTest entry e2e_keyboard_xvfb runs
// Xvfb with openbox): keys typed as X delivers them, to the window that has the keyboard.
// The Processing Center's statement list: its menu ("Remove this statement...") opens for the
// current row with the Menu key and with Shift+F10, at that row, and its item acts on that row.
#include "ProgramJourney.h"
#include "XWindows.h"

#include "processing/uDashboard.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QMenu>

using namespace journey;

namespace {

class KeyboardXvfb : public ProgramJourney
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: the CTest entry e2e_keyboard_xvfb runs it under Xvfb with openbox";
        if (!WindowManagerRuns())
            GTEST_SKIP() << "no window manager runs on this display";
        ProgramJourney::SetUp();
    }
};

constexpr xcb_keysym_t kMenuKey = 0xff67;
constexpr xcb_keysym_t kF10 = 0xffc7;
constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr uint16_t kShift = 1;

TEST_F(KeyboardXvfb, TheStatementListsMenuOpensFromTheKeyboardForTheCurrentRow)
{
    QString removalFor;
    AnswerCard = [&removalFor](const TCardShowing &card) -> std::optional<int> {
        if (card.Title == QLatin1String("Pending transactions found"))
            return 2;   // "Keep my transactions"
        if (card.Title == QLatin1String("Remove this statement?")) {
            for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                removalFor += label->Caption() + QLatin1Char('\n');
            return CardResult::Cancel;   // "Keep"
        }
        return std::nullopt;
    };
    QTableView *grid = nullptr;
    QString rowClient;
    const auto menuShown = [] { return fDashboard && fDashboard->Popup_DeleteRequest->isVisible(); };
    const auto atTheCurrentRow = [&grid] {
        const QRect cell = grid->visualRect(grid->currentIndex());
        const QRect row(grid->viewport()->mapToGlobal(QPoint(0, cell.top())), QSize(grid->viewport()->width(), cell.height()));
        return row.contains(fDashboard->Popup_DeleteRequest->geometry().topLeft());
    };
    bool menuKeyAtRow = false, shiftF10AtRow = false;
    RunProgram({{QStringLiteral("the Processing Center with the statements"),
                 [] {
                     return fDashboard && fDashboard->isActiveWindow() && fDashboard->Grid_Total_Trans_Dashboard->model()
                            && fDashboard->Grid_Total_Trans_Dashboard->model()->rowCount() >= 2 && !QApplication::activeModalWidget();
                 },
                 [&grid, &rowClient] {
                     grid = fDashboard->Grid_Total_Trans_Dashboard;
                     grid->setFocus(Qt::TabFocusReason);
                     grid->selectRow(1);
                     grid->setCurrentIndex(grid->model()->index(1, 1));
                     rowClient = grid->model()->index(1, 1).data().toString().trimmed();
                     TypeKeyInX(kMenuKey);
                 }},
                {QStringLiteral("the menu from the Menu key"), menuShown,
                 [&] {
                     menuKeyAtRow = atTheCurrentRow();
                     TypeKeyInX(kEscape);
                 }},
                {QStringLiteral("the menu closed"), [&] { return !menuShown() && grid->hasFocus(); },
                 [] { TypeKeyInX(kF10, kShift); }},
                {QStringLiteral("the menu from Shift+F10"), menuShown,
                 [&] {
                     shiftF10AtRow = atTheCurrentRow();
                     TypeKeyInX(0xff54);   // Down: the menu's one item
                     TypeKeyInX(kReturn);
                 }},
                {QStringLiteral("the removal question"), [&removalFor] { return !removalFor.isEmpty(); },
                 [this] { EndProgram(); }}},
               240000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ncards: " << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(menuKeyAtRow) << "the Menu key's menu opens at the current row";
    EXPECT_TRUE(shiftF10AtRow) << "Shift+F10's menu opens at the current row";
    EXPECT_TRUE(removalFor.contains(rowClient)) << "the removal names the current row's client " << rowClient.toStdString()
                                                << ":\n" << removalFor.toStdString();
}

} // namespace
