#pragma once

#include "platform/qbd/uQBAccount.h"
#include "platform/qbd/uQBCompany.h"
#include "platform/qbd/uQBCustomer.h"
#include "platform/qbd/uQBObjSearch.h"
#include "platform/qbd/uQBVendor.h"

#include <QString>
#include <QStringList>

#include <functional>

// The QuickBooks Desktop side of the setup wizard, without a window: the kit objects the wizard
// keeps, the company file it finds open, and making sure the company file holds the firm's default
// expense and income accounts, vendor and customer. Main thread only; the kit's calls wait in the
// program's wait loop.

// The firm's defaults from its settings row (empty texts where the row or a field is missing).
struct TQBSetupDefaults
{
    QString Expense;    // EXPENSE_ACCOUNT
    QString Income;     // INCOME_ACCOUNT
    QString Vendor;     // VENDOR_NAME
    QString Customer;   // CUSTOMER_NAME
};
TQBSetupDefaults FirmSetupDefaults();
// The current client's company file (QB_FILE_PATH + QB_FILE_NAME).
QString CurrentClientCompanyFile();

// Whether a search's results hold the name itself: a result whose full name equals it, trimmed, in
// any letter case. A longer name that merely contains it does not count.
bool NameAmongResults(const QStringList &results, const QString &name);

// The wizard's kit objects, each with the connection string ApplicationName="Tavrel".
struct TQBSetupKit
{
    TQBSetupKit();

    TiqbCompany iqbCompany1;
    TiqbObjSearch iqbObjSearch1;
    TiqbAccount iqbAccount1;
    TiqbVendor iqbVendor1;
    TiqbCustomer iqbCustomer1;

    // Every object's connection closed (never raises).
    void CloseAll() noexcept;
};

// Before the checks: the search, account and vendor objects closed and reset to the form's defaults.
void PrepareSetupKit(TQBSetupKit &kit) noexcept;

// The company file QuickBooks has open, upper-cased, after a first company read whose errors are
// ignored (this first connection is what makes QuickBooks ask the user to approve Tavrel); empty
// when QuickBooks names none.
QString ReadOpenCompanyFile(TQBSetupKit &kit);

// Steps of the defaults check, for the Activity window and the clients hub. Any may be empty.
struct TQBSetupSteps
{
    std::function<void(const QString &)> Line;   // one Activity window line
    std::function<void()> HideHub;                // before the first search
};

// Searches each default by name and adds the ones the company file lacks: the expense account
// (type expense), the income account (type income), the vendor and the customer; an empty default
// is skipped. Kit errors
// (access refused, file closed, a name refused) are raised to the caller. Answers the names added.
QStringList EnsureSetupDefaults(TQBSetupKit &kit, const TQBSetupDefaults &defaults, const TQBSetupSteps &steps);
