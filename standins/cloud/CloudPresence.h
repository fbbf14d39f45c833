#pragma once

// The cloud service's presence and integration endpoints, and the loopback IP echo:
//   POST /v1/presence/beat   one beat of a workstation (kept per firm, user, workstation and the
//                            installation its "install" member names, with its "computer")
//   GET  /v1/presence        {"entries": [...]}: the firm's latest beat of each user and workstation,
//                            newest first, each with "ws" (the workstation as a number), "since_mins"
//                            (minutes since its run of beats began; 5 minutes without one start a new
//                            run) and "seen_secs" (seconds since the beat); the demo firm has a
//                            colleague at work on workstation 2 as well; with --part-paths-only the
//                            entries carry only "user", "ws", "activity", "since_mins", "seen_secs"
//   GET  /v1/integrations    the firm's integration settings ({"qbo": {...}, "dkm": {...}}); the demo
//                            firm's carry its QuickBooks Online app (demoQboIntegration)
//   GET  /v1/ip              {"ip": the caller's address}
// Test controls: POST /__test/presence {"partner", "offered": false} makes /v1/presence answer 404
// (true offers it again); POST /__test/integrations {"partner", "qbo", "dkm"} sets a firm's settings (an
// "answer" text member makes /v1/integrations answer that text as it stands).

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installPresenceRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
