#pragma once

// What the send's preflight works with once it has found problems: QuickBooks names compared as
// QuickBooks spells them, the accounts that cannot take a bank line (wrong-type problems), the lists
// of QuickBooks names a problem may be pointed at, which of them can be used, the QuickBooks Online
// lookup and sub-types, and pointing the collected needs at another name.
//
// Main thread only (the list tables belong to the data module). Lookups over a missing or closed
// table give empty results; nothing here raises for one.

#include "uPreflight.h"

#include <QHash>

#include <memory>

class TMemTable;
class TQBOClient;

// Upper-cased with every run of blanks, tabs and no-break spaces as one blank (none at the ends), and
// trailing commas and full stops dropped. Two names with equal forms are the same QuickBooks name.
QString NormalizeQBName(const QString &AName);
// AName holds "?" where QuickBooks Desktop handed back a character it could not spell: the candidate
// may have an apostrophe, "?", a backquote or any character above code 127 there; every other
// position must be identical. False for equal forms and for a name without "?".
bool MatchesWithPlaceholders(const QString &AName, const QString &ACandidate);

// The account of a problem is an income account (a default by its label, else by the money's way).
bool ProblemIsIncome(const TPreflightProblem &AProblem);

// Appends a wrong-type problem for every deposit- or debit-rule need whose account cannot take the
// line: an A/R account on money out, an A/P account on money in, or the statement's own account on
// money in. One problem per account; more lines raise its Rows. AChart gives the types.
void AddWrongTypeProblems(QList<TPreflightProblem> &AProblems, const QList<TPreflightNeed> &ANeeds,
                          const QString &AStatementAccount, TMemTable *AChart);

// The client's QuickBooks lists as the preflight reads them.
struct TPreflightLists
{
    TMemTable *Chart = nullptr;          // Table_ChartofAccounts
    TMemTable *DepositAccts = nullptr;   // Table_Deposit_Accounts
    TMemTable *Vendors = nullptr;        // Table_Vendors
    TMemTable *Customers = nullptr;      // Table_Customers
};

// The distinct names a problem may be pointed at, in table order: accounts (chart, then deposit
// accounts) for an account problem, else the customers or the vendors.
QStringList QuickBooksNamesFor(const TPreflightProblem &AProblem, const TPreflightLists &ALists);
// Upper-cased trimmed account name -> QuickBooks type; the deposit accounts overwrite the chart.
QHash<QString, QString> AccountTypeMap(const TPreflightLists &ALists);

// The open statement, as far as a candidate account depends on it.
struct TCandidateContext
{
    QString StatementAccount;   // the statement's QuickBooks account
    bool IsJournal = false;     // the client posts journal entries
    bool IsCard = false;        // a credit-card statement
    QHash<QString, QString> Types;   // AccountTypeMap
};

// An account lines can post to: not the statement's own account, and not a bank or credit-card
// account (type compared without blanks, upper-cased).
bool IsPostableAccount(const QString &AName, const QString &AType, const QString &AStatementAccount);
// Whether a candidate can stand in for a problem: any name for a name problem; for an account, a
// postable one that also fits the money's way on deposit and debit rules of a bank statement posted
// as separate transactions (no A/R on money out, no A/P on money in).
bool IsUsableCandidate(const TPreflightProblem &AProblem, const QString &ACandidate, const TCandidateContext &AContext);

// Points every need of the problem's page that uses its name (same QuickBooks name) at ANewName: the
// account for an account problem, the name for a missing name.
void RepointNeeds(QList<TPreflightNeed> &ANeeds, const TPreflightProblem &AProblem, const QString &ANewName);

// The QuickBooks Online AccountSubType for a QuickBooks account type; empty for any other type.
QString QBOAccountSubType(const QString &AType);

// The QuickBooks Online lookup: an account is there when the client finds its id; names are always
// taken as there (QuickBooks Online names are created when the rules name them). The client is not
// owned and must outlive the lookup.
class TQBOPreflightLookup : public IPreflightLookup
{
public:
    explicit TQBOPreflightLookup(TQBOClient *AClient) : FClient(AClient) {}
    TQBState AccountState(const QString &AName) override;
    TQBState NameState(const QString &AName) override;

private:
    TQBOClient *FClient;
};
std::shared_ptr<IPreflightLookup> NewQBOLookup(TQBOClient *AClient);
