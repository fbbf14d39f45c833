#pragma once

// The check of the statement after a quick rule was saved, without a window: what the save hands
// over, the lines that now use the rule, the review event's details, and the result card ("Rule
// saved" / "Rule updated", or "This line did not get the rule" with the reason and a way to fix
// it). The window's half (review_ui/uRuleSaveCheckUi) runs the rule check and shows the card.

#include "rules/uRuleTypes.h"

#include <QString>
#include <QStringList>

class TMemTable;

// What the save hands to the check.
struct TRuleSaveFacts
{
    bool Advanced = false;      // stored as an advanced rule (with an amount condition)
    qint64 RuleID = 0;          // the posted keyword row; 0 for an advanced save
    TRuleSide Side = TRuleSide::rsDebit;
    qint64 ClientID = 0;
    QString LineKey;
    QString Keyword;
    QString Account;
    QString Party;              // may be empty
    QString NotSaved;           // spellings not saved: comma-separated upper-case words
    QString SpellErrors;
    QStringList Words;          // the keyword, then the pending spellings
    QString RowIDs;             // the saved rule's rows, comma-separated
    qint64 Started = 0;         // TClock::TickCount() when the save began
    bool EditMode = false;      // the panel edited a rule (read once when the check starts)
};

// The lines whose trimmed Rule_ID is one of the IDs exactly; 0 for none, a closed table or one not
// browsing. The table returns to its line.
int CountLinesWithRules(TMemTable &lines, const QStringList &ids);
// The rows to count: the given row IDs, else the rule ID; for an advanced save whose line now has
// a rule, that rule alone.
QStringList RowsToCount(const TRuleSaveFacts &facts, const QString &lineRule);

// "Customer" for the deposit side, else "Vendor".
QString RuleSavePartyWord(TRuleSide side);

// The details of the review event "rule saved" / "rule updated".
struct TRuleSaveOutcome
{
    QString ClientName;
    int LinesNow = 0;
    QString LineRule;
    bool CheckedTwice = false;
    qint64 Ms = 0;
    QString ProblemText;        // the rule check's problem text (empty: none)
    bool ClientMissing = false;
    bool AdvFailed = false;
};
QString RuleSaveEventDetails(const TRuleSaveFacts &facts, const TRuleSaveOutcome &outcome);

// The result card's parts.
struct TRuleSaveCard
{
    QString Title;
    QString Icon;
    QString Body;
    QString Foot;
    bool FootBold = false;      // the "How to fix it" foot is bold dark type
    QString BoxCaption;         // empty: no shaded box
    QString BoxText;
    QStringList Chips;
    QStringList Buttons;
};
QStringList RuleSaveChips(const TRuleSaveFacts &facts, const QString &clientName);
// "Rule saved" / "Rule updated".
TRuleSaveCard RuleSavedCard(const TRuleSaveFacts &facts, const TRuleSaveOutcome &outcome);
// "This line did not get the rule": why the line misses it, and the suggestion for its keyword.
TRuleSaveCard RuleMissedCard(const TRuleSaveFacts &facts, const TRuleSaveOutcome &outcome, const QString &why,
                             const QString &suggestion);
// The why text of a line the rule does not take, when WhyRuleMissesLine found no reason.
QString RuleMissedFallbackWhy(bool advanced);
