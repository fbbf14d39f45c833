// Reading a QuickBooks Desktop client's lists with the eighteen searches: names in both tables,
// inactive entries, the types of the accounts, the wrong company file and the detection loop, and
// reusing a read within one posting batch.
#include "Artifacts.h"
#include "ClientsFixture.h"
#include "../quickbooks/test_QBDFixture.h"

#include "clients/uClientLists.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBDLink.h"
#include "platform/uDesktopWindows.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "ui/uWorkCard.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include "ui/uQBDetect.h"

namespace {

TDesktopWindow QuickBooksWindow()
{
    TDesktopWindow w;
    w.Window = 0x2a;
    w.Title = QStringLiteral("Books.qbw - QuickBooks Desktop");
    w.Class = QStringLiteral("QBW");
    w.Visible = true;
    return w;
}

class ClientListsQbdTest : public QBDTest
{
protected:
    void SetUp() override
    {
        QBDTest::SetUp();
        MainFile = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        QString folder, name;
        SplitCompanyFile(MainFile, folder, name);
        Module.Clients({TClientsModule::DesktopRow(41, QStringLiteral("BLUE FERN CAFE"), folder, name)});
        Windows = {QuickBooksWindow()};
        SetTopLevelWindowsForTests([this] { return Windows; });
        ResetListCacheForTests();
        SetQBDTimingDir(TimingDir.path());
        ClearActivity();
    }
    void TearDown() override
    {
        SetTopLevelWindowsForTests(nullptr);
        SetQuickBooksNotDetectedExit(nullptr);
        SetQBDTimingDir(QString());
        ClientsHubHooks() = TClientsHubHooks();
        QBDTest::TearDown();
    }
    int Sent(const char *requestType)
    {
        int n = 0;
        for (const QByteArray &body : Qbd.RequestBodies())
            n += body.count(QByteArray("<") + requestType);
        return n;
    }
    void AddCustomer(const QString &name)
    {
        TiqbCustomer c;
        c.SetQBConnectionString(kTavrelApp);
        c.SetCustomerName(name);
        c.Add();
    }
    void SetInactive(const QString &kind, const QString &name)
    {
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("active"), {{"kind", kind}, {"name", name}, {"active", false}}));
    }

    TClientsModule Module;
    TCardScript Cards;
    QString MainFile;
    QList<TDesktopWindow> Windows;
    // The notes of the QuickBooks Desktop timing log, oldest first.
    QStringList Notes() const
    {
        QFile file(QDir(TimingDir.path()).filePath(QStringLiteral("qbd_timing.log")));
        QStringList notes;
        if (!file.open(QIODevice::ReadOnly))
            return notes;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(QLatin1String("--- "));
            if (at >= 0)
                notes << line.mid(at + 4).trimmed();
        }
        return notes;
    }
    // The list read's search frames of the timing log, in order.
    QStringList SearchFrames() const
    {
        QFile file(QDir(TimingDir.path()).filePath(QStringLiteral("qbd_timing.log")));
        QStringList frames;
        if (!file.open(QIODevice::ReadOnly))
            return frames;
        static const QRegularExpression frame(QStringLiteral("uClients:\\d+ iqbObjSearch\\d+\\.Search"));
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (const QRegularExpressionMatch m = frame.match(line); m.hasMatch() && !frames.endsWith(m.captured()))
                frames << m.captured();
        return frames;
    }
    QTemporaryDir TimingDir;
};

TEST_F(ClientListsQbdTest, EighteenSearchesFillBothTablesWithTypesAndInactiveEntries)
{
    AddAccount(QStringLiteral("Office Supplies"), atExpense);
    AddAccount(QStringLiteral("Sales"), atIncome);
    AddAccount(QStringLiteral("Checking"), atBank);
    AddAccount(QStringLiteral("Old Savings"), atBank);
    AddAccount(QStringLiteral("Food"), atCostOfGoodsSold);
    AddAccount(QStringLiteral("Visa 4417"), atCreditCard);
    AddAccount(QStringLiteral("Ask My Accountant"), atNonPosting);
    AddAccount(QStringLiteral("Acme Supply"), atOtherExpense);   // an account named like a vendor
    SetInactive(QStringLiteral("Account"), QStringLiteral("Old Savings"));
    AddVendor(QStringLiteral("Acme Supply"));
    AddVendor(QStringLiteral("Both Co"));
    AddVendor(QStringLiteral("Gone Vendor"));
    SetInactive(QStringLiteral("Vendor"), QStringLiteral("Gone Vendor"));
    AddCustomer(QStringLiteral("Cust A"));
    const int accountSearches = Sent("AccountQueryRq");

    std::vector<QString> stages;
    ClientsHubHooks().QuickRuleLoadStep = [&stages](const QString &stage) { stages.push_back(stage); };
    int controlsOff = 0, controlsOn = 0;
    ClientsHubHooks().SetRulesScreenControlsEnabled = [&](bool on) { (on ? controlsOn : controlsOff)++; };
    bRulesClick();

    const TClientListsState &state = ClientListsState();
    EXPECT_EQ(state.ListsClientID, QStringLiteral("41"));
    EXPECT_FALSE(state.ChartReadStopped);
    EXPECT_EQ(Sent("AccountQueryRq") - accountSearches, 16);
    EXPECT_EQ(Sent("VendorQueryRq"), 1);
    EXPECT_EQ(Sent("CustomerQueryRq"), 1);
    EXPECT_EQ(controlsOff, 1);
    EXPECT_EQ(controlsOn, 1);
    EXPECT_EQ(stages.size(), 18u);
    EXPECT_EQ(stages.back(), QStringLiteral("customers"));

    const QHash<QString, QString> types = TClientsModule::Types(Module.Module().Table_ChartofAccounts);
    EXPECT_EQ(types, (QHash<QString, QString>{{"Office Supplies", "Expense"},
                                              {"Sales", "Income"},
                                              {"Checking", "Bank"},
                                              {"Old Savings", "Bank"},
                                              {"Food", "Cost of Goods Sold"},
                                              {"Visa 4417", "Credit Card"},
                                              {"Ask My Accountant", "Non Posting"},
                                              {"Acme Supply", "Other Expense"}}));
    EXPECT_EQ(TClientsModule::Types(Module.Module().Table_Deposit_Accounts), types);
    // Vendors and customers both go into both name tables; the account named like a vendor stays an account.
    const QStringList names{"Acme Supply", "Both Co", "Cust A", "Gone Vendor"};
    EXPECT_EQ(TClientsModule::Names(Module.Module().Table_Vendors), names);
    EXPECT_EQ(TClientsModule::Names(Module.Module().Table_Customers), names);

    const QStringList lines = ActivityLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Reading Non-Posting Accounts...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Reading Customers...")));
    EXPECT_EQ(lines.last(), QStringLiteral("Chart of Accounts Updated."));
    ASSERT_FALSE(Notes().isEmpty());
    EXPECT_TRUE(Notes().last().startsWith(QStringLiteral("Lists: read from QuickBooks (")));
    EXPECT_TRUE(Cards.Titles.isEmpty()) << Cards.Titles.join(QLatin1Char('|')).toStdString();
    // The timing log names each search by its own name: income is the second, the vendors and
    // customers are read again on the first.
    const QList<int> searches{1, 3, 4, 5, 6, 7, 8, 9, 2, 10, 11, 12, 13, 14, 15, 16, 1, 1};
    QStringList expected;
    for (int i = 0; i < searches.size(); ++i)
        expected << QStringLiteral("uClients:%1 iqbObjSearch%2.Search").arg(441 + i).arg(searches[i]);
    EXPECT_EQ(SearchFrames(), expected);
}

TEST_F(ClientListsQbdTest, WrongCompanyFileStopsOrTriesAgain)
{
    AddAccount(QStringLiteral("Checking"), atBank);
    const QString other = QStringLiteral("/srv/quickbooks/OtherClient.QBW");
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", other}}));
    TMemTable *vendors = Module.Module().Table_Vendors;
    vendors->Append();
    vendors->FieldByName(QStringLiteral("Account_Name")).SetAsString(QStringLiteral("Kept"));
    vendors->Post();
    ClientListsState().ListsClientID = QStringLiteral("7");

    // "Stop for now": nothing read, the tables as they were, and the hub's button says why.
    Cards.Answer(QStringLiteral("Wrong company file open"), {CardResult::Cancel});
    int rulesScreens = 0;
    ClientsHubHooks().ShowRulesScreen = [&rulesScreens] { ++rulesScreens; };
    const int searches = Sent("AccountQueryRq");
    bChartOfAccountsClick();
    EXPECT_TRUE(ClientListsState().ChartReadStopped);
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("7"));
    EXPECT_EQ(Sent("AccountQueryRq"), searches);
    EXPECT_EQ(TClientsModule::Names(Module.Module().Table_Vendors), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(rulesScreens, 0);
    EXPECT_TRUE(ActivityLines().last().startsWith(QStringLiteral("Stopped, QuickBooks has a different company file open.")));

    // "Try again" after the user opened the right file: the read goes on and the rules screen opens.
    Cards.Answer(QStringLiteral("Wrong company file open"), {CardResult::Ok});
    Cards.OnCard = [this](const TCardShowing &card) {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("clients"), QStringLiteral("card_wrong_company_file")));
        Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}});
    };
    bChartOfAccountsClick();
    EXPECT_FALSE(ClientListsState().ChartReadStopped);
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("41"));
    EXPECT_EQ(rulesScreens, 1);
    EXPECT_EQ(Cards.Titles.count(QStringLiteral("Wrong company file open")), 2);
}

// The hub's "Chart of Accounts Rules" reads the lists under the working card, as every screen's
// QuickBooks work does: the card is open while QuickBooks is asked (here at the wrong-company
// card), names where the work goes, and is gone when the rules screen opens.
TEST_F(ClientListsQbdTest, ChartOfAccountsRulesReadsUnderTheWorkingCard)
{
    ResetWorkCardForTests();
    AddAccount(QStringLiteral("Checking"), atBank);
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("state"), {{"open_file", QStringLiteral("/srv/quickbooks/OtherClient.QBW")}}));
    TWorkCardProbe asking;
    Cards.Answer(QStringLiteral("Wrong company file open"), {CardResult::Ok});
    Cards.OnCard = [&](const TCardShowing &) {
        asking = WorkCardProbe();
        Qbd.Control(QStringLiteral("state"), {{"open_file", MainFile}});
    };
    int depthAtTheRulesScreen = -1;
    ClientsHubHooks().ShowRulesScreen = [&] { depthAtTheRulesScreen = WorkCardProbe().Depth; };
    bChartOfAccountsClick();
    EXPECT_EQ(asking.Depth, 1);
    EXPECT_EQ(asking.Title, QStringLiteral("Reading your QuickBooks lists"));
    EXPECT_EQ(asking.Step, QStringLiteral("The company file QuickBooks has open"));
    EXPECT_EQ(asking.Where, QStringLiteral("QuickBooks Desktop"));
    EXPECT_EQ(depthAtTheRulesScreen, 0);
    const TWorkCardProbe after = WorkCardProbe();
    EXPECT_EQ(after.Depth, 0);
    EXPECT_EQ(after.Title, QStringLiteral("Reading your QuickBooks lists"));
    ResetWorkCardForTests();
}

TEST_F(ClientListsQbdTest, DetectionTriesAgainUntilQuickBooksRunsAndExitEndsThroughItsHook)
{
    Windows.clear();
    Cards.OnCard = [this](const TCardShowing &card) {
        if (card.Title == QStringLiteral("QuickBooks not detected"))
            Windows = {QuickBooksWindow()};
    };
    bRulesClick();   // "Try again" (the card's default answer here)
    EXPECT_EQ(Cards.Titles.count(QStringLiteral("QuickBooks not detected")), 1);
    EXPECT_EQ(ClientListsState().ListsClientID, QStringLiteral("41"));

    // "Exit Tavrel" ends through the exit hook (a test's hook returns, so the read goes on).
    Windows.clear();
    Cards.OnCard = {};
    Cards.Answer(QStringLiteral("QuickBooks not detected"), {CardResult::Yes});
    int exits = 0;
    SetQuickBooksNotDetectedExit([&exits, this] {
        ++exits;
        Windows = {QuickBooksWindow()};
    });
    ConfigureDesktop();
    EXPECT_EQ(exits, 1);
}

TEST_F(ClientListsQbdTest, ReuseWithinABatchUntilAVendorIsAdded)
{
    AddAccount(QStringLiteral("Checking"), atBank);
    BumpListGeneration();
    SetOpenListCompany(MainFile);
    ClientListsState().ListsReuseInPosting = true;
    EXPECT_FALSE(ReuseBatchLists());   // nothing read yet
    bRulesClick();
    ASSERT_EQ(ClientListsState().ListsClientID, QStringLiteral("41"));

    const int requests = Qbd.RequestBodies().size();
    EXPECT_TRUE(ReuseBatchLists());
    EXPECT_EQ(Qbd.RequestBodies().size(), requests);   // a reuse sends nothing
    EXPECT_TRUE(Notes().last().startsWith(QStringLiteral("Lists: reused from this batch (age ")));

    // Not while posting does not ask for reuse, nor for another client.
    ClientListsState().ListsReuseInPosting = false;
    EXPECT_FALSE(ReuseBatchLists());
    ClientListsState().ListsReuseInPosting = true;
    ClientListsState().ListsClientID = QStringLiteral("42");
    EXPECT_FALSE(ReuseBatchLists());
    ClientListsState().ListsClientID = QStringLiteral("41");

    // A vendor added during the batch: the next statement reads again.
    NoteListAdded(QStringLiteral("a vendor"));
    EXPECT_FALSE(ReuseBatchLists());
    bRulesClick();
    EXPECT_TRUE(ReuseBatchLists());
}

} // namespace
