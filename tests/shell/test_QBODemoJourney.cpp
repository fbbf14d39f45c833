// The demo's QuickBooks Online road as scripts/run sets it up: the cloud stand-in's demo firm (its
// settings, its studio client and its QuickBooks Online app in the integration settings) and
// tavrel-qbo given the same app file. The program takes the app from the integration settings
// through its own wiring, the clients hub's button connects the studio in a browser the test plays,
// and a statement line posts to tavrel-qbo's demo company.
#include "../posting/QBOPostingFixture.h"

#include "clients/uClientRow.h"
#include "clients/uQBOConnect.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRulesFeatures.h"
#include "shell/uPresence.h"
#include "app/uProgramWiring.h"

#include <QTest>

namespace {

class QBODemoJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Posting reads the firm's advanced rules, as the program's wiring has it; the features and
        // the rule table an earlier case read from its own service are forgotten.
        ResetRulesFeaturesForTests();
        ResetAdvRulesTableForTests();
        TLocaleService::PinForTests(TLocaleFormats::US());
        OverrideFolderForTests(TFolder::DefaultDataRoot, Data.filePath(QStringLiteral("root")));
        OverrideFolderForTests(TFolder::RoamingAppData, Data.filePath(QStringLiteral("roaming")));
        Cloud.reset(StartDemoCloud(Firm));
        UseDemoFirm(Cloud.get(), Firm);
        const QString appFile = QDir(Cloud->dataDir()).filePath(QStringLiteral("demo-qbo-app.json"));
        Qbo = std::make_unique<StandinProcess>(QStringLiteral("tavrel-qbo"),
                                               QStringList{QStringLiteral("--seed-demo"), QStringLiteral("--app-file"), appFile});
        ASSERT_TRUE(Qbo->start()) << Qbo->errorText().toStdString() << Qbo->stderrText().toStdString();
        ResetQBOEndpoints();
        TQBOEndpoints ep = QBOEndpointsAt(Qbo->baseUrl());
        ep.ListenerPort = StandinProcess::freePort();
        SetQBOEndpoints(ep);
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        SetQBOBrowserHook(nullptr);
        SetQBOOverrides({}, {}, {});
        SetQBOAppValuesRetry(nullptr);
        ResetIntegrationFetchForTests();
        QBOPostingHooks() = TQBOPostingHooks();
        Window.reset();
        if (OwnActivityWindow)
            delete fCommunication();
        ResetAdvRulesTableForTests();
        ResetRulesFeaturesForTests();
        DataModule1 = nullptr;
        Module.reset();
        ResetFolderOverrides();
        TLocaleService::Reset();
    }
    QJsonArray Entities(const char *entity)
    {
        THttpClient http;
        THttpRequest r;
        r.Url = Qbo->baseUrl() + "/__test/qbo/entities?entity=" + entity;
        return QJsonDocument::fromJson(http.Send(r).Body).array();
    }

    QTemporaryDir Data;
    QJsonObject Firm;
    std::unique_ptr<StandinProcess> Cloud;
    std::unique_ptr<StandinProcess> Qbo;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    bool OwnActivityWindow = false;


    // The firm's app as the service hands it out; the test's sign-in listener has a port of its own,
    // so the redirect address the firm's settings name is moved to it, the app left as it is.
    QJsonObject FirmApp()
    {
        const QJsonObject integrations = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/integrations")).toUtf8()).object();
        QJsonObject app = integrations.value("qbo").toObject();
        EXPECT_FALSE(app.value("client_id").toString().isEmpty());
        app.insert("redirect_url", QBOLocalRedirectUri(QBOEndpoints().ListenerPort));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/integrations"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", Firm.value("partner")}, {"qbo", app}})
                                         .toJson(QJsonDocument::Compact)));
        return app;
    }
    // The studio connected with the clients hub's button in a browser that signs in at once; every
    // card from now on is answered OK and its title added to cards.
    static void ConnectStudio(QStringList &cards)
    {
        SetCardAnswerHook([&cards](const TCardShowing &card) -> std::optional<int> {
            cards << card.Title;
            return CardResult::Ok;
        });
        SetQBOBrowserHook([](const QString &url) {
            PlayBrowser(url);
            return true;
        });
        QBOConnectButtonClick();
    }
    void OpenFirm()
    {
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Data.path() + QLatin1Char('/');
        Module->Table_Settings->Open();
        Module->Table_Quickbooks->Open();
    }
};

TEST_F(QBODemoJourney, TheStudioConnectsWithTheFirmsAppAndPosts)
{
    const QJsonObject app = FirmApp();

    // The program's start fetches the integration settings; its wiring hands the app on.
    WireQuickBooks();
    WireRuleEngine();
    FetchIntegrationConfig();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QBOAppClientId(false, QString()) == app.value("client_id").toString(); }, 20000));

    OpenFirm();
    EXPECT_TRUE(Module->Table_Settings->FieldByName(QStringLiteral("QBO_ENABLED")).AsBoolean());
    EXPECT_FALSE(Module->Table_Settings->FieldByName(QStringLiteral("QBO_USETESTENVIRONMENT")).AsBoolean());
    ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Harbor Light Studio")));

    QStringList cards;
    ConnectStudio(cards);
    ASSERT_EQ(CurrentQBOState(), TQBOConnState::Connected) << cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(cards, QStringList{QStringLiteral("Connected")});
    EXPECT_EQ(ClientText("QBO_REALMID"), kRealm);

    // A line of the studio's statement posts to the demo company's checking account.
    cards.clear();
    Module->Table_Completed->SetResource(QString());
    Module->Table_Completed->OpenForAppend();
    Module->Table_Completed->LoadFromJson(QStringLiteral(
        R"([{"ID":61,"UNIQUE_ID":"U-61","CLIENT_ID":%1,"TRANSACTIONS_DATED_TO":"06/30/2024","CREDITS_TOTAL":0,"DEBITS_TOTAL":0}])")
                                              .arg(ClientRowId()));
    OwnActivityWindow = !fCommunication();
    CreateCommunicationWindow(false);
    Window = std::make_unique<TfDashboard>(Module.get());
    Window->StopTasksWatch();
    Window->Posting.Statement.Account = QStringLiteral("Business Checking");
    Window->Posting.Statement.CreditCard = QStringLiteral("No");
    TMemTable &lines = *Module->Table_Client_Transactions;
    lines.EmptyDataSet();
    lines.Append();
    lines.FieldByName("Send").SetAsBoolean(true);
    lines.FieldByName("Date").SetAsString(QStringLiteral("06/03/2024"));
    lines.FieldByName("Description").SetAsString(QStringLiteral("ETSY PAYOUT DEPOSIT"));
    lines.FieldByName("Total").SetAsCurrency(Currency::FromText(QStringLiteral("1140.00")));
    lines.Post();
    SortTickedLines(lines, {Module->Table_Client_Checks, Module->Table_Client_Withdraws, Module->Table_Client_Deposits},
                    false, false);
    ASSERT_TRUE(PostCurrentTaskToQBO(Window->Posting))
        << fCommunication()->MemoCommunication()->Lines().join("\n").toStdString() << cards.join(" | ").toStdString();
    const QJsonArray deposits = Entities("Deposit");
    ASSERT_EQ(deposits.size(), 1);
    const QJsonObject deposit = deposits.at(0).toObject();
    EXPECT_EQ(deposit.value("TxnDate").toString(), QStringLiteral("2024-06-03"));
    // The firm's rule for Etsy payouts, wired as in the program, sends a quarter of the deposit to
    // its merchant fees: the deposit holds the whole line in two parts.
    EXPECT_EQ(deposit.value("TotalAmt").toDouble(), 1140.0);
    const QJsonArray parts = deposit.value("Line").toArray();
    ASSERT_EQ(parts.size(), 2) << QJsonDocument(deposit).toJson().toStdString();
    EXPECT_EQ(parts.at(0).toObject().value("Amount").toDouble(), 855.0);
    EXPECT_EQ(parts.at(1).toObject().value("Amount").toDouble(), 285.0);
    EXPECT_NE(parts.at(0).toObject().value("DepositLineDetail").toObject().value("AccountRef"),
              parts.at(1).toObject().value("DepositLineDetail").toObject().value("AccountRef"));
}

// The start's fetch of the integration settings failed (the service was out of reach): the sign-in
// that needs the firm's app fetches them again and connects, instead of failing until a restart.
TEST_F(QBODemoJourney, ASignInFetchesTheAppAgainWhenTheStartCouldNot)
{
    const QJsonObject app = FirmApp();
    WireQuickBooks();
    const QString cloud = BridgeConfig().BaseURL;
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));   // nothing listens there
    FetchIntegrationConfig();
    ASSERT_TRUE(QTest::qWaitFor([] { return IntegrationFetchesInFlightForTests() == 0; }, 20000));
    SetBridgeBaseURL(cloud);
    OpenFirm();
    ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Harbor Light Studio")));

    QStringList cards;
    ConnectStudio(cards);
    EXPECT_EQ(CurrentQBOState(), TQBOConnState::Connected) << cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(cards, QStringList{QStringLiteral("Connected")});
    EXPECT_EQ(QBOAppClientId(false, QString()), app.value("client_id").toString());
}

} // namespace
