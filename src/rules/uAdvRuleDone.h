#pragma once

// What the card after a save or delete in the advanced rule editor says: which case it was
// (saved, changed, grown from a keyword rule, shrunk back to keyword rows, deleted), the card's
// texts and chips, the plain wording of the rule, and the facts of its rule activity line.
// Pure functions; the card is shown by the rules dialogs.

#include "uRuleTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the editor did and where it was opened from.
struct TAdvRuleOutcome
{
    int Done = 0;             // 1 saved, 2 deleted
    TAdvRule Rule;            // as saved, or as it was before a delete
    TAdvRule Seed;            // as the editor opened it
    bool AsKeyword = false;   // saved as keyword rows
    qint64 Ms = 0;            // how long the service took
    qint64 ClientID = 0;
    QString ClientName;
    QString ConvertTable;     // a keyword rule was opened to be turned into an advanced rule
    QList<qint64> ConvertIDs;
    qint64 AdvID = 0;         // the ID the editor was opened with
};

struct TAdvRuleDoneCard
{
    QString Title;
    QString Body;
    QStringList Chips;        // "caption|value"
    QString BoxHeading;       // empty after a delete
    QString BoxText;
    QString Note;
    QString Icon;             // TVDONE or TVTRASH
    QString EventText;        // the rule activity line's text
    QString ChangeWord;       // new, update, grow, shrink, delete
    QString Facts;            // the rule activity line's facts
};

// Exactly one when-condition, a description "word starts with" with a word, no test, no otherwise
// action, no splits, and an account.
bool IsKeywordShape(const TAdvRule &ARule);
QString DescribeCondsForCard(const QList<TRuleCond> &AConds, bool AAll);
QString DescribeActionForCard(const TRuleAction &AAction, TRuleSide ASide);
QString DescribeRuleForCard(const TAdvRule &ARule);
// The card for an outcome (Done 1 or 2).
TAdvRuleDoneCard AdvRuleDoneCard(const TAdvRuleOutcome &AOutcome);
