/*
 * Tests how TLocaleService reads and writes dates, times, numbers and money, and how
 * TLocaleFormats is derived from a QLocale. The service is reached through static calls and keeps
 * its formats between them, so a test pins a locale first and the calls after it follow that pin
 * until the next pin or Reset. The fixture's test clock fixes today, on which dates without a year
 * and two-digit years depend. Several checks format a value and parse the text back, so the two
 * directions have to agree.
 */
#include "platform/uLocale.h"

#include "platform/uClock.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Every test pins the formats itself and leaves the service as it found it.
class LocaleTest : public ::testing::Test
{
protected:
    // GoogleTest runs this after a failed assertion as well, so a pin cannot leak into the next
    // test.
    void TearDown() override { TLocaleService::Reset(); }
    TTestClockScope FClock;   // today is 2025-01-15
};

// Carries its own locale, so one table can set the same text against different day and month
// orders.
struct DateCase
{
    TPinnedLocale Locale;
    const char16_t *Text;
    QDate Expected;   // invalid: must not read
};

}   // namespace

TEST_F(LocaleTest, DatesFollowThePinnedOrder)
{
    // The order is never guessed from the numbers: 13/5/2025 is refused under month first and not
    // turned into 13 May. 2/29/2025 fails because 2025 is no leap year, while 2-29-2024 passes and
    // shows that a separator other than the locale's is accepted. A year of three digits is
    // refused.
    const DateCase cases[] = {
        {TPinnedLocale::US, u"1/5/2025", QDate(2025, 1, 5)},
        {TPinnedLocale::US, u"01/05/2025", QDate(2025, 1, 5)},
        {TPinnedLocale::US, u" 12/31/24 ", QDate(2024, 12, 31)},
        {TPinnedLocale::US, u"2-29-2024", QDate(2024, 2, 29)},
        {TPinnedLocale::US, u"3/7", QDate(2025, 3, 7)},            // this year
        {TPinnedLocale::US, u"2025-01-05", QDate(2025, 1, 5)},     // ISO in any locale
        {TPinnedLocale::US, u"13/5/2025", QDate()},
        {TPinnedLocale::US, u"2/29/2025", QDate()},
        {TPinnedLocale::US, u"1/5/2025x", QDate()},
        {TPinnedLocale::US, u"1/5/202", QDate()},
        {TPinnedLocale::US, u"1//2025", QDate()},
        {TPinnedLocale::US, u"", QDate()},
        {TPinnedLocale::DayFirstSlash, u"05/01/2025", QDate(2025, 1, 5)},
        {TPinnedLocale::DayFirstSlash, u"31/12/2024", QDate(2024, 12, 31)},
        {TPinnedLocale::DayFirstSlash, u"12/31/2024", QDate()},
        {TPinnedLocale::DayFirstSlash, u"2025-01-05", QDate(2025, 1, 5)},
        {TPinnedLocale::DayFirstDot, u"5.1.2025", QDate(2025, 1, 5)},
        {TPinnedLocale::DayFirstDot, u"05.01.25", QDate(2025, 1, 5)},
    };
    for (const DateCase &c : cases) {
        TLocaleService::PinForTests(c.Locale);
        // A refused text gives an invalid QDate, which equals QDate(), so one comparison serves
        // both kinds of case.
        EXPECT_EQ(TLocaleService::ParseDate(c.Text), c.Expected)
            << QString::fromUtf16(c.Text).toStdString() << " in locale " << static_cast<int>(c.Locale);
    }
}

TEST_F(LocaleTest, TwoDigitYearsFallWithinFiftyYearsOfToday)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    // With today in 2025, 75 means 2075, exactly fifty years ahead and still inside the window. 76
    // would be fifty-one ahead and falls back to 1976, and 00 is nearer as 2000 than as 2100.
    EXPECT_EQ(TLocaleService::ParseDate(u"1/1/75").year(), 2075);
    EXPECT_EQ(TLocaleService::ParseDate(u"1/1/76").year(), 1976);
    EXPECT_EQ(TLocaleService::ParseDate(u"1/1/00").year(), 2000);
}

TEST_F(LocaleTest, FormatsDatesAndNumbersInThePinnedLocale)
{
    const QDate date(2025, 1, 5);
    // An evening hour tells the 12-hour clock from the 24-hour one: 9:30:05 PM against 21:30:05.
    const QDateTime moment(QDate(2025, 1, 15), QTime(21, 30, 5));
    // The third decimal is there to be rounded away, and the size is enough for two thousand
    // separators.
    const Currency amount = Currency::FromText(u"-1234567.891");
    const std::tuple<TPinnedLocale, const char *, const char *, const char *, const char *> cases[] = {
        {TPinnedLocale::US, "1/5/2025", "1/15/2025 9:30:05 PM", "-1,234,567.89", "2.68"},
        {TPinnedLocale::DayFirstSlash, "05/01/2025", "15/01/2025 21:30:05", "-1,234,567.89", "2.68"},
        {TPinnedLocale::DayFirstDot, "05.01.2025", "15.01.2025 21:30:05", "-1.234.567,89", "2,68"},
    };
    for (const auto &[locale, shortDate, dateTime, money, rounded] : cases) {
        TLocaleService::PinForTests(locale);
        EXPECT_EQ(TLocaleService::FormatDate(date), QLatin1String(shortDate));
        EXPECT_EQ(TLocaleService::ParseDate(TLocaleService::FormatDate(date)), date);
        EXPECT_EQ(TLocaleService::FormatDateTime(moment), QLatin1String(dateTime));
        // Getting the same moment back depends on the text showing seconds, and on moment having
        // no milliseconds.
        EXPECT_EQ(TLocaleService::ParseDateTime(TLocaleService::FormatDateTime(moment)), moment);
        EXPECT_EQ(TLocaleService::FormatNumber(amount), QLatin1String(money));
        // 2.675 as a double lies just below 2.675; the amount it stands for rounds up.
        EXPECT_EQ(TLocaleService::FormatNumber(2.675), QLatin1String(rounded));
    }
    TLocaleService::PinForTests(TPinnedLocale::US);
    EXPECT_EQ(TLocaleService::FormatDate(QDate()), QString());
    // With no decimals, the half in 1234.5 rounds up to 1,235; rounding half to even would give
    // 1,234.
    EXPECT_EQ(TLocaleService::FormatNumber(1234.5, 0), QStringLiteral("1,235"));
    EXPECT_EQ(TLocaleService::FormatNumber(0.0), QStringLiteral("0.00"));
}

// The one form of the dates the program shows (the short date's order and separator, two-digit
// day and month, four-digit year) and of its own times (that date and the short time): one text per
// locale whichever screen asks. A short date with quoted text has no such form; the date then
// falls back to month first.
TEST_F(LocaleTest, OneFormForShownDatesAndTheProgramsOwnTimes)
{
    // Day and month are both single digits and differ, so a missing zero or a swapped order shows
    // in the text.
    const QDate date(2024, 2, 1);
    const QDateTime saved(QDate(2026, 12, 26), QTime(3, 31, 1));
    TLocaleFormats names = TLocaleFormats::US();
    names.ShortDateFormat = QStringLiteral("d 'de' MMMM 'de' yyyy");
    // Pins whole TLocaleFormats values instead of the named locales, because the quoted format in
    // names belongs to none of them.
    const struct
    {
        TLocaleFormats formats;
        const char *fullFormat, *fullDate, *stamp;
    } cases[] = {
        {TLocaleFormats::US(), "MM/dd/yyyy", "02/01/2024", "12/26/2026 3:31 AM"},
        {TLocaleFormats::DayFirst(QLatin1Char('/')), "dd/MM/yyyy", "01/02/2024", "26/12/2026 03:31"},
        {TLocaleFormats::DayFirst(QLatin1Char('.')), "dd.MM.yyyy", "01.02.2024", "26.12.2026 03:31"},
        {names, "", "02/01/2024", "12/26/2026 3:31 AM"},
    };
    for (const auto &c : cases) {
        // Adds the short date format to failure messages, as the checks below do not say which
        // case they belong to.
        SCOPED_TRACE(c.formats.ShortDateFormat.toStdString());
        TLocaleService::PinForTests(c.formats);
        // For the quoted format this is empty although FormatFullDate still gives 02/01/2024, so
        // an empty format does not mean an empty date.
        EXPECT_EQ(TLocaleService::FullDateFormat(), QLatin1String(c.fullFormat));
        EXPECT_EQ(TLocaleService::FormatFullDate(date), QLatin1String(c.fullDate));
        // The stamp leaves out seconds: 3:31:01 shows as 3:31 AM or 03:31.
        EXPECT_EQ(TLocaleService::FormatStamp(saved), QLatin1String(c.stamp));
    }
    TLocaleService::PinForTests(TPinnedLocale::US);
    EXPECT_EQ(TLocaleService::FormatFullDate(QDate()), QString());
    EXPECT_EQ(TLocaleService::FormatStamp(QDateTime()), QString());
    // Another zone's instant shows in local time.
    EXPECT_EQ(TLocaleService::FormatStamp(saved.toUTC()), QStringLiteral("12/26/2026 3:31 AM"));
}

TEST_F(LocaleTest, ReadsTimesAndIsoDateTimes)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    // A date alone means midnight. 12:05 AM is five past midnight and 12:05 pm five past noon, and
    // the 24-hour clock is read under US formats too. In the ISO text, 9:30 at five hours behind
    // UTC is 14:30 UTC. 13:00 PM contradicts itself, and a bare 9 is not taken as an hour.
    const std::pair<const char16_t *, QDateTime> cases[] = {
        {u"1/15/2025", QDateTime(QDate(2025, 1, 15), QTime(0, 0))},
        {u"1/15/2025 9:30", QDateTime(QDate(2025, 1, 15), QTime(9, 30))},
        {u"1/15/2025 12:05 AM", QDateTime(QDate(2025, 1, 15), QTime(0, 5))},
        {u"1/15/2025 12:05 pm", QDateTime(QDate(2025, 1, 15), QTime(12, 5))},
        {u"1/15/2025 21:30:15", QDateTime(QDate(2025, 1, 15), QTime(21, 30, 15))},
        {u"2025-01-15T09:30:00-05:00", QDateTime(QDate(2025, 1, 15), QTime(14, 30), Qt::UTC)},
        {u"1/15/2025 25:00", QDateTime()},
        {u"1/15/2025 13:00 PM", QDateTime()},
        {u"1/15/2025 9", QDateTime()},
    };
    for (const auto &[text, expected] : cases) {
        const QDateTime parsed = TLocaleService::ParseDateTime(text);
        EXPECT_EQ(parsed.isValid(), expected.isValid()) << QString::fromUtf16(text).toStdString();
        if (expected.isValid()) {
            // QDateTime compares instants, so the expected value in UTC matches whatever time zone
            // the parsed one is expressed in.
            EXPECT_EQ(parsed, expected) << QString::fromUtf16(text).toStdString();
        }
    }
}

TEST_F(LocaleTest, ReadsNumbersWithTheUsersSeparators)
{
    TLocaleService::PinForTests(TPinnedLocale::DayFirstDot);
    // A result without a value equals no number, so this one comparison also checks that the text
    // was read.
    EXPECT_EQ(TLocaleService::ParseNumber(u"1.234,56"), 1234.56);
    // Brackets mark a negative amount, as in bookkeeping.
    EXPECT_EQ(TLocaleService::ParseNumber(u"(12,5)"), -12.5);
    // The comma is the decimal mark here, and a number can have only one.
    EXPECT_FALSE(TLocaleService::ParseNumber(u"12,3,4").has_value());
    EXPECT_FALSE(TLocaleService::ParseNumber(u"abc").has_value());
    // The minus sign may stand before the currency sign, and the dollar sign is accepted although
    // this locale uses dots for thousands.
    EXPECT_EQ(TLocaleService::ParseMoney(u"-$1.234,5"), Currency::FromText(u"-1234.5"));

    TLocaleService::PinForTests(TPinnedLocale::US);
    EXPECT_EQ(TLocaleService::ParseNumber(u"$1,234.56"), 1234.56);
    EXPECT_EQ(TLocaleService::ParseMoney(u"1,234.56"), Currency::FromText(u"1234.56"));
    // Under US formats the point is the decimal mark, so a comma after it makes the text invalid;
    // it is neither skipped nor read the German way.
    EXPECT_FALSE(TLocaleService::ParseMoney(u"1.234,56").has_value());
}

TEST_F(LocaleTest, DefaultsComeFromTheSystemLocale)
{
    // The C locale comes out with the same short date as the US one.
    const TLocaleFormats c = TLocaleFormats::FromLocale(QLocale::c());
    EXPECT_EQ(c.ShortDateFormat, QStringLiteral("M/d/yyyy"));

    const TLocaleFormats us = TLocaleFormats::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("M/d/yyyy"));   // "M/d/yy" widened to four digits
    EXPECT_EQ(us.DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(us.DecimalSeparator, QLatin1Char('.'));

    // Point and comma trade places compared with the US formats, so mixing up the two number
    // separators would show here.
    const TLocaleFormats german = TLocaleFormats::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(german.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(german.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(german.ThousandSeparator, QLatin1Char('.'));

    // Unpinned, the service answers the system's formats.
    TLocaleService::Reset();
    // The expected value is computed and not written out, because it depends on the machine that
    // runs the test.
    EXPECT_EQ(TLocaleService::ShortDateFormat(), TLocaleFormats::FromLocale(QLocale::system()).ShortDateFormat);
}
