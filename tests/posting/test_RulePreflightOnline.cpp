// The rule preflight of a QuickBooks Online send through the posting itself, against tavrel-qbo and
// tavrel-cloud with the cards answered by the card hook: account creation turned off when nothing
// is missing, a missing account created with its sub-type, the inactive and refused cards, a
// journal entry's money coming in checked against the firm's income account, and a split rule's
// account the company lacks, asked for before any line goes or made with the post's type.
#include "posting/uRulePreflight.h"

#include "Artifacts.h"
#include "QBOPostingFixture.h"
#include "PreflightRuleRows.h"
#include "SplitRule.h"
#include "app/uProgramWiring.h"

#include "clients/uClientLists.h"
#include "posting/uSendLoop.h"
#include "rules_ui/uPreflightCard.h"
#include "rules_ui/uPreflightCreate.h"

#include <gtest/gtest.h>

#include <QFile>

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

    // The account's Id and AccountType in the company; empty when it has none of that name.
    QPair<QString, QString> Account(const QString &name)
    {
        for (const QJsonValue &a : Entities("Account"))
            if (a.toObject().value("Name").toString() == name)
                return {a.toObject().value("Id").toString(), a.toObject().value("AccountType").toString()};
        return {};
    }
    // The lines of a posted deposit, purchase or journal entry as "account amount", the account by
    // its name in the company (a line without an account shows as "(none)").
    QStringList PostedLines(const QJsonObject &txn)
    {
        QHash<QString, QString> names;
        for (const QJsonValue &a : Entities("Account"))
            names.insert(a.toObject().value("Id").toString(), a.toObject().value("Name").toString());
        QStringList lines;
        for (const QJsonValue &v : txn.value("Line").toArray()) {
            const QJsonObject line = v.toObject();
            const QJsonObject detail = line.value(line.value("DetailType").toString()).toObject();
            const QString id = detail.value("AccountRef").toObject().value("value").toString();
            lines << (id.isEmpty() ? QStringLiteral("(none)") : names.value(id, id)) + QLatin1Char(' ')
                         + QString::number(line.value("Amount").toDouble(), 'f', 2);
        }
        return lines;
    }
    void PreflightOff()
    {
        QFile ini(QDir(DataPath).filePath(QStringLiteral("tavrel.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Posting]\r\nRulePreflight=0\r\n");
    }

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

// One line of each post that a split rule decides, the split account one the company lacks.
struct TSplitCase
{
    const char *Name;
    const char *Side;        // the rule's side
    bool Journal;
    TQBOTestLine Line;
    const char *SplitAccount;
    const char *Entity;      // what the line goes in as
    QStringList Posted;      // its lines, the journal entry's balancing line last
};

const QList<TSplitCase> &SplitCases()
{
    static const QList<TSplitCase> cases = {
        {"deposit", "P", false, {"03/02/2024", "RENT RECEIVED", "1000.00"}, "Parking Income", "Deposit",
         {"Rent 600.00", "Parking Income 400.00"}},
        {"purchase", "D", false, {"03/05/2024", "OFFICE RENT", "-1000.00"}, "Utilities", "Purchase",
         {"Rent 600.00", "Utilities 400.00"}},
        {"journal", "J", true, {"03/05/2024", "OFFICE RENT", "-1000.00"}, "Repairs", "JournalEntry",
         {"Rent 600.00", "Repairs 400.00", "Business Checking 1000.00"}},
    };
    return cases;
}

// A split account the company lacks is on the preflight card before anything goes, a journal
// entry's as well as a deposit's or a purchase's: "Not now" sends nothing; "Create it in
// QuickBooks" makes it, and the line goes in as the rule's lines, every one with its account.
TEST_F(RulePreflightOnline, ASplitAccountTheCompanyLacksIsAskedForBeforeAnyLineGoes)
{
    AddAccount("Rent", "Expense");
    for (const TSplitCase &c : SplitCases()) {
        SCOPED_TRACE(c.Name);
        Journal(c.Journal);
        const splitrule::TSplitRentRule rule(ClientId, QString::fromLatin1(c.Side), QString::fromLatin1(c.SplitAccount));
        Lines({c.Line});
        PreflightCards = 0;
        EXPECT_FALSE(Post()) << qPrintable(Memo());
        EXPECT_EQ(PreflightCards, 1);
        EXPECT_TRUE(Memo().contains(QStringLiteral("Account not in QuickBooks:  ") + QString::fromLatin1(c.SplitAccount)))
            << qPrintable(Memo());
        EXPECT_EQ(Entities(c.Entity).size(), 0) << "nothing goes before the account is there";
        EXPECT_TRUE(Account(QString::fromLatin1(c.SplitAccount)).first.isEmpty());

        Answers = {{TPreflightAction::paCreate, 0}};
        EXPECT_TRUE(Post()) << qPrintable(Memo());
        EXPECT_FALSE(Account(QString::fromLatin1(c.SplitAccount)).first.isEmpty());
        const QJsonArray posted = Entities(c.Entity);
        ASSERT_EQ(posted.size(), 1);
        EXPECT_EQ(PostedLines(posted.at(0).toObject()), c.Posted);
        EXPECT_EQ(Ticked(), 0);
    }
}

// With the preflight off the posting makes a split account the company lacks itself, with the
// type of its post: an income account for a deposit, an expense account for a purchase and for a
// journal entry's line on either side.
TEST_F(RulePreflightOnline, WithThePreflightOffASplitAccountIsMadeWithThePostsType)
{
    PreflightOff();
    AddAccount("Rent", "Expense");
    struct TTypeCase
    {
        TSplitCase Split;
        const char *Type;
    };
    const QList<TTypeCase> cases = {
        {SplitCases().at(0), "Income"},
        {SplitCases().at(1), "Expense"},
        {SplitCases().at(2), "Expense"},
        {{"journal credit", "J", true, {"03/02/2024", "RENT RECEIVED", "1000.00"}, "Storage", "JournalEntry",
          {"Rent 600.00", "Storage 400.00", "Business Checking 1000.00"}},
         "Expense"},
    };
    for (const TTypeCase &c : cases) {
        SCOPED_TRACE(c.Split.Name);
        Journal(c.Split.Journal);
        const splitrule::TSplitRentRule rule(ClientId, QString::fromLatin1(c.Split.Side), QString::fromLatin1(c.Split.SplitAccount));
        Lines({c.Split.Line});
        const qsizetype before = Entities(c.Split.Entity).size();
        EXPECT_TRUE(Post()) << qPrintable(Memo());
        EXPECT_EQ(PreflightCards, 0);
        EXPECT_EQ(Account(QString::fromLatin1(c.Split.SplitAccount)).second, QString::fromLatin1(c.Type));
        const QJsonArray posted = Entities(c.Split.Entity);
        ASSERT_EQ(posted.size(), before + 1);
        EXPECT_EQ(PostedLines(posted.last().toObject()), c.Split.Posted);
    }
}

} // namespace
