// Views of rule tables during adoption: a view over Table_Rules is detached while the answer's rows
// go in and shows them once bound again; a view of another table is left alone.
#include "rules_ui/uGridUnhook.h"

#include "rules/uRuleSessions.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include "ui/uDataSetModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// These tests check that a view over a rule table lets go of it while rows are adopted and shows
// it again afterwards. Each one binds a TDataSetModel to a table of the global DataModule1 and
// sets a hook that calls UnhookGridsUntilRehooked; AdoptServerRows or a TDetachedGrids scope then
// triggers it. What the hook returns is what later binds the models again. The hook has to be set
// before the adoption or the scope begins.
class GridUnhookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateDataModule1();
        TDataModule1 &dm = *DataModule1;
        dm.Table_Quickbooks->OpenForAppend();
        // Client 4 is the one the adopted rule rows name in CLIENT_ID. It also gives the clients
        // table the single row that the first test counts.
        EXPECT_TRUE(dm.Table_Quickbooks->AdoptServerRow(QJsonObject{{"ID", 4}, {"CLIENT_NAME", "Harbor Dental"}}, false));
        dm.Table_Rules->OpenForAppend();
        dm.Table_Deposit_Rules->OpenForAppend();
    }
    void TearDown() override
    {
        // The hook is cleared before the data module is freed. In the first test it refers to
        // locals of the test body, which are already gone at this point, so it must not run again.
        SetUnhookGridsHook({});
        FreeDataModule1();
    }
};

} // namespace

TEST_F(GridUnhookTest, ARuleViewIsDetachedDuringAdoptionAndShowsTheRowsAfter)
{
    TDataModule1 &dm = *DataModule1;
    QTableView rulesView;
    TDataSetModel rulesModel;
    rulesModel.SetDataSet(dm.Table_Rules);
    rulesModel.AttachView(&rulesView);
    QTableView clientsView;
    TDataSetModel clientsModel;
    clientsModel.SetDataSet(dm.Table_Quickbooks);
    clientsModel.AttachView(&clientsView);
    rulesView.show();
    clientsView.show();

    int unhooks = 0;
    // Runs between the request to detach and the adding of rows, the one moment when the detached
    // state can be observed from outside.
    SetUnhookGridsHook([&](const QList<TMemTable *> &tables) {
        ++unhooks;
        // Only Table_Rules is listed, although the rows below also name a second table: a name
        // that is not a rule table adds nothing to detach.
        EXPECT_EQ(tables, QList<TMemTable *>{dm.Table_Rules});
        auto rehook = UnhookGridsUntilRehooked(tables);
        EXPECT_EQ(rulesModel.DataSet(), nullptr);
        EXPECT_EQ(rulesModel.rowCount(), 0);
        // The clients model is bound to a table that is not in the list, so it must keep its data
        // set throughout.
        EXPECT_EQ(clientsModel.DataSet(), dm.Table_Quickbooks);
        // The result has to be passed back, since the adopting code needs it to bind the views
        // again once the rows are in.
        return rehook;
    });
    const QJsonArray added{
        QJsonObject{{"table", "TV_RULES"}, {"id", 11},
                    {"row", QJsonObject{{"ID", 11}, {"CLIENT_ID", 4}, {"RULE_NAME", "Amazon"}, {"WORD", "AMAZON"},
                                        {"ACCOUNT", "Supplies"}}}},
        QJsonObject{{"table", "TV_NOT_A_RULE_TABLE"}, {"id", 3}, {"row", QJsonObject{{"ID", 3}}}},
    };
    AdoptServerRows(added, false, true);
    // One call for the whole batch, not one for each row.
    EXPECT_EQ(unhooks, 1);
    EXPECT_EQ(rulesModel.DataSet(), dm.Table_Rules);
    ASSERT_EQ(rulesModel.rowCount(), 1);
    // This model was given no column list, so its columns follow the table's fields and the
    // field's index serves as the column. The value is read through the view's own model, which
    // shows that the view displays the new row too.
    const int wordColumn = dm.Table_Rules->FieldByName(QStringLiteral("WORD")).Index();
    EXPECT_EQ(rulesView.model()->index(0, wordColumn).data().toString(), QStringLiteral("AMAZON"));
    EXPECT_EQ(clientsModel.rowCount(), 1);
}

TEST_F(GridUnhookTest, TheKeywordRuleViewsDetachedForAScopeAreBoundAgainAtItsEnd)
{
    TDataModule1 &dm = *DataModule1;
    QTableView view;
    TDataSetModel model;
    model.SetDataSet(dm.Table_Deposit_Rules);
    model.AttachView(&view);
    view.show();
    SetUnhookGridsHook([](const QList<TMemTable *> &tables) { return UnhookGridsUntilRehooked(tables); });
    try {
        // Three tables are named but just one has a view, so tables without views must be accepted
        // as well.
        const TDetachedGrids detached({dm.Table_Rules, dm.Table_Debit_Rules, dm.Table_Deposit_Rules});
        EXPECT_EQ(model.DataSet(), nullptr);
        // Leaving the block by an exception destroys the scope object during unwinding. The check
        // after the catch proves that binding again does not depend on the work having succeeded.
        throw std::runtime_error("an entry failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(model.DataSet(), dm.Table_Deposit_Rules);
    // No tables: nothing is detached.
    const TDetachedGrids none({});
    EXPECT_EQ(model.DataSet(), dm.Table_Deposit_Rules);
}

// The rules window sizes its grid's columns once; a save or an undo adopts rows into the table,
// and the grid bound again must keep those widths instead of the default one for every column.
TEST_F(GridUnhookTest, AViewBoundAgainKeepsItsColumnWidths)
{
    TDataModule1 &dm = *DataModule1;
    QTableView view;
    TDataSetModel model;
    model.SetDataSet(dm.Table_Rules);
    model.SetColumns({QStringLiteral("RULE_NAME"), QStringLiteral("WORD"), QStringLiteral("ACCOUNT")});
    model.AttachView(&view);
    view.show();
    // Three different widths, so both a reset to the default and a mix-up between columns would
    // show.
    const QList<int> widths{310, 45, 222};
    for (int c = 0; c < widths.size(); ++c)
        view.setColumnWidth(c, widths[c]);
    SetUnhookGridsHook([](const QList<TMemTable *> &tables) { return UnhookGridsUntilRehooked(tables); });
    AdoptServerRows(QJsonArray{QJsonObject{{"table", "TV_RULES"}, {"id", 12},
                                           {"row", QJsonObject{{"ID", 12}, {"CLIENT_ID", 4}, {"WORD", "COMCAST"}}}}},
                    false, true);
    ASSERT_EQ(model.rowCount(), 1);
    // The column count is asserted first; otherwise the widths below could be compared for columns
    // that are not there.
    ASSERT_EQ(model.columnCount(), widths.size());
    for (int c = 0; c < widths.size(); ++c)
        EXPECT_EQ(view.columnWidth(c), widths[c]) << "column " << c;
}
