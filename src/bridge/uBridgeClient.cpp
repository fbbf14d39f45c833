/*
 * Carries the REST calls to the service: it builds a request from the process-wide state, sends it
 * over one of three channels, waits out a 429, and returns the body or raises. The public calls
 * differ in thread and channel, and they all end in SendForBytes, which uses BuildRequest for the
 * request and BridgeAnswerOk or BridgeWriteTaken to judge the answer. Settings and hooks sit
 * behind the state's lock, each HTTP client behind its channel's. The state's lock is taken while
 * a channel's is held, so taking them in the reverse order could deadlock.
 */
#include "uBridgeClient.h"
#include "uBridgeKeyTry.h"

#include "uBridgeStats.h"
#include "uMainThreadWait.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kResponseTimeoutMs = 120000;
// Three waits mean at most four sends. With Retry-After capped at 75 s that is up to 225 s of
// waiting, besides the exchanges themselves.
constexpr int kMaxSlowDownWaits = 3;
constexpr int kDataFolderMaxChars = 1023;

// Read and written from several threads. The lock is a plain, non-recursive mutex: code that holds
// it must not call the getters and setters below, which take it again.
struct TBridgeState
{
    std::mutex Lock;   // guards the texts and hooks below (never held during an exchange)
    TBridgeClientConfig Config{QString::fromLatin1(kDefaultBridgeBaseURL), {}, {}};
    QString DataFolder;
    QString Workstation;
    QString User;
    QString WithdrawReason;
    QString SessionId;
    TBridgeWorkstationSource WorkstationSource;
    TTaskWithdrawnHook OnTaskWithdrawn;
    // Shared so that an exchange under way keeps its function alive while a test sets another one
    // or clears it.
    std::shared_ptr<const TBridgeExchange> Exchange;   // unset: the channels' HTTP clients
};

TBridgeState &State()
{
    static TBridgeState state;
    return state;
}

// One HTTP client per channel, created on first use and dropped after a transport error.
struct TBridgeChannelState
{
    std::mutex Lock;
    std::unique_ptr<THttpClient> Client;
};

// Each channel has a lock and a client of its own, so a slow background call does not hold up a
// call of the screen.
TBridgeChannelState &Channel(TBridgeChannel channel)
{
    static TBridgeChannelState screen;
    static TBridgeChannelState background;
    static TBridgeChannelState claim;
    if (channel == TBridgeChannel::Claim)
        return claim;
    return channel == TBridgeChannel::Screen ? screen : background;
}

std::atomic<qint64> g_slowDownDeadline{0};
std::atomic<int> g_clientsBuilt{0};

// Returns a copy made under the lock. Hooks are therefore called after the lock is released and
// may themselves read or set this state.
template <typename T>
T ReadLocked(T TBridgeState::*member)
{
    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.*member;
}

template <typename T>
void WriteLocked(T TBridgeState::*member, T value)
{
    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.*member = std::move(value);
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

// Unlike QString::trimmed(), strips every code up to 32, control characters included, but leaves a
// no-break space (U+00A0) in place.
QString TrimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool IsBase64Alphabet(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
        || u == '/' || u == '=';
}

// apiKey: a key tried on this request alone instead of the current one; nullptr for the current.
// timeoutMs: the exchange's own bound (0: the bridge's).
THttpRequest BuildRequest(const QString &verb, const QString &url, const QString &body, const QString *apiKey,
                          const TBridgeCallOptions &options = {})
{
    const QString upperVerb = verb.toUpper();
    const bool isDelete = upperVerb == QLatin1String("DELETE");

    THttpRequest request;
    request.Url = url;
    // The connect limit never exceeds the whole bound: 3000 ms gives 3000 for both, 8000 gives
    // 5000 to connect and 8000 in all, 0 gives 5000 and 120000.
    request.ConnectTimeoutMs = options.TimeoutMs > 0 ? std::min(kConnectTimeoutMs, options.TimeoutMs) : kConnectTimeoutMs;
    request.TimeoutMs = options.TimeoutMs > 0 ? options.TimeoutMs : kResponseTimeoutMs;
    request.AcceptCompressed = true;
    const TBridgeClientConfig config = BridgeConfig();
    // The service reads these in this order; the withdraw reason rides on a DELETE only.
    request.Headers = {
        {"X-Api-Key", (apiKey ? *apiKey : config.ApiKey).toUtf8()},
        {"X-App-Version", AppFileVersion().toUtf8()},
        {"X-Workstation", BridgeWorkstation().toUtf8()},
        {"X-User", BridgeUser().toUtf8()},
        {"X-Withdraw-Reason", isDelete ? BridgeWithdrawReason().toUtf8() : QByteArray()},
    };
    if (upperVerb == QLatin1String("GET")) {
        request.Verb = "GET";
        if (options.Fresh) {
            request.Headers.append(THttpHeader{"Cache-Control", "no-cache"});
            request.Headers.append(THttpHeader{"Pragma", "no-cache"});
        }
    } else if (isDelete) {
        request.Verb = "DELETE";
    } else {
        // The body is sent in this branch alone: one passed with a GET or a DELETE is dropped.
        request.Verb = upperVerb == QLatin1String("POST") ? "POST" : "PUT";
        request.Body = body.toUtf8();
        request.Headers.append(THttpHeader{"Content-Type", "application/json; charset=utf-8"});
    }
    return request;
}

} // namespace

// ---- configuration and identity ----

TBridgeClientConfig BridgeConfig()
{
    return ReadLocked(&TBridgeState::Config);
}

// Changes the one field under the lock. Writing back a changed copy of BridgeConfig() could undo
// another thread's change to the key or the partner id.
void SetBridgeBaseURL(const QString &baseUrl)
{
    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Config.BaseURL = baseUrl;
}

void SetBridgeApiKey(const QString &apiKey)
{
    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Config.ApiKey = apiKey;
}

void SetBridgePartnerId(const QString &partnerId)
{
    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Config.PartnerId = partnerId;
}

// The file is read before the lock is taken, so other threads do not wait for the disk; address
// and key are then replaced together. PartnerId keeps its value.
void LoadBridgeConfig(const QString &dataFolder)
{
    QString folder = QDir::fromNativeSeparators(dataFolder);
    // On Windows C:\Data becomes C:/Data/. An empty folder stays empty, since a lone slash would
    // point at the root; the file names are then relative to the working directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    folder = folder.left(kDataFolderMaxChars);

    QString settingsPath = folder + QStringLiteral("tavrel.ini");
    if (!QFileInfo::exists(settingsPath))
        settingsPath = folder + QStringLiteral("bridgeclient.ini");
    TIniFile ini(settingsPath);
    const QString baseUrl = ini.ReadString(QStringLiteral("Bridge"), QStringLiteral("BaseURL"),
                                           QString::fromLatin1(kDefaultBridgeBaseURL));
    const QString apiKey = ini.ReadString(QStringLiteral("Bridge"), QStringLiteral("ApiKey"), QString());
    // The firm key gives the whole firm's data: a settings file that holds one is its owner's alone,
    // also when another program or an older release wrote it readable by others.
    if (!apiKey.isEmpty())
        ini.MarkSecret();

    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.DataFolder = folder;
    s.Config.BaseURL = baseUrl;
    s.Config.ApiKey = apiKey;
}

QString BridgeDataFolder()
{
    return ReadLocked(&TBridgeState::DataFolder);
}

QString BridgeWorkstation()
{
    return ReadLocked(&TBridgeState::Workstation);
}

void SetBridgeWorkstation(const QString &workstation)
{
    WriteLocked(&TBridgeState::Workstation, workstation);
}

QString BridgeUser()
{
    return ReadLocked(&TBridgeState::User);
}

void SetBridgeUser(const QString &user)
{
    WriteLocked(&TBridgeState::User, user);
}

QString BridgeWithdrawReason()
{
    return ReadLocked(&TBridgeState::WithdrawReason);
}

void SetBridgeWithdrawReason(const QString &reason)
{
    WriteLocked(&TBridgeState::WithdrawReason, reason);
}

QString BridgeSessionId()
{
    return ReadLocked(&TBridgeState::SessionId);
}

void SetBridgeSessionId(const QString &sessionId)
{
    WriteLocked(&TBridgeState::SessionId, sessionId);
}

void SetBridgeWorkstationSource(TBridgeWorkstationSource source)
{
    WriteLocked(&TBridgeState::WorkstationSource, std::move(source));
}

// The source runs without the state's lock, so it may call the getters and setters here. If it
// throws, the user name is not refreshed either.
void LoadStationIdentity()
{
    try {
        const TBridgeWorkstationSource source = ReadLocked(&TBridgeState::WorkstationSource);
        if (source)
            SetBridgeWorkstation(source());
        SetBridgeUser(OsUserName());
    } catch (...) {
        LogSwallowed("uBridgeClient: LoadStationIdentity");
        // The identity headers are labels; a failure leaves the previous ones.
    }
}

void SetOnTaskWithdrawn(TTaskWithdrawnHook hook)
{
    WriteLocked(&TBridgeState::OnTaskWithdrawn, std::move(hook));
}

// The hook is called from a copy, outside the lock, so it may replace itself or read the bridge's
// state without a deadlock. An exception from it reaches the caller.
void NotifyTaskWithdrawn(qint64 taskId, qint64 clientId, const QString &reason)
{
    const TTaskWithdrawnHook hook = ReadLocked(&TBridgeState::OnTaskWithdrawn);
    if (hook)
        hook(taskId, clientId, reason);
}

// ---- errors ----

EBridgeHTTP::EBridgeHTTP(int status, const QString &message, const QString &body)
    : std::runtime_error(message.toStdString()), Status(status), Body(body), FMessage(message)
{
}

EBridgeTransport::EBridgeTransport(int code, const QString &message)
    : std::runtime_error(message.toStdString()), Code(code), FMessage(message)
{
}

// {"error":"No such client"} gives that text and {"error":42} gives 42. An empty text, a boolean,
// a nested object or a body that is no JSON object gives the fallback, such as bridge HTTP 502.
QString BridgeErrorText(const QString &body, int status)
{
    const QString fallback = QStringLiteral("bridge HTTP %1").arg(status);
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (!doc.isObject())
        return fallback;
    const QJsonValue error = doc.object().value(QStringLiteral("error"));
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    if (error.isDouble())
        return QString::number(error.toDouble());
    return fallback;
}

// ---- the exchange ----

bool BridgeAnswerOk(int status)
{
    return status == 200 || status == 201;
}

qint64 BridgeSlowDownDeadline()
{
    return g_slowDownDeadline.load();
}

// The clamp applies to any whole number: 0 and -5 both wait 1000 ms, 30 waits 30000 and 600 waits
// 75000. The header's date form does not match the pattern and gets 20000, as a missing header
// does.
qint64 BridgeRetryAfterMs(const QByteArray &retryAfter)
{
    constexpr qint64 kUnreadable = 20;
    constexpr qint64 kMin = 1;
    constexpr qint64 kMax = 75;
    const QByteArray text = retryAfter.trimmed();
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(QString::fromLatin1(text)).hasMatch())
        return kUnreadable * 1000;
    bool ok = false;
    qint64 seconds = text.toLongLong(&ok);
    if (!ok)   // too many digits: a very long (or very negative) wait
        seconds = text.startsWith('-') ? kMin : kMax;
    return std::clamp(seconds, kMin, kMax) * 1000;
}

// 204 without a body and 201 with {"id":7} are taken; 200 with <html> or OK is not, and a 302
// fails on its status before the body is looked at.
bool BridgeWriteTaken(int status, const QByteArray &body)
{
    if (status < 200 || status > 299)
        return false;
    if (body.trimmed().isEmpty())
        return true;   // "done" without a row: 204, or a blank 200
    // Anything else but the service's JSON (a proxy's sign-in page, a captive portal's HTML, a
    // word of plain text) did not come from the service.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray());
}

namespace {

// One exchange on the calling thread, with up to three waits for a 429; the answer's bytes.
QByteArray SendForBytes(const QString &verb, const QString &path, const QString &body, TBridgeChannel channel,
                        const QString *apiKey = nullptr, const TBridgeCallOptions &options = {})
{
    const QString url = BridgeConfig().BaseURL + path;
    TBridgeChannelState &ch = Channel(channel);
    // The address and this exchange are fixed for all rounds, while BuildRequest reads the key and
    // identity anew in each, so a repeat after a wait carries the values then current.
    const std::shared_ptr<const TBridgeExchange> exchange = ReadLocked(&TBridgeState::Exchange);
    const qint64 start = TClock::TickCount();
    for (int waits = 0;; ++waits) {
        THttpResponse response;
        {
            // Held for the exchange alone: callers of one channel go one at a time, and the lock
            // is released before the 429 wait below so that others can use the channel meanwhile.
            std::lock_guard<std::mutex> guard(ch.Lock);
            TBridgeCallOptions left = options;
            if (options.TimeoutMs > 0) {
                // A bounded exchange keeps its bound across the channel's queue and the 429 waits.
                left.TimeoutMs = int(options.TimeoutMs - (TClock::TickCount() - start));
                // The time is counted from before the lock: with a bound of 10000 ms and 3000
                // spent queueing or waiting, 7000 are left for this round. With nothing left, the
                // call fails without sending.
                if (left.TimeoutMs <= 0)
                    throw EBridgeTransport(28, QStringLiteral("the call took longer than its %1 ms").arg(options.TimeoutMs));
            }
            const THttpRequest request = BuildRequest(verb, url, body, apiKey, left);
            if (exchange) {
                response = (*exchange)(request);
            } else {
                if (!ch.Client) {
                    ch.Client = std::make_unique<THttpClient>();
                    ++g_clientsBuilt;
                }
                response = ch.Client->Send(request);
            }
            if (!response.TransportOk()) {
                ch.Client.reset();   // the next call builds a fresh client
                throw EBridgeTransport(response.TransportError, response.TransportErrorText);
            }
        }
        const qint64 waitMs = response.Status == 429 ? BridgeRetryAfterMs(response.Header("Retry-After")) : 0;
        // The wait has to end inside the bound: with 10000 ms and 2000 spent, a Retry-After of 7
        // is waited for (9000) but 8 is not (10000), and the 429 is raised at once.
        const bool waitFits = options.TimeoutMs <= 0 || TClock::TickCount() - start + waitMs < options.TimeoutMs;
        if (response.Status == 429 && waits < kMaxSlowDownWaits && waitFits) {
            g_slowDownDeadline.store(TClock::TickCount() + waitMs);
            TClock::SleepMs(waitMs);
            g_slowDownDeadline.store(0);
            continue;
        }
        const bool write = verb != QLatin1String("GET");
        const bool done = write ? BridgeWriteTaken(response.Status, response.Body) : BridgeAnswerOk(response.Status);
        // A 429 that is not waited for arrives here too and, being no 2xx, raises EBridgeHTTP like
        // any other refusal.
        if (!done) {
            const QString text = QString::fromUtf8(response.Body);
            throw EBridgeHTTP(response.Status, BridgeErrorText(text, response.Status), text);
        }
        return response.Body;
    }
}

} // namespace

// Blocks the calling thread, 429 waits included, and is not counted in the statistics; called on
// the GUI thread it would stop the window from responding.
QString BridgeSend(const QString &verb, const QString &path, const QString &body, TBridgeChannel channel)
{
    return QString::fromUtf8(SendForBytes(verb, path, body, channel));
}

QByteArray BridgeGetBytes(const QString &path)
{
    const QString verb = QStringLiteral("GET");
    if (!IsMainThread())
        return SendForBytes(verb, path, QString(), TBridgeChannel::Background);
    QByteArray result;
    // The lambda writes to result and reads path by reference, so neither may go out of scope
    // before WaitForWorker returns.
    const TWorkerWaitResult wait = WaitForWorker(
        [&] { result = SendForBytes(verb, path, QString(), TBridgeChannel::Screen); }, TMainThreadWaitOptions{});
    // Noted before the rethrow so that failed calls count too. Calls off the main thread have
    // returned above and are not counted.
    NoteBridgeCall(verb, path, wait.ElapsedMs);
    if (wait.Error)
        std::rethrow_exception(wait.Error);
    return result;
}

QString BridgeRequest(const QString &verb, const QString &path, const QString &body)
{
    return BridgeRequest(verb, path, body, TBridgeCallOptions{});
}

QString BridgeRequest(const QString &verb, const QString &path, const QString &body, const TBridgeCallOptions &options)
{
    const auto send = [&](TBridgeChannel channel) {
        return QString::fromUtf8(SendForBytes(verb, path, body, options.ClaimChannel ? TBridgeChannel::Claim : channel, nullptr, options));
    };
    if (!IsMainThread())
        return send(TBridgeChannel::Background);

    QString result;
    const TWorkerWaitResult wait =
        WaitForWorker([&] { result = send(TBridgeChannel::Screen); }, TMainThreadWaitOptions{});
    NoteBridgeCall(verb, path, wait.ElapsedMs);
    if (wait.Error)
        std::rethrow_exception(wait.Error);
    return result;
}

QString BridgeGet(const QString &path)
{
    return QString::fromUtf8(BridgeGetBytes(path));
}

// The key travels as a pointer down to BuildRequest and never enters the shared state, so nothing
// has to be restored when the service refuses it.
QString BridgeGetWithKey(const QString &path, const QString &apiKey)
{
    const QString verb = QStringLiteral("GET");
    if (!IsMainThread())
        return QString::fromUtf8(SendForBytes(verb, path, QString(), TBridgeChannel::Background, &apiKey));
    QString result;
    const TWorkerWaitResult wait = WaitForWorker(
        [&] { result = QString::fromUtf8(SendForBytes(verb, path, QString(), TBridgeChannel::Screen, &apiKey)); },
        TMainThreadWaitOptions{});
    NoteBridgeCall(verb, path, wait.ElapsedMs);
    if (wait.Error)
        std::rethrow_exception(wait.Error);
    return result;
}

QString BridgeCall(const QString &verb, const QString &path, const QString &jsonBody)
{
    return BridgeRequest(verb, path, jsonBody);
}

// ---- texts ----

QString UnwrapBase64Text(const QString &text)
{
    QString result = TrimControls(text);
    // Each pass removes one layer. U0dWc2JHOD0= becomes SGVsbG8=, then Hello, whose 5 characters
    // are no multiple of 4 and end the loop.
    for (int layersLeft = 4; layersLeft > 0; --layersLeft) {
        QString candidate;
        candidate.reserve(result.size());
        // Blanks and line breaks are dropped from the trial copy only; result keeps its inner ones
        // when the text turns out not to be base64.
        for (QChar c : result)
            if (!IsBlankOrControl(c))
                candidate.append(c);
        if (candidate.isEmpty() || candidate.size() % 4 != 0)
            break;
        if (!std::all_of(candidate.cbegin(), candidate.cend(), IsBase64Alphabet))
            break;
        const auto decoded = QByteArray::fromBase64Encoding(candidate.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            break;
        const QByteArray &bytes = decoded.decoded;
        // Plain words can look like base64: Test has four valid letters but decodes to the bytes
        // 4D EB 2D, and EB is not printable, so Test is kept.
        const bool printable = std::all_of(bytes.cbegin(), bytes.cend(), [](char b) {
            return static_cast<unsigned char>(b) >= 32 && static_cast<unsigned char>(b) <= 126;
        });
        if (!printable)
            break;
        const QString plain = QString::fromLatin1(bytes);
        if (plain == result)
            break;
        result = plain;
    }
    return result;
}

// ---- tests ----

void SetBridgeExchangeForTests(TBridgeExchange exchange)
{
    // An empty function is stored as a null pointer because SendForBytes tests only the pointer; a
    // pointer to an empty function would pass that test and throw when called.
    WriteLocked(&TBridgeState::Exchange,
                exchange ? std::make_shared<const TBridgeExchange>(std::move(exchange)) : nullptr);
}

// Each channel's lock is released before the state's is taken, which keeps the lock order. Waiting
// for it lets an exchange under way finish. The count of built clients runs on, so a test compares
// two readings.
void ResetBridgeForTests()
{
    for (TBridgeChannel channel : {TBridgeChannel::Screen, TBridgeChannel::Background, TBridgeChannel::Claim}) {
        TBridgeChannelState &ch = Channel(channel);
        std::lock_guard<std::mutex> guard(ch.Lock);
        ch.Client.reset();
    }
    TBridgeState &s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Config = TBridgeClientConfig{QString::fromLatin1(kDefaultBridgeBaseURL), {}, {}};
    s.DataFolder.clear();
    s.Workstation.clear();
    s.User.clear();
    s.WithdrawReason.clear();
    s.SessionId.clear();
    s.WorkstationSource = nullptr;
    s.OnTaskWithdrawn = nullptr;
    s.Exchange = nullptr;
    g_slowDownDeadline.store(0);
}

int BridgeClientsBuiltForTests()
{
    return g_clientsBuilt.load();
}
