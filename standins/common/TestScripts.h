#pragma once

// Scripted answers of the test controls (see StandinServer.h for the JSON they are given in).
// Thread-safe: handlers take answers from any worker thread.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace httplib {
struct Response;
} // namespace httplib

namespace standin {

struct ScriptedAnswer
{
    int status = 0;   // 0: the real handler answers; the touches below still apply
    bool carriedOut = false;   // the real handler carries the request out, then status and body replace its answer
    QString retryAfter;
    int delayMs = 0;
    bool gzip = false;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Reads one answer object; false with *error when a member has the wrong type.
    static bool fromJson(const QJsonObject &object, ScriptedAnswer *out, QString *error);
    // Writes the whole scripted answer.
    void apply(httplib::Response &res) const;
    // Adds the headers (and the compression) to an answer the real handler wrote.
    void touch(httplib::Response &res) const;
};

class TestScripts
{
public:
    // Queues the answers of one script object; the number queued, or -1 with *error.
    int add(const QJsonObject &script, QString *error);
    // The next answer for a call of method and path, when one is scripted.
    std::optional<ScriptedAnswer> take(const QString &method, const QString &path);
    void clear();

private:
    struct Entry
    {
        QString method;   // empty: any
        QString path;     // exact, or a prefix when prefix is set
        bool prefix = false;
        std::deque<ScriptedAnswer> answers;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace standin
