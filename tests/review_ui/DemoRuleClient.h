#pragma once

// The demo firm's client for the rule tests of the review (Blue Fern Cafe) and its first debit
// keyword rule, with the data module's settings, clients and keyword-rule tables opened.

#include "data/uData.h"
#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"

#include <QString>

struct TDemoRuleClient
{
    qint64 ClientID = 0;
    qint64 RuleID = 0;
    QString Word;      // the rule's keyword, trimmed
    QString Account;   // the rule's account, trimmed
};

// Opens the tables and finds the client and its rule; false when the demo firm lacks either.
inline bool OpenDemoRuleClient(TDataModule1 &dm, TDemoRuleClient &out)
{
    dm.Table_Settings->Open();
    dm.Table_Quickbooks->Open();
    dm.Table_Rules->Open();
    dm.Table_Deposit_Rules->Open();
    dm.Table_Debit_Rules->Open();
    if (!dm.Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Blue Fern Cafe")))
        return false;
    out.ClientID = dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
    TMemTable &debit = *dm.Table_Debit_Rules;
    for (debit.First(); !debit.Eof(); debit.Next())
        if (debit.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() == out.ClientID)
            break;
    if (debit.Eof())
        return false;
    out.RuleID = debit.FieldByName(QStringLiteral("ID")).AsLargeInt();
    out.Word = debit.FieldByName(QStringLiteral("WORD")).AsString().trimmed();
    out.Account = debit.FieldByName(QStringLiteral("ACCOUNT")).AsString().trimmed();
    return true;
}
