// The line menu's shortcuts on the review grid without opening the menu: Ctrl+N and Ctrl+D run
// their items (the delete through its question), a plain letter or a disabled item's keys do
// nothing; Shift+F10 opens the line menu.

#include "ReviewWindowFixture.h"

#include "platform/uLocale.h"
#include "review/uStatementTotals.h"
#include "review_ui/uReviewGrid.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

class LineMenuKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The review's parts as the program fills them.
        WireReviewForTest();
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            return CardResult::Yes;
        });
        Stmt.AddRow(QStringLiteral("KEYS-1"), false, "0.00", "0.00");
        FillLines(*Stmt.Lines, {{"02/03/2026", "FIRST", "-1.00"}, {"02/04/2026", "SECOND", "-2.00"}});
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Window->SetTables(Stmt.Tables());
        Window->show();
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        Window.reset();
        UnwireReviewForTest();
        TLocaleService::Reset();
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
    QStringList Titles;
};

TEST_F(LineMenuKeys, ShortcutsRunTheirItemsOnTheGrid)
{
    QTableView *grid = Window->Grid_Quickbooks;
    QTest::keyClick(grid, Qt::Key_D);
    QTest::keyClick(grid, Qt::Key_Y, Qt::ControlModifier);   // card payment: a bank statement's item is disabled
    EXPECT_TRUE(Titles.isEmpty());
    EXPECT_EQ(Stmt.Lines->RecordCount(), 2);

    QTest::keyClick(grid, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Titles, QStringList{QStringLiteral("Delete this transaction?")});
    EXPECT_EQ(Stmt.Lines->RecordCount(), 1);

    QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Stmt.Lines->State(), dsInsert) << "a new line to type into";
}

// Enter on the grid updates the totals and never presses the dialog's default button; Ctrl+Z
// with nothing to undo and Ctrl+A are taken by the grid; Esc on the window clears a selection.
TEST_F(LineMenuKeys, EnterUpdatesTheTotalsAndEscClearsTheSelection)
{
    QTableView *grid = Window->Grid_Quickbooks;
    int continued = 0;
    QObject::connect(Window->B_Continue, &QPushButton::clicked, [&] { ++continued; });
    Window->B_Continue->setDefault(true);
    const qint64 before = Window->Totals().LastCalcTick;
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_NE(Window->Totals().LastCalcTick, before) << "the totals were recalculated";
    EXPECT_EQ(continued, 0);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(Titles.isEmpty());

    TReviewGridState &state = ReviewGridOf(*Window);
    state.Selection.Sel.insert(QStringLiteral("a key"));
    state.SelectionChanged();
    QTest::keyClick(Window.get(), Qt::Key_Escape);
    EXPECT_EQ(state.Selection.Count(), 0);
    EXPECT_TRUE(Window->isVisible()) << "Esc never closes the review";
}

// Shift+F10 opens the line menu of the current line as the Menu key and a right click do: the
// same items, the current line kept.
TEST_F(LineMenuKeys, ShiftF10OpensTheLineMenu)
{
    QTableView *grid = Window->Grid_Quickbooks;
    grid->setCurrentIndex(grid->model()->index(1, 1));
    const auto itemsOpenedBy = [&](const std::function<void()> &press) {
        QStringList items;
        QTimer::singleShot(0, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (const QAction *a : menu->actions())
                    if (a->isVisible() && !a->isSeparator())
                        items << a->text();
                menu->close();
            }
        });
        press();
        QCoreApplication::processEvents();
        return items;
    };
    const QStringList byRightClick = itemsOpenedBy([&] {
        const QPoint at = grid->visualRect(grid->currentIndex()).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &click);
    });
    ASSERT_FALSE(byRightClick.isEmpty());
    EXPECT_EQ(itemsOpenedBy([&] { QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier); }), byRightClick);
    EXPECT_EQ(grid->currentIndex().row(), 1) << "the menu is for the current line";
}

}   // namespace
