/*
 * Checks the small functions that turn stored values into months, dates, names and display texts,
 * and the readers that take such values from a table row. Most tests pair an input with its
 * expected result. Input that cannot be read gives an empty text, an invalid date, 0 or -1, so
 * callers must be ready for these values.
 */
#include "dashboards/uYearText.h"

#include "platform/uMemTable.h"
#include "rules_screen/uRuleFileImport.h"

#include <gtest/gtest.h>

namespace {

TEST(YearText, MonthNumbers)
{
    // A month number is year * 12 + month - 1, so 2025 * 12 + 0 = 24300. Back again, 24311 / 12 is
    // 2025 with 11 left over, which is month 12.
    EXPECT_EQ(MonthNumber(2025, 1), 24300);
    EXPECT_EQ(MonthNumber(2025, 12), 24311);
    EXPECT_EQ(MonthYear(24311), 2025);
    EXPECT_EQ(MonthInYear(24311), 12);
    EXPECT_EQ(MonthOfDate(QDate()), -1);
    // The end date decides the month; the start date counts only when there is no end.
    EXPECT_EQ(StatementMonth(QDate(2025, 3, 31), QDate(2025, 4, 2)), MonthNumber(2025, 4));
    EXPECT_EQ(StatementMonth(QDate(2025, 3, 31), QDate()), MonthNumber(2025, 3));
    EXPECT_EQ(StatementMonth(QDate(), QDate()), -1);
    EXPECT_EQ(MonthShortText(24302), "Mar 2025");
    EXPECT_EQ(MonthLongText(24302), "March 2025");
    EXPECT_EQ(MonthShortText(-1), "");
}

TEST(YearText, StatementDates)
{
    // Slash dates are read month first, so 3/5/2025 is March 5, while 13/5/2025 has no month 13
    // and is turned round. A date that does not exist or lies outside the accepted years gives no
    // date.
    const struct
    {
        const char *Text;
        QDate Expected;
    } cases[] = {
        {"13/5/2025", QDate(2025, 5, 13)},            // day first: swapped
        {"5/13/25", QDate(2025, 5, 13)},
        {"3/5/2025 10:30:00 AM", QDate(2025, 3, 5)},  // the time is dropped
        {"2025-03-05T00:00:00", QDate(2025, 3, 5)},
        {"2025-03-05", QDate(2025, 3, 5)},
        {"  2025-12-31  ", QDate(2025, 12, 31)},
        {"01/01/2001", QDate()},                      // the placeholder of an unreviewed CSV
        {"2/30/2025", QDate()},
        {"3-5-2025", QDate()},                        // neither form
        {"", QDate()},
        {"1/2", QDate()},
        {"a/b/c", QDate()},
        {"2101-01-01", QDate()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatementDate(QString::fromLatin1(c.Text)), c.Expected) << c.Text;
}

// The service writes the workstations' clock with "Z": the written clock is kept under every zone;
// an explicit offset is applied.
TEST(YearText, IsoTimesKeepTheWrittenClock)
{
    // An offset is taken off to reach UTC: 01:30 at +0530 is 20:00 on the day before, and 10:30 at
    // -05:00 is 15:30.
    const struct
    {
        const char *Text;
        QDateTime Expected;
    } cases[] = {
        {"2025-03-05T10:30:00Z", QDateTime(QDate(2025, 3, 5), QTime(10, 30), Qt::UTC)},
        {"2025-03-05T10:30:00.250Z", QDateTime(QDate(2025, 3, 5), QTime(10, 30, 0, 250), Qt::UTC)},
        {"2025-03-05T10:30:00+02:00", QDateTime(QDate(2025, 3, 5), QTime(8, 30), Qt::UTC)},
        {"2025-03-05T01:30:00+0530", QDateTime(QDate(2025, 3, 4), QTime(20, 0), Qt::UTC)},
        {"2025-03-05T10:30:00-05:00", QDateTime(QDate(2025, 3, 5), QTime(15, 30), Qt::UTC)},
        {"2025-03-09T02:30:00", QDateTime(QDate(2025, 3, 9), QTime(2, 30), Qt::UTC)},   // a summer-time gap in New York
        {"", QDateTime()},
        {"yesterday", QDateTime()},
        {"2025-13-05T10:30:00Z", QDateTime()},
    };
    for (const auto &c : cases) {
        const QDateTime got = IsoTime(QString::fromLatin1(c.Text));
        // Validity is compared first, then date and time apart, so a wrong clock reading cannot
        // hide behind an equal moment in another zone.
        EXPECT_EQ(got.isValid(), c.Expected.isValid()) << c.Text;
        if (c.Expected.isValid()) {
            EXPECT_EQ(got.date(), c.Expected.date()) << c.Text;
            EXPECT_EQ(got.time(), c.Expected.time()) << c.Text;
        }
    }
    EXPECT_EQ(DayTimeText(IsoTime("2025-03-05T10:30:00Z"), true), "Mar 5, 2025 at 10:30 AM");
}

TEST(YearText, LastDigits)
{
    EXPECT_EQ(NameLast4("Business Checking 4321"), "4321");
    EXPECT_EQ(NameLast4("Savings 2019"), "");       // a year in the name
    EXPECT_EQ(NameLast4("Checking 54321"), "");     // five digits
    EXPECT_EQ(NameLast4("8842"), "8842");
    EXPECT_EQ(NameLast4("Visa"), "");
    EXPECT_EQ(NumberLast4("xxxx-xxxx-1234"), "1234");
    EXPECT_EQ(NumberLast4("x-123"), "");
    // A number field gives its last four digits at any length from four up. A name must have a
    // group of exactly four, because other numbers occur in names.
    EXPECT_EQ(NumberLast4("000123456789"), "6789");
}

TEST(YearText, StatementIds)
{
    // The parts are split by a double hyphen: day-month-year, clock, user. 05-03-25 is therefore
    // March 5, and the 123 milliseconds are dropped.
    const TUidUpload two = UidUploaded("05-03-25--14-07-09-123--JSMITH--TV-0001--ID--abcdefghijabcdefghij");
    EXPECT_EQ(two.User, "JSMITH");
    EXPECT_EQ(two.Time.date(), QDate(2025, 3, 5));
    EXPECT_EQ(two.Time.time(), QTime(14, 7, 9));
    const TUidUpload four = UidUploaded("05-03-2025--14-07-09-123--JSMITH--TV-0001");
    EXPECT_EQ(four.Time.date(), QDate(2025, 3, 5));
    const TUidUpload other = UidUploaded("U-41--X");
    EXPECT_FALSE(other.Time.isValid());
    EXPECT_EQ(other.User, "");
    // A day or an hour that cannot be read leaves the time invalid, as with ids of another form.
    EXPECT_FALSE(UidUploaded("xx-03-25--14-07-09--JSMITH").Time.isValid());
    EXPECT_FALSE(UidUploaded("05-03-25--25-07-09--JSMITH").Time.isValid());
    EXPECT_EQ(UidUser("05-03-25--14-07-09-123--JSMITH--TV"), "JSMITH");
    EXPECT_EQ(UidUser("U-41"), "");
    // The key is the workstation and the value the name as the user spells it. The lookup ignores
    // case and returns the given name if there is no match or no table.
    const TYGUsers users{{"1", "JSmith"}};
    EXPECT_EQ(UserSpelling(&users, "JSMITH"), "JSmith");
    EXPECT_EQ(UserSpelling(&users, "OTHER"), "OTHER");
    EXPECT_EQ(UserSpelling(nullptr, "JSMITH"), "JSMITH");
}

TEST(YearText, DisplayTexts)
{
    EXPECT_EQ(CountText(0, "line", "lines"), "0 lines");
    EXPECT_EQ(CountText(1, "line", "lines"), "1 line");
    EXPECT_EQ(CountText(12, "line", "lines"), "12 lines");
    // Hour 0 is written as 12 AM and hour 12 as 12 PM.
    EXPECT_EQ(DayTimeText(QDateTime(QDate(2025, 3, 5), QTime(0, 5), Qt::UTC), false), "Mar 5 at 12:05 AM");
    EXPECT_EQ(DayTimeText(QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC), false), "Mar 5 at 12:00 PM");
    EXPECT_EQ(DayTimeText(QDateTime(), false), "");
    // A shared year is written once, at the end; different years are both written.
    EXPECT_EQ(PeriodText(QDate(2025, 3, 5), QDate(2025, 4, 4)), "Mar 5 to Apr 4, 2025");
    EXPECT_EQ(PeriodText(QDate(2024, 12, 5), QDate(2025, 1, 4)), "Dec 5, 2024 to Jan 4, 2025");
    EXPECT_EQ(PeriodText(QDate(), QDate(2025, 1, 4)), "Ends Jan 4, 2025");
    // A start without an end gives no text, whereas an end alone is still shown.
    EXPECT_EQ(PeriodText(QDate(2025, 1, 4), QDate()), "");
    EXPECT_EQ(AccountKindText(true), "Credit card");
    EXPECT_EQ(AccountKindText(false), "Bank account");
}

TEST(YearText, RemovalReasons)
{
    EXPECT_EQ(RemovalReasonText(" Removed-In-Review "), "Removed in the review");
    EXPECT_EQ(RemovalReasonText("reread-no-transactions"), "Tavrel sent the file to be read again");
    EXPECT_EQ(RemovalReasonText("resend-as-card"), "Sent again as a credit card statement");
    EXPECT_EQ(RemovalReasonText("removed-by-admin"), "Removed from the queue");
    EXPECT_EQ(RemovalReasonText(""), "");
    // An unknown code gives an empty text, so the raw code does not reach the screen.
    EXPECT_EQ(RemovalReasonText("other"), "");
}

TEST(YearText, TableReadersAndClone)
{
    TMemTable table;
    table.AddField("NAME", ftString, 40);
    table.AddField("COUNT", ftString, 10);
    table.AddField("AT", ftDateTime);
    table.AddField("DATA", ftBlob);
    table.CreateDataSet();
    table.Append();
    table.FieldByName("NAME").SetAsString("  Checking ");
    table.FieldByName("COUNT").SetAsString(" 12 ");
    table.FieldByName("AT").SetAsDateTime(QDateTime(QDate(2025, 3, 5), QTime(9, 0)));
    table.Post();
    table.Append();
    table.FieldByName("NAME").SetAsString("Visa");
    table.FieldByName("DATA").SetAsBytes(QByteArray("x"));
    table.Post();
    table.First();
    EXPECT_EQ(RowText(table, "NAME"), "Checking");
    EXPECT_EQ(RowText(table, "MISSING"), "");
    EXPECT_EQ(RowInt(table, "COUNT"), 12);
    // Text that is not a number reads as 0, so 0 alone does not prove that a count was stored.
    EXPECT_EQ(RowInt(table, "NAME"), 0);
    EXPECT_EQ(FieldTime(table.FindField("AT")).time(), QTime(9, 0));   // the clock reading as stored
    EXPECT_FALSE(FieldTime(table.FindField("NAME")).isValid());
    EXPECT_TRUE(FieldBlobEmpty(table.FindField("DATA")));
    // A missing column does not count as an empty blob, so an absent field is not mistaken for
    // absent data.
    EXPECT_FALSE(FieldBlobEmpty(table.FindField("MISSING")));

    table.SetFilter("NAME = 'Visa'");
    table.SetFiltered(true);
    table.First();
    // The filter text stays set but is switched off, so the first copy is made with an inactive
    // filter.
    table.SetFiltered(false);
    table.Last();
    const auto clone = CloneRows(&table);
    ASSERT_TRUE(clone);
    table.SetFiltered(true);
    const auto filtered = CloneRows(&table);
    // With the filter on, only the Visa row is copied, together with its blob.
    EXPECT_EQ(filtered->RecordCount(), 1);
    EXPECT_EQ(RowText(*filtered, "NAME"), "Visa");
    EXPECT_FALSE(FieldBlobEmpty(filtered->FindField("DATA")));
    TMemTable closed;
    // A table that was never opened gives a null result, which callers must check before use.
    EXPECT_EQ(CloneRows(&closed), nullptr);
}

} // namespace
