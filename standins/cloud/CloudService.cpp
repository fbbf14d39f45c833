#include "CloudService.h"

#include "CloudSmartJobs.h"

#include "CloudAccountsMap.h"
#include "CloudSplit.h"
#include "CloudBankLogos.h"
#include "CloudBanks.h"
#include "CloudClients.h"
#include "CloudDash.h"
#include "CloudAcademy.h"
#include "CloudPortal.h"
#include "CloudPresence.h"

#include "CloudAuth.h"
#include "CloudInterface.h"
#include "CloudRules.h"
#include "CloudSmartBoard.h"

#include "CloudStore.h"
#include "CloudUpgrade.h"
#include "CloudSupport.h"
#include "CloudUpdate.h"
#include "CloudWhatsNew.h"
#include "DemoFirm.h"
#include "StatementDesk.h"
#include "StatementTables.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <memory>
#include <mutex>

using standin::header;
using standin::param;
using standin::sendError;
using standin::sendJson;
using standin::sendJsonText;

namespace cloud {

namespace {

// The longest time a watch request is held, whatever timeout the caller asks for.
constexpr int kMaxWatchSeconds = 120;

// --omit-null-members: the rows of the data answers leave their null members out, as some services
// do (set once at start-up).
std::atomic<bool> g_omitNullMembers{false};

// Works on its own copy and looks only at the top level: {"ID": 7, "BANK": null} becomes {"ID":
// 7}, while a null inside a nested value stays.
QJsonObject WithoutNullMembers(QJsonObject row)
{
    // erase returns the iterator after the removed member, so the loop steps on by itself only
    // when nothing was removed. Stepping in both cases would skip a member.
    for (auto it = row.begin(); it != row.end();)
        it = it.value().isNull() ? row.erase(it) : it + 1;
    return row;
}

// A data answer's text (one row or a list of rows) as such a service gives it.
QByteArray AnswerText(const QByteArray &json)
{
    // With the switch off the text goes out byte for byte, without being parsed and written again.
    if (!g_omitNullMembers)
        return json;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isObject())
        return QJsonDocument(WithoutNullMembers(document.object())).toJson(QJsonDocument::Compact);
    // Text that is neither an object nor an array, which includes text that does not parse, is
    // passed on unchanged.
    if (!document.isArray())
        return json;
    QJsonArray rows;
    // The rows keep their order, and an element that is not an object is copied as it is.
    for (const QJsonValue &row : document.array())
        rows.append(row.isObject() ? QJsonValue(WithoutNullMembers(row.toObject())) : row);
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}
constexpr int kMaxBatchEvents = 500;
// 2 shifted by 20 bits is 2,097,152 bytes. A body of exactly that size still passes, as only a
// larger one is refused.
constexpr size_t kMaxBatchBytes = size_t(2) << 20;

// These settings go back to the client in every successful activity answer. The max_batch of 200
// stays below kMaxBatchEvents, so a client that keeps to it is not refused for its number of
// events.
QJsonObject defaultActivityCfg()
{
    return {{"enabled", true}, {"level", "full"}, {"flush_s", 15}, {"beat_s", 60}, {"max_batch", 200}};
}

// Accepts 32 characters, each a digit or a letter from a to f in either case. That is a UUID
// without dashes; with them it has 36 characters and fails the length test.
bool isUid(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    return true;
}

// Holds the server by reference and is captured as a bare pointer by its routes, so it has to live
// as long as they can be called. setupCloud sees to that by handing it to the server.
class CloudService
{
public:
    CloudService(standin::Server &server, std::shared_ptr<CloudStore> store)
        : m_server(server), m_store(std::move(store))
    {
    }

    void install(bool seedDemo);

private:
    // The firm of the request's key, or nullopt after answering 401.
    std::optional<Firm> authorize(const httplib::Request &req, httplib::Response &res);
    // The firm, or nullopt after answering 401 or 403 for a partner that is not the key's.
    std::optional<Firm> authorizePartner(const httplib::Request &req, httplib::Response &res);
    const Resource *resourceOf(const httplib::Request &req, httplib::Response &res);
    static void answer(httplib::Response &res, const Answer &a);

    void getRows(const httplib::Request &req, httplib::Response &res);
    void postRow(const httplib::Request &req, httplib::Response &res);
    void putRow(const httplib::Request &req, httplib::Response &res);
    void postBatch(const httplib::Request &req, httplib::Response &res);
    void deleteRow(const httplib::Request &req, httplib::Response &res);
    void watchTasks(const httplib::Request &req, httplib::Response &res);
    void postLog(const httplib::Request &req, httplib::Response &res);
    void postActivity(const httplib::Request &req, httplib::Response &res);
    void installTestControls(bool seedDemo);

    // Returns a copy made under the lock, so the caller can write it out while a test control
    // replaces the settings.
    QJsonObject activityCfg()
    {
        std::lock_guard lock(m_cfgMutex);
        return m_activityCfg;
    }

    standin::Server &m_server;
    std::shared_ptr<CloudStore> m_store;
    // Guards m_activityCfg only. The HTTP library runs handlers on several threads, so a batch can
    // be answered while a test changes the settings.
    std::mutex m_cfgMutex;
    QJsonObject m_activityCfg = defaultActivityCfg();
};

std::optional<Firm> CloudService::authorize(const httplib::Request &req, httplib::Response &res)
{
    return firmOfRequest(*m_store, req, res);
}

std::optional<Firm> CloudService::authorizePartner(const httplib::Request &req, httplib::Response &res)
{
    return firmOfPartnerRequest(*m_store, req, res);
}

const Resource *CloudService::resourceOf(const httplib::Request &req, httplib::Response &res)
{
    // matches[0] is the whole path and matches[1] the first group of the pattern. Every route that
    // ends up here must therefore have the table name as its first group.
    const Resource *resource = findResource(QString::fromStdString(req.matches[1].str()));
    if (!resource)
        sendError(res, 404, QStringLiteral("unknown resource"));
    return resource;
}

// Only successful answers pass through AnswerText; errors are sent in the standard form whether or
// not null members are left out.
void CloudService::answer(httplib::Response &res, const Answer &a)
{
    if (a.status >= 400)
        sendError(res, a.status, a.error);
    else
        sendJsonText(res, a.status, AnswerText(a.json));
}

void CloudService::getRows(const httplib::Request &req, httplib::Response &res)
{
    const auto firm = authorizePartner(req, res);
    if (!firm)
        return;
    const Resource *resource = resourceOf(req, res);
    if (!resource)
        return;
    // /v1/data/RES/ID: the one row.
    if (req.matches.size() > 2)
        return answer(res, m_store->row(*firm, *resource, std::stoll(req.matches[2].str())));
    answer(res, m_store->list(*firm, *resource, param(req, "filter"), param(req, "arg")));
}

void CloudService::postRow(const httplib::Request &req, httplib::Response &res)
{
    const auto firm = authorizePartner(req, res);
    if (!firm)
        return;
    const Resource *resource = resourceOf(req, res);
    if (!resource)
        return;
    const auto row = bodyOfRequest(req, res);
    if (!row)
        return;
    answer(res, m_store->insert(*firm, *resource, *row, header(req, "X-User"), header(req, "X-Workstation"), true));
}

// Many rows of one resource in one transaction (the data upgrade and the leftover import): all or
// none are stored.
void CloudService::postBatch(const httplib::Request &req, httplib::Response &res)
{
    const auto firm = authorizePartner(req, res);
    if (!firm)
        return;
    const Resource *resource = resourceOf(req, res);
    if (!resource)
        return;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    // Text that does not parse gives a null document, which is no array either, so this one test
    // covers both kinds of bad body.
    if (!doc.isArray())
        return sendError(res, 400, QStringLiteral("the body must be a JSON array of rows"));
    // During the firm's data upgrade the rows keep their IDs; otherwise the service gives them.
    // Members the resource lacks are left out.
    const bool upgrade = upgradeInProgress(*m_store, *firm);
    // All elements are checked and copied before the store is called, so a bad element at the end
    // of the list leaves nothing half written.
    QList<QJsonObject> rows;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isObject())
            return sendError(res, 400, QStringLiteral("every batch element must be a row object"));
        const QJsonObject given = value.toObject();
        QJsonObject row;
        // Members are stored under the column's own spelling, so "client_id" arrives as CLIENT_ID.
        // A member that matches no column is dropped without an error.
        for (auto it = given.begin(); it != given.end(); ++it) {
            if (const Column *column = resource->column(it.key()))
                row.insert(column->name, it.value());
        }
        // The loop above has dropped ID, because it is not among a table's columns, so an upgrade
        // has to put it back here. The member must be spelled in capitals.
        if (upgrade && given.contains(QStringLiteral("ID")))
            row.insert(QStringLiteral("ID"), given.value(QStringLiteral("ID")));
        rows << row;
    }
    // The flag goes to the store together with the rows, so that both agree on whether the rows
    // bring their own IDs.
    const Answer a = m_store->insertMany(*firm, *resource, rows, upgrade);
    if (a.status >= 400)
        return sendError(res, a.status, a.error);
    sendJson(res, 200, QJsonObject{{"inserted", int(rows.size())}});
}

void CloudService::putRow(const httplib::Request &req, httplib::Response &res)
{
    const auto firm = authorizePartner(req, res);
    if (!firm)
        return;
    const Resource *resource = resourceOf(req, res);
    if (!resource)
        return;
    const auto row = bodyOfRequest(req, res);
    if (!row)
        return;
    answer(res, m_store->update(*firm, *resource, std::stoll(req.matches[2].str()), *row, header(req, "X-User"),
                                header(req, "X-Workstation"), true));
}

void CloudService::deleteRow(const httplib::Request &req, httplib::Response &res)
{
    const auto firm = authorizePartner(req, res);
    if (!firm)
        return;
    const Resource *resource = resourceOf(req, res);
    if (!resource)
        return;
    // The reason for a withdrawal travels in a header, and this handler reads no body. For a TASKS
    // row the service notes the withdrawal in TV_TASKS_WITHDRAWN.
    const Withdrawal withdrawal{header(req, "X-Withdraw-Reason"), header(req, "X-User"),
                                header(req, "X-Workstation"), true};
    answer(res, m_store->remove(*firm, *resource, std::stoll(req.matches[2].str()), withdrawal));
}

void CloudService::watchTasks(const httplib::Request &req, httplib::Response &res)
{
    // Only the key decides here; the row routes also check the partner parameter.
    const auto firm = authorize(req, res);
    if (!firm)
        return;
    // Starts as true because an absent parameter skips the conversion and takes its default: 0 for
    // since, 25 seconds for timeout.
    bool ok = true;
    const qint64 since = standin::hasParam(req, "since") ? param(req, "since").toLongLong(&ok) : 0;
    if (!ok)
        return sendError(res, 400, QStringLiteral("since must be a whole number"));
    const int timeout = standin::hasParam(req, "timeout") ? param(req, "timeout").toInt(&ok) : 25;
    if (!ok)
        return sendError(res, 400, QStringLiteral("timeout must be a whole number of seconds"));
    // A timeout of 500 is held for 120 seconds, or 120000 ms, and -5 becomes 0. Bounding before
    // the multiplication also keeps the product within an int.
    const int heldMs = qBound(0, timeout, kMaxWatchSeconds) * 1000;
    // Blocks this handler's thread until the firm's tasks change, the time is up or the server is
    // stopping. The last argument is how the wait learns of the stop.
    const qint64 seq = m_store->waitTaskChange(*firm, since, heldMs,
                                               [this] { return m_server.isStopping(); });
    // The caller sends seq back as its next since. With since 41, an answer of 41 means the time
    // ran out and 42 means a change. A lower number counts as changed too.
    sendJson(res, 200, QJsonObject{{"seq", seq}, {"changed", seq != since}});
}

void CloudService::postLog(const httplib::Request &req, httplib::Response &res)
{
    const auto call = firmCallOfRequest(*m_store, req, res);
    if (!call)
        return;
    // Both pointers look into call, which lives until the end of this method, so nothing is
    // copied.
    const Firm *firm = &call->firm;
    const QJsonObject *row = &call->body;
    // msg is the one member checked here, and it only has to be a string.
    if (!row->value("msg").isString())
        return sendError(res, 400, QStringLiteral("log row without msg"));
    const qint64 id = m_store->addLogRow(*firm, *row, header(req, "X-Workstation"),
                                         header(req, "X-User"), header(req, "X-App-Version"));
    sendJson(res, 200, QJsonObject{{"id", id}});
}

void CloudService::postActivity(const httplib::Request &req, httplib::Response &res)
{
    const auto firm = authorize(req, res);
    if (!firm)
        return;
    // Tested before the body is parsed, so an oversized batch costs no JSON work.
    if (req.body.size() > kMaxBatchBytes)
        return sendError(res, 413, QStringLiteral("batch too large"));
    const auto body = bodyOfRequest(req, res);
    if (!body)
        return;
    const QJsonObject session = body->value("session").toObject();
    // Lower case makes one session of a uid that arrives in different spellings. The check below
    // runs on the lowered text.
    const QString uid = session.value("uid").toString().toLower();
    if (!isUid(uid))
        return sendError(res, 400, QStringLiteral("session uid missing or not valid"));
    // Tested apart because toArray would turn a missing member into an empty list and let the call
    // pass. A real empty array is accepted.
    if (!body->value("events").isArray())
        return sendError(res, 400, QStringLiteral("events must be an array"));
    const QJsonArray events = body->value("events").toArray();
    if (events.size() > kMaxBatchEvents)
        return sendError(res, 413, QStringLiteral("batch too large"));

    std::vector<std::pair<qint64, QByteArray>> rows;
    rows.reserve(size_t(events.size()));
    // The rows are gathered first and stored after the loop, so one event without a numeric seq
    // refuses the whole batch and none of it is stored.
    for (const QJsonValue &value : events) {
        const QJsonObject event = value.toObject();
        const QJsonValue seq = event.value("seq");
        if (!value.isObject() || !seq.isDouble())
            return sendError(res, 400, QStringLiteral("event without seq"));
        // The complete event is kept as compact JSON, with its seq beside it so that the store
        // need not parse the text to get the number.
        rows.emplace_back(seq.toInteger(), QJsonDocument(event).toJson(QJsonDocument::Compact));
    }
    const CloudStore::BatchCount count = m_store->addActivity(*firm, uid, session, rows);
    // Accepted and duplicate events are counted apart. Sending the settings along lets a client
    // pick up a change with its next batch, without a request of its own.
    sendJson(res, 200, QJsonObject{{"accepted", count.accepted},
                                   {"duplicates", count.duplicates},
                                   {"cfg", activityCfg()}});
}

void CloudService::installTestControls(bool seedDemo)
{
    installClientControls(m_server, m_store);
    m_server.testGet("/__test/log", [this](const httplib::Request &, httplib::Response &res) {
        sendJsonText(res, 200, m_store->logRowsJson());
    });
    // A statement file in the demo layout (the same PDF the demo's own statements are), for a test
    // to send: {"path": file to write, "lines": the text lines in order}.
    m_server.testPost("/__test/demo-pdf", [](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return sendError(res, 400, error);
        QStringList lines;
        for (const QJsonValue &line : body->value("lines").toArray())
            lines << line.toString();
        QFile file(body->value("path").toString());
        // The lines are tested first, and the || then leaves the file alone. In the other order a
        // call without lines would already have emptied an existing file.
        if (lines.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return sendError(res, 400, QStringLiteral("a path that can be written and lines are required"));
        file.write(demoPdf(lines));
        sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    m_server.testGet("/__test/watchers", [this](const httplib::Request &, httplib::Response &res) {
        sendJson(res, 200, QJsonObject{{"waiting", m_store->watchersWaiting()}, {"current", m_store->watchersCurrent()}});
    });
    m_server.testGet("/__test/activity", [this](const httplib::Request &, httplib::Response &res) {
        sendJsonText(res, 200, m_store->activityJson());
    });
    m_server.testPost("/__test/activity-cfg", [this](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto cfg = standin::parseObject(req.body, &error);
        if (!cfg)
            return sendError(res, 400, error);
        // Held until the answer is written, because sendJson reads the member itself. The new
        // object replaces the old one whole: members left out are not filled from the defaults.
        std::lock_guard lock(m_cfgMutex);
        m_activityCfg = *cfg;
        sendJson(res, 200, m_activityCfg);
    });
    m_server.testPost("/__test/firms", [this](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return sendError(res, 400, error);
        const QString partner = body->value("partner").toString().trimmed();
        const QString key = body->value("key").toString().trimmed();
        // Both are trimmed before this test, so a partner or key made only of spaces is refused as
        // well.
        if (partner.isEmpty() || key.isEmpty())
            return sendError(res, 400, QStringLiteral("partner and key are required"));
        const Firm firm = m_store->upsertFirm(partner, key, body->value("name").toString());
        sendJson(res, 200, QJsonObject{{"partner", firm.partner}, {"name", firm.name}});
    });
    // A read statement with its lines: {"partner", "task": {TASKS members}, "lines": [{"Date",
    // "Description", "Amount1", "Amount2", "Total"}], "xml": false, "version": 4}. Stores the task
    // with its TRANSACTIONS_TABLE (and TRANSACTIONS, the line count) and answers the stored row.
    m_server.testPost("/__test/statement", [this](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return sendError(res, 400, error);
        const auto firm = m_store->firmByPartner(body->value("partner").toString().trimmed());
        if (!firm)
            return sendError(res, 404, QStringLiteral("unknown partner"));
        const auto lines = statementLinesFromJson(body->value("lines").toArray(), &error);
        if (!lines)
            return sendError(res, 400, error);
        // Without "version" the newest layout accepted here, 4, is used. The range is checked
        // before the table is built.
        const int version = body->value("version").toInt(4);
        if (version < 0 || version > 4)
            return sendError(res, 400, QStringLiteral("version must be 0 to 4"));
        // TRANSACTIONS_TABLE is always built from the lines and replaces one given in the task.
        // TRANSACTIONS is filled in only when absent, so a test can store a count that differs
        // from the number of lines.
        QJsonObject task = body->value("task").toObject();
        try {
            task.insert("TRANSACTIONS_TABLE", transactionsTableBlob(*lines, body->value("xml").toBool(), version));
        } catch (const std::exception &e) {
            // Building the table reports trouble by throwing. Catching it here makes it a 400 with
            // the reason.
            return sendError(res, 400, QString::fromUtf8(e.what()));
        }
        if (!task.contains("TRANSACTIONS"))
            task.insert("TRANSACTIONS", int(lines->size()));
        // The pointer is used without a test, which rests on TASKS being in the schema's fixed
        // list.
        answer(res, m_store->insert(*firm, *findResource(QStringLiteral("TASKS")), task));
    });
    // Many task rows in one transaction: {"partner", "tasks": [{TASKS members, optional "lines" as
    // for /__test/statement}]}. All or none are stored; answers {"inserted": count}.
    m_server.testPost("/__test/tasks", [this](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return sendError(res, 400, error);
        const auto firm = m_store->firmByPartner(body->value("partner").toString().trimmed());
        if (!firm)
            return sendError(res, 404, QStringLiteral("unknown partner"));
        QList<QJsonObject> rows;
        for (const QJsonValue &value : body->value("tasks").toArray()) {
            QJsonObject task = value.toObject();
            // A task without lines is stored with the members it was given. Lines are always
            // written in version 4 and not as XML here, while /__test/statement lets the test
            // choose.
            if (task.contains("lines")) {
                const auto lines = statementLinesFromJson(task.value("lines").toArray(), &error);
                if (!lines)
                    return sendError(res, 400, error);
                try {
                    task.insert("TRANSACTIONS_TABLE", transactionsTableBlob(*lines, false, 4));
                } catch (const std::exception &e) {
                    return sendError(res, 400, QString::fromUtf8(e.what()));
                }
                if (!task.contains("TRANSACTIONS"))
                    task.insert("TRANSACTIONS", int(lines->size()));
                // "lines" is input for the control and no TASKS column, so it is taken out before
                // the row goes to the store.
                task.remove("lines");
            }
            rows << task;
        }
        answer(res, m_store->insertMany(*firm, *findResource(QStringLiteral("TASKS")), rows));
    });
    m_server.setResetHook([this, seedDemo] {
        // Has to come first: data seeded before the clearing would be lost with the rest.
        m_store->clearData();
        {
            // The inner block gives the lock back before the demo data is written, so activity
            // requests do not wait for the seeding.
            std::lock_guard lock(m_cfgMutex);
            m_activityCfg = defaultActivityCfg();
        }
        QString error;
        // The hook has no way to return an error, so a failed seeding is printed to stderr.
        if (seedDemo && !seedDemoFirm(*m_store, m_server.options().dataDir, &error))
            std::fprintf(stderr, "tavrel-cloud: %s\n", qPrintable(error));
        if (seedDemo) {
            noteDemoStations(*m_store);
            seedDemoIndustries(*m_store);
        }
    });
}

void CloudService::install(bool seedDemo)
{
    httplib::Server &http = m_server.http();
    // One handler serves both /v1/ping and /health, and it asks for no key.
    const auto ping = [](const httplib::Request &, httplib::Response &res) {
        sendJson(res, 200, QJsonObject{{"status", "ok"}, {"service", "tavrel-cloud"},
                                       {"time", standin::utcNowText()}});
    };
    http.Get("/v1/ping", ping);
    installPresenceRoutes(m_server, m_store);
    installBankRoutes(m_server, m_store);
    installAccountsMapRoutes(m_server, m_store);
    installSplitRoutes(m_server, m_store);
    installRuleRoutes(m_server, m_store);
    installSmartBoardControls(m_server, m_store);
    installDashRoutes(m_server, m_store);
    installWhatsNewRoutes(m_server);
    installUpgradeRoutes(m_server, m_store);
    installSupportRoutes(m_server, m_store);
    installAcademyRoutes(m_server, m_store, m_server.options().dataDir);
    // Comes after installRuleRoutes, which adds the rule book to the store: the stations and
    // industries are kept in the rule book's tables.
    if (seedDemo) {
        noteDemoStations(*m_store);
        seedDemoIndustries(*m_store);
    }
    http.Get("/health", ping);

    const std::string rows = R"(/v1/data/([^/]+))";
    // At most 18 digits are allowed, and such a number always fits in 64 bits, so the std::stoll
    // calls in the handlers cannot overflow. A leading minus is accepted. The table group excludes
    // slashes, so the list pattern does not match a path with an ID.
    const std::string row = R"(/v1/data/([^/]+)/(-?[0-9]{1,18}))";
    http.Get(rows, [this](const auto &req, auto &res) { getRows(req, res); });
    http.Post(rows, [this](const auto &req, auto &res) { postRow(req, res); });
    http.Get(row, [this](const auto &req, auto &res) { getRows(req, res); });
    http.Put(row, [this](const auto &req, auto &res) { putRow(req, res); });
    http.Post(R"(/v1/batch/([^/]+))", [this](const auto &req, auto &res) { postBatch(req, res); });
    http.Delete(row, [this](const auto &req, auto &res) { deleteRow(req, res); });
    const auto badId = [](const httplib::Request &, httplib::Response &res) {
        sendError(res, 400, QStringLiteral("row id must be a whole number"));
    };
    // Must be registered after the exact row patterns, because the library takes the first pattern
    // that matches. It catches what they leave, such as /v1/data/TASKS/abc or an ID of 19 digits,
    // and answers 400 instead of a bare 404.
    http.Put(R"(/v1/data/([^/]+)/.*)", badId);
    http.Delete(R"(/v1/data/([^/]+)/.*)", badId);

    http.Get("/v1/tasks/watch", [this](const auto &req, auto &res) { watchTasks(req, res); });
    http.Post("/v1/log", [this](const auto &req, auto &res) { postLog(req, res); });
    http.Post("/v1/activity/batch", [this](const auto &req, auto &res) { postActivity(req, res); });

    // Wakes the held watch requests so that they notice the stop at once; otherwise one could
    // sleep on for up to 120 seconds. The lambda holds the store itself and does not depend on
    // this object.
    m_server.onStopping([store = m_store] { store->wakeWatchers(); });
    installTestControls(seedDemo);
}

// firms.json in the data folder: [{"partner": "...", "key": "...", "name": "..."}, ...]
bool loadFirmsFile(CloudStore &store, const QString &dataDir, QString *error)
{
    QFile file(QDir(dataDir).filePath(QStringLiteral("firms.json")));
    // The file is optional, so its absence is a success and the store keeps the firms it has.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Two layouts are read: a bare array of firms, or an object with that array under "firms".
    const QJsonArray firms = doc.isObject() ? doc.object().value("firms").toArray() : doc.array();
    for (const QJsonValue &value : firms) {
        const QJsonObject f = value.toObject();
        const QString partner = f.value("partner").toString().trimmed();
        const QString key = f.value("key").toString().trimmed();
        if (partner.isEmpty() || key.isEmpty()) {
            *error = QStringLiteral("%1: every firm needs a partner and a key").arg(file.fileName());
            return false;
        }
        // An upsert, since the file is read at every start and its firms are usually in the store
        // by then.
        store.upsertFirm(partner, key, f.value("name").toString());
    }
    return true;
}

} // namespace

// Returns false with the reason in error when an argument, the firms file, the demo data or the
// statement desk fails. The store must be open before firms are loaded, and the demo firm seeded
// before its upgrade state is set.
bool setupCloud(standin::Server &server, QString *error)
{
    bool seedDemo = false;
    bool demoStatements = false;
    bool legacyDemo = false;   // the demo firm has older data to move: its upgrade starts not done
    StatementDeskOptions desk;
    QString releaseKey;
    const QStringList extra = server.options().extra;
    for (qsizetype i = 0; i < extra.size(); ++i) {
        const QString &arg = extra.at(i);
        // An option that needs a value but comes last fails this test and ends up in the unknown
        // argument error below. The ++i in the branches steps over the value, so it is not read as
        // an option itself.
        const bool hasValue = i + 1 < extra.size();
        if (arg == QLatin1String("--seed-demo")) {
            seedDemo = true;
        } else if (arg == QLatin1String("--part-paths-only")) {
            setPartPathsOnly(true);
            server.setRequestGate(interfaceGivesRequest);
        } else if (arg == QLatin1String("--omit-null-members")) {
            g_omitNullMembers = true;
        } else if (arg == QLatin1String("--demo-statements")) {
            demoStatements = true;
        } else if (arg == QLatin1String("--legacy-demo")) {
            legacyDemo = true;
        } else if (arg == QLatin1String("--ftp-port") && hasValue) {
            desk.ftpPort = extra.at(++i).toInt();
        } else if (arg == QLatin1String("--smart-step-ms") && hasValue) {
            setSmartStepMs(extra.at(++i).toInt());
        } else if (arg == QLatin1String("--read-delay-ms") && hasValue) {
            desk.readDelayMs = extra.at(++i).toInt();
        } else if (arg == QLatin1String("--release-key") && hasValue) {
            releaseKey = extra.at(++i);
        } else if (arg == QLatin1String("--ftp-tls") && i + 2 < extra.size()) {
            // Takes two values, the certificate and then the key, so two more arguments must
            // follow. With five arguments the option may stand at index 2 at the latest.
            desk.tlsCert = extra.at(++i);
            desk.tlsKey = extra.at(++i);
        } else {
            *error = QStringLiteral("unknown argument %1").arg(arg);
            return false;
        }
    }
    const QString dataDir = server.options().dataDir;
    auto store = std::make_shared<CloudStore>();
    store->open(QDir(dataDir).filePath(QStringLiteral("cloud.sqlite")));
    if (!loadFirmsFile(*store, dataDir, error))
        return false;
    if (seedDemo && !seedDemoFirm(*store, dataDir, error, demoStatements))
        return false;

    installBankLogoRoutes(server, store, dataDir);
    installUpdateRoutes(server, store, releaseKey);
    if (seedDemo)
        writeDemoBankLogos(dataDir);
    auto service = std::make_shared<CloudService>(server, store);
    service->install(seedDemo);
    server.own(service);   // the routes call into it until the server is gone
    installPortalRoutes(server, store, seedDemo);
    // --legacy-demo has an effect only together with --seed-demo, because it marks the demo firm
    // that the seeding has put into the store.
    if (seedDemo && legacyDemo) {
        if (const auto firm = store->firmByPartner(QString::fromLatin1(kDemoPartner)))
            startNotUpgraded(*store, *firm);
    }
    // Started last, when the store is filled and the routes are in place. Its result is the result
    // of the whole setup.
    return startStatementDesk(server, store, desk, error);
}

} // namespace cloud
