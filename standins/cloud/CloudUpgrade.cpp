/*
 * Keeps one upgrade state per firm in the upgrades table and answers the calls that take a firm
 * from not_started through in_progress to done or failed. A request is matched to its firm, then
 * withState loads the state, lets the route's work change it and saves it in the same transaction
 * when the answer is a success. The lock is no separate object: it is the state in_progress with
 * the holder's workstation and last call, which acquire weighs against the idle limit. Finalize
 * has to come before complete, because it is refused once the state is done.
 */
#include "CloudUpgrade.h"

#include "CloudAuth.h"
#include "common/StandinDb.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

namespace {

using standin::Stmt;

// 900 seconds: the limit of a fresh state and of a row whose idle_limit is NULL.
constexpr qint64 kDefaultIdleLimitS = 15 * 60;

// The resources the data upgrade fills.
const char *const kUpgradeResources[] = {"TV_QUICKBOOKS", "TV_SEND_QUEUE", "TV_TRANSACTIONS",
                                         "TV_TRANSACTION_HISTORY", "TV_HISTORY", "TV_RULES",
                                         "TV_DEPOSIT_RULES", "TV_DEBIT_RULES", "TV_SETTINGS", "TV_USERS",
                                         "TV_TRANSACTION_LOG"};

// One firm's upgrade. A firm without a row is upgraded.
struct UpgradeState
{
    // The default is done because readState hands out an untouched UpgradeState for a firm with no
    // row; startNotUpgraded therefore sets not_started itself.
    QString state = QStringLiteral("done");   // not_started, in_progress, failed, done
    QString workstation;                      // the holder, or who finished
    QString user;
    qint64 lastCallMs = 0;                    // the holder's last call
    qint64 idleLimitS = kDefaultIdleLimitS;
    QString failText;
    qint64 countShort = 0;
    QString countShortResource;               // empty: every resource
};

// Wall-clock time, so that a stored last_call can still be compared after the process has
// restarted.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The upgrade's part in the store. Clearing the table puts the firms back to done, as a missing
// row reads as done. Row changes and calls do nothing here, since the functions below update the
// state themselves.
class UpgradeTable : public StoreExtension
{
public:
    void createSchema(standin::Db &db) override
    {
        // The firm is the primary key, which lets writeState's INSERT OR REPLACE swap the row
        // instead of adding a second one.
        db.exec("CREATE TABLE IF NOT EXISTS upgrades (firm INTEGER PRIMARY KEY, state TEXT NOT NULL,"
                " workstation TEXT, user TEXT, last_call INTEGER, idle_limit INTEGER, fail_text TEXT,"
                " count_short INTEGER, count_short_resource TEXT)");
    }
    void clear(standin::Db &db) override { db.exec("DELETE FROM upgrades"); }
    void rowChanged(standin::Db &, const RowChange &) override {}
    void called(standin::Db &, const Firm &, const QString &, const QString &) override {}
};

// Gives the defaults, so done with no holder, when the firm has no row. Columns are counted from 0
// in the order of the SELECT list, bound parameters from 1.
UpgradeState readState(standin::Db &db, const Firm &firm)
{
    Stmt read(db, "SELECT state, workstation, user, last_call, idle_limit, fail_text, count_short,"
                  " count_short_resource FROM upgrades WHERE firm = ?");
    read.bind(1, int64_t(firm.id));
    UpgradeState s;
    if (!read.step())
        return s;
    s.state = read.text(0);
    s.workstation = read.text(1);
    s.user = read.text(2);
    s.lastCallMs = read.int64(3);
    // A NULL limit falls back to the default; a limit of 0 would make a lock idle after a single
    // millisecond.
    s.idleLimitS = read.isNull(4) ? kDefaultIdleLimitS : read.int64(4);
    s.failText = read.text(5);
    s.countShort = read.int64(6);
    s.countShortResource = read.text(7);
    return s;
}

// Replaces the whole row, so the list has to name every column: one left out would turn NULL at
// the next save.
void writeState(standin::Db &db, const Firm &firm, const UpgradeState &s)
{
    Stmt write(db, "INSERT OR REPLACE INTO upgrades (firm, state, workstation, user, last_call, idle_limit,"
                   " fail_text, count_short, count_short_resource) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    write.bind(1, int64_t(firm.id))
        .bind(2, s.state)
        .bind(3, s.workstation)
        .bind(4, s.user)
        .bind(5, int64_t(s.lastCallMs))
        .bind(6, int64_t(s.idleLimitS))
        .bind(7, s.failText)
        .bind(8, int64_t(s.countShort))
        .bind(9, s.countShortResource);
    write.run();
}

// idle_s is worked out at the time of the call and rounded down: 1,999 ms since the last call
// gives 1. With lastCallMs still 0 it reports 0 rather than the seconds since 1970.
QJsonObject stateJson(const UpgradeState &s)
{
    return {{"state", s.state},           {"workstation", s.workstation}, {"user", s.user},
            {"fail_text", s.failText},    {"idle_limit_s", s.idleLimitS}, {"count_short", s.countShort},
            {"idle_s", s.lastCallMs ? (nowMs() - s.lastCallMs) / 1000 : 0}};
}

// The acquire decision; changes s when the caller gets the lock.
QString acquire(UpgradeState &s, const QString &workstation, const QString &user)
{
    // Tested first, so a finished firm is not locked again, whoever asks and however long ago it
    // finished.
    if (s.state == QLatin1String("done"))
        return QStringLiteral("done");
    const bool neverStarted = s.state == QLatin1String("not_started");
    // Only the caller's name is trimmed, because the stored one was trimmed when the lock was
    // given: " ws-2 " matches a stored "WS-2".
    const bool ownWorkstation = s.workstation.compare(workstation.trimmed(), Qt::CaseInsensitive) == 0;
    // The limit itself still counts as live: with 900 s, a last call 900,000 ms ago is not idle
    // and one 900,001 ms ago is.
    const bool idle = nowMs() - s.lastCallMs > s.idleLimitS * 1000;
    const bool failed = s.state == QLatin1String("failed");
    // Refuses only a lock in progress that another workstation holds within its limit. s is left
    // as it was, so the route can name the present holder.
    if (!neverStarted && !ownWorkstation && !idle && !failed)
        return QStringLiteral("in_progress");
    // From here the caller is the holder. neverStarted was taken before the state changes, so the
    // last line can still tell acquired from takeover.
    s.state = QStringLiteral("in_progress");
    s.workstation = workstation.trimmed();
    s.user = user.trimmed();
    s.lastCallMs = nowMs();
    s.failText.clear();
    return neverStarted ? QStringLiteral("acquired") : QStringLiteral("takeover");
}

// The firm's rows of each upgrade resource continue above the highest ID there is.
void continueIdsAboveImported(standin::Db &db)
{
    for (const char *name : kUpgradeResources) {
        // The two-argument MAX only ever raises the sequence: with seq 40 and a highest ID of 57
        // the next row gets 58, while a seq of 90 stays. IFNULL covers an empty table. The inner
        // query is not limited to one firm, because a sequence belongs to the whole table.
        Stmt raise(db, QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, (SELECT IFNULL(MAX(\"ID\"), 0) "
                                      "FROM %1)) WHERE name = ?")
                           .arg(standin::quoteIdentifier(QLatin1String(name))));
        raise.bind(1, QLatin1String(name));
        raise.run();
    }
}

using Work = std::function<Answer(standin::Db &db, const Firm &firm, UpgradeState &s)>;

// Runs work on the firm's state in one transaction; the state is written back when the answer is
// a success.
void withState(CloudStore &store, const Firm &firm, httplib::Response &res, const Work &work)
{
    // The lambda works on locals by reference and transact's answer is sent only afterwards, so
    // the response reports a transaction that is over.
    const Answer answer = store.transact([&](standin::Db &db) {
        UpgradeState s = readState(db, firm);
        Answer a = work(db, firm, s);
        // An answer of 400 or more leaves the stored state as it was, even if work has already
        // changed s. A success writes a row even where there was none, so a mere status read
        // stores done for such a firm.
        if (a.status < 400)
            writeState(db, firm, s);
        return a;
    });
    if (answer.status >= 400)
        standin::sendError(res, answer.status, answer.error);
    else
        standin::sendJsonText(res, answer.status, answer.json);
}

// Picks the wording only: the answer is a 409 whatever the state, so callers test for in_progress
// first.
Answer refuseUnlessRunning(const UpgradeState &s)
{
    return Answer::fail(409, s.state == QLatin1String("done") ? QStringLiteral("this firm is upgraded already")
                                                               : QStringLiteral("no upgrade of this firm is in progress"));
}

} // namespace

// Has to run before the firm's first upgrade request: a successful one stores a row, and a firm
// with a row is left alone here.
void startNotUpgraded(CloudStore &store, const Firm &firm)
{
    store.transact([&](standin::Db &db) {
        Stmt known(db, "SELECT 1 FROM upgrades WHERE firm = ?");
        known.bind(1, int64_t(firm.id));
        if (known.step())
            return Answer::ok({});
        UpgradeState s;
        s.state = QStringLiteral("not_started");
        writeState(db, firm, s);
        return Answer::ok({});
    });
}

// Reads and renews the lock in one transaction. A firm that is failed, done or not started gives
// false, and its state is not touched.
bool upgradeInProgress(CloudStore &store, const Firm &firm)
{
    bool running = false;
    store.transact([&](standin::Db &db) {
        UpgradeState s = readState(db, firm);
        running = s.state == QLatin1String("in_progress");
        if (running) {
            s.lastCallMs = nowMs();   // a batch keeps the holder's lock alive
            writeState(db, firm, s);
        }
        return Answer::ok({});
    });
    return running;
}

void installUpgradeRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    // Creates the upgrades table that the handlers below read and write through withState.
    store->addExtension(std::make_shared<UpgradeTable>());
    httplib::Server &http = server.http();
    // Wraps work that needs nothing from the request but its firm; routes that read a parameter, a
    // path or a body are written out. The handlers hold the shared_ptr by value, so the store
    // lives as long as they do.
    const auto route = [store](Work work) {
        return [store, work](const httplib::Request &req, httplib::Response &res) {
            const auto firm = firmOfPartnerRequest(*store, req, res);
            if (firm)
                withState(*store, *firm, res, work);
        };
    };

    http.Post("/v1/migrate/acquire", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        const QString workstation = standin::param(req, "workstation");
        const QString user = standin::param(req, "user");
        withState(*store, *firm, res, [&](standin::Db &, const Firm &, UpgradeState &s) {
            // The names in the answer are read from s after this call: the caller's when it got
            // the lock, the holder's when it did not.
            const QString result = acquire(s, workstation, user);
            return Answer::ok(standin::compactJson({{"result", result}, {"workstation", s.workstation}, {"user", s.user}}));
        });
    });
    http.Get("/v1/migrate/status", route([](standin::Db &, const Firm &, UpgradeState &s) {
        // A failed run counts as started, and not_started gives false for both members. The values
        // are the strings "true" and "false", not JSON booleans.
        const bool started = s.state == QLatin1String("in_progress") || s.state == QLatin1String("failed");
        return Answer::ok(standin::compactJson({{"migrated", s.state == QLatin1String("done") ? "true" : "false"},
                                {"started", started ? "true" : "false"}}));
    }));
    http.Get(R"(/v1/count/([^/]+))", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        // The table name in the SQL comes from the resource found here, not from the request's
        // text.
        const Resource *resource = findResource(QString::fromStdString(req.matches[1].str()));
        if (!resource)
            return standin::sendError(res, 404, QStringLiteral("unknown resource"));
        withState(*store, *firm, res, [&](standin::Db &db, const Firm &f, UpgradeState &s) {
            Stmt count(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"_FIRM\" = ?")
                               .arg(standin::quoteIdentifier(resource->name)));
            count.bind(1, int64_t(f.id));
            qint64 n = count.step() ? count.int64(0) : 0;
            const bool shortHere = s.countShortResource.isEmpty() ||
                                   s.countShortResource.compare(resource->name, Qt::CaseInsensitive) == 0;
            // With count_short 3, 10 rows are reported as 7 and 2 rows as 0, so a short table can
            // be played without deleting rows.
            if (shortHere)
                n = qMax<qint64>(0, n - s.countShort);
            // Counting works in any state, but only a running upgrade has a lock to renew.
            if (s.state == QLatin1String("in_progress"))
                s.lastCallMs = nowMs();
            return Answer::ok(standin::compactJson({{"count", n}}));
        });
    });
    http.Post("/v1/migrate/cleartable", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        // Looked up before the state is tested, so an unknown table gives 404 even when no upgrade
        // runs, where a known one gives 409.
        const Resource *resource = findResource(standin::param(req, "table"));
        if (!resource)
            return standin::sendError(res, 404, QStringLiteral("unknown resource"));
        withState(*store, *firm, res, [&](standin::Db &db, const Firm &f, UpgradeState &s) {
            if (s.state != QLatin1String("in_progress"))
                return refuseUnlessRunning(s);
            Stmt clear(db, QStringLiteral("DELETE FROM %1 WHERE \"_FIRM\" = ?")
                               .arg(standin::quoteIdentifier(resource->name)));
            clear.bind(1, int64_t(f.id)).run();
            s.lastCallMs = nowMs();
            return Answer::ok(standin::compactJson({{"cleared", db.changes()}}));
        });
    });
    http.Post("/v1/migrate/finalize", route([](standin::Db &db, const Firm &, UpgradeState &s) {
        if (s.state != QLatin1String("in_progress"))
            return refuseUnlessRunning(s);
        // The state stays in_progress, so finalize may be repeated and complete still has to
        // follow.
        continueIdsAboveImported(db);
        s.lastCallMs = nowMs();
        return Answer::ok(standin::compactJson({{"ok", true}}));
    }));
    http.Post("/v1/migrate/complete", route([](standin::Db &, const Firm &, UpgradeState &s) {
        if (s.state != QLatin1String("in_progress"))
            return refuseUnlessRunning(s);
        // Workstation and user stay in the row, so a later acquire can answer done together with
        // who finished.
        s.state = QStringLiteral("done");
        s.lastCallMs = nowMs();
        return Answer::ok(standin::compactJson({{"ok", true}}));
    }));
    http.Post("/v1/migrate/fail", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfPartnerRequest(*store, req, res);
        if (!firm)
            return;
        const QString text = QString::fromStdString(req.body);
        withState(*store, *firm, res, [&](standin::Db &, const Firm &, UpgradeState &s) {
            if (s.state != QLatin1String("in_progress"))
                return refuseUnlessRunning(s);
            // The holder's names stay too, but the next acquire succeeds from any workstation
            // without waiting for the idle limit, as a takeover.
            s.state = QStringLiteral("failed");
            s.failText = text;
            return Answer::ok(standin::compactJson({{"ok", true}}));
        });
    });

    server.testPost("/__test/upgrade", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const QJsonObject body = call->body;
        withState(*store, call->firm, res, [&](standin::Db &, const Firm &, UpgradeState &s) {
            static const QStringList states{"not_started", "in_progress", "failed", "done"};
            if (body.contains("state")) {
                // Tested before s is changed; the 400 also keeps withState from saving.
                if (!states.contains(body.value("state").toString()))
                    return Answer::fail(400, QStringLiteral("state must be one of ") + states.join(QLatin1String(", ")));
                s.state = body.value("state").toString();
                s.lastCallMs = nowMs();
            }
            if (body.contains("workstation"))
                s.workstation = body.value("workstation").toString();
            if (body.contains("user"))
                s.user = body.value("user").toString();
            // Comes after the state member, which sets the last call to now. With "state":
            // "in_progress", "idle_s": 1000 and the default limit of 900, the next acquire from
            // another workstation is a takeover. Fractions count: 0.5 is 500 ms.
            if (body.contains("idle_s"))
                s.lastCallMs = nowMs() - qint64(body.value("idle_s").toDouble() * 1000);
            if (body.contains("idle_limit_s"))
                s.idleLimitS = body.value("idle_limit_s").toInteger();
            if (body.contains("count_short"))
                s.countShort = body.value("count_short").toInteger();
            if (body.contains("count_short_resource"))
                s.countShortResource = body.value("count_short_resource").toString();
            return Answer::ok(standin::compactJson(stateJson(s)));
        });
    });
    server.testGet("/__test/upgrade", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = store->firmByPartner(standin::param(req, "partner"));
        if (!firm)
            return standin::sendError(res, 404, QStringLiteral("unknown partner"));
        withState(*store, *firm, res, [](standin::Db &, const Firm &, UpgradeState &s) {
            return Answer::ok(standin::compactJson(stateJson(s)));
        });
    });
}

} // namespace cloud
