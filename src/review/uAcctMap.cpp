/*
 * Fetches accounts maps over HTTP on worker threads and keeps the answers in a bounded cache keyed
 * by trimmed uid. Prefetches and the review's fetches share RunFetch, which stores a usable
 * answer, queues the callback if there is one and then marks its list entry as done. Finished
 * entries are joined when a later fetch starts, and the remaining ones by JoinAll. The lock covers
 * the cache, the in-flight set and the fetch list, but is never held during a network call or a
 * join.
 */
#include "uAcctMap.h"

#include "bridge/uBridgeClient.h"
#include "platform/uAppVersion.h"
#include "platform/uHttpClient.h"
#include "platform/uMainThread.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <list>
#include <mutex>
#include <thread>

namespace {

constexpr int kMostCached = 64;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kResponseTimeoutMs = 10000;

struct TFetch
{
    std::thread Thread;
    bool Done = false;   // under the module's mutex
};

struct TAcctMapState
{
    std::mutex Lock;
    QHash<QString, QString> Cache;
    // The cached uids, oldest first; it holds the same uids as Cache and decides which one goes.
    QStringList Order;
    QSet<QString> InFlight;
    // A list, because each worker keeps a pointer to its own entry: nodes stay in place when
    // others are added and when swap or splice moves them to another list.
    std::list<TFetch> Fetches;

    // Destroying a std::thread that is still joinable ends the program, so the workers are joined
    // first.
    ~TAcctMapState() { JoinAll(); }

    void JoinAll()
    {
        // The entries are swapped out under the lock and joined without it: a worker takes the
        // lock to finish, so joining while holding it would deadlock.
        std::list<TFetch> running;
        {
            std::lock_guard<std::mutex> guard(Lock);
            running.swap(Fetches);
        }
        for (TFetch &f : running)
            if (f.Thread.joinable())
                f.Thread.join();
    }

    // Joins the threads that have finished (under no lock: they no longer take it).
    void ReapDone()
    {
        std::list<TFetch> done;
        {
            std::lock_guard<std::mutex> guard(Lock);
            for (auto it = Fetches.begin(); it != Fetches.end();) {
                if (it->Done) {
                    // The successor is taken first, because after the splice the iterator belongs
                    // to the other list.
                    auto next = std::next(it);
                    done.splice(done.end(), Fetches, it);
                    it = next;
                } else {
                    ++it;
                }
            }
        }
        for (TFetch &f : done)
            if (f.Thread.joinable())
                f.Thread.join();
    }
};

TAcctMapState &State()
{
    static TAcctMapState state;
    return state;
}

struct TFetchJob
{
    QString Uid;
    QString BaseUrl;
    QString Key;
    QString Workstation;
    QString User;
    QString Version;
};

QString FetchText(const TFetchJob &job)
{
    THttpClient client;
    THttpRequest request;
    // The uid is percent-encoded, so a space or an ampersand in it cannot break the query.
    request.Url = job.BaseUrl + QStringLiteral("/v1/tasks/accounts-map?uid=")
        + QString::fromLatin1(QUrl::toPercentEncoding(job.Uid));
    request.Headers = {{"X-Api-Key", job.Key.toUtf8()},
                       {"X-Workstation", job.Workstation.toUtf8()},
                       {"X-User", job.User.toUtf8()},
                       {"X-App-Version", job.Version.toUtf8()}};
    request.ConnectTimeoutMs = kConnectTimeoutMs;
    request.TimeoutMs = kResponseTimeoutMs;
    const THttpResponse response = client.Send(request);
    // Any status other than 200 becomes an empty text, which RunFetch treats as no map.
    return response.Status == 200 ? QString::fromUtf8(response.Body) : QString();
}

// One fetch on its worker. The prefetch (no done) marks its uid as no longer in flight; the
// review's fetch hands a non-empty answer back to the GUI thread.
void RunFetch(const TFetchJob &job, TFetch *self, QPointer<QObject> guard,
              std::function<void(const QString &)> done)
{
    QString text;
    try {
        text = FetchText(job);
    } catch (const std::exception &) {
        // Silent by design: no map, and the banner keeps its view without one.
        text.clear();
    }
    // A plain text test, not a parse: an answer without "tx" is not cached but still goes to the
    // callback. Storing comes before queueing, so the map is in the cache before the callback can
    // run.
    if (text.contains(QLatin1String("\"tx\"")))
        AcctMapPut(job.Uid, text);
    // The guard is looked at on the GUI thread only, where its object lives.
    if (done && !text.isEmpty())
        QueueOnMainThread(nullptr, [guard, done = std::move(done), text] {
            if (guard)
                done(text);
        });
    // Taken only after AcctMapPut, which locks the same non-recursive mutex itself. For a prefetch
    // this order also means the uid is cached before it stops being in flight, so no second
    // prefetch slips in between.
    TAcctMapState &s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    if (!done)
        s.InFlight.remove(job.Uid);
    // The worker's last use of its entry; from here on ReapDone may take it and join the thread.
    self->Done = true;
}

// The job of a fetch, with what the bridge knows; false without an address or a firm key.
bool MakeJob(const QString &uid, TFetchJob &job)
{
    // The settings are copied into the job on the calling thread, so the worker reads nothing from
    // the bridge.
    const TBridgeClientConfig config = BridgeConfig();
    if (uid.isEmpty() || config.BaseURL.trimmed().isEmpty() || config.ApiKey.trimmed().isEmpty())
        return false;
    job = TFetchJob{uid, config.BaseURL, config.ApiKey, BridgeWorkstation(), BridgeUser(), AppFileVersion()};
    return true;
}

} // namespace

void AcctMapPrefetch(const QString &uid)
{
    TFetchJob job;
    if (!MakeJob(uid.trimmed(), job))
        return;
    TAcctMapState &s = State();
    // Must run before the lock is taken, since it takes the lock itself.
    s.ReapDone();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Test and insert happen under one hold of the lock, so two callers cannot both start a fetch
    // of the same uid.
    if (s.Cache.contains(job.Uid) || s.InFlight.contains(job.Uid))
        return;
    s.InFlight.insert(job.Uid);
    s.Fetches.emplace_back();
    // The lock is still held while the thread is assigned, so the worker cannot mark the entry as
    // done, nor ReapDone take it, before Thread is set.
    TFetch *fetch = &s.Fetches.back();
    fetch->Thread = std::thread(RunFetch, std::move(job), fetch, QPointer<QObject>(), nullptr);
}

bool AcctMapFetch(const QString &uid, QObject *guard, std::function<void(const QString &answer)> done)
{
    TFetchJob job;
    if (!MakeJob(uid.trimmed(), job))
        return false;
    TAcctMapState &s = State();
    s.ReapDone();
    // Neither the cache nor the in-flight set is consulted here: each call with a valid job starts
    // a fetch.
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Fetches.emplace_back();
    TFetch *fetch = &s.Fetches.back();
    fetch->Thread = std::thread(RunFetch, std::move(job), fetch, QPointer<QObject>(guard), std::move(done));
    return true;
}

bool AcctMapGet(const QString &uid, QString &json)
{
    TAcctMapState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    const auto it = s.Cache.constFind(uid.trimmed());
    if (it == s.Cache.constEnd() || it.value().isEmpty())
        return false;
    json = it.value();
    return true;
}

void AcctMapPut(const QString &uid, const QString &json)
{
    const QString id = uid.trimmed();
    if (id.isEmpty() || json.isEmpty())
        return;
    TAcctMapState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Only a new uid takes a place in Order; storing a known one again replaces its text and keeps
    // its age. The 65th uid pushes out the first.
    if (!s.Cache.contains(id)) {
        s.Order.append(id);
        while (s.Order.size() > kMostCached)
            s.Cache.remove(s.Order.takeFirst());
    }
    s.Cache.insert(id, json);
}

void AcctMapJoinFetches()
{
    State().JoinAll();
}

void ResetAcctMapForTests()
{
    TAcctMapState &s = State();
    // Joined before locking, since the workers need the lock to finish.
    s.JoinAll();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Cache.clear();
    s.Order.clear();
    s.InFlight.clear();
}
