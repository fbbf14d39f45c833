#pragma once

// The demo firm's client for the rule tests of the review (Blue Fern Cafe) and its first debit
// keyword rule, with the data module's settings, clients and keyword-rule tables opened.

#include "DemoFirm.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "review/uRuleCheck.h"
#include "review_ui/uReviewExtensions.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uCardTestHook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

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

// The service answers the next reads of the resource's path ("/v1/data/TV_...") with a server error.
inline void FailServiceReads(const QString &path, int count)
{
    const QJsonObject script{{"path", path}, {"method", "GET"}, {"status", 500},
                             {"body", "{\"error\":\"database unavailable\"}"}, {"count", count}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
}

// The requests to the path the service has answered so far, failed ones too.
inline int ServiceRequests(const QString &path)
{
    const QString log = BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/requests?path=") + path, QString());
    return int(QJsonDocument::fromJson(log.toUtf8()).array().size());
}

// A test on the cloud stand-in's demo firm: the data module open on the demo client and its rule,
// US formats, the rule features, notes, rule state and the review's extension points cleared. A
// fixture that holds a review window frees it before calling TearDown here.
class DemoRuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        TLocaleService::PinForTests(TPinnedLocale::US);
        ResetRulesFeaturesForTests();
        ResetRuleNotesForTests();
        ResetReviewRuleStateForTests();
        ReviewExtensions() = {};
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        ASSERT_TRUE(OpenDemoRuleClient(*Module, Demo)) << "the demo client has a debit rule";
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        ResetRuleNotesForTests();
        ResetReviewRuleStateForTests();
        DataModule1 = nullptr;
        Module.reset();
        ReviewExtensions() = {};
        ResetRulesFeaturesForTests();
        TLocaleService::Reset();
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
    TDemoRuleClient Demo;
};
