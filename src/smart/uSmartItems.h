#pragma once

// The suggestions of a ready Revaz Odizuzidud session (TSmartItem) and what the board asks of them:
// reading the service's items, relating them to the statement's lines, the client's chart and
// names, ticking the confident ones, the predicates the board, the checks and the apply rely on,
// the decision changes and the body of the decisions upload. GUI-free: the window owns one
// TSmartItems and calls it on the GUI thread.
//
// Work done once per read (so ticks and keystrokes stay cheap): the lines by key, their normalised
// descriptions, each item's line indexes, the chart's and the names' spellings and match keys.

#include "uSmartRequest.h"   // TSmartKind, TSmartRow, TChartAcct

#include "platform/uCurrency.h"
#include "quickbooks/uClientChart.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TSmartItem
{
    // identity and grouping
    qint64 ID = 0;
    int Seq = 0;
    QString GroupKey;
    QString Caption;
    QStringList RowKeys;
    int NRows = 0;
    Currency TotalAbs;
    QChar Side = QLatin1Char('D');
    // the suggestion
    QString Source;
    QString Account;
    QString NewName;
    QString NewType;
    QString NewParent;
    QString Keyword;
    QString Entity;
    QChar Confidence = QLatin1Char('L');
    QString Reason;
    // split by amount
    bool HasSplit = false;
    QString SplitOp = QStringLiteral("gt");
    Currency SplitV;
    QString SplitThen;
    QString SplitElse;
    // the rule of today
    QString CurAccount;
    QString CurTable;
    qint64 CurRuleID = 0;
    int FirmClients = 0;
    QStringList Samples;
    // decision and final values
    QChar Decision;   // null: undecided; 'A', 'C', 'S'
    QString FinAccount;
    QString FinType;
    QString FinKeyword;
    QString FinEntity;
    bool FinIsNew = false;
    bool FinEntityNew = false;
    // the existing rule as stored
    QString ExistWord;
    QString ExistEntity;
    bool ExistRead = false;
    // bookkeeping
    bool Dirty = false;
    QString Note;
    // the AI alternative
    QChar AltState;   // null: none; 'A' agrees; 'D' differs
    QString AltSource;
    QString AltAccount;
    QString AltNewName;
    QString AltNewType;
    QString AltNewParent;
    QString AltReason;
    QChar AltConf = QLatin1Char('M');
    bool UsingAlt = false;

    // Indexes into the lines of the item's RowKeys found among them, in RowKeys order.
    std::vector<int> RowIdx;

    bool Ticked() const { return Decision == QLatin1Char('A') || Decision == QLatin1Char('C'); }
    bool HasAlternative() const { return AltState == QLatin1Char('D') && !(AltAccount.isEmpty() && AltNewName.isEmpty()); }
};

// The two texts are the same once trimmed, in any letter case.
bool SameTrimmedText(const QString &a, const QString &b);
// Exchanges the suggestion with the AI alternative and toggles UsingAlt (twice restores the item).
void SwapSmartAlternative(TSmartItem &item);
// NewParent ":" NewName (NewName alone without a parent) when NewName is set, else Account.
QString SuggestedAccountName(const TSmartItem &item);
// The upper-cased A-Z/0-9 words of a name without the company words (INC, LLC, THE, ...).
QString NameMatchKey(const QString &name);
// "Income" for side P, else "Expense".
QString DefaultNewAccountType(QChar side);
// 'C' (customer) for side P, else 'V'.
QChar PartyKind(QChar side);
// TV_RULES, TV_DEPOSIT_RULES or TV_DEBIT_RULES for J, P, D; empty for any other letter.
QString SmartSideRulesTable(QChar side);
// A side letter the apply can save a rule for.
bool ValidSmartSide(QChar side);
// one when n is 1, else many.
QString SmartPlural(int n, const char *one, const char *many);
// Whether the text marks a Boolean true ("true" in any case, "1").
bool SmartJsonTrue(const QJsonValue &value);
// The names of the chart's active accounts, sorted and once each whatever their case: the
// accounts the board offers.
QStringList SmartChartNames(const QList<TChartAcct> &chart);

class TSmartItems
{
public:
    TSmartKind Kind = skSmart;
    bool IsQBO = false;
    bool IsCard = false;
    QList<TSmartItem> Items;

    // Called by every decision change (the window restarts its save timer).
    std::function<void()> OnChanged;
    // Reads the existing rule of an item (WORD and party) when asked; unset: nothing is read.
    std::function<void(TSmartItem &)> ReadRule;

    // The statement's lines (their normalised descriptions are kept).
    void SetRows(const QList<TSmartRow> &rows);
    const QList<TSmartRow> &Rows() const { return FRows; }
    const QString &RowNorm(int index) const { return FRowNorm[index]; }
    int RowIndex(const QString &key) const { return FRowByKey.value(key, -1); }
    // The client's chart (names and types) and names; namesOK false when the names could not be read.
    void SetChart(const QList<TChartAcct> &chart, const QStringList &chartNames);
    void SetNames(const QList<TClientName> &names, bool namesOK);
    bool NamesOK() const { return FNamesOK; }
    const QList<TClientName> &Names() const { return FNames; }
    // The chart's spelling of a name (trimmed, any case), empty when the chart lacks it.
    QString ChartSpelling(const QString &name) const;
    // The client's spelling of a name (first of equal names), empty when the client lacks it.
    QString NameSpelling(const QString &name) const;

    // Replaces the items by the session's "items" and then matches, ticks and drops the search texts.
    void ReadSmartItems(const QJsonObject &session);
    // Bumped by every read: the search texts compare it.
    int Generation() const { return FGeneration; }

    bool HasKeywordRule(const TSmartItem &item) const;
    bool SameAsRule(const TSmartItem &item) const;
    bool IsCheckRuleItem(const TSmartItem &item) const;
    bool ItemEdited(const TSmartItem &item) const;
    // 'D' differs, 'S' same, 'N' not sure.
    QChar CompareState(const TSmartItem &item) const;
    QString ChartTypeOf(const QString &name) const;
    QString AccountWithType(const QString &name) const;
    QString ItemTypeCaption(const TSmartItem &item) const;

    // Stores the decision ('A' turns 'C' when the final values are not exactly the suggestion's),
    // marks the item dirty and calls OnChanged. Out of range: nothing.
    void SetItemDecision(int index, QChar letter);
    void MatchItemsToClient();
    void AutoTickConfident();
    void ReadExistingRules();
    void ReadExistingRule(TSmartItem &item);

    // The decision objects of the dirty items; empty when none is dirty.
    QJsonArray DecisionsBody() const;
    void ClearDirty();
    bool AnyDirty() const;

private:
    TSmartItem ReadItem(const QJsonObject &o) const;
    void MatchItem(TSmartItem &item) const;
    QList<TSmartRow> FRows;
    QStringList FRowNorm;
    QHash<QString, int> FRowByKey;
    QHash<QString, QString> FChartByUpper;   // upper-cased name -> chart spelling
    QHash<QString, QString> FChartType;      // upper-cased name -> type caption
    QList<TClientName> FNames;
    bool FNamesOK = false;
    QHash<QString, QChar> FNameKinds;
    QHash<QString, QString> FNameByUpper;
    QHash<QString, QString> FNameByMatchKey;
    int FGeneration = 0;
};
