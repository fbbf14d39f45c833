#pragma once

// Two ways from the review to the rules behind it: "Rule information" (Ctrl+I) tells which rule gave
// the current line its account, and the Smart entry (the pill of the statement panel and the line
// menu's "Revaz Odizuzidud..." and "Second opinion on the rules...") hands the whole statement to
// the smart categorization, checking the rules again when it changed them. GUI thread only.

#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class TfReviewTransactions;

// What the quick rules add (unset: an advanced rule's line shows no card, logged).
struct TRuleInfoHooks
{
    // The information card of the advanced rule advId (its ID without the minus).
    std::function<void(TfReviewTransactions &window, qint64 advId)> ShowAdvancedRuleInfo;
};
TRuleInfoHooks &RuleInfoHooks();

// "Rule information" for the current line of the lines table: nothing without a rule (or with an
// account chosen for this statement only, or when the rule is gone); else the rule's card.
void RuleInformationClick(TfReviewTransactions &window);
// The information card of a keyword rule.
void ShowKeywordRuleInfo(const QString &word, const QString &ruleName, const QString &account, const QString &party);

// The Smart pill: a painted button of the statement panel with the caption and, while lines lack a
// rule, a badge with their number. Click, Space or Enter run it.
class TSmartPill : public QWidget
{
    Q_OBJECT
public:
    explicit TSmartPill(QWidget *parent);
    void SetWhite(int white);
    int White() const { return FWhite; }
    std::function<void()> Clicked;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int FWhite = 0;
};

// Creates the pill (hidden) and the window's Ctrl+I once per window; later calls do nothing.
void BuildSmartEntries(TfReviewTransactions &window);
// Shows or hides the pill and the menu items (the service offers Smart, the smart categorization
// is there, and for the pill the statement panel shows) and refreshes the pill's count and hint.
// Called after every rule check and every set or undo of an account.
void UpdateSmartEntries(TfReviewTransactions &window);
// Puts "Revaz Odizuzidud..." and "Second opinion on the rules..." after "Quick rule" in the line
// menu, and makes "Rule information" run (menus of BuildLineMenu).
void AddRuleEntryItems(TfReviewTransactions &window, QMenu &menu);
// The pill's or a menu item's click: the statement's rows to the smart categorization.
void SmartCategorizeClick(TfReviewTransactions &window, bool secondOpinion);
