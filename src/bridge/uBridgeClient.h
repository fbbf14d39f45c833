#pragma once

// The one way to the firm's cloud service ("the bridge"): the connection settings, the process-wide
// connection state, and one REST exchange with the firm key, the program version and this
// workstation's identity in headers, JSON bodies in UTF-8, a bounded wait-and-retry when the service
// asks the office to slow down (429), and one exception class for every error status.
//
// Threads: BridgeGet/BridgeCall may be called from any thread. On the GUI thread the exchange runs on
// a worker while the GUI thread waits in the program-wide wait loop (uMainThreadWait.h); on any other
// thread it runs at once on the background channel. The two channels (screen, background) each hold
// one HTTP client behind a lock of its own and never wait for each other.

#include "platform/uHttpClient.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

// The local cloud stand-in's address (scripts/run); a real installation names its service in
// tavrel.ini [Bridge] BaseURL.
inline constexpr const char *kDefaultBridgeBaseURL = "http://127.0.0.1:8712";

struct TBridgeClientConfig
{
    QString BaseURL;     // scheme and host, no trailing slash; every path is appended unchanged
    QString ApiKey;      // the firm key (X-Api-Key); never logged or shown
    QString PartnerId;   // the firm's registration id ("partner" query parameter)
};

// A copy of the process-wide configuration (safe from any thread).
TBridgeClientConfig BridgeConfig();
void SetBridgeBaseURL(const QString &baseUrl);
void SetBridgeApiKey(const QString &apiKey);
void SetBridgePartnerId(const QString &partnerId);

// Reads [Bridge] BaseURL and ApiKey from the folder's tavrel.ini, or from its bridgeclient.ini when
// there is no tavrel.ini; a missing file or key gives kDefaultBridgeBaseURL and an empty key.
// Remembers the folder (with a trailing separator) as BridgeDataFolder.
void LoadBridgeConfig(const QString &dataFolder);
QString BridgeDataFolder();

// The identity headers. They are labels for the service's records; the firm key is the credential.
QString BridgeWorkstation();
void SetBridgeWorkstation(const QString &workstation);
QString BridgeUser();
void SetBridgeUser(const QString &user);
// Set just before deleting statement tasks and cleared right after; sent as X-Withdraw-Reason on a
// DELETE (an empty header on every other verb).
QString BridgeWithdrawReason();
void SetBridgeWithdrawReason(const QString &reason);
// The activity session id, appended to server-log details.
QString BridgeSessionId();
void SetBridgeSessionId(const QString &sessionId);

// Where LoadStationIdentity takes the workstation number from: set by the data module once it
// exists (main thread). Unset: the workstation stays as it is.
using TBridgeWorkstationSource = std::function<QString()>;
void SetBridgeWorkstationSource(TBridgeWorkstationSource source);
// Copies the workstation number (through the source above) and the operating system's account name
// into the identity headers; never raises.
void LoadStationIdentity();

// Run after a statement task row was deleted (task id, client id, reason); set by the activity
// session; may be unset. Called on the thread that deleted the row.
using TTaskWithdrawnHook = std::function<void(qint64 taskId, qint64 clientId, const QString &reason)>;
void SetOnTaskWithdrawn(TTaskWithdrawnHook hook);
void NotifyTaskWithdrawn(qint64 taskId, qint64 clientId, const QString &reason);

// The statuses the service answers a read (GET) with when it carried it out: 200, and 201. Anything
// else (a redirect, "no content", "not modified", any other 2xx, an error status) is not the rows
// the program asked for and raises EBridgeHTTP. The task watch takes its answers by the same rule.
bool BridgeAnswerOk(int status);
// The one rule for every write to the service (POST, PUT or DELETE: the server tables' rows, the
// server log, the data upgrade, presence, the support code): it was taken on any 2xx status ("204 No
// Content" is the service's ordinary "done") whose body is blank or the service's JSON (an object
// or a list). Any other body, a proxy's or a captive portal's page, did not come from the service:
// the write is not taken and what was to be written stays where it was.
bool BridgeWriteTaken(int status, const QByteArray &body);

// An answer whose status is not a success (BridgeAnswerOk). what() is the UTF-8 form of Message().
class EBridgeHTTP : public std::runtime_error
{
public:
    EBridgeHTTP(int status, const QString &message, const QString &body);
    int Status;
    QString Body;
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The exchange itself failed (connection refused, name not resolved, time-out, broken connection).
// Message() is the transport's own text; Code its error number.
class EBridgeTransport : public std::runtime_error
{
public:
    EBridgeTransport(int code, const QString &message);
    int Code;
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The claim channel carries the claim on a statement and its keeper alone: their bounded calls never
// queue behind another call of the program.
enum class TBridgeChannel { Screen, Background, Claim };

// GET of path (appended to BaseURL unchanged). Raises EBridgeHTTP for any answer but 200 or 201,
// EBridgeTransport when the exchange failed.
QString BridgeGet(const QString &path);
// The same GET with the answer's bytes as they arrived (a PDF the service serves, rows read straight
// into a table). Raises as BridgeGet.
QByteArray BridgeGetBytes(const QString &path);
// verb: "GET", "POST", "PUT" or "DELETE" (any other verb is sent as a PUT); the JSON body is sent for
// POST and PUT only. A GET takes the statuses of BridgeAnswerOk, every other verb the answers of
// BridgeWriteTaken; any other answer raises EBridgeHTTP with its status and body (the message is
// the service's "error" text, else "bridge HTTP <status>").
QString BridgeCall(const QString &verb, const QString &path, const QString &jsonBody);
// On the GUI thread: BridgeSend on a worker with the screen channel inside the wait loop, counted in
// the call statistics. Elsewhere: BridgeSend on the background channel.
QString BridgeRequest(const QString &verb, const QString &path, const QString &body);

// What one exchange asks beyond the bridge's defaults: a bound on the whole exchange (the waits for
// a 429 inside it: one that would pass the bound raises the 429 at once), for a GET an answer no
// cache may give from what it kept (Cache-Control and Pragma no-cache), and the claim channel (on
// any thread) instead of the screen or background one.
struct TBridgeCallOptions
{
    int TimeoutMs = 0;   // 0: the bridge's own (120 s for the answer, 429 waits on top)
    bool Fresh = false;
    bool ClaimChannel = false;
};
// BridgeRequest with those options.
QString BridgeRequest(const QString &verb, const QString &path, const QString &body, const TBridgeCallOptions &options);
// One exchange on the calling thread, with up to three waits for a 429; the body of an answer
// BridgeCall takes.
QString BridgeSend(const QString &verb, const QString &path, const QString &body, TBridgeChannel channel);

// "bridge HTTP <status>", or the "error" text of a JSON object body (also for a 302 or a 204).
QString BridgeErrorText(const QString &body, int status);

// A text stored base64-encoded (up to four times over) back as its plain single-line text; anything
// that does not decode to printable ASCII stays as it is.
QString UnwrapBase64Text(const QString &text);

// The tick count (TickCount of uClock) until which a wait asked for by the service lasts; 0 when
// none runs. Read by the slow-network toast.
qint64 BridgeSlowDownDeadline();

// The Retry-After header as the wait in milliseconds: whole seconds clamped to 1..75, 20 when it is
// missing or not a number.
qint64 BridgeRetryAfterMs(const QByteArray &retryAfter);

// The exchange both channels make: unset, each channel's own HTTP client sends the request. A test
// or a benchmark that answers the service inside the process sets its own here (called on the
// thread of the exchange, under the channel's lock, with the request as the channel would send
// it); everything before and after the exchange (the wait, the statuses, the retries) is the same.
// ResetBridgeForTests unsets it.
using TBridgeExchange = std::function<THttpResponse(const THttpRequest &request)>;
void SetBridgeExchangeForTests(TBridgeExchange exchange);

// For tests: drops both channels' clients and clears the identity texts, the hooks and the
// configuration (back to the defaults), and the exchange set for tests.
void ResetBridgeForTests();
// How many HTTP clients the channels have built so far (tests check the rebuild after a failure).
int BridgeClientsBuiltForTests();
