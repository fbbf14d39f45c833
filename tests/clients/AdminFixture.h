#pragma once

// The firm administration tests: the cloud stand-in with one firm whose administrator is ANNA (on
// workstation 3) and whose plain user is BEN (on 1), a data module whose users and settings tables
// are open on it, and the stand-in's request log.

#include "CloudFirm.h"
#include "ClientsFixture.h"

#include "bridge/uBridgeClient.h"
#include "data/uData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

class AdminCloud : public ::testing::Test
{
public:
    static inline TSuiteCloud Cloud{QStringLiteral("7490"), QStringLiteral("admin-firm-key-5c1e"),
                                    QStringLiteral("Harbour Books")};

    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(Cloud.Fresh()) << Cloud.Error().toStdString();
        // These two are globals that outlive a test, so what an earlier test found out about the
        // service would otherwise carry over. Any shared data module is freed as well before the
        // test makes its own.
        DefaultTypesSupported = false;
        DefaultTypesCheckedAt = {};
        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
    }
    void TearDown() override
    {
        // The module goes first, while the bridge settings its open tables were using are still in
        // place.
        Module.reset();
        ResetBridgeForTests();
    }

    // ANNA the administrator on 3, BEN on 1, the settings row; the tables opened as ANNA.
    void SeedFirm()
    {
        As("ANNA", [] {
            Post("TV_USERS", {{"USERNAME", "ANNA"}, {"WORKSTATION", "3"}, {"IS_ADMIN", true}});
            Post("TV_USERS", {{"USERNAME", "BEN"}, {"WORKSTATION", "1"}, {"IS_ADMIN", false}});
            Post("TV_SETTINGS", {{"INCOME_ACCOUNT", "Miscellaneous Income"}, {"EXPENSE_ACCOUNT", "To Be Classified"},
                                 {"VENDOR_NAME", "Vendor Not Defined"}, {"CUSTOMER_NAME", "Customer Not Defined"},
                                 {"QBO_ENABLED", true}, {"DKM_ENABLED", true}, {"MINUTES_PER_TX", 2},
                                 {"HOURLY_RATE", 30}});
        });
        // As() has put back the user from before the seeding, so ANNA must be set again for the
        // tables to be opened as the administrator.
        SetBridgeUser(QStringLiteral("ANNA"));
        OpenTables();
    }
    void OpenTables()
    {
        Module->Table_USers->Open();
        Module->Table_Settings->Open();
    }

    static QString Partner() { return QStringLiteral("7490"); }
    // The path already has a query, as in "/v1/data/TV_USERS?partner=7490", so anything added to
    // it must start with "&".
    static QString Path(const char *resource)
    {
        return QStringLiteral("/v1/data/%1?partner=%2").arg(QLatin1String(resource), Partner());
    }
    // Sent as the current bridge user. The answer is not looked at, so a test that depends on the
    // row should read it back with Rows() or User().
    static void Post(const char *resource, const QJsonObject &row)
    {
        BridgeCall(QStringLiteral("POST"), Path(resource),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    // The earlier user is put back after the work, so calls can be nested.
    template <typename F>
    static void As(const char *user, F work)
    {
        const QString before = BridgeUser();
        SetBridgeUser(QString::fromLatin1(user));
        work();
        SetBridgeUser(before);
    }
    // The rows of a resource as the service keeps them.
    static QJsonArray Rows(const char *resource)
    {
        return QJsonDocument::fromJson(BridgeGet(Path(resource)).toUtf8()).array();
    }
    // The name must match exactly, including case. An unknown user gives an empty object, whose
    // IS_ADMIN reads as false just like a plain user's, so check that the user was found first.
    static QJsonObject User(const char *name)
    {
        for (const QJsonValue &row : Rows("TV_USERS"))
            if (row.toObject().value(QStringLiteral("USERNAME")).toString() == QLatin1String(name))
                return row.toObject();
        return {};
    }
    // The requests logged for a path pattern, as "METHOD path".
    static QStringList Requests(const QString &pattern)
    {
        QStringList lines;
        // The pattern is percent-encoded because a "&" or "#" in it would otherwise end the path
        // parameter early.
        const QJsonDocument doc = CloudControlGet(
            QStringLiteral("/__test/requests?path=") + QString::fromLatin1(QUrl::toPercentEncoding(pattern)));
        for (const QJsonValue &r : doc.array())
            lines << r.toObject().value(QStringLiteral("method")).toString() + QLatin1Char(' ') +
                         r.toObject().value(QStringLiteral("path")).toString();
        return lines;
    }
    // Uses its own HTTP client rather than the bridge, so it does not depend on the bridge's user
    // or key. An answer that is not JSON gives a null document, which Requests() turns into an
    // empty list.
    static QJsonDocument CloudControlGet(const QString &path)
    {
        THttpClient client;
        THttpRequest request;
        request.Verb = "GET";
        request.Url = Cloud.Process()->baseUrl() + path;
        return QJsonDocument::fromJson(client.Send(request).Body);
    }
    static QJsonDocument Control(const char *path, const QJsonObject &body)
    {
        return CloudControl(*Cloud.Process(), path, body);
    }

    // Made anew in SetUp and owned by the fixture; its tables stay closed until OpenTables() or
    // SeedFirm() is called.
    std::unique_ptr<TDataModule1> Module;
};
