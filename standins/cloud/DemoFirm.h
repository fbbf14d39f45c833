#pragma once

// The demo firm that scripts/run starts the cloud stand-in with (--seed-demo).
//
// The firm (partner id kDemoPartner) is made once with a random firm key; the key never appears in
// the source. Every start writes DIR/demo-firm.json ({"partner","key","name"}, readable by its owner
// only) so that the launcher can write the program's settings. The firm's rows (clients, keyword
// rules, users, settings, the version row, a message, posting history) are added only while the firm
// has no clients, so a user's changes survive restarts.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace cloud {

class CloudStore;

inline constexpr const char *kDemoPartner = "TVDEMO-0001";
// The folder of the demo clients' QuickBooks Desktop company files, with its trailing separator
// (tavrel-qbd --seed-demo keeps a company for each of them there).
inline constexpr const char *kDemoCompanyFolder = "/srv/quickbooks/";

// The demo firm's QuickBooks Online app as its integration settings carry it (GET /v1/integrations,
// member "qbo": "client_id", "client_secret", "redirect_url" = the program's local sign-in address).
// The id and secret are made once at random and kept in DIR/demo-qbo-app.json (readable by its owner
// only), from which scripts/run registers the same app with tavrel-qbo. Empty before seedDemoFirm.
QJsonObject demoQboIntegration();

// A one-page PDF whose text layer holds the lines in order, in the demo layout the statement
// reader takes (Helvetica, one text line each).
QByteArray demoPdf(const QStringList &lines);

// False with *error when the key file or the app file cannot be written. withStatements
// (--demo-statements, the demo scripts/run opens): demo statement files in DIR/statements/ for a user
// to send, named "<statement name>^<month>" after accounts the clients' QuickBooks companies have
// (the program takes the name before "^"), and the read statements belong to the colleague on
// workstation 2, so that workstation 1 starts with an empty queue and its first send goes straight
// through. Without it they wait on workstation 1.
bool seedDemoFirm(CloudStore &store, const QString &dataDir, QString *error, bool withStatements = false);

// The demo firm's other workstations as the rule features list them: workstation 2 on a version
// that uses only the first spelling of an advanced rule, workstation 3 on one without advanced
// rules, both noted as sending statements now (each start), so the rule editors' warning about
// older workstations shows on the demo firm. Needs the rule book's tables (after the rule routes).
void noteDemoStations(CloudStore &store);

// The demo firm's industries: one of its own, and the dental client's. Once; needs the rule book's
// tables (after the rule routes).
void seedDemoIndustries(CloudStore &store);

} // namespace cloud
