#pragma once

// The split at send of a statement holding several accounts: when the statement is sent, its lines
// become one statement per QuickBooks destination. The service makes every part after the first a
// statement of its own; the statement under review becomes the first part, and the parts whose
// lines the user ticked are sent right after it in the same send. The plan's steps are uSplitPlan's;
// this unit asks the user and makes the call. GUI thread.

#include "review/uSplitPlan.h"

#include <QString>

#include <functional>
#include <vector>

class TfReviewTransactions;

// The plan card's texts (the card of "acct_split_plan").
struct TSplitPlanTexts
{
    QString Title, Body, Details;
};
// rowFits: whether a row (card mini-HTML) fits the card's 407 pixels.
TSplitPlanTexts SplitPlanTexts(const std::vector<TPart> &parts, const TAcctState &state, bool oneBill,
                               const std::function<bool(const QString &row)> &rowFits);

// The split; true = go on with the send, false = stop (the review stays open).
bool SplitAccountsBeforeSend(TfReviewTransactions &window);
