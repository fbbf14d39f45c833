#pragma once

// The older release's five database files, made in a folder for a test: the tables the data upgrade
// and the leftover check read (clients, the three keyword rule tables, users and workstations, the
// settings row, the transaction log), with the older engine's column names and kinds, filled by the
// test's own statements.

#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace legacyfixture {

inline void MakeDb(const QString &path, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const QString &sql : statements) {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        ASSERT_EQ(rc, SQLITE_OK) << sql.toStdString() << ": " << (error ? error : "");
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

inline QString RuleTable(const char *name, const char *extra)
{
    return QStringLiteral("CREATE TABLE %1 (ID INTEGER PRIMARY KEY, Client_ID INTEGER, Rule_Name VARCHAR(80), "
                          "Word VARCHAR(80), Account VARCHAR(120)%2)")
        .arg(QLatin1String(name), QLatin1String(extra));
}

// The five files in folder; each list holds the INSERT statements for that file's tables.
struct TLegacyRows
{
    QStringList Main;    // Quickbooks (ID, Client_Name, QB_File_Name, General_Journal)
    QStringList Rules;   // Rules (… Type, Vendor_Account), Deposit_Rules (… Customer_Account), Debit_Rules (… Vendor_Account)
    QStringList Users;   // Workstation (ID, UserName, Workstation, Admin)
};

inline void MakeLegacyFolder(const QString &folder, const TLegacyRows &rows)
{
    const QDir dir(folder);
    QStringList main{QStringLiteral("CREATE TABLE Quickbooks (ID INTEGER PRIMARY KEY, Client_Name VARCHAR(50), "
                                    "QB_File_Name VARCHAR(255), General_Journal BOOLEAN, Date_Time DATETIME)")};
    MakeDb(dir.filePath(QStringLiteral("Tavrel.ABS")), main + rows.Main);
    QStringList rules{RuleTable("Rules", ", Type VARCHAR(20), Vendor_Account VARCHAR(120)"),
                      RuleTable("Deposit_Rules", ", Customer_Account VARCHAR(120)"),
                      RuleTable("Debit_Rules", ", Vendor_Account VARCHAR(120)")};
    MakeDb(dir.filePath(QStringLiteral("Rules.ABS")), rules + rows.Rules);
    MakeDb(dir.filePath(QStringLiteral("Users.ABS")),
           QStringList{QStringLiteral("CREATE TABLE Workstation (ID INTEGER PRIMARY KEY, UserName VARCHAR(80), "
                                      "Workstation VARCHAR(20), Admin BOOLEAN)")} +
               rows.Users);
    MakeDb(dir.filePath(QStringLiteral("Settings.ABS")),
           {QStringLiteral("CREATE TABLE Settings (ID INTEGER PRIMARY KEY, Income_Account VARCHAR(80))")});
    MakeDb(dir.filePath(QStringLiteral("Transactions.ABS")),
           {QStringLiteral("CREATE TABLE Transactions (ID INTEGER PRIMARY KEY, Client_ID INTEGER, "
                           "DateTime DATETIME, Total_Transactions INTEGER, Account VARCHAR(120))")});
}

// The older database the data upgrade moves: the five files with their eleven tables, in the older
// columns (rules with TYPE, users with ADMIN) and one column of every field kind, some of which the
// service's resources do not keep. Debit_Rules and History are empty; Transaction_History holds
// HistoryRows generated rows. A table named in Missing is left out of its file.
struct TUpgradeFolder
{
    int HistoryRows = 250;
    QStringList Missing;
};

// The rows the upgrade fixture holds outside the history: ID 7 client "Acme Bakery" (memo path
// "C:\Books\Acme.QBW", a Date_Time), three rules (one of TYPE "Check"), two users (JSMITH admin).
inline constexpr int kUpgradeClients = 3;
inline constexpr int kUpgradeRules = 3;
inline constexpr int kUpgradeUsers = 2;

inline void MakeUpgradeFolder(const QString &folder, const TUpgradeFolder &layout = {})
{
    const QDir dir(folder);
    const auto table = [&layout](const QString &create, const QStringList &rows) {
        const QString name = create.section(QLatin1Char(' '), 2, 2);
        return layout.Missing.contains(name) ? QStringList() : QStringList{create} + rows;
    };
    QStringList main;
    main << table(QStringLiteral("CREATE TABLE Quickbooks (ID INTEGER PRIMARY KEY, Client_Name VARCHAR(50), "
                                 "QB_File_Name VARCHAR(255), QB_File_Path MEMO, General_Journal BOOLEAN, "
                                 "Date_Time DATETIME, Use_QBO LOGICAL, Old_Flags BYTES)"),
                  {QStringLiteral("INSERT INTO Quickbooks VALUES (7, 'Acme Bakery', 'Acme.QBW', 'C:\\Books\\Acme.QBW', "
                                  "1, '2024-03-05 14:30:00', 0, NULL)"),
                   QStringLiteral("INSERT INTO Quickbooks VALUES (9, 'Birch Dental', NULL, NULL, 0, NULL, 1, NULL)"),
                   QStringLiteral("INSERT INTO Quickbooks VALUES (12, 'Cedar Farms', 'Cedar.QBW', NULL, 0, NULL, NULL, "
                                  "NULL)")});
    main << table(QStringLiteral("CREATE TABLE Send_To_Server (ID INTEGER PRIMARY KEY, Registration_ID VARCHAR(20), "
                                 "Date_Time TIMESTAMP, Client_ID VARCHAR(20), PDF_File VARCHAR(255), Sent BOOLEAN, "
                                 "Received BOOLEAN, Unique_ID VARCHAR(40), Workstation VARCHAR(10))"),
                  {QStringLiteral("INSERT INTO Send_To_Server VALUES (3, 'R-1', '2024-02-01 09:00:00', '7', "
                                  "'jan.pdf', 1, 1, 'u-3', '1')"),
                   QStringLiteral("INSERT INTO Send_To_Server VALUES (4, 'R-1', '2024-03-01 09:00:00', '9', "
                                  "'feb.pdf', 0, 0, 'u-4', '2')")});
    main << table(QStringLiteral("CREATE TABLE Transactions (ID INTEGER PRIMARY KEY, Registration_ID VARCHAR(20), "
                                 "Quickbooks_ID LARGEINT, Transactions SMALLINT, Date_Time DATE)"),
                  {QStringLiteral("INSERT INTO Transactions VALUES (21, 'R-1', 7, 42, '2024-02-01')"),
                   QStringLiteral("INSERT INTO Transactions VALUES (22, 'R-1', 9, 17, '2024-03-01')")});
    main << table(QStringLiteral("CREATE TABLE Transaction_History (ID INTEGER PRIMARY KEY, Transaction_ID WORD, "
                                 "Date_Time DATETIME, Entered_At TIME, CSV_Date VARCHAR(10), CSV_Payee VARCHAR(80), CSV_Amount VARCHAR(20), "
                                 "CSV_Memo VARCHAR(120), CSV_Number VARCHAR(20))"),
                  {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO Transaction_History SELECT 1000 + i, 21, '2024-02-01 10:15:00', '10:15:00', "
                                  "'02/01/2024', "
                                  "'Payee ' || i, printf('%.2f', i / 7.0), 'memo of line ' || i, NULL FROM n")
                       .arg(layout.HistoryRows)});
    if (layout.HistoryRows <= 0 && !layout.Missing.contains(QStringLiteral("Transaction_History")))
        main.removeLast();
    main << table(QStringLiteral("CREATE TABLE History (ID INTEGER PRIMARY KEY, Registration_ID VARCHAR(20), "
                                 "Date_Time DATETIME)"),
                  {});
    MakeDb(dir.filePath(QStringLiteral("Tavrel.ABS")), main);

    QStringList rules;
    rules << table(RuleTable("Rules", ", Type VARCHAR(20), Vendor_Account VARCHAR(120)"),
                   {QStringLiteral("INSERT INTO Rules VALUES (1, 7, 'Fuel', 'SHELL', 'Auto:Fuel', 'Check', 'Shell Oil')"),
                    QStringLiteral("INSERT INTO Rules VALUES (2, 7, 'Rent', 'LANDLORD', 'Rent', NULL, NULL)")});
    rules << table(RuleTable("Deposit_Rules", ", Customer_Account VARCHAR(120)"),
                   {QStringLiteral("INSERT INTO Deposit_Rules VALUES (5, 9, 'Sales', 'SQUARE', 'Sales', 'Walk-in')")});
    rules << table(RuleTable("Debit_Rules", ", Vendor_Account VARCHAR(120)"), {});
    MakeDb(dir.filePath(QStringLiteral("Rules.ABS")), rules);

    MakeDb(dir.filePath(QStringLiteral("Users.ABS")),
           table(QStringLiteral("CREATE TABLE Workstation (ID INTEGER PRIMARY KEY, UserName VARCHAR(80), "
                                "Workstation VARCHAR(20), Admin BOOLEAN)"),
                 {QStringLiteral("INSERT INTO Workstation VALUES (1, 'JSMITH', '1', 1)"),
                  QStringLiteral("INSERT INTO Workstation VALUES (2, 'MJONES', '2', 0)")}));
    MakeDb(dir.filePath(QStringLiteral("Settings.ABS")),
           table(QStringLiteral("CREATE TABLE Settings (ID INTEGER PRIMARY KEY, Income_Account VARCHAR(80), "
                                "Expense_Account VARCHAR(80), Auto_Pilot BOOLEAN, Minutes_Per_Tx FLOAT, "
                                "Hourly_Rate CURRENCY, Old_Rate BCD, Old_Ratio SINGLE, DKM_APIKey WIDEMEMO)"),
                 {QStringLiteral("INSERT INTO Settings VALUES (1, 'Sales', 'Ask My Accountant', 1, 1.5, 85.25, "
                                 "12.5, 0.25, 'key-text')")}));
    MakeDb(dir.filePath(QStringLiteral("Transactions.ABS")),
           table(QStringLiteral("CREATE TABLE Transactions (ID INTEGER PRIMARY KEY, Client_ID INTEGER, "
                                "DateTime DATETIME, Total_Transactions INTEGER, Account VARCHAR(120), "
                                "Workstation VARCHAR(10))"),
                 {QStringLiteral("INSERT INTO Transactions VALUES (31, 7, '2024-02-02 11:00:00', 42, 'Checking', '1')"),
                  QStringLiteral("INSERT INTO Transactions VALUES (32, 9, '2024-03-02 11:00:00', 17, 'Savings', '2')")}));
}

} // namespace legacyfixture
