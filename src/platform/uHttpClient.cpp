#include "uHttpClient.h"

#include "platform/uCurlGlobal.h"

#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>

namespace {

struct TTransfer
{
    THttpResponse *Response = nullptr;
    std::atomic<bool> *Abort = nullptr;
    const THttpRequest *Request = nullptr;
    CURL *Curl = nullptr;
    qint64 MaxBody = kDefaultMaxHttpBodyBytes;
    qint64 Streamed = 0;
    bool TooLarge = false;
    qint64 Written = 0;
};

bool StreamsThisAnswer(const TTransfer &transfer)
{
    if (!transfer.Request->OnBody)
        return false;
    long status = 0;
    curl_easy_getinfo(transfer.Curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

// Room for the whole answer once its length is announced, and a little past it, so that the body
// is not moved as it grows and a reader that reads ahead of a text's end (simdjson) takes it as it
// is. A compressed answer announces its length on the wire: the room is a start, not a limit, and
// a body that outgrows it (or announced none) grows by doubling, always with that little room
// past its end.
constexpr qsizetype kBodyRoomAfter = 64;
constexpr long kReceiveBufferBytes = 256 * 1024;

void ReserveAnnouncedBody(const TTransfer &transfer)
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0
        && length <= transfer.MaxBody)
        transfer.Response->Body.reserve(qsizetype(length) + kBodyRoomAfter);
}

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<TTransfer *>(user);
    const size_t bytes = size * count;
    if (StreamsThisAnswer(*transfer)) {
        if (transfer->Streamed + qint64(bytes) > transfer->MaxBody) {
            transfer->TooLarge = true;
            return 0;
        }
        transfer->Streamed += qint64(bytes);
        return transfer->Request->OnBody(data, qint64(bytes)) ? bytes : 0;
    }
    // Decoded bytes: a small compressed answer may unpack to far more than it weighed on the wire.
    if (transfer->Written + qint64(bytes) > transfer->MaxBody) {
        transfer->TooLarge = true;
        return 0;   // libcurl ends the transfer with a write error
    }
    QByteArray &body = transfer->Response->Body;
    if (transfer->Written == 0)
        ReserveAnnouncedBody(*transfer);
    transfer->Written += qint64(bytes);
    const qsizetype needed = body.size() + qsizetype(bytes);
    if (body.capacity() - needed < kBodyRoomAfter)
        body.reserve(std::max(needed, std::min(2 * body.capacity(), qsizetype(transfer->MaxBody))) + kBodyRoomAfter);
    body.append(data, qsizetype(bytes));
    return bytes;
}

size_t WriteHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<TTransfer *>(user);
    const size_t bytes = size * count;
    const QByteArrayView line = QByteArrayView(data, qsizetype(bytes)).trimmed();
    // A status line starts a new header block (after a redirect or a 100 Continue): keep only the last.
    if (line.startsWith("HTTP/")) {
        transfer->Response->Headers.clear();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        transfer->Response->Headers.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    return bytes;
}

int Progress(void *user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *transfer = static_cast<TTransfer *>(user);
    if (transfer->Request->OnProgress)
        transfer->Request->OnProgress(qint64(total), qint64(received));
    // Bytes as they came over the wire, before any decoding.
    if (qint64(received) > transfer->MaxBody) {
        transfer->TooLarge = true;
        return 1;
    }
    return transfer->Abort->load() ? 1 : 0;
}

struct TCurlList
{
    curl_slist *List = nullptr;
    ~TCurlList() { curl_slist_free_all(List); }
    bool Append(const QByteArray &line)
    {
        curl_slist *next = curl_slist_append(List, line.constData());
        if (!next)
            return false;
        List = next;
        return true;
    }
};

bool HasHeaderNamed(const QList<THttpHeader> &headers, const QByteArray &name)
{
    for (const THttpHeader &h : headers)
        if (h.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool VerbSendsBody(const QByteArray &verb)
{
    return verb == "POST" || verb == "PUT" || verb == "PATCH";
}

// The options of a kind of request (all but its address, verb, body, headers and the transfer's
// own pointers), on a handle just reset.
void SetKindOptions(CURL *curl, const THttpRequest &request, bool loopback, qint64 maxBody)
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.FollowRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Never onward to plain http: a loopback server could otherwise send us to any host in clear.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    if (request.Tls12Only)
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    const QByteArray proxy = request.Proxy.toUtf8();
    if (!proxy.isEmpty())
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
    if (request.ConnectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.ConnectTimeoutMs));
    if (request.TimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.TimeoutMs));
    if (request.StallTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, request.StallTimeoutMs / 1000)));
    }
    // Refused at once when the answer announces a larger length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBody));
    if (request.AcceptCompressed)
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // Answers of many megabytes (a server table's rows) come in pieces of this size: at libcurl's
    // 16 KiB a 20 MB body takes over a thousand reads and appends.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
}

// The longest sleep between two looks at a transfer with no time-out of its own due (libcurl's own
// perform looks every second, which is what an idle long poll would otherwise cost).
constexpr int kLongestSleepMs = 60000;

// One transfer driven to its end on the client's multi handle: the thread sleeps until the
// connection has something, one of the transfer's own time-outs falls due, or RequestAbort wakes
// it. Without a multi handle, libcurl's own perform.
CURLcode Perform(CURLM *multi, CURL *curl, const std::atomic<bool> &abort)
{
    if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK)
        return curl_easy_perform(curl);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0)
            break;
        if (abort.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            done = true;
            break;
        }
        long dueMs = -1;
        curl_multi_timeout(multi, &dueMs);
        const int sleepMs = dueMs < 0 ? kLongestSleepMs : int(std::min<long>(dueMs, kLongestSleepMs));
        if (sleepMs > 0)
            curl_multi_poll(multi, nullptr, 0, sleepMs, nullptr);
    }
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left))
        if (!done && message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;
    curl_multi_remove_handle(multi, curl);
    return result;
}

THttpResponse Failure(int code, const QString &text)
{
    THttpResponse response;
    response.TransportError = code;
    response.TransportErrorText = text;
    return response;
}

} // namespace

QByteArray THttpResponse::Header(const QByteArray &name) const
{
    for (const THttpHeader &h : Headers)
        if (h.Name.compare(name, Qt::CaseInsensitive) == 0)
            return h.Value;
    return {};
}

bool IsLoopbackHost(const QString &host)
{
    QString h = host.trimmed();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(h))
        return false;
    return address.isLoopback();
}

namespace {

struct TUrlCheck
{
    QString Refusal;    // empty when the URL may be fetched
    QString Host;
    bool Loopback = false;
};

// One parse of the URL for both the refusal and the loopback test; *lastHost and *lastLoopback, when
// given, keep the last host's answer, so a client posting to one host tests its address once.
TUrlCheck CheckUrl(const QString &url, QString *lastHost = nullptr, bool *lastLoopback = nullptr)
{
    TUrlCheck check;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        check.Refusal = QStringLiteral("The address \"%1\" is not a valid web address.").arg(url);
        return check;
    }
    check.Host = parsed.host();
    if (lastHost && *lastHost == check.Host) {
        check.Loopback = *lastLoopback;
    } else {
        check.Loopback = IsLoopbackHost(check.Host);
        if (lastHost) {
            *lastHost = check.Host;
            *lastLoopback = check.Loopback;
        }
    }
    const QString scheme = parsed.scheme();
    if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return check;
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        check.Refusal = QStringLiteral("The address \"%1\" does not use http or https.").arg(url);
    else if (!check.Loopback)
        check.Refusal = QStringLiteral("Plain http is allowed only to this computer; \"%1\" must use https.").arg(check.Host);
    return check;
}

} // namespace

QString HttpUrlRefusal(const QString &url)
{
    return CheckUrl(url).Refusal;
}

THttpClient::THttpClient()
{
    CurlGlobalInitOnce();
    FMulti = curl_multi_init();
}

THttpClient::~THttpClient()
{
    if (FHandle)
        curl_easy_cleanup(static_cast<CURL *>(FHandle));
    const std::lock_guard<std::mutex> guard(FMultiLock);
    if (FMulti)
        curl_multi_cleanup(static_cast<CURLM *>(FMulti));
}

void THttpClient::RequestAbort()
{
    FAbort.store(true);
    const std::lock_guard<std::mutex> guard(FMultiLock);
    if (FMulti)
        curl_multi_wakeup(static_cast<CURLM *>(FMulti));
}

void THttpClient::Reset()
{
    if (FHandle)
        curl_easy_cleanup(static_cast<CURL *>(FHandle));
    {
        // Its connections go with it.
        const std::lock_guard<std::mutex> guard(FMultiLock);
        if (FMulti)
            curl_multi_cleanup(static_cast<CURLM *>(FMulti));
        FMulti = curl_multi_init();
    }
    FHandle = nullptr;
    FKind = {};
}

THttpResponse THttpClient::Send(const THttpRequest &request)
{
    FAbort.store(false);
    const TUrlCheck check = CheckUrl(request.Url, &FLastHost, &FLastHostLoopback);
    if (!check.Refusal.isEmpty())
        return Failure(THttpResponse::kHttpRefused, check.Refusal);

    if (!FHandle)
        FHandle = curl_easy_init();
    CURL *curl = static_cast<CURL *>(FHandle);
    if (!curl)
        return Failure(CURLE_FAILED_INIT, QStringLiteral("The network library could not start."));

    THttpResponse response;
    TTransfer transfer{&response, &FAbort, &request, curl};
    transfer.MaxBody = request.MaxBodyBytes > 0 ? request.MaxBodyBytes : kDefaultMaxHttpBodyBytes;
    const QByteArray url = request.Url.toUtf8();
    const QByteArray verb = request.Verb.toUpper();
    const bool loopback = check.Loopback;

    // The handle keeps its options from call to call: a request of the same kind as the last one
    // (the same verb, limits, proxy and redirects) sets only its address, body and headers, and any
    // other starts from a handle reset to the library's defaults.
    const TKind kind{verb,
                     request.Proxy,
                     transfer.MaxBody,
                     request.ConnectTimeoutMs,
                     request.TimeoutMs,
                     request.StallTimeoutMs,
                     !request.Body.isEmpty(),
                     loopback,
                     request.FollowRedirects,
                     request.Tls12Only,
                     request.AcceptCompressed};
    if (!(kind == FKind)) {
        curl_easy_reset(curl);
        SetKindOptions(curl, request, loopback, transfer.MaxBody);
        FKind = kind;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // The verb's options on every call: the body's pointer is this request's, and taking it back
    // after the exchange turns the handle's method to POST.
    bool postFields = false;
    if (verb == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (verb == "GET" && request.Body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (!request.Body.isEmpty() || VerbSendsBody(verb)) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
            postFields = true;
        }
        if (verb != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.constData());
    }
    TCurlList headers;
    bool listOk = true;
    for (const THttpHeader &h : request.Headers) {
        // libcurl drops "Name:" (that removes its own header); "Name;" sends it with an empty value.
        listOk = listOk && headers.Append(h.Value.isEmpty() ? h.Name + ';' : h.Name + ": " + h.Value);
    }
    // Only the headers the caller asked for: no form content type and no 100-continue round trip.
    if (!HasHeaderNamed(request.Headers, "Content-Type"))
        listOk = listOk && headers.Append("Content-Type:");
    if (!HasHeaderNamed(request.Headers, "Expect"))
        listOk = listOk && headers.Append("Expect:");
    if (!listOk)
        return Failure(CURLE_OUT_OF_MEMORY, QStringLiteral("Out of memory while preparing a request."));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.List);

    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = Perform(static_cast<CURLM *>(FMulti), curl, FAbort);
    // The options point at our locals; forget them before they go.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (postFields)
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        return Failure(THttpResponse::kHttpBodyTooLarge,
                       QStringLiteral("The answer from %1 is larger than the %2 bytes this request accepts.")
                           .arg(check.Host)
                           .arg(transfer.MaxBody));
    }
    if (code != CURLE_OK) {
        QString text = QString::fromUtf8(errorBuffer).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(code));
        if (code == CURLE_ABORTED_BY_CALLBACK)
            text = QStringLiteral("The request was cancelled.");
        return Failure(int(code), text);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.Status = int(status);
    return response;
}
