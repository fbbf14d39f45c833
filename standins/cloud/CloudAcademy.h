#pragma once

// The Academy lesson service, per firm key: its members, a catalogue of lesson sections in two
// tracks, and assignments with due dates and progress. State is kept in DIR/academy.json.
//
//   POST /api/fn/academy-app and POST /functions/v1/academy-app (one handler; the firm key comes in
//   the body's "key", not as X-Api-Key). Every answer is an object with "ok"; an unknown key is
//   refused (401, "ok" false, code "unknown_key").
//   Actions: hello (state ready/join/pending, assigned_open, overdue, email_masked, suggest_name,
//   suggest_email_domain, claimable), open (an https link with a one-time token), join, claim,
//   resend ("rate_limited" from the third in an hour), and the dashboard's team, invite, resend
//   (with "member_id"), remove, set_role, assign and unassign, all of them "not_admin" for someone
//   who is no Tavrel administrator of the firm. Each member counts the invitations sent to it
//   ("invites_sent"). A removed member of a Tavrel user stays under that user in the team list;
//   an invite to the user, or to an address invited before without a Tavrel user, takes that
//   member back.
//   GET /academy/: the Academy's small public page.
//
// Test controls:
//   POST /__test/academy {"partner", "seed": true, "claimable": n} seeds the firm's members
//     (n invited people nobody has claimed yet, default 2) and a first assignment;
//   {"partner", "user", "state": "ready" | "join" | "pending", "email"} sets a Tavrel user's state;
//   {"partner", "user", "assigned_open": n, "overdue": n} fixes the counters hello answers for a
//     user (null clears);
//   {"path": "primary" | "fallback", "mode": "ok" | "stall" | "500" | "nonjson", "stall_ms": n};
//   {"clear_log": true}.
//   GET /__test/academy/log: [{"path", "action", "user", "key_ok"}] in the order the calls came.
//   GET /__test/academy/state?partner=P: the firm's Academy state.

#include <QString>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installAcademyRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, const QString &dataDir);

} // namespace cloud
