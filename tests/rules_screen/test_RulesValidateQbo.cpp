// The QuickBooks Online steps of Validate Rules against the cloud stand-in's demo firm and
// tavrel-qbo: the check resolving a vendor that QuickBooks Online holds as a customer (and the same
// name twice in another case once), an expired sign-in that ends the check, a sign-in that cannot
// be renewed (its card), a name listed twice asked for once in its first spelling, and the names
// kept back by a send: created for the statement's client with the note posting shows, never for
// another, the next ones still created after one is refused.
#include "../clients/QBOConnectFixture.h"
#include "Artifacts.h"

#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBO.h"
#include "rules_screen/uNameService.h"
#include "rules_screen/uRulesValidate.h"
#include "rules_screen/uRulesValidateRun.h"
#include "ui/uCardTestHook.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class RulesValidateQbo : public QBOConnectTest
{
protected:
    void SetUp() override
    {
        QBOConnectTest::SetUp();
        ASSERT_TRUE(ConnectQBO());
        Cards.Titles.clear();
        MissingRuleNames().Clear();
        QBONameState().ClearPending();
        ClearQBONamesAdded();
        ClearActivity();
    }
    static QString Log() { return ActivityLines().join(QLatin1Char('\n')); }
    // The DisplayName of each vendor or customer posted to QuickBooks Online and taken, in order (a
    // scripted refusal answers before the body is read: it logs none).
    QStringList Posted(const QString &entity)
    {
        QStringList names;
        for (const QJsonValue &request : Qbo.Requests(QBOStandin::CompanyPath(entity))) {
            if (request.toObject().value(QStringLiteral("method")).toString() != QLatin1String("POST"))
                continue;
            const QJsonObject body =
                QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
            if (body.contains(QStringLiteral("DisplayName")))
                names << body.value(QStringLiteral("DisplayName")).toString();
        }
        return names;
    }
};

TEST_F(RulesValidateQbo, AVendorHeldAsACustomerIsResolved)
{
    ASSERT_TRUE(RunQBOEntityCreate(QStringLiteral("Harbor Paper"), QStringLiteral("Customer")));
    ClearActivity();
    MissingRuleNames().Vendors.Add(QStringLiteral("Harbor Paper"));
    EXPECT_FALSE(MissingRuleNames().Vendors.Add(QStringLiteral("HARBOR PAPER"))) << "the same name in upper case: once";
    Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("vendor")), QStringLiteral("POST"), 1, 400,
               QStringLiteral(R"({"Fault":{"Error":[{"Message":"Duplicate Name Exists Error","code":"6240"}],"type":"ValidationFault"}})"));
    RunQBOValidateAutoCreate(false);
    const QString log = Log();
    // The memo shows the name in its quotes as typed.
    EXPECT_TRUE(log.contains(QStringLiteral("Harbor Paper\" is already in QuickBooks Online (listed under a different "
                                            "type), OK.")))
        << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("Harbor Paper"), Qt::CaseInsensitive), 1) << "checked once";
    EXPECT_TRUE(log.contains(QStringLiteral("Summary: 1 resolved, 0 ignored."))) << qPrintable(log);
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 0);
}

// Two rules name one vendor in another letter case (and one with a trailing blank, so the list
// holds both): the check asks for it once, in the spelling listed first.
TEST_F(RulesValidateQbo, ANameListedTwiceIsCreatedOnceInItsFirstSpelling)
{
    MissingRuleNames().Vendors.Add(QStringLiteral("HARBOR PAPER "));
    MissingRuleNames().Vendors.Add(QStringLiteral("Harbor Paper"));
    ASSERT_EQ(MissingRuleNames().Vendors.Size(), 2);
    RunQBOValidateAutoCreate(false);
    EXPECT_EQ(Posted(QStringLiteral("vendor")), QStringList{QStringLiteral("HARBOR PAPER")});
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 1);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Vendor \"HARBOR PAPER\" ready in QBO."))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Summary: 1 resolved, 0 ignored."))) << qPrintable(log);
}

TEST_F(RulesValidateQbo, AnExpiredSignInEndsTheCheck)
{
    MissingRuleNames().Vendors.Add(QStringLiteral("Harbor Paper"));
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 2, 400, QStringLiteral(R"({"error":"invalid_grant"})"));
    LocalOnly({QStringLiteral("QBO_TOKENEXPIRESAT")}, {QDateTime::currentDateTime().addSecs(-600)});
    RunQBOValidateAutoCreate(false);
    EXPECT_TRUE(Log().contains(QStringLiteral("The QuickBooks Online connection expired, check skipped."))) << qPrintable(Log());
    EXPECT_FALSE(Log().contains(QStringLiteral("Summary:")));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 0);
}

// A sign-in the service cannot renew for another reason than an expired grant: the check is
// skipped with its card, and nothing is created.
TEST_F(RulesValidateQbo, ASignInThatCannotBeRenewedSkipsTheCheckWithItsCard)
{
    MissingRuleNames().Vendors.Add(QStringLiteral("Harbor Paper"));
    Qbo.Script(QStringLiteral("/oauth2/v1/tokens/bearer"), QStringLiteral("POST"), 2, 503, QStringLiteral(R"({"error":"unavailable"})"));
    LocalOnly({QStringLiteral("QBO_TOKENEXPIRESAT")}, {QDateTime::currentDateTime().addSecs(-600)});
    Cards.OnCard = [](const TCardShowing &card) {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), CardPictureName(QStringLiteral("card_qbo_check_"), card.Title)));
    };
    RunQBOValidateAutoCreate(false);
    Cards.OnCard = {};
    EXPECT_TRUE(Log().contains(QStringLiteral("Could not renew the QuickBooks Online sign-in, check skipped."))) << qPrintable(Log());
    EXPECT_EQ(Cards.Titles, QStringList{QStringLiteral("Sign in to QuickBooks Online again")});
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 0);
}

TEST_F(RulesValidateQbo, NamesKeptBackAreCreatedForTheStatementsClientOnly)
{
    MissingRuleNames().Vendors.Add(QStringLiteral("Harbor Paper"));
    MissingRuleNames().Customers.Add(QStringLiteral("Walk-in"));
    MissingRuleNames().Expense.Add(QStringLiteral("Studio Rent"));
    RunQBOValidateAutoCreate(true);
    EXPECT_EQ(QBONameState().Pending.Items(), (QStringList{QStringLiteral("V|Harbor Paper"), QStringLiteral("C|Walk-in")}));
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 0) << "nothing sent while validating for a send";

    std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
    const QStringList needed{QStringLiteral("harbor paper")};
    RunQBODeferredNames(qbo.get(), &needed);
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 1);
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 0) << "not needed by the statement";
    EXPECT_TRUE(QBONameState().Pending.IsEmpty());
    EXPECT_EQ(QBONamesAddedNote(),
              QStringLiteral("Tavrel added the vendor Harbor Paper to QuickBooks Online, because a rule names it."));

    // Kept back for another client: nothing is created and the names are gone.
    MissingRuleNames().Customers.Add(QStringLiteral("Late Guest"));
    RunQBOValidateAutoCreate(true);
    QBONameState().PendingClient = ClientRowId() + 1000;
    RunQBODeferredNames(qbo.get(), nullptr);
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 0);
    EXPECT_TRUE(QBONameState().Pending.IsEmpty());
}

// At the send, QuickBooks Online refuses one kept-back vendor: the line says so, the warning is
// logged, and the next names are still created, each in the spelling the rules listed first.
TEST_F(RulesValidateQbo, ANameRefusedAtTheSendDoesNotStopTheNextOne)
{
    MissingRuleNames().Vendors.Add(QStringLiteral("Harbor Paper"));
    MissingRuleNames().Vendors.Add(QStringLiteral("Bay Freight"));
    MissingRuleNames().Vendors.Add(QStringLiteral("harbor paper "));
    MissingRuleNames().Customers.Add(QStringLiteral("Walk-in"));
    RunQBOValidateAutoCreate(true);
    EXPECT_EQ(QBONameState().Pending.Items(),
              (QStringList{QStringLiteral("V|Harbor Paper"), QStringLiteral("V|Bay Freight"), QStringLiteral("C|Walk-in")}));

    Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("vendor")), QStringLiteral("POST"), 1, 400,
               QStringLiteral(R"({"Fault":{"Error":[{"Message":"A business validation error has occurred","code":"6000"}],"type":"ValidationFault"}})"));
    std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
    RunQBODeferredNames(qbo.get(), nullptr);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Vendor \"Harbor Paper\" was not added. The lines go in without it."))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Vendor \"Bay Freight\" was added to QuickBooks Online."))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Customer \"Walk-in\" was added to QuickBooks Online."))) << qPrintable(log);
    EXPECT_EQ(Qbo.Requests(QBOStandin::CompanyPath(QStringLiteral("vendor"))).size(), 2) << "each vendor asked for once";
    EXPECT_EQ(Posted(QStringLiteral("vendor")), QStringList{QStringLiteral("Bay Freight")});
    EXPECT_EQ(Qbo.Count(QStringLiteral("Vendor")), 1);
    EXPECT_EQ(Qbo.Count(QStringLiteral("Customer")), 1);
    EXPECT_EQ(QBONamesAddedNote(), QStringLiteral("Tavrel added the vendor Bay Freight and the customer Walk-in to "
                                                  "QuickBooks Online, because the rules name them."));
    EXPECT_TRUE(QBONameState().Pending.IsEmpty());
}

} // namespace
