/*
 * Downloads a firm's year lists over HTTP on worker threads, turns the JSON answers into rows and
 * publishes them in one shared set of lists. StartYearFetch and StartLegacyFetch check the shared
 * state and hand a job to StartFetch; the worker runs the requests and parses, and the finished
 * result is queued to the main thread, where an arrival function stores it and calls the view's
 * hook. Workers touch only their own result, which is why the lists need no lock as long as the
 * start functions are called on the main thread. YearModuleEnd raises a flag that stops further
 * requests and fetches.
 */
#include "uYearFetch.h"

#include "uFetchWorkers.h"

#include "uYgJson.h"

#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"
#include "platform/uHttpClient.h"
#include "platform/uMainThread.h"
#include "services/uShutdown.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int kConnectTimeoutMs = 8000;
constexpr int kResponseTimeoutMs = 120000;
// Compared with the seconds since the last successful arrival: at 179 seconds an unforced start is
// refused, at 180 it goes ahead.
constexpr qint64 kPauseSeconds = 180;
// The firm-wide lists are fetched whole; a large firm's list may pass the default cap.
constexpr qint64 kFirmListMaxBytes = qint64(1024) * 1024 * 1024;

// Atomic because the thread that ends the module writes it while workers read it between requests.
std::atomic<bool> gShutdown{false};

TFetchWorkers &Workers()
{
    static TFetchWorkers workers;
    return workers;
}

// The guard of the hand-overs: queued results die with it at module end.
QPointer<QObject> gGuard;

// The QPointer turns null when YearModuleEnd deletes the guard, so the next fetch after a test
// reset gets a new one. gGuard has no lock; StartFetch therefore calls this before the worker
// exists and passes the pointer in.
QObject *HandOverGuard()
{
    if (!gGuard)
        gGuard = new QObject();
    return gGuard;
}

// Starts body on a worker thread of its own; raises what thread creation raises.
void StartWorker(std::function<void(THttpClient &)> body)
{
    Workers().Start(std::move(body));
}

THttpResponse Get(THttpClient &client, const QString &url, const QString &key)
{
    THttpRequest request;
    request.Url = url;
    // The key travels as a header, so the addresses built by the callers carry only the partner
    // and the filters.
    request.Headers = {{"X-Api-Key", key.toUtf8()}};
    request.ConnectTimeoutMs = kConnectTimeoutMs;
    request.TimeoutMs = kResponseTimeoutMs;
    request.AcceptCompressed = true;
    request.MaxBodyBytes = kFirmListMaxBytes;
    return client.Send(request);
}

// One guarded part of a fetch: the answer's body when the request went through with a status
// below 400, else nothing. status gets the HTTP status (0 for a transport failure).
bool Fetched(THttpClient &client, const QString &url, const QString &key, QByteArray &body, int *status = nullptr)
{
    // Lets a fetch with several requests skip the remaining ones once the module is ending. status
    // is not written on this path, so the caller's initial 0 stands.
    if (gShutdown.load())
        return false;
    const THttpResponse response = Get(client, url, key);
    // Written before the failure test so that a caller can tell a 404 from other failures even
    // though false is returned.
    if (status)
        *status = response.Status;
    if (!response.TransportOk() || response.Status >= 400)
        return false;
    body = response.Body;
    return true;
}

// The read callbacks used here assign to the result only after the whole answer is parsed, so an
// exception halfway leaves that list without partial rows and its flag unset.
template <typename Read>
bool ReadPart(const QByteArray &body, Read read)
{
    try {
        read(body);
        return true;
    } catch (const std::exception &) {
        return false;   // a refused answer is that part's failure; the other parts still count
    }
}

// Asked on the main thread when a result arrives; a dropped result changes neither the lists nor
// the running flag.
bool Dropped()
{
    return gShutdown.load() || ApplicationTerminating();
}

QString EncodedPartner(const QString &partner)
{
    // Keeps reserved characters from splitting the query: "A&B" becomes "A%26B". The encoded form
    // is plain ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(partner));
}

// Where a fetch asks: the service's address, the firm key and the partner (encoded for the query).
struct TFetchTarget
{
    QString Base, Key, Partner;
};

// None while the bridge has no address or no partner.
std::optional<TFetchTarget> FetchTarget()
{
    const TBridgeClientConfig config = BridgeConfig();
    const QString base = config.BaseURL.trimmed();
    const QString partner = config.PartnerId.trimmed();
    if (base.isEmpty() || partner.isEmpty())
        return std::nullopt;
    return TFetchTarget{base, config.ApiKey, EncodedPartner(partner)};
}

// Runs a fetch on a worker and hands its result to the main thread, where the guard keeps it from a
// closed module. False (logged) when the worker could not start.
template <typename TRun, typename TArrive>
bool StartFetch(const char *what, TRun run, TArrive arrive)
{
    QObject *guard = HandOverGuard();
    try {
        // Runs on the worker. Only the inner lambda runs on the main thread, and it owns the
        // result by then, so the two threads share no row data.
        StartWorker([guard, run = std::move(run), arrive = std::move(arrive)](THttpClient &client) {
            auto result = run(client);
            QueueOnMainThread(guard, [arrive, result = std::move(result)] { arrive(result); });
        });
        // Means only that the worker started; whether the requests succeeded is known when arrive
        // gets the result.
        return true;
    } catch (const std::exception &e) {
        qWarning("Year view: the %s could not start: %s", what, e.what());
        return false;
    }
}

} // namespace

// Unlike the other readers, keeps every object, even one without a UNIQUE_ID or a client.
QList<TYGDash> ReadDashRows(const QByteArray &json)
{
    QList<TYGDash> rows;
    ForEachYgObject(json, [&rows](const TYgObject &o) {
        TYGDash r;
        r.UID = o.Text("UNIQUE_ID");
        r.ClientId = o.Int("CLIENT_ID");
        r.Account = o.Text("ACCOUNT_NAME");
        r.IsCC = o.Int("CREDITCARD") != 0;
        r.Lines = o.Int("TRANSACTIONS");
        // A missing or zero count falls back to the other field: TRANSACTIONS 0 with ENTRIES_FOUND
        // 42 gives 42 lines.
        if (r.Lines <= 0)
            r.Lines = o.Int("ENTRIES_FOUND");
        r.Ws = o.Text("WORKSTATION");
        r.Sent = o.Time("PARTNER_RECEIVED_FILE");
        r.Received = o.Time("FILE_RECEIVED");
        r.Converted = o.Time("FILE_CONVERTED");
        r.DFromS = o.Text("STATEMENT_FROM");
        r.DToS = o.Text("STATEMENT_TO");
        r.DatedToS = o.Text("TRANSACTIONS_DATED_TO");
        r.AcctNo = o.Text("ACCOUNT_NUMBER");
        rows.append(std::move(r));
    });
    return rows;
}

QList<TYGLegacy> ReadLegacyRows(const QByteArray &json)
{
    QList<TYGLegacy> rows;
    ForEachYgObject(json, [&rows](const TYgObject &o) {
        TYGLegacy r;
        r.LegacyId = o.Int("LEGACY_ID");
        r.ClientId = o.Int("CLIENT_ID");
        r.DFromS = o.Text("DATED_FROM");
        r.DToS = o.Text("DATED_TO");
        // A row needs both ids and an end date to be kept; a missing DATED_FROM is accepted. The
        // return leaves only this object's callback, and reading goes on with the next one.
        if (r.LegacyId <= 0 || r.ClientId <= 0 || r.DToS.isEmpty())
            return;
        r.Account = o.Text("ACCOUNT");
        r.IsCC = o.Int("CREDITCARD") != 0;
        r.Lines = o.Int("TOTAL_TRANSACTIONS");
        r.User = o.Text("USERNAME");
        r.Received = o.Time("DATETIME");
        rows.append(std::move(r));
    });
    return rows;
}

QList<TYGLink> ReadAccountLinks(const QByteArray &json)
{
    QList<TYGLink> rows;
    ForEachYgObject(json, [&rows](const TYgObject &o) {
        TYGLink r;
        r.ClientId = o.Int("CLIENT_ID");
        r.FileAcct = o.Text("FILE_ACCOUNT");
        r.QBAcct = o.Text("QB_ACCOUNT");
        r.IsCC = o.Bool("IS_CC");
        // Drops a link that has no client or no QB_ACCOUNT, while an empty FILE_ACCOUNT still
        // passes.
        if (r.ClientId > 0 && !r.QBAcct.isEmpty())
            rows.append(std::move(r));
    });
    return rows;
}

QList<TYGWd> ReadWithdrawnRows(const QByteArray &json)
{
    QList<TYGWd> rows;
    ForEachYgObject(json, [&rows](const TYgObject &o) {
        TYGWd r;
        r.UID = o.Text("UNIQUE_ID");
        r.ClientId = o.Int("CLIENT_ID");
        // Checked before the other fields are read, since a withdrawn row without its id or client
        // is not kept.
        if (r.UID.isEmpty() || r.ClientId <= 0)
            return;
        r.Account = o.Text("ACCOUNT_NAME");
        r.AcctNo = o.Text("ACCOUNT_NUMBER");
        r.DFromS = o.Text("STATEMENT_FROM");
        r.DToS = o.Text("STATEMENT_TO");
        r.Lines = o.Int("TRANSACTIONS");
        r.Converted = o.Time("FILE_CONVERTED");
        r.Withdrawn = o.Time("WITHDRAWN_AT");
        r.ByUser = o.Text("WITHDRAWN_BY_USER");
        r.ByWs = o.Text("WITHDRAWN_BY_WS");
        r.Reason = o.Text("REASON");
        r.ReplacedBy = o.Text("REPLACED_BY_UID");
        rows.append(std::move(r));
    });
    return rows;
}

// One instance for the whole process, built at first use and handed out by reference, so callers
// change the shared lists directly.
TYearLists &YearLists()
{
    static TYearLists lists;
    return lists;
}

bool YearShutdown()
{
    return gShutdown.load();
}

// Either hook may be unset; the arrival functions test each one before calling it.
TYearViewHooks &YearViewHooks()
{
    static TYearViewHooks hooks;
    return hooks;
}

// Runs the four requests one after another, each with its own outcome, so a failed part does not
// discard the others. partner must already be percent-encoded, because it is put into the query as
// it is.
TYGFetchResult RunYearFetch(THttpClient &client, const QString &base, const QString &key, const QString &partner)
{
    TYGFetchResult result;
    const QString query = QStringLiteral("?partner=") + partner;
    QByteArray body;
    if (Fetched(client, base + QStringLiteral("/v1/dash/rows") + query + QStringLiteral("&dates=1"), key, body))
        result.RowsRead = ReadPart(body, [&](const QByteArray &b) { result.Rows = ReadDashRows(b); });
    if (Fetched(client, base + QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES") + query, key, body))
        result.LinksRead = ReadPart(body, [&](const QByteArray &b) { result.Links = ReadAccountLinks(b); });
    if (Fetched(client, base + QStringLiteral("/v1/data/TV_TASKS_WITHDRAWN") + query, key, body))
        result.WithdrawnRead = ReadPart(body, [&](const QByteArray &b) { result.Withdrawn = ReadWithdrawnRows(b); });
    int status = 0;
    if (Fetched(client, base + QStringLiteral("/v1/data/TV_MONTH_STATUS") + query, key, body, &status)) {
        if (ReadPart(body, [&](const QByteArray &b) { result.Marks = ReadMonthMarks(b); }))
            result.MarksState = 1;
    } else if (status == 404) {
        // Only a 404 gets this state, which makes YearDataArrived clear the marks. After a 500 or
        // an unreadable answer the state is not set here, and the marks already held stay.
        result.MarksState = 2;
    }
    return result;
}

TYGLegacyResult RunLegacyFetch(THttpClient &client, const QString &base, const QString &key,
                               const QString &partner, qint64 clientId)
{
    TYGLegacyResult result;
    // Set before the request so that a failed result still tells LegacyRowsArrived which client to
    // release.
    result.ClientId = clientId;
    QByteArray body;
    const QString url = base + QStringLiteral("/v1/dash/legacy?partner=") + partner
                        + QStringLiteral("&dates=1&client=") + QString::number(clientId);
    if (Fetched(client, url, key, body))
        result.Ok = ReadPart(body, [&](const QByteArray &b) { result.Rows = ReadLegacyRows(b); });
    return result;
}

void StartYearFetch(bool force)
{
    TYearLists &lists = YearLists();
    // Applies to forced starts too: force skips the pause, not the limit of one year fetch at a
    // time.
    if (lists.FetchRunning || gShutdown.load())
        return;
    // The pause follows a fetch that read the rows; after a failed one the next start fetches at once.
    if (!force && lists.LastFetchOk && lists.LastFetchAt.isValid()
        && lists.LastFetchAt.secsTo(TClock::Now()) < kPauseSeconds)
        return;
    const std::optional<TFetchTarget> target = FetchTarget();
    if (!target)
        return;
    lists.FetchRunning = true;
    const bool started = StartFetch(
        "fetch", [t = *target](THttpClient &client) { return RunYearFetch(client, t.Base, t.Key, t.Partner); },
        [](const TYGFetchResult &result) { YearDataArrived(result); });
    if (!started)
        lists.FetchRunning = false;
}

void StartLegacyFetch(qint64 clientId, bool force)
{
    if (clientId <= 0 || gShutdown.load())
        return;
    const std::optional<TFetchTarget> target = FetchTarget();
    if (!target)
        return;
    TYearLists &lists = YearLists();
    if (lists.LegacyAsked.contains(clientId) && !force)
        return;
    // Entered before the answer is there, so repeated calls during the request start nothing new
    // unless forced. The entry is taken back when the worker cannot start or the fetch fails,
    // which allows another try.
    lists.LegacyAsked.insert(clientId);
    const bool started = StartFetch(
        "legacy fetch",
        [t = *target, clientId](THttpClient &client) { return RunLegacyFetch(client, t.Base, t.Key, t.Partner, clientId); },
        [](const TYGLegacyResult &result) { LegacyRowsArrived(result); });
    if (!started)
        lists.LegacyAsked.remove(clientId);
}

int YearFetchState()
{
    const TYearLists &lists = YearLists();
    // A running fetch hides the outcome of the one before it.
    if (lists.FetchRunning)
        return 0;
    return lists.LastFetchOk ? 1 : 2;
}

void YearDataArrived(const TYGFetchResult &result)
{
    if (Dropped())
        return;
    TYearLists &lists = YearLists();
    lists.FetchRunning = false;
    // The rows alone decide success. If they arrive but the links fail, the old links stay and an
    // unforced retry still waits out the pause.
    lists.LastFetchOk = result.RowsRead;
    if (result.RowsRead) {
        lists.DashRows = result.Rows;
        lists.LastFetchAt = TClock::Now();
    }
    if (result.LinksRead)
        lists.AccountLinks = result.Links;
    if (result.WithdrawnRead)
        lists.WithdrawnRows = result.Withdrawn;
    if (result.MarksState == 1) {
        lists.MonthMarks = result.Marks;
        lists.MarksLoaded = true;
    } else if (result.MarksState == 2) {
        lists.MonthMarks.clear();
        lists.MarksLoaded = false;
    }
    // Called after all parts are stored, and after a failed fetch as well, so the hook can read
    // the new YearFetchState.
    if (YearViewHooks().DataArrived)
        YearViewHooks().DataArrived();
}

void LegacyRowsArrived(const TYGLegacyResult &result)
{
    if (Dropped())
        return;
    TYearLists &lists = YearLists();
    if (!result.Ok) {
        lists.LegacyAsked.remove(result.ClientId);
        return;
    }
    lists.LegacyRows.insert(result.ClientId, result.Rows);
    // An empty answer is stored and the client stays marked as asked, but the hook is not called.
    if (!result.Rows.isEmpty() && YearViewHooks().LegacyArrived)
        YearViewHooks().LegacyArrived(result.ClientId);
}

void YearModuleEnd()
{
    // Must come first: otherwise new fetches could start while the workers are being joined. Only
    // the test reset clears it again.
    gShutdown.store(true);
    // Every request also checks the shutdown flag before it starts.
    Workers().AbortAndJoinAll();
    // Only now, with no worker left to queue for it: the results still queued die with the guard.
    delete gGuard.data();
}

int YearWorkersForTests()
{
    return Workers().Count();
}

void ResetYearModuleForTests()
{
    // Ending the module first makes sure no worker or queued result from the old run can reach the
    // fresh lists; the flag is lowered last to allow fetches again.
    YearModuleEnd();
    YearLists() = TYearLists();
    YearViewHooks() = TYearViewHooks();
    gShutdown.store(false);
}
