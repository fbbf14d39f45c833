// Side of a statement line, direction of money and paper checks.

#include "rules/uCheckWords.h"
#include "rules/uRuleSide.h"

#include <gtest/gtest.h>

namespace {

Currency Money(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }

class RuleSide : public ::testing::Test
{
protected:
    // The check words are set through free functions, not through an object, so they outlive a
    // test. They are reset before and after each one, otherwise the phrase set in
    // CheckPhraseMakesALineNoCheck could change the side of a line elsewhere.
    void SetUp() override { ResetCheckWordsForTests(); }
    void TearDown() override { ResetCheckWordsForTests(); }
};

TEST_F(RuleSide, SideOfLine)
{
    struct TCase { bool Journal; bool Card; const char *Desc; const char *Total; TRuleSide Expected; };
    // On a bank line a positive total is money in, on a card line a negative one is. The (DB) mark
    // reverses what the sign alone gives: 25.00 at a bank becomes a debit, 40.00 on a card becomes
    // a deposit. The journal flag is decided first and wins over the card flag and a zero total.
    const TCase cases[] = {
        {false, false, "ONLINE TRANSFER FROM SAVINGS", "25.00", TRuleSide::rsDeposit},
        {false, false, "(DB) ONLINE TRANSFER FROM SAVINGS", "25.00", TRuleSide::rsDebit},
        {false, false, "CHECK 1042", "500.00", TRuleSide::rsDebit},        // a check is never money in
        {false, false, "DEBIT CARD PURCHASE", "-12.50", TRuleSide::rsDebit},
        {false, false, "ANYTHING", "0.00", TRuleSide::rsDebit},            // zero is not money in
        {false, true, "PAYMENT THANK YOU", "-40.00", TRuleSide::rsDeposit},
        {false, true, "SHELL OIL", "40.00", TRuleSide::rsDebit},
        {false, true, "(DB) REFUND", "40.00", TRuleSide::rsDeposit},
        {false, true, "ANYTHING", "0.00", TRuleSide::rsDebit},
        {true, false, "ONLINE TRANSFER FROM SAVINGS", "25.00", TRuleSide::rsJournal},
        {true, true, "SHELL OIL", "0.00", TRuleSide::rsJournal},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(RuleSideOfLine(c.Journal, c.Card, QString::fromLatin1(c.Desc), Money(c.Total)), c.Expected)
            << c.Desc << " " << c.Total << (c.Card ? " card" : " bank");
        // IsMoneyIn and IsMoneyOut take no journal flag, so journal cases have nothing to compare
        // with here.
        if (!c.Journal) {
            const bool in = c.Expected == TRuleSide::rsDeposit;
            EXPECT_EQ(IsMoneyIn(c.Card, QString::fromLatin1(c.Desc), Money(c.Total)), in);
            // One of the two holds for each of these lines, zero included: 0.00 counts as money
            // out.
            EXPECT_EQ(IsMoneyOut(c.Card, QString::fromLatin1(c.Desc), Money(c.Total)), !in);
        }
    }
}

TEST_F(RuleSide, CheckDescription)
{
    struct TCase { const char *Desc; bool Expected; };
    // A non-blank before the word is not enough by itself. "#CHECK 55" passes, yet PAYCHECK,
    // ECHECK and E-CHECK also have one there and are refused, just as CHECK ORDER and CHECK NO are
    // although they start the line.
    const TCase cases[] = {
        {"CHECK 1042", true},
        {"check 1042", true},                 // upper-cased first
        {"(DB) CHECK 1042", true},            // the mark is removed first
        {"CHECK", false},                     // needs a blank after it
        {"POS CHECK CARD PURCHASE", false},
        {"ATM CHECK DEPOSIT", false},
        {"PAYCHECK DEPOSIT", false},
        {"ECHECK 12", false},
        {"E-CHECK 12", false},
        {"CHECK ORDER 55", false},
        {"CHECK NO 55", false},
        {"DEPOSITED CHECK 55", false},        // " CHECK ": only at the start or after a non-blank
        {"#CHECK 55", true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsCheckDescription(QString::fromLatin1(c.Desc)), c.Expected) << c.Desc;
}

TEST_F(RuleSide, CheckPhraseMakesALineNoCheck)
{
    const QString desc = QStringLiteral("CHECK IMAGE FEE 12/03");
    EXPECT_TRUE(IsCheckDescription(desc));
    // The phrase is given in lower case and still matches the upper-case description.
    SetCheckWords({QStringLiteral("check image fee")});
    EXPECT_FALSE(IsCheckDescription(desc));
    // Not a check, so a positive bank line of it is money in.
    EXPECT_EQ(RuleSideOfLine(false, false, desc, Money("5.00")), TRuleSide::rsDeposit);
}

TEST_F(RuleSide, LettersTablesAndColumns)
{
    TRuleSide side = TRuleSide::rsJournal;
    EXPECT_TRUE(SideFromLetter(QLatin1Char('p'), side));
    EXPECT_EQ(side, TRuleSide::rsDeposit);
    EXPECT_TRUE(SideFromLetter(QLatin1Char('J'), side));
    EXPECT_EQ(side, TRuleSide::rsJournal);
    EXPECT_FALSE(SideFromLetter(QLatin1Char('X'), side));
    // A letter that is not known returns false but still writes the side: the rsJournal left by
    // 'J' is replaced by rsDebit. A caller who wants to keep its old value must not pass that
    // variable.
    EXPECT_EQ(side, TRuleSide::rsDebit);

    // Letter and side must convert both ways, so a side added to AllRuleSides needs a letter of
    // its own.
    for (TRuleSide s : AllRuleSides) {
        TRuleSide back = TRuleSide::rsJournal;
        EXPECT_TRUE(SideFromLetter(SideLetter(s), back));
        EXPECT_EQ(back, s);
    }
    EXPECT_EQ(SideRulesTable(TRuleSide::rsJournal), QStringLiteral("TV_RULES"));
    EXPECT_EQ(SideRulesTable(TRuleSide::rsDeposit), QStringLiteral("TV_DEPOSIT_RULES"));
    EXPECT_EQ(SideRulesTable(TRuleSide::rsDebit), QStringLiteral("TV_DEBIT_RULES"));
    // Deposits name a customer; a journal rule uses the vendor field.
    EXPECT_EQ(SidePartyField(TRuleSide::rsDeposit), QStringLiteral("CUSTOMER_ACCOUNT"));
    EXPECT_EQ(SidePartyField(TRuleSide::rsJournal), QStringLiteral("VENDOR_ACCOUNT"));
    EXPECT_EQ(SideEmptyPartyField(TRuleSide::rsDeposit), QStringLiteral("EMPTY_CUSTOMER_ACC"));
    EXPECT_EQ(SideEmptyPartyField(TRuleSide::rsDebit), QStringLiteral("EMPTY_VENDOR_ACC"));
}

} // namespace
