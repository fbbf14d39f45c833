#include "CloudPresence.h"

#include "CloudAuth.h"
#include "CloudPortal.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>

namespace cloud {

namespace {

struct PresenceState
{
    std::mutex lock;
    // firm id -> "user|workstation" -> the beat with the time it arrived
    QHash<qint64, QHash<QString, QJsonObject>> beats;
    QHash<qint64, QJsonObject> integrations;
    QHash<qint64, QByteArray> rawIntegrations;
};

std::optional<Firm> firmOf(CloudStore &store, const httplib::Request &req, httplib::Response &res)
{
    return firmOfRequest(store, req, res);
}

} // namespace

void installPresenceRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    auto state = std::make_shared<PresenceState>();
    httplib::Server &http = server.http();

    http.Post("/v1/presence/beat", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfRequest(*store, req, res);
        if (!call)
            return;
        const Firm *firm = &call->firm;
        const QJsonObject *body = &call->body;
        const QString user = body->value("user").toString();
        if (user.trimmed().isEmpty())
            return standin::sendError(res, 400, QStringLiteral("user is required"));
        QJsonObject beat = *body;
        beat.insert("received", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        {
            std::lock_guard guard(state->lock);
            state->beats[firm->id].insert(user.toUpper() + '|' + body->value("workstation").toString(), beat);
        }
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });

    http.Get("/v1/presence", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOf(*store, req, res);
        if (!firm)
            return;
        QList<QJsonObject> list;
        {
            std::lock_guard guard(state->lock);
            list = state->beats.value(firm->id).values();
        }
        std::sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value("received").toString() > b.value("received").toString();
        });
        QJsonArray rows;
        for (const QJsonObject &beat : list)
            rows.append(beat);
        standin::sendJson(res, 200, rows);
    });

    http.Get("/v1/integrations", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOf(*store, req, res);
        if (!firm)
            return;
        std::lock_guard guard(state->lock);
        if (state->rawIntegrations.contains(firm->id))
            return standin::sendJsonText(res, 200, state->rawIntegrations.value(firm->id));
        QJsonObject settings = state->integrations.value(firm->id);
        // The portal hands its key out through the firm's integration settings only.
        const QJsonValue portal = portalIntegrationSettings(firm->id);
        if (!settings.contains("dkm") && !portal.isUndefined())
            settings.insert("dkm", portal);
        standin::sendJson(res, 200, settings);
    });

    http.Get("/v1/ip", [](const httplib::Request &req, httplib::Response &res) {
        standin::sendJson(res, 200, QJsonObject{{"ip", QString::fromStdString(req.remote_addr)}});
    });

    server.testPost("/__test/integrations", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const Firm *firm = &call->firm;
        const QJsonObject *body = &call->body;
        std::lock_guard guard(state->lock);
        if (body->contains("answer")) {
            state->rawIntegrations.insert(firm->id, body->value("answer").toString().toUtf8());
        } else {
            state->rawIntegrations.remove(firm->id);
            QJsonObject settings;
            for (const char *name : {"qbo", "dkm"})
                if (body->contains(name))
                    settings.insert(name, body->value(name));
            state->integrations.insert(firm->id, settings);
        }
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
}

} // namespace cloud
