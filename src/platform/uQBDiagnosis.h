#pragma once

#include <QString>

#include <functional>

// The seam between the QuickBooks-not-ready card and the QuickBooks link's process diagnosis, and
// the two program-level steps the card's fixes call. The QuickBooks link sets the diagnosis at
// program start; until then the card words its advice from the error text alone. Main thread only.

// The verdict of the diagnosis, in this order (the ordinal is logged as its name).
enum class TQBDiag
{
    qdNotRunning,      // "not_running"
    qdTavrelElevated,  // "tavrel_elevated"
    qdQBOtherAccount,  // "qb_other_account"
    qdQBElevated,      // "qb_elevated"
    qdHiddenCopy,      // "hidden_copy"
    qdHiddenLocked,    // "hidden_locked"
    qdHung,            // "hung"
    qdOneVisible,      // "one_visible"
};

struct TQBDiagResult
{
    TQBDiag Kind = TQBDiag::qdOneVisible;
    QString Account;   // owner of the visible QuickBooks (domain\user) for qdQBOtherAccount
    int Visible = 0;
    int Hidden = 0;
    QString Report;    // one technical line for the server log
};

QString QBDiagKindName(TQBDiag kind);

// diagnose fills a result that starts as one visible, 0 visible, 0 hidden; endHidden ends this
// user's hidden QuickBooks copies and answers how many it ended. Either may be empty (unset).
void SetQBDiagnosis(std::function<void(TQBDiagResult &)> diagnose, std::function<int()> endHidden);

// The diagnosis for the card. With TAVREL_QA_QBDIAG set: the sample for inspection (the kind of
// that log name in any letter case, else one visible; 1 visible, 1 hidden, the account
// "QA-PC\qa.user", the report "QA sample"). Else the hook's verdict; a failure of the hook is
// logged and leaves the kind one visible.
TQBDiagResult RunQBDiagnosis();
// Ends the hidden copies through the hook; 0 when unset or when it fails.
int RunEndHiddenQuickBooks();

// The program-level steps of the "Reopen Tavrel" fix: start a copy as the desktop user (true when
// it started; set by installation and self-update, unset it answers false so the card that tells
// the user to reopen by hand shows) and close the program (set by the shutdown commands; unset,
// the application quits).
struct TQBFixHooks
{
    std::function<bool()> ReopenAsDesktopUser;
    std::function<void()> CloseProgram;
};
TQBFixHooks &QBFixHooks();

// The error text says QuickBooks cannot open or reach the company file.
bool IsQBNotReady(const QString &errorText);
// The error text says QuickBooks refused this program (611, or access denied by the user or for
// integrated applications).
bool IsQBAccessDenied(const QString &errorText);
