/*
 * Keeps each firm's rows in a SQLite database and answers calls to list, read, insert, update and
 * delete them as JSON. The tables are built from the resource descriptions, and a hidden firm
 * column ties a row to its owner. Writes of resource rows run through transact, which holds
 * m_mutex, does the checks, the write and the calls to the extensions in one transaction, and
 * commits when the answer's status is below 400. Changes to TASKS also raise a number per firm,
 * under the separate m_seqMutex, on which waitTaskChange sleeps. The database must be opened
 * before the other calls, and where both mutexes are needed m_mutex is taken first.
 */
#include "CloudStore.h"

#include "common/StandinJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>
#include <sqlite3.h>

using standin::Stmt;
using standin::quoteIdentifier;

namespace cloud {

namespace {

// Already quoted, so it goes into the SQL as it stands and must not pass through quoteIdentifier
// again.
const QString kFirmColumn = QStringLiteral("\"_FIRM\"");

// The smallest 64-bit number serves as the mark for "not whole": toInteger gives it back when the
// double has a fraction or is out of range. So 3.0 yields 3, 3.5 yields false, and the smallest
// number itself also counts as not whole. When the result is false, out is left untouched.
bool wholeNumber(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const qint64 asInt = value.toInteger(std::numeric_limits<qint64>::min());
    if (asInt != std::numeric_limits<qint64>::min()) {
        *out = asInt;
        return true;
    }
    return false;
}

// Whole numbers are written without a point or exponent, so 1200000.0 becomes "1200000". Others
// get the shortest digits that read back to the same double, so 0.1 stays "0.1".
QString numberText(const QJsonValue &value)
{
    qint64 whole = 0;
    if (wholeNumber(value, &whole))
        return QString::number(whole);
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// The words complete the sentence "COLUMN must be ..." in the 400 answers of insertLocked and
// updateLocked, so they have to read on from there.
QString kindName(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer: return QStringLiteral("a whole number");
    case ColumnKind::Boolean: return QStringLiteral("true or false");
    case ColumnKind::Float: return QStringLiteral("a number");
    case ColumnKind::DateTime: return QStringLiteral("an ISO 8601 date and time");
    case ColumnKind::Text:
    case ColumnKind::Memo:
    case ColumnKind::Blob: return QStringLiteral("a text");
    }
    return {};
}

// Either form will do, with or without milliseconds. A bare date such as 2024-03-01 also passes,
// since Qt reads it as the start of that day.
bool isIsoDateTime(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).isValid()
        || QDateTime::fromString(text, Qt::ISODate).isValid();
}

// Binds one JSON value to a column of the given kind, converting where the meaning is plain
// (a number sent as text, a flag sent as 0/1). False when the value does not fit the column.
bool bindValue(Stmt &stmt, int index, ColumnKind kind, const QJsonValue &value)
{
    // Null is accepted for every kind of column, so a caller can empty a field by sending null.
    if (value.isNull() || value.isUndefined()) {
        stmt.bindNull(index);
        return true;
    }
    if (value.isObject() || value.isArray())
        return false;
    // Stays empty for values that are not strings, so the branches below must look at the value's
    // type before they take an empty text to mean NULL.
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    switch (kind) {
    case ColumnKind::Integer: {
        qint64 n = 0;
        // A number with a fraction fails here and is neither a flag nor a text, so 3.5 ends at the
        // refusal below instead of being cut to 3.
        if (wholeNumber(value, &n)) {
            stmt.bind(index, int64_t(n));
            return true;
        }
        if (value.isBool()) {
            stmt.bind(index, int64_t(value.toBool() ? 1 : 0));
            return true;
        }
        if (value.isString()) {
            if (text.isEmpty()) {
                stmt.bindNull(index);
                return true;
            }
            bool ok = false;
            // The whole text must be a number within 64 bits: "12" binds 12, while "12a", "3.5"
            // and a number too large clear ok, and the value is refused with nothing bound.
            n = text.toLongLong(&ok);
            if (ok)
                stmt.bind(index, int64_t(n));
            return ok;
        }
        return false;
    }
    case ColumnKind::Boolean: {
        if (value.isBool()) {
            stmt.bind(index, int64_t(value.toBool() ? 1 : 0));
            return true;
        }
        // Any number other than zero counts as true, so 2 and 0.5 are both stored as 1.
        if (value.isDouble()) {
            stmt.bind(index, int64_t(value.toDouble() != 0 ? 1 : 0));
            return true;
        }
        // Flags and numbers have returned by now, so only strings get this far and an empty text
        // really was sent as one.
        const QString lower = text.toLower();
        if (lower.isEmpty()) {
            stmt.bindNull(index);
            return true;
        }
        if (lower == QLatin1String("true") || lower == QLatin1String("1")) {
            stmt.bind(index, int64_t(1));
            return true;
        }
        if (lower == QLatin1String("false") || lower == QLatin1String("0")) {
            stmt.bind(index, int64_t(0));
            return true;
        }
        return false;
    }
    case ColumnKind::Float: {
        if (value.isDouble()) {
            // JSON has no spelling for infinity or NaN, so such a value is turned away instead of
            // being stored.
            if (!std::isfinite(value.toDouble()))
                return false;
            stmt.bind(index, value.toDouble());
            return true;
        }
        if (value.isString()) {
            if (text.isEmpty()) {
                stmt.bindNull(index);
                return true;
            }
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (ok)
                stmt.bind(index, d);
            return ok;
        }
        return false;
    }
    case ColumnKind::DateTime: {
        if (!value.isString())
            return false;
        if (text.isEmpty()) {
            stmt.bindNull(index);
            return true;
        }
        if (!isIsoDateTime(text))
            return false;
        // The text goes in as it was sent, not in a normalised form; the parse above only decides
        // whether it is accepted.
        stmt.bind(index, value.toString());
        return true;
    }
    case ColumnKind::Text:
    case ColumnKind::Memo:
    case ColumnKind::Blob:
        // Unlike the other kinds, an empty string stays an empty string here and does not become
        // NULL. Numbers and flags are stored by their JSON spelling, so 12.0 becomes "12" and true
        // becomes "true".
        if (value.isString())
            stmt.bind(index, value.toString());
        else if (value.isDouble())
            stmt.bind(index, numberText(value));
        else if (value.isBool())
            stmt.bind(index, QString::fromLatin1(value.toBool() ? "true" : "false"));
        else
            return false;
        return true;
    }
    return false;
}

// Gives a finished piece of JSON text, quoted where needed, which rowObject joins in without
// further work.
QByteArray columnJson(const Stmt &stmt, int column, ColumnKind kind)
{
    // Has to come first: SQLite reads NULL as 0 or as an empty text, which could not be told from
    // a real value afterwards.
    if (stmt.isNull(column))
        return "null";
    switch (kind) {
    case ColumnKind::Integer:
        return QByteArray::number(stmt.int64(column));
    case ColumnKind::Boolean:
        return stmt.int64(column) ? "true" : "false";
    case ColumnKind::Float: {
        const double d = stmt.real(column);
        // An infinite value would make the whole answer unreadable as JSON, so it is given as
        // null.
        return std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : "null";
    }
    case ColumnKind::Text:
    case ColumnKind::DateTime:
    case ColumnKind::Memo:
    case ColumnKind::Blob:
        return standin::jsonQuote(stmt.text(column));
    }
    return "null";
}

// Fixes the order that rowObject counts on: ID is result column 0 and the resource's column i is
// result column i + 1. The two must change together. The firm column is not added here.
QString selectList(const Resource &resource)
{
    QString sql = QStringLiteral("\"ID\"");
    for (const Column &c : resource.columns)
        sql += QLatin1String(", ") + quoteIdentifier(c.name);
    return sql;
}

// Written as text, so the members keep the order of the resource's columns; a QJsonObject would
// sort them by name. The statement must come from selectList for the same resource and stand on a
// row.
QByteArray rowObject(const Stmt &stmt, const Resource &resource)
{
    QByteArray out = "{\"ID\":" + QByteArray::number(stmt.int64(0));
    for (size_t i = 0; i < resource.columns.size(); ++i) {
        const Column &c = resource.columns[i];
        // The + 1 steps over ID, so the resource's first column is read from result column 1.
        out += ',' + standin::jsonQuote(c.name) + ':' + columnJson(stmt, int(i) + 1, c.kind);
    }
    out += '}';
    return out;
}

// Flags are kept as 0 or 1 and dates as their text, which is what bindValue writes and columnJson
// reads back.
QString sqlType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::Boolean: return QStringLiteral("INTEGER");
    case ColumnKind::Float: return QStringLiteral("REAL");
    case ColumnKind::Text:
    case ColumnKind::DateTime:
    case ColumnKind::Memo:
    case ColumnKind::Blob: return QStringLiteral("TEXT");
    }
    return QStringLiteral("TEXT");
}

// A workstation argument compared as text; "03" and "3" name the same workstation.
QString workstationArg(const QString &arg)
{
    // " 03 " becomes "3", while a name such as "A1" is only trimmed. An empty argument stays empty
    // and then matches the rows without a workstation, because list compares NULL as an empty
    // text.
    const QString trimmed = arg.trimmed();
    bool ok = false;
    const qint64 n = trimmed.toLongLong(&ok);
    return ok ? QString::number(n) : trimmed;
}

// Checks the members of a row body against the resource before anything is written.
std::optional<QString> badMember(const Resource &resource, const QJsonObject &row)
{
    // Looks only at the names and at whether a value is scalar; whether it fits the column's kind
    // is found later by bindValue. ID is let through in any case of letters, since the callers
    // decide what becomes of it. No value in the result means the row passed.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            continue;
        if (!resource.column(it.key()))
            return QStringLiteral("unknown column %1 of %2").arg(it.key(), resource.name);
        if (it.value().isObject() || it.value().isArray())
            return QStringLiteral("%1 must be a scalar value").arg(it.key());
    }
    return std::nullopt;
}

} // namespace

void CloudStore::open(const QString &path)
{
    // The lock covers opening, schema and loading, so a call from another thread that takes
    // m_mutex waits until the tables exist.
    std::lock_guard lock(m_mutex);
    m_db.open(path);
    createSchema();
    // The saved numbers are loaded so that counting goes on after a restart; a count begun again
    // at zero could meet a number that a watcher still holds.
    Stmt seqs(m_db, "SELECT firm, seq FROM task_seq");
    std::lock_guard seqLock(m_seqMutex);
    while (seqs.step())
        m_taskSeq[seqs.int64(0)] = seqs.int64(1);
}

// Runs at every opening, so each step must leave an existing store as it is: tables and indexes
// are made only if absent, and columns only if the table lacks them.
void CloudStore::createSchema()
{
    // The keys here carry rules used further down: the unique partner is what upsertFirm's
    // conflict clause works on, and the key (firm, uid, seq) is what lets addActivity recognise an
    // event it already has.
    m_db.exec("CREATE TABLE IF NOT EXISTS firms (id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " partner TEXT NOT NULL UNIQUE, api_key TEXT NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT '');"
              "CREATE TABLE IF NOT EXISTS task_seq (firm INTEGER PRIMARY KEY, seq INTEGER NOT NULL);"
              "CREATE TABLE IF NOT EXISTS log_rows (id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " firm INTEGER NOT NULL, received_at TEXT NOT NULL, workstation TEXT, user TEXT,"
              " app_version TEXT, row TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS activity_sessions (firm INTEGER NOT NULL, uid TEXT NOT NULL,"
              " header TEXT NOT NULL, last_seen TEXT NOT NULL, PRIMARY KEY (firm, uid));"
              "CREATE TABLE IF NOT EXISTS activity_events (firm INTEGER NOT NULL, uid TEXT NOT NULL,"
              " seq INTEGER NOT NULL, event TEXT NOT NULL, received_at TEXT NOT NULL,"
              " PRIMARY KEY (firm, uid, seq));");
    for (const Resource &r : resources()) {
        const QString table = quoteIdentifier(r.name);
        // All firms share one table per resource, so a firm's own IDs may have gaps. AUTOINCREMENT
        // keeps the ID of a deleted row from being given again, so a caller that lists by "newid"
        // does not miss a later row.
        QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"ID\" INTEGER PRIMARY KEY "
                                     "AUTOINCREMENT, %2 INTEGER NOT NULL")
                          .arg(table, kFirmColumn);
        for (const Column &c : r.columns)
            sql += QStringLiteral(", %1 %2").arg(quoteIdentifier(c.name), sqlType(c.kind));
        sql += QStringLiteral("); CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(quoteIdentifier(QStringLiteral("IX_FIRM_") + r.name), table, kFirmColumn);
        m_db.exec(sql);
        if (r.name == QLatin1String("TASKS")) {
            // The queue and unconverted filters read only the firm's unfinished tasks: partial
            // indexes keep them off the firm's whole history.
            m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"IX_TASKS_QUEUE\" ON %1 (%2, \"ID\")"
                                     " WHERE \"PARTNER_RECEIVED_FILE\" IS NULL;"
                                     "CREATE INDEX IF NOT EXISTS \"IX_TASKS_UNCONVERTED\" ON %1 (%2, \"ID\")"
                                     " WHERE \"FILE_CONVERTED\" IS NULL")
                          .arg(table, kFirmColumn));
        }

        // Columns added to the schema since the store was made.
        QStringList present;
        Stmt info(m_db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (info.step())
            present << info.text(1).toUpper();
        // For a table just made above this adds nothing. In an older table the new column has no
        // default, so the rows already there read as null in it.
        for (const Column &c : r.columns) {
            if (!present.contains(c.name.toUpper()))
                m_db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                              .arg(table, quoteIdentifier(c.name), sqlType(c.kind)));
        }
    }
}

std::optional<Firm> CloudStore::firmByKey(const QString &key)
{
    // An empty key finds no firm, whatever the table holds.
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    Stmt select(m_db, "SELECT id, partner, name FROM firms WHERE api_key = ?");
    select.bind(1, key);
    if (!select.step())
        return std::nullopt;
    return Firm{select.int64(0), select.text(1), select.text(2)};
}

std::optional<Firm> CloudStore::firmByPartner(const QString &partner)
{
    std::lock_guard lock(m_mutex);
    Stmt select(m_db, "SELECT id, partner, name FROM firms WHERE partner = ?");
    select.bind(1, partner);
    if (!select.step())
        return std::nullopt;
    return Firm{select.int64(0), select.text(1), select.text(2)};
}

// A known partner keeps its id and gets the new key and name, so the rows stored under that id
// stay its own. A new partner gets a new id.
Firm CloudStore::upsertFirm(const QString &partner, const QString &key, const QString &name)
{
    {
        // The lock ends with this block because firmByPartner takes m_mutex itself.
        std::lock_guard lock(m_mutex);
        Stmt upsert(m_db, "INSERT INTO firms (partner, api_key, name) VALUES (?, ?, ?)"
                          " ON CONFLICT(partner) DO UPDATE SET api_key = excluded.api_key,"
                          " name = excluded.name");
        upsert.bind(1, partner).bind(2, key).bind(3, name).run();
    }
    // The result is used without a test because the row has just been written and no method here
    // deletes firms.
    return *firmByPartner(partner);
}

// Gives an empty text when no firm has this id.
QString CloudStore::keyOf(const Firm &firm)
{
    std::lock_guard lock(m_mutex);
    Stmt select(m_db, "SELECT api_key FROM firms WHERE id = ?");
    select.bind(1, int64_t(firm.id));
    return select.step() ? select.text(0) : QString();
}

// Builds the condition from fixed pieces and binds the argument, so the caller's text does not
// become part of the SQL. An empty filter name gives all the firm's rows.
Answer CloudStore::list(const Firm &firm, const Resource &resource, const QString &filterName,
                        const QString &arg)
{
    QString where = kFirmColumn + QLatin1String(" = ?");
    // At most one of these two is set, by the one filter chosen, which is why both are bound to
    // the second mark below.
    std::optional<qint64> intArg;
    std::optional<QString> textArg;
    if (!filterName.isEmpty()) {
        const Filter *filter = resource.filter(filterName);
        if (!filter)
            return Answer::fail(400, QStringLiteral("unknown filter"));
        // The cast lets the same comparison serve a workstation column of numbers or of text, and
        // COALESCE turns a missing workstation into an empty text; a bare NULL would not equal
        // anything.
        const QString wsMatch = QStringLiteral(" AND COALESCE(CAST(\"WORKSTATION\" AS TEXT), '') = ?");
        switch (filter->kind) {
        case FilterKind::NewId: {
            bool ok = false;
            // The filter is strict: with 120 as the argument the first row given is the firm's
            // next one above 120, so a caller can pass the last ID it has seen.
            intArg = arg.trimmed().toLongLong(&ok);
            if (!ok)
                return Answer::fail(400, QStringLiteral("filter newid needs a whole number argument"));
            where += QLatin1String(" AND \"ID\" > ?");
            break;
        }
        case FilterKind::Workstation:
            where += wsMatch;
            textArg = workstationArg(arg);
            break;
        case FilterKind::Queue:
            where += QLatin1String(" AND \"PARTNER_RECEIVED_FILE\" IS NULL");
            break;
        case FilterKind::QueueWs:
            where += QLatin1String(" AND \"PARTNER_RECEIVED_FILE\" IS NULL") + wsMatch;
            textArg = workstationArg(arg);
            break;
        case FilterKind::Unconverted:
            where += QLatin1String(" AND \"FILE_CONVERTED\" IS NULL");
            break;
        case FilterKind::UnconvertedWs:
            where += QLatin1String(" AND \"FILE_CONVERTED\" IS NULL") + wsMatch;
            textArg = workstationArg(arg);
            break;
        case FilterKind::Since: {
            // Only the first ten characters are checked as a date, but the whole argument is
            // compared, so a time may follow the day.
            const QString day = arg.trimmed().left(10);
            if (!QDate::fromString(day, Qt::ISODate).isValid())
                return Answer::fail(400, QStringLiteral("filter since needs a date (yyyy-mm-dd)"));
            where += QStringLiteral(" AND %1 >= ?").arg(quoteIdentifier(resource.dateColumn));
            // The comparison is one of texts: "2024-03-01T08:00:00" sorts after "2024-03-01", so a
            // bare day takes in the rows from its start on. Rows without a date are not matched.
            textArg = arg.trimmed();
            break;
        }
        case FilterKind::Read1:
            where += QLatin1String(" AND \"READ\" = 1");
            break;
        }
    }

    std::lock_guard lock(m_mutex);
    // The order by ID gives the rows in the order they were numbered, and bind position 1 is the
    // firm because the condition starts with it.
    Stmt select(m_db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY \"ID\"")
                          .arg(selectList(resource), quoteIdentifier(resource.name), where));
    select.bind(1, int64_t(firm.id));
    if (intArg)
        select.bind(2, int64_t(*intArg));
    if (textArg)
        select.bind(2, *textArg);
    // Without any rows the answer is an empty array with status 200, not an error.
    QByteArray out = "[";
    bool first = true;
    while (select.step()) {
        if (!first)
            out += ',';
        first = false;
        out += rowObject(select, resource);
    }
    out += ']';
    return Answer::ok(out);
}

Answer CloudStore::row(const Firm &firm, const Resource &resource, qint64 id)
{
    std::lock_guard lock(m_mutex);
    return rowJson(resource, firm.id, id);
}

// The caller must hold m_mutex. The firm is part of the condition, so the ID of another firm's row
// gets the same 404 as one that does not exist.
Answer CloudStore::rowJson(const Resource &resource, qint64 firmId, qint64 id)
{
    Stmt select(m_db, QStringLiteral("SELECT %1 FROM %2 WHERE \"ID\" = ? AND %3 = ?")
                          .arg(selectList(resource), quoteIdentifier(resource.name), kFirmColumn));
    select.bind(1, int64_t(id)).bind(2, int64_t(firmId));
    if (!select.step())
        return Answer::fail(404, QStringLiteral("no row %1 in %2").arg(id).arg(resource.name));
    return Answer::ok(rowObject(select, resource));
}

Answer CloudStore::insert(const Firm &firm, const Resource &resource, const QJsonObject &row, const QString &byUser,
                          const QString &workstation, bool program)
{
    return transact(
        [&](standin::Db &) { return insertLocked(firm, resource, row, ChangeBy{byUser, workstation, {}, program}); });
}

// The rows go in as one transaction: the first refusal is returned as the answer and, being 400 or
// above, keeps the whole batch from being committed. If the third of five rows is refused, the
// first two are not kept either. An empty list answers with a count of 0.
Answer CloudStore::insertMany(const Firm &firm, const Resource &resource, const QList<QJsonObject> &rows,
                              bool upgrade)
{
    return transact([&](standin::Db &) {
        for (const QJsonObject &row : rows) {
            Answer one = insertLocked(firm, resource, row, ChangeBy{}, upgrade);
            if (one.status != 200)
                return one;
        }
        return Answer::ok(QByteArray("{\"inserted\":") + QByteArray::number(rows.size()) + '}');
    });
}

// Must run inside transact, which holds the mutex and drops the work when a refusal is returned.
// That is why some checks may come after the row is written. With upgrade set, a row may bring its
// own ID and the administrator check is left out.
Answer CloudStore::insertLocked(const Firm &firm, const Resource &resource, const QJsonObject &row, const ChangeBy &by,
                                bool upgrade)
{
    if (const auto bad = badMember(resource, row))
        return Answer::fail(400, *bad);
    // The order of this list sets the bind positions: the firm is mark 1, the row's values start
    // at mark 2, and a kept ID comes last.
    QStringList names{kFirmColumn};
    std::vector<std::pair<const Column *, QJsonValue>> values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const Column *column = resource.column(it.key());
        if (!column)
            continue;   // ID: the service gives it
        names << quoteIdentifier(column->name);
        values.emplace_back(column, it.value());
    }
    const QJsonValue givenId = row.value(QStringLiteral("ID"));
    // An ID sent by an ordinary insert, or one that is not a number, is passed over and the
    // database gives the next one.
    const bool keepId = upgrade && givenId.isDouble();
    if (keepId) {
        // Asked beforehand so that the caller gets a 409 naming the row instead of a failed
        // statement.
        if (idTaken(resource, givenId.toInteger()))
            return Answer::fail(409, QStringLiteral("row %1 of %2 exists already").arg(givenId.toInteger()).arg(resource.name));
        names << QStringLiteral("\"ID\"");
    }
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");

    // A batch import asks nothing more of its rows than that they make no administrator; a
    // program's row call answers to the firm's administration rules.
    if (!upgrade && !by.program) {
        if (auto refused = refuseAdmin(firm, resource, row, by.user))
            return *refused;
    }
    if (auto refused = refuseFirmChange(firm, resource, 'I', row, by))
        return *refused;
    // Has to stand before the insert, or the query would count the new row itself.
    if (auto refused = refuseSecondTask(firm, resource, row))
        return *refused;
    Stmt insert(m_db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoteIdentifier(resource.name), names.join(QLatin1String(", ")),
                               marks.join(QLatin1String(", "))));
    insert.bind(1, int64_t(firm.id));
    for (size_t i = 0; i < values.size(); ++i) {
        const auto &[column, value] = values[i];
        // A value that does not fit stops the call before the statement is run, so no half-filled
        // row is written.
        if (!bindValue(insert, int(i) + 2, column->kind, value))
            return Answer::fail(400, QStringLiteral("%1 must be %2").arg(column->name, kindName(column->kind)));
    }
    // With three values the firm is mark 1, the values are marks 2 to 4 and the ID is mark 5,
    // which is 3 + 2.
    if (keepId)
        insert.bind(int(values.size()) + 2, int64_t(givenId.toInteger()));
    insert.run();
    // Read at once, because the statements that follow, such as the one saving the task number,
    // insert rows of their own and would change it.
    const qint64 id = m_db.lastInsertId();
    // Called after the write, so it runs against the table with the new row in it; a refusal
    // leaves the transaction uncommitted.
    if (auto refused = refuseUsersState(firm, resource, by))
        return *refused;
    if (resource.name == QLatin1String("TASKS"))
        bumpTaskSeq(firm.id);
    // Read back from the table, so the caller and the extensions get the values as stored, after
    // conversion and with the columns that were not sent.
    Answer answer = rowJson(resource, firm.id, id);
    notifyChange(RowChange{&firm, &resource, 'I', id, {}, QJsonDocument::fromJson(answer.json).object(), by.user,
                           by.workstation, by.session});
    return answer;
}

// The same UNIQUE_ID may occur at two firms, but a second one within a firm is answered with 409.
// A row whose UNIQUE_ID is missing or blank is not compared.
std::optional<Answer> CloudStore::refuseSecondTask(const Firm &firm, const Resource &resource, const QJsonObject &row)
{
    if (resource.name != QLatin1String("TASKS"))
        return std::nullopt;
    const QString uid = row.value(QStringLiteral("UNIQUE_ID")).toString().trimmed();
    if (uid.isEmpty())
        return std::nullopt;
    Stmt find(m_db, QStringLiteral("SELECT COUNT(*) FROM \"TASKS\" WHERE %1 = ? AND \"UNIQUE_ID\" = ?").arg(kFirmColumn));
    find.bind(1, int64_t(firm.id));
    find.bind(2, uid);
    if (find.step() && find.int64(0) > 0)
        return Answer::fail(409, QStringLiteral("a task with this UNIQUE_ID exists already"));
    return std::nullopt;
}

Answer CloudStore::update(const Firm &firm, const Resource &resource, qint64 id, const QJsonObject &row,
                          const QString &byUser, const QString &workstation, bool program)
{
    return transact([&](standin::Db &) {
        return updateLocked(firm, resource, id, row, ChangeBy{byUser, workstation, {}, program});
    });
}

// Changes only the columns named in the body and leaves the others as they are. A body that is
// empty or holds only an ID writes nothing, tells the extensions nothing and answers with the row
// as it stands. Must run inside transact.
Answer CloudStore::updateLocked(const Firm &firm, const Resource &resource, qint64 id, const QJsonObject &row,
                                const ChangeBy &by)
{
    if (const auto bad = badMember(resource, row))
        return Answer::fail(400, *bad);
    QStringList sets;
    std::vector<std::pair<const Column *, QJsonValue>> values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const Column *column = resource.column(it.key());
        if (!column)
            continue;   // the ID member never changes the key
        sets << quoteIdentifier(column->name) + QLatin1String(" = ?");
        values.emplace_back(column, it.value());
    }

    if (auto refused = refuseFirmChange(firm, resource, 'U', row, by))
        return *refused;
    // Must be read before the UPDATE, as the extensions are given the row both before and after.
    // It is an empty object when the firm has no such row.
    const QJsonObject before = rowObjectLocked(firm, resource, id);
    if (!sets.isEmpty()) {
        Stmt update(m_db, QStringLiteral("UPDATE %1 SET %2 WHERE \"ID\" = ? AND %3 = ?")
                              .arg(quoteIdentifier(resource.name), sets.join(QLatin1String(", ")),
                                   kFirmColumn));
        for (size_t i = 0; i < values.size(); ++i) {
            const auto &[column, value] = values[i];
            if (!bindValue(update, int(i) + 1, column->kind, value))
                return Answer::fail(400, QStringLiteral("%1 must be %2").arg(column->name, kindName(column->kind)));
        }
        // The values take the first marks and the condition the next two: with two columns set,
        // the ID is mark 3 and the firm mark 4.
        update.bind(int(values.size()) + 1, int64_t(id)).bind(int(values.size()) + 2, int64_t(firm.id));
        update.run();
        // An ID that is not the firm's changes no row, so its watchers are not woken. The count
        // belongs to the latest statement and has to be read before another one runs.
        if (m_db.changes() > 0 && resource.name == QLatin1String("TASKS"))
            bumpTaskSeq(firm.id);
        if (auto refused = refuseUsersState(firm, resource, by))
            return *refused;
    }
    // This is also where a missing row shows: the UPDATE matched nothing, and the read answers
    // 404.
    Answer answer = rowJson(resource, firm.id, id);
    if (answer.status == 200 && !sets.isEmpty())
        notifyChange(RowChange{&firm, &resource, 'U', id, before, QJsonDocument::fromJson(answer.json).object(),
                               by.user, by.workstation, by.session});
    return answer;
}

Answer CloudStore::remove(const Firm &firm, const Resource &resource, qint64 id, const Withdrawal &withdrawal)
{
    return transact([&](standin::Db &) -> Answer {
        // The copy must be made while the task still exists. It shares the transaction with the
        // delete, so if the delete is refused or finds no row, the copy is not committed either.
        if (resource.name == QLatin1String("TASKS"))
            keepWithdrawal(firm, id, withdrawal);
        return removeLocked(firm, resource, id,
                            ChangeBy{withdrawal.user, withdrawal.workstation, {}, withdrawal.program});
    });
}

// The row is read first because both the check and the extensions need its content, which is gone
// after the DELETE. Must run inside transact.
Answer CloudStore::removeLocked(const Firm &firm, const Resource &resource, qint64 id, const ChangeBy &by)
{
    const QJsonObject before = rowObjectLocked(firm, resource, id);
    if (auto refused = refuseFirmChange(firm, resource, 'D', before, by))
        return *refused;
    Stmt remove(m_db, QStringLiteral("DELETE FROM %1 WHERE \"ID\" = ? AND %2 = ?")
                          .arg(quoteIdentifier(resource.name), kFirmColumn));
    remove.bind(1, int64_t(id)).bind(2, int64_t(firm.id)).run();
    // Covers an ID that does not exist as well as one of another firm, as the condition names
    // both.
    if (m_db.changes() == 0)
        return Answer::fail(404, QStringLiteral("no row %1 in %2").arg(id).arg(resource.name));
    if (auto refused = refuseUsersState(firm, resource, by))
        return *refused;
    if (resource.name == QLatin1String("TASKS"))
        bumpTaskSeq(firm.id);
    notifyChange(RowChange{&firm, &resource, 'D', id, before, {}, by.user, by.workstation, by.session});
    return Answer::ok("{\"deleted\":" + QByteArray::number(id) + '}');
}

// Puts a row back under the ID it had. A bare row with ID and firm goes in first, which works
// because the other columns all allow NULL, and updateLocked then fills it with its checks and
// conversions. The extensions are therefore told of an update, not of an insert. Must run inside
// transact.
Answer CloudStore::restoreLocked(const Firm &firm, const Resource &resource, const QJsonObject &row, const ChangeBy &by)
{
    const qint64 id = row.value(QStringLiteral("ID")).toInteger();
    Stmt insert(m_db, QStringLiteral("INSERT INTO %1 (\"ID\", %2) VALUES (?, ?)")
                          .arg(quoteIdentifier(resource.name), kFirmColumn));
    insert.bind(1, int64_t(id)).bind(2, int64_t(firm.id)).run();
    QJsonObject values = row;
    values.remove(QStringLiteral("ID"));
    Answer answer = updateLocked(firm, resource, id, values, ChangeBy{by.user, by.workstation, {}});
    return answer;
}

// An empty object stands for "no such row". The caller must hold m_mutex.
QJsonObject CloudStore::rowObjectLocked(const Firm &firm, const Resource &resource, qint64 id)
{
    const Answer answer = rowJson(resource, firm.id, id);
    return answer.status == 200 ? QJsonDocument::fromJson(answer.json).object() : QJsonObject();
}

void CloudStore::keepWithdrawal(const Firm &firm, qint64 id, const Withdrawal &withdrawal)
{
    // The service keeps every withdrawn statement with its reason.
    Stmt task(m_db, "SELECT \"UNIQUE_ID\", \"CLIENT_ID\", \"ACCOUNT_NAME\", \"ACCOUNT_NUMBER\","
                    " \"STATEMENT_FROM\", \"STATEMENT_TO\", \"TRANSACTIONS\", \"FILE_CONVERTED\""
                    " FROM \"TASKS\" WHERE \"ID\" = ? AND \"_FIRM\" = ?");
    task.bind(1, int64_t(id)).bind(2, int64_t(firm.id));
    // Nothing is kept for a task the firm does not have; removeLocked then gives the 404.
    if (!task.step())
        return;
    Stmt keep(m_db, "INSERT INTO \"TV_TASKS_WITHDRAWN\" (\"_FIRM\", \"UNIQUE_ID\", \"CLIENT_ID\","
                    " \"ACCOUNT_NAME\", \"ACCOUNT_NUMBER\", \"STATEMENT_FROM\", \"STATEMENT_TO\","
                    " \"TRANSACTIONS\", \"FILE_CONVERTED\", \"WITHDRAWN_AT\", \"WITHDRAWN_BY_USER\","
                    " \"WITHDRAWN_BY_WS\", \"REASON\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    keep.bind(1, int64_t(firm.id));
    // The eight columns read above stand in the same order as marks 2 to 9 of the insert, so
    // column c goes to mark c + 2. A column added to one list must be added to the other, and the
    // marks after it moved.
    for (int c = 0; c < 8; ++c) {
        // NULL and whole numbers are carried over as such, so a missing value does not turn into
        // an empty text or a 0.
        if (task.isNull(c))
            keep.bindNull(c + 2);
        else if (task.columnType(c) == SQLITE_INTEGER)
            keep.bind(c + 2, int64_t(task.int64(c)));
        else
            keep.bind(c + 2, task.text(c));
    }
    keep.bind(10, standin::utcNowText())
        .bind(11, withdrawal.user)
        .bind(12, withdrawal.workstation)
        .bind(13, withdrawal.reason);
    keep.run();
}

// Holds m_mutex for the whole of the work, so the work must use the methods that expect the lock
// and not the public ones that take it. An answer of 400 or above returns without a commit. The
// transaction is declared after the lock and so ends before the mutex is released.
Answer CloudStore::transact(const std::function<Answer(standin::Db &db)> &work)
{
    std::lock_guard lock(m_mutex);
    standin::Transaction tx(m_db);
    Answer answer = work(m_db);
    if (answer.status < 400)
        tx.commit();
    return answer;
}

// Extensions are called in the order they were added, before the commit and with the same
// database, so what they write there is committed or dropped together with the row. The change
// points to the caller's firm and resource and must not be kept beyond the call.
void CloudStore::notifyChange(const RowChange &change)
{
    for (const auto &extension : m_extensions)
        extension->rowChanged(m_db, change);
}

// Needs an opened database, since the extension makes its tables at once. Changes made before this
// call are not reported to it.
void CloudStore::addExtension(std::shared_ptr<StoreExtension> extension)
{
    std::lock_guard lock(m_mutex);
    extension->createSchema(m_db);
    m_extensions.push_back(std::move(extension));
}

// Takes the lock but opens no transaction, unlike the calls that change rows.
void CloudStore::noteCall(const Firm &firm, const QString &workstation, const QString &version)
{
    std::lock_guard lock(m_mutex);
    for (const auto &extension : m_extensions)
        extension->called(m_db, firm, workstation, version);
}

std::optional<Answer> CloudStore::refuseAdmin(const Firm &firm, const Resource &resource, const QJsonObject &row,
                                              const QString &byUser)
{
    if (resource.name != QLatin1String("TV_USERS"))
        return std::nullopt;
    const QJsonValue admin = row.value(QStringLiteral("IS_ADMIN"));
    if (!(admin.isBool() ? admin.toBool() : admin.toInt() != 0))
        return std::nullopt;
    Stmt users(m_db, QStringLiteral("SELECT COUNT(*) FROM TV_USERS WHERE %1 = ?").arg(kFirmColumn));
    users.bind(1, int64_t(firm.id));
    const qint64 count = users.step() ? users.int64(0) : 0;
    // A firm without users has nobody who could be asked, so its first user may be set up as an
    // administrator.
    if (count == 0) {
        std::fprintf(stderr, "tavrel-cloud: first administrator of firm %s set up by %s\n", qPrintable(firm.partner),
                     qPrintable(byUser.isEmpty() ? QStringLiteral("(no user)") : byUser));
        return std::nullopt;
    }
    Stmt asker(m_db, QStringLiteral("SELECT COUNT(*) FROM TV_USERS WHERE %1 = ? AND UPPER(USERNAME) = UPPER(?) "
                                    "AND IS_ADMIN = 1").arg(kFirmColumn));
    asker.bind(1, int64_t(firm.id));
    asker.bind(2, byUser.trimmed());
    // A call without a user name does not even run the query. Otherwise the name must belong to an
    // administrator of the same firm; UPPER makes "Ann" and "ANN" the same name, for ASCII letters
    // only.
    if (!byUser.trimmed().isEmpty() && asker.step() && asker.int64(0) > 0) {
        std::fprintf(stderr, "tavrel-cloud: administrator %s of firm %s made a user an administrator\n",
                     qPrintable(byUser), qPrintable(firm.partner));
        return std::nullopt;
    }
    std::fprintf(stderr, "tavrel-cloud: refused: %s is no administrator of firm %s and asked for one\n",
                 qPrintable(byUser.isEmpty() ? QStringLiteral("(no user)") : byUser), qPrintable(firm.partner));
    return Answer::fail(403, QStringLiteral("only an administrator can make a user an administrator"));
}

// Looks across all firms on purpose: ID is the key of the whole table, so a number used by another
// firm is taken too.
bool CloudStore::idTaken(const Resource &resource, qint64 id)
{
    Stmt find(m_db, QStringLiteral("SELECT 1 FROM %1 WHERE \"ID\" = ?").arg(quoteIdentifier(resource.name)));
    find.bind(1, int64_t(id));
    return find.step();
}

qint64 CloudStore::rowCount(const Firm &firm, const Resource &resource)
{
    std::lock_guard lock(m_mutex);
    Stmt count(m_db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                         .arg(quoteIdentifier(resource.name), kFirmColumn));
    count.bind(1, int64_t(firm.id));
    return count.step() ? count.int64(0) : 0;
}

// The caller must hold m_mutex, as the number is saved through m_db. A firm without an entry
// starts from 0, so its first change gives 1.
void CloudStore::bumpTaskSeq(qint64 firmId)
{
    qint64 seq = 0;
    {
        // Held only for the count, so that watchers are not blocked while the number is written to
        // the database.
        std::lock_guard seqLock(m_seqMutex);
        seq = ++m_taskSeq[firmId];
    }
    Stmt save(m_db, "INSERT INTO task_seq (firm, seq) VALUES (?, ?)"
                    " ON CONFLICT(firm) DO UPDATE SET seq = excluded.seq");
    save.bind(1, int64_t(firmId)).bind(2, int64_t(seq)).run();
    // Watchers may wake before the transaction is committed, but a list call of theirs waits for
    // m_mutex and so reads the finished state.
    m_seqChanged.notify_all();
}

qint64 CloudStore::taskSeq(const Firm &firm)
{
    std::lock_guard seqLock(m_seqMutex);
    return m_taskSeq[firm.id];
}

// Returns at once when the number already differs from since, otherwise sleeps until it changes,
// the time is up or stopping() is true. With since 7 and a current number of 8 it gives 8 without
// waiting; a result equal to since means nothing changed. stopping() is called with m_seqMutex
// held and must not call a method that takes it.
qint64 CloudStore::waitTaskChange(const Firm &firm, qint64 since, int timeoutMs,
                                  const std::function<bool()> &stopping)
{
    // A fixed end time on a steady clock: wakes caused by other firms' changes do not lengthen the
    // wait, nor does a change of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock seqLock(m_seqMutex);
    ++m_watchersWaiting;
    // Several watchers of one firm may hold the same number, so the entry's own position is kept
    // and only that entry is erased afterwards.
    const auto held = m_heldSince.emplace(firm.id, since);
    while (m_taskSeq[firm.id] == since && !stopping()) {
        if (m_seqChanged.wait_until(seqLock, deadline) == std::cv_status::timeout)
            break;
    }
    m_heldSince.erase(held);
    --m_watchersWaiting;
    return m_taskSeq[firm.id];
}

int CloudStore::watchersWaiting()
{
    std::lock_guard seqLock(m_seqMutex);
    return m_watchersWaiting;
}

// Counts the waiting calls whose number is still the latest. A watcher whose firm has moved on but
// which has not woken yet is in watchersWaiting but not here.
int CloudStore::watchersCurrent()
{
    std::lock_guard seqLock(m_seqMutex);
    int current = 0;
    for (const auto &[firmId, since] : m_heldSince)
        current += since == m_taskSeq[firmId] ? 1 : 0;
    return current;
}

// The condition that stopping() reads must be set before this call. Taking and releasing the mutex
// lets a watcher that has just found stopping() false get as far as its wait; without that, the
// notice could fall between its test and its sleep and be lost.
void CloudStore::wakeWatchers()
{
    { std::lock_guard seqLock(m_seqMutex); }
    m_seqChanged.notify_all();
}

qint64 CloudStore::addLogRow(const Firm &firm, const QJsonObject &row, const QString &workstation,
                             const QString &user, const QString &appVersion)
{
    std::lock_guard lock(m_mutex);
    Stmt insert(m_db, "INSERT INTO log_rows (firm, received_at, workstation, user, app_version, row)"
                      " VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, int64_t(firm.id))
        .bind(2, standin::utcNowText())
        .bind(3, workstation)
        .bind(4, user)
        .bind(5, appVersion)
        .bind(6, QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    insert.run();
    // Still under the lock, so no other call can insert between the row and the reading of its ID.
    return m_db.lastInsertId();
}

// Gives the log of all firms in the order of arrival. The stored row is parsed again so that it
// appears as an object and not as a quoted text.
QByteArray CloudStore::logRowsJson()
{
    std::lock_guard lock(m_mutex);
    Stmt select(m_db, "SELECT l.id, f.partner, l.received_at, l.workstation, l.user, l.app_version, l.row"
                      " FROM log_rows l JOIN firms f ON f.id = l.firm ORDER BY l.id");
    QJsonArray rows;
    while (select.step()) {
        rows.append(QJsonObject{
            {QStringLiteral("id"), qint64(select.int64(0))},
            {QStringLiteral("partner"), select.text(1)},
            {QStringLiteral("received_at"), select.text(2)},
            {QStringLiteral("workstation"), select.text(3)},
            {QStringLiteral("user"), select.text(4)},
            {QStringLiteral("app_version"), select.text(5)},
            {QStringLiteral("row"), QJsonDocument::fromJson(select.bytes(6)).object()},
        });
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// The session's header is replaced by the latest one, while an event already stored stays as it
// was. A batch can thus be sent again: if events 4 and 5 are stored and 4, 5 and 6 arrive, the
// count is 1 accepted and 2 duplicates.
CloudStore::BatchCount CloudStore::addActivity(const Firm &firm, const QString &uid,
                                               const QJsonObject &session,
                                               const std::vector<std::pair<qint64, QByteArray>> &events)
{
    BatchCount count;
    const QString now = standin::utcNowText();
    std::lock_guard lock(m_mutex);
    standin::Transaction tx(m_db);
    Stmt header(m_db, "INSERT INTO activity_sessions (firm, uid, header, last_seen) VALUES (?, ?, ?, ?)"
                      " ON CONFLICT(firm, uid) DO UPDATE SET header = excluded.header,"
                      " last_seen = excluded.last_seen");
    header.bind(1, int64_t(firm.id))
        .bind(2, uid)
        .bind(3, QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact)))
        .bind(4, now)
        .run();
    Stmt insert(m_db, "INSERT OR IGNORE INTO activity_events (firm, uid, seq, event, received_at)"
                      " VALUES (?, ?, ?, ?, ?)");
    for (const auto &[seq, event] : events) {
        // The one prepared statement serves all events, and has to be reset before it can be bound
        // again.
        insert.reset();
        insert.bind(1, int64_t(firm.id))
            .bind(2, uid)
            .bind(3, int64_t(seq))
            .bind(4, QString::fromUtf8(event))
            .bind(5, now)
            .run();
        // INSERT OR IGNORE skips an event whose key exists without an error, so the number of
        // changed rows is the only sign of a duplicate.
        if (m_db.changes() > 0)
            ++count.accepted;
        else
            ++count.duplicates;
    }
    tx.commit();
    return count;
}

QByteArray CloudStore::activityJson()
{
    std::lock_guard lock(m_mutex);
    QJsonArray sessions;
    // Ordered by rowid, which an update of the header does not change, so a session keeps its
    // place from the time it was first seen.
    Stmt s(m_db, "SELECT f.partner, a.uid, a.header FROM activity_sessions a"
                 " JOIN firms f ON f.id = a.firm ORDER BY a.rowid");
    while (s.step()) {
        sessions.append(QJsonObject{{QStringLiteral("partner"), s.text(0)},
                                    {QStringLiteral("uid"), s.text(1)},
                                    {QStringLiteral("header"), QJsonDocument::fromJson(s.bytes(2)).object()}});
    }
    QJsonArray events;
    Stmt e(m_db, "SELECT uid, seq, event FROM activity_events ORDER BY rowid");
    while (e.step()) {
        events.append(QJsonObject{{QStringLiteral("uid"), e.text(0)},
                                  {QStringLiteral("seq"), qint64(e.int64(1))},
                                  {QStringLiteral("event"), QJsonDocument::fromJson(e.bytes(2)).object()}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("sessions"), sessions},
                                     {QStringLiteral("events"), events}})
        .toJson(QJsonDocument::Compact);
}

// Empties the resources, the log, the activity and the extensions' data in one transaction. The
// firms and their keys stay, so callers can go on with the keys they have. The tables are emptied
// and not dropped, so the IDs go on rising too.
void CloudStore::clearData()
{
    std::lock_guard lock(m_mutex);
    standin::Transaction tx(m_db);
    for (const Resource &r : resources())
        m_db.exec(QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(r.name)));
    m_db.exec("DELETE FROM log_rows; DELETE FROM activity_sessions; DELETE FROM activity_events;");
    for (const auto &extension : m_extensions)
        extension->clear(m_db);
    tx.commit();
    // The task sequence keeps rising: a watcher that saw an older number must see a change.
    std::vector<qint64> firms;
    {
        // The firms are copied out first because bumpTaskSeq takes m_seqMutex itself and changes
        // the map being read.
        std::lock_guard seqLock(m_seqMutex);
        for (const auto &[firm, seq] : m_taskSeq)
            firms.push_back(firm);
    }
    for (qint64 firm : firms)
        bumpTaskSeq(firm);
}

} // namespace cloud
