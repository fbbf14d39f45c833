#pragma once

// The advanced rule editor's form, without a window: what the caller gives it, the rows of
// conditions, tests and split lines with their limits, loading a rule into the form, reading the
// form back into a rule with its messages, the account entries (type caption, Off and Rank), the
// titles, the layout numbers of the cards and the live preview over the caller's statement lines.
// The dialog (rules_ui, TfAdvRuleEditor) shows this model and writes the user's input into it.
//
// Main thread only where it reads tables (the account types); the rest is pure.

#include "uRuleEngine.h"
#include "uRuleTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// One statement line for the preview.
struct TAdvSample
{
    TRuleTxn Txn;
    TRuleSide Side = TRuleSide::rsDebit;
};

// What the caller of the editor supplies.
struct TAdvEditContext
{
    qint64 ClientID = 0;
    QString ClientName;
    TRuleSide Side = TRuleSide::rsDebit;   // a stored rule's side replaces it
    QString BankAccount;                   // the statement's account as the review shows it
    QStringList Accounts;                  // offered in the account boxes
    QStringList Entities;                  // offered in the customer or vendor boxes
    QList<TAdvSample> Samples;             // the statement's lines; empty without a statement
    QString ConvertTable;                  // a keyword rule being turned into an advanced rule
    QList<qint64> ConvertIDs;              // all its keyword rows
};

// One entry of an account box.
struct TAccountEntry
{
    QString Name;
    QString Info;       // the account type caption
    bool Off = false;   // listed apart: does not fit this side
    int Rank = 0;       // 0 comes before 1
};

// One condition or test row as the dialog shows it.
struct TCondRowState
{
    TCondField Field = TCondField::cfAmount;
    int OpItem = 0;           // index into CondOpItems(Field)
    QString Ed1;
    QString Ed2;
    QStringList Pending;      // the spelling strip's words of a description row
};

// One split row: its account and its share as typed ("30%" or "212.50").
struct TSplitRowState
{
    QString Account;
    QString Share;
};

// The field box's items in order, and each field's operator items.
QStringList CondFieldItems();
QStringList CondOpItems(TCondField AField);
// The item of a condition's operator in its field's box.
int CondOpItemOf(TCondField AField, TCondOp AOp, bool AWordStart);
// The typed words and flags of an operator item.
void CondOpOfItem(TCondField AField, int AItem, TCondOp &AOp, bool &AWordStart);
// A row filled from a condition.
TCondRowState CondRowFromCond(const TRuleCond &ACond);
// A split's share as the row shows it: "30%", "212.50" or empty.
QString SplitShareText(const TSplitLine &ASplit);
// "money comes in", "money goes out" or "a transaction".
QString SideWhenPhrase(TRuleSide ASide);
// The account entries for the names, with the chart's type captions (ATypes: "NAME=Caption").
QList<TAccountEntry> AccountEntriesFor(const QStringList &ANames, TRuleSide ASide, const QStringList &ATypes);

// The heights and places the dialog's cards take (Relayout), in pixels.
struct TAdvRuleLayout
{
    int WhenTop = 14, WhenHeight = 0, WhenLinkTop = 0, FirstTop = 0, FirstNoteTop = 0;
    int ThenTop = 0, ThenHeight = 0, SplitHostTop = 0, SplitNoteTop = 0, AddSplitTop = 0;
    int TestTop = 0, TestHeight = 0, TestLinkTop = 0, ElseTop = 0;
    int PreviewTop = 0;
    bool WhenLinkVisible = true, WhenCrossVisible = false, AddSplitVisible = false, SplitNoteVisible = false;
    bool TestLinkVisible = false;
    QString AddSplitCaption;
};

// What the preview shows.
struct TAdvRulePreview
{
    QString Text;
    QStringList Lines;   // at most kMaxPreviewLines
    int Fits = 0, Then = 0, Else = 0, Left = 0;
};

class TAdvRuleForm
{
public:
    static constexpr int kMaxCondRows = 6;
    static constexpr int kMaxSplitRows = 4;
    static constexpr int kMaxPreviewLines = 40;
    static constexpr int kRowHeight = 34;

    // The caller's context, the stored rule's ID (0 for a new rule or a conversion) and the rule
    // the form opens with; account entries get their types from ATypes ("NAME=Caption").
    TAdvRuleForm(const TAdvEditContext &AContext, qint64 AAdvID, const TAdvRule &ASeed, const QStringList &ATypes = {});

    TAdvEditContext Ctx;
    qint64 AdvId = 0;
    TAdvRule Seed;

    QString Name;
    QString Account, Entity, ElseAccount, ElseEntity;
    bool WhenAll = true, TestAll = true, UseTest = false;
    bool First = false, FirstVisible = false;
    QList<TCondRowState> WhenRows, IfRows;
    QList<TSplitRowState> SplitRows;
    QList<TAccountEntry> AccEntries;

    QString Title() const;
    QString Subtitle() const;
    bool SplitsShown() const { return Ctx.Side != TRuleSide::rsJournal; }

    // Row changes; each answers whether anything changed.
    bool AddWhenRow();
    bool AddIfRow();
    bool RemoveWhenRow(int AIndex);       // never the only when row
    bool RemoveIfRow(int AIndex);         // the last one unticks UseTest
    void SetUseTest(bool AOn);            // ticking without rows adds one
    bool AddSplitRow();
    bool RemoveSplitRow(int AIndex);
    // A row switched to another field starts empty at its first operator; a statement-account row
    // takes the statement's account and "contains".
    void ChangeField(TCondRowState &ARow, TCondField AField) const;

    // Reading the form back (the first failing check's message in AError).
    bool CondFromRow(const TCondRowState &ARow, TRuleCond &ACond, QString &AError) const;
    bool ReadSplitRows(QList<TSplitLine> &ASplits, QString &AError) const;
    bool RuleFromForm(TAdvRule &ARule, QString &AError) const;
    // A converted keyword rule saved without a change to its definition or name.
    bool IsUnchangedConversion(const TAdvRule &ARule) const;

    // Another when row of the rule looks for the word already (its text or one of its strip's
    // words, case ignored).
    bool SpellingInOtherRow(int ARow, const QString &AWord) const;

    // The account's name with " (" + type + ")" when an entry has that name and a type.
    QString AccountWithEntryType(const QString &AName) const;
    TAdvRulePreview Preview() const;
    TAdvRuleLayout Layout() const;

private:
    void Load(const TAdvRule &ARule);
};
