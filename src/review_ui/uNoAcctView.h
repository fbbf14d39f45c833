#pragma once

// The no-account pill and view: a pill in the statement info panel (in the header when the panel
// does not show) counts the ticked lines that still have no account; a click shows only those lines
// in the grid (the other rows hidden, the lines table unchanged) and a second click, or the last of
// them getting an account, shows every line again. GUI thread.

#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class TfReviewTransactions;

class TNoAcctPill : public QWidget
{
    Q_OBJECT
public:
    explicit TNoAcctPill(QWidget *parent);
    int Count = 0;
    bool InView = false;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The pill's width: the count in bold, " without an account" and 28; in the view "Showing "
// and 44 more.
int NoAcctPillWidth(int count, bool inView);
// Where the pill goes: right edge 12 px left of rightEdge, never over the caption's room, at least
// 40 px wide.
int NoAcctPillFittedWidth(int wanted, int rightEdge, int captionRoom);

// The pill shown or hidden for the count, placed and repainted; in the view with nothing left to
// show, leaving the view is queued (with its note unless an account was set within two seconds).
void NoAcctPillUpdate(TfReviewTransactions &window);
void PlaceNoAcctPill(TfReviewTransactions &window);
// Switches the view; switching on with nothing to show does nothing.
void SetNoAccountView(TfReviewTransactions &window, bool on);
// Shows only the ticked lines without an account (while the view is on).
void RefillNoAcctView(TfReviewTransactions &window);
// Wires the model's count and row rebuilds to the pill and the view (once per window).
void JoinNoAcctView(TfReviewTransactions &window);

// The grid's own menu while the view shows: its items' texts and which of them show.
struct TNAViewMenuFace
{
    QString SetThis;         // 1: "Set account for this line..." or "Set account for %1 lines..."
    QString SetAll;          // 2: "Set account for all %1 lines shown..."
    bool SetAllShown = false;   // only with more than one line shown
    bool UndoShown = false;     // 4: only while a set can be undone
};
TNAViewMenuFace NAViewMenuFace(int selected, int rowsShown, bool canUndo);
// Fills the menu with the view's items in place of the grid's usual menu: set account for this line
// (or the selected ones), for all lines shown, a quick rule for this line, the undo, and "Show all
// lines". quickRule runs the quick rule command (unset: its item hides).
void NoAcctViewMenu(TfReviewTransactions &window, QMenu &menu, std::function<void()> quickRule);
