/*
 * Reports to the bridge service what the user is doing, asks it who else uses the workstation,
 * fetches the integration settings and looks up the public address. A beat goes from PresenceTick
 * to BeatPresence, which gathers the activity on the calling thread and hands finished JSON to one
 * worker thread, so a slow service costs dropped beats, not a waiting caller. Settings come the
 * other way: a detached thread or a retry on demand reads them, and SetIntegrationConfig stores
 * them and tells the listener. Once a beat has started, JoinPresenceBeat must run before the
 * program's globals are destroyed.
 */
#include "uPresence.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtDebug>

#include <atomic>
#include <thread>

namespace {

// 1 from the moment BeatPresence claims the beat until its sender has returned or thrown,
// otherwise 0.
std::atomic<int> gBeatInFlight{0};
// Guards the handle gBeatThread. The beat thread itself never takes this lock, so joining while
// holding it cannot deadlock.
std::mutex gBeatThreadLock;
std::thread gBeatThread;

// Guards gWorkstation, gSender, gIntegration and gIntegrationListener. Callbacks are copied out
// under it and called after it is released.
QMutex gStateLock;
QString gWorkstation;
std::function<void(const QByteArray &)> gSender;
TIntegrationConfig gIntegration;
std::atomic<int> gFetchesInFlight{0};
std::atomic<bool> gFetchWanted{false};   // the start-up fetch brought no values: fetch again when they are needed
std::atomic<qint64> gLastRetryTick{0};
std::atomic<bool> gRetried{false};
std::function<void(const TIntegrationConfig &)> gIntegrationListener;

// True once a lookup was tried, whatever it brought. No lock covers this pair, so the lookup
// belongs on one thread.
bool gIpLookedUp = false;
QString gPublicIp;

// A JSON string literal for the text (escaped as QJsonDocument escapes it).
QByteArray JsonString(const QString &text)
{
    // Qt writes whole documents, so the text goes in as a one-element array and the brackets are
    // cut off: ["a\"b"] becomes "a\"b", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Appends one name and value to an object being built. The value must already be JSON and the name
// needs no escaping, because both are written as they are.
void Member(QByteArray &out, const char *name, const QByteArray &value)
{
    // No comma goes before the first member, whether out starts as "{" (size 1) or empty (size 0).
    if (out.size() > 1)
        out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

// The sender used when none was set. It runs on the beat thread and ignores the service's answer.
void DefaultSend(const QByteArray &body)
{
    try {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/presence/beat"), QString::fromUtf8(body));
    } catch (...) {
        LogSwallowed("uPresence: DefaultSend");
        // A beat that cannot be sent is lost; the next one tries again.
    }
}

} // namespace

TPresenceScreens &PresenceScreens()
{
    // One shared set of callbacks, handed out by reference so that the screens can fill it in. A
    // callback left unset is skipped by CurrentPresenceActivity.
    static TPresenceScreens screens;
    return screens;
}

// The first screen that applies wins, in the order of the branches, so reviewing hides an open
// rules screen. With none, all fields stay empty.
TPresenceActivity CurrentPresenceActivity()
{
    TPresenceActivity found;
    const TPresenceScreens &screens = PresenceScreens();
    try {
        // Locals, so that names written by a callback that then answers false do not reach the
        // beat.
        QString client;
        QString account;
        if (screens.Reviewing && screens.Reviewing(client, account)) {
            found.Client = client;
            found.Account = account;
            // Client "Acme" with account "1234" gives "Reviewing Acme / 1234"; without an account
            // it is "Reviewing Acme".
            found.Activity = (QStringLiteral("Reviewing ") + client).trimmed();
            if (!account.isEmpty())
                found.Activity += QStringLiteral(" / ") + account;
        } else if (screens.RulesScreenVisible && screens.RulesScreenVisible()) {
            found.Activity = QStringLiteral("Editing transaction rules");
        } else if (screens.SendFilesVisible && screens.SendFilesVisible()) {
            QString name;
            try {
                if (screens.CurrentClientName)
                    name = screens.CurrentClientName();
            } catch (...) {
                LogSwallowed("uPresence: the current client's name");   // the beat names no client
                name.clear();
            }
            found.Client = name;
            found.Activity = (QStringLiteral("Sending statements \u00B7 ") + name).trimmed();
        } else if (screens.WebDashboardExists && screens.WebDashboardExists()) {
            found.Activity = QStringLiteral("Watching the dashboard");
        } else if (screens.ProcessingCenterWorkingOn) {
            const std::optional<QString> text = screens.ProcessingCenterWorkingOn();
            // A text containing "---" counts as no work, and the activity stays empty.
            if (text && !text->contains(QLatin1String("---")))
                found.Activity = text->trimmed();
        }
    } catch (...) {
        LogSwallowed("uPresence: CurrentPresenceActivity");
        // What was found so far stands.
    }
    return found;
}

QByteArray PresenceBeatBody(const TPresenceActivity &activity, const QString &user, const QString &workstation)
{
    QByteArray out = "{";
    Member(out, "user", JsonString(user));
    Member(out, "workstation", JsonString(workstation));
    Member(out, "activity", JsonString(activity.Activity));
    Member(out, "client", JsonString(activity.Client));
    Member(out, "account", JsonString(activity.Account));
    Member(out, "ver", JsonString(AppVersionText()));
    // The activity readings go in together; one that fails leaves it and those after it out.
    QByteArray tail;
    try {
        // Each reading is evaluated before Member writes anything, so one that throws leaves tail
        // ending in a complete member and the JSON stays valid.
        Member(tail, "session", JsonString(ActSessionId()));
        Member(tail, "screen", JsonString(ActCurrentScreen()));
        Member(tail, "idle_s", QByteArray::number(ActIdleSeconds()));
        Member(tail, "client_id", QByteArray::number(ActCurrentClientId()));
        Member(tail, "level", JsonString(ActLevel()));
    } catch (...) {
        LogSwallowed("uPresence: PresenceBeatBody");
    }
    if (!tail.isEmpty()) {
        if (tail.startsWith(','))
            tail.remove(0, 1);
        out += ',';
        out += tail;
    }
    out += '}';
    return out;
}

void SetPresenceWorkstation(const QString &workstation)
{
    QMutexLocker lock(&gStateLock);
    gWorkstation = workstation;
}

// Names the other users seen on this workstation within recentSecs, each once regardless of case.
// An unreadable answer gives an empty list.
QStringList OtherUsersOnWorkstation(const QByteArray &answer, const QString &workstation, const QString &user,
                                    int recentSecs)
{
    QStringList found;
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    const QString ws = workstation.trimmed();
    // A blank workstation has to stop here, or it would match every entry that carries no "ws".
    if (!doc.isObject() || ws.isEmpty())
        return found;
    for (const QJsonValue &value : doc.object().value(QStringLiteral("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        // Going through QVariant lets the number 3 and the text "3" both match workstation "3".
        if (entry.value(QStringLiteral("ws")).toVariant().toString().trimmed() != ws)
            continue;
        const QString other = entry.value(QStringLiteral("user")).toString().trimmed();
        if (other.isEmpty() || other.compare(user.trimmed(), Qt::CaseInsensitive) == 0)
            continue;
        const QJsonValue seen = entry.value(QStringLiteral("seen_secs"));
        // An entry without a numeric age is skipped. With recentSecs 120, an age of 120 still
        // counts and 121 does not.
        if (!seen.isDouble() || seen.toDouble() > recentSecs)
            continue;
        if (!found.contains(other, Qt::CaseInsensitive))
            found << other;
    }
    return found;
}

// Waits for the service on the calling thread. A failure gives an empty list, which the caller
// cannot tell from nobody else being there.
QStringList AskOtherUsersOnWorkstation(const QString &workstation, const QString &user)
{
    try {
        int interval = 60;
        try {
            // The window is two beats, so one missed beat does not hide a user: a beat of 45
            // seconds gives 90, one of 10 is raised to 30 and gives 60, and a failed reading gives
            // 120.
            interval = qMax(ActBeatSeconds(), 30);
        } catch (...) {
            LogSwallowed("uPresence: beat interval");
        }
        return OtherUsersOnWorkstation(BridgeGet(QStringLiteral("/v1/presence")).toUtf8(), workstation, user, 2 * interval);
    } catch (...) {
        LogSwallowed("uPresence: AskOtherUsersOnWorkstation");
        return {};
    }
}

QString OtherComputersCardBody(const QString &workstation, const QStringList &users)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the workstation text
    // is not replaced by the users.
    return QStringLiteral("Workstation %1 is in use right now by %2 as well.\r\n\r\nTwo people on one workstation "
                          "number share one queue, so both see the same statements. Tavrel sends each statement to "
                          "QuickBooks from one computer only: a statement the other one is posting is not sent from "
                          "here.\r\n\r\nAsk your administrator to give each computer a workstation number of its own.")
        .arg(workstation.trimmed(), users.join(QStringLiteral(", ")));
}

// An empty sender brings DefaultSend back. A beat already under way keeps the copy it started
// with.
void SetPresenceSender(std::function<void(const QByteArray &)> sender)
{
    QMutexLocker lock(&gStateLock);
    gSender = std::move(sender);
}

bool PresenceBeatInFlight()
{
    return gBeatInFlight.load() != 0;
}

// Waits until the running beat's sender returns; does nothing when no beat was started or it was
// joined already.
void JoinPresenceBeat()
{
    std::lock_guard<std::mutex> lock(gBeatThreadLock);
    if (gBeatThread.joinable())
        gBeatThread.join();
}

// True means a beat was started, not that it arrived. Without an API key nothing is gathered or
// sent.
bool BeatPresence()
{
    if (BridgeConfig().ApiKey.isEmpty())
        return false;
    QString workstation;
    std::function<void(const QByteArray &)> sender;
    {
        QMutexLocker lock(&gStateLock);
        workstation = gWorkstation;
        sender = gSender;
    }
    if (!sender)
        sender = DefaultSend;
    // Built here rather than in the thread, so the screens' callbacks run on the caller's thread
    // and the worker only gets a copy of the bytes.
    const QByteArray body = PresenceBeatBody(CurrentPresenceActivity(), OsUserName(), workstation);

    int expected = 0;
    // Test and claim are one atomic step, so two callers cannot both start a beat.
    if (!gBeatInFlight.compare_exchange_strong(expected, 1))
        return false;   // the previous beat still waits for the service: this one is dropped
    std::lock_guard<std::mutex> lock(gBeatThreadLock);
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    if (gBeatThread.joinable())
        gBeatThread.join();   // finished: the flag was down
    gBeatThread = std::thread([sender, body] {
        try {
            sender(body);
        } catch (...) {
            LogSwallowed("uPresence: BeatPresence");
        }
        // Placed after the catch so that a failed send also frees the slot for the next beat.
        gBeatInFlight.store(0);
    });
    return true;
}

// Follows a changed beat interval before sending: 45 seconds becomes 45000 ms, while zero or an
// unchanged value leaves the timer alone. A null timer just sends.
void PresenceTick(TProgramTimer *timer)
{
    if (timer) {
        try {
            const int interval = ActBeatSeconds() * 1000;
            if (interval > 0 && interval != timer->Interval())
                timer->SetInterval(interval);
        } catch (...) {
            LogSwallowed("uPresence: PresenceTick");
            // The interval stays as it was.
        }
    }
    BeatPresence();
}

// Nothing for malformed JSON or a non-object. A missing section only leaves its fields at their
// defaults, so "{}" is a valid answer that SetIntegrationConfig would store over earlier values.
std::optional<TIntegrationConfig> ParseIntegrationConfig(const QByteArray &answer)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    TIntegrationConfig config;
    const QJsonValue qbo = root.value(QLatin1String("qbo"));
    if (qbo.isObject()) {
        const QJsonObject o = qbo.toObject();
        config.QboClientId = o.value(QLatin1String("client_id")).toString().trimmed();
        config.QboClientSecret = o.value(QLatin1String("client_secret")).toString().trimmed();
        config.QboRedirectUrl = o.value(QLatin1String("redirect_url")).toString().trimmed();
    }
    const QJsonValue dkm = root.value(QLatin1String("dkm"));
    if (dkm.isObject())
        config.DkmApiKey = dkm.toObject().value(QLatin1String("api_key")).toString().trimmed();
    return config;
}

namespace {

// One GET of the integration settings on the calling thread; nothing when it failed or the answer
// is no object (the earlier values stand, and a later need fetches again).
std::optional<TIntegrationConfig> ReadIntegrationConfig()
{
    try {
        const std::optional<TIntegrationConfig> config =
            ParseIntegrationConfig(BridgeGet(QStringLiteral("/v1/integrations")).toUtf8());
        gFetchWanted = !config.has_value();
        return config;
    } catch (const std::exception &e) {
        gFetchWanted = true;
        qInfo("integration settings not read: %s", e.what());
        return std::nullopt;
    }
}

} // namespace

void FetchIntegrationConfig()
{
    // Raised before the thread starts, so RetryIntegrationConfig sees the fetch at once and does
    // not send a second request beside it.
    ++gFetchesInFlight;
    std::thread([] {
        // Ends once the values are on their way to the main thread, or known to change nothing.
        struct TFetchDone { ~TFetchDone() { --gFetchesInFlight; } } done;
        const std::optional<TIntegrationConfig> config = ReadIntegrationConfig();
        if (config)
            RunOnMainThread([values = *config] { SetIntegrationConfig(values); });
    }).detach();
}

// Runs the request on the calling thread. Nothing is returned when no fetch is wanted, one is
// running, the minute is not over or the request failed.
std::optional<TIntegrationConfig> RetryIntegrationConfig()
{
    if (!gFetchWanted || gFetchesInFlight > 0)
        return std::nullopt;
    // The first need after a failed fetch asks at once; after that, once a minute at most.
    const qint64 now = TClock::TickCount();
    // After a try at tick 500000, a need at 530000 is refused and one at 560000 asks again.
    // gRetried is needed because a last tick of 0 could itself lie less than a minute back.
    if (gRetried && now - gLastRetryTick < 60000)
        return std::nullopt;
    gRetried = true;
    gLastRetryTick = now;
    const std::optional<TIntegrationConfig> config = ReadIntegrationConfig();
    if (config)
        RunOnMainThread([values = *config] { SetIntegrationConfig(values); }, TRunOnMain::NowIfOnMainThread);
    // Returned as well as stored, so the caller can use the values without waiting for the main
    // thread to set them.
    return config;
}

void ResetIntegrationFetchForTests()
{
    gFetchWanted = false;
    gRetried = false;
    gLastRetryTick = 0;
}

TIntegrationConfig IntegrationConfig()
{
    QMutexLocker lock(&gStateLock);
    return gIntegration;
}

void SetIntegrationConfig(const TIntegrationConfig &config)
{
    std::function<void(const TIntegrationConfig &)> listener;
    {
        QMutexLocker lock(&gStateLock);
        gIntegration = config;
        listener = gIntegrationListener;
    }
    // Called with the lock released: QMutex is not recursive, so a listener that reads
    // IntegrationConfig() would otherwise block itself.
    if (listener)
        listener(config);
}

// The listener hears of later changes only; it is not called with the values already stored.
void SetIntegrationConfigListener(std::function<void(const TIntegrationConfig &)> listener)
{
    QMutexLocker lock(&gStateLock);
    gIntegrationListener = std::move(listener);
}

int IntegrationFetchesInFlightForTests()
{
    return gFetchesInFlight.load();
}

QString DKMFetchedKey()
{
    return IntegrationConfig().DkmApiKey;
}

// Empty when there is no data folder, file or entry, which makes LookupPublicIP skip the request.
// The folder text must end with its separator, since the file name is appended directly.
QString IpEchoUrl()
{
    const QString folder = BridgeDataFolder();
    if (!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("tavrel.ini"))) {
        const TIniFile ini(folder + QStringLiteral("tavrel.ini"));
        return ini.ReadString(QStringLiteral("Network"), QStringLiteral("IpEchoURL")).trimmed();
    }
    return {};
}

QString LookupPublicIP()
{
    if (gIpLookedUp)
        return gPublicIp;
    // Set before the request, so an empty result is remembered too and later calls return
    // gPublicIp without going to the network.
    gIpLookedUp = true;
    const QString url = IpEchoUrl();
    if (url.isEmpty())
        return gPublicIp;
    try {
        THttpClient client;
        THttpRequest request;
        request.Url = url;
        request.ConnectTimeoutMs = 4000;
        request.TimeoutMs = 8000;
        const THttpResponse response = client.Send(request);
        if (response.TransportOk() && response.Status == 200) {
            const QJsonDocument document = QJsonDocument::fromJson(response.Body);
            if (document.isObject())
                gPublicIp = document.object().value(QLatin1String("ip")).toString();
        }
    } catch (...) {
        LogSwallowed("uPresence: the public address");   // asked again at the next beat
        gPublicIp.clear();
    }
    return gPublicIp;
}

void ResetPublicIPForTests()
{
    gIpLookedUp = false;
    gPublicIp.clear();
}
