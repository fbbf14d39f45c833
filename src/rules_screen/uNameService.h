#pragma once

// Creating QuickBooks names from the rules screen, without a window of its own: a vendor, a
// customer, an expense or an income account, in QuickBooks Desktop through the rules screen's kit
// objects or in QuickBooks Online through a client built for the current client row. The review's
// new vendor or customer, the rule names check and the rules window's add dialogs use it.
//
// Every QuickBooks call runs on a worker while the GUI thread waits in the program's wait loop
// (without the slow-network toast). Before any QuickBooks Desktop add, the company file QuickBooks
// has open is checked against the client's: the kit writes to whatever file is open, so another
// file refuses the add with DifferentCompanyFileText and nothing is added.
//
// GUI thread only (the cards, the data module's tables).

#include "clients/uClientLists.h"
#include "quickbooks/uClientQB.h"

#include <QString>

class TMemTable;
class TiqbAccount;
class TiqbCustomer;
class TiqbVendor;

// The rules screen's kit objects: iqbVendor1, iqbCustomer1, iqbAccount1 (expense) and iqbAccount2
// (income). Made on first use, handed to the tray's QuickBooks release; each gets the connection
// string "ApplicationName=\"Tavrel\"" before every use and is closed afterwards.
struct TRulesKit
{
    TiqbVendor *iqbVendor1;
    TiqbCustomer *iqbCustomer1;
    TiqbAccount *iqbAccount1;
    TiqbAccount *iqbAccount2;
};
TRulesKit &RulesKit();
// Tests: frees the objects (they keep the request processor of the QuickBooks they first reached).
void ResetRulesKitForTests();

// The company-file check before a QuickBooks Desktop add for the current client: raises
// ENameNotAdded with DifferentCompanyFileText when QuickBooks has another company file open.
void RequireClientCompanyFile();

// Adds an account, or a path of levels joined by ":", level by level under the path built so far
// (blank levels skipped; each add counted with NoteListAdded("an account")). A refusal of a parent
// level is ignored, so an existing parent does not stop its children. A refusal of the last level
// that does not say the account exists reaches the caller as the kit's EiqbAccount, unless
// ignoreLastRefusal. The parent name is set back to empty at the end. The caller connects.
void AddRulesAccountPath(TiqbAccount &account, const QString &name, bool ignoreLastRefusal = false);

// Creates the account (with its parents) in QuickBooks Desktop with iqbAccount2 for an income
// account, else iqbAccount1, after the company-file check; the connection is closed whatever
// happened. Raises ENameNotAdded (other file), the kit's connection errors, and the last level's
// refusal (see AddRulesAccountPath).
void CreateQBDAccount(const QString &name, bool income, bool ignoreLastRefusal = false);

// Adds a vendor ('V') or customer ('C') with the rules screen's kit object after the company-file
// check; answers the new reference id. Raises ENameNotAdded and the kit's EiqbVendor/EiqbCustomer;
// opened (when given) tells whether the connection had opened before the error.
QString AddQBDName(QChar kind, const QString &name, bool *opened = nullptr);

// Finds or creates one "Vendor", "Customer", "Expense" or "Income" (letter case ignored) in the
// current client's QuickBooks Online company; true when QuickBooks Online returned an Id. Adds the
// name to the in-memory lists. Shows its own card on every failure; never raises.
bool RunQBOEntityCreate(const QString &name, const QString &kind);

// "QuickBooks Online said: " + the fault's text when the error holds a "Message" member, else the
// note that the team was told.
QString QBONameRefusalReason(const QString &error);

// The "Already in QuickBooks" card and its text.
QString AlreadyInQuickBooksText(const QString &kindWord, const QString &typed, const QString &existing);
void TellAlreadyInQuickBooks(const QString &kindWord, const QString &typed, const QString &existing);

// Whether a description left on the journal or debit page may fill in the vendor: a new row, an
// empty vendor, or a keyword other than the stored one (letter case ignored).
bool PartyFillAllowed(const TMemTable &table);

// The add dialogs of the rules window ("Add New Vendor", "Add New Customer", "Add New Income
// Account", "Add New Expense Account").
enum class TAddNameDialog { Vendor, Customer, IncomeAccount, ExpenseAccount };
struct TAddDialogTexts
{
    QString Title;
    QString Prompt;
    QString QBOKind;
    bool NameLimit;   // 41 characters with its note for QuickBooks Desktop clients
};
TAddDialogTexts AddDialogTexts(TAddNameDialog dialog);
// Runs one add dialog for the current client with the proposed name; true when the name is in
// QuickBooks afterwards (added, or there already).
bool RunAddNameDialog(TAddNameDialog dialog, const QString &proposed);
