/*
 * Builds the program's data tables: it creates each one, declares its fields and sets its indexes,
 * lookups, filters and client links. The constructor works in a fixed order: server tables first,
 * then the in-memory tables, whose batch moves take pointers to the rule tables, then the table
 * events. Small helpers hold the layouts that several tables share, so a column changed in a
 * helper changes in each table that uses it. The first module made registers itself in the global
 * DataModule1, which the bridge's workstation source reads, and its destructor takes both back.
 * Server tables are left closed here, while the work tables are opened as the last step of their
 * setup.
 */
#include "uData.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "migration/uLegacyDb.h"
#include "uStatementTable.h"

#include "platform/uMemTable.h"

#include <initializer_list>

// Set by the constructor when it is null and cleared by the destructor of that same instance, so a
// second module never replaces the first.
TDataModule1 *DataModule1 = nullptr;

// These lists are globals, not members, so freeing the module does not empty them.
QStringList PendingPartUids;
QStringList RunningPartUids;
QStringList PartAccountChoices;

namespace {

// Makes a server table without fields; the caller declares them next. Name and resource go through
// fromLatin1, so they must be plain Latin-1 literals.
TTVBridgeTable *ServerTable(QObject *owner, const char *name, const char *resource)
{
    auto *table = new TTVBridgeTable(owner);
    table->setObjectName(QString::fromLatin1(name));
    table->SetResource(QString::fromLatin1(resource));
    return table;
}

// The in-memory counterpart of ServerTable: no resource, and not usable until CreateDataSet is
// called on it at the end of CreateWorkTables.
TMemTable *WorkTable(QObject *owner, const char *name)
{
    auto *table = new TMemTable(owner);
    table->setObjectName(QString::fromLatin1(name));
    return table;
}

// One field as a table declares it, in this order: name, type, size, required, and the value a new
// row starts with (none when invalid).
struct TFieldSpec
{
    // Entries are filled by position and the tail may be left out: {"ID", ftInteger} gives size 0,
    // not required and no default.
    const char *Name;
    TFieldType Type;
    int Size = 0;
    bool Required = false;
    // To give a default, Size and Required must be written out before it. {"QBO_ENABLED",
    // ftBoolean, 0, false, false} reads as size 0, not required, default false; with only the
    // first false it would have no default at all.
    QVariant Default = {};
};

// Appends the fields in list order after those the table already has, so it can be called twice on
// one table with another kind of field added in between, as the posting log does.
void AddFields(TMemTable &t, std::initializer_list<TFieldSpec> fields)
{
    for (const TFieldSpec &f : fields) {
        // The reference is used at once and dropped before the next AddField, so it does not
        // matter whether adding a field moves the earlier definitions.
        TFieldDef &def = t.AddField(QString::fromLatin1(f.Name), f.Type, f.Size, f.Required);
        // Tests whether a default was given, not whether it is true: a QVariant holding false is
        // valid, so a default of false is stored as well.
        if (f.Default.isValid())
            def.DefaultValue = f.Default;
    }
}

// Fields of the three keyword-rule tables. party: VENDOR_ACCOUNT or CUSTOMER_ACCOUNT; flag: its
// no-party flag; journal: the table has RULE_TYPE.
void AddRuleFields(TMemTable &t, bool journal, const char *party, const char *flag)
{
    // ID and CLIENT_ID are integers, matching the ID of the clients table that LinkToClients joins
    // on.
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    t.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    t.AddField(QStringLiteral("WORD"), ftString, 80);
    t.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    // RULE_TYPE goes between ACCOUNT and the party column, so the later columns stand one place
    // further on in the journal table than in the other two.
    if (journal)
        t.AddField(QStringLiteral("RULE_TYPE"), ftString, 50);
    t.AddField(QString::fromLatin1(party), ftString, 80);
    t.AddField(QString::fromLatin1(flag), ftBoolean);
    // The SRC_ columns exist only in the three linked rule tables; neither Table_All_Rules nor the
    // in-memory copies declare them.
    t.AddField(QStringLiteral("SRC_WORKSTATION"), ftString, 64);
    t.AddField(QStringLiteral("SRC_USER"), ftString, 64);
    t.AddField(QStringLiteral("SRC_AT"), ftDateTime);
}

// A detail of the clients table: it shows the current client's rows.
void LinkToClients(TMemTable &detail, TMemTable *clients)
{
    // The index and the detail field are both CLIENT_ID, matched with the master's ID: with the
    // clients table on the row with ID 7, the detail shows the rows whose CLIENT_ID is 7.
    detail.SetIndexFieldNames(QStringLiteral("CLIENT_ID"));
    detail.SetMasterFields(QStringLiteral("ID"));
    detail.SetDetailFields(QStringLiteral("CLIENT_ID"));
    // The detail now points at the clients table, which must therefore exist before this call; the
    // destructor cuts the link again.
    detail.SetMasterSource(clients);
}

// Shared by the filtered and the unfiltered send queue, so both read the same columns. clients is
// used only when withClientName is true.
void AddSendQueueFields(TMemTable &t, TMemTable *clients, bool withClientName)
{
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("REGISTRATION_ID"), ftString, 20, true);
    t.AddField(QStringLiteral("DATE_TIME"), ftDateTime);
    // Text here, while the rule tables and the posting log declare CLIENT_ID as an integer, so a
    // value carried between them changes type.
    t.AddField(QStringLiteral("CLIENT_ID"), ftString, 20, true);
    t.AddField(QStringLiteral("PDF_FILE"), ftString, 256);
    t.AddField(QStringLiteral("SENT"), ftBoolean);
    // A lookup has no value of its own in the queue: it finds the clients row whose ID equals this
    // row's CLIENT_ID and shows its CLIENT_NAME.
    if (withClientName)
        t.AddLookupField(QStringLiteral("CLIENT_NAME"), ftString, 50, QStringLiteral("CLIENT_ID"), clients,
                         QStringLiteral("ID"), QStringLiteral("CLIENT_NAME"));
    t.AddField(QStringLiteral("RECEIVED"), ftBoolean);
    t.AddField(QStringLiteral("UNIQUE_ID"), ftString, 250);
    t.AddField(QStringLiteral("ACCOUNT_NAME"), ftString, 250);
    t.AddField(QStringLiteral("WORKSTATION"), ftString, 50);
    t.AddField(QStringLiteral("CREDITCARD"), ftBoolean);
}

// Chooses between the three column layouts of AddTaskFields; the server filter of each table is
// set separately by its creator.
enum class TTaskView { Queue, Completed, Tasks };

// Declares one TASKS layout with small differences per view. Queue has PAYEE_PAYER after VERSION
// and ends with the total; Completed is the same with ACCOUNTS_NOTE before the total; Tasks has
// PAYEE_PAYER last and no total.
void AddTaskFields(TMemTable &t, TTaskView view)
{
    t.AddField(QStringLiteral("ID"), ftInteger, 0, true);
    t.AddField(QStringLiteral("PARTNER_ID"), ftString, 25);
    t.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    t.AddField(QStringLiteral("TRANSACTION_ID"), ftInteger);
    t.AddField(QStringLiteral("FILE_RECEIVED"), ftTimeStamp);
    t.AddField(QStringLiteral("FILE_CONVERTED"), ftTimeStamp);
    t.AddField(QStringLiteral("PARTNER_RECEIVED_FILE"), ftTimeStamp);
    t.AddField(QStringLiteral("TRANSACTIONS"), ftSmallint);
    // This column also carries the posting claim: the claim keeper reads its text back to see
    // whether the row still names this run.
    t.AddField(QStringLiteral("TRANSACTIONS_LOG"), ftMemo);
    t.AddField(QStringLiteral("UNIQUE_ID"), ftString, 250);
    t.AddField(QStringLiteral("SEND2SERVER_ID"), ftInteger);
    t.AddField(QStringLiteral("SUMMARY"), ftMemo);
    t.AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
    t.AddField(QStringLiteral("TRANSACTIONS_DATED_FROM"), ftString, 10);
    t.AddField(QStringLiteral("TRANSACTIONS_DATED_TO"), ftString, 10);
    t.AddField(QStringLiteral("ENTRIES_FOUND"), ftSmallint);
    t.AddField(QStringLiteral("CREDITS"), ftSmallint);
    t.AddField(QStringLiteral("DEBITS"), ftSmallint);
    t.AddField(QStringLiteral("STARTING_BALANCE"), ftBCD);
    t.AddField(QStringLiteral("ENDING_BALANCE"), ftBCD);
    t.AddField(QStringLiteral("CREDITS_TOTAL"), ftBCD);
    t.AddField(QStringLiteral("DEBITS_TOTAL"), ftBCD);
    t.AddField(QStringLiteral("QB_ACCOUNT"), ftString, 250);
    t.AddField(QStringLiteral("DELETE_REQUEST"), ftSmallint);
    t.AddField(QStringLiteral("ACCOUNT_NAME"), ftString, 250);
    t.AddField(QStringLiteral("WORKSTATION"), ftSmallint);
    t.AddField(QStringLiteral("QUEUE"), ftSmallint);
    // STARTED and COMPLETED are required text, not timestamps like FILE_RECEIVED, so a row needs a
    // value in both.
    t.AddField(QStringLiteral("STARTED"), ftString, 15, true);
    t.AddField(QStringLiteral("COMPLETED"), ftString, 15, true);
    t.AddField(QStringLiteral("CREDITCARD"), ftSmallint);
    t.AddField(QStringLiteral("CSV"), ftSmallint);
    t.AddField(QStringLiteral("CONFIG_FILE"), ftString, 255);
    t.AddField(QStringLiteral("CONFIG_PROFILE"), ftString, 255);
    // The 0 is the size, written only so that the next argument can mark the field as required.
    t.AddField(QStringLiteral("SCANNED_DOC"), ftSmallint, 0, true);
    t.AddField(QStringLiteral("CLIENT_ID_NAME"), ftString, 250);
    t.AddField(QStringLiteral("CHECKS"), ftSmallint);
    t.AddField(QStringLiteral("VERSION"), ftSmallint);
    // The unread-tasks view has the payee column last.
    if (view != TTaskView::Tasks)
        t.AddField(QStringLiteral("PAYEE_PAYER"), ftWideString, 80);
    t.AddField(QStringLiteral("CATEGORY"), ftWideString, 128);
    t.AddField(QStringLiteral("SUBCATEGORY"), ftWideString, 128);
    t.AddField(QStringLiteral("BANK"), ftWideString, 128);
    t.AddField(QStringLiteral("ACCOUNT_HOLDER"), ftWideString, 256);
    t.AddField(QStringLiteral("ACCOUNT_ADDRESS"), ftWideString, 256);
    t.AddField(QStringLiteral("ACCOUNT_NUMBER"), ftWideString, 50);
    t.AddField(QStringLiteral("ACCOUNT_TYPE"), ftWideString, 128);
    t.AddField(QStringLiteral("STATEMENT_FROM"), ftWideString, 12);
    t.AddField(QStringLiteral("STATEMENT_TO"), ftWideString, 12);
    t.AddField(QStringLiteral("CALCULATED_DEBITS"), ftWideString, 25);
    t.AddField(QStringLiteral("CALCULATED_CREDITS"), ftWideString, 25);
    t.AddField(QStringLiteral("VALIDATION"), ftWideString, 10);
    t.AddField(QStringLiteral("FILENAME"), ftWideString, 256);
    t.AddField(QStringLiteral("PDF_PAGES"), ftSmallint);
    t.AddField(QStringLiteral("PDF_SIZE"), ftWideString, 7);
    t.AddField(QStringLiteral("PROCESSING_TIME"), ftWideString, 20);
    t.AddField(QStringLiteral("BIZ_INDUSTRY"), ftWideString, 256);
    t.AddField(QStringLiteral("BIZ_TYPE"), ftWideString, 20);
    t.AddField(QStringLiteral("VALIDATION_SUMMARY"), ftWideString, 256);
    // Only Completed has this column, so code that works on whichever task table it is given
    // cannot count on finding it.
    if (view == TTaskView::Completed)
        t.AddField(QStringLiteral("ACCOUNTS_NOTE"), ftWideString, 400);
    // The else covers Queue and Completed. TOTAL_TRANSACTIONS adds up the TRANSACTIONS column over
    // rows: counts of 12 and 30 give 42.
    if (view == TTaskView::Tasks)
        t.AddField(QStringLiteral("PAYEE_PAYER"), ftWideString, 80);
    else
        t.AddAggregateField(QStringLiteral("TOTAL_TRANSACTIONS"), QStringLiteral("SUM(TRANSACTIONS)"));
}

// Deposits, checks and withdrawals: `Order` numbers the lines as they come.
void AddLineFields(TMemTable &t)
{
    // Date and both amounts are text; of the money columns only Total is numeric, and it is the
    // one the tables' sums are built on.
    t.AddField(QStringLiteral("Date"), ftString, 20);
    t.AddField(QStringLiteral("Description"), ftString, 255);
    t.AddField(QStringLiteral("Amount1"), ftString, 20);
    t.AddField(QStringLiteral("Amount2"), ftString, 20);
    t.AddField(QStringLiteral("Total"), ftCurrency);
    // Numbered by the table itself, so the order in which lines arrived can still be told although
    // the tables are indexed by other columns.
    t.AddField(QStringLiteral("Order"), ftAutoInc);
}

// One layout for the four QuickBooks lists, so code that fills or searches one can work on
// another. The index on Account_Name keeps them in name order.
void AddListFields(TMemTable &t)
{
    t.AddField(QStringLiteral("Account_Name"), ftString, 80);
    t.AddField(QStringLiteral("Account_Type"), ftString, 50);
    t.SetIndexFieldNames(QStringLiteral("Account_Name"));
}

} // namespace

// Appends to what the destination already holds and never clears it.
int TBatchMove::Execute()
{
    // Both pointers are null until CreateWorkTables fills them in; a move that is not set up
    // throws here, before either table is touched.
    if (!Source || !Destination)
        throw EDatabaseError(QStringLiteral("The batch move has no source or destination."));
    return Destination->AppendRowsFrom(*Source);
}

// FLegacy is made in the initialiser list, so Legacy() has an object to return before the first
// table exists.
TDataModule1::TDataModule1(QObject *owner) : QObject(owner), FLegacy(std::make_unique<TLegacyDatabases>())
{
    setObjectName(QStringLiteral("DataModule1"));
    // Only the first module becomes the global one. Another made while it lives still gets its own
    // tables, but the global keeps pointing at the first.
    if (!DataModule1)
        DataModule1 = this;
    // This must come before CreateWorkTables, which copies the rule table pointers into the batch
    // moves; called the other way round, it would copy pointers not yet set. The events come last,
    // when both sets of tables exist.
    CreateServerTables();
    CreateWorkTables();
    AttachTableEvents();
    // The function reads the global each time it is called instead of capturing this. It therefore
    // returns the workstation number as it is at that moment, also when it is set long after
    // construction, and an empty string when there is no module.
    SetBridgeWorkstationSource([] { return DataModule1 ? DataModule1->Workstation : QString(); });
}

// QObject deletes its children only after this body has run, so the tables are still alive while
// their links are cut below.
TDataModule1::~TDataModule1()
{
    // The older database's components go first (their members close last to first).
    FLegacy.reset();
    // A module that is not the registered one must leave the global and the workstation source
    // alone, as they belong to the instance still in use.
    if (DataModule1 == this) {
        DataModule1 = nullptr;
        SetBridgeWorkstationSource(nullptr);
    }
    // Details first, so no table outlives a master it still points at.
    for (TMemTable *detail : {static_cast<TMemTable *>(Table_Rules), static_cast<TMemTable *>(Table_Deposit_Rules),
                              static_cast<TMemTable *>(Table_Debit_Rules)})
        detail->SetMasterSource(nullptr);
}

// The clients table has to be made before the rule tables, the send queue and the posting log,
// because each of those is given its pointer for a link or a lookup.
void TDataModule1::CreateServerTables()
{
    // 1. The firm's identity: local only.
    Table_Identification = ServerTable(this, "Table_Identification", "");
    // Registration_ID and Name are the only required fields of this row.
    AddFields(*Table_Identification, {
        {"ID", ftInteger},
        {"Date_Time", ftDateTime},
        {"Registration_ID", ftString, 20, true},
        {"Name", ftString, 50, true},
        {"Address", ftString, 50},
        {"City", ftString, 30},
        {"State", ftString, 2},
        {"Country", ftString, 20},
        {"Phone", ftString, 20},
        {"Contact_Name", ftString, 50},
        {"eMail", ftString, 80},
        {"ZIP", ftString, 10},
    });

    // 2. The clients.
    Table_Quickbooks = ServerTable(this, "Table_Quickbooks", "TV_QUICKBOOKS");
    // The links and lookups below refer to ID and CLIENT_NAME by text, so renaming either one here
    // means changing those strings too; the compiler does not notice a mismatch.
    AddFields(*Table_Quickbooks, {
        {"ID", ftInteger},
        {"DATE_TIME", ftDateTime},
        {"CLIENT_NAME", ftString, 50},
        {"QB_FILE_NAME", ftString, 50},
        {"QB_FILE_PATH", ftString, 256},
        {"GENERAL_JOURNAL", ftBoolean},
        {"DEFAULT_DEPOSIT_ACCOUNT", ftString, 80},
        {"USE_DEFAULT_DEPOSIT_ACCOUNT", ftBoolean},
        {"USE_QBO", ftBoolean},
        {"QBO_REALMID", ftString, 50},
        {"QBO_REFRESHTOKEN", ftMemo},
        {"QBO_ACCESSTOKEN", ftMemo},
        {"QBO_TOKENEXPIRESAT", ftDateTime},
        {"QBO_CONNECTEDAT", ftDateTime},
        {"DKM_CLIENT_ID", ftString, 64},
        {"DKM_CLIENT_NAME", ftString, 120},
    });

    // 3. Keyword rules: details of the clients table.
    Table_Rules = ServerTable(this, "Table_Rules", "TV_RULES");
    // The journal rules get RULE_TYPE and the vendor pair; the deposit rules below get the
    // customer pair instead, and the debit rules the vendor pair without a type.
    AddRuleFields(*Table_Rules, true, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC");
    // Moving the current row of Table_Quickbooks changes which rules this table shows, so code
    // that walks through the clients moves the rule tables along.
    LinkToClients(*Table_Rules, Table_Quickbooks);
    Table_Deposit_Rules = ServerTable(this, "Table_Deposit_Rules", "TV_DEPOSIT_RULES");
    AddRuleFields(*Table_Deposit_Rules, false, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC");
    LinkToClients(*Table_Deposit_Rules, Table_Quickbooks);
    Table_Debit_Rules = ServerTable(this, "Table_Debit_Rules", "TV_DEBIT_RULES");
    AddRuleFields(*Table_Debit_Rules, false, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC");
    LinkToClients(*Table_Debit_Rules, Table_Quickbooks);

    Table_All_Rules = ServerTable(this, "Table_All_Rules", "TV_RULES");
    // Reads the same resource as Table_Rules but is not linked to the clients table, so it is not
    // narrowed to the current client.
    AddFields(*Table_All_Rules, {
        {"ID", ftInteger},
        {"CLIENT_ID", ftInteger},
        {"RULE_NAME", ftString, 80},
        {"WORD", ftString, 80},
        {"ACCOUNT", ftString, 80},
        {"RULE_TYPE", ftString, 50},
        {"VENDOR_ACCOUNT", ftString, 80},
        {"EMPTY_VENDOR_ACC", ftBoolean},
    });

    // 4. The send queue: unsent rows, and every row. The start-up opens both with the server
    // filter "ws" and the workstation.
    Table_Send2Server = ServerTable(this, "Table_Send2Server", "TV_SEND_QUEUE");
    AddSendQueueFields(*Table_Send2Server, Table_Quickbooks, true);
    // A filter on the table's own rows, unlike SetFilterName, which names a filter of the server.
    // The text is set first and SetFiltered then turns it on.
    Table_Send2Server->SetFilter(QStringLiteral("Sent=False"));
    Table_Send2Server->SetFiltered(true);
    Table_Send2Server_NoFilter = ServerTable(this, "Table_Send2Server_NoFilter", "TV_SEND_QUEUE");
    // Passing false leaves out the CLIENT_NAME lookup, so code that needs the name has to take it
    // from the filtered table or from the clients.
    AddSendQueueFields(*Table_Send2Server_NoFilter, Table_Quickbooks, false);

    // 5. The posting log.
    Table_Transaction_Log = ServerTable(this, "Table_Transaction_Log", "TV_TRANSACTION_LOG");
    {
        TTVBridgeTable &t = *Table_Transaction_Log;
        // The fields are declared in two parts so that the lookup below becomes the fifth column,
        // ahead of ACCOUNT and WORKSTATION.
        AddFields(t, {
            {"ID", ftInteger},
            {"CLIENT_ID", ftInteger},
            {"DATETIME", ftDateTime},
            {"TOTAL_TRANSACTIONS", ftInteger},
        });
        t.AddLookupField(QStringLiteral("CLIENT_NAME"), ftString, 80, QStringLiteral("CLIENT_ID"), Table_Quickbooks,
                         QStringLiteral("ID"), QStringLiteral("CLIENT_NAME"));
        AddFields(t, {
            {"ACCOUNT", ftString, 80},
            {"WORKSTATION", ftString, 50},
        });
    }

    // 6. Users.
    Table_USers = ServerTable(this, "Table_USers", "TV_USERS");
    AddFields(*Table_USers, {
        {"ID", ftInteger},
        {"USERNAME", ftString, 80},
        {"WORKSTATION", ftString, 50},
        {"IS_ADMIN", ftBoolean},
    });
    // Keeps the users in name order, whatever order their rows arrive in.
    Table_USers->SetIndexFieldNames(QStringLiteral("USERNAME"));

    // 7. Settings.
    Table_Settings = ServerTable(this, "Table_Settings", "TV_SETTINGS");
    // Three switches start as false in a new row and DKM_USEUSERSUBFOLDER starts as true.
    // AUTO_PILOT and QBO_USETESTENVIRONMENT have no default, so code reading them must allow for a
    // row where they were never set.
    AddFields(*Table_Settings, {
        {"ID", ftInteger},
        {"INCOME_ACCOUNT", ftString, 80},
        {"EXPENSE_ACCOUNT", ftString, 80},
        {"VENDOR_NAME", ftString, 80},
        {"CUSTOMER_NAME", ftString, 80},
        {"AUTO_PILOT", ftBoolean},
        {"MINUTES_PER_TX", ftFloat},
        {"HOURLY_RATE", ftFloat},
        {"INCOME_ACCOUNT_TYPE", ftString, 40},
        {"EXPENSE_ACCOUNT_TYPE", ftString, 40},
        {"QBO_CLIENTID", ftString, 120},
        {"QBO_CLIENTSECRET", ftString, 120},
        {"QBO_USETESTENVIRONMENT", ftBoolean},
        {"QBO_PRODUCTIONREDIRECTURL", ftString, 255},
        {"QBO_ENABLED", ftBoolean, 0, false, false},
        {"QBO_ENABLEDSET", ftBoolean, 0, false, false},
        {"DKM_APIKEY", ftMemo},
        {"DKM_DOWNLOADPATH", ftMemo},
        {"DKM_ENABLED", ftBoolean, 0, false, false},
        {"DKM_USEUSERSUBFOLDER", ftBoolean, 0, false, true},
    });

    // 8. Tasks: three views of the statements. The start-up switches the filters to the
    // workstation's ("queuews", "unconvertedws") before opening them.
    Table_Queue = ServerTable(this, "Table_Queue", "TASKS");
    AddTaskFields(*Table_Queue, TTaskView::Queue);
    // Table_Completed gets the same server filter, so the two differ in their columns, their index
    // and their current row, not in the rows they ask for.
    Table_Queue->SetFilterName(QStringLiteral("queue"));
    Table_Queue->SetIndexFieldNames(QStringLiteral("ID"));
    Table_Completed = ServerTable(this, "Table_Completed", "TASKS");
    AddTaskFields(*Table_Completed, TTaskView::Completed);
    // No index is set on this table, unlike the other two, so its rows need not stand in the same
    // order as in Table_Queue.
    Table_Completed->SetFilterName(QStringLiteral("queue"));
    Table_Tasks = ServerTable(this, "Table_Tasks", "TASKS");
    AddTaskFields(*Table_Tasks, TTaskView::Tasks);
    Table_Tasks->SetFilterName(QStringLiteral("unconverted"));
    Table_Tasks->SetIndexFieldNames(QStringLiteral("ID"));

    // 9. Messages.
    for (TTVBridgeTable **slot : {&Table_Messages, &Table_Messages_New}) {
        *slot = ServerTable(this, slot == &Table_Messages ? "Table_Messages" : "Table_Messages_New", "MESSAGES");
        // slot is the address of the member itself, so the loop fills both members and picks the
        // object name by comparing addresses. Both tables thus share one layout.
        AddFields(**slot, {
            {"ID", ftInteger, 0, true},
            {"DATE-TIME", ftTimeStamp},
            {"READ", ftSmallint},
            {"MESSAGE", ftMemo},
            {"TITLE", ftString, 254},
        });
    }
    // Only this table is filtered; Table_Messages keeps asking for the whole resource.
    Table_Messages_New->SetFilterName(QStringLiteral("read1"));

    // 10. The published version.
    Table_Version = ServerTable(this, "Table_Version", "VERSION");
    AddFields(*Table_Version, {
        {"ID", ftInteger, 0, true},
        {"VERSION", ftSingle},
    });

    // 11. The log of starts (appended to without loading).
    Table_Partners_Log = ServerTable(this, "Table_Partners_Log", "PARTNERS_LOG");
    AddFields(*Table_Partners_Log, {
        {"ID", ftInteger, 0, true},
        {"REGISTRATION_ID", ftString, 20},
        {"NAME", ftString, 50},
        {"LAST_LOGIN", ftTimeStamp},
        {"CURRENT_VERSION", ftString, 20},
        {"LAST_LOGIN_USER", ftString, 30},
        {"LAST_LOGIN_WORKSTATION", ftString, 20},
        {"LAST_IP", ftString, 20},
    });

    // 12. Tables whose rows the program does not read.
    Transaction_History = ServerTable(this, "Transaction_History", "TV_TRANSACTION_HISTORY");
    // The CSV_ columns are text, dates and amounts included, so a caller must convert them before
    // calculating or sorting by value.
    AddFields(*Transaction_History, {
        {"ID", ftInteger},
        {"TRANSACTION_ID", ftInteger},
        {"DATE_TIME", ftDateTime},
        {"CSV_DATE", ftString, 20},
        {"CSV_PAYEE", ftString, 120},
        {"CSV_AMOUNT", ftString, 20},
        {"CSV_MEMO", ftString, 20},
        {"CSV_NUMBER", ftString, 10},
    });
    Table_History = ServerTable(this, "Table_History", "TV_HISTORY");
    AddFields(*Table_History, {
        {"ID", ftInteger},
        {"REGISTRATION_ID", ftString, 20},
        {"DATE_TIME", ftDateTime},
    });
    Table_Transactions = ServerTable(this, "Table_Transactions", "TV_TRANSACTIONS");
    AddFields(*Table_Transactions, {
        {"ID", ftInteger},
        {"REGISTRATION_ID", ftString, 20},
        {"QUICKBOOKS_ID", ftInteger},
        {"TRANSACTIONS", ftSmallint},
        {"DATE_TIME", ftDateTime},
    });
}

// Defines each table completely first and opens them together at the end. It relies on
// CreateServerTables having run, for the batch moves.
void TDataModule1::CreateWorkTables()
{
    // 13. The statement's lines.
    Table_Client_Transactions = WorkTable(this, "Table_Client_Transactions");
    DefineStatementLines(*Table_Client_Transactions);

    // 14. Deposits, checks and withdrawals.
    const struct
    {
        // Points at the member to fill, so one loop can create the three tables and store each in
        // its own member.
        TMemTable **Slot;
        const char *Name;
        const char *Aggregate;
        const char *Index;
    } lines[] = {
        {&Table_Client_Deposits, "Table_Client_Deposits", "Total_Deposits", "Date;Description"},
        {&Table_Client_Checks, "Table_Client_Checks", "Total_Checks", "Description"},
        {&Table_Client_Withdraws, "Table_Client_Withdraws", "Total_Withdraws", "Date;Description"},
    };
    for (const auto &l : lines) {
        *l.Slot = WorkTable(this, l.Name);
        // Taken only after the slot has been filled; before that the member holds no table.
        TMemTable &t = **l.Slot;
        AddLineFields(t);
        // The sum has a different name in each table but the same expression: lines with a Total
        // of 10.00 and 25.50 give 35.50. Code shared by the three tables must be told which name
        // to ask for.
        t.AddAggregateField(QString::fromLatin1(l.Aggregate), QStringLiteral("SUM(Total)"));
        // Checks are ordered by description alone, the other two by date and then by description
        // within a date.
        t.SetIndexFieldNames(QString::fromLatin1(l.Index));
        // Runs before a row is posted and receives the table as its argument. It captures nothing,
        // so it holds no pointer to the module or to the loop's variables, which are gone by the
        // time it is called.
        t.BeforePost = [](TMemTable &table) { ApplyWorkDatePostRule(table); };
    }

    // 15. QuickBooks lists of the open client.
    for (const auto &[slot, name] : {std::pair{&Table_ChartofAccounts, "Table_ChartofAccounts"},
                                     std::pair{&Table_Vendors, "Table_Vendors"},
                                     std::pair{&Table_Deposit_Accounts, "Table_Deposit_Accounts"},
                                     std::pair{&Table_Customers, "Table_Customers"}}) {
        *slot = WorkTable(this, name);
        AddListFields(**slot);
    }

    // 16. In-memory copies of the current client's keyword rules.
    const auto addMemRules = [this](const char *name, bool journal, const char *party, const char *flag) {
        // Similar to AddRuleFields, but the type column is called TYPE here and the SRC_ columns
        // are left out. It returns the table so that the caller can store it in its member.
        TMemTable *t = WorkTable(this, name);
        t->AddField(QStringLiteral("ID"), ftInteger);
        t->AddField(QStringLiteral("CLIENT_ID"), ftInteger);
        t->AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        t->AddField(QStringLiteral("WORD"), ftString, 80);
        t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
        if (journal)
            t->AddField(QStringLiteral("TYPE"), ftString, 50);
        t->AddField(QString::fromLatin1(party), ftString, 80);
        // A new row starts with its no-party flag set, which the server tables do not do, so code
        // adding a rule with a vendor or customer must clear the flag itself.
        t->AddField(QString::fromLatin1(flag), ftBoolean).DefaultValue = true;
        t->SetIndexFieldNames(QStringLiteral("CLIENT_ID"));
        return t;
    };
    Table_Rules_Mem = addMemRules("Table_Rules_Mem", true, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC");
    Table_Debit_Rules_Mem = addMemRules("Table_Debit_Rules_Mem", false, "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC");
    Table_Deposit_Rules_Mem = addMemRules("Table_Deposit_Rules_Mem", false, "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC");

    // The order is source, then destination. Only the pointers are stored, so nothing is copied
    // until Execute is called, and it then copies the rows the source shows at that time.
    BatchMove_Table_Rules = {Table_Rules, Table_Rules_Mem};
    BatchMove_Table_Debit_Rules = {Table_Debit_Rules, Table_Debit_Rules_Mem};
    BatchMove_Table_Deposit_Rules = {Table_Deposit_Rules, Table_Deposit_Rules_Mem};

    // Opening comes last, once the fields, sums, indexes and post hooks are in place. A new work
    // table has to be added to this list, or it stays closed.
    for (TMemTable *t : {Table_Client_Transactions, Table_Client_Deposits, Table_Client_Checks,
                         Table_Client_Withdraws, Table_ChartofAccounts, Table_Vendors, Table_Deposit_Accounts,
                         Table_Customers, Table_Rules_Mem, Table_Debit_Rules_Mem, Table_Deposit_Rules_Mem})
        t->CreateDataSet();
}

// When a module already exists it is returned as it is and owner is ignored, so repeated calls are
// harmless but cannot change its parent.
TDataModule1 *CreateDataModule1(QObject *owner)
{
    // The result of new is not kept because the constructor stores it in DataModule1.
    if (!DataModule1)
        new TDataModule1(owner);
    return DataModule1;
}

void FreeDataModule1()
{
    // The destructor sets the global back to null, so a second call deletes a null pointer, which
    // does nothing, and CreateDataModule1 can make a new module afterwards. Pointers to the old
    // module's tables must not be used after this.
    delete DataModule1;
}

void TDataModule1::OpenLegacyABS(const QString &folder)
{
    // FLegacy is set from construction until the destructor resets it, so neither of these two
    // methods needs a null check.
    FLegacy->OpenLegacyABS(folder);
}

void TDataModule1::CloseLegacyABS()
{
    FLegacy->CloseLegacyABS();
}
