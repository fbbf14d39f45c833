/*
 * Defines the firm tables as constant data and finds them, their columns and their filters by
 * name. The list is built once, on first use, and does not change afterwards, so the lookups need
 * no lock. They return pointers into that list: callers may keep them but never own them, and a
 * null pointer means the name is unknown.
 */
#include "CloudSchema.h"

namespace cloud {

namespace {

using K = ColumnKind;

// Builds the columns of the three plain rule tables, which differ only in the middle. With
// journal, RULE_TYPE is added; with deposit, the customer pair takes the place of the vendor pair.
// So TV_RULES gets 11 columns, and TV_DEPOSIT_RULES and TV_DEBIT_RULES get 10 each.
std::vector<Column> ruleColumns(bool journal, bool deposit)
{
    std::vector<Column> c{{"CLIENT_ID", K::Integer}, {"RULE_NAME", K::Text}, {"WORD", K::Text},
                          {"ACCOUNT", K::Text}};
    if (journal)
        c.push_back({"RULE_TYPE", K::Text});
    if (deposit) {
        c.push_back({"CUSTOMER_ACCOUNT", K::Text});
        c.push_back({"EMPTY_CUSTOMER_ACC", K::Boolean});
    } else {
        c.push_back({"VENDOR_ACCOUNT", K::Text});
        c.push_back({"EMPTY_VENDOR_ACC", K::Boolean});
    }
    c.push_back({"SRC_WORKSTATION", K::Text});
    c.push_back({"SRC_USER", K::Text});
    c.push_back({"SRC_AT", K::DateTime});
    c.push_back({"SESSION_ID", K::Text});   // the rule-change session that last wrote the row
    return c;
}

std::vector<Resource> buildResources()
{
    std::vector<Resource> r;
    // The initialisers follow the member order of Resource: name, columns, filters, date column.
    // Two empty braces at the end mean that the table answers no filter besides newid and has no
    // date column. The two token columns are Memo because that kind takes text of any length.
    r.push_back({"TV_QUICKBOOKS",
                 {{"DATE_TIME", K::DateTime}, {"CLIENT_NAME", K::Text}, {"QB_FILE_NAME", K::Text},
                  {"QB_FILE_PATH", K::Text}, {"GENERAL_JOURNAL", K::Boolean},
                  {"DEFAULT_DEPOSIT_ACCOUNT", K::Text}, {"USE_DEFAULT_DEPOSIT_ACCOUNT", K::Boolean},
                  {"USE_QBO", K::Boolean}, {"QBO_REALMID", K::Text}, {"QBO_REFRESHTOKEN", K::Memo},
                  {"QBO_ACCESSTOKEN", K::Memo}, {"QBO_TOKENEXPIRESAT", K::DateTime},
                  {"QBO_CONNECTEDAT", K::DateTime}, {"DKM_CLIENT_ID", K::Text},
                  {"DKM_CLIENT_NAME", K::Text}},
                 {}, {}});
    r.push_back({"TV_RULES", ruleColumns(true, false), {}, {}});
    r.push_back({"TV_DEPOSIT_RULES", ruleColumns(false, true), {}, {}});
    r.push_back({"TV_DEBIT_RULES", ruleColumns(false, false), {}, {}});
    // Not built by ruleColumns: it has no vendor or customer columns. It does carry the same
    // SESSION_ID and SRC_ columns, in another order, so a change to those has to be made in both
    // places.
    r.push_back({"TV_ADV_RULES",
                 {{"CLIENT_ID", K::Integer}, {"SIDE", K::Text}, {"NAME", K::Text}, {"PRIORITY", K::Integer},
                  {"ACTIVE", K::Boolean}, {"KEYWORD", K::Text}, {"ACCOUNT", K::Text}, {"ELSE_ACCOUNT", K::Text},
                  {"DEF", K::Memo}, {"ORIGIN", K::Text}, {"SESSION_ID", K::Text}, {"SRC_WORKSTATION", K::Text},
                  {"SRC_USER", K::Text}, {"SRC_AT", K::DateTime}},
                 {}, {}});
    // Statement account links: statements of a file account post to a QuickBooks account. One row
    // per link is the program's business; the service keeps what it is sent.
    r.push_back({"TV_ACCOUNT_ALIASES",
                 {{"CLIENT_ID", K::Integer}, {"FILE_ACCOUNT", K::Text}, {"QB_ACCOUNT", K::Text},
                  {"IS_CC", K::Boolean}, {"SRC_WORKSTATION", K::Text}, {"SRC_USER", K::Text},
                  {"SRC_AT", K::DateTime}},
                 {}, {}});
    // CLIENT_ID is Text here but Integer in the rule tables and in TASKS, so the same client
    // travels as a JSON string in one and as a number in the others. The ws filter relies on the
    // WORKSTATION column.
    r.push_back({"TV_SEND_QUEUE",
                 {{"REGISTRATION_ID", K::Text}, {"DATE_TIME", K::DateTime}, {"CLIENT_ID", K::Text},
                  {"PDF_FILE", K::Text}, {"SENT", K::Boolean}, {"RECEIVED", K::Boolean},
                  {"UNIQUE_ID", K::Text}, {"ACCOUNT_NAME", K::Text}, {"WORKSTATION", K::Text},
                  {"CREDITCARD", K::Boolean}},
                 {{"ws", FilterKind::Workstation}}, {}});
    // The only table that names a date column, because it is the only one with the since filter;
    // the two belong together. The column is spelled DATETIME here, while other tables use
    // DATE_TIME.
    r.push_back({"TV_TRANSACTION_LOG",
                 {{"CLIENT_ID", K::Integer}, {"DATETIME", K::DateTime},
                  {"TOTAL_TRANSACTIONS", K::Integer}, {"ACCOUNT", K::Text}, {"WORKSTATION", K::Text}},
                 {{"since", FilterKind::Since}}, "DATETIME"});
    r.push_back({"TV_USERS",
                 {{"USERNAME", K::Text}, {"WORKSTATION", K::Text}, {"IS_ADMIN", K::Boolean}}, {}, {}});
    r.push_back({"TV_SETTINGS",
                 {{"INCOME_ACCOUNT", K::Text}, {"EXPENSE_ACCOUNT", K::Text}, {"VENDOR_NAME", K::Text},
                  {"CUSTOMER_NAME", K::Text}, {"AUTO_PILOT", K::Boolean}, {"MINUTES_PER_TX", K::Float},
                  {"HOURLY_RATE", K::Float}, {"INCOME_ACCOUNT_TYPE", K::Text},
                  {"EXPENSE_ACCOUNT_TYPE", K::Text}, {"QBO_CLIENTID", K::Text},
                  {"QBO_CLIENTSECRET", K::Text}, {"QBO_USETESTENVIRONMENT", K::Boolean},
                  {"QBO_PRODUCTIONREDIRECTURL", K::Text}, {"QBO_ENABLED", K::Boolean},
                  {"QBO_ENABLEDSET", K::Boolean}, {"DKM_APIKEY", K::Memo}, {"DKM_DOWNLOADPATH", K::Memo},
                  {"DKM_ENABLED", K::Boolean}, {"DKM_USEUSERSUBFOLDER", K::Boolean}},
                 {}, {}});
    // Yes-or-no values such as CREDITCARD are Integer in this table, where TV_SEND_QUEUE has a
    // Boolean, so they travel as numbers. WORKSTATION is Integer too, not Text as elsewhere. The
    // four filters rest on PARTNER_RECEIVED_FILE, FILE_CONVERTED and WORKSTATION, so renaming one
    // of these columns means changing the filters as well.
    r.push_back({"TASKS",
                 {{"PARTNER_ID", K::Text}, {"CLIENT_ID", K::Integer}, {"TRANSACTION_ID", K::Integer},
                  {"FILE_RECEIVED", K::DateTime}, {"FILE_CONVERTED", K::DateTime},
                  {"PARTNER_RECEIVED_FILE", K::DateTime}, {"TRANSACTIONS", K::Integer},
                  {"TRANSACTIONS_LOG", K::Memo}, {"UNIQUE_ID", K::Text}, {"SEND2SERVER_ID", K::Integer},
                  {"SUMMARY", K::Memo}, {"TRANSACTIONS_TABLE", K::Blob},
                  {"TRANSACTIONS_DATED_FROM", K::Text}, {"TRANSACTIONS_DATED_TO", K::Text},
                  {"ENTRIES_FOUND", K::Integer}, {"CREDITS", K::Integer}, {"DEBITS", K::Integer},
                  {"STARTING_BALANCE", K::Float}, {"ENDING_BALANCE", K::Float},
                  {"CREDITS_TOTAL", K::Float}, {"DEBITS_TOTAL", K::Float}, {"QB_ACCOUNT", K::Text},
                  {"DELETE_REQUEST", K::Integer}, {"ACCOUNT_NAME", K::Text}, {"WORKSTATION", K::Integer},
                  {"QUEUE", K::Integer}, {"STARTED", K::Text}, {"COMPLETED", K::Text},
                  {"CREDITCARD", K::Integer}, {"CSV", K::Integer}, {"CONFIG_FILE", K::Text},
                  {"CONFIG_PROFILE", K::Text}, {"SCANNED_DOC", K::Integer}, {"CLIENT_ID_NAME", K::Text},
                  {"CHECKS", K::Integer}, {"VERSION", K::Integer}, {"PAYEE_PAYER", K::Text},
                  {"CATEGORY", K::Text}, {"SUBCATEGORY", K::Text}, {"BANK", K::Text},
                  {"ACCOUNT_HOLDER", K::Text}, {"ACCOUNT_ADDRESS", K::Text},
                  {"ACCOUNT_NUMBER", K::Text}, {"ACCOUNT_TYPE", K::Text}, {"STATEMENT_FROM", K::Text},
                  {"STATEMENT_TO", K::Text}, {"CALCULATED_DEBITS", K::Text},
                  {"CALCULATED_CREDITS", K::Text}, {"VALIDATION", K::Text}, {"FILENAME", K::Text},
                  {"PDF_PAGES", K::Integer}, {"PDF_SIZE", K::Text}, {"PROCESSING_TIME", K::Text},
                  {"BIZ_INDUSTRY", K::Text}, {"BIZ_TYPE", K::Text}, {"VALIDATION_SUMMARY", K::Text},
                  {"ACCOUNTS_NOTE", K::Text}},
                 {{"queue", FilterKind::Queue}, {"queuews", FilterKind::QueueWs},
                  {"unconverted", FilterKind::Unconverted},
                  {"unconvertedws", FilterKind::UnconvertedWs}},
                 {}});
    // DATE-TIME is spelled with a hyphen, so it is not a plain SQL identifier and has to be quoted
    // wherever SQL text is built from it. READ is a number, not a Boolean, and read1 looks for the
    // value 1.
    r.push_back({"MESSAGES",
                 {{"DATE-TIME", K::DateTime}, {"READ", K::Integer}, {"MESSAGE", K::Memo},
                  {"TITLE", K::Text}},
                 {{"read1", FilterKind::Read1}}, {}});
    // The version is a number, not a text, so 1.10 and 1.1 are the same value here.
    r.push_back({"VERSION", {{"VERSION", K::Float}}, {}, {}});
    r.push_back({"PARTNERS_LOG",
                 {{"REGISTRATION_ID", K::Text}, {"NAME", K::Text}, {"LAST_LOGIN", K::DateTime},
                  {"CURRENT_VERSION", K::Text}, {"LAST_LOGIN_USER", K::Text},
                  {"LAST_LOGIN_WORKSTATION", K::Text}, {"LAST_IP", K::Text}},
                 {}, {}});
    // The CSV_ columns are all Text, the date and the amount included, so a value is kept as it
    // was written and not as a parsed number.
    r.push_back({"TV_TRANSACTION_HISTORY",
                 {{"TRANSACTION_ID", K::Integer}, {"DATE_TIME", K::DateTime}, {"CSV_DATE", K::Text},
                  {"CSV_PAYEE", K::Text}, {"CSV_AMOUNT", K::Text}, {"CSV_MEMO", K::Text},
                  {"CSV_NUMBER", K::Text}},
                 {}, {}});
    // The firm's check phrases: texts of lines with CHECK in them that are no paper checks.
    r.push_back({"TV_CHECK_WORDS", {{"PHRASE", K::Text}, {"ACTIVE", K::Boolean}}, {}, {}});
    r.push_back({"TV_HISTORY", {{"REGISTRATION_ID", K::Text}, {"DATE_TIME", K::DateTime}}, {}, {}});
    r.push_back({"TV_TRANSACTIONS",
                 {{"REGISTRATION_ID", K::Text}, {"QUICKBOOKS_ID", K::Integer},
                  {"TRANSACTIONS", K::Integer}, {"DATE_TIME", K::DateTime}},
                 {}, {}});
    // Filled by the service itself when a statement task is withdrawn (a TASKS delete).
    r.push_back({"TV_TASKS_WITHDRAWN",
                 {{"UNIQUE_ID", K::Text}, {"CLIENT_ID", K::Integer}, {"ACCOUNT_NAME", K::Text},
                  {"ACCOUNT_NUMBER", K::Text}, {"STATEMENT_FROM", K::Text}, {"STATEMENT_TO", K::Text},
                  {"TRANSACTIONS", K::Integer}, {"FILE_CONVERTED", K::DateTime},
                  {"WITHDRAWN_AT", K::DateTime}, {"WITHDRAWN_BY_USER", K::Text},
                  {"WITHDRAWN_BY_WS", K::Text}, {"REASON", K::Text}, {"REPLACED_BY_UID", K::Text}},
                 {}, {}});
    return r;
}

} // namespace

// Callers should go on with the name in the returned column, not with the one they asked for:
// "client_id" finds CLIENT_ID. ID is in no column list, so asking for it gives nullptr, and code
// that accepts an ID must handle it apart.
const Column *Resource::column(const QString &name) const
{
    for (const Column &c : columns) {
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

const Filter *Resource::filter(const QString &name) const
{
    // Kept once here instead of in each table's list. It is tested first, so a table's own filter
    // called newid would never be reached. The comparison is exact: "newid" matches, while "NewID"
    // falls through to nullptr.
    static const Filter newId{QStringLiteral("newid"), FilterKind::NewId};
    if (name == newId.name)
        return &newId;
    for (const Filter &f : filters) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

const std::vector<Resource> &resources()
{
    // A local static is built by the first caller, and C++ makes other threads wait until it is
    // complete. As it is const and lives until the program ends, pointers to its elements stay
    // valid.
    static const std::vector<Resource> all = buildResources();
    return all;
}

const Resource *findResource(const QString &name)
{
    // The whole name must match, and the first match wins, so two tables whose names differ only
    // in case would leave the second out of reach.
    for (const Resource &r : resources()) {
        if (r.name.compare(name, Qt::CaseInsensitive) == 0)
            return &r;
    }
    return nullptr;
}

} // namespace cloud
