/*
 * Keeps the history of changes to a firm's rule tables, and applies and undoes groups of such
 * changes under a session name. apply sends its items to the store under that session, and
 * rowChanged turns a reported row change into a history entry with the row before and after. undo
 * walks those entries from newest to oldest, reverses each one that still fits the present rows
 * and marks it as undone. While it does so m_undoing keeps rowChanged from writing new entries.
 * Work on the database runs inside the store's transact, or on a database handed in by the caller.
 */
#include "CloudRuleBook.h"

#include "common/StandinJson.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <algorithm>
#include <functional>

using standin::Stmt;

namespace cloud {

namespace {

// Compared with the length after trimming, so blanks around a session name do not count.
constexpr int kMaxSessionChars = 40;

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Empty or unreadable text gives an empty object, so a history entry without an old or new row
// needs no special case.
QJsonObject objectOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A member of a rule row under the first of its names that the row has.
QJsonValue member(const QJsonObject &row, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (row.contains(QLatin1String(name)))
            return row.value(QLatin1String(name));
    }
    // Null rather than undefined, because inserting an undefined value would leave the member out
    // of the answer.
    return QJsonValue::Null;
}

// Reads the columns by position, so it works only on a select of kHistoryColumns. The old and new
// values come out of the two stored rows, and the alternative names cover rule tables that call
// the same thing differently.
QJsonObject historyJson(const Stmt &s)
{
    const QJsonObject oldRow = objectOf(s.text(10));
    const QJsonObject newRow = objectOf(s.text(11));
    return QJsonObject{
        {"ID", qint64(s.int64(0))},
        {"AT_TIME", s.text(1)},
        {"USERNAME", s.text(2)},
        {"WS", s.text(3)},
        {"ACTION", s.text(4)},
        {"TABLE_NAME", s.text(5)},
        {"RULE_ID", qint64(s.int64(6))},
        {"CLIENT_ID", qint64(s.int64(7))},
        {"SESSION_ID", s.text(8)},
        {"UNDONE_BY", s.text(9)},
        {"OLD_WORD", member(oldRow, {"WORD", "KEYWORD"})},
        {"NEW_WORD", member(newRow, {"WORD", "KEYWORD"})},
        {"OLD_RULE_NAME", member(oldRow, {"RULE_NAME", "NAME"})},
        {"NEW_RULE_NAME", member(newRow, {"RULE_NAME", "NAME"})},
        {"OLD_ACCOUNT", member(oldRow, {"ACCOUNT"})},
        {"NEW_ACCOUNT", member(newRow, {"ACCOUNT"})},
        {"OLD_PRIORITY", member(oldRow, {"PRIORITY"})},
        {"NEW_PRIORITY", member(newRow, {"PRIORITY"})},
        {"NEW_DEF", member(newRow, {"DEF"})},
        {"NEW_ENTITY", member(newRow, {"VENDOR_ACCOUNT", "CUSTOMER_ACCOUNT"})},
        {"NEW_EMPTY_ENT", member(newRow, {"EMPTY_VENDOR_ACC", "EMPTY_CUSTOMER_ACC"})},
    };
}

// The order is a contract with historyJson and with undoOne, which reads old_row and new_row again
// as columns 10 and 11. A new column belongs at the end, or the positions there must move with it.
// COALESCE makes an entry that is not undone read as empty text.
const char *kHistoryColumns = "id, at_time, username, ws, action, table_name, rule_id, client_id, session_id,"
                              " COALESCE(undone_by, ''), old_row, new_row";

QByteArray arrayJson(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The columns an update changed, with their values before it.
QJsonObject valuesBefore(const QJsonObject &oldRow, const QJsonObject &newRow)
{
    // With old {ID 7, WORD "A", PRIORITY 1} and new {ID 7, WORD "B", PRIORITY 1} the result is
    // {WORD "A"}. A column the old row lacks has no value to go back to: inserting an undefined
    // value adds nothing, so it is left out.
    QJsonObject back;
    for (auto it = newRow.begin(); it != newRow.end(); ++it) {
        if (it.key() != QLatin1String("ID") && oldRow.value(it.key()) != it.value())
            back.insert(it.key(), oldRow.value(it.key()));
    }
    return back;
}

// Two bodies with equal content give the same key, whatever order their members were sent in,
// because QJsonObject keeps its members sorted. The order inside arrays does count: the same items
// in another order are a new request.
QString replayKey(const QJsonObject &body)
{
    return QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                        QCryptographicHash::Sha256).toHex());
}

} // namespace

// The gate for the rule functions: a table outside these four gives null, even if the service
// knows it as a resource. Case and surrounding blanks do not matter for the check.
const Resource *ruleResource(const QString &name)
{
    static const QStringList names{QStringLiteral("TV_RULES"), QStringLiteral("TV_DEBIT_RULES"),
                                   QStringLiteral("TV_DEPOSIT_RULES"), QStringLiteral("TV_ADV_RULES")};
    if (!names.contains(name.trimmed().toUpper()))
        return nullptr;
    return findResource(name.trimmed());
}

// Tables that exist already are left as they are, so a column added to this text does not reach a
// database made earlier. The primary keys also carry the ON CONFLICT and INSERT OR REPLACE
// statements below. AUTOINCREMENT keeps history ids from being used twice, which lets undo take a
// higher id as a later change.
void RuleBook::createSchema(standin::Db &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS rule_history (id INTEGER PRIMARY KEY AUTOINCREMENT, firm INTEGER NOT NULL,"
            " at_time TEXT NOT NULL, username TEXT, ws TEXT, action TEXT NOT NULL, table_name TEXT NOT NULL,"
            " rule_id INTEGER NOT NULL, client_id INTEGER, session_id TEXT, undone_by TEXT, old_row TEXT,"
            " new_row TEXT);"
            "CREATE TABLE IF NOT EXISTS rule_sessions (firm INTEGER NOT NULL, session_id TEXT NOT NULL,"
            " kind TEXT, status TEXT, title TEXT, client_id INTEGER, created_at TEXT NOT NULL,"
            " PRIMARY KEY (firm, session_id));"
            "CREATE TABLE IF NOT EXISTS rule_session_accounts (firm INTEGER NOT NULL, session_id TEXT NOT NULL,"
            " accounts TEXT NOT NULL, PRIMARY KEY (firm, session_id));"
            "CREATE TABLE IF NOT EXISTS rule_applies (firm INTEGER NOT NULL, session_id TEXT NOT NULL,"
            " body_key TEXT NOT NULL, answer TEXT NOT NULL, PRIMARY KEY (firm, session_id, body_key));"
            "CREATE TABLE IF NOT EXISTS rule_features (firm INTEGER PRIMARY KEY, features TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS rule_consent (firm INTEGER NOT NULL, feature TEXT NOT NULL,"
            " agreed INTEGER NOT NULL, version TEXT, by_user TEXT, at TEXT, withdrawn_at TEXT, withdrawn_by TEXT,"
            " PRIMARY KEY (firm, feature));"
            "CREATE TABLE IF NOT EXISTS rule_stations (firm INTEGER NOT NULL, ws TEXT NOT NULL, ver TEXT,"
            " last_call TEXT, last_statement TEXT, PRIMARY KEY (firm, ws));"
            "CREATE TABLE IF NOT EXISTS industries (id INTEGER PRIMARY KEY AUTOINCREMENT, firm INTEGER NOT NULL,"
            " name TEXT NOT NULL, group_name TEXT NOT NULL DEFAULT '', shared INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS client_industry (firm INTEGER NOT NULL, client_id INTEGER NOT NULL,"
            " industry TEXT NOT NULL, PRIMARY KEY (firm, client_id));"
            "CREATE TABLE IF NOT EXISTS smart_jobs (firm INTEGER NOT NULL, session_id TEXT NOT NULL,"
            " stage TEXT, progress INTEGER NOT NULL DEFAULT 0, error TEXT, job TEXT NOT NULL, items TEXT NOT NULL,"
            " held INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (firm, session_id));");
}

// Industries of firm 0 stay, while those that belong to a real firm go. The tables themselves are
// kept.
void RuleBook::clear(standin::Db &db)
{
    db.exec("DELETE FROM rule_history; DELETE FROM rule_sessions; DELETE FROM rule_applies;"
            " DELETE FROM rule_session_accounts;"
            " DELETE FROM rule_features; DELETE FROM rule_consent; DELETE FROM rule_stations;"
            " DELETE FROM industries WHERE firm <> 0; DELETE FROM client_industry; DELETE FROM smart_jobs;");
}

// Handles two unrelated kinds of change: a new row in the send queue updates the workstation's
// last statement time, and a change to a rule table becomes a history entry. Changes to other
// tables are ignored.
void RuleBook::rowChanged(standin::Db &db, const RowChange &change)
{
    if (change.resource->name == QLatin1String("TV_SEND_QUEUE") && change.action == 'I') {
        const QString ws = change.workstation.isEmpty() ? change.newRow.value("WORKSTATION").toString()
                                                        : change.workstation;
        if (ws.isEmpty())
            return;
        // On a known workstation only last_statement changes, so the version and last call noted
        // by called stay.
        Stmt note(db, "INSERT INTO rule_stations (firm, ws, last_statement) VALUES (?, ?, ?)"
                      " ON CONFLICT(firm, ws) DO UPDATE SET last_statement = excluded.last_statement");
        note.bind(1, int64_t(change.firm->id)).bind(2, ws).bind(3, standin::utcNowText()).run();
        return;
    }
    // Without the m_undoing check, undoing a change would itself be recorded as a later change of
    // the same rule, and older entries of that rule would then be skipped as "changed since".
    if (m_undoing || !ruleResource(change.resource->name))
        return;
    // A deleted rule takes its client from the row before, an added or updated one from the row
    // after.
    const QJsonObject &row = change.action == 'D' ? change.oldRow : change.newRow;
    Stmt add(db, "INSERT INTO rule_history (firm, at_time, username, ws, action, table_name, rule_id, client_id,"
                 " session_id, old_row, new_row) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    add.bind(1, int64_t(change.firm->id))
        .bind(2, standin::utcNowText())
        .bind(3, change.user)
        .bind(4, change.workstation)
        .bind(5, QString(QLatin1Char(change.action)))
        .bind(6, change.resource->name)
        .bind(7, int64_t(change.id))
        .bind(8, int64_t(row.value("CLIENT_ID").toInteger()))
        .bind(9, change.session)
        .bind(10, change.oldRow.isEmpty() ? QString() : compact(change.oldRow))
        .bind(11, change.newRow.isEmpty() ? QString() : compact(change.newRow))
        .run();
}

// Notes that a workstation called and with which version. The upsert leaves last_statement alone,
// which rowChanged fills in, so the two can arrive in either order.
void RuleBook::called(standin::Db &db, const Firm &firm, const QString &workstation, const QString &version)
{
    if (workstation.isEmpty())
        return;
    Stmt note(db, "INSERT INTO rule_stations (firm, ws, ver, last_call) VALUES (?, ?, ?, ?)"
                  " ON CONFLICT(firm, ws) DO UPDATE SET ver = excluded.ver, last_call = excluded.last_call");
    note.bind(1, int64_t(firm.id)).bind(2, workstation).bind(3, version).bind(4, standin::utcNowText()).run();
}

// Saving a session that exists already changes its status alone. Kind, title, client and creation
// time stay as the first call set them, so a session keeps its place in the list when more changes
// are added to it.
void RuleBook::saveSession(standin::Db &db, const Firm &firm, const QString &session, const QString &kind,
                           const QString &status, const QString &title, qint64 clientId)
{
    Stmt save(db, "INSERT INTO rule_sessions (firm, session_id, kind, status, title, client_id, created_at)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(firm, session_id) DO UPDATE SET status = excluded.status");
    save.bind(1, int64_t(firm.id)).bind(2, session).bind(3, kind).bind(4, status).bind(5, title);
    save.bind(6, int64_t(clientId)).bind(7, standin::utcNowText()).run();
}

void RuleBook::setSessionStatus(standin::Db &db, const Firm &firm, const QString &session, const QString &status)
{
    Stmt set(db, "UPDATE rule_sessions SET status = ? WHERE firm = ? AND session_id = ?");
    set.bind(1, status).bind(2, int64_t(firm.id)).bind(3, session).run();
}

// Makes a repeated request harmless: the answer is stored under firm, session and a hash of the
// body, and the same body sent again gets that answer without touching the rules. The same session
// with a different body is applied as a further part of it.
Answer RuleBook::apply(const Firm &firm, const QJsonObject &body, const ChangeBy &request)
{
    const QString session = body.value("session").toString().trimmed();
    if (session.isEmpty() || session.size() > kMaxSessionChars)
        return Answer::fail(400, QStringLiteral("session must be 1 to 40 characters"));
    const QString key = replayKey(body);
    // The changes carry the trimmed session name from the body, which is the name undo later
    // searches for; any session in request is dropped.
    const ChangeBy by{request.user, request.workstation, session};
    return m_store.transact([&](standin::Db &db) -> Answer {
        // The lookup, the changes and the stored answer share one transaction, so a repeat finds
        // the answer of a request that finished. Undoing the session leaves this record in place,
        // so the old body still only gets its old answer afterwards.
        Stmt earlier(db, "SELECT answer FROM rule_applies WHERE firm = ? AND session_id = ? AND body_key = ?");
        earlier.bind(1, int64_t(firm.id)).bind(2, session).bind(3, key);
        if (earlier.step())
            return Answer::ok(earlier.bytes(0));
        Answer answer = applyItems(db, firm, body, by);
        // A failure is not remembered, so the caller can send the same body again and have it
        // tried afresh.
        if (answer.status >= 400)
            return answer;
        // A session that was undone and then gets a new change is marked APPLIED again by this
        // call.
        saveSession(db, firm, session, body.value("kind").toString(QStringLiteral("MANUAL")),
                    QStringLiteral("APPLIED"), body.value("title").toString(), body.value("client_id").toInteger());
        if (QJsonArray accounts = body.value("accounts_created").toArray(); !accounts.isEmpty()) {
            // A session may report its accounts in several calls (one per Create click): they add up.
            Stmt before(db, "SELECT accounts FROM rule_session_accounts WHERE firm = ? AND session_id = ?");
            before.bind(1, int64_t(firm.id)).bind(2, session);
            if (before.step()) {
                // Accounts [A] stored earlier and [B] reported now are kept as [A, B]. A repeat of
                // the same request cannot add them twice, as it was answered above. Equal accounts
                // in different requests are both kept.
                QJsonArray all = QJsonDocument::fromJson(before.bytes(0)).array();
                for (const QJsonValue &account : accounts)
                    all.append(account);
                accounts = all;
            }
            Stmt kept(db, "INSERT OR REPLACE INTO rule_session_accounts (firm, session_id, accounts) VALUES (?, ?, ?)");
            kept.bind(1, int64_t(firm.id)).bind(2, session).bind(3, QString::fromUtf8(arrayJson(accounts))).run();
        }
        Stmt keep(db, "INSERT INTO rule_applies (firm, session_id, body_key, answer) VALUES (?, ?, ?, ?)");
        keep.bind(1, int64_t(firm.id)).bind(2, session).bind(3, key).bind(4, QString::fromUtf8(answer.json)).run();
        return answer;
    });
}

namespace {

// Runs op on each item of one list of a rule change, after finding its rule table, and collects
// what op answers for the reply. The first failure ends the change.
template <typename Op>
std::optional<Answer> eachRuleItem(const QJsonArray &items, QJsonArray &reply, Op op)
{
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const Resource *resource = ruleResource(item.value("table").toString());
        // The table is checked item by item, so the items before an unknown one have already been
        // through op when the 400 is given.
        if (!resource)
            return Answer::fail(400, QStringLiteral("unknown rule table %1").arg(item.value("table").toString()));
        const Answer a = op(item, *resource);
        if (a.status >= 400)
            return a;
        // The id is first the one the caller named, or 0 for an item without one. When op answers
        // with a row, the stored ID replaces it, which is how the caller learns the number of an
        // added rule.
        QJsonObject out{{"table", resource->name}, {"id", item.value("id").toInteger()}};
        if (!a.json.isEmpty()) {
            const QJsonObject stored = QJsonDocument::fromJson(a.json).object();
            out.insert("id", stored.value("ID"));
            out.insert("row", stored);
        }
        // The caller's own mark goes back unchanged, so it can match an added rule to its request
        // before it knew the id.
        if (item.contains("ref"))
            out.insert("ref", item.value("ref"));
        reply.append(out);
    }
    return std::nullopt;
}

// The session of the call replaces any SESSION_ID inside the row, so the stored rule and its
// history entry name the same session.
QJsonObject withSession(const QJsonObject &item, const QString &session)
{
    QJsonObject row = item.value("row").toObject();
    row.insert("SESSION_ID", session);
    return row;
}

} // namespace

// Additions run first, then changes, then removals, and the first failure ends the whole call. The
// store functions used here are the Locked ones because apply already holds the transaction.
Answer RuleBook::applyItems(standin::Db &, const Firm &firm, const QJsonObject &body, const ChangeBy &by)
{
    QJsonArray added;
    QJsonArray changed;
    QJsonArray removed;
    // Taking the value and resetting it to -1 in one step makes a planned failure count for one
    // call only, even when this call never reaches it.
    const int failAfter = m_failAfter.exchange(-1);
    int stored = 0;
    if (auto failed = eachRuleItem(body.value("add").toArray(), added, [&](const QJsonObject &item, const Resource &r) {
            // With failAfter 2 the first two additions are carried out and the third answers 500;
            // with 0 the first one fails. Changes and removals are not counted.
            if (failAfter >= 0 && stored == failAfter)
                return Answer::fail(500, QStringLiteral("The rules could not be stored."));
            ++stored;
            return m_store.insertLocked(firm, r, withSession(item, by.session), by);
        }))
        return *failed;
    if (auto failed = eachRuleItem(body.value("change").toArray(), changed, [&](const QJsonObject &item, const Resource &r) {
            return m_store.updateLocked(firm, r, item.value("id").toInteger(), withSession(item, by.session), by);
        }))
        return *failed;
    if (auto failed = eachRuleItem(body.value("remove").toArray(), removed, [&](const QJsonObject &item, const Resource &r) {
            const Answer a = m_store.removeLocked(firm, r, item.value("id").toInteger(), by);
            // Dropping the store's answer here makes eachRuleItem report the id the caller asked
            // for and leave out "row".
            return a.status >= 400 ? a : Answer::ok({});   // a removed item carries no row
        }))
        return *failed;
    return Answer::ok(QJsonDocument(QJsonObject{{"added", added}, {"changed_rows", changed}, {"removed_rows", removed}})
                          .toJson(QJsonDocument::Compact));
}

// Takes either a session or a list of history ids, and a session wins when both are given. Entries
// that no longer fit are skipped with a reason instead of failing the call, while an error from
// the store ends it.
Answer RuleBook::undo(const Firm &firm, const QJsonObject &body, const ChangeBy &by)
{
    const QString session = body.value("session").toString().trimmed();
    if (session.isEmpty() && !body.value("history").isArray())
        return Answer::fail(400, QStringLiteral("undo needs a session or a history array"));
    return m_store.transact([&](standin::Db &db) -> Answer {
        std::vector<qint64> ids;
        if (!session.isEmpty()) {
            // Newest first is essential. If entry 11 added a rule and entry 12 changed it, 12 is
            // reversed and marked first; taken the other way round, 11 would find 12 still open
            // and be skipped as "changed since".
            Stmt select(db, "SELECT id FROM rule_history WHERE firm = ? AND session_id = ?"
                            " AND COALESCE(undone_by, '') = '' ORDER BY id DESC");
            select.bind(1, int64_t(firm.id)).bind(2, session);
            while (select.step())
                ids.push_back(select.int64(0));
        } else {
            // A value that is no number becomes 0, matches no entry and is reported as "not
            // found". An id listed twice is undone once and then skipped as "undone already".
            for (const QJsonValue &id : body.value("history").toArray())
                ids.push_back(id.toInteger());
            std::sort(ids.begin(), ids.end(), std::greater<>());
        }
        QJsonArray changed;
        QJsonArray skipped;
        int undone = 0;
        m_undoing = true;
        // The destructor clears the flag on each way out, early returns included. Left set, it
        // would silence the history for later changes.
        struct Restore { bool &flag; ~Restore() { flag = false; } } restore{m_undoing};
        for (qint64 id : ids) {
            const Answer a = undoOne(db, firm, id, by, changed, skipped);
            if (a.status >= 400)
                return a;
            // The text is a private signal from undoOne, not JSON, and never reaches the caller.
            if (a.json == "undone")
                ++undone;
        }
        // The status is set even if some entries were skipped; the "skipped" list tells which.
        // Undoing by history ids leaves the session's status as it was.
        if (!session.isEmpty())
            setSessionStatus(db, firm, session, QStringLiteral("UNDONE"));
        return Answer::ok(QJsonDocument(QJsonObject{{"changed", changed}, {"undone", undone}, {"skipped", skipped}})
                              .toJson(QJsonDocument::Compact));
    });
}

// Reverses one entry: an added rule is removed, a changed one gets its earlier values back and a
// removed one is stored again. Before that it checks that the entry exists, is still open, is the
// rule's latest open change and fits the row as it is now.
Answer RuleBook::undoOne(standin::Db &db, const Firm &firm, qint64 historyId, const ChangeBy &by,
                         QJsonArray &changed, QJsonArray &skipped)
{
    Stmt h(db, QStringLiteral("SELECT %1 FROM rule_history WHERE firm = ? AND id = ?").arg(QLatin1String(kHistoryColumns)));
    h.bind(1, int64_t(firm.id)).bind(2, int64_t(historyId));
    if (!h.step()) {
        skipped.append(QJsonObject{{"history", historyId}, {"why", "not found"}, {"word", ""}});
        return Answer::ok("skipped");
    }
    const QJsonObject entry = historyJson(h);
    // A removal has no row after it, so its word comes from the old row.
    const QString word = entry.value(entry.value("ACTION").toString() == "D" ? "OLD_WORD" : "NEW_WORD").toString();
    if (!entry.value("UNDONE_BY").toString().isEmpty()) {
        skipped.append(QJsonObject{{"history", historyId}, {"why", "undone already"}, {"word", word}});
        return Answer::ok("skipped");
    }
    const QString table = entry.value("TABLE_NAME").toString();
    const qint64 ruleId = entry.value("RULE_ID").toInteger();
    // Reversing an older change under a newer one would wipe out the newer. Entries already undone
    // do not count, which lets a run of changes be unwound step by step.
    Stmt later(db, "SELECT COUNT(*) FROM rule_history WHERE firm = ? AND table_name = ? AND rule_id = ? AND id > ?"
                   " AND COALESCE(undone_by, '') = ''");
    later.bind(1, int64_t(firm.id)).bind(2, table).bind(3, int64_t(ruleId)).bind(4, int64_t(historyId));
    if (later.step() && later.int64(0) > 0) {
        skipped.append(QJsonObject{{"history", historyId}, {"why", "changed since"}, {"word", word}});
        return Answer::ok("skipped");
    }
    const Resource *resource = ruleResource(table);
    const QJsonObject oldRow = objectOf(h.text(10));
    const QJsonObject newRow = objectOf(h.text(11));
    const QString action = entry.value("ACTION").toString();
    // A change made since without a history entry of its own (another program, an older station):
    // the rule is gone, or its number belongs to another rule now. Nothing is overwritten.
    const bool rowThere = resource && !m_store.rowObjectLocked(firm, *resource, ruleId).isEmpty();
    const char *why = nullptr;
    if (action == QLatin1String("I") && !rowThere)
        why = "already removed";
    else if (action == QLatin1String("U") && !rowThere)
        why = "removed since";
    else if (action == QLatin1String("D") && rowThere)
        why = "its number is in use again";
    if (why) {
        skipped.append(QJsonObject{{"history", historyId}, {"why", QLatin1String(why)}, {"word", word}});
        return Answer::ok("skipped");
    }
    Answer a;
    if (action == QLatin1String("I"))
        a = m_store.removeLocked(firm, *resource, ruleId, by);
    else if (action == QLatin1String("U"))
        a = m_store.updateLocked(firm, *resource, ruleId, valuesBefore(oldRow, newRow), by);
    else
        a = m_store.restoreLocked(firm, *resource, oldRow, by);
    if (a.status >= 400)
        return a;
    QJsonObject item{{"table", table}, {"id", ruleId}};
    // Undoing an addition leaves no rule behind, so the item carries just its table and id; in the
    // other cases it has the row as stored now.
    if (action != QLatin1String("I"))
        item.insert("row", QJsonDocument::fromJson(a.json).object());
    changed.append(item);
    Stmt mark(db, "UPDATE rule_history SET undone_by = ? WHERE firm = ? AND id = ?");
    // An entry of session S1 is marked "UNDO S1", and one without a session "UNDO". Any text that
    // is not empty closes the entry for later undo calls.
    QString undoneBy = QStringLiteral("UNDO");
    if (!entry.value("SESSION_ID").toString().isEmpty())
        undoneBy += QLatin1Char(' ') + entry.value("SESSION_ID").toString();
    mark.bind(1, undoneBy);
    mark.bind(2, int64_t(firm.id)).bind(3, int64_t(historyId)).run();
    return Answer::ok("undone");
}

// Puts a rule into its table, or removes the one named by the row's ID, without a history entry.
// This produces the states in which undoOne answers "removed since" or "its number is in use
// again".
Answer RuleBook::storeRowForTests(const Firm &firm, const QJsonObject &body)
{
    const Resource *resource = ruleResource(body.value("table").toString());
    if (!resource)
        return Answer::fail(400, QStringLiteral("not a rule table"));
    const QJsonObject row = body.value("row").toObject();
    const bool remove = body.value("remove").toBool();
    return m_store.transact([&](standin::Db &) {
        m_undoing = true;   // written behind the history's back, as another program would
        struct Restore { bool &flag; ~Restore() { flag = false; } } restore{m_undoing};
        if (remove)
            return m_store.removeLocked(firm, *resource, row.value("ID").toInteger(), ChangeBy{});
        return m_store.restoreLocked(firm, *resource, row, ChangeBy{});
    });
}

// The counterpart of storeRowForTests: it writes history entries and leaves the rule tables alone.
// Entries are stored as given, with user "other" and workstation "9" when none is named, and
// stamped with the present time.
Answer RuleBook::recordEntries(const Firm &firm, const QJsonObject &body)
{
    return m_store.transact([&](standin::Db &db) {
        QJsonArray ids;
        for (const QJsonValue &v : body.value("entries").toArray()) {
            const QJsonObject e = v.toObject();
            Stmt add(db, "INSERT INTO rule_history (firm, at_time, username, ws, action, table_name, rule_id, client_id,"
                         " session_id, old_row, new_row) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            add.bind(1, int64_t(firm.id))
                .bind(2, standin::utcNowText())
                .bind(3, e.value("user").toString(QStringLiteral("other")))
                .bind(4, e.value("ws").toString(QStringLiteral("9")))
                .bind(5, e.value("action").toString())
                .bind(6, e.value("table").toString())
                .bind(7, int64_t(e.value("rule_id").toInteger()))
                .bind(8, int64_t(e.value("client_id").toInteger()))
                .bind(9, e.value("session").toString())
                .bind(10, e.value("old_row").isObject() ? compact(e.value("old_row").toObject()) : QString())
                .bind(11, e.value("new_row").isObject() ? compact(e.value("new_row").toObject()) : QString())
                .run();
            // Must directly follow the insert on the same connection, since it reports the latest
            // inserted row whatever the table. The ids come back in the order of the entries.
            Stmt last(db, "SELECT last_insert_rowid()");
            if (last.step())
                ids.append(qint64(last.int64(0)));
        }
        return Answer::ok(QJsonDocument(QJsonObject{{"ids", ids}}).toJson(QJsonDocument::Compact));
    });
}

// Lists entries newest first, with the filters combined by AND. To page, pass the lowest ID of the
// last page as before: after a page ending at 51, the next one starts at the highest matching id
// below 51.
Answer RuleBook::history(const Firm &firm, int limit, std::optional<qint64> client, const QString &session,
                         std::optional<qint64> before)
{
    return m_store.transact([&](standin::Db &db) {
        QString sql = QStringLiteral("SELECT %1 FROM rule_history WHERE firm = ?").arg(QLatin1String(kHistoryColumns));
        if (client)
            sql += QLatin1String(" AND client_id = ?");
        if (!session.isEmpty())
            sql += QLatin1String(" AND session_id = ?");
        if (before)
            sql += QLatin1String(" AND id < ?");
        sql += QLatin1String(" ORDER BY id DESC LIMIT ?");
        Stmt select(db, sql);
        // The values are bound by position, so these conditions must follow the same order as
        // those that built the text above. The counter keeps the numbers right when a filter is
        // absent: with only before given, it is 2 and the limit 3.
        int n = 1;
        select.bind(n++, int64_t(firm.id));
        if (client)
            select.bind(n++, int64_t(*client));
        if (!session.isEmpty())
            select.bind(n++, session);
        if (before)
            select.bind(n++, int64_t(*before));
        select.bind(n, int64_t(limit));
        QJsonArray rows;
        while (select.step())
            rows.append(historyJson(select));
        return Answer::ok(arrayJson(rows));
    });
}

Answer RuleBook::sessions(const Firm &firm, std::optional<qint64> client)
{
    return m_store.transact([&](standin::Db &db) {
        // The left join keeps sessions that reported no accounts, and COALESCE gives them an empty
        // list.
        QString sql = QStringLiteral("SELECT s.session_id, s.kind, s.status, s.title, s.created_at, s.client_id,"
                                     " COALESCE(a.accounts, '[]') FROM rule_sessions s LEFT JOIN rule_session_accounts a"
                                     " ON a.firm = s.firm AND a.session_id = s.session_id WHERE s.firm = ?");
        if (client)
            sql += QLatin1String(" AND s.client_id = ?");
        // Sessions created at the same recorded time are ordered by rowid, so the one stored later
        // comes first.
        sql += QLatin1String(" ORDER BY s.created_at DESC, s.rowid DESC");
        Stmt select(db, sql);
        select.bind(1, int64_t(firm.id));
        if (client)
            select.bind(2, int64_t(*client));
        QJsonArray rows;
        while (select.step())
            rows.append(QJsonObject{{"SESSION_ID", select.text(0)}, {"KIND", select.text(1)},
                                    {"STATUS", select.text(2)}, {"TITLE", select.text(3)},
                                    {"CREATED_AT", select.text(4)}, {"CLIENT_ID", qint64(select.int64(5))},
                                    {"ACCOUNTS_CREATED", QJsonDocument::fromJson(select.text(6).toUtf8()).array()}});
        return Answer::ok(arrayJson(rows));
    });
}

} // namespace cloud
