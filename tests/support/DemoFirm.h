#pragma once

// The cloud stand-in seeded with its demo firm, shared by the tests of one suite. StartDemoCloud
// belongs in SetUpTestSuite (delete the stand-in in TearDownTestSuite), UseDemoFirm in SetUp: it
// asserts the stand-in runs and gives a fresh bridge the firm's address, key and partner id.

#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Starts the stand-in; firm gets its demo-firm.json (key, partner, ...), empty when it did not
// start (its errorText says why).
// moreArgs follow --seed-demo on the stand-in's command line (CloudInterfaceOnly(), for one).
inline StandinProcess *StartDemoCloud(QJsonObject &firm, const QStringList &moreArgs = {})
{
    auto *cloud = new StandinProcess(QStringLiteral("tavrel-cloud"), QStringList{QStringLiteral("--seed-demo")} + moreArgs);
    if (!cloud->start())
        return cloud;
    QFile demo(QDir(cloud->dataDir()).filePath(QStringLiteral("demo-firm.json")));
    if (demo.open(QIODevice::ReadOnly))
        firm = QJsonDocument::fromJson(demo.readAll()).object();
    return cloud;
}

// Stops the stand-in StartDemoCloud started and forgets the bridge (TearDownTestSuite).
inline void StopDemoCloud(StandinProcess *&cloud)
{
    delete cloud;
    cloud = nullptr;
    ResetBridgeForTests();
}

inline void UseDemoFirm(const StandinProcess *cloud, const QJsonObject &firm)
{
    ASSERT_TRUE(cloud && cloud->isRunning()) << (cloud ? cloud->errorText().toStdString() : "");
    ASSERT_FALSE(firm.value(QStringLiteral("key")).toString().isEmpty());
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud->baseUrl());
    SetBridgeApiKey(firm.value(QStringLiteral("key")).toString());
    SetBridgePartnerId(firm.value(QStringLiteral("partner")).toString());
    // The test acts as the person running it: the demo firm's administrator, whom the service lets
    // change the users and the settings.
    SetBridgeUser(OsUserName());
}

// The firm's rows of a resource on the service, through the bridge UseDemoFirm set up.
inline QJsonArray FirmRows(const QString &partner, const QString &resource)
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(resource, partner)).toUtf8()).array();
}

// Deletes every row of the firm's resource on the service.
inline void ClearFirmRows(const QString &partner, const QString &resource)
{
    for (const QJsonValue &row : FirmRows(partner, resource))
        BridgeCall(QStringLiteral("DELETE"),
                   QStringLiteral("/v1/data/%1/%2?partner=%3").arg(resource).arg(row.toObject().value("ID").toInteger()).arg(partner),
                   QString());
}
