/*
 * Builds compact JSON text piece by piece, turning each value into text at the moment it is set. A
 * member is therefore a snapshot: changing a child object after it was given to Set does not alter
 * the parent, and Text only joins the stored pieces. ValueText is the centre of the recursion,
 * since arrays and nested objects come back to it for their elements and hand the same member
 * order down to every depth.
 */
#include "uOrderedJson.h"

#include "uCurrency.h"
#include "uJsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// QJsonDocument takes only an array or an object at its top, so the fallback wraps the number in
// an array and cuts off the two brackets: "[1e+30]" becomes "1e+30".
QString NumberText(const QJsonValue &value)
{
    if (const std::optional<Currency> c = Currency::FromJson(value))
        return QString::fromLatin1(c->ToJson());
    // Beyond what Currency holds: Qt's own shortest form.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString ObjectText(const QJsonObject &object, const QStringList &order)
{
    QStringList keys = object.keys();
    // Unlisted keys have index -1. With the order b, a the keys a, b, c, d come out as b, a, c, d.
    std::stable_sort(keys.begin(), keys.end(), [&order](const QString &a, const QString &b) {
        const qsizetype ia = order.indexOf(a), ib = order.indexOf(b);
        if (ia >= 0 && ib >= 0)
            return ia < ib;
        // Both listed was settled above, so here at most one key is listed, and that one goes
        // first.
        if (ia >= 0 || ib >= 0)
            return ia >= 0;
        return a < b;
    });
    QString out = QStringLiteral("{");
    for (const QString &key : std::as_const(keys)) {
        // The opening brace is the only character before the first member, so a longer text means
        // a comma is due.
        if (out.size() > 1)
            out += QLatin1Char(',');
        AppendJsonQuoted(out, key);
        out += QLatin1Char(':');
        out += TOrderedJson::ValueText(object.value(key), order);
    }
    return out + QLatin1Char('}');
}

} // namespace

TOrderedJson &TOrderedJson::Set(const QString &name, const QJsonValue &value)
{
    const QString text = ValueText(value, {});
    for (auto &member : FMembers) {
        if (member.first == name) {
            member.second = text;
            return *this;
        }
    }
    FMembers.append({name, text});
    return *this;
}

TOrderedJson &TOrderedJson::Set(const QString &name, const TOrderedJson &child)
{
    for (auto &member : FMembers) {
        if (member.first == name) {
            member.second = child.Text();
            return *this;
        }
    }
    FMembers.append({name, child.Text()});
    return *this;
}

bool TOrderedJson::Contains(const QString &name) const
{
    return std::any_of(FMembers.cbegin(), FMembers.cend(), [&name](const auto &m) { return m.first == name; });
}

QString TOrderedJson::Text() const
{
    QString out = QStringLiteral("{");
    for (const auto &member : FMembers) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        AppendJsonQuoted(out, member.first);
        out += QLatin1Char(':');
        out += member.second;
    }
    return out + QLatin1Char('}');
}

QString TOrderedJson::ValueText(const QJsonValue &value, const QStringList &order)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // Undefined has no JSON form of its own; writing null keeps the surrounding text valid.
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return NumberText(value);
    case QJsonValue::String:
        return JsonQuote(value.toString());
    case QJsonValue::Array:
        return ArrayText(value.toArray(), order);
    case QJsonValue::Object:
        return ObjectText(value.toObject(), order);
    }
    return QStringLiteral("null");
}

QString TOrderedJson::ArrayText(const QJsonArray &array, const QStringList &order)
{
    // An empty array skips the loop and gives "[]"; otherwise items keep their order, as position
    // carries meaning in JSON arrays.
    QString out = QStringLiteral("[");
    for (const QJsonValue &item : array) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += ValueText(item, order);
    }
    return out + QLatin1Char(']');
}

QString TOrderedJson::ArrayText(const QList<TOrderedJson> &items)
{
    QString out = QStringLiteral("[");
    for (const TOrderedJson &item : items) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += item.Text();
    }
    return out + QLatin1Char(']');
}
