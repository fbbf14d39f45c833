// Posting statements to QuickBooks Online against tavrel-qbo: the entities member by member, the
// journal entry, lines unticked as they are taken, the retries and the sign-in, the check-number
// clash, the refusals and the journal's unanswered post.

#include "RecordLostAt.h"
#include "KillLoop.h"
#include "QBOPostingFixture.h"
#include "KeywordAndAdvancedRule.h"
#include "SplitRule.h"

#include "posting/uQBDPosting.h"
#include "posting/uSendLoop.h"
#include "data/uWorkState.h"

#include "posting/uPostMarks.h"
#include "rules_screen/uRulesValidateRun.h"
#include "clients/uClientLists.h"
#include "clients/uClientsLook.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uQBOPendingTokens.h"
#include "processing/uDashboardCards.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <csignal>
#include <cstring>
#include <random>
#include <utility>

namespace {

QJsonObject At(const QJsonArray &a, int i)
{
    return a.at(i).toObject();
}

QString Ref(const QJsonObject &o, const char *member)
{
    return o.value(member).toObject().value("value").toString();
}

QJsonObject FirstLine(const QJsonObject &txn)
{
    return txn.value("Line").toArray().at(0).toObject();
}

TEST_F(QBOPostingTest, BankLinesBecomeDepositsAndPurchasesMemberByMember)
{
    Lines({{"03/02/2024", "CLIENT PAYMENT", "1234.50"},
           {"03/03/2024", "CHECK 1042", "-50.00"},
           {"03/04/2024", "MONTHLY FEE", "-5.25"},
           {"03/06/2024", "COFFEE SHOP", "-7.25", false}});
    ASSERT_TRUE(Post()) << Memo().toStdString();

    const QJsonArray deposits = Entities("Deposit");
    ASSERT_EQ(1, deposits.size());
    const QJsonObject dep = At(deposits, 0);
    EXPECT_EQ("2024-03-02", dep.value("TxnDate").toString());
    EXPECT_EQ(Checking, Ref(dep, "DepositToAccountRef"));
    EXPECT_EQ("CLIENT PAYMENT", dep.value("PrivateNote").toString());
    EXPECT_EQ(1234.5, FirstLine(dep).value("Amount").toDouble());
    EXPECT_EQ(Sales, FirstLine(dep).value("DepositLineDetail").toObject().value("AccountRef").toObject().value("value").toString());
    EXPECT_EQ("Customer", FirstLine(dep).value("DepositLineDetail").toObject().value("Entity").toObject().value("type").toString());

    const QJsonArray purchases = Entities("Purchase");
    ASSERT_EQ(2, purchases.size());
    const QJsonObject check = At(purchases, 0);
    EXPECT_EQ("Check", check.value("PaymentType").toString());
    EXPECT_EQ("1042", check.value("DocNumber").toString());
    EXPECT_EQ(Checking, Ref(check, "AccountRef"));
    EXPECT_EQ("Vendor", check.value("EntityRef").toObject().value("type").toString());
    EXPECT_EQ(50, FirstLine(check).value("Amount").toDouble()) << "a withdrawal goes positive";
    const QJsonObject fee = At(purchases, 1);
    EXPECT_EQ("Check", fee.value("PaymentType").toString());
    EXPECT_FALSE(fee.contains("DocNumber"));
    EXPECT_FALSE(fee.contains("Credit"));
    EXPECT_EQ(Office, FirstLine(fee).value("AccountBasedExpenseLineDetail").toObject().value("AccountRef").toObject().value("value").toString());

    // The bodies as they went out: members in their order, amounts as written.
    QStringList bodies;
    for (const QJsonValue &p : Posts())
        if (p.toObject().value("entity").toString() != "account")
            bodies << p.toObject().value("body").toString();
    ASSERT_EQ(3, bodies.size());
    EXPECT_TRUE(bodies.at(0).startsWith(R"({"TxnDate":"2024-03-02","DepositToAccountRef":)")) << bodies.at(0).toStdString();
    EXPECT_TRUE(bodies.at(0).contains(R"("Amount":1234.5,)"));
    EXPECT_TRUE(bodies.at(1).contains(R"("PaymentType":"Check","AccountRef":{"value":")")) << bodies.at(1).toStdString();
    EXPECT_TRUE(bodies.at(1).contains(R"("DocNumber":"1042","PrivateNote":"Check 1042","EntityRef")"));

    EXPECT_EQ(0, Ticked()) << "what went in is unticked; the unticked line stayed out";
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
    EXPECT_TRUE(Memo().contains("Finished sending to QuickBooks Online."));
    EXPECT_TRUE(Cards.isEmpty()) << Cards.join(" | ").toStdString();
}

// Identical lines, and checks of one day and amount (their ids count by date and amount alone),
// each go in once: every post carries a request id of its own, so QuickBooks Online never answers
// one line with another's entity.
// The Online posting needs no window either: its view hears the heading, the send step and every
// line done of the total, and the bar goes away at the end.
TEST_F(QBOPostingTest, ASessionTellsItsViewTheProgress)
{
    Lines({{"03/02/2024", "CLIENT PAYMENT", "1234.50"}, {"03/04/2024", "MONTHLY FEE", "-5.25"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, Entities("Deposit").size());
    EXPECT_EQ(1, Entities("Purchase").size());
    EXPECT_FALSE(View.Heading.isEmpty());
    EXPECT_GT(View.Total, 0);
    EXPECT_EQ(View.Total, View.Done) << "every line counted on the bar";
    EXPECT_TRUE(View.Calls.contains("SetActiveStep:3")) << View.Calls.join(" ").toStdString();
    EXPECT_EQ("ShowProgress:0", View.Calls.filter("ShowProgress:").value(View.Calls.filter("ShowProgress:").size() - 1))
        << View.Calls.join(" ").toStdString();
}

TEST_F(QBOPostingTest, IdenticalLinesAndSameDayChecksEachGoInWithTheirOwnRequestIds)
{
    Lines(kTwinLines);
    ASSERT_TRUE(Post()) << Memo().toStdString();
    ExpectEachLineOnce(kTwinLines);
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
    QStringList ids;
    for (const QJsonValue &p : Posts())
        if (p.toObject().value("entity").toString() != "account")
            ids << p.toObject().value("requestid").toString();
    EXPECT_EQ(kTwinLines.size(), ids.size()) << "one post a line";
    EXPECT_FALSE(ids.contains(QString()));
    EXPECT_EQ(ids.size(), QSet<QString>(ids.begin(), ids.end()).size()) << ids.join(' ').toStdString();
    ExpectOneLineARequestId();
}

TEST_F(QBOPostingTest, CardChargesAndCreditsArePurchasesByCard)
{
    Posting().Statement.Account = QStringLiteral("Visa 4417");
    Posting().Statement.CreditCard = QStringLiteral("Yes");
    Lines({{"03/02/2024", "PAPER STORE", "30.00"}, {"03/03/2024", "REFUND PAPER STORE", "-25.00"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    const QJsonArray purchases = Entities("Purchase");
    ASSERT_EQ(2, purchases.size());
    for (const QJsonValue &v : purchases) {
        EXPECT_EQ("CreditCard", v.toObject().value("PaymentType").toString());
        EXPECT_EQ(Visa, Ref(v.toObject(), "AccountRef"));
    }
    EXPECT_FALSE(At(purchases, 0).contains("Credit"));
    EXPECT_TRUE(At(purchases, 1).value("Credit").toBool());
    EXPECT_EQ(0, Ticked());
}

TEST_F(QBOPostingTest, JournalModeSendsOneBalancedEntryAndThenNothing)
{
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/06/2024", "COFFEE SHOP", "-7.25", false}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    const QJsonArray entries = Entities("JournalEntry");
    ASSERT_EQ(1, entries.size());
    const QJsonObject je = At(entries, 0);
    EXPECT_EQ("V.A.R.O. - Tavrel", je.value("DocNumber").toString());
    EXPECT_EQ("2024-03-31", je.value("TxnDate").toString());
    const QJsonArray lines = je.value("Line").toArray();
    ASSERT_EQ(2, lines.size()) << "one ticked line and the balancing line";
    EXPECT_EQ("Credit", lines.at(0).toObject().value("JournalEntryLineDetail").toObject().value("PostingType").toString());
    EXPECT_EQ("CLIENT PAYMENT (03/02/2024)", lines.at(0).toObject().value("Description").toString());
    const QJsonObject balancing = lines.at(1).toObject();
    EXPECT_EQ("V.A.R.O. - Tavrel balancing line", balancing.value("Description").toString());
    EXPECT_EQ(Checking, balancing.value("JournalEntryLineDetail").toObject().value("AccountRef").toObject().value("value").toString());
    EXPECT_EQ(0, Ticked());

    ASSERT_TRUE(Post());
    EXPECT_EQ(1, Entities("JournalEntry").size());
    EXPECT_TRUE(Memo().contains("Nothing to send, a journal entry needs at least two lines to balance."));
}

TEST_F(QBOPostingTest, JournalSidesWithinATenthOfACentGetNoBalancingLine)
{
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.001"}, {"03/03/2024", "PAYROLL", "-100.00"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    const QJsonArray entries = Entities("JournalEntry");
    ASSERT_EQ(1, entries.size());
    EXPECT_EQ(2, At(entries, 0).value("Line").toArray().size());
}

// QuickBooks Online keeps cents: amounts with a third decimal go out rounded half away from zero,
// and the balancing line is what the rounded sides leave, so the entry still adds up.
TEST_F(QBOPostingTest, AmountsGoOutInCentsAndTheEntryStillBalances)
{
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.005"}, {"03/03/2024", "PAYROLL", "-33.333"}, {"03/04/2024", "RENT", "-33.335"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    const QJsonArray entries = Entities("JournalEntry");
    ASSERT_EQ(1, entries.size());
    QStringList amounts;
    Currency debits, credits;
    for (const QJsonValue &line : At(entries, 0).value("Line").toArray()) {
        const QJsonObject l = line.toObject();
        const Currency amount = *Currency::FromJson(l.value("Amount"));
        amounts << amount.ToFixed(4);
        (l.value("JournalEntryLineDetail").toObject().value("PostingType").toString() == "Debit" ? debits : credits) += amount;
    }
    amounts.sort();
    EXPECT_EQ(amounts, (QStringList{"100.0100", "33.3300", "33.3400", "33.3400"})) << "the last is the balancing line";
    EXPECT_EQ(debits, credits);

    Journal(false);
    Lines({{"03/05/2024", "CLIENT PAYMENT", "12.345"}, {"03/06/2024", "MONTHLY FEE", "-5.254"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    QStringList bodies;
    for (const QJsonValue &p : Posts())
        if (const QString body = p.toObject().value("body").toString();
            body.contains("\"DepositToAccountRef\"") || body.contains("\"PaymentType\""))
            bodies << body;
    ASSERT_EQ(2, bodies.size()) << bodies.join('\n').toStdString();
    EXPECT_TRUE(bodies.at(0).contains(R"("Amount":12.35,)")) << bodies.at(0).toStdString();
    EXPECT_TRUE(bodies.at(1).contains(R"("Amount":5.25,)")) << bodies.at(1).toStdString();
}

TEST_F(QBOPostingTest, PassingFailuresAreRetriedAndAStoredPostIsNeverDoubled)
{
    TTestClockScope clock;
    Lines({{"03/02/2024", "ONE", "10.00"}, {"03/03/2024", "TWO", "20.00"}, {"03/04/2024", "THREE", "30.00"},
           {"03/05/2024", "FOUR", "40.00"}});
    Qbo.Script(QBOStandin::CompanyPath("deposit"), "POST", 1, 429);
    Fault({{"entity", "deposit"}, {"status", 503}, {"carryOut", true}, {"count", 1}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(4, Entities("Deposit").size());
    EXPECT_EQ(0, Ticked());

    // Dropped connections after the post was stored: the retry meets the stored answer.
    Lines({{"04/02/2024", "FIVE", "50.00"}});
    Fault({{"entity", "deposit"}, {"drop", true}, {"carryOut", true}, {"count", 2}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(5, Entities("Deposit").size());
    EXPECT_EQ(0, Ticked());
}

TEST_F(QBOPostingTest, ExpiredAccessTokenIsRenewedAndSavedOnTheClientRow)
{
    const QString before = Module->Table_Quickbooks->FieldByName("QBO_ACCESSTOKEN").AsString();
    // The row still says the token is good for an hour; the company answers the deposit's post
    // with 401 (it stopped taking the token just before the post went out).
    Fault({{"entity", "deposit"}, {"status", 401}, {"count", 1}});
    Lines({{"03/02/2024", "CLIENT PAYMENT", "12.00"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, Entities("Deposit").size());
    QStringList ids;
    for (const QJsonValue &p : Posts())
        if (p.toObject().value("entity").toString() == "deposit")
            ids << p.toObject().value("requestid").toString();
    ASSERT_EQ(2, ids.size()) << "refused once, sent again after the refresh";
    EXPECT_EQ(ids.at(0), ids.at(1)) << "the same request id";
    EXPECT_FALSE(ids.at(0).isEmpty());
    const QString after = Module->Table_Quickbooks->FieldByName("QBO_ACCESSTOKEN").AsString();
    EXPECT_NE(before, after) << "the new tokens are on the client row";
    EXPECT_FALSE(Memo().contains(after)) << "a token never reaches the Activity window";
}

TEST_F(QBOPostingTest, CheckNumberClashVerdicts)
{
    // Verdict 0: this check is in the books under its number (untick it); 1: another purchase has
    // the number (list it); 2: refused as a repeated number, but nothing found under it (list it).
    AddEntity("Purchase", QJsonObject{{"TxnDate", "2024-03-03"}, {"PaymentType", "Check"}, {"DocNumber", "1042"},
                                      {"AccountRef", QJsonObject{{"value", Checking}}}, {"TotalAmt", 50}});
    AddEntity("Purchase", QJsonObject{{"TxnDate", "2024-01-09"}, {"PaymentType", "Check"}, {"DocNumber", "2001"},
                                      {"AccountRef", QJsonObject{{"value", Checking}}}, {"TotalAmt", 12}});
    Lines({{"03/03/2024", "CHECK 1042", "-50.00"}, {"03/04/2024", "CHECK 2001", "-75.00"},
           {"03/02/2024", "CHECK 0999", "-10.00"}});
    // Every check meets the refusal (the company's own answer for the first two).
    Qbo.Script(QBOStandin::CompanyPath("purchase"), "POST", 3, 400,
               R"({"Fault":{"Error":[{"Message":"Duplicate Document Number Error","Detail":"used","code":"6140"}],"type":"ValidationFault"}})");
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(2, Entities("Purchase").size()) << "no check went in twice";
    EXPECT_TRUE(Memo().contains("Already in QBO, marking as sent: Check 1042"));
    EXPECT_EQ(2, Posting().Run.OnlineRefused);
    EXPECT_TRUE(Memo().contains("QuickBooks Online already has check number 2001 (01/09/2024, $12.00)")) << Memo().toStdString();
    EXPECT_TRUE(Memo().contains("QuickBooks Online did not take check number 999 because"));
    EXPECT_EQ(2, Ticked());
    ASSERT_EQ(1, Cards.size());
    EXPECT_EQ("Some transactions were not sent", Cards.at(0));
}

TEST_F(QBOPostingTest, RefusalsAreListedAndLinesWithoutAmountNeverGoAsZero)
{
    // A withdrawal refused as a repeated number carries none: it fails with the refusal's text.
    const QString fault = QStringLiteral(
        R"({"Fault":{"Error":[{"Message":"Duplicate Document Number Error","Detail":"number used","code":"6140"}],"type":"ValidationFault"}})");
    Lines({{"03/04/2024", "MONTHLY FEE", "-5.00"}});
    TDataModule1 &dm = *Module;
    SortTickedLines(*dm.Table_Client_Transactions, {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits},
                    false, false);
    TMemTable &withdraws = *dm.Table_Client_Withdraws;
    withdraws.Append();
    withdraws.FieldByName("Date").SetAsString("03/05/2024");
    withdraws.FieldByName("Description").SetAsString("NO AMOUNT");
    withdraws.Post();
    Qbo.Script(QBOStandin::CompanyPath("purchase"), "POST", 1, 400, fault);
    ASSERT_TRUE(PostCurrentTaskToQBO(Posting()));
    EXPECT_EQ(0, Entities("Purchase").size()) << "nothing went as 0";
    EXPECT_EQ(2, Posting().Run.OnlineRefused);
    // The line as its Total text reads, not a figure formatted again.
    EXPECT_TRUE(Memo().contains("FAILED to post: MONTHLY FEE (03/04/2024, $-5)")) << Memo().toStdString();
    EXPECT_TRUE(Memo().contains("Duplicate Document Number Error: number used"));
    EXPECT_TRUE(Memo().contains("FAILED to post: NO AMOUNT"));
    EXPECT_EQ(1, Ticked());
}

TEST_F(QBOPostingTest, AnAccountThatMayNotBeCreatedKeepsItsLineOut)
{
    SendLoopHooks().PreflightRules = [](TPostingSession &, qint64, const QString &, TQBOClient *client) {
        client->AllowCreate = false;
        return true;
    };
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName("EXPENSE_ACCOUNT").SetAsString("Travel");
    Module->Table_Settings->Post();
    Lines({{"03/04/2024", "TAXI", "-15.00"}});
    ASSERT_TRUE(Post());
    EXPECT_EQ(0, Entities("Purchase").size()) << "never sent with an empty account";
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_TRUE(Memo().contains("does not have the account")) << Memo().toStdString();
    EXPECT_EQ(1, Ticked());
}

// A split rule's account that the company lacks while the client may not create accounts (the
// preflight turned that off): the line, or the journal entry that holds it, is not sent rather
// than sent with an empty account, and the reason names the account.
TEST_F(QBOPostingTest, ASplitAccountThatMayNotBeCreatedKeepsItsLineOut)
{
    SendLoopHooks().PreflightRules = [](TPostingSession &, qint64, const QString &, TQBOClient *client) {
        client->AllowCreate = false;
        return true;
    };
    AddAccount("Rent", "Expense");
    const auto clientId = Module->Table_Quickbooks->FieldByName("ID").AsLargeInt();
    // Every line that went out to QuickBooks Online named its account.
    const auto everyLineHasAnAccount = [this] {
        for (const QJsonValue &p : Posts()) {
            const QJsonObject post = p.toObject();
            if (post.value("entity").toString() == "account")
                continue;
            const QJsonObject body = QJsonDocument::fromJson(post.value("body").toString().toUtf8()).object();
            for (const QJsonValue &v : body.value("Line").toArray()) {
                const QJsonObject line = v.toObject();
                const QJsonObject detail = line.value(line.value("DetailType").toString()).toObject();
                EXPECT_FALSE(detail.value("AccountRef").toObject().value("value").toString().isEmpty())
                    << post.value("body").toString().toStdString();
            }
        }
    };
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "journal entry" : "purchases");
        Journal(journal);
        const splitrule::TSplitRentRule rule(clientId, journal ? QStringLiteral("J") : QStringLiteral("D"),
                                             QStringLiteral("Utilities"));
        Lines({{"03/04/2024", "OFFICE SUPPLIES", "-20.00"}, {"03/05/2024", "OFFICE RENT", "-1000.00"}});
        ASSERT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(1, Posting().Run.OnlineRefused);
        EXPECT_TRUE(Memo().contains("QuickBooks Online does not have the account \"Utilities\"")) << Memo().toStdString();
        everyLineHasAnAccount();
        if (journal) {
            EXPECT_EQ(0, Entities("JournalEntry").size());
            EXPECT_EQ(2, Ticked()) << "nothing of the statement is in";
        } else {
            EXPECT_EQ(1, Entities("Purchase").size()) << "the supplies went in";
            EXPECT_EQ(1, Ticked()) << "the rent stays ticked";
        }
    }
}

// The line's account is created, but QuickBooks Online's answer does not show it: the line is not
// sent without its account; it stays ticked with the reason, and the next send finds the account.
TEST_F(QBOPostingTest, AnAccountCreateThatIsNotShownKeepsItsLineOut)
{
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName("EXPENSE_ACCOUNT").SetAsString("Travel");
    Module->Table_Settings->Post();
    Lines({{"03/04/2024", "TAXI", "-15.00"}});
    Fault({{"entity", "account"}, {"body", QJsonObject{{"time", "2024-01-01T10:00:00-08:00"}}}, {"carryOut", true}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(0, Entities("Purchase").size()) << "never sent with an empty account";
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_EQ(1, Ticked());
    EXPECT_TRUE(Memo().contains("FAILED to post: TAXI")) << Memo().toStdString();
    EXPECT_TRUE(Memo().contains("QuickBooks Online did not confirm the new account \"Travel\"")) << Memo().toStdString();

    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(0, Ticked());
    const QJsonArray purchases = Entities("Purchase");
    ASSERT_EQ(1, purchases.size());
    QString travelId;
    for (const QJsonValue &a : Entities("Account"))
        if (a.toObject().value("Name").toString() == "Travel")
            travelId = a.toObject().value("Id").toString();
    ASSERT_FALSE(travelId.isEmpty());
    EXPECT_EQ(travelId, Ref(FirstLine(At(purchases, 0)).value("AccountBasedExpenseLineDetail").toObject(), "AccountRef"));

    // Nor is the journal entry: it is listed as not sent with the reason, and its lines stay ticked.
    Journal(true);
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName("EXPENSE_ACCOUNT").SetAsString("Parking");
    Module->Table_Settings->Post();
    Lines({{"04/02/2024", "CLIENT PAYMENT", "300.00"}, {"04/03/2024", "GARAGE", "-5.00"}});
    Fault({{"entity", "account"}, {"body", QJsonObject{{"time", "2024-01-01T10:00:00-08:00"}}}, {"carryOut", true}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(0, Entities("JournalEntry").size()) << Memo().toStdString();
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_EQ(2, Ticked());
    EXPECT_TRUE(Memo().contains("QuickBooks Online did not confirm the new account \"Parking\"")) << Memo().toStdString();
}

// A statement name QuickBooks Online lacks is asked for at posting, link or none (the review
// applies the account links before it hands the statement on), and a pick kept with Remember
// becomes a link, as on the Desktop road.
TEST_F(QBOPostingTest, ANameQuickBooksLacksIsAskedForAndAPickMayBeRememberedAsALink)
{
    ResetAccountAliasesForTests();
    const qint64 client = Module->Table_Quickbooks->FieldByName("ID").AsLargeInt();
    RememberAccountAlias(client, QStringLiteral("Harbor 7788"), QStringLiteral("Business Checking"), false);
    QStringList asked;
    bool remember = false;
    SetPickDestinationHook([&](const QString &account, int, QWidget *, const QStringList &, TDestinationChoice &choice) {
        asked << account;
        choice.Chosen = QStringLiteral("Business Checking");
        choice.Remember = remember;
        return true;
    });
    Posting().Statement.Account = QStringLiteral("Harbor 7788");
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(asked, QStringList{"Harbor 7788"}) << "posting looks no link up";
    ASSERT_EQ(1, Entities("Deposit").size());
    EXPECT_EQ(Checking, Ref(At(Entities("Deposit"), 0), "DepositToAccountRef"));

    remember = true;
    Posting().Statement.Account = QStringLiteral("Harbor 9900");
    Lines({{"03/03/2024", "INTEREST", "0.25"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(asked.size(), 2);
    ResetAccountAliasesForTests();
    QString linked;
    LookupAccountAlias(client, QStringLiteral("harbor  9900"), akBank, linked);
    EXPECT_EQ(linked, QStringLiteral("Business Checking")) << "remembered for the review of the next statement";
    SetPickDestinationHook({});
    ResetAccountAliasesForTests();
}

TEST_F(QBOPostingTest, SignInRefusalsShowTheConnectAgainCard)
{
    const QString fault = QStringLiteral(
        R"({"Fault":{"Error":[{"Message":"message=AuthenticationFailed; errorCode=003200; statusCode=401","Detail":"Token revoked","code":"3200"}],"type":"AUTHENTICATION"}})");
    Lines({{"03/02/2024", "ONE", "10.00"}, {"03/03/2024", "TWO", "20.00"}});
    Qbo.Script(QBOStandin::CompanyPath("deposit"), "POST", 2, 403, fault);
    ASSERT_TRUE(Post());
    EXPECT_EQ(2, Posting().Run.OnlineRefused);
    ASSERT_EQ(1, Cards.size());
    EXPECT_EQ("Connect to QuickBooks Online again", Cards.at(0));
}

TEST_F(QBOPostingTest, ATokenEndpointThatCannotAnswerIsNoRefusedSignIn)
{
    const QString refresh = Module->Table_Quickbooks->FieldByName("QBO_REFRESHTOKEN").AsString();
    const QString fault = QStringLiteral(
        R"({"Fault":{"Error":[{"Message":"message=AuthenticationFailed; errorCode=003200; statusCode=401","Detail":"Token expired","code":"3200"}],"type":"AUTHENTICATION"}})");
    Lines({{"03/02/2024", "ONE", "10.00"}, {"03/03/2024", "TWO", "20.00"}});
    Qbo.Script(QBOStandin::CompanyPath("deposit"), "POST", 1, 401, fault);
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), "POST", 1, 500, QString());
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, Entities("Deposit").size()) << "the next line went with the access token that still works";
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_EQ(QStringList{"A transaction was not sent"}, Cards);
    EXPECT_TRUE(Memo().contains("could not renew the sign in just now")) << Memo().toStdString();
    EXPECT_EQ(refresh, Module->Table_Quickbooks->FieldByName("QBO_REFRESHTOKEN").AsString()) << "the sign in is kept";
}

TEST_F(QBOPostingTest, NotConnectedClientGetsItsCardAndNothingIsSent)
{
    TMemTable &row = *Module->Table_Quickbooks;
    Module->SuppressQuickbooksEditPrompt = true;
    row.Edit();
    row.FieldByName("QBO_REALMID").SetAsString("");
    row.Post();
    Lines({{"03/02/2024", "ONE", "10.00"}});
    EXPECT_FALSE(Post());
    EXPECT_EQ(QStringList{"Not connected yet"}, Cards);
    EXPECT_TRUE(Posts().isEmpty());
    // The card names the button the clients screen shows for a client not connected yet.
    const QString button = QBOStatusLookFor(TQBOConnState::NotConnected, {}).ButtonCaption;
    ASSERT_FALSE(View.CardTexts.isEmpty());
    EXPECT_TRUE(View.CardTexts.last().Body.contains(QLatin1Char('"') + button + QLatin1Char('"')))
        << View.CardTexts.last().Body.toStdString();
}

// With the program's rules check in the send and the lists not read yet, the stop still shows one card.
TEST_F(QBOPostingTest, NotConnectedClientGetsOneCardWhenTheRulesCheckRunsToo)
{
    QBOPostingHooks().ValidateRules = [](bool deferAutoCreate) { RulesValidateForSend(deferAutoCreate); };
    ClientListsState().ListsClientID.clear();
    TMemTable &row = *Module->Table_Quickbooks;
    Module->SuppressQuickbooksEditPrompt = true;
    row.Edit();
    row.FieldByName("QBO_REALMID").SetAsString("");
    row.Post();
    Lines({{"03/02/2024", "ONE", "10.00"}});
    EXPECT_FALSE(Post());
    EXPECT_EQ(QStringList{"Not connected yet"}, Cards) << Cards.join(" | ").toStdString();
    EXPECT_TRUE(Posts().isEmpty());
}

TEST_F(QBOPostingTest, WrongAccountTypeStopsBeforeSending)
{
    Posting().Statement.CreditCard = QStringLiteral("Yes");   // a card statement sent to a bank account
    Lines({{"03/02/2024", "PAPER STORE", "30.00"}});
    EXPECT_FALSE(Post());
    EXPECT_EQ(1, Cards.size());
    EXPECT_TRUE(Posts().isEmpty());
}

TEST_F(QBOPostingTest, JournalRefusalsKeepTheTicksAndCountTries)
{
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
    Qbo.Script(QBOStandin::CompanyPath("journalentry"), "POST", 1, 400,
               R"({"Fault":{"Error":[{"Message":"Invalid account","Detail":"x","code":"2500"}],"type":"ValidationFault"}})");
    ASSERT_TRUE(Post());
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_EQ("1", Ini("QBOJournal", "U-41")) << "a 400 raises the tries counter";
    EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "refused: no later send looks for this entry";
    EXPECT_EQ(1, Ticked());
    EXPECT_EQ(QStringList{"A transaction was not sent"}, Cards);

    // A journal number used before, with the company's warning switched on.
    ASSERT_EQ(200, Qbo.Post("/__test/qbo/preferences", {{"warnDuplicateJournalNumber", true}}).Status);
    AddEntity("JournalEntry", QJsonObject{{"DocNumber", "V.A.R.O. - Tavrel"}, {"TxnDate", "2024-01-31"}});
    Cards.clear();
    ASSERT_TRUE(Post());
    EXPECT_TRUE(Memo().contains("Could not send the journal entry, nothing was recorded in QuickBooks Online."));
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_EQ(1, Ticked());
    ASSERT_EQ(200, Qbo.Post("/__test/qbo/preferences", {{"warnDuplicateJournalNumber", false}}).Status);
    ASSERT_TRUE(Post());
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(QString(), Ini("QBOJournal", "U-41")) << "taken: the counter goes";
}

TEST_F(QBOPostingTest, UnansweredJournalIsFoundBeforeAChangedEntryGoesOut)
{
    TTestClockScope clock;
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "FEE", "-5.00"}});
    DropTheJournalAnswer();
    EXPECT_THROW(Post(), EQBOError);
    EXPECT_TRUE(Posting().Run.OnlineJournalNoAnswer);
    EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty());
    EXPECT_EQ(2, Ticked());
    EXPECT_EQ(1, Entities("JournalEntry").size()) << "QuickBooks Online saved it without answering";

    // The same lines again: the same request id, the stored answer, one entry.
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, Entities("JournalEntry").size());
    EXPECT_EQ(0, Ticked());
    EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty());

    // Unanswered again, then a line unticked first: the search finds the earlier entry and stops.
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00"}});
    DropTheJournalAnswer();
    EXPECT_THROW(Post(), EQBOError);
    EXPECT_EQ(2, Entities("JournalEntry").size());
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00", false}});
    Cards.clear();
    EXPECT_THROW(Post(), EAbort);
    EXPECT_EQ(2, Entities("JournalEntry").size());
    EXPECT_EQ(QStringList{"QuickBooks Online already has this journal entry"}, Cards);
    EXPECT_EQ("Posting stopped. QuickBooks Online already has the journal entry from the earlier try.", Posting().Run.StopNote);
}

// The look for the unanswered entry fails: a changed entry does not go out beside it. The card
// says why and offers to look again; stopping leaves the lines as they were and the note kept, and
// the look that answers finds the earlier entry.
TEST_F(QBOPostingTest, AChangedEntryWaitsWhileTheUnansweredOneCannotBeLookedFor)
{
    TTestClockScope clock;
    Journal(true);
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00"}});
    DropTheJournalAnswer();
    EXPECT_THROW(Post(), EQBOError);
    ASSERT_EQ(1, Entities("JournalEntry").size()) << "QuickBooks Online saved it without answering";

    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00", false}});
    Fault({{"entity", "journalentry"}, {"query", true}, {"status", 503}, {"count", 1000}});
    const QString lookFailed = "Tavrel could not look for the earlier journal entry";
    int looks = 0;
    OnCard = [&](const TCardShowing &card) {
        if (card.Title == lookFailed)
            ++looks;
    };
    Cards.clear();
    Answers = {CardResult::Ok, CardResult::Cancel};   // "Try again", then "Stop for now"
    EXPECT_THROW(Post(), EAbort);
    EXPECT_EQ((QStringList{lookFailed, lookFailed}), Cards) << "looked twice, then stopped";
    EXPECT_EQ(2, looks);
    EXPECT_EQ("Posting stopped. Tavrel could not look in QuickBooks Online for the journal entry of the earlier try. "
              "Nothing was sent; the lines stay ticked.",
              Posting().Run.StopNote);
    EXPECT_TRUE(Memo().contains("QuickBooks Online did not answer when Tavrel looked for the journal entry of the earlier "
                                "try. Nothing was sent."))
        << Memo().toStdString();
    EXPECT_EQ(1, Entities("JournalEntry").size()) << "no second entry beside the one that may be the same";
    EXPECT_EQ(1, Ticked());
    EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "the note of the unanswered entry stays";

    // "Try again" once the look answers: the earlier entry is found, nothing is sent.
    Answers = {CardResult::Ok};
    Cards.clear();
    OnCard = [&](const TCardShowing &card) {
        if (card.Title == lookFailed) {
            ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
        }
    };
    EXPECT_THROW(Post(), EAbort);
    OnCard = {};
    EXPECT_EQ((QStringList{lookFailed, "QuickBooks Online already has this journal entry"}), Cards);
    EXPECT_EQ(1, Entities("JournalEntry").size());
    EXPECT_EQ(1, Ticked());
}

// Only a refusal of the entry itself shows that QuickBooks Online holds nothing of it. After an
// unanswered post, the same entry sent again and refused for the sign-in, a throttle or a failure
// of the service keeps the note: the next send with changed lines looks first, finds the earlier
// entry and sends nothing, so nothing goes in twice.
TEST_F(QBOPostingTest, TheJournalNoteOutlivesARefusalThatDoesNotProveTheEntryAbsent)
{
    TTestClockScope clock;
    const QString signInFault =
        R"({"Fault":{"Error":[{"Message":"message=AuthenticationFailed; errorCode=003200; statusCode=401",)"
        R"("Detail":"Token expired","code":"3200"}],"type":"AUTHENTICATION"}})";
    const struct
    {
        const char *Name;
        const char *Amount;
        int Status;             // of the post
        int TokenStatus;        // of the sign-in's renewal, 0: not asked
        const char *TokenBody;
        const char *Body;       // of the post's refusal
    } refusals[] = {
        {"the sign-in refused when it is renewed", "110.00", 401, 400, R"({"error":"invalid_grant"})", ""},
        {"the sign-in's renewal not answered", "120.00", 401, 503, R"({"error":"unavailable"})", ""},
        {"a failure of the service", "130.00", 503, 0, "", R"({"Fault":{"type":"SystemFault"}})"},
        {"a throttle", "140.00", 429, 0, "", R"({"Fault":{"type":"SystemFault"}})"},
        {"a 400 that is not QuickBooks Online's answer", "145.00", 400, 0, "",
         "<html><body><h1>400 Bad Request</h1>The proxy refused the request.</body></html>"},
    };
    Journal(true);
    int entries = 0;
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QFile::remove(QDir(DataPath).filePath("tavrel.ini")) || Ini("QBOJournalOpen", "U-41").isEmpty());
        ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
        const QList<TQBOTestLine> lines = {{"03/02/2024", "CLIENT PAYMENT", c.Amount}, {"03/03/2024", "FEE", "-5.00"}};
        Lines(lines);
        DropTheJournalAnswer();
        EXPECT_THROW(Post(), EQBOError);
        ASSERT_EQ(++entries, Entities("JournalEntry").size()) << "QuickBooks Online saved it without answering";

        // The same entry again, refused.
        Fault({{"entity", "journalentry"}, {"status", c.Status}, {"count", 1000},
               {"body", c.Status == 401 ? signInFault : QString::fromLatin1(c.Body)}});
        if (c.TokenStatus)
            Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), "POST", 1, c.TokenStatus, QString::fromLatin1(c.TokenBody));
        Cards.clear();
        EXPECT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(1, Posting().Run.OnlineRefused);
        EXPECT_EQ(entries, Entities("JournalEntry").size());
        EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "the note of the unanswered post stays";
        EXPECT_EQ(2, Ticked());

        // A line unticked, QuickBooks Online answering again: the look finds the earlier entry.
        ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
        Lines({{"03/02/2024", "CLIENT PAYMENT", c.Amount}, {"03/03/2024", "FEE", "-5.00", false}});
        Cards.clear();
        EXPECT_THROW(Post(), EAbort) << Memo().toStdString();
        EXPECT_EQ(entries, Entities("JournalEntry").size()) << "nothing in twice";
        EXPECT_EQ(QStringList{"QuickBooks Online already has this journal entry"}, Cards);
    }

    // QuickBooks Online's own refusal of the entry: nothing of it is there, the note goes.
    ASSERT_TRUE(QFile::remove(QDir(DataPath).filePath("tavrel.ini")));
    ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "150.00"}, {"03/03/2024", "FEE", "-5.00"}});
    Qbo.Script(QBOStandin::CompanyPath("journalentry"), "POST", 1, 400,
               R"({"Fault":{"Error":[{"Message":"Invalid account","Detail":"x","code":"2500"}],"type":"ValidationFault"}})");
    EXPECT_TRUE(Post());
    EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty());
}

// QuickBooks Online refuses the entry as one it already has (here: having saved it), and the look
// for it fails. Tavrel cannot tell whether the entry is in the books, so it keeps the note and the
// request id, and sends nothing for the statement until a look answers: one entry in the end.
TEST_F(QBOPostingTest, ADuplicateRefusalThatCannotBeLookedUpSendsNothingUntilALookAnswers)
{
    TTestClockScope clock;
    const struct
    {
        const char *Name;
        const char *Amount;
        int Status;
        const char *Body;
        const char *ContentType;
    } lookFailures[] = {
        {"a 503", "100.00", 503, R"({"Fault":{"Error":[{"Message":"Service unavailable","code":"503"}],"type":"SystemFault"}})",
         "application/json"},
        {"a burst", "200.00", 429, R"({"fault":{"error":[{"message":"ThrottleExceeded","code":"003001"}]}})", "application/json"},
        {"a page that is not QuickBooks Online's answer", "300.00", 200,
         "<html><body><h1>Sign in to the hotel network</h1></body></html>", "text/html"},
    };
    // QuickBooks Online's refusal of an entry it says it has (having saved it, when carried out).
    const auto refuseAsDuplicate = [this](bool carriedOut) {
        const QJsonObject error{{"Message", "Duplicate transaction"}, {"Detail", "This transaction already exists"}, {"code", "6210"}};
        const QJsonObject fault{{"Error", QJsonArray{error}}, {"type", "ValidationFault"}};
        Fault({{"entity", "journalentry"}, {"status", 400}, {"carryOut", carriedOut}, {"body", QJsonObject{{"Fault", fault}}}});
    };
    Journal(true);
    int entries = 0;
    for (const auto &c : lookFailures) {
        SCOPED_TRACE(c.Name);
        const QList<TQBOTestLine> lines = {{"03/02/2024", "CLIENT PAYMENT", c.Amount}, {"03/03/2024", "FEE", "-5.00"}};
        const auto failTheLooks = [&] {
            Fault({{"entity", "journalentry"}, {"query", true}, {"count", 1000}, {"status", c.Status},
                   {"body", QString::fromLatin1(c.Body)}, {"content_type", c.ContentType}});
        };
        const auto journalPosts = [&] {
            int n = 0;
            for (const QJsonValue &p : Posts())
                n += p.toObject().value("entity").toString() == QLatin1String("journalentry");
            return n;
        };
        Lines(lines);
        refuseAsDuplicate(true);
        failTheLooks();
        Cards.clear();
        EXPECT_THROW(Post(), EAbort) << Memo().toStdString();
        ++entries;
        ASSERT_EQ(entries, Entities("JournalEntry").size()) << "QuickBooks Online saved it before it refused it";
        EXPECT_TRUE(Memo().contains("Tavrel could not tell whether the journal entry is in QuickBooks Online"))
            << Memo().toStdString();
        EXPECT_FALSE(Memo().contains("nothing was recorded in QuickBooks Online")) << Memo().toStdString();
        EXPECT_EQ(QStringList{"Tavrel could not tell whether QuickBooks Online has this journal entry"}, Cards);
        EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "the note stays";
        EXPECT_EQ(QString(), Ini("QBOJournal", "U-41")) << "no new try: the request id stays";
        EXPECT_EQ(2, Ticked());
        LoadWithSavedTicks(lines);
        EXPECT_EQ(2, Ticked()) << "the ticks are kept for the next send";

        // The next send while the look still fails: nothing goes out.
        const int posts = journalPosts();
        Cards.clear();
        EXPECT_THROW(Post(), EAbort) << Memo().toStdString();
        EXPECT_EQ(posts, journalPosts()) << "nothing is sent on a guess";
        EXPECT_EQ(QStringList{"Tavrel could not tell whether QuickBooks Online has this journal entry"}, Cards);
        EXPECT_EQ(2, Ticked());
        EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty());

        // The look answers: the entry is there, the lines are marked as sent, still one entry.
        ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
        Cards.clear();
        ASSERT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(posts, journalPosts()) << "found: not sent again";
        EXPECT_EQ(entries, Entities("JournalEntry").size());
        EXPECT_EQ(0, Ticked());
        EXPECT_TRUE(Memo().contains("QuickBooks Online already has this journal entry, marking these as sent."));
        EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty());
        EXPECT_TRUE(Cards.isEmpty()) << Cards.join(", ").toStdString();
    }

    // The look refused for the sign-in: the sign-in's own card, and the entry still waits for a look.
    {
        const QList<TQBOTestLine> lines = {{"03/02/2024", "CLIENT PAYMENT", "350.00"}, {"03/03/2024", "FEE", "-5.00"}};
        Lines(lines);
        refuseAsDuplicate(true);
        Fault({{"entity", "journalentry"}, {"query", true}, {"count", 1000}, {"status", 401},
               {"body", R"({"Fault":{"Error":[{"Message":"message=AuthenticationFailed; errorCode=003200; statusCode=401",)"
                        R"("Detail":"Token expired","code":"3200"}],"type":"AUTHENTICATION"}})"}});
        Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), "POST", 1, 400, R"({"error":"invalid_grant"})");
        Cards.clear();
        EXPECT_THROW(Post(), EQBOInvalidGrant) << "to the send's stop, which asks for the sign-in again";
        ++entries;
        EXPECT_EQ(entries, Entities("JournalEntry").size());
        EXPECT_TRUE(Cards.isEmpty()) << Cards.join(", ").toStdString();
        EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").endsWith("|look")) << Ini("QBOJournalOpen", "U-41").toStdString();
        EXPECT_EQ(2, Ticked());
        ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
        ASSERT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(entries, Entities("JournalEntry").size());
        EXPECT_EQ(0, Ticked());
        EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty());
    }

    // Refused as a duplicate though not saved, the look failing, then answering: nothing there,
    // so the entry goes out under the request id it had, and is in the books once.
    const QList<TQBOTestLine> lines = {{"03/02/2024", "CLIENT PAYMENT", "400.00"}, {"03/03/2024", "FEE", "-5.00"}};
    Lines(lines);
    refuseAsDuplicate(false);
    Fault({{"entity", "journalentry"}, {"query", true}, {"count", 1000}, {"status", 503}});
    EXPECT_THROW(Post(), EAbort);
    EXPECT_EQ(entries, Entities("JournalEntry").size());
    ASSERT_EQ(200, Qbo.Post("/__test/qbo/clear-faults", {}).Status);
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(entries + 1, Entities("JournalEntry").size());
    EXPECT_EQ(0, Ticked());
    EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty());
}

// The note of the entry goes in before the post; when it cannot be kept, the entry does not go
// out (a send cut short after it would leave nothing to look for) and the lines stay ticked.
TEST_F(QBOPostingTest, AJournalEntryWhoseNoteCannotBeKeptIsNotSent)
{
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "FEE", "-5.00"}});
    const QString ini = QDir(DataPath).filePath("tavrel.ini");
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini + "/blocker")) << "a folder in the file's place: no write can replace it";
    ASSERT_TRUE(Post());
    EXPECT_EQ(0, Entities("JournalEntry").size());
    EXPECT_EQ(2, Ticked());
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_TRUE(Memo().contains("could not keep its note of this journal entry")) << Memo().toStdString();

    ASSERT_TRUE(QDir(ini).removeRecursively());
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, Entities("JournalEntry").size());
    EXPECT_EQ(0, Ticked());
    EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "taken: the note goes";
}

// How often QuickBooks Online holds a deposit or purchase of this description, and the request
// ids the posts of it went out under.
int HeldTimes(const QJsonArray &entities, const char *desc)
{
    int n = 0;
    for (const QJsonValue &v : entities)
        n += v.toObject().value("PrivateNote").toString() == QLatin1String(desc);
    return n;
}

// A 2xx whose answer does not show the entity posted is no post: the line stays ticked and is
// listed, and the send after it goes out under the same request id and puts the line in once
// (QuickBooks Online answers the repeat with what it made when it had carried the first out).
TEST_F(QBOPostingTest, AnAnswerThatDoesNotShowTheEntityKeepsTheLineAndTheResendPostsItOnce)
{
    const struct
    {
        const char *Name;
        const char *Entity;   // posted
        const char *Line[3];
        QJsonValue Body;
        bool CarriedOut;      // QuickBooks Online saved it before it answered so
    } cases[] = {
        {"a 200 without the entity", "deposit", {"03/02/2024", "CLIENT PAYMENT", "100.00"},
         QJsonObject{{"time", "2024-01-01T10:00:00-08:00"}}, false},
        {"a 200 without the entity, saved", "purchase", {"03/03/2024", "OFFICE DEPOT", "-42.17"},
         QJsonObject{{"time", "2024-01-01T10:00:00-08:00"}}, true},
        {"a 200 with a purchase for a deposit, saved", "deposit", {"03/04/2024", "INTEREST", "0.13"},
         QJsonObject{{"Purchase", QJsonObject{{"Id", "77"}}}, {"time", "2024-01-01"}}, true},
        {"a 200 with the deposit but no Id", "deposit", {"03/05/2024", "REFUND", "12.00"},
         QJsonObject{{"Deposit", QJsonObject{{"TotalAmt", 12}}}}, false},
        {"a 200 with the purchase but no Id, saved", "purchase", {"03/06/2024", "BANK FEE", "-4.00"},
         QJsonObject{{"Purchase", QJsonObject{{"TotalAmt", 4}}}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString desc = QString::fromLatin1(c.Line[1]);
        const char *member = QByteArray(c.Entity) == "deposit" ? "Deposit" : "Purchase";
        Lines({{c.Line[0], c.Line[1], c.Line[2]}});
        Fault({{"entity", c.Entity}, {"body", c.Body}, {"carryOut", c.CarriedOut}});
        Cards.clear();
        ASSERT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(1, Posting().Run.OnlineRefused);
        EXPECT_EQ(1, Ticked()) << "the line stays ticked";
        EXPECT_EQ(QStringList{"A transaction was not sent"}, Cards);
        EXPECT_TRUE(Memo().contains("FAILED to post: " + desc)) << Memo().toStdString();
        EXPECT_TRUE(Memo().contains(QStringLiteral("QuickBooks Online's answer does not show the %1 it saved (HTTP 200)")
                                        .arg(QLatin1String(c.Entity))));
        EXPECT_EQ(c.CarriedOut ? 1 : 0, HeldTimes(Entities(member), c.Line[1]));

        ASSERT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(0, Posting().Run.OnlineRefused);
        EXPECT_EQ(0, Ticked());
        EXPECT_EQ(1, HeldTimes(Entities(member), c.Line[1])) << "in QuickBooks Online once";
        QStringList ids;
        for (const QJsonValue &p : Posts())
            if (p.toObject().value("entity").toString() == QLatin1String(c.Entity)
                && p.toObject().value("body").toString().contains(desc))
                ids << p.toObject().value("requestid").toString();
        ASSERT_EQ(2, ids.size());
        EXPECT_EQ(ids.at(0), ids.at(1)) << "the resend carries the same request id";
    }

    // The journal entry answered without itself, though saved: its lines stay ticked, and the
    // next send gets the saved entry back under the same request id.
    Journal(true);
    Lines({{"04/02/2024", "CLIENT PAYMENT", "300.00"}, {"04/03/2024", "FEE", "-5.00"}});
    Fault({{"entity", "journalentry"}, {"body", QJsonObject{{"time", "2024-01-01"}}}, {"carryOut", true}});
    Cards.clear();
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, Posting().Run.OnlineRefused);
    EXPECT_EQ(2, Ticked());
    EXPECT_EQ(QStringList{"A transaction was not sent"}, Cards);
    EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "a changed entry looks for this one first";
    EXPECT_EQ(QString(), Ini("QBOJournal", "U-41")) << "no new try: the same request goes out again";
    ASSERT_EQ(1, Entities("JournalEntry").size());
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(1, Entities("JournalEntry").size());
    EXPECT_TRUE(Ini("QBOJournalOpen", "U-41").isEmpty());
}

// A statement whose request ids cannot be made (it has no unique id in the queue) sends nothing:
// every line stays ticked and the card says why, line by line or for the journal entry.
TEST_F(QBOPostingTest, ALineWhoseRequestIdCannotBeMadeIsNotSent)
{
    Module->Table_Completed->EmptyDataSet();
    Module->Table_Completed->LoadFromJson(QStringLiteral(
        R"([{"ID":41,"UNIQUE_ID":"","CLIENT_ID":7,"TRANSACTIONS_DATED_TO":"03/28/2024","CREDITS_TOTAL":0,"DEBITS_TOTAL":0}])"));
    Module->Table_Completed->First();
    const QString why = QStringLiteral("Tavrel could not make the request id of this transaction (the statement has no id of "
                                       "its own in the queue), so it was not sent");
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "journal entry" : "line by line");
        Journal(journal);
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "FEE", "-5.00"}});
        Cards.clear();
        View.CardTexts.clear();
        ASSERT_TRUE(Post()) << Memo().toStdString();
        EXPECT_EQ(journal ? 1 : 2, Posting().Run.OnlineRefused);
        EXPECT_EQ(2, Ticked());
        ASSERT_EQ(1, View.CardTexts.size());
        EXPECT_TRUE(View.CardTexts.at(0).Body.contains(why)) << View.CardTexts.at(0).Body.toStdString();
        EXPECT_TRUE(Memo().contains(why));
    }
    for (const QJsonValue &p : Posts())
        EXPECT_EQ(QStringLiteral("account"), p.toObject().value("entity").toString()) << "no transaction went out";
    EXPECT_EQ(0, Entities("Deposit").size() + Entities("Purchase").size() + Entities("JournalEntry").size());
}

} // namespace

namespace {

// The child's body: posts the statement until the parent kills it.
class QBOPostingCrashChild : public QBOPostingTest
{
};

// The program's next start: the statement with its saved ticks, sent again. With
// TAVREL_QBO_DIE_AT_MARK=n the child dies at its n-th mark (that line is in QuickBooks Online and
// answered, its record not yet written).
TEST_F(QBOPostingCrashChild, ResumesTheTwins)
{
    const int dieAt = qEnvironmentVariableIntValue("TAVREL_QBO_DIE_AT_MARK");
    int marks = 0;
    if (dieAt > 0)
        SetPostMarkAppendProbeForTests([&marks, dieAt](const QString &) {
            if (++marks == dieAt)
                ::raise(SIGKILL);
        });
    LoadWithSavedTicks(kTwinLines);
    Post();
}

TEST_F(QBOPostingCrashChild, PostsTheStatement)
{
    Lines(kCrashLines);
    Post();
}

// Dies on the second mark: the second deposit is in QuickBooks Online and answered, its record
// never reached the work-state file.
TEST_F(QBOPostingCrashChild, DiesBeforeTheSecondMark)
{
    int marks = 0;
    SetPostMarkAppendProbeForTests([&marks](const QString &) {
        if (++marks == 2)
            ::raise(SIGKILL);
    });
    Lines(kCrashLines);
    Post();
}

TEST_F(QBOPostingCrashChild, PostsTheJournalEntry)
{
    Journal(true);
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00"}});
    Post();
}

// The parent of a crash test: starts a child body against its stand-ins and data folder.
class QBOPostingCrashTest : public QBOPostingTest
{
protected:
    void StartCrashChild(QProcess &child, const char *name, const QList<std::pair<QString, QString>> &moreEnv = {});
    int InQuickBooks() { return int(Entities("Deposit").size() + Entities("Purchase").size()); }
    // Waits (up to a minute, while the child runs) until QuickBooks Online holds one entity of
    // the kind: the held post was carried out.
    void WaitForTheHeldPost(QProcess &child, const char *entity)
    {
        QElapsedTimer waited;
        waited.start();
        while (Entities(entity).size() < 1 && waited.elapsed() < 60000 && child.state() == QProcess::Running)
            child.waitForFinished(50);
    }
};

void QBOPostingCrashTest::StartCrashChild(QProcess &child, const char *name, const QList<std::pair<QString, QString>> &moreEnv)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[key, value] : moreEnv)
        env.insert(key, value);
    env.insert("TAVREL_QBO_CHILD", "1");
    env.insert("TAVREL_QBO_DATA", DataPath);
    env.insert("TAVREL_QBO_URL", QboUrl);
    env.insert("TAVREL_CLOUD_URL", Cloud->baseUrl());
    env.insert("TAVREL_CLOUD_KEY", Firm.value("key").toString());
    env.insert("TAVREL_CLOUD_PARTNER", Firm.value("partner").toString());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QBOPostingCrashChild.") + name});
}

TEST_F(QBOPostingCrashTest, KilledWhilePostingResumesWithEveryLineOnce)
{
    // The first withdrawal is carried out and its answer held: the child has posted it, but never
    // hears so and never unticks it.
    Fault({{"entity", "purchase"}, {"hold", true}, {"carryOut", true}, {"count", 1}});
    QProcess child;
    StartCrashChild(child, "PostsTheStatement");
    ASSERT_TRUE(child.waitForStarted());
    WaitForTheHeldPost(child, "Purchase");
    ASSERT_EQ(1, Entities("Purchase").size()) << "the held post was carried out";
    ASSERT_EQ(2, Entities("Deposit").size());
    child.kill();
    child.waitForFinished();

    // Restarted: the statement's lines loaded again with the saved ticks.
    Lines(kCrashLines);
    TStatementContext context = StatementContextOf(Posting());
    TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
    EXPECT_EQ(2, Ticked()) << "the deposits were unticked as they went in";
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(2, Entities("Deposit").size());
    EXPECT_EQ(2, Entities("Purchase").size()) << "the held withdrawal is not posted again";
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
}

// Killed after QuickBooks Online took a withdrawal but before its answer was read, with the
// duplicate guard switched off (its switch is for the reads of QuickBooks Desktop, not for these
// ids): the resumed send posts that line under the same request id and QuickBooks Online answers
// with the purchase it already made.
TEST_F(QBOPostingCrashTest, KilledBeforeTheAnswerWasReadResumesUnderTheSameRequestIdWithTheGuardOff)
{
    QFile ini(QDir(DataPath).filePath("tavrel.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Posting]\r\nDuplicateGuard=0\r\n");
    ini.close();
    Fault({{"entity", "purchase"}, {"hold", true}, {"carryOut", true}, {"count", 1}});
    QProcess child;
    StartCrashChild(child, "PostsTheStatement");
    ASSERT_TRUE(child.waitForStarted());
    WaitForTheHeldPost(child, "Purchase");
    ASSERT_EQ(1, Entities("Purchase").size()) << "the held post was carried out";
    const QString made = At(Entities("Purchase"), 0).value("Id").toString();
    child.kill();
    child.waitForFinished();
    ASSERT_EQ(200, Qbo.Post("/__test/qbo/release-holds", {}).Status);

    Lines(kCrashLines);
    TStatementContext context = StatementContextOf(Posting());
    TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
    ASSERT_EQ(2, Ticked());
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
    const QJsonArray purchases = Entities("Purchase");
    ASSERT_EQ(2, purchases.size()) << "the held withdrawal is not posted again";
    EXPECT_EQ(made, At(purchases, 0).value("Id").toString());
    QStringList feeIds;
    for (const QJsonValue &p : Posts())
        if (p.toObject().value("entity").toString() == "purchase" && p.toObject().value("body").toString().contains("FEE"))
            feeIds << p.toObject().value("requestid").toString();
    ASSERT_EQ(2, feeIds.size());
    EXPECT_EQ(feeIds.at(0), feeIds.at(1)) << "the resume sent the same request id";
    EXPECT_EQ(36, feeIds.at(0).size());
    ExpectOneLineARequestId();
}

// Killed after QuickBooks Online took the journal entry but before its answer came, then a line
// unticked: the changed entry would go out under a new request id beside the first one, so the
// send looks for the first one (its note was kept before the post) and stops.
TEST_F(QBOPostingCrashTest, KilledBeforeTheJournalAnswerAChangedEntryFindsTheFirstAndStops)
{
    Fault({{"entity", "journalentry"}, {"hold", true}, {"carryOut", true}, {"count", 1}});
    QProcess child;
    StartCrashChild(child, "PostsTheJournalEntry");
    ASSERT_TRUE(child.waitForStarted());
    WaitForTheHeldPost(child, "JournalEntry");
    ASSERT_EQ(1, Entities("JournalEntry").size()) << "the held post was carried out";
    child.kill();
    child.waitForFinished();
    ASSERT_EQ(200, Qbo.Post("/__test/qbo/release-holds", {}).Status);

    Journal(true);
    Lines({{"04/02/2024", "CLIENT PAYMENT", "200.00"}, {"04/03/2024", "FEE", "-5.00", false}});
    EXPECT_THROW(Post(), EAbort);
    EXPECT_EQ(1, Entities("JournalEntry").size()) << "no second entry beside the first";
    EXPECT_EQ(QStringList{"QuickBooks Online already has this journal entry"}, Cards);
    EXPECT_FALSE(Ini("QBOJournalOpen", "U-41").isEmpty()) << "the note stays for the next look";
}

TEST_F(QBOPostingCrashTest, KilledAfterAnAnsweredPostResumesWithEveryLineOnce)
{
    QProcess child;
    StartCrashChild(child, "DiesBeforeTheSecondMark");
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(QProcess::CrashExit, child.exitStatus());
    ASSERT_EQ(2, Entities("Deposit").size()) << "both deposits went in before the child died";
    ASSERT_EQ(0, Entities("Purchase").size());

    // Restarted: only the first deposit is recorded, so the second goes again with its request id
    // and QuickBooks Online answers it without a second deposit.
    Lines(kCrashLines);
    TStatementContext context = StatementContextOf(Posting());
    TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
    EXPECT_EQ(3, Ticked());
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(2, Entities("Deposit").size()) << "the answered deposit is not posted twice";
    EXPECT_EQ(2, Entities("Purchase").size());
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
}

// A send of identical lines killed at random moments, again and again: each time the next start
// sends the rest with the saved ticks, and in the end every line is in QuickBooks Online once and
// no request id stands for two lines.
TEST_F(QBOPostingCrashTest, IdenticalLinesKilledAtRandomMomentsEachGoInOnce)
{
    KillAtRandomMoments([this](std::mt19937 &random) {
        // Either the child dies at its n-th mark (answered, not recorded), or the parent kills it
        // once n more lines are in QuickBooks Online (wherever the child then is).
        const bool atMark = random() % 2 == 0;
        const int n = 1 + int(random() % 3);
        const int in = InQuickBooks();
        QProcess child;
        StartCrashChild(child, "ResumesTheTwins", {{"TAVREL_QBO_DIE_AT_MARK", atMark ? QString::number(n) : QStringLiteral("0")}});
        EXPECT_TRUE(child.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (child.state() == QProcess::Running && waited.elapsed() < 60000 && (atMark || InQuickBooks() < in + n))
            child.waitForFinished(20);
        if (child.state() == QProcess::Running) {
            child.kill();
            child.waitForFinished();
        }
        return EndedByItself(child, waited);
    });

    LoadWithSavedTicks(kTwinLines);
    ASSERT_TRUE(Post()) << Memo().toStdString();
    ExpectEachLineOnce(kTwinLines);
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
    ExpectOneLineARequestId();
}

} // namespace

// Esc during a QuickBooks Online send stops it between two lines too: what went in is marked, the
// rest stays ticked.
TEST_F(QBOPostingTest, EscStopsTheSendBetweenTwoLines)
{
    Lines({{"03/02/2024", "PAYMENT ONE", "10.00"},
           {"03/03/2024", "PAYMENT TWO", "20.00"},
           {"03/04/2024", "PAYMENT THREE", "30.00"},
           {"03/05/2024", "PAYMENT FOUR", "40.00"}});
    int marks = 0;
    // Esc goes to the window the view names for the send: a plain one of the test's own here.
    QWidget stopWindow;
    View.StopWindow = &stopWindow;
    SetPostMarkAppendProbeForTests([&stopWindow, &marks](const QString &) {
        if (marks++ == 0)
            QCoreApplication::postEvent(&stopWindow, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    const bool stopped = StoppedByEsc(Posting(), [&] { Post(); });
    SetPostMarkAppendProbeForTests({});
    ASSERT_TRUE(stopped);
    const int in = int(Entities("Deposit").size());
    EXPECT_GE(in, 1);
    EXPECT_LT(in, 4);
    EXPECT_EQ(marks, in) << "every line in QuickBooks Online is marked";
    EXPECT_EQ(Ticked(), 4 - in);
}

// Each line's record is flushed while the next line is made ready, and is on disk before that
// line's post goes: a record that can be written neither as an append nor whole stops the send
// before anything more goes to QuickBooks Online, after the first line as after the last, and the
// send does not end as done.
TEST_F(QBOPostingTest, ARecordThatCannotReachTheDiskStopsTheSendBeforeTheNextLine)
{
    const QList<TQBOTestLine> lines = {{"03/02/2024", "PAYMENT ONE", "10.00"},
                                       {"03/03/2024", "PAYMENT TWO", "20.00"},
                                       {"03/04/2024", "PAYMENT THREE", "30.00"}};
    for (const int failing : {1, 3}) {
        SCOPED_TRACE(failing == 1 ? "the first line's record" : "the last line's record");
        Lines(lines);
        TStatementContext context = StatementContextOf(Posting());
        const TRecordLostAt lost(TWorkState(context).GetTransactionStateFile(), failing);
        bool done = false;
        bool raised = false;
        try {
            done = Post();
        } catch (const std::exception &) {
            raised = true;
        }
        EXPECT_TRUE(raised || !done) << "the send did not end as done";
        // The lines went under the same request ids both times: the first is in QuickBooks Online once.
        EXPECT_EQ(failing, int(Entities("Deposit").size())) << "nothing went after the line whose record was lost";
        EXPECT_EQ(failing, lost.Marks);
    }
}

// A fee line that the keyword rule "FEE" and an advanced rule both fit goes to QuickBooks Online
// where the review says it goes: the advanced rule, checked first, takes the large fee with its
// account and vendor; its test fails for the small fee, which has no otherwise action, so the
// keyword rule takes that one.
TEST_F(QBOPostingTest, ALineBothAKeywordAndAnAdvancedRuleFitPostsAsTheReviewShows)
{
    using namespace keywordandadvanced;
    const QHash<QString, QString> ids{{"Bank Fees", AddAccount("Bank Fees", "Expense")},
                                      {"First Bank", AddEntity("Vendor", QJsonObject{{"DisplayName", "First Bank"}})},
                                      {kAdvancedAccount, AddAccount("Wire Fees", "Expense")},
                                      {kAdvancedPayee, AddEntity("Vendor", QJsonObject{{"DisplayName", kAdvancedPayee}})}};
    TMemTable &keywords = *Module->Table_Debit_Rules_Mem;
    keywords.Append();
    keywords.FieldByName("WORD").SetAsString("FEE");
    keywords.FieldByName("ACCOUNT").SetAsString("Bank Fees");
    keywords.FieldByName("VENDOR_ACCOUNT").SetAsString("First Bank");
    keywords.FieldByName("EMPTY_VENDOR_ACC").SetAsBoolean(false);
    keywords.Post();
    const TAdvancedFeeRule advanced(Module->Table_Quickbooks->FieldByName("ID").AsLargeInt());
    advanced.ExpectTheReviewShowsEachWinner(&keywords);
    QList<TQBOTestLine> lines;
    for (const TFeeLine &fee : kFeeLines)
        lines.append({"03/05/2024", fee.Desc, fee.Total});
    Lines(lines);
    ASSERT_TRUE(Post()) << Memo().toStdString();

    const QJsonArray purchases = Entities("Purchase");
    ASSERT_EQ(purchases.size(), 2);
    for (const QJsonValue &p : purchases) {
        const QJsonObject purchase = p.toObject();
        SCOPED_TRACE(purchase.value("PrivateNote").toString().toStdString());
        const TFeeLine *fee = FeeLineOf(purchase.value("PrivateNote").toString());
        ASSERT_TRUE(fee);
        EXPECT_EQ(purchase.value("EntityRef").toObject().value("value").toString(), ids.value(QString::fromLatin1(fee->Payee)));
        const QJsonObject line = FirstLine(purchase);
        EXPECT_EQ(line.value("AccountBasedExpenseLineDetail").toObject().value("AccountRef").toObject().value("value").toString(),
                  ids.value(QString::fromLatin1(fee->Account)));
        EXPECT_EQ(QString::number(line.value("Amount").toDouble(), 'f', 2), QString::fromLatin1(fee->Total).mid(1));
    }
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);
}

// The child of the kill at the sign-in's renewal: the company refuses the first withdrawal's post
// with 401, the sign-in is renewed on its way, and the child dies where the client holds the new
// tokens (QuickBooks Online has spent the old refresh token; this computer has kept the new one,
// the client row on the service does not hold it yet).
TEST_F(QBOPostingCrashChild, DiesWhenTheSignInIsRefreshed)
{
    SetQBOTokenProbeForTests([](const char *step) {
        if (std::strcmp(step, "refreshed") == 0)
            ::raise(SIGKILL);
    });
    Lines(kCrashLines);
    Post();
}

// Killed at the renewal's "refreshed" point in the middle of a send, then started again: the next
// start takes the kept sign-in over (the row's refresh token, spent, is never offered again: the
// company would refuse it and the client would have to sign in anew), sends the rest, and every
// line is in QuickBooks Online once.
TEST_F(QBOPostingCrashTest, KilledWhereARenewedSignInCameBackKeepsTheSignInAndSendsEveryLineOnce)
{
    const QString spent = Module->Table_Quickbooks->FieldByName("QBO_REFRESHTOKEN").AsString();
    Fault({{"entity", "purchase"}, {"status", 401}, {"count", 1}});
    QProcess child;
    StartCrashChild(child, "DiesWhenTheSignInIsRefreshed");
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(QProcess::CrashExit, child.exitStatus()) << "the child never reached the renewal";
    ASSERT_EQ(2, Entities("Deposit").size());
    ASSERT_EQ(0, Entities("Purchase").size()) << "the refused withdrawal did not go in";
    ASSERT_TRUE(QFileInfo::exists(QBOPendingTokensPath(DataPath, kRealm))) << "the renewal was kept before it was used";
    EXPECT_EQ(spent, Module->Table_Quickbooks->FieldByName("QBO_REFRESHTOKEN").AsString());

    // Restarted: the statement with the ticks the child saved, sent again.
    LoadWithSavedTicks(kCrashLines);
    EXPECT_EQ(2, Ticked()) << "the deposits were unticked as they went in";
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_TRUE(Cards.isEmpty()) << "no sign-in card: " << Cards.join(" | ").toStdString();
    ExpectEachLineOnce(kCrashLines);
    ExpectOneLineARequestId();
    EXPECT_EQ(0, Ticked());
    EXPECT_EQ(0, Posting().Run.OnlineRefused);

    // The row holds the renewal now, and it renews again.
    const QString held = Module->Table_Quickbooks->FieldByName("QBO_REFRESHTOKEN").AsString();
    EXPECT_NE(spent, held);
    EXPECT_FALSE(QFileInfo::exists(QBOPendingTokensPath(DataPath, kRealm))) << "the kept renewal goes once the row holds it";
    std::unique_ptr<TQBOClient> next = NewQBOClientForCurrentClient();
    EXPECT_EQ(held, next->RefreshToken());
    EXPECT_NO_THROW(next->RefreshTokens());
}

namespace {

// A journal line that an advanced rule with split lines decides goes in as the rule's lines, on the
// row's side with its description and name: the percentage rounded to cents, the fixed amount, and
// the rest on the rule's own account first, as the other posts place it; the entry still balances.
TEST_F(QBOPostingTest, AJournalLineOfASplitRuleGoesInAsTheRulesLines)
{
    const QHash<QString, QString> ids{{"Rent", AddAccount("Rent", "Expense")},
                                      {"Utilities", AddAccount("Utilities", "Expense")},
                                      {"Repairs", AddAccount("Repairs", "Expense")}};
    const auto clientId = Module->Table_Quickbooks->FieldByName("ID").AsLargeInt();
    const std::unique_ptr<TMemTable> rules = AdvancedTable(
        {{61, clientId, QStringLiteral("J"), 10,
          QStringLiteral(R"({"v":1,"match":"all","when":[{"f":"desc","op":"contains","v":"RENT"}],)"
                         R"("then":{"acc":"Rent","ent":"","split":[{"acc":"Utilities","pct":33.33},{"acc":"Repairs","amt":40}]},"else":null})"),
          QStringLiteral("Office rent"), QStringLiteral("RENT")}});
    ResetAdvancedPosting();
    SetPostingAdvRulesSource([&rules] { return rules.get(); });
    const auto noRules = qScopeGuard([] {
        ResetAdvancedPosting();
        SetPostingAdvRulesSource({});
    });
    Journal(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "500.00"}, {"03/04/2024", "OFFICE RENT", "-1000.01"}});
    ASSERT_TRUE(Post()) << Memo().toStdString();

    const QJsonArray entries = Entities("JournalEntry");
    ASSERT_EQ(1, entries.size());
    QStringList got;
    for (const QJsonValue &v : entries.at(0).toObject().value("Line").toArray()) {
        const QJsonObject line = v.toObject();
        const QJsonObject detail = line.value("JournalEntryLineDetail").toObject();
        QString account = detail.value("AccountRef").toObject().value("value").toString();
        for (auto it = ids.cbegin(); it != ids.cend(); ++it)
            if (it.value() == account)
                account = it.key();
        if (account == Checking)
            account = "Checking";
        if (account == Sales)
            account = "Sales";
        got << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(detail.value("PostingType").toString(), account,
                        QString::number(line.value("Amount").toDouble(), 'f', 2), line.value("Description").toString(),
                        detail.value("Entity").toObject().value("Type").toString());
    }
    EXPECT_EQ((QStringList{"Credit Sales 500.00 CLIENT PAYMENT (03/02/2024) Vendor",
                           "Debit Rent 626.71 OFFICE RENT (03/04/2024) Vendor",
                           "Debit Utilities 333.30 OFFICE RENT (03/04/2024) Vendor",
                           "Debit Repairs 40.00 OFFICE RENT (03/04/2024) Vendor",
                           "Credit Checking 500.01 V.A.R.O. - Tavrel balancing line "}),
              got);
    EXPECT_EQ(0, Ticked());
}

} // namespace
