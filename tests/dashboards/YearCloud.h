#pragma once

// The cloud stand-in of the Year view's tests: one firm, the request log and the stand-in's test
// controls, all called through the bridge (the test's own channel, not the Year view's clients).

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "platform/uMainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

inline const QString kYearPartner = QStringLiteral("TV-YEAR-1");
inline const QString kYearKey = QStringLiteral("year-key-0123456789abcdef");

// The requests the stand-in logged for the path (exact, or a prefix ending in "*").
inline QJsonArray LoggedRequests(const QString &path)
{
    return QJsonDocument::fromJson(
               BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/requests?path=") + path, QString()).toUtf8())
        .array();
}

inline void Control(const QString &path, const QJsonObject &body)
{
    QJsonObject withPartner = body;
    withPartner.insert("partner", kYearPartner);
    BridgeCall(QStringLiteral("POST"), path, QString::fromUtf8(QJsonDocument(withPartner).toJson(QJsonDocument::Compact)));
}

inline void Script(const QJsonObject &script)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
}

// The names of the headers a logged request carried, lower-cased.
inline QStringList HeaderNames(const QJsonObject &request)
{
    QStringList names;
    const QJsonObject headers = request.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        names << it.key().toLower();
    names.sort();
    return names;
}

// Lets the event loop and the program's queue run until done() holds (false after 20 s).
inline bool RunUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        DrainMainThreadQueueForTests();
    }
    return true;
}
