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

} // namespace legacyfixture
