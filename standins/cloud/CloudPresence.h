#pragma once

// The cloud service's presence and integration endpoints, and the loopback IP echo:
//   POST /v1/presence/beat   one beat of a workstation (kept per firm, user and workstation)
//   GET  /v1/presence        the firm's latest beat of each user and workstation, newest first
//   GET  /v1/integrations    the firm's integration settings ({"qbo": {...}, "dkm": {...}})
//   GET  /v1/ip              {"ip": the caller's address}
// Test controls: POST /__test/integrations {"partner", "qbo", "dkm"} sets a firm's settings (an
// "answer" text member makes /v1/integrations answer that text as it stands).

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installPresenceRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
