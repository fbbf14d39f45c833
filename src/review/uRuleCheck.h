#pragma once

// The rule check of the review: the pass that gives every line of the statement under review its
// rule and account (or " • No rule yet"), keeps an account the user chose for this statement only,
// and records the per-line notes the grid, the hints and the rule dialogs read: doubtful keyword
// matches, keyword rules with a rival, advanced rules chosen over other fitting rules.
//
// Also the line tests other parts share (IsCheckLine, IsDepositSideLine) and the rules trace.
//
// The pass works on the tables it is given and reaches the window, the service and the working card
// only through the members of TRuleCheckRun, so it runs headless in tests. GUI thread only.

#include "rules/uRuleTypes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMemTable;
struct TLineFields;
class TRuleSet;
class TBatchMove;

// " • No rule yet": the account text of a line no rule takes.
QString NoRuleYetText();

// The description reads as a paper check (upper-cased, "(DB) "/"(CR) " and "***" dropped, it holds
// "CHECK " but none of the texts of card payments, e-checks and the like, and no office check word).
bool IsCheckLine(const QString &desc);
// The line takes the deposit-side keyword rules. Bank: a positive amount without "(DB) " that is no
// check. Card: a negative amount, or a positive one marked "(DB) ". Zero: never.
bool IsDepositSideLine(bool isCard, const QString &desc, Currency amount);

// Writes a match into the current line of the lines table (edit and post): Order "4", Rule_ID and
// Account for a keyword or advanced match ("-" before an advanced rule's id); Order and Rule_ID
// emptied and " • No rule yet" for none.
void WriteRuleMatch(TMemTable &lines, const TLineFields &fields, const TRuleMatch &match);
// The line takes an account chosen for this statement: Order "4", Rule_ID empty, the account.
void WriteChosenAccount(TMemTable &lines, const TLineFields &fields, const QString &account);

// --- notes -------------------------------------------------------------------------------------------

// The doubt note of a keyword match (the inside-word paragraph when insideDoubtful, the rival's
// paragraph when the match has a rival keyword).
QString RuleDoubtNote(const TRuleMatch &match, bool insideDoubtful);
// "R" U+0001 keyword U+0001 account U+0001 rival keyword U+0001 rival account for a rival, else
// "I" U+0001 keyword U+0001 word it was found inside U+0001 account.
QString RuleWhyCode(const TRuleMatch &match);
// The fits of the side that pass and were not found inside a word.
int CountPassingFits(const TRuleSet &rules, TRuleSide side, const TRuleTxn &txn);
// The chosen note of an advanced match: empty with count 0 when no other fitting rule posts
// elsewhere; typeList (may be null) gives the accounts' type captions.
QString RuleChosenNote(const TRuleSet &rules, TRuleSide side, const TRuleTxn &txn, int &count,
                       const QStringList *typeList, const TRuleMatch &match);

// --- the rules trace ------------------------------------------------------------------------------------

// Appends "hh:nn:ss  text" to rules_trace.log in the per-user log folder (created owner-only,
// rotated to rules_trace.1.log at 5 MB). Errors of the file are dropped: the trace is a help for
// support, never a reason for the review to stop.
void RulesTrace(const QString &text);
QString RulesTraceFile();
// Tests: the folder of the trace (empty: the per-user log folder) and the rotation size.
void SetRulesTraceFolderForTests(const QString &folder, qint64 rotateBytes = 0);

// --- the per-line state of the last pass -------------------------------------------------------------

struct TRuleCheckNotes
{
    QHash<QString, QString> Doubt;    // FRuleDoubt: line key → doubt note
    QHash<QString, bool> Inside;      // FRuleInside: doubtful inside-word matches
    QHash<QString, QString> Why;      // FRuleWhy: the why code
    QHash<QString, int> Multi;        // FRuleMulti: keyword rule with a rival → fitting rules (≥ 2)
    QHash<QString, QString> Chosen;   // FRuleChosen: advanced rule over others → note
    QHash<QString, int> Calm;         // FRuleCalm: the same lines → fitting rules
    void Clear();
};

struct TRuleCheckState
{
    std::unique_ptr<TRuleSet> RuleSet;    // FRuleSet
    TRuleCheckNotes Notes;
    QHash<QString, QString> ChosenAcct;   // FChosen: line key → statement-only account
    bool HasAccTypes = false;             // FRowAccTypes read (else nil)
    QStringList RowAccTypes;              // FRowAccTypes
    QSet<QString> AccTypeTried;           // FAccTypeTried
    bool ClientMissing = false;           // FCheckClientMissing
    bool AdvFailed = false;               // FCheckAdvFailed
    int UsingRules = 0;                   // Transactions_Using_Rules

    TRuleCheckState();
    ~TRuleCheckState();
};
// The state of the one review window.
TRuleCheckState &ReviewRuleState();
void ResetReviewRuleStateForTests();

// --- the pass ---------------------------------------------------------------------------------------------

// What the pass works on. Tables that are not given count as closed.
struct TRuleCheckRun
{
    TMemTable *Lines = nullptr;     // the statement's lines (Description, Total, Order, Rule_ID, Account)
    TMemTable *Clients = nullptr;   // the clients table (ID, General_Journal, Client_Name)
    TMemTable *Queue = nullptr;     // the statement's queue row (CLIENT_ID, CREDITCARD)
    TMemTable *AdvRules = nullptr;  // the advanced-rules table; nullptr when the firm has none
    // The service offers advanced rules: a missing table then means that they were not read.
    bool AdvRulesOffered = false;
    // The three keyword-rule tables (journal, deposit, debit) and their in-memory copies.
    TMemTable *Rules[RuleSideCount] = {};
    TMemTable *RulesMem[RuleSideCount] = {};
    bool ReviewVisible = true;
    bool InQuickSave = false;       // a quick rule is being saved: no flush, no notice

    // The window's and the program's parts; each may stay unset and is then skipped.
    std::function<void()> ShowActivityWindow;
    std::function<void(const QString &line)> Progress;   // the Activity window's memo
    std::function<void()> ResetAdvancedPosting;
    std::function<int()> PullNewRules;
    std::function<int(qint64 clientId)> PullRuleJournal;
    // Reads the advanced-rules table again from the service and gives it (raises when it cannot).
    std::function<TMemTable *()> ReloadAdvRules;
    std::function<void()> RelinkRuleTables;                 // master links of the three tables
    std::function<void(const QString &)> SetCreditCard;    // "Yes" / "No" (the Processing Center's flag)
    std::function<void(bool isCard)> HeaderCaption;         // the header's account caption and pill
    std::function<void(bool enabled)> RuleControls;         // the rules screen's data sources
    std::function<void()> ReopenClients;                    // close and open (raises on failure)
    std::function<void(int ms)> Sleep;                     // the wait before a second opening
    std::function<QString()> BankAccount;                   // the header's statement account
    std::function<QStringList()> AccountTypes;              // ChartAccountTypeList
    std::function<bool(const QString &desc, Currency total, QString &account)> FindChoice;
    std::function<QString(const TMemTable &lines)> LineKey;
    std::function<QString()> DefaultLineOrder;
    std::function<void()> KeepAlive;                        // every 100th line: the working card
    std::function<void(const QString &)> TimeNote;          // the QuickBooks Desktop timing log
    std::function<void(const QString &level, const QString &area, const QString &message,
                       const QString &details)> LogEvent;
    std::function<QString()> ClientFacts;
    std::function<void()> AfterMatch;                       // smart entries, multi note, rows
    std::function<void()> RemapRows;
    std::function<void()> FlushLog;
    std::function<void()> StartNotice;
    std::function<void()> FreezeGrid;
    std::function<void()> ThawGrid;
};

// Runs the pass over run, leaving its outcome in state.
void RunRuleCheck(TRuleCheckRun &run, TRuleCheckState &state);
// After a set or an undo: every line shows its stored choice, else what the pass's rule set gives
// it (a line already showing it is not written); the count of lines using rules, then AfterMatch.
void ApplyLineChoices(TRuleCheckRun &run, TRuleCheckState &state);

// The clients table stands on the statement's client (true when the statement names none).
bool CursorOnStatementClient(TMemTable *queue, TMemTable *clients);
// "statement_client=… cursor_client=… name clients=n".
QString ClientCheckFacts(TMemTable *queue, TMemTable *clients);
// The clients table read again from the service: reopen; when that fails, sleep(kClientsReopenRetryMs)
// and reopen once more, whose failure passes on. An unset reopen does nothing; an unset sleep does
// not wait. At most two reads and one pause of kClientsReopenRetryMs.
constexpr int kClientsReopenRetryMs = 400;
void ReopenClientsOnceMore(const std::function<void()> &reopen, const std::function<void(int ms)> &sleep);
