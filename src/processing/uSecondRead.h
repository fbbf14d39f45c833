#pragma once

// Statements that leave the Processing Center's queue without being posted, inside the wait of
// Continue: a statement the service returned without usable transactions is withdrawn and its file
// queued again for a second read (once per run; a second failure, or a file that is gone, takes it
// out and the firm is asked to send it again), and a statement that truly has no transactions (zero
// totals, the same opening and closing balance) is marked done with nothing posted.
// GUI thread; every server write is guarded per statement.

#include <QString>

class TfDashboard;
class TMemTable;

// "March 1 to 31, 2024", "December 5, 2023 to January 4, 2024"...; texts that are no m/d/y dates
// are shown as given.
QString EmptyStatementPeriod(const QString &from, const QString &to);
// A folder for a card: no trailing separator; longer than 56 characters: its first 18, "…", its
// last 37.
QString ShortFolder(const QString &folder);
// The current row: CREDITS_TOTAL and DEBITS_TOTAL 0 and STARTING_BALANCE = ENDING_BALANCE (a missing
// or null field counts as 0); false on any error.
bool IsTrulyEmpty(TMemTable &completed);
// The statement file of a unique id from the send queue (refreshed once when not found); empty
// when not found or on an error.
QString StatementFileOf(TfDashboard &dash, const QString &uniqueId);

// The number of statements queued again for a second read in this pass (0 when none was
// withdrawn). settingsIni: tavrel.ini with the upload settings.
int SecondReadPass(TfDashboard &dash, const QString &settingsIni);
// The number of statements marked as done.
int SettleEmptyStatements(TfDashboard &dash);
// Withdraws the current read statement ("resend-as-card" or "resend-as-bank") and opens the send
// screen prepared to send its file again as the other kind. False (with a card) when it could not
// be withdrawn; the statement then stays queued.
bool ResendAsOtherKind(TfDashboard &dash, bool asCard);
