/*
 * Runs a local cloud process for a test suite and drives it over HTTP. Start makes the key and the
 * installed copy before it launches the process, and the other methods use that process's address,
 * so they need a Start that succeeded. Fresh and Publish set what the cloud offers, while Logged
 * and Reports read back what it recorded. The fixture shares one instance among a suite's tests,
 * and Fresh before each test keeps them apart.
 */
#pragma once

// The cloud stand-in of the update tests: started with a release key of its own, one firm
// registered, releases packed from an installed copy of the built program.

#include "CloudFirm.h"
#include "InstallProgram.h"
#include "ReleaseKeys.h"

#include "release/uReleaseSigning.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class TUpdateCloud
{
public:
    static constexpr const char *kPartner = "UPD-1";
    static constexpr const char *kKey = "update-firm-key";

    bool Start(QString *error)
    {
        if (!Keys.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        KeyPath = MakeReleaseKey(Keys.path());
        if (KeyPath.isEmpty()) {
            *error = QStringLiteral("openssl genpkey failed");
            return false;
        }
        PublicKey = ReleaseKeyFromBase64(ReleasePublicKeyOfPem(KeyPath, error));
        Program = Keys.filePath(QStringLiteral("installed"));
        if (!InstallProgramFolder(Program, error))
            return false;
        Process = std::make_unique<StandinProcess>(QStringLiteral("tavrel-cloud"),
                                                   QStringList{QStringLiteral("--release-key"), KeyPath});
        if (!Process->start()) {
            *error = Process->errorText();
            return false;
        }
        return true;
    }

    // The bridge pointed at the stand-in with the firm's key; nothing published.
    void Fresh()
    {
        ResetBridgeForTests();
        SetBridgeBaseURL(Process->baseUrl());
        SetBridgeApiKey(QString::fromLatin1(kKey));
        SetBridgePartnerId(QString::fromLatin1(kPartner));
        // These calls name no host, so the bridge must have its address and credentials first. The
        // firm is registered with the same partner and key the bridge was just given.
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reset"), QStringLiteral("{}"));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
                   QStringLiteral(R"({"partner":"%1","key":"%2","name":"Update Firm"})").arg(kPartner, kKey));
        Control("/__test/update/unpublish", {});
    }

    QJsonObject Publish(const QString &version, const QJsonObject &extra = {})
    {
        QJsonObject body = extra;
        // Inserted after the copy of extra, so folder and version replace entries of the same name
        // in it.
        body.insert("folder", Program);
        body.insert("version", version);
        return Control("/__test/update/publish", body).object();
    }

    QJsonDocument Control(const char *path, const QJsonObject &body) { return CloudControl(*Process, path, body); }

    // The requests the stand-in logged for the path, oldest first.
    QJsonArray Logged(const QString &path)
    {
        THttpClient client;
        THttpRequest request;
        request.Url = Process->baseUrl() + QStringLiteral("/__test/requests?path=") + path;
        // A reply that is not a JSON array gives an empty array, which Requests counts as 0.
        return QJsonDocument::fromJson(client.Send(request).Body).array();
    }
    int Requests(const QString &path) { return int(Logged(path).size()); }

    QJsonArray Reports()
    {
        THttpClient client;
        THttpRequest request;
        request.Url = Process->baseUrl() + QStringLiteral("/__test/update/reports");
        return QJsonDocument::fromJson(client.Send(request).Body).array();
    }

    // Declared before Process and so destroyed after it: the folder with the key and the installed
    // copy outlives the process object.
    QTemporaryDir Keys;
    QString KeyPath;
    QByteArray PublicKey;
    QString Program;
    std::unique_ptr<StandinProcess> Process;
};

// A suite on one update cloud: started once for the suite, made fresh before each test.
class UpdateCloudSuite : public ::testing::Test
{
protected:
    // Returned by reference so that the suite's set-up and tear-down can assign the pointer
    // itself.
    static TUpdateCloud *&Cloud()
    {
        static TUpdateCloud *cloud = nullptr;
        return cloud;
    }
    static void SetUpTestSuite()
    {
        Cloud() = new TUpdateCloud;
        QString error;
        // A failed start is only logged here; the assertion in SetUp then fails each test, also
        // when Process was never made.
        if (!Cloud()->Start(&error))
            qWarning("update cloud: %s", qPrintable(error));
    }
    static void TearDownTestSuite()
    {
        delete Cloud();
        Cloud() = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud()->Process && Cloud()->Process->isRunning());
        Cloud()->Fresh();
    }
};
