// The small checks of card statements that the totals, the tiles and the gap analysis share.
#include "ReviewFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(StatementChecks, CardStatementByHostMarkOrAccountType)
{
    struct Case
    {
        const char *CreditCard;
        const char *Type;
        bool Card;
    } cases[] = {{"Yes", "Checking", true}, {"No", "Business Credit Line", true}, {"No", "VISA CARD", true},
                 {"No", "Checking", false}, {"No", "", false}};
    for (const Case &c : cases) {
        TModelFixture f;
        f.Host.FCreditCard = QLatin1String(c.CreditCard);
        f.Tasks->Edit();
        f.Tasks->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QLatin1String(c.Type));
        f.Tasks->Post();
        EXPECT_EQ(f.Model->IsCard(), c.Card) << c.CreditCard << " " << c.Type;
    }
    EXPECT_FALSE(IsCardStatement(nullptr, nullptr));
}

TEST(StatementChecks, CrossedTotalsAndTheirOrder)
{
    // Printed deposits 500 and debits 80; the list shows 80 in and 500 out: crossed fits better.
    EXPECT_TRUE(CardTotalsSwapped(true, Money("-500"), Money("80"), Money("80"), Money("500")));
    EXPECT_FALSE(CardTotalsSwapped(true, Money("-80"), Money("500"), Money("80"), Money("500")));
    EXPECT_FALSE(CardTotalsSwapped(false, Money("-500"), Money("80"), Money("80"), Money("500")));
    // A tie is not crossed.
    EXPECT_FALSE(CardTotalsSwapped(true, Money("-10"), Money("10"), Money("10"), Money("10")));
    EXPECT_EQ(CardTotalsOrder(false, true, true, false), -1);
    EXPECT_EQ(CardTotalsOrder(true, true, true, false), 1);
    EXPECT_EQ(CardTotalsOrder(true, true, true, true), 0);
    EXPECT_EQ(CardTotalsOrder(true, false, true, false), 0);
    EXPECT_TRUE(SameAmount(Money("-10.004"), Money("10.013")));
    EXPECT_FALSE(SameAmount(Money("10"), Money("10.01")));
}

} // namespace
