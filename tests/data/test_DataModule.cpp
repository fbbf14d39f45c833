// The data module's tables: the seeded demo firm of the cloud stand-in opens into them in the
// start-up's order, and the links, lookups, local filters and aggregates behave as the screens
// expect. The work tables need no service.
#include "uData.h"

#include "uBridgeClient.h"
#include "uBridgeTable.h"

#include "DemoFirm.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Counts the entries the test route lists for data calls. The route itself lies outside /v1/data/,
// so asking does not raise the count. A reply that is not a JSON array counts as 0.
int LoggedDataRequests()
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/*")).toUtf8())
        .array()
        .size();
}

// Reads from the row the table stands on, so the answer changes with First, Next and Locate.
QString Text(TMemTable *t, const char *field) { return t->FieldByName(QString::fromLatin1(field)).AsString(); }

// One cloud process serves the whole suite, while each test gets a new data module. Rows that a
// test posts therefore outlive its module, and the test has to delete them itself.
class DemoFirmTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm);
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // The bridge is pointed at the demo firm before the module exists. If that fails fatally,
        // SetUp returns here and GoogleTest skips the test body, so Module is not used while null.
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        Module = std::make_unique<TDataModule1>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the module and its tables go first, then the bridge settings
        // they work with.
        Module.reset();
        ResetBridgeForTests();
    }

    // The core tables in the start-up's order, then this workstation's views.
    void OpenTables()
    {
        // The order matters. Clients open before the rules that follow the current client, and
        // filter names and arguments are set before Open because the load request carries them.
        TDataModule1 &dm = *Module;
        dm.Table_Version->Open();
        dm.Table_Settings->Open();
        dm.Table_Quickbooks->Open();
        dm.Table_Quickbooks->SetIndexFieldNames(QStringLiteral("Client_Name"));
        dm.Table_Transactions->Open();
        dm.Table_Rules->Open();
        dm.Table_Transaction_Log->SetFilterName(QStringLiteral("since"));
        // In 2024 this gives "2024-01-01", so the load starts at the current year.
        dm.Table_Transaction_Log->SetFilterArg(QStringLiteral("%1-01-01").arg(QDate::currentDate().year()));
        dm.Table_Transaction_Log->Open();
        // Has to come after Table_Rules is open, since it is filled from those rows without a
        // request of its own. It then counts the whole firm's six rules while Table_Rules shows
        // two for the current client.
        dm.Table_All_Rules->AdoptRows(dm.Table_Rules);
        dm.Table_USers->Open();
        dm.Table_Deposit_Rules->Open();
        dm.Table_Debit_Rules->Open();

        // Set before the loops below, which hand it to the five workstation views as their filter
        // argument.
        dm.Workstation = QStringLiteral("1");
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed})
            t->SetFilterName(QStringLiteral("queuews"));
        dm.Table_Tasks->SetFilterName(QStringLiteral("unconvertedws"));
        for (TTVBridgeTable *t : {dm.Table_Send2Server, dm.Table_Send2Server_NoFilter})
            t->SetFilterName(QStringLiteral("ws"));
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed, dm.Table_Tasks, dm.Table_Send2Server,
                                  dm.Table_Send2Server_NoFilter}) {
            t->SetFilterArg(dm.Workstation);
            t->Open();
        }
        dm.Table_Messages->Open();
        dm.Table_Messages_New->Open();
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
};

} // namespace

TEST_F(DemoFirmTest, TheSeededFirmOpensIntoTheCoreTables)
{
    // SetUp does no more than construct the module, so this shows that construction also sets the
    // global pointer.
    EXPECT_EQ(DataModule1, Module.get());
    ASSERT_NO_THROW(OpenTables());
    TDataModule1 &dm = *Module;

    EXPECT_EQ(dm.Table_Version->RecordCount(), 1);
    EXPECT_GT(dm.Table_Version->FieldByName(QStringLiteral("VERSION")).AsFloat(), 0.0);
    ASSERT_EQ(dm.Table_Settings->RecordCount(), 1);
    EXPECT_EQ(Text(dm.Table_Settings, "EXPENSE_ACCOUNT"), QStringLiteral("Ask My Accountant"));
    EXPECT_DOUBLE_EQ(dm.Table_Settings->FieldByName(QStringLiteral("MINUTES_PER_TX")).AsFloat(), 1.5);
    EXPECT_TRUE(dm.Table_Settings->FieldByName(QStringLiteral("DKM_USEUSERSUBFOLDER")).AsBoolean());

    // Clients by name; each client's rules follow it without a server call.
    ASSERT_EQ(dm.Table_Quickbooks->RecordCount(), 5);
    // The index on Client_Name set in OpenTables decides which client comes first here and which
    // one Next reaches.
    dm.Table_Quickbooks->First();
    EXPECT_EQ(Text(dm.Table_Quickbooks, "CLIENT_NAME"), QStringLiteral("Blue Fern Cafe"));
    EXPECT_EQ(dm.Table_Rules->LastReader(), TTVBridgeTable::TReader::Fast);
    EXPECT_EQ(dm.Table_Rules->RecordCount(), 2);
    EXPECT_EQ(dm.Table_Deposit_Rules->RecordCount(), 1);
    // Taken after the tables are open. The same count after the move to the next client shows that
    // the rules were picked from rows already loaded.
    const int requests = LoggedDataRequests();
    dm.Table_Quickbooks->Next();
    EXPECT_EQ(Text(dm.Table_Quickbooks, "CLIENT_NAME"), QStringLiteral("Cedar Ridge Dental"));
    dm.Table_Rules->First();
    EXPECT_EQ(dm.Table_Rules->RecordCount(), 2);
    EXPECT_EQ(dm.Table_Rules->FieldByName(QStringLiteral("CLIENT_ID")).AsInteger(),
              dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsInteger());
    EXPECT_EQ(Text(dm.Table_Debit_Rules, "WORD"), QStringLiteral("PG&E"));
    EXPECT_EQ(LoggedDataRequests(), requests);

    EXPECT_EQ(dm.Table_All_Rules->RecordCount(), 6);

    // This year's postings, with the client's name looked up.
    ASSERT_EQ(dm.Table_Transaction_Log->RecordCount(), 2);
    dm.Table_Transaction_Log->First();
    EXPECT_EQ(Text(dm.Table_Transaction_Log, "CLIENT_NAME"), QStringLiteral("Blue Fern Cafe"));
    // Compared in UTC, because the local time of day would depend on the zone of the machine
    // running the test.
    EXPECT_EQ(dm.Table_Transaction_Log->FieldByName(QStringLiteral("DATETIME")).AsDateTime().toUTC().time(),
              QTime(10, 15));

    EXPECT_EQ(dm.Table_USers->RecordCount(), 4);   // this user, frontdesk on 2, payroll and intern on 3
    EXPECT_EQ(dm.Table_Messages->RecordCount(), 3);
    EXPECT_EQ(dm.Table_Messages_New->RecordCount(), 3);   // the demo firm has three messages, all shown
    // The demo firm's three statements that the service has read, on this workstation: a bank
    // statement, an investment statement and the bakery's bank statement.
    ASSERT_EQ(dm.Table_Queue->RecordCount(), 3);
    EXPECT_EQ(Text(dm.Table_Queue, "UNIQUE_ID"), QStringLiteral("DEMO-BLUEFERN-2402"));
    dm.Table_Queue->Next();
    EXPECT_EQ(Text(dm.Table_Queue, "UNIQUE_ID"), QStringLiteral("DEMO-NORTHWIND-BROKERAGE-2403"));
    EXPECT_EQ(Text(dm.Table_Queue, "ACCOUNT_TYPE"), QStringLiteral("Individual Brokerage"));
    dm.Table_Queue->Next();
    EXPECT_EQ(Text(dm.Table_Queue, "UNIQUE_ID"), QStringLiteral("DEMO-HARBORBAKERY-2611"));
}

// The row is written through one table and watched through another. Each table holds its own rows,
// so the watching one needs a Refresh before its count means anything.
TEST_F(DemoFirmTest, ASentQueueRowLeavesOnlyTheUnsentView)
{
    OpenTables();
    TDataModule1 &dm = *Module;
    dm.Table_Quickbooks->First();
    // The first client by name is Blue Fern Cafe. The lookup on the posted row has to turn this ID
    // back into that name.
    const QString client = Text(dm.Table_Quickbooks, "ID");

    TTVBridgeTable &all = *dm.Table_Send2Server_NoFilter;
    all.Append();
    all.FieldByName(QStringLiteral("REGISTRATION_ID")).SetAsString(Firm.value(QStringLiteral("partner")).toString());
    all.FieldByName(QStringLiteral("CLIENT_ID")).SetAsString(client);
    all.FieldByName(QStringLiteral("PDF_FILE")).SetAsString(QStringLiteral("statement.pdf"));
    // Has to equal the filter argument that OpenTables gave both views, or the row would not come
    // back on Refresh.
    all.FieldByName(QStringLiteral("WORKSTATION")).SetAsString(dm.Workstation);
    all.FieldByName(QStringLiteral("SENT")).SetAsBoolean(false);
    all.Post();

    dm.Table_Send2Server->Refresh();
    ASSERT_EQ(dm.Table_Send2Server->RecordCount(), 1);
    EXPECT_EQ(Text(dm.Table_Send2Server, "CLIENT_NAME"), QStringLiteral("Blue Fern Cafe"));

    // The posted row is still current, so this edits it without a search.
    all.Edit();
    all.FieldByName(QStringLiteral("SENT")).SetAsBoolean(true);
    all.Post();
    dm.Table_Send2Server->Refresh();
    EXPECT_EQ(dm.Table_Send2Server->RecordCount(), 0);
    // Reloading from the service shows that the row still exists there and has merely left the
    // unsent view.
    all.Refresh();
    EXPECT_EQ(all.RecordCount(), 1);

    // After the Refresh the appended row is the one row left, and so the current one that gets
    // deleted.
    all.Delete();   // leaves the demo firm as it was
}

TEST(DataModuleTest, WorkTablesAreOpenWithTheirOrderFiltersAndSums)
{
    TDataModule1 dm;
    TMemTable &lines = *dm.Table_Client_Transactions;
    // The module has just been constructed and nothing was opened by hand, so the work tables must
    // open with it.
    ASSERT_TRUE(lines.Active());
    const struct
    {
        const char *Date;
        const char *Description;
        const char *Total;
        // The rows go in as B, Z, A. Sorted by date and then description they stand as A, Z, B, so
        // finding A first cannot come from the order of entry.
        int Order;
    } rows[] = {{"05/02/24", "B", "-10.10", 3}, {"05/01/24", "Z", "25.00", 4}, {"05/01/24", "A", "0.05", 4}};
    for (const auto &r : rows) {
        lines.Append();
        // Checked straight after Append and before anything is set, so the value is the new row's
        // default.
        EXPECT_TRUE(lines.FieldByName(QStringLiteral("Send")).AsBoolean());
        lines.FieldByName(QStringLiteral("Date")).SetAsString(QString::fromLatin1(r.Date));
        lines.FieldByName(QStringLiteral("Description")).SetAsString(QString::fromLatin1(r.Description));
        lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromLatin1(r.Total)));
        lines.FieldByName(QStringLiteral("Order")).SetAsInteger(r.Order);
        lines.Post();
    }
    lines.First();
    EXPECT_EQ(Text(&lines, "Description"), QStringLiteral("A"));   // by date, then description
    // The sum runs over the three rows: -10.10 + 25.00 + 0.05 = 14.95.
    EXPECT_EQ(lines.FieldByName(QStringLiteral("Total_Combined")).AsCurrency(), Currency::FromText(u"14.95"));
    EXPECT_FALSE(lines.Filtered());
    EXPECT_EQ(lines.RecordCount(), 3);
    // The filter comes with the table but starts switched off, so three rows show until this call
    // and two after it.
    lines.SetFiltered(true);
    EXPECT_EQ(lines.RecordCount(), 2);

    TMemTable &withdraws = *dm.Table_Client_Withdraws;
    for (const char *total : {"-1.25", "-2.50"}) {
        withdraws.Append();
        withdraws.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("3/1/2024"));   // a date is required
        withdraws.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromLatin1(total)));
        withdraws.Post();
    }
    EXPECT_EQ(withdraws.FieldByName(QStringLiteral("Total_Withdraws")).AsCurrency(), Currency::FromText(u"-3.75"));
    // The loop never sets Order, so the 2 on the last row comes from the table numbering its own
    // rows.
    withdraws.Last();
    EXPECT_EQ(withdraws.FieldByName(QStringLiteral("Order")).AsInteger(), 2);
    for (TMemTable *t : {dm.Table_Client_Deposits, dm.Table_Client_Checks, dm.Table_ChartofAccounts,
                         dm.Table_Vendors, dm.Table_Deposit_Accounts, dm.Table_Customers, dm.Table_Rules_Mem,
                         dm.Table_Debit_Rules_Mem, dm.Table_Deposit_Rules_Mem})
        EXPECT_TRUE(t->Active()) << t->objectName().toStdString();
    // Tables fed by the service stay closed after construction; the start-up opens them.
    EXPECT_FALSE(dm.Table_Quickbooks->Active());
}

TEST(DataModuleTest, RuleCopiesAndTaskSumsNeedNoService)
{
    ResetBridgeForTests();   // no service: nothing below may call one
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
    TDataModule1 dm;
    // Opens the table without loading from the service, so that LoadFromJson can fill it. Clients
    // go in first because the rules follow the current client.
    dm.Table_Quickbooks->OpenForAppend();
    dm.Table_Quickbooks->LoadFromJson(QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Seven"},{"ID":8,"CLIENT_NAME":"Eight"}])"));
    dm.Table_Rules->OpenForAppend();
    dm.Table_Rules->LoadFromJson(QStringLiteral(
        R"([{"ID":1,"CLIENT_ID":7,"WORD":"A","RULE_TYPE":"J"},{"ID":2,"CLIENT_ID":8,"WORD":"B"},)"
        R"({"ID":3,"CLIENT_ID":7,"WORD":"C","EMPTY_VENDOR_ACC":false}])"));
    dm.Table_Quickbooks->First();
    // Client 7 is current, so rules 1 and 3 show and rule 2 of client 8 does not.
    ASSERT_EQ(dm.Table_Rules->RecordCount(), 2);

    // Copies the rows the source shows, not those it holds, so the result is 2 and not 3.
    EXPECT_EQ(dm.BatchMove_Table_Rules.Execute(), 2);
    TMemTable &copy = *dm.Table_Rules_Mem;
    ASSERT_EQ(copy.RecordCount(), 2);
    ASSERT_TRUE(copy.Locate(QStringLiteral("ID"), 1));
    // Rule 1 came without this field and gets true in the copy. Rule 3 came with an explicit
    // false, which the default must not overwrite.
    EXPECT_TRUE(copy.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());   // the copy's default
    ASSERT_TRUE(copy.Locate(QStringLiteral("ID"), 3));
    EXPECT_FALSE(copy.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).AsBoolean());

    dm.Table_Queue->OpenForAppend();
    // With no rows the sum is null, not zero. After the load it is 3 + 4 = 7.
    EXPECT_TRUE(dm.Table_Queue->FieldByName(QStringLiteral("TOTAL_TRANSACTIONS")).IsNull());
    dm.Table_Queue->LoadFromJson(QStringLiteral(
        R"([{"ID":1,"TRANSACTIONS":3,"STARTED":"","SUMMARY":"first"},{"ID":2,"TRANSACTIONS":4}])"));
    EXPECT_EQ(dm.Table_Queue->LastReader(), TTVBridgeTable::TReader::General);
    EXPECT_EQ(dm.Table_Queue->FieldByName(QStringLiteral("TOTAL_TRANSACTIONS")).AsInteger(), 7);
}
