#pragma once

// Small JSON helpers of the rule engine: reading members the tolerant way rule texts need, rounding
// amounts from their decimal text, and writing objects with their members in a fixed order
// (QJsonObject sorts its keys, but the rule definition has a written order).

#include "platform/uCurrency.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The text of a value: a string as it is, true/false as "true"/"false", a number in its shortest
// invariant form ("25.555", "100"); null, undefined, arrays and objects give "".
QString JsonValueText(const QJsonValue &value);

// A flag member: JSON true/false as they are, a missing member gives the default, anything else is
// true when its text is "true", "1", "out" or "yes" (any case); null is false.
bool JsonFlag(const QJsonValue &value, bool defaultValue);

// Members of the rule service's answers. A member that is missing or JSON null gives the default;
// an object that is not there is passed as an empty one.
// JsonStr: a string's text, a number's digits, "true"/"false".
QString JsonStr(const QJsonObject &obj, const QString &name, const QString &defaultValue = {});
// The integer of JsonStr; the default when that is no whole number.
qint64 JsonInt(const QJsonObject &obj, const QString &name, qint64 defaultValue);
// JSON true/false as they are; any other value is true when its text is "true" in any case or
// "1", else false. A missing member gives the default.
bool JsonBool(const QJsonObject &obj, const QString &name, bool defaultValue);

// The text parsed without raising: nothing when it is not JSON or holds the other kind of value.
std::optional<QJsonObject> ParseJsonObject(const QString &text);
std::optional<QJsonArray> ParseJsonArray(const QString &text);

// The object as compact JSON text.
QString JsonCompact(const QJsonObject &object);

// An invariant decimal text ("-25.555", "1e2", "12") rounded to whole cents, half to even, without
// going through a double; nothing for a text that is no number or does not fit.
std::optional<Currency> RoundTextToCents(QStringView text);

// A value rounded to whole cents, half to even.
Currency RoundCentsHalfEven(Currency value);

// The absolute value of a number member rounded to cents; 0 when missing or unreadable.
Currency JsonAbsCents(const QJsonValue &value);

// A number member read from its text; 0 when missing or unreadable.
double JsonNumber(const QJsonValue &value);

// A JSON string literal with its quotes and escapes (characters outside ASCII are written as they
// are; the text is UTF-8 anyway).
QString JsonQuoted(const QString &text);

// Invariant shortest text of a double as a JSON number ("33.333", "100").
QString JsonNumberText(double value);

// Writes one JSON object with members in the order they are added.
class TOrderedJson
{
public:
    TOrderedJson &Add(const QString &name, const QString &rawJson);
    TOrderedJson &AddText(const QString &name, const QString &text);
    TOrderedJson &AddBool(const QString &name, bool value);
    QString Text() const { return FText + QLatin1Char('}'); }

private:
    QString FText = QStringLiteral("{");
    bool FEmpty = true;
};
