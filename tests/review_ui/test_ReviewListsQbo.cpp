// The review's list read for a QuickBooks Online client, against the cloud stand-in's demo firm and
// tavrel-qbo: a refused sign-in is recovered once and the lists are read; a second refusal ends
// without a further card; QuickBooks Online out of reach ends in the "did not answer" card and a
// server log line, nothing thrown but the silent stop, and a destination that cannot be settled
// then posts to the account the file names (that card is pictured under
// build/artifacts/review_rules/).
#include "DemoFirm.h"
#include "ReviewListsFixture.h"
#include "../quickbooks/test_QBOFixture.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "clients/uClientLists.h"
#include "clients/uQBOConnect.h"
#include "data/uData.h"
#include "data/uTokenPrint.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "quickbooks/uClientQB.h"
#include "review_ui/uRuleCheckUi.h"

namespace {

class ReviewListsQbo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh firm for each test: the sign-in is saved on its client row.
        QJsonObject firm;
        Cloud.reset(StartDemoCloud(firm));
        UseDemoFirm(Cloud.get(), firm);
        ASSERT_TRUE(Qbo.Start()) << Qbo.Error().toStdString();
        SetQBOAppFallback(kAppId, kAppSecret, QBOLocalRedirectUri(QBOEndpoints().ListenerPort));
        Module = OnlineClientModule();
        Id = ClientRowId();
        ForgetAllTokenPrints();
        SetQBOBrowserHook([](const QString &url) {
            PlayBrowser(url);
            return true;
        });
        Cards.Answers.insert(QStringLiteral("Connected"), {CardResult::Ok});
        ASSERT_TRUE(ConnectQBO());
        Qbo.Post(QStringLiteral("/__test/qbo/entity"),
                 {{"entity", "Account"}, {"object", QJsonObject{{"Name", "Studio Rent"}, {"AccountType", "Expense"}}}});
        Cards.Titles.clear();
    }
    void TearDown() override
    {
        SetQBOBrowserHook(nullptr);
        SetQBOAppFallback({}, {}, {});
        ResetClientListsForTests();
        FreeDataModule1();
        Module.release();
    }
    // The saved sign-in is past its time, so the read renews it first.
    void ExpireTokens()
    {
        ASSERT_TRUE(Module->Table_Quickbooks->ApplyRemote(Id, false, {QStringLiteral("QBO_TOKENEXPIRESAT")},
                                                          {QDateTime::currentDateTime().addSecs(-600)}));
    }
    bool ChartHas(const QString &name)
    {
        TMemTable *chart = Module->Table_ChartofAccounts;
        for (chart->First(); !chart->Eof(); chart->Next()) {
            if (chart->FieldByName(QStringLiteral("Account_Name")).AsString() == name)
                return true;
        }
        return false;
    }
    std::unique_ptr<StandinProcess> Cloud;
    QBOStandin Qbo;
    std::unique_ptr<TDataModule1> Module;
    TListCards Cards;
    qint64 Id = 0;
};

const QString SignInAgain = QStringLiteral("Sign in to QuickBooks Online again");
const QString Refusal = QStringLiteral(R"({"error":"invalid_grant"})");

TEST_F(ReviewListsQbo, ARefusedSignInIsRecoveredOnceAndTheListsAreRead)
{
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 400, Refusal);
    ExpireTokens();
    Cards.Answers.insert(SignInAgain, {CardResult::Ok});
    EXPECT_NO_THROW(ReadReviewLists(nullptr));
    EXPECT_EQ(Cards.Titles.count(SignInAgain), 1) << Cards.Shown().toStdString();
    EXPECT_EQ(ClientListsState().ListsClientID, QString::number(Id));
    EXPECT_TRUE(ChartHas(QStringLiteral("Studio Rent")));
    EXPECT_FALSE(Module->Table_ChartofAccounts->ControlsDisabled());
}

TEST_F(ReviewListsQbo, ASecondRefusalEndsWithoutAThirdCard)
{
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 400, Refusal);
    ExpireTokens();
    Cards.Answers.insert(SignInAgain, {CardResult::Ok});
    // The new sign-in is refused as well at the first list call.
    Cards.OnCard = [this](const QString &title) {
        if (title != QStringLiteral("Connected"))
            return;
        Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("query")), QStringLiteral("GET"), 1, 401, QStringLiteral("{}"));
        Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 1, 400, Refusal);
    };
    EXPECT_NO_THROW(ReadReviewLists(nullptr));
    EXPECT_EQ(Cards.Titles.count(SignInAgain), 2) << Cards.Shown().toStdString();
    EXPECT_TRUE(ClientListsState().ListsClientID.isEmpty());
    EXPECT_FALSE(Module->Table_ChartofAccounts->ControlsDisabled());
}

TEST_F(ReviewListsQbo, OutOfReachEndsInTheDidNotAnswerCardAndALogLine)
{
    // QuickBooks Online's data address answers nothing: every call loses its connection.
    TQBOEndpoints dead = QBOEndpoints();
    dead.AccountingUrl = QStringLiteral("http://127.0.0.1:%1").arg(StandinProcess::freePort());
    SetQBOEndpoints(dead);
    const QString title = QStringLiteral("QuickBooks Online did not answer");
    Cards.Answers.insert(title, {CardResult::Ok});
    Cards.Pictures = true;
    {
        TTestClockScope clock;   // the retries' waits pass at once
        EXPECT_THROW(ReadReviewLists(nullptr), EAbort);
    }
    EXPECT_EQ(Cards.Titles, QStringList{title});
    const QStringList lines = ServerLogMessages(*Cloud, QStringLiteral("WARN"), QStringLiteral("QBO"));
    ASSERT_EQ(lines.filter(QStringLiteral("review list read: ")).size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("review list read: ")).first().contains(QStringLiteral("could not be reached")));
    for (TMemTable *t : {static_cast<TMemTable *>(Module->Table_ChartofAccounts), static_cast<TMemTable *>(Module->Table_Vendors)})
        EXPECT_FALSE(t->ControlsDisabled());

    // The statement's destination cannot be settled either: posted to the file's account.
    TDestSettle card(QStringLiteral("Visa 4410"), akCreditCard);
    {
        TTestClockScope clock;
        ASSERT_TRUE(card.Settle());
    }
    EXPECT_EQ(card.Box, QStringLiteral("Visa 4410"));
    EXPECT_EQ(card.Picks, 0);
    ASSERT_EQ(card.Lines.size(), 1);
    EXPECT_TRUE(card.Lines.first().startsWith(QStringLiteral("Could not read the credit cards from QuickBooks: ")))
        << card.Lines.first().toStdString();
    EXPECT_TRUE(card.Lines.first().endsWith(QStringLiteral(". Posting to \"Visa 4410\", the account the file names.")));
    EXPECT_EQ(ServerLogMessages(*Cloud, QStringLiteral("WARN"), QStringLiteral("QB_LIST")),
              QStringList{QStringLiteral("review: the credit card list could not be read; posting to the account the "
                                         "file names")});
}

}   // namespace
