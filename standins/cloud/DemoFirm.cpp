/*
 * Fills the store with a demo firm: clients, rules, account links, users, messages and read
 * statements, along with the statement files they refer to. seedDemoFirm drives it: it loads or
 * makes the demo's QuickBooks Online app, finds or creates the firm, writes the files, adds the
 * rows only when the firm has no clients yet, and saves the firm's key for its owner.
 * demoQboIntegration gives out the app once that is loaded. noteDemoStations and
 * seedDemoIndustries add to a firm that exists already and do nothing without it, so they come
 * after seedDemoFirm.
 */
#include "DemoFirm.h"

#include "CloudDash.h"

#include "CloudRuleFeatures.h"
#include "CloudStore.h"
#include "StatementTables.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <cstdio>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace cloud {

namespace {

// Used only when the firm is created; demo-firm.json carries the name the store holds.
const QString kDemoName = QStringLiteral("Harbor Lane Bookkeeping");

// Four 32-bit numbers from the system's generator, each as 8 hex digits, give 32 characters. The
// zero padding keeps that length: without it a number such as 255 would add "ff" instead of
// "000000ff".
QString randomKey()
{
    QString key;
    for (int i = 0; i < 4; ++i)
        key += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return key;
}

// The operating system's account name of the user running the stand-in: the demo's first user,
// so that the program started by the same person finds itself in the users table.
QString accountName()
{
    // getpwuid returns a pointer into storage that a later call may overwrite, so the name is
    // copied into a QString at once. An account without a passwd entry becomes "demo".
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("demo");
}

// A local QDateTime prints no offset in ISO format. Converting it to a fixed offset first adds
// one, as in 2024-02-14T09:30:00.000-05:00, so the time stays clear to a reader in another zone.
QString localNow()
{
    return QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODateWithMs);
}

// The resource name has to be a known one, since the lookup is dereferenced without a test. A row
// the store does not take throws, which ends the seeding, so callers of seedDemoFirm have to
// expect an exception besides its false.
void add(CloudStore &store, const Firm &firm, const char *resource, const QJsonObject &row)
{
    const Answer answer = store.insert(firm, *findResource(QString::fromLatin1(resource)), row);
    if (answer.status != 200)
        throw std::runtime_error("demo row of " + std::string(resource) + ": " + answer.error.toStdString());
}

// The program's local sign-in address (its listener's default port and path).
const QString kDemoQboRedirect = QStringLiteral("http://localhost:8765/qbo-callback");

// The one app of the process, empty until loadDemoQboApp has filled it. A static inside a function
// is made at its first use, so it does not depend on the order in which globals are set up.
QJsonObject &demoQboApp()
{
    static QJsonObject app;
    return app;
}

// DIR/demo-qbo-app.json: the app made at the first start, or a new one (owner-only) when there is
// none yet. False with *error when it cannot be written.
bool loadDemoQboApp(const QString &dataDir, QString *error)
{
    QFile file(QDir(dataDir).filePath(QStringLiteral("demo-qbo-app.json")));
    if (file.open(QIODevice::ReadOnly)) {
        // A file that holds no valid JSON gives an empty object here, so it is replaced just like
        // one that lacks either member.
        const QJsonObject app = QJsonDocument::fromJson(file.readAll()).object();
        // Closed so that the same QFile can be opened again for writing when the stored app is not
        // usable.
        file.close();
        if (!app.value("client_id").toString().isEmpty() && !app.value("client_secret").toString().isEmpty()) {
            demoQboApp() = app;
            return true;
        }
    }
    // The id shows 8 hex digits of a key of its own, so it tells nothing about the client_secret,
    // which is drawn separately.
    const QJsonObject app{{"client_id", QStringLiteral("tavrel-demo-app-") + randomKey().left(8)},
                          {"client_secret", randomKey()}};
    // The permissions are narrowed while the file is still empty, so the client_secret is at no
    // time in a file that others may read. If that fails, nothing is written and the app in memory
    // stays as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    file.write(QJsonDocument(app).toJson());
    demoQboApp() = app;
    return true;
}

// Leaves an existing file alone, so a restart keeps what a user did to it. A file that cannot be
// opened is skipped without a word, and the folder has to exist already.
void writeOnce(const QString &path, const QByteArray &bytes)
{
    if (QFile::exists(path))
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Statement files for the demo: February's, which the service has already read (its send-queue
// row names it), and March's, April's and May's (two accounts in one file) of the cafe and June's
// of the studio for a user to send from the send window. The names before "^" are the statement
// names the program takes, linked to the clients' QuickBooks accounts (the links below).
void writeDemoStatements(const QString &folder)
{
    QDir().mkpath(folder);
    // The lines shared by the cafe's PDFs, which are all of account 0042; the studio's file
    // further down spells out its own.
    const QStringList head = {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 0042"),
                              QStringLiteral("Account type: Checking")};
    // The amounts add up, as a reader that checks balances expects: 4,210.00 + 1,250.00 is
    // 5,460.00, and after four debits the last line reaches the closing 4,412.76. The same lines
    // and totals stand in the TASKS row that addRows makes, so a change here has to be made there
    // too.
    writeOnce(QDir(folder).filePath(QStringLiteral("BlueFern-2024-02.pdf")),
              demoPdf(head + QStringList{QStringLiteral("Period: 02/01/2024 to 02/29/2024"),
                                         QStringLiteral("Opening balance: 4,210.00"), QStringLiteral("Closing balance: 4,412.76"),
                                         QStringLiteral("02/01/2024 SQUARE INC DEPOSIT 1,250.00 5,460.00"),
                                         QStringLiteral("02/03/2024 STARBUCKS #1123 -4.85 5,455.15"),
                                         QStringLiteral("02/05/2024 SYSCO FOODS -612.40 4,842.75"),
                                         QStringLiteral("02/09/2024 COMCAST CABLE -129.99 4,712.76"),
                                         QStringLiteral("02/12/2024 CHECK 1041 -300.00 4,412.76")}));
    // Opens with February's closing balance of 4,412.76 and runs through its five lines to
    // 5,044.61.
    writeOnce(QDir(folder).filePath(QStringLiteral("Checking 0042^BlueFern-2024-03.pdf")),
              demoPdf(head + QStringList{QStringLiteral("Period: 03/01/2024 to 03/31/2024"),
                                         QStringLiteral("Opening balance: 4,412.76"), QStringLiteral("Closing balance: 5,044.61"),
                                         QStringLiteral("03/01/2024 SQUARE INC DEPOSIT 1,480.25 5,893.01"),
                                         QStringLiteral("03/04/2024 SYSCO FOODS -538.10 5,354.91"),
                                         QStringLiteral("03/08/2024 PG&E UTILITY -211.30 5,143.61"),
                                         QStringLiteral("03/15/2024 CHECK 1042 -275.00 4,868.61"),
                                         QStringLiteral("03/22/2024 SQUARE INC DEPOSIT 176.00 5,044.61")}));
    // May's file holds the checking account and a savings account.
    writeOnce(QDir(folder).filePath(QStringLiteral("Checking 0042^BlueFern-2024-05-two-accounts.pdf")),
              demoPdf(head + QStringList{QStringLiteral("Period: 05/01/2024 to 05/31/2024"), QStringLiteral("Checking ending 0042"),
                                         QStringLiteral("Opening balance: 5,044.61"), QStringLiteral("Closing balance: 5,700.11"),
                                         QStringLiteral("Deposits: 1,210.00"), QStringLiteral("Debits: 554.50"),
                                         QStringLiteral("05/02/2024 SQUARE INC DEPOSIT 1,210.00 6,254.61"),
                                         QStringLiteral("05/06/2024 SYSCO FOODS -554.50 5,700.11"),
                                         QStringLiteral("Savings ending 5678"), QStringLiteral("Opening balance: 10,000.00"),
                                         QStringLiteral("Closing balance: 10,012.50"), QStringLiteral("Deposits: 12.50"),
                                         QStringLiteral("Debits: 0.00"), QStringLiteral("05/31/2024 INTEREST PAID 12.50 10,012.50")}));
    // The byte order mark is a literal of its own because a hex escape takes in all hex digits
    // that follow: joined to "Date", the last escape would swallow the D and the a.
    writeOnce(QDir(folder).filePath(QStringLiteral("Checking 0042^BlueFern-2024-04.csv")),
              "\xEF\xBB\xBF" "Date,Amount,Description\n"
              "04/02/2024,1325.40,SQUARE INC DEPOSIT\n"
              "04/05/2024,-498.75,SYSCO FOODS\n"
              "04/09/2024,-129.99,COMCAST CABLE\n"
              "04/18/2024,-64.20,HOME DEPOT #4410\n");
    // The part of the name before "^" is the FILE_ACCOUNT that addRows links to the Online client.
    // The balances run from 2,000.00 to 2,912.65.
    writeOnce(QDir(folder).filePath(QStringLiteral("Business Checking 2210^HarborLight-2024-06.pdf")),
              demoPdf({QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 2210"),
                       QStringLiteral("Account type: Checking"), QStringLiteral("Period: 06/01/2024 to 06/30/2024"),
                       QStringLiteral("Opening balance: 2,000.00"), QStringLiteral("Closing balance: 2,912.65"),
                       QStringLiteral("06/03/2024 ETSY PAYOUT DEPOSIT 1,140.00 3,140.00"),
                       QStringLiteral("06/07/2024 ADOBE CREATIVE CLOUD -54.99 3,085.01"),
                       QStringLiteral("06/14/2024 T-MOBILE AUTOPAY -85.00 3,000.01"),
                       QStringLiteral("06/21/2024 PATREON PAYOUT 212.64 3,212.65"),
                       QStringLiteral("06/28/2024 HARBOR PROPERTIES RENT -300.00 2,912.65")}));
}

// Rules of the Online client for copying to the Desktop clients (and back): deposit and debit
// keyword rules (the Desktop clients' journal rules are the journal side to copy; the firm's journal
// rule count stays as other parts of the demo expect it), an advanced rule of each side with an otherwise action and split lines, accounts that meet the
// other charts by the same name ("Sales"), a similar one ("Utilities - Internet"), the last segment
// only ("Telephone") and no name at all ("Studio Rent"), and a keyword that overlaps Blue Fern
// Cafe's "SQUARE INC". No keyword is longer than the 80 characters a WORD column holds.
void addCopyDemoRules(CloudStore &store, const Firm &firm, qint64 client, const QString &now)
{
    // One helper serves both keyword tables: partyField names the column for the payee and also
    // decides which "empty" flag goes with it. The flag follows from the text, so a rule with the
    // party "" is stored as one that leaves the payee out on purpose.
    const auto keyword = [&](const char *table, const char *partyField, const char *word, const char *account,
                             const char *party) {
        add(store, firm, table,
            {{"CLIENT_ID", client}, {"RULE_NAME", word}, {"WORD", word}, {"ACCOUNT", account}, {partyField, party},
             {QString::fromLatin1(partyField) == QLatin1String("CUSTOMER_ACCOUNT") ? "EMPTY_CUSTOMER_ACC" : "EMPTY_VENDOR_ACC",
              *party == 0},
             {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});
    };
    // The words are chosen to meet the studio's June statement: PATREON, T-MOBILE and HARBOR
    // PROPERTIES each match one of its lines.
    keyword("TV_DEPOSIT_RULES", "CUSTOMER_ACCOUNT", "SQUARE", "Sales", "Square");
    keyword("TV_DEPOSIT_RULES", "CUSTOMER_ACCOUNT", "PATREON", "Membership Income", "Patreon");
    keyword("TV_DEBIT_RULES", "VENDOR_ACCOUNT", "COMCAST BUSINESS", "Utilities - Internet", "Comcast");
    keyword("TV_DEBIT_RULES", "VENDOR_ACCOUNT", "T-MOBILE", "Telephone", "T-Mobile");
    keyword("TV_DEBIT_RULES", "VENDOR_ACCOUNT", "HARBOR PROPERTIES", "Studio Rent", "");

    const auto advanced = [&](const char *side, const char *name, const char *word, const char *then,
                              const char *otherwise, const char *test, const char *split) {
        // All five texts go in with one arg call, so %5 may stand before %4 and no inserted text
        // is searched for markers. They go in unescaped, so a name must not hold a quote or a
        // backslash, or the DEF would no longer be valid JSON.
        const QString def =
            QStringLiteral("{\"v\":\"1\",\"match\":\"all\",\"when\":[{\"f\":\"desc\",\"op\":\"contains\",\"v\":\"%1\","
                           "\"ws\":true}],\"test\":\"all\",\"if\":[{\"f\":\"desc\",\"op\":\"contains\",\"v\":\"%2\"}],"
                           "\"then\":{\"acc\":\"%3\",\"ent\":\"\",\"noent\":true,\"split\":[{\"acc\":\"%5\",\"ent\":\"\","
                           "\"pct\":25}]},\"else\":{\"acc\":\"%4\",\"ent\":\"\",\"noent\":true,\"split\":[]}}")
                .arg(QString::fromUtf8(word), QString::fromUtf8(test), QString::fromUtf8(then),
                     QString::fromUtf8(otherwise), QString::fromUtf8(split));
        // KEYWORD, ACCOUNT and ELSE_ACCOUNT repeat what the DEF says. Both are filled from the
        // same arguments, which keeps them in step.
        add(store, firm, "TV_ADV_RULES",
            {{"CLIENT_ID", client}, {"SIDE", side}, {"NAME", name}, {"PRIORITY", 10}, {"ACTIVE", true},
             {"KEYWORD", word}, {"ACCOUNT", then}, {"ELSE_ACCOUNT", otherwise}, {"DEF", def}, {"ORIGIN", "M"},
             {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});
    };
    // June's "ETSY PAYOUT DEPOSIT" has both ETSY and DEPOSIT, so it takes the "then" side: Sales,
    // with 25 percent split off to Merchant Fees. An Etsy line without DEPOSIT would take the
    // "else" side, Other Income, which has no split.
    advanced("P", "Etsy payouts", "ETSY", "Sales", "Other Income", "DEPOSIT", "Merchant Fees");
    advanced("D", "Adobe, part studio", "ADOBE", "Software", "Office Supplies", "CREATIVE", "Utilities - Internet");
}

// An empty statements path means the demo runs without files: the read statements then wait on
// workstation 1 and no send-queue rows are made. The clients come first, because nearly all the
// other rows carry an ID the store gave them.
void addRows(CloudStore &store, const Firm &firm, const QString &statements)
{
    const QString now = localNow();
    // The Desktop clients' company files are the ones tavrel-qbd's demo serves (kDemoCompanyFolder);
    // the Online client posts to tavrel-qbo's demo company once it is connected.
    struct Client
    {
        const char *name;
        const char *file;
    };
    // The order matters: the tables below name a client by its place in this list, 0 for the cafe,
    // 1 for the dental practice, 2 for the hardware store and 3 for the bakery.
    const Client clients[] = {{"Blue Fern Cafe", "BlueFernCafe.QBW"},
                              {"Cedar Ridge Dental", "CedarRidgeDental.QBW"},
                              {"Northwind Hardware", "NorthwindHardware.QBW"},
                              {"Harbor Bakery Inc", "HarborBakery.QBW"}};
    std::vector<qint64> ids;
    for (const Client &c : clients) {
        const Answer answer = store.insert(
            firm, *findResource(QStringLiteral("TV_QUICKBOOKS")),
            QJsonObject{{"CLIENT_NAME", c.name}, {"QB_FILE_NAME", c.file},
                        {"QB_FILE_PATH", QString::fromLatin1(kDemoCompanyFolder)},
                        {"GENERAL_JOURNAL", false}, {"USE_DEFAULT_DEPOSIT_ACCOUNT", false},
                        {"USE_QBO", false}, {"DATE_TIME", now}});
        // The ID is taken from the store's answer rather than assumed, so the seed does not depend
        // on the IDs starting at 1.
        ids.push_back(QJsonDocument::fromJson(answer.json).object().value("ID").toInteger());
    }
    // Kept apart from ids, so no index in the tables below can reach the Online client. It has no
    // company file, hence the empty name and path.
    const Answer online = store.insert(
        firm, *findResource(QStringLiteral("TV_QUICKBOOKS")),
        QJsonObject{{"CLIENT_NAME", "Harbor Light Studio"}, {"QB_FILE_NAME", ""}, {"QB_FILE_PATH", ""},
                    {"GENERAL_JOURNAL", false}, {"USE_DEFAULT_DEPOSIT_ACCOUNT", false}, {"USE_QBO", true},
                    {"DATE_TIME", now}});
    const qint64 onlineId = QJsonDocument::fromJson(online.json).object().value("ID").toInteger();

    // One shape for three kinds of rule. client is an index into ids, not a client ID, and party
    // goes to the vendor or the customer column, depending on the loop that reads it.
    struct Rule
    {
        int client;
        const char *word;
        const char *account;
        const char *party;
    };
    const Rule journal[] = {{0, "STARBUCKS", "Meals and Entertainment", "Starbucks"},
                            {0, "SYSCO", "Cost of Goods Sold:Food", "Sysco"},
                            {1, "HENRY SCHEIN", "Dental Supplies", "Henry Schein"},
                            {1, "ADP PAYROLL", "Payroll Expenses", "ADP"},
                            {2, "SHELL OIL", "Automobile Expense:Fuel", "Shell"},
                            {2, "GRAINGER", "Cost of Goods Sold", "Grainger"}};
    for (const Rule &r : journal) {
        // The keyword doubles as the rule's name. The "empty" flag is a plain false in these three
        // loops, because each rule in the lists names a party.
        add(store, firm, "TV_RULES",
            {{"CLIENT_ID", ids[size_t(r.client)]}, {"RULE_NAME", r.word}, {"WORD", r.word},
             {"ACCOUNT", r.account}, {"VENDOR_ACCOUNT", r.party}, {"EMPTY_VENDOR_ACC", false},
             {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});
    }
    // "SQUARE INC" matches the deposits of the cafe's statements, such as "SQUARE INC DEPOSIT" of
    // February.
    const Rule deposits[] = {{0, "SQUARE INC", "Sales", "Square"},
                             {1, "DELTA DENTAL", "Insurance Income", "Delta Dental"},
                             {2, "STRIPE TRANSFER", "Sales", "Stripe"}};
    for (const Rule &r : deposits) {
        add(store, firm, "TV_DEPOSIT_RULES",
            {{"CLIENT_ID", ids[size_t(r.client)]}, {"RULE_NAME", r.word}, {"WORD", r.word},
             {"ACCOUNT", r.account}, {"CUSTOMER_ACCOUNT", r.party}, {"EMPTY_CUSTOMER_ACC", false},
             {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});
    }
    // VERIZON is there for the hardware store's brokerage statement below, which holds one line
    // this rule catches.
    const Rule debits[] = {{0, "COMCAST", "Utilities:Internet", "Comcast"},
                           {1, "PG&E", "Utilities:Electric", "PG&E"},
                           {2, "VERIZON", "Utilities:Telephone", "Verizon"}};
    for (const Rule &r : debits) {
        add(store, firm, "TV_DEBIT_RULES",
            {{"CLIENT_ID", ids[size_t(r.client)]}, {"RULE_NAME", r.word}, {"WORD", r.word},
             {"ACCOUNT", r.account}, {"VENDOR_ACCOUNT", r.party}, {"EMPTY_VENDOR_ACC", false},
             {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});
    }

    addCopyDemoRules(store, firm, onlineId, now);

    // Ties the account name a statement carries to the account name in the client's books; client
    // is again an index into ids.
    struct Link
    {
        int client;
        const char *fileAccount;
        const char *qbAccount;
        bool card;
    };
    // "Checking 0042" has to match the part before "^" in the cafe's file names and the
    // ACCOUNT_NAME of its read statement; "Harbor Checking 0042" does the same for the bakery's.
    // The dental practice has no link.
    const Link links[] = {{0, "Checking 0042", "Checking", false},
                          {0, "Harbor Visa 7781", "Harbor Visa", true},
                          {2, "Visa 4417", "Credit Cards:Visa 4417", true},
                          {3, "Harbor Checking 0042", "Checking", false}};
    for (const Link &l : links) {
        add(store, firm, "TV_ACCOUNT_ALIASES",
            {{"CLIENT_ID", ids[size_t(l.client)]}, {"FILE_ACCOUNT", l.fileAccount}, {"QB_ACCOUNT", l.qbAccount},
             {"IS_CC", l.card}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});
    }
    // The studio's checking account in tavrel-qbo's demo company.
    add(store, firm, "TV_ACCOUNT_ALIASES",
        {{"CLIENT_ID", onlineId}, {"FILE_ACCOUNT", "Business Checking 2210"}, {"QB_ACCOUNT", "Business Checking"},
         {"IS_CC", false}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}, {"SRC_AT", now}});

    // These get their clients by ID, so they can run only after the clients are stored: the cafe
    // and the dental practice for the first call, the hardware store for the second.
    seedDashDemo(store, firm, ids[0], ids[1]);
    seedYearKindsDemo(store, firm, ids[2]);

    add(store, firm, "TV_USERS", {{"USERNAME", accountName()}, {"WORKSTATION", "1"}, {"IS_ADMIN", true}});
    add(store, firm, "TV_USERS", {{"USERNAME", "frontdesk"}, {"WORKSTATION", "2"}, {"IS_ADMIN", false}});
    add(store, firm, "TV_USERS", {{"USERNAME", "payroll"}, {"WORKSTATION", "3"}, {"IS_ADMIN", false}});
    add(store, firm, "TV_USERS", {{"USERNAME", "intern"}, {"WORKSTATION", "3"}, {"IS_ADMIN", false}});

    add(store, firm, "TV_SETTINGS",
        {{"INCOME_ACCOUNT", "Sales"}, {"EXPENSE_ACCOUNT", "Ask My Accountant"},
         {"VENDOR_NAME", ""}, {"CUSTOMER_NAME", ""}, {"AUTO_PILOT", false},
         {"MINUTES_PER_TX", 1.5}, {"HOURLY_RATE", 65}, {"INCOME_ACCOUNT_TYPE", "Income"},
         {"EXPENSE_ACCOUNT_TYPE", "Expense"}, {"QBO_USETESTENVIRONMENT", false},
         {"QBO_ENABLED", true}, {"QBO_ENABLEDSET", true}, {"DKM_ENABLED", false},
         {"DKM_USEUSERSUBFOLDER", true}});

    // The version the service publishes: this build's own, so no update is offered.
    add(store, firm, "VERSION", {{"VERSION", double(TAVREL_VERSION_DIGITS)}});

    // MESSAGES spells its time column with a hyphen, unlike the DATE_TIME of the client rows.
    add(store, firm, "MESSAGES",
        {{"DATE-TIME", now}, {"READ", 1}, {"TITLE", "Welcome to Tavrel"},
         {"MESSAGE", "Your firm's data is ready. Send a statement from the dock to get started."}});
    add(store, firm, "MESSAGES",
        {{"DATE-TIME", now}, {"READ", 1}, {"TITLE", "New: supported banks list"},
         {"MESSAGE", "The list of banks and card issuers whose statements Tavrel reads is in the tray menu: "
                     "right-click the Tavrel icon and choose Supported Banks..."}});
    add(store, firm, "MESSAGES",
        {{"DATE-TIME", now}, {"READ", 1}, {"TITLE", "Scheduled maintenance"},
         {"MESSAGE", "The Tavrel cloud will be briefly unavailable on Sunday between 2:00 and 2:30 AM Eastern. "
                     "Statements sent during that time are read as soon as the service is back."}});

    // The read statements wait in workstation 1's Processing Center; in the demo with statement
    // files they wait in the colleague's on workstation 2, so that workstation 1's queue is empty and
    // a new send is not held back by them.
    const int pendingWs = statements.isEmpty() ? 1 : 2;
    // One statement the service has read for the first client, with its lines.
    const QList<StatementLine> lines = {{"02/01/24", "SQUARE INC DEPOSIT", "", "1,250.00", "1250.00"},
                                        {"02/03/24", "STARBUCKS #1123", "4.85", "", "-4.85"},
                                        {"02/05/24", "SYSCO FOODS", "612.40", "", "-612.40"},
                                        {"02/09/24", "COMCAST CABLE", "129.99", "", "-129.99"},
                                        {"02/12/24", "CHECK 1041", "300.00", "", "-300.00"}};
    // Counts of lines come from the list, but the totals are written by hand and have to follow
    // it: the one credit is 1,250.00 and the debits are 4.85 + 612.40 + 129.99 + 300.00 =
    // 1,047.24. Each line also states its amount twice, as a positive debit or credit and as a
    // signed total. The UNIQUE_ID is what the send-queue row below repeats.
    add(store, firm, "TASKS",
        {{"PARTNER_ID", firm.partner}, {"CLIENT_ID", ids[0]}, {"UNIQUE_ID", "DEMO-BLUEFERN-2402"},
         {"FILE_RECEIVED", now}, {"FILE_CONVERTED", now}, {"TRANSACTIONS", int(lines.size())},
         {"TRANSACTIONS_TABLE", transactionsTableBlob(lines)}, {"TRANSACTIONS_DATED_FROM", "02/01/2024"},
         {"TRANSACTIONS_DATED_TO", "02/12/2024"}, {"ENTRIES_FOUND", int(lines.size())}, {"CREDITS", 1},
         {"DEBITS", 4}, {"CREDITS_TOTAL", 1250.0}, {"DEBITS_TOTAL", 1047.24},
         {"ACCOUNT_NAME", "Checking 0042"}, {"WORKSTATION", pendingWs}, {"QUEUE", 1}, {"STARTED", "02/14/2024"},
         {"COMPLETED", "02/14/2024"}, {"CREDITCARD", 0}, {"CSV", 0}, {"SCANNED_DOC", 0},
         {"CLIENT_ID_NAME", "Blue Fern Cafe"}, {"VERSION", 4}, {"BANK", "Harbor Savings"},
         {"FILENAME", "BlueFern-2024-02.pdf"}});

    // The send-queue row each read statement came from, so the posting finds it and its file; a file
    // not written with the others holds the statement's lines.
    const auto sentRow = [&](qint64 clientId, const char *uniqueId, const char *account, const QString &file,
                             const QList<StatementLine> &fileLines) {
        // Without a statements folder there is no file for the row to point to, so no row is made.
        if (statements.isEmpty())
            return;
        const QString path = QDir(statements).filePath(file);
        // An empty list means the file is there already, as for February's, which
        // writeDemoStatements has written under the same name.
        if (!fileLines.isEmpty()) {
            QStringList text = {QStringLiteral("Account: %1").arg(QLatin1String(account))};
            // Uses the signed total, so a debit can be told from a credit in plain text: "03/01/24
            // YOU BOUGHT 25 ACME CORP -2480.00".
            for (const StatementLine &line : fileLines)
                text << QStringLiteral("%1 %2 %3").arg(line.date, line.description, line.total);
            writeOnce(path, demoPdf(text));
        }
        // SENT and RECEIVED are both true, as the service has finished with the file. The client
        // and the workstation are stored as text here, while the TASKS rows hold numbers.
        add(store, firm, "TV_SEND_QUEUE",
            {{"REGISTRATION_ID", firm.partner}, {"CLIENT_ID", QString::number(clientId)}, {"PDF_FILE", path},
             {"SENT", true}, {"RECEIVED", true}, {"UNIQUE_ID", uniqueId}, {"ACCOUNT_NAME", account},
             {"WORKSTATION", QString::number(pendingWs)}, {"CREDITCARD", false}});
    };
    sentRow(ids[0], "DEMO-BLUEFERN-2402", "Checking 0042", QStringLiteral("BlueFern-2024-02.pdf"), {});

    // An investment statement of the third client: trades, dividends on both sides, interest, fees,
    // taxes withheld, a sweep line and a line its keyword rules already catch (VERIZON).
    const QList<StatementLine> brokerage = {
        {"03/01/24", "YOU BOUGHT 25 ACME CORP", "2,480.00", "", "-2480.00"},
        {"03/04/24", "YOU SOLD 10 GLOBEX INC", "", "1,312.50", "1312.50"},
        {"03/05/24", "QUALIFIED DIVIDEND ACME CORP", "", "41.25", "41.25"},
        {"03/06/24", "DIVIDEND REINVESTMENT GLOBEX INC", "18.40", "", "-18.40"},
        {"03/06/24", "DIVIDEND RECEIVED GLOBEX INC", "", "18.40", "18.40"},
        {"03/12/24", "CAPITAL GAIN DISTRIBUTION INDEX FUND", "", "96.10", "96.10"},
        {"03/15/24", "INTEREST EARNED CASH BALANCE", "", "3.87", "3.87"},
        {"03/20/24", "ADVISORY FEE Q1", "375.00", "", "-375.00"},
        {"03/21/24", "FOREIGN TAX WITHHELD NESTLE", "6.19", "", "-6.19"},
        {"03/25/24", "BANK DEPOSIT PROGRAM AUTOMATIC INVESTMENT", "850.00", "", "-850.00"},
        {"03/28/24", "VERIZON WIRELESS AUTOPAY", "84.00", "", "-84.00"}};
    // The hand-written figures follow the list above: 5 credits of 1,312.50, 41.25, 18.40, 96.10
    // and 3.87 make 1,472.12, and the 6 debits make 3,813.59. The account has no link among those
    // above, so it is still unmatched when a user opens the statement.
    add(store, firm, "TASKS",
        {{"PARTNER_ID", firm.partner}, {"CLIENT_ID", ids[2]}, {"UNIQUE_ID", "DEMO-NORTHWIND-BROKERAGE-2403"},
         {"FILE_RECEIVED", now}, {"FILE_CONVERTED", now}, {"TRANSACTIONS", int(brokerage.size())},
         {"TRANSACTIONS_TABLE", transactionsTableBlob(brokerage)}, {"TRANSACTIONS_DATED_FROM", "03/01/2024"},
         {"TRANSACTIONS_DATED_TO", "03/28/2024"}, {"ENTRIES_FOUND", int(brokerage.size())}, {"CREDITS", 5},
         {"DEBITS", 6}, {"CREDITS_TOTAL", 1472.12}, {"DEBITS_TOTAL", 3813.59},
         {"ACCOUNT_NAME", "Individual Brokerage 5521"}, {"ACCOUNT_TYPE", "Individual Brokerage"},
         {"WORKSTATION", pendingWs}, {"QUEUE", 1}, {"STARTED", "03/30/2024"}, {"COMPLETED", "03/30/2024"},
         {"CREDITCARD", 0}, {"CSV", 0}, {"SCANNED_DOC", 0}, {"CLIENT_ID_NAME", "Northwind Hardware"},
         {"VERSION", 4}, {"BANK", "Harbor Securities"}, {"FILENAME", "Northwind-Brokerage-2024-03.pdf"}});
    sentRow(ids[2], "DEMO-NORTHWIND-BROKERAGE-2403", "Individual Brokerage 5521",
            QStringLiteral("Northwind-Brokerage-2024-03.pdf"), brokerage);

    // A statement of the bakery, which has no industry yet: its payees meet the cafe's keyword
    // rules (SYSCO, COMCAST), the common payees (STARBUCKS, SQUARE) and the words AI knows (FLOUR,
    // RENT, INSURANCE), and one meets nothing, so Revaz Odizuzidud has every kind of suggestion.
    const QList<StatementLine> bakery = {{"11/02/26", "SQUARE INC DEPOSIT", "", "2,140.00", "2140.00"},
                                         {"11/03/26", "KING ARTHUR FLOUR CO", "486.20", "", "-486.20"},
                                         {"11/04/26", "SYSCO FOODS 4471", "932.15", "", "-932.15"},
                                         {"11/05/26", "STARBUCKS #2201", "12.40", "", "-12.40"},
                                         {"11/09/26", "COMCAST BUSINESS", "149.99", "", "-149.99"},
                                         {"11/10/26", "SQUARE INC DEPOSIT", "", "1,875.50", "1875.50"},
                                         {"11/12/26", "HARBOR PROPERTIES RENT", "2,400.00", "", "-2400.00"},
                                         {"11/16/26", "SYSCO FOODS 4471", "1,118.60", "", "-1118.60"},
                                         {"11/20/26", "HISCOX INSURANCE", "96.00", "", "-96.00"},
                                         {"11/24/26", "ZELLE TO M ORTIZ", "350.00", "", "-350.00"}};
    // Here the 2 credits are 2,140.00 + 1,875.50 = 4,015.50 and the 8 debits make 5,545.34; a
    // changed line has to be carried into these totals and, when it is the first or last, into the
    // dates.
    add(store, firm, "TASKS",
        {{"PARTNER_ID", firm.partner}, {"CLIENT_ID", ids[3]}, {"UNIQUE_ID", "DEMO-HARBORBAKERY-2611"},
         {"FILE_RECEIVED", now}, {"FILE_CONVERTED", now}, {"TRANSACTIONS", int(bakery.size())},
         {"TRANSACTIONS_TABLE", transactionsTableBlob(bakery)}, {"TRANSACTIONS_DATED_FROM", "11/02/2026"},
         {"TRANSACTIONS_DATED_TO", "11/24/2026"}, {"ENTRIES_FOUND", int(bakery.size())}, {"CREDITS", 2},
         {"DEBITS", 8}, {"CREDITS_TOTAL", 4015.5}, {"DEBITS_TOTAL", 5545.34},
         {"ACCOUNT_NAME", "Harbor Checking 0042"}, {"WORKSTATION", pendingWs}, {"QUEUE", 1}, {"STARTED", "11/28/2026"},
         {"COMPLETED", "11/28/2026"}, {"CREDITCARD", 0}, {"CSV", 0}, {"SCANNED_DOC", 0},
         {"CLIENT_ID_NAME", "Harbor Bakery Inc"}, {"VERSION", 4}, {"BANK", "Harbor Savings"},
         {"FILENAME", "HarborBakery-2026-11.pdf"}});
    // Given the lines, so that the bakery's file is made on the spot; writeDemoStatements does not
    // write it.
    sentRow(ids[3], "DEMO-HARBORBAKERY-2611", "Harbor Checking 0042", QStringLiteral("HarborBakery-2026-11.pdf"), bakery);

    // Only the year is taken from the clock, so the log entries fall in the year the demo is first
    // filled: seeded in 2026, they are dated 2026-02-03.
    const QString thisYear = QStringLiteral("%1-02-03T10:15:00.000Z").arg(QDate::currentDate().year());
    add(store, firm, "TV_TRANSACTION_LOG",
        {{"CLIENT_ID", ids[0]}, {"DATETIME", thisYear}, {"TOTAL_TRANSACTIONS", 42},
         {"ACCOUNT", "Checking"}, {"WORKSTATION", "1"}});
    add(store, firm, "TV_TRANSACTION_LOG",
        {{"CLIENT_ID", ids[2]}, {"DATETIME", thisYear}, {"TOTAL_TRANSACTIONS", 17},
         {"ACCOUNT", "Visa 4417"}, {"WORKSTATION", "1"}});
}

} // namespace

// A one-page PDF whose text layer holds the lines in order, in the demo layout the reader takes:
// Helvetica, one text line each, the smallest file a PDF reader opens.
QByteArray demoPdf(const QStringList &lines)
{
    QByteArray content = "BT /F1 10 Tf 14 TL 56 760 Td\n";
    for (const QString &line : lines) {
        // A character outside Latin-1 is lost here and comes out as a question mark.
        QByteArray text = line.toLatin1();
        // The backslash has to be doubled first: done last, it would also double those just put
        // before the parentheses, and the text string would end too early.
        text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
        content += "(" + text + ") Tj T*\n";
    }
    content += "ET\n";
    // The place in the list fixes an object's number, so the first is 1 0 and the references (2 0
    // R, 3 0 R, 4 0 R, 5 0 R) hold only in this order. The stream's /Length is the byte count of
    // the content, which has to be complete by now.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is added, as the table needs the byte where it begins. The first
        // offset is 9, the length of "%PDF-1.4" and its line break.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count is one more than the objects, because entry 0 is the head of the free list, which
    // the format requires.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes long, since readers jump to one by its number: 10 digits
    // for the offset, then " 00000 n " and the line break. The space before the break is part of
    // that length.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size counts entry 0 as well, so it is 6 for five objects. startxref gives the byte where
    // the word xref begins, which is where a reader starts.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Gives an empty object until seedDemoFirm has loaded the app, so a caller can tell that there is
// no demo app to offer.
QJsonObject demoQboIntegration()
{
    const QJsonObject &app = demoQboApp();
    if (app.isEmpty())
        return {};
    return QJsonObject{{"client_id", app.value("client_id")}, {"client_secret", app.value("client_secret")},
                       {"redirect_url", kDemoQboRedirect}};
}

bool seedDemoFirm(CloudStore &store, const QString &dataDir, QString *error, bool withStatements)
{
    // Comes first, so that a data folder that cannot be written stops the seeding before the store
    // is touched.
    if (!loadDemoQboApp(dataDir, error))
        return false;
    const QString partner = QString::fromLatin1(kDemoPartner);
    // A new key is drawn only for a firm that does not exist yet; after a restart the stored firm
    // and its key stay in use.
    std::optional<Firm> firm = store.firmByPartner(partner);
    if (!firm)
        firm = store.upsertFirm(partner, randomKey(), kDemoName);

    const QString statements = withStatements ? QDir(dataDir).filePath(QStringLiteral("statements")) : QString();
    // The files come before the rows, because the send-queue rows hold paths into this folder.
    // They are looked after at each start, so one that was deleted comes back even when the rows
    // are kept.
    if (withStatements)
        writeDemoStatements(statements);
    // The clients stand for the whole seed: once there is one, no row is added, so a restart
    // neither doubles the demo nor undoes what the users changed.
    if (store.rowCount(*firm, *findResource(QStringLiteral("TV_QUICKBOOKS"))) == 0)
        addRows(store, *firm, statements);

    QFile file(QDir(dataDir).filePath(QStringLiteral("demo-firm.json")));
    // Written anew at each start from what the store holds. As with the app's file, the
    // permissions are narrowed before the key goes in, and a failure leaves the firm and its rows
    // in the store although false is returned.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    file.write(QJsonDocument(QJsonObject{{"partner", firm->partner},
                                         {"key", store.keyOf(*firm)},
                                         {"name", firm->name}})
                   .toJson());
    return true;
}

// Needs the firm from seedDemoFirm and does nothing without it. A failure is only printed, as the
// demo still works without the stations.
void noteDemoStations(CloudStore &store)
{
    const std::optional<Firm> firm = store.firmByPartner(QString::fromLatin1(kDemoPartner));
    if (!firm)
        return;
    // The workstations of the demo's other users, on two different program versions. Workstation 1
    // is left out, as that is the one the person running the demo uses.
    const QJsonArray stations{QJsonObject{{"ws", "2"}, {"ver", "2.26.10.30"}},
                              QJsonObject{{"ws", "3"}, {"ver", "2.26.8.12"}}};
    const Answer answer = noteStationsSentNow(store, *firm, stations);
    if (answer.status != 200)
        std::fprintf(stderr, "tavrel-cloud: the demo stations were not noted: %s\n", qPrintable(answer.error));
}

} // namespace cloud

namespace cloud {

// Runs after seedDemoFirm, since it needs the firm and finds the dental client by its name among
// the firm's rows.
void seedDemoIndustries(CloudStore &store)
{
    const auto firm = store.firmByPartner(QString::fromLatin1(kDemoPartner));
    if (!firm)
        return;
    // One industry of the firm's own beside the shared list; the dental client has one, the others
    // are left for the industries screen (the cafe's name suggests one, the hardware store's rules
    // do). Seeded once: a restart keeps what the users changed.
    store.transact([&](standin::Db &db) {
        standin::Stmt have(db, "SELECT COUNT(*) FROM industries WHERE firm = ?");
        have.bind(1, int64_t(firm->id));
        // One industry of the firm's own is enough to end here with nothing changed. The test and
        // the inserts share a transaction, so the seed is decided and written as one step.
        if (have.step() && have.int64(0) > 0)
            return Answer::ok({});
        standin::Stmt own(db, "INSERT INTO industries (firm, name, group_name, shared) VALUES (?, 'Craft brewery', '', 0)");
        own.bind(1, int64_t(firm->id)).run();
        standin::Stmt dental(db, "SELECT \"ID\" FROM \"TV_QUICKBOOKS\" WHERE \"_FIRM\" = ? AND \"CLIENT_NAME\" = 'Cedar Ridge Dental'");
        dental.bind(1, int64_t(firm->id));
        // A client that was renamed or deleted is not found; the firm then gets its own industry
        // but no client is given one.
        if (dental.step()) {
            standin::Stmt set(db, "INSERT OR REPLACE INTO client_industry (firm, client_id, industry) VALUES (?, ?, 'Dental practice')");
            set.bind(1, int64_t(firm->id)).bind(2, int64_t(dental.int64(0))).run();
        }
        return Answer::ok({});
    });
}

} // namespace cloud
