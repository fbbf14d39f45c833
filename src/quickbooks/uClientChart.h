#pragma once

// The current client's whole chart of accounts (name, type, active flag) and its vendor, customer
// and employee names, and the creation of accounts and names, against QuickBooks Online or
// QuickBooks Desktop. Each public operation runs its QuickBooks work as one job on a worker in the
// program's wait loop, so the window keeps painting while input stays held (the caller need not
// survive user actions meanwhile); ATick, when given, is called on the GUI thread about every 30 ms
// (an animation). Refreshed QuickBooks Online tokens reach the client row afterwards. All four run
// on the GUI thread and answer true on success, else false with the error text.
//
// On QuickBooks Desktop every job first compares the company file QuickBooks has open with the
// client's and refuses with the "different company file" text (uClientQB.h); an account or name
// QuickBooks reports as existing ("already", "in use", 3100) counts as created.

#include <QList>
#include <QString>

#include <functional>

struct TChartAcct
{
    QString Name;   // full name: QuickBooks Online FullyQualifiedName (else Name), Desktop FullName
    QString AType;  // AccountTypeKey of the account's type
    bool Active = true;
};

struct TClientName
{
    QString Name;   // trimmed
    QChar Kind;     // 'V' vendor, 'C' customer, 'E' employee (QuickBooks Desktop only)
};

using TChartTick = std::function<void()>;

// Desktop: active and inactive accounts; Online: the accounts its client lists (the active ones).
[[nodiscard]] bool ReadClientChart(QList<TChartAcct> &AChart, QString &AErr, const TChartTick &ATick = {});
// The chart and the vendor, customer (and, on Desktop, employee) names. The result is the chart's;
// ANamesOK says whether the names could be read.
[[nodiscard]] bool ReadClientChartAndNames(QList<TChartAcct> &AChart, QList<TClientName> &ANames, bool &ANamesOK,
                                           QString &AErr, const TChartTick &ATick = {});
// Creates the account (trimmed name; with its parent levels when it holds several levels joined by
// ":"). Desktop creates an empty type as Expense and the eleven creatable types as themselves and
// refuses any other with "not an account type Tavrel creates: " + AType before contacting QuickBooks.
[[nodiscard]] bool CreateClientAccount(const QString &AName, const QString &AType, QString &AErr,
                                       const TChartTick &ATick = {});
// Creates a customer when AKind is 'C', else a vendor (trimmed name).
[[nodiscard]] bool CreateClientName(const QString &AName, QChar AKind, QString &AErr, const TChartTick &ATick = {});

// Posting's synchronous add to the company file the caller has open and confirmed as the client's:
// only the eleven creatable types ("not an account type Tavrel creates: " + AType otherwise, before
// QuickBooks is contacted); each level under its parent, existing levels count as added. A failure
// to open the connection is raised. Any thread.
[[nodiscard]] bool AddQBDAccountPath(const QString &AFullName, const QString &AType, QString &AErr);
