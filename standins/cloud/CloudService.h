#pragma once

// The cloud stand-in's REST interface under /v1, as the program calls it.
//
// Every /v1 call except /v1/ping needs a known firm key in X-Api-Key (401 {"error": ...} otherwise);
// a "partner" query parameter, when given, must be that key's firm (403). /v1/ping and /health answer
// without a key, so that the program can tell "service reachable" apart from "key refused".
//
//   GET    /v1/ping, /health                  {"status":"ok", ...}
//   GET    /v1/data/RES?partner=P[&filter=F[&arg=A]]   JSON array of rows; 400 "unknown filter"
//   GET    /v1/data/RES/ID?partner=P          the row as it is stored now; 404 when there is none
//                                             (the stand-in's own: not with --part-paths-only)
//   POST   /v1/data/RES?partner=P             body: row object → the stored row with its new ID
//   PUT    /v1/data/RES/ID?partner=P          body: members to change → the stored row
//   POST   /v1/batch/RES?partner=P            body: array of row objects (their IDs ignored), stored
//                                             all or none → {"inserted":n}
//   DELETE /v1/data/RES/ID?partner=P          a TASKS delete keeps the withdrawal (X-Withdraw-Reason,
//                                             X-User, X-Workstation) in TV_TASKS_WITHDRAWN
//   GET    /v1/tasks/watch?since=N&timeout=S  held until a TASKS row changes or S seconds pass:
//                                             {"seq":n,"changed":bool}
//   POST   /v1/log                            one server-log row object → {"id":n}
//   POST   /v1/activity/batch                 {"session":{...},"events":[...]} →
//                                             {"accepted":a,"duplicates":d,"cfg":{...}}
//
// The rule and smart interface (features, consent, industries, rules apply/undo/history/sessions,
// smart jobs) is installed by CloudRules.h.
//
// Test controls (with --test-controls): GET /__test/log, GET /__test/activity, GET /__test/watchers
// (how many task watches are held open, "waiting", and how many of them on the current sequence,
// "current"),
// POST /__test/activity-cfg (the "cfg" every batch reply carries), POST /__test/firms
// {"partner","key","name"}; POST /__test/reset also empties the firm data (firms stay).
//
// Own command-line flags: --part-paths-only (404 to every call outside the interface the program is
// given, see CloudInterface.h), --omit-null-members (the rows of the /v1/data answers leave their
// null members out, as some services do), --seed-demo (the demo firm, see DemoFirm.h), --demo-statements (its
// statement files); --ftp-port N, --ftp-tls CERT KEY, --read-delay-ms N (the statement desk, see
// StatementDesk.h); --release-key PEM (the key releases are signed with, see CloudUpdate.h).

#include <QString>

namespace standin {
class Server;
} // namespace standin

namespace cloud {

// Opens the store in the server's data folder, reads DIR/firms.json, seeds the demo firm when asked,
// and registers the routes. False with *error on a bad flag or an unreadable firms file.
bool setupCloud(standin::Server &server, QString *error);

} // namespace cloud
