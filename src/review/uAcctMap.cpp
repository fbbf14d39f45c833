#include "uAcctMap.h"

#include "bridge/uBridgeClient.h"
#include "platform/uAppVersion.h"
#include "platform/uHttpClient.h"

#include <QHash>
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
    QStringList Order;
    QSet<QString> InFlight;
    std::list<TFetch> Fetches;

    ~TAcctMapState() { JoinAll(); }

    void JoinAll()
    {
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
    request.Url = job.BaseUrl + QStringLiteral("/v1/tasks/accounts-map?uid=")
        + QString::fromLatin1(QUrl::toPercentEncoding(job.Uid));
    request.Headers = {{"X-Api-Key", job.Key.toUtf8()},
                       {"X-Workstation", job.Workstation.toUtf8()},
                       {"X-User", job.User.toUtf8()},
                       {"X-App-Version", job.Version.toUtf8()}};
    request.ConnectTimeoutMs = kConnectTimeoutMs;
    request.TimeoutMs = kResponseTimeoutMs;
    const THttpResponse response = client.Send(request);
    return response.Status == 200 ? QString::fromUtf8(response.Body) : QString();
}

void RunFetch(const TFetchJob &job, TFetch *self)
{
    QString text;
    try {
        text = FetchText(job);
    } catch (const std::exception &) {
        // Silent by design: the review fetches the map itself.
        text.clear();
    }
    if (text.contains(QLatin1String("\"tx\"")))
        AcctMapPut(job.Uid, text);
    TAcctMapState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.InFlight.remove(job.Uid);
    self->Done = true;
}

} // namespace

void AcctMapPrefetch(const QString &uid)
{
    const QString id = uid.trimmed();
    const TBridgeClientConfig config = BridgeConfig();
    if (id.isEmpty() || config.BaseURL.trimmed().isEmpty() || config.ApiKey.trimmed().isEmpty())
        return;
    TAcctMapState &s = State();
    s.ReapDone();
    TFetchJob job{id, config.BaseURL, config.ApiKey, BridgeWorkstation(), BridgeUser(), AppFileVersion()};
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Cache.contains(id) || s.InFlight.contains(id))
        return;
    s.InFlight.insert(id);
    s.Fetches.emplace_back();
    TFetch *fetch = &s.Fetches.back();
    fetch->Thread = std::thread(RunFetch, std::move(job), fetch);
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
    s.JoinAll();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Cache.clear();
    s.Order.clear();
    s.InFlight.clear();
}
