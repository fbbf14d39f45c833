#pragma once

// The bare-request floor of a posting benchmark: the requests a send made, read back from the
// stand-in's request log, sent again with bare libcurl on one connection, in their order, nothing
// computed between them. What the program spends beyond that is its client side.
#include "platform/uHttpClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

struct TLoggedRequest
{
    QByteArray Method;
    QByteArray Path;
    QByteArray Query;   // without the '?'
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
};

// The stand-in's logged requests after the id since, without its test controls and the headers the
// transport sets for itself.
inline QList<TLoggedRequest> LoggedRequestsSince(const QString &baseUrl, qint64 since)
{
    THttpClient http;
    THttpRequest r;
    r.Url = baseUrl + QStringLiteral("/__test/requests?since=%1").arg(since);
    QList<TLoggedRequest> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(http.Send(r).Body).array()) {
        const QJsonObject row = v.toObject();
        const QString path = row.value(QStringLiteral("path")).toString();
        if (path.startsWith(QStringLiteral("/__test/")))
            continue;
        if (row.value(QStringLiteral("body_truncated")).toBool())
            qWarning("bare replay: the log cut the body of %s", qPrintable(path));
        TLoggedRequest req{row.value(QStringLiteral("method")).toString().toUtf8(), path.toUtf8(),
                           row.value(QStringLiteral("query")).toString().toUtf8(), {},
                           row.value(QStringLiteral("body")).toString().toUtf8()};
        const QJsonObject headers = row.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            const QByteArray name = it.key().toUtf8();
            const QByteArray lower = name.toLower();
            if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "accept-encoding"
                || lower == "user-agent" || lower == "expect" || lower.startsWith("remote_") || lower.startsWith("local_"))
                continue;
            req.Headers.append({name, it.value().toString().toUtf8()});
        }
        out.append(std::move(req));
    }
    return out;
}

// The id of the stand-in's last logged request (0 when none).
inline qint64 LastLoggedRequestId(const QString &baseUrl)
{
    THttpClient http;
    THttpRequest r;
    r.Url = baseUrl + QStringLiteral("/__test/requests");
    const QJsonArray rows = QJsonDocument::fromJson(http.Send(r).Body).array();
    return rows.isEmpty() ? 0 : qint64(rows.last().toObject().value(QStringLiteral("id")).toDouble());
}

// One libcurl easy handle kept for every request (one connection, as the program keeps one).
class TBareCurl
{
public:
    TBareCurl() : FCurl(curl_easy_init())
    {
        curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &TBareCurl::Keep);
        curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &FAnswer);
        curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
    }
    ~TBareCurl() { curl_easy_cleanup(FCurl); }
    TBareCurl(const TBareCurl &) = delete;
    TBareCurl &operator=(const TBareCurl &) = delete;

    // The status (0: no answer); the answer's body in Answer().
    long Send(const QByteArray &method, const QByteArray &url, const QList<QPair<QByteArray, QByteArray>> &headers,
              const QByteArray &body)
    {
        FAnswer.clear();
        curl_slist *list = curl_slist_append(nullptr, "Expect:");
        for (const auto &[name, value] : headers)
            list = curl_slist_append(list, (name + ": " + value).constData());
        curl_easy_setopt(FCurl, CURLOPT_URL, url.constData());
        curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(FCurl, CURLOPT_HTTPGET, 1L);
        if (method == "POST" || method == "PUT") {
            curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        }
        if (method != "GET" && method != "POST")
            curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, method.constData());
        long status = 0;
        if (curl_easy_perform(FCurl) == CURLE_OK)
            curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        return status;
    }
    const std::string &Answer() const { return FAnswer; }

private:
    static size_t Keep(char *data, size_t size, size_t count, void *answer)
    {
        static_cast<std::string *>(answer)->append(data, size * count);
        return size * count;
    }
    CURL *FCurl;
    std::string FAnswer;
};

// The plainest durable append of one line, as a send marks each line QuickBooks took: open, write,
// fdatasync, close.
inline bool AppendLineDurable(const QByteArray &path, const QByteArray &line)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

// Sends the requests again against baseUrl; adjust may change each one first (a fresh request id, a
// session ticket of the replay's own). The wall time in ms of the sends alone; *failed counts the
// answers that were not 2xx.
// afterEach, when set, runs after each answer (a mark on disk) inside the time.
inline double ReplayBare(const QString &baseUrl, QList<TLoggedRequest> requests,
                         const std::function<void(TLoggedRequest &)> &adjust = {}, int *failed = nullptr,
                         const std::function<void(const TLoggedRequest &)> &afterEach = {})
{
    if (adjust) {
        for (TLoggedRequest &r : requests)
            adjust(r);
    }
    const QByteArray base = baseUrl.toUtf8();
    QList<QByteArray> urls;
    for (const TLoggedRequest &r : std::as_const(requests))
        urls.append(base + r.Path + (r.Query.isEmpty() ? QByteArray() : '?' + r.Query));
    TBareCurl curl;
    int bad = 0;
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const long status = curl.Send(requests[i].Method, urls[i], requests[i].Headers, requests[i].Body);
        bad += status < 200 || status > 299;
        if (afterEach)
            afterEach(requests[i]);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (failed)
        *failed = bad;
    return ms;
}

// The median of a few values (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median of the per-pair ratios as name, their least and largest as name_min and name_max.
inline void RatioCounters(benchmark::State &state, const char *name, const std::vector<double> &ratios)
{
    const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
    state.counters[name] = Median(ratios);
    state.counters[std::string(name) + "_min"] = ratios.empty() ? 0 : *least;
    state.counters[std::string(name) + "_max"] = ratios.empty() ? 0 : *most;
}
