// The copy to the Online client of the cloud stand-in's demo firm, against tavrel-qbo: Blue Fern
// Cafe's rules matched to the chart QuickBooks Online lists, the accounts it lacks created there, one
// COPY session with the rule that overlaps a keyword the client has left out, then undone.
#include "../clients/QBOConnectFixture.h"

#include "rules_screen/uCopyRulesRun.h"

#include "rules/uAdvRulesTable.h"
#include "quickbooks/uClientChart.h"
#include "rules/uRuleService.h"

#include "platform/uMemTable.h"

namespace {

class CopyRulesQbo : public QBOConnectTest
{
protected:
    void SetUp() override
    {
        QBOConnectTest::SetUp();
        ResetAdvRulesTableForTests();
        ResetRuleServiceForTests();
        ASSERT_TRUE(ConnectQBO());
        for (TTVBridgeTable *t : {Module->Table_Rules, Module->Table_Deposit_Rules, Module->Table_Debit_Rules})
            t->Open();
    }
    void TearDown() override
    {
        ResetAdvRulesTableForTests();
        ResetRuleServiceForTests();
        QBOConnectTest::TearDown();
    }
    qint64 ClientId(const QString &name)
    {
        TMemTable walk;
        walk.CloneCursor(*Module->Table_Quickbooks);
        for (walk.First(); !walk.Eof(); walk.Next())
            if (walk.FieldByName("CLIENT_NAME").AsString() == name)
                return walk.FieldByName("ID").AsLargeInt();
        return 0;
    }
    int Rows(TMemTable *table, qint64 client)
    {
        TMemTable walk;
        walk.CloneCursor(*table);
        int n = 0;
        for (walk.First(); !walk.Eof(); walk.Next())
            n += walk.FieldByName("CLIENT_ID").AsLargeInt() == client;
        return n;
    }
};

} // namespace

TEST_F(CopyRulesQbo, BlueFernCafesRulesToTheOnlineClientThenUndone)
{
    TCopyState state;
    state.ClientID = ClientId(QStringLiteral("Harbor Light Studio"));
    state.ClientName = QStringLiteral("Harbor Light Studio");
    state.IsJournal = CurrentClientUsesJournal();
    state.SrcID = ClientId(QStringLiteral("Blue Fern Cafe"));
    state.SrcName = QStringLiteral("Blue Fern Cafe");
    ASSERT_GT(state.SrcID, 0);
    EXPECT_FALSE(CurrentClientUsesJournal());
    EXPECT_TRUE(CurrentClientUsesQBO());
    ReadCopySourceRules(state, true);
    ASSERT_EQ(state.Rules.size(), 4);   // two journal rules, SQUARE INC, COMCAST
    QString error;
    ASSERT_TRUE(CreateClientAccount(QStringLiteral("Sales"), QStringLiteral("Income"), error)) << qPrintable(error);
    ASSERT_TRUE(CreateClientAccount(QStringLiteral("Meals and Entertainment"), QStringLiteral("Expense"), error));
    ASSERT_TRUE(ReadCopyChart(state, error)) << qPrintable(error);
    EXPECT_TRUE(state.ChartNames.contains(QStringLiteral("Sales")));
    BuildMaps(state);
    int creates = 0;
    for (int i = 0; i < state.Maps.size(); ++i)
        if (MapUnset(state.Maps[i])) {
            DestPicked(state, i, false, QStringLiteral("Copied ") + LeafName(state.Maps[i].Src));
            ++creates;
        }
    EXPECT_EQ(creates, 2);   // Cost of Goods Sold:Food and Utilities:Internet
    const int accountsBefore = Qbo.Count(QStringLiteral("Account"));
    const int deposits = Rows(Module->Table_Deposit_Rules, state.ClientID);
    const int debits = Rows(Module->Table_Debit_Rules, state.ClientID);

    const TCopyOutcome outcome = RunCopy(state);
    ASSERT_TRUE(outcome.Copied) << qPrintable(outcome.Status);
    EXPECT_TRUE(outcome.FailedSrc.isEmpty()) << qPrintable(outcome.FailedSrc.join(", "));
    EXPECT_EQ(outcome.Created, creates);
    EXPECT_EQ(Qbo.Count(QStringLiteral("Account")), accountsBefore + creates);
    // SQUARE INC and COMCAST overlap the client's own SQUARE and COMCAST BUSINESS: the two journal
    // rules go, as debit rules of an expense account.
    EXPECT_EQ(outcome.RulesSent, 2);
    EXPECT_EQ(Rows(Module->Table_Deposit_Rules, state.ClientID), deposits);
    EXPECT_EQ(Rows(Module->Table_Debit_Rules, state.ClientID), debits + 2);

    const TUndoOutcome undone = RunUndoCopy(state);
    EXPECT_TRUE(undone.Undone);
    EXPECT_EQ(undone.Count, 2);
    EXPECT_EQ(Rows(Module->Table_Deposit_Rules, state.ClientID), deposits);
    EXPECT_EQ(Rows(Module->Table_Debit_Rules, state.ClientID), debits);
}
