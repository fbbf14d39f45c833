#pragma once

// Leaving the review by keeping the statement pending: the program lets go of its claim on the
// statement, releases the QuickBooks company file, ends its activity session and ends the process at once with exit code 0. The statement
// stays queued on the service. Or by deleting every pending statement: the question, then the
// release. GUI thread.

#include <QString>

#include <functional>

class QWidget;

struct TLeaveReviewHooks
{
    // Releases the QuickBooks company file (the main window's release command). Unset: logged and
    // skipped.
    std::function<void()> ReleaseQuickBooks;
    // Lets go of this computer's claim on the statement under review, so that no other computer
    // waits for it once this program has ended. Unset: skipped.
    std::function<void()> LetGoOfClaim;
    // Ends the process; tests replace it. The default ends at once with the code given.
    std::function<void(int code)> EndProcess;
};
TLeaveReviewHooks &LeaveReviewHooks();

// The question's body; cardPaymentRemoved adds the sentence about the removed card payment.
QString KeepPendingBody(bool cardPaymentRemoved);
// Asks "Exit Tavrel?"; on "Exit and keep pending" lets go of the claim, releases QuickBooks, ends the session ("killed",
// "exit_keep_pending") and ends the process with 0. False when the user stays.
bool KeepPendingAndQuit(bool cardPaymentRemoved, QWidget *owner);
// The steps after the question.
void KeepPendingNow();

// Asks "Delete pending transactions?"; on "Delete everything" releases the QuickBooks company file
// and answers true: the caller then closes the review asking for every pending statement to be
// deleted (the close hands that to the program's own deletion, which also ends the program).
// False when the user keeps working.
bool DeleteAllPendingAsked(QWidget *owner);
