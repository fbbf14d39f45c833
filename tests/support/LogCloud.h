#pragma once

// The cloud stand-in for the server-log, task-watch and activity tests: one process per suite with a
// firm of its own, and direct calls of its test controls (not through the bridge, whose settings the
// tests change).

#include "StandinProcess.h"

#include "platform/uHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <functional>

namespace logcloud {

inline const QString kPartner = QStringLiteral("7101");
inline const QString kKey = QStringLiteral("log-firm-key-5d21a7c9");

inline StandinProcess *&Cloud()
{
    static StandinProcess *cloud = nullptr;
    return cloud;
}

inline QString Url()
{
    return Cloud() ? Cloud()->baseUrl() : QString();
}

inline QJsonDocument Call(const QByteArray &verb, const QString &path, const QByteArray &body = {})
{
    THttpClient client;
    THttpRequest request;
    request.Verb = verb;
    request.Url = Url() + path;
    request.Body = body;
    request.Headers = {{"Content-Type", "application/json"}};
    return QJsonDocument::fromJson(client.Send(request).Body);
}

inline bool Start()
{
    if (!Cloud()) {
        Cloud() = new StandinProcess(QStringLiteral("tavrel-cloud"));
        if (!Cloud()->start())
            return false;
        Call("POST", QStringLiteral("/__test/firms"),
             QStringLiteral(R"({"partner":"%1","key":"%2","name":"Log firm"})").arg(kPartner, kKey).toUtf8());
    }
    return Cloud()->isRunning();
}

inline void Stop()
{
    delete Cloud();
    Cloud() = nullptr;
}

inline void Reset()
{
    Call("POST", QStringLiteral("/__test/reset"));
}

// Queues scripted answers. Each answer also closes its connection: a scripted answer is given
// before the request's body is read, so the connection cannot carry another request.
inline void Script(const QString &json)
{
    QJsonObject script = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonObject close{{"Connection", "close"}};
    if (script.contains("answers")) {
        QJsonArray answers;
        for (const QJsonValue &answer : script.value("answers").toArray()) {
            QJsonObject object = answer.toObject();
            object.insert("headers", close);
            answers.append(object);
        }
        script.insert("answers", answers);
    } else {
        script.insert("headers", close);
    }
    Call("POST", QStringLiteral("/__test/script"), QJsonDocument(script).toJson(QJsonDocument::Compact));
}

inline QJsonArray Requests(const QString &path)
{
    return Call("GET", QStringLiteral("/__test/requests?path=") + path).array();
}

inline QJsonArray LogRows()
{
    return Call("GET", QStringLiteral("/__test/log")).array();
}

inline QJsonObject Activity()
{
    return Call("GET", QStringLiteral("/__test/activity")).object();
}

// Waits (in real time, for another thread's work) until done() holds; false after timeoutMs.
inline bool WaitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

} // namespace logcloud
