#pragma once

// The cloud stand-in for the rule service tests: one process per test program with a firm of its
// own, the bridge pointed at it, and the stand-in's test controls.

#include "CloudFirm.h"

#include "rules/uRuleService.h"

#include "bridge/uBridgeClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace rulecloud {

inline const QString kPartner = QStringLiteral("7301");
inline const QString kKey = QStringLiteral("rule-firm-key-3e8a01");

inline StandinProcess *&Cloud()
{
    static StandinProcess *cloud = nullptr;
    return cloud;
}

inline void PointBridgeAtCloud()
{
    ResetBridgeForTests();
    SetBridgeBaseURL(Cloud()->baseUrl());
    SetBridgeApiKey(kKey);
    SetBridgePartnerId(kPartner);
    SetBridgeWorkstation(QStringLiteral("3"));
    SetBridgeUser(QStringLiteral("anna"));
}

inline QJsonDocument Control(const QString &path, const QJsonObject &body = {})
{
    return QJsonDocument::fromJson(
        BridgeCall(QStringLiteral("POST"), path, QString::fromUtf8(QJsonDocument(body).toJson())).toUtf8());
}

// Queues scripted answers for a path; each closes its connection (a scripted answer is given before
// the request's body is read).
inline void Script(const QString &path, const QString &method, const QJsonArray &answers)
{
    QJsonArray closing;
    for (const QJsonValue &answer : answers) {
        QJsonObject a = answer.toObject();
        a.insert("headers", QJsonObject{{"Connection", "close"}});
        closing.append(a);
    }
    Control(QStringLiteral("/__test/script"), QJsonObject{{"path", path}, {"method", method}, {"answers", closing}});
}

inline QJsonArray Requests(const QString &path)
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=") + path).toUtf8()).array();
}

inline QJsonObject LastBody(const QString &path)
{
    const QJsonArray requests = Requests(path);
    return requests.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(requests.last().toObject().value("body").toString().toUtf8()).object();
}

inline QString LastQuery(const QString &path)
{
    const QJsonArray requests = Requests(path);
    return requests.isEmpty() ? QString() : requests.last().toObject().value("query").toString();
}

// A suite on the stand-in: reset before each test, bridge pointed at it, rule client caches empty.
class RuleCloudTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!Cloud())
            Cloud() = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Rule firm"));
    }
    static void TearDownTestSuite()
    {
        delete Cloud();
        Cloud() = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud() && Cloud()->isRunning()) << (Cloud() ? Cloud()->errorText().toStdString() : "");
        PointBridgeAtCloud();
        Control(QStringLiteral("/__test/reset"));
        Control(QStringLiteral("/__test/firms"), QJsonObject{{"partner", kPartner}, {"key", kKey}, {"name", "Rule firm"}});
        ResetRuleServiceForTests();
    }
    void TearDown() override { ResetRuleServiceForTests(); }
};

} // namespace rulecloud
