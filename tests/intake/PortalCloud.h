#pragma once

// The cloud stand-in playing the Dokimo portal for the portal tests: started once per suite with its
// demo firm, its test controls reached with a plain HTTP client, and the portal's address handed to
// the program's portal client.

#include "DemoFirm.h"

#include "intake/uDKM.h"
#include "platform/uHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

inline QJsonDocument PortalControl(const StandinProcess *cloud, const QByteArray &verb, const QString &path,
                                   const QJsonObject &body = {})
{
    THttpClient http;
    THttpRequest request;
    request.Verb = verb;
    request.Url = cloud->baseUrl() + path;
    if (verb != "GET") {
        request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.Headers = {{"Content-Type", "application/json"}};
    }
    return QJsonDocument::fromJson(http.Send(request).Body);
}

// Queues scripted answers of the portal's action endpoint (see StandinServer.h); each closes its
// connection, as a scripted answer comes before the request's body is read.
inline void ScriptPortal(const StandinProcess *cloud, const QJsonArray &answers)
{
    QJsonArray closing;
    for (const QJsonValue &answer : answers) {
        QJsonObject object = answer.toObject();
        object.insert("headers", QJsonObject{{"Connection", "close"}});
        closing.append(object);
    }
    PortalControl(cloud, "POST", QStringLiteral("/__test/script"),
                  QJsonObject{{"path", "/dokimo/v1"}, {"method", "POST"}, {"answers", closing}});
}

inline QJsonArray PortalRequests(const StandinProcess *cloud)
{
    return PortalControl(cloud, "GET", QStringLiteral("/__test/requests?path=/dokimo/v1")).array();
}

inline QJsonArray PortalStatements(const StandinProcess *cloud, const QString &partner)
{
    return PortalControl(cloud, "GET", QStringLiteral("/__test/portal/statements?partner=") + partner).array();
}

inline void PortalOptions(const StandinProcess *cloud, const QJsonObject &options)
{
    PortalControl(cloud, "POST", QStringLiteral("/__test/portal/options"), options);
}

// The demo firm's portal key as its integration settings hand it out.
inline QString PortalKeyOf(const StandinProcess *cloud, const QJsonObject &firm)
{
    THttpClient http;
    THttpRequest request;
    request.Url = cloud->baseUrl() + QStringLiteral("/v1/integrations");
    request.Headers = {{"X-Api-Key", firm.value("key").toString().toUtf8()}};
    const QJsonObject settings = QJsonDocument::fromJson(http.Send(request).Body).object();
    return settings.value("dkm").toObject().value("api_key").toString();
}

inline QString PortalEndpoint(const StandinProcess *cloud)
{
    return cloud->baseUrl() + QStringLiteral("/dokimo/v1");
}
