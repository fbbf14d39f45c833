// Creating a missing account from the preflight card in QuickBooks Online, against tavrel-qbo: with
// its sub-type, again without one when that is refused, the inactive card, the refusal card, and a
// default's account created with the firm's type without asking.
#include "rules_ui/uPreflightCreate.h"

#include "../quickbooks/test_QBOFixture.h"
#include "PreflightProblems.h"

#include "data/uData.h"
#include "ui/uCardTestHook.h"

#include <gtest/gtest.h>

namespace {

class PreflightCreateQbo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FQbo.Start()) << qPrintable(FQbo.Error());
        FClient = SignedInClient();
        // The hook uses this fixture through its pointer, so TearDown has to remove it before the
        // fixture is destroyed.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            FCards << card.Title;
            return 1;
        });
    }
    void TearDown() override
    {
        SetCardAnswerHook({});
        // The tests set this hook themselves. Clearing it here also covers a test that stops early
        // at an ASSERT.
        SetChooseNewAccountTypeHook({});
    }
    // Comes in the order received, so the last entry is the latest try.
    QJsonArray AccountPosts() { return FQbo.Requests(QBOStandin::CompanyPath(QStringLiteral("account"))); }
    // The request's body is recorded as text inside JSON and needs a second parse. A body without
    // the field gives an empty string, which the tests read as "no sub-type sent".
    static QString SubTypeOf(const QJsonValue &request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
        return body.value(QStringLiteral("AccountSubType")).toString();
    }

    QBOStandin FQbo;
    std::unique_ptr<TQBOClient> FClient;
    QStringList FCards;
};

TEST_F(PreflightCreateQbo, CreatedWithItsSubTypeOrWithoutWhenRefused)
{
    QStringList asked;
    // Stands in for the question about the account's type: true with the type filled in means
    // chosen, false means cancelled.
    SetChooseNewAccountTypeHook([&asked](const QString &name, const QString &, const QString &product, bool income,
                                         QString &type) {
        asked << name + QLatin1Char('|') + product + (income ? QStringLiteral("|in") : QStringLiteral("|out"));
        type = QStringLiteral("Cost of Goods Sold");
        return true;
    });
    // The spaces around the name are deliberate: the question, the request and the later lookup
    // all use the trimmed name.
    const TPreflightProblem cogs = Problem(TPreflightKind::pkMissingAccount, QStringLiteral(" Job Materials "), 2);
    EXPECT_EQ(CreateMissingAccountQBO(*FClient, cogs, QStringLiteral("Riverside Dental")), TCreateResult::crCreated);
    // Asked exactly once, and as money out for this rule's page.
    EXPECT_EQ(asked, QStringList({QStringLiteral("Job Materials|QuickBooks Online|out")}));
    QJsonArray posts = AccountPosts();
    // Fatal, because taking the last entry of an empty array is not allowed.
    ASSERT_EQ(posts.size(), 1);
    // Nobody chose this sub-type; it follows from the chosen type, Cost of Goods Sold.
    EXPECT_EQ(SubTypeOf(posts.last()), QStringLiteral("OtherCostsOfServiceCos"));
    EXPECT_FALSE(FClient->AccountIdByName(QStringLiteral("Job Materials")).isEmpty());

    ASSERT_EQ(FQbo.Post(QStringLiteral("/__test/qbo/refuse-subtype-next"), {}).Status, 200);
    const TPreflightProblem second = Problem(TPreflightKind::pkMissingAccount, QStringLiteral("Subcontract Labor"), 2);
    EXPECT_EQ(CreateMissingAccountQBO(*FClient, second, QStringLiteral("Riverside Dental")), TCreateResult::crCreated);
    posts = AccountPosts();
    // One request from the first account and two from this one.
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(SubTypeOf(posts[1]), QStringLiteral("OtherCostsOfServiceCos"));
    EXPECT_EQ(SubTypeOf(posts[2]), QString()) << "tried once more without a sub-type";
    // A refusal that the second try overcomes is not shown to the user.
    EXPECT_TRUE(FCards.isEmpty());
}

TEST_F(PreflightCreateQbo, InactiveRefusedAndCancelled)
{
    ASSERT_EQ(FQbo.Post(QStringLiteral("/__test/qbo/entity"),
                        {{QStringLiteral("entity"), QStringLiteral("Account")},
                         {QStringLiteral("object"), QJsonObject{{QStringLiteral("Name"), QStringLiteral("Old Supplies")},
                                                                {QStringLiteral("AccountType"), QStringLiteral("Expense")},
                                                                {QStringLiteral("Active"), false}}}})
                  .Status,
              200);
    const TPreflightProblem old = Problem(TPreflightKind::pkMissingAccount, QStringLiteral("Old Supplies"), 0);
    // The result is crNothing and not crRefused, because no create request is sent when an
    // inactive account already has the name.
    EXPECT_EQ(CreateMissingAccountQBO(*FClient, old, QStringLiteral("Riverside Dental")), TCreateResult::crNothing);
    EXPECT_EQ(FCards, QStringList({QStringLiteral("The account is inactive in QuickBooks Online")}));
    EXPECT_EQ(AccountPosts().size(), 0);

    // No type chosen: nothing happens, no card.
    FCards.clear();
    // Returns false and leaves the type untouched, as a cancelled question does.
    SetChooseNewAccountTypeHook([](const QString &, const QString &, const QString &, bool, QString &) { return false; });
    const TPreflightProblem fresh = Problem(TPreflightKind::pkMissingAccount, QStringLiteral("Postage"), 0);
    EXPECT_EQ(CreateMissingAccountQBO(*FClient, fresh, QStringLiteral("Riverside Dental")), TCreateResult::crNothing);
    EXPECT_TRUE(FCards.isEmpty());

    // QuickBooks Online says no to both tries: the refusal card.
    SetChooseNewAccountTypeHook([](const QString &, const QString &, const QString &, bool, QString &type) {
        type = QStringLiteral("Expense");
        return true;
    });
    // Refuses two requests, one for the try with a sub-type and one for the try without. With only
    // one refused, the second would create the account.
    FQbo.Script(QBOStandin::CompanyPath(QStringLiteral("account")), QStringLiteral("POST"), 2, 400,
                QStringLiteral("{\"Fault\":{\"Error\":[{\"Message\":\"Invalid\",\"code\":\"2170\"}],\"type\":\"ValidationFault\"}}"));
    EXPECT_EQ(CreateMissingAccountQBO(*FClient, fresh, QStringLiteral("Riverside Dental")), TCreateResult::crRefused);
    // Two refused tries still make one card.
    EXPECT_EQ(FCards, QStringList({QStringLiteral("QuickBooks Online did not create the account")}));
}

} // namespace
