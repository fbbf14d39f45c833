/*
 * Carries qbXML to QuickBooks over HTTP and counts the sessions of all counted processors.
 * NewQBRequestProcessor takes a processor from the installed factory, or the HTTP one when there
 * is none, and wraps it in a counter that passes calls on and reads IsOpen back after an open, a
 * close or a failed request. In the HTTP processor a session is a ticket: OpenConnection gets it,
 * ProcessRequest sends it along, and closing or losing the session drops it. Settings and count
 * are global, held under two separate locks or in atomics.
 */
#include "qbd/uQBRequestProcessor.h"

#include "qbd/uQBKitTypes.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"

#include <curl/curl.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>

// The wire between the HTTP processor and the stand-in (our own, loopback only):
//   POST   /qbxmlrp/session          {"app": name}      -> 200 {"ticket": t, "file": path}
//   DELETE /qbxmlrp/session/<t>                          -> 200
//   POST   /qbxmlrp/request          X-QB-Ticket: t, qbXML body -> 200 qbXML answer
//   GET    /qbxmlrp/company-file                         -> 200 {"file": path}
// A failure answers a non-200 status with {"code": n, "message": text}.

namespace {

// Guards gAddress, gFactory and gWaiter. It is held just long enough to copy or replace them, not
// while a factory or waiter runs.
std::mutex gSettingsLock;
QString gAddress = QStringLiteral("http://127.0.0.1:8766");
TQBProcessorFactory gFactory;
TQBCallWaiter gWaiter;
// Ten minutes, for qbXML requests only; the other calls pass their own shorter limits.
std::atomic<int> gTimeoutMs{600000};

constexpr int kConnectTimeoutMs = 5000;

// Answers a copy, so the waiter runs outside the lock and may be replaced meanwhile.
TQBCallWaiter CallWaiter()
{
    std::lock_guard<std::mutex> guard(gSettingsLock);
    return gWaiter;
}

// The session is open exactly while FTicket is not empty; whatever ends the session has to clear
// it.
class TQBHttpRequestProcessor final : public IQBRequestProcessor
{
public:
    explicit TQBHttpRequestProcessor(const QString &baseUrl) : FBase(baseUrl)
    {
        while (FBase.endsWith(QLatin1Char('/')))
            FBase.chop(1);
    }

    ~TQBHttpRequestProcessor() override { CloseConnection(); }

    void OpenConnection(const QString &applicationName) override
    {
        // Ends a session still open, whose ticket would otherwise be overwritten and could no
        // longer be closed.
        CloseConnection();
        QJsonObject body{{QStringLiteral("app"), applicationName}};
        const THttpResponse r = Call("POST", QStringLiteral("/qbxmlrp/session"), {},
                                     QJsonDocument(body).toJson(QJsonDocument::Compact),
                                     "application/json", kConnectTimeoutMs + 30000);
        const QJsonObject answer = QJsonDocument::fromJson(r.Body).object();
        // A body that is not JSON gives an empty object and so an empty ticket, which is refused
        // just below.
        FTicket = answer.value(QStringLiteral("ticket")).toString();
        if (FTicket.isEmpty())
            throw EiqbError(QBKitError::BadAnswer,
                            QStringLiteral("%1: QuickBooks opened no session.").arg(QBKitError::BadAnswer));
    }

    void CloseConnection() noexcept override
    {
        if (FTicket.isEmpty())
            return;
        const QString ticket = FTicket;
        // Forgotten before the request goes out, so IsOpen is false however the DELETE ends and a
        // second close returns at once.
        FTicket.clear();
        // The method is noexcept and also runs in the destructor, so an exception leaving it would
        // end the program. The request goes straight to FHttp instead of Call: no waiter runs, and
        // the answer is not looked at.
        try {
            THttpRequest request;
            request.Verb = "DELETE";
            request.Url = FBase + QStringLiteral("/qbxmlrp/session/") + ticket;
            request.ConnectTimeoutMs = kConnectTimeoutMs;
            request.TimeoutMs = 10000;
            FHttp.Send(request);
        } catch (...) {
            LogSwallowed("uQBRequestProcessor: CloseConnection");
            // closing never fails for the caller
        }
    }

    bool IsOpen() const override { return !FTicket.isEmpty(); }

    QByteArray ProcessRequest(const QByteArray &qbxml) override
    {
        if (FTicket.isEmpty())
            throw EiqbError(822, QStringLiteral("822: The connection to QuickBooks is not open."));
        const THttpResponse r = Call("POST", QStringLiteral("/qbxmlrp/request"),
                                     {{"X-QB-Ticket", FTicket.toUtf8()}}, qbxml,
                                     "application/xml", gTimeoutMs.load());
        return r.Body;
    }

    QString CurrentCompanyFileName() override
    {
        try {
            // Sent without a ticket. A refusal or a transport failure raises in Call and becomes
            // an empty name below; a body that is not JSON gives an empty name too.
            const THttpResponse r = Call("GET", QStringLiteral("/qbxmlrp/company-file"), {}, {}, {},
                                         kConnectTimeoutMs + 10000);
            return QJsonDocument::fromJson(r.Body).object().value(QStringLiteral("file")).toString();
        } catch (const EiqbError &) {
            return {};
        }
    }

private:
    // One exchange; raises EiqbError for anything but a 200 answer.
    THttpResponse Call(const QByteArray &verb, const QString &path, const QList<THttpHeader> &headers,
                       const QByteArray &body, const QByteArray &contentType, int timeoutMs)
    {
        THttpRequest request;
        request.Verb = verb;
        request.Url = FBase + path;
        request.Headers = headers;
        if (!contentType.isEmpty())
            request.Headers.append({"Content-Type", contentType});
        request.Body = body;
        request.ConnectTimeoutMs = kConnectTimeoutMs;
        request.TimeoutMs = timeoutMs;
        request.AcceptCompressed = false;
        THttpResponse r;
        // The exchange fills r by reference, so a waiter must not return before it has run to its
        // end; otherwise r would be read unfilled.
        const TQBCallWaiter waiter = CallWaiter();
        if (waiter)
            waiter([&] { r = FHttp.Send(request); });
        else
            r = FHttp.Send(request);
        if (!r.TransportOk()) {
            // A connection that was never made means QuickBooks is not there; one that broke off
            // or ran out of time means the session is lost.
            FHttp.Reset();
            const bool neverConnected = r.TransportError == CURLE_COULDNT_CONNECT
                                        || r.TransportError == CURLE_COULDNT_RESOLVE_HOST
                                        || r.TransportError == THttpResponse::kHttpRefused;
            if (neverConnected) {
                // Both branches drop the ticket, so the session has to be opened again before the
                // next request.
                FTicket.clear();
                throw EiqbError(QBKitError::NotRunning,
                                QStringLiteral("%1: Could not start QuickBooks. QuickBooks Desktop is "
                                               "not running or cannot be reached (%2).")
                                    .arg(QBKitError::NotRunning)
                                    .arg(r.TransportErrorText));
            }
            FTicket.clear();
            throw EiqbError(822, QStringLiteral("822: The connection to QuickBooks was closed (%1).")
                                     .arg(r.TransportErrorText));
        }
        if (r.Status == 200)
            return r;
        // A body without a code and message becomes 604: status 500 with an HTML page raises "604:
        // QuickBooks answered with HTTP status 500.", while code 608 with text "Busy" raises "608:
        // Busy".
        const QJsonObject error = QJsonDocument::fromJson(r.Body).object();
        int code = error.value(QStringLiteral("code")).toInt();
        QString message = error.value(QStringLiteral("message")).toString();
        if (code == 0 || message.isEmpty()) {
            code = QBKitError::BadAnswer;
            message = QStringLiteral("QuickBooks answered with HTTP status %1.").arg(r.Status);
        }
        // Only 822 ends the session here; after other refusals the ticket stays in use.
        if (code == 822)
            FTicket.clear();
        throw EiqbError(code, QStringLiteral("%1: %2").arg(code).arg(message));
    }

    QString FBase;
    QString FTicket;
    THttpClient FHttp;
};

std::mutex gSessionLock;
int gSessions = 0;                              // under gSessionLock
std::atomic<void (*)(bool)> gSessionWatcher{nullptr};

// Adds step (1 or -1) and picks the watcher only when the count leaves or reaches 0: 0 to 1
// reports true, 1 to 2 nothing, 1 to 0 false. The watcher is called after the lock is released, so
// it may itself call QBSessionsOpen.
void CountSession(int step)
{
    void (*watcher)(bool) = nullptr;
    bool anyOpen = false;
    {
        std::lock_guard<std::mutex> guard(gSessionLock);
        const bool wasOpen = gSessions > 0;
        gSessions += step;
        anyOpen = gSessions > 0;
        if (anyOpen != wasOpen)
            watcher = gSessionWatcher.load();
    }
    if (watcher)
        watcher(anyOpen);
}

// Wraps a processor and keeps it counted while its session opens and is open (the session's state
// is read back from the processor after each call, so a session that QuickBooks dropped stops
// counting at the call that found it gone).
class TCountedProcessor final : public IQBRequestProcessor
{
public:
    explicit TCountedProcessor(std::unique_ptr<IQBRequestProcessor> inner) : FInner(std::move(inner)) {}
    ~TCountedProcessor() override
    {
        // The inner processor goes first, so its session still counts while it is being closed.
        FInner.reset();
        Count(false);
    }

    void OpenConnection(const QString &applicationName) override
    {
        // Counted before the call and corrected from IsOpen however it ends. When no other session
        // is open, a failed open takes the count from 0 to 1 and back, and the watcher hears both
        // changes.
        Count(true);
        try {
            FInner->OpenConnection(applicationName);
        } catch (...) {
            Count(FInner->IsOpen());
            throw;
        }
        Count(FInner->IsOpen());
    }
    void CloseConnection() noexcept override
    {
        FInner->CloseConnection();
        Count(FInner->IsOpen());
    }
    bool IsOpen() const override { return FInner->IsOpen(); }
    QByteArray ProcessRequest(const QByteArray &qbxml) override
    {
        try {
            // The state is read back only when the call raises, so an inner processor that loses
            // its session here has to raise for the count to follow.
            return FInner->ProcessRequest(qbxml);
        } catch (...) {
            Count(FInner->IsOpen());
            throw;
        }
    }
    QString CurrentCompanyFileName() override { return FInner->CurrentCompanyFileName(); }

private:
    // FCounted lets this be called repeatedly: one processor adds at most 1 to the count, and
    // closing twice takes it off once.
    void Count(bool counted)
    {
        if (counted == FCounted)
            return;
        FCounted = counted;
        CountSession(counted ? 1 : -1);
    }

    std::unique_ptr<IQBRequestProcessor> FInner;
    bool FCounted = false;
};

} // namespace

std::unique_ptr<IQBRequestProcessor> NewQBHttpRequestProcessor(const QString &baseUrl)
{
    return std::make_unique<TQBHttpRequestProcessor>(baseUrl);
}

// Reaches processors made later; an existing one keeps the base it was built with.
void SetQBDesktopAddress(const QString &baseUrl)
{
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gAddress = baseUrl;
}

QString QBDesktopAddress()
{
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return gAddress;
}

void SetQBRequestProcessorFactory(TQBProcessorFactory factory)
{
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gFactory = std::move(factory);
}

std::unique_ptr<IQBRequestProcessor> NewQBRequestProcessor()
{
    TQBProcessorFactory factory;
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        factory = gFactory;
    }
    // Runs outside the lock: QBDesktopAddress takes the same mutex, which is not recursive, and a
    // factory may call the setters.
    std::unique_ptr<IQBRequestProcessor> inner = factory ? factory() : NewQBHttpRequestProcessor(QBDesktopAddress());
    // A factory may answer null; the caller then gets null instead of a wrapper with nothing
    // inside.
    if (!inner)
        return nullptr;
    return std::make_unique<TCountedProcessor>(std::move(inner));
}

int QBSessionsOpen()
{
    std::lock_guard<std::mutex> guard(gSessionLock);
    return gSessions;
}

// Only later changes are reported; a session already open is not announced to a new watcher.
void SetQBSessionWatcher(void (*watcher)(bool anyOpen))
{
    gSessionWatcher.store(watcher);
}

// Takes effect with the next exchange; one already running keeps its copy.
void SetQBCallWaiter(TQBCallWaiter waiter)
{
    std::lock_guard<std::mutex> guard(gSettingsLock);
    gWaiter = std::move(waiter);
}
