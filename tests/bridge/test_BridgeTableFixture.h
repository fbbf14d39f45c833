/*
 * Runs tests of the server table against one local service process that lives as long as the
 * suite. Before each test the client's settings are cleared and made again, and the service is
 * told to reset. A test then queues answers or writes rows through the same client calls, lets a
 * table work, and reads the service's request log to see what was sent.
 */
#pragma once

// A cloud stand-in shared by the server-table tests of one suite, a test firm, and helpers to script
// answers and read what the table sent.

#include "uBridgeClient.h"
#include "uBridgeTable.h"

#include "StandinProcess.h"
#include "CloudFirm.h"
#include "ServerTables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

class BridgeTableTest : public ::testing::Test
{
public:
    static inline const QString kPartner = QStringLiteral("7301");
    static inline const QString kKey = QStringLiteral("bridge-table-firm-key-51e2");

protected:
    static void SetUpTestSuite()
    {
        Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Table firm"));
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // A failure here ends SetUp and GoogleTest skips the test body, though TearDown still
        // runs. The message checks the pointer again because Cloud may be null.
        ASSERT_TRUE(Cloud && Cloud->isRunning()) << (Cloud ? Cloud->errorText().toStdString() : "");
        ResetBridgeForTests();
        // The address has to be set before the reset call below, which goes through the same
        // client.
        SetBridgeBaseURL(Cloud->baseUrl());
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reset"), QStringLiteral("{}"));
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        SetBridgeWorkstation(QStringLiteral("3"));
        SetBridgeUser(QStringLiteral("anna"));
    }
    void TearDown() override { ResetBridgeForTests(); }

    // Queues scripted answers (see StandinServer.h).
    static void Script(const QJsonObject &script)
    {
        // The reply is dropped, so a script that was refused shows only in what the test sees
        // later.
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
    }
    static void ScriptAnswer(const QString &method, const QString &path, int status, const QString &body)
    {
        // The body travels as a JSON string, so it may hold text that is itself broken JSON.
        Script(QJsonObject{{"path", path}, {"method", method}, {"status", status}, {"body", body}});
    }

    // The logged requests of a path (exact, or a prefix ending in "*"), oldest first.
    static QJsonArray Logged(const QString &path)
    {
        // A reply that is not a JSON array gives an empty array, the same as no logged requests.
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=") + path).toUtf8()).array();
    }
    static QJsonArray LoggedWith(const QString &path, const QString &method)
    {
        QJsonArray out;
        for (const QJsonValue &r : Logged(path))
            if (r.toObject().value(QStringLiteral("method")).toString() == method)
                out.append(r);
        return out;
    }
    static QString Header(const QJsonObject &request, const QString &name)
    {
        // Names are compared without case, as HTTP header names are; a missing header reads as an
        // empty string.
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return {};
    }

    // A row written straight to the service (as another workstation would); its ID.
    static qint64 AddServerRow(const QString &resource, const QJsonObject &row)
    {
        const QString answer =
            BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/%1?partner=%2").arg(resource, kPartner),
                       QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
        // Gives 0 when the reply holds no whole-number ID.
        return QJsonDocument::fromJson(answer.toUtf8()).object().value(QStringLiteral("ID")).toInteger();
    }

    static std::unique_ptr<TTVBridgeTable> RulesTable()
    {
        // The table is returned unopened, so a test can queue answers first.
        auto t = std::make_unique<TTVBridgeTable>();
        AddJournalRuleFields(*t);
        t->SetResource(QStringLiteral("TV_RULES"));
        return t;
    }

    static inline StandinProcess *Cloud = nullptr;
};
