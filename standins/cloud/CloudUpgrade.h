#pragma once

// The firm's data upgrade on the service: the one-time move of the older release's local tables,
// guarded by a lock per firm so that only one workstation moves them.
//
//   POST /v1/migrate/acquire?partner&workstation&user&appver   {"result", "workstation", "user"}
//        "acquired"    never started: this caller holds the lock now;
//        "takeover"    the holder's own workstation again, after a failed run, or a lock idle longer
//                      than the firm's idle limit: the caller holds it now;
//        "in_progress" a live holder (its workstation and user);
//        "done"        finished (by that workstation and user).
//   GET  /v1/migrate/status?partner            {"migrated": "true"|"false", "started": "true"|"false"}
//   GET  /v1/count/<R>?partner                 {"count": rows of the firm in R}
//   POST /v1/migrate/cleartable?partner&table  empties R for the firm; 409 unless an upgrade runs
//   POST /v1/migrate/finalize?partner          new IDs continue above the highest imported one
//   POST /v1/migrate/complete?partner          the firm is upgraded (by the holder)
//   POST /v1/migrate/fail?partner              the run failed; its body's text is kept
// While an upgrade runs, /v1/batch/<R> keeps the IDs the rows bring and may add administrators.
// Firms start upgraded.
//
// Test controls: POST /__test/upgrade {"partner", "state": "not_started"|"in_progress"|"failed"|
// "done", "workstation", "user", "idle_s" (how long ago the holder last called), "idle_limit_s",
// "count_short", "count_short_resource"} sets the firm's state (members left out keep theirs);
// GET /__test/upgrade?partner=P reads it back with the kept fail text.

#include "CloudStore.h"

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

void installUpgradeRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

// The firm's upgrade is not started yet, unless the service already keeps a state for it (a run
// that started or finished survives a restart).
void startNotUpgraded(CloudStore &store, const Firm &firm);

// Whether the firm's data upgrade is under way (a holder has the lock and it is not done); a batch
// that asks counts as the holder's call. Counts, clears, finalize and complete count too.
bool upgradeInProgress(CloudStore &store, const Firm &firm);

} // namespace cloud
