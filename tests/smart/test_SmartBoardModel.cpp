// The board's list without widgets: tabs and counts, the list kept while ticks move the counts,
// tick-all and its note, the header tick box, the search over every list and the stable sort, the
// footer and the apply button's caption.

#include "SmartItemsFixture.h"

#include "smart/uSmartBoardModel.h"

#include <gtest/gtest.h>

namespace {

// An item with no CURRENT_* fields, so the board counts it as a payee without a rule. Pass an
// empty account to get a row that refuses its tick. The rows argument is JSON text, not a list:
// "[]" means no transactions. The shared default total keeps amounts out of the way in tests that
// don't sort.
QJsonObject Clean(int id, const QString &label, const char *account, const char *keyword, const char *rows,
                  const char *total = "10.00")
{
    return SmartItemJson(id, label, {{"ACCOUNT", account}, {"KEYWORD", keyword}, {"ROWS_JSON", rows}, {"TOTAL_ABS", total}});
}

// The CURRENT_* fields are what put the item on the existing rules tab. The current account is
// fixed at Rent, so the account passed in decides the comparison: "Meals" differs, "Rent" is the
// same. Each item made here carries rule id 9, even when a test loads several.
QJsonObject Ruled(int id, const QString &label, const char *account)
{
    return SmartItemJson(id, label, {{"ACCOUNT", account},
                                     {"ROWS_JSON", R"(["r6"])"},
                                     {"CURRENT_ACCOUNT", "Rent"},
                                     {"CURRENT_TABLE", "TV_DEBIT_RULES"},
                                     {"CURRENT_RULE_ID", 9}});
}

// RebuildView has to come last: it fills FView from the items just read, and the tests look at the
// list straight after loading.
void Load(TSmartBoardModel &m, const QJsonArray &items, TSmartKind kind = skSmart)
{
    m.Items.Kind = kind;
    SetUpSmartClient(m.Items);
    m.Items.ReadSmartItems(SmartSession(items));
    m.RebuildView();
}

// FView holds indexes into Items.Items, in display order. Turning them into service ids lets an
// expectation use the numbers given to Clean and Ruled, which start at 1 where the indexes start
// at 0.
QList<int> Ids(const TSmartBoardModel &m)
{
    QList<int> ids;
    for (int i : m.FView)
        ids << int(m.Items.Items[i].ID);
    return ids;
}

} // namespace

TEST(SmartBoardModel, EveryPayeeRuledOpensOnExistingRules)
{
    TSmartBoardModel m;
    Load(m, {Ruled(1, "Pine", "Meals"), Ruled(2, "Plaza", "Rent")});
    EXPECT_EQ(m.FFilter, kTabExisting);
    EXPECT_TRUE(m.Compare());
    EXPECT_EQ(Ids(m), (QList<int>{1, 2}));   // differs first, then the same
    // Writing FFilter only selects the tab; FView still holds the previous tab's rows until
    // RebuildView runs.
    m.FFilter = 0;
    m.RebuildView();
    EXPECT_TRUE(m.FView.isEmpty());
    EXPECT_EQ(m.EmptyText(""), "Every payee of this statement already has a rule.\r\nYour existing rules shows each one "
                               "beside its suggestion.");
    EXPECT_EQ(m.CompareSummary(true), "1 differ from your rules  ·  1 the same");
}

TEST(SmartBoardModel, TickOnTabTwoStaysUntilRebuilt)
{
    TSmartBoardModel m;
    Load(m, {Clean(1, "Staples", "Office Supplies", "STAPLES", R"(["r1","r2"])"),
             Clean(2, "Shell", "Auto:Fuel", "SHELL", R"(["r4"])")});
    EXPECT_EQ(m.FTabCount[kTabExisting], 0);   // not drawn
    m.FFilter = 2;
    m.RebuildView();
    // An ASSERT, because the next line reads FView[0] and an empty list would be read out of
    // range.
    ASSERT_EQ(m.FView.size(), 2);
    EXPECT_EQ(m.SetItemTick(m.FView[0], true), TTickResult::Changed);
    EXPECT_EQ(m.FTabCount[1], 1);
    EXPECT_EQ(m.FTabCount[2], 1);
    EXPECT_EQ(m.FView.size(), 2);   // the list stays
    // Grey means part of the shown rows are ticked: Staples is, Shell isn't, and both are still
    // listed.
    EXPECT_EQ(m.HeaderTick(), THeaderTick::Grey);
    // Tab 2 lists the unticked payees, so rebuilding drops Staples and leaves Shell.
    m.RebuildView();
    EXPECT_EQ(m.FView.size(), 1);
}

TEST(SmartBoardModel, TickAllLeavesProblemsWithANote)
{
    struct Case
    {
        int Missing;
        QString Note;
    } cases[] = {
        {3, "3 rows still need an account or a keyword: they stay unticked."},
        {1, "1 row still needs an account or a keyword: it stays unticked."},
    };
    for (const Case &c : cases) {
        QJsonArray items;
        // The first c.Missing items get no account. With 3 missing out of 10, tick-all accepts 7.
        for (int i = 0; i < 10; ++i)
            items.append(Clean(i + 1, QString("P%1").arg(i), i < c.Missing ? "" : "Meals", "WORD", "[]"));
        TSmartBoardModel m;
        Load(m, items);
        m.TickAllShown(true);
        EXPECT_EQ(m.AcceptedCount(), 10 - c.Missing);
        EXPECT_EQ(m.FTickNote, c.Note);
        EXPECT_TRUE(m.FootText(true).endsWith(c.Note));
        // The header box shows a full tick although the problem rows stay unticked: rows that
        // can't be ticked don't hold it at grey.
        EXPECT_EQ(m.HeaderTick(), THeaderTick::Ticked);
        m.TickAllShown(false);
        EXPECT_EQ(m.AcceptedCount(), 0);
        EXPECT_TRUE(m.FTickNote.isEmpty());
    }
    TSmartBoardModel none;
    // With its one row a problem, nothing here can be ticked, so the header has no state to show.
    Load(none, {Clean(1, "A", "", "W", "[]")});
    EXPECT_EQ(none.HeaderTick(), THeaderTick::None);
    EXPECT_EQ(none.SetItemTick(0, true), TTickResult::Problem);
}

TEST(SmartBoardModel, SearchFindsWordsAmountsAndChoices)
{
    TSmartBoardModel m;
    Load(m, {Clean(1, "Staples", "Office Supplies", "STAPLES", R"(["r1","r2"])", "59.75"),
             Clean(2, "Shell", "Auto:Fuel", "SHELL", R"(["r4"])", "60.00"), Ruled(3, "Pine", "Meals")});
    struct Case
    {
        const char *Text;
        QList<int> Matches;
    } cases[] = {
        {"portland staples", {0}},
        {"staples  shell", {}},
        {"42.50", {0}},      // a line's amount, money out, without its sign
        {"1,250", {}},
        {"$60.00", {1}},
        {"fuel", {1}},
        {"march", {2}},      // the rule's line
    };
    for (const Case &c : cases) {
        m.ApplySearchText(c.Text);
        QList<int> found;
        // Goes through every item rather than FView, so the result doesn't depend on the tab the
        // search left selected. Matches therefore holds item indexes, not ids.
        for (int i = 0; i < m.Items.Items.size(); ++i)
            if (m.Search.ItemMatchesSearch(m.Items, i))
                found << i;
        EXPECT_EQ(found, c.Matches) << c.Text;
    }
    // a choice made after the texts were built is found
    m.Items.Items[1].FinAccount = "Travel Costs";
    m.ApplySearchText("travel");
    EXPECT_TRUE(m.Search.ItemMatchesSearch(m.Items, 1));

    // nothing on the current tab but on the existing rules: that tab; nothing anywhere: the tab stays
    m.FFilter = 0;
    m.ApplySearchText("march");
    EXPECT_EQ(m.FFilter, kTabExisting);
    m.FFilter = 1;
    m.ApplySearchText("nowhere");
    EXPECT_EQ(m.FFilter, 1);
    m.RebuildView();
    // The typed text is trimmed before it is quoted back.
    EXPECT_EQ(m.EmptyText(" nowhere "), "Nothing in this list matches \"nowhere\".\r\nThe search looks in payees, keywords, "
                                        "vendors, accounts and the transactions.");
}

TEST(SmartBoardModel, SortIsStableAndPutsEmptiesLast)
{
    TSmartBoardModel m;
    Load(m, {Clean(1, "b", "Meals", "B", "[]", "5.00"), Clean(2, "a", "", "A", "[]", "20.00"),
             Clean(3, "c", "Bank Fees", "C", "[]", "5.00"), Clean(4, "d", "Auto:Fuel", "D", "[]", "7.50")});
    // Totals open largest first, the second click turns them round and the third drops the sort.
    m.Search.ClickSortColumn(3);
    m.RebuildView();
    EXPECT_EQ(Ids(m), (QList<int>{2, 4, 1, 3}));   // largest first; equal totals keep their order
    m.Search.ClickSortColumn(3);
    m.RebuildView();
    // Items 1 and 3 both total 5.00 and stay in that order. Simply reversing the previous list
    // would give 3, 1, 4, 2.
    EXPECT_EQ(Ids(m), (QList<int>{1, 3, 4, 2}));
    EXPECT_EQ(m.Search.HeaderCaption("Total", 3), "▴ Total");
    m.Search.ClickSortColumn(3);
    m.RebuildView();
    EXPECT_EQ(Ids(m), (QList<int>{1, 2, 3, 4}));   // the service's order
    // Accounts open in A to Z order, unlike totals: Auto:Fuel, Bank Fees, Meals, then the empty
    // one.
    m.Search.ClickSortColumn(4);
    m.RebuildView();
    EXPECT_EQ(Ids(m), (QList<int>{4, 3, 1, 2}));   // no account last
    m.Search.ClickSortColumn(4);
    m.RebuildView();
    EXPECT_EQ(Ids(m), (QList<int>{1, 3, 4, 2}));   // and last again
    EXPECT_EQ(m.Search.HeaderCaption("   Account", 4), "   Account ▾");
}

// Item 1 says "H" but is given no account, and it is expected last in both directions. Sorting by
// the letter alone would move it to the other end on the second click.
TEST(SmartBoardModel, ConfidenceSortPutsUnsureLastInCompareMode)
{
    TSmartBoardModel m;
    Load(m, {SmartItemJson(1, "a", {{"CONFIDENCE", "H"}, {"CURRENT_TABLE", "TV_RULES"}, {"CURRENT_RULE_ID", 1}}),
             SmartItemJson(2, "b", {{"ACCOUNT", "Meals"}, {"CONFIDENCE", "L"}, {"CURRENT_TABLE", "TV_RULES"}, {"CURRENT_RULE_ID", 2}}),
             SmartItemJson(3, "c", {{"ACCOUNT", "Rent"}, {"CONFIDENCE", "M"}, {"CURRENT_TABLE", "TV_RULES"}, {"CURRENT_RULE_ID", 3}})},
         skSecond);
    for (int click = 0; click < 2; ++click) {
        m.Search.ClickSortColumn(7);
        m.RebuildView();
        EXPECT_EQ(Ids(m).last(), 1) << click;
    }
}

TEST(SmartBoardModel, FooterAndApplyCaption)
{
    TSmartBoardModel second;
    Load(second, {Ruled(1, "A", "Meals"), Ruled(2, "B", "Meals"), Ruled(3, "C", "Meals")}, skSecond);
    second.TickAllShown(true);
    // The caption counts ticked items, not distinct rules: these three share rule id 9 and still
    // read as 3.
    EXPECT_EQ(second.ApplyCaption(), "Change 3 rules");
    EXPECT_TRUE(second.FootText(true).startsWith("3 rules will change\r\n"));
    TSmartBoardModel one;
    Load(one, {Ruled(1, "A", "Meals")}, skSecond);
    one.TickAllShown(true);
    EXPECT_EQ(one.ApplyCaption(), "Change 1 rule");

    TSmartBoardModel smart;
    Load(smart, {Clean(1, "Staples", "Office Supplies", "STAPLES", R"(["r1"])"), Clean(2, "Shell", "Auto:Fuel", "SHELL", "[]"),
                 Ruled(3, "Pine", "Meals")});
    // SetItemTick takes an index into Items.Items, so 0 is Staples and 2 is Pine. Shell stays
    // unticked and becomes the footer's "1 payee stays without one".
    smart.SetItemTick(0, true);
    smart.SetItemTick(2, true);
    EXPECT_EQ(smart.ApplyCaption(), "Create 1, change 1");
    EXPECT_EQ(smart.FootText(true), "1 rule will be created  ·  1 payee stays without one  ·  1 of your rules will "
                                    "change\r\nSaving...");
    // The ticks left the items dirty, which is why the footer said "Saving..."; clearing that
    // switches it to the saved text.
    smart.Items.ClearDirty();
    EXPECT_TRUE(smart.FootText(true).endsWith("Saved as you go: Finish later keeps every tick."));
    EXPECT_TRUE(smart.FootText(false).endsWith("\r\n"));
    // The header counts payees whether ticked or not: Staples is ticked by now and is still one of
    // the 2.
    EXPECT_EQ(smart.BoardHeaderSub("Chase 4411, March 2026"),
              "2 payees without a rule (0 transactions)  ·  1 of your rules checked  ·  Chase 4411, March 2026");
}
