// The advanced rules boxes without a window: the list line of a rule, the search, the name cell's
// escaping, the header, the layout of a page with its keyword grid, and the reorder ties, requests
// and copy-button room of the changes.
#include "rules_screen/uRulesAdvancedList.h"
#include "rules_screen/uRulesAdvancedLogic.h"

#include "platform/uLocale.h"
#include "rules/uRuleDef.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// US number formats for one test, whatever the machine's.
struct TUsFormats
{
    // A local of this type pins the formats in its constructor and resets them in its destructor,
    // so the reset also happens when a failed ASSERT leaves the test early. Any test here that
    // compares amounts such as 1,200.00 needs one alive before it builds the text.
    TUsFormats() { TLocaleService::PinForTests(TPinnedLocale::US); }
    ~TUsFormats() { TLocaleService::Reset(); }
};

// The main text becomes the first word of the condition and the alternatives follow in list order.
// The order matters to the expected texts, because a long list is cut after its first words.
TRuleCond Desc(TCondOp op, const QString &text, const QStringList &alts = {})
{
    TRuleCond c = MakeRuleCond(TCondField::cfDesc, op, text);
    for (const QString &a : alts)
        AddCondAlt(c, a);
    return c;
}

// The amounts are parsed from text, so the cases state exact decimals. The second amount matters
// for coBetween only; the other operators here leave it at 0.
TRuleCond Amount(TCondOp op, const char *a, const char *b = "0")
{
    return MakeRuleCond(TCondField::cfAmount, op, QString(), Currency::FromText(QString::fromLatin1(a)),
                        Currency::FromText(QString::fromLatin1(b)));
}

TEST(RulesAdvancedLogic, ConditionTexts)
{
    const TUsFormats us;
    // For direction and check conditions the answer lies in Flag. With Flag set the direction
    // reads "money out"; notCheck keeps the Flag that MakeRuleCond gives it and reads as the
    // negative.
    TRuleCond dir = MakeRuleCond(TCondField::cfDir, TCondOp::coIs, QStringLiteral("out"));
    dir.Flag = true;
    TRuleCond notCheck = MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, QString());
    // Three rows hold more than wording. Five words print as the first three and "+2" for the
    // rest; a range given as 90 and 10 is put in ascending order; and the blanks around " 4411 "
    // are trimmed.
    const struct
    {
        TRuleCond Cond;
        const char *Text;
    } cases[] = {
        {Desc(TCondOp::coContains, QStringLiteral("Rent")), "Rent"},
        {Desc(TCondOp::coNotContains, QStringLiteral("Rent"), {QStringLiteral("Lease"), QStringLiteral("Flat"),
                                                                QStringLiteral("Room"), QStringLiteral("Hall")}),
         "without Rent / Lease / Flat +2"},
        {Desc(TCondOp::coStarts, QStringLiteral("POS")), "starting with POS"},
        {Desc(TCondOp::coEnds, QStringLiteral("Ltd")), "ending with Ltd"},
        {Desc(TCondOp::coEquals, QStringLiteral("Fee")), "exactly Fee"},
        {Desc(TCondOp::coWord, QStringLiteral("Car")), "the word Car"},
        {Amount(TCondOp::coEq, "1200"), "amount exactly 1,200.00"},
        {Amount(TCondOp::coGt, "5"), "amount over 5.00"},
        {Amount(TCondOp::coGte, "5"), "amount 5.00 or more"},
        {Amount(TCondOp::coLt, "5"), "amount under 5.00"},
        {Amount(TCondOp::coLte, "5"), "amount 5.00 or less"},
        {Amount(TCondOp::coBetween, "90", "10"), "amount between 10.00 and 90.00"},
        {dir, "money out"},
        {MakeRuleCond(TCondField::cfBank, TCondOp::coContains, QStringLiteral(" 4411 ")), "statement account with 4411"},
        {MakeRuleCond(TCondField::cfBank, TCondOp::coEquals, QStringLiteral("4411")), "statement account 4411"},
        {notCheck, "not a check"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AdvCondText(c.Cond), QString::fromUtf8(c.Text));
}

// Three tests share this rule, so a changed value moves several expected texts. The name carries
// <, > and & for the escaping test, and the word "office" stands in the name alone, which the
// search test relies on.
TAdvRule SampleRule()
{
    TAdvRule r;
    r.ID = 7;
    r.Name = QStringLiteral("Rent <office> & co");
    r.Keyword = QStringLiteral("RENT");
    // False joins the two when-conditions with "or"; true joins them with a comma. The if-test
    // follows after a comma in either case.
    r.MatchAll = false;
    r.WhenC = {Desc(TCondOp::coContains, QStringLiteral("Rent")), Desc(TCondOp::coWord, QStringLiteral("Lease"))};
    r.IfC = {Amount(TCondOp::coGt, "1000")};
    r.ThenA.Present = true;
    r.ThenA.Account = QStringLiteral("Rent Expense");
    r.ThenA.Entity = QStringLiteral("Landlord Inc");
    TSplitLine pct;
    pct.IsPct = true;
    pct.Pct = 12.5;
    pct.Account = QStringLiteral("Utilities");
    // IsPct keeps its default here, so the split is read as a fixed amount and prints "20.00 to
    // Parking", beside "12.5% to Utilities" for the percentage split.
    TSplitLine amt;
    amt.Amt = Currency::FromUnits(20);
    amt.Account = QStringLiteral("Parking");
    // The party of a split does not appear in the list line, so a search for it can succeed only
    // through the text AdvSearchText adds.
    amt.Entity = QStringLiteral("City Lots");
    r.ThenA.Splits = {pct, amt};
    return r;
}

TEST(RulesAdvancedLogic, ListTextOfARule)
{
    const TUsFormats us;
    TAdvRule r = SampleRule();
    // The key is in capitals while the rule says "Rent Expense", so the type is found whatever the
    // letter case. Utilities and Parking have no entry and print without a type.
    const TAcctTypeCaptions types{{QStringLiteral("RENT EXPENSE"), QStringLiteral("Expense")}};
    // The rule has an if-test but no otherwise part of its own, which is why the line ends with
    // "otherwise the other rules".
    EXPECT_EQ(AdvListText(r, types),
              QString::fromUtf8("Rent or the word Lease, amount over 1,000.00  \u2192  Rent Expense (Expense), 12.5% to "
                                "Utilities, 20.00 to Parking, otherwise the other rules"));
    // The otherwise part is filled in at the same moment as the if-test is removed. Its absence
    // from the line below therefore depends on the missing if-test and not on an empty ElseA.
    r.ElseA.Present = true;
    r.ElseA.Account = QStringLiteral("Ask Client");
    r.IfC.clear();
    r.MatchAll = true;
    EXPECT_EQ(AdvListText(r), QString::fromUtf8("Rent, the word Lease  \u2192  Rent Expense, 12.5% to Utilities, 20.00 "
                                                 "to Parking"))
        << "without an if-test the otherwise part is not shown";
}

TEST(RulesAdvancedLogic, SearchPiecesInAnyOrder)
{
    const TUsFormats us;
    TAdvRule r = SampleRule();
    // The list line is passed in and widened with what it does not show: "landlord", "city lots"
    // and "OFFICE" are found only through the parties and the name.
    const QString text = AdvSearchText(r, AdvListText(r));
    // Each blank-separated piece has to occur somewhere in the text: "rent garage" fails although
    // "rent" is there. An empty search has no piece to fail and matches.
    const struct
    {
        const char *Search;
        bool Match;
    } cases[] = {
        {"", true},
        {"  lease    rent ", true},   // several blanks, either order
        {"city lots", true},          // the party of a split
        {"landlord", true},
        {"rent garage", false},
        {"OFFICE", true},
    };
    // The typed text goes through AdvSearchKey first; AdvSearchMatches expects that key and not
    // the raw input.
    for (const auto &c : cases)
        EXPECT_EQ(AdvSearchMatches(AdvSearchKey(QString::fromLatin1(c.Search)), text), c.Match) << c.Search;
}

TEST(RulesAdvancedLogic, NameCellHeaderAndColumn)
{
    TAdvRule r = SampleRule();
    // The name is escaped because the cell holds markup; the badge added for a first rule is
    // markup itself and stays unescaped.
    EXPECT_EQ(AdvNameCell(r), QStringLiteral("Rent &lt;office&gt; &amp; co"));
    r.First = true;
    EXPECT_EQ(AdvNameCell(r), QStringLiteral("Rent &lt;office&gt; &amp; co  <font color=\"#1A7F37\" "
                                             "size=\"8\"><b>USED FIRST</b></font>"));
    // The column is measured on the plain text. Measuring the cell's own text would count entities
    // such as &lt; and the font tags as visible characters.
    EXPECT_EQ(AdvNameMeasured(r), QStringLiteral("Rent <office> & co  USED FIRST"));
    // While searching, the header gives found and total; without a search it gives the total
    // alone, followed by the order in which rules are checked.
    EXPECT_EQ(AdvHeaderText(true, 2, 6), QString::fromUtf8("ADVANCED RULES (2 OF 6)  \u00B7  FOUND BY THE SEARCH"));
    EXPECT_EQ(AdvHeaderText(false, 6, 6),
              QString::fromUtf8("ADVANCED RULES (6)  \u00B7  CHECKED BEFORE THE KEYWORD RULES, TOP TO BOTTOM"));
    EXPECT_EQ(AdvNumberCell(5), QStringLiteral("  5"));
    // The text width gets 24 pixels of room, 100 becoming 124, within limits of 90 and 280: 10 is
    // raised to 90 and 400 held at 280. A widest of 0 gives 4, not the lower limit.
    for (const auto &[widest, width] : {std::pair{0, 4}, {10, 90}, {100, 124}, {400, 280}})
        EXPECT_EQ(AdvNameColumnWidth(widest), width);
}

TEST(RulesAdvancedLogic, PageLayout)
{
    // Designed grid: top 100, height 400. A data grid of 22-pixel rows, 1-pixel lines, a 24-pixel
    // title row and a 4-pixel frame.
    const auto layout = [](int shown, int rowHeight) {
        // The designed bottom edge is 100 + 400 = 500, and the expected values below are worked
        // out from it. A row height of 0 means the grid is not cut to whole rows.
        TAdvLayoutInput in;
        in.Shown = shown;
        in.DesignedTop = 100;
        in.DesignedHeight = 400;
        in.RowHeight = rowHeight;
        in.LineWidth = 1;
        in.TitleRowHeight = 24;
        in.Frame = 4;
        return LayoutAdvPage(in);
    };
    // With no rules the box takes no room at all, so the keyword grid keeps its designed top and
    // height.
    const TAdvLayout none = layout(0, 22);
    EXPECT_FALSE(none.BoxVisible);
    EXPECT_EQ(none.GridTop, 100);
    EXPECT_EQ(none.GridHeight, 400);

    // A rule row takes 29 pixels, the box 32 more, and 8 separate it from the grid. Two rules give
    // a box of 90 and a grid top of 198; the grid loses that height, 302 remaining, so its bottom
    // stays at 500.
    const TAdvLayout two = layout(2, 0);   // not cut to rows
    EXPECT_EQ(two.Rows, 2);
    EXPECT_EQ(two.BoxHeight, 2 * 29 + 32);
    EXPECT_EQ(two.GridTop, 100 + 90 + 8);
    EXPECT_EQ(two.GridHeight, 500 - 198);
    EXPECT_EQ(two.ListHeight, 2 * 29 + 3);

    // Four rules: three rows, then the room the grid's whole rows leave buys at most one more.
    const TAdvLayout four = layout(4, 22);
    // The box starts with at most three rows, even for four rules. Its bottom and the gap end at
    // 227, which leaves 273 for the grid.
    const int available = 500 - (100 + 3 * 29 + 32 + 8);   // 273
    const int rows = (available - 4 - 24 - 1) / 23;           // 10
    // Ten whole rows with lines, title row and frame use 259 of the 273 pixels, so 14 are left
    // over.
    const int cut = 4 + 1 + 24 + 23 * rows;                   // 259
    ASSERT_GE(available - cut, 0);
    EXPECT_EQ(four.GridHeight, cut);
    // A further rule row needs 29 pixels and only 14 are left, so extra is 0: the box stays at
    // three rows and the grid ends at 486. The limit of 1 is the one rule not yet shown.
    const int extra = std::min(1, (available - cut) / 29);
    EXPECT_EQ(four.Rows, 3 + extra);
    EXPECT_EQ(four.GridTop, 100 + 3 * 29 + 32 + 8 + extra * 29);
    EXPECT_LE(four.GridTop + four.GridHeight, 500);
    // Many rules and a tall space: never more rows than rules.
    TAdvLayoutInput tall;
    // Rows of 300 pixels waste much height. About 873 pixels lie below a three-row box; title and
    // two rows use 624, and the 249 left would hold eight more rule rows, but just two rules
    // remain.
    tall.Shown = 5;
    tall.DesignedTop = 0;
    tall.DesignedHeight = 1000;
    tall.RowHeight = 300;
    tall.TitleRowHeight = 24;
    EXPECT_EQ(LayoutAdvPage(tall).Rows, 5);
}

TEST(RulesAdvancedLogic, ReorderTiesAndRequests)
{
    // The smaller number stands higher in the list. Exchanging two equal numbers would change
    // nothing, so in a tie the rule that ends up lower gets one more than the shared value.
    const struct
    {
        int Moved, Neighbour;
        bool Up;
        int NewMoved, NewNeighbour;
    } cases[] = {
        {20, 10, true, 10, 20},   // plain exchange
        {10, 20, false, 20, 10},
        {50, 50, true, 50, 51},   // tie moving up: the moved rule keeps the shared value, the neighbour +1
        {50, 50, false, 51, 50},  // tie moving down: the moved rule +1
    };
    for (const auto &c : cases) {
        const TAdvReorder r = ReorderPriorities(c.Moved, c.Neighbour, c.Up);
        EXPECT_EQ(r.Moved, c.NewMoved);
        EXPECT_EQ(r.Neighbour, c.NewNeighbour);
    }
    // The arguments after the client are two pairs of rule ID and new priority. Both rows travel
    // in one request, so the exchange is not split. The whole text can be compared because
    // QJsonObject keeps its keys sorted.
    const QJsonObject reorder = AdvReorderRequest(QStringLiteral("M1"), 4, 7, 10, 9, 20);
    EXPECT_EQ(QJsonDocument(reorder).toJson(QJsonDocument::Compact),
              QByteArray("{\"change\":[{\"id\":7,\"row\":{\"PRIORITY\":10},\"table\":\"TV_ADV_RULES\"},{\"id\":9,\"row\":"
                         "{\"PRIORITY\":20},\"table\":\"TV_ADV_RULES\"}],\"client_id\":4,\"kind\":\"MANUAL\",\"session\":"
                         "\"M1\",\"title\":\"Advanced rules reordered\"}"));
    const QJsonObject remove = AdvDeleteRequest(QStringLiteral("M2"), 4, 7);
    EXPECT_EQ(remove.value(QStringLiteral("title")).toString(), QStringLiteral("Advanced rule deleted"));
    EXPECT_EQ(remove.value(QStringLiteral("remove")).toArray().first().toObject().value(QStringLiteral("id")).toInteger(), 7);
}

TEST(RulesAdvancedLogic, CopyButtonRoom)
{
    // The button starts 10 pixels after RefreshRight and keeps 10 free before the parent's edge or
    // the next control; -1 means no such control. A parent of 310 leaves 310 - 110 - 10 = 190, the
    // least for the long caption, while 309 leaves 189 and gets the short one. The width stops at
    // 220, and the 89 pixels of the last row are too few for a button.
    const struct
    {
        int RefreshRight, ParentWidth, NextLeft;
        bool Made;
        int Width;
        const char *Caption;
    } cases[] = {
        {100, 1000, -1, true, 220, "Copy from a client"},
        {100, 400, -1, true, 220, "Copy from a client"},
        {100, 310, -1, true, 190, "Copy from a client"},
        {100, 309, -1, true, 189, "Copy rules"},
        {100, 1000, 300, true, 180, "Copy rules"},   // a control to the right ends the room
        {100, 1000, 50, true, 220, "Copy from a client"},   // a control left of the button does not
        {100, 209, -1, false, 0, ""},
    };
    for (const auto &c : cases) {
        const TCopyButtonPlace p = PlaceCopyButton(c.RefreshRight, c.ParentWidth, c.NextLeft);
        EXPECT_EQ(p.Made, c.Made) << c.ParentWidth;
        // Position, width and caption are compared only for a button that is made.
        if (!c.Made)
            continue;
        EXPECT_EQ(p.Left, c.RefreshRight + 10);
        EXPECT_EQ(p.Width, c.Width);
        EXPECT_EQ(p.Caption, QString::fromLatin1(c.Caption));
    }
}

TEST(RulesAdvancedLogic, SidesAndTitles)
{
    EXPECT_EQ(AdvPageSide(1), TRuleSide::rsDeposit);
    EXPECT_EQ(AdvPageSide(2), TRuleSide::rsDebit);
    EXPECT_EQ(AdvPageSide(7), TRuleSide::rsJournal);
    EXPECT_EQ(AdvSideFact(TRuleSide::rsDeposit), QStringLiteral("credit"));
    // The keyword serves as title only while the rule has no name. Once the name is set it wins,
    // though the keyword is still there; both are trimmed.
    TAdvRule r;
    r.Keyword = QStringLiteral(" ACME ");
    EXPECT_EQ(AdvRuleTitle(r), QStringLiteral("ACME"));
    r.Name = QStringLiteral(" Supplies ");
    EXPECT_EQ(AdvRuleTitle(r), QStringLiteral("Supplies"));
}

// A search that matches rules 2 and 5 of six: two rows numbered 2 and 5, the header counts 2 of 6,
// and the move links are hidden; clearing it shows all six again.
TEST(RulesAdvancedLogic, PageListWithASearch)
{
    // The IDs run from 101 to 106, so an ID cannot be mistaken for a position. Neither "wash" nor
    // "car" occurs in the names, the account or the other rules' condition.
    QList<TAdvRule> rules;
    for (int i = 1; i <= 6; ++i) {
        TAdvRule r;
        r.ID = 100 + i;
        r.Name = QStringLiteral("Rule %1").arg(i);
        r.WhenC = {Desc(TCondOp::coContains, i == 2 || i == 5 ? QStringLiteral("Car Wash") : QStringLiteral("Fuel"))};
        r.ThenA.Present = true;
        r.ThenA.Account = QStringLiteral("Auto");
        rules << r;
    }
    TRulesAdvancedList list;
    list.FillPage(2, rules);
    EXPECT_EQ(list.ShownCount(2), 6);
    EXPECT_TRUE(list.MoveLinksShown(2));
    // The result tells whether the search key changed, and with it the rows. Letter case and
    // surrounding blanks do not count, so the second call reports no change.
    EXPECT_TRUE(list.SetSearch(2, QStringLiteral("  wash   car ")));
    EXPECT_FALSE(list.SetSearch(2, QStringLiteral("WASH   CAR"))) << "the same key: no refill";
    // An ASSERT, because the lines below index two rows.
    ASSERT_EQ(list.ShownCount(2), 2);
    // The number is the rule's place in the full list, not its place among the rows found.
    EXPECT_EQ(list.Rows(2)[0].NumberCell, QStringLiteral("  2"));
    EXPECT_EQ(list.Rows(2)[1].NumberCell, QStringLiteral("  5"));
    EXPECT_EQ(list.Rows(2)[1].ID, 105);
    EXPECT_EQ(list.HeaderText(2), QString::fromUtf8("ADVANCED RULES (2 OF 6)  \u00B7  FOUND BY THE SEARCH"));
    // Rules 2 and 5 are neighbours on the screen now but not in the full list, whose order a move
    // would change.
    EXPECT_FALSE(list.MoveLinksShown(2));
    EXPECT_EQ(list.ShownCount(0), 0) << "the journal page has no rules";
    EXPECT_EQ(list.ShownCount(7), 0);
    // An empty search restores the rows from the rules given earlier; FillPage is not called
    // again.
    list.SetSearch(2, QString());
    EXPECT_EQ(list.ShownCount(2), 6);
}

} // namespace
