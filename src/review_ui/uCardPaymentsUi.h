#pragma once

// Card payments and refund suggestions on the review window: the marks and suggestions after every
// rebuild of the rows (for the grid to paint its "Card payment" pill and "Use" / "Chosen" tags, with
// their hints), and the removal of a card-payment line with its Undo. GUI thread only.

class TfReviewTransactions;

// Refills the card-payment marks and the refund suggestions and hands them to the grid.
void RefreshCardMarks(TfReviewTransactions &window);
// Makes every rebuild of the window's rows refresh the marks (once per window).
void JoinCardMarks(TfReviewTransactions &window);
// Removes the current line as a card payment (DEBITS_TOTAL and DEBITS written through), recalculates,
// and shows the note with Undo.
void CardPayRemove(TfReviewTransactions &window);
