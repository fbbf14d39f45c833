// Ridir Idezi for a QuickBooks Online client: the chart read from tavrel-qbo, the start request
// marked "QBO", and the ticked accounts created there.

#include "../quickbooks/test_QBOFixture.h"
#include "SmartStartFixture.h"

namespace {

class SmartStartQboTest : public SmartStartJourneyTest
{
protected:
    void SetUp() override
    {
        SmartStartJourneyTest::SetUp();
        ASSERT_TRUE(Qbo.Start()) << Qbo.Error().toStdString();
        SetQBOAppFallback(kAppId, kAppSecret, QString());
        Signed = SignedInClient();
        ASSERT_TRUE(Signed);
        TTVBridgeTable *settings = DataModule1->Table_Settings;
        settings->SetResource(QString());
        settings->OpenForAppend();
        settings->LoadFromJson(QStringLiteral(R"([{"ID":1,"QBO_USETESTENVIRONMENT":false}])"));
        // The access token is dated 1800 seconds ahead, half an hour, so it does not expire while
        // a test runs.
        const QString expires = QDateTime::currentDateTime().addSecs(1800).toString(Qt::ISODate);
        DataModule1->Table_Quickbooks->LoadFromJson(QString::fromUtf8(
            QJsonDocument(QJsonArray{QJsonObject{{"ID", 41}, {"CLIENT_NAME", "Harbor Light Studio"}, {"USE_QBO", true},
                                                 {"QBO_REALMID", kRealm}, {"QBO_REFRESHTOKEN", Signed->RefreshToken()},
                                                 {"QBO_ACCESSTOKEN", Signed->AccessToken()},
                                                 {"QBO_TOKENEXPIRESAT", expires}}})
                .toJson(QJsonDocument::Compact)));
        // Puts the table on its one record, the client that OpenSmartStart is later called with.
        DataModule1->Table_Quickbooks->First();
    }
    void TearDown() override
    {
        SetQBOAppFallback({}, {}, {});
        SmartStartJourneyTest::TearDown();
    }

    QBOStandin Qbo;
    std::unique_ptr<TQBOClient> Signed;
};

} // namespace

TEST_F(SmartStartQboTest, ProposesFromTheOnlineChartAndCreatesThere)
{
    SetIndustry(QStringLiteral("Dental practice"));
    Qbo.Post(QStringLiteral("/__test/qbo/entity"),
             {{"entity", "Account"}, {"object", QJsonObject{{"Name", "Office Supplies"}, {"AccountType", "Expense"}}}});
    Drive = [](TfSmartStart &w) {
        ASSERT_TRUE(ProposeAndWait(w));
        ASSERT_EQ(w.FPage, TStartPage::tpPick);
        // Leaves exactly items 0 and 1 ticked, whatever was ticked by default, by toggling only
        // those that differ. An unticked item 1 is toggled on and a ticked item 5 off, which is
        // why two created accounts are expected below.
        for (int i = 0; i < w.FItems.size(); ++i)
            if (w.FTicked[i] != (i < 2))
                w.ToggleItem(i);
        w.CreateClick();
    };
    EXPECT_TRUE(OpenSmartStart(41, QStringLiteral("Harbor Light Studio")));
    EXPECT_EQ(Seen.Page, TStartPage::tpDone);
    EXPECT_EQ(Seen.Created, 2);
    const QJsonObject start = rulecloud::LastBody(QStringLiteral("/v1/smart/start"));
    EXPECT_EQ(start.value("qb").toString(), QStringLiteral("QBO"));
    EXPECT_TRUE(QJsonDocument(start.value("chart").toArray()).toJson().contains("Office Supplies"))
        << "the online company's chart";
    QStringList names;
    for (const TStartItem &item : Seen.Items)
        names << item.Name;
    EXPECT_FALSE(names.contains(QStringLiteral("OFFICE-SUPPLIES")));
    // The created accounts are also reported to the rules service, and their number must agree
    // with Seen.Created.
    const QJsonObject report = rulecloud::LastBody(QStringLiteral("/v1/rules/apply"));
    EXPECT_EQ(report.value("accounts_created").toArray().size(), 2);
}
