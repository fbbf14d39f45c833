#pragma once

// The demo firm that scripts/run starts the cloud stand-in with (--seed-demo).
//
// The firm (partner id kDemoPartner) is made once with a random firm key; the key never appears in
// the source. Every start writes DIR/demo-firm.json ({"partner","key","name"}, readable by its owner
// only) so that the launcher can write the program's settings. The firm's rows (clients, keyword
// rules, users, settings, the version row, a message, posting history) are added only while the firm
// has no clients, so a user's changes survive restarts.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cloud {

class CloudStore;

inline constexpr const char *kDemoPartner = "TVDEMO-0001";
// The folder of the demo clients' QuickBooks Desktop company files, with its trailing separator
// (tavrel-qbd --seed-demo keeps a company for each of them there).
inline constexpr const char *kDemoCompanyFolder = "/srv/quickbooks/";

// A one-page PDF whose text layer holds the lines in order, in the demo layout the statement
// reader takes (Helvetica, one text line each).
QByteArray demoPdf(const QStringList &lines);

// False with *error when the key file cannot be written. withStatements (--demo-statements): demo
// statement files in DIR/statements/ for a user to send, and the read statement's send-queue row
// naming its file, so that the demo statement can be posted.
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
