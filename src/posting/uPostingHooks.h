#pragma once

// What posting asks of the parts of the program above it that are not the window it shows on: the
// Activity window's bold lines and clearing, the clients hub's QuickBooks lists, the QuickBooks
// Online sign-in repair and the rule engine's dialogs of the preflight. The program's wiring sets
// every member at start-up (app/uProgramWiring.cpp, WirePosting); tests set their own. Every call
// comes on the GUI thread from the posting routines. What an unset member does is on its line.
//
// The Activity window's plain lines and its showing go through the data module's hooks
// (DataActivityLine, DataHooks().ShowActivityWindow), the one route every lower layer uses.

#include "rules/uPreflight.h"

#include <QList>
#include <QString>

#include <functional>

class TQBOClient;
struct TNamePickArgs;

struct TPostingHooks
{
    // --- the Activity window ----------------------------------------------------------------------
    // A heading line in bold. Unset: written as a plain line.
    std::function<void(const QString &line)> ActivityBoldLine;
    // The window's lines emptied at the start of a send. Unset: nothing is emptied.
    std::function<void()> ClearActivityLines;

    // --- the clients hub's QuickBooks lists -------------------------------------------------------
    // The ID (as text) of the client whose lists the tables hold; empty while a read runs or after
    // one that did not finish. Unset: empty (the preflight is skipped, logged).
    std::function<QString()> ListsClientID;
    // While on, the lists read by the rules check may reuse this batch's read. Unset: never reused.
    std::function<void(bool on)> SetListsReuse;
    // Reads the client's lists from QuickBooks Desktop when the batch's read cannot be reused (the
    // rules screen's check is not there to do it). Unset: nothing is read (logged).
    std::function<void()> ReadClientLists;
    // The last read stopped at the wrong-company card ("Stop for now"). Unset: false.
    std::function<bool()> ListsReadStopped;

    // --- QuickBooks Online ------------------------------------------------------------------------
    // After the Online service refused the client's refresh token: true when a usable sign-in is on
    // the client row now (the user signed in again). Unset: false (the send stops).
    std::function<bool()> RepairQBOSignIn;

    // --- the rule engine's dialogs of the preflight ---------------------------------------------------
    // The preflight card: which fix the person chose for which problem. Unset: "Not now".
    std::function<TPreflightChoice(const QString &clientName, const QList<TPreflightProblem> &problems,
                                   bool allowCreate, const QString &namesAddedText, const QStringList &suggestions)>
        ShowPreflightCard;
    // The name picker: true with the picked name. Unset: false (nothing picked).
    std::function<bool(const TNamePickArgs &args, QString &picked)> PickQuickBooksName;
    // The advanced rule editor at a rule of the client. Unset: nothing opens (logged).
    std::function<void(qint64 clientId, const QString &clientName, qint64 ruleId)> EditAdvancedRule;
    // Creating a missing vendor or customer in QuickBooks Desktop (true when created), a missing
    // account in QuickBooks Desktop or Online (with the account type dialog). Unset: refused.
    std::function<bool(const QList<TPreflightProblem> &problems)> CreateMissingNamesQBD;
    std::function<TCreateResult(const TPreflightProblem &problem, const QString &clientName)> CreateMissingAccountQBD;
    std::function<TCreateResult(TQBOClient &client, const TPreflightProblem &problem, const QString &clientName)>
        CreateMissingAccountQBO;
    // The card of a failed call to the rule service (while text, title, the error). Unset: logged.
    std::function<void(const QString &whileText, const QString &title, const QString &detail)> ReportServerFailure;
};

// The hooks in force.
TPostingHooks &PostingHooks();

// The Activity window's bold line (plain when unset) and its emptying.
void PostingBoldLine(const QString &line);
void PostingClearActivity();
// The Activity window shown (the data module's hook).
void PostingShowActivity();

// For its life the lists read by the rules check may reuse this batch's read (SetListsReuse).
class TListsReuseScope
{
public:
    TListsReuseScope();
    ~TListsReuseScope();
    TListsReuseScope(const TListsReuseScope &) = delete;
    TListsReuseScope &operator=(const TListsReuseScope &) = delete;
};
