#pragma once

// Starts the cloud stand-in for a test suite and registers one firm on it, so the suite's calls can
// carry that firm's key and partner id. Returns the running stand-in, or one that did not start (its
// errorText says why; the suite's SetUp reports it).

#include "StandinProcess.h"

#include "bridge/uBridgeClient.h"
#include "platform/uHttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <utility>

// moreArgs go on the stand-in's command line (CloudInterfaceOnly(), for one).
inline StandinProcess *StartCloudWithFirm(const QString &partner, const QString &key, const QString &name,
                                          const QStringList &moreArgs = {})
{
    auto *cloud = new StandinProcess(QStringLiteral("tavrel-cloud"), moreArgs);
    if (!cloud->start())
        return cloud;
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud->baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"%1","key":"%2","name":"%3"})").arg(partner, key, name));
    return cloud;
}

// One of the stand-in's test controls (/__test/...): the body posted as JSON, the answer read as JSON.
inline QJsonDocument CloudControl(const StandinProcess &cloud, const char *path, const QJsonObject &body)
{
    THttpClient client;
    THttpRequest request;
    request.Verb = "POST";
    request.Url = cloud.baseUrl() + QLatin1String(path);
    request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.Headers = {{"Content-Type", "application/json"}};
    return QJsonDocument::fromJson(client.Send(request).Body);
}

// The cloud stand-in of one test suite with its firm: started by the suite's SetUpTestSuite, stopped
// by its TearDownTestSuite; before each test Fresh() points the bridge at it with the firm's key and
// empties it to that firm alone. moreArgs go on the stand-in's command line (CloudInterfaceOnly()).
class TSuiteCloud
{
public:
    TSuiteCloud(QString partner, QString key, QString name, QStringList moreArgs = {})
        : FPartner(std::move(partner)), FKey(std::move(key)), FName(std::move(name)), FMoreArgs(std::move(moreArgs))
    {
    }
    void Start()
    {
        if (!FProcess)
            FProcess = StartCloudWithFirm(FPartner, FKey, FName, FMoreArgs);
    }
    void Stop()
    {
        delete FProcess;
        FProcess = nullptr;
        ResetBridgeForTests();
    }
    // False when the stand-in does not run (Error says why).
    bool Fresh()
    {
        if (!FProcess || !FProcess->isRunning())
            return false;
        ResetBridgeForTests();
        SetBridgeBaseURL(FProcess->baseUrl());
        SetBridgeApiKey(FKey);
        SetBridgePartnerId(FPartner);
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reset"), QStringLiteral("{}"));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
                   QStringLiteral(R"({"partner":"%1","key":"%2","name":"%3"})").arg(FPartner, FKey, FName));
        return true;
    }
    // The service stops and starts again on its port and folder, as after a restart of the machine.
    bool Restart() { return FProcess && FProcess->restart(); }
    QString Error() const { return FProcess ? FProcess->errorText() : QStringLiteral("not started"); }
    const StandinProcess *Process() const { return FProcess; }

private:
    QString FPartner;
    QString FKey;
    QString FName;
    QStringList FMoreArgs;
    StandinProcess *FProcess = nullptr;
};
