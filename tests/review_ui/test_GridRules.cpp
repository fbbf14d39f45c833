// The review grid's decisions without a grid: colour precedence of a row, the tags' and the
// statement pill's places, the hints, the several-rules note and the multi-line selection.
#include "uGridActions.h"
#include "uGridHints.h"
#include "uLineSelection.h"
#include "uRowColours.h"

#include "ReviewFixture.h"

#include "platform/uLocale.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Passed to CellColoursFor as the tooltip colour, so the empty description case, which expects
// #FFFFE1, gets this very value back. fromRgb ignores the alpha byte, so the six-digit number
// gives an opaque colour.
const QColor kTip = QColor::fromRgb(0xFFFFE1);

// An invalid colour becomes "-", which in the tables means that the default is kept. name()
// returns lower-case "#rrggbb", hence toUpper() to match the expected texts.
QString Hex(const QColor &c) { return c.isValid() ? c.name().toUpper() : QStringLiteral("-"); }

// The smallest valid state, with every flag a case needs added afterwards. The default grid row 1
// is odd, so an ordinary line starts from the white background; a case passes 2 to get the striped
// one.
TGridRowState Row(int order, const char *total, int gridRow = 1)
{
    TGridRowState s;
    s.Valid = true;
    s.Order = order;
    s.Total = Money(total);
    s.GridRow = gridRow;
    return s;
}

TEST(GridColours, PrecedenceOfTheRowStates)
{
    // One painted cell: the row's state, the column asked about and the three results expected.
    // Why is printed on a mismatch, as the values alone would not tell which case failed.
    struct Case
    {
        const char *Why;
        TGridRowState Row;
        TGridCol Col;
        const char *Bg;
        const char *Ink;
        bool Bold;
    };
    // Takes the state by value and returns the changed copy, so each case sets its own flags
    // without touching another.
    auto with = [](TGridRowState s, auto change) {
        change(s);
        return s;
    };
    // Order picks the base colour: -1 card payment, 1 unreadable date, 2 empty description, 4
    // remembered choice, 3 an ordinary striped line. The flags then compete over it. Background,
    // ink and boldness are settled separately: in the last case the selection gives the background
    // #E6DEFF, while the grey ink still comes from InQB and the bold from Match 2.
    const Case cases[] = {
        {"card payment line", Row(-1, "5"), TGridCol::Date, "#32CD32", "-", false},
        {"unreadable date: red, default ink on a negative amount", Row(1, "-5"), TGridCol::Amount, "#FF0000", "-", false},
        {"unreadable date never amber", with(Row(1, "5"), [](auto &s) { s.Gap = true; s.Sweep = true; }), TGridCol::Date,
         "#FF0000", "-", false},
        {"empty description: tooltip colour", Row(2, "5"), TGridCol::Date, "#FFFFE1", "-", false},
        {"remembered choice: sky", Row(4, "5"), TGridCol::Date, "#A6CAF0", "-", false},
        {"odd row white", Row(3, "5", 1), TGridCol::Date, "#FFFFFF", "-", false},
        {"even row striped", Row(3, "5", 2), TGridCol::Date, "#F3F7FA", "-", false},
        {"ticked gap line on an even row is amber", with(Row(3, "5", 2), [](auto &s) { s.Gap = true; }), TGridCol::Date,
         "#FFE8C4", "-", false},
        {"bank negative amount red", Row(3, "-5"), TGridCol::Amount, "#FFFFFF", "#A81C1C", false},
        {"card negative amount green", with(Row(3, "-5"), [](auto &s) { s.CardStatement = true; }), TGridCol::Amount,
         "#FFFFFF", "#1A7F37", false},
        {"negative ink only in the Amount column", Row(3, "-5"), TGridCol::Date, "#FFFFFF", "-", false},
        {"in QuickBooks grey", with(Row(3, "5"), [](auto &s) { s.InQB = true; }), TGridCol::Description, "#F2F2F2",
         "#909090", false},
        {"in QuickBooks and a match: match colour, grey ink", with(Row(3, "5"), [](auto &s) { s.InQB = true; s.Match = 1; }),
         TGridCol::Description, "#FFE9A6", "#909090", false},
        {"current match bold", with(Row(3, "5"), [](auto &s) { s.Match = 2; }), TGridCol::Date, "#FFC85A", "-", true},
        {"rule in doubt: account cell", with(Row(3, "5"), [](auto &s) { s.Doubt = true; }), TGridCol::Account, "#FFF4E1",
         "#B05F0B", false},
        {"rule in doubt: other cells untouched", with(Row(3, "5"), [](auto &s) { s.Doubt = true; }), TGridCol::Date,
         "#FFFFFF", "-", false},
        {"rule in doubt but chosen", with(Row(3, "5"), [](auto &s) { s.Doubt = true; s.Chosen = true; }), TGridCol::Account,
         "#FFFFFF", "-", false},
        {"account tint on the tick column",
         with(Row(3, "5"), [](auto &s) { s.Acct = 1; s.AcctTint = QColor::fromRgb(0xDDEEFF); }), TGridCol::Tick, "#DDEEFF",
         "-", false},
        {"flash over a match", with(Row(3, "5"), [](auto &s) { s.Flash = true; s.Match = 1; }), TGridCol::Date, "#FFEC99",
         "-", false},
        {"selection wins over everything",
         with(Row(1, "-5"), [](auto &s) { s.Sel = true; s.Flash = true; s.InQB = true; s.Match = 2; }), TGridCol::Date,
         "#E6DEFF", "#909090", true},
    };
    // EXPECT rather than ASSERT, so that one wrong colour does not hide the results of the later
    // cases.
    for (const Case &c : cases) {
        const TCellColours got = CellColoursFor(c.Row, c.Col, kTip);
        EXPECT_EQ(Hex(got.Bg), QLatin1String(c.Bg)) << c.Why;
        EXPECT_EQ(Hex(got.Ink), QLatin1String(c.Ink)) << c.Why;
        EXPECT_EQ(got.Bold, c.Bold) << c.Why;
    }
}

TEST(GridColours, RowStateComesFromTheArraysAndMaps)
{
    // Pinned before the lines are filled, because their dates are written month first.
    TLocaleService::PinForTests(TPinnedLocale::US);
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "COFFEE", "-4.50", true},
                         {"01/03/2026", "RENT", "-900", false},
                         {"01/04/2026", "PAYROLL", "2000", true}});
    // Fills Rows, including the keys by which the marks and maps below find a line, so it has to
    // run before any key is read.
    f.Model->RebuildRows();
    // An ASSERT, since Keys[0] and Keys[1] are read next and would be out of range in an empty
    // snapshot.
    ASSERT_EQ(f.Model->Rows.Count(), 3);
    const QString coffee = f.Model->Rows.Keys[0];
    const QString rent = f.Model->Rows.Keys[1];
    // RENT was filled in unticked; the InQB state expected below rests on both that and this mark.
    f.Model->Marks.InQB.insert(rent);
    TReviewGridMaps maps;
    maps.RuleMulti.insert(coffee, 3);
    maps.Sel.insert(coffee);
    maps.FlashKey = rent;

    // In the braces the first two numbers count lines from 1 and the third from 0, so {1, 1, 0, 3,
    // 0} is the COFFEE line and {2, 2, 1, 3, 0} the RENT line. Flash stays false here because
    // FlashKey holds the key of RENT.
    const TGridRowState a = RowStateFor(*f.Model, maps, {1, 1, 0, 3, 0});
    ASSERT_TRUE(a.Valid);
    EXPECT_EQ(a.Multi, 3);
    EXPECT_TRUE(a.Sel);
    EXPECT_FALSE(a.Flash);
    EXPECT_FALSE(a.InQB);
    const TGridRowState b = RowStateFor(*f.Model, maps, {2, 2, 1, 3, 0});
    EXPECT_TRUE(b.InQB);   // unticked and marked
    EXPECT_TRUE(b.Flash);
    EXPECT_EQ(b.DescText, QStringLiteral("RENT"));
    // A record the snapshot does not know is left to the grid.
    EXPECT_FALSE(RowStateFor(*f.Model, maps, {4, 9, 3, 3, 0}).Valid);
    // Empty maps paint nothing of the categorising half.
    const TGridRowState plain = RowStateFor(*f.Model, TReviewGridMaps{}, {1, 1, 0, 3, 0});
    // The same COFFEE line had Multi 3 and Sel true above; with the model unchanged, both must
    // come from the maps alone.
    EXPECT_EQ(plain.Multi, 0);
    EXPECT_FALSE(plain.Sel);
    EXPECT_TRUE(plain.AccText.isEmpty());
    TLocaleService::Reset();
}

TEST(GridColours, AccountBandOnlyWhereTheAccountChanges)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "A1", "-1"}, {"01/03/2026", "A2", "-2"}, {"01/04/2026", "B1", "-3"}});
    f.Model->RebuildRows();
    // AcctOf holds positions in this list: 0 is Checking, 1 is Savings.
    f.Model->Multi.Labels = {QStringLiteral("Checking"), QStringLiteral("Savings")};
    // The first two lines share account 0 and the third has account 1, so the only change lies
    // between grid rows 2 and 3, and only row 3 gets the band.
    f.Model->Multi.AcctOf = {{f.Model->Rows.Keys[0], 0}, {f.Model->Rows.Keys[1], 0}, {f.Model->Rows.Keys[2], 1}};
    f.Lines->SetIndexFieldNames(f.Model->DefaultLineOrder());
    TReviewGridMaps maps;
    EXPECT_FALSE(RowStateFor(*f.Model, maps, {1, 1, 0, 3, 0}).AcctTop);   // the first grid row never
    EXPECT_FALSE(RowStateFor(*f.Model, maps, {2, 2, 1, 3, 0}).AcctTop);
    EXPECT_TRUE(RowStateFor(*f.Model, maps, {3, 3, 2, 3, 0}).AcctTop);
    TLocaleService::Reset();
}

TEST(GridPills, TagsAndTheStatementPill)
{
    const QRect cell(100, 40, 300, 22);
    // The cell spans x 100 to 400, right edge excluded. For a text 40 wide the tag runs from 339
    // to 395: 56 pixels, which is the text plus 16, ending 5 short of the cell's edge.
    const QRect tag = RightTagRect(cell, 40);
    EXPECT_EQ(tag.left(), 400 - 40 - 21);
    // QRect::right() is left + width - 1, so 1 is added to compare with the true edge.
    EXPECT_EQ(tag.right() + 1, 400 - 5);
    EXPECT_EQ(tag.height(), 18);
    // The tag is 18 high in a 22 high row, which leaves 2 pixels above and 2 below.
    EXPECT_EQ(tag.top(), 42);
    EXPECT_EQ(RulesTagText(3), QStringLiteral("3 rules"));

    EXPECT_EQ(StatementPillText(QStringLiteral("CHECK 1042 original date 01/02")), QStringLiteral("See the check"));
    EXPECT_EQ(StatementPillText(QStringLiteral("COFFEE")), QStringLiteral("See on statement"));
    // The pill is shown only if it can start at least 120 pixels from the left. With a text 100
    // wide, a width of 300 puts the start at 300 - 100 - 37 = 163, and 250 puts it at 113, too far
    // left.
    struct Case
    {
        int Width;
        int Extra;
        bool Shown;
    } cases[] = {
        {300, 0, true},
        {159 + 100 - 100, 0, false},   // narrower than about 160 px: the pill would start within 120 px
        {260, 0, true},                // 260 - 100 - 37 = 123 from the left
        {250, 0, false},
        {300, 80, false},              // room taken by the card payment pill
    };
    for (const Case &c : cases) {
        // An empty rectangle is the answer for "no pill", so the callers need no separate flag.
        const QRect r = StatementPillRect(QRect(0, 0, c.Width, 22), 100, c.Extra);
        EXPECT_EQ(!r.isEmpty(), c.Shown) << c.Width << " " << c.Extra;
    }
}

TEST(GridHints, FirstMatchWins)
{
    TReviewGridMaps maps;
    THintInputs desc;
    desc.DescriptionCol = true;
    // 90 is the longest description without a hint; the next one, at 91, is shown in full.
    desc.Description = QString(90, QLatin1Char('x'));
    EXPECT_TRUE(DataCellHint(desc, maps).isEmpty());   // 90 characters: no hint
    desc.Description = QString(91, QLatin1Char('x'));
    EXPECT_EQ(DataCellHint(desc, maps), desc.Description);

    // Copied from the 91 character description, so a hint of its own is waiting and the QuickBooks
    // reason has to win over it.
    THintInputs inQB = desc;
    inQB.InQBAny = true;
    inQB.InQB = true;
    EXPECT_TRUE(DataCellHint(inQB, maps).startsWith(QStringLiteral("Already in QuickBooks.")));

    THintInputs gap = desc;
    gap.GapAny = true;
    gap.Ticked = true;
    gap.GapWhy = QStringLiteral("possible duplicate");
    EXPECT_TRUE(DataCellHint(gap, maps).startsWith(QStringLiteral("This line has the same date")));
    // With the gap reason out of play the search goes on to the next match, the long description,
    // instead of ending without a hint.
    gap.Ticked = false;   // an unticked line's gap reason says nothing
    EXPECT_EQ(DataCellHint(gap, maps), desc.Description);

    THintInputs acct;
    acct.AccountCol = true;
    acct.Key = QStringLiteral("k");
    acct.Account = QStringLiteral("Office Supplies");
    EXPECT_TRUE(DataCellHint(acct, maps).isEmpty());
    // The type is added in brackets only now that the maps hold account types; before this the
    // same cell had no hint.
    maps.RowAccTypes = {QStringLiteral("Expense")};
    maps.AccountTypeOf = [](const QString &) { return QStringLiteral("Expense"); };
    EXPECT_EQ(DataCellHint(acct, maps), QStringLiteral("Office Supplies  (Expense)"));
    // Stored under the same key as acct.Key. The doubt comes first, and the account hint follows
    // after a blank line behind "Posts to:".
    maps.RuleDoubt.insert(QStringLiteral("k"), QStringLiteral("Two rules fit."));
    EXPECT_EQ(DataCellHint(acct, maps), QStringLiteral("Two rules fit.\r\n\r\nPosts to:  Office Supplies  (Expense)"));
    // The placeholder for "no rule yet" is not an account: nothing follows "Posts to:", not even
    // the type, although AccountTypeOf answers "Expense" to any name.
    acct.Account = QString::fromUtf16(kNoRuleYet);
    EXPECT_EQ(DataCellHint(acct, maps), QStringLiteral("Two rules fit.\r\n\r\nPosts to:  "));

    THintInputs tick;
    tick.TickCol = true;
    tick.SeveralAccounts = true;
    EXPECT_EQ(DataCellHint(tick, maps), QStringLiteral("Account not known for this line"));
    tick.AcctLabel = QStringLiteral("Savings ending 2222");
    EXPECT_EQ(DataCellHint(tick, maps), tick.AcctLabel);

    EXPECT_TRUE(BalanceHeaderHint(false).endsWith(QStringLiteral("so the column starts at $0.00.")));
    EXPECT_FALSE(BalanceHeaderHint(true).contains(QStringLiteral("$0.00")));
}

TEST(GridHints, SeveralRulesNote)
{
    // Counts has one entry per line, the number of rules that fit it. The note names a number only
    // when all lines share it: {3, 3} gives "the 3 rules tag", {2, 3} just "the rules tag". Rest
    // starts with a space because it is joined on to the bold part.
    struct Case
    {
        std::vector<int> Counts;
        const char *Bold;
        const char *Rest;
    } cases[] = {
        {{3}, "1 line", " fits more than one rule. Click its 3 rules tag to choose which rule Tavrel uses."},
        {{3, 3}, "2 lines", " fit more than one rule. Click the 3 rules tag to choose which rule Tavrel uses."},
        {{2, 3}, "2 lines", " fit more than one rule. Click the rules tag to choose which rule Tavrel uses."},
    };
    for (const Case &c : cases) {
        const TMultiNoteText t = MultiNoteText(c.Counts);
        EXPECT_EQ(t.Bold, QLatin1String(c.Bold));
        EXPECT_EQ(t.Rest, QLatin1String(c.Rest));
    }
}

TEST(LineSelection, CtrlAndShiftInTheOrderShown)
{
    const QStringList shown = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // Click takes the line, the order shown, Ctrl, Shift and whether a plain click clears the
    // selection. It returns true for the Ctrl and Shift clicks here and false for the plain ones,
    // even the one that empties the selection.
    TLineSelection s;
    // Shift without an earlier click: the clicked line alone.
    EXPECT_TRUE(s.Click(QStringLiteral("c"), shown, false, true, true));
    EXPECT_EQ(s.Sel, QSet<QString>({QStringLiteral("c")}));
    s.Clear();
    // The anchor is emptied as well as the selection, so that the next click starts with no
    // earlier one behind it.
    s.Anchor.clear();
    EXPECT_TRUE(s.Click(QStringLiteral("d"), shown, true, false, true));   // Ctrl: toggles, becomes the anchor
    // The anchor "d" lies below the clicked "b", so the range runs upwards and takes in "c"
    // between them.
    EXPECT_TRUE(s.Click(QStringLiteral("b"), shown, false, true, true));   // Shift: the range in view order
    EXPECT_EQ(s.Sel, QSet<QString>({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // A plain click in the tick column keeps the selection; elsewhere it clears it.
    EXPECT_FALSE(s.Click(QStringLiteral("a"), shown, false, false, false));
    EXPECT_EQ(s.Count(), 3);
    EXPECT_FALSE(s.Click(QStringLiteral("a"), shown, false, false, true));
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(SelBarLabel(1), QStringLiteral("1 line selected"));
    EXPECT_EQ(SelBarButton(4), QStringLiteral("Set account for 4 lines"));
}

} // namespace

namespace {

TEST(NoAccountPill, TextsAndTheLeavingNote)
{
    EXPECT_TRUE(NoAcctPillHint(1, false).startsWith(QStringLiteral("1 ticked line has no account yet.")));
    EXPECT_TRUE(NoAcctPillHint(3, false).startsWith(QStringLiteral("3 ticked lines have no account yet.")));
    EXPECT_TRUE(NoAcctPillHint(0, true).startsWith(QStringLiteral("Only the ticked lines")));
    const auto width = [](const TNoAcctPillText &t) { return int((t.Lead + t.Count + t.Tail).size()) * 7; };
    // "2 without an account" is 20 characters, 140 pixels, and fits in 200. At 90 only "2 no
    // account" fits, with 12 characters and 84 pixels.
    EXPECT_EQ(NoAcctPillText(2, false, 200, width).Tail, QStringLiteral(" without an account"));
    EXPECT_EQ(NoAcctPillText(2, false, 90, width).Tail, QStringLiteral(" no account"));
    EXPECT_EQ(NoAcctPillText(2, false, 20, width).Tail, QString());   // a narrow window: the count alone
    EXPECT_EQ(NoAcctPillText(2, true, 300, width).Lead, QStringLiteral("Showing "));
    // While only these lines are shown, the shortest form keeps its word: "2 shown" measures 49
    // and stays although the room is 20.
    EXPECT_EQ(NoAcctPillText(2, true, 20, width).Tail, QStringLiteral(" shown"));
    // -1 means that no account was set before, so it must not be taken for a very short time. The
    // limit lies between 1500 and 2500.
    EXPECT_TRUE(ShowAllLinesNote(-1));
    EXPECT_TRUE(ShowAllLinesNote(2500));
    EXPECT_FALSE(ShowAllLinesNote(1500));   // an account was just set: no note
}

TEST(GridActions, QueuedActionsRunLaterAndLogFailures)
{
    QStringList logged;
    // The hook receives the detail before the text but the test logs the text first, which gives
    // the order level, area, text, detail expected below.
    ReviewGridHooks().LogReviewEvent = [&](const QString &level, const QString &area, const QString &detail,
                                           const QString &text) { logged << level + QLatin1Char('|') + area + QLatin1Char('|') + text + QLatin1Char('|') + detail; };
    // A plain QObject is enough as the owner whose lifetime decides whether a queued action still
    // runs.
    auto window = std::make_unique<QObject>();
    bool ran = false;
    QueueGridAction(window.get(), QStringLiteral("RULE_FITS"), QStringLiteral("rules tag click failed"), [&] { ran = true; });
    QueueGridAction(window.get(), QStringLiteral("CARD_PAYMENT"), QStringLiteral("card payment tag failed"),
                    [] { throw std::runtime_error("no line"); });
    EXPECT_FALSE(ran);   // after the click, not inside it
    // Runs the event loop until both actions are through, for 2 seconds at most. The second one
    // throws, and its exception has to end in the log rather than escape into the loop.
    QTRY_VERIFY_WITH_TIMEOUT(ran && logged.size() == 1, 2000);
    // The failure names the exception's class as the logs name it, not the compiler's mangled name.
    EXPECT_EQ(logged.first(), QStringLiteral("WARN|CARD_PAYMENT|card payment tag failed|std::runtime_error: no line"));
    // Starts true and is turned false only by the action itself, so it still holds at the end if
    // that action never ran.
    bool dropped = true;
    QueueGridAction(window.get(), QStringLiteral("X"), QStringLiteral("y"), [&] { dropped = false; });
    window.reset();   // the window went away first: the action is dropped
    // An action queued behind it for a window still there runs after it would have.
    auto other = std::make_unique<QObject>();
    // That something did not happen cannot be waited for, so this later action serves as the
    // marker: once it has run, the dropped one has had its turn.
    bool behind = false;
    QueueGridAction(other.get(), QStringLiteral("X"), QStringLiteral("y"), [&] { behind = true; });
    QTRY_VERIFY_WITH_TIMEOUT(behind, 2000);
    EXPECT_TRUE(dropped);
    // The hooks outlive this test, while the lambda refers to the local list; left in place, a
    // later failure would write to a list that is gone.
    ReviewGridHooks().LogReviewEvent = nullptr;
}

} // namespace
