#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>

class QDebug;
class QJsonValue;

// Raised when a text is not an amount (Currency::FromText) or when a sum leaves the range
// (about ±922 trillion): money never wraps around silently.
class ECurrencyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Money: a signed 64-bit count of ten-thousandths of a dollar. Exact: nothing here goes through a
// double when it rounds, compares or formats. Rounding is always half away from zero.
class Currency
{
public:
    static constexpr std::int64_t Scale = 10000;   // raw units per dollar

    constexpr Currency() = default;

    // Construction from exact counts.
    static constexpr Currency FromRaw(std::int64_t tenThousandths) { return Currency(tenThousandths); }
    static Currency FromUnits(std::int64_t dollars);
    static Currency FromCents(std::int64_t cents);
    // A double is read through its shortest round-trip text, so 0.1 is 0.1000 and not 0.0999...;
    // beyond four places it rounds half away from zero. Not a number or out of range raises.
    static Currency FromDouble(double value);

    // Text as amounts are typed, printed on statements and sent by the service: optional sign
    // ("-", "+" or the minus sign U+2212), optional "$" before or after the sign, digits with
    // optional "," grouping in threes, optional "." fraction, optional exponent ("1.5e3"), or an
    // accounting negative in parentheses ("(12.00)", "($1,234.56)"). Spaces around the whole are
    // ignored; more than four decimals round half away from zero. Anything else is refused:
    // FromText raises ECurrencyError naming the text, TryParse answers nothing.
    static Currency FromText(QStringView text);
    static std::optional<Currency> TryParse(QStringView text);

    // The raw text of a JSON number (as a streaming reader hands it over) or a JSON string holding
    // an amount. Same grammar as FromText.
    static std::optional<Currency> FromJsonText(QByteArrayView raw);
    static std::optional<Currency> FromJsonText(QStringView raw);
    // A parsed JSON value: a string is read as text, a number through its shortest text (exact for
    // any amount a document can carry with four decimals); anything else answers nothing.
    static std::optional<Currency> FromJson(const QJsonValue &value);

    constexpr std::int64_t Raw() const { return FRaw; }
    // For ratios, charts and analyses that work in doubles; never for money that is stored again.
    double ToDouble() const { return static_cast<double>(FRaw) / static_cast<double>(Scale); }

    // Shortest exact decimal with "." and no grouping: "12.5", "-0.01", "0", "1234.0001".
    QString ToString() const;
    // Fixed places (0..4, rounded half away from zero), "." and no grouping: "1234.50".
    QString ToFixed(int places = 2) const;
    // The JSON number text (same as ToString) for writers that compose JSON themselves.
    QByteArray ToJson() const;
    // A QJsonValue number: exact for amounts up to about 900 billion, which QJsonDocument then
    // writes back as the same short decimal.
    QJsonValue ToJsonValue() const;

    constexpr bool IsZero() const { return FRaw == 0; }
    constexpr int Sign() const { return FRaw > 0 ? 1 : (FRaw < 0 ? -1 : 0); }
    Currency Abs() const;
    // Rounded to 0..4 decimal places, half away from zero (RoundTo(2): 1.005 -> 1.01, -1.005 -> -1.01).
    Currency RoundTo(int places) const;

    Currency operator-() const;
    Currency &operator+=(Currency other);
    Currency &operator-=(Currency other);
    Currency &operator*=(std::int64_t factor);
    // Division by a whole number rounds half away from zero to the ten-thousandth; by 0 raises.
    Currency &operator/=(std::int64_t divisor);

    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    friend Currency operator*(Currency a, std::int64_t f) { return a *= f; }
    friend Currency operator*(std::int64_t f, Currency a) { return a *= f; }
    friend Currency operator/(Currency a, std::int64_t d) { return a /= d; }
    // Money times a rate or quantity held as Currency: the exact product rounded half away from
    // zero to four places (1.5 * 0.3333 = 0.5000 (0.49995 rounded)).
    friend Currency operator*(Currency a, Currency b);

    // Exact comparisons. The program's "same amount" is SameMoney.
    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) = default;

private:
    constexpr explicit Currency(std::int64_t raw) : FRaw(raw) {}
    std::int64_t FRaw = 0;
};

// The program's equality of amounts: they differ by less than half a cent.
bool SameMoney(Currency a, Currency b);

// "$#,##0.00" rounded half away from zero to cents; negative as "-$1,234.56"; an amount that
// rounds to zero cents shows as "$0.00" without a sign.
QString FormatMoney(Currency value);
// "#,##0.00" with the same rounding and sign rule: list totals and captions without the "$".
QString FormatAmount(Currency value);

size_t qHash(Currency value, size_t seed = 0) noexcept;
QDebug operator<<(QDebug debug, Currency value);
// GoogleTest prints a Currency as its text.
void PrintTo(Currency value, std::ostream *os);

Q_DECLARE_METATYPE(Currency)
