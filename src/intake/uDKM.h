#pragma once

// The program's only gateway to the Dokimo statement portal: TDKMClient speaks the portal's action
// interface (one POST per action to "<[Dokimo] BaseURL>/v1", JSON in and out, the access key in
// X-API-Key) and downloads statement files from the signed addresses the portal hands out. Beside it
// the small routines every portal screen shares: where the key comes from, where downloads go, the
// logo files. No user interface.
//
// Threads: a TDKMClient blocks the thread that calls it (each action ends with a 250 ms pause on the
// program clock) and shares nothing with other clients, so screens call it on a worker inside the
// program's wait loop and the dock badge on its own thread. The settings routines read the data
// module's settings row and belong to the GUI thread: a job on another thread resolves the key
// before it starts and hands it to the constructor.

#include <QString>

#include <stdexcept>
#include <vector>

// Every portal failure.
class EDKMError : public std::runtime_error
{
public:
    explicit EDKMError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// The portal refused the key (HTTP 401 or 403).
class EDKMAuthError : public EDKMError
{
public:
    using EDKMError::EDKMError;
};

// A download that did not get through: the connection failed, dropped or stalled.
class EDKMTransport : public EDKMError
{
public:
    using EDKMError::EDKMError;
};

struct TDKMClientRec
{
    QString Id, BusinessName, EntityType;
    bool Active = false;
};

struct TDKMBankAccountRec
{
    QString Id, Nickname, Institution, AccountType, Last4;
};

struct TDKMWorkItemRec
{
    QString Id, ClientId, BankAccountId, Status, Track;
    int Month = 0;
    int TaxYear = 0;
};

struct TDKMAttachmentRec
{
    QString Id, FileName, ContentType;
};

struct TDKMStatementRec
{
    QString AttachmentId, FileName, ContentType;
    qint64 FileSize = 0;
    QString DownloadUrl, ClientId, ClientName, BankAccountId, AccountNickname, AccountLast4, AccountType;
    int TaxYear = 0;
    int Month = 0;
    QString ImportedAt, ImportedBy;
};

class QJsonObject;

// Time limits of the portal's exchanges.
inline constexpr int kDKMConnectTimeoutMs = 10000;
inline constexpr int kDKMActionTimeoutMs = 60000;
inline constexpr int kDKMStallTimeoutMs = 30000;
inline constexpr qint64 kDKMMaxDownloadBytes = qint64(50) * 1024 * 1024;
inline constexpr int kDKMPauseMs = 250;
inline constexpr int kDKMPageSize = 1000;

class TDKMClient
{
public:
    // The key without characters at or below the space; an empty key means DKMConfiguredKey (GUI
    // thread only then). The portal address is read now (DKMEndpoint) unless given.
    explicit TDKMClient(const QString &apiKey = QString(), const QString &endpoint = QString());

    // One action; returns the answer object. Raises EDKMError / EDKMAuthError (see the .cpp).
    QJsonObject CallAction(const QString &action, const QJsonObject &params);
    // One action's answer as its text (a 2xx answer; no pause after it). Raises as CallAction.
    QByteArray CallActionText(const QString &action, const QJsonObject &params);

    // The lists of one action each ("data"; an item that is no object gives an empty record).
    // search: only when not empty.
    std::vector<TDKMClientRec> ListClients(const QString &search, bool activeOnly);
    std::vector<TDKMBankAccountRec> ListBankAccounts(const QString &clientId);
    // track only when not empty, taxYear and month only when above 0.
    std::vector<TDKMWorkItemRec> ListWorkItems(const QString &clientId, int taxYear, int month, const QString &track);
    std::vector<TDKMAttachmentRec> ListAttachments(const QString &monthWorkItemId);
    // "signed_url" of the answer's "data" object; empty when "data" is no object.
    QString GetAttachmentSignedUrl(const QString &attachmentId);

    // Every page, in the order received. importedFilter: empty for all, else "true"/"false".
    std::vector<TDKMStatementRec> ListClientStatements(int taxYear, const QString &track, const QString &importedFilter);
    bool SetAttachmentImported(const QString &attachmentId, bool imported, const QString &importedBy,
                               const QString &source);

    // GET of a signed address, streamed into destPath (created or truncated first). True only for a
    // 2xx answer of at most 50 MiB whose body starts with "%PDF-"; on false the file is removed and
    // *reason (when given) says why. A transport failure (no connection, a connection that drops or
    // stalls) raises EDKMTransport, the file removed: the portal cannot be reached, so the caller stops.
    bool DownloadToFile(const QString &signedUrl, const QString &destPath, QString *reason = nullptr);

private:
    QString FApiKey;
    QString FEndpoint;
};

// --- reading answers (pure) -----------------------------------------------------------------------
// One statements page: its records ("data"; an item that is no object gives an empty record),
// whether "data" is an array, and whether "has_more" is true.
struct TDKMStatementsPage
{
    std::vector<TDKMStatementRec> Records;
    bool IsArray = false;
    bool HasMore = false;
};
// The page read from the answer's text as the other answers are read, without a QJsonDocument.
// Raises EDKMError "Dokimo returned a non-JSON response." for a text that is no JSON object.
TDKMStatementsPage DKMReadStatementsPage(const QByteArray &answer);
// Whether another page follows one of pageCount records.
bool DKMMorePages(int pageCount, bool hasMore);

// --- module routines (none raises) ----------------------------------------------------------------
QString RemoveBlanks(const QString &text);
// "<[Dokimo] BaseURL of the data folder's tavrel.ini>/v1"; empty when unset. Tests may replace it.
QString DKMEndpoint();
void SetDKMEndpointForTests(const QString &endpoint);   // empty: read tavrel.ini again
QString DKMSettingsKey();
QString DKMIntegrationKey();
// Set on the GUI thread when the firm's integration settings arrive.
void SetDKMIntegrationKey(const QString &key);
QString DKMConfiguredKey();
bool DKMHasKey();
// DKM_DOWNLOADPATH, else "To Be Processed" under the default data root.
QString DKMDownloadPath();
bool DKMUseUserSubfolder();
QString DKMLogoFile();
QString DKMLogoCacheFile();
bool IsCreditAccountType(const QString &accountType);
