/*
 * Reads loosely typed JSON values, rounds amounts to cents and writes objects piece by piece. Most
 * readers first turn a value into text with JsonValueText and then interpret the text, so the
 * number 1 and the string "1" read alike. Amounts go from that text through RoundTextToCents,
 * which counts decimal digits in integers, so a half cent is judged as it is written. TOrderedJson
 * appends each member to a growing text that stays without its closing brace until Text is called.
 */
#include "uRuleJson.h"

#include "platform/uJsonText.h"

#include <QJsonDocument>
#include <QLocale>

#include <cstdint>
#include <limits>

namespace {

constexpr int MaxInt64Digits = 18;   // any 18-digit number fits in 64 bits

// There is no check for digits or overflow: the caller passes ASCII digits, 18 at most. An empty
// view gives 0, which RoundTextToCents relies on when it drops all the digits.
std::int64_t DigitsValue(QStringView digits)
{
    std::int64_t v = 0;
    for (QChar c : digits)
        v = v * 10 + (c.unicode() - u'0');
    return v;
}

} // namespace

QString JsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return JsonNumberText(value.toDouble());
    case QJsonValue::Null:
    case QJsonValue::Undefined:
    case QJsonValue::Array:
    case QJsonValue::Object:
        return {};
    }
    return {};
}

bool JsonFlag(const QJsonValue &value, bool defaultValue)
{
    if (value.isUndefined())
        return defaultValue;
    if (value.isBool())
        return value.toBool();
    const QString text = JsonValueText(value).trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("1")
        || text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

QString JsonStr(const QJsonObject &obj, const QString &name, const QString &defaultValue)
{
    const QJsonValue value = obj.value(name);
    if (value.isUndefined() || value.isNull())
        return defaultValue;
    // An array or object is neither missing nor null, so it gives an empty text here and not the
    // default.
    return JsonValueText(value);
}

qint64 JsonInt(const QJsonObject &obj, const QString &name, qint64 defaultValue)
{
    bool ok = false;
    // A missing member arrives as an empty text, which toLongLong refuses, so it takes the same
    // way to the default as "abc" or "12.5".
    const qint64 n = JsonStr(obj, name).trimmed().toLongLong(&ok);
    return ok ? n : defaultValue;
}

bool JsonBool(const QJsonObject &obj, const QString &name, bool defaultValue)
{
    const QJsonValue value = obj.value(name);
    if (value.isUndefined())
        return defaultValue;
    if (value.isBool())
        return value.toBool();
    // Stricter than JsonFlag: the text is not trimmed, and "yes" and "out" do not count, so "
    // true" is false here and true there.
    const QString text = JsonValueText(value);
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

namespace {

// The document of a JSON text; a null document when the text is not JSON.
QJsonDocument ParseDocument(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
}

} // namespace

std::optional<QJsonObject> ParseJsonObject(const QString &text)
{
    const QJsonDocument doc = ParseDocument(text);
    return doc.isObject() ? std::optional<QJsonObject>(doc.object()) : std::nullopt;
}

std::optional<QJsonArray> ParseJsonArray(const QString &text)
{
    const QJsonDocument doc = ParseDocument(text);
    return doc.isArray() ? std::optional<QJsonArray>(doc.array()) : std::nullopt;
}

QString JsonCompact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Splits the text into sign, digits and exponent, then moves the decimal point by counting digits.
// For "-25.555" the mantissa is 25555 with 3 fraction digits, so shift is -1; 2555 is kept, the
// dropped 5 is an exact half, and the odd 2555 becomes 2556, giving -25.56.
std::optional<Currency> RoundTextToCents(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    QString mantissa;
    qsizetype fractionDigits = 0;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            mantissa += c;
            if (seenPoint)
                ++fractionDigits;
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
        } else {
            // Stops at the first character that cannot belong to the mantissa, such as an "e" or a
            // second point; the checks below decide whether the remainder is valid.
            break;
        }
    }
    if (mantissa.isEmpty())
        return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        const qsizetype start = i;
        for (; i < text.size() && text[i].unicode() >= u'0' && text[i].unicode() <= u'9'; ++i) {
            // The value stops growing once it reaches six digits, so a long exponent cannot
            // overflow, yet its remaining digits are still consumed.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (i == start)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    // The whole text has to be used up, so "1.2.3" and "12 x" give nothing and not their leading
    // number.
    if (i != text.size())
        return std::nullopt;

    // value = mantissa * 10^(exponent - fractionDigits); in cents two places more.
    while (mantissa.size() > 1 && mantissa.front() == u'0')
        mantissa.remove(0, 1);
    // Zero leaves before the size check; otherwise "0e99" would be refused as too large.
    if (mantissa == QLatin1String("0"))
        return Currency();
    // For "1e2" this is 2 - 0 + 2 = 4, so the mantissa 1 becomes 10000 cents.
    const std::int64_t shift = exponent - fractionDigits + 2;
    std::int64_t cents = 0;
    if (shift >= 0) {
        // Cents are held to 16 digits, below the 18 that surely fit, to leave headroom for the
        // scaling to raw units at the end.
        if (mantissa.size() + shift > MaxInt64Digits - 2)
            return std::nullopt;
        cents = DigitsValue(mantissa);
        for (std::int64_t k = 0; k < shift; ++k)
            cents *= 10;
    } else {
        const std::int64_t drop = -shift;
        if (drop > mantissa.size()) {
            cents = 0;   // below half a cent: the first dropped digit is a leading zero
        } else {
            // keep may be 0, as for "0.005": cents is then 0, which is even, so the exact half
            // rounds down to 0. At least one digit is dropped in this branch, so rest is not empty
            // and front() is valid.
            const qsizetype keep = mantissa.size() - drop;
            if (keep > MaxInt64Digits - 2)
                return std::nullopt;
            cents = DigitsValue(QStringView(mantissa).left(keep));
            const QStringView rest = QStringView(mantissa).mid(keep);
            const char16_t first = rest.front().unicode();
            bool roundUp = first > u'5';
            if (first == u'5') {
                bool exactHalf = true;
                // A nonzero digit after the 5 lifts the remainder above half: "0.125" stays at 12
                // cents, but "0.1251" becomes 13.
                for (QChar c : rest.mid(1))
                    exactHalf = exactHalf && c == u'0';
                roundUp = !exactHalf || (cents % 2 != 0);
            }
            if (roundUp)
                ++cents;
        }
    }
    const std::int64_t raw = cents * (Currency::Scale / 100);
    return Currency::FromRaw(negative ? -raw : raw);
}

Currency RoundCentsHalfEven(Currency value)
{
    constexpr std::int64_t unitsPerCent = Currency::Scale / 100;
    const std::int64_t raw = value.Raw();
    const bool negative = raw < 0;
    // The absolute value of the most negative raw amount does not fit; it is no real amount.
    const std::int64_t a = negative ? (raw == std::numeric_limits<std::int64_t>::min()
                                           ? std::numeric_limits<std::int64_t>::max()
                                           : -raw)
                                    : raw;
    std::int64_t cents = a / unitsPerCent;
    const std::int64_t rest = a % unitsPerCent;
    // Doubling the remainder compares it with half a cent without a division. Since the absolute
    // value is rounded and the sign put back afterwards, an amount and its negative round alike.
    if (rest * 2 > unitsPerCent || (rest * 2 == unitsPerCent && cents % 2 != 0))
        ++cents;
    const std::int64_t rounded = cents * unitsPerCent;
    return Currency::FromRaw(negative ? -rounded : rounded);
}

Currency JsonAbsCents(const QJsonValue &value)
{
    const std::optional<Currency> cents = RoundTextToCents(JsonValueText(value));
    // An unreadable amount and a real zero look the same to the caller; RoundTextToCents tells
    // them apart.
    return cents ? cents->Abs() : Currency();
}

double JsonNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    // The C locale keeps the point as the decimal separator, whatever the user's regional settings
    // are.
    const double d = QLocale::c().toDouble(JsonValueText(value).trimmed(), &ok);
    return ok ? d : 0.0;
}

QString JsonQuoted(const QString &text)
{
    return JsonQuote(text);
}

QString JsonNumberText(double value)
{
    // The shortest text that reads back as the same double. It may use an exponent, which is one
    // reason RoundTextToCents has to accept one.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// AddText and AddBool come through here too, so the comma is handled in one place. rawJson goes in
// unchecked and must already be valid JSON, while name is plain text and is quoted here. A name
// added twice is written twice.
TOrderedJson &TOrderedJson::Add(const QString &name, const QString &rawJson)
{
    if (!FEmpty)
        FText += QLatin1Char(',');
    FEmpty = false;
    FText += JsonQuoted(name);
    FText += QLatin1Char(':');
    FText += rawJson;
    return *this;
}

TOrderedJson &TOrderedJson::AddText(const QString &name, const QString &text)
{
    return Add(name, JsonQuoted(text));
}

TOrderedJson &TOrderedJson::AddBool(const QString &name, bool value)
{
    return Add(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}
