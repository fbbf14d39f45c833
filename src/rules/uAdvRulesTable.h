#pragma once

// The advanced rules server table (resource TV_ADV_RULES), made and opened on demand, and the
// lookup of a rule table by its server name.
//
// The table exists only when the service offers advanced rules. A failed opening is tried again
// on a call 60 seconds or more later: one network blip must not make every posting of the day
// ignore the firm's advanced rules. GUI thread only.

#include <QString>

class TTVBridgeTable;

// The time after a failed opening before the table is tried again, in program-clock milliseconds.
inline constexpr qint64 kAdvRulesRetryMs = 60000;

// The open table, or nullptr (no advanced rules on the server, or opening failed less than 60 s ago).
TTVBridgeTable *AdvRulesTable();
// Reloads the table from the service when it exists and is open; errors are logged and swallowed.
void ReloadAdvRulesTable();
// A second read for a caller that must know whether the rules are there: reloads the open table as
// ReloadAdvRulesTable does, or opens it at once, also within the wait after a failed opening. The
// table, or nullptr when the service offers no advanced rules; raises when the table does not open.
TTVBridgeTable *ReadAdvRulesTableAgain();
// TV_RULES, TV_DEBIT_RULES and TV_DEPOSIT_RULES (any case) give the data module's keyword-rule
// tables, TV_ADV_RULES gives AdvRulesTable (and so may open it); any other name nullptr.
TTVBridgeTable *RulesTableByName(const QString &name);

void ResetAdvRulesTableForTests();
