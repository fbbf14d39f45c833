// Investment accounts and sweep lines: the word tests, the cash-balance verdict, and unticking the
// sweep lines.
#include "ReviewFixture.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

// Checks how an investment account and its sweep lines are recognised, and how unticking those
// lines brings the list to the printed cash balance. SetTask writes the task row that
// IsInvestmentAccount judges; the sweep tests fill the lines, rebuild the rows and then describe
// or untick the sweep lines. UntickSweepLines changes the ticks, reports them through the
// TicksChanged callback and the view, and renews the verdict. Printed and Invest are set by hand,
// so each verdict rests on figures seen in the test.
class Investment : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }

    // Works on the task table's current row. The version defaults to 2 because a version 1 task is
    // not taken for an investment account, whatever its words.
    static void SetTask(TModelFixture &f, const char *type, const char *bank, int version = 2)
    {
        f.Tasks->Edit();
        f.Tasks->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QLatin1String(type));
        f.Tasks->FieldByName(QStringLiteral("BANK")).SetAsString(QLatin1String(bank));
        f.Tasks->FieldByName(QStringLiteral("VERSION")).SetAsInteger(version);
        f.Tasks->Post();
    }
};

TEST_F(Investment, AccountTypeAndBankWordsDecide)
{
    // "Investment Account" counts with a securities firm as the bank but not with "First
    // National", while "Active Assets Account" is enough with any bank name. An empty type fails
    // even beside "XYZ Wealth".
    struct Case
    {
        const char *Type;
        const char *Bank;
        int Version;
        bool Investment;
    } cases[] = {
        {"Investment Account", "XYZ Securities LLC", 2, true},
        {"Investment Account", "First National", 2, false},
        {"Brokerage Checking", "XYZ Securities LLC", 2, false},   // a bank word wins
        {"Active Assets Account", "Any Bank", 2, true},
        {"Portfolio", "Any Bank", 1, false},                        // version 1 never
        {"", "XYZ Wealth", 2, false},
    };
    for (const Case &c : cases) {
        TModelFixture f;
        SetTask(f, c.Type, c.Bank, c.Version);
        EXPECT_EQ(f.Model->IsInvestmentAccount(), c.Investment) << c.Type << " / " << c.Bank;
    }
}

TEST_F(Investment, SweepLinesInAnyCase)
{
    // Both halves are needed: the automatic investment or redemption, and the bank deposit
    // program. Either one alone is an ordinary line.
    struct Case
    {
        const char *Desc;
        bool Sweep;
    } cases[] = {
        {"Automatic Investment Bank Deposit Program", true},
        {"AUTOMATIC REDEMPTION - BANK DEPOSIT PROGRAM", true},
        {"automatic investment bank deposit program", true},
        {"Bank Deposit Program Interest", false},
        {"Automatic Investment", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSweepLine(QLatin1String(c.Desc)), c.Sweep) << c.Desc;
}

TEST_F(Investment, UntickingFourSweepLinesListsThreeAndMatchesTheCash)
{
    TModelFixture f;
    SetTask(f, "Brokerage Account", "XYZ Securities");
    FillLines(*f.Lines, {{"01/02/2026", "DIVIDEND", "25.00"},
                         {"01/03/2026", "Automatic Investment Bank Deposit Program", "-100.00"},
                         {"01/04/2026", "Automatic Redemption Bank Deposit Program", "50.00"},
                         {"01/05/2026", "Automatic Investment Bank Deposit Program", "-10.00"},
                         {"01/06/2026", "Automatic Investment Bank Deposit Program", "-1.00"}});
    TReviewModel &m = *f.Model;
    // Built on the same model, so its TickCount of 1 further down shows that the unticking reached
    // the totals too.
    TStatementTotals totals(m);
    // The printed balances move by 25.00, the DIVIDEND alone. With the sweep lines ticked the list
    // nets 25.00 - 61.00 = -36.00, so the cash matches only after they are unticked.
    m.Printed = {true, true, Money("1000"), Money("1025"), -1};
    m.Invest.On = true;
    m.Invest.Base = 1;
    m.RebuildRows();

    QString html, firstKey;
    Currency total;
    EXPECT_EQ(m.DescribeSweepLines(html, firstKey, total), 4);
    // The sum keeps the signs: -100.00 + 50.00 - 10.00 - 1.00. It covers all four lines although
    // the text lists three.
    EXPECT_EQ(total, Money("-61"));
    EXPECT_EQ(firstKey, m.Rows.Keys[1]);
    EXPECT_TRUE(html.endsWith(QStringLiteral("<br>and 1 more")));
    EXPECT_EQ(html.count(QStringLiteral("Automatic")), 3);

    EXPECT_FALSE(m.InvestCashMatches(false));   // sweep lines still ticked
    EXPECT_EQ(m.Invest.VerdictText, QStringLiteral("Investment account"));

    QStringList stateKeys;
    int stateWrites = 0;
    // Keys and calls are counted apart, because one call for each line would also collect four
    // keys.
    m.Actions.TicksChanged = [&](const QStringList &unticked, const QStringList &ticked) {
        stateKeys << unticked;
        EXPECT_TRUE(ticked.isEmpty());
        ++stateWrites;
    };
    EXPECT_EQ(m.UntickSweepLines(), 4);
    EXPECT_EQ(stateWrites, 1) << "the state file is written once for the lines unticked together";
    EXPECT_EQ(f.View.Notes, QStringList{QStringLiteral("4 lines unticked | They stay in the list in amber. They will not go "
                                                     "to QuickBooks. The list now matches the cash balance.")});
    EXPECT_EQ(stateKeys.size(), 4);
    EXPECT_EQ(f.View.Shown, QStringList{stateKeys.first()});   // the grid moves to the first one unticked
    EXPECT_EQ(m.Rows.Ticks, (std::vector<char>{1, 0, 0, 0, 0}));
    EXPECT_EQ(totals.TickCount(), 1);
    EXPECT_TRUE(m.Invest.Cash);
    EXPECT_EQ(m.Invest.VerdictText, QStringLiteral("Matches the cash balance"));
    EXPECT_TRUE(m.InvestCashMatches(false));
    EXPECT_FALSE(m.InvestCashMatches(true));   // a file with several accounts is no investment statement
}

TEST_F(Investment, UntickingTheSweepLinesKeepsAnEditInProgressFirst)
{
    TModelFixture f;
    SetTask(f, "Brokerage Account", "XYZ Securities");
    FillLines(*f.Lines, {{"01/02/2026", "Dividend", "25.00"},
                         {"01/03/2026", "Automatic Investment Bank Deposit Program", "-100.00"}});
    TReviewModel &m = *f.Model;
    m.RebuildRows();
    TMemTable &lines = *f.Lines;
    lines.First();
    // The typed text is still unposted when the unticking starts. Browse state afterwards shows
    // that the edit was ended, and the text read back shows that it was posted and not cancelled.
    lines.Edit();
    lines.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("Dividend, typed by the user"));

    EXPECT_EQ(m.UntickSweepLines(), 1);
    EXPECT_EQ(lines.State(), dsBrowse);
    lines.First();
    EXPECT_EQ(lines.FieldByName(QStringLiteral("Description")).AsString(), QStringLiteral("Dividend, typed by the user"));
    EXPECT_TRUE(lines.FieldByName(QStringLiteral("Send")).AsBoolean());
}

TEST_F(Investment, OneCentOffFallsBackToTheEarlierVerdict)
{
    TModelFixture f;
    // The printed balances move by 10.01. A net of 10.00 misses by a cent and gets BaseText, as
    // there is no tolerance; 10.01 matches.
    f.Model->Printed = {true, true, Money("100"), Money("110.01"), -1};
    f.Model->Invest = {};
    f.Model->Invest.On = true;
    f.Model->Invest.Net = Money("10");
    f.Model->Invest.Base = 0;
    f.Model->Invest.BaseText = QStringLiteral("Totals match the bank");
    f.Model->UpdateInvestVerdict();
    EXPECT_EQ(f.Model->Invest.VerdictText, QStringLiteral("Totals match the bank"));
    // Only the net changes, so the second call has to work the verdict out anew and replace the
    // text it set before.
    f.Model->Invest.Net = Money("10.01");
    f.Model->UpdateInvestVerdict();
    EXPECT_EQ(f.Model->Invest.VerdictText, QStringLiteral("Matches the cash balance"));
}

} // namespace
