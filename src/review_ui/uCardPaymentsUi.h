#pragma once

// Card payments and refund suggestions on the review window: the marks and suggestions after every
// rebuild of the rows (for the grid to paint its "Card payment" pill and "Use" / "Chosen" tags, with
// their hints), and the removal of a card-payment line with its Undo. GUI thread only.

#include <functional>

class TfReviewTransactions;

// Refills the card-payment marks and the refund suggestions and hands them to the grid.
void RefreshCardMarks(TfReviewTransactions &window);
// Makes every rebuild of the window's rows refresh the marks, and the grid's card payment pills
// hot under the mouse and clickable (once per window).
void JoinCardMarks(TfReviewTransactions &window);
// The card of the current line's card payment (its pill clicked): on a card statement remove the
// line; on a bank statement choose the card's account or remove the line.
void CardPayAsk(TfReviewTransactions &window);
// The card's account for the current line, picked from the client's chart (only the credit card
// accounts when it has any; the one whose name holds the description's four digits preselected),
// set for this statement; with the remember box ticked, the quick rule panel opens on the words.
void CardPayChooseAccount(TfReviewTransactions &window);
// The every-month step of the card account (set by the quick rules): opens the quick rule panel on
// the line with the words and the account; true when it shows. Unset: the picker shows no remember box.
struct TCardPayHooks
{
    std::function<bool(TfReviewTransactions &window, const QString &words, const QString &account)> OpenEveryMonthRule;
};
TCardPayHooks &CardPayHooks();
// Removes the current line as a card payment (the total and count of its side written through),
// recalculates, and shows the note with Undo.
void CardPayRemove(TfReviewTransactions &window);
// Ctrl+Z: brings back the newest card payment removed in the window when no account set was made
// after it; false when there is none to bring back (the account set's undo then runs).
bool CardPayUndoNewest(TfReviewTransactions &window);
// A new showing: the removals of the statement shown before cannot be undone any more.
void ForgetCardPayUndos(TfReviewTransactions &window);
