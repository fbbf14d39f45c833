#pragma once

// The advanced rules table of the rule benchmarks' client: the columns the matcher and the rule
// check read, and the client's debit-side rules, one named after its keyword, their priorities
// repeating every twenty rules.
#include "platform/uMemTable.h"

#include <memory>

inline std::unique_ptr<TMemTable> MakeAdvancedRulesTable()
{
    auto adv = std::make_unique<TMemTable>();
    for (const char *field : {"ID", "CLIENT_ID", "PRIORITY"})
        adv->AddField(QString::fromLatin1(field), ftInteger);
    for (const char *field : {"SIDE", "NAME", "KEYWORD", "ORIGIN"})
        adv->AddField(QString::fromLatin1(field), ftString, 100);
    adv->AddField(QStringLiteral("DEF"), ftMemo);
    adv->CreateDataSet();
    return adv;
}

// The rule of index i (its ID i + 1) for the keyword, with its definition.
inline void AppendAdvancedRule(TMemTable &adv, int i, const QString &keyword, const QString &def)
{
    adv.Append();
    adv.FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
    adv.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(1);
    adv.FieldByName(QStringLiteral("PRIORITY")).SetAsInteger(10 * (i % 20));
    adv.FieldByName(QStringLiteral("SIDE")).SetAsString(QStringLiteral("D"));
    adv.FieldByName(QStringLiteral("NAME")).SetAsString(keyword);
    adv.FieldByName(QStringLiteral("KEYWORD")).SetAsString(keyword);
    adv.FieldByName(QStringLiteral("ORIGIN")).SetAsString(QStringLiteral("M"));
    adv.FieldByName(QStringLiteral("DEF")).SetAsString(def);
    adv.Post();
}
