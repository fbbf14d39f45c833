// The running balance of the review grid: date order, ticks, lines already in QuickBooks, card
// direction and statements with several accounts.
#include "ReviewFixture.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

class RunningBalance : public ::testing::Test
{
protected:
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }

    // The balance of every row as text ("-" for none), in row order.
    static QStringList Balances(const TReviewModel &m)
    {
        QStringList out;
        for (int i = 0; i < m.Rows.Count(); ++i)
            out << (i < int(m.Balance.RowHasBal.size()) && m.Balance.RowHasBal[size_t(i)]
                        ? m.Balance.RowBal[size_t(i)].ToFixed(2)
                        : QStringLiteral("-"));
        return out;
    }
};

TEST_F(RunningBalance, AddsTickedLinesInDateOrderFromTheOpeningBalance)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/05/2026", "LATE", "-10.00"},
                         {"garbled", "UNREADABLE", "1.00"},
                         {"01/02/2026", "EARLY", "100.00"},
                         {"01/05/2026", "SAME DAY", "-5.00", false},
                         {"01/06/2026", "LAST", "-1.00"}});
    f.Model->Printed.HasOpen = true;
    f.Model->Printed.Open = Money("1000");
    f.Model->RebuildRows();
    // EARLY 1100, LATE 1090, SAME DAY unticked stays 1090, LAST 1089, the unreadable date last 1090.
    EXPECT_EQ(Balances(*f.Model), (QStringList{"1090.00", "1090.00", "1100.00", "1090.00", "1089.00"}));

    // A line already in QuickBooks counts although unticked.
    f.Model->Marks.InQB.insert(f.Model->Rows.Keys[3]);
    f.Model->BalanceCompute();
    EXPECT_EQ(Balances(*f.Model), (QStringList{"1090.00", "1085.00", "1100.00", "1085.00", "1084.00"}));

    // No printed opening balance: the column starts at $0.00.
    f.Model->Printed.HasOpen = false;
    f.Model->Marks.InQB.clear();
    f.Model->BalanceCompute();
    EXPECT_EQ(Balances(*f.Model).at(2), QStringLiteral("100.00"));
}

TEST_F(RunningBalance, TickChangeMovesOnlyTheLaterLines)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/01/2026", "A", "10.00"}, {"01/02/2026", "B", "20.00"}, {"01/03/2026", "C", "30.00"}});
    f.Model->RebuildRows();
    f.Model->SetRowTick(f.Model->Rows.Keys[1], false, 2);
    EXPECT_EQ(Balances(*f.Model), (QStringList{"10.00", "10.00", "40.00"}));
}

TEST_F(RunningBalance, CardBalanceRunsTheOtherWay)
{
    TModelFixture f;
    f.Host.FCreditCard = QStringLiteral("Yes");
    // Charges are negative lines; the card's balance owed rises with them and falls with the payment.
    FillLines(*f.Lines, {{"01/02/2026", "SHOP", "-40.00"}, {"01/03/2026", "PAYMENT", "100.00"}, {"01/04/2026", "FUEL", "-10.00"}});
    f.Model->Printed = {true, true, Money("200"), Money("150"), -1};
    f.Model->RebuildRows();
    EXPECT_EQ(Balances(*f.Model), (QStringList{"240.00", "140.00", "150.00"}));
}

// A card's payment taken off the list still moved the printed balances: the way the balance runs
// is judged with it, for a card whose balance owed is printed positive and for one read with its
// charges and balances negative.
TEST_F(RunningBalance, ACardKeepsItsDirectionWhenItsPaymentIsTakenOff)
{
    struct Case
    {
        const char *Name;
        const char *Open, *Close, *Payment;
        QStringList Before, After;
    };
    const Case cases[] = {
        {"balance owed positive", "200", "150", "100.00", {"240.00", "140.00", "150.00"}, {"240.00", "250.00"}},
        {"charges and balances negative", "-200", "-150", "100.00", {"-240.00", "-140.00", "-150.00"}, {"-240.00", "-250.00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TModelFixture f;
        f.Host.FCreditCard = QStringLiteral("Yes");
        FillLines(*f.Lines, {{"01/02/2026", "SHOP", "-40.00"}, {"01/03/2026", "PAYMENT", c.Payment}, {"01/04/2026", "FUEL", "-10.00"}});
        f.Model->Printed = {true, true, Money(c.Open), Money(c.Close), -1};
        f.Model->RebuildRows();
        EXPECT_EQ(Balances(*f.Model), c.Before);

        ASSERT_TRUE(f.Lines->Locate(QStringLiteral("Description"), QStringLiteral("PAYMENT")));
        f.Lines->Delete();
        f.Model->RemovedIn = Money(c.Payment);
        f.Model->RebuildRows();
        EXPECT_EQ(Balances(*f.Model), c.After) << "the balance runs as before";
    }
}

TEST_F(RunningBalance, SeveralAccountsRunTheirOwnBalances)
{
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "CHK IN", "50.00"},
                         {"01/02/2026", "SAV IN", "5.00", false},
                         {"01/03/2026", "CHK OUT", "-20.00"},
                         {"01/04/2026", "SAV OUT", "-1.00", false}});
    f.Model->RebuildRows();
    TMultiAccountState &m = f.Model->Multi;
    m.Labels = {QStringLiteral("Checking ending 1111"), QStringLiteral("Savings ending 2222")};
    for (int i : {0, 2})
        m.AcctOf.insert(f.Model->Rows.Keys[size_t(i)], 0);
    for (int i : {1, 3})
        m.AcctOf.insert(f.Model->Rows.Keys[size_t(i)], 1);
    m.Open = {Money("1000"), Money("500")};
    m.Close = {Money("1030"), Money("504")};
    m.HasOpen = {true, true};
    m.HasClose = {true, true};
    f.Model->BalanceCompute();
    // Savings has nothing ticked: its balance runs over all its lines.
    EXPECT_EQ(Balances(*f.Model), (QStringList{"1050.00", "505.00", "1030.00", "504.00"}));

    // Without printed opening balances, the printed figures of one account: only its lines.
    m.HasOpen = {false, false};
    f.Model->Printed = {true, true, Money("1000"), Money("1030"), 0};
    f.Model->BalanceCompute();
    EXPECT_EQ(Balances(*f.Model), (QStringList{"1050.00", "-", "1030.00", "-"}));
    // Figures of the whole statement with several accounts: no column.
    f.Model->Printed.InfoAcct = -1;
    f.Model->BalanceCompute();
    EXPECT_TRUE(f.Model->Balance.RowHasBal.empty());
}

} // namespace
