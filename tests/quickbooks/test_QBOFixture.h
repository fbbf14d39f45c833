#pragma once

// Shared by the QuickBooks Online tests: the tavrel-qbo stand-in on a free port, its test controls,
// and a signed-in client.

#include "StandinProcess.h"

#include "platform/uHttpClient.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

inline const QString kAppId = QStringLiteral("tavrel-local-app");
inline const QString kAppSecret = QStringLiteral("tavrel-local-secret");
inline const QString kRealm = QStringLiteral("9130350000000001");

class QBOStandin
{
public:
    QBOStandin() : FProcess(QStringLiteral("tavrel-qbo")) {}

    // When the process does not start, the endpoints are left as they were and Error tells why.
    bool Start()
    {
        if (!FProcess.start())
            return false;
        ResetQBOEndpoints();
        TQBOEndpoints ep = QBOEndpointsAt(FProcess.baseUrl());
        // A free port for the sign-in listener keeps test runs on one machine from colliding on a
        // fixed one.
        ep.ListenerPort = StandinProcess::freePort();
        SetQBOEndpoints(ep);
        return true;
    }

    QString Error() const { return FProcess.errorText() + FProcess.stderrText(); }
    QString BaseUrl() const { return FProcess.baseUrl(); }

    THttpResponse Post(const QString &path, const QJsonObject &body)
    {
        THttpRequest r;
        r.Verb = "POST";
        r.Url = FProcess.baseUrl() + path;
        r.Headers = {{"Content-Type", "application/json"}};
        r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return FHttp.Send(r);
    }

    // Queues scripted answers for a path (see the common test controls).
    void Script(const QString &path, const QString &method, int count, int status, const QString &body = {})
    {
        // With a count of 3 and status 503, the next three matching requests get 503 and the
        // fourth is handled normally.
        const THttpResponse r = Post(QStringLiteral("/__test/script"),
                                     {{QStringLiteral("path"), path},
                                      {QStringLiteral("method"), method},
                                      {QStringLiteral("count"), count},
                                      {QStringLiteral("status"), status},
                                      {QStringLiteral("body"), body},
                                      {QStringLiteral("content_type"), QStringLiteral("application/json")}});
        ASSERT_EQ(r.Status, 200) << r.Body.constData();
    }

    // The logged requests of a path, oldest first.
    QJsonArray Requests(const QString &path)
    {
        THttpRequest r;
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/requests?path=")
                + QString::fromLatin1(QUrl::toPercentEncoding(path));
        // An answer that is not a JSON array reads as an empty list.
        return QJsonDocument::fromJson(FHttp.Send(r).Body).array();
    }

    int Count(const QString &entity)
    {
        THttpRequest r;
        r.Url = FProcess.baseUrl() + QStringLiteral("/__test/qbo/count?entity=") + entity;
        // The -1 keeps a failed read from passing as a count of zero.
        return QJsonDocument::fromJson(FHttp.Send(r).Body).object().value(QStringLiteral("count")).toInt(-1);
    }

    static QString CompanyPath(const QString &entity)
    {
        return QStringLiteral("/v3/company/%1/%2").arg(kRealm, entity);
    }

private:
    StandinProcess FProcess;
    THttpClient FHttp;
};

// A query item of a logged request's query text.
inline QString QueryItem(const QJsonValue &request, const QString &name)
{
    const QUrlQuery q(request.toObject().value(QStringLiteral("query")).toString());
    // Decoded in full so tests can compare plain text; an absent item gives an empty string.
    return q.queryItemValue(name, QUrl::FullyDecoded);
}

// Plays the browser: asks the authorize address and follows its redirect to the local listener.
// Returns the page the listener answered.
inline QString PlayBrowser(const QString &authorizeUrl, int *listenerStatus = nullptr)
{
    THttpClient http;
    THttpRequest r;
    r.Url = authorizeUrl;
    const THttpResponse authorize = http.Send(r);
    // The redirect is followed by hand, so anything but 302 ends here and listenerStatus stays
    // unset.
    if (authorize.Status != 302)
        return QStringLiteral("authorize answered %1").arg(authorize.Status);
    THttpClient browser;
    r.Url = QString::fromUtf8(authorize.Header("Location"));
    const THttpResponse page = browser.Send(r);
    if (listenerStatus)
        *listenerStatus = page.Status;
    return QString::fromUtf8(page.Body);
}

// A client signed in through the whole flow against the stand-in.
inline std::unique_ptr<TQBOClient> SignedInClient()
{
    auto client = std::make_unique<TQBOClient>(kAppId, kAppSecret, false);
    // The listener must be up before the address is opened, as the redirect leads back to it.
    client->StartListener();
    QString opened;
    SetQBOBrowserHook([&opened](const QString &url) {
        opened = url;
        return true;
    });
    client->OpenInBrowser(client->BuildAuthUrl());
    // The hook holds a reference to a local variable, so it must not outlive this function.
    SetQBOBrowserHook(nullptr);
    PlayBrowser(opened);
    client->WaitForCallback(10);
    client->StopListener();
    const TQBOAuthResult result = client->ExchangeCodeForTokens();
    // A failed sign-in is only recorded; the client is returned regardless.
    EXPECT_TRUE(result.Success) << result.ErrorMsg.toStdString();
    return client;
}
