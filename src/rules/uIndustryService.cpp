/*
 * Reads and stores industries through the rule service and keeps two caches in one global state:
 * the list of industries, and a map from client ID to industry. Most calls wait for the service on
 * the calling thread. ClientIndustryNoWait instead answers from the map and lets a worker fetch
 * and parse a new one; the worker leaves the state alone and queues its result to TakeRefresh on
 * the main thread. That is why the state needs no lock, and why these functions must stay on that
 * thread.
 */
#include "uIndustryService.h"

#include "uRuleJson.h"
#include "uRuleService.h"

#include "bridge/uBridgeClient.h"

#include "platform/uClock.h"
#include "platform/uMainThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QtDebug>

#include <memory>
#include <optional>
#include <thread>

namespace {

using TIndustryMap = QHash<qint64, QString>;

// Owns the refresh worker; destroying it (at the end of the program or a test reset) waits for the
// worker, and the queued hand-over aimed at it is dropped.
class TIndustryRefreshGuard : public QObject
{
public:
    using QObject::QObject;
    // Destroying a std::thread that is still joinable ends the program, so the join must come
    // first.
    ~TIndustryRefreshGuard() override { Join(); }
    void Join()
    {
        // False before the first worker and after a join, so Join may be called repeatedly.
        if (Worker.joinable())
            Worker.join();
    }
    std::thread Worker;
};

struct TIndustryState
{
    QList<TIndustry> Industries;
    // Kept apart from the list, because an empty array from the service is a valid, loaded answer.
    bool IndustriesLoaded = false;
    std::optional<TIndustryMap> ClientIndustries;   // none until the first read
    // Program-clock time of the last read of the client map, failed ones included.
    qint64 RefreshTick = 0;
    // True from the start of a worker until TakeRefresh has run, not just while the thread is
    // busy.
    bool Refreshing = false;
    // Becomes null when Qt deletes the guard together with the application object, so no dangling
    // pointer stays here.
    QPointer<TIndustryRefreshGuard> Guard;
};

TIndustryState g_state;

// The answer of GET /v1/clients/industry as a map; nothing when it is not an array.
std::optional<TIndustryMap> ClientIndustriesFrom(const QString &answer)
{
    const std::optional<QJsonArray> rows = ParseJsonArray(answer);
    if (!rows)
        return std::nullopt;
    // If an ID comes twice, the later row replaces the earlier one.
    TIndustryMap map;
    for (const QJsonValue &item : *rows) {
        if (item.isObject())
            map.insert(JsonInt(item.toObject(), QStringLiteral("ID"), 0),
                       JsonStr(item.toObject(), QStringLiteral("INDUSTRY")));
    }
    return map;
}

TIndustryRefreshGuard *RefreshGuard()
{
    if (!g_state.Guard)
        g_state.Guard = new TIndustryRefreshGuard(QCoreApplication::instance());
    return g_state.Guard;
}

// On the GUI thread, after the worker's read.
void TakeRefresh(const std::optional<TIndustryMap> &fresh, const std::function<void()> &onFresh)
{
    g_state.Refreshing = false;
    // After a failed first read an empty map stands in, since CacheFresh needs a map to honour the
    // wait. A map that was there before keeps its old values, whereas a failed
    // ReadClientIndustries leaves it empty.
    if (!g_state.ClientIndustries)
        g_state.ClientIndustries = TIndustryMap();
    if (fresh)
        *g_state.ClientIndustries = *fresh;
    g_state.RefreshTick = TClock::TickCount();   // also after a failure: the next try waits 60 s
    if (!fresh || !onFresh)
        return;
    // The flag and the stamp are already set, so a callback that asks ClientIndustryNoWait again
    // gets the new value and starts no further refresh. Exceptions are stopped here because they
    // must not pass through Qt's event loop.
    try {
        onFresh();
    } catch (const std::exception &e) {
        qWarning("client industries: the refresh callback failed: %s", e.what());
    }
}

bool CacheFresh(qint64 maxAgeMs)
{
    return g_state.ClientIndustries && TClock::TickCount() - g_state.RefreshTick < maxAgeMs;
}

} // namespace

QList<TIndustry> GetIndustries(bool force)
{
    if (g_state.IndustriesLoaded && !force)
        return g_state.Industries;
    // Emptied before the call, so both a failed call and an answer that is no array return an
    // empty list.
    g_state.Industries.clear();
    g_state.IndustriesLoaded = false;
    std::optional<QJsonArray> rows;
    try {
        rows = ParseJsonArray(RuleServiceCall(QStringLiteral("GET"), QStringLiteral("/v1/industries?")));
    } catch (const std::exception &e) {
        NoteServerFailure(e);
        return g_state.Industries;
    }
    if (!rows)
        return g_state.Industries;
    for (const QJsonValue &item : *rows) {
        if (!item.isObject())
            continue;
        const QJsonObject o = item.toObject();
        g_state.Industries.append(TIndustry{JsonInt(o, QStringLiteral("ID"), 0), JsonStr(o, QStringLiteral("NAME")),
                                            JsonStr(o, QStringLiteral("GROUP_NAME")),
                                            JsonBool(o, QStringLiteral("SHARED"), true)});
    }
    g_state.IndustriesLoaded = true;
    return g_state.Industries;
}

bool AddIndustry(const QString &name, bool force, QStringList &similar, QString &error, QString &storedName)
{
    similar.clear();
    error.clear();
    storedName.clear();
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("force"), force}};
    try {
        const QString answer = RuleServiceCall(QStringLiteral("POST"), QStringLiteral("/v1/industries?"), {},
                                               JsonCompact(body));
        storedName = JsonStr(ParseJsonObject(answer).value_or(QJsonObject()), QStringLiteral("NAME")).trimmed();
        // Done before the name is checked: the POST went through, so the cached list may be out of
        // date even when the answer lacks a name.
        g_state.IndustriesLoaded = false;
        if (storedName.isEmpty()) {
            // An answer that names no industry stored none that the client could be given.
            error = QStringLiteral("The server's answer did not name the industry it stored.");
            return false;
        }
        return true;
    } catch (const EBridgeHTTP &e) {
        // A 409 is an answer rather than a failure: the caller gets false with an empty error,
        // even if the body cannot be read and similar stays empty.
        if (e.Status != 409) {
            error = NoteServerFailure(e);
            return false;
        }
        const QJsonObject refusal = ParseJsonObject(e.Body).value_or(QJsonObject());
        for (const QJsonValue &item : refusal.value(QStringLiteral("similar")).toArray()) {
            if (item.isObject())
                similar.append(JsonStr(item.toObject(), QStringLiteral("NAME")));
        }
        return false;
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return false;
    }
}

void ReadClientIndustries()
{
    // The map and its stamp are set before the call. A failure therefore counts as a read, and
    // asking for many clients in a row does not wait for a dead service each time; it also
    // guarantees ClientIndustry a map to read.
    g_state.ClientIndustries = TIndustryMap();
    g_state.RefreshTick = TClock::TickCount();
    try {
        const auto fresh = ClientIndustriesFrom(
            RuleServiceCall(QStringLiteral("GET"), QStringLiteral("/v1/clients/industry?")));
        if (fresh)
            g_state.ClientIndustries = *fresh;
    } catch (const std::exception &e) {
        NoteServerFailure(e);
    }
}

QString ClientIndustry(qint64 clientId, bool force)
{
    if (force || !g_state.ClientIndustries || TClock::TickCount() - g_state.RefreshTick > kClientIndustryMaxAgeMs)
        ReadClientIndustries();
    // A client that is not in the map gives an empty string.
    return g_state.ClientIndustries->value(clientId);
}

QString ClientIndustryNoWait(qint64 clientId, std::function<void()> onFresh)
{
    const QString now = g_state.ClientIndustries ? g_state.ClientIndustries->value(clientId) : QString();
    // The added 1 matches the limit in ClientIndustry: an age of exactly 60000 is still fresh in
    // both, 60001 is not. A caller that returns here gets no callback, as its onFresh is dropped.
    if (g_state.Refreshing || CacheFresh(kClientIndustryMaxAgeMs + 1))
        return now;
    g_state.Refreshing = true;
    const QString path = RuleServicePath(QStringLiteral("/v1/clients/industry?"));
    TIndustryRefreshGuard *guard = RefreshGuard();
    // Assigning to a joinable std::thread would end the program. The wait is short, because
    // queueing the hand-over is the worker's last step.
    guard->Join();   // the last worker has handed over already: it ended
    // The path and the callback are captured by value, as this call returns while the worker runs.
    // The plain guard pointer holds because the guard's destructor waits for the worker.
    guard->Worker = std::thread([guard, path, onFresh = std::move(onFresh)] {
        std::optional<TIndustryMap> fresh;
        try {
            fresh = ClientIndustriesFrom(BridgeGet(path));
        } catch (const std::exception &e) {
            // A failed refresh is stamped on the GUI thread and tried again after 60 s.
            qInfo("client industries: the refresh failed: %s", e.what());
        }
        QueueOnMainThread(guard, [fresh, onFresh] { TakeRefresh(fresh, onFresh); });
    });
    return now;
}

bool SaveClientIndustry(qint64 clientId, const QString &industry, QString &error)
{
    error.clear();
    const QJsonObject body{{QStringLiteral("id"), clientId}, {QStringLiteral("industry"), industry}};
    try {
        RuleServiceCall(QStringLiteral("PUT"), QStringLiteral("/v1/clients/industry?"), {}, JsonCompact(body));
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return false;
    }
    // The cache changes after the PUT has succeeded. The stamp stays as it is, so a save does not
    // make the other clients' entries count as newer.
    if (!g_state.ClientIndustries)
        g_state.ClientIndustries = TIndustryMap();
    g_state.ClientIndustries->insert(clientId, industry);
    return true;
}

bool ClientIndustryRefreshRunning()
{
    return g_state.Refreshing;
}

void ResetIndustryServiceForTests()
{
    // Must come before the state is replaced, which would lose the pointer to the guard.
    delete g_state.Guard.data();   // waits for a running worker; its hand-over is dropped
    g_state = TIndustryState();
}
