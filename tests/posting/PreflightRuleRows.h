#pragma once

// Keyword rules of a client put on the cloud stand-in for the preflight tests, then read as the
// program reads them: the server table and its in-memory copy.

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <tuple>

using TRuleRow = std::tuple<const char *, const char *, const char *>;   // keyword, account, vendor (empty: none)

inline void LoadDebitRules(TDataModule1 &dm, const QString &partner, qint64 clientId, const QList<TRuleRow> &rules)
{
    for (const auto &[word, account, vendor] : rules)
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_DEBIT_RULES?partner=%1").arg(partner),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", clientId},
                                                               {"WORD", word},
                                                               {"ACCOUNT", account},
                                                               {"VENDOR_ACCOUNT", vendor},
                                                               {"EMPTY_VENDOR_ACC", QString::fromLatin1(vendor).isEmpty()}})
                                         .toJson(QJsonDocument::Compact)));
    dm.Table_Debit_Rules->Close();
    dm.Table_Debit_Rules->Open();
    dm.Table_Debit_Rules_Mem->Open();
    dm.Table_Debit_Rules_Mem->EmptyDataSet();
    dm.BatchMove_Table_Debit_Rules.Execute();
}
