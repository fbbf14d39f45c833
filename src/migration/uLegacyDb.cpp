/*
 * Opens the five SQLite files of the old data, brings two of them up to the expected columns and
 * reads their tables row by row. Opening points every connection at its file, connects them in
 * order and then runs the schema steps, which close a database, reopen it exclusively, run its
 * statement list and put it back in its earlier mode. Statements pass through a small translator
 * before they reach SQLite, while cursors build their own SELECT and work on the connection handle
 * directly. Engine errors travel as exceptions, except in the schema steps, which turn them into
 * activity lines and one stored failure text.
 */
#include "uLegacyDb.h"

#include "bridge/uServerLog.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"

#include <QDir>
#include <QRegularExpression>

#include <sqlite3.h>

// The function-local static is built on the first call, so the hook can be assigned or called from
// other units regardless of static initialisation order. Callers assign through the returned
// reference.
std::function<void(const QString &line)> &LegacyActivityLine()
{
    static std::function<void(const QString &line)> line;
    return line;
}

static void LegacyLine(const QString &line)
{
    if (LegacyActivityLine())
        LegacyActivityLine()(line);
}

namespace {

QString g_schemaStepFailure;

QString WithSlash(const QString &folder)
{
    return WithTrailingSlash(QDir::fromNativeSeparators(folder));
}

// Must be called before the handle is closed, since the text belongs to the connection. A null
// handle is what sqlite3_open_v2 leaves when it could not allocate one.
QString EngineMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Table names cannot be bound as parameters and are pasted into the SQL text, so this check stands
// between a caller's string and the statement. "Settings" passes; "2Users" and "My Table" do not.
bool IsPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Runs one statement without rows; raises with the engine's message.
void Exec(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return;
    // Copied before sqlite3_free releases the engine's buffer.
    const QString message = error ? QString::fromUtf8(error) : EngineMessage(db);
    sqlite3_free(error);
    throw ELegacyDbError(message);
}

// The engine's own message, or the text of any other error.
QString LegacyErrorMessage(const std::exception &e)
{
    if (const auto *engine = dynamic_cast<const ELegacyDbError *>(&e))
        return engine->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// The base class keeps a UTF-8 copy for what(), while FMessage keeps the QString so that Message()
// needs no conversion back.
ELegacyDbError::ELegacyDbError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

TLegacyDatabase::TLegacyDatabase(const QString &databaseName) : FDatabaseName(databaseName) {}

TLegacyDatabase::~TLegacyDatabase()
{
    Disconnect();
}

void TLegacyDatabase::Connect()
{
    if (FDb)
        return;
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error; with it, SQLite would quietly make a
    // new empty database.
    const int rc = sqlite3_open_v2(QDir::toNativeSeparators(FFileName).toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = EngineMessage(db);
        // SQLite usually hands back a handle even when opening fails, and it has to be closed. The
        // message is taken first because it lives in that handle.
        sqlite3_close(db);
        throw ELegacyDbError(QStringLiteral("Cannot open the database file %1: %2").arg(FFileName, message));
    }
    // The handle stays in a local until every check has passed, so a failure leaves FDb null and
    // Connected() false.
    try {
        // Shared: other workstations may hold the file for a moment. Exclusive: fail at once.
        sqlite3_busy_timeout(db, FExclusive ? 0 : 2000);
        // sqlite3_open_v2 does not read the file yet; this query forces the first read.
        Exec(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));   // a file that is no database fails here
        if (FExclusive) {
            Exec(db, QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
            Exec(db, QStringLiteral("BEGIN EXCLUSIVE"));
            Exec(db, QStringLiteral("COMMIT"));
        }
    } catch (const ELegacyDbError &e) {
        sqlite3_close(db);
        throw ELegacyDbError(QStringLiteral("Cannot open the database file %1: %2").arg(FFileName, e.Message()));
    }
    FDb = db;
}

void TLegacyDatabase::Disconnect()
{
    if (!FDb)
        return;
    // The v2 call accepts a connection that still has unfinalized statements and puts off the real
    // close until they are finalized.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
}

void TLegacyDatabase::ExecSQL(const QString &statement)
{
    if (!FDb)
        throw ELegacyDbError(QStringLiteral("Database %1 is not connected").arg(FDatabaseName));
    Exec(FDb, LegacyStatementToSqlite(statement));
}

qint64 TLegacyDatabase::RowCount(const QString &table)
{
    if (!FDb)
        throw ELegacyDbError(QStringLiteral("Database %1 is not connected").arg(FDatabaseName));
    if (!IsPlainIdentifier(table))
        throw ELegacyDbError(QStringLiteral("Not a table name: %1").arg(table));
    sqlite3_stmt *count = nullptr;
    const QByteArray sql = QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table).toUtf8();
    if (sqlite3_prepare_v2(FDb, sql.constData(), -1, &count, nullptr) != SQLITE_OK) {
        const QString message = EngineMessage(FDb);
        sqlite3_finalize(count);
        throw ELegacyDbError(message);
    }
    const qint64 rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    return rows;
}

QVector<QVariantMap> TLegacyDatabase::ReadTable(const QString &table)
{
    // Each value is copied into the map before the next step overwrites the current row. The map
    // sorts by column name, so the table's column order is not kept.
    TLegacyCursor cursor(*this, table);
    QVector<QVariantMap> rows;
    while (cursor.Next()) {
        QVariantMap row;
        for (int i = 0; i < cursor.FieldCount(); ++i)
            row.insert(cursor.FieldName(i), cursor.Value(i));
        rows.push_back(row);
    }
    return rows;
}

TLegacyCursor::TLegacyCursor(TLegacyDatabase &db, const QString &table)
{
    Prepare(db, table, QString());
}

TLegacyCursor::TLegacyCursor(TLegacyDatabase &db, const QString &table, qint64 rowId)
{
    // The number comes from a qint64, so the pasted text needs no quoting or check.
    Prepare(db, table, QStringLiteral(" WHERE \"ID\" = %1").arg(rowId));
}

// Shared by both constructors. When it raises, the object was never completed and the destructor
// does not run, so the statement is finalized here. The where text is pasted unchecked and must
// come from this class.
void TLegacyCursor::Prepare(TLegacyDatabase &db, const QString &table, const QString &where)
{
    if (!db.FDb)
        throw ELegacyDbError(QStringLiteral("Database %1 is not connected").arg(db.FDatabaseName));
    if (!IsPlainIdentifier(table))
        throw ELegacyDbError(QStringLiteral("Not a table name: %1").arg(table));
    const QByteArray sql = (QStringLiteral("SELECT * FROM \"%1\"").arg(table) + where).toUtf8();
    if (sqlite3_prepare_v2(db.FDb, sql.constData(), -1, &FStmt, nullptr) != SQLITE_OK) {
        const QString message = EngineMessage(db.FDb);
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        throw ELegacyDbError(message);
    }
    static const QRegularExpression size(QStringLiteral("\\s*\\(.*$"));
    for (int i = 0, n = sqlite3_column_count(FStmt); i < n; ++i) {
        FNames << QString::fromUtf8(sqlite3_column_name(FStmt, i));
        // SQLite returns null for a column declared without a type; its FTypes entry becomes
        // empty, keeping FNames and FTypes the same length. "varchar(120)" becomes "VARCHAR".
        const char *declared = sqlite3_column_decltype(FStmt, i);
        FTypes << QString::fromUtf8(declared ? declared : "").trimmed().toUpper().remove(size);
    }
}

TLegacyCursor::~TLegacyCursor()
{
    sqlite3_finalize(FStmt);
}

bool TLegacyCursor::Next()
{
    // Callers should stop at false: stepping a finished statement again makes SQLite restart it
    // from the first row.
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw ELegacyDbError(EngineMessage(sqlite3_db_handle(FStmt)));
}

int TLegacyCursor::FieldIndex(const QString &name) const
{
    for (int i = 0; i < FNames.size(); ++i)
        if (FNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TLegacyCursor::IsNull(int field) const
{
    return sqlite3_column_type(FStmt, field) == SQLITE_NULL;
}

QString TLegacyCursor::AsText(int field) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, field));
    // The byte count is asked for after sqlite3_column_text, so it measures the converted UTF-8
    // text. An explicit length also keeps embedded zero characters.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(FStmt, field)) : QString();
}

qint64 TLegacyCursor::AsInteger(int field) const
{
    // The stored type is read before any conversion, because SQLite leaves it undefined
    // afterwards. Values other than integers and nulls go through their text: " 42 " gives 42,
    // while 2.5 or "abc" gives 0.
    switch (sqlite3_column_type(FStmt, field)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(FStmt, field);
    case SQLITE_NULL:
        return 0;
    default:
        break;
    }
    bool ok = false;
    const qint64 n = AsText(field).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

double TLegacyCursor::AsFloat(int field) const
{
    // SQLite does the conversion itself, so null gives 0.0.
    return sqlite3_column_double(FStmt, field);
}

QByteArray TLegacyCursor::AsBytes(int field) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(FStmt, field));
    return bytes ? QByteArray(bytes, sqlite3_column_bytes(FStmt, field)) : QByteArray();
}

QVariant TLegacyCursor::Value(int field) const
{
    // The choice follows what the row stores, not the declared type: a BOOLEAN column holding 0
    // comes back as qint64 0, not as a bool.
    switch (sqlite3_column_type(FStmt, field)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue(static_cast<qint64>(sqlite3_column_int64(FStmt, field)));
    case SQLITE_FLOAT:
        return sqlite3_column_double(FStmt, field);
    case SQLITE_BLOB:
        return AsBytes(field);
    case SQLITE_NULL:
        return QVariant();
    default:
        return AsText(field);
    }
}

QString LegacyStatementToSqlite(const QString &statement)
{
    // The type group is lazy but must be followed by the last closing bracket, so a size keeps its
    // own. "ALTER TABLE Quickbooks ADD (QBO_RealmId VARCHAR(50))" becomes "ALTER TABLE Quickbooks
    // ADD COLUMN QBO_RealmId VARCHAR(50)". Anything else, such as an UPDATE, passes unchanged.
    static const QRegularExpression addColumn(
        QStringLiteral(R"(^\s*ALTER\s+TABLE\s+(\w+)\s+ADD\s*\(\s*(\w+)\s+(.+?)\s*\)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = addColumn.match(statement);
    if (!m.hasMatch())
        return statement;
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(m.captured(1), m.captured(2), m.captured(3));
}

const QStringList &LegacySchemaStatementsMain()
{
    // These run at every opening, so each must bear repeating. An UPDATE follows the ADD of its
    // column, whose existing rows start as null, and its IS NULL condition leaves values set since
    // then alone.
    static const QStringList statements{
        QStringLiteral("ALTER TABLE Quickbooks ADD (Use_QBO BOOLEAN)"),
        QStringLiteral("UPDATE Quickbooks SET Use_QBO = False WHERE Use_QBO IS NULL"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (QBO_RealmId VARCHAR(50))"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (QBO_RefreshToken MEMO)"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (QBO_AccessToken MEMO)"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (QBO_TokenExpiresAt DATETIME)"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (QBO_ConnectedAt DATETIME)"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (DKM_Client_ID VARCHAR(64))"),
        QStringLiteral("ALTER TABLE Quickbooks ADD (DKM_Client_Name VARCHAR(120))"),
    };
    return statements;
}

const QStringList &LegacySchemaStatementsSettings()
{
    // Same pattern as the main list. DKM_UseUserSubfolder is the one flag filled with True; the
    // others start as False.
    static const QStringList statements{
        QStringLiteral("ALTER TABLE Settings ADD (QBO_ClientID VARCHAR(120))"),
        QStringLiteral("ALTER TABLE Settings ADD (QBO_ClientSecret VARCHAR(120))"),
        QStringLiteral("ALTER TABLE Settings ADD (QBO_UseTestEnvironment BOOLEAN)"),
        QStringLiteral("UPDATE Settings SET QBO_UseTestEnvironment = False WHERE QBO_UseTestEnvironment IS NULL"),
        QStringLiteral("ALTER TABLE Settings ADD (QBO_ProductionRedirectURL VARCHAR(255))"),
        QStringLiteral("ALTER TABLE Settings ADD (QBO_Enabled BOOLEAN)"),
        QStringLiteral("UPDATE Settings SET QBO_Enabled = False WHERE QBO_Enabled IS NULL"),
        QStringLiteral("ALTER TABLE Settings ADD (QBO_EnabledSet BOOLEAN)"),
        QStringLiteral("UPDATE Settings SET QBO_EnabledSet = False WHERE QBO_EnabledSet IS NULL"),
        QStringLiteral("ALTER TABLE Settings ADD (DKM_ApiKey MEMO)"),
        QStringLiteral("ALTER TABLE Settings ADD (DKM_DownloadPath MEMO)"),
        QStringLiteral("ALTER TABLE Settings ADD (DKM_Enabled BOOLEAN)"),
        QStringLiteral("UPDATE Settings SET DKM_Enabled = False WHERE DKM_Enabled IS NULL"),
        QStringLiteral("ALTER TABLE Settings ADD (DKM_UseUserSubfolder BOOLEAN)"),
        QStringLiteral("UPDATE Settings SET DKM_UseUserSubfolder = True WHERE DKM_UseUserSubfolder IS NULL"),
    };
    return statements;
}

TLegacyDatabases::TLegacyDatabases()
    : DB_Tavrel(QStringLiteral("Database_Tavrel")),
      DB_Rules(QStringLiteral("Database_Rules")),
      DB_Transactions_Log(QStringLiteral("Database_Transaction_Log")),
      DB_USers(QStringLiteral("DB_USers")),
      DB_Settings(QStringLiteral("Database_Settings"))
{
}

TLegacyDatabase *TLegacyDatabases::All(int index)
{
    // The order must match the file names in OpenLegacyABS, which pairs them by index. The index
    // must be 0 to 4.
    TLegacyDatabase *all[] = {&DB_Tavrel, &DB_Rules, &DB_Transactions_Log, &DB_USers, &DB_Settings};
    return all[index];
}

void TLegacyDatabases::OpenLegacyABS(const QString &folder)
{
    const QString dir = WithSlash(folder);
    const char *files[] = {"Tavrel.ABS", "Rules.ABS", "Transactions.ABS", "Users.ABS", "Settings.ABS"};
    for (int i = 0; i < 5; ++i) {
        // Disconnecting comes first because Connect returns at once on an open connection, which
        // would leave the old file in use under the new name.
        All(i)->Disconnect();
        All(i)->SetDatabaseFileName(dir + QString::fromLatin1(files[i]));
    }
    // A separate loop, so all five have their new file names even when one Connect raises. In that
    // case the later ones stay closed and the schema steps do not run.
    for (int i = 0; i < 5; ++i)
        All(i)->Connect();
    MigrateLocalSchemaQBO();
}

void TLegacyDatabases::CloseLegacyABS()
{
    for (int i = 0; i < 5; ++i)
        All(i)->Disconnect();
}

void TLegacyDatabases::MigrateLocalSchemaQBO()
{
    // Declared outside the loop over both databases, so one activity line and one stored failure
    // cover the whole run.
    bool reported = false;
    const struct
    {
        TLegacyDatabase *Db;
        const QStringList *Statements;
        const char *LogName;
    } steps[] = {{&DB_Tavrel, &LegacySchemaStatementsMain(), "Tavrel"},
                 {&DB_Settings, &LegacySchemaStatementsSettings(), "Settings"}};

    for (const auto &step : steps) {
        TLegacyDatabase &db = *step.Db;
        const bool wasConnected = db.Connected();
        const bool wasExclusive = db.Exclusive();
        bool held = false;
        try {
            // The exclusive flag is read only inside Connect, so an open shared connection has to
            // be closed before it can take effect.
            db.Disconnect();
            db.SetExclusive(true);
            db.Connect();
            held = true;
        } catch (const std::exception &) {
            LegacyLine(QString::fromLatin1(kSchemaBusyLine));
        }
        if (held) {
            for (const QString &statement : *step.Statements) {
                try {
                    db.ExecSQL(statement);
                } catch (const std::exception &e) {
                    // Any failure of one statement is noted once; the remaining statements still run.
                    const QString message = LegacyErrorMessage(e);
                    const QString lower = message.toLower();
                    // SQLite answers a repeated ADD COLUMN with "duplicate column name: ...", the
                    // normal result on every run after the first.
                    if (lower.contains(QLatin1String("exists")) || lower.contains(QLatin1String("duplicate")))
                        continue;   // the column is there already
                    if (!reported) {
                        reported = true;
                        LegacyLine(QString::fromLatin1(kSchemaFailedLine));
                        g_schemaStepFailure = QStringLiteral("%1: %2 | %3").arg(ErrorTypeName(e), message, statement);
                    }
                }
            }
        }
        // Reached whether or not the exclusive opening worked. Disconnecting drops the exclusive
        // lock, and a database that was closed before stays closed. If reopening fails, the loop
        // still goes on to the next database.
        try {
            db.Disconnect();
            db.SetExclusive(wasExclusive);
            if (wasConnected)
                db.Connect();
        } catch (const std::exception &e) {
            LegacyLine(QString::fromLatin1(kSchemaReopenLine));
            ServerLog(QStringLiteral("WARN"), QStringLiteral("SCHEMA"),
                      QStringLiteral("old data not reopened after the schema check: %1: %2")
                          .arg(ErrorTypeName(e), LegacyErrorMessage(e)),
                      QString::fromLatin1(step.LogName));
        }
    }
}

QString SchemaStepFailure()
{
    return g_schemaStepFailure;
}

void SetSchemaStepFailure(const QString &text)
{
    // The schema steps overwrite this text on failure but do not clear it on success, so an old
    // failure stays until a caller sets an empty text here.
    g_schemaStepFailure = text;
}
