/*
 * Wraps SQLite's C calls so that handles are released by destructors and error codes become
 * exceptions. A Db must be open before a Stmt or Transaction is made on it; Stmt copies the raw
 * connection handle to prepare itself and to fetch error texts. Values are copied on the way in
 * and out, so neither bound arguments nor returned texts depend on a buffer's lifetime.
 * Transaction works purely through Db::exec().
 */
#include "StandinDb.h"

#include <sqlite3.h>

namespace standin {

namespace {

// SQLite keeps only the latest error per connection, so call this before anything else uses the
// handle.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    const char *msg = db ? sqlite3_errmsg(db) : "no database";
    throw DbError(std::string(what) + ": " + msg);
}

} // namespace

Db::~Db()
{
    close();
}

void Db::open(const QString &path, int busyTimeoutMs)
{
    // Reopening drops the former connection first, even if the new open then fails.
    close();
    const QByteArray file = path.toUtf8();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        // SQLite usually hands back a handle even when opening fails; it holds the message and
        // must still be closed.
        sqlite3_close(db);
        throw DbError("cannot open " + file.toStdString() + ": " + msg);
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

void Db::close()
{
    if (!m_db)
        return;
    // The v2 call tolerates statements that are still alive: SQLite frees the connection once the
    // last one is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// Statements run in order up to the first that fails; earlier ones keep their effect unless a
// transaction surrounds them.
void Db::exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) == SQLITE_OK)
        return;
    // Copied before the free, since SQLite owns the buffer.
    const std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("exec: " + msg);
}

void Db::exec(const QString &sql)
{
    exec(sql.toUtf8().constData());
}

int64_t Db::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Db::changes() const
{
    return sqlite3_changes(m_db);
}

Stmt::Stmt(Db &db, const char *sql)
{
    prepare(db, QByteArray(sql));
}

Stmt::Stmt(Db &db, const QString &sql)
{
    prepare(db, sql.toUtf8());
}

// Only the first statement in the text is compiled, as the tail pointer is not asked for. On
// failure SQLite leaves m_stmt null, so the throwing constructor leaks nothing.
void Stmt::prepare(Db &db, const QByteArray &sql)
{
    m_db = db.handle();
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail(m_db, "prepare");
}

Stmt::~Stmt()
{
    sqlite3_finalize(m_stmt);
}

Stmt &Stmt::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Stmt &Stmt::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Stmt &Stmt::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this method returns, long
    // before step() reads it.
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Stmt &Stmt::bindBlob(int index, const QByteArray &value)
{
    if (sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Stmt &Stmt::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool Stmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, "step");
}

// Rewinding alone would keep the old values; clearing sets each parameter to NULL, so bind them
// all again. A statement that has returned a row must be reset before it can be bound anew.
void Stmt::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Stmt::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Stmt::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Stmt::columnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

bool Stmt::isNull(int column) const
{
    return columnType(column) == SQLITE_NULL;
}

// NULL reads as 0; use isNull() to tell them apart.
int64_t Stmt::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Stmt::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString Stmt::text(int column) const
{
    // Fetch the pointer before the length: this call may convert the value to UTF-8, which changes
    // its byte count.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray Stmt::bytes(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

// IMMEDIATE takes the write lock at once, so waiting happens here and not at the first write.
// SQLite refuses a BEGIN inside another transaction, so these cannot be nested on one connection.
Transaction::Transaction(Db &db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    // An exception leaving a destructor would end the process.
    try {
        m_db.exec("ROLLBACK");
    } catch (const DbError &) {
        // Nothing more can be done: the connection reports the failure at its next use.
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    m_done = true;
}

// Inner quotes are doubled: a"b becomes "a""b".
QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace standin
