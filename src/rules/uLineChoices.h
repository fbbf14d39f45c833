#pragma once

// Accounts (and names) that the user chose on the review for single lines of a statement, without
// making a rule. They survive closing and reopening the review in a small file per user and
// statement in the per-user state folder, and reach the posting through ChoiceForLine, which the
// posting asks before any rule.
//
// A line is known by its amount (without sign) and a normalised form of its description, so the
// same line is recognised when the statement is read again; check lines are also known by the
// numbers in their description.
//
// Main thread only: the review and the posting share the state and never run at the same time.
// Reading and saving never raise: an unreadable file gives no choices, a failed save leaves the
// previous file in place.

#include "platform/uCurrency.h"

#include <QString>

#include <cstdint>

class TMemTable;

struct TLineChoice
{
    QString Account;           // QuickBooks account chosen for the line
    QString Entity;            // name (vendor or customer) to post with; may be empty
    bool EntityEmpty = false;  // the line posts without a name of its own (the firm's default)
};

// Empties the choices, makes the trimmed id the current statement (an empty one too) and reads
// that statement's file when there is one.
void LoadLineChoices(const QString &AStatementID);
// Stores the choice under the line key and, for a check line, under the check key; a choice whose
// trimmed account is empty clears the line instead.
void SetLineChoice(const QString &ADesc, bool AIsCheck, const TLineChoice &AChoice, Currency ATotal);
void ClearLineChoice(const QString &ADesc, bool AIsCheck, Currency ATotal);
// The choice stored under the line key.
bool FindLineChoice(const QString &ADesc, TLineChoice &AChoice, Currency ATotal);
// Writes the current statement's file (replaced whole), or deletes it when no choice is left; then
// removes choice files of the state folder older than 90 days.
void SaveLineChoices();

// The trimmed UNIQUE_ID of a tasks table's current row (the statement under review); empty when
// the table is not given, not open or empty.
QString StatementIdOf(TMemTable *ATasks);
// Whether the statement has any choice (its choices are loaded when another statement's are held).
bool LineChoicesHeld(const QString &AStatementID);
// A number that moves on with every change of the choices held: while it stands, what they answered
// stands.
std::uint64_t LineChoicesGeneration();
// The choice for a line of a statement (its Description and Total), for the posting; AIsCheck for a
// line of the checks table. The statement's choices are loaded when another statement's are held.
bool ChoiceForLine(const QString &ADesc, Currency ATotal, bool AIsCheck, const QString &AStatementID, TLineChoice &AChoice);

// --- building blocks, also used by tests --------------------------------------------------------

// The absolute amount with two decimals, "." and no grouping ("12.34").
QString LineChoiceAmountPart(Currency ATotal);
// Upper-cased (a-z), "(DB) " and "(CR) " removed, "***" as one blank, runs of white space as one
// blank, trimmed.
QString LineChoiceDescKey(const QString &ADesc);
// The digit runs without leading zeros, distinct, sorted as text, joined with ","; empty when none.
QString LineChoiceNumberKey(const QString &ADesc);
QString LineChoiceLineKey(const QString &ADesc, Currency ATotal);    // "D|amount|description key"
QString LineChoiceCheckKey(const QString &ADesc, Currency ATotal);   // "C|amount|number key"
// The file of a statement's choices for this account; empty when the id keeps no character.
QString LineChoicesFile(const QString &AStatementID);
// Test seam: the folder of the choice files; empty: the per-user state folder.
void SetLineChoicesFolder(const QString &AFolder);
// The OS account name used in file names; empty: the account the program runs as. Tests only.
void SetLineChoicesUserForTests(const QString &AUser);
// For tests: how many choices the loaded statement holds.
int LineChoiceCount();
// Back to a fresh process (no statement loaded, no choices, default folder and user).
void ResetLineChoicesForTests();
