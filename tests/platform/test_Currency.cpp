/*
 * Checks a fixed-point money type that keeps an amount as a signed 64-bit count of
 * ten-thousandths, so 1 is held as 10000. The tests take amounts in through text, JSON, raw
 * counts, cents or whole units, then compare the raw count, the written text or another amount.
 * Rounding goes half away from zero throughout, and a result outside the 64-bit range is refused
 * rather than wrapped. Bad input shows up in two ways: the parsing calls that return an optional
 * come back empty, while the others throw ECurrencyError. The tests share no state and can run in
 * any order.
 */
#include "platform/uCurrency.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Goes through the throwing parser, so a mistyped literal in a test stops that test instead of
// quietly becoming zero.
Currency C(const char16_t *text)
{
    return Currency::FromText(text);
}

struct ParseCase
{
    const char16_t *Text;
    // The expected count of ten-thousandths: 1234.5 is 12345000.
    std::int64_t Raw;
};

}   // namespace

TEST(Currency, ParsesTheTextsAmountsArriveIn)
{
    // The minus may stand before or after the dollar sign, and parentheses also mean negative.
    // Digits past the fourth decimal are rounded, not cut: 1.23456789 is 12345.6789
    // ten-thousandths and becomes 12346.
    const ParseCase cases[] = {
        {u"0", 0},
        {u"1234.5", 12345000},
        {u"-0.01", -100},
        {u"+7", 70000},
        {u"1,234.56", 12345600},
        {u"12,345,678.9", 123456789000},
        {u"$1,234.56", 12345600},
        {u"-$1,234.56", -12345600},
        {u"$-5", -50000},
        {u"(12.00)", -120000},
        {u"($1,234.56)", -12345600},
        {u"  42.10 \t", 421000},
        {u".5", 5000},
        {u"5.", 50000},
        {u"\u22123.25", -32500},            // the typographic minus sign
        {u"1.5e3", 15000000},               // JSON may send exponents
        {u"25E-2", 2500},
        {u"0.00001", 0},                    // below half a ten-thousandth
        {u"0.00005", 1},                    // half rounds away from zero
        {u"-0.00005", -1},
        {u"1.23456789", 12346},
        {u"-0", 0},
        {u"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
    };
    for (const ParseCase &c : cases) {
        const auto parsed = Currency::TryParse(c.Text);
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << QString::fromUtf16(c.Text).toStdString();
        EXPECT_EQ(parsed->Raw(), c.Raw) << QString::fromUtf16(c.Text).toStdString();
        EXPECT_EQ(Currency::FromText(c.Text).Raw(), c.Raw);
    }
}

TEST(Currency, RefusesWhatIsNotAnAmount)
{
    // Commas are accepted only as complete thousands groups, so 1,23 and 1234,567 fail rather than
    // being read as decimal commas. A negative may be marked once: (-5) has both parentheses and a
    // minus and is refused.
    const char16_t *const garbage[] = {
        u"", u"   ", u"abc", u"12abc", u"1.2.3", u".", u"$", u"-", u"--5", u"$$5", u"(-5)",
        u"(5", u"1,23", u"1234,567", u",123", u"1,234,56", u"1.234,56", u"1 234", u"e5", u"1e",
        u"1e+", u"12-", u"0x10", u"NaN", u"inf",
        u"922337203685477.5808",   // one past the largest amount
        u"1e20",
    };
    for (const char16_t *text : garbage) {
        EXPECT_FALSE(Currency::TryParse(text).has_value()) << QString::fromUtf16(text).toStdString();
        EXPECT_THROW(Currency::FromText(text), ECurrencyError) << QString::fromUtf16(text).toStdString();
    }
    // EXPECT_THROW checks only the type, so the message needs a try block of its own. FAIL() is
    // reached only if nothing was thrown.
    try {
        Currency::FromText(u"12abc");
        FAIL();
    } catch (const ECurrencyError &e) {
        EXPECT_STREQ(e.what(), "\"12abc\" is not a valid amount");
    }
}

TEST(Currency, TextsAreTheShortestExactDecimal)
{
    // Trailing zeros are dropped, and the point with them when no decimals remain: 125000 gives
    // 12.5 and -50000 gives -5.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0"}, {125000, "12.5"}, {-100, "-0.01"}, {12340001, "1234.0001"}, {-50000, "-5"},
        {1, "0.0001"}, {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
    };
    for (const auto &[raw, text] : cases) {
        const Currency value = Currency::FromRaw(raw);
        EXPECT_EQ(value.ToString(), QLatin1String(text));
        EXPECT_EQ(value.ToJson(), QByteArray(text));
        // The smallest amount is left out of the round trip because its magnitude,
        // 922337203685477.5808, is one step beyond the largest positive amount.
        if (raw != std::numeric_limits<std::int64_t>::min()) {
            EXPECT_EQ(Currency::FromText(value.ToString()), value);   // round trip
        }
    }
    EXPECT_EQ(C(u"1234.5").ToFixed(2), QLatin1String("1234.50"));
    EXPECT_EQ(C(u"-0.125").ToFixed(2), QLatin1String("-0.13"));
    EXPECT_EQ(C(u"2.5").ToFixed(0), QLatin1String("3"));
    // Rounding happens before the sign is written, so an amount that rounds to zero carries no
    // minus.
    EXPECT_EQ(C(u"-0.004").ToFixed(2), QLatin1String("0.00"));
    // Every place count, leading zeros of the decimals kept, beyond four held at four.
    const std::tuple<const char16_t *, int, const char *> fixed[] = {
        {u"0.05", 2, "0.05"},      {u"12.0007", 4, "12.0007"}, {u"-7.0601", 3, "-7.060"},
        {u"1.5", 1, "1.5"},        {u"-0.0001", 4, "-0.0001"}, {u"3.0102", 6, "3.0102"},
        {u"1000000", 2, "1000000.00"},
    };
    for (const auto &[text, places, want] : fixed)
        EXPECT_EQ(C(text).ToFixed(places), QLatin1String(want)) << want;
    // The ends of the range, every digit written.
    EXPECT_EQ(Currency::FromRaw(std::numeric_limits<std::int64_t>::max()).ToFixed(4), QLatin1String("922337203685477.5807"));
    // The magnitude of this value does not fit a signed 64-bit integer, so a formatter that simply
    // negated the raw count before writing its digits would break here.
    EXPECT_EQ(Currency::FromRaw(std::numeric_limits<std::int64_t>::min()).ToFixed(4), QLatin1String("-922337203685477.5808"));
    EXPECT_EQ(C(u"-5").ToFixed(0), QLatin1String("-5"));
    EXPECT_EQ(C(u"0").ToFixed(2), QLatin1String("0.00"));
}

TEST(Currency, FormatsAsDollarsWithCents)
{
    // Each row holds the input, then the FormatMoney text, then the FormatAmount text; the two
    // differ only by the dollar sign, which follows the minus.
    const std::tuple<const char16_t *, const char *, const char *> cases[] = {
        {u"0", "$0.00", "0.00"},
        {u"-1234.5", "-$1,234.50", "-1,234.50"},
        {u"1234567.891", "$1,234,567.89", "1,234,567.89"},
        {u"999.995", "$1,000.00", "1,000.00"},   // half a cent rounds up and carries into the grouping
        {u"-0.005", "-$0.01", "-0.01"},
        {u"-0.004", "$0.00", "0.00"},            // rounds to no cents: no sign
        {u"100", "$100.00", "100.00"},
        {u"0.1", "$0.10", "0.10"},
    };
    for (const auto &[text, money, amount] : cases) {
        EXPECT_EQ(FormatMoney(C(text)), QLatin1String(money)) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(FormatAmount(C(text)), QLatin1String(amount)) << QString::fromUtf16(text).toStdString();
    }
}

TEST(Currency, RoundsHalfAwayFromZero)
{
    // 1.005 has no exact binary form and lies slightly below as a double, so rounding through
    // floating point could give 1.00. In the 1.23456 row the parser has already rounded to 1.2346,
    // leaving RoundTo(4) nothing to change.
    const std::tuple<const char16_t *, int, const char16_t *> cases[] = {
        {u"1.005", 2, u"1.01"},   {u"-1.005", 2, u"-1.01"}, {u"1.0049", 2, u"1"},
        {u"2.5", 0, u"3"},        {u"-2.5", 0, u"-3"},      {u"0.125", 2, u"0.13"},
        {u"1.23456", 4, u"1.2346"}, {u"7.77", 1, u"7.8"},
    };
    for (const auto &[text, places, rounded] : cases)
        EXPECT_EQ(C(text).RoundTo(places), C(rounded)) << QString::fromUtf16(text).toStdString();
}

TEST(Currency, ArithmeticIsExact)
{
    EXPECT_EQ(C(u"0.1") + C(u"0.2"), C(u"0.3"));
    EXPECT_EQ(C(u"10") - C(u"10.01"), C(u"-0.01"));
    EXPECT_EQ(-C(u"5"), C(u"-5"));
    EXPECT_EQ(C(u"1.25") * 3, C(u"3.75"));
    EXPECT_EQ(4 * C(u"-1.25"), C(u"-5"));
    // In raw counts, 100000 / 3 is 33333.3 and rounds down, while 200000 / 3 on the next line is
    // 66666.7 and rounds up.
    EXPECT_EQ(C(u"10") / 3, C(u"3.3333"));
    EXPECT_EQ(C(u"20") / 3, C(u"6.6667"));
    EXPECT_EQ(C(u"-20") / 3, C(u"-6.6667"));
    EXPECT_EQ(C(u"0.0001") / 2, C(u"0.0001"));   // half a unit rounds away from zero
    // The raw counts multiply to 15000 * 3333 = 49995000; scaled back by 10000 that is 4999.5,
    // which rounds to 5000, or 0.5.
    EXPECT_EQ(C(u"1.5") * C(u"0.3333"), C(u"0.5"));   // 0.49995 rounded
    EXPECT_EQ(C(u"-1.5") * C(u"0.3333"), C(u"-0.5"));
    EXPECT_EQ(C(u"123456789.1234") * C(u"2"), C(u"246913578.2468"));
    EXPECT_EQ(C(u"0.0001") * C(u"0.0001"), Currency());
    EXPECT_EQ(Currency::FromCents(-1234), C(u"-12.34"));
    EXPECT_EQ(Currency::FromUnits(7), C(u"7"));
    EXPECT_EQ(C(u"-3").Abs(), C(u"3"));
    EXPECT_EQ(C(u"-3").Sign(), -1);
}

TEST(Currency, OverflowAndDivisionByZeroRaiseInsteadOfWrapping)
{
    const Currency top = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(top + Currency::FromRaw(1), ECurrencyError);
    // The negative range reaches one step further than the positive, so -top - 1 would still fit;
    // taking away 2 is the first step that does not.
    EXPECT_THROW(-top - Currency::FromRaw(2), ECurrencyError);
    EXPECT_THROW(top * 2, ECurrencyError);
    EXPECT_THROW(top * C(u"1.0001"), ECurrencyError);
    EXPECT_THROW(C(u"1") / 0, ECurrencyError);
    // About 9.2e15 whole units fits the integer argument but overflows once scaled by 10000.
    EXPECT_THROW(Currency::FromUnits(std::numeric_limits<std::int64_t>::max() / 1000), ECurrencyError);
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), ECurrencyError);
}

TEST(Currency, ComparesExactlyAndSameMoneyWithinHalfACent)
{
    EXPECT_LT(C(u"1.0000"), C(u"1.0001"));
    EXPECT_NE(C(u"1.0000"), C(u"1.0001"));
    // The limit is strict: a gap of 49 ten-thousandths counts as the same money, a gap of 50 does
    // not.
    const std::tuple<const char16_t *, const char16_t *, bool> cases[] = {
        {u"10", u"10.0049", true}, {u"10", u"10.005", false}, {u"10", u"9.9951", true},
        {u"-1.00", u"-1.004", true}, {u"0.01", u"0", false},
    };
    for (const auto &[a, b, same] : cases) {
        EXPECT_EQ(SameMoney(C(a), C(b)), same);
        EXPECT_EQ(SameMoney(C(b), C(a)), same);
    }
    const Currency top = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(SameMoney(top, -top));   // no overflow in the gap
}

TEST(Currency, JsonKeepsTheAmountsText)
{
    EXPECT_EQ(Currency::FromJsonText(QByteArrayView("1234.5678")), C(u"1234.5678"));
    EXPECT_EQ(Currency::FromJsonText(QByteArrayView("-1e-2")), C(u"-0.01"));
    // A JSON null yields no amount, which callers can tell apart from zero.
    EXPECT_FALSE(Currency::FromJsonText(QByteArrayView("null")).has_value());
    // 12 significant digits plus four decimals: more than a double holds, exact from the text.
    EXPECT_EQ(Currency::FromJsonText(QByteArrayView("123456789012.3456"))->Raw(), 1234567890123456);
    // Plain amounts are read in one pass and must read as the grammar reads them, at every edge of
    // that pass: whole digits, decimals, signs, zeros.
    for (const char *text : {"0", "-0", "-0.0001", "7", "0012.50", "12.", ".5", "-", "1.2345", "1.23456", "1.99995",
                             "99999999999999.9999", "-99999999999999.9999", "999999999999999", "922337203685477.5807",
                             "922337203685477.5808", "1e2", "1.5E-1", "+1", "1.2.3", "12a", ""}) {
        SCOPED_TRACE(text);
        // Both sides are optionals, so the byte and QString overloads must agree on what they
        // refuse as well as on the values they read.
        EXPECT_EQ(Currency::FromJsonText(QByteArrayView(text)), Currency::FromJsonText(QString::fromLatin1(text)));
    }

    // A JSON string goes by the text rules, dollar sign and commas included, while a boolean gives
    // no amount.
    const QJsonArray doc = QJsonDocument::fromJson("[0.1, 2.675, \"$1,000.50\", 90071992547409930, true]").array();
    EXPECT_EQ(Currency::FromJson(doc[0]), C(u"0.1"));
    EXPECT_EQ(Currency::FromJson(doc[1]), C(u"2.675"));   // not 2.67499999...
    EXPECT_EQ(Currency::FromJson(doc[2]), C(u"1000.5"));
    EXPECT_FALSE(Currency::FromJson(doc[3]).has_value());  // out of range, not wrapped
    EXPECT_FALSE(Currency::FromJson(doc[4]).has_value());

    // Written by QJsonDocument as the same short decimal (tiny amounts in exponent form) and
    // read back as the same amount.
    for (const char16_t *text : {u"0.1", u"-1234.5678", u"100", u"0.0001", u"987654321.99"}) {
        // The array is needed because QJsonDocument takes only an array or an object at its top
        // level.
        const QJsonArray out{C(text).ToJsonValue()};
        const QByteArray written = QJsonDocument(out).toJson(QJsonDocument::Compact);
        // Of these amounts only 0.0001 falls below the bound, so its written form is not compared,
        // just the amount read back.
        if (C(text).Abs() >= C(u"0.1")) {
            EXPECT_EQ(written, "[" + C(text).ToJson() + "]");
        }
        EXPECT_EQ(Currency::FromJson(QJsonDocument::fromJson(written).array()[0]), C(text));
    }
}

TEST(Currency, HashesAndFitsInVariants)
{
    QHash<Currency, int> byAmount;
    byAmount.insert(C(u"1.5"), 1);
    // Both texts have the raw count 15000 and so are one key. A missing key would give 0, so the 1
    // shows that the entry was found.
    EXPECT_EQ(byAmount.value(C(u"1.50")), 1);
    const QVariant held = QVariant::fromValue(C(u"-2.25"));
    // QVariant returns a default-constructed value when the type does not match, so the test holds
    // an amount other than zero.
    EXPECT_EQ(held.value<Currency>(), C(u"-2.25"));
}
