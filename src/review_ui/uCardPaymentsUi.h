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
// Choosing the card's account for the current line (set by the wiring once the name picker and the
// quick rule panel are there). Unset: logged, nothing is chosen.
struct TCardPayHooks
{
    std::function<void(TfReviewTransactions &window)> ChooseAccount;
};
TCardPayHooks &CardPayHooks();
// Removes the current line as a card payment (DEBITS_TOTAL and DEBITS written through), recalculates,
// and shows the note with Undo.
void CardPayRemove(TfReviewTransactions &window);
