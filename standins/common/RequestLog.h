#pragma once

// The request log of a stand-in: one SQLite row per request, read back by the test controls.
// Thread-safe (one mutex around the connection).

#include "StandinDb.h"

#include <QByteArray>
#include <QString>
#include <mutex>

namespace httplib {
struct Request;
} // namespace httplib

namespace standin {

class RequestLog
{
public:
    static constexpr int kKeepRows = 20000;
    static constexpr int kMaxBody = 256 * 1024;

    void open(const QString &path);
    void add(const httplib::Request &req, int status, qint64 ms);
    // JSON array of the rows with id > since, oldest first; path filters by exact path, or by
    // prefix when it ends in "*".
    QByteArray listJson(const QString &path, qint64 since);
    void clear();

private:
    std::mutex m_mutex;
    Db m_db;
    int m_sinceTrim = 0;
};

} // namespace standin
