// "Use it first" without a window: the plan (who takes the line, the chosen rule as an advanced rule,
// its priority, the preview on a copy of the rule set), the card's texts, the request, the service's
// answer and the log facts; and the states and texts of the rules-that-fit dialog.

#include "RuleTables.h"

#include "rules/uCheckWords.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleFirst.h"
#include "rules/uRuleFitRows.h"

#include "platform/uLocale.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The text goes through Latin-1, so amounts here must be written in plain characters such as
// "-10.00".
Currency Money(const char *text) { return Currency::FromText(QString::fromLatin1(text)); }
// Every line costs -10.00 unless a test says otherwise, so the fits in these tests depend on the
// description, not the amount.
TRuleTxn Line(const QString &desc, const char *total = "-10.00") { return TRuleTxn{desc, Money(total), false, {}}; }

const TRuleSide Debit = TRuleSide::rsDebit;
// Fits the same AMAZON lines as keyword rule 31 but posts them to Office Supplies instead of
// Books. That conflict is what most tests of the fixture plan around.
const QString Online = QStringLiteral(
    R"({"when":[{"f":"desc","op":"contains","v":"AMAZON"}],"then":{"acc":"Office Supplies"}})");
const QString Fuel = QStringLiteral(R"({"when":[{"f":"desc","op":"contains","v":"SHELL"}],"then":{"acc":"Fuel"}})");

class RuleFirst : public ::testing::Test
{
protected:
    // Builds one conflict that the tests then vary: an AMAZON line that keyword rule 31 fits,
    // while advanced rule 7 fits it too and wins. Tests change FAsk or FSources before they call
    // PlanRuleFirst.
    void SetUp() override
    {
        ResetCheckWordsForTests();
        // The expected texts hold amounts such as -$10.00, so the locale must not depend on the
        // machine that runs the test.
        TLocaleService::PinForTests(TPinnedLocale::US);
        // Rows 31 and 32 are two spellings that post to the same account, and ReadKeyword below
        // returns them as one rule. Row 40 overlaps advanced rule 8 on SHELL OIL lines.
        const auto kw = KeywordTable(Debit, {{31, QStringLiteral("AMAZON"), QStringLiteral("Books")},
                                             {32, QStringLiteral("AMZN MKTP"), QStringLiteral("Books")},
                                             {40, QStringLiteral("SHELL OIL"), QStringLiteral("Auto")}});
        FRules.LoadKeyword(Debit, kw.get());
        // Rule 7 has priority 20 and rule 8 has 10; the lower number is checked earlier. Rule 8
        // has no name, so texts about it have to fall back on its word SHELL.
        const auto adv = AdvancedTable({{7, 1, QStringLiteral("D"), 20, Online, QStringLiteral("Online purchases")},
                                        {8, 1, QStringLiteral("D"), 10, Fuel, QString(), QStringLiteral("SHELL")}});
        FRules.LoadAdvanced(adv.get(), 1);
        FAsk.ClientID = 1;
        FAsk.ClientName = QStringLiteral("Acme Bakery");
        FAsk.Side = Debit;
        // FAsk keeps a pointer, not a copy, so the rule set must outlive each PlanRuleFirst call.
        // FRules is a member of the same fixture and does.
        FAsk.Rules = &FRules;
        FAsk.Entry = TFirstEntry::feQuickRule;
        FAsk.ChosenKind = TRuleKind::rkKeyword;
        FAsk.ChosenID = 31;
        FAsk.Line = Line(QStringLiteral("AMAZON.COM ORDER 1"));
        for (const char *d : {"AMAZON.COM ORDER 1", "AMZN MKTP US 2", "AMAZON WEB SERVICES", "SHELL 4", "AMAZON 5",
                              "AMAZON 6"})
            FAsk.Lines << Line(QString::fromLatin1(d));
        // Stands in for reading the stored keyword rule. It knows rule 31 alone and returns false
        // for other ids, which NothingToDo uses with id 99.
        FSources.ReadKeyword = [](TRuleSide, qint64, qint64 id, TFirstKeyword &kw) {
            if (id != 31)
                return false;
            // The spellings and the row ids are parallel lists: AMAZON is row 31 and AMZN MKTP is
            // row 32. A plan that converts the rule has to take over both.
            kw = {QStringLiteral("Amazon"), QStringLiteral("Books"), QString(),
                  {QStringLiteral("AMAZON"), QStringLiteral("AMZN MKTP")}, {31, 32}};
            return true;
        };
        // 30 comes after both loaded rules (10 and 20). A converted rule simply appended there,
        // with nothing moved, would still be checked after rule 7 and lose the line.
        FSources.NextPriority = [](qint64, TRuleSide) { return 30; };
        // The account name is in capitals here, while the rule says Books. The previews still show
        // "Books  ·  Expense", so the type is found regardless of case.
        FSources.AccountTypes = [] { return QStringList{QStringLiteral("BOOKS=Expense")}; };
    }
    // The pinned locale is set through a static call and would otherwise stay in force for tests
    // that run after this fixture.
    void TearDown() override { TLocaleService::Reset(); }

    TRuleSet FRules;
    TFirstAsk FAsk;
    TFirstSources FSources;
};

// Follows one plan through every later stage: the plan itself, the request built from it, the card
// and the log facts. Keyword rule 31 cannot win by priority, because advanced rules are checked
// before keyword rules, so it has to become an advanced rule.
TEST_F(RuleFirst, KeywordRuleLosingToAnAdvancedRuleIsConvertedAndPlacedBeforeIt)
{
    TFirstPlan plan;
    ASSERT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Ready);
    EXPECT_TRUE(plan.Converted);
    EXPECT_EQ(plan.Done.OtherWord, QStringLiteral("Online purchases"));
    EXPECT_TRUE(plan.Done.OtherIsAdv);
    EXPECT_EQ(plan.Done.Word, QStringLiteral("AMAZON"));
    EXPECT_EQ(plan.Done.Account, QStringLiteral("Books"));
    // Both rows go, not just the chosen 31, because the new advanced rule carries both spellings.
    EXPECT_EQ(plan.RemoveIDs, QList<qint64>({31, 32}));
    EXPECT_TRUE(plan.Rule.First);
    EXPECT_EQ(plan.Rule.Name, QStringLiteral("Amazon"));
    // Checked after rule 8 (10) and just before rule 7, which moves to make room.
    EXPECT_GT(plan.Rule.Priority, 10);
    // Rule 7 is the one rule that moves. Rule 8 at priority 10 does not stand in the way and keeps
    // its place.
    ASSERT_EQ(plan.Changes.size(), 1);
    EXPECT_EQ(plan.Changes[0].ID, 7);
    EXPECT_GT(plan.Changes[0].Priority, plan.Rule.Priority);
    // Lines 1, 3, 5 and 6 move from Office Supplies to Books; AMZN MKTP went to Books already.
    EXPECT_EQ(plan.Done.Changed, 4);
    // Four lines change but the plan holds three bullets; the card makes up the difference with
    // "and 1 more" below.
    ASSERT_EQ(plan.Bullets.size(), 3);
    // A bullet has two rows split by CR LF: the description, then the amount in the pinned locale
    // with the new account and its type.
    EXPECT_EQ(plan.Bullets[0], QStringLiteral("•  AMAZON.COM ORDER 1\r\n     -$10.00   →  Books  ·  Expense"));

    // The request carries the whole change at once: one row to add, two to remove and one to
    // change.
    const QJsonObject request = FirstRequest(FAsk, plan, QStringLiteral("M-1"), QStringLiteral("3"),
                                             QStringLiteral("kim"), QStringLiteral("2027-03-03T14:05:09"));
    EXPECT_EQ(request.value("title").toString(), QStringLiteral("Rule used first: AMAZON"));
    const QJsonObject row = request.value("add").toArray().at(0).toObject().value("row").toObject();
    EXPECT_EQ(row.value("ORIGIN").toString(), QStringLiteral("Q"));
    EXPECT_EQ(row.value("PRIORITY").toInt(), plan.Rule.Priority);
    // isNull() is false for a missing key, so this proves that ELSE_ACCOUNT is sent as an explicit
    // JSON null and not left out.
    EXPECT_TRUE(row.value("ELSE_ACCOUNT").isNull());
    // The definition is parsed back instead of compared as text, so the check does not depend on
    // how the JSON is laid out. The First mark and both spellings must survive the round trip
    // inside DEF.
    TAdvRule stored;
    ASSERT_TRUE(ParseRuleDef(row.value("DEF").toString(), stored));
    EXPECT_TRUE(stored.First);
    EXPECT_EQ(CondWords(stored.WhenC.first()), QStringList({QStringLiteral("AMAZON"), QStringLiteral("AMZN MKTP")}));
    // The removals follow the order of RemoveIDs, so the second item is row 32. They name the
    // keyword table of the debit side, while the added row is an advanced rule.
    const QJsonArray remove = request.value("remove").toArray();
    ASSERT_EQ(remove.size(), 2);
    EXPECT_EQ(remove.at(1).toObject().value("table").toString(), QStringLiteral("TV_DEBIT_RULES"));
    EXPECT_EQ(remove.at(1).toObject().value("id").toInteger(), 32);
    const QJsonArray change = request.value("change").toArray();
    ASSERT_EQ(change.size(), 1);
    EXPECT_EQ(change.at(0).toObject().value("id").toInteger(), 7);
    // The change sends PRIORITY and no other column, so moving rule 7 cannot overwrite the rest of
    // its row.
    EXPECT_EQ(change.at(0).toObject().value("row").toObject().keys(), QStringList({QStringLiteral("PRIORITY")}));

    // With the entry feQuickRule the card speaks of a rule just saved and offers to keep the other
    // rule first. The rules-that-fit entry in the next test gives a question and a Cancel button
    // instead.
    const TFirstCardText card = FirstCardText(FAsk, plan);
    EXPECT_EQ(card.Title, QStringLiteral("Your rule is saved"));
    EXPECT_EQ(card.Key, QStringLiteral("rule_first_new_rule"));
    // The second caption has 5 + 16 + 6 = 27 characters, within the 34 that FirstKeepCaption still
    // writes out in full.
    EXPECT_EQ(card.Buttons, QStringList({QStringLiteral("Use my new rule first"), QStringLiteral("Keep Online purchases first")}));
    EXPECT_TRUE(card.Body.startsWith(QStringLiteral("But this line still goes to Online purchases (Office Supplies).\r\n\r\n"
                                                    "Online purchases is an advanced rule that also fits this line, and "
                                                    "Tavrel checks advanced rules first.")));
    EXPECT_TRUE(card.Body.endsWith(QStringLiteral("Lines that fit only Online purchases keep going to Office Supplies.")));
    EXPECT_EQ(card.BoxCaption, QStringLiteral("Lines of this statement that change (4)"));
    // 4 changed lines less 3 bullets leaves 1.
    EXPECT_TRUE(card.BoxText.endsWith(QStringLiteral("\r\nand 1 more")));
    EXPECT_EQ(card.Chips.at(0), QStringLiteral("If you choose it|AMAZON|Posts to \u0001Books\u0001\u0002  ·  Expense\u0002|hi"));
    EXPECT_EQ(card.Chips.at(2), QStringLiteral("Also spelled|AMZN MKTP||plain"));
    EXPECT_EQ(card.Chips.at(3), QStringLiteral("Client|Acme Bakery||plain"));

    // The plan cannot know the id of a row that is not stored yet, so the test fills it in by
    // hand. FirstAddedID, tested below, reads such an id from the service's answer.
    plan.Done.AdvID = 77;
    const QString facts = FirstLogFacts(FAsk, plan, 12);
    // rule= is the new advanced rule, while from= and rows= name the keyword rows it replaces, so
    // the log links the old ids to the new one.
    EXPECT_TRUE(facts.startsWith(QStringLiteral("client=1 Acme Bakery; side=debit; kind=advanced; first; rule=77; "
                                                "from=keyword 31; rows=31,32; keyword=AMAZON; spellings=AMAZON,AMZN MKTP;")));
    // moved=1 matches the one entry in Changes, lines_changed=4 matches Done.Changed, and ms
    // repeats the 12 passed in.
    EXPECT_TRUE(facts.endsWith(QStringLiteral("; moved=1; lines_changed=4; changed=first; where=quick_rule; ms=12")));
}

// The opposite case: the chosen rule is already advanced, so nothing is converted, added or
// removed. The stored row is changed in place.
TEST_F(RuleFirst, AdvancedRuleLosingToAKeywordRuleKeepsItsPriority)
{
    FAsk.Entry = TFirstEntry::feRuleFits;
    FAsk.ChosenKind = TRuleKind::rkAdvanced;
    FAsk.ChosenID = 8;
    FAsk.Line = Line(QStringLiteral("SHELL OIL 0042"));
    // SHELL OIL is taken by advanced rule 8 itself: nothing to do.
    TFirstPlan plan;
    EXPECT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Nothing);

    // An advanced rule that is inactive in the set loses to the keyword rule; read again it is made first.
    TRuleSet keywordsOnly;
    const auto kw = KeywordTable(Debit, {{40, QStringLiteral("SHELL OIL"), QStringLiteral("Auto")}});
    keywordsOnly.LoadKeyword(Debit, kw.get());
    // keywordsOnly lives in this test body, so the pointer stays valid for the remaining plans.
    // Rule 8 is not in this set, and the plan must get it through ReadAdvanced.
    FAsk.Rules = &keywordsOnly;
    // The definition in Fuel holds just the condition and the account. The id, side, priority and
    // active state are not part of it and are set after the parse, as if read from the row's own
    // columns.
    FSources.ReadAdvanced = [](qint64 id, TAdvRule &rule) {
        const bool ok = ParseRuleDef(Fuel, rule);
        rule.ID = id;
        rule.Side = Debit;
        rule.Priority = 10;
        rule.Active = true;
        return ok;
    };
    ASSERT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Ready);
    EXPECT_FALSE(plan.Converted);
    // Advanced rules are checked before keyword rules anyway, so rule 8 needs no new place to beat
    // SHELL OIL and stays at 10.
    EXPECT_EQ(plan.Rule.Priority, 10);
    EXPECT_EQ(plan.Done.OtherWord, QStringLiteral("SHELL OIL"));
    // The empty arguments are the remaining request details; this part looks at the add, remove
    // and change lists alone.
    const QJsonObject request = FirstRequest(FAsk, plan, QStringLiteral("M-2"), {}, {}, {});
    EXPECT_FALSE(request.contains("add"));
    EXPECT_FALSE(request.contains("remove"));
    const QJsonArray change = request.value("change").toArray();
    ASSERT_EQ(change.size(), 1);
    // Unlike the moved rule in the test above, the chosen rule also sends DEF, because its First
    // mark is kept there. PRIORITY goes along with its old value.
    const QJsonObject changed = change.at(0).toObject().value("row").toObject();
    EXPECT_EQ(changed.value("PRIORITY").toInt(), 10);
    TAdvRule stored;
    ASSERT_TRUE(ParseRuleDef(changed.value("DEF").toString(), stored));
    EXPECT_TRUE(stored.First);

    const TFirstCardText card = FirstCardText(FAsk, plan);
    // The rule that was read has no name, so the title uses its word SHELL.
    EXPECT_EQ(card.Title, QStringLiteral("Use SHELL first?"));
    EXPECT_EQ(card.Body, QStringLiteral("When a line fits both rules, Tavrel will use this one.\r\n\r\nLines with only "
                                        "SHELL OIL keep going to Auto."));
    EXPECT_EQ(card.Buttons, QStringList({QStringLiteral("Use it first"), QStringLiteral("Cancel")}));

    // A failed read of an advanced rule gives Unreadable, not Nothing, so the caller can tell a
    // rule it could not load from a line that needs no change.
    FSources.ReadAdvanced = [](qint64, TAdvRule &) { return false; };
    EXPECT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Unreadable);
}

TEST_F(RuleFirst, NothingToDo)
{
    TFirstPlan plan;
    FAsk.Line = Line(QStringLiteral("COSTCO"));   // no rule takes it
    EXPECT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Nothing);
    // The line fits rule 31 again, so the missing rule id alone must stop the plan.
    FAsk.Line = Line(QStringLiteral("AMAZON"));
    FAsk.ChosenID = 0;
    EXPECT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Nothing);
    FAsk.ChosenID = 99;   // neither in the table nor in the set
    EXPECT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Nothing);
    // The id is valid again here, so this shows that a null rule set gives Nothing and is not
    // dereferenced.
    FAsk.Rules = nullptr;
    FAsk.ChosenID = 31;
    EXPECT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Nothing);
}

TEST_F(RuleFirst, NoLineChangesAndTheKeepCaption)
{
    // The plan is still Ready with no statement lines: whether the rule can be used first depends
    // on FAsk.Line, while FAsk.Lines feeds the preview and its count.
    FAsk.Lines.clear();
    TFirstPlan plan;
    ASSERT_EQ(PlanRuleFirst(FAsk, plan, FSources), TFirstPlanResult::Ready);
    const TFirstCardText card = FirstCardText(FAsk, plan);
    // With no changed line the box loses its caption, and the note says that the rule takes effect
    // on later statements.
    EXPECT_TRUE(card.BoxCaption.isEmpty());
    EXPECT_EQ(card.Note, QStringLiteral("No line of this statement changes its account now.\r\n\r\nTavrel uses the rule "
                                        "this way on the next statements.\r\n\r\nTo undo this later, open the Rules "
                                        "window, click History, then click Undo."));
    // The name is the part that varies: 5 + 23 + 6 = 34 characters still fit, while 24 letters
    // would make 35 and give the fixed caption instead.
    const QString word23(23, QLatin1Char('W'));
    EXPECT_EQ(FirstKeepCaption(word23), QStringLiteral("Keep ") + word23 + QStringLiteral(" first"));   // 34 characters
    EXPECT_EQ(FirstKeepCaption(QString(24, QLatin1Char('W'))), QStringLiteral("Keep it as it is"));
    EXPECT_EQ(FirstKeepCaption(QString(31, QLatin1Char('W'))), QStringLiteral("Keep it as it is"));
}

TEST(RuleFirstTexts, ShortDescriptionAndAnswer)
{
    // 80 characters, the keyword at character 40: head cut at a blank, " ... ", the tail from it.
    const QString desc = QStringLiteral("POS PURCHASE NONPIN 4471 TERM 0042 REF ACMEHARDWARE SUPPLY CO SEATTLE WA 98101XX");
    // Guards the sample itself. If an edit shifts the text, these two lines fail first, before the
    // cut positions below become misleading.
    ASSERT_EQ(desc.size(), 80);
    ASSERT_EQ(desc.indexOf(QStringLiteral("ACMEHARDWARE")), 39);
    // The keyword is given in small letters and still found. The result is 19 characters of head,
    // 5 for " ... ", 33 of tail and 3 dots: 60 in all. The tail ends after WA instead of breaking
    // the number that follows.
    EXPECT_EQ(FirstShortDescription(desc, {QStringLiteral("acmehardware")}),
              QStringLiteral("POS PURCHASE NONPIN ... ACMEHARDWARE SUPPLY CO SEATTLE WA..."));
    // NONPIN starts at index 13 and is visible in a plain cut, so the middle is not dropped: 61
    // characters plus three dots make 64.
    EXPECT_EQ(FirstShortDescription(desc, {QStringLiteral("NONPIN")}), desc.left(61) + QStringLiteral("..."));
    // A short text is trimmed and gets no dots, and an empty keyword list is allowed.
    EXPECT_EQ(FirstShortDescription(QStringLiteral("  SHORT  "), {}), QStringLiteral("SHORT"));

    // The answer mixes in items that must not count: a table name in small letters, another table
    // and a bare number. The third item names the right table but has id 0, so the id comes from
    // its row, which gives 12.
    const QJsonObject answer = QJsonDocument::fromJson(
        R"({"added":[{"table":"tv_adv_rules","id":5},{"table":"TV_RULES","id":9},{"table":"TV_ADV_RULES","id":0,"row":{"ID":12}},7]})")
                                   .object();
    EXPECT_EQ(FirstAddedID(answer), 12);
    // 0 means that the answer named no added rule.
    EXPECT_EQ(FirstAddedID(QJsonObject()), 0);
}

// ---------------------------------------------------------------------------------------------
// The rules that fit a line

TRuleFitRow Row(TRuleKind kind, const char *word, const char *account, bool wins, bool passes = true,
                bool inside = false)
{
    // Fields not set here, such as Fit.RuleName, Fit.UsedElse and LinesHere, keep their defaults;
    // tests that need them set them on the returned row.
    TRuleFitRow row;
    row.Fit.Kind = kind;
    row.Fit.Word = QString::fromLatin1(word);
    row.Fit.Account = QString::fromLatin1(account);
    row.Fit.Wins = wins;
    row.Fit.Passes = passes;
    row.Fit.Inside = inside;
    return row;
}

// The state of each row is worked out from the whole list, because a row is compared with the
// account in use. The chip, the band and the help line are then derived from those states.
TEST(RuleFits, StatesAndTexts)
{
    const TRuleKind kw = TRuleKind::rkKeyword;
    // One row for each state, in the order expected below. " fuel " must equal "Fuel", so blanks
    // at the ends and case do not matter. The third and fourth rows also differ from Fuel, but
    // being inside another word or failing the test takes precedence.
    const QList<TRuleFitRow> rows = {Row(kw, "SHELL", "Fuel", true), Row(kw, "SHELL OIL", " fuel ", false),
                                     Row(kw, "HELL", "Other", false, true, true),
                                     Row(TRuleKind::rkAdvanced, "SHELL", "", false, false),
                                     Row(kw, "OIL", "Auto", false)};
    EXPECT_EQ(FitStates(rows), QList<TFitState>({TFitState::fsUsed, TFitState::fsSame, TFitState::fsInside,
                                                 TFitState::fsTestFails, TFitState::fsDifferent}));
    // Of the four rows that do not win, OIL to Auto is the one counted. The inside and failed-test
    // rows are not treated as disagreement.
    EXPECT_EQ(FitsAgreementChip(FitStates(rows)), QStringLiteral("1 says something else"));
    EXPECT_TRUE(FitsTallBand(FitStates(rows)));
    EXPECT_EQ(FitsHelpLine(FitStates(rows)), QStringLiteral("Tavrel uses the rule at the top. To use another rule for "
                                                            "this line, click Use this rule first on it."));
    // The offer is made for the rows with the states same and different. The winner needs none,
    // and a rule that sits inside another word or fails its test gets none.
    const QList<bool> offers = {FitOffersFirst(rows[0]), FitOffersFirst(rows[1]), FitOffersFirst(rows[2]),
                                FitOffersFirst(rows[3]), FitOffersFirst(rows[4])};
    EXPECT_EQ(offers, QList<bool>({false, true, false, false, true}));
    // This row has no account to show, so the text gives the reason instead.
    EXPECT_EQ(FitAccountText(rows[3], {}), QStringLiteral("its test does not pass here, so the line goes on"));
    // A copy, so that the marked otherwise account does not change rows[0], which is used again
    // below.
    TRuleFitRow otherwise = rows[0];
    otherwise.Fit.UsedElse = true;
    EXPECT_EQ(FitAccountText(otherwise, {QStringLiteral("FUEL=Expense")}), QStringLiteral("Fuel (Expense), its otherwise account"));

    const QList<TRuleFitRow> one = {rows[0]};
    EXPECT_EQ(FitsSummaryTitle(1), QStringLiteral("One rule fits this line"));
    // With a single rule there is nothing to agree with, so the chip is empty rather than "They
    // all agree".
    EXPECT_EQ(FitsAgreementChip(FitStates(one)), QString());
    EXPECT_EQ(FitsHelpLine(FitStates(one)), QStringLiteral("Double-click the rule, or click Edit, to change it."));
    EXPECT_EQ(FitsAgreementChip(FitStates({rows[0], rows[1]})), QStringLiteral("They all agree"));
    EXPECT_EQ(FitsSummaryTitle(2), QStringLiteral("2 rules fit this line"));

    // Without a winner the first row's account is the one in use.
    const QList<TRuleFitRow> noWinner = {Row(kw, "A", "Fuel", false), Row(kw, "B", "Auto", false), Row(kw, "C", "Meals", false)};
    EXPECT_EQ(FitAccountInUse(noWinner), QStringLiteral("Fuel"));
    // Fuel is the account in use, so A does not count against itself; B and C do, which gives 2
    // and the plural "say".
    EXPECT_EQ(FitsAgreementChip(FitStates(noWinner)), QStringLiteral("2 say something else"));
    EXPECT_EQ(FitLinesText(1), QStringLiteral("1 line here"));
    EXPECT_EQ(FitLinesText(4), QStringLiteral("4 lines here"));
    // Without a rule name the row is called by its word, trimmed; once a name is set, it takes
    // precedence over the word.
    TRuleFitRow advanced = Row(TRuleKind::rkAdvanced, " SHELL ", "Fuel", false);
    EXPECT_EQ(FitRowName(advanced), QStringLiteral("SHELL"));
    advanced.Fit.RuleName = QStringLiteral("Big fuel");
    EXPECT_EQ(FitRowName(advanced), QStringLiteral("Big fuel"));
}

// Uses the loaded rule set instead of hand-made rows, so both the order of the rules and the line
// counts come from real matching.
TEST_F(RuleFirst, FitRowsCountTheLinesEachRuleFits)
{
    // Rule 8 and the keywords AMZN MKTP and SHELL OIL do not fit this line, which leaves rules 7
    // and 31.
    const QList<TRuleFitRow> rows = RuleFitRows(FRules, Debit, Line(QStringLiteral("AMAZON 5")), FAsk.Lines);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Fit.RuleID, 7);   // the advanced rule wins
    EXPECT_EQ(rows[0].LinesHere, 4);    // AMAZON anywhere: lines 1, 3, 5, 6
    EXPECT_EQ(rows[1].Fit.RuleID, 31);
    EXPECT_EQ(rows[1].LinesHere, 4);    // AMAZON at a word start: the same lines
    // This spelling does not contain AMAZON, so advanced rule 7 drops out and row 32 is the one
    // fit. The statement has one such line.
    const QList<TRuleFitRow> amzn = RuleFitRows(FRules, Debit, Line(QStringLiteral("AMZN MKTP US 2")), FAsk.Lines);
    ASSERT_EQ(amzn.size(), 1);
    EXPECT_EQ(amzn[0].Fit.RuleID, 32);
    EXPECT_EQ(amzn[0].LinesHere, 1);
}

} // namespace
