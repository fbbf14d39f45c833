// The rule preflight of a QuickBooks Online send through the posting itself, against tavrel-qbo and
// tavrel-cloud with the cards answered by the card hook: account creation turned off when nothing
// is missing, a missing account created with its sub-type, the inactive and refused cards, and a
// journal entry's money coming in checked against the firm's income account.
#include "posting/uRulePreflight.h"

#include "Artifacts.h"
#include "QBOPostingFixture.h"
#include "PreflightRuleRows.h"
#include "app/uProgramWiring.h"

#include "clients/uClientLists.h"
#include "posting/uSendLoop.h"
#include "rules_ui/uPreflightCard.h"
#include "rules_ui/uPreflightCreate.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

class RulePreflightOnline : public QBOPostingTest
{
protected:
    void SetUp() override
    {
        QBOPostingTest::SetUp();
        ClientId = Module->Table_Quickbooks->FieldByName("ID").AsLargeInt();
        ClientListsState().ListsClientID = QString::number(ClientId);
        // The program's own preflight, with what it left of the client's account creation noted.
        WireRulePreflight();
        SendLoopHooks().PreflightRules = [this, preflight = SendLoopHooks().PreflightRules](
                                             TPostingSession &dash, qint64 id, const QString &name, TQBOClient *client) {
            const bool goOn = preflight(dash, id, name, client);
            AllowCreateAfter = client && client->AllowCreate;
            return goOn;
        };
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            if (card.Key.startsWith(QLatin1String("preflight_"))) {
                EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_") + card.Key)));
            }
            if (card.Key != QLatin1String("preflight"))
                return CardResult::Ok;
            ++PreflightCards;
            if (Answers.empty())
                return PreflightCardResult({});
            const TPreflightChoice choice = Answers.front();
            Answers.pop_front();
            return PreflightCardResult(choice);
        });
        SetChooseNewAccountTypeHook([](const QString &, const QString &, const QString &, bool, QString &type) {
            type = QStringLiteral("Expense");
            return true;
        });
    }
    void TearDown() override
    {
        SetChooseNewAccountTypeHook({});
        ClientListsState().ListsClientID.clear();
        QBOPostingTest::TearDown();
    }
    void DebitRule(const char *word, const char *account)
    {
        LoadDebitRules(*Module, Firm.value("partner").toString(), ClientId, {{word, account, ""}});
    }
    static QString SubTypeOf(const QJsonValue &request)
    {
        const QJsonObject body =
            QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
        return body.value(QStringLiteral("AccountSubType")).toString();
    }
    QJsonArray AccountPosts() { return Qbo.Requests(QBOStandin::CompanyPath(QStringLiteral("account"))); }

    qint64 ClientId = 0;
    bool AllowCreateAfter = true;
    int PreflightCards = 0;
    std::deque<TPreflightChoice> Answers;
};

TEST_F(RulePreflightOnline, NothingMissingTurnsAccountCreationOff)
{
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "LATE FEE", "-12.50"}});
    EXPECT_TRUE(Post());
    EXPECT_EQ(PreflightCards, 0);
    EXPECT_FALSE(AllowCreateAfter);
    EXPECT_EQ(Entities("Deposit").size(), 1);
    EXPECT_EQ(Entities("Purchase").size(), 1);
}

TEST_F(RulePreflightOnline, AMissingAccountIsCreatedWithItsSubTypeAndTheLinePosts)
{
    DebitRule("OFFICE RENT", "Office Rent");
    Answers = {{TPreflightAction::paCreate, 0}};
    Lines({{"03/05/2024", "OFFICE RENT MARCH", "-900.00"}});
    EXPECT_TRUE(Post());
    EXPECT_EQ(PreflightCards, 1);
    const QJsonArray posts = AccountPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(SubTypeOf(posts.first()), QStringLiteral("OtherMiscellaneousServiceCost"));
    EXPECT_FALSE(AllowCreateAfter) << "the re-check found everything";
    EXPECT_EQ(Entities("Purchase").size(), 1);
}

TEST_F(RulePreflightOnline, InactiveAndRefusedAccountsStopTheSend)
{
    AddEntity("Account", QJsonObject{{"Name", "Old Supplies"}, {"AccountType", "Expense"}, {"Active", false}});
    DebitRule("OFFICE RENT", "Old Supplies");
    Answers = {{TPreflightAction::paCreate, 0}};
    Lines({{"03/05/2024", "OFFICE RENT MARCH", "-900.00"}});
    Post();
    EXPECT_EQ(PreflightCards, 2) << "the inactive card, then the preflight card again";
    EXPECT_TRUE(Cards.contains("The account is inactive in QuickBooks Online")) << qPrintable(Cards.join(" / "));
    EXPECT_EQ(Entities("Purchase").size(), 0);

    Cards.clear();
    PreflightCards = 0;
    DebitRule("LATE FEE", "Late Charges");
    Answers = {{TPreflightAction::paCreate, 0}};
    Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("account")), QStringLiteral("POST"), 2, 400,
               QStringLiteral("{\"Fault\":{\"Error\":[{\"Message\":\"Invalid\",\"code\":\"2170\"}],\"type\":\"ValidationFault\"}}"));
    Lines({{"03/03/2024", "LATE FEE", "-12.50"}});
    Post();
    EXPECT_EQ(PreflightCards, 1);
    EXPECT_TRUE(Cards.contains("QuickBooks Online did not create the account")) << qPrintable(Cards.join(" / "));
    EXPECT_EQ(Entities("Purchase").size(), 0);
}

TEST_F(RulePreflightOnline, AJournalEntrysMoneyInNeedsTheIncomeAccount)
{
    Journal(true);
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName("INCOME_ACCOUNT").SetAsString("Consulting Income");
    Module->Table_Settings->Post();
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "LATE FEE", "-12.50"}});
    Post();
    EXPECT_EQ(PreflightCards, 1);
    EXPECT_TRUE(Memo().contains("Account not in QuickBooks:  Consulting Income")) << qPrintable(Memo());
    EXPECT_EQ(Entities("JournalEntry").size(), 0);
}

} // namespace
