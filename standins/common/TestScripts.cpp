/*
 * Turns the JSON of the test controls into queued answers, hands them out one per matching
 * request, and writes them into the response. TestScripts::add checks a script and queues it; the
 * server's pre-routing step calls take, which gives back a copy, so the answer is used without the
 * lock. That copy then goes one of two ways: apply writes a complete answer in place of the
 * handler's, while touch changes what the real handler wrote, when there is no status or
 * carried_out is set. Worker threads share the entry list, guarded by one mutex.
 */
#include "TestScripts.h"

#include "StandinJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <httplib.h>

namespace standin {

namespace {

// Lets 3 and "3" both give "3". Any other kind gives a null string, which apply and touch take as
// no Retry-After at all.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return {};
}

} // namespace

bool ScriptedAnswer::fromJson(const QJsonObject &object, ScriptedAnswer *out, QString *error)
{
    ScriptedAnswer a;
    if (object.contains(QLatin1String("status"))) {
        const QJsonValue status = object.value(QLatin1String("status"));
        // toInt gives 0 for a number that is not whole, so 200.5 is refused by the lower bound. An
        // explicit 0 is refused too: only leaving status out selects the real handler.
        if (!status.isDouble() || status.toInt() < 100 || status.toInt() > 599) {
            *error = QStringLiteral("status must be a number from 100 to 599");
            return false;
        }
        a.status = status.toInt();
    }
    if (object.contains(QLatin1String("retry_after")))
        a.retryAfter = valueText(object.value(QLatin1String("retry_after")));
    a.delayMs = qMax(0, object.value(QLatin1String("delay_ms")).toInt());
    a.gzip = object.value(QLatin1String("gzip")).toBool();
    const QJsonValue body = object.value(QLatin1String("body"));
    // body_base64 wins over body, whose type is then not checked.
    if (object.contains(QLatin1String("body_base64")))
        a.body = QByteArray::fromBase64(object.value(QLatin1String("body_base64")).toString().toLatin1());
    else if (body.isString())
        a.body = body.toString().toUtf8();
    else if (body.isObject())
        a.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        a.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else if (!body.isUndefined() && !body.isNull()) {
        *error = QStringLiteral("body must be a text, an object or an array");
        return false;
    }
    a.carriedOut = object.value(QLatin1String("carried_out")).toBool();
    a.contentType = object.value(QLatin1String("content_type")).toString(QString::fromLatin1(kJsonType)).toUtf8();
    const QJsonObject headers = object.value(QLatin1String("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        a.headers.append({it.key().toUtf8(), valueText(it.value()).toUtf8()});
    *out = a;
    // Written only on success, so a refused object leaves the caller's answer as it was.
    return true;
}

void ScriptedAnswer::apply(httplib::Response &res) const
{
    res.status = status;
    QByteArray bytes = body;
    if (gzip) {
        bytes = gzipCompress(bytes);
        res.set_header("Content-Encoding", "gzip");
    }
    // The content type carries a parameter, so the server never compresses the body again.
    res.set_content(bytes.constData(), size_t(bytes.size()), contentType.constData());
    if (!retryAfter.isNull())
        res.set_header("Retry-After", retryAfter.toStdString());
    for (const auto &[name, value] : headers)
        res.set_header(name.toStdString(), value.toStdString());
}

void ScriptedAnswer::touch(httplib::Response &res) const
{
    // Without a status, carried_out changes nothing: the handler's own status and body stay, and
    // the scripted body is not used.
    if (carriedOut && status != 0) {
        // The request was carried out; what goes back is the scripted answer.
        res.headers.erase("Content-Length");
        // set_header adds a field beside one of the same name, so the handler's values are removed
        // first.
        res.headers.erase("Content-Type");
        res.status = status;
        res.set_content(body.constData(), size_t(body.size()), contentType.constData());
        // Answers with 204 or 304 have no body, so no length is announced for them.
        if (status != 204 && status != 304)
            res.set_header("Content-Length", std::to_string(res.body.size()));
    }
    // Runs after the replacement above, so a carried-out scripted body is compressed too. A body
    // that already has an encoding is left alone rather than packed twice.
    if (gzip && !res.has_header("Content-Encoding")) {
        const QByteArray packed =
            gzipCompress(QByteArray::fromRawData(res.body.data(), qsizetype(res.body.size())));
        res.body.assign(packed.constData(), size_t(packed.size()));
        res.headers.erase("Content-Length");   // the handler's length is the plain body's
        res.set_header("Content-Length", std::to_string(res.body.size()));
        res.set_header("Content-Encoding", "gzip");
    }
    if (!retryAfter.isNull())
        res.set_header("Retry-After", retryAfter.toStdString());
    for (const auto &[name, value] : headers)
        res.set_header(name.toStdString(), value.toStdString());
}

int TestScripts::add(const QJsonObject &script, QString *error)
{
    Entry entry;
    entry.path = script.value(QLatin1String("path")).toString();
    if (!entry.path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("path must begin with /");
        return -1;
    }
    if (entry.path.endsWith(QLatin1Char('*'))) {
        entry.prefix = true;
        entry.path.chop(1);
    }
    entry.method = script.value(QLatin1String("method")).toString().toUpper();

    if (script.contains(QLatin1String("answers"))) {
        // A list with nothing in it would queue an entry with no answer to take.
        const QJsonValue answers = script.value(QLatin1String("answers"));
        if (!answers.isArray() || answers.toArray().isEmpty()) {
            *error = QStringLiteral("answers must be a list of at least one answer");
            return -1;
        }
        // The entry stays local until every answer has parsed: a bad third answer queues none of
        // the first two. count is not read in this form.
        for (const QJsonValue &value : answers.toArray()) {
            ScriptedAnswer answer;
            if (!ScriptedAnswer::fromJson(value.toObject(), &answer, error))
                return -1;
            entry.answers.push_back(answer);
        }
    } else {
        ScriptedAnswer answer;
        if (!ScriptedAnswer::fromJson(script, &answer, error))
            return -1;
        const int count = script.value(QLatin1String("count")).toInt(1);
        if (count < 1 || count > 100000) {
            *error = QStringLiteral("count must be from 1 to 100000");
            return -1;
        }
        entry.answers.assign(size_t(count), answer);
    }
    // Counted before the move below empties the entry.
    const int queued = int(entry.answers.size());
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
    return queued;
}

std::optional<ScriptedAnswer> TestScripts::take(const QString &method, const QString &path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const bool methodMatches = it->method.isEmpty() || it->method == method;
        const bool pathMatches = it->prefix ? path.startsWith(it->path) : path == it->path;
        if (!methodMatches || !pathMatches)
            continue;
        // front() needs a non-empty queue: add never stores an empty entry, and an entry is erased
        // as its last answer leaves.
        ScriptedAnswer answer = it->answers.front();
        it->answers.pop_front();
        if (it->answers.empty())
            m_entries.erase(it);
        return answer;
    }
    return std::nullopt;
}

void TestScripts::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace standin
