#pragma once

// The service's interface as the program is given it, written down in one place: every method and
// path the program may call and the query members each takes. With --part-paths-only the stand-in
// answers 404 to every request outside it (a path, a method on a path, or a query member it does
// not list), as a service built to that interface alone would, and the presence answer's entries
// carry only the members the interface gives them. The stand-in's own extras (the one-row read
// GET /v1/data/RES/ID, /health, /v1/ip, the supported-banks document, the support code ...)
// answer only without the switch. Test controls (/__test/...) are not the service's and pass.

#include <QJsonObject>

namespace httplib {
struct Request;
}

namespace cloud {

// Whether the request is one the interface gives the service.
bool interfaceGivesRequest(const httplib::Request &req);

// --part-paths-only is in force (set once at start-up, read by the routes).
void setPartPathsOnly(bool on);
bool partPathsOnly();

// A presence entry with only the members the interface gives an entry ("user", "ws", "activity",
// "since_mins", "seen_secs").
QJsonObject interfacePresenceEntry(const QJsonObject &entry);

} // namespace cloud
