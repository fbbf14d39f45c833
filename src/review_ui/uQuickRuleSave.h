#pragma once

// Saving a quick rule for the statement's client (the quick rule panel's "Save rule" / "Update
// rule"): the checks before anything is written, a keyword rule written row by row through the
// client's keyword-rule table of the line's side (with the table's insert and after-post handlers
// off for the save and back on every path), its other spellings, or, with an amount condition, an
// advanced rule through the rule service (one request, resent unchanged on "Try again"); then the
// statement is checked again (uRuleSaveCheckUi). GUI thread only.

#include "rules/uRuleSpellings.h"

#include <QString>
#include <QStringList>

#include <functional>

class TfReviewTransactions;

// What the panel holds when its save button is clicked.
struct TQuickRuleInput
{
    QString Keyword;
    QString Account;
    QString Party;                 // the vendor or customer; may be empty
    QStringList Pending;           // spellings typed for a new rule
    bool EditMode = false;
    QString EditID;                // the keyword row being edited
    TRuleKey SpellKey;             // the edited rule's key when the panel opened
    bool ConditionOn = false;
    int ConditionOp = 0;           // index into ConditionOpItems()
    QString Amount1, Amount2;
    QString ElseAccount;           // "Otherwise post to": empty or "Check the other rules" for none
    std::function<void()> FocusAccount;   // the account list takes the focus and drops down
    std::function<void()> ClosePanel;     // the panel closes and the grid takes the focus
};

// True while a save runs (the rule check's notice waits for it).
bool QuickSaveRunning();
// Marks a save as running for its length (the save itself; a test of what waits for it).
class TQuickSaveRunning
{
public:
    TQuickSaveRunning();
    ~TQuickSaveRunning();
    TQuickSaveRunning(const TQuickSaveRunning &) = delete;
    TQuickSaveRunning &operator=(const TQuickSaveRunning &) = delete;
};

// The whole save; false when a check refused it or nothing was stored. Failures after the checks
// are logged (RULE_SAVED) and raised again.
bool SaveQuickRule(TfReviewTransactions &window, const TQuickRuleInput &in);
