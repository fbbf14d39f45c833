#pragma once

// The QuickBooks Desktop lookup of the rule preflight: answers from the client's list tables, which
// the Processing Center has just read, and asks QuickBooks only for what they lack. Each whole list
// is read from QuickBooks at most once (at most 9999 results a search); only when such a read was
// cut (it hit the cap or failed) is QuickBooks asked once per missing key. Inactive entries count as
// present: every search includes them, so this lookup never answers qsInactive.
//
// Every QuickBooks call runs on a worker while the main thread waits in the program's wait loop
// (no slow-connection toast) and is framed in the timing log. A failure to connect or of a targeted
// search reaches the caller; a failed whole-list read only marks that read as cut.
//
// Main thread only; one lookup lives for one preflight.

#include "uPreflight.h"

#include <memory>

class TMemTable;

// A lookup over Table_ChartofAccounts, Table_Deposit_Accounts, Table_Vendors and Table_Customers
// (their Account_Name column). Opens its QuickBooks connection now; closes it when the last
// reference goes.
std::shared_ptr<IPreflightLookup> NewQBDLookup(TMemTable *AChart, TMemTable *ADepositAccts, TMemTable *AVendors,
                                               TMemTable *ACustomers);
