#pragma once

// The current client's QuickBooks lists in the data module's four list tables
// (Table_ChartofAccounts, Table_Deposit_Accounts, Table_Vendors, Table_Customers): reading them
// from QuickBooks Desktop (eighteen searches) or QuickBooks Online, and reusing a read within one
// posting batch. Posting, the preflight and the rules screen call these directly; the clients hub
// window need not exist or show. GUI thread.

#include <QHash>
#include <QString>

#include <functional>

class TMemTable;

// What the list tables hold and how the last read ended.
struct TClientListsState
{
    // The ID (as text) of the client whose lists the tables hold; empty while a read runs and after
    // a read that did not finish.
    QString ListsClientID;
    // The last read stopped because the user chose "Stop for now" at the wrong-company card.
    bool ChartReadStopped = false;
    // Set by posting while it runs the rules check of a batch's statement: only then may
    // ReuseBatchLists reuse a read.
    bool ListsReuseInPosting = false;
};
TClientListsState &ClientListsState();

// Reads the current client's lists (QuickBooks Online when its row says so, else QuickBooks
// Desktop). The outcome is in ClientListsState(); errors of QuickBooks that are not handled here
// reach the caller as exceptions (the rules screen's controls are switched on again first).
void bRulesClick();
// True when the tables hold this client's lists from the current posting batch and nothing was
// added to QuickBooks since (then the caller skips the read). Never raises.
bool ReuseBatchLists();
// The hub's "Chart of Accounts Rules": the read, then the rules screen when it succeeded.
void bChartOfAccountsClick();

// The clients form is hidden while a read runs and shown again afterwards; the hub sets how.
void SetClientsFormShown(std::function<void(bool shown)> show);

// The type captions by account name (trimmed, upper case) from what searches 2 to 16 still hold,
// taken in the order Income, Cost of Goods Sold, Other Expense, ..., Non-Posting; the first type
// found for a name wins.
QHash<QString, QString> DesktopAccountTypeMap();

// One name in a list table (Account_Name), as the adds of names keep the tables up to date.
// Appends a row with Account_Name (and Account_Type when given and the table has it) unless the
// table lists the name already (letter case ignored). Never raises.
void AddNameToList(TMemTable *table, const QString &name, const QString &type = {});
// The listed spelling of a name (letter case ignored); empty when it is not listed.
QString ListedName(const TMemTable *table, const QString &name);

// Resets the state and frees the searches (tests).
void ResetClientListsForTests();
