#pragma once

// A thin RAII layer over SQLite for the stand-ins' stores.
//
// Db owns one connection (WAL journal, a busy timeout, foreign keys on). Stmt is one prepared
// statement: bind by 1-based index, step() until it returns false, read columns by 0-based index.
// Transaction rolls back unless commit() was called. Every failure throws DbError with SQLite's
// message; the server turns an escaped DbError into a 500 answer.
//
// A connection is not guarded: the owner serialises its use (the stand-ins keep one mutex per store).
// SQL text is always written by the program; values from a request reach SQL only through bind().

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace standin {

class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Db
{
public:
    Db() = default;
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // Opens (creating when missing) the database file; busyTimeoutMs applies to every statement.
    void open(const QString &path, int busyTimeoutMs = 5000);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs one or more statements without results (schema, pragmas).
    void exec(const char *sql);
    void exec(const QString &sql);

    int64_t lastInsertId() const;
    int changes() const;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

class Stmt
{
public:
    Stmt(Db &db, const char *sql);
    Stmt(Db &db, const QString &sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int index, int64_t value);
    Stmt &bind(int index, int value) { return bind(index, int64_t(value)); }
    Stmt &bind(int index, double value);
    Stmt &bind(int index, const QString &value);   // bound as UTF-8 text
    Stmt &bindBlob(int index, const QByteArray &value);
    Stmt &bindNull(int index);

    // True while a row is available; false when the statement is done. Throws on error.
    bool step();
    // Runs a statement that returns no rows.
    void run() { while (step()) {} }
    // Clears bindings and rewinds, so the statement can run again.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int columnType(int column) const;
    bool isNull(int column) const;
    int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray bytes(int column) const;   // text or blob as raw bytes (text is UTF-8)

private:
    void prepare(Db &db, const QByteArray &sql);
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

class Transaction
{
public:
    explicit Transaction(Db &db);   // BEGIN IMMEDIATE
    ~Transaction();                  // ROLLBACK unless committed
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Db &m_db;
    bool m_done = false;
};

// Double-quotes an SQL identifier. Only for names the program itself defines (never request text).
QString quoteIdentifier(const QString &name);

} // namespace standin
