#pragma once

// The hand-off between the send loop and the review of one read statement ("Transaction Order"):
// the window made ready for the statement, the duplicate guard, the review shown modally, what the
// review decided (remove the statement, delete everything pending), the line descriptions cleaned
// and the ticked lines sorted into the three work tables the Desktop posting reads: checks,
// withdrawals and deposits.
//
// The cleaning and sorting are plain functions over the tables, tested without a window. The
// hand-off itself runs on the GUI thread inside a send.

#include <QString>

#include <functional>

class TDataModule1;
class TMemTable;
class TPostingSession;

// What the review hands back.
struct TReviewOutcome
{
    bool RemoveThisStatement = false;   // the user removed the statement in the review
    QString Restart;                    // "Yes": the user chose to delete every pending statement
};

// Where the hand-off reaches parts built elsewhere. Set once by the program's wiring; GUI thread.
struct TReviewHandOffHooks
{
    // Shows the review window modally for the current statement and fills the outcome. Set by the
    // review window. Unset: the send ends before anything is posted (logged).
    std::function<void(TReviewOutcome &outcome)> ShowReview;
    // The duplicate guard of the statement before the review (its at-posting flag false). Set by
    // the send loop; unset: skipped with a log line. Its failures are ignored.
    std::function<void(TPostingSession &session, const QString &uniqueId)> GuardReconcile;
};
TReviewHandOffHooks &ReviewHandOffHooks();

// Values the Processing Center and the review share: set before the review is shown, cleared after
// it returns. The review hides the Processing Center once it is ready while ReviewHidesDashboard.
extern bool ReviewHidesDashboard;
// The queue row id of the statement under review; 0 when none.
extern qint64 ReviewTaskID;

// Some statement of this workstation still waits to go up, be read or be posted.
bool AnythingWaiting(TDataModule1 &dm);

// --- cleaning and sorting (headless) ---------------------------------------------------------------

// A line is a paper check: its upper-cased description holds "CHECK " and none of the texts of
// card payments, e-checks, check orders and the like, and none of the firm's check phrases; on a
// card statement a line with money in (a total above zero) is never a check.
bool IsCheckForSorting(const QString &description, bool creditCard, bool totalAboveZero);

// The description a check row gets: unless read in Advanced Read Mode, ":" removed, repeated words
// dropped and "Check " + the number without its leading zeros; in every case no trailing blanks.
QString CheckRowDescription(const QString &description, bool advancedRead);

// Cleans every line's description: "(DB) " removed (the total turns negative), "(CR) " removed,
// "***" replaced by a blank. With walkUnindexed the lines' index is taken off during the pass and
// put back afterwards, so that no edit moves a row out of the walk.
void CleanLineDescriptions(TMemTable &lines, bool walkUnindexed);

struct TSortTargets
{
    TMemTable *Checks = nullptr;
    TMemTable *Withdraws = nullptr;
    TMemTable *Deposits = nullptr;
};

// Sorts the ticked lines into the three tables (emptied first): checks, then money out (a negative
// or zero total), then money in. Answers the number of ticked lines that went into no table (a
// line without a total).
int SortTickedLines(TMemTable &lines, const TSortTargets &targets, bool creditCard, bool advancedRead);

// [Posting] CleanEveryRow of the data folder's tavrel.ini; true when it cannot be read.
bool CleanEveryRowSetting(const QString &dataDir);

// --- the hand-off (GUI thread) -------------------------------------------------------------------

// bTransaction_OrderClick: prepares the window, runs the guard, shows the review, takes the
// statement back, cleans and sorts. Returns normally with the work tables filled; raises the silent
// abort (EAbort) when the review removed the statement, asked to delete everything pending, or the
// review is not available. Other errors reach the caller with the data controls enabled again.
void OpenReviewAndSort(TPostingSession &session);

// The "Delete all pending" of the review: every row of the statement queue deleted with the withdraw
// reason "deleted-all-pending", the work state forgotten, the lines emptied and the views
// refreshed. A failed delete leaves the rest queued and raises; the reason is cleared in every case.
void DeleteAllPendingFromReview(TPostingSession &session);

// The main window closes and the program ends after "Delete all pending". Set by the wiring
// (the main window); unset: logged and skipped.
extern std::function<void()> ReviewRestartCloseProgram;
