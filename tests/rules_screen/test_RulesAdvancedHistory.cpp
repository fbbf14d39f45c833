// The History tab without a window: rows of entries as the service sends them, what an undo brings
// back in both tenses, the skip reasons, the session outcome, and marked text as card HTML.
#include "rules_screen/uRulesAdvancedHistory.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A literal that fails to parse gives an empty object, not an error, so a typo in a case shows up
// as wrong text in the comparison.
THistoryEntry Entry(const char *json)
{
    return HistoryEntryFromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Marked text with the marks spelled out, for readable expectations.
QString Spelled(QString text)
{
    // Bold and grey use the same mark to open and to close, so a bold word reads *RENT* and a grey
    // run ends in the ~ that began it. The indent mark stands once, at the start of its line.
    text.replace(kMarkBold, QStringLiteral("*"));
    text.replace(kMarkGrey, QStringLiteral("~"));
    text.replace(kMarkIndent, QStringLiteral(">"));
    return text;
}

TEST(RulesHistory, RowsAsTheGridShowsThem)
{
    const struct
    {
        // The cases cover uneven input: WS and ID come as numbers or as text, the table name in
        // either letter case, and a time that is no date is shown as it came. Without a user name
        // the second cell is just the workstation. Accounts that differ only in case still get the
        // arrow here, and a null account leaves the cell empty.
        const char *Json;
        QStringList Cells;
    } cases[] = {
        {R"({"ID":5,"AT_TIME":"2026-03-04T09:07:00Z","USERNAME":"ann","WS":3,"ACTION":"D","TABLE_NAME":"tv_adv_rules",
             "OLD_WORD":"RENT","OLD_ACCOUNT":"Rent"})",
         {QStringLiteral("03/04/2026 09:07"), QStringLiteral("ann (ws 3)"), QStringLiteral("Removed"),
          QStringLiteral("Advanced rule:  RENT"), QStringLiteral("Rent")}},
        {R"({"ID":"6","AT_TIME":"yesterday","WS":"2","ACTION":"Xfer","UNDONE_BY":"9","TABLE_NAME":"TV_RULES",
             "OLD_WORD":"A","NEW_WORD":"B","OLD_ACCOUNT":"Fuel","NEW_ACCOUNT":"fuel"})",
         {QStringLiteral("yesterday"), QStringLiteral("(ws 2)"), QStringLiteral("Xfer  (undone)"),
          QStringLiteral("Journal rule:  B"), QString::fromUtf8("Fuel  \u2192  fuel")}},
        {R"({"ACTION":"update","TABLE_NAME":"TV_DEBIT_RULES","NEW_WORD":"X","NEW_ACCOUNT":null})",
         {QString(), QString(), QStringLiteral("Changed"), QStringLiteral("Debit rule:  X"), QString()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HistoryRowCells(Entry(c.Json)), c.Cells) << c.Json;
    // An ID that is not a number reads as 0. The second value is 2^53 + 1, which a double cannot
    // hold exactly, so the check asks for a positive ID and not for its exact digits.
    EXPECT_EQ(Entry(R"({"ID":"x"})").ID, 0);
    EXPECT_EQ(Entry(R"({"ID":9007199254740993})").ID > 0, true);
}

TEST(RulesHistory, WhatAnUndoBringsBack)
{
    // The key is in capitals, yet the first case finds it from the account " Rent ", so the lookup
    // must ignore outer spaces and letter case.
    const THistoryTypes types{{QStringLiteral("RENT"), QStringLiteral("Expense")}};
    const struct
    {
        const char *Json;
        const char *Will;
        // Null where the past tense is not checked for that case.
        const char *Done;
    } cases[] = {
        {R"({"ACTION":"D","TABLE_NAME":"TV_ADV_RULES","OLD_WORD":" RENT ","OLD_ACCOUNT":" Rent "})",
         "*RENT* comes back\n>Advanced rule \u00B7 Rent~ \u00B7 Expense~", "*RENT* is back\n>Advanced rule \u00B7 Rent~ \u00B7 Expense~"},
        {R"({"ACTION":"I","TABLE_NAME":"TV_DEPOSIT_RULES","NEW_RULE_NAME":"Sales"})", "*Sales* is removed\n>Deposit rule",
         "*Sales* was removed\n>Deposit rule"},
        {R"({"ACTION":"U","OLD_WORD":"A","NEW_WORD":"A","OLD_ACCOUNT":"Fuel","NEW_ACCOUNT":"Car"})",
         "*A* goes back\n>Journal rule \u00B7 Fuel again", "*A* is back as before\n>Journal rule \u00B7 Fuel again"},
        {R"({"ACTION":"U","OLD_WORD":"a","NEW_WORD":"B","OLD_ACCOUNT":"Fuel","NEW_ACCOUNT":"FUEL"})",
         "*B* goes back\n>Journal rule \u00B7 keyword a again", nullptr},
        {R"({"ACTION":"U","OLD_WORD":"B","NEW_WORD":"b","OLD_PRIORITY":"10","NEW_PRIORITY":"20"})",
         "*b* goes back\n>Journal rule \u00B7 its old place in the order", nullptr},
        {R"({"ACTION":"X","NEW_WORD":"Q"})", "*Q*\n>Journal rule", nullptr},
    };
    // In the U cases the second line names what differs, ignoring letter case: Fuel to Car gives
    // "Fuel again", a to B with Fuel and FUEL gives "keyword a again", and B to b with priority 10
    // to 20 gives the old place in the order. An entry without a table name counts as a journal
    // rule.
    for (const auto &c : cases) {
        const THistoryEntry e = Entry(c.Json);
        EXPECT_EQ(Spelled(HistoryUndoText(e, false, types)), QString::fromUtf8(c.Will)) << c.Json;
        if (c.Done) {
            EXPECT_EQ(Spelled(HistoryUndoText(e, true, types)), QString::fromUtf8(c.Done)) << c.Json;
        }
    }

    // NEW_DEF is itself JSON held in a string, hence the escaped quotes; its "first" flag is what
    // adds the third line below.
    const THistoryEntry first = Entry(R"({"ACTION":"I","TABLE_NAME":"TV_ADV_RULES","NEW_WORD":"FUEL",
                                          "NEW_DEF":"{\"first\":true}"})");
    EXPECT_EQ(Spelled(HistoryWillText(first)),
              QString::fromUtf8("\u2022  *FUEL* is removed\n>Advanced rule\n>It is not used first any more"));
    EXPECT_EQ(HistoryFirstRuleLine(first, true), QStringLiteral("It is not used first now"));
    // The success line takes just the first line of the undo text and drops its marks.
    EXPECT_EQ(HistorySuccessLine(HistoryUndoText(Entry(R"({"ACTION":"D","OLD_WORD":"RENT"})"), true)),
              QString::fromUtf8("\u2714  Undone: RENT is back. The undo is listed at the top."));
}

TEST(RulesHistory, SkipReasons)
{
    // Reasons match in any letter case, and one that is not known falls back to the general
    // sentence.
    const struct
    {
        const char *Why;
        const char *Words;
    } cases[] = {
        {"changed since", "someone changed it after the session"},
        {"Removed Since", "it was removed after the session"},
        {"already removed", "it was removed after the session"},
        {"its number is in use again", "another rule took its place"},
        {"disk full", "Tavrel could not put it back"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HistorySkipWords(QString::fromLatin1(c.Why)), QString::fromLatin1(c.Words));
    // For a single undo the wording refers to "this change", where the list of a session says "the
    // session".
    EXPECT_EQ(HistorySkippedOneText(QStringLiteral("removed since")),
              QStringLiteral("Tavrel did not undo this change, because it was removed after this change.\r\n"
                             "To change the rule, open its tab and edit it there."));
}

TEST(RulesHistory, SessionOutcome)
{
    const QList<THistoryEntry> pending{Entry(R"({"ID":1,"ACTION":"U","NEW_WORD":"RENT","OLD_ACCOUNT":"Rent",
                                                "NEW_ACCOUNT":"Lease"})"),
                                       Entry(R"({"ID":2,"ACTION":"D","OLD_WORD":"FUEL"})")};
    // Entry 2 is named in the skipped list, so it goes under "Left as they are" with its reason;
    // entry 1 is not, so it is told as done.
    const THistorySessionResult mostly = HistorySessionResult(pending, 1, {{2, QStringLiteral("changed since")}}, 1);
    EXPECT_EQ(mostly.Title, QStringLiteral("Session undone, mostly"));
    EXPECT_EQ(mostly.Subtitle, QStringLiteral("1 change was put back"));
    EXPECT_EQ(Spelled(mostly.Details),
              QString::fromUtf8("\u2022  *RENT* is back as before\n>Journal rule \u00B7 Rent again\n\nLeft as they are:\n"
                                "\u2022  *FUEL* stays as it is\n>Journal rule, someone changed it after the session"));
    EXPECT_EQ(mostly.Text, QStringLiteral("Tavrel put back what it could.\r\n1 change stayed as it was, because its rule "
                                          "changed after the session.\r\nThe list says what and why."));

    // With no entries to describe, the details fall back to the count as a sentence.
    const THistorySessionResult whole = HistorySessionResult({}, 3, {}, 0);
    EXPECT_EQ(whole.Title, QStringLiteral("Session undone"));
    EXPECT_EQ(whole.Subtitle, QStringLiteral("3 changes were put back"));
    EXPECT_EQ(whole.Details, QStringLiteral("3 changes were put back."));
    EXPECT_EQ(HistorySessionQuestionSubtitle(0), QString());
    EXPECT_EQ(HistorySessionQuestionSubtitle(1), QStringLiteral("1 change goes back"));
    EXPECT_EQ(HistorySessionQuestionSubtitle(4), QStringLiteral("4 changes go back"));
    // 17 is the length of "3 recent changes.", so the rest of the line is left unchecked.
    EXPECT_EQ(HistoryInfoLine(3).left(17), QStringLiteral("3 recent changes."));
}

TEST(RulesHistory, MarkedTextAsCardHtml)
{
    const QString marked = QString(kMarkBold) + QStringLiteral("A&B") + kMarkBold + QStringLiteral(" x <y>\r\n")
                           + kMarkIndent + QStringLiteral("Rent") + kMarkGrey + QStringLiteral(" z") + kMarkGrey;
    // Special characters become numeric references, and the carriage return and line feed together
    // give one break. A space right after a tag becomes a non-breaking one, while the space
    // between x and the bracket stays plain. The indent mark becomes five non-breaking spaces.
    EXPECT_EQ(MarkedTextToHtml(marked),
              QStringLiteral("<font color=\"#262626\"><b>A&#38;B</b>&nbsp;x &#60;y&#62;<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                             "Rent<font color=\"#707070\">&nbsp;z</font></font>"));
    // The text is cut at the line feed, so the carriage return before it stays in the result.
    EXPECT_EQ(HistoryPlainFirstLine(marked), QStringLiteral("A&B x <y>\r"));
}

} // namespace
