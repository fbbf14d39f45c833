/*
 * Draws a support code for the day and compares the codes that firms send with it. One
 * SupportLock, shared by both handlers through a shared_ptr, holds the code, the count of wrong
 * tries and the end of the lock-out, and its mutex is held around each use of them. today()
 * supplies the code from memory, then from the file, then from a fresh draw. It runs at set-up and
 * again when a code is compared, so a new day takes effect without a timer.
 */
#include "CloudSupport.h"

#include "CloudAuth.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace cloud {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWrongLimit = 10;
constexpr auto kLockOut = std::chrono::minutes(15);

struct SupportLock
{
    QString file;   // the data folder's support-code.txt: "YYYY-MM-DD code", so a restart keeps the day's code
    std::mutex mutex;
    QDate day;
    QString code;
    bool fixed = false;   // set by the test control: kept across days
    int wrong = 0;
    Clock::time_point lockedUntil{};

    // The code kept for that day, or empty.
    QString Stored(const QDate &date) const
    {
        QFile in(file);
        if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
            return {};
        const QStringList parts = QString::fromUtf8(in.readAll()).trimmed().split(QLatin1Char(' '));
        // A file written on another day fails the date comparison and counts as no code, which
        // makes today() draw a new one.
        return parts.size() == 2 && parts[0] == date.toString(Qt::ISODate) ? parts[1] : QString();
    }

    // The code of today, drawn afresh each day; m held.
    const QString &today()
    {
        const QDate now = QDate::currentDate();
        if (!fixed && day != now) {
            // The day is set before the file is tried, so a failed write still keeps one code for
            // the whole day in memory; only a restart would then draw another.
            day = now;
            code = Stored(now);
            if (code.isEmpty()) {
                // The upper bound is exclusive, so the draw lies between 100000 and 999999 and
                // always has six digits.
                code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
                QFile out(file);
                if (!file.isEmpty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                    out.write((now.toString(Qt::ISODate) + QLatin1Char(' ') + code + QLatin1Char('\n')).toUtf8());
                }
            }
            std::fprintf(stderr, "tavrel-cloud: support code of the day: %s\n", qPrintable(code));
        }
        return code;
    }
};

} // namespace

void installSupportRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    auto lock = std::make_shared<SupportLock>();
    if (!server.options().dataDir.isEmpty())
        lock->file = QDir(server.options().dataDir).filePath(QStringLiteral("support-code.txt"));
    {
        std::lock_guard guard(lock->mutex);
        lock->today();
    }
    server.http().Post("/v1/support/code", [store, lock](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfRequest(*store, req, res);
        if (!call)
            return;
        const QString code = call->body.value(QStringLiteral("code")).toString().trimmed();
        std::lock_guard guard(lock->mutex);
        // During the lock-out even the right code is refused, and these tries are not counted.
        if (Clock::now() < lock->lockedUntil)
            return standin::sendError(res, 403, QStringLiteral("Too many wrong codes. Support codes are locked for 15 "
                                                               "minutes."));
        if (!code.isEmpty() && code == lock->today()) {
            lock->wrong = 0;
            return standin::sendJson(res, 200, QJsonObject{{"ok", true}});
        }
        // An empty code counts as wrong too. The tenth wrong try starts the lock-out and sets the
        // count back to 0, so ten more are needed after it ends; that tenth try still gets the
        // ordinary refusal below.
        if (++lock->wrong >= kWrongLimit) {
            lock->wrong = 0;
            lock->lockedUntil = Clock::now() + kLockOut;
            std::fprintf(stderr, "tavrel-cloud: support codes locked for 15 minutes after %d wrong ones\n",
                         kWrongLimit);
        }
        standin::sendError(res, 403, QStringLiteral("That is not today's support code."));
    });
    server.testPost("/__test/support-code", [lock](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, error);
        std::lock_guard guard(lock->mutex);
        if (body->contains(QStringLiteral("code"))) {
            lock->code = body->value(QStringLiteral("code")).toString();
            lock->fixed = true;
            lock->wrong = 0;
            lock->lockedUntil = {};
        }
        // Handled after "code", which clears the lock-out, so a request with both fields ends up
        // locked with the new code. A value of 0 ends a running lock-out at once.
        if (body->contains(QStringLiteral("locked_minutes")))
            lock->lockedUntil = Clock::now() + std::chrono::minutes(body->value(QStringLiteral("locked_minutes")).toInt());
        standin::sendJson(res, 200, QJsonObject{{"code", lock->code}});
    });
}

} // namespace cloud
