// A client's QuickBooks Online accounts and names: the bank and card accounts of a statement, the
// chart and names, creating accounts and names, and refreshed tokens handed back to the client row
// after every job, also a failed one.
#include "test_ClientRowFixture.h"
#include "test_QBOFixture.h"

#include "quickbooks/uAcctRead.h"
#include "quickbooks/uClientChart.h"

#include <QHash>

namespace {

// Runs the account and name jobs against FStandin, which holds the entities a test posts and can
// be told to give a chosen answer to a coming request. SetUp starts it before signing in, then
// stores the signed-in client's tokens in the client row with half an hour to live; jobs called
// without a connection work from that row. FSigned remains as a separate connection for direct
// calls and for comparing tokens. TearDown clears the app fallback, which is not part of the
// fixture and would outlast the test.
class AccountKnowledgeQboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FStandin.Start()) << FStandin.Error().toStdString();
        SetQBOAppFallback(kAppId, kAppSecret, QString());
        FSigned = SignedInClient();
        // The next lines dereference FSigned, so a failed sign-in has to end SetUp here.
        ASSERT_TRUE(FSigned);
        // The row's tokens are fresh: no job needs to refresh them unless a test says so.
        Client.OnlineClient(kRealm, FSigned->RefreshToken(), FSigned->AccessToken(),
                            QDateTime::currentDateTime().addSecs(1800));
    }
    void TearDown() override { SetQBOAppFallback({}, {}, {}); }

    // A caller may pass LastId itself as parentId. It arrives by reference, so LastId may only be
    // overwritten after parentId has been used, as the last line does.
    void AddAccount(const QString &name, const QString &type, bool active = true, const QString &parentId = {})
    {
        QJsonObject o{{"Name", name}, {"AccountType", type}, {"Active", active}};
        // Without a parent both members are left out, and the account stands at the top level.
        if (!parentId.isEmpty()) {
            o.insert("SubAccount", true);
            o.insert("ParentRef", QJsonObject{{"value", parentId}});
        }
        const THttpResponse r = FStandin.Post(QStringLiteral("/__test/qbo/entity"), {{"entity", "Account"}, {"object", o}});
        LastId = QJsonDocument::fromJson(r.Body).object().value("Account").toObject().value("Id").toString();
    }
    void AddName(const char *entity, const QString &name, bool active = true)
    {
        FStandin.Post(QStringLiteral("/__test/qbo/entity"),
                      {{"entity", entity}, {"object", QJsonObject{{"DisplayName", name}, {"Active", active}}}});
    }

    QBOStandin FStandin;
    std::unique_ptr<TQBOClient> FSigned;
    TClientRowModule Client;
    QString LastId;
};

TEST_F(AccountKnowledgeQboTest, BankAndCardReadsListActiveAccountsByFullName)
{
    AddAccount(QStringLiteral("Business Checking"), QStringLiteral("Bank"));
    AddAccount(QStringLiteral("Closed Savings"), QStringLiteral("Bank"), false);
    AddAccount(QStringLiteral("Cards"), QStringLiteral("credit card"));
    // LastId is the id of "Cards" at this point, so no other account may be added in between. The
    // odd letter case of both types shows that the type is matched without regard to case.
    AddAccount(QStringLiteral("Visa 4417"), QStringLiteral("CREDIT CARD"), true, LastId);
    AddAccount(QStringLiteral("Office"), QStringLiteral("Expense"));

    QStringList list;
    QString err;
    ASSERT_TRUE(ReadDestAccountsQBO(FSigned.get(), akBank, list, err)) << err.toStdString();
    // "Closed Savings" is a bank account but inactive, and the Online read leaves it out.
    EXPECT_EQ(list, (QStringList{QStringLiteral("Business Checking")}));
    // No connection is passed here, unlike the read above; this one relies on the client row.
    ASSERT_TRUE(ReadDestinationAccounts(akCreditCard, list, err, nullptr)) << err.toStdString();
    EXPECT_EQ(list, (QStringList{QStringLiteral("Cards"), QStringLiteral("Cards:Visa 4417")}));

    // A missing connection is an ordinary failure with its own text, not a crash.
    EXPECT_FALSE(ReadDestAccountsQBO(nullptr, akBank, list, err));
    EXPECT_EQ(err, QStringLiteral("no QuickBooks Online connection"));
}

// A 2xx answer that is no query response is no empty list: the read fails with the reason, and
// only a query response without the rows' member is "none".
TEST_F(AccountKnowledgeQboTest, AQueryAnswerThatCannotBeReadIsNoEmptyList)
{
    // Read tells whether the answer counts as a valid, empty list. The first three bodies arrive
    // with status 200 and yet must fail.
    const struct
    {
        const char *Name;
        const char *Body;
        bool Read;
    } cases[] = {
        {"no query response", R"({"time":"2024-01-01T10:00:00-08:00"})", false},
        {"a query response that is not an object", R"({"QueryResponse":[]})", false},
        {"the accounts not a list", R"({"QueryResponse":{"Account":{"Id":"1","Name":"Checking"}}})", false},
        {"a query response without accounts", R"({"QueryResponse":{},"time":"2024-01-01T10:00:00-08:00"})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Replaces a single answer, so each case scripts its own just before its read.
        FStandin.Script(QBOStandin::CompanyPath(QStringLiteral("query")), QStringLiteral("GET"), 1, 200,
                        QString::fromLatin1(c.Body));
        // Starts with an entry, so the check below shows that the list is emptied on failure as
        // well as on success.
        QStringList list{QStringLiteral("left over")};
        QString err;
        EXPECT_EQ(ReadDestinationAccounts(akBank, list, err, nullptr), c.Read) << err.toStdString();
        EXPECT_TRUE(list.isEmpty());
        // All three unreadable shapes give the same sentence for the user, and a valid empty
        // answer leaves no error.
        EXPECT_EQ(err, c.Read ? QString()
                              : QStringLiteral("QuickBooks Online sent back an answer Tavrel could not read. Please try again."));
    }
}

TEST_F(AccountKnowledgeQboTest, RefreshedTokensReachTheClientRowAlsoWhenTheReadFails)
{
    // The row's access token has run out: the job refreshes it first.
    Client.OnlineClient(kRealm, FSigned->RefreshToken(), FSigned->AccessToken(), QDateTime::currentDateTime().addSecs(-60));
    // The token refresh goes to another path and succeeds; only the query after it is refused.
    FStandin.Script(QBOStandin::CompanyPath(QStringLiteral("query")), QStringLiteral("GET"), 1, 400,
                    QStringLiteral(R"({"Fault":{"Error":[{"Message":"Refused by test","code":"4000"}]}})"));
    QStringList list;
    QString err;
    EXPECT_FALSE(ReadDestinationAccounts(akBank, list, err, nullptr));
    EXPECT_FALSE(err.isEmpty());
    // The refresh replaced both tokens. If a failed job dropped them, the row would be left with
    // the old pair.
    EXPECT_NE(Client.Field("QBO_ACCESSTOKEN"), FSigned->AccessToken());
    EXPECT_NE(Client.Field("QBO_REFRESHTOKEN"), FSigned->RefreshToken());

    // The next job starts from the stored tokens and needs no refresh.
    const int refreshes = FStandin.Requests(QStringLiteral("/oauth2/v1/tokens/bearer")).size();
    QList<TChartAcct> chart;
    ASSERT_TRUE(ReadClientChart(chart, err)) << err.toStdString();
    // An unchanged count means the new expiry was stored too. With the old one, already 60 seconds
    // past, this job would have refreshed again.
    EXPECT_EQ(FStandin.Requests(QStringLiteral("/oauth2/v1/tokens/bearer")).size(), refreshes);
}

TEST_F(AccountKnowledgeQboTest, ChartAndNamesWithoutEmployees)
{
    AddAccount(QStringLiteral("Business Checking"), QStringLiteral("Bank"));
    AddAccount(QStringLiteral("Old Fees"), QStringLiteral("Other Expense"), false);
    AddAccount(QStringLiteral("Cost of Sales"), QStringLiteral("Cost of Goods Sold"));
    AddAccount(QStringLiteral("Food"), QStringLiteral("Cost of Goods Sold"), true, LastId);
    AddName("Vendor", QStringLiteral("Paper Co"));
    AddName("Vendor", QStringLiteral("Gone Vendor"), false);
    AddName("Customer", QStringLiteral("Acme"));

    QList<TChartAcct> chart;
    QList<TClientName> names;
    bool namesOK = false;
    QString err;
    ASSERT_TRUE(ReadClientChartAndNames(chart, names, namesOK, err)) << err.toStdString();
    QHash<QString, QString> types;
    for (const TChartAcct &a : chart) {
        types.insert(a.Name, a.AType);
        // "Old Fees" was added as inactive and must not appear, so every account that comes back
        // is active.
        EXPECT_TRUE(a.Active);
    }
    // Types come back as keys without blanks: "Cost of Goods Sold" was posted and
    // "CostOfGoodsSold" is read.
    EXPECT_EQ(types, (QHash<QString, QString>{{"Business Checking", "Bank"},
                                               {"Cost of Sales", "CostOfGoodsSold"},
                                               {"Cost of Sales:Food", "CostOfGoodsSold"}}));
    EXPECT_TRUE(namesOK);
    // An ASSERT, because the next lines index both entries.
    ASSERT_EQ(names.size(), 2);
    // Name and kind letter are joined to check both at once, "Paper Co" and V giving "Paper CoV".
    // Vendors come before customers, and the inactive vendor is left out.
    EXPECT_EQ(names[0].Name + names[0].Kind, QStringLiteral("Paper CoV"));
    EXPECT_EQ(names[1].Name + names[1].Kind, QStringLiteral("AcmeC"));

    // A failed name list leaves the chart valid.
    FStandin.Post(QStringLiteral("/__test/script"),
                  {{"path", QBOStandin::CompanyPath(QStringLiteral("query"))},
                   {"method", "GET"},
                   {"answers", QJsonArray{QJsonObject{},
                                          QJsonObject{{"status", 400},
                                                      {"content_type", "application/json"},
                                                      {"body", R"({"Fault":{"Error":[{"Message":"Refused"}]}})"}}}}});
    // The script holds two answers, an empty object for the first query and status 400 for the
    // second. The chart is read first and gets through, so the call returns true and only namesOK
    // reports the refused names.
    EXPECT_TRUE(ReadClientChartAndNames(chart, names, namesOK, err));
    EXPECT_FALSE(namesOK);
}

TEST_F(AccountKnowledgeQboTest, CreatingAccountsAndNames)
{
    QString err;
    // The outer blanks are cut and the missing parent "Travel" is created on the way, as the full
    // name in the chart shows.
    ASSERT_TRUE(CreateClientAccount(QStringLiteral(" Travel:Airfare "), QStringLiteral("Expense"), err)) << err.toStdString();
    ASSERT_TRUE(CreateClientName(QStringLiteral("  Paper Co "), QLatin1Char('V'), err)) << err.toStdString();
    ASSERT_TRUE(CreateClientName(QStringLiteral("Acme"), QLatin1Char('C'), err)) << err.toStdString();
    QList<TChartAcct> chart;
    ASSERT_TRUE(ReadClientChart(chart, err));
    QStringList names;
    for (const TChartAcct &a : chart)
        names.append(a.Name);
    EXPECT_TRUE(names.contains(QStringLiteral("Travel:Airfare")));
    EXPECT_EQ(FStandin.Count(QStringLiteral("Vendor")), 1);
    EXPECT_EQ(FStandin.Count(QStringLiteral("Customer")), 1);
    // Looked up through the separate connection and by the trimmed name, so the blanks were cut
    // before the vendor was sent.
    EXPECT_FALSE(FSigned->VendorIdByName(QStringLiteral("Paper Co")).isEmpty());

    // QuickBooks Online answers the create without an id.
    FStandin.Script(QBOStandin::CompanyPath(QStringLiteral("account")), QStringLiteral("POST"), 1, 200,
                    QStringLiteral(R"({"Account":{"Name":"Meals"}})"));
    // Status 200 alone is not success: without an Id in the answer the account counts as not
    // created.
    EXPECT_FALSE(CreateClientAccount(QStringLiteral("Meals"), QStringLiteral("Expense"), err));
    EXPECT_EQ(err, QStringLiteral("QuickBooks Online did not create the account."));
    FStandin.Script(QBOStandin::CompanyPath(QStringLiteral("vendor")), QStringLiteral("POST"), 1, 200,
                    QStringLiteral(R"({"Vendor":{"DisplayName":"Nobody"}})"));
    // Names follow the same rule, with a text of their own.
    EXPECT_FALSE(CreateClientName(QStringLiteral("Nobody"), QLatin1Char('V'), err));
    EXPECT_EQ(err, QStringLiteral("QuickBooks Online did not create the name."));
}

} // namespace
