// The quick rule panel's decisions: the 96-character caption, distinct lists, the amount condition
// and its live count, the keyword suggestion, why a saved keyword rule misses its line, the lines
// text and parentheses kept together.

#include "review/uQuickRules.h"

#include "platform/uLocale.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uCheckWords.h"

#include <gtest/gtest.h>

namespace {

// Checks the functions behind the quick rule panel, which turn texts, amounts and samples into a
// caption, a condition, a count or an explanation, with no model, table or view involved. Several
// tests run a table of inputs past one function and name the failing input in the message. The
// condition made by BuildQuickCondition is also what ConditionCountText counts with, over samples
// that ConditionSamples has prepared. The fixture resets the check words and pins the US locale
// before each test, so none starts from what another left.
Currency Money(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }

class QuickRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCheckWordsForTests();
        TLocaleService::PinForTests(TPinnedLocale::US);
    }
    void TearDown() override { TLocaleService::Reset(); }
};

TEST_F(QuickRules, CaptionCutsAfter96Characters)
{
    // The replacement puts the minus before the dollar sign, the form the caption gives a negative
    // amount.
    const QString tail = QStringLiteral("   \u2022   $-12.50").replace(QStringLiteral("$-"), QStringLiteral("-$"));
    const QString exact(96, QLatin1Char('A'));
    EXPECT_EQ(QuickRuleLineCaption(exact, Money("-12.50")), exact + tail);
    const QString longer = exact + QLatin1Char('B');
    // At 97 characters the last one goes and the ellipsis is added after the 96 kept, so the limit
    // does not count the ellipsis. The amount is never shortened.
    EXPECT_EQ(QuickRuleLineCaption(longer, Money("-12.50")), exact + QChar(0x2026) + tail);
    EXPECT_EQ(QuickRuleLineCaption(QStringLiteral("SHELL"), Money("1234.5")),
              QStringLiteral("SHELL   \u2022   $1,234.50"));
}

TEST_F(QuickRules, DistinctNamesKeepTheFirstSpellingAndSortNaturally)
{
    TDistinctNames names;
    // Seven names become four: FUEL and CAFÉ fold into the spelling that came first, accented
    // letter included, and the empty name is dropped.
    names.AddAll({QStringLiteral("Fuel"), QStringLiteral("office 10"), QStringLiteral("FUEL"), QString(),
                  QStringLiteral("Office 9"), QStringLiteral("Café"), QStringLiteral("CAFÉ")});
    EXPECT_EQ(names.Names(), QStringList({QStringLiteral("Fuel"), QStringLiteral("office 10"), QStringLiteral("Office 9"),
                                          QStringLiteral("Café")}));
    EXPECT_TRUE(names.Contains(QStringLiteral("fuel")));
    // Numbers sort by value and case is ignored, so "Office 9" comes before "office 10"; a plain
    // text sort would compare 1 with 9 and turn them round.
    EXPECT_EQ(SortedNames(names.Names()), QStringList({QStringLiteral("Café"), QStringLiteral("Fuel"),
                                                       QStringLiteral("Office 9"), QStringLiteral("office 10")}));
}

TEST_F(QuickRules, ParseConditionAmount)
{
    // Amounts round to cents with an exact half going to the even cent: 0.125 gives 0.12, but
    // 0.375 gives 0.38 and 2.675 gives 2.68. Anything past the half goes up, as 0.1251 does. A
    // leading minus is accepted and dropped, while an exponent, a second point or a second minus
    // makes the text unreadable.
    const struct
    {
        const char *Text;
        bool Reads;
        const char *Amount;
    } cases[] = {
        {"$1,250.50", true, "1250.50"}, {"-75", true, "75.00"},       {"0.125", true, "0.12"},
        {"0.375", true, "0.38"},        {"0.1251", true, "0.13"},     {"2.675", true, "2.68"},
        {" 150 ", true, "150.00"},      {".5", true, "0.50"},         {"12.", true, "12.00"},
        {"0", true, "0.00"},            {"abc", false, "0"},          {"", false, "0"},
        {"--5", false, "0"},            {"1.2.3", false, "0"},        {"1e3", false, "0"},
        {"$", false, "0"},              {"1 000", true, "1000.00"},   {"9999999999999", false, "0"},
    };
    for (const auto &c : cases) {
        // Starts at 99 so that a refused text is seen to set the amount to zero and not leave it
        // as it was.
        Currency amount = Money("99");
        EXPECT_EQ(ParseConditionAmount(QString::fromLatin1(c.Text), amount), c.Reads) << c.Text;
        EXPECT_EQ(amount, Money(c.Amount)) << c.Text;
    }
}

TEST_F(QuickRules, BuildQuickCondition)
{
    TRuleCond cond;
    QString error;
    // The first argument is the choice in the panel: 0 is over, 1 under, 2 between and 3 equal.
    // Success is asserted, because the lines after it read the condition.
    ASSERT_TRUE(BuildQuickCondition(0, QStringLiteral("150"), {}, cond, error));
    EXPECT_EQ(cond.Field, TCondField::cfAmount);
    EXPECT_EQ(cond.Op, TCondOp::coGt);
    EXPECT_EQ(cond.Num, Money("150"));
    ASSERT_TRUE(BuildQuickCondition(2, QStringLiteral("200"), QStringLiteral("100"), cond, error));
    EXPECT_EQ(cond.Op, TCondOp::coBetween);   // no test compares the two amounts
    EXPECT_EQ(cond.Num2, Money("100"));
    // The second amount is read only for "between", so junk there does not stop an "equal"
    // condition.
    ASSERT_TRUE(BuildQuickCondition(3, QStringLiteral("9.99"), QStringLiteral("junk"), cond, error));
    EXPECT_EQ(cond.Op, TCondOp::coEq);
    EXPECT_FALSE(BuildQuickCondition(1, QStringLiteral("x"), {}, cond, error));
    EXPECT_EQ(error, QStringLiteral("Type the amount of the condition, for example 150.00."));
    // The first amount reads here, so the message names the second one. Each amount has its own
    // error text.
    EXPECT_FALSE(BuildQuickCondition(2, QStringLiteral("5"), QString(), cond, error));
    EXPECT_EQ(error, QStringLiteral("Type the second amount of \"between\"."));
}

TEST_F(QuickRules, ConditionCountTexts)
{
    const TRuleSide debit = TRuleSide::rsDebit;
    QList<TAdvSample> samples;
    // Five debits carry the keyword. Sizes are compared without the sign: 151.00 and 300.00 are
    // over 150.00, while 150.00 itself is not, and only 20.00 is under 21.00.
    for (const char *total : {"-100.00", "-151.00", "-300.00", "-20.00", "-150.00"})
        samples.append({TRuleTxn{QStringLiteral("Shell Oil 12"), Money(total), false, {}}, debit});
    // Has the keyword but is on the deposit side, so it must stay out of the count of five; ARCO
    // below is on the right side but lacks the keyword.
    samples.append({TRuleTxn{QStringLiteral("SHELL REFUND"), Money("500"), false, {}}, TRuleSide::rsDeposit});
    samples.append({TRuleTxn{QStringLiteral("ARCO"), Money("-500"), false, {}}, debit});
    const QList<TCondSample> normalised = ConditionSamples(samples);

    TRuleCond over, under;
    QString error;
    ASSERT_TRUE(BuildQuickCondition(0, QStringLiteral("150.00"), {}, over, error));
    ASSERT_TRUE(BuildQuickCondition(1, QStringLiteral("21"), {}, under, error));
    EXPECT_EQ(ConditionCountText(QStringLiteral(" shell "), debit, normalised, &over),
              QStringLiteral("This statement: 5 with this keyword, 2 are over $150.00"));
    EXPECT_EQ(ConditionCountText(QStringLiteral("SHELL"), debit, normalised, &under),
              QStringLiteral("This statement: 5 with this keyword, 1 is under $21.00"));
    EXPECT_EQ(ConditionCountText(QStringLiteral("SHELL"), debit, normalised, nullptr),
              QStringLiteral("This statement: 5 with this keyword"));
    // With no match the condition is left out of the text. A blank keyword gives no text at all,
    // which differs from a keyword that finds nothing.
    EXPECT_EQ(ConditionCountText(QStringLiteral("TEXACO"), debit, normalised, &over),
              QStringLiteral("No transaction of this statement has this keyword"));
    EXPECT_EQ(ConditionCountText(QStringLiteral("  "), debit, normalised, &over), QString());
}

TEST_F(QuickRules, SuggestLineKeyword)
{
    // The first acceptable word wins and comes back in capitals, so GUSTO is taken before CAFE.
    // Common payment words such as PURCHASE, ZELLE and TRANSFER are passed over, and a line made
    // only of these gives an empty suggestion.
    const struct
    {
        const char *Desc;
        const char *Word;
    } cases[] = {
        {"POS PURCHASE 4471 gusto's CAFE", "GUSTO"},      // "gusto's" closes at the apostrophe
        {"POS PURCHASE 4471 Walgreens #22", "WALGREENS"},
        {"CHECKCARD 0412 AB TARGETT1 ST", "TARGETT1"},     // one digit is allowed
        {"POS DEBIT 1234 5678", ""},
        {"ABCD12 B&B", ""},                                // two digits; two letters around "&"
        {"ACH WEB PPD ZELLE TRANSFER", ""},
        {"AT&T MOBILITY", "MOBILITY"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SuggestLineKeyword(QString::fromLatin1(c.Desc)), QString::fromLatin1(c.Word)) << c.Desc;
    // Three letters around the "&" are too few, which is also why AT&T gives way to MOBILITY;
    // BBQ&T has four. INTERNET is long enough and is refused as a word.
    EXPECT_FALSE(IsSuggestableWord(QStringLiteral("BB&Q")));
    EXPECT_TRUE(IsSuggestableWord(QStringLiteral("BBQ&T")));
    EXPECT_FALSE(IsSuggestableWord(QStringLiteral("INTERNET")));
}

TEST_F(QuickRules, WhyRuleMissesLine)
{
    // Statement and rule start with the same client, so a case sees only the reason its own change
    // brings in. An empty answer means that nothing keeps the rule from the line.
    TWhyMissInput base;
    base.StatementClientID = 7;
    base.RuleClientID = 7;
    base.HeaderClient = QStringLiteral("Acme Bakery");
    base.Description = QStringLiteral("POS AMAZONPRIME 0412 café royal");

    // A blank keyword is skipped, and of several missing keywords only the first is named, so
    // Costco and walmart report COSTCO. The spaces case has the letters of AMAZONPRIME but not its
    // spacing, which gets its own explanation.
    const struct
    {
        const char *Name;
        std::function<void(TWhyMissInput &)> Change;
        QString Why;
    } cases[] = {
        {"word start found", [](TWhyMissInput &in) { in.Words = {QStringLiteral("pos")}; }, QString()},
        {"inside a word",
         [](TWhyMissInput &in) { in.Words = {QStringLiteral(" "), QStringLiteral("prime")}; },
         QStringLiteral("Tavrel found PRIME only inside the longer word AMAZONPRIME. Tavrel uses a keyword inside a "
                        "longer word only when no other rule fits the line.")},
        {"spaces", [](TWhyMissInput &in) { in.Words = {QStringLiteral("AMAZON PRIME")}; },
         QStringLiteral("The line has these letters, but with different spaces. Tavrel needs the same spaces as "
                        "the line.")},
        {"nothing of it",
         [](TWhyMissInput &in) { in.Words = {QStringLiteral("Costco"), QStringLiteral("walmart")}; },
         QStringLiteral("Tavrel looks for the keyword in the description of the line. This description does not "
                        "have COSTCO.")},
        {"another client",
         [](TWhyMissInput &in) {
             in.RuleClientID = 8;
             // POS starts the description, so the keyword is found and the client is the only
             // reason left.
             in.Words = {QStringLiteral("POS")};
         },
         QStringLiteral("This rule is for another client. This statement is for Acme Bakery.")},
        {"other side",
         [](TWhyMissInput &in) {
             in.RuleSide = TRuleSide::rsDeposit;
             in.Words = {QStringLiteral("POS")};
         },
         QStringLiteral("This line is money out. The rule is for money in only.")},
        {"other side on a card, and missing",
         [](TWhyMissInput &in) {
             // A card statement changes the wording from money out to a charge. Two reasons apply
             // here, and both are given, side first and keyword second, on separate lines.
             in.CardStatement = true;
             in.RuleSide = TRuleSide::rsDeposit;
             in.Words = {QStringLiteral("COSTCO")};
         },
         QStringLiteral("This line is a charge. The rule is for a payment or a credit only.\r\nTavrel looks for "
                        "the keyword in the description of the line. This description does not have COSTCO.")},
    };
    for (const auto &c : cases) {
        TWhyMissInput in = base;
        c.Change(in);
        EXPECT_EQ(WhyRuleMissesLine(in), c.Why) << c.Name;
    }
}

TEST_F(QuickRules, SmallTexts)
{
    EXPECT_EQ(LinesNowText(0), QStringLiteral("No line on this statement uses this rule now."));
    EXPECT_EQ(LinesNowText(1), QStringLiteral("1 line on this statement now uses this rule."));
    EXPECT_EQ(LinesNowText(3), QStringLiteral("3 lines on this statement now use this rule."));
    EXPECT_EQ(StripBlanks(QStringLiteral(" A \tB C ")), QStringLiteral("ABC"));
    EXPECT_EQ(RuleSideWords(TRuleSide::rsJournal, true), QStringLiteral("journal"));
    EXPECT_EQ(RuleSideWords(TRuleSide::rsDeposit, false), QStringLiteral("money in"));
    // Blanks turn into no-break spaces only inside a matched pair, at every depth: all three in
    // "(a (b c) d)" change. The stray ")" opens or closes nothing, and the blanks around it stay
    // ordinary.
    EXPECT_EQ(KeepParenthesesTogether(QStringLiteral("Meals (50% deductible) ) x (a (b c) d)")),
              QStringLiteral("Meals (50%\u00A0deductible) ) x (a\u00A0(b\u00A0c)\u00A0d)"));
}

} // namespace
