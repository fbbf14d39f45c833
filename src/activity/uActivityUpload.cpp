/*
 * Runs the background thread that carries activity events from the memory queue through the spool
 * to the bridge service. Each pass flushes and prunes the spool, then either posts pending events
 * one session at a time or, while activity is off, sends an empty ping whose reply can switch it
 * on again. The HTTP status decides whether events are removed, kept for a later try or dropped,
 * and sets the next due time. Four short-lived locks guard the upload settings, the worker
 * pointer, the queue with the bridge settings, and the spool. ActStartWorker must run before the
 * hooks can reach a worker, and ActStopWorker or the test reset ends it.
 */
#include "uActivityUpload.h"

#include "uActivity.h"
#include "uActivitySpool.h"
#include "bridge/uBridgeClient.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unordered_set>

namespace {

// With the default batch limit of 200 events, 60 passes move at most 12,000 events in one tick, so
// a large backlog is spread over several ticks.
constexpr int kPassesOrdinary = 60;
constexpr int kPassesFinal = 3;
constexpr qint64 kFlushWaitMs = 2000;
constexpr qint64 kPruneEveryMs = 3600LL * 1000;
constexpr qint64 kCfgPingEveryMs = 3600LL * 1000;
constexpr qint64 kNotFoundWaitMs = 3600LL * 1000;
constexpr int kBackoffSeconds[] = {15, 30, 60, 120, 240, 480, 900};
constexpr int kBackoffLast = int(std::size(kBackoffSeconds)) - 1;

// The upload settings and due times. Written by the worker (and by tests); read by the session end.
std::mutex gUploadLock;
TActUploadState gUpload;

// The worker's copy of the bridge settings: guarded by the queue lock.
QString gBaseUrl;
QString gApiKey;

// Guards the pointer and the worker's lifetime: the hooks hold this lock while calling the worker,
// and the pointer is cleared under it before the worker is deleted.
std::mutex gWorkerLock;
TActWorker *gWorker = nullptr;

void WakeHook()
{
    ActWakeWorker();
}

void QueuedHook()
{
    const std::lock_guard<std::mutex> guard(gWorkerLock);
    if (gWorker)
        gWorker->EventQueued();
}

// Returns a snapshot, so callers can use several settings together without holding the lock.
TActUploadState Upload()
{
    const std::lock_guard<std::mutex> guard(gUploadLock);
    return gUpload;
}

// Runs fn with gUploadLock held. The mutex is not recursive, so fn must not call Upload or
// ChangeUpload itself, or the thread would block on its own lock.
template <typename Fn>
void ChangeUpload(Fn fn)
{
    const std::lock_guard<std::mutex> guard(gUploadLock);
    fn(gUpload);
}

// Both values are copied under one lock, so a request cannot pair a new address with an old key.
void BridgeCopy(QString *baseUrl, QString *apiKey)
{
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    *baseUrl = gBaseUrl;
    *apiKey = gApiKey;
}

// The object is empty both for "{}" and for a reply that is not a JSON object; isObject is what
// tells the two apart.
QJsonObject ReplyObject(const QByteArray &reply, bool *isObject)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    *isObject = doc.isObject();
    return doc.object();
}

// The caller must hold the spool lock. Events are matched by Id and not by position, because the
// list may have changed while the request was in flight.
void RemovePending(const std::vector<qint64> &ids)
{
    const std::unordered_set<qint64> sent(ids.begin(), ids.end());
    std::vector<TPend> &pending = ActSpool().Pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&sent](const TPend &p) { return sent.count(p.Id) > 0; }),
                  pending.end());
}

} // namespace

// ---------------------------------------------------------------------------------------------

TActWorker::TActWorker()
{
    setObjectName(QStringLiteral("TavrelActivity"));
}

// The flag is set before the wake so that the loop sees it when it comes round. The wait is needed
// because a QThread must not be destroyed while it is still running.
TActWorker::~TActWorker()
{
    Terminate();
    Wake();
    wait();
}

void TActWorker::Wake()
{
    {
        const std::lock_guard<std::mutex> guard(FWakeLock);
        FWoken = true;
    }
    FWakeCv.notify_all();
}

void TActWorker::EventQueued()
{
    {
        const std::lock_guard<std::mutex> guard(FWakeLock);
        FQueued = true;
    }
    FWakeCv.notify_all();
}

void TActWorker::Terminate()
{
    FTerminated.store(true);
}

// Flags set before the call count too, since the predicate is tested before sleeping, so a wake
// that arrives during a pass is not lost. A wake outranks a queued event, and both flags are
// cleared under the lock on the way out.
TActWorker::TWake TActWorker::WaitForWake(qint64 ms, bool untilQueued)
{
    std::unique_lock<std::mutex> lock(FWakeLock);
    // With no time left the wait is skipped, but the flags are still read and cleared below.
    if (ms > 0)
        FWakeCv.wait_for(lock, std::chrono::milliseconds(ms), [this, untilQueued] { return FWoken || (untilQueued && FQueued); });
    const TWake wake = FWoken ? TWake::Woken : untilQueued && FQueued ? TWake::Queued : TWake::TimedOut;
    FWoken = false;
    FQueued = false;
    return wake;
}

void TActWorker::run()
{
    qint64 nextFlush = 0;   // unset until the first pass
    while (!FTerminated.load()) {
        // The queue goes to disk every flush wait while it holds events; an empty one has nothing
        // to take there, so the loop sleeps till its next pass unless an event comes first.
        const bool empty = nextFlush != 0 && !ActQueueHasEvents();
        qint64 waitMs = kFlushWaitMs;
        if (nextFlush != 0) {
            // With the next pass 9 s away, the loop sleeps 2 s while the queue holds events and
            // the full 9 s when it is empty. With 1 s left it sleeps 1 s in both cases.
            const qint64 untilPass = std::max<qint64>(0, nextFlush - TClock::TickCount());
            waitMs = empty ? untilPass : std::min(untilPass, kFlushWaitMs);
        }
        const TWake wake = WaitForWake(waitMs, empty);
        // Leaving here skips the ordinary pass, with its longer timeouts, and goes straight to the
        // final one below.
        if (FShutdown.load())
            break;
        if (wake == TWake::Queued)
            continue;   // the new event goes to disk after the flush wait, with those that follow it
        const bool woken = wake == TWake::Woken;
        try {
            // A plain timeout before the pass is due only moves the queue to disk. A wake skips
            // this branch and runs the whole pass at once.
            if (!woken && nextFlush != 0 && TClock::TickCount() < nextFlush) {
                const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
                FlushQueueToSpool();
                continue;
            }
            Tick(false);
            // Counted from the end of the pass, so a slow upload does not shorten the pause, and a
            // flush period just received in the reply already applies.
            nextFlush = TClock::TickCount() + qint64(Upload().FlushSeconds) * 1000;
        } catch (...) {
            LogSwallowed("uActivityUpload: TActWorker::run");
            // A failed pass is tried again with the next one.
        }
    }
    // Tested again because the loop can also end through FTerminated. Without a shutdown request
    // the thread ends with no final pass.
    if (FShutdown.load()) {
        try {
            Tick(true);
        } catch (...) {
            LogSwallowed("uActivityUpload: TActWorker::run");
        }
    }
}

void TActWorker::Tick(bool final)
{
    if (!final)
        RefreshBridgeConfig();
    {
        // The lock is released before the upload below: SendBatches and PostBatch take it
        // themselves, and holding it here would deadlock.
        const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
        FlushQueueToSpool();
        TActSpool &spool = ActSpool();
        const qint64 now = TClock::TickCount();
        if (spool.Loaded && now - spool.LastPruneTick > kPruneEveryMs) {
            PruneSpool(true);
            spool.LastPruneTick = now;
        }
        if (final)
            WriteSpoolState(true);
    }
    const TActUploadState state = Upload();
    // While activity is on, the ping is never sent, because the upload replies carry the same
    // configuration.
    if (ActEnabledSetting()) {
        if (ActUploadDue())
            SendBatches(final);
        return;
    }
    if (!final && TClock::TickCount() >= state.NextCfgPing)
        ConfigPing();
}

// A result with Sent false means that no HTTP answer arrived. Any status the service did return,
// errors included, comes back with Sent true for the caller to judge.
TActWorker::TPostResult TActWorker::PostBatch(const QByteArray &body, bool final)
{
    TPostResult result;
    QString baseUrl;
    QString apiKey;
    BridgeCopy(&baseUrl, &apiKey);
    QString user;
    QString workstation;
    {
        const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
        user = ActSpool().UserName;
        workstation = ActSpool().Workstation;
    }

    THttpRequest request;
    request.Verb = "POST";
    request.Url = baseUrl + QStringLiteral("/v1/activity/batch");
    request.ConnectTimeoutMs = final ? 2000 : 5000;
    request.TimeoutMs = final ? 2500 : 20000;
    request.Headers = {
        {"X-Api-Key", apiKey.toUtf8()},
        {"X-App-Version", AppFileVersion().toUtf8()},
        {"X-Workstation", (workstation.isEmpty() ? QStringLiteral("0") : workstation).toUtf8()},
        {"X-User", user.toUtf8()},
        {"Content-Type", "application/json; charset=utf-8"},
    };
    request.Body = body;

    // The final pass uses a client of its own that lives for this one request; ordinary passes
    // share FHttp.
    std::unique_ptr<THttpClient> finalClient;
    THttpClient *client = nullptr;
    if (final) {
        finalClient = std::make_unique<THttpClient>();
        client = finalClient.get();
    } else {
        if (!FHttp)
            FHttp = std::make_unique<THttpClient>();
        client = FHttp.get();
    }
    FPosting.store(true);
    const THttpResponse response = client->Send(request);
    FPosting.store(false);
    // After a transport failure the shared client is discarded, so the next ordinary request
    // starts with a new one.
    if (!response.TransportOk()) {
        if (!final)
            FHttp.reset();
        return result;
    }
    result.Sent = true;
    result.Status = response.Status;
    result.Reply = response.Body;
    bool ok = false;
    // Only a whole number of seconds is understood. The date form of Retry-After fails the
    // conversion and gives 0, which the 503 branch turns into 60 s.
    const int retryAfter = QString::fromLatin1(response.Header("Retry-After")).trimmed().toInt(&ok);
    result.RetryAfter = ok ? retryAfter : 0;
    return result;
}

// Each turn builds one batch, posts it and acts on the status: continue goes on to the next batch,
// break leaves the rest for a later tick. The due time is checked by the caller before the first
// batch and not between batches.
void TActWorker::SendBatches(bool final)
{
    const int passes = final ? kPassesFinal : kPassesOrdinary;
    // The batch limit, or the reduced one that a refused batch left behind.
    const auto passLimit = [] {
        const TActUploadState settings = Upload();
        return settings.ReducedLimit > 0 && settings.ReducedLimit < settings.BatchLimit ? settings.ReducedLimit
                                                                                         : settings.BatchLimit;
    };
    int limit = passLimit();
    bool changed = false;

    for (int pass = 0; pass < passes; ++pass) {
        // A stop request ends an ordinary upload between two batches; the final upload runs with
        // that flag already set and must ignore it.
        if (!final && FTerminated.load())
            break;
        QString uid;
        QByteArray body;
        std::vector<qint64> ids;
        {
            const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
            const std::vector<TPend> &pending = ActSpool().Pending;
            if (pending.empty())
                break;
            // A batch carries one session header, so the oldest pending event picks the session.
            // Events of other sessions are skipped and stay pending for later turns.
            uid = pending.front().Uid;
            QString text = QStringLiteral("{\"session\":") + SessionHeaderJson(uid) + QStringLiteral(",\"events\":[");
            qint64 estimate = text.size() + 4;
            for (const TPend &p : pending) {
                if (p.Uid != uid)
                    continue;
                if (static_cast<int>(ids.size()) >= limit)
                    break;
                // The size is estimated from the UTF-16 length plus half, as allowance for
                // characters that need more bytes in UTF-8. An event of 1,000 characters counts
                // 1,500, plus 1 for its comma, so at most 163 of them fit. The first event is
                // taken whatever its size, since otherwise an oversized one would leave the batch
                // empty.
                const qint64 cost = p.Json.size() * 3 / 2;
                if (!ids.empty() && estimate + cost > kActBatchBytesEstimate)
                    break;
                if (!ids.empty())
                    text += QLatin1Char(',');
                text += p.Json;
                ids.push_back(p.Id);
                estimate += cost + 1;
            }
            text += QStringLiteral("]}");
            body = text.toUtf8();
        }

        const TPostResult post = PostBatch(body, final);
        if (!post.Sent) {
            ScheduleActBackoff();
            break;
        }
        const int batchSize = static_cast<int>(ids.size());
        if (post.Status == 200) {
            bool isObject = false;
            ReplyObject(post.Reply, &isObject);
            if (!isObject) {
                // A proxy's page is no answer of the service: keep the events.
                ScheduleActBackoff();
                break;
            }
            // The backoff starts over as soon as the service answers properly. If the batch then
            // turns out to be only partly accepted, the next try is therefore 15 s away, however
            // many failures came before.
            ChangeUpload([](TActUploadState &u) {
                u.BackoffStep = 0;
                u.NextTry = TClock::TickCount();
            });
            ApplyActivityCfg(post.Reply);
            const bool enabled = ActEnabledSetting();
            int count = ActAcceptedCount(post.Reply);
            // A reply without a usable count is taken as full acceptance while activity is on. If
            // the same reply switches activity off, the count stays -1 and the events are kept.
            if (count < 0 && enabled)
                count = batchSize;
            // The count does not say which events were taken, so a batch is removed whole or not
            // at all. With 199 of 200 accepted, all 200 stay pending and are sent again.
            if (count >= batchSize) {
                const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
                RemovePending(ids);
                changed = true;
            } else if (enabled) {
                ScheduleActBackoff();
                break;
            }
            // The reply's configuration may have changed the batch size, so the limit is read
            // again.
            limit = passLimit();
            if (enabled)
                continue;
            const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
            WriteSpoolState(false);
            break;
        }
        if (post.Status == 413 || post.Status == 400) {
            // A single event that is refused cannot be split further. It is dropped and counted,
            // as it would otherwise block everything behind it.
            if (batchSize == 1) {
                const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
                RemovePending(ids);
                ++ActSpool().Dropped;
                changed = true;
                limit = Upload().BatchLimit;
                continue;
            }
            // Halve what was actually sent: halving a limit above the batch would send it again.
            limit = std::max(1, std::min(limit, batchSize) / 2);
            const int reduced = limit;
            // Stored so that later ticks start with the smaller size too. With a limit of 200, a
            // refused batch of 30 events lowers it to 15.
            ChangeUpload([reduced](TActUploadState &u) { u.ReducedLimit = reduced; });
            continue;
        }
        // On a conflict every pending event of that session is dropped, not just the ones in this
        // batch, and the number is added to Dropped.
        if (post.Status == 409) {
            {
                const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
                std::vector<TPend> &pending = ActSpool().Pending;
                const auto before = pending.size();
                pending.erase(std::remove_if(pending.begin(), pending.end(),
                                             [&uid](const TPend &p) { return p.Uid == uid; }),
                              pending.end());
                ActSpool().Dropped += static_cast<qint64>(before - pending.size());
                changed = true;
            }
            // An older session is finished with, so the loop goes on to the next one. For the
            // current session the upload stops here.
            if (uid != ActSessionId())
                continue;
            break;
        }
        if (post.Status == 503) {
            // A missing or non-positive delay becomes 60 s, and a longer one is cut to 900 s, so
            // 3600 gives 900. The backoff step is left as it was.
            const qint64 seconds = post.RetryAfter < 1 ? 60 : std::clamp(post.RetryAfter, 1, 900);
            ChangeUpload([seconds](TActUploadState &u) { u.NextTry = TClock::TickCount() + seconds * 1000; });
            break;
        }
        if (post.Status == 404) {
            ChangeUpload([](TActUploadState &u) { u.NextTry = TClock::TickCount() + kNotFoundWaitMs; });
            break;
        }
        ScheduleActBackoff();
        break;
    }

    // The spool is rewritten once for all batches of this tick, and only if events were removed or
    // dropped.
    if (changed) {
        const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
        RewriteSpool();
        WriteSpoolState(final);
    }
}

void TActWorker::ConfigPing()
{
    QByteArray body;
    {
        const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
        body = (QStringLiteral("{\"session\":") + SessionHeaderJson(ActSessionId()) + QStringLiteral(",\"events\":[]}"))
                   .toUtf8();
    }
    // Set before the request, so a ping that fails also waits a full hour before the next one.
    ChangeUpload([](TActUploadState &u) { u.NextCfgPing = TClock::TickCount() + kCfgPingEveryMs; });
    const TPostResult post = PostBatch(body, false);
    if (!post.Sent || post.Status != 200)
        return;
    ApplyActivityCfg(post.Reply);
    const std::lock_guard<std::mutex> spoolGuard(ActSpoolLock());
    WriteSpoolState(false);
}

// ---------------------------------------------------------------------------------------------

void RefreshBridgeConfig()
{
    const TBridgeClientConfig config = BridgeConfig();
    // An incomplete configuration leaves the last complete pair in use.
    if (config.BaseURL.isEmpty() || config.ApiKey.isEmpty())
        return;
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    gBaseUrl = config.BaseURL;
    gApiKey = config.ApiKey;
}

// A reply without a "cfg" object changes nothing, and a missing field keeps its current value,
// except that a missing "enabled" follows the level.
void ApplyActivityCfg(const QByteArray &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return;
    const QJsonValue cfgValue = doc.object().value(QLatin1String("cfg"));
    if (!cfgValue.isObject())
        return;
    const QJsonObject cfg = cfgValue.toObject();

    const QJsonValue levelValue = cfg.value(QLatin1String("level"));
    ActSetLevel(levelValue.isUndefined() ? ActLevelSetting() : levelValue.toString().toLower());
    // Read back after the level is set, so a new level in this reply already decides whether
    // activity is on.
    const bool levelOn = ActLevelSetting() != QLatin1String("off");
    const QJsonValue enabledValue = cfg.value(QLatin1String("enabled"));
    // Activity is on only if the level allows it: "enabled" true together with level "off" still
    // gives off. A value other than a JSON true counts as off.
    const bool enabled = enabledValue.isUndefined() ? levelOn : (enabledValue == QJsonValue(true) && levelOn);
    ActSetEnabled(enabled);

    const QJsonValue flush = cfg.value(QLatin1String("flush_s"));
    const QJsonValue beat = cfg.value(QLatin1String("beat_s"));
    const QJsonValue maxBatch = cfg.value(QLatin1String("max_batch"));
    if (beat.isDouble())
        ActSetBeatSeconds(static_cast<int>(std::clamp<qint64>(beat.toInteger(), 30, 600)));
    // Numbers outside the range are pulled to its nearest end: a flush_s of 1000 becomes 300 and a
    // max_batch of 0 becomes 1.
    ChangeUpload([&](TActUploadState &u) {
        if (flush.isDouble())
            u.FlushSeconds = static_cast<int>(std::clamp<qint64>(flush.toInteger(), 5, 300));
        if (maxBatch.isDouble())
            u.BatchLimit = static_cast<int>(std::clamp<qint64>(maxBatch.toInteger(), 1, 500));
        if (!enabled)
            u.NextCfgPing = TClock::TickCount() + kCfgPingEveryMs;
    });
}

int ActAcceptedCount(const QByteArray &reply)
{
    bool isObject = false;
    const QJsonObject object = ReplyObject(reply, &isObject);
    if (!isObject)
        return -1;
    const QJsonValue accepted = object.value(QLatin1String("accepted"));
    if (!accepted.isDouble())
        return -1;
    // Duplicates count as delivered, so 150 accepted and 50 duplicates settle a batch of 200. The
    // clamp below keeps the sum from going negative, where it could be mistaken for the -1 of a
    // missing count.
    qint64 count = accepted.toInteger();
    const QJsonValue duplicates = object.value(QLatin1String("duplicates"));
    if (duplicates.isDouble())
        count += duplicates.toInteger();
    return static_cast<int>(std::clamp<qint64>(count, 0, 1 << 30));
}

void ScheduleActBackoff()
{
    // The current step is used first and advanced afterwards, so the first failure waits 15 s and
    // the seventh 900 s. The index stops at the last entry and so stays inside the table.
    ChangeUpload([](TActUploadState &u) {
        u.NextTry = TClock::TickCount() + qint64(kBackoffSeconds[u.BackoffStep]) * 1000;
        u.BackoffStep = std::min(u.BackoffStep + 1, kBackoffLast);
    });
}

TActWorker *ActWorker()
{
    const std::lock_guard<std::mutex> guard(gWorkerLock);
    return gWorker;
}

// A repeated call keeps the running worker, sets the hooks again and wakes it. The lock is
// released before ActWakeWorker, which takes it too.
void ActStartWorker()
{
    {
        const std::lock_guard<std::mutex> guard(gWorkerLock);
        if (!gWorker) {
            gWorker = new TActWorker();
            gWorker->start();
        }
    }
    SetActWakeHook(&WakeHook);
    SetActQueuedHook(&QueuedHook);
    ActWakeWorker();
}

void ActWakeWorker()
{
    const std::lock_guard<std::mutex> guard(gWorkerLock);
    if (gWorker)
        gWorker->Wake();
}

// False means the worker may still be running: either no final upload was asked for, or the wait
// ran out. The worker is then neither freed nor cleared from gWorker, so a later call can wait for
// it again.
bool ActStopWorker(bool finalUpload, int waitMs)
{
    TActWorker *worker = ActWorker();
    if (!worker)
        return true;
    // Must come before Terminate. Otherwise the loop could end on the terminate flag, find no
    // shutdown request and skip the final upload.
    if (finalUpload)
        worker->RequestShutdown();
    worker->Terminate();
    worker->Wake();
    if (!finalUpload || !worker->wait(QDeadlineTimer(waitMs)))
        return false;
    {
        const std::lock_guard<std::mutex> guard(gWorkerLock);
        gWorker = nullptr;
    }
    delete worker;
    return true;
}

TActUploadState ActUploadState()
{
    return Upload();
}

bool ActUploadDue()
{
    QString baseUrl;
    QString apiKey;
    BridgeCopy(&baseUrl, &apiKey);
    return TClock::TickCount() >= Upload().NextTry && !baseUrl.isEmpty() && !apiKey.isEmpty();
}

// The hooks are removed first, then the worker is taken out and ended, and the settings are
// cleared last. In any other order a final pass of the worker could write into settings already
// reset.
void ResetActivityUploadForTests()
{
    SetActWakeHook(nullptr);
    SetActQueuedHook(nullptr);
    TActWorker *worker = nullptr;
    {
        const std::lock_guard<std::mutex> guard(gWorkerLock);
        worker = gWorker;
        gWorker = nullptr;
    }
    delete worker;   // ends the loop and waits for it
    {
        const std::lock_guard<std::mutex> guard(ActQueueLock());
        gBaseUrl.clear();
        gApiKey.clear();
    }
    ChangeUpload([](TActUploadState &u) { u = TActUploadState(); });
}
