#pragma once

// The review grid's parts plugged into the review window through its extension points: the row
// painter, the line menu with its commands, the find bar, the line selection and the per-showing
// reset. The per-window state (the categorising maps the grid paints from, the selection, the find
// bar, the flash) lives in one object owned by the window. GUI thread.

#include "uLineSelection.h"
#include "uRowColours.h"

#include <QObject>

class QAbstractItemDelegate;
class QMenu;
class TFindBar;
class TLineFlash;
class TReviewGridDelegate;
class TNoAcctPill;
class TSelectionBar;
class TfReviewTransactions;

class TReviewGridState : public QObject
{
    Q_OBJECT
public:
    explicit TReviewGridState(TfReviewTransactions &window);

    // The categorising half fills these; the grid repaints from them.
    TReviewGridMaps Maps;
    TLineSelection Selection;
    TReviewGridDelegate *Delegate = nullptr;
    TFindBar *FindBar = nullptr;
    QWidget *FindBarAnchor = nullptr;   // what the bar is pinned to: its room above the grid, or the grid
    TLineFlash *Flash = nullptr;
    TSelectionBar *SelBar = nullptr;
    TNoAcctPill *NoAcctPill = nullptr;
    bool NoAcctView = false;      // the grid shows only the ticked lines without an account
    bool NoAcctLeaving = false;   // leaving the view is queued
    // The keys of the lines shown, in their order (only the view's lines while it is on).
    QStringList VisibleKeys() const;

    void Repaint();
    // The selection changed: the grid paints it and the selection bar shows its count (hidden at 0).
    void SelectionChanged();
    void ClearSelection();

private:
    TfReviewTransactions &FWindow;
};

// The window's grid state, made on first use.
TReviewGridState &ReviewGridOf(TfReviewTransactions &window);

// The grid's parts of the window's extension points (the wiring sets them; GUI thread).
// The row painter, owned by the grid: the delegate, the mouse, the date heading's sort and the
// no-account view joined to the window.
QAbstractItemDelegate *MakeGridRowPainter(TfReviewTransactions &window);
// The grid's commands in the line menu, adjusted to the line; a selection the current line is not
// in is dropped. Nothing in the no-account view, which has a menu of its own.
void GridLineMenu(TfReviewTransactions &window, QMenu &menu);
// The find bar opened over the grid (closed when it shows), every line shown while it is open.
void OpenGridFindBar(TfReviewTransactions &window);
void CloseGridFindBar(TfReviewTransactions &window);
// The grid's reset for each showing: the selection, choices, suggestions and the sort mark.
void ResetGridPerOpen(TfReviewTransactions &window);
