// Validate Rules against tavrel-qbd: the client's lists read from QuickBooks Desktop, the missing
// names created at once (a 42-character name and one with "?" left out), the same names kept back
// by a send and created by the deferred step once, and nothing created while QuickBooks has another
// company file open.
#include "../clients/ClientsFixture.h"
#include "../quickbooks/test_QBDFixture.h"

#include "clients/uQBDLink.h"
#include "platform/uMemTable.h"
#include "rules_screen/uNameService.h"
#include "rules_screen/uRulesValidate.h"
#include "rules_screen/uRulesValidateRun.h"

#include "qbd/uQBRequestProcessor.h"

#include <QScopeGuard>

#include <stdexcept>

namespace {

// Runs the validation against tavrel-qbd and then asks QuickBooks itself which names it holds. The
// fixture ties client 41 to the main company file, adds one account and one vendor there, and
// loads six rules that name these and others. A validation gathers what is missing in
// MissingRuleNames and either creates it at once or, for a send, sets FAutoCreateDeferred and
// leaves the work to RunDeferredAutoCreate. Names and flags live outside the fixture, so tests
// have to clear what they rely on.
class RulesValidateQbd : public QBDTest
{
protected:
    void SetUp() override
    {
        ResetRulesKitForTests();
        QBDTest::SetUp();
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        QString folder, name;
        // The client's row keeps folder and file name apart, so the full path is split first.
        SplitCompanyFile(MainFile, folder, name);
        Module.Clients({TClientsModule::DesktopRow(41, QStringLiteral("BLUE FERN CAFE"), folder, name)});
        // The lists are marked as belonging to the same client as the row above and the rules
        // below, here as text and not as a number.
        ClientListsState().ListsClientID = QStringLiteral("41");
        RulesValidateFlags() = {};
        AddAccount(QStringLiteral("Utilities"), atExpense);
        AddVendor(QStringLiteral("Acme Supply"));
        TDataModule1 &dm = Module.Module();
        // Postage stands in three rows but may be reported only once, and "utilities" has to match
        // the account added above. Two of the vendors cannot be created: one has 42 characters,
        // the other a question mark.
        Rules(dm.Table_Rules, "VENDOR_ACCOUNT",
              {{"Postage", "Acme Supply"}, {"utilities", ""}, {"Postage", QString(42, QLatin1Char('x')).toLatin1()},
               {"Postage", "Who?"}});
        Rules(dm.Table_Debit_Rules, "VENDOR_ACCOUNT", {{"Utilities", "Acme Supply"}});
        Rules(dm.Table_Deposit_Rules, "CUSTOMER_ACCOUNT", {{"Sales", "Joe Doe"}});
        // Done last, so that the log a test reads holds nothing from the setup.
        ClearActivity();
    }
    void TearDown() override
    {
        RulesValidateFlags() = {};
        QBDTest::TearDown();
    }
    // Loads the rule rows of client 41 into a table that keeps them in memory.
    static void Rules(TTVBridgeTable *table, const char *party, const QList<std::pair<QByteArray, QByteArray>> &rows)
    {
        // IDs and keywords start again at 1 and W1 in each table, so they are distinct within a
        // table only.
        QJsonArray json;
        int id = 0;
        for (const auto &[account, name] : rows)
            json.append(QJsonObject{{"ID", ++id}, {"CLIENT_ID", 41}, {"WORD", QStringLiteral("W%1").arg(id)},
                                    {"ACCOUNT", QString::fromLatin1(account)}, {QString::fromLatin1(party), QString::fromLatin1(name)}});
        table->SetResource(QString());
        table->OpenForAppend();
        table->LoadFromJson(QJsonDocument(json).toJson(QJsonDocument::Compact));
    }
    // Asks QuickBooks through a query of its own and not through the lists the program has read,
    // so the answer shows what was really created.
    QStringList Search(TiqbQueryTypes type)
    {
        QStringList names;
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(type);
        s.Search();
        for (int i = 0; i < s.ResultCount(); ++i)
            names << s.ResultName(i);
        return names;
    }

    TClientsModule Module;
    TCardScript Cards;
    QString MainFile;
};

TEST_F(RulesValidateQbd, CreatesTheMissingNamesAtOnce)
{
    RulesValidateClick();

    const TMissingNames &missing = MissingRuleNames();
    // The firm has no default expense account: its blank default is offered too, and refused.
    EXPECT_EQ(missing.Expense.Items(), (QStringList{QStringLiteral("Postage"), QStringLiteral("To Be Classified"), QString()}))
        << "utilities differs from QuickBooks' Utilities only in letter case";
    EXPECT_TRUE(missing.Vendors.Items().contains(QString())) << "the rule without a vendor adds one blank entry";
    EXPECT_EQ(missing.Vendors.Items().count(QString()), 1);

    // One search returns expense and income accounts together: Postage and To Be Classified come
    // from the expense names, Sales and Miscellaneous Income from the income names.
    const QStringList accounts = Search(qtAccountSearch);
    for (const char *name : {"Postage", "To Be Classified", "Sales", "Miscellaneous Income"})
        EXPECT_TRUE(accounts.contains(QString::fromLatin1(name))) << name << qPrintable(accounts.join(", "));
    const QStringList vendors = Search(qtVendorSearch);
    EXPECT_TRUE(vendors.contains(QStringLiteral("Vendor Not Defined")));
    EXPECT_FALSE(vendors.contains(QString(42, QLatin1Char('x')))) << "longer than 41 characters: left out";
    EXPECT_FALSE(vendors.contains(QStringLiteral("Who?")));
    const QStringList customers = Search(qtCustomerSearch);
    EXPECT_TRUE(customers.contains(QStringLiteral("Joe Doe")));
    EXPECT_TRUE(customers.contains(QStringLiteral("Customer Not Defined")));

    const QStringList lines = ActivityLines();
    // Four journal rules, one debit and one deposit rule.
    EXPECT_TRUE(lines.contains(QStringLiteral("Validating Rules...  (6 of 6)"))) << qPrintable(lines.join("\n"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Validation Completed.")));
    EXPECT_FALSE(RulesValidateFlags().FAutoCreateDeferred);
}

TEST_F(RulesValidateQbd, ASendKeepsTheNamesBackForTheDeferredStep)
{
    RulesValidateForSend(true);
    EXPECT_FALSE(RulesValidateFlags().DeferAutoCreate) << "set for the call only";
    EXPECT_TRUE(RulesValidateFlags().FAutoCreateDeferred);
    EXPECT_FALSE(Search(qtCustomerSearch).contains(QStringLiteral("Joe Doe"))) << "nothing created during the check";

    // The names gathered by the check are still held, so this step needs no second walk of the
    // rules. It applies the same limits, and the 42-character vendor stays out.
    RunDeferredAutoCreate();
    EXPECT_FALSE(RulesValidateFlags().FAutoCreateDeferred);
    EXPECT_TRUE(Search(qtCustomerSearch).contains(QStringLiteral("Joe Doe")));
    EXPECT_TRUE(Search(qtAccountSearch).contains(QStringLiteral("Postage")));
    EXPECT_FALSE(Search(qtVendorSearch).contains(QString(42, QLatin1Char('x'))));

    // Consumed: with full lists and the flag clear, nothing more happens.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", QStringLiteral("C:\\Books\\Other.qbw")}}));
    // With the other company file open, a further attempt would log that no names were created, as
    // AnotherCompanyFileGetsNothing shows. An empty log therefore proves that the step did not try
    // at all.
    ClearActivity();
    RunDeferredAutoCreate();
    EXPECT_TRUE(ActivityLines().join(QString()).isEmpty());
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));
}

// QuickBooks' own request processor between the kit and QuickBooks, failing the add of one name
// with an error of its own (not one of the kit's).
class TFailingOneName : public IQBRequestProcessor
{
public:
    // The name is kept as UTF-8 bytes to be compared with the raw request. It has to be free of
    // characters that XML escapes, such as "&", or it would not be found there.
    explicit TFailingOneName(const QString &name) : FName(name.toUtf8()), FInner(NewQBHttpRequestProcessor(QBDesktopAddress())) {}
    void OpenConnection(const QString &applicationName) override { FInner->OpenConnection(applicationName); }
    void CloseConnection() noexcept override { FInner->CloseConnection(); }
    bool IsOpen() const override { return FInner->IsOpen(); }
    QByteArray ProcessRequest(const QByteArray &qbxml) override
    {
        // Both parts have to match: a query for the same name passes, and so does the add of
        // another name, since the closing tag rules out longer ones.
        if (qbxml.contains("AddRq") && qbxml.contains("<Name>" + FName + "</Name>"))
            throw std::runtime_error("the request processor stopped");
        return FInner->ProcessRequest(qbxml);
    }
    QString CurrentCompanyFileName() override { return FInner->CurrentCompanyFileName(); }

private:
    QByteArray FName;
    std::unique_ptr<IQBRequestProcessor> FInner;
};

// At the send, one name that fails in any way is passed over: the names after it are still
// created, in every list.
TEST_F(RulesValidateQbd, AFailedNameAtTheSendLeavesTheNamesAfterItToBeTried)
{
    RulesValidateForSend(true);
    // Joe Doe has to be the first customer. Only then does Customer Not Defined come after the
    // failure and show that the loop went on.
    ASSERT_TRUE(MissingRuleNames().Customers.Items().startsWith(QStringLiteral("Joe Doe")))
        << qPrintable(MissingRuleNames().Customers.Items().join(", "));
    // The kit is reset around the change of factory, so that the deferred step does its work
    // through the failing processor.
    ResetRulesKitForTests();
    SetQBRequestProcessorFactory([] { return std::make_unique<TFailingOneName>(QStringLiteral("Joe Doe")); });
    // Puts the usual processor back however the test ends, so that the tests after it do not
    // inherit the failing one.
    const auto plain = qScopeGuard([] {
        SetQBRequestProcessorFactory({});
        ResetRulesKitForTests();
    });
    RunDeferredAutoCreate();
    // Already needed here, ahead of the guard, because the searches below should go through the
    // usual processor.
    SetQBRequestProcessorFactory({});
    EXPECT_FALSE(Search(qtCustomerSearch).contains(QStringLiteral("Joe Doe")));
    EXPECT_TRUE(Search(qtCustomerSearch).contains(QStringLiteral("Customer Not Defined")));
    EXPECT_TRUE(Search(qtVendorSearch).contains(QStringLiteral("Vendor Not Defined")));
    EXPECT_TRUE(Search(qtAccountSearch).contains(QStringLiteral("Postage")));
    EXPECT_TRUE(Search(qtAccountSearch).contains(QStringLiteral("Miscellaneous Income")));
}

TEST_F(RulesValidateQbd, AnotherCompanyFileGetsNothing)
{
    // The names are put in by hand, without a validation, so whatever an earlier test left in the
    // shared lists has to go first.
    MissingRuleNames().Clear();
    MissingRuleNames().Customers.Add(QStringLiteral("Joe Doe"));
    MissingRuleNames().Expense.Add(QStringLiteral("Postage"));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", QStringLiteral("C:\\Books\\Other.qbw")}}));
    CreateMissingNamesInDesktop();
    // Search reads the company file that is open, so the main file is opened again first; looking
    // into the other one would say nothing about the client's own.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));
    EXPECT_FALSE(Search(qtCustomerSearch).contains(QStringLiteral("Joe Doe")));
    EXPECT_FALSE(Search(qtAccountSearch).contains(QStringLiteral("Postage")));
    const QString log = ActivityLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("No names were created: QuickBooks has a different company file open.")))
        << qPrintable(log);
}

} // namespace
