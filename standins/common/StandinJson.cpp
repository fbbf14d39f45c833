/*
 * Helpers between the HTTP library's requests and responses and Qt's JSON and string types. The
 * sending functions all end in sendJsonText(), which sets the status, body and content type
 * together. Request values come out as QString, and a body is parsed into an object or refused
 * with a reason. The quoting, time and gzip helpers stand apart and touch neither request nor
 * response.
 */
#include "StandinJson.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <httplib.h>
#include <zlib.h>

namespace standin {

void sendJsonText(httplib::Response &res, int status, const QByteArray &json)
{
    res.status = status;
    res.set_content(json.constData(), size_t(json.size()), kJsonType);
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void sendJson(httplib::Response &res, int status, const QJsonObject &body)
{
    sendJsonText(res, status, compactJson(body));
}

void sendJson(httplib::Response &res, int status, const QJsonArray &body)
{
    sendJsonText(res, status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void sendError(httplib::Response &res, int status, const QString &text)
{
    sendJson(res, status, QJsonObject{{QStringLiteral("error"), text}});
}

// A missing parameter and an empty one both give an empty string; hasParam() tells them apart.
QString param(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_param_value(name));
}

bool hasParam(const httplib::Request &req, const char *name)
{
    return req.has_param(name);
}

QString header(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_header_value(name));
}

// An empty body is a parse error, and valid JSON such as [1] is refused for not being an object.
// error may be null when the reason is not wanted.
std::optional<QJsonObject> parseObject(const std::string &body, QString *error)
{
    QJsonParseError parseError;
    // fromRawData() wraps the body without copying it, which works because parsing ends before
    // this function returns.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(body.data(), qsizetype(body.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("body is not JSON: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("body is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// Returns the text with its surrounding quotes, ready to be appended to hand-built JSON.
QByteArray jsonQuote(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += "0123456789abcdef"[c >> 4];
                out += "0123456789abcdef"[c & 15];
            } else if (c < 0x80) {
                out += char(c);
            } else {
                out += QString(ch).toUtf8();
            }
        }
    }
    out += '"';
    return out;
}

// UTC with milliseconds in a fixed-width layout, so comparing two texts also compares their times.
QString utcNowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// An empty result means failure: even empty input compresses to a gzip header and trailer.
QByteArray gzipCompress(const QByteArray &data)
{
    z_stream zs{};
    // windowBits 15 + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() gives the worst-case size, so a single deflate() call with Z_FINISH can
    // complete and no output loop is needed.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 32), Qt::Uninitialized);
    // zlib only reads from next_in; the cast is there because its field type is not const.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto written = qsizetype(zs.total_out);
    // Runs before the result is checked, so the compressor's memory is released on failure as
    // well.
    deflateEnd(&zs);
    // Anything but Z_STREAM_END means the stream is incomplete, so no partial data is returned.
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

} // namespace standin
