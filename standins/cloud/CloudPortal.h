#pragma once

// The Dokimo statement portal, played under /dokimo:
//   POST /dokimo/v1             {"action": A, "params": {...}} with the portal key in X-API-Key.
//                               Actions: list_clients (search, active), list_bank_accounts
//                               (client_id), list_work_items (client_id, track, tax_year, month),
//                               list_attachments (month_work_item_id), get_attachment_url (id),
//                               list_client_statements (track, tax_year, imported, limit, offset →
//                               {"data": [...], "has_more": bool, "total": n}),
//                               set_attachment_imported (attachment_id, imported, source,
//                               imported_by; stores when, by whom and the source).
//                               A key that is no portal key (a firm key included) or a revoked one:
//                               401. An unknown action: 400; an unknown id: 404.
//   GET  /dokimo/files/ID?expires=T&sig=S   the statement file of a signed address (HMAC-SHA256
//                               with a secret made at the first start); expired or altered: 403.
//
// The portal's keys are its own, made at random when a firm's portal is seeded, and handed out
// only through that firm's integration settings (GET /v1/integrations, member "dkm"). State lives
// in DIR/portal.json and DIR/portal-files/, so a restart keeps it.
//
// Test controls (--test-controls):
//   POST /__test/portal/seed    {"partner", "demo": true} the demo portal, or {"partner",
//                               "statements": [{"client_id","client_name","account_id","nickname",
//                               "last4","account_type","year","month","imported"}]} → {"key"}
//   POST /__test/portal/revoke  {"partner"} revokes the firm's portal key(s)
//   POST /__test/portal/options {"link_lifetime": seconds (0: addresses made already expired),
//                               "cut_after": bytes the next download sends before its connection
//                               drops (once; -1: whole), "non_pdf": serve an HTML page instead of
//                               the file}
//   GET  /__test/portal/statements?partner=P   the firm's statements with their imported marks
// Scripted statuses and non-JSON answers come from the common /__test/script.

#include <QJsonValue>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

// demo: the demo firm gets the demo portal (when it has none yet) and the portal switched on.
void installPortalRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, bool demo);

// The "dkm" member of a firm's integration settings (its portal key); undefined when the firm has
// no portal. Any thread.
QJsonValue portalIntegrationSettings(qint64 firmId);

} // namespace cloud
