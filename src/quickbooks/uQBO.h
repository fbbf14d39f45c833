#pragma once

#include "uQBOError.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class THttpClient;
struct THttpRequest;
struct THttpResponse;
class TQBOCallbackListener;
struct TQBOListenerAnswer;

// ---------------------------------------------------------------------------------------------
// Addresses. Intuit's published OAuth 2.0 and accounting addresses are the defaults; each can be
// overridden from the installation's settings (scripts/run points them at the local stand-in).

struct TQBOEndpoints
{
    QString AuthorizeUrl = QStringLiteral("https://appcenter.intuit.com/connect/oauth2");
    QString TokenUrl = QStringLiteral("https://oauth.platform.intuit.com/oauth2/v1/tokens/bearer");
    QString RevokeUrl = QStringLiteral("https://developer.api.intuit.com/v2/oauth2/tokens/revoke");
    QString AccountingUrl = QStringLiteral("https://quickbooks.api.intuit.com");
    QString SandboxAccountingUrl = QStringLiteral("https://sandbox-quickbooks.api.intuit.com");
    // The local sign-in listener (always bound to 127.0.0.1) and its port (a test seam: the tests
    // take a free one).
    int ListenerPort = 8765;
};

TQBOEndpoints QBOEndpoints();                       // a copy; any thread
void SetQBOEndpoints(const TQBOEndpoints &AEndpoints);
void ResetQBOEndpoints();   // for tests
// The addresses of a server that answers sign-in, tokens, revoking and the accounting calls under
// one base address, at Intuit's paths (the local stand-in); the listener port is kept.
TQBOEndpoints QBOEndpointsAt(const QString &ABaseUrl);

// Reads the installation's QuickBooks settings from a settings file, [QuickBooks]:
// DesktopAddress (the Desktop kit's request processor) and OnlineAddress (QBOEndpointsAt), and the
// installation's own QuickBooks Online app values OnlineClientId, OnlineClientSecret and
// OnlineRedirectUri (SetQBOAppFallback, when any of them is set). A missing key leaves that
// address as it is.
void LoadQuickBooksAddresses(const QString &ASettingsPath);

// The local callback address for a port: http://localhost:<port>/qbo-callback.
QString QBOLocalRedirectUri(int APort);

// ---------------------------------------------------------------------------------------------
// App credentials. Nothing is built into the program: the production values come from the cloud
// service's integrations answer (the overrides) or from this installation's settings file (the
// fallback), the sandbox values from the firm's Settings row. All are held in memory only.

// The start-up flow sets these from the integrations answer's "qbo" object (each trimmed; all three
// are cleared first, so a missing member leaves its override empty).
void SetQBOOverrides(const QString &AClientId, const QString &AClientSecret, const QString &ARedirectUri);

// Asked, before a production value is taken while the service has given none, to fetch the
// service's values again (the start-up fetch may have failed): a sign-in or a client's token renewal
// then finds them. Set by the program's wiring; called on the caller's thread, with no lock held;
// unset: the values stand as they are.
void SetQBOAppValuesRetry(std::function<void()> retry);

// This installation's own production values (settings file), used when the service gives none.
void SetQBOAppFallback(const QString &AClientId, const QString &AClientSecret, const QString &ARedirectUri);

// Production: the override, else the installation's value. Sandbox: the firm's Settings value
// (QBO_CLIENTID / QBO_CLIENTSECRET), even when empty.
QString QBOAppClientId(bool AUseSandbox, const QString &ASandboxValue);
QString QBOAppClientSecret(bool AUseSandbox, const QString &ASandboxValue);
// The override, else the firm's Settings value (QBO_PRODUCTIONREDIRECTURL), else the installation's.
QString QBOAppRedirectUri(const QString &ASettingsValue);
bool QBOAppCredentialsAvailable(bool AUseSandbox, const QString &ASandboxId, const QString &ASandboxSecret);

// The text shown when a sign-in cannot start for want of app credentials.
QString QBONoAppCredentialsText();

// ---------------------------------------------------------------------------------------------

struct TQBOAuthResult
{
    bool Success = false;
    QString RealmId;
    QString AccessToken;
    QString RefreshToken;
    QDateTime ExpiresAt;
    QString ErrorMsg;
};

// A map from QuickBooks names to ids (or account types); keys compare without regard to case.
class TQBONameMap
{
public:
    bool Contains(const QString &AName) const { return FMap.contains(Key(AName)); }
    QString Value(const QString &AName) const { return FMap.value(Key(AName)); }
    // Adds the pair unless the name is already a key (the first claim keeps it).
    void Add(const QString &AName, const QString &AValue)
    {
        const QString k = Key(AName);
        if (!FMap.contains(k))
            FMap.insert(k, AValue);
    }
    int Count() const { return static_cast<int>(FMap.size()); }

private:
    static QString Key(const QString &AName) { return AName.toCaseFolded(); }
    QHash<QString, QString> FMap;
};

// New maps from query rows: keys from members AKey1 and AKey2 (trimmed; AKey2 may be empty), the
// value from "Id"; rows without an id are skipped. The type map takes Name and FullyQualifiedName
// to AccountType.
std::unique_ptr<TQBONameMap> BuildNameMap(const QJsonArray *AArray, const QString &AKey1,
                                          const QString &AKey2);
std::unique_ptr<TQBONameMap> BuildAccountTypeMap(const QJsonArray *AArray);
std::unique_ptr<TQBONameMap> CopyNameMap(const TQBONameMap *AMap);

// The member's string value, the JSON text of any other member, empty when missing.
QString QBOJsonText(const QJsonObject &AObject, const QString &AName);

// Whether an error text is one of QuickBooks Online's duplicate answers (name, document number).
bool IsQBODuplicateError(const QString &AText);
bool IsQBODuplicateDocNumber(const QString &AText);
// The text to show a user for an error text: the fault's Message (": " and its Detail when there is
// one), else the text unchanged.
QString QBOErrorText(const QString &AText);

// ---------------------------------------------------------------------------------------------
// The send-list snapshot: one batch of statements reads a client's lists once and every posting run
// of the batch adopts them while nothing changed them. Any thread.

void ResetSendLists(const QString &ARealmId, int AAddsAtStart);
void SetSendAccounts(const QJsonArray *AAccounts);
void SetSendVendors(const QJsonArray *AVendors);
void SetSendCustomers(const QJsonArray *ACustomers);
void FinishSendLists();

// ---------------------------------------------------------------------------------------------

// The QuickBooks Online client of one client company, for one operation (a sign-in, a list read, a
// posting run). One thread uses an object at a time; only its sign-in listener answers on a thread
// of its own. Failures raise EQBOError, or EQBOInvalidGrant when the saved sign-in is gone.
class TQBOClient
{
public:
    using TTokensRefreshed = std::function<void(TQBOClient &sender)>;

    TQBOClient(const QString &AClientID, const QString &AClientSecret, bool AUseTestEnv,
               const QString &ARealmId = {}, const QString &ARefreshToken = {},
               const QString &AAccessToken = {}, const QDateTime &ATokenExpiresAt = {});
    ~TQBOClient();
    TQBOClient(const TQBOClient &) = delete;
    TQBOClient &operator=(const TQBOClient &) = delete;

    // --- properties
    QString RedirectUri() const { return FRedirectUri; }
    void SetRedirectUri(const QString &AUri) { FRedirectUri = AUri; }
    QString RealmId() const { return FRealmId; }
    bool UseTestEnv() const { return FUseTestEnv; }   // for tests
    QString AccessToken() const { return FAccessToken; }
    QString RefreshToken() const { return FRefreshToken; }
    QDateTime TokenExpiresAt() const { return FTokenExpiresAt; }
    const TTokensRefreshed &OnTokensRefreshed() const { return FOnTokensRefreshed; }
    void SetOnTokensRefreshed(TTokensRefreshed AHandler) { FOnTokensRefreshed = std::move(AHandler); }
    QString AuthState() const;
    bool CallbackDone() const { return FCallbackDone.load(std::memory_order_acquire); }
    QString CapturedCode() const;   // for tests
    QString CapturedState() const;   // for tests
    QString CapturedRealmId() const;   // for tests
    QString CapturedError() const;

    // --- sign-in (the connection screen drives it: StartListener, BuildAuthUrl, OpenInBrowser,
    // WaitForCallback, StopListener, ExchangeCodeForTokens)
    // Refuses with QBONoAppCredentialsText when the client id or secret is missing.
    QString BuildAuthUrl();
    bool OpenInBrowser(const QString &AUrl);
    // Starts the local listener on 127.0.0.1 (does nothing when it runs). Raises when the port is
    // taken.
    void StartListener();
    void StopListener();
    // Waits until the sign-in's answer arrived or the time is up, repainting windows meanwhile when
    // called on the GUI thread. Returns CallbackDone.
    bool WaitForCallback(int ATimeoutSeconds);
    TQBOAuthResult ExchangeCodeForTokens();
    // Renews the access token with the refresh token. EQBOInvalidGrant when QuickBooks Online
    // refuses the refresh token (sign in again); EQBOError with a text of its own when the token
    // endpoint could not answer just now (no connection, 408, 429, 5xx): the tokens are kept. A new
    // refresh token is kept in PendingTokensFolder before it is used.
    void RefreshTokens();
    void RefreshIfNeeded();
    // The longest a token call may take from now on, connecting included (0: no bound). Set by a
    // posting whose lines go out under a claim, so that a sign-in renewed after QuickBooks Online
    // refused the access token never holds a line past the claim's lease; a token call that ends
    // unanswered is an EQBOError (the tokens are kept).
    void SetTokenCallTimeoutMs(int AMs) { FTokenTimeoutMs = qMax(AMs, 0); }
    // Takes tokens refreshed elsewhere; no request, no OnTokensRefreshed.
    void AdoptTokens(const QString &ARefresh, const QString &AAccess, const QDateTime &AExpires);
    bool RevokeConnection(QString &AStatus);

    // --- data calls
    // Each posts with NextRequestId and is true only when the answer holds the entity of the kind
    // posted with its Id; any other answer raises EQBOError with its status (a 2xx one too), and
    // an empty NextRequestId raises before anything is sent. The answer's object goes to AResponse
    // when given.
    [[nodiscard]] bool PostJournalEntry(const QString &AJsonBody, QJsonObject *AResponse = nullptr);
    [[nodiscard]] bool PostDeposit(const QString &AJsonBody, QJsonObject *AResponse = nullptr);
    [[nodiscard]] bool PostPurchase(const QString &AJsonBody, QJsonObject *AResponse = nullptr);

    // The queries: none when no row fits. A failed call raises EQBOError, and so does a 2xx answer
    // that is no query response (status 200), so that a failure never reads as no rows.
    std::optional<QJsonArray> ListAccounts();
    std::optional<QJsonArray> ListVendors();
    std::optional<QJsonArray> ListCustomers();
    std::optional<QJsonArray> PurchasesByDocNumber(const QString &ADocNumber);
    std::optional<QJsonArray> JournalEntriesOn(const QString &AIsoDate);
    // The journal entries, deposits or purchases (AEntity) dated yyyy-mm-dd; none for another
    // entity or a date of another form.
    std::optional<QJsonArray> TransactionsOn(const QString &AEntity, const QString &AIsoDate);

    QString AccountIdByName(const QString &AName);
    QString AccountTypeByName(const QString &AName);
    bool AccountInactiveByName(const QString &AName);
    QString VendorIdByName(const QString &AName);
    QString CustomerIdByName(const QString &AName);

    // The id of the name or account, made when missing (an account level by level). Empty for an
    // empty name, when creating is off, and when QuickBooks Online answered the create without what
    // it made (it may hold it: the same create made again meets it); nothing may go out in its
    // place. Raises EQBOError when QuickBooks Online refuses the create.
    QString FindOrCreateVendor(const QString &ADisplayName);
    QString FindOrCreateCustomer(const QString &ADisplayName);
    QString FindOrCreateAccount(const QString &AName, const QString &AAccountType,
                                const QString &AAccountSubType);
    // True when FindOrCreateAccount(AAccount) and then CustomerIdByName (ACustomer) or
    // VendorIdByName of AParty answer from the lists already read, with no request: the account is
    // in them, and the party's list is read (or there is no party).
    bool AnswersFromLists(const QString &AAccount, const QString &AParty, bool ACustomer) const;

    // Adopts the batch's send lists when they still describe this company (see above).
    bool UseSendLists(int &AAgeSec);

    // The request id of the next journal entry, deposit or purchase; cleared by the post. Names and
    // accounts created on the way get ids of their own, made from the company and what is created,
    // and leave it alone.
    QString NextRequestId;
    // The ID of the client row the tokens belong to (read by the OnTokensRefreshed handler).
    qint64 ClientRowId = 0;
    // The refresh token that row held when this client took its tokens from it (or last gave them
    // to it): a renewal is saved only over that one, never over a connection made since.
    QString RowRefreshToken;
    // Where a renewal keeps its new tokens until the client row holds them (uQBOPendingTokens.h):
    // the data folder for a client built from a client row; empty keeps nothing.
    QString PendingTokensFolder;
    // When false, FindOrCreateAccount creates nothing and tells OnCreateRefused instead.
    bool AllowCreate = true;
    std::function<void(const QString &name)> OnCreateRefused;

private:
    struct TCallbackState;

    TQBOListenerAnswer HandleCallback(const QString &APath, const QString &ARawQuery);
    QString PostToken(const QString &ABody);
    void KeepRenewal(const QString &ARefresh, const QString &AAccess, const QDateTime &AExpires);
    THttpResponse Send(THttpRequest &ARequest);
    QByteArray BasicAuthorization() const;
    QString AccountingBase() const;
    void RequireRealm() const;

    THttpResponse SendSigned(const THttpRequest &ARequest, int AAttempts);
    [[nodiscard]] bool PostEntity(const QString &AEntity, const QString &ABody, const QString &ARequestId,
                    QJsonObject *AResponse);
    [[nodiscard]] bool PostWithNextRequestId(const QString &AEntity, const QString &AJsonBody, QJsonObject *AResponse);
    QJsonObject ApiGet(const QString &AUrl);
    std::optional<QJsonArray> QueryOnce(const QString &AQuery, const QString &AEntity);
    std::optional<QJsonArray> RunQuery(const QString &AQuery, const QString &AEntity);

    QString LookUp(std::unique_ptr<TQBONameMap> &AMap, const QString &AQuery, const QString &AEntity,
                   const QString &AKey1, const QString &AKey2, const QString &AName);
    QString FindOrCreateName(const QString &ADisplayName, const QString &AEntity,
                             std::unique_ptr<TQBONameMap> &AMap, const QString &AJsonName);
    QString CreateAccountLevel(const QString &ALevel, const QString &APath, const QString &AParentId,
                               const QString &AAccountType, const QString &AAccountSubType);
    // Posts a new list entity and returns the id QuickBooks gave it (AAdded sees it). On QuickBooks'
    // answer that the name exists, AFindAgain drops the caches it needs to and looks the name up
    // again; when that finds nothing, or on any other failure, the error is raised.
    QString CreateListEntity(const QString &AEntity, const QJsonObject &ABody, const QString &AJsonName,
                             const std::function<void(const QString &)> &AAdded,
                             const std::function<QString()> &AFindAgain);
    // What the sign-in listener captured, read under its lock.
    QString Captured(QString TCallbackState::*AField) const;

    QString FClientID;
    QString FClientSecret;
    bool FUseTestEnv = false;
    QString FRealmId;
    QString FAccessToken;
    QString FRefreshToken;
    QDateTime FTokenExpiresAt;
    QString FRedirectUri;
    TQBOEndpoints FEndpoints;
    std::unique_ptr<TQBOCallbackListener> FListener;
    std::unique_ptr<TCallbackState> FCallback;   // shared with the listener's thread
    std::atomic<bool> FCallbackDone{false};
    TTokensRefreshed FOnTokensRefreshed;
    bool FRetrying = false;
    int FTokenTimeoutMs = 0;
    std::unique_ptr<THttpClient> FHttp;
    std::unique_ptr<TQBONameMap> FAccountMap;
    std::unique_ptr<TQBONameMap> FAccountTypeMap;
    std::unique_ptr<TQBONameMap> FInactiveAccountMap;
    std::unique_ptr<TQBONameMap> FVendorMap;
    std::unique_ptr<TQBONameMap> FCustomerMap;
};
