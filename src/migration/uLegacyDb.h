#pragma once

// The older release's local database: five database files (Tavrel.ABS, Rules.ABS, Transactions.ABS,
// Users.ABS, Settings.ABS), each behind one connection component. Here the files are SQLite
// databases with the older release's table and column names. They are opened shared; the schema
// steps take one database at a time exclusively and add the QuickBooks Online and portal columns
// newer releases expect; a step that finds its column already there counts as done.
//
// GUI thread (the data module's). Errors are ELegacyDbError.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

class ELegacyDbError : public std::runtime_error
{
public:
    explicit ELegacyDbError(const QString &message);
    QString Message() const { return FMessage; }
    static QString ClassName() { return QStringLiteral("ELegacyDbError"); }

private:
    QString FMessage;
};

// One database file of the older release.
class TLegacyDatabase
{
public:
    explicit TLegacyDatabase(const QString &databaseName);
    ~TLegacyDatabase();
    TLegacyDatabase(const TLegacyDatabase &) = delete;
    TLegacyDatabase &operator=(const TLegacyDatabase &) = delete;

    QString DatabaseName() const { return FDatabaseName; }
    QString DatabaseFileName() const { return FFileName; }
    void SetDatabaseFileName(const QString &fileName) { FFileName = fileName; }
    // Exclusive: the next Connect holds the file for this connection alone (fails when any other
    // connection uses it).
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool exclusive) { FExclusive = exclusive; }

    bool Connected() const { return FDb != nullptr; }
    // Opens the existing file; raises when it is missing, not a database or (exclusive) in use.
    void Connect();
    void Disconnect();

    // Runs one statement of the older engine's dialect ("ALTER TABLE T ADD (C TYPE)" is taken as
    // SQLite's ADD COLUMN). Raises with the engine's message.
    void ExecSQL(const QString &statement);
    // For tests: every row of a table, by column name. The name must be a plain identifier.
    QVector<QVariantMap> ReadTable(const QString &table);
    // The table's row count. Raises as a cursor over it would (not connected, no such table).
    qint64 RowCount(const QString &table);

private:
    friend class TLegacyCursor;
    QString FDatabaseName;
    QString FFileName;
    bool FExclusive = false;
    sqlite3 *FDb = nullptr;
};

// Reads one table of a connected database row by row, read-only, in the table's row order; with a
// row ID, only the row of that ID. The row's values are read from the cursor until the next Next.
// Opening raises ELegacyDbError (not connected, not a table name, no such table), so does Next on
// an engine error. The database must outlive the cursor.
class TLegacyCursor
{
public:
    TLegacyCursor(TLegacyDatabase &db, const QString &table);
    TLegacyCursor(TLegacyDatabase &db, const QString &table, qint64 rowId);
    ~TLegacyCursor();
    TLegacyCursor(const TLegacyCursor &) = delete;
    TLegacyCursor &operator=(const TLegacyCursor &) = delete;

    // Moves to the next row (the first one on the first call); false after the last.
    bool Next();

    int FieldCount() const { return int(FNames.size()); }
    const QString &FieldName(int field) const { return FNames.at(field); }
    // The column's declared type, upper-cased and without its size ("VARCHAR", "BOOLEAN", "MEMO").
    const QString &FieldType(int field) const { return FTypes.at(field); }
    // The field of that name (letter case ignored); -1 when the table has none.
    int FieldIndex(const QString &name) const;

    bool IsNull(int field) const;
    QString AsText(int field) const;      // empty when null
    qint64 AsInteger(int field) const;    // 0 when null or not a whole number
    double AsFloat(int field) const;
    QByteArray AsBytes(int field) const;
    // The value by its stored kind: qint64, double, QByteArray (blob), QString, or null.
    QVariant Value(int field) const;

private:
    void Prepare(TLegacyDatabase &db, const QString &table, const QString &where);
    sqlite3_stmt *FStmt = nullptr;
    QStringList FNames;
    QStringList FTypes;
};

// The SQLite statement for one of the older engine's statements.
QString LegacyStatementToSqlite(const QString &statement);

// The schema statements of the main database and of the settings database, in the order they run.
const QStringList &LegacySchemaStatementsMain();
const QStringList &LegacySchemaStatementsSettings();

// The five components, in their order (Tavrel, Rules, Transactions, Users, Settings).
class TLegacyDatabases
{
public:
    TLegacyDatabases();
    TLegacyDatabase DB_Tavrel;
    TLegacyDatabase DB_Rules;
    TLegacyDatabase DB_Transactions_Log;
    TLegacyDatabase DB_USers;
    TLegacyDatabase DB_Settings;

    // Points the five components at the files of folder and connects them in order, then runs the
    // schema steps. A file that cannot be opened raises; the ones connected before stay connected.
    void OpenLegacyABS(const QString &folder);
    // Disconnects all five in order; errors ignored.
    void CloseLegacyABS();
    // The schema steps (run by OpenLegacyABS).
    void MigrateLocalSchemaQBO();

private:
    TLegacyDatabase *All(int index);
};

// The first failure of the schema steps of this run ("<class>: <message> | <statement>"); empty
// when none. Read and cleared by the data module's start-up.
QString SchemaStepFailure();
void SetSchemaStepFailure(const QString &text);

// The Activity line and server-log row texts of the schema steps.
inline constexpr const char *kSchemaBusyLine = "Update check skipped, another workstation is using the data right now.";
inline constexpr const char *kSchemaFailedLine =
    "Preparing QuickBooks Online settings did not finish, Tavrel tries again next time.";
inline constexpr const char *kSchemaReopenLine =
    "Warning: Tavrel could not reopen the old Tavrel data after checking it. Tavrel kept a note of what "
    "happened for the Tavrel team.";

// Where this unit's lines for the Activity window go: the data module forwards them to its own
// activity line (data/uDataHooks.cpp). Unset, they are dropped.
std::function<void(const QString &line)> &LegacyActivityLine();
