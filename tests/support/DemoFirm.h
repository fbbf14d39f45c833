#pragma once

// The cloud stand-in seeded with its demo firm, shared by the tests of one suite. StartDemoCloud
// belongs in SetUpTestSuite (delete the stand-in in TearDownTestSuite), UseDemoFirm in SetUp: it
// asserts the stand-in runs and gives a fresh bridge the firm's address, key and partner id.

#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Starts the stand-in; firm gets its demo-firm.json (key, partner, ...), empty when it did not
// start (its errorText says why).
// moreArgs follow --seed-demo on the stand-in's command line.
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

inline void UseDemoFirm(const StandinProcess *cloud, const QJsonObject &firm)
{
    ASSERT_TRUE(cloud && cloud->isRunning()) << (cloud ? cloud->errorText().toStdString() : "");
    ASSERT_FALSE(firm.value(QStringLiteral("key")).toString().isEmpty());
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud->baseUrl());
    SetBridgeApiKey(firm.value(QStringLiteral("key")).toString());
    SetBridgePartnerId(firm.value(QStringLiteral("partner")).toString());
}
