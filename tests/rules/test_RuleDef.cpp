// The rule definition text: reading, writing, round trips; rule builders; wording; keyword texts.

#include "rules/uRuleDef.h"
#include "rules/uRuleWording.h"

#include "platform/uLocale.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Amounts are written as decimal text, so an expected value such as 25.56 is not first bent by a
// double.
Currency Money(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }

// Drops the return value on purpose: the parser also leaves its verdict in Valid and Error, and
// callers look there.
TAdvRule Parsed(const QString &def)
{
    TAdvRule rule;
    ParseRuleDef(def, rule);
    return rule;
}

// A definition with one when-condition and a then account.
QString WithCond(const QString &cond)
{
    // The text goes between the brackets of the when array as it stands. A caller may therefore
    // pass several conditions parted by commas, as the bank and check cases do.
    return QStringLiteral(R"({"when":[%1],"then":{"acc":"Fuel"}})").arg(cond);
}

TEST(RuleDef, Errors)
{
    struct TCase { QString Def; QString Error; };
    // Each row shows which message a mistake leads to. An array is valid JSON but no rule object,
    // so it gets the same message as text that is no JSON. An amount condition without "op"
    // reports an unknown operator with an empty name, whereas "contains" is a known operator that
    // does not suit an amount. A "when" that is not an array counts as having no condition.
    const TCase cases[] = {
        {QStringLiteral("not json"), QStringLiteral("the rule could not be read")},
        {QStringLiteral("[1,2]"), QStringLiteral("the rule could not be read")},
        {WithCond(QStringLiteral(R"({"f":"memo","op":"contains","v":"X"})")),
         QStringLiteral("unknown condition field \"memo\"")},
        {WithCond(QStringLiteral(R"({"f":"desc","op":"like","v":"X"})")),
         QStringLiteral("unknown condition \"like\"")},
        {WithCond(QStringLiteral(R"({"f":"amount","v":5})")), QStringLiteral("unknown condition \"\"")},
        {WithCond(QStringLiteral(R"({"f":"amount","op":"contains","v":5})")),
         QStringLiteral("not an amount condition")},
        {WithCond(QStringLiteral(R"({"f":"desc","op":"contains","v":"  "})")),
         QStringLiteral("a description condition needs a text")},
        {QStringLiteral(R"({"when":[],"then":{"acc":"Fuel"}})"), QStringLiteral("the rule has no condition")},
        {QStringLiteral(R"({"when":"x","then":{"acc":"Fuel"}})"), QStringLiteral("the rule has no condition")},
        {QStringLiteral(R"({"when":[{"f":"dir","v":"out"}],"then":{"acc":"  "}})"),
         QStringLiteral("the rule has no account")},
        // The first problem wins: a bad if-condition is reported before a missing account.
        {QStringLiteral(R"({"when":[{"f":"dir"}],"if":[{"f":"x"}]})"),
         QStringLiteral("unknown condition field \"x\"")},
    };
    for (const TCase &c : cases) {
        TAdvRule rule;
        rule.Name = QStringLiteral("kept");
        EXPECT_FALSE(ParseRuleDef(c.Def, rule)) << c.Def.toStdString();
        EXPECT_FALSE(rule.Valid);
        EXPECT_EQ(rule.Error, c.Error) << c.Def.toStdString();
        EXPECT_EQ(rule.Name, QStringLiteral("kept"));   // the row's own fields stay
    }
}

TEST(RuleDef, ReadingDefaults)
{
    // No "match"/"test": all/all; "Any" in any case means any.
    TAdvRule r = Parsed(WithCond(QStringLiteral(R"({"f":"dir","v":"out"})")));
    ASSERT_TRUE(r.Valid) << r.Error.toStdString();
    EXPECT_TRUE(r.MatchAll);
    EXPECT_TRUE(r.TestAll);
    EXPECT_FALSE(r.First);
    // The text "yes" counts as true for "first", as "Yes" does for the check condition further
    // down.
    r = Parsed(QStringLiteral(R"({"match":"Any","test":"ANY","when":[{"f":"dir"}],"then":{"acc":"A"},"first":"yes"})"));
    EXPECT_FALSE(r.MatchAll);
    EXPECT_FALSE(r.TestAll);
    EXPECT_TRUE(r.First);

    // A dir condition without "op" reads with "is"; without "v" as money coming in.
    ASSERT_EQ(r.WhenC.size(), 1);
    EXPECT_EQ(r.WhenC[0].Op, TCondOp::coIs);
    EXPECT_FALSE(r.WhenC[0].Flag);
    EXPECT_EQ(r.WhenC[0].Text, QStringLiteral("in"));

    // A bank condition keeps a known operator, takes "equals" for an unknown one.
    r = Parsed(WithCond(QStringLiteral(R"({"f":"bank","op":"starts","v":"12"}, {"f":"bank","op":"zz","v":""})")));
    ASSERT_TRUE(r.Valid) << r.Error.toStdString();
    EXPECT_EQ(r.WhenC[0].Op, TCondOp::coStarts);
    EXPECT_EQ(r.WhenC[1].Op, TCondOp::coEquals);

    // Check conditions default to "it is a check"; other values follow the flag rule.
    r = Parsed(WithCond(QStringLiteral(R"({"f":"check"},{"f":"check","v":false},{"f":"check","v":"Yes"},{"f":"check","v":null})")));
    ASSERT_EQ(r.WhenC.size(), 4);
    EXPECT_TRUE(r.WhenC[0].Flag);
    EXPECT_FALSE(r.WhenC[1].Flag);
    EXPECT_TRUE(r.WhenC[2].Flag);
    EXPECT_FALSE(r.WhenC[3].Flag);

    // Elements of "when" that are no objects are skipped.
    r = Parsed(QStringLiteral(R"({"when":[1,"x",{"f":"dir","v":true}],"then":{"acc":"A"}})"));
    ASSERT_EQ(r.WhenC.size(), 1);
    EXPECT_TRUE(r.WhenC[0].Flag);
}

TEST(RuleDef, AmountsAreRoundedToCentsHalfToEven)
{
    struct TCase { const char *V; const char *Expected; };
    // The sign goes first, then a value halfway between two cents goes to the even one: 25.555
    // becomes 25.56 and 25.545 becomes 25.54, and likewise 0.005 gives 0.00 and 0.015 gives 0.02.
    // 25.5451 lies past the half and goes up to 25.55. A text that is no number, or null, reads as
    // zero and does not make the rule invalid.
    const TCase cases[] = {
        {"-25.555", "25.56"}, {"25.545", "25.54"}, {"\"25.5451\"", "25.55"}, {"100", "100.00"},
        {"1e2", "100.00"}, {"0.004", "0.00"}, {"0.005", "0.00"}, {"0.015", "0.02"},
        {"\"abc\"", "0.00"}, {"null", "0.00"},
    };
    for (const TCase &c : cases) {
        // The same value goes in as both bounds, so v and v2 are shown to be rounded alike. The
        // placeholder stands without quotes, which lets a row supply a number, a quoted text or
        // null.
        const TAdvRule r = Parsed(WithCond(
            QStringLiteral(R"({"f":"amount","op":"between","v":%1,"v2":%1})").arg(QString::fromLatin1(c.V))));
        ASSERT_TRUE(r.Valid) << c.V;
        EXPECT_EQ(r.WhenC[0].Num, Money(c.Expected)) << c.V;
        EXPECT_EQ(r.WhenC[0].Num2, Money(c.Expected)) << c.V;
    }
}

TEST(RuleDef, Actions)
{
    TRuleAction a = ParseAction(QJsonDocument::fromJson(R"({"acc":" Fuel ","ent":"","noent":false})").object());
    EXPECT_TRUE(a.Present);
    EXPECT_EQ(a.Account, QStringLiteral("Fuel"));
    EXPECT_TRUE(a.NoEntity);                    // no name: posts without one whatever "noent" says

    a = ParseAction(QJsonDocument::fromJson(R"({"acc":"Fuel","ent":"Shell"})").object());
    EXPECT_FALSE(a.NoEntity);
    // The text "1" counts as true, so the action posts without a name even though one is given.
    a = ParseAction(QJsonDocument::fromJson(R"({"acc":"Fuel","ent":"Shell","noent":"1"})").object());
    EXPECT_TRUE(a.NoEntity);

    // Three of the five entries stay: the one with a blank account and the plain text are dropped
    // without making the action unusable.
    a = ParseAction(QJsonDocument::fromJson(R"({"acc":"Fuel","split":[
        {"acc":"A","pct":150,"amt":20},
        {"acc":"B","pct":-5},
        {"acc":"C","amt":-12.345},
        {"acc":"  ","pct":10},
        "junk"]})").object());
    ASSERT_EQ(a.Splits.size(), 3);
    EXPECT_TRUE(a.Splits[0].IsPct);
    EXPECT_EQ(a.Splits[0].Pct, 100.0);          // a percentage wins over an amount, clamped
    EXPECT_EQ(a.Splits[1].Pct, 0.0);
    EXPECT_FALSE(a.Splits[2].IsPct);
    // The sign is dropped and the half cent goes to the even side, so -12.345 becomes 12.34, the
    // same rounding as in conditions.
    EXPECT_EQ(a.Splits[2].Amt, Money("12.34"));

    // A value that is not an object gives an action that is not present. The second call passes a
    // null value, which is also what BuildRuleDef writes for a rule without an otherwise action.
    EXPECT_FALSE(ParseAction(QJsonValue(QStringLiteral("Fuel"))).Present);
    EXPECT_FALSE(ParseAction(QJsonValue()).Present);
}

TEST(RuleDef, Alternatives)
{
    // Of the five alternatives one survives. The first two repeat the main word once blanks and
    // letter case are set aside, "amzn" repeats "Amzn", whose earlier spelling is kept, and the
    // last is empty.
    const TAdvRule r = Parsed(WithCond(
        QStringLiteral(R"({"f":"desc","op":"contains","v":"amazon","alt":["Amazon","AMAZON ","Amzn","amzn",""]})")));
    ASSERT_TRUE(r.Valid);
    EXPECT_EQ(r.WhenC[0].Alts, QStringList{QStringLiteral("Amzn")});
    // The main word comes before the alternatives in both lists, and the second list is the first
    // one in upper case.
    EXPECT_EQ(CondWords(r.WhenC[0]), QStringList({QStringLiteral("amazon"), QStringLiteral("Amzn")}));
    EXPECT_EQ(CondUpperWords(r.WhenC[0]), QStringList({QStringLiteral("AMAZON"), QStringLiteral("AMZN")}));

    // Alternatives belong to description conditions only; "ws" to desc contains only.
    const TAdvRule b = Parsed(WithCond(QStringLiteral(R"({"f":"bank","op":"contains","v":"12","alt":["34"],"ws":true},
                                                        {"f":"desc","op":"starts","v":"X","ws":true})")));
    EXPECT_TRUE(b.WhenC[0].Alts.isEmpty());
    EXPECT_FALSE(b.WhenC[0].WordStart);
    EXPECT_FALSE(b.WhenC[1].WordStart);
}

TEST(RuleDef, WritingAndRoundTrips)
{
    TAdvRule rule;
    rule.MatchAll = false;
    // The rule uses all five condition fields that the format has in this test, so the expected
    // text shows which keys each kind of condition writes and which it leaves out. The blanks
    // around Shell must be gone from it.
    TRuleCond desc = MakeRuleCond(TCondField::cfDesc, TCondOp::coContains, QStringLiteral(" Shell "));
    desc.WordStart = true;
    AddCondAlt(desc, QStringLiteral("Chevron"));
    // The bounds are given high first and are written in that order, 100 as v and 50.5 as v2.
    // Sorting them is left to the wording and the matcher, which accept either order.
    rule.WhenC << desc
               << MakeRuleCond(TCondField::cfAmount, TCondOp::coBetween, {}, Money("100"), Money("50.5"))
               << MakeRuleCond(TCondField::cfDir, TCondOp::coIs, {}, {}, {}, true)
               << MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, {}, {}, {}, false)
               << MakeRuleCond(TCondField::cfBank, TCondOp::coContains, QStringLiteral("1234"));
    rule.IfC << MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, {}, Money("1234.5"));
    rule.ThenA.Present = true;
    rule.ThenA.Account = QStringLiteral("Auto Expense");
    rule.ThenA.Entity = QStringLiteral("Shell \"Oil\" Café");
    // A share in percent is written with pct and a share in money with amt, not with both. The
    // value 33.333 must come through without being rounded to cents.
    rule.ThenA.Splits << TSplitLine{QStringLiteral("Meals"), QString(), true, 33.333, {}}
                      << TSplitLine{QStringLiteral("Tips"), QStringLiteral("Joe"), false, 0, Money("20")};

    const QString text = BuildRuleDef(rule);
    // The whole text is compared, so the order of the keys is part of what is pinned. QJsonObject
    // keeps its keys sorted by name, and this order (v, match, when, test) is not that one, so
    // printing a QJsonObject would not give this text. The quotes in the name are escaped, and the
    // accented letter stands as itself.
    EXPECT_EQ(text, QStringLiteral(
        R"({"v":1,"match":"any","when":[{"f":"desc","op":"contains","v":"Shell","ws":true,"alt":["Chevron"]},)"
        R"({"f":"amount","op":"between","v":100,"v2":50.5},{"f":"dir","v":"out"},{"f":"check","v":false},)"
        R"({"f":"bank","op":"contains","v":"1234"}],"test":"all","if":[{"f":"amount","op":"gt","v":1234.5}],)"
        R"("then":{"acc":"Auto Expense","ent":"Shell \"Oil\" Café","noent":false,"split":[)"
        R"({"acc":"Meals","ent":"","pct":33.333},{"acc":"Tips","ent":"Joe","amt":20}]},"else":null})"));

    TAdvRule back;
    ASSERT_TRUE(ParseRuleDef(text, back)) << back.Error.toStdString();
    // Reading a written text and writing it again must give the same text, so a rule that is
    // opened and stored without a change keeps its stored form.
    EXPECT_EQ(BuildRuleDef(back), text);
    EXPECT_FALSE(back.ElseA.Present);
    EXPECT_EQ(back.WhenC[1].Num2, Money("50.5"));
    EXPECT_EQ(back.ThenA.Splits[0].Pct, 33.333);

    // With an otherwise action and First.
    rule.ElseA.Present = true;
    rule.ElseA.Account = QStringLiteral("Meals");
    rule.First = true;
    const QString withElse = BuildRuleDef(rule);
    // The otherwise action has no name, so it is written with noent true although the flag was not
    // set here. The key "first" comes last and appears when it is set; the text above, without
    // First, has no such key.
    EXPECT_TRUE(withElse.endsWith(QStringLiteral(R"("else":{"acc":"Meals","ent":"","noent":true,"split":[]},"first":true})")));
    ASSERT_TRUE(ParseRuleDef(withElse, back));
    EXPECT_TRUE(back.First);
    EXPECT_EQ(BuildRuleDef(back), withElse);

    // A hand-written text keeps its meaning, not its spelling.
    const QString loose = QStringLiteral(R"({"match":"ANY","when":[{"f":"DIR","v":"OUT"},{"f":"desc","op":"Contains","v":" x "}],"then":{"acc":"A "}})");
    // Field names, operators and values in upper or mixed case come out in lower case, and blanks
    // around texts go. Parts that were left out are written with their defaults: test all, an
    // empty if list and a null else.
    ASSERT_TRUE(ParseRuleDef(loose, back));
    EXPECT_EQ(BuildRuleDef(back), QStringLiteral(
        R"({"v":1,"match":"any","when":[{"f":"dir","v":"out"},{"f":"desc","op":"contains","v":"x"}],"test":"all","if":[],)"
        R"("then":{"acc":"A","ent":"","noent":true,"split":[]},"else":null})"));

    // The object forms agree with the text.
    EXPECT_EQ(CondToJson(rule.WhenC[1]).value(QLatin1String("v2")).toDouble(), 50.5);
    EXPECT_EQ(ActionToJson(rule.ThenA).value(QLatin1String("split")).toArray().size(), 2);
}

TEST(RuleDef, KeywordRules)
{
    // Valid is true although the rule has no account yet, a state that ParseRuleDef refuses. For
    // this builder it says that there is a keyword, not that the rule can post.
    const TAdvRule k = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("  Shell Oil "));
    EXPECT_TRUE(k.Valid);
    EXPECT_EQ(k.Keyword, QStringLiteral("Shell Oil"));
    EXPECT_EQ(k.Side, TRuleSide::rsDebit);
    EXPECT_EQ(k.Priority, 100);
    EXPECT_EQ(k.Origin, QLatin1Char('M'));
    ASSERT_EQ(k.WhenC.size(), 1);
    EXPECT_TRUE(k.WhenC[0].WordStart);
    EXPECT_EQ(k.WhenC[0].UText, QStringLiteral("SHELL OIL"));
    EXPECT_FALSE(k.ThenA.Present);
    EXPECT_FALSE(NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("  ")).Valid);

    // The first word gives the rule its name and its main text. The repeat in other letter case is
    // dropped, and the remaining word becomes the alternative. With no name given, the action is
    // marked to post without one.
    const TAdvRule f = NewFirstKeywordAdvRule(TRuleSide::rsDeposit,
        {QStringLiteral("Amazon"), QStringLiteral("AMAZON"), QStringLiteral("Amzn Mktp")},
        QString(), QString(), QStringLiteral(" Office Supplies "));
    EXPECT_TRUE(f.Valid);
    EXPECT_TRUE(f.First);
    EXPECT_EQ(f.Origin, QLatin1Char('Q'));
    EXPECT_EQ(f.Name, QStringLiteral("Amazon"));
    EXPECT_EQ(f.WhenC[0].Alts, QStringList{QStringLiteral("Amzn Mktp")});
    EXPECT_EQ(f.ThenA.Account, QStringLiteral("Office Supplies"));
    EXPECT_TRUE(f.ThenA.NoEntity);
    // Unlike NewKeywordAdvRule, this builder wants the account at once. A rule without an account,
    // or without any word, is not valid.
    EXPECT_FALSE(NewFirstKeywordAdvRule(TRuleSide::rsDeposit, {QStringLiteral("X")}, {}, {}, {}).Valid);
    EXPECT_FALSE(NewFirstKeywordAdvRule(TRuleSide::rsDeposit, {}, {}, {}, QStringLiteral("A")).Valid);
}

class RuleWording : public ::testing::Test
{
protected:
    // Amounts are worded in the format of the locale. Pinning it makes texts such as $1,234.50 the
    // same on each machine, and the reset keeps the pin from reaching later tests.
    void SetUp() override { TLocaleService::PinForTests(TPinnedLocale::US); }
    void TearDown() override { TLocaleService::Reset(); }
};

TEST_F(RuleWording, Conditions)
{
    auto desc = [](TCondOp op, const QString &text, const QStringList &alts = {}, bool ws = false) {
        TRuleCond c = MakeRuleCond(TCondField::cfDesc, op, text);
        for (const QString &alt : alts)
            AddCondAlt(c, alt);
        c.WordStart = ws;
        return c;
    };
    auto amount = [](TCondOp op, const char *n, const char *n2 = "0") {
        return MakeRuleCond(TCondField::cfAmount, op, {}, Money(n), Money(n2));
    };
    struct TCase { TRuleCond Cond; QString Text; };
    // An operator of the wrong kind, such as coGt on a text or coIs on an amount, still gets a
    // sentence with "matches". Between names the smaller bound first, so 100 and 50 read as $50.00
    // and $100.00. A bank condition with coStarts is worded as "is", in line with the matcher,
    // which treats it as equality. With alternatives, "does not contain" turns into "contains none
    // of".
    const TCase cases[] = {
        {desc(TCondOp::coContains, QStringLiteral("SHELL"), {}, true), QStringLiteral("the description has a word starting with SHELL")},
        {desc(TCondOp::coContains, QStringLiteral("SHELL"), {QStringLiteral("CHEVRON")}), QStringLiteral("the description contains SHELL or CHEVRON")},
        {desc(TCondOp::coNotContains, QStringLiteral("A")), QStringLiteral("the description does not contain A")},
        {desc(TCondOp::coNotContains, QStringLiteral("A"), {QStringLiteral("B"), QStringLiteral("C")}), QStringLiteral("the description contains none of A, B or C")},
        {desc(TCondOp::coStarts, QStringLiteral("POS")), QStringLiteral("the description starts with POS")},
        {desc(TCondOp::coEnds, QStringLiteral("FEE")), QStringLiteral("the description ends with FEE")},
        {desc(TCondOp::coEquals, QStringLiteral("RENT")), QStringLiteral("the description is exactly RENT")},
        {desc(TCondOp::coWord, QStringLiteral("ATT")), QStringLiteral("the description has the word ATT")},
        {desc(TCondOp::coGt, QStringLiteral("X")), QStringLiteral("the description matches X")},
        {amount(TCondOp::coEq, "5"), QStringLiteral("the amount is $5.00")},
        {amount(TCondOp::coGt, "1234.5"), QStringLiteral("the amount is over $1,234.50")},
        {amount(TCondOp::coGte, "10"), QStringLiteral("the amount is $10.00 or more")},
        {amount(TCondOp::coLt, "10"), QStringLiteral("the amount is under $10.00")},
        {amount(TCondOp::coLte, "10"), QStringLiteral("the amount is $10.00 or less")},
        {amount(TCondOp::coBetween, "100", "50"), QStringLiteral("the amount is between $50.00 and $100.00")},
        {amount(TCondOp::coIs, "1"), QStringLiteral("the amount matches")},
        {MakeRuleCond(TCondField::cfDir, TCondOp::coIs, {}, {}, {}, true), QStringLiteral("money goes out")},
        {MakeRuleCond(TCondField::cfDir, TCondOp::coIs, {}, {}, {}, false), QStringLiteral("money comes in")},
        {MakeRuleCond(TCondField::cfBank, TCondOp::coContains, QStringLiteral(" 12 ")), QStringLiteral("the statement account contains 12")},
        {MakeRuleCond(TCondField::cfBank, TCondOp::coStarts, QStringLiteral("12")), QStringLiteral("the statement account is 12")},
        {MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, {}, {}, {}, true), QStringLiteral("it is a check")},
        {MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, {}, {}, {}, false), QStringLiteral("it is not a check")},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(DescribeCond(c.Cond), c.Text);
}

TEST_F(RuleWording, Rules)
{
    const TAdvRule r = Parsed(QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL","alt":["CHEVRON"]}],)"
                                             R"("if":[{"f":"amount","op":"gt","v":100}],"then":{"acc":"Auto Expense"},"else":{"acc":"Meals"}})"));
    ASSERT_TRUE(r.Valid);
    EXPECT_EQ(DescribeAdvRule(r), QStringLiteral(
        "When the description contains SHELL or CHEVRON: if the amount is over $100.00, post to Auto Expense, otherwise post to Meals."));

    TAdvRule noElse = r;
    // Without an otherwise action a failed test hands the line on, and the sentence has to say so.
    // This is the same fall-through that the matcher performs.
    noElse.ElseA = TRuleAction();
    EXPECT_TRUE(DescribeAdvRule(noElse).endsWith(QStringLiteral(", otherwise check the other rules.")));

    const TAdvRule split = Parsed(QStringLiteral(R"({"match":"any","when":[{"f":"dir","v":"out"},{"f":"check"}],)"
                                                 R"("then":{"acc":"Rent","split":[{"acc":"Utilities","pct":12.5},{"acc":"Repairs","amt":40}]}})"));
    // The keys are upper-cased account names, so Rent is found under RENT. Utilities has no entry
    // and is worded without a type.
    const TAcctTypeCaptions types = {{QStringLiteral("RENT"), QStringLiteral("Expense")},
                                     {QStringLiteral("REPAIRS"), QStringLiteral("Other Expense")}};
    EXPECT_EQ(DescribeAdvRule(split, types), QStringLiteral(
        "When money goes out or it is a check, post to Rent (Expense), 12.5% to Utilities, $40.00 to Repairs (Other Expense)."));
}

TEST(KeywordTexts, KeywordAsWritten)
{
    const QStringList descs = {QStringLiteral("POS 1234"), QStringLiteral("Payment to Amazon Mktp"),
                               QStringLiteral("AMAZON again")};
    // The last argument is the highest index searched, and a value past the end of the list does
    // no harm. Here the descriptions at 1 and 2 both hold the word, and the spelling of the
    // earlier one is returned. When nothing is found the keyword itself comes back.
    EXPECT_EQ(KeywordAsWritten(QStringLiteral(" amazon "), descs, 2), QStringLiteral("Amazon"));
    EXPECT_EQ(KeywordAsWritten(QStringLiteral("amazon"), descs, 0), QStringLiteral("amazon"));   // beyond the range
    EXPECT_EQ(KeywordAsWritten(QStringLiteral("mazo"), descs, 5), QStringLiteral("mazo"));       // inside a word
    EXPECT_EQ(KeywordAsWritten(QStringLiteral("zzz"), descs, 2), QStringLiteral("zzz"));
    // A description whose upper-casing changes its length is skipped.
    EXPECT_EQ(KeywordAsWritten(QStringLiteral("GROSS"), {QString::fromUtf16(u"Straße gross")}, 0),
              QStringLiteral("GROSS"));
    EXPECT_EQ(KeywordAsWritten(QStringLiteral("GROSS"), {QStringLiteral("Strasse gross")}, 0),
              QStringLiteral("gross"));
}

TEST(KeywordTexts, FindMonthInKeyword)
{
    struct TCase { const char *Keyword; const char *Month; };
    // The place of the month decides. It counts at the end of the keyword or before PAYMENT, but
    // not at the start or before FEE. A year after it hides the month in "ACME MAY 2024", yet not
    // after THRU. The month must be a whole word, so MAYFAIR gives nothing, and the result is in
    // upper case without the dot of "Sept."
    const TCase cases[] = {
        {"RENT FOR JAN", "JAN"}, {"ACME MARCH", "MARCH"}, {"MARCH RENT", ""},
        {"ACME MAY PAYMENT", "MAY"}, {"OFFICE JAN FEE", ""}, {"dues for Sept.", "SEPT"},
        {"ACME  MAY", "MAY"}, {"ACME MAY 2024", ""}, {"RENT THRU DECEMBER 2024", "DECEMBER"},
        {"ACME MAYFAIR", ""}, {"", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FindMonthInKeyword(QString::fromLatin1(c.Keyword)), QString::fromLatin1(c.Month)) << c.Keyword;
}

TEST(KeywordTexts, FindUnprintedChars)
{
    QString chars;
    // An accented letter, a free-standing acute accent and a tab all count as printable, so
    // nothing is collected.
    EXPECT_FALSE(FindUnprintedChars(QString::fromUtf16(u"CAFÉ O\u00B4NEIL\tX"), chars));
    EXPECT_TRUE(chars.isEmpty());
    EXPECT_TRUE(FindUnprintedChars(QString::fromUtf16(u"A\u20ACB\u2020C\u20ACD\u0001\uFFFD"), chars));
    // Characters are listed in the order in which they first appear, each one once: the euro sign
    // occurs twice in the text and once in the result.
    EXPECT_EQ(chars, QString::fromUtf16(u"\u20AC\u2020\u0001\uFFFD"));
}

} // namespace
