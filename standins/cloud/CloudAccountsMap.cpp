/*
 * Keeps one JSON map per firm and task in a table of the store's own database and serves it over
 * HTTP. Installing the routes also registers the table as a store extension, which creates and
 * clears it along with the store. The route and the test control both reach the table inside a
 * store transaction and trim the uid first, so a map stored under " T1 " is found under "T1".
 */
#include "CloudAccountsMap.h"

#include "CloudAuth.h"
#include "CloudStore.h"
#include "common/StandinDb.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

namespace {

// The maps live in the store's database beside the tasks they belong to, so a restart of the
// service keeps them as it keeps the tasks.
class AccountsMapTable : public StoreExtension
{
public:
    void createSchema(standin::Db &db) override
    {
        db.exec("CREATE TABLE IF NOT EXISTS accounts_maps (firm INTEGER NOT NULL, uid TEXT NOT NULL,"
                " map BLOB NOT NULL, PRIMARY KEY (firm, uid))");
    }
    void clear(standin::Db &db) override { db.exec("DELETE FROM accounts_maps"); }
    void rowChanged(standin::Db &, const RowChange &) override {}
    void called(standin::Db &, const Firm &, const QString &, const QString &) override {}
};

// An empty map means removal, so no empty row is written here and readMap can use an empty result
// for "none".
void writeMap(standin::Db &db, qint64 firmId, const QString &uid, const QByteArray &map)
{
    if (map.isEmpty()) {
        standin::Stmt remove(db, "DELETE FROM accounts_maps WHERE firm = ? AND uid = ?");
        remove.bind(1, int64_t(firmId)).bind(2, uid);
        remove.run();
        return;
    }
    // The primary key on firm and uid makes this replace the earlier map of the same task instead
    // of adding a second row.
    standin::Stmt write(db, "INSERT OR REPLACE INTO accounts_maps (firm, uid, map) VALUES (?, ?, ?)");
    write.bind(1, int64_t(firmId)).bind(2, uid).bindBlob(3, map);
    write.run();
}

QByteArray readMap(standin::Db &db, qint64 firmId, const QString &uid)
{
    standin::Stmt read(db, "SELECT map FROM accounts_maps WHERE firm = ? AND uid = ?");
    read.bind(1, int64_t(firmId)).bind(2, uid);
    return read.step() ? read.bytes(0) : QByteArray();
}

} // namespace

void storeAccountsMap(CloudStore &store, qint64 firmId, const QString &uid, const QByteArray &map)
{
    store.transact([&](standin::Db &db) {
        writeMap(db, firmId, uid.trimmed(), map);
        return Answer::ok({});
    });
}

void installAccountsMapRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    store->addExtension(std::make_shared<AccountsMapTable>());
    server.http().Get("/v1/tasks/accounts-map", [store](const httplib::Request &req, httplib::Response &res) {
        const auto firm = firmOfRequest(*store, req, res);
        if (!firm)
            return;
        const QString uid = QString::fromStdString(req.get_param_value("uid")).trimmed();
        if (uid.isEmpty())
            return standin::sendError(res, 400, QStringLiteral("uid is required"));
        // Filled inside the transaction and answered after it, so the response is not written
        // while the transaction runs.
        QByteArray map;
        store->transact([&](standin::Db &db) {
            map = readMap(db, firm->id, uid);
            return Answer::ok({});
        });
        if (map.isEmpty())
            return standin::sendError(res, 404, QStringLiteral("no accounts map for this task"));
        standin::sendJsonText(res, 200, map);
    });
    server.testPost("/__test/accounts-map", [store](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const QString uid = call->body.value("uid").toString().trimmed();
        if (uid.isEmpty())
            return standin::sendError(res, 400, QStringLiteral("uid is required"));
        const QJsonValue map = call->body.value("map");
        // Anything but a JSON object, such as null, a list or a missing "map", becomes empty bytes
        // and removes the stored map. An empty object is still a map: it is stored as the two
        // bytes {} and answered with 200.
        storeAccountsMap(*store, call->firm.id, uid,
                         map.isObject() ? QJsonDocument(map.toObject()).toJson(QJsonDocument::Compact) : QByteArray());
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
}

} // namespace cloud
