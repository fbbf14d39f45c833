/*
 * Converts money between text, JSON, doubles and a 64-bit count of ten-thousandths, and does
 * arithmetic on that count. Text is read by ParseRaw, which collects the digits and lets
 * DigitsToRaw scale and round them; a double is first written as text and takes the same road.
 * Rounding, division and the product of two amounts work on unsigned magnitudes, with the sign put
 * back by Signed at the end, which is what makes halves go away from zero on both sides. Results
 * out of range raise ECurrencyError, except in the parsing functions that return an optional,
 * which answer nothing instead.
 */
#include "uCurrency.h"

#include <QDebug>
#include <QJsonValue>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

// The largest magnitude that DigitsToRaw and Signed let through. It is the same for both signs, so
// the one extra negative value of the type (-2^63) cannot come from text or from rounding.
constexpr std::int64_t kMaxRaw = std::numeric_limits<std::int64_t>::max();

// Invalid and OutOfRange are kept apart so that FromText can word its two errors differently; the
// callers that return an optional treat both alike.
enum class TParse { Ok, Invalid, OutOfRange };

[[noreturn]] void ThrowOutOfRange()
{
    throw ECurrencyError("The amount is out of range");
}

// Widens through the unsigned type of the same size. Where char is signed, the byte 0xA0 would
// otherwise become 0xFFFFFFA0 and match none of the constants it is compared with.
template <typename Ch>
char32_t Code(Ch c)
{
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<Ch>>(c));
}

bool IsBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' ||
           c == 0xA0;
}

bool IsDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// Magnitude of (digits × 10^shift) in ten-thousandths, rounded half away from zero.
TParse DigitsToRaw(const std::string &digits, int shift, std::uint64_t &out)
{
    // digits has no leading zeros; empty means zero.
    if (digits.empty()) {
        out = 0;
        return TParse::Ok;
    }
    const auto count = static_cast<std::int64_t>(digits.size());
    std::int64_t keep = count;
    bool roundUp = false;
    // A negative shift drops that many digits from the end, and the first dropped digit decides
    // the rounding. "1.00567" arrives as "100567" with shift -1: five digits are kept, the dropped
    // 7 rounds up, and 10056 becomes 10057.
    if (shift < 0) {
        keep = count + shift;
        // Below zero even the first digit lies under a tenth of the smallest unit, so the amount
        // rounds to 0. With keep exactly 0 the first digit still counts: "0.00005" rounds up to
        // one ten-thousandth.
        if (keep < 0) {
            out = 0;
            return TParse::Ok;
        }
        roundUp = digits[static_cast<size_t>(keep)] >= '5';
    }
    std::uint64_t value = 0;
    for (std::int64_t k = 0; k < keep; ++k) {
        const auto digit = static_cast<std::uint64_t>(digits[static_cast<size_t>(k)] - '0');
        if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, digit, &value))
            return TParse::OutOfRange;
    }
    // A huge exponent does not make this loop long: the value is at least 1 here, because zero was
    // answered at the top, so the multiplication overflows after some twenty rounds at most.
    for (int k = 0; k < shift; ++k) {
        if (__builtin_mul_overflow(value, 10u, &value))
            return TParse::OutOfRange;
    }
    if (roundUp && __builtin_add_overflow(value, 1u, &value))
        return TParse::OutOfRange;
    // An unsigned value can reach twice the signed range, so it needs this check before a caller
    // may cast it to a signed count.
    if (value > static_cast<std::uint64_t>(kMaxRaw))
        return TParse::OutOfRange;
    out = value;
    return TParse::Ok;
}

// The one grammar for amounts in text; see Currency::FromText.
template <typename Ch>
TParse ParseRaw(const Ch *s, qsizetype n, std::int64_t &out)
{
    // i and j close in on the unread part from both sides. Each step below moves them past what it
    // accepted, so the text is valid only if they meet at the end.
    qsizetype i = 0;
    qsizetype j = n;
    while (i < j && IsBlank(Code(s[i])))
        ++i;
    while (j > i && IsBlank(Code(s[j - 1])))
        --j;
    if (i == j)
        return TParse::Invalid;

    bool negative = false;
    // Both parentheses must be there; a lone one is left in place and fails further down. Inside
    // them a sign is not taken, so "(-5)" is refused rather than read as a double negative.
    const bool parenthesised = j - i >= 2 && Code(s[i]) == U'(' && Code(s[j - 1]) == U')';
    if (parenthesised) {
        negative = true;
        ++i;
        --j;
    }
    bool sawSign = false;
    bool sawDollar = false;
    // Takes one sign and one "$" in either order, so "-$5" and "$-5" both pass. A second sign ends
    // the loop and is then refused, as no digit has been found where the number should start.
    while (i < j) {
        const char32_t c = Code(s[i]);
        if ((c == U'-' || c == U'+' || c == 0x2212) && !sawSign && !parenthesised) {
            sawSign = true;
            negative = c != U'+';
        } else if (c == U'$' && !sawDollar) {
            sawDollar = true;
        } else {
            break;
        }
        ++i;
    }

    std::string digits;   // significant digits, integer part then fraction
    int fractionDigits = 0;
    bool anyDigit = false;
    // Integer part, with "," grouping in threes when present.
    int groupLength = 0;
    bool grouped = false;
    while (i < j) {
        const char32_t c = Code(s[i]);
        if (IsDigit(c)) {
            anyDigit = true;
            ++groupLength;
            // Leading zeros are left out because DigitsToRaw relies on the first digit being
            // significant, and takes an empty string as zero.
            if (!digits.empty() || c != U'0')
                digits.push_back(static_cast<char>(c));
        } else if (c == U',') {
            // The group before the first comma may have one to three digits, each later one
            // exactly three. "1234,567" fails here with a group of four, and ",123" with a group
            // of none.
            const bool firstGroupOk = !grouped && groupLength >= 1 && groupLength <= 3;
            const bool laterGroupOk = grouped && groupLength == 3;
            if (!firstGroupOk && !laterGroupOk)
                return TParse::Invalid;
            grouped = true;
            groupLength = 0;
        } else {
            break;
        }
        ++i;
    }
    // The last group has no comma after it to trigger the check above, so "1,23" is caught here.
    if (grouped && groupLength != 3)
        return TParse::Invalid;
    // Digits may be missing on one side of the point: "5." and ".5" are both read. A point alone
    // fails the anyDigit check that follows.
    if (i < j && Code(s[i]) == U'.') {
        ++i;
        while (i < j && IsDigit(Code(s[i]))) {
            anyDigit = true;
            const char32_t c = Code(s[i]);
            if (!digits.empty() || c != U'0')
                digits.push_back(static_cast<char>(c));
            ++fractionDigits;
            ++i;
        }
    }
    if (!anyDigit)
        return TParse::Invalid;

    int exponent = 0;
    if (i < j && (Code(s[i]) == U'e' || Code(s[i]) == U'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < j && (Code(s[i]) == U'-' || Code(s[i]) == U'+')) {
            negativeExponent = Code(s[i]) == U'-';
            ++i;
        }
        if (i == j || !IsDigit(Code(s[i])))
            return TParse::Invalid;
        while (i < j && IsDigit(Code(s[i]))) {
            // Stops growing once it has six digits, at most 999999, so the int cannot overflow.
            // Further digits are still stepped over, which keeps the text well formed and leaves
            // the range decision to DigitsToRaw.
            if (exponent < 100000)
                exponent = exponent * 10 + static_cast<int>(Code(s[i]) - U'0');
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != j)
        return TParse::Invalid;

    // Leading zeros of the fraction were dropped from digits; the place value is kept by the
    // count of fraction digits, so the shift applies to the significant digits as collected.
    std::uint64_t magnitude = 0;
    // The 4 turns dollars into ten-thousandths. "0.05" gives digits "5" with two fraction digits,
    // so the shift is 0 - 2 + 4 = 2 and the result is 500.
    const TParse status = DigitsToRaw(digits, exponent - fractionDigits + 4, magnitude);
    if (status != TParse::Ok)
        return status;
    // The magnitude is at most kMaxRaw here, so the negation cannot overflow, and "-0" becomes
    // plain 0.
    out = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return TParse::Ok;
}

// Negates in unsigned arithmetic, which is defined for -2^63 too and gives 2^63; negating the
// signed value would overflow.
std::uint64_t Magnitude(std::int64_t raw)
{
    return raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
}

// Refuses 2^63 even for a negative result, so the range is symmetric for everything that is
// rounded, divided or multiplied by another amount.
std::int64_t Signed(std::uint64_t magnitude, bool negative)
{
    if (magnitude > static_cast<std::uint64_t>(kMaxRaw))
        ThrowOutOfRange();
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

// Magnitude rounded half away from zero to a multiple of step.
std::uint64_t RoundMagnitude(std::uint64_t magnitude, std::uint64_t step)
{
    std::uint64_t whole = magnitude / step;
    const std::uint64_t rest = magnitude % step;
    // Says "twice the rest is at least the step" without a doubling that could overflow. With step
    // 100 a rest of 50 rounds up and 49 does not.
    if (rest >= step - rest)
        ++whole;
    std::uint64_t result = 0;
    if (__builtin_mul_overflow(whole, step, &result))
        ThrowOutOfRange();
    return result;
}

QString GroupThousands(std::uint64_t whole)
{
    const QString digits = QString::number(whole);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    // The first group takes what is left over from threes, or a full three when nothing is:
    // 1234567 has seven digits, so "1" leads and ",234" and ",567" follow; 123456 starts with
    // "123".
    const qsizetype lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    grouped += QStringView(digits).left(lead);
    for (qsizetype k = lead; k < digits.size(); k += 3) {
        grouped += QLatin1Char(',');
        grouped += QStringView(digits).mid(k, 3);
    }
    return grouped;
}

// "#,##0.00" of the value, with the prefix after the sign.
QString FormatCents(Currency value, QLatin1StringView prefix)
{
    // A cent is 100 raw units. For -1.005 the magnitude 10050 rounds to 10100, which is 101 cents
    // and prints as "-1.01".
    const std::uint64_t cents = RoundMagnitude(Magnitude(value.Raw()), 100) / 100;
    QString text;
    // The sign depends on the rounded cents, so -0.004 prints as "0.00" and not as "-0.00".
    if (value.Raw() < 0 && cents != 0)
        text += QLatin1Char('-');
    text += prefix;
    text += GroupThousands(cents / 100);
    text += QLatin1Char('.');
    const auto rest = static_cast<int>(cents % 100);
    text += QLatin1Char(static_cast<char>('0' + rest / 10));
    text += QLatin1Char(static_cast<char>('0' + rest % 10));
    return text;
}

}   // namespace

Currency Currency::FromUnits(std::int64_t dollars)
{
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(dollars, Scale, &raw))
        ThrowOutOfRange();
    return Currency(raw);
}

Currency Currency::FromCents(std::int64_t cents)
{
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(cents, Scale / 100, &raw))
        ThrowOutOfRange();
    return Currency(raw);
}

Currency Currency::FromDouble(double value)
{
    if (!std::isfinite(value))
        throw ECurrencyError("The amount is not a number");
    // to_chars without a format writes the shortest text that reads back as the same double,
    // possibly with an exponent such as "1e+20", which ParseRaw accepts. Such a text has at most
    // 24 characters, so the buffer cannot run out.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::int64_t raw = 0;
    // The text of a finite double fits the grammar, so a failure here can only mean that the
    // amount is too large.
    if (ParseRaw(buffer, result.ptr - buffer, raw) != TParse::Ok)
        ThrowOutOfRange();
    return Currency(raw);
}

Currency Currency::FromText(QStringView text)
{
    std::int64_t raw = 0;
    switch (ParseRaw(text.utf16(), text.size(), raw)) {
    case TParse::Ok:
        return Currency(raw);
    case TParse::Invalid:
        throw ECurrencyError(
            QStringLiteral("\"%1\" is not a valid amount").arg(text).toStdString());
    case TParse::OutOfRange:
        throw ECurrencyError(
            QStringLiteral("\"%1\" is out of the range of amounts").arg(text).toStdString());
    }
    Q_UNREACHABLE();
}

std::optional<Currency> Currency::TryParse(QStringView text)
{
    std::int64_t raw = 0;
    if (ParseRaw(text.utf16(), text.size(), raw) != TParse::Ok)
        return std::nullopt;
    return Currency(raw);
}

std::optional<Currency> Currency::FromJsonText(QByteArrayView raw)
{
    // The amount as a service writes nearly every one ("-" at most, up to 14 whole digits, up to
    // four decimals) is read in one pass; any other text goes through the one grammar.
    const char *p = raw.data();
    const char *const end = p + raw.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char *const wholeStart = p;
    // Fourteen whole digits and four decimals make at most 18 digits, which fit in 64 bits, so
    // this pass needs no overflow checks. A fifteenth digit or a fifth decimal stops the reading
    // before the end and sends the text to ParseRaw.
    std::int64_t value = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - wholeStart < 14)
        value = value * 10 + (*p++ - '0');
    int decimals = 0;
    bool plain = p > wholeStart;
    if (plain && p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9' && decimals < 4) {
            value = value * 10 + (*p++ - '0');
            ++decimals;
        }
        plain = decimals > 0;
    }
    // Missing decimals are filled up with zeros: "12.5" has been read as 125 with one decimal, and
    // three more factors of ten give 125000.
    if (plain && p == end) {
        for (int k = decimals; k < 4; ++k)
            value *= 10;
        return Currency(negative ? -value : value);
    }
    value = 0;
    if (ParseRaw(raw.data(), raw.size(), value) != TParse::Ok)
        return std::nullopt;
    return Currency(value);
}

std::optional<Currency> Currency::FromJsonText(QStringView raw)
{
    return TryParse(raw);
}

std::optional<Currency> Currency::FromJson(const QJsonValue &value)
{
    if (value.isString())
        return TryParse(value.toString());
    if (!value.isDouble())
        return std::nullopt;
    // Whole numbers beyond a double's exact range are kept as 64-bit integers by Qt.
    const QVariant variant = value.toVariant();
    // Multiplying the integer directly keeps all its digits, where a double would lose some above
    // 2^53. Overflow answers nothing, like the other refusals here.
    if (variant.typeId() == QMetaType::LongLong) {
        std::int64_t raw = 0;
        if (__builtin_mul_overflow(variant.toLongLong(), Scale, &raw))
            return std::nullopt;
        return Currency(raw);
    }
    // FromDouble raises when the number is out of range; the exception is turned into an empty
    // answer so that callers have one kind of failure to handle.
    try {
        return FromDouble(value.toDouble());
    } catch (const ECurrencyError &) {
        return std::nullopt;
    }
}

namespace {

// The text of a raw amount with the given number of decimals (0 to 4, the lower ones dropped, not
// rounded), written right to left into a buffer: "-" first, no grouping.
QString RawText(std::int64_t raw, int places)
{
    // Expects places from 0 to 4. The longest result is a sign, 15 whole digits, a point and four
    // decimals, 21 characters, so the buffer has room to spare.
    const std::uint64_t magnitude = Magnitude(raw);
    char buffer[32];
    char *end = buffer + sizeof buffer;
    char *p = end;
    if (places > 0) {
        auto fraction = static_cast<int>(magnitude % Currency::Scale);
        // Removes the decimals not asked for, so that the lowest wanted digit comes first: 1234
        // with two places becomes 12. ToFixed rounds beforehand, so what it drops here is zeros.
        for (int k = places; k < 4; ++k)
            fraction /= 10;
        for (int k = 0; k < places; ++k) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    std::uint64_t whole = magnitude / Currency::Scale;
    // Runs at least once, so an amount below a dollar gets its "0" before the point.
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (raw < 0)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

} // namespace

QString Currency::ToString() const
{
    // The shortest exact text: no trailing zeros.
    int places = 0;
    // Each round moves the fraction one decimal to the left and cuts off the digit that passes the
    // point, until nothing is left. For 0.25 it goes 2500, 5000, 0, which counts two places.
    for (auto fraction = static_cast<int>(Magnitude(FRaw) % Scale); fraction != 0; fraction = fraction * 10 % Scale)
        ++places;
    return RawText(FRaw, places);
}

QString Currency::ToFixed(int places) const
{
    // The amounts of a long journal entry go through here one by one.
    places = qBound(0, places, 4);
    // Rounding comes before the cut in RawText, and the sign is taken from the rounded amount, so
    // -0.001 with two places gives "0.00".
    return RawText(RoundTo(places).FRaw, places);
}

QByteArray Currency::ToJson() const
{
    return ToString().toLatin1();
}

QJsonValue Currency::ToJsonValue() const
{
    // Whole dollars go out as a 64-bit integer and stay exact at any size; amounts with a fraction
    // have to pass through a double.
    if (FRaw % Scale == 0)
        return QJsonValue(static_cast<qint64>(FRaw / Scale));
    return QJsonValue(ToDouble());
}

Currency Currency::Abs() const
{
    return FRaw < 0 ? -*this : *this;
}

Currency Currency::RoundTo(int places) const
{
    if (places >= 4)
        return *this;
    std::uint64_t step = 1;
    // The step is the number of raw units in one unit of the last place kept: 100 for two places,
    // 10000 for none. Negative places count as 0.
    for (int k = qMax(places, 0); k < 4; ++k)
        step *= 10;
    return Currency(Signed(RoundMagnitude(Magnitude(FRaw), step), FRaw < 0));
}

Currency Currency::operator-() const
{
    std::int64_t raw = 0;
    // The one amount that cannot be negated is the raw value -2^63, which raises; Abs goes through
    // here and raises for it too.
    if (__builtin_sub_overflow(std::int64_t{0}, FRaw, &raw))
        ThrowOutOfRange();
    return Currency(raw);
}

Currency &Currency::operator+=(Currency other)
{
    if (__builtin_add_overflow(FRaw, other.FRaw, &FRaw))
        ThrowOutOfRange();
    return *this;
}

Currency &Currency::operator-=(Currency other)
{
    if (__builtin_sub_overflow(FRaw, other.FRaw, &FRaw))
        ThrowOutOfRange();
    return *this;
}

Currency &Currency::operator*=(std::int64_t factor)
{
    if (__builtin_mul_overflow(FRaw, factor, &FRaw))
        ThrowOutOfRange();
    return *this;
}

Currency &Currency::operator/=(std::int64_t divisor)
{
    if (divisor == 0)
        throw ECurrencyError("An amount was divided by zero");
    // Dividing magnitudes makes the remainder positive whatever the signs, so one test rounds both
    // ways: raw -5 by 2 gives 2 rest 1, which rounds to 3 and becomes -3.
    const std::uint64_t magnitude = Magnitude(FRaw);
    const std::uint64_t by = Magnitude(divisor);
    std::uint64_t quotient = magnitude / by;
    const std::uint64_t rest = magnitude % by;
    if (rest >= by - rest)
        ++quotient;
    FRaw = Signed(quotient, (FRaw < 0) != (divisor < 0));
    return *this;
}

Currency operator*(Currency a, Currency b)
{
    // a * b / 10^4 with a = a1 * 10^4 + a0 and b = b1 * 10^4 + b0: the only fraction is in
    // a0 * b0 / 10^4, so the product is exact in 64 bits whenever the result fits.
    constexpr auto scale = static_cast<std::uint64_t>(Currency::Scale);
    const std::uint64_t ma = Magnitude(a.Raw());
    const std::uint64_t mb = Magnitude(b.Raw());
    const std::uint64_t a1 = ma / scale, a0 = ma % scale;
    const std::uint64_t b1 = mb / scale, b0 = mb % scale;
    // Both parts are below 10^4, so this product stays below 10^8. For 1.5 * 0.3333 it is 5000 *
    // 3333 = 16665000, which is 1666 and a rest of 5000, rounded up to 1667; a1 * b0 adds 3333 and
    // the total is 5000, or 0.5000.
    const std::uint64_t low = a0 * b0;
    std::uint64_t total = low / scale;
    if (low % scale >= scale - low % scale)
        ++total;
    // Holds each remaining product in turn: a1 * b1 * scale, a1 * b0 and a0 * b1. The || chain
    // runs from left to right and stops at the first overflow, so each product is added before
    // term is used again.
    std::uint64_t term = 0;
    if (__builtin_mul_overflow(a1, b1, &term) || __builtin_mul_overflow(term, scale, &term) ||
        __builtin_add_overflow(total, term, &total) || __builtin_mul_overflow(a1, b0, &term) ||
        __builtin_add_overflow(total, term, &total) || __builtin_mul_overflow(a0, b1, &term) ||
        __builtin_add_overflow(total, term, &total))
        ThrowOutOfRange();
    return Currency::FromRaw(Signed(total, (a.Raw() < 0) != (b.Raw() < 0)));
}

bool SameMoney(Currency a, Currency b)
{
    // Compared on magnitudes so that amounts at opposite ends of the range cannot overflow.
    const std::uint64_t gap = a > b ? static_cast<std::uint64_t>(a.Raw()) - static_cast<std::uint64_t>(b.Raw())
                                    : static_cast<std::uint64_t>(b.Raw()) - static_cast<std::uint64_t>(a.Raw());
    // The limit is 50 raw units: amounts 49 apart are the same, 50 apart are not. The relation
    // does not carry over (0 matches 40 and 40 matches 80, but 0 does not match 80), so it cannot
    // serve as a sort order or a key.
    return gap < static_cast<std::uint64_t>(Currency::Scale / 200);
}

QString FormatMoney(Currency value)
{
    return FormatCents(value, QLatin1StringView("$"));
}

QString FormatAmount(Currency value)
{
    return FormatCents(value, QLatin1StringView(""));
}

size_t qHash(Currency value, size_t seed) noexcept
{
    // Hashes the exact count, in line with operator== and not with SameMoney, so two amounts
    // within half a cent are still different keys.
    return qHash(static_cast<qint64>(value.Raw()), seed);
}

QDebug operator<<(QDebug debug, Currency value)
{
    // Puts the stream's spacing back on return, so that nospace affects this one value and not
    // what the caller writes next.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Currency(" << qUtf8Printable(value.ToString()) << ')';
    return debug;
}

void PrintTo(Currency value, std::ostream *os)
{
    *os << value.ToString().toStdString();
}
