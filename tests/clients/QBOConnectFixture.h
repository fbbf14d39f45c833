#pragma once

// The clients hub's QuickBooks Online connection against the cloud stand-in's demo firm and
// tavrel-qbo: one client row (Harbor Light Studio) and a browser that signs in at once.
#include "ClientsFixture.h"
#include "DemoFirm.h"
#include "../quickbooks/test_QBOFixture.h"

#include "bridge/uBridgeClient.h"
#include "clients/uClientRow.h"
#include "clients/uClientLists.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBDLink.h"
#include "clients/uQBOConnect.h"
#include "platform/uClock.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBListCache.h"

#include <QThread>

#include <atomic>
#include <thread>

class QBOConnectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QJsonObject firm;
        Cloud.reset(StartDemoCloud(firm));
        UseDemoFirm(Cloud.get(), firm);
        ASSERT_TRUE(Qbo.Start()) << Qbo.Error().toStdString();
        SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(QBOEndpoints().ListenerPort));
        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        Module->Table_Settings->Open();
        Module->Table_Quickbooks->Open();
        Module->Table_Settings->Edit();
        Module->Table_Settings->FieldByName(QStringLiteral("QBO_USETESTENVIRONMENT")).SetAsBoolean(false);
        Module->Table_Settings->FieldByName(QStringLiteral("QBO_ENABLED")).SetAsBoolean(true);
        Module->Table_Settings->Post();
        ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Harbor Light Studio")));
        Id = ClientRowId();
        ForgetAllTokenPrints();
        ResetClientListsForTests();
        // The browser: signs in at once, as a user who clicks Connect.
        SetQBOBrowserHook([this](const QString &url) {
            Opened = url;
            if (PlayBrowserOnOpen)
                PlayBrowser(url);
            return true;
        });
        ClearActivity();
    }
    void TearDown() override
    {
        SetQBOBrowserHook(nullptr);
        SetCompanyFilePicker({});
        SetQBOAppFallback({}, {}, {});
        ClientsHubHooks() = TClientsHubHooks();
        ResetClientListsForTests();
        FreeDataModule1();
        Module.release();
    }
    QString Row(const char *field) const { return ClientText(field); }
    // ConnectQBO while the browser never answers and the program clock runs 30 s every 200 ms,
    // so the 2-minute wait ends within a second or two.
    bool ConnectWithoutBrowserAnswer()
    {
        PlayBrowserOnOpen = false;
        TTestClockScope clock;
        std::atomic<bool> done{false};
        std::thread advance([&] {
            while (!done) {
                clock.Clock().Advance(30000);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        const bool connected = ConnectQBO();
        done = true;
        advance.join();
        PlayBrowserOnOpen = true;
        return connected;
    }
    // The server log rows' messages (INFO/WARN "QBO").
    QStringList LogMessages(const QString &level)
    {
        THttpClient http;
        THttpRequest r;
        r.Url = Cloud->baseUrl() + QStringLiteral("/__test/log");
        QStringList messages;
        for (const QJsonValue &v : QJsonDocument::fromJson(http.Send(r).Body).array()) {
            const QJsonObject row = v.toObject().value(QStringLiteral("row")).toObject();
            if (row.value(QStringLiteral("level")).toString() == level)
                messages << row.value(QStringLiteral("msg")).toString();
        }
        return messages;
    }
    // An entity of the QuickBooks Online company ("Account", "Vendor", "Customer").
    void Entity(const char *kind, const QJsonObject &object)
    {
        Qbo.Post(QStringLiteral("/__test/qbo/entity"), {{"entity", kind}, {"object", object}});
    }
    // Puts values on the local row only (as another workstation's change not yet seen here).
    void LocalOnly(const QStringList &names, const QVariantList &values)
    {
        ASSERT_TRUE(Module->Table_Quickbooks->ApplyRemote(Id, false, names, values));
    }

    std::unique_ptr<StandinProcess> Cloud;
    QBOStandin Qbo;
    std::unique_ptr<TDataModule1> Module;
    TCardScript Cards;
    qint64 Id = 0;
    QString Opened;
    bool PlayBrowserOnOpen = true;
};
