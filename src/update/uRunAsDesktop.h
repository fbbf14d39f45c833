#pragma once

// The start guard's share that the rest of the program uses now: whether this copy was re-opened as
// the desktop user, and the setup notes that the data module reports at its next start.

#include <QString>

// True when the command line holds /reopened-as-user= (case-insensitive, at the start of an
// argument); the name that follows it (the account the wrong copy ran as), empty without the flag.
bool WasReopenedAsUser();
QString ReopenedAsUserName();

// The setup notes folder (with a trailing separator): "Tavrel/SetupNotes/" in the machine-wide
// application-data folder; empty when there is none.
QString SetupNotesFolder();

// Writes one note (name=value lines: what, when, version, user, machine, exe, appdata, datadir,
// identity_file, account, args, detail) into the setup notes folder; errors are ignored.
void WriteSetupNote(const QString &what, const QString &dataDir, const QString &detail = QString());

// One line describing the accounts involved: "elevated=False uac_split=False me=... shell=...
// session=... reopened=False".
QString DescribeAccounts();
