#pragma once

// Each account's QuickBooks destination on the review window, for a statement holding several
// accounts: the destinations found from the account links, and the user's choice for one account
// (the banner's destination buttons and the split at send). GUI thread.

#include <QString>

class TfReviewTransactions;
struct TAcctState;

// The Processing Center's destination box, trimmed; empty for none ("---").
QString ReviewDestinationBox(const TfReviewTransactions &window);
// The statement's bank name (for the names accounts wait under).
QString ReviewBankName(const TfReviewTransactions &window);
// Finds the own account and fills the other accounts' destinations from the links.
void InitAcctDestinationsFor(TfReviewTransactions &window, TAcctState &state);
// Lets the user choose account i's QuickBooks account (the own account: the statement's
// destination). Nothing changes when the list cannot be read or the user cancels.
void ChooseAcctDestination(TfReviewTransactions &window, int i);
