#pragma once

// Small statements and suggestions for the board's headless tests: lines by key, a chart with
// types, client names, and the service's item objects with their JSON-in-text members.

#include "smart/uSmartItems.h"

#include <QJsonArray>
#include <QJsonObject>

#include <initializer_list>
#include <utility>

inline TSmartRow SmartLine(const QString &key, const QString &desc, const char *amount, QChar side, bool white = true,
                           const QString &date = QStringLiteral("2026-03-04"))
{
    TSmartRow r;
    r.Key = key;
    r.Desc = desc;
    r.Amount = Currency::FromText(QString::fromLatin1(amount));
    r.Side = side;
    r.White = white;
    r.Date = date;
    return r;
}

// An item object: {"ID": id, "LABEL": label, ...} plus the members given.
inline QJsonObject SmartItemJson(int id, const QString &label, std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    QJsonObject o{{"ID", id}, {"LABEL", label}, {"GROUP_KEY", label.toUpper()}};
    for (const auto &m : members)
        o.insert(QLatin1String(m.first), m.second);
    return o;
}

// A client: the chart (Office Supplies, Rent, Sales, Fuel, Meals, Bank Fees; Fuel under Auto) and
// three names; lines r1..r6 on both sides.
inline void SetUpSmartClient(TSmartItems &items, bool namesOK = true)
{
    items.SetRows({SmartLine("r1", "POS STAPLES 0042 PORTLAND", "-42.50", 'D'),
                   SmartLine("r2", "POS STAPLES 0042 PORTLAND", "-17.25", 'D'),
                   SmartLine("r3", "ACH DEPOSIT CLIENT NORTHWIND", "1250.00", 'P'),
                   SmartLine("r4", "SHELL OIL 5533", "-60.00", 'D'),
                   SmartLine("r5", "STAPLES REFUND", "12.00", 'P'),
                   SmartLine("r6", "RENT FOR MARCH PINE PLAZA", "-2000.00", 'D', false)});
    const QList<TChartAcct> chart = {{"Office Supplies", "Expense", true}, {"Rent", "Expense", true},
                                     {"Sales", "Income", true},            {"Auto:Fuel", "Expense", true},
                                     {"Meals", "Expense", true},           {"Bank Fees", "Expense", true}};
    items.SetChart(chart, SmartChartNames(chart));
    items.SetNames({{"Staples Inc", 'V'}, {"Northwind Traders", 'C'}, {"Pine Plaza LLC", 'V'}}, namesOK);
}

inline QJsonObject SmartSession(const QJsonArray &items)
{
    return QJsonObject{{"STATUS", "READY"}, {"items", items}};
}
