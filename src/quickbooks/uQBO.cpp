/*
 * Signs a client in to QuickBooks Online, keeps its tokens fresh, reads its lists and posts
 * entries and names. A sign-in runs BuildAuthUrl, StartListener, the browser, WaitForCallback and
 * ExchangeCodeForTokens; the callback arrives on the listener and meets the waiting code in
 * TCallbackState. Queries and posts go through SendSigned, which adds the token, repeats passing
 * failures and renews once on a 401. Endpoints and app values are shared by the process under
 * GSettingsLock, and the lists of a send under GSendListsLock, from which each client takes its
 * own copies.
 */
#include "uQBO.h"

#include "uQBListCache.h"
#include "uQBOAnswer.h"
#include "uQBOHooks.h"
#include "uQBOPendingTokens.h"
#include "uQBOSafety.h"
#include "uQBOSignIn.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uTokenPrint.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"
#include "platform/qbd/uQBRequestProcessor.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <condition_variable>

namespace {

const QString KNotConnected = QStringLiteral("This client is not connected to a QuickBooks Online company yet.");
const QString KUnreadableAnswer =
    QStringLiteral("QuickBooks Online sent back an answer Tavrel could not read. Please try again.");
const QString KUnreadableSignIn =
    QStringLiteral("QuickBooks Online sent back a sign in answer Tavrel could not read. Please try again.");
const QString KMinorVersion = QStringLiteral("70");
const QString KNoRequestId =
    QStringLiteral("Tavrel has no request id for this %1, so it did not send it: without one a resend could enter it twice.");
const QString KTakenNotShown =
    QStringLiteral("QuickBooks Online's answer does not show the %1 it saved (HTTP %2), so Tavrel does not count it as "
                   "sent. Send again: the same request goes out, and QuickBooks Online enters it only once.");
// Used both to build the redirect address and to recognise the callback, so the two cannot drift
// apart.
const QString KCallbackPath = QStringLiteral("/qbo-callback");
const QString KScope = QStringLiteral("com.intuit.quickbooks.accounting");

// What a post of an entity (its address's name) answers with: the member that holds the entity
// QuickBooks Online made, and the words a message names it with.
struct TQBOEntityKind
{
    // Path is compared exactly, so the entity name passed to PostEntity must be in the lower case
    // written here.
    const char *Path;
    const char *Member;
    const char *Words;
};
// PostEntity can confirm only the kinds listed here. A new kind needs a row, or its accepted posts
// would end in EQBONotShown.
constexpr TQBOEntityKind KPostedKinds[] = {
    {"journalentry", "JournalEntry", "journal entry"}, {"deposit", "Deposit", "deposit"},
    {"purchase", "Purchase", "purchase"},              {"vendor", "Vendor", "vendor"},
    {"customer", "Customer", "customer"},              {"account", "Account", "account"},
};

// Null for an entity outside the table; callers then name it by its address word.
const TQBOEntityKind *QBOEntityKindOf(const QString &AEntity)
{
    for (const TQBOEntityKind &kind : KPostedKinds)
        if (AEntity == QLatin1String(kind.Path))
            return &kind;
    return nullptr;
}

// Waits after a throttled or failed post, by the attempt just made.
constexpr int KPostWaitsMs[] = {2000, 5000, 12000};
// One more than the waits above, as no wait follows the last attempt. Raising it needs another
// entry in KPostWaitsMs. Four failing attempts wait 2 + 5 + 12 = 19 seconds in all.
constexpr int KMaxPostAttempts = 4;
constexpr int KPauseAfterPostMs = 80;
// At 1000 rows a page this ends a query at 50,000 rows.
constexpr int KMaxQueryPages = 50;
constexpr int KDefaultLifetimeSec = 3600;

// ---- unit state

std::mutex GSettingsLock;
// This and the app values below are guarded by GSettingsLock.
TQBOEndpoints GEndpoints;
QString GOverrideClientId, GOverrideClientSecret, GOverrideRedirectUri;
std::function<void()> GAppValuesRetry;
QString GFallbackClientId, GFallbackClientSecret, GFallbackRedirectUri;

// The name maps read for the present send, shared between client objects. They count only while
// Complete is set and realm, generation and add count still match, which UseSendLists checks.
struct TSendLists
{
    QString RealmId;
    int AddsAtStart = 0;
    int Generation = 0;
    std::int64_t FinishTick = 0;
    bool Complete = false;
    std::unique_ptr<TQBONameMap> Accounts, AccountTypes, Vendors, Customers;
};
std::mutex GSendListsLock;
TSendLists GSendLists;

QString Enc(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The plus signs are replaced before the percent codes are decoded: "a+b%2Bc" becomes "a b+c". The
// other way round, the encoded plus would turn into a blank too.
QString FormDecode(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(t.toUtf8());
}

QString TrimRight(const QString &text)
{
    int n = int(text.size());
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

bool IsSuccess(int status)
{
    return status >= 200 && status <= 299;
}

bool IsRetryableStatus(int status)
{
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::optional<QJsonObject> ParseObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An array or a bare value counts as unreadable too, since the callers look up members by
    // name.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// "expires_in" as whole seconds; the default lifetime when missing or unreadable.
int LifetimeSeconds(const QJsonObject &answer)
{
    // Takes a number or a number in quotes: 1800 and "1800" both give 1800, while 0, a missing
    // member or "soon" give 3600.
    const QJsonValue v = answer.value(QStringLiteral("expires_in"));
    if (v.isDouble() && v.toDouble() > 0)
        return v.toInt(KDefaultLifetimeSec);
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && n > 0 ? n : KDefaultLifetimeSec;
}

EQBOError TransportError(const THttpResponse &response)
{
    return EQBOError(QStringLiteral("QuickBooks Online could not be reached: %1").arg(response.TransportErrorText));
}

// The token endpoint did not answer at all (a renewal tells it apart from an answer).
class ETokenNoAnswer : public EQBOError
{
public:
    using EQBOError::EQBOError;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TQBOEndpoints QBOEndpoints()
{
    std::lock_guard<std::mutex> lock(GSettingsLock);
    return GEndpoints;
}

void SetQBOEndpoints(const TQBOEndpoints &AEndpoints)
{
    std::lock_guard<std::mutex> lock(GSettingsLock);
    GEndpoints = AEndpoints;
}

void ResetQBOEndpoints()
{
    SetQBOEndpoints(TQBOEndpoints{});
}

TQBOEndpoints QBOEndpointsAt(const QString &ABaseUrl)
{
    QString base = ABaseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Starts from the present endpoints so that the listener port is kept; only the addresses are
    // replaced.
    TQBOEndpoints ep = QBOEndpoints();
    ep.AuthorizeUrl = base + QStringLiteral("/connect/oauth2");
    ep.TokenUrl = base + QStringLiteral("/oauth2/v1/tokens/bearer");
    ep.RevokeUrl = base + QStringLiteral("/v2/oauth2/tokens/revoke");
    ep.AccountingUrl = base;
    // Production and sandbox both lead to the given server, so the client's environment flag no
    // longer changes where its data calls go.
    ep.SandboxAccountingUrl = base;
    return ep;
}

void LoadQuickBooksAddresses(const QString &ASettingsPath)
{
    // Each address is applied only when its key has text, so a settings file without them leaves
    // the present values alone.
    const TIniFile ini(ASettingsPath);
    const QString desktop = ini.ReadString(QStringLiteral("QuickBooks"), QStringLiteral("DesktopAddress"), QString()).trimmed();
    if (!desktop.isEmpty())
        SetQBDesktopAddress(desktop);
    const QString online = ini.ReadString(QStringLiteral("QuickBooks"), QStringLiteral("OnlineAddress"), QString()).trimmed();
    if (!online.isEmpty())
        SetQBOEndpoints(QBOEndpointsAt(online));
    const QString id = ini.ReadString(QStringLiteral("QuickBooks"), QStringLiteral("OnlineClientId"), QString());
    const QString secret = ini.ReadString(QStringLiteral("QuickBooks"), QStringLiteral("OnlineClientSecret"), QString());
    const QString redirect = ini.ReadString(QStringLiteral("QuickBooks"), QStringLiteral("OnlineRedirectUri"), QString());
    // One filled key is enough to replace all three fallback values, the empty ones included.
    if (!id.trimmed().isEmpty() || !secret.trimmed().isEmpty() || !redirect.trimmed().isEmpty())
        SetQBOAppFallback(id, secret, redirect);
}

QString QBOLocalRedirectUri(int APort)
{
    // Has to carry the port the listener opens; the client's constructor passes its own
    // ListenerPort.
    return QStringLiteral("http://localhost:%1%2").arg(APort).arg(KCallbackPath);
}

void SetQBOOverrides(const QString &AClientId, const QString &AClientSecret, const QString &ARedirectUri)
{
    std::lock_guard<std::mutex> lock(GSettingsLock);
    // Trimmed, so a value made of blanks counts as not given and the fallback can step in.
    GOverrideClientId = AClientId.trimmed();
    GOverrideClientSecret = AClientSecret.trimmed();
    GOverrideRedirectUri = ARedirectUri.trimmed();
}

void SetQBOAppFallback(const QString &AClientId, const QString &AClientSecret, const QString &ARedirectUri)
{
    std::lock_guard<std::mutex> lock(GSettingsLock);
    GFallbackClientId = AClientId.trimmed();
    GFallbackClientSecret = AClientSecret.trimmed();
    GFallbackRedirectUri = ARedirectUri.trimmed();
}

void SetQBOAppValuesRetry(std::function<void()> retry)
{
    std::lock_guard<std::mutex> lock(GSettingsLock);
    GAppValuesRetry = std::move(retry);
}

namespace {

// The production values are about to be taken: without the service's, ask for them again first.
void RetryAppValuesIfMissing(bool AUseSandbox)
{
    // Sandbox values come from the caller, so there is nothing to fetch for them.
    if (AUseSandbox)
        return;
    std::function<void()> retry;
    {
        std::lock_guard<std::mutex> lock(GSettingsLock);
        // Both must be there: an id without its secret still asks again.
        if (!GOverrideClientId.isEmpty() && !GOverrideClientSecret.isEmpty())
            return;
        // Copied under the lock and called outside it. The callback may well store new values
        // through SetQBOOverrides, which takes the same mutex and would otherwise block for good.
        retry = GAppValuesRetry;
    }
    if (!retry)
        return;
    try {
        retry();
    } catch (const std::exception &e) {
        // A failed fetch is only noted; the caller goes on with the fallback values.
        qWarning("QuickBooks Online app values not fetched again: %s", e.what());
    }
}

} // namespace

QString QBOAppClientId(bool AUseSandbox, const QString &ASandboxValue)
{
    // Must come before the lock, because the retry takes GSettingsLock itself.
    RetryAppValuesIfMissing(AUseSandbox);
    std::lock_guard<std::mutex> lock(GSettingsLock);
    // In production the override wins and the fallback serves when it is empty. A sandbox client
    // gets exactly the value passed in, even an empty one, and never the production id.
    if (!AUseSandbox && !GOverrideClientId.isEmpty())
        return GOverrideClientId;
    if (AUseSandbox)
        return ASandboxValue;
    return GFallbackClientId;
}

QString QBOAppClientSecret(bool AUseSandbox, const QString &ASandboxValue)
{
    // Follows the same order as the client id, each value on its own.
    RetryAppValuesIfMissing(AUseSandbox);
    std::lock_guard<std::mutex> lock(GSettingsLock);
    if (!AUseSandbox && !GOverrideClientSecret.isEmpty())
        return GOverrideClientSecret;
    if (AUseSandbox)
        return ASandboxValue;
    return GFallbackClientSecret;
}

QString QBOAppRedirectUri(const QString &ASettingsValue)
{
    std::lock_guard<std::mutex> lock(GSettingsLock);
    // The override comes first, then the caller's setting, then the fallback; the environment
    // plays no part here.
    if (!GOverrideRedirectUri.isEmpty())
        return GOverrideRedirectUri;
    if (!ASettingsValue.trimmed().isEmpty())
        return ASettingsValue.trimmed();
    return GFallbackRedirectUri;
}

bool QBOAppCredentialsAvailable(bool AUseSandbox, const QString &ASandboxId, const QString &ASandboxSecret)
{
    return !QBOAppClientId(AUseSandbox, ASandboxId).isEmpty()
           && !QBOAppClientSecret(AUseSandbox, ASandboxSecret).isEmpty();
}

QString QBONoAppCredentialsText()
{
    return QStringLiteral("Tavrel cannot sign in to QuickBooks Online on this computer: the QuickBooks Online app "
                          "settings (client id and client secret) are missing. Ask your Tavrel administrator to "
                          "set them up, then try again.");
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TQBONameMap> BuildNameMap(const QJsonArray *AArray, const QString &AKey1, const QString &AKey2)
{
    auto map = std::make_unique<TQBONameMap>();
    // No rows still gives a map, an empty one: LookUp takes a null map for "not read yet" and
    // would query again.
    if (!AArray)
        return map;
    for (const QJsonValue &v : *AArray) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString id = QBOJsonText(o, QStringLiteral("Id")).trimmed();
        // An entry without an id could not be referred to in a post, so it is left out.
        if (id.isEmpty())
            continue;
        const QString k1 = QBOJsonText(o, AKey1).trimmed();
        const QString k2 = AKey2.isEmpty() ? QString() : QBOJsonText(o, AKey2).trimmed();
        if (!k1.isEmpty())
            map->Add(k1, id);
        // The second key is added only when it differs beyond case. An account "Fuel" with the
        // full name "Auto:Fuel" can be found under both, while a top-level account with the same
        // text in both gets one entry.
        if (!k2.isEmpty() && k2.compare(k1, Qt::CaseInsensitive) != 0)
            map->Add(k2, id);
    }
    return map;
}

// Has the same keys as the account name map, but the value is the account type instead of the id.
std::unique_ptr<TQBONameMap> BuildAccountTypeMap(const QJsonArray *AArray)
{
    auto map = std::make_unique<TQBONameMap>();
    if (!AArray)
        return map;
    for (const QJsonValue &v : *AArray) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString type = QBOJsonText(o, QStringLiteral("AccountType")).trimmed();
        if (type.isEmpty())
            continue;
        const QString k1 = QBOJsonText(o, QStringLiteral("Name")).trimmed();
        const QString k2 = QBOJsonText(o, QStringLiteral("FullyQualifiedName")).trimmed();
        if (!k1.isEmpty())
            map->Add(k1, type);
        if (!k2.isEmpty() && k2.compare(k1, Qt::CaseInsensitive) != 0)
            map->Add(k2, type);
    }
    return map;
}

std::unique_ptr<TQBONameMap> CopyNameMap(const TQBONameMap *AMap)
{
    return AMap ? std::make_unique<TQBONameMap>(*AMap) : std::make_unique<TQBONameMap>();
}

QString QBOJsonText(const QJsonObject &AObject, const QString &AName)
{
    // Absent and null both give empty text, and a number gives its digits, so an Id is read alike
    // whether it comes as 12 or "12".
    const QJsonValue v = AObject.value(AName);
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return {};
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Double: {
        // The number's shortest JSON text, without the array around it.
        const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(text.mid(1, text.size() - 2));
    }
    }
    return {};
}

bool IsQBODuplicateError(const QString &AText)
{
    // The text is lower-cased, so the markers must be lower case as well. The code markers match
    // only compact JSON, without a blank after the colon.
    const QString t = AText.toLower();
    static const QLatin1String markers[] = {
        QLatin1String("duplicate document number"), QLatin1String("already been used"),
        QLatin1String("already exists"),            QLatin1String("duplicate name"),
        QLatin1String("\"code\":\"6140\""),         QLatin1String("\"code\":\"6210\""),
        QLatin1String("\"code\":\"6190\""),         QLatin1String("\"code\":\"6131\""),
    };
    for (const QLatin1String &m : markers) {
        if (t.contains(m))
            return true;
    }
    return false;
}

bool IsQBODuplicateDocNumber(const QString &AText)
{
    // Narrower than IsQBODuplicateError: true for a document number in use, not for a name that
    // exists.
    const QString t = AText.toLower();
    return t.contains(QLatin1String("\"code\":\"6140\"")) || t.contains(QLatin1String("duplicate document number"));
}

QString QBOErrorText(const QString &AText)
{
    // The text of a string member up to the next double quote; null when the member is absent.
    const auto member = [&AText](const QLatin1String &opening) -> QString {
        const qsizetype at = AText.indexOf(opening);
        // Null means the member is absent, empty text that it is there without content; the
        // message check below relies on the difference.
        if (at < 0)
            return QString();
        const qsizetype from = at + opening.size();
        const qsizetype end = AText.indexOf(QLatin1Char('"'), from);
        // Without a closing quote, as in a text that was cut off, the rest is taken.
        const QString value = end < 0 ? AText.mid(from) : AText.mid(from, end - from);
        return value.isNull() ? QStringLiteral("") : value;
    };
    const QString message = member(QLatin1String("\"Message\":\""));
    // Not an error answer of the known form, so the caller gets the text unchanged.
    if (message.isNull())
        return AText;
    const QString detail = member(QLatin1String("\"Detail\":\""));
    if (detail.isEmpty())
        return message;
    // An answer with the Message "Duplicate" and the Detail "No 12" reads "Duplicate: No 12".
    return message + QStringLiteral(": ") + detail;
}

// ---------------------------------------------------------------------------------------------

void ResetSendLists(const QString &ARealmId, int AAddsAtStart)
{
    std::lock_guard<std::mutex> lock(GSendListsLock);
    // Cleared together with the maps, so no client can take half-read lists while the new ones
    // come in.
    GSendLists.Complete = false;
    GSendLists.Accounts.reset();
    GSendLists.AccountTypes.reset();
    GSendLists.Vendors.reset();
    GSendLists.Customers.reset();
    GSendLists.RealmId = ARealmId.trimmed();
    // The caller must take this count before it starts reading, so that a name added during the
    // read makes the lists stale.
    GSendLists.AddsAtStart = AAddsAtStart;
}

void SetSendAccounts(const QJsonArray *AAccounts)
{
    // Both maps come from the same rows and are built before the lock is taken, which keeps the
    // lock short on long lists.
    auto names = BuildNameMap(AAccounts, QStringLiteral("Name"), QStringLiteral("FullyQualifiedName"));
    auto types = BuildAccountTypeMap(AAccounts);
    std::lock_guard<std::mutex> lock(GSendListsLock);
    GSendLists.Accounts = std::move(names);
    GSendLists.AccountTypes = std::move(types);
}

void SetSendVendors(const QJsonArray *AVendors)
{
    auto map = BuildNameMap(AVendors, QStringLiteral("DisplayName"), QStringLiteral("CompanyName"));
    std::lock_guard<std::mutex> lock(GSendListsLock);
    GSendLists.Vendors = std::move(map);
}

void SetSendCustomers(const QJsonArray *ACustomers)
{
    auto map = BuildNameMap(ACustomers, QStringLiteral("DisplayName"), QStringLiteral("CompanyName"));
    std::lock_guard<std::mutex> lock(GSendListsLock);
    GSendLists.Customers = std::move(map);
}

void FinishSendLists()
{
    const int generation = ListGeneration();
    std::lock_guard<std::mutex> lock(GSendListsLock);
    // A list that was never set leaves its map null and the whole set unusable. A list set without
    // rows is an empty map and counts as read.
    GSendLists.Complete = !GSendLists.RealmId.isEmpty() && GSendLists.Accounts && GSendLists.AccountTypes
                          && GSendLists.Vendors && GSendLists.Customers;
    GSendLists.Generation = generation;
    // The age of the lists runs from here, from the end of the read and not its start.
    GSendLists.FinishTick = QBOTickCount();
}

// ---------------------------------------------------------------------------------------------

struct TQBOClient::TCallbackState
{
    // Guards the texts below, which the callback handler writes and the sign-in code reads.
    std::mutex Lock;
    std::condition_variable Arrived;
    // What BuildAuthUrl sent; StartListener clears the captured answer but leaves this alone.
    QString AuthState;
    QString Code, State, RealmId, Error;
};

// Takes the tokens in their stored form and unwraps them. The endpoints are copied here, so a
// later SetQBOEndpoints does not reach a client that already exists.
TQBOClient::TQBOClient(const QString &AClientID, const QString &AClientSecret, bool AUseTestEnv,
                       const QString &ARealmId, const QString &ARefreshToken, const QString &AAccessToken,
                       const QDateTime &ATokenExpiresAt)
    : FClientID(AClientID), FClientSecret(AClientSecret), FUseTestEnv(AUseTestEnv), FRealmId(ARealmId),
      FAccessToken(UnwrapBase64Text(AAccessToken)), FRefreshToken(UnwrapBase64Text(ARefreshToken)),
      FTokenExpiresAt(ATokenExpiresAt), FEndpoints(QBOEndpoints()), FCallback(std::make_unique<TCallbackState>())
{
    FRedirectUri = QBOLocalRedirectUri(FEndpoints.ListenerPort);
}

TQBOClient::~TQBOClient()
{
    // The listener's handler holds a pointer to this client, so it has to stop before the members
    // go away.
    StopListener();
}

QString TQBOClient::Captured(QString TCallbackState::*AField) const
{
    // Returns a copy made under the lock, as the handler may be writing at the same moment.
    std::lock_guard<std::mutex> lock(FCallback->Lock);
    return (*FCallback).*AField;
}

QString TQBOClient::AuthState() const { return Captured(&TCallbackState::AuthState); }
QString TQBOClient::CapturedCode() const { return Captured(&TCallbackState::Code); }
QString TQBOClient::CapturedState() const { return Captured(&TCallbackState::State); }
QString TQBOClient::CapturedRealmId() const { return Captured(&TCallbackState::RealmId); }
QString TQBOClient::CapturedError() const { return Captured(&TCallbackState::Error); }

// ---- sign-in

QString TQBOClient::BuildAuthUrl()
{
    if (FClientID.trimmed().isEmpty() || FClientSecret.trimmed().isEmpty())
        throw EQBOError(QBONoAppCredentialsText());
    // A new random value for each sign-in. The callback must bring it back, which ties an answer
    // to the request that asked for it.
    const QString state = QUuid::createUuid().toString(QUuid::Id128);
    {
        std::lock_guard<std::mutex> lock(FCallback->Lock);
        // Stored before the address is handed out, so no answer can come in ahead of it.
        FCallback->AuthState = state;
    }
    return FEndpoints.AuthorizeUrl + QStringLiteral("?client_id=") + Enc(FClientID)
           + QStringLiteral("&response_type=code") + QStringLiteral("&scope=") + Enc(KScope)
           + QStringLiteral("&redirect_uri=") + Enc(FRedirectUri) + QStringLiteral("&state=") + Enc(state);
}

bool TQBOClient::OpenInBrowser(const QString &AUrl)
{
    return QBOOpenBrowser(AUrl);
}

void TQBOClient::StartListener()
{
    // A second call while the listener runs changes nothing: port and captured answer stay.
    if (FListener)
        return;
    {
        std::lock_guard<std::mutex> lock(FCallback->Lock);
        // An answer left from an earlier sign-in would end the next wait at once, so it is cleared
        // before the listener starts.
        FCallback->Code.clear();
        FCallback->State.clear();
        FCallback->RealmId.clear();
        FCallback->Error.clear();
        FCallbackDone.store(false, std::memory_order_release);
    }
    auto listener = std::make_unique<TQBOCallbackListener>(
        [this](const QString &path, const QString &rawQuery) { return HandleCallback(path, rawQuery); });
    // Bound to the loopback address, so only this computer can reach it. If Start raises,
    // FListener stays empty and a later call can try again.
    listener->Start(QStringLiteral("127.0.0.1"), FEndpoints.ListenerPort);
    FListener = std::move(listener);
}

void TQBOClient::StopListener()
{
    if (!FListener)
        return;
    // Also runs in the destructor, so a failure is logged and kept in; the listener is dropped
    // either way.
    try {
        FListener->Stop();
    } catch (...) {
        LogSwallowed("uQBO: StopListener");
    }
    FListener.reset();
}

TQBOListenerAnswer TQBOClient::HandleCallback(const QString &APath, const QString &ARawQuery)
{
    // Browsers ask for other paths too, such as an icon; these must not end the wait.
    if (APath.compare(KCallbackPath, Qt::CaseInsensitive) != 0)
        return TQBOListenerAnswer{404, {}, {}};

    QString code, state, realmId, error;
    // Split before decoding, so an encoded "&" stays inside its value: "code=a%26b&state=x" gives
    // the code "a&b".
    for (const QString &item : ARawQuery.split(QLatin1Char('&'))) {
        if (item.startsWith(QLatin1String("code=")))
            code = FormDecode(item.mid(5));
        else if (item.startsWith(QLatin1String("state=")))
            state = FormDecode(item.mid(6));
        else if (item.startsWith(QLatin1String("realmId=")))
            realmId = FormDecode(item.mid(8));
        else if (item.startsWith(QLatin1String("error=")))
            error = FormDecode(item.mid(6));
    }

    // Stays in place when the state is right but the answer brings neither a code nor an error.
    TQBOPageKind kind = TQBOPageKind::NotFinished;
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(FCallback->Lock);
        // The first answer ends the wait; later requests are answered but change nothing. An
        // error ends the sign-in with its own page whatever state it carries: it brings no code,
        // so nothing is exchanged for it (a cancel at Intuit is "Nothing was connected"). Any other
        // answer without the state this sign-in sent is not this sign-in's: it ends the wait all
        // the same (the user is told at once to start again, instead of waiting for the time-out),
        // and the exchange refuses it for its state.
        const bool ours = !FCallback->AuthState.isEmpty() && state == FCallback->AuthState;
        if (!error.isEmpty())
            kind = error.compare(QLatin1String("access_denied"), Qt::CaseInsensitive) == 0
                       ? TQBOPageKind::Cancelled
                       : TQBOPageKind::NotFinished;
        else if (!ours)
            kind = TQBOPageKind::StartAgain;
        else if (!code.isEmpty())
            kind = TQBOPageKind::SignedIn;
        // Tested and set under the same lock, so of two requests arriving together just one is
        // stored.
        if (!FCallbackDone.load(std::memory_order_acquire)) {
            FCallback->Code = code;
            FCallback->State = state;
            // The company of an answer that is not ours is dropped, so it cannot end up in
            // FRealmId.
            FCallback->RealmId = ours ? realmId : QString();
            FCallback->Error = error;
            // Set while the lock is held: a waiter has either not tested it yet or is already
            // asleep, so it cannot miss the wake-up.
            FCallbackDone.store(true, std::memory_order_release);
            accepted = true;
        }
    }
    // Only the first answer wakes the waiter and is logged; a reloaded page does neither.
    if (accepted) {
        FCallback->Arrived.notify_all();
        if (kind == TQBOPageKind::NotFinished)
            ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                      QStringLiteral("QuickBooks Online sign in did not finish"),
                      QStringLiteral("error=%1").arg(error.left(200)));
    }
    return TQBOListenerAnswer{200, QByteArrayLiteral("text/html; charset=utf-8"), QBOSignInPage(kind).toUtf8()};
}

bool TQBOClient::WaitForCallback(int ATimeoutSeconds)
{
    // On the GUI thread this waits in the program-wide wait loop: windows keep painting while the
    // user is in the browser, input and timers wait. Elsewhere it simply blocks.
    const auto waitHere = [this, ATimeoutSeconds] {
        std::unique_lock<std::mutex> lock(FCallback->Lock);
        // The condition is tested before sleeping, so an answer that came before this call returns
        // at once. A negative time-out counts as 0.
        FCallback->Arrived.wait_for(lock, std::chrono::seconds(std::max(0, ATimeoutSeconds)),
                                    [this] { return CallbackDone(); });
    };
    TMainThreadWaitOptions options;
    // A person signing in takes far longer than a network call, so a slow network message or a
    // busy cursor would mislead.
    options.SlowNetworkToast = false;
    options.BusyCursor = false;
    WaitForWorker(waitHere, options);
    // False means the time ran out. True only says that an answer came; it may be an error or
    // belong to another sign-in.
    return CallbackDone();
}

TQBOAuthResult TQBOClient::ExchangeCodeForTokens()
{
    TQBOAuthResult result;
    QString code, state, realmId, authState;
    {
        // Copied out so that the lock is not held during the network call below.
        std::lock_guard<std::mutex> lock(FCallback->Lock);
        code = FCallback->Code;
        state = FCallback->State;
        realmId = FCallback->RealmId;
        authState = FCallback->AuthState;
    }
    // The state first: an answer that is not this sign-in's says so, with a code or without.
    if (CallbackDone() && !authState.isEmpty() && state != authState) {
        result.ErrorMsg = QStringLiteral("State mismatch (possible CSRF). Try connecting again.");
        return result;
    }
    // Covers a cancelled sign-in and one that was never answered.
    if (code.isEmpty()) {
        result.ErrorMsg = QStringLiteral("No authorization code was captured.");
        return result;
    }
    // OAuth requires the same redirect address here as in the authorize request, so both use
    // FRedirectUri.
    const QString answerText = PostToken(QStringLiteral("grant_type=authorization_code&code=") + Enc(code)
                                         + QStringLiteral("&redirect_uri=") + Enc(FRedirectUri));
    const std::optional<QJsonObject> answer = ParseObject(answerText.toUtf8());
    if (!answer) {
        result.ErrorMsg = QStringLiteral("Token endpoint returned non-JSON.");
        return result;
    }
    const QString access = QBOJsonText(*answer, QStringLiteral("access_token"));
    const QString refresh = QBOJsonText(*answer, QStringLiteral("refresh_token"));
    if (access.isEmpty() || refresh.isEmpty()) {
        // A sign-in without tokens is no sign-in: nothing is stored.
        result.ErrorMsg = KUnreadableSignIn;
        return result;
    }
    // The fields change only once both tokens are in hand, so a failed exchange leaves the earlier
    // sign-in as it was.
    FAccessToken = access;
    FRefreshToken = refresh;
    FTokenExpiresAt = QBONow().addSecs(LifetimeSeconds(*answer));
    // An answer without a company keeps the one this client already had.
    if (!realmId.isEmpty())
        FRealmId = realmId;
    result.Success = true;
    result.RealmId = FRealmId;
    result.AccessToken = FAccessToken;
    result.RefreshToken = FRefreshToken;
    result.ExpiresAt = FTokenExpiresAt;
    return result;
}

QByteArray TQBOClient::BasicAuthorization() const
{
    return QByteArrayLiteral("Basic ") + (FClientID + QLatin1Char(':') + FClientSecret).toUtf8().toBase64();
}

THttpResponse TQBOClient::Send(THttpRequest &ARequest)
{
    // Made on first use and kept for the later calls of this client.
    if (!FHttp)
        FHttp = std::make_unique<THttpClient>();
    THttpResponse response = FHttp->Send(ARequest);
    // Reset after a transport failure, so a repeat does not carry on with the connection state
    // that just failed.
    if (!response.TransportOk())
        FHttp->Reset();
    return response;
}

QString TQBOClient::PostToken(const QString &ABody)
{
    if (FClientID.trimmed().isEmpty() || FClientSecret.trimmed().isEmpty())
        throw EQBOError(QBONoAppCredentialsText());
    THttpRequest request;
    request.Verb = "POST";
    request.Url = FEndpoints.TokenUrl;
    request.Headers = {{"Authorization", BasicAuthorization()},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.Body = ABody.toUtf8();
    if (FTokenTimeoutMs > 0) {
        request.TimeoutMs = FTokenTimeoutMs;
        // Connecting may not take longer than the whole call: with a limit of 3000 ms, a longer
        // connect time-out is cut to 3000 too.
        request.ConnectTimeoutMs = qMin(request.ConnectTimeoutMs, FTokenTimeoutMs);
    }
    const THttpResponse response = Send(request);
    if (!response.TransportOk())
        throw ETokenNoAnswer(TransportError(response).Message());
    const QString text = QString::fromUtf8(response.Body);
    if (!IsSuccess(response.Status))
        throw EQBOError(QStringLiteral("QBO token endpoint returned HTTP %1: %2").arg(response.Status).arg(text),
                        response.Status, text);
    return text;
}

void TQBOClient::RefreshTokens()
{
    // Raised as invalid_grant without any call, so callers treat a missing sign-in like a refused
    // one.
    if (FRefreshToken.isEmpty())
        throw EQBOInvalidGrant(QStringLiteral("invalid_grant: no QuickBooks Online sign-in is saved for this client; "
                                              "sign in again."));
    QString answerText;
    try {
        answerText = PostToken(QStringLiteral("grant_type=refresh_token&refresh_token=") + Enc(FRefreshToken));
    } catch (const EQBOInvalidGrant &) {
        throw;
    } catch (const EQBOError &e) {
        // No answer, or one that says "not now": the saved sign-in is still good. Its text names
        // neither a token nor a refusal, so no caller takes it for a sign-in to renew.
        if (dynamic_cast<const ETokenNoAnswer *>(&e))
            throw EQBOError(e.Message()
                            + QStringLiteral(". The sign in was not renewed; the connection is kept. Please try again."));
        // These say "try later" whatever the body holds, so they are tested before the
        // invalid_grant text. A 503 that mentions invalid_grant does not cost the client its
        // connection.
        if (e.Status() == 408 || e.Status() == 429 || e.Status() >= 500)
            throw EQBOError(QStringLiteral("QuickBooks Online could not renew the sign in just now (HTTP %1). The "
                                           "connection is kept; please try again in a few minutes.")
                                .arg(e.Status()),
                            e.Status(), e.Body());
        // QuickBooks Online refused the refresh token itself; only a new sign-in helps, and the
        // type tells callers so.
        if (e.Message().contains(QLatin1String("invalid_grant")))
            throw EQBOInvalidGrant(e.Message(), e.Status(), e.Body());
        throw;
    }
    const std::optional<QJsonObject> answer = ParseObject(answerText.toUtf8());
    const QString access = answer ? QBOJsonText(*answer, QStringLiteral("access_token")) : QString();
    // Raised before any field changes, so the old tokens stay.
    if (access.isEmpty())
        throw EQBOError(KUnreadableSignIn);
    const QString refresh = QBOJsonText(*answer, QStringLiteral("refresh_token"));
    const QDateTime expires = QBONow().addSecs(LifetimeSeconds(*answer));
    // Done before the fields change: KeepRenewal passes FRefreshToken on as the token being
    // replaced.
    if (!refresh.isEmpty() && refresh != FRefreshToken)
        KeepRenewal(refresh, access, expires);
    FAccessToken = access;
    // An answer without a refresh token means the present one goes on being used.
    if (!refresh.isEmpty())
        FRefreshToken = refresh;
    FTokenExpiresAt = expires;
    QBOTokenProbe("refreshed");
    // Called last, so the callback reads the new tokens and expiry from the client.
    if (FOnTokensRefreshed)
        FOnTokensRefreshed(*this);
}

void TQBOClient::KeepRenewal(const QString &ARefresh, const QString &AAccess, const QDateTime &AExpires)
{
    // QuickBooks Online takes the old refresh token no more: until the client row holds the new
    // one, this computer's copy is all there is of the connection.
    if (PendingTokensFolder.isEmpty())
        return;
    TQBOPendingTokens renewed;
    renewed.RealmId = FRealmId;
    renewed.ClientRowId = ClientRowId;
    renewed.RefreshToken = ARefresh;
    renewed.AccessToken = AAccess;
    renewed.ExpiresAt = AExpires;
    QString error;
    // Failing to keep the copy does not stop the renewal. The log gets a fingerprint, never the
    // token.
    if (KeepRenewedTokens(PendingTokensFolder, renewed, FRefreshToken, &error))
        QBOTokenProbe("kept");
    else
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO"),
                  QStringLiteral("renewed sign in not kept on this computer: ") + error,
                  QStringLiteral("id=%1; realm=%2; token=%3").arg(ClientRowId).arg(FRealmId, TokenFingerprint(ARefresh)));
}

void TQBOClient::RefreshIfNeeded()
{
    const QDateTime now = QBONow();
    // Renews five minutes ahead: a token that runs out at 11:00 is renewed by calls after 10:55.
    // An unset expiry counts as run out.
    const bool expiresSoon = !FTokenExpiresAt.isValid() || FTokenExpiresAt < now.addSecs(300);
    // An expiry farther away than any token lifetime is not trusted.
    const bool implausible = FTokenExpiresAt.isValid() && FTokenExpiresAt > now.addSecs(3660);
    // A saved expiry two hours ahead is beyond the 3660 seconds allowed, so it leads to a renewal
    // as well.
    if (FAccessToken.isEmpty() || expiresSoon || implausible)
        RefreshTokens();
}

void TQBOClient::AdoptTokens(const QString &ARefresh, const QString &AAccess, const QDateTime &AExpires)
{
    // Takes the values as given: no copy is kept on this computer and FOnTokensRefreshed is not
    // called.
    FRefreshToken = ARefresh;
    FAccessToken = AAccess;
    FTokenExpiresAt = AExpires;
}

bool TQBOClient::RevokeConnection(QString &AStatus)
{
    // The refresh token is preferred, and the access token is used only when there is none. The
    // result is told through AStatus, and the client's own token fields are left unchanged.
    QString token = FRefreshToken.trimmed();
    QString tokenName = QStringLiteral("refresh token");
    if (token.isEmpty()) {
        token = FAccessToken.trimmed();
        tokenName = QStringLiteral("access token");
    }
    if (token.isEmpty()) {
        AStatus = QStringLiteral("nothing to revoke (no token saved)");
        return false;
    }
    if (FClientID.trimmed().isEmpty() || FClientSecret.trimmed().isEmpty()) {
        AStatus = QStringLiteral("app credentials unavailable, revoke not sent");
        return false;
    }
    THttpRequest request;
    request.Verb = "POST";
    request.Url = FEndpoints.RevokeUrl;
    request.ConnectTimeoutMs = 5000;
    request.TimeoutMs = 15000;   // 5 s to connect plus 10 s for the answer
    request.Headers = {{"Authorization", BasicAuthorization()},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"}};
    request.Body = QJsonDocument(QJsonObject{{QStringLiteral("token"), token}}).toJson(QJsonDocument::Compact);
    const THttpResponse response = Send(request);
    // A failed call is reported, not raised, so the caller can go on disconnecting.
    if (!response.TransportOk()) {
        AStatus = QStringLiteral("not reached: %1: %2")
                      .arg(QStringLiteral("EQBOError"), TransportError(response).Message().left(200));
        return false;
    }
    // Only 200 counts as revoked, not the other 2xx answers.
    if (response.Status == 200) {
        AStatus = QStringLiteral("HTTP 200, %1 revoked").arg(tokenName);
        return true;
    }
    AStatus = QStringLiteral("HTTP %1 on the %2: %3")
                  .arg(response.Status)
                  .arg(tokenName, QString::fromUtf8(response.Body).trimmed().left(200));
    return false;
}

// ---- data calls

QString TQBOClient::AccountingBase() const
{
    return FUseTestEnv ? FEndpoints.SandboxAccountingUrl : FEndpoints.AccountingUrl;
}

void TQBOClient::RequireRealm() const
{
    if (FRealmId.trimmed().isEmpty())
        throw EQBOError(KNotConnected);
}

// Sends a data call signed with the access token. A dropped connection, a 429 or a 5xx is tried
// again up to AAttempts times with growing waits; a 401 refreshes the tokens once and sends again.
THttpResponse TQBOClient::SendSigned(const THttpRequest &ARequest, int AAttempts)
{
    // A copy, so that ARequest stays unsigned and the repeat after a 401 can put the new token in.
    THttpRequest request = ARequest;
    request.Headers.prepend({"Authorization", QByteArrayLiteral("Bearer ") + FAccessToken.toUtf8()});
    THttpResponse response;
    // For a post this means up to four sends. With AAttempts of 1 the first result stands and
    // there is no wait. AAttempts may not go above KMaxPostAttempts, because the waits are indexed
    // by it.
    for (int attempt = 1; attempt <= AAttempts; ++attempt) {
        response = Send(request);
        const bool lastAttempt = attempt == AAttempts;
        if (!response.TransportOk()) {
            if (lastAttempt)
                throw TransportError(response);
        } else if (!IsRetryableStatus(response.Status) || lastAttempt) {
            break;
        }
        QBOSleepMs(KPostWaitsMs[attempt - 1]);
    }
    // A 401 is not repeated in the loop. The flag lets one renewal through, so a second 401 comes
    // back as the response instead of renewing again and again.
    if (response.Status == 401 && !FRetrying) {
        FRetrying = true;
        // Clears the flag however this block is left, also when the renewal raises; otherwise
        // later calls would no longer renew.
        struct TClear { bool &Flag; ~TClear() { Flag = false; } } clear{FRetrying};
        RefreshTokens();
        // The repeat starts with its full number of attempts again.
        return SendSigned(ARequest, AAttempts);
    }
    return response;
}

bool TQBOClient::PostEntity(const QString &AEntity, const QString &ABody, const QString &ARequestId,
                            QJsonObject *AResponse)
{
    // Emptied first, so after an exception the caller cannot mistake an earlier answer for this
    // one.
    if (AResponse)
        *AResponse = QJsonObject();
    RequireRealm();
    const TQBOEntityKind *kind = QBOEntityKindOf(AEntity);
    const QString requestId = ARequestId.trimmed();
    // An id made up here could not be made again by a retry or a resume: nothing goes out without one.
    if (requestId.isEmpty())
        throw EQBOError(KNoRequestId.arg(kind ? QLatin1String(kind->Words) : AEntity));
    // The realm comes from the sign-in's answer: it is encoded so it can only name a company.
    const QString url = QStringLiteral("%1/v3/company/%2/%3?minorversion=%4&requestid=%5")
                            .arg(AccountingBase(), Enc(FRealmId.trimmed()), AEntity, KMinorVersion, Enc(requestId));
    THttpRequest request;
    request.Verb = "POST";
    request.Url = url;
    request.Headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.Body = ABody.toUtf8();
    // Each repeat sends the same address with the same request id, which is what lets QuickBooks
    // Online enter the item once even if an earlier answer was lost.
    const THttpResponse response = SendSigned(request, KMaxPostAttempts);
    if (IsSuccess(response.Status)) {
        // Taken only when the answer holds what QuickBooks Online made: the entity of the kind
        // posted, with its Id. The answer's objects are built only for a caller that reads them.
        TQBOAnswerShows shows = QBOAnswerShows(response.Body, kind ? QLatin1String(kind->Member) : QLatin1String());
        if (!kind && shows == TQBOAnswerShows::Entity)
            shows = TQBOAnswerShows::NoEntity;   // no kind of ours: nothing it could show
        // A 2xx with an unreadable body is an error too: nothing shows that the item was saved.
        if (shows == TQBOAnswerShows::Unreadable)
            throw EQBOError(KUnreadableAnswer, response.Status, QString::fromUtf8(response.Body));
        if (shows == TQBOAnswerShows::NoEntity)
            throw EQBONotShown(KTakenNotShown.arg(kind ? QLatin1String(kind->Words) : AEntity).arg(response.Status),
                               response.Status, QString::fromUtf8(response.Body));
        // A short gap after each accepted post, so that a long run of entries does not hit the
        // rate limit as fast.
        QBOSleepMs(KPauseAfterPostMs);
        if (AResponse)
            *AResponse = ParseObject(response.Body).value_or(QJsonObject());
        return true;
    }
    const QString text = QString::fromUtf8(response.Body);
    // The whole body goes into the message, where IsQBODuplicateError later looks for its markers.
    throw EQBOError(QStringLiteral("QBO POST %1 returned HTTP %2: %3").arg(AEntity).arg(response.Status).arg(text),
                    response.Status, text);
}

bool TQBOClient::PostWithNextRequestId(const QString &AEntity, const QString &AJsonBody, QJsonObject *AResponse)
{
    const QString id = NextRequestId;
    // Cleared before the post, so an id serves one post even when that post raises. A second post
    // without a new id is refused by PostEntity.
    NextRequestId.clear();
    return PostEntity(AEntity, AJsonBody, id, AResponse);
}

bool TQBOClient::PostJournalEntry(const QString &AJsonBody, QJsonObject *AResponse)
{
    // The caller sets NextRequestId first; the same holds for deposits and purchases.
    return PostWithNextRequestId(QStringLiteral("journalentry"), AJsonBody, AResponse);
}

bool TQBOClient::PostDeposit(const QString &AJsonBody, QJsonObject *AResponse)
{
    return PostWithNextRequestId(QStringLiteral("deposit"), AJsonBody, AResponse);
}

bool TQBOClient::PostPurchase(const QString &AJsonBody, QJsonObject *AResponse)
{
    return PostWithNextRequestId(QStringLiteral("purchase"), AJsonBody, AResponse);
}

QJsonObject TQBOClient::ApiGet(const QString &AUrl)
{
    THttpRequest request;
    request.Verb = "GET";
    request.Url = AUrl;
    request.Headers = {{"Accept", "application/json"}};
    // One attempt only: a throttled or failed read goes to the caller at once, though a 401 still
    // renews the tokens and repeats.
    const THttpResponse response = SendSigned(request, 1);
    const QString text = QString::fromUtf8(response.Body);
    if (!IsSuccess(response.Status))
        throw EQBOError(QStringLiteral("QBO API returned HTTP %1: %2").arg(response.Status).arg(text),
                        response.Status, text);
    const std::optional<QJsonObject> answer = ParseObject(response.Body);
    if (!answer)
        throw EQBOError(KUnreadableAnswer, response.Status, text);
    return *answer;
}

std::optional<QJsonArray> TQBOClient::QueryOnce(const QString &AQuery, const QString &AEntity)
{
    const QString url = QStringLiteral("%1/v3/company/%2/query?query=%3&minorversion=%4")
                            .arg(AccountingBase(), Enc(FRealmId.trimmed()), Enc(AQuery), KMinorVersion);
    const QJsonObject answer = ApiGet(url);
    // QuickBooks Online leaves the rows' member out when none fits; any other answer is no query
    // response, and taking it for "none" would read a failure as an empty list. ApiGet took it as
    // a 2xx: it is raised as one.
    const QJsonValue response = answer.value(QStringLiteral("QueryResponse"));
    if (!response.isObject())
        throw EQBOError(KUnreadableAnswer, 200, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    const QJsonValue rows = response.toObject().value(AEntity);
    // No row fits: nullopt, as distinct from an answer that cannot be read, which is raised.
    if (rows.isUndefined())
        return std::nullopt;
    if (!rows.isArray())
        throw EQBOError(KUnreadableAnswer, 200, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    return rows.toArray();
}

std::optional<QJsonArray> TQBOClient::RunQuery(const QString &AQuery, const QString &AEntity)
{
    RequireRealm();
    const QString query = TrimRight(AQuery);
    const QLatin1String pagedEnding(" MAXRESULTS 1000");
    // Only queries with exactly this ending are paged; any other goes out once as written and gets
    // what a single answer holds.
    if (!query.endsWith(pagedEnding, Qt::CaseInsensitive))
        return QueryOnce(AQuery, AEntity);
    const QString base = query.left(query.size() - pagedEnding.size());
    std::optional<QJsonArray> result;
    int start = 1;
    // With 2,300 rows the pages start at 1, 1001 and 2001, and the third brings 300 and ends the
    // loop. With exactly 1,000 rows a second page is asked for, comes back without rows and ends
    // it there.
    for (int page = 0; page < KMaxQueryPages; ++page) {
        std::optional<QJsonArray> rows =
            QueryOnce(base + QStringLiteral(" STARTPOSITION %1 MAXRESULTS 1000").arg(start), AEntity);
        // On the first page this leaves the result as nullopt; on later pages the rows gathered so
        // far are returned.
        if (!rows)
            break;
        if (!result)
            result = std::move(rows);
        else
            for (const QJsonValue &row : *rows)
                result->append(row);
        // Rows of this page alone: the total less the start - 1 rows before it. Fewer than 1000
        // means it was the last.
        if (result->size() - (start - 1) <= 999)
            break;
        start += 1000;
    }
    return result;
}

std::optional<QJsonArray> TQBOClient::ListAccounts()
{
    return RunQuery(QStringLiteral("SELECT Id, Name, FullyQualifiedName, AccountType, AccountSubType, Active FROM "
                                   "Account WHERE Active = true MAXRESULTS 1000"),
                    QStringLiteral("Account"));
}

std::optional<QJsonArray> TQBOClient::ListVendors()
{
    return RunQuery(QStringLiteral("SELECT Id, DisplayName, CompanyName, Active FROM Vendor WHERE Active = true "
                                   "MAXRESULTS 1000"),
                    QStringLiteral("Vendor"));
}

std::optional<QJsonArray> TQBOClient::ListCustomers()
{
    return RunQuery(QStringLiteral("SELECT Id, DisplayName, CompanyName, Active FROM Customer WHERE Active = true "
                                   "MAXRESULTS 1000"),
                    QStringLiteral("Customer"));
}

std::optional<QJsonArray> TQBOClient::PurchasesByDocNumber(const QString &ADocNumber)
{
    QString number = ADocNumber.trimmed();
    if (number.isEmpty())
        return std::nullopt;
    // Backslashes are doubled before the quotes are escaped. In the other order the backslash put
    // before a quote would be doubled too, and the quote would end the text early.
    number.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    number.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return RunQuery(QStringLiteral("SELECT * FROM Purchase WHERE DocNumber = '%1'").arg(number),
                    QStringLiteral("Purchase"));
}

std::optional<QJsonArray> TQBOClient::JournalEntriesOn(const QString &AIsoDate)
{
    return TransactionsOn(QStringLiteral("JournalEntry"), AIsoDate);
}

std::optional<QJsonArray> TQBOClient::TransactionsOn(const QString &AEntity, const QString &AIsoDate)
{
    static const QStringList kEntities{QStringLiteral("JournalEntry"), QStringLiteral("Deposit"), QStringLiteral("Purchase")};
    const QString date = AIsoDate.trimmed();
    // Entity and date go straight into the query text, so only the three known entities and ten
    // characters of digits and dashes are let through. Anything else gives nullopt, the same as no
    // match.
    if (date.size() != 10 || !kEntities.contains(AEntity))
        return std::nullopt;
    for (const QChar c : date) {
        if (!c.isDigit() && c != QLatin1Char('-'))
            return std::nullopt;
    }
    return RunQuery(QStringLiteral("SELECT * FROM %1 WHERE TxnDate = '%2' MAXRESULTS 1000").arg(AEntity, date), AEntity);
}

QString TQBOClient::LookUp(std::unique_ptr<TQBONameMap> &AMap, const QString &AQuery, const QString &AEntity,
                           const QString &AKey1, const QString &AKey2, const QString &AName)
{
    const QString name = AName.trimmed();
    // An empty name is answered without reading the list.
    if (name.isEmpty())
        return {};
    // The list is read on the first lookup and then kept. If the query raises, the map stays null
    // and the next lookup reads again.
    if (!AMap) {
        const std::optional<QJsonArray> rows = RunQuery(AQuery, AEntity);
        AMap = AKey1.isEmpty() ? BuildAccountTypeMap(rows ? &*rows : nullptr)
                               : BuildNameMap(rows ? &*rows : nullptr, AKey1, AKey2);
    }
    return AMap->Value(name);
}

QString TQBOClient::AccountIdByName(const QString &AName)
{
    // Finds an account by its own name or by its full path with colons.
    return LookUp(FAccountMap,
                  QStringLiteral("SELECT Id, Name, FullyQualifiedName FROM Account WHERE Active = true MAXRESULTS 1000"),
                  QStringLiteral("Account"), QStringLiteral("Name"), QStringLiteral("FullyQualifiedName"), AName);
}

QString TQBOClient::AccountTypeByName(const QString &AName)
{
    // An empty first key builds the type map.
    return LookUp(FAccountTypeMap,
                  QStringLiteral("SELECT Id, Name, FullyQualifiedName, AccountType FROM Account WHERE Active = true "
                                 "MAXRESULTS 1000"),
                  QStringLiteral("Account"), QString(), QString(), AName);
}

bool TQBOClient::AccountInactiveByName(const QString &AName)
{
    // Has its own map of inactive accounts, so AccountIdByName goes on answering with active ones
    // only.
    return !LookUp(FInactiveAccountMap,
                   QStringLiteral("SELECT Id, Name, FullyQualifiedName FROM Account WHERE Active = false MAXRESULTS "
                                  "1000"),
                   QStringLiteral("Account"), QStringLiteral("Name"), QStringLiteral("FullyQualifiedName"), AName)
                .isEmpty();
}

QString TQBOClient::VendorIdByName(const QString &AName)
{
    // A vendor is found by its display name or its company name; customers work the same way.
    return LookUp(FVendorMap,
                  QStringLiteral("SELECT Id, DisplayName, CompanyName FROM Vendor WHERE Active = true MAXRESULTS 1000"),
                  QStringLiteral("Vendor"), QStringLiteral("DisplayName"), QStringLiteral("CompanyName"), AName);
}

QString TQBOClient::CustomerIdByName(const QString &AName)
{
    return LookUp(FCustomerMap,
                  QStringLiteral("SELECT Id, DisplayName, CompanyName FROM Customer WHERE Active = true MAXRESULTS "
                                 "1000"),
                  QStringLiteral("Customer"), QStringLiteral("DisplayName"), QStringLiteral("CompanyName"), AName);
}

QString TQBOClient::FindOrCreateName(const QString &ADisplayName, const QString &AEntity,
                                     std::unique_ptr<TQBONameMap> &AMap, const QString &AJsonName)
{
    const QString name = ADisplayName.trimmed();
    if (name.isEmpty())
        return {};
    const bool vendor = AEntity == QLatin1String("vendor");
    // The lookup fills the same map the caller passes as AMap, so entity and map must belong
    // together.
    const auto lookUp = [&] { return vendor ? VendorIdByName(name) : CustomerIdByName(name); };
    const QString found = lookUp();
    if (!found.isEmpty())
        return found;
    return CreateListEntity(
        AEntity, QJsonObject{{QStringLiteral("DisplayName"), name}}, AJsonName,
        [&](const QString &id) {
            // The new name goes into the loaded map, so the next line with it finds the id without
            // another query.
            if (AMap)
                AMap->Add(name, id);
            NoteListAdded(vendor ? QStringLiteral("a vendor") : QStringLiteral("a customer"));
        },
        [&] {
            // QuickBooks Online says the name exists although the map lacks it, so the map is
            // dropped and read afresh.
            AMap.reset();
            return lookUp();
        });
}

QString TQBOClient::FindOrCreateVendor(const QString &ADisplayName)
{
    return FindOrCreateName(ADisplayName, QStringLiteral("vendor"), FVendorMap, QStringLiteral("Vendor"));
}

QString TQBOClient::FindOrCreateCustomer(const QString &ADisplayName)
{
    return FindOrCreateName(ADisplayName, QStringLiteral("customer"), FCustomerMap, QStringLiteral("Customer"));
}

bool TQBOClient::AnswersFromLists(const QString &AAccount, const QString &AParty, bool ACustomer) const
{
    const QString account = AAccount.trimmed();
    // An account has to be found by name in a loaded map, as a missing one may need further
    // lookups and a create. An empty account asks for nothing.
    if (!account.isEmpty() && !(FAccountMap && !FAccountMap->Value(account).isEmpty()))
        return false;
    if (AParty.trimmed().isEmpty())
        return true;
    // For the party a loaded map is enough, whether or not the name is in it.
    return ACustomer ? FCustomerMap != nullptr : FVendorMap != nullptr;
}

QString TQBOClient::FindOrCreateAccount(const QString &AName, const QString &AAccountType,
                                        const QString &AAccountSubType)
{
    const QString name = AName.trimmed();
    if (name.isEmpty())
        return {};
    const QString found = AccountIdByName(name);
    if (!found.isEmpty())
        return found;
    // With creating turned off, the caller hears of the missing name through OnCreateRefused and
    // gets an empty id; an exception from that callback is only logged.
    if (!AllowCreate) {
        if (OnCreateRefused) {
            try {
                OnCreateRefused(name);
            } catch (...) {
                LogSwallowed("uQBO: OnCreateRefused");
            }
        }
        return {};
    }
    if (!name.contains(QLatin1Char(':')))
        return CreateAccountLevel(name, name, QString(), AAccountType, AAccountSubType);

    QString path;
    QString parentId;
    QString id;
    // Walks the path from the top and creates only what is missing. For "Auto:Fuel" with "Auto"
    // present as id 7, the first round finds 7 and the second creates "Fuel" under parent 7.
    for (const QString &rawPart : name.split(QLatin1Char(':'))) {
        const QString part = rawPart.trimmed();
        // Empty parts are skipped, so "Auto::Fuel" is the same path as "Auto:Fuel".
        if (part.isEmpty())
            continue;
        path = path.isEmpty() ? part : path + QLatin1Char(':') + part;
        id = AccountIdByName(path);
        if (id.isEmpty())
            id = CreateAccountLevel(part, path, parentId, AAccountType, AAccountSubType);
        // Without this level's id the next one would be created with no parent, at the top of the
        // chart, so the walk stops.
        if (id.isEmpty())
            return {};
        parentId = id;
    }
    return id;
}

QString TQBOClient::CreateAccountLevel(const QString &ALevel, const QString &APath, const QString &AParentId,
                                       const QString &AAccountType, const QString &AAccountSubType)
{
    QJsonObject body{{QStringLiteral("Name"), ALevel}};
    // Each level created on the way gets the same type and subtype, the parents too.
    if (!AAccountType.isEmpty())
        body.insert(QStringLiteral("AccountType"), AAccountType);
    if (!AAccountSubType.isEmpty())
        body.insert(QStringLiteral("AccountSubType"), AAccountSubType);
    if (!AParentId.isEmpty()) {
        body.insert(QStringLiteral("SubAccount"), true);
        body.insert(QStringLiteral("ParentRef"), QJsonObject{{QStringLiteral("value"), AParentId}});
    }
    return CreateListEntity(
        QStringLiteral("account"), body, QStringLiteral("Account"),
        [&](const QString &id) {
            NoteListAdded(QStringLiteral("an account"));
            // The type map lacks the new account, so it is dropped and the next type lookup reads
            // it again.
            FAccountTypeMap.reset();
            if (FAccountMap) {
                FAccountMap->Add(ALevel, id);
                // For a top-level account the path equals the name, so one entry is enough.
                if (!APath.isEmpty() && APath.compare(ALevel, Qt::CaseInsensitive) != 0)
                    FAccountMap->Add(APath, id);
            }
        },
        [&] {
            FAccountMap.reset();
            FAccountTypeMap.reset();
            // Looks for the full path where there is one, so an account of the same name under
            // another parent is not picked by its short name.
            return AccountIdByName(APath.isEmpty() ? ALevel : APath);
        });
}

QString TQBOClient::CreateListEntity(const QString &AEntity, const QJsonObject &ABody, const QString &AJsonName,
                                     const std::function<void(const QString &)> &AAdded,
                                     const std::function<QString()> &AFindAgain)
{
    try {
        QJsonObject answer;
        const QString body = QString::fromUtf8(QJsonDocument(ABody).toJson(QJsonDocument::Compact));
        // The same name in the same company always goes under the same id, so a retry or a resume
        // meets the entity the first post made.
        if (!PostEntity(AEntity, body, QBORequestId(FRealmId.trimmed() + QLatin1Char('|') + AEntity, body), &answer))
            return {};
        const QString id = QBOJsonText(answer.value(AJsonName).toObject(), QStringLiteral("Id")).trimmed();
        // PostEntity takes an answer only when it holds the entity with its Id.
        TAVREL_CHECK(!id.isEmpty(), return {});
        // Runs only for an entity whose id came back, so the maps and the add count never record
        // an unconfirmed one.
        AAdded(id);
        return id;
    } catch (const EQBOInvalidGrant &) {
        // A refused sign-in goes to the caller as it is, without the duplicate test below.
        throw;
    } catch (const EQBONotShown &) {
        // Nothing made that Tavrel can name: the caller takes the empty id for "not confirmed" and
        // uses nothing in its place; the next create goes under the same id and meets what
        // QuickBooks Online made, if it made anything.
        return {};
    } catch (const EQBOError &e) {
        if (!IsQBODuplicateError(e.Message()))
            throw;
        const QString again = AFindAgain();
        // The name is taken but cannot be found among the active entries either, so the caller
        // gets the original error.
        if (again.isEmpty())
            throw;
        return again;
    }
}

bool TQBOClient::UseSendLists(int &AAgeSec)
{
    AAgeSec = 0;
    const QString realm = FRealmId.trimmed();
    if (realm.isEmpty())
        return false;
    // Both are read before the lock, so no other function of the list bookkeeping runs while it is
    // held.
    const int generation = ListGeneration();
    const int adds = ListAddCount();
    std::lock_guard<std::mutex> lock(GSendListsLock);
    // An addition counted since the read began rules the lists out: they may lack the new name,
    // and it would be created a second time.
    if (!GSendLists.Complete || GSendLists.RealmId.compare(realm, Qt::CaseInsensitive) != 0
        || GSendLists.Generation != generation || GSendLists.AddsAtStart != adds)
        return false;
    AAgeSec = static_cast<int>((QBOTickCount() - GSendLists.FinishTick) / 1000);
    // Lists older than 20 minutes are read again, because somebody may have changed them in
    // QuickBooks Online itself. AAgeSec keeps the age for the caller in that case.
    if (AAgeSec > 1200)
        return false;
    // Copies, not shared maps: the client adds names to its own and may drop them without holding
    // GSendListsLock.
    FAccountMap = CopyNameMap(GSendLists.Accounts.get());
    FAccountTypeMap = CopyNameMap(GSendLists.AccountTypes.get());
    FVendorMap = CopyNameMap(GSendLists.Vendors.get());
    FCustomerMap = CopyNameMap(GSendLists.Customers.get());
    return true;
}
