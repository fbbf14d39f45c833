// The card after a save or delete in the advanced rule editor (cases, chips, wording, facts) and
// the warning about workstations on older versions (stations, statuses, bodies, asked once).

#include "rules/uAdvRuleDone.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleDef.h"

#include <gtest/gtest.h>

namespace {

// Checks the wording shown after an advanced rule is saved or deleted, and the question asked when
// some workstations run an older Tavrel. Shell builds a plain keyword rule, Outcome wraps a rule
// into the result of an edit, and the card tests compare the finished card or sentence with
// literal text. Those tests work on plain values alone. The workstation test depends on an answer
// remembered between calls, so it resets that memory before its first question and again at its
// end.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

TAdvRule Shell(const QStringList &alts = {})
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL"));
    for (const QString &alt : alts)
        AddCondAlt(rule.WhenC[0], alt);
    rule.ThenA.Account = QStringLiteral("Fuel");
    rule.ThenA.Present = true;
    rule.ThenA.NoEntity = true;
    return rule;
}

// Seed gets the same rule as Rule, so the two never differ in these outcomes. ConvertIDs is filled
// only together with a table name, which is where rows=31,32 in the expected facts comes from.
TAdvRuleOutcome Outcome(int done, const TAdvRule &rule, bool asKeyword, qint64 advId = 0, const QString &convert = {})
{
    TAdvRuleOutcome o;
    o.Done = done;
    o.Rule = rule;
    o.Seed = rule;
    o.AsKeyword = asKeyword;
    o.Ms = 42;
    o.ClientID = 4;
    o.ClientName = QStringLiteral("Acme Bakery");
    o.AdvID = advId;
    o.ConvertTable = convert;
    if (!convert.isEmpty())
        o.ConvertIDs = {31, 32};
    return o;
}

} // namespace

TEST(AdvRuleDone, CasesTitlesAndEvents)
{
    TAdvRule tested = Shell();
    tested.IfC = {MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString(), Money("100"))};
    struct TCase { TAdvRuleOutcome Outcome; const char *Title; const char *Event; const char *Change; const char *Icon; };
    // Done 2 gives the delete card even with an AdvID of 12. For Done 1 the change depends on
    // where the rule was and where it went: AdvID 12 saved as keyword shrinks, a convert table
    // saved as advanced grows, the same kind at both ends updates, and neither an id nor a table
    // means new.
    const TCase cases[] = {
        {Outcome(2, Shell(), false, 12), "Rule deleted", "advanced rule removed", "delete", "TVTRASH"},
        {Outcome(1, tested, false, 0, QStringLiteral("TV_DEBIT_RULES")), "Rule changed", "rule became an advanced rule", "grow", "TVDONE"},
        {Outcome(1, Shell(), true, 12), "Rule changed", "rule went back to keyword rules", "shrink", "TVDONE"},
        {Outcome(1, Shell(), true, 0, QStringLiteral("TV_DEBIT_RULES")), "Rule changed", "rule updated", "update", "TVDONE"},
        {Outcome(1, Shell(), true), "Rule saved", "rule saved", "new", "TVDONE"},
        {Outcome(1, tested, false), "Advanced rule saved", "advanced rule saved", "new", "TVDONE"},
        {Outcome(1, tested, false, 12), "Rule changed", "advanced rule updated", "update", "TVDONE"},
    };
    for (const TCase &c : cases) {
        const TAdvRuleDoneCard card = AdvRuleDoneCard(c.Outcome);
        EXPECT_EQ(card.Title, QString::fromLatin1(c.Title)) << c.Event;
        EXPECT_EQ(card.EventText, QString::fromLatin1(c.Event));
        EXPECT_EQ(card.ChangeWord, QString::fromLatin1(c.Change));
        EXPECT_EQ(card.Icon, QString::fromLatin1(c.Icon));
        // The delete card is the one without a box heading; every save case must have one.
        EXPECT_EQ(card.BoxHeading.isEmpty(), c.Outcome.Done == 2) << c.Event;
    }
    const TAdvRuleDoneCard grown = AdvRuleDoneCard(cases[1].Outcome);
    EXPECT_TRUE(grown.Body.startsWith(QStringLiteral("You added a condition to the rule SHELL.")));
    EXPECT_EQ(grown.Note, QStringLiteral("To undo this, open the Rules window. Click History, then click Undo."));
    // rule=0 is the AdvID left at its default, since this rule came from keyword rows 31 and 32.
    EXPECT_EQ(grown.Facts, QStringLiteral("client=4 Acme Bakery; side=debit; kind=advanced; grow; rule=0; rows=31,32; keyword=SHELL; "
                                          "spellings=SHELL; account=Fuel; vendor=; changed=grow; where=editor; ms=42"));
}

TEST(AdvRuleDone, ChipsOfAKeywordRuleWithTwoSpellings)
{
    const TAdvRuleDoneCard card = AdvRuleDoneCard(Outcome(1, Shell({QStringLiteral("SHELL OIL")}), true));
    // Each chip is a label and a value joined by a bar. The second spelling gets its own chip
    // right after the keyword, and the list comparison also fixes the order.
    EXPECT_EQ(card.Chips, (QStringList{QStringLiteral("Keyword|SHELL"), QStringLiteral("Also spelled|SHELL OIL"),
                                       QStringLiteral("Account|Fuel"), QStringLiteral("Client|Acme Bakery")}));
    EXPECT_TRUE(card.Facts.contains(QStringLiteral("kind=keyword; new;")));
}

TEST(AdvRuleDone, WordingOfARule)
{
    TAdvRule rule = Shell();
    rule.IfC = {MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString(), Money("100"))};
    rule.ElseA.Present = true;
    rule.ElseA.Account = QStringLiteral("Travel");
    // The If condition joins the keyword in the first sentence, with 100 written as $100.00; ElseA
    // supplies the second sentence.
    EXPECT_EQ(DescribeRuleForCard(rule),
              QStringLiteral("When the description has SHELL and the amount is over $100.00, Tavrel posts the line to Fuel. "
                             "If not, Tavrel posts the line to Travel."));
    TRuleAction action;
    action.Account = QStringLiteral("Food");
    action.Entity = QStringLiteral("Cafe");
    // The flag picks the number that counts: true reads 25 as a percentage, false uses the $10
    // amount.
    action.Splits = {TSplitLine{QStringLiteral("Meals"), {}, true, 25, {}}, TSplitLine{QStringLiteral("Tips"), {}, false, 0, Money("10")}};
    EXPECT_EQ(DescribeActionForCard(action, TRuleSide::rsDebit),
              QStringLiteral("Tavrel posts the line to Food with the vendor Cafe. Tavrel puts 25% of the amount in Meals. "
                             "Tavrel puts $10.00 of the amount in Tips."));
}

TEST(OlderStations, StatusesBodiesAndAskingOnce)
{
    ResetOlderStationsForTests();
    const QList<TStationVer> both = {TStationVer{QStringLiteral("WS3"), QStringLiteral("2.26.10.30"), {}},
                                     TStationVer{QStringLiteral("WS7"), QString(), {}}};
    // True means the rule has more than one spelling. WS3 then uses only the first one; WS7 has no
    // version text, so it is listed as older than 2.26.9 and skips the rule.
    TOlderStationsQuestion q = OlderStationsQuestionForRule(both, true);
    ASSERT_TRUE(q.Ask);
    EXPECT_EQ(q.Details, QStringLiteral("Workstation WS3:  Tavrel 2.26.10.30  ·  first spelling only\r\n"
                                        "Workstation WS7:  Tavrel older than 2.26.9  ·  skips the rule"));
    EXPECT_TRUE(q.Body.contains(QStringLiteral("or use the rule for its first spelling only")));
    q = OlderStationsQuestionForRule({both[0]}, true);
    EXPECT_TRUE(q.Body.startsWith(QStringLiteral("Until they update, those computers use this rule for its first spelling only.")));
    q = OlderStationsQuestionForRule({both[1]}, false);
    EXPECT_TRUE(q.Body.startsWith(QStringLiteral("Until they update, those computers skip this rule")));
    EXPECT_EQ(OlderStationLine(both[0], QStringLiteral("ANN, BOB")), QStringLiteral("Workstation WS3 (ANN, BOB):  Tavrel 2.26.10.30"));

    // Saved without spellings: a rule with spellings asks again; saved with them: nothing more.
    NoteOlderStationsAnswer(true, false, false);
    EXPECT_FALSE(OlderStationsQuestionForRule(both, false).Ask);
    EXPECT_TRUE(OlderStationsQuestionForRule(both, true).Ask);
    NoteOlderStationsAnswer(true, true, false);
    EXPECT_FALSE(OlderStationsQuestionForRule(both, true).Ask);
    // The answer given for a rule also silences the general question.
    EXPECT_FALSE(OlderStationsQuestion(both).Ask);
    NoteOlderStationsAnswer(false, false, true);   // the general warning writes a Cancel back
    // The Cancel replaces the earlier yes, so the question comes back.
    EXPECT_TRUE(OlderStationsQuestion(both).Ask);
    // The remembered answer outlives this test body, and a later test in the same process would
    // start with it.
    ResetOlderStationsForTests();
}
