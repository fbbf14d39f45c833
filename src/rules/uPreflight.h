#pragma once

// The rule preflight before a statement is sent: does the client's QuickBooks company have every
// account and every name (vendor or customer) that the lines will post to?
//
// 1. CollectPreflightNeeds works out, per line, the account and the name it posts to and where the
//    choice comes from: the review's choice or an advanced rule, else a keyword rule (through the
//    keyword index), else the firm's defaults - the order of the posting itself.
// 2. A lookup (IPreflightLookup) tells whether QuickBooks has one account or name.
// 3. FindPreflightProblems asks the lookup about every distinct account and name once and folds the
//    answers into one problem per missing (or inactive) account or name, with the number of lines
//    it affects and the first such line.
//
// Main thread only, during a send; nothing is kept between calls.

#include "uRuleTypes.h"

#include "platform/uCurrency.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TMemTable;

// Filled by the caller from the firm's settings row.
struct TPreflightDefaults
{
    QString Income;     // INCOME_ACCOUNT
    QString Expense;    // EXPENSE_ACCOUNT
    QString Vendor;     // VENDOR_NAME
    QString Customer;   // CUSTOMER_NAME
};

// Where a need's choice comes from.
inline constexpr int PreflightPageDefaults = -1;
inline constexpr int PreflightPageJournal = 0;
inline constexpr int PreflightPageDeposit = 1;
inline constexpr int PreflightPageDebit = 2;
inline constexpr int PreflightPageAdvanced = 3;   // an advanced rule or the review's choice

// One per line, and one more per split account of an advanced rule.
struct TPreflightNeed
{
    QString Account;
    QString Entity;                // empty for none
    int RulePage = PreflightPageDefaults;
    TRuleId RuleID = 0;            // 0 for defaults
    QString RuleWord;              // keyword as written (trimmed); an advanced rule's Word
    QString DefaultAccountWhich;   // "default income account" / "default expense account"
    QString DefaultEntityWhich;    // "default customer" / "default vendor"
    QString TxDate;
    QString TxDesc;
    QString TxAmt;                 // FormatLineAmount of Total; empty when it cannot be read
    bool MoneyIn = false;
};

enum class TPreflightKind { pkMissingAccount, pkInactiveAccount, pkMissingName, pkInactiveName, pkWrongType };

struct TPreflightProblem
{
    TPreflightKind Kind = TPreflightKind::pkMissingAccount;
    QString Name;                  // trimmed, as the first line needed it
    int Rows = 0;                  // needs that use it
    QString TxDate, TxDesc, TxAmt; // the first such line
    int RulePage = PreflightPageDefaults;
    TRuleId RuleID = 0;
    QString RuleWord;
    QString DefaultWhich;          // for a default: its label
    bool MoneyIn = false;
    QString Why;                   // pkWrongType only
};

enum class TQBState { qsOk, qsMissing, qsInactive };

// Whether QuickBooks has an account or a name. Implementations may raise (a QuickBooks call that
// failed); FindPreflightProblems lets that reach its caller.
class IPreflightLookup
{
public:
    virtual ~IPreflightLookup() = default;
    virtual TQBState AccountState(const QString &AName) = 0;
    virtual TQBState NameState(const QString &AName) = 0;
};

// What decides a line before the keyword rules (the review's choice or an advanced rule).
struct TPreflightMatch
{
    QString Account;
    TRuleId RuleID = 0;
    bool EntityEmpty = false;
    QString Word;
    QString Entity;
};
// The callbacks of CollectPreflightNeeds; each may be empty.
struct TPreflightCallbacks
{
    // Whether a line of the checks or withdrawals table takes the deposit rules.
    std::function<bool(bool isCard, const QString &description, Currency total)> IsDepositSide;
    // The current row of the line table is decided by the review's choice or an advanced rule.
    std::function<bool(TMemTable &line, TPreflightMatch &match)> MatchLine;
    // The split accounts of the advanced rule that decides the current row.
    std::function<QStringList(TMemTable &line)> SplitAccounts;
};

// The three in-memory keyword rule tables.
struct TPreflightRuleTables
{
    TMemTable *Journal = nullptr;   // Table_Rules_Mem
    TMemTable *Deposit = nullptr;   // Table_Deposit_Rules_Mem
    TMemTable *Debit = nullptr;     // Table_Debit_Rules_Mem
};

// Line table kinds.
inline constexpr int PreflightDeposits = 0;      // Table_Client_Deposits
inline constexpr int PreflightChecks = 1;        // Table_Client_Checks
inline constexpr int PreflightWithdrawals = 2;   // Table_Client_Withdraws

// Appends the needs of every line of ALines (a table that is closed or empty adds none). The caller
// calls it for the deposits, the checks and the withdrawals, in that order, into one list. The
// table's current row is kept.
void CollectPreflightNeeds(TMemTable *ALines, int ALineKind, bool AIsJournal, bool AIsCard,
                           const TPreflightDefaults &ADefaults, const TPreflightRuleTables &ARules,
                           const TPreflightCallbacks &ACallbacks, QList<TPreflightNeed> &ANeeds);

// The problems of a needs list, in the order they were first met (a line's account before its name).
void FindPreflightProblems(const QList<TPreflightNeed> &ANeeds, IPreflightLookup &ALookup,
                           QList<TPreflightProblem> &AProblems);

// Two accounts or names are the same when their keys are equal: trimmed and upper-cased.
QString PreflightKey(const QString &AName);
// "Account not in QuickBooks:  Office Supplies" and the like, for logs and the Activity window.
QString PreflightProblemCaption(const TPreflightProblem &AProblem);
// The name of a problem is a customer (true) or a vendor (false).
bool ProblemIsCustomer(const TPreflightProblem &AProblem);
// "$1,234.50"; a negative amount behind a non-breaking hyphen ("\u2011$1,234.50").
QString FormatLineAmount(Currency AAmount);

// A missing account or a missing name (not a wrong type, not a name too long).
bool IsMissingPreflightKind(TPreflightKind AKind);
// True for a keyword rule's missing account, missing name or wrong account type.
bool CanFixInRule(const TPreflightProblem &AProblem);
// A missing account whose last part (after the last ":") is under 32 characters, or a missing name
// under 42 characters without "?"; never for a blank name or any other kind.
bool CanCreateInQuickBooks(const TPreflightProblem &AProblem);

// What the person chose on the preflight card, and for which problem (an index into the list; -1
// with paNotNow).
enum class TPreflightAction { paNotNow, paEditRule, paPick, paCreate, paUseSuggestion };
struct TPreflightChoice
{
    TPreflightAction Action = TPreflightAction::paNotNow;
    int Row = -1;
    friend bool operator==(const TPreflightChoice &, const TPreflightChoice &) = default;
};

// How the creation of a missing account or name in QuickBooks ended.
enum class TCreateResult { crCreated = 0, crNothing = 1, crRefused = 2 };
