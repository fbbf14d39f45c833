#pragma once

// A cloud stand-in with one firm for the shell's tests that read what the program wrote to the
// service (server-log rows, the request log), and direct calls of its test controls.

#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "platform/uHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace shellcloud {

inline const QString kPartner = QStringLiteral("7120");
inline const QString kKey = QStringLiteral("shell-firm-key-93c0e1d4");

inline QJsonDocument Control(const StandinProcess &standin, const QByteArray &verb, const QString &path,
                             const QByteArray &body = {})
{
    THttpClient client;
    THttpRequest request;
    request.Verb = verb;
    request.Url = standin.baseUrl() + path;
    request.Body = body;
    request.Headers = {{"Content-Type", "application/json"}};
    return QJsonDocument::fromJson(client.Send(request).Body);
}

inline StandinProcess *StartCloud()
{
    auto *cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
    if (cloud->start())
        Control(*cloud, "POST", QStringLiteral("/__test/firms"),
                QStringLiteral(R"({"partner":"%1","key":"%2","name":"Shell firm"})").arg(kPartner, kKey).toUtf8());
    return cloud;
}

// The bridge talks to the firm on the stand-in.
inline void UseCloud(const StandinProcess &cloud)
{
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud.baseUrl());
    SetBridgeApiKey(kKey);
    SetBridgePartnerId(kPartner);
}

// The requests logged for a path pattern ("/v1/data/*"), oldest first.
inline QJsonArray Requests(const StandinProcess &cloud, const QString &path)
{
    return Control(cloud, "GET", QStringLiteral("/__test/requests?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)))
        .array();
}

// The messages of the server-log rows posted so far.
inline QStringList LogMessages(const StandinProcess &cloud)
{
    QStringList messages;
    for (const QJsonValue &request : Requests(cloud, QStringLiteral("/v1/log"))) {
        const QJsonObject row = QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
        messages << row.value(QStringLiteral("msg")).toString();
    }
    return messages;
}

inline QStringList LogDetails(const StandinProcess &cloud)
{
    QStringList details;
    for (const QJsonValue &request : Requests(cloud, QStringLiteral("/v1/log"))) {
        const QJsonObject row = QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
        details << row.value(QStringLiteral("details")).toString();
    }
    return details;
}

// A suite with one cloud stand-in; every test starts on a reset stand-in with the firm registered
// again and the bridge pointed at it.
class CloudSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartCloud(); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud->isRunning()) << Cloud->errorText().toStdString();
        Control(*Cloud, "POST", QStringLiteral("/__test/reset"));
        Control(*Cloud, "POST", QStringLiteral("/__test/firms"),
                QStringLiteral(R"({"partner":"%1","key":"%2","name":"Shell firm"})").arg(kPartner, kKey).toUtf8());
        UseCloud(*Cloud);
    }
    // The id of the newest logged request (requests after it are the test's).
    qint64 LastRequestId() const
    {
        const QJsonArray all = Requests(*Cloud, QString());
        return all.isEmpty() ? 0 : qint64(all.last().toObject().value(QStringLiteral("id")).toDouble());
    }

    static inline StandinProcess *Cloud = nullptr;
};

} // namespace shellcloud
