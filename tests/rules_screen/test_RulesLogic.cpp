// The rules window's decisions without a window: which rows a search shows (contains and exact
// mode), the count line, the grid's column fitting and fit signature, the spellings counts of the
// grid badges, and the texts of the change notes, the deletion cards and their log facts.
#include "rules_screen/uRules.h"
#include "rules_screen/uRulesLogic.h"

#include "platform/uLocale.h"
#include "platform/uMemTable.h"

#include <gtest/gtest.h>

namespace {

// The note texts put this control character before and after each value they set apart, so it must
// occur in pairs around a keyword, account or count.
const QChar kB(1);

// A debit-rule table with a few rows: id, client, name, keyword, account, vendor.
std::unique_ptr<TMemTable> DebitRules(const QList<QStringList> &rows)
{
    // Each row needs six cells in the order of the comment above, since they are read by index.
    // The two numbers are given as text and converted here.
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    t->AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    t->AddField(QStringLiteral("WORD"), ftString, 80);
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    // The fields have to be defined before this call, and rows can be appended only after it.
    t->CreateDataSet();
    for (const QStringList &r : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("ID")).SetAsInteger(r[0].toInt());
        t->FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(r[1].toInt());
        t->FieldByName(QStringLiteral("RULE_NAME")).SetAsString(r[2]);
        t->FieldByName(QStringLiteral("WORD")).SetAsString(r[3]);
        t->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(r[4]);
        t->FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(r[5]);
        t->Post();
    }
    // The caller owns the table. Its cursor stands on the row appended last, so a test that reads
    // a particular row has to move there first.
    return t;
}

// RuleRowPasses judges the row under the cursor and gets the search already in capitals, so this
// loop does both jobs. It leaves the cursor at the end of the table.
QStringList Passing(TMemTable &t, const QString &text, bool exact)
{
    QStringList ids;
    for (t.First(); !t.Eof(); t.Next())
        if (RuleRowPasses(t, text.toUpper(), exact))
            ids << t.FieldByName(QStringLiteral("ID")).AsString();
    return ids;
}

TEST(RulesSearch, ContainsInAnyTextColumnAndExactWholeValues)
{
    // Client 7 is on every row, so the search for "7" would find all four if number columns
    // counted. "Office Supplies" in row 1 and "Office" in row 3 separate the contains search from
    // the exact one.
    auto t = DebitRules({{"1", "7", "Amazon", "AMZN MKTP", "Office Supplies", ""},
                         {"2", "7", "Fuel", "SHELL", "Auto", "amazon fuel co"},
                         {"3", "7", "Office", "STAPLES", "Office", ""},
                         {"4", "7", "Rent", "LANDLORD", "Rent", ""}});
    const struct
    {
        const char *Text;
        bool Exact;
        QStringList Ids;
        const char *Why;
    } cases[] = {
        {"amazon", false, {"1", "2"}, "name and vendor, any letter case"},
        {"", false, {"1", "2", "3", "4"}, "an empty search shows every row"},
        {"office", true, {"3"}, "a fix for Office: not Office Supplies"},
        {"office", false, {"1", "3"}, "the same text as a contains search"},
        {"zzz", false, {}, "no match"},
        {"7", false, {}, "number columns do not count"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Passing(*t, QString::fromLatin1(c.Text), c.Exact), c.Ids) << c.Why;

    // The first text is the one searched exactly, the second what the box holds now. The same text
    // in other letters keeps exact mode with the original spelling; a different text returns
    // empty, which ends it.
    EXPECT_EQ(ExactTextAfter(QStringLiteral("Office"), QStringLiteral("OFFICE")), QStringLiteral("Office"));
    EXPECT_EQ(ExactTextAfter(QStringLiteral("Office"), QStringLiteral("Offices")), QString()) << "one more letter: contains";
}

TEST(RulesCountLine, RowsShownTotalsAdvancedAndNoMatch)
{
    const QString dot = QStringLiteral("  \u00B7  ");
    // Without a search the line shows the total and a hint, which says customer on page 1 and
    // vendor on page 2. The red "no rules match" needs both counts at zero: with one advanced rule
    // found, the line says "0 of 40 rules" in the normal search colour.
    const struct
    {
        int Page;
        bool Searching;
        int Total, Shown, Advanced;
        QString Text;
        const char *Colour;
    } cases[] = {
        {2, false, 1, 1, 0, QStringLiteral("1 rule") + dot + QStringLiteral("type to filter by name, keyword, account or vendor"), "#707070"},
        {1, false, 12, 12, 0, QStringLiteral("12 rules") + dot + QStringLiteral("type to filter by name, keyword, account or customer"), "#707070"},
        {2, true, 40, 5, 0, QStringLiteral("5 of 40 rules"), "#002DA5"},
        {2, true, 40, 0, 0, QStringLiteral("no rules match"), "#C82020"},
        {2, true, 40, 0, 1, QStringLiteral("0 of 40 rules") + dot + QStringLiteral("1 advanced rule"), "#002DA5"},
        {0, true, 40, 3, 4, QStringLiteral("3 of 40 rules") + dot + QStringLiteral("4 advanced rules"), "#002DA5"},
    };
    for (const auto &c : cases) {
        const TCountLine line = RuleCountLine(c.Page, c.Searching, c.Total, c.Shown, c.Advanced);
        EXPECT_EQ(line.Text, c.Text);
        EXPECT_EQ(line.Colour, QString::fromLatin1(c.Colour)) << qPrintable(c.Text);
    }
}

TEST(RulesGridFit, FirstColumnTakesTheRestAtLeast220)
{
    // The first width is what the others leave: 1045 - 260 - 300 - 220 = 265. At 1000 with a last
    // column of 400 only 40 are left, 180 short of 220, so the last column drops from 400 to 220.
    // At 900 it would have to give up 280 and fall to 120, so it stays at 400 and the columns
    // together are wider than the grid.
    const struct
    {
        QList<int> Widths;
        int Client;
        QList<int> Fitted;
        const char *Why;
    } cases[] = {
        {{100, 260, 300, 220}, 1045, {265, 260, 300, 220}, "the rest of the width"},
        {{100, 260, 300, 220}, 900, {220, 260, 300, 220}, "less than 220 left, last column keeps only 220"},
        {{100, 260, 300, 400}, 1000, {220, 260, 300, 220}, "the last column gives up the difference"},
        {{100, 260, 300, 400}, 900, {220, 260, 300, 400}, "it would keep only 120: it keeps its width"},
        {{100}, 900, {100}, "one column: nothing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitRuleColumnWidths(c.Widths, c.Client), c.Fitted) << c.Why;
    // The last number enters the signature only when the flag before it is true; otherwise a
    // change of it does not alter the signature.
    EXPECT_EQ(GridFitSignature(1047, 302, true, 40), QStringLiteral("1047x302/40"));
    EXPECT_EQ(GridFitSignature(1047, 302, false, 40), QStringLiteral("1047x302"));
}

TEST(RulesGridBadges, SpellingsCountedPerRuleOfOneClient)
{
    // Rows 1 to 3 are one rule with three keywords, since the keyword is not part of the key and
    // letter case is ignored. Row 4 belongs to another client, and row 5 has a vendor and so is a
    // rule of its own.
    auto t = DebitRules({{"1", "7", "Amazon", "AMZN", "Office", ""},
                         {"2", "7", "Amazon", "AMAZON MKTP", "Office", ""},
                         {"3", "7", "amazon", "AMZ*", "office", ""},
                         {"4", "8", "Amazon", "AMZN", "Office", ""},
                         {"5", "7", "Amazon", "AMZ PRIME", "Office", "Prime Co"}});
    // The filter leaves just row 5 visible, so a count that respected it would miss the three
    // Amazon rows.
    t->SetFilter(QStringLiteral("ID = 5"));
    t->SetFiltered(true);
    const QHash<quint64, int> counts = BuildSpellingCounts(*t, 7);
    // The key is looked up with stray blanks and other letter case, so the hash has to trim and
    // fold its parts just as the count did.
    EXPECT_EQ(counts.value(RuleKeyHash(u" amazon", u"OFFICE ", {}, {})), 3)
        << "the screen's filter does not hide rows from the count; another client's row does not count";
    EXPECT_EQ(counts.value(RuleKeyHash(u"Amazon", u"Office", u"Prime Co", {})), 1);
    // The same two texts as name and account, or as name and vendor, must not give one hash, or
    // two different rules would share a count.
    EXPECT_NE(RuleKeyHash(u"Amazon", u"Office", {}, {}), RuleKeyHash(u"Amazon", {}, u"Office", {})) << "the parts stay apart";
    // Folding has to cover accented letters too, not just A to Z.
    EXPECT_EQ(RuleKeyHash(u"Café", u"x", {}, {}), RuleKeyHash(u"CAFÉ", u"X", {}, {}));
    // The badge counts the other spellings, one less than the rows: 3 gives "+2", and a single row
    // gives no badge.
    EXPECT_EQ(SpellingBadge(3), QStringLiteral("+2"));
    EXPECT_EQ(SpellingBadge(1), QString());
    const QHash<quint64, int> none = BuildSpellingCounts(*t, 99);
    ASSERT_EQ(none.size(), 1) << "a marker keeps the cache from being rebuilt for every cell";
    // The default of -1 tells a missing entry from the marker, whose key and count are both 0.
    EXPECT_EQ(none.value(0, -1), 0);
}

// An edit saved (one row), carried (the rule's other rows) or cancelled moves the counts the way a
// new count of the table would; what the counts cannot follow empties them.
TEST(RulesGridBadges, EditsMoveTheCountsWithoutAWalk)
{
    auto t = DebitRules({{"1", "7", "Amazon", "AMZN", "Office", ""},
                         {"2", "7", "Amazon", "AMAZON MKTP", "Office", ""},
                         {"3", "7", "Amazon", "AMZ*", "Office", ""},
                         {"4", "7", "Shell", "SHELL", "Fuel", ""}});
    QHash<quint64, int> counts = BuildSpellingCounts(*t, 7);
    t->First();
    // The old key has to be read before the edit; after Post the row gives the new one only.
    const TRuleKey was = CurrentRuleKey(*t);
    t->Edit();
    t->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Supplies"));
    t->Post();
    // One row moves, so Amazon with Office falls from 3 to 2 and Amazon with Supplies starts at 1.
    // Comparing the whole map with a fresh count also catches entries that should not have
    // changed.
    ASSERT_TRUE(MoveSpellingCount(counts, 7, was, CurrentRuleKey(*t)));
    EXPECT_EQ(counts, BuildSpellingCounts(*t, 7)) << "the saved row";
    for (const char *id : {"2", "3"}) {   // the carry moves the other two rows
        ASSERT_TRUE(t->Locate(QStringLiteral("ID"), QString::fromLatin1(id).toInt()));
        t->Edit();
        t->FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Supplies"));
        t->Post();
    }
    // CurrentRuleKey reads the row under the cursor, which Locate left on row 3. Rows 1 to 3 carry
    // the same new key by now.
    t->First();
    // The last argument is the number of rows moved: Supplies goes from 1 to 3 and Office from 2
    // to 0. The Office entry has to disappear instead of staying at 0, as a fresh count has no row
    // that would create it.
    ASSERT_TRUE(MoveSpellingCount(counts, 7, was, CurrentRuleKey(*t), 2));
    EXPECT_EQ(counts, BuildSpellingCounts(*t, 7)) << "the carried rows";
    // Old and new key are equal, so the move succeeds and the counts stay as they are.
    EXPECT_TRUE(MoveSpellingCount(counts, 7, CurrentRuleKey(*t), CurrentRuleKey(*t))) << "a cancelled edit";
    EXPECT_EQ(counts, BuildSpellingCounts(*t, 7));

    QHash<quint64, int> other = counts;
    EXPECT_FALSE(MoveSpellingCount(other, 8, was, CurrentRuleKey(*t))) << "counts of another client";
    EXPECT_FALSE(MoveSpellingCount(other, 7, was, CurrentRuleKey(*t))) << "the old key is no longer counted";
    // An empty map has nothing to move, so it is refused as well. A client without rules does not
    // look like this, because its count holds the marker.
    QHash<quint64, int> empty;
    EXPECT_FALSE(MoveSpellingCount(empty, 7, CurrentRuleKey(*t), was));
}

TEST(RulesNotes, SavedAndChangedRules)
{
    // The four values are keyword, account, party and rule name, in that order. The party is a
    // customer on page 1 and a vendor on page 2.
    const TRuleValues none;
    TSavedRuleNote note = SavedRuleNote(1, true, none, {QStringLiteral("ACME"), QStringLiteral("Sales"), {}, QStringLiteral("ACME")});
    EXPECT_EQ(note.Title, QStringLiteral("Rule saved"));
    EXPECT_EQ(note.Line, QStringLiteral("Lines with ") + kB + "ACME" + kB + " now go to " + kB + "Sales" + kB + ".");
    EXPECT_EQ(note.Message, QStringLiteral("rule saved"));
    // The facts take the changed list from the note, so the log and the note cannot disagree. An
    // empty customer keeps its key with nothing after it.
    EXPECT_EQ(SavedRuleFacts(1, true, 31, {QStringLiteral("ACME"), QStringLiteral("Sales"), {}, QStringLiteral("ACME")}, note.Changed, 12),
              QStringLiteral("kind=keyword; new; rule=31; keyword=ACME; account=Sales; customer=; changed=new; where=rules_window; ms=12"));
    EXPECT_EQ(RuleLogPrefix(1, 7, QStringLiteral("Blue Fern")), QStringLiteral("client=7 Blue Fern; side=credit; "));

    const TRuleValues old{QStringLiteral("SHELL"), QStringLiteral("Auto"), QStringLiteral("Shell Oil"), QStringLiteral("Fuel")};
    // Each case is compared with the old values. "AUTO" for "Auto" differs in letter case alone
    // and counts as no change, so the note uses the "Rule saved" form and adds the vendor. On page
    // 0 the party is called the name, so clearing it while renaming the rule from Fuel to Gas
    // yields "name,name".
    const struct
    {
        int Page;
        TRuleValues Now;
        QString Title, Line, Changed;
    } cases[] = {
        {2, {QStringLiteral("SHELL"), QStringLiteral("Fuel"), QStringLiteral("Shell Oil"), QStringLiteral("Fuel")}, QStringLiteral("Rule changed"),
         kB + QStringLiteral("SHELL") + kB + ": The account is now " + kB + "Fuel" + kB + ".", QStringLiteral("account")},
        {2, {QStringLiteral("SHELL"), QStringLiteral("AUTO"), QStringLiteral("Shell Oil"), QStringLiteral("Fuel")}, QStringLiteral("Rule saved"),
         QStringLiteral("Lines with ") + kB + "SHELL" + kB + " now go to " + kB + "AUTO" + kB + ". Vendor: " + kB + "Shell Oil" + kB + ".",
         QStringLiteral("none")},
        {2, {QStringLiteral("SHELL"), QStringLiteral("Auto"), {}, QStringLiteral("Fuel")}, QStringLiteral("Rule changed"),
         kB + QStringLiteral("SHELL") + kB + ": The rule has no vendor now.", QStringLiteral("vendor")},
        {0, {QStringLiteral("SHELL"), QStringLiteral("Auto"), {}, QStringLiteral("Gas")}, QStringLiteral("Rule changed"),
         kB + QStringLiteral("SHELL") + kB + ": The rule has no name now. The rule name is now " + kB + "Gas" + kB + ".",
         QStringLiteral("name,name")},
    };
    for (const auto &c : cases) {
        note = SavedRuleNote(c.Page, false, old, c.Now);
        EXPECT_EQ(note.Title, c.Title);
        EXPECT_EQ(note.Line, c.Line);
        EXPECT_EQ(note.Changed, c.Changed);
        // The short message depends on the rule not being new; it says "updated" even where
        // nothing changed and the title is "Rule saved".
        EXPECT_EQ(note.Message, QStringLiteral("rule updated"));
    }
}

TEST(RulesNotes, DeletionTexts)
{
    // The card counts all spellings, the keyword included, and lists them. The paragraph about
    // removing a single spelling belongs to this form only.
    EXPECT_EQ(DeleteRuleBody({QStringLiteral("AMZN"), QStringLiteral("AMAZON"), QStringLiteral("AMZ*")}),
              QStringLiteral("The rule and its 3 spellings (AMZN, AMAZON, AMZ*) will be removed for this client.\r\n\r\nThe History "
                             "tab keeps a copy: Undo brings it back.\r\n\r\nTo remove only one spelling, use the x on its chip "
                             "beside the keyword."));
    // Without a list of spellings the text speaks of the keyword match and leaves out the hint
    // about the chips.
    EXPECT_EQ(DeleteRuleBody({}), QStringLiteral("The rule and its keyword match will be removed for this client.\r\n\r\nThe "
                                                 "History tab keeps a copy: Undo brings it back."));
    // The count includes the named keyword, so 3 means two others. With 2 the single other one is
    // named without a number, and with 1 the sentence has no part about spellings.
    EXPECT_EQ(DeletedRuleLine(QStringLiteral("AMZN"), 3),
              QStringLiteral("The rule ") + kB + "AMZN" + kB + " and its 2 other spellings are deleted.");
    EXPECT_EQ(DeletedRuleLine(QStringLiteral("AMZN"), 2), QStringLiteral("The rule ") + kB + "AMZN" + kB + " and its other spelling are deleted.");
    EXPECT_EQ(DeletedRuleLine(QStringLiteral("AMZN"), 1),
              QStringLiteral("The rule ") + kB + "AMZN" + kB + " is deleted. Tavrel does not use it now.");
    // All deleted rows are logged with their IDs and their spellings in the same order, while
    // rule= names the one the user deleted.
    EXPECT_EQ(DeletedRuleFacts(4, {{4, QStringLiteral("AMZN")}, {9, QStringLiteral("AMAZON")}, {12, QStringLiteral("AMZ*")}},
                               QStringLiteral("AMZN"), QStringLiteral("Office"), {}),
              QStringLiteral("kind=keyword; delete; rule=4; rows=4,9,12; keyword=AMZN; spellings=AMZN, AMAZON, AMZ*; "
                             "account=Office; party=; changed=removed; where=rules_window"));
    // With no row list, rows= falls back to the rule's own ID and the spellings part is omitted.
    EXPECT_EQ(DeletedRuleFacts(4, {}, QStringLiteral("AMZN"), QStringLiteral("Office"), QStringLiteral("Amazon")),
              QStringLiteral("kind=keyword; delete; rule=4; rows=4; keyword=AMZN; account=Office; party=Amazon; "
                             "changed=removed; where=rules_window"));
    EXPECT_EQ(DeletedAllLine(1, QStringLiteral("Blue Fern")),
              kB + QStringLiteral("1 rule") + kB + " of " + kB + "Blue Fern" + kB + " is deleted from this tab.");
    EXPECT_EQ(DeletedAllLine(5, QStringLiteral("Blue Fern")),
              kB + QStringLiteral("5 rules") + kB + " of " + kB + "Blue Fern" + kB + " are deleted from this tab.");
    // The typed keyword is trimmed before it is quoted, and the other rule is named with its
    // account so that the user can find it.
    EXPECT_EQ(KeywordClashLine(QStringLiteral(" AMZ "), QStringLiteral("AMZN"), QStringLiteral("Office")),
              QStringLiteral("The keyword ") + kB + "AMZ" + kB + " overlaps the rule " + kB + "AMZN" + kB
                  + " (Office). Use a different keyword. The rule is not saved yet.");
    EXPECT_EQ(CarriedCaption(2), QStringLiteral("OTHER SPELLINGS OF THIS RULE  \u00B7  2 UPDATED WITH IT"));
}

TEST(RulesNotes, SpellingChanges)
{
    // The codes are 1 for added, 2 for deleted and 3 for joined. Count affects the text of a join
    // only, where it also decides between "rule is" and "rules are"; Removed is true for code 2
    // alone.
    struct TCase
    {
        int Change;
        int Count;
        const char *Title;
        QString Line;
        const char *Message;
        bool Removed;
    };
    const QString rule = kB + QStringLiteral("COMCAST") + kB;
    const QList<TCase> cases = {
        {1, 1, "Spelling added", QStringLiteral("Lines with ") + kB + "CMCST" + kB + " now use the rule " + rule + ".", "spelling added", false},
        {2, 1, "Spelling deleted", QStringLiteral("Lines with ") + kB + "CMCST" + kB + " do not use the rule " + rule + " now.",
         "spelling removed", true},
        {3, 1, "Rules joined", kB + QStringLiteral("1 rule") + kB + " is now part of the rule " + rule + ".", "rules combined", false},
        {3, 4, "Rules joined", kB + QStringLiteral("4 rules") + kB + " are now part of the rule " + rule + ".", "rules combined", false},
    };
    for (const TCase &c : cases) {
        const std::optional<TSpellingNote> note = SpellingChangeNote(c.Change, QStringLiteral("CMCST"), QStringLiteral("COMCAST"), c.Count);
        // The note is optional and is dereferenced below, so the test has to stop here when there
        // is none.
        ASSERT_TRUE(note) << c.Title;
        EXPECT_EQ(note->Title, QLatin1String(c.Title));
        EXPECT_EQ(note->Line, c.Line) << c.Title;
        EXPECT_EQ(note->Message, QLatin1String(c.Message));
        EXPECT_EQ(note->Removed, c.Removed) << c.Title;
    }
    EXPECT_FALSE(SpellingChangeNote(0, QStringLiteral("CMCST"), QStringLiteral("COMCAST"), 1)) << "a pending word is no change";
    // The spelling contains "%1", which QString::arg would take for a place to fill. It has to
    // come through unchanged, so text typed by the user must not end up in a pattern that is
    // filled again.
    EXPECT_EQ(SpellingChangeFacts(7, QStringLiteral("COMCAST"), QStringLiteral("50%1 OFF"), 1, QStringLiteral("Utilities")),
              QStringLiteral("kind=keyword; update; rule=7; keyword=COMCAST; spelling=50%1 OFF; combined=1; account=Utilities; "
                             "changed=spellings; where=rules_window; ms=0"));
}

} // namespace

TEST(RuleLineClip, TheLineAsTheRulesWindowFindsItOnTheClipboard)
{
    // The formats are pinned by hand here. The checks are EXPECTs, which do not leave the test, so
    // the Reset at the end is reached after a failed comparison; an ASSERT in between could skip
    // it and leave US formats for later tests.
    TLocaleService::PinForTests(TPinnedLocale::US);
    EXPECT_EQ(RuleLineClipText(QStringLiteral("SQUARE INC DEPOSIT"), Currency::FromText(u"1250")),
              QStringLiteral("SQUARE INC DEPOSIT | Amount: $1,250.00"));
    // The minus sign stands before the currency sign, and the third decimal is rounded: 4.855
    // becomes 4.86.
    EXPECT_EQ(RuleLineClipText(QStringLiteral("STARBUCKS #1123"), Currency::FromText(u"-4.855")),
              QStringLiteral("STARBUCKS #1123 | Amount: -$4.86"));
    TLocaleService::Reset();
}
