#pragma once

// The rules behind one line of the review: "Rules that fit this line..." with its dialog, putting a
// chosen rule first ("Use it first") with the rule check again and the "Rule used first" note, and
// the information card of a line that an advanced rule took. All read the rule set of the last rule
// check; without one they do nothing. GUI thread only.

#include "rules/uRuleFirst.h"

#include <QString>

#include <functional>

class QMenu;
class TfReviewTransactions;

// What the quick rule panel adds (unset: a keyword rule picked with Edit is not opened, logged).
struct TQuickRuleHooks
{
    // Opens the rule in the quick rule panel: a keyword rule's row ID, or "-" and an advanced rule's ID.
    std::function<void(TfReviewTransactions &window, const QString &ruleId)> EditQuickRule;
};
TQuickRuleHooks &QuickRuleHooks();

// Shows the rules that fit the current line and acts on the choice: edit the rule, or use it first
// (the dialog comes back when that does not happen). True when something was opened or changed.
bool ShowLineRuleFits(TfReviewTransactions &window);
// Puts the rule before the one that takes the current line; true when it did (the statement is
// checked again, the line flashes and the note says what changed).
bool UseRuleFirstForLine(TfReviewTransactions &window, TRuleKind kind, qint64 ruleId, TFirstEntry entry,
                         const TFirstSources &sources = {});
// The note "Rule used first" over the grid.
void NoteRuleUsedFirst(TfReviewTransactions &window, const TFirstDone &done, const QString &key);
// The text of that note (U+0001 around the emphasised parts).
QString RuleUsedFirstText(const TFirstDone &done, const QString &account, const QString &type);
// The card of a line taken by the advanced rule advId.
void ShowAdvancedRuleInfo(TfReviewTransactions &window, qint64 advId);
// Makes the line menu's "Rules that fit this line..." run (menus of BuildLineMenu).
void AddRuleFitsItems(TfReviewTransactions &window, QMenu &menu);
