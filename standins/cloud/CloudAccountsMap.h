#pragma once

// The accounts map of a statement whose file holds several accounts:
//   GET /v1/tasks/accounts-map?uid=U   the map stored for the firm's task U ({"accounts", "tx",
//                                      "summary", "kinds"}, as the reader found them); 404 when none
// Test controls: POST /__test/accounts-map {"partner", "uid", "map": {...}} stores a map (a "map"
// of null removes it). Non-200, slow and "tx"-less answers come from /__test/script.

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installAccountsMapRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
