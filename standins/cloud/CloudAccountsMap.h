#pragma once

// The accounts map of a statement whose file holds several accounts:
//   GET /v1/tasks/accounts-map?uid=U   the map stored for the firm's task U ({"accounts", "tx",
//                                      "summary", "kinds"}, as the reader found them); 404 when none
// The reader stores the map of a statement it found several accounts in (storeAccountsMap); the
// maps are kept in the store's database, so they outlive a restart of the service.
// Test controls: POST /__test/accounts-map {"partner", "uid", "map": {...}} stores a map (a "map"
// of null removes it). Non-200, slow and "tx"-less answers come from /__test/script.

#include <QByteArray>
#include <QString>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installAccountsMapRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);
// Keeps the map of the firm's task uid for GET /v1/tasks/accounts-map (an empty map removes it).
void storeAccountsMap(CloudStore &store, qint64 firmId, const QString &uid, const QByteArray &map);

} // namespace cloud
