#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QJsonArray;
class QJsonObject;

// A JSON object whose members are written in the order they were set. QJsonObject sorts its keys,
// but some peers read bodies whose members come in a fixed order, and a body's text also enters
// request ids, so the same content must give the same text every time.
//
// Numbers are written through Currency (platform/uCurrency.h): the shortest exact decimal, so an
// amount set as Currency::ToJsonValue() comes out as it went in ("1234.5", never "1234.4999").
// Nested QJsonObjects (from a QJsonObject or a QJsonArray given to Set) are written in key order;
// ValueText and ArrayText take a member order: named members first in that order, the rest after
// them in key order. Plain value type; any thread.
class TOrderedJson
{
public:
    // Sets a member: a new one goes last, an existing one keeps its place.
    TOrderedJson &Set(const QString &name, const QJsonValue &value);
    TOrderedJson &Set(const QString &name, const TOrderedJson &child);
    bool Contains(const QString &name) const;

    // The compact text: no blanks between tokens.
    QString Text() const;

    // The compact text of any value with the member order given.
    static QString ValueText(const QJsonValue &value, const QStringList &order);
    static QString ArrayText(const QJsonArray &array, const QStringList &order);
    static QString ArrayText(const QList<TOrderedJson> &items);

private:
    QList<QPair<QString, QString>> FMembers;   // name, written value
};
