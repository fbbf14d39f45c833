/*
 * Records each request handed to it as one SQLite row and gives the rows back as JSON text. open()
 * must come first, since it creates the table the other methods use. Rows are written by add(),
 * which also trims old ones, and read by listJson(), which assembles its array by hand from the
 * stored columns. Ids only rise, so a reader can pass the last id it saw to get just the newer
 * rows.
 */
#include "RequestLog.h"

#include "StandinJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <httplib.h>

namespace standin {

namespace {

// Headers that the HTTP library adds itself; they say nothing about what the client sent.
bool isLibraryHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR"
        || name == "LOCAL_PORT";
}

// A JSON object holds one value per key, so a repeated header is joined: two values a and b become
// "a, b". contains() decides, not the earlier text, so a first value that was empty still gets its
// comma.
QByteArray headersJson(const httplib::Request &req)
{
    QJsonObject headers;
    for (const auto &[name, value] : req.headers) {
        if (isLibraryHeader(name))
            continue;
        const QString key = QString::fromStdString(name);
        const QString text = QString::fromStdString(value);
        const QString before = headers.value(key).toString();
        headers.insert(key, headers.contains(key) ? before + QLatin1String(", ") + text : text);
    }
    return QJsonDocument(headers).toJson(QJsonDocument::Compact);
}

} // namespace

// Rows from an earlier run stay, because the table is created only when missing. AUTOINCREMENT
// keeps SQLite from reusing an id after rows are deleted.
void RequestLog::open(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_db.open(path);
    m_db.exec("CREATE TABLE IF NOT EXISTS requests ("
              " id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, method TEXT NOT NULL,"
              " path TEXT NOT NULL, query TEXT NOT NULL, headers TEXT NOT NULL, body BLOB,"
              " body_truncated INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL, ms INTEGER)");
}

void RequestLog::add(const httplib::Request &req, int status, qint64 ms)
{
    // The query is cut from the raw target, so it is logged as sent, without the question mark.
    const auto queryAt = req.target.find('?');
    const std::string query = queryAt == std::string::npos ? std::string() : req.target.substr(queryAt + 1);
    // A body of exactly kMaxBody bytes is stored whole; one byte more is cut and flagged.
    const bool truncated = req.body.size() > size_t(kMaxBody);
    const QByteArray body(req.body.data(), qsizetype(truncated ? size_t(kMaxBody) : req.body.size()));

    std::lock_guard lock(m_mutex);
    Stmt insert(m_db, "INSERT INTO requests (at, method, path, query, headers, body, body_truncated,"
                      " status, ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, utcNowText())
        .bind(2, QString::fromStdString(req.method))
        .bind(3, QString::fromStdString(req.path))
        .bind(4, QString::fromStdString(query))
        .bind(5, QString::fromUtf8(headersJson(req)))
        .bindBlob(6, body)
        .bind(7, truncated ? 1 : 0)
        .bind(8, status)
        .bind(9, int64_t(ms));
    insert.run();
    // Trimming runs on every 500th insert to spare the others its cost, so the table can exceed
    // kKeepRows in between. With a highest id of 20500, ids up to 500 go and 20000 remain.
    if (++m_sinceTrim >= 500) {
        m_sinceTrim = 0;
        Stmt trim(m_db, "DELETE FROM requests WHERE id <= (SELECT MAX(id) FROM requests) - ?");
        trim.bind(1, kKeepRows).run();
    }
}

QByteArray RequestLog::listJson(const QString &path, qint64 since)
{
    QString pattern = path;
    // A lone "*" leaves an empty pattern, which matches every row just as an empty path does.
    const bool prefix = pattern.endsWith(QLatin1Char('*'));
    if (prefix)
        pattern.chop(1);

    // The lock is declared before the statement, so the statement is finalized while the mutex is
    // still held.
    std::lock_guard lock(m_mutex);
    Stmt select(m_db, "SELECT id, at, method, path, query, headers, body, body_truncated, status, ms"
                      " FROM requests WHERE id > ? ORDER BY id");
    select.bind(1, int64_t(since));
    QByteArray out = "[";
    bool first = true;
    while (select.step()) {
        const QString rowPath = select.text(3);
        // Compared here and not with SQL LIKE, so "%" and "_" in a path have no special meaning.
        if (!pattern.isEmpty() && (prefix ? !rowPath.startsWith(pattern) : rowPath != pattern))
            continue;
        if (!first)
            out += ',';
        first = false;
        out += "{\"id\":" + QByteArray::number(select.int64(0));
        out += ",\"at\":" + jsonQuote(select.text(1));
        out += ",\"method\":" + jsonQuote(select.text(2));
        out += ",\"path\":" + jsonQuote(rowPath);
        out += ",\"query\":" + jsonQuote(select.text(4));
        // Already compact JSON from headersJson(), so it goes in unquoted as a nested object.
        out += ",\"headers\":" + select.bytes(5);
        out += ",\"body\":" + jsonQuote(QString::fromUtf8(select.bytes(6)));
        if (select.int64(7))
            out += ",\"body_truncated\":true";
        out += ",\"status\":" + QByteArray::number(select.int64(8));
        out += ",\"ms\":" + QByteArray::number(select.int64(9)) + '}';
    }
    out += ']';
    return out;
}

void RequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_db.exec("DELETE FROM requests");
}

} // namespace standin
