#pragma once

// The quick rule panel: a strip at the bottom of the review window in which the user turns the
// current statement line into a keyword rule of the statement's client, or adjusts the rule the line
// already has (keyword, other spellings, QuickBooks account, vendor or customer, and optionally a
// condition on the amount). The panel is built once per window, fills from the current line with the
// client's QuickBooks lists (read through the review's read when they are another client's), covers
// itself with a busy overlay while QuickBooks is read, and saves through SaveQuickRule. Its decisions
// live in review/uQuickRules; this unit only shows them. GUI thread only.

#include "uQuickRuleSave.h"

#include "platform/uMemTable.h"
#include "review/uQuickRules.h"
#include "rules/uRuleSpellings.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class TCardButton;
class TFlatEdit;
class TInkLabel;
class TMemTable;
class TSpellingStrip;
class TfReviewTransactions;

class TQuickRulePanel : public QFrame
{
    Q_OBJECT
public:
    explicit TQuickRulePanel(TfReviewTransactions &window);

    // --- controls (names as the review form has them) ------------------------------------------------
    QWidget *FQRAccent = nullptr;
    QWidget *FQRHeader = nullptr;
    QLabel *L_QuickRule_Desc = nullptr;
    QLabel *L_QuickRule_Word = nullptr;
    TFlatEdit *Edit_QuickRule_Word = nullptr;
    QLabel *FQRSpellCap = nullptr;
    TSpellingStrip *FQRSpell = nullptr;
    QLabel *L_QuickRule_Account = nullptr;
    QComboBox *Combo_QuickRule_Account = nullptr;
    QLabel *L_QuickRule_VendorCustomer = nullptr;
    QComboBox *Combo_QuickRule_VendorCustomer = nullptr;
    QLabel *L_QuickRule_Hint = nullptr;
    TCardButton *B_QuickRule_Cancel = nullptr;
    TCardButton *B_QuickRule_Refresh = nullptr;
    TCardButton *B_QuickRule_NewVC = nullptr;
    TCardButton *B_QuickRule_Save = nullptr;
    TInkLabel *FQRNewLink = nullptr;
    QWidget *FQRLoading = nullptr;
    QWidget *FQRLoadLogo = nullptr;
    QLabel *FQRLoadTitle = nullptr;
    QLabel *FQRLoadSub = nullptr;
    QWidget *FQRTrack = nullptr;

    // --- the condition box ----------------------------------------------------------------------------
    TInkLabel *FQRCondLink = nullptr;
    QWidget *FQRCondBox = nullptr;
    QComboBox *FQRCondOp = nullptr;
    QLineEdit *FQRCondAmt = nullptr;
    QLineEdit *FQRCondAmt2 = nullptr;
    QLabel *FQRCondAnd = nullptr;
    QLabel *FQRCondPostLbl = nullptr;
    QComboBox *FQRCondElse = nullptr;
    QLabel *FQRCondCount = nullptr;

    // --- state ----------------------------------------------------------------------------------------
    QString Caption;                 // "Create a quick rule" / "Edit quick rule" (the header paints it)
    bool FQuickRuleEditMode = false;
    QString FQuickRuleEditID;
    TRuleKey FQRSpellKey;
    QStringList FQRAccTypes;         // "ACCOUNT NAME=Type caption" of the client's chart
    bool FQRFilling = false;
    bool FQRNested = false;
    bool FQRDeferFocus = false;
    QStringList FQRElseNames;
    bool FQRElsePending = false;
    bool FQRCondOn = false;
    int FQRBaseHeight = 232;
    int FQRFooterTop = 188;
    QString FQRHintSaved;
    QList<TCondSample> FQRSamples;   // the statement's lines, taken when the condition is switched on
    bool BusyShown = false;          // the busy card was opened by the overlay
    // The line the panel was filled for, and its rule side. The panel, its save and the check after
    // it belong to that line, wherever the grid's current line goes while the panel is open.
    QString FQRLineKey;
    TBookmark FQRLineMark;           // the line's row: it stays when the line is edited
    TRuleSide FQRLineSide = TRuleSide::rsDebit;

    // The keyword rule table of the current line's side (Table_Rules for a journal client).
    TMemTable *LineRulesTable() const;
    TRuleSide CurrentLineSide() const;
    // What the user can type or pick in the panel, and that as the last fill left it: the panel
    // holds unsaved typing while the two differ.
    QStringList Typed() const;
    QStringList FQRFilled;
    void MarkFilled() { FQRFilled = Typed(); }
    bool TypedSinceFill() const { return Typed() != FQRFilled; }
    // What the save reads from the panel.
    TQuickRuleInput Input() const;
    // Makes the panel's line the current line again (a pending line edit posted first) and shows it;
    // false when the statement no longer has that line.
    bool GotoPanelLine();
    // The type caption of an account (empty when the chart does not know it).
    QString AccountType(const QString &account) const;

    void SetQuickRuleCondition(bool on);
    void ConditionLinkClick();
    void ConditionChanged();
    void UpdateConditionCount();
    void PlaceCondLink();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildLook();
    void BuildConditionLook();
    void SaveClick();

    TfReviewTransactions &FWindow;
};

// The window's panel, or nullptr until BuildQuickRuleChrome ran.
TQuickRulePanel *QuickRulePanelOf(const TfReviewTransactions &window);
// Builds the panel's look once per window (hidden) and joins the grid's double-click.
TQuickRulePanel &BuildQuickRuleChrome(TfReviewTransactions &window);

// Opens the panel for a new rule from the current line.
void FillQuickRulePanel(TfReviewTransactions &window);
// Edits that rule: empty = new rule; "-N" = the advanced rule N in its editor; else a keyword row.
void EditQuickRule(TfReviewTransactions &window, const QString &ruleId);
// EditQuickRule with the current line's Rule_ID.
void EditLineRule(TfReviewTransactions &window);
// The line menu's "Quick rule" / "Edit rule".
void QuickRule1Click(TfReviewTransactions &window);
// A double-click on a line of the grid (column: the grid's current column).
void Grid_QuickbooksDblClick(TfReviewTransactions &window, int column);
// The link "+ New rule for this line".
void NewRuleLinkClick(TfReviewTransactions &window);
// "Refresh QB Accounts": the lists read again, then the panel filled again for the current line.
void B_QuickRule_RefreshClick(TfReviewTransactions &window);
// Hides the panel; a pending line edit is posted and the grid keeps its place.
void QuickPanelClosed(TfReviewTransactions &window);
// Esc on the open panel: closes it as QuickPanelClosed does and gives the grid the focus; when the
// panel holds typing not saved, only after "Discard this rule?" is answered with Discard (else the
// panel stays as it is, the focus where it was).
void QuickPanelEscape(TfReviewTransactions &window);
// Covers the panel and opens (or retitles) the busy card; only while the panel shows.
void ShowQuickRuleBusy(TfReviewTransactions &window, const QString &title, const QString &note);
void HideQuickRuleBusy(TfReviewTransactions &window);
// The card payment's every-month step: the panel opens on the line with the words and the account;
// true when it shows.
bool OpenEveryMonthRule(TfReviewTransactions &window, const QString &words, const QString &account);
// Joins "Quick rule" / "Edit rule" of the grid's line menu.
void AddQuickRuleItems(TfReviewTransactions &window, QMenu &menu);
