#pragma once

// Validate Rules as a service that needs no window: the rules window's menu item and posting run
// the same steps on the data module's tables. It reads the current client's QuickBooks lists
// (unless this send may reuse them), checks every keyword rule against them, and creates the
// missing names in QuickBooks Desktop or QuickBooks Online, or keeps them back for the check
// before sending. Progress goes to the Activity window's log and the busy card.
//
// GUI thread only. The long walks let repaints through (PumpPaintMessages), never input, so
// nothing re-enters; QuickBooks calls run on a worker inside the program's one wait loop.

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class TMemTable;
class TQBOClient;

// The rules window's public flags, kept here so posting reaches them without the window.
struct TRulesValidateFlags
{
    // Set by the caller for one call: keep creations back for the send.
    bool DeferAutoCreate = false;
    // QuickBooks Desktop creations are waiting for the check before sending.
    bool FAutoCreateDeferred = false;
};
TRulesValidateFlags &RulesValidateFlags();

// What the service shows outside the Activity window; each set once by the wiring.
struct TRulesValidateHooks
{
    // The Processing Center's progress bar and label during the QuickBooks Online check: the label
    // text, the position and maximum; shown false hides both (and the label is emptied). Unset: the
    // check shows its progress in the Activity window only.
    std::function<void(const QString &label, int position, int maximum, bool shown)> CheckProgress;
};
TRulesValidateHooks &RulesValidateHooks();

// "Update Chart of Accounts": re-reads the current client's lists unless this send may reuse them.
void RulesUpdateClick();

// "Validate Rules" (TfRules.ValidateClick). Exceptions that escape the creation steps reach the
// caller after the rule tables are put back as they were.
void RulesValidateClick();

// Posting's call: DeferAutoCreate set for the call (true unless tavrel.ini's Posting/RulePreflight
// says false) and back to false afterwards, also when it raises.
void RulesValidateForSend(bool deferAutoCreate);
// The RulePreflight switch of tavrel.ini (section Posting), true when absent or unreadable.
bool RulePreflightSwitch();

// Creates the four lists in QuickBooks Desktop at once; refusals are ignored.
void CreateMissingNamesInDesktop();
// The kept-back QuickBooks Desktop creation; does nothing unless FAutoCreateDeferred is set.
// Never raises for ordinary exceptions (they are logged as AUTOCREATE warnings).
void RunDeferredAutoCreate();
// The QuickBooks Online step of Validate Rules: skipAccounts (a send) keeps the vendors and
// customers back; otherwise every name is found or created with a line each and a summary.
void RunQBOValidateAutoCreate(bool skipAccounts);
// Creates the kept-back vendors and customers with the client of the send, only those in needed
// when given (letter case ignored). The kept-back names are emptied whatever happens.
void RunQBODeferredNames(TQBOClient *sender, const QStringList *needed);
// Empties the names added while sending.
void ClearQBONamesAdded();
// The note about the names added while sending; empty when none.
QString QBONamesAddedNote();

// A server-log warning "QuickBooks did not create the <what> <name>" (category AUTOCREATE) when the
// firm key is set; failures while logging are ignored.
void LogAutoCreateRefused(const QString &what, const QString &name, const std::exception &error);

// "Check for Duplicate Keywords/Rules" on a page's table as the page shows it: the card of the
// overlapping pairs, after which the table stands on the first one; or the "No duplicates" card.
void CheckDuplicateRules(TMemTable &table, int page);
