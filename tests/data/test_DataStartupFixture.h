#pragma once

// A data module against the cloud stand-in's seeded demo firm, with the data module's hooks
// recording the cards asked and the Activity lines written.
#include "uBridgeClient.h"
#include "uBridgeTable.h"
#include "uData.h"
#include "uDataHooks.h"
#include "uInstallHooks.h"

#include "DemoFirm.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The requests the stand-in logged for a path (a prefix with "*"), oldest first.
inline QJsonArray LoggedRequests(const QString &path)
{
    return QJsonDocument::fromJson(
               BridgeGet(QStringLiteral("/__test/requests?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)))
                   .toUtf8())
        .array();
}

// Writes to the service (POST, PUT, DELETE) under /v1/data/.
inline int LoggedDataWrites()
{
    int writes = 0;
    for (const QJsonValue &r : LoggedRequests(QStringLiteral("/v1/data/*")))
        if (r.toObject().value(QStringLiteral("method")).toString() != QLatin1String("GET"))
            ++writes;
    return writes;
}

class DataModuleCloudTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm);
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
        ResetDataHooks();
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        ResetDataHooks();
        TDataHooks &hooks = DataHooks();
        hooks.AddActivityLine = [this](const QString &line) { Lines << line; };
        hooks.InformCard = [this](const TCardRequest &card) { Cards.push_back(card); };
        hooks.AskCard = [this](const TCardRequest &card) {
            Cards.push_back(card);
            return AskAnswer;
        };
        Module = std::make_unique<TDataModule1>();
    }
    void TearDown() override
    {
        Module.reset();
        ResetDataHooks();
        InstallHooks() = TInstallHooks();
        ResetBridgeForTests();
    }

    static QString Key() { return Firm.value(QStringLiteral("key")).toString(); }
    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }

    void OpenClientsAndRules()
    {
        Module->Table_Settings->Open();
        Module->Table_Quickbooks->Open();
        Module->Table_Quickbooks->SetIndexFieldNames(QStringLiteral("Client_Name"));
        Module->Table_Rules->Open();
        Module->Table_Deposit_Rules->Open();
        Module->Table_Debit_Rules->Open();
    }
    // Makes the named client the current row (its rules follow).
    qint64 GoToClient(const QString &name)
    {
        EXPECT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), name));
        return Module->Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
    std::vector<TCardRequest> Cards;
    QStringList Lines;
    bool AskAnswer = true;
};
