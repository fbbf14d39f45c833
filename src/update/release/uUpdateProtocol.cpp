/*
 * Asks the update server for the newest release, streams a release file to disk, posts reports
 * back, and turns failures into sentences a user can read. Both directions build their requests
 * through one helper from the caller's TUpdateConnection, which is also the shared state: a
 * refused key or a TLS failure seen by one call changes what later calls on the same connection
 * do. The check normally comes first, since its answer supplies the file name for the download.
 * The version, proxy and text functions in between keep no state and can be called in any order.
 */
#include "uUpdateProtocol.h"

#include "platform/uClock.h"
#include "platform/uJsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <QFile>
#include <QFileInfo>

namespace {

// Connect and answer limits are added to form one total limit: 45 s for a check attempt, 23 s for
// a report. With the pause, a check that fails twice can therefore block its thread for about 94
// s.
constexpr int kCheckConnectMs = 15000;
constexpr int kCheckAnswerMs = 30000;
constexpr int kReportConnectMs = 8000;
constexpr int kReportAnswerMs = 15000;
// The retry message in FetchRelease spells out "4 seconds" as fixed text, so the two must be
// changed together.
constexpr qint64 kRetryPauseMs = 4000;

qint64 VersionPart(const QStringList &parts, qsizetype i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const qint64 value = parts.at(i).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// A number, null or missing member gives an empty string, so callers can't tell a wrong type from
// an absent member.
QString TextMember(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString().trimmed() : QString();
}

QString HostOf(const QString &baseUrl)
{
    const qsizetype scheme = baseUrl.indexOf(QLatin1String("://"));
    return scheme < 0 ? baseUrl : baseUrl.mid(scheme + 3);
}

// Fallback for transport errors whose code is not in FailureReasonOf's list: the message text is
// searched in any letter case.
bool TextMentionsTls(const QString &text)
{
    for (const char *word : {"certificate", "secure channel", "ssl", "tls"})
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// Copies the connection's proxy and TLS setting as they are now. A request built before Tls12Only
// is turned on doesn't pick it up, so build a new one for each attempt.
THttpRequest UpdateRequest(const TUpdateConnection &connection, const QString &url)
{
    THttpRequest request;
    request.Url = url;
    if (connection.KeyHeaderOnly)
        request.Headers = {{"X-Api-Key", connection.ApiKey.toUtf8()}};
    else
        request.Headers = {{"User-Agent", "Tavrel-Update/" + connection.OwnVersion.toUtf8()},
                       {"X-Api-Key", connection.ApiKey.toUtf8()},
                       {"X-App-Version", connection.OwnVersion.toUtf8()}};
    request.Proxy = connection.Proxy.Text();
    request.Tls12Only = connection.Tls12Only;
    return request;
}

void Say(const TUpdateConnection &connection, const QString &line)
{
    if (connection.Say)
        connection.Say(line);
}

// Sends once and drops the result, except that 401 or 403 sets KeyRefused, which makes every later
// post on this connection return before any network use. FetchRelease sets the same flag.
void PostJson(TUpdateConnection &connection, const QString &path, const QByteArray &body)
{
    if (connection.ApiKey.isEmpty() || connection.KeyRefused)
        return;
    THttpRequest request = UpdateRequest(connection, connection.BaseUrl + path);
    request.Verb = "POST";
    request.Headers.append(THttpHeader{"Content-Type", "application/json; charset=utf-8"});
    request.Body = body;
    request.ConnectTimeoutMs = kReportConnectMs;
    request.TimeoutMs = kReportConnectMs + kReportAnswerMs;
    THttpClient client;
    const THttpResponse response = client.Send(request);
    if (response.Status == 401 || response.Status == 403)
        connection.KeyRefused = true;
}

} // namespace

// Parts are compared as numbers, not text: "1.2.10" against "1.2.9" differs at the third part, 10
// - 9, and gives 1. A fifth part is ignored here, though SameUpdateVersion looks at it.
int CompareUpdateVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < 4; ++i) {
        const qint64 difference = VersionPart(pa, i) - VersionPart(pb, i);
        // The difference is 64-bit and is clamped before narrowing, so a gap of 5000000000 returns
        // INT_MAX and keeps its sign instead of wrapping.
        if (difference != 0)
            return difference > 0 ? int(std::min<qint64>(difference, INT_MAX)) : int(std::max<qint64>(difference, -INT_MAX));
    }
    return 0;
}

bool SameUpdateVersion(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i)
        if (VersionPart(pa, i) != VersionPart(pb, i))
            return false;
    return true;
}

// A number such as 1, null and a missing member all count as false.
bool ReadUpdateFlag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    return value.isString() && value.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The answer is reset first, so a body that can't be read leaves defaults and nothing from an
// earlier call. Missing members don't fail the read; they stay empty or false.
bool ReadReleaseAnswer(const QByteArray &body, const QString &current, TReleaseAnswer &answer)
{
    answer = {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    answer.Release.Available = ReadUpdateFlag(object.value(QLatin1String("update")));
    // Taken before the version test below, which may clear Available; Offered keeps what the
    // server said.
    answer.Offered = answer.Release.Available;
    answer.Release.Version = TextMember(object, "version");
    answer.Release.DownloadFile = TextMember(object, "download_file");
    answer.Release.Sha256 = TextMember(object, "sha256").toLower();
    answer.Mandatory = ReadUpdateFlag(object.value(QLatin1String("mandatory")));
    const QJsonValue notes = object.value(QLatin1String("whats_new"));
    // Unlike the other text members, the notes are not trimmed, so their line breaks and
    // indentation survive.
    answer.WhatsNew = notes.isString() ? notes.toString() : QString();
    answer.Signature = TextMember(object, "signature");
    if (answer.Release.Available && CompareUpdateVersions(answer.Release.Version, current) < 1)
        answer.Release.Available = false;
    return true;
}

// Trimming comes before the cut, so outer blanks don't use up the limit. The dots come on top of
// it: with n = 80 a long text gives 83 characters. A CR LF pair becomes two blanks.
QString OneLineCut(const QString &text, int n)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    line = line.trimmed();
    if (line.size() > n)
        line = line.left(n) + QStringLiteral("...");
    return line;
}

// An "error" member wins even when it can't be shown as text, such as an object; the detail is
// then empty and only "HTTP 500" remains. An empty body gives the same short form.
QString UpdateHttpErrorText(int status, const QByteArray &body)
{
    QString detail;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject() && document.object().contains(QLatin1String("error")))
        detail = document.object().value(QLatin1String("error")).toVariant().toString();
    else
        detail = OneLineCut(QString::fromUtf8(body), 120);
    const QString text = QStringLiteral("HTTP %1").arg(status);
    return detail.isEmpty() ? text : text + QStringLiteral(", ") + detail;
}

// Sorts libcurl's codes into the few causes a user can act on. The Tls result does more than pick
// a text: FetchRelease and DownloadReleaseTo switch the connection to TLS 1.2 on it, so adding a
// code to that group also changes how later requests are sent.
TFailureReason FailureReasonOf(int transportError, const QString &transportText)
{
    switch (transportError) {
    case CURLE_OPERATION_TIMEDOUT:
        return TFailureReason::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TFailureReason::UnknownName;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return TFailureReason::Refused;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return TFailureReason::CutOff;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TFailureReason::Tls;
    default:
        return TextMentionsTls(transportText) ? TFailureReason::Tls : TFailureReason::Other;
    }
}

QString FailureReasonText(TFailureReason reason, const QString &host)
{
    switch (reason) {
    case TFailureReason::TimedOut:
        return QStringLiteral("the Tavrel server did not answer in time");
    case TFailureReason::UnknownName:
        return QStringLiteral("the name %1 could not be found (no internet, or DNS is not answering)").arg(host);
    case TFailureReason::Refused:
        return QStringLiteral("no connection could be made to %1 (no internet, a firewall or proxy blocks it, or "
                              "the server is down)")
            .arg(host);
    case TFailureReason::CutOff:
        return QStringLiteral("the answer from the Tavrel server was cut off");
    case TFailureReason::Tls:
        return QStringLiteral("a secure (HTTPS) connection to %1 could not be made. Check the computer's date and "
                              "time, that its trusted certificates are up to date, and any antivirus or proxy that "
                              "inspects HTTPS")
            .arg(host);
    case TFailureReason::Other:
        return QStringLiteral("the Tavrel server could not be reached");
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new reason is left out.
    return QStringLiteral("the Tavrel server could not be reached");
}

QString ConnectionFailureText(const QString &what, const QString &baseUrl, const THttpResponse &response,
                              const QString &proxy)
{
    QString reason = FailureReasonText(FailureReasonOf(response.TransportError, response.TransportErrorText),
                                       HostOf(baseUrl));
    if (!proxy.isEmpty())
        reason += QStringLiteral(", through the proxy ") + proxy;
    return what + QStringLiteral(": ") + reason + QStringLiteral(" (") + OneLineCut(response.TransportErrorText, 160) +
           QLatin1Char(')');
}

// Traced: "http=a:80;https=b:3128" picks the second entry, drops "https=" and gives host b, port
// 3128. "http=a:8080" has no https entry, so the first is taken and cut after "=". An empty list
// gives a proxy that is not set.
TUpdateProxy ChooseUpdateProxy(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    const QStringList entries = list.trimmed().split(separators, Qt::SkipEmptyParts);
    QString choice;
    for (const QString &entry : entries)
        if (entry.startsWith(QLatin1String("https="), Qt::CaseInsensitive)) {
            choice = entry.mid(6);
            break;
        }
    if (choice.isEmpty() && !entries.isEmpty())
        choice = entries.first();
    const qsizetype scheme = choice.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        choice = choice.mid(scheme + 3);
    else if (choice.contains(QLatin1Char('=')))
        choice = choice.mid(choice.indexOf(QLatin1Char('=')) + 1);
    const qsizetype slash = choice.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        choice.truncate(slash);
    TUpdateProxy proxy;
    if (choice.isEmpty())
        return proxy;
    const qsizetype colon = choice.lastIndexOf(QLatin1Char(':'));
    proxy.Host = colon < 0 ? choice : choice.left(colon);
    bool ok = false;
    const int port = colon < 0 ? 0 : choice.mid(colon + 1).toInt(&ok);
    // A port that is missing, not a number, zero or negative becomes 80.
    proxy.Port = ok && port > 0 ? port : 80;
    return proxy;
}

QString TrimmedBaseUrl(const QString &base)
{
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

// A refused key ends the check at once; any other status but 200, and any transport failure, gets
// a second try. *error is written on the first failure and not cleared, so it may hold text even
// when the second try succeeds: go by the return value.
bool FetchRelease(TUpdateConnection &connection, const QString &current, TReleaseAnswer &answer, QString *error)
{
    answer = {};
    // The version is percent-encoded so that a character such as "&" or a blank can't break the
    // query.
    const QString url = connection.BaseUrl + QStringLiteral("/v1/update/check?current=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(current)) + QStringLiteral("&channel=stable");
    THttpResponse response;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (connection.Step)
            connection.Step(QStringLiteral("asking the Tavrel server for the newest version"));
        Say(connection, QStringLiteral("Asking the Tavrel server for the newest version (%1)%2")
                            .arg(connection.BaseUrl, attempt == 2 ? QStringLiteral(", second try") : QString()));
        // Built anew inside the loop, so the second try uses TLS 1.2 when the first one failed on
        // TLS.
        THttpRequest request = UpdateRequest(connection, url);
        request.ConnectTimeoutMs = kCheckConnectMs;
        request.TimeoutMs = kCheckConnectMs + kCheckAnswerMs;
        THttpClient client;
        response = client.Send(request);
        if (response.Status == 401 || response.Status == 403) {
            *error = QStringLiteral("the Tavrel server did not accept the firm key in %1 (%2)")
                         .arg(connection.KeyFile, UpdateHttpErrorText(response.Status, response.Body));
            connection.KeyRefused = true;
            return false;
        }
        if (response.Status == 200)
            break;
        if (response.TransportOk()) {
            *error = QStringLiteral("the Tavrel update service answered ") +
                     UpdateHttpErrorText(response.Status, response.Body);
        } else {
            *error = ConnectionFailureText(QStringLiteral("could not reach the Tavrel update service at ") +
                                               connection.BaseUrl,
                                           connection.BaseUrl, response, connection.Proxy.Text());
            if (FailureReasonOf(response.TransportError, response.TransportErrorText) == TFailureReason::Tls)
                connection.Tls12Only = true;
        }
        if (attempt == 2)
            return false;
        Say(connection, QStringLiteral("No answer (%1); trying again in 4 seconds%2")
                            .arg(*error, connection.Tls12Only ? QStringLiteral(", with TLS 1.2") : QString()));
        TClock::SleepMs(kRetryPauseMs);
    }
    // A 200 whose body is not a JSON object fails without another try, as the loop has already
    // ended.
    if (!ReadReleaseAnswer(response.Body, current, answer)) {
        *error = QStringLiteral("the Tavrel update service sent an answer that is not JSON (%1)")
                     .arg(OneLineCut(QString::fromUtf8(response.Body), 80));
        return false;
    }
    return true;
}

// A file that can't be opened returns before any request is sent. Otherwise all outcomes are
// recorded side by side, and several can be set at once; DownloadReleaseFile ranks them.
TDownloadAnswer DownloadReleaseTo(TUpdateConnection &connection, const QString &downloadFile, const QString &path,
                                  const std::function<void(qint64, qint64)> &progress, std::atomic<bool> *abort)
{
    TDownloadAnswer answer;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        answer.WriteFailed = true;
        answer.WriteMessage = file.errorString();
        return answer;
    }
    // Narrowed to the owner before the first byte is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    THttpRequest request = UpdateRequest(connection, connection.BaseUrl + QStringLiteral("/download/") + downloadFile);
    request.ConnectTimeoutMs = connection.DownloadConnectMs;
    // Silence is limited here rather than total time, so a large file on a slow line can go on
    // while bytes arrive.
    request.StallTimeoutMs = connection.DownloadAnswerMs;
    // With a compressed transfer Content-Length would count the encoded bytes, and comparing it
    // with the file's size would fail for a complete download.
    request.AcceptCompressed = false;
    request.OnBody = [&](const char *data, qint64 size) {
        if (abort && abort->load())
            return false;
        // A short write, as on a full disk, ends the transfer; its message is kept at once, before
        // later file calls can change it.
        if (file.write(data, size) != size) {
            answer.WriteFailed = true;
            answer.WriteMessage = file.errorString();
            return false;
        }
        return true;
    };
    // Declared before the progress callback, which captures it by reference to ask for the abort.
    THttpClient client;
    // The progress comes about once a second, also while nothing arrives: an abort is seen there too.
    request.OnProgress = [&](qint64 total, qint64 received) {
        if (progress)
            progress(total, received);
        if (abort && abort->load())
            client.RequestAbort();
    };
    answer.Response = client.Send(request);
    // Read after the transfer, so an abort set just as the last byte arrived still counts as
    // aborted.
    answer.Aborted = abort && abort->load();
    // Buffered bytes may fail to reach the disk only now. An earlier write error keeps its own
    // message.
    if (!file.flush() && !answer.WriteFailed) {
        answer.WriteFailed = true;
        answer.WriteMessage = file.errorString();
    }
    file.close();
    // Measured after the close, when nothing is left in the buffer.
    answer.Received = QFileInfo(path).size();
    // If the header occurs more than once, the last one counts. A value that isn't a number gives
    // 0, which DownloadReleaseFile treats like no announced length.
    for (const THttpHeader &header : answer.Response.Headers)
        if (header.Name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            answer.ContentLength = header.Value.trimmed().toLongLong();
    if (!answer.Response.TransportOk() &&
        FailureReasonOf(answer.Response.TransportError, answer.Response.TransportErrorText) == TFailureReason::Tls)
        connection.Tls12Only = true;
    return answer;
}

// The order of the tests matters: an abort or a failed write also cuts the transfer short, so both
// are tested before the transport result, or the user would be told of a connection problem.
// *error is left alone on success.
bool DownloadReleaseFile(TUpdateConnection &connection, const QString &downloadFile, const QString &path,
                         const std::function<void(qint64, qint64)> &progress, std::atomic<bool> *abort,
                         QString *error)
{
    const TDownloadAnswer answer = DownloadReleaseTo(connection, downloadFile, path, progress, abort);
    if (answer.Aborted) {
        *error = QStringLiteral("the download of %1 was stopped").arg(downloadFile);
        return false;
    }
    if (answer.WriteFailed) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, answer.WriteMessage);
        return false;
    }
    if (!answer.Response.TransportOk()) {
        *error = ConnectionFailureText(QStringLiteral("the download of %1 failed").arg(downloadFile),
                                       connection.BaseUrl, answer.Response, connection.Proxy.Text());
        return false;
    }
    if (answer.Response.Status != 200) {
        *error = QStringLiteral("server returned HTTP %1 for the download").arg(answer.Response.Status);
        return false;
    }
    // With 1000 bytes announced and 900 in the file the download fails; with no length announced
    // (-1) the size isn't checked here.
    if (answer.ContentLength > 0 && answer.Received != answer.ContentLength) {
        *error = QStringLiteral("the download of %1 stopped early (%2 of %3 bytes arrived)")
                     .arg(downloadFile)
                     .arg(answer.Received)
                     .arg(answer.ContentLength);
        return false;
    }
    return true;
}

// Built with QJsonObject, which escapes the values and sorts the members by name; the order
// written here is not the order sent.
void PostUpdateReport(TUpdateConnection &connection, const QString &from, const QString &to, const QString &user,
                      const QString &workstation, const QString &machine)
{
    PostJson(connection, QStringLiteral("/v1/update/report"),
             QJsonDocument(QJsonObject{{"from", from}, {"to", to}, {"user", user}, {"workstation", workstation},
                                       {"machine", machine}})
                 .toJson(QJsonDocument::Compact));
}

// Put together by hand because QJsonObject would sort the members. The literals hold no quotes
// around the values, so each value has to pass through JsonQuote.
void PostUpdateLogRow(TUpdateConnection &connection, const QString &level, const QString &message,
                      const QString &details, const QString &machine, const QString &user)
{
    // The server log's row, its members in the order every row of the program has them.
    const QString row = QStringLiteral("{\"app\":\"TAVREL\",\"version\":") + JsonQuote(connection.OwnVersion)
                        + QStringLiteral(",\"level\":") + JsonQuote(level)
                        + QStringLiteral(",\"category\":\"UPDATE\",\"msg\":") + JsonQuote(message)
                        + QStringLiteral(",\"details\":") + JsonQuote(details)
                        + QStringLiteral(",\"machine\":") + JsonQuote(machine)
                        + QStringLiteral(",\"username\":") + JsonQuote(user) + QLatin1Char('}');
    PostJson(connection, QStringLiteral("/v1/log"), row.toUtf8());
}
