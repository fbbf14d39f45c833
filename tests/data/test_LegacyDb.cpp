// The older release's five database files: opened shared, brought up to the newer schema (a column
// already there counts as done), a file in use elsewhere skipped with its line, and the first
// failure of a run kept for the start-up's log row.
#include "uDataHooks.h"
#include "migration/uLegacyDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// A small database file made with the given statements.
void MakeDb(const QString &path, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    // SQLite creates the file when it is absent. A file already there would keep its tables, so a
    // test that wants another layout removes the old file first.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    for (const QString &sql : statements)
        ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.toStdString();
    sqlite3_close(db);
}

// Gives each test a temporary folder with five small databases in the older layout and records the
// Activity lines written while they are opened. The schema failure is kept outside the database
// objects, so it is cleared before and after each test, together with the hooks.
class LegacyDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetDataHooks();
        // The hook holds a pointer to this fixture, which is why TearDown resets the hooks before
        // the fixture is gone.
        DataHooks().AddActivityLine = [this](const QString &line) { Lines << line; };
        // The first failure is the one kept, so one left by an earlier test would hide this test's
        // own.
        SetSchemaStepFailure(QString());
        // The files of an older release: one client and the settings row, none of the newer columns.
        MakeDb(File("Tavrel.ABS"), {QStringLiteral("CREATE TABLE Quickbooks (ID INTEGER PRIMARY KEY, Client_Name VARCHAR(50))"),
                                    QStringLiteral("INSERT INTO Quickbooks (Client_Name) VALUES ('Blue Fern Cafe')")});
        MakeDb(File("Rules.ABS"), {QStringLiteral("CREATE TABLE Rules (ID INTEGER PRIMARY KEY, Word VARCHAR(80))")});
        MakeDb(File("Transactions.ABS"), {QStringLiteral("CREATE TABLE Transaction_Log (ID INTEGER PRIMARY KEY)")});
        MakeDb(File("Users.ABS"), {QStringLiteral("CREATE TABLE Users (ID INTEGER PRIMARY KEY, UserName VARCHAR(80))")});
        MakeDb(File("Settings.ABS"), {QStringLiteral("CREATE TABLE Settings (ID INTEGER PRIMARY KEY, Income_Account VARCHAR(80))"),
                                      QStringLiteral("INSERT INTO Settings (Income_Account) VALUES ('Sales')")});
    }
    void TearDown() override
    {
        ResetDataHooks();
        SetSchemaStepFailure(QString());
    }
    QString File(const char *name) const { return QDir(Folder.path()).filePath(QString::fromLatin1(name)); }

    // Removes the folder and its databases when the fixture ends.
    QTemporaryDir Folder;
    QStringList Lines;
};

} // namespace

TEST(LegacyStatements, TheOlderDialectBecomesSQLite)
{
    // Just the outer brackets of ADD go and COLUMN is put in; the brackets of VARCHAR(50) belong
    // to the type and must survive. A statement of another kind, such as the UPDATE, passes
    // unchanged.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ALTER TABLE Quickbooks ADD (Use_QBO BOOLEAN)"), QStringLiteral("ALTER TABLE Quickbooks ADD COLUMN Use_QBO BOOLEAN")},
        {QStringLiteral("ALTER TABLE Quickbooks ADD (QBO_RealmId VARCHAR(50))"),
         QStringLiteral("ALTER TABLE Quickbooks ADD COLUMN QBO_RealmId VARCHAR(50)")},
        {QStringLiteral("UPDATE Settings SET DKM_Enabled = False WHERE DKM_Enabled IS NULL"),
         QStringLiteral("UPDATE Settings SET DKM_Enabled = False WHERE DKM_Enabled IS NULL")},
    };
    for (const auto &[older, sqlite] : cases)
        EXPECT_EQ(LegacyStatementToSqlite(older), sqlite);
    // Pins the number of steps in both lists together, so a step added or lost shows up here.
    EXPECT_EQ(LegacySchemaStatementsMain().size() + LegacySchemaStatementsSettings().size(), 24);
}

TEST_F(LegacyDbTest, OpeningAddsTheNewerColumnsAndASecondOpenFindsThemDone)
{
    TLegacyDatabases dbs;
    ASSERT_NO_THROW(dbs.OpenLegacyABS(Folder.path()));   // no trailing separator given
    for (TLegacyDatabase *db : {&dbs.DB_Tavrel, &dbs.DB_Rules, &dbs.DB_Transactions_Log, &dbs.DB_USers, &dbs.DB_Settings}) {
        EXPECT_TRUE(db->Connected()) << db->DatabaseName().toStdString();
        // The schema steps need a file to themselves, but afterwards it must be open shared so
        // that other workstations can use it.
        EXPECT_FALSE(db->Exclusive());
    }
    EXPECT_TRUE(Lines.isEmpty()) << Lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(SchemaStepFailure().isEmpty()) << SchemaStepFailure().toStdString();

    const QVariantMap client = dbs.DB_Tavrel.ReadTable(QStringLiteral("Quickbooks")).first();
    for (const char *column : {"Use_QBO", "QBO_RealmId", "QBO_RefreshToken", "QBO_AccessToken", "QBO_TokenExpiresAt",
                               "QBO_ConnectedAt", "DKM_Client_ID", "DKM_Client_Name"})
        EXPECT_TRUE(client.contains(QString::fromLatin1(column))) << column;
    EXPECT_EQ(client.value(QStringLiteral("Use_QBO")).toInt(), 0);
    const QVariantMap settings = dbs.DB_Settings.ReadTable(QStringLiteral("Settings")).first();
    // Two columns come from SetUp, ID and Income_Account, and ten from the schema steps.
    EXPECT_EQ(settings.size(), 2 + 10);
    // The row was there before this column, so its 1 shows that existing rows get a value as well,
    // not just the column.
    EXPECT_EQ(settings.value(QStringLiteral("DKM_UseUserSubfolder")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("QBO_Enabled")).toInt(), 0);

    // Every column is there now: all the steps find them and nothing is reported.
    dbs.CloseLegacyABS();
    EXPECT_FALSE(dbs.DB_Tavrel.Connected());
    // The same folder with a trailing separator must lead to the same files. A column that is
    // already there makes its step count as done, so this run writes no line and keeps no failure.
    ASSERT_NO_THROW(dbs.OpenLegacyABS(Folder.path() + QLatin1Char('/')));
    EXPECT_TRUE(Lines.isEmpty());
    EXPECT_TRUE(SchemaStepFailure().isEmpty());
}

TEST_F(LegacyDbTest, ADatabaseInUseElsewhereIsSkippedAndOpenedShared)
{
    // Another workstation reads the main database.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(File("Tavrel.ABS").toUtf8().constData(), &other), SQLITE_OK);
    // The SELECT inside an open transaction keeps a shared lock on the file until the COMMIT, so
    // no one else can have the file exclusively, while reading still works.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM Quickbooks;", nullptr, nullptr, nullptr), SQLITE_OK);

    TLegacyDatabases dbs;
    ASSERT_NO_THROW(dbs.OpenLegacyABS(Folder.path()));
    // One line for the whole file, however many steps were passed over. Being in use isn't a
    // failure, so nothing is kept for the log row.
    EXPECT_EQ(Lines, QStringList{QString::fromLatin1(kSchemaBusyLine)});
    EXPECT_TRUE(SchemaStepFailure().isEmpty());
    EXPECT_TRUE(dbs.DB_Tavrel.Connected());   // reopened shared
    // The main database stays in its old layout, while the settings database, which nobody holds,
    // is brought up to date in the same run.
    EXPECT_FALSE(dbs.DB_Tavrel.ReadTable(QStringLiteral("Quickbooks")).first().contains(QStringLiteral("Use_QBO")));
    EXPECT_TRUE(dbs.DB_Settings.ReadTable(QStringLiteral("Settings")).first().contains(QStringLiteral("QBO_Enabled")));

    // Ends the transaction, and with it the lock, before the connection is closed.
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST_F(LegacyDbTest, OnlyTheFirstFailureIsKeptAndReportedOnce)
{
    // A main database without its clients table: every statement of it fails, and so does one of the
    // settings database.
    QFile::remove(File("Tavrel.ABS"));
    MakeDb(File("Tavrel.ABS"), {QStringLiteral("CREATE TABLE Other (ID INTEGER)")});
    QFile::remove(File("Settings.ABS"));
    // SQLite can't add a column to a view, so the steps fail here although the name Settings
    // exists.
    MakeDb(File("Settings.ABS"), {QStringLiteral("CREATE TABLE S0 (ID INTEGER)"),
                                  QStringLiteral("CREATE VIEW Settings AS SELECT * FROM S0")});

    TLegacyDatabases dbs;
    ASSERT_NO_THROW(dbs.OpenLegacyABS(Folder.path()));
    EXPECT_EQ(Lines, QStringList{QString::fromLatin1(kSchemaFailedLine)});
    // Holds the error's class, its message and the statement in its older form, not the SQLite
    // text made from it. It names the first step of the main database, so neither the later steps
    // nor those of the settings database replaced it.
    EXPECT_EQ(SchemaStepFailure(),
              QStringLiteral("ELegacyDbError: no such table: Quickbooks | ALTER TABLE Quickbooks ADD (Use_QBO BOOLEAN)"));
    // A failed step costs the columns but not the connection: both databases remain usable.
    EXPECT_TRUE(dbs.DB_Tavrel.Connected());
    EXPECT_TRUE(dbs.DB_Settings.Connected());
}

TEST_F(LegacyDbTest, AMissingFileRaisesAndTheOnesBeforeStayConnected)
{
    QFile::remove(File("Transactions.ABS"));
    TLegacyDatabases dbs;
    // A missing file has to raise and not be created empty, as a plain SQLite open would do. The
    // files are opened in order, so the main and rules databases are connected by then and the
    // settings database hasn't been reached.
    EXPECT_THROW(dbs.OpenLegacyABS(Folder.path()), ELegacyDbError);
    EXPECT_TRUE(dbs.DB_Tavrel.Connected());
    EXPECT_TRUE(dbs.DB_Rules.Connected());
    EXPECT_FALSE(dbs.DB_Transactions_Log.Connected());
    EXPECT_FALSE(dbs.DB_Settings.Connected());
    // The main database is connected here, so the error comes from the text given, which isn't the
    // name of a table.
    EXPECT_THROW(dbs.DB_Tavrel.ReadTable(QStringLiteral("Quickbooks; DROP TABLE Quickbooks")), ELegacyDbError);
}
