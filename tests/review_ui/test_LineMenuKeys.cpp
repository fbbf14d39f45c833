// The line menu's shortcuts on the review grid without opening the menu: Ctrl+N and Ctrl+D run
// their items (the delete through its question), a plain letter or a disabled item's keys do
// nothing.

#include "ReviewWindowFixture.h"

#include "platform/uLocale.h"
#include "review_ui/uReviewGrid.h"
#include "ui/uMessageCard.h"

#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LineMenuKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ReviewExtensions() = {};
        InstallReviewGrid();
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
        ReviewExtensions() = {};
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

}   // namespace
