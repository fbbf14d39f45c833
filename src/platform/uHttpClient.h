#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// A small HTTP client over libcurl: one connection handle per THttpClient object, reused from call to
// call (keep-alive). Certificates are always verified; plain http is refused unless the host is a
// loopback address (127.0.0.0/8, ::1, localhost).
//
// Threads: one THttpClient is used by one thread at a time (callers that share one guard it with a
// lock). RequestAbort() alone may be called from any thread.

struct THttpHeader
{
    QByteArray Name;
    QByteArray Value;   // an empty value is sent as an empty header ("Name:"), not dropped
};

struct THttpRequest
{
    QByteArray Verb = "GET";        // GET, POST, PUT, PATCH, DELETE, HEAD, ...
    QString Url;
    QList<THttpHeader> Headers;     // sent in this order, after the transport's own Host/Accept
    QByteArray Body;                // sent when not empty, or always for POST/PUT/PATCH
    int ConnectTimeoutMs = 30000;   // 0: the library's default
    int TimeoutMs = 0;              // the whole exchange; 0: no limit
    bool AcceptCompressed = true;   // offer gzip/deflate and hand back the decoded body
    bool FollowRedirects = false;   // to https targets only, at most 10
    // The largest answer body taken, counted both as it arrives and after decompression; a larger
    // one ends the exchange with kHttpBodyTooLarge. 0: the default below.
    qint64 MaxBodyBytes = 0;
    // A download: the body of a 2xx answer goes here as it arrives instead of into Body (the body
    // of any other status still lands in Body, for its error text). Returning false ends the
    // exchange with a write error. Called on the thread of Send.
    std::function<bool(const char *data, qint64 size)> OnBody;
    // As bytes arrive: the length the answer announced (0 when it announced none) and the bytes
    // received so far. Called on the thread of Send, at least about once a second.
    std::function<void(qint64 total, qint64 received)> OnProgress;
    // Every request through this proxy ("host:port", no credentials); empty: the system's.
    QString Proxy;
    // Only TLS 1.2 for an https exchange (a fall-back after a TLS failure).
    bool Tls12Only = false;
    // Ends the exchange when fewer than one byte a second arrived for this long; 0: no limit.
    int StallTimeoutMs = 0;
};

// The body cap of a request that sets none: well above the largest table a firm keeps.
inline constexpr qint64 kDefaultMaxHttpBodyBytes = qint64(512) * 1024 * 1024;

struct THttpResponse
{
    int Status = 0;                 // the HTTP status; 0 when the exchange failed
    QList<THttpHeader> Headers;     // of the final response, in the order received
    QByteArray Body;
    int TransportError = 0;         // 0, a CURLcode, or kHttpRefused
    QString TransportErrorText;     // empty when TransportError is 0

    static constexpr int kHttpRefused = -1;        // refused before sending (plain http to a remote host)
    static constexpr int kHttpBodyTooLarge = -2;   // the answer passed the request's MaxBodyBytes

    bool TransportOk() const { return TransportError == 0; }
    // The first header of that name, compared case-insensitively; empty when absent.
    QByteArray Header(const QByteArray &name) const;
};

class THttpClient
{
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // Sends one request and waits for the whole answer. Never throws for network faults: they come
    // back in TransportError/TransportErrorText with Status 0.
    THttpResponse Send(const THttpRequest &request);

    // Makes a running Send give up at once; the flag is cleared when the next Send starts.
    void RequestAbort();

    // Drops the connection handle and its connections; the next Send opens a fresh one.
    void Reset();

private:
    void *FHandle = nullptr;        // CURL*
    // The transfers' driver (CURLM*): a Send sleeps in it until its connection has something or a
    // time-out of the transfer falls due, and RequestAbort wakes it. Replaced only by Reset, on
    // the sending thread, under FMultiLock, which RequestAbort takes to wake it.
    void *FMulti = nullptr;
    std::mutex FMultiLock;
    // The kind of the last request, whose options the handle holds (Verb empty: none).
    struct TKind
    {
        QByteArray Verb;
        QString Proxy;
        qint64 MaxBody = 0;
        int ConnectTimeoutMs = 0, TimeoutMs = 0, StallTimeoutMs = 0;
        bool HasBody = false, Loopback = false, FollowRedirects = false, Tls12Only = false, AcceptCompressed = false;
        bool operator==(const TKind &) const = default;
    };
    TKind FKind;
    QString FLastHost;              // the last request's host and whether it is a loopback address
    bool FLastHostLoopback = false;
    std::atomic<bool> FAbort{false};
};

// Empty when the URL may be fetched; else the reason it may not (not http/https, no host, or plain
// http to a host that is not a loopback address).
QString HttpUrlRefusal(const QString &url);

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const QString &host);
