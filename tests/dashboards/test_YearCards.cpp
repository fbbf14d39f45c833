/*
 * Checks the words shown for one cell of the year grid, in the hint and in the detail card. The
 * tests fill a TSnap, turn it into a grid and read the same cell in two ways: HintText gives
 * tagged lines for an account and column, while BuildDetail gives a structure for whatever the
 * grid has selected. Column -1 is the account's name cell, and with nothing selected BuildDetail
 * sums up the year. Expected dates and missing months depend on the fixture's present month being
 * August 2025.
 */
#include "dashboards/uYearCards.h"

#include "YearGridFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The first letter of each hint line is its tag: T for the title, C for the chip with its kind
// number, P for a paragraph, R for a row, H for a heading and N for a closing note. Tabs part the
// fields after it, so the expected strings pin the layout as well as the words.
QStringList Lines(const TYGGrid &grid, int acct, int column)
{
    return HintText(grid, acct, column).split(QLatin1Char('\n'));
}

// Matches by prefix, so a bare "H" counts all headings. A caption is passed with its closing tab,
// as in "RRemoved\t", to keep longer captions with the same beginning out of the count.
qsizetype CountTag(const QStringList &lines, const QString &start)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&start](const QString &line) { return line.startsWith(start); });
}

// BuildDetail reads the selection stored in the grid, so a cell must be selected first. The grid
// is taken by value for that reason: the caller's grid stays const and keeps its own selection.
TYGDetail Detail(TYGGrid grid, int acct, int column)
{
    grid.Select(acct, column);
    return BuildDetail(grid);
}

// The pointer leads into the detail that was passed in, so callers keep that detail in a variable
// for as long as they use it. A caption that is not there gives null, hence the ASSERT_TRUE before
// a row is read.
const TYGCol *Column(const TYGDetail &detail, const QString &caption)
{
    for (const TYGCol &col : detail.Cols)
        if (col.Cap == caption)
            return &col;
    return nullptr;
}

// January and May have statements, so March lies in a gap and counts as missing, and the two
// neighbours appear as the Before and After rows.
TEST(YearCards, AMissingMonthRemovedTwiceListsBothRemovalsAndTheLatestInTheDetail)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 1, 1).Statement(0, 2025, 5, 1);
    // The later removal is added second but must be listed first: April 9 with its note comes
    // ahead of April 3.
    snap.Removed(0, 2025, 3, At(2025, 4, 3)).Removed(0, 2025, 3, At(2025, 4, 9), -1, QStringLiteral("Sent twice."));
    const TYGGrid grid = snap.Grid();
    const QStringList hint = Lines(grid, 0, Col(3));
    EXPECT_EQ(hint.mid(0, 6), (QStringList{
                                  "TChecking  ·  March 2025",
                                  "C2\tMissing",
                                  "PThe March 2025 statement was removed from the queue before it went to QuickBooks.",
                                  "RBefore\tJanuary 2025, sent Feb 4\t0",
                                  "RAfter\tMay 2025, sent Jun 4\t0",
                                  "HREMOVED",
                              }));
    EXPECT_EQ(hint.at(6), "RStatement\tMar 1 to Mar 31, 2025, 0 lines\t0");
    EXPECT_EQ(hint.at(8), "RRemoved\tApr 9, 2025 at 10:00 AM by Dan\t0");
    EXPECT_EQ(hint.at(9), "R\tSent twice.\t0");
    EXPECT_EQ(CountTag(hint, "RRemoved\t"), 2);

    const TYGDetail detail = Detail(grid, 0, Col(3));
    EXPECT_EQ(detail.Para, "The March 2025 statement for this account was removed from the queue before it went to "
                           "QuickBooks. To fill this month, send it again.");
    // An assert and not an expect, because at() on a list that is too short would abort the whole
    // test program.
    ASSERT_EQ(detail.Cols.size(), 2);
    EXPECT_EQ(detail.Cols.at(0).Cap, "REMOVED, 2 TIMES");
    EXPECT_EQ(detail.Cols.at(0).Rows.at(2).Val, "Apr 9, 2025 at 10:00 AM by Dan");
    EXPECT_EQ(detail.Cols.at(1).Cap, "NEARBY");
    EXPECT_TRUE(detail.WantSend);
    EXPECT_EQ(detail.ChipKind, ykMissing);
    EXPECT_EQ(detail.ChipText, "Missing");
}

// The states 1, 3, 1, 2, 3 give a cell that reads "Reading": the single statement in state 2
// outranks those waiting to be sent, which in turn outrank those sent.
TEST(YearCards, FiveStatementsInAMonthTwoOfThemSent)
{
    TSnap snap;
    snap.Account("Checking");
    for (const int state : {1, 3, 1, 2, 3})
        snap.Statement(0, 2025, 3, state);
    // Different upload days make the statements tell apart; the first one, of April 1, is the date
    // looked for in the hint below.
    for (int i = 0; i < 5; ++i)
        snap.S.Statements[i].Uploaded = At(2025, 4, 1 + i);
    const TYGGrid grid = snap.Grid();
    const QStringList hint = Lines(grid, 0, Col(3));
    EXPECT_EQ(hint.at(1), "C4\tReading");
    EXPECT_TRUE(hint.contains("P5 statements in this month. Check that the same statement was not sent twice."));
    // Only three statements get a heading of their own; the other 5 - 3 = 2 are summed up in the
    // last line.
    EXPECT_EQ(CountTag(hint, "H"), 3);
    EXPECT_EQ(hint.last(), "N2 more statements in this month.");
    // Short dates: this year's without the year.
    EXPECT_TRUE(hint.contains("RSent to be read\tApr 1 at 10:00 AM by Ann\t0"));

    const TYGDetail detail = Detail(grid, 0, Col(3));
    EXPECT_EQ(detail.Para, "This account has 5 statements in March 2025. Check that the same statement was not sent "
                           "twice. The first three are below.");
    ASSERT_EQ(detail.Cols.size(), 3);
    EXPECT_EQ(detail.Cols.at(0).Cap, "MAR 1 TO MAR 31, 2025, 12 LINES");
    EXPECT_EQ(detail.Accent, QColor(0x1A, 0x52, 0xB0));
}

TEST(YearCards, OneStatementShowsItsHistoryWithFullDates)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 3, 1);
    snap.Removed(0, 2025, 3, At(2025, 4, 2), 0);
    const TYGGrid grid = snap.Grid();
    const QStringList hint = Lines(grid, 0, Col(3));
    // Starts at index 1 to leave out the title. A month with a single statement writes its dates
    // with the year, unlike the short dates used when several share the month.
    EXPECT_EQ(hint.mid(1, 5), (QStringList{
                                  "C3\tSent",
                                  "RStatement\tMar 1 to Mar 31, 2025, 12 lines\t0",
                                  "RSent to be read\tApr 3, 2025 at 10:00 AM by Ann\t0",
                                  "RSent to QuickBooks\tApr 4, 2025 at 10:00 AM by Bob\t0",
                                  "HREMOVED BEFORE",
                              }));
    const TYGDetail detail = Detail(grid, 0, Col(3));
    EXPECT_EQ(detail.Para, "This statement is in QuickBooks.");
    const TYGCol *history = Column(detail, "HISTORY");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->Rows.at(0).Val, "Apr 3, 2025 at 10:00 AM by Ann");
    EXPECT_TRUE(Column(detail, "REMOVED BEFORE"));
    EXPECT_EQ(detail.Accent, QColor(0x1C, 0x6E, 0x34));
}

// February holds a statement sent with the older program and March one without transactions. Both
// count as sent, yet each needs its own sentence in place of the usual one.
TEST(YearCards, LegacyAndEmptyStatementsAreExplained)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 2, 1, true).Statement(0, 2025, 3, 1);
    // Last() is the statement added last, so only March gets zero lines.
    snap.Last().Lines = 0;
    const TYGGrid grid = snap.Grid();
    EXPECT_TRUE(Lines(grid, 0, Col(2)).contains("RSent to QuickBooks\tWith Tavrel 1.x\t0"));
    EXPECT_EQ(Detail(grid, 0, Col(2)).Para,
              "This statement is in QuickBooks. It was sent with Tavrel 1.x, before this firm moved to Tavrel 2.");
    EXPECT_EQ(Detail(grid, 0, Col(3)).Para, "This statement had no transactions, so Tavrel marked it as done. There "
                                            "was nothing to send to QuickBooks.");
    EXPECT_TRUE(Lines(grid, 0, Col(3)).contains("RStatement\tMar 1 to Mar 31, 2025, 0 lines\t0"));
}

TEST(YearCards, StatusesSayWhoSetThemAndOnlyWaitingOffersToSend)
{
    TSnap snap;
    snap.Account("Checking").Statement(0, 2025, 1, 1);
    // The note holds a tab and a line break on purpose. Left as they are they would split the row
    // into extra fields and lines; each control character becomes one blank, so "\r\n" gives the
    // two blanks expected below.
    snap.Mark(0, 2025, 3, 1, 1, QStringLiteral("asked\tthe owner\r\ntwice"));
    // April has two statuses. The one with id 3, waiting on the client, is in force, and the one
    // with id 2, done outside, moves to the BEFORE THAT column.
    snap.Mark(0, 2025, 4, 4, 2).Mark(0, 2025, 4, 3, 3);
    const TYGGrid grid = snap.Grid();
    const QStringList march = Lines(grid, 0, Col(3));
    EXPECT_EQ(march.at(1), "C7\t" + MonthStatusCaption(1));
    EXPECT_EQ(march.at(2), "PThis account had no activity in March 2025, so there is no statement to send.");
    EXPECT_EQ(march.at(3), "RSet by\tCleo on workstation 2\t0");
    EXPECT_EQ(march.at(4), "RWhen\tApr 2 at 2:20 PM\t0");
    EXPECT_EQ(march.at(5), "RNote\tasked the owner  twice\t0");
    EXPECT_FALSE(Detail(grid, 0, Col(3)).WantSend);

    const TYGDetail april = Detail(grid, 0, Col(4));
    EXPECT_TRUE(april.WantSend);
    EXPECT_EQ(april.ChipText, "Waiting on the client");
    EXPECT_EQ(april.Para, "The April 2025 statement was asked for and has not come in yet. Send it when it comes.");
    const TYGCol *before = Column(april, "BEFORE THAT");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->Rows.at(0).Cap, "Done outside");
    EXPECT_EQ(before->Rows.at(0).Val, "Cleo, Apr 2");
}

TEST(YearCards, ClosedAndNotCountedMonths)
{
    TSnap snap;
    snap.Account("Savings").Statement(0, 2025, 5, 1, true).Mark(0, 2025, 1, 2, 1);
    snap.Account("Card", true);
    TYGGrid grid = snap.Grid();
    // A closed month has a chip line, so its paragraph is at index 2. Months that are not counted
    // have no chip line and their paragraph moves up to index 1.
    EXPECT_EQ(Lines(grid, 0, Col(2)).at(2),
              "PThis account was marked as closed from January 2025. No statement is expected for February 2025.");
    // May has the legacy statement, which ends the closed range.
    EXPECT_EQ(Lines(grid, 0, Col(6)).at(1),
              "PNot counted: Tavrel counts missing months from the first statement of this account sent with Tavrel 2, "
              "and none has come yet. Its statements so far, like May 2025, came from Tavrel 1.x.");
    EXPECT_EQ(Lines(grid, 1, Col(6)).at(1), "PNot counted: Tavrel has no statement with a month for this account yet.");
    EXPECT_EQ(Lines(grid, 1, Col(9)).at(1),
              "PSeptember 2025 is not over yet. Its statement usually comes after the month ends.");
    const TYGDetail notCounted = Detail(grid, 1, Col(6));
    // -1 stands for no chip, in step with the hint, which leaves out its C line for such a month.
    EXPECT_EQ(notCounted.ChipKind, -1);
    EXPECT_TRUE(notCounted.WantSend);
}

TEST(YearCards, TheNameCellAndTheYearSummary)
{
    TSnap snap;
    // February is sent and April needs a check, so March, May, June and July are the 4 missing
    // months: January comes before the first statement and August is not over. The two statements
    // without a month, one sent and one queued, stay out of the year's figures and get rows of
    // their own.
    snap.Account("Harbor Visa", true, "7781").Statement(0, 2025, 2, 1).Statement(0, 2025, 4, 4).Statement(0, 0, 0, 1);
    snap.Statement(0, 0, 0, 3);
    const TYGGrid grid = snap.Grid();
    EXPECT_EQ(Lines(grid, 0, -1), (QStringList{
                                      "THarbor Visa",
                                      "C-2\tCredit card",
                                      "REnding\t7781\t0",
                                      "RIn 2025\t1 sent, 0 in progress, 1 to check, 4 missing\t0",
                                      "RFirst month in Tavrel\tFebruary 2025\t0",
                                      "RSent with no month\t1 statement\t0",
                                      "RIn your queue\t1 statement with no month yet\t0",
                                  }));
    const TYGDetail summary = BuildDetail(grid);
    EXPECT_EQ(summary.Title, "Click a month to see its details");
    EXPECT_EQ(summary.Para, "In 2025: 1 sent, 0 in progress, 1 needs attention, 4 missing. Missing months have a grey "
                            "dashed box.");
    ASSERT_EQ(summary.Cols.size(), 2);
    EXPECT_EQ(summary.Cols.at(0).Cap, "LAST SENT TO QUICKBOOKS");
    // The 2 are the April statement and the queued one without a month. The April one is counted
    // again in the next row because it needs a look.
    EXPECT_EQ(summary.Cols.at(1).Rows.at(0).Val, "2 statements being read or waiting to be sent");
    EXPECT_EQ(summary.Cols.at(1).Rows.at(1).Val, "1 needs a look before it goes to QuickBooks");

    const TYGDetail account = Detail(grid, 0, -1);
    EXPECT_EQ(account.ChipKind, -2);
    EXPECT_EQ(account.Para, "In 2025: 1 sent, 0 in progress, 1 needs attention, 4 missing. 1 more statement was sent "
                            "before Tavrel started keeping their months.");
    EXPECT_EQ(account.Facts.at(0).Cap, "ENDING");
    EXPECT_EQ(account.Facts.at(2).Cap, "SENT ON");
    EXPECT_EQ(account.Facts.at(2).Val, "Feb 3");

    // A snapshot without accounts still gives a usable card, with its own title and the offer to
    // send.
    const TYGDetail empty = BuildDetail(TSnap().Grid());
    EXPECT_EQ(empty.Title, "No statements for this client yet");
    EXPECT_TRUE(empty.WantSend);
}

TEST(YearCards, HintCleanTurnsControlCharactersIntoBlanks)
{
    EXPECT_EQ(HintClean(QStringLiteral("a\tb\r\nc")), "a b  c");
    // Account 0 does not exist in an empty grid, and asking for its hint must give an empty text.
    EXPECT_EQ(HintText(TSnap().Grid(), 0, 0), "");
}

} // namespace
