// Finding or creating a name in QuickBooks Online from the rules screen, against the cloud
// stand-in's demo firm and tavrel-qbo: created and listed at once, a client not connected, no app
// credentials, a refusal with Message and Detail, an answer without an Id, a refused sign-in, and
// a deposit rule being edited that takes the new customer.
#include "../clients/QBOConnectFixture.h"

#include "rules_screen/uNameService.h"
#include "clients/uClientRow.h"
#include "clients/uClientsLook.h"
#include "ui/uCardWidgets.h"

#include "Artifacts.h"

#include <QLabel>
#include <QRegularExpression>

namespace {

// Starts each case with a client connected to tavrel-qbo and with answers ready for the cards that
// end a failed add. Cases then change one condition, such as a scripted reply or a field of the
// client row, and check the return value, the card titles, the list tables and the count held by
// the service.
class NameServiceQbo : public QBOConnectTest
{
protected:
    void SetUp() override
    {
        QBOConnectTest::SetUp();
        // A failed ASSERT in SetUp makes the test framework skip the case, so no case runs against
        // a client that is not connected.
        ASSERT_TRUE(ConnectQBO());
        ASSERT_FALSE(Row("QBO_REALMID").isEmpty());
        // Drops the titles recorded while connecting, so that each case compares only its own
        // cards.
        Cards.Titles.clear();
        // Every card and add dialog of these cases, for a person to look at.
        Cards.OnCard = [](const TCardShowing &card) {
            // Same naming as in the desktop cases, with card_qbo_ in front: "Not connected yet"
            // becomes card_qbo_not_connected_yet, and the two sets of pictures do not overwrite
            // each other.
            QString name = card.Title.toLower();
            name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_qbo_") + name.left(50)));
        };
        // An answer given here does not mean the card is expected. Cases that must stay silent
        // check that Titles is empty.
        Cards.Answer(QStringLiteral("Not added to QuickBooks Online"), {1});
        Cards.Answer(QStringLiteral("Not confirmed by QuickBooks Online"), {1});
        Cards.Answer(QStringLiteral("Not connected yet"), {1});
        Cards.Answer(QStringLiteral("QuickBooks Online setup needed"), {1});
    }
};

TEST_F(NameServiceQbo, CreatedAndListedAtOnce)
{
    // The blanks are trimmed before the name is sent and listed, and the kind is accepted as
    // "vendor" here and as "Vendor" further down.
    EXPECT_TRUE(RunQBOEntityCreate(QStringLiteral(" Harbor Paper "), QStringLiteral("vendor")));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 1);
    EXPECT_EQ(ListedName(Module->Table_Vendors, QStringLiteral("harbor paper")), QStringLiteral("Harbor Paper"));
    EXPECT_TRUE(RunQBOEntityCreate(QStringLiteral("Studio Rent"), QStringLiteral("Expense")));
    EXPECT_FALSE(ListedName(Module->Table_ChartofAccounts, QStringLiteral("Studio Rent")).isEmpty());
    // One new account has to appear in the chart and among the deposit accounts, so both kinds of
    // rule can pick it without the lists being read again.
    EXPECT_FALSE(ListedName(Module->Table_Deposit_Accounts, QStringLiteral("Studio Rent")).isEmpty());
    EXPECT_TRUE(Cards.Titles.isEmpty()) << qPrintable(Cards.Titles.join(", "));
    // Only blanks leave nothing to create, so the call returns false with no request and no card.
    EXPECT_FALSE(RunQBOEntityCreate(QStringLiteral("   "), QStringLiteral("Vendor"))) << "a blank name: no word";
    EXPECT_TRUE(Cards.Titles.isEmpty());
}

TEST_F(NameServiceQbo, RefusalsEachEndInOneCard)
{
    // The next vendor creation is answered with status 400 and a fault body that has both a
    // Message and a Detail, the two parts the reason text is built from.
    Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("vendor")), QStringLiteral("POST"), 1, 400,
               QStringLiteral(R"({"Fault":{"Error":[{"Message":"Duplicate Name Exists Error","Detail":"The name supplied already exists.","code":"6240"}],"type":"ValidationFault"}})"));
    EXPECT_FALSE(RunQBOEntityCreate(QStringLiteral("Harbor Paper"), QStringLiteral("Vendor")));
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("Not added to QuickBooks Online")}));
    // The text starts with the status, "400 ", before the JSON, and the reason is still found.
    // Message and Detail are joined by a colon; a text without a fault, such as "timeout", gives
    // the general sentence instead.
    EXPECT_EQ(QBONameRefusalReason(QStringLiteral(R"(400 {"Fault":{"Error":[{"Message":"Duplicate Name Exists Error","Detail":"The name supplied already exists."}]}})")),
              QStringLiteral("QuickBooks Online said: Duplicate Name Exists Error: The name supplied already exists."));
    EXPECT_EQ(QBONameRefusalReason(QStringLiteral("timeout")), QStringLiteral("Tavrel kept a note of what happened for the Tavrel team."));
    // One refused creation writes one warning. The two direct calls for the reason text add none.
    EXPECT_TRUE(LogMessages(QStringLiteral("WARN")).filter(QStringLiteral("name not added: ")).size() == 1);

    Cards.Titles.clear();
    // Status 200 but no Id in the customer. Without an Id the creation counts as not confirmed,
    // which has its own card, and the name stays out of the customer table.
    Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("customer")), QStringLiteral("POST"), 1, 200,
               QStringLiteral(R"({"Customer":{"DisplayName":"Walk-in"}})"));
    EXPECT_FALSE(RunQBOEntityCreate(QStringLiteral("Walk-in"), QStringLiteral("Customer")));
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("Not confirmed by QuickBooks Online")}));
    EXPECT_TRUE(ListedName(Module->Table_Customers, QStringLiteral("Walk-in")).isEmpty());
}

TEST_F(NameServiceQbo, NotConnectedAndNoCredentials)
{
    // Empties QBO_REALMID in this copy of the client row, which is enough for the client to count
    // as not connected.
    LocalOnly({QStringLiteral("QBO_REALMID")}, {QString()});
    // Collects the text of the card from both label classes, since the sentence looked for may be
    // drawn by either one.
    QString shown;
    Cards.OnCard = [&shown](const TCardShowing &card) {
        for (const QLabel *label : card.Window->findChildren<QLabel *>())
            shown += label->text() + QLatin1Char('\n');
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            shown += label->Caption() + QLatin1Char('\n');
    };
    EXPECT_FALSE(RunQBOEntityCreate(QStringLiteral("Harbor Paper"), QStringLiteral("Vendor")));
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("Not connected yet")}));
    // The card names the button the clients screen shows for a client not connected yet.
    const QString button = QBOStatusLookFor(TQBOConnState::NotConnected, {}).ButtonCaption;
    EXPECT_TRUE(shown.contains(QStringLiteral("\u201C") + button + QStringLiteral("\u201D")) ||
                shown.contains(QLatin1Char('"') + button + QLatin1Char('"')))
        << shown.toStdString();
    Cards.Titles.clear();
    // The client still has no QBO_REALMID at this point, yet the setup card is the one expected:
    // missing app credentials are reported ahead of a missing connection.
    SetQBOAppFallback({}, {}, {});
    EXPECT_FALSE(RunQBOEntityCreate(QStringLiteral("Harbor Paper"), QStringLiteral("Vendor")));
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("QuickBooks Online setup needed")}));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 0);
}

TEST_F(NameServiceQbo, RefusedSignInStopsWithoutAName)
{
    // The token address answers invalid_grant, so a renewal cannot succeed and the user has to
    // sign in again.
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 2, 400, QStringLiteral(R"({"error":"invalid_grant"})"));
    // An expiry 600 seconds in the past forces a renewal before the vendor can be sent. Without it
    // the add could go out on the current token and never meet the refusal.
    LocalOnly({QStringLiteral("QBO_TOKENEXPIRESAT")}, {QDateTime::currentDateTime().addSecs(-600)});
    // 2 declines the new sign-in, so the add ends there and the service holds no vendor.
    Cards.Answer(QStringLiteral("Sign in to QuickBooks Online again"), {2});
    EXPECT_FALSE(RunQBOEntityCreate(QStringLiteral("Harbor Paper"), QStringLiteral("Vendor")));
    EXPECT_TRUE(Cards.Titles.contains(QStringLiteral("Sign in to QuickBooks Online again"))) << qPrintable(Cards.Titles.join(", "));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 0);
}

// A colleague reconnected the client on another computer: the service holds their sign-in, this
// copy still the older one, run out. The renewal made to add the name does not overwrite the
// colleague's connection on the service, and leaves no edit open on the clients table.
TEST_F(NameServiceQbo, ARenewalHereLeavesAColleaguesNewerSignInOnTheService)
{
    const QString old = Row("QBO_REFRESHTOKEN");
    {
        // Holds back the edit prompt until the end of this block, so the row can be edited and
        // posted without a question.
        TSuppressEditPrompt quiet;
        EditClientRow();
        ClientsTable()->FieldByName(QStringLiteral("QBO_REFRESHTOKEN")).SetAsString(QStringLiteral("colleague-refresh"));
        ClientsTable()->Post();
    }
    // This comes after the Post because it puts the old token back in this copy alone. The service
    // keeps "colleague-refresh", while this copy holds the old token with an expiry 10 minutes
    // ago, so the add has to renew first.
    LocalOnly({QStringLiteral("QBO_REFRESHTOKEN"), QStringLiteral("QBO_TOKENEXPIRESAT")},
              {old, QDateTime::currentDateTime().addSecs(-600)});
    // Makes sure the two sides really differ before the add; otherwise the last check would prove
    // nothing.
    ASSERT_EQ(Row("QBO_REFRESHTOKEN"), old);

    EXPECT_TRUE(RunQBOEntityCreate(QStringLiteral("Harbor Paper"), QStringLiteral("Vendor")));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 1);
    EXPECT_EQ(ClientsTable()->State(), dsBrowse);
    // Reads the table again from the service before the lookup. Without it the lookup could return
    // this copy's own token.
    ClientsTable()->Refresh();
    EXPECT_EQ(ClientsTable()->Lookup(QStringLiteral("ID"), Id, QStringLiteral("QBO_REFRESHTOKEN")).toString(),
              QStringLiteral("colleague-refresh"));
}

TEST_F(NameServiceQbo, TheEditedDepositRuleTakesTheNewCustomer)
{
    TTVBridgeTable &deposit = *Module->Table_Deposit_Rules;
    deposit.SetResource(QString());
    deposit.OpenForAppend();
    deposit.Append();
    deposit.FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("HARBOR"));
    // Raised beforehand so that the check below shows the dialog lowering it once CUSTOMER_ACCOUNT
    // has a name.
    deposit.FieldByName(QStringLiteral("EMPTY_CUSTOMER_ACC")).SetAsBoolean(true);
    Cards.Answer(QStringLiteral("New customer"), {1});
    // The dialog creates the customer in QuickBooks Online and then fills the open deposit row,
    // the way the vendor dialog fills a debit rule for a desktop client.
    ASSERT_TRUE(RunAddNameDialog(TAddNameDialog::Customer, QStringLiteral("Harbor Guests")));
    EXPECT_EQ(deposit.FieldByName(QStringLiteral("CUSTOMER_ACCOUNT")).AsString(), QStringLiteral("Harbor Guests"));
    EXPECT_FALSE(deposit.FieldByName(QStringLiteral("EMPTY_CUSTOMER_ACC")).AsBoolean());
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 1);
}

} // namespace
