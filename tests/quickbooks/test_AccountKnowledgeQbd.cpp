// A client's QuickBooks Desktop accounts and names: the bank and card accounts of a statement, the
// whole chart and the names with their kinds, creating accounts level by level and names, and the
// company-file check every job makes first.
#include "test_ClientRowFixture.h"
#include "test_QBDFixture.h"

#include "quickbooks/uAcctRead.h"
#include "quickbooks/uClientChart.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBListCache.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Runs the account and name jobs against the QuickBooks Desktop behind Qbd, whose open file, list
// entries, failures and delays a test can set. SetUp reads the path of the main company file and
// gives it to the client row, so the company-file check passes until a test opens OtherFile. The
// jobs are then judged from two sides: by their results and error texts, and by the requests
// QuickBooks received, which tells a job refused beforehand from one that asked and failed.
class AccountKnowledgeQbdTest : public QBDTest
{
protected:
    void SetUp() override
    {
        QBDTest::SetUp();
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        Client.DesktopClient(MainFile);
    }
    // How many qbXML messages of a request type QuickBooks received, with or without attributes
    // (queries and adds carry a requestID).
    int Sent(const char *requestType)
    {
        // The character after the name keeps a longer name from matching, and a closing tag has a
        // slash after its bracket. For AccountAddRq, both "<AccountAddRq>" and "<AccountAddRq
        // requestID=" count, but "</AccountAddRq>" does not.
        const QRegularExpression opening(QStringLiteral("<%1[\\s>/]").arg(QLatin1String(requestType)));
        int n = 0;
        // Counts inside each body, since one body may carry several requests.
        for (const QByteArray &body : Qbd.RequestBodies())
            n += static_cast<int>(QString::fromUtf8(body).count(opening));
        return n;
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    void OpenOtherFile() { ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", OtherFile}})); }
    void SetInactive(const QString &kind, const QString &name)
    {
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("active"), {{"kind", kind}, {"name", name}, {"active", false}}));
    }
    // Keyed by full name, such as "Travel:Airfare"; a name that came twice would keep its last
    // entry. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QHash<QString, TChartAcct> ChartByName()
    {
        QList<TChartAcct> chart;
        QString err;
        EXPECT_TRUE(ReadClientChart(chart, err)) << err.toStdString();
        QHash<QString, TChartAcct> byName;
        for (const TChartAcct &a : chart)
            byName.insert(a.Name, a);
        return byName;
    }

    QString MainFile;
    const QString OtherFile = QStringLiteral("/srv/quickbooks/OtherClient.QBW");
    TClientRowModule Client;
};

TEST_F(AccountKnowledgeQbdTest, BankAndCardReadsListInactiveAccountsByFullName)
{
    AddAccount(QStringLiteral("Checking"), atBank);
    AddAccount(QStringLiteral("Old Savings"), atBank);
    AddAccount(QStringLiteral("Cards"), atCreditCard);
    AddAccount(QStringLiteral("Visa 4417"), atCreditCard, QStringLiteral("Cards"));
    AddAccount(QStringLiteral("Office"), atExpense);
    // Deactivated but still expected below: the Desktop read keeps inactive bank accounts, unlike
    // the Online one.
    SetInactive(QStringLiteral("Account"), QStringLiteral("Old Savings"));

    QStringList list;
    QString err;
    ASSERT_TRUE(ReadDestAccountsQBDFile(MainFile, akBank, list, err)) << err.toStdString();
    EXPECT_EQ(list, (QStringList{QStringLiteral("Checking"), QStringLiteral("Old Savings")}));
    // The list still holds the bank accounts here, so the exact comparison below also shows that a
    // read replaces the list and does not append to it.
    ASSERT_TRUE(ReadDestAccountsQBDFile(MainFile, akCreditCard, list, err)) << err.toStdString();
    // A parent of the right type is listed itself, and its sub-account carries the parent's name
    // before a colon.
    EXPECT_EQ(list, (QStringList{QStringLiteral("Cards"), QStringLiteral("Cards:Visa 4417")}));
    EXPECT_TRUE(err.isEmpty());

    // The review's read waits on a worker and gives the same names.
    ASSERT_TRUE(ReadDestinationAccounts(akBank, list, err, nullptr)) << err.toStdString();
    EXPECT_EQ(list.size(), 2);
}

TEST_F(AccountKnowledgeQbdTest, AnotherCompanyFileRefusesEveryJobWithBothPathsBeforeAnySearch)
{
    AddAccount(QStringLiteral("Checking"), atBank);
    // Only these four request types are counted, so the company-file check may talk to QuickBooks
    // without disturbing the count.
    const auto searchesAndAdds = [this] {
        return Sent("AccountQueryRq") + Sent("VendorQueryRq") + Sent("AccountAddRq") + Sent("VendorAddRq");
    };
    // Adding Checking has already sent an AccountAddRq, so the later check compares with this
    // count and not with zero.
    const int before = searchesAndAdds();
    OpenOtherFile();

    // The refusal travels as plain text, and the parser must get both paths back out of it: first
    // the file that is open, then the one the client needs.
    const auto refusedWithBothPaths = [this](const QString &err) {
        QString open, need;
        EXPECT_TRUE(ParseDifferentCompanyFile(err, open, need)) << err.toStdString();
        EXPECT_EQ(open, OtherFile);
        EXPECT_EQ(need, MainFile);
    };
    QStringList list;
    QString err;
    EXPECT_FALSE(ReadDestAccountsQBDFile(MainFile, akBank, list, err));
    EXPECT_EQ(err, DifferentCompanyFileText(OtherFile, MainFile));
    refusedWithBothPaths(err);
    EXPECT_FALSE(ReadDestinationAccounts(akBank, list, err, nullptr));
    refusedWithBothPaths(err);

    QList<TChartAcct> chart;
    QList<TClientName> names;
    bool namesOK = true;
    EXPECT_FALSE(ReadClientChartAndNames(chart, names, namesOK, err));
    refusedWithBothPaths(err);
    // A refused read hands back no accounts.
    EXPECT_TRUE(chart.isEmpty());
    EXPECT_FALSE(CreateClientAccount(QStringLiteral("Travel"), QStringLiteral("Expense"), err));
    refusedWithBothPaths(err);
    EXPECT_FALSE(CreateClientName(QStringLiteral("Acme"), QLatin1Char('V'), err));
    refusedWithBothPaths(err);

    // Five jobs were refused by now, two account reads, the chart and names, and two creations,
    // and none of them sent a counted request.
    EXPECT_EQ(searchesAndAdds(), before);

    // The same file in another letter case is no other file; nor is any file when none is needed.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}}));
    // With the right file open the same read does search, so the count above would have seen one.
    EXPECT_TRUE(ReadDestAccountsQBDFile(MainFile, akBank, list, err)) << err.toStdString();
    EXPECT_GT(searchesAndAdds(), before);
    QString open, need;
    // The needed path is compared without its outer blanks and without regard to case, while the
    // open path comes back as QuickBooks spells it, not in the lower case passed in.
    EXPECT_FALSE(OtherCompanyFileOpen(QStringLiteral("  ") + MainFile.toLower(), open));
    EXPECT_EQ(open, MainFile);
    EXPECT_FALSE(OtherCompanyFileOpen(QStringLiteral(" "), open));
    // Any other failure text must not be taken for a company-file mismatch.
    EXPECT_FALSE(ParseDifferentCompanyFile(QStringLiteral("QuickBooks is not running."), open, need));
}

TEST_F(AccountKnowledgeQbdTest, ChartAndNamesWithTypesInactiveFlagsAndEmployees)
{
    AddAccount(QStringLiteral("Checking"), atBank);
    AddAccount(QStringLiteral("Cost of Sales"), atCostOfGoodsSold);
    AddAccount(QStringLiteral("Food"), atCostOfGoodsSold, QStringLiteral("Cost of Sales"));
    AddAccount(QStringLiteral("Old Fees"), atOtherExpense);
    SetInactive(QStringLiteral("Account"), QStringLiteral("Old Fees"));
    AddVendor(QStringLiteral("Paper & Co"));
    AddVendor(QStringLiteral("Gone Vendor"));
    SetInactive(QStringLiteral("Vendor"), QStringLiteral("Gone Vendor"));
    AddCustomer(QStringLiteral("Acme"));
    // The prefix and a running number make the names, here "Staff 1" and "Staff 2".
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("list-entries"),
                               {{"kind", "Employee"}, {"prefix", "Staff "}, {"count", 2}, {"width", 1}}));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("list-entries"), {{"kind", "Account"}, {"prefix", "Loan "}, {"count", 1},
                                                                 {"account_type", "LongTermLiability"}}));

    QList<TChartAcct> chart;
    QList<TClientName> names;
    // Starts false, so the true expected below can only come from the call.
    bool namesOK = false;
    QString err;
    ASSERT_TRUE(ReadClientChartAndNames(chart, names, namesOK, err)) << err.toStdString();
    EXPECT_TRUE(namesOK);
    QHash<QString, TChartAcct> byName;
    for (const TChartAcct &a : chart)
        byName.insert(a.Name, a);
    // Checking, Cost of Sales, Cost of Sales:Food, Old Fees and Loan 1: the inactive account stays
    // in the chart and is marked by its Active flag.
    EXPECT_EQ(byName.size(), 5);
    EXPECT_EQ(byName.value(QStringLiteral("Checking")).AType, QStringLiteral("Bank"));
    EXPECT_EQ(byName.value(QStringLiteral("Cost of Sales:Food")).AType, QStringLiteral("CostOfGoodsSold"));
    EXPECT_EQ(byName.value(QStringLiteral("Loan 1")).AType, QStringLiteral("LongTermLiability"));
    EXPECT_TRUE(byName.value(QStringLiteral("Checking")).Active);
    EXPECT_FALSE(byName.value(QStringLiteral("Old Fees")).Active);

    // Each name is written with its kind letter in front and the list is sorted, so the check does
    // not depend on the order of the reads. "Gone Vendor" is missing: inactive names are dropped
    // although inactive accounts are kept.
    QStringList seen;
    for (const TClientName &n : names)
        seen.append(QString(n.Kind) + QLatin1Char(':') + n.Name);
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("C:Acme"), QStringLiteral("E:Staff 1"), QStringLiteral("E:Staff 2"),
                                 QStringLiteral("V:Paper & Co")}));

    // The caller's tick keeps coming while a slow job runs.
    ASSERT_EQ(200, Qbd.Script({{"path", "/qbxmlrp/request"}, {"count", 1}, {"delay_ms", 400}}));
    int ticks = 0;
    ASSERT_TRUE(ReadClientChart(chart, err, [&ticks] { ++ticks; }));
    // A lower bound only, because the exact number of ticks in 400 ms depends on timing.
    EXPECT_GE(ticks, 3);
}

TEST_F(AccountKnowledgeQbdTest, AccountsAreCreatedLevelByLevelAndNeverAsAnotherType)
{
    AddAccount(QStringLiteral("Travel"), atExpense);
    const int addsBefore = ListAddCount();
    QString err;
    ASSERT_TRUE(CreateClientAccount(QStringLiteral(" Travel:Airfare "), QStringLiteral("Expense"), err)) << err.toStdString();
    EXPECT_EQ(ListAddCount() - addsBefore, 1);   // Travel was there already
    // One request came from adding Travel above and two from the path, Travel and then Airfare.
    // The repeated Travel is answered as existing, which counts as success, so just one account
    // was really added.
    EXPECT_EQ(Sent("AccountAddRq"), 1 + 2);

    // An empty type creates an Expense account, as the chart shows below.
    ASSERT_TRUE(CreateClientAccount(QStringLiteral("Deposits Held"), QString(), err)) << err.toStdString();
    // Neither level exists yet. The missing parent is created with the type asked for the last
    // level, so both become OtherCurrentAsset.
    ASSERT_TRUE(AddQBDAccountPath(QStringLiteral("Assets:Prepaid Rent"), QStringLiteral("Other Current Asset"), err))
        << err.toStdString();
    const QHash<QString, TChartAcct> chart = ChartByName();
    EXPECT_EQ(chart.value(QStringLiteral("Travel:Airfare")).AType, QStringLiteral("Expense"));
    EXPECT_EQ(chart.value(QStringLiteral("Deposits Held")).AType, QStringLiteral("Expense"));
    EXPECT_EQ(chart.value(QStringLiteral("Assets")).AType, QStringLiteral("OtherCurrentAsset"));
    EXPECT_EQ(chart.value(QStringLiteral("Assets:Prepaid Rent")).AType, QStringLiteral("OtherCurrentAsset"));

    const int addsSent = Sent("AccountAddRq");
    // Both entry points refuse these types however they are written, and the error repeats the
    // text as given. "Loan" is refused as well, being no type that can be created.
    for (const char *type : {"Bank", "Credit Card", "AccountsReceivable", "Accounts Payable", "Non Posting", "Loan"}) {
        EXPECT_FALSE(CreateClientAccount(QStringLiteral("Refused"), QString::fromUtf8(type), err));
        EXPECT_EQ(err, QStringLiteral("not an account type Tavrel creates: ") + QString::fromUtf8(type));
        EXPECT_FALSE(AddQBDAccountPath(QStringLiteral("Refused"), QString::fromUtf8(type), err));
        EXPECT_EQ(err, QStringLiteral("not an account type Tavrel creates: ") + QString::fromUtf8(type));
    }
    // Twelve refused calls and not one add sent: the type is checked before QuickBooks is asked.
    EXPECT_EQ(Sent("AccountAddRq"), addsSent);

    // Another failure stops the levels and is the error text.
    Qbd.FailNextAdds(3000, 1);
    // Only the next add fails, and that is the one for Meals, so the path ends at its first level.
    // The error text begins with the status code.
    EXPECT_FALSE(AddQBDAccountPath(QStringLiteral("Meals:Team"), QStringLiteral("Expense"), err));
    EXPECT_TRUE(err.startsWith(QStringLiteral("3000"))) << err.toStdString();
    EXPECT_FALSE(ChartByName().contains(QStringLiteral("Meals:Team")));

    // QuickBooks not running: the connection failure reaches posting's caller.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"running", false}}));
    // The two entry points differ here: AddQBDAccountPath lets the exception out, while
    // CreateClientAccount turns it into false and an error text. A caller of the first has to
    // catch.
    EXPECT_ANY_THROW((void)AddQBDAccountPath(QStringLiteral("Meals"), QStringLiteral("Expense"), err));
    EXPECT_FALSE(CreateClientAccount(QStringLiteral("Meals"), QStringLiteral("Expense"), err));
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(AccountKnowledgeQbdTest, NamesAreCreatedTrimmedAndAnExistingNameCounts)
{
    QString err;
    ASSERT_TRUE(CreateClientName(QStringLiteral("  Paper Co  "), QLatin1Char('V'), err)) << err.toStdString();
    ASSERT_TRUE(CreateClientName(QStringLiteral("Acme"), QLatin1Char('C'), err)) << err.toStdString();
    // The same vendor again, now without blanks: the call succeeds and the count below stays at
    // one.
    ASSERT_TRUE(CreateClientName(QStringLiteral("Paper Co"), QLatin1Char('V'), err)) << err.toStdString();
    EXPECT_EQ(CountOf(qtVendorSearch), 1);
    EXPECT_EQ(CountOf(qtCustomerSearch), 1);
    // Asks QuickBooks directly instead of going through the client functions, to see the name as
    // it was stored.
    TiqbObjSearch s;
    s.SetQBConnectionString(kTavrelApp);
    s.SetQueryType(qtVendorSearch);
    s.Search();
    EXPECT_EQ(s.ResultName(0), QStringLiteral("Paper Co"));
}

} // namespace
