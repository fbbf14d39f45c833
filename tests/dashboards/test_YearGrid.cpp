/*
 * Checks how the grid turns statements and month statuses into one kind for each account and
 * month, and how it handles selection, scrolling and layout. SetSnapshot takes in the data,
 * SetYear picks the year and Cell gives the result, with columns 0 to 11 for January to December
 * and -1 for the name column. Statements come before statuses, and statuses before the kinds of an
 * empty month: missing, not counted or not yet. The last test compares the facts gathered by
 * TYGBuild with those the grid finds itself.
 */
#include "dashboards/uYearGrid.h"

#include "YearGridFixture.h"

#include <gtest/gtest.h>

namespace {

// The whole year as one vector, so that a failing test prints all twelve months and not just the
// first that differs.
std::vector<int> Kinds(const TYGGrid &grid, int acct)
{
    std::vector<int> kinds;
    for (int c = 0; c < 12; ++c)
        kinds.push_back(grid.Cell(acct, c).Kind);
    return kinds;
}

// One letter for each month keeps the expected years below short enough to read from January to
// December.
constexpr int N = ykNotCounted, Y = ykNotYet, M = ykMissing, S = ykSent;

TEST(YearGrid, AStatementHidesTheMonthsStatusAndAClearedStatusBringsBackTheEmptyKind)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 1, 1).Statement(0, 2025, 3, 1);
    snap.Mark(0, 2025, 3, 1, 10);                                       // no activity, but a statement is there
    snap.Mark(0, 2025, 5, 1, 11).Mark(0, 2025, 5, 0, 12);               // set, then cleared
    // The marks are added with id 14 before id 13, so the test fails if the order in the list
    // decides instead of the id.
    snap.Mark(0, 2025, 6, 3, 14).Mark(0, 2025, 6, 0, 13);               // the greater id counts: waiting
    const TYGGrid grid = snap.Grid();
    EXPECT_EQ(grid.Cell(0, Col(3)).Kind, ykSent);
    EXPECT_EQ(grid.Cell(0, Col(5)).Kind, ykMissing);
    EXPECT_EQ(grid.Cell(0, Col(6)).Kind, ykWaiting);
    TMonthMark mark;
    // A cleared status is no longer the month's own mark, yet both of its entries stay in the
    // history.
    EXPECT_FALSE(grid.OwnMark(0, MonthNumber(2025, 5), mark));
    ASSERT_TRUE(grid.OwnMark(0, MonthNumber(2025, 6), mark));
    EXPECT_EQ(mark.Id, 14);
    EXPECT_EQ(grid.MarkHistory(0, MonthNumber(2025, 5)).size(), 2);
}

// The mark makes March ykClosed, April and May follow as ykClosedBefore, and the June statement
// ends the range. July is counted again, so the missing months are February and July.
TEST(YearGrid, ClosedInMarchRunsUntilTheNextStatementInJune)
{
    TSnap snap;
    snap.Account("Savings").Statement(0, 2025, 1, 1).Statement(0, 2025, 6, 1).Mark(0, 2025, 3, 2, 1);
    const TYGGrid grid = snap.Grid();
    EXPECT_EQ(Kinds(grid, 0), (std::vector<int>{S, M, ykClosed, ykClosedBefore, ykClosedBefore, S, M, Y, Y, Y, Y, Y}));
    EXPECT_EQ(grid.Missing(0), 2);
    // The index of the mark that closed the month, here the only one in the snapshot.
    EXPECT_EQ(grid.ClosedIdx(0, Col(4)), 0);
    // The legend shows "Account closed" once for both kinds.
    EXPECT_EQ(grid.LegendKinds(), (QList<int>{ykSent, ykReading, ykCheck, ykMissing, ykClosed}));
}

TEST(YearGrid, AClosingMarkOfAnEarlierYearCoversFromJanuaryAndTheLaterMarkWins)
{
    TSnap snap;
    // Closed from October 2024, waiting in February 2025, closed again from April. The waiting
    // status ends the first range but covers only its own month, so March falls back to not
    // counted, as the account has no statement at all.
    snap.Account("Old savings").Mark(0, 2024, 10, 2, 1).Mark(0, 2025, 2, 3, 2).Mark(0, 2025, 4, 2, 3);
    const TYGGrid grid = snap.Grid();
    EXPECT_EQ(grid.Cell(0, Col(1)).Kind, ykClosedBefore);   // from the October 2024 mark
    EXPECT_EQ(grid.Cell(0, Col(2)).Kind, ykWaiting);        // its range ends at the next status
    EXPECT_EQ(grid.Cell(0, Col(3)).Kind, ykNotCounted);
    EXPECT_EQ(grid.Cell(0, Col(4)).Kind, ykClosed);
    EXPECT_EQ(grid.Cell(0, Col(7)).Kind, ykClosedBefore);
    // The third mark, at index 2, is the one that closes July, not the mark of 2024.
    EXPECT_EQ(grid.ClosedIdx(0, Col(7)), 2);
    EXPECT_EQ(grid.Cell(0, Col(8)).Kind, ykClosedBefore);   // even the current month
}

TEST(YearGrid, NoMonthIsMissingUntilTheSentCheckSucceeded)
{
    struct Case
    {
        int SentCheck;
        int GridTop;
        bool Notice;
    };
    // Only a SentCheck of 1 lets a gap count as missing. The value 2 also shows the notice, which
    // pushes the grid down by 82 - 58 = 24 pixels; with 0 the months stay uncounted without a
    // notice.
    for (const Case c : {Case{0, 58, false}, Case{2, 82, true}, Case{1, 58, false}}) {
        TSnap snap;
        snap.S.SentCheck = c.SentCheck;
        snap.Account("Checking").Statement(0, 2025, 1, 1).Statement(0, 2025, 4, 1);
        const TYGGrid grid = snap.Grid();
        SCOPED_TRACE(c.SentCheck);
        EXPECT_EQ(grid.Cell(0, Col(2)).Kind, c.SentCheck == 1 ? ykMissing : ykNotCounted);
        EXPECT_EQ(grid.GridTop(), c.GridTop);
        EXPECT_EQ(grid.ShowsNotice(), c.Notice);
    }
}

TEST(YearGrid, AnAccountWithOnlyLegacyStatementsCountsNothing)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 1, 1, true).Statement(0, 2025, 5, 1, true);
    const TYGGrid grid = snap.Grid();
    // First looks at statements of the present release only and is -1 without one, while FirstAny
    // takes in the legacy ones too. Missing months are counted from First, so the gaps in this
    // year stay uncounted.
    EXPECT_EQ(grid.First(0), -1);
    EXPECT_EQ(grid.FirstAny(0), MonthNumber(2025, 1));
    EXPECT_EQ(Kinds(grid, 0), (std::vector<int>{S, N, N, N, S, N, N, Y, Y, Y, Y, Y}));
    EXPECT_EQ(grid.Missing(0), 0);
}

// A firm that moved to this release in mid-2024: its last 1.x statement is for February, its first
// one with this release for June.
TEST(YearGrid, MissingMonthsStartAfterTheLastLegacyStatementOfTheFirstYear)
{
    for (const bool unknownSent : {false, true}) {
        TSnap snap;
        // The November 2023 statement is added last although it is the oldest, so neither
        // LastLegacy nor the first months may depend on the order of the list.
        snap.Account("Checking").Statement(0, 2024, 2, 1, true).Statement(0, 2024, 6, 1).Statement(0, 2023, 11, 1, true);
        if (unknownSent)
            snap.Statement(0, 0, 0, 1);
        const TYGGrid grid = snap.Grid(2024);
        SCOPED_TRACE(unknownSent);
        EXPECT_EQ(grid.LastLegacy(0), MonthNumber(2024, 2));
        // A sent statement without a month might belong to March, April or May, so with one in the
        // snapshot these three are not called missing. The months after June are missing either
        // way.
        const int gap = unknownSent ? N : M;
        EXPECT_EQ(Kinds(grid, 0), (std::vector<int>{N, S, gap, gap, gap, S, M, M, M, M, M, M}));
        // In 2023 the gap after the last legacy statement of that year stays uncounted, because
        // counting begins later.
        const TYGGrid before = snap.Grid(2023);
        EXPECT_EQ(before.Cell(0, Col(10)).Kind, ykNotCounted);
        EXPECT_EQ(before.Cell(0, Col(12)).Kind, ykNotCounted);
        EXPECT_EQ(grid.UnkSent(0), unknownSent ? 1 : 0);
        EXPECT_EQ(grid.ShowsNotice(), unknownSent);
    }
}

TEST(YearGrid, TheCurrentMonthAndLaterAreNotYet)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 1, 1);
    const TYGGrid grid = snap.Grid();
    EXPECT_EQ(grid.Cell(0, Col(8)).Kind, ykNotYet);
    EXPECT_EQ(grid.Cell(0, Col(12)).Kind, ykNotYet);
    // February to July; August is the present month and does not count yet.
    EXPECT_EQ(grid.Missing(0), 6);
}

// March holds the states 1, 4 and 2 at the indexes 0 to 2, and the one to check wins. April holds
// nine in state 3 at the indexes 3 to 11 and one sent at 12, which makes ten and the badge "9+".
TEST(YearGrid, TheCellShowsTheStatementThatNeedsMostAndCountsThemAll)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 3, 1).Statement(0, 2025, 3, 4).Statement(0, 2025, 3, 2);
    for (int i = 0; i < 9; ++i)
        snap.Statement(0, 2025, 4, 3);
    snap.Statement(0, 2025, 4, 1);
    const TYGGrid grid = snap.Grid();
    EXPECT_EQ(grid.Cell(0, Col(3)).Kind, ykCheck);
    EXPECT_EQ(grid.Cell(0, Col(3)).Count, 3);
    // An index into the snapshot's statements, not a place within the month.
    EXPECT_EQ(grid.Cell(0, Col(3)).First, 1);
    EXPECT_EQ(grid.Cell(0, Col(4)).Kind, ykToSend);
    EXPECT_EQ(grid.Cell(0, Col(4)).First, 3);   // the first of equal rank stays
    EXPECT_EQ(YearBadgeText(grid.Cell(0, Col(3)).Count), "3");
    EXPECT_EQ(YearBadgeText(grid.Cell(0, Col(4)).Count), "9+");
    EXPECT_EQ(YearBadgeText(2), "2");
    EXPECT_EQ(YearBadgeText(9), "9");
    // A single statement gets no badge.
    EXPECT_EQ(YearBadgeText(1), "");
}

// With nothing selected, Right goes to the name cell of the first account and the other arrows to
// its December. At an edge the selection stays where it is, but the key still counts as handled
// and select is still set.
TEST(YearGrid, ArrowKeys)
{
    TSnap snap;
    snap.Account("A").Account("B").Account("C");
    TYGGrid grid = snap.Grid();
    struct Case
    {
        int SelA, SelC, Key, A, C;
    };
    const Case cases[] = {
        {-1, -1, Qt::Key_Right, 0, -1}, {-1, -1, Qt::Key_Left, 0, 11}, {-1, -1, Qt::Key_Up, 0, 11},
        {-1, -1, Qt::Key_Down, 0, 11},  {1, -1, Qt::Key_Left, 1, -1},  {1, 11, Qt::Key_Right, 1, 11},
        {0, 4, Qt::Key_Up, 0, 4},       {2, 4, Qt::Key_Down, 2, 4},    {1, 4, Qt::Key_Down, 2, 4},
        {1, 4, Qt::Key_Left, 1, 3},
    };
    for (const Case &c : cases) {
        grid.Select(c.SelA, c.SelC);
        bool select = false;
        // Start values that no case expects, so an output KeyMove forgot to write would show.
        int a = -9;
        int col = -9;
        SCOPED_TRACE(QStringLiteral("%1,%2 key %3").arg(c.SelA).arg(c.SelC).arg(c.Key).toStdString());
        ASSERT_TRUE(grid.KeyMove(c.Key, select, a, col));
        EXPECT_TRUE(select);
        EXPECT_EQ(a, c.A);
        EXPECT_EQ(col, c.C);
    }
    bool select = true;
    int a = 0;
    int col = 0;
    EXPECT_FALSE(grid.KeyMove(Qt::Key_PageUp, select, a, col));
    const TYGGrid empty = TSnap().Grid();
    // An empty grid still takes the arrow key but has nothing to select, which is why the return
    // value and select are two separate answers.
    EXPECT_TRUE(empty.KeyMove(Qt::Key_Right, select, a, col));
    EXPECT_FALSE(select);
}

// The selected Visa card moves from index 1 to 3. Names match without regard to case, but the bank
// account "visa", now at index 1, must not be taken for the card.
TEST(YearGrid, ANewSnapshotKeepsTheSelectedAccountByNameAndCardType)
{
    TSnap first;
    first.Account("Checking").Account("Visa", true).Account("Visa", false);
    TYGGrid grid = first.Grid();
    grid.Select(1, 4);
    TSnap second;
    second.Account("Amex", true).Account("visa", false).Account("Checking").Account("VISA", true);
    grid.SetSnapshot(second.S, true);
    EXPECT_EQ(grid.SelA(), 3);
    EXPECT_EQ(grid.SelC(), 4);
    TSnap third;
    third.Account("Checking");
    grid.SetSnapshot(third.S, true);
    EXPECT_EQ(grid.SelA(), -1);
    EXPECT_EQ(grid.SelC(), -1);
    grid.Select(0, 2);
    // Account 0 is still the same one here; the selection goes only because the caller did not ask
    // to keep the place.
    grid.SetSnapshot(third.S, false);
    EXPECT_EQ(grid.SelA(), -1);
}

TEST(YearGrid, KeepingThePlaceKeepsTheYear)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2022, 3, 1);
    TYGGrid grid = snap.Grid(2023);
    EXPECT_EQ(grid.MinYear(), 2022);
    grid.SetSnapshot(snap.S, true);
    EXPECT_EQ(grid.Year(), 2023);
    // Not keeping the place goes back to the present year, 2025.
    grid.SetSnapshot(snap.S, false);
    EXPECT_EQ(grid.Year(), 2025);
    EXPECT_FALSE(grid.SetYear(2031));
    // 1990 is pulled up to 2022, the year of the earliest statement. The result says that the year
    // changed.
    EXPECT_TRUE(grid.SetYear(1990));
    EXPECT_EQ(grid.Year(), 2022);
    EXPECT_FALSE(grid.CanEarlier());
    EXPECT_TRUE(grid.CanLater());
}

TEST(YearGrid, ThirtyAccountsScrollByWheelTrackThumbAndKeys)
{
    TSnap snap;
    for (int i = 0; i < 30; ++i)
        snap.Account(QStringLiteral("Account %1").arg(i));
    TYGGrid grid = snap.Grid();
    // With 8 of 30 rows visible the last possible top row is 22; wheel steps and drags beyond the
    // ends stop at 0 and 22.
    grid.SetVisRows(8);
    ASSERT_TRUE(grid.Scrolls());
    EXPECT_TRUE(grid.Wheel(3));
    EXPECT_EQ(grid.Top(), 3);
    grid.Wheel(-10);
    EXPECT_EQ(grid.Top(), 0);
    // A press on the track below the thumb pages down.
    const QRect track = grid.TrackRect();
    EXPECT_EQ(grid.TrackPress(track.center().x(), track.bottom() - 2), TYGTrackPress::Paged);
    EXPECT_EQ(grid.Top(), 8);
    // Dragging the thumb to the track's end shows the last rows.
    const QRect thumb = grid.ThumbRect();
    EXPECT_EQ(thumb.height(), std::max(24, track.height() * 8 / 30));
    EXPECT_EQ(grid.TrackPress(thumb.center().x(), thumb.center().y()), TYGTrackPress::Drag);
    grid.DragTo(thumb.center().y() + track.height());
    EXPECT_EQ(grid.Top(), 22);
    grid.EndDrag();
    // Selecting a row scrolls it into view, as the first or the last visible row.
    grid.Select(2, 0);
    EXPECT_EQ(grid.Top(), 2);
    grid.Select(20, 0);
    EXPECT_EQ(grid.Top(), 13);
    // Hit test: rows below the visible ones are not hit, the name column is -1.
    int a = -1;
    int c = -1;
    ASSERT_TRUE(grid.HitTest(100, grid.RowTop(14) + 5, a, c));
    EXPECT_EQ(a, 14);
    EXPECT_EQ(c, -1);
    // Month columns are 66 pixels wide, so one pixel past five of them lies in column 5. Rows 13
    // to 20 are visible, which is why row 21 below is no hit, and the right edge of the grid is
    // already outside.
    ASSERT_TRUE(grid.HitTest(yg::kMonthX + 66 * 5 + 1, grid.RowTop(13), a, c));
    EXPECT_EQ(c, 5);
    EXPECT_FALSE(grid.HitTest(100, grid.RowTop(21), a, c));
    EXPECT_FALSE(grid.HitTest(yg::kGridRight, grid.RowTop(14), a, c));
    // Layout: the detail card and the footer follow the rows.
    EXPECT_EQ(grid.GridH(), 8 * 44 + 36);
    EXPECT_EQ(grid.NeededHeight(), 58 + 388 + 200 + 14 + 56);
}

// The present month, August, is offered too; September is the first one that is not. A month with
// a statement and the name cell are never offered, though StatusCaption still gives a text for
// them.
TEST(YearGrid, SettingAStatusIsOfferedOnlyOnPastMonthsWithoutStatements)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 2, 1).Mark(0, 2025, 3, 1, 4);
    TYGGrid grid = snap.Grid();
    struct Case
    {
        int Column;
        bool Wants;
        const char *Caption;
    };
    for (const Case c : {Case{Col(2), false, "Set a status"}, Case{Col(3), true, "Change the status"},
                         Case{Col(4), true, "Set a status"}, Case{Col(8), true, "Set a status"},
                         Case{Col(9), false, "Set a status"}, Case{-1, false, "Set a status"}}) {
        grid.Select(0, c.Column);
        SCOPED_TRACE(c.Column);
        EXPECT_EQ(grid.WantsStatus(), c.Wants);
        EXPECT_EQ(grid.StatusCaption(), c.Caption);
    }
    // When the marks could not be read, no status is offered, not even for April, which was
    // offered a moment ago.
    snap.S.MarksOk = false;
    grid.SetSnapshot(snap.S, true);
    grid.Select(0, Col(4));
    EXPECT_FALSE(grid.WantsStatus());
    EXPECT_EQ(grid.SelectedText(), "Checking Apr 2025");
}

// Everything a grid shows of one year, for comparing two grids.
std::vector<int> Shown(const TYGGrid &grid)
{
    // Starts with the number of accounts because that fixes the length of the rest; two results
    // are equal only if each figure of each account and month agrees.
    std::vector<int> shown{grid.Year(), grid.MinYear(), grid.Accounts()};
    for (int a = 0; a < grid.Accounts(); ++a) {
        shown.insert(shown.end(), {grid.First(a), grid.FirstAny(a), grid.UnkSent(a), grid.UnkQueued(a),
                                   grid.LastLegacy(a), grid.Missing(a)});
        for (int c = 0; c < 12; ++c)
            shown.insert(shown.end(), {grid.Cell(a, c).Kind, grid.Cell(a, c).Count, grid.Cell(a, c).First,
                                       grid.ClosedIdx(a, c)});
    }
    return shown;
}

// The facts the build gathers with a snapshot (after its accounts were put in order) give the grid
// what it finds itself in a snapshot without them, in every year; a snapshot changed after its build
// has its facts found again.
TEST(YearGrid, TheFactsGatheredByTheBuildShowWhatTheGridFindsItself)
{
    TYGSnapshot snap;
    snap.ClientId = 5;
    snap.Today = QDate(2025, 8, 15);
    snap.SentCheck = 1;
    // The build writes into snap itself, so snap is complete only after Finish, and its facts are
    // not to be relied on before that.
    TYGBuild build(snap);
    // Added out of order: the build's last step sorts them (banks first, by name), moving every index.
    const int zeta = build.AccountFor(QStringLiteral("Zeta Checking"), false, QString());
    const int card = build.AccountFor(QStringLiteral("Alpha Card"), true, QString());
    const int alpha = build.AccountFor(QStringLiteral("Alpha Checking"), false, QString());
    struct Row
    {
        int Acct, Year, Month, State;
        bool Legacy;
    };
    // Mixes legacy and newer statements, two in one month, and some with month 0, which become -1
    // below, so that each fact has something to find in at least one account.
    const Row rows[] = {{zeta, 2023, 11, 1, true},  {zeta, 2024, 2, 1, true}, {zeta, 2024, 5, 1, false},
                        {zeta, 2025, 3, 4, false},  {zeta, 0, 0, 3, false},   {card, 2024, 7, 1, false},
                        {card, 2024, 7, 2, false},  {card, 0, 0, 1, false},   {alpha, 2022, 12, 1, true},
                        {alpha, 2025, 1, 3, false}, {alpha, 2025, 6, 1, false}};
    int uid = 0;
    for (const Row &row : rows) {
        TYGStatement s;
        s.UID = QStringLiteral("U%1").arg(++uid);
        s.Acct = row.Acct;
        s.MonthNo = row.Month > 0 ? MonthNumber(row.Year, row.Month) : -1;
        s.State = row.State;
        s.Legacy = row.Legacy;
        build.Add(s);
    }
    const auto mark = [](const char *account, bool isCC, int year, int month, int status, qint64 id) {
        TMonthMark m;
        m.Id = id;
        m.ClientId = 5;
        m.Account = QString::fromLatin1(account);
        m.IsCC = isCC;
        m.MonthNo = MonthNumber(year, month);
        m.Status = status;
        return m;
    };
    // Marks name their account by text and card flag, not by index. Zeta has two statuses for one
    // month, the card's closing runs over the turn of the year, and Alpha's status is cleared by a
    // later id.
    build.AddMarks({mark("Zeta Checking", false, 2024, 9, 2, 1), mark("Zeta Checking", false, 2024, 9, 3, 4),
                    mark("Alpha Card", true, 2024, 12, 2, 2), mark("Alpha Card", true, 2025, 2, 1, 3),
                    mark("Alpha Checking", false, 2025, 3, 1, 6), mark("Alpha Checking", false, 2025, 3, 0, 7)},
                   5);
    build.Finish();
    ASSERT_TRUE(snap.Facts.Valid);
    ASSERT_EQ(snap.Accounts.at(0).Name, "Alpha Checking");

    TYGSnapshot without = snap;
    // Emptied facts make the second grid work everything out from the statements and marks.
    without.Facts = {};
    TYGGrid withFacts;
    TYGGrid finding;
    withFacts.SetSnapshot(snap, false);
    finding.SetSnapshot(without, false);
    EXPECT_EQ(withFacts.MinYear(), 2022);
    for (int year = withFacts.MinYear(); year <= withFacts.MaxYear(); ++year) {
        SCOPED_TRACE(year);
        withFacts.SetYear(year);
        finding.SetYear(year);
        EXPECT_EQ(Shown(withFacts), Shown(finding));
    }

    // A statement added after the build: its facts no longer fit the snapshot.
    TYGStatement earlier;
    earlier.UID = QStringLiteral("U99");
    earlier.Acct = 0;
    earlier.MonthNo = MonthNumber(2021, 4);
    earlier.State = 1;
    // The facts stay in the snapshot unchanged while the list grows, so the grid has to notice by
    // itself that they no longer match. Trusting them would leave out 2021 as the earliest year.
    snap.Statements.append(earlier);
    TYGGrid changed;
    changed.SetSnapshot(snap, false);
    EXPECT_EQ(changed.First(0), MonthNumber(2021, 4));
    EXPECT_EQ(changed.MinYear(), 2021);
}

} // namespace
