#pragma once

// The check of the statement after a quick rule was saved, on the review window: the line handed
// to the rule when its chosen account is the rule's, the rule check of every line (a second one
// when a keyword rule that should catch the line did not), the count of lines now using the rule,
// the review event, and the result: "Rule saved" / "Rule updated", "This line did not get the
// rule" with why and "Edit the rule", or the offer to use the new rule first when another rule
// still takes the line. GUI thread only; the cards go through the kit.

#include "review/uRuleSaveCheck.h"

class TfReviewTransactions;

void RecheckAfterRuleSave(TfReviewTransactions &window, const TRuleSaveFacts &facts);

// The line's trimmed rule is another rule's, the line is found by its key, and the saved keyword
// rule fits it (so another rule took the line from it).
bool LineTakenByOtherRule(TfReviewTransactions &window, const QString &lineRule, const TRuleSaveFacts &facts);
