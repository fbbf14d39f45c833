#pragma once

// "Use it first": a rule the user chose for a line still loses the line to another rule; this makes
// the chosen rule win by storing it as an advanced rule checked just before the other one. A keyword
// rule is converted (its spelling rows removed, one advanced rule with its words, account and name
// added, marked first); an advanced rule keeps its ID and gets a new priority. Everything goes to the
// service as one rule-change session, so the history shows it and can undo it.
//
// This unit is the headless half: the plan (who takes the line now, the chosen rule as an advanced
// rule, its priority, the preview of the lines that change on a copy of the rule set), the card's
// texts, the request, the service's answer and the log line. UseRuleFirst (rules_ui/uRuleFirstAsk)
// asks the user and sends. Main thread only where it reads the rule tables.

#include "uRuleTypes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TRuleSet;

enum class TFirstEntry { feRuleFits, feQuickRule };

struct TFirstAsk
{
    TFirstEntry Entry = TFirstEntry::feRuleFits;
    qint64 ClientID = 0;
    QString ClientName;
    TRuleSide Side = TRuleSide::rsDebit;
    const TRuleSet *Rules = nullptr;
    TRuleKind ChosenKind = TRuleKind::rkNone;
    qint64 ChosenID = 0;            // a keyword rule: the ID of one of its rows
    TRuleTxn Line;
    QList<TRuleTxn> Lines;          // the statement's lines of the same side
};

struct TFirstDone
{
    QString Word;
    QString Account;
    QString OtherWord;
    QString OtherAccount;
    bool OtherIsAdv = false;
    int Changed = 0;
    qint64 AdvID = 0;
};

// A keyword rule as its table holds it.
struct TFirstKeyword
{
    QString RuleName;
    QString Account;
    QString Party;                  // empty when the rule posts without a name
    QStringList Words;              // trimmed, non-empty, the chosen row's first
    QList<qint64> RowIDs;
};

// Where the plan reads; each unset member reads the data module's tables. Test seam: tests set them.
struct TFirstSources
{
    // The keyword rule of the row, read from the side's keyword table; false when the row is not there.
    std::function<bool(TRuleSide side, qint64 clientId, qint64 rowId, TFirstKeyword &kw)> ReadKeyword;
    std::function<bool(qint64 id, TAdvRule &rule)> ReadAdvanced;
    std::function<int(qint64 clientId, TRuleSide side)> NextPriority;
    // "NAME=type caption" lines of the client's chart (may be empty).
    std::function<QStringList()> AccountTypes;
};

inline constexpr qint64 kFirstTempRuleID = 2147483647;

struct TFirstPlan
{
    TFirstDone Done;
    TRuleMatch Other;               // the rule that takes the line now
    bool Converted = false;         // a keyword rule becomes an advanced rule
    TAdvRule Rule;                  // the chosen rule as an advanced rule, with its new priority
    QStringList Words;              // all its words, the shown one first
    QList<qint64> RemoveIDs;        // a converted rule's keyword rows
    QList<TPrioChange> Changes;     // other rules moved to make room
    QList<int> ChangedLines;        // indexes into the ask's Lines
    QStringList Bullets;            // the first three changed lines
    QStringList Types;              // the chart's type list, read once
};

enum class TFirstPlanResult
{
    Nothing,       // no rule takes the line, the chosen rule already does, or the chosen rule is unusable
    Unreadable,    // the chosen advanced rule could not be read again: tell the user
    Ready,
};
TFirstPlanResult PlanRuleFirst(const TFirstAsk &ask, TFirstPlan &plan, const TFirstSources &sources = {});

// The type caption of an account in "NAME=type" lines; empty when unknown.
QString FirstAccountType(const QStringList &types, const QString &account);

// A changed line for the card: "•  description\r\n     $12.00   →  account[  ·  type]", the
// description shortened around the rule's word when longer than 64 characters.
QString FirstBullet(const QString &description, Currency total, const QString &account, const QString &type,
                    const QStringList &words);
QString FirstShortDescription(const QString &description, const QStringList &words);

// "Keep " + word + " first", or "Keep it as it is" when that is longer than 34 characters.
QString FirstKeepCaption(const QString &otherWord);

// The card's texts.
struct TFirstCardText
{
    QString Title;
    QString Body;
    QStringList Buttons;
    QStringList Chips;
    QString BoxCaption;             // empty: no box
    QString BoxText;
    QString Note;
    QString Key;
};
TFirstCardText FirstCardText(const TFirstAsk &ask, const TFirstPlan &plan);

// The rule-change request (one session, built once; a retry sends the same object).
QJsonObject FirstRequest(const TFirstAsk &ask, const TFirstPlan &plan, const QString &session,
                         const QString &workstation, const QString &user, const QString &stamp);
// The ID of the advanced rule the service added: the last "added" element of TV_ADV_RULES, its
// "id", or its row's "ID" when that is 0 or missing.
qint64 FirstAddedID(const QJsonObject &answer);
// The facts of the "rule used first" log line.
QString FirstLogFacts(const TFirstAsk &ask, const TFirstPlan &plan, qint64 ms);
