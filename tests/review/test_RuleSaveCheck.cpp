// The check after a quick rule was saved, without a window: the rows counted, the review event's
// details, and the result cards ("Rule saved" with spellings not saved, "This line did not get the
// rule" with each way to fix it).

#include "review/uRuleSaveCheck.h"

#include "platform/uMemTable.h"

#include <gtest/gtest.h>

namespace {

// A saved keyword rule for a debit line, with values chosen for the edge cases below. Each test
// changes its own copy.
TRuleSaveFacts Facts()
{
    TRuleSaveFacts f;
    f.RuleID = 41;
    f.Side = TRuleSide::rsDebit;
    f.ClientID = 7;
    // The blanks around the keyword are intended: the event details and the cards must show SHELL
    // without them.
    f.Keyword = QStringLiteral(" SHELL ");
    f.Account = QStringLiteral("Auto:Fuel");
    f.Party = QStringLiteral("Shell Oil");
    // The three spellings are treated differently on the card: the first is the keyword itself,
    // the last is also in NotSaved, so just "shel" is left for the "Also spelled" chip.
    f.Words = {QStringLiteral("SHELL"), QStringLiteral("shel"), QStringLiteral("SHEL OIL")};
    f.NotSaved = QStringLiteral("SHEL OIL");
    f.RowIDs = QStringLiteral("41,42");
    return f;
}

// The rows to count come from the first source that has any: the saved row IDs, then the rule ID,
// then the rule the line took. So 41 and 42 win over the line's 9, and an advanced save without an
// ID of its own falls back to the line's -12.
TEST(RuleSaveCheck, RowsAndLines)
{
    TRuleSaveFacts f = Facts();
    EXPECT_EQ(RowsToCount(f, QStringLiteral("9")), QStringList({QStringLiteral("41"), QStringLiteral("42")}));
    f.RowIDs.clear();
    EXPECT_EQ(RowsToCount(f, {}), QStringList({QStringLiteral("41")}));
    f.Advanced = true;
    f.RuleID = 0;
    EXPECT_EQ(RowsToCount(f, QStringLiteral("-12")), QStringList({QStringLiteral("-12")}));
    EXPECT_TRUE(RowsToCount(f, {}).isEmpty());

    TMemTable lines;
    lines.AddField(QStringLiteral("Rule_ID"), ftString, 20);
    lines.CreateDataSet();
    // The IDs are compared whole and trimmed: "41" and " 42 " count, while "-41" and "410" do not,
    // though both contain 41. That gives 2.
    for (const char *id : {"41", " 42 ", "-41", "", "410"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("Rule_ID")).SetAsString(QString::fromLatin1(id));
        lines.Post();
    }
    // A record in the middle, so the check below would notice if the count left the cursor at the
    // start or the end of the table.
    lines.SetRecNo(3);
    EXPECT_EQ(CountLinesWithRules(lines, {QStringLiteral("41"), QStringLiteral("42")}), 2);
    EXPECT_EQ(lines.RecNo(), 3);
    // With no rules to look for the count is 0, even though one line has an empty Rule_ID.
    EXPECT_EQ(CountLinesWithRules(lines, {}), 0);
    // The first line still has rule 41, so the 0 below comes from the table's edit state, not from
    // its rows. Cancel ends the edit afterwards.
    lines.Edit();
    EXPECT_EQ(CountLinesWithRules(lines, {QStringLiteral("41")}), 0);   // not browsing
    lines.Cancel();
}

TEST(RuleSaveCheck, EventDetails)
{
    TRuleSaveFacts f = Facts();
    // The error text has semicolons of its own, the same sign that separates the details. It is
    // expected at the very end, after the fields with a fixed form.
    f.SpellErrors = QStringLiteral("SHEL OIL: EDatabaseError: refused; ");
    TRuleSaveOutcome o;
    o.ClientName = QStringLiteral("Blue Fern Cafe");
    o.LinesNow = 3;
    o.LineRule = QStringLiteral("41");
    o.Ms = 250;
    EXPECT_EQ(RuleSaveEventDetails(f, o),
              QStringLiteral("client=7 Blue Fern Cafe; side=debit; kind=keyword; new; rule=41; rows=41,42; keyword=SHELL; "
                             "account=Auto:Fuel; vendor=Shell Oil; spellings_not_saved=SHEL OIL; lines_now=3; this_line=41; "
                             "checked_twice=false; ms=250; spelling_errors=SHEL OIL: EDatabaseError: refused; "));
    f.SpellErrors.clear();
    f.EditMode = true;
    // A deposit rule is reported as side=credit, and its party is named customer where a debit
    // rule has vendor.
    f.Side = TRuleSide::rsDeposit;
    o.CheckedTwice = true;
    o.ProblemText = QStringLiteral("Tavrel could not read the advanced rules.");
    // Expected as the second half of check_problem=False/True; the first half is a flag left at
    // its default. With the spelling errors cleared, their field is gone and this one ends the
    // text.
    o.AdvFailed = true;
    EXPECT_TRUE(RuleSaveEventDetails(f, o).contains(QStringLiteral("; side=credit; kind=keyword; update; ")));
    EXPECT_TRUE(RuleSaveEventDetails(f, o).endsWith(QStringLiteral("; customer=Shell Oil; spellings_not_saved=SHEL OIL; lines_now=3; "
                                                                   "this_line=41; checked_twice=true; ms=250; check_problem=False/True")));
    // An advanced save has no rule ID and no rows of its own: the rows are the rule its line took.
    f.Advanced = true;
    f.RuleID = 0;
    f.RowIDs.clear();
    o.LineRule = QStringLiteral("-57");
    EXPECT_TRUE(RuleSaveEventDetails(f, o).contains(QStringLiteral("; kind=advanced; update; rule=0; rows=-57; keyword=SHELL; ")))
        << RuleSaveEventDetails(f, o).toStdString();
}

// The saved card is checked first, with one spelling refused; then the same facts are turned into
// an edited rule that missed its line. The steps share f and o, so their order matters.
TEST(RuleSaveCheck, Cards)
{
    TRuleSaveFacts f = Facts();
    TRuleSaveOutcome o;
    o.ClientName = QStringLiteral("Blue Fern Cafe");
    o.LinesNow = 1;
    const TRuleSaveCard saved = RuleSavedCard(f, o);
    EXPECT_EQ(saved.Title, QStringLiteral("Rule saved"));
    EXPECT_EQ(saved.Body, QStringLiteral("Your rule is saved. 1 line on this statement now uses this rule. From now on, every "
                                         "line with the keyword SHELL goes to the account Auto:Fuel."));
    // Each chip is a label and a value joined by "|". The refused spelling is not among them, as
    // it has its own box on the card.
    EXPECT_EQ(saved.Chips, QStringList({QStringLiteral("Keyword|SHELL"), QStringLiteral("Also spelled|shel"),
                                        QStringLiteral("Account|Auto:Fuel"), QStringLiteral("Vendor|Shell Oil"),
                                        QStringLiteral("Client|Blue Fern Cafe")}));
    EXPECT_EQ(saved.BoxCaption, QStringLiteral("Spellings not saved"));
    EXPECT_EQ(saved.BoxText, QStringLiteral("SHEL OIL"));
    EXPECT_TRUE(saved.Foot.startsWith(QStringLiteral("Another rule of this client already uses these words")));

    // Without refused spellings the foot is just the advice on how to fix it, which lets the cases
    // compare it whole. EditMode turns "saved" into "updated" in the body.
    f.NotSaved.clear();
    f.EditMode = true;
    // "Edit the rule" changes the rule for the lines that have it now: the advice says so.
    const struct
    {
        const char *Name;
        // With 0 there is no rule row to edit: the foot sends the user to the Rules window, one
        // button is left instead of two, and other lines with the rule are not mentioned.
        qint64 RuleID;
        const char *Suggestion;
        // Lines that have the rule now: 0 adds no warning, 1 gives "Another line" and 3 gives "3
        // other lines".
        int LinesNow;
        QString Foot;
        int Buttons;
    } missed[] = {
        {"suggestion", 41, "GUSTO", 0, QStringLiteral("How to fix it: click Edit the rule and use a word from this line, for example GUSTO."), 2},
        {"none", 41, "", 0, QStringLiteral("How to fix it: click Edit the rule and use a word from this line."), 2},
        {"no rule row", 0, "GUSTO", 0, QStringLiteral("How to fix it: open the Rules window (Ctrl+R) and check the rule."), 1},
        {"another line has the rule", 41, "GUSTO", 1,
         QStringLiteral("How to fix it: click Edit the rule and use a word from this line, for example GUSTO. Another line "
                        "of this statement uses this rule now: editing the rule changes it for that line too."), 2},
        {"other lines have the rule", 41, "", 3,
         QStringLiteral("How to fix it: click Edit the rule and use a word from this line. 3 other lines of this statement "
                        "use this rule now: editing the rule changes it for them too."), 2},
        {"no rule row to edit", 0, "GUSTO", 2, QStringLiteral("How to fix it: open the Rules window (Ctrl+R) and check the rule."), 1},
    };
    for (const auto &c : missed) {
        f.RuleID = c.RuleID;
        o.LinesNow = c.LinesNow;
        const TRuleSaveCard card = RuleMissedCard(f, o, QStringLiteral("why"), QString::fromLatin1(c.Suggestion));
        EXPECT_EQ(card.Title, QStringLiteral("This line did not get the rule")) << c.Name;
        EXPECT_EQ(card.Foot, c.Foot) << c.Name;
        EXPECT_EQ(card.Buttons.size(), c.Buttons) << c.Name;
        EXPECT_EQ(card.Body, QStringLiteral("Your rule is updated. But this line does not have the keyword SHELL, so the rule "
                                            "does not work on this line.")) << c.Name;
        EXPECT_EQ(card.BoxCaption, QStringLiteral("Why")) << c.Name;
    }
    // RuleID is still 0 from the last case, so the advice is again the Rules window. The body of
    // an advanced rule does not speak of a missing keyword.
    f.Advanced = true;
    f.NotSaved = QStringLiteral("AB");
    o.ProblemText = QStringLiteral("Problem.");
    const TRuleSaveCard adv = RuleMissedCard(f, o, RuleMissedFallbackWhy(true), {});
    EXPECT_EQ(adv.Body, QStringLiteral("Your rule is updated. But the rule does not work on this line."));
    // The foot is built in a fixed order with an empty line between the parts: the fix, the
    // problem of the check, then the spellings not saved.
    EXPECT_EQ(adv.Foot, QStringLiteral("How to fix it: open the Rules window (Ctrl+R) and check the rule.\r\n\r\nProblem.\r\n\r\n"
                                       "These spellings were not saved: AB. Another rule already uses them."));
}

} // namespace
