#pragma once

// Statement account links: for one client and one kind of account, statements whose file names
// account X post to the QuickBooks account Y. The links live in the server table TV_ACCOUNT_ALIASES
// (ID, CLIENT_ID, FILE_ACCOUNT, QB_ACCOUNT, IS_CC, SRC_WORKSTATION, SRC_USER, SRC_AT); a link is
// identified by (CLIENT_ID, IS_CC, key of FILE_ACCOUNT).
//
// The table opens on first use and stays open for the run. When that opening fails the links are
// unavailable for the rest of the run: lookups find nothing and remembering does nothing, so
// statements fall back to exact names and the pick dialog.
//
// GUI thread only.

#include "uAcctNames.h"

#include <QString>

class TTVBridgeTable;

// The opened link table; nullptr when the links are unavailable.
TTVBridgeTable *AccountAliasTable();

// The QuickBooks account linked to the statement name for the client and kind (the last matching
// row in table order), or empty. Sets LastAliasSource. Raises nothing.
void LookupAccountAlias(qint64 AClientId, const QString &AFileAccount, TAcctKind AKind, QString &AQBAccount);
// Who made the link the last lookup found and when ("by anna on 3/7/2026"), or empty.
QString LastAliasSource();

// Creates or re-points the link (every row of its identity); a link of a name to itself deletes the
// link instead. Every failure is logged and swallowed: remembering never interrupts the caller.
void RememberAccountAlias(qint64 AClientId, const QString &AFileAccount, const QString &AQBAccount, bool AIsCC);
// The same for the links screen's "Add link": a refused write is raised to the caller (after the
// pending edit is cancelled), so the user learns the link was not stored. Without the link table it
// does nothing.
void AddAccountAlias(qint64 AClientId, const QString &AFileAccount, const QString &AQBAccount, bool AIsCC);
// Re-points the row with that id (workstation, user and time become this one's). A failure is
// raised to the caller after the pending edit is cancelled.
void RelinkAccountAlias(qint64 AId, const QString &AQBAccount);
// Deletes the row with that id; a failure is raised to the caller.
void DeleteAccountAlias(qint64 AId);
// Deletes every link of the client (the client is being deleted); failures are logged and swallowed.
void DeleteClientAliases(qint64 AClientId);

// The end of the run: forgets LastAliasSource and the next pick note (the program end steps call it).
void ClearAccountAliasState();
// Tests: frees the table and clears the unavailable mark and LastAliasSource.
void ResetAccountAliasesForTests();
