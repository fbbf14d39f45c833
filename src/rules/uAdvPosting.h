#pragma once

// Review choices and advanced rules at posting. The posting walks the client's in-memory keyword
// rule tables for each line (see uRuleWalk.h); a line that the review's choice or an advanced rule
// decides takes part in that walk through a temporary row that fits exactly this line, put into
// each of the three tables with a filter that hides every other row. After the posting filled its
// one-line QuickBooks transaction, the split appliers turn that line into the rule's split lines.
//
// State: the advanced rules of one client (loaded on first use, dropped by ResetAdvancedPosting),
// the match of the line whose temporary rows are in place, and those rows. At most one line's rows
// are in place at a time.
//
// Main thread only: the posting, the preflight and the review share the state and never run at the
// same time. Nothing here raises to the posting except AdvSplitQBOLines (two failed tries, or a split
// account without an id).

#include "uRuleSplits.h"
#include "uRuleTypes.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

class TMemTable;
class TQBOClient;
class TiqbCheck;
class TiqbCCCharge;
class TiqbCCCredit;
class TiqbDeposit;

// The tables the posting works with: by default the data module's.
struct TAdvPostingTables
{
    TMemTable *JournalRules = nullptr;   // Table_Rules_Mem
    TMemTable *DepositRules = nullptr;   // Table_Deposit_Rules_Mem
    TMemTable *DebitRules = nullptr;     // Table_Debit_Rules_Mem
    TMemTable *Clients = nullptr;        // Table_Quickbooks: the current row is the client
    TMemTable *Checks = nullptr;         // Table_Client_Checks: lines asked with the check flag
    TMemTable *Tasks = nullptr;          // Table_Completed: the current row is the statement
};
// Test seam: tests give their own tables; nothing: the data module's again.
void SetAdvPostingTables(const std::optional<TAdvPostingTables> &ATables);

// Answers the firm's advanced-rules table (TV_ADV_RULES), opened on demand, or nullptr when the
// firm has none or it cannot be opened. Filled at start-up; pending for the rule service client,
// which provides AdvRulesTable. Unset: no advanced rules are loaded at posting.
using TAdvRulesTableSource = std::function<TMemTable *()>;
void SetPostingAdvRulesSource(TAdvRulesTableSource ASource);

// Where the server-log rows of this module go (level, category, message, details); empty: the
// server log.
using TAdvPostingLog = std::function<void(const QString &, const QString &, const QString &, const QString &)>;
// Test seam: tests catch the rows here.
void SetAdvPostingLog(TAdvPostingLog ALog);

// The review's choice or an advanced rule decides the current row of a line table; AMatch is then
// filled with Kind rkAdvanced. ABankAccount is the account the statement posts to.
bool MatchAdvancedForLine(TMemTable *ALines, bool AIsCard, const QString &ABankAccount, TRuleMatch &AMatch);

// Removes any temporary rows, then puts them in place for the current line when it is decided as
// above. Without a line table it only removes them.
void PrepareAdvancedForLine(TMemTable *ALines, bool AIsCard, const QString &ABankAccount);

// One pass of a posting over its line tables: the statement (the tasks table's current row), its
// client (the clients table's current row) and whether the client posts journal entries are read
// once when the pass opens rather than for every line, so neither row may move while it lasts.
// Passes do not nest. Without a pass every line reads them again.
class TAdvancedLinesPass
{
public:
    TAdvancedLinesPass();
    ~TAdvancedLinesPass();
    TAdvancedLinesPass(const TAdvancedLinesPass &) = delete;
    TAdvancedLinesPass &operator=(const TAdvancedLinesPass &) = delete;
};

// Forgets the loaded advanced rules and the keyword snapshots and removes every temporary row.
void ResetAdvancedPosting();

// For tests: whether temporary rows are in place now.
bool AdvancedRowsInPlace();

// The one expense line of a check, card charge or card credit, or the one deposit line of a deposit,
// becomes the split lines of the rule in place (each with the single line's memo; deposit lines with
// the posting's name, else the single line's). Failures are logged and never raised; a transaction
// whose rewrite fails part-way is put back to its single line first.
void ApplyAdvSplitsToCheck(TiqbCheck &ACheck);
void ApplyAdvSplitsToCardCharge(TiqbCCCharge &ACharge);
void ApplyAdvSplitsToCardCredit(TiqbCCCredit &ACredit);
void ApplyAdvSplitsToDeposit(TiqbDeposit &ADeposit);

// The lines of one QuickBooks Desktop transaction, as the split applier reads and writes them.
// Entity and SetEntity are empty for transactions whose lines carry no name.
struct TTxnLineAccess
{
    std::function<int()> Count;
    std::function<void(int)> SetCount;
    std::function<QString(int)> Account, Amount, Memo, Entity;
    std::function<void(int, const QString &)> SetAccount, SetAmount, SetMemo, SetEntity;
};
// The applier behind the four above; AKind names the transaction in the log ("check", ...).
void ApplyAdvSplitsToLines(const TTxnLineAccess &ALines, const QString &AKind);

// Raised when the split lines of a QuickBooks Online line cannot be made (QuickBooks Online did not
// take the split twice; the posting also raises it for a split account the company lacks): the
// line, or the journal entry that holds it, is not sent, with the message as the reason.
class EAdvSplitFailed : public std::runtime_error
{
public:
    explicit EAdvSplitFailed(const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
    {
    }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The lines of a QuickBooks Online transaction become the split lines of the rule in place; split
// accounts QuickBooks Online lacks are created with AAccountType ("Income" for deposits, "Expense"
// for purchases and journal lines). Two tries, the lines restored after each failure; then
// EAdvSplitFailed. A split account that has no id (the client may not create it, or did not see
// it made) raises ESplitAccountMissing at once, the lines as they were.
void AdvSplitQBOLines(QJsonArray &ALines, TQBOClient &AClient, const QString &AAccountType);
// True when the line in place has split lines for AdvSplitQBOLines to apply; otherwise it leaves
// the lines as they are and needs no call.
bool AdvSplitPending();
// The same with the account resolver given (tests, and callers with a resolver of their own).
void AdvSplitQBOLinesWith(QJsonArray &ALines, const TQBOAccountIdFunc &AAccountId);

// The trimmed, non-empty split accounts of the match that decides the current line, in the rule's
// order; empty when nothing decides it or anything fails.
bool AdvSplitAccountsForLine(TMemTable *ALines, bool AIsCard, const QString &ABankAccount, QStringList &AAccounts);

// The split postings of the rule in place for the posting line's account and amount text.
bool SplitsForPostingLine(const QString &ALineAccount, const QString &AAmountText, QList<TSplitPosting> &APostings);
