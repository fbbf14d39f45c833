#include "CloudAccountsMap.h"

#include "CloudAuth.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace cloud {

namespace {

struct AccountsMapState
{
    std::mutex lock;
    // firm id -> task uid -> the map as stored
    QHash<qint64, QHash<QString, QByteArray>> maps;
};

std::shared_ptr<AccountsMapState> sharedState()
{
    static const auto state = std::make_shared<AccountsMapState>();
    return state;
}

} // namespace

void storeAccountsMap(qint64 firmId, const QString &uid, const QByteArray &map)
{
    const auto state = sharedState();
    std::lock_guard guard(state->lock);
    state->maps[firmId].insert(uid.trimmed(), map);
}

void installAccountsMapRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    auto state = sharedState();
    server.http().Get("/v1/tasks/accounts-map", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfRequest(*store, req, res);
        if (!firm)
            return;
        const QString uid = QString::fromStdString(req.get_param_value("uid")).trimmed();
        if (uid.isEmpty())
            return standin::sendError(res, 400, QStringLiteral("uid is required"));
        QByteArray map;
        {
            std::lock_guard guard(state->lock);
            map = state->maps.value(firm->id).value(uid);
        }
        if (map.isEmpty())
            return standin::sendError(res, 404, QStringLiteral("no accounts map for this task"));
        standin::sendJsonText(res, 200, map);
    });
    server.testPost("/__test/accounts-map", [store, state](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const QString uid = call->body.value("uid").toString().trimmed();
        if (uid.isEmpty())
            return standin::sendError(res, 400, QStringLiteral("uid is required"));
        const QJsonValue map = call->body.value("map");
        std::lock_guard guard(state->lock);
        if (map.isObject())
            state->maps[call->firm.id].insert(uid, QJsonDocument(map.toObject()).toJson(QJsonDocument::Compact));
        else
            state->maps[call->firm.id].remove(uid);
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
}

} // namespace cloud
