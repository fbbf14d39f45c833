#pragma once

// The review grid's mouse: the row under the mouse and its statement pill, the hot card payment
// pill and tags, the clicks on the tick column, the tags and pills and the line selection, which
// cells may be edited, every cell's hint, and the 80 ms watch that keeps the hover pill on the
// current line while it moves by keyboard or code, with the 150 ms settle after the lines table's
// current line changed. One event filter on the grid's viewport does all of it; the decisions are
// the plain functions below. GUI thread.

#include "uRowColours.h"

#include <QObject>
#include <QPoint>

class QTableView;
class TMemTable;
class TProgramTimer;
class TfReviewTransactions;

// Where a click on the grid lands, first match wins.
enum class TGridClick
{
    None,            // not on a data row
    RuleTags,        // the "%1 rules" tag of the Account cell: which rule the line uses
    CardPayment,     // the card payment pill of the Description cell
    StatementPill,   // the statement pill of the Description cell: the statement page at that line
    UseSuggestion,   // the "Use" tag of a suggested account
    Selection,       // Ctrl or Shift: the multi-line selection, ticks unchanged
    Tick,            // a plain click on the tick column: the tick flips
    Plain,           // any other plain click (clears the selection)
};

struct TGridClickAt
{
    bool DataRow = false;
    TGridCol Col = TGridCol::Other;
    bool Ctrl = false;
    bool Shift = false;
    bool AnyRuleTags = false;
    int MultiCount = 0;          // the row's fitting rules (disagreeing, else agreeing)
    bool OnMultiTag = false;
    bool OnCardPill = false;
    bool OnStatementPill = false;
    bool HasSuggestion = false;
    bool OnUseTag = false;
};
TGridClick RouteGridClick(const TGridClickAt &at);

// Whether a cell may be edited: only Date, Amount and Description, never while Ctrl or Shift is
// held, and not a Description cell whose pill is under the mouse (a click on a pill opens no editor).
bool GridCellEditable(TGridCol col, bool ctrlOrShift, bool mouseOnPill);

class TGridMouse : public QObject
{
    Q_OBJECT
public:
    explicit TGridMouse(TfReviewTransactions &window);
    ~TGridMouse() override;

    // The cell was painted: the watch restarts when it had stopped.
    void CellPainted();
    // The 80 ms watch's one pass (a test runs it on its own).
    void PillPollTick();
    // Whether the cell may be edited now (the delegate asks before it opens an editor).
    bool CanEdit(int row, int column) const;

    // The lines table's current line changed (record changes only, not a field's): after the event
    // (once for any number of changes), when the line's key differs from the one last seen, the
    // settle restarts and every Description cell repaints (a hover row that is not the current row
    // is dropped first). The table's observer calls it; a test may too.
    void PillDataChange();
    // The settle's one pass, 150 ms after the last change of the current line: a hover row that is
    // not the current row is dropped unless the mouse is still over it.
    void PillSettleTick();
    // Follows the lines table the grid shows (the window's tables change per statement).
    void BindLines(TMemTable *lines);
    TProgramTimer *PillSettle() const { return FPillSettle; }   // for tests

    int HoverRow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void MouseMove(const QPoint &at);
    void MouseLeave();
    bool MouseRelease(const QPoint &at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    bool ShowHint(const QPoint &at, const QPoint &globalAt);
    void RepaintDescCell(int row) const;
    TGridClickAt ClickAt(const QPoint &at, Qt::KeyboardModifiers modifiers) const;
    bool OnPill(int row, const QPoint &at) const;
    QTableView *Grid() const;

    TfReviewTransactions &FWindow;
    QPoint FHoverPt{-1, -1};
    void RepaintDescColumn() const;
    void PillLineCheck();
    bool DropOtherHoverRow() const;

    class TPillSource;
    TPillSource *FPillSrc = nullptr;   // the second observer of the lines table
    QString FPillKey;
    bool FPillCheckQueued = false;
    TProgramTimer *FPillSettle = nullptr;
    TProgramTimer *FPillPoll = nullptr;
    int FPillRowShown = -1;
    QString FPillPollKey;
    bool FPillPollLogged = false;
};
