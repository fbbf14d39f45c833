#pragma once

// The rule preflight of a send, and the rule-problem card of a refused transaction.
//
// PreflightRules runs before anything of a statement is sent, on both posting paths (QuickBooks
// Desktop and QuickBooks Online): it works out which account and which vendor or customer every line
// will post to (the review's choice or an advanced rule, else a keyword rule, else the firm's
// defaults), asks QuickBooks whether they exist, fixes quietly what it can (a rule whose name differs
// from QuickBooks' only in its spelling), and shows the preflight card for the rest: use a suggested
// name, pick a QuickBooks name, create the missing entry, or open the rule. Its own failures never
// stop a send: they are logged and posting goes on.
//
// ShowRuleProblemCard explains a transaction QuickBooks Desktop refused because of a name it does
// not know or finds too long, finds the keyword rule that used the name and offers to open it.
// Both reach the rules window through OpenRulesAtProblem.
//
// GUI thread only; the cards are modal, and every QuickBooks call runs on a worker in the wait loop.

#include <QString>
#include <QStringList>

#include <functional>

class TPostingSession;
class TQBOClient;

// Where the preflight reaches the rules window (set once by the wiring; GUI thread).
struct TRulePreflightHooks
{
    // The rules window's kept-back creation of QuickBooks Online vendors and customers with the
    // send's client, only the needed ones when given. Unset: skipped (logged).
    std::function<void(TQBOClient *client, const QStringList *needed)> RunQBODeferredNames;
    // The rules window's kept-back QuickBooks Desktop creation; and dropping it (the preflight
    // settles the names itself). Unset: skipped.
    std::function<void()> RunDeferredAutoCreate;
    std::function<void()> DropDeferredAutoCreate;
    // Forgetting, and the sentence about, the names the rules window added in QuickBooks Online
    // while sending. Unset: nothing is forgotten, no sentence.
    std::function<void()> ClearQBONamesAdded;
    std::function<QString()> QBONamesAddedText;
    // Shows the rules window modally at a keyword page (0 to 2; any other the first) with a search
    // text, standing on a rule (its id as text, empty for none); the review's Search_Rule and the
    // window's fix request are put back afterwards, also when it raises. Unset: the card that says
    // to open the rules from Clients.
    std::function<void(int page, const QString &search, const QString &ruleId)> ShowRulesAtProblem;
};
TRulePreflightHooks &RulePreflightHooks();

// tavrel.ini (data folder), section "Posting", key RulePreflight; true when absent or unreadable.
bool RulePreflightEnabled();

// True to go on posting, false to stop before anything is sent (the caller sets Run.StopNote).
// AClient is the statement's QuickBooks Online client, nullptr for QuickBooks Desktop.
bool PreflightRules(TPostingSession &ASession, qint64 AClientID, const QString &AClientName, TQBOClient *AClient);

// After QuickBooks Desktop refused a transaction: true when the error (class name as the logs name
// it, message) is a refusal of a name and its card was shown; false for any other error.
bool ShowRuleProblemCard(TPostingSession &ASession, const QString &AClassName, const QString &AMessage, qint64 AClientID,
                         const QString &AClientName);

// Opens the rules window at a keyword-rule page with a search text and a rule to stand on (0 for
// none), or explains how to open it when this client's QuickBooks lists are not read. Never raises.
void OpenRulesAtProblem(TPostingSession &ASession, qint64 AClientID, int APage, const QString &ASearch, qint64 ARuleID);

// Equal after trimming, letter case ignored.
bool SameTrimmed(const QString &A, const QString &B);
