#pragma once

// Starts the cloud stand-in for a test suite and registers one firm on it, so the suite's calls can
// carry that firm's key and partner id. Returns the running stand-in, or one that did not start (its
// errorText says why; the suite's SetUp reports it).

#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"

#include <QString>

inline StandinProcess *StartCloudWithFirm(const QString &partner, const QString &key, const QString &name)
{
    auto *cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
    if (!cloud->start())
        return cloud;
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud->baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"%1","key":"%2","name":"%3"})").arg(partner, key, name));
    return cloud;
}
