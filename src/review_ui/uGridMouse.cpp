/*
 * Turns the viewport's mouse events into hover marks, hints, line selection, ticks and tag or pill
 * actions. A release passes through ClickAt, which gathers the facts about the point, then
 * RouteGridClick, which picks one outcome, then MouseRelease, which carries it out and hands tag
 * and pill actions to QueueGridAction. The hover row and the hot card pill live in the delegate,
 * so painting and hit tests read the same values, while FHoverPt keeps the last mouse point. Table
 * events and a timer started by painting both look for a changed current line and then take the
 * hover row off other rows.
 */
#include "uGridMouse.h"

#include "uAccountsBanner.h"
#include "uCardPaymentsUi.h"
#include "uGridActions.h"
#include "uGridHints.h"
#include "uLineFind.h"
#include "uReviewExtensions.h"
#include "uReviewGrid.h"
#include "uReviewGridDelegate.h"
#include "uReviewTransactions.h"
#include "uSetAccountUi.h"
#include "uTickClick.h"

#include "data/uStatementTable.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "ui/uDataSetModel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>
#include <QToolTip>

#include <exception>

// Tags and pills are tested before the modifiers, so a Ctrl click on the "Use" tag still gives
// UseSuggestion and not Selection. Each test also asks for the right column, so a stray flag for
// another column has no effect. With MultiCount 1 there is no rules tag to hit, and the click
// falls through to the later tests.
TGridClick RouteGridClick(const TGridClickAt &at)
{
    if (!at.DataRow)
        return TGridClick::None;
    const bool account = at.Col == TGridCol::Account, description = at.Col == TGridCol::Description;
    if (account && at.AnyRuleTags && at.MultiCount > 1 && at.OnMultiTag)
        return TGridClick::RuleTags;
    if (description && at.OnCardPill)
        return TGridClick::CardPayment;
    if (description && at.OnStatementPill)
        return TGridClick::StatementPill;
    if (account && at.HasSuggestion && at.OnUseTag)
        return TGridClick::UseSuggestion;
    // This stands before the tick test: a Ctrl or Shift click in the tick column changes the
    // selection and leaves the tick as it is.
    if (at.Ctrl || at.Shift)
        return TGridClick::Selection;
    return at.Col == TGridCol::Tick ? TGridClick::Tick : TGridClick::Plain;
}

bool GridCellEditable(TGridCol col, bool ctrlOrShift, bool mouseOnPill)
{
    if (ctrlOrShift)
        return false;
    // Description is the one column whose answer depends on the mouse; Account, Tick and Other
    // reach the last line and come out false.
    if (col == TGridCol::Description)
        return !mouseOnPill;
    return col == TGridCol::Date || col == TGridCol::Amount;
}

namespace {

// The watch's start is logged once per run of the program.
bool gPillWatchLogged = false;

// A missing delegate, an unset ColumnKind or column -1 (an invalid index) gives Other, so callers
// can pass what they have without testing it first.
TGridCol KindOf(const TReviewGridDelegate *d, int column)
{
    return d && d->ColumnKind && column >= 0 ? d->ColumnKind(column) : TGridCol::Other;
}

// The first column of that kind, or -1. A null grid or model ends the loop at once, and a null
// delegate makes each column Other, so a search for Description then gives -1. Callers must test
// for -1 before they build an index.
int ColumnOfKind(const QTableView *grid, const TReviewGridDelegate *d, TGridCol kind)
{
    for (int c = 0; grid && grid->model() && c < grid->model()->columnCount(); ++c)
        if (KindOf(d, c) == kind)
            return c;
    return -1;
}

// The rules count a row's tag shows: the disagreeing rules, else the agreeing ones.
int MultiCountOf(const TGridRowState &s) { return s.Multi > 0 ? s.Multi : s.Calm; }

} // namespace

// The pill watch's own view of the lines table: record changes (a move, the rows reset, a
// record's values as a whole) reach PillDataChange; a field's change does not.
class TGridMouse::TPillSource final : public IDataSetObserver
{
public:
    explicit TPillSource(TGridMouse &mouse) : FMouse(mouse) {}
    // Takes the observer off the table, which would otherwise keep a pointer to a deleted object.
    ~TPillSource() override { Bind(nullptr); }

    // Null unbinds. The early return matters because each model reset binds again, mostly with the
    // table already watched, and must not add the observer twice.
    void Bind(TMemTable *lines)
    {
        if (lines == FLines)
            return;
        if (FLines)
            FLines->RemoveObserver(this);
        FLines = lines;
        if (FLines)
            FLines->AddObserver(this);
    }
    TMemTable *Lines() const { return FLines; }

    void DataEvent(TMemTable &, TDataEvent event, int) override
    {
        switch (event) {
        // The table is going away, so the pointer is just dropped. A later Bind or the destructor
        // then finds no old table to call RemoveObserver on.
        case TDataEvent::Destroying:
            FLines = nullptr;
            return;
        case TDataEvent::RecordChange:
        case TDataEvent::DataSetChange:
        case TDataEvent::DataSetScroll:
        case TDataEvent::LayoutChange:
            FMouse.PillDataChange();
            return;
        case TDataEvent::FieldChange:
        case TDataEvent::StateChange:
        case TDataEvent::UpdateRecord:
            return;
        }
    }

private:
    TGridMouse &FMouse;
    TMemTable *FLines = nullptr;
};

// FPillSrc is made first because BindLines uses it without a null test. The window is the QObject
// parent and so owns this object.
TGridMouse::TGridMouse(TfReviewTransactions &window) : QObject(&window), FWindow(window)
{
    FPillSrc = new TPillSource(*this);
    if (QTableView *grid = Grid()) {
        // Without tracking, Qt sends move events only while a button is held, and the hover row
        // would not follow the mouse.
        grid->viewport()->setMouseTracking(true);
        grid->viewport()->installEventFilter(this);
    }
    if (TDataSetModel *ds = FWindow.DS_Transactions) {
        BindLines(ds->DataSet());
        // A model reset can mean another table behind the model, so the watch is bound again to
        // whatever the model now shows.
        connect(ds, &QAbstractItemModel::modelReset, this, [this, ds] { BindLines(ds->DataSet()); });
    }
}

// FPillSrc has no parent to delete it; deleting it here also unbinds it from the lines table.
TGridMouse::~TGridMouse() { delete FPillSrc; }

void TGridMouse::BindLines(TMemTable *lines)
{
    FPillSrc->Bind(lines);
}

QTableView *TGridMouse::Grid() const { return FWindow.Grid_Quickbooks; }

// -1 when no row is hovered or the grid has no delegate yet.
int TGridMouse::HoverRow() const
{
    const TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    return d ? d->HoverRow : -1;
}

// Rows of -1 and rows past the end are ignored, so callers can pass an old hover row even after
// the table has shrunk. The update is only scheduled; the painting happens later and sees the
// state as it is then.
void TGridMouse::RepaintDescCell(int row) const
{
    QTableView *grid = Grid();
    const int col = ColumnOfKind(grid, ReviewGridOf(FWindow).Delegate, TGridCol::Description);
    if (!grid || row < 0 || col < 0 || row >= grid->model()->rowCount())
        return;
    grid->viewport()->update(grid->visualRect(grid->model()->index(row, col)));
}

// The card payment pill can be hit on any row that has one, the statement pill only on the hover
// row. The result therefore changes with HoverRow, and callers that move the hover row must ask
// again afterwards.
bool TGridMouse::OnPill(int row, const QPoint &at) const
{
    QTableView *grid = Grid();
    const TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    if (!grid || !d || row < 0)
        return false;
    if (d->StateOfRow(row).CardPay && d->CardPillAt(row).contains(at))
        return true;
    if (row != d->HoverRow)
        return false;
    QRect pill = d->PillAt(row);
    // With no stored place for the pill, it is worked out from the cell's rectangle and text, so a
    // hit test does not have to wait for a paint.
    if (pill.isNull()) {
        const int col = ColumnOfKind(grid, d, TGridCol::Description);
        if (col < 0)
            return false;
        const QModelIndex index = grid->model()->index(row, col);
        pill = d->StatementPill(grid->visualRect(index), row, index.data().toString());
    }
    return !pill.isEmpty() && pill.contains(at);
}

// Without a delegate or a row under the point, the result keeps DataRow false and RouteGridClick
// answers None. Otherwise every fact the routing needs is filled in here, which leaves the routing
// free of widgets.
TGridClickAt TGridMouse::ClickAt(const QPoint &at, Qt::KeyboardModifiers modifiers) const
{
    TGridClickAt c;
    QTableView *grid = Grid();
    const TReviewGridState &state = ReviewGridOf(FWindow);
    const TReviewGridDelegate *d = state.Delegate;
    c.Ctrl = modifiers & Qt::ControlModifier;
    c.Shift = modifiers & Qt::ShiftModifier;
    const QModelIndex index = grid ? grid->indexAt(at) : QModelIndex();
    if (!d || !index.isValid())
        return c;
    c.DataRow = true;
    c.Col = KindOf(d, index.column());
    const QRect cell = grid->visualRect(index);
    const TGridRowState s = d->StateOfRow(index.row());
    c.AnyRuleTags = state.Maps.AnyRuleTags();
    // The same count decides whether there is a tag and how wide it is: with Multi 0 and Calm 3
    // the tag is measured for 3 rules.
    c.MultiCount = MultiCountOf(s);
    c.OnMultiTag = c.Col == TGridCol::Account && c.MultiCount > 1 && d->MultiPillRect(cell, c.MultiCount).contains(at);
    c.HasSuggestion = !s.Suggest.isEmpty();
    c.OnUseTag = c.Col == TGridCol::Account && c.HasSuggestion && d->UseTagRect(cell).contains(at);
    if (c.Col == TGridCol::Description) {
        c.OnCardPill = s.CardPay && !s.InQB && d->CardPillAt(index.row()).contains(at);
        // The card pill wins where both could be hit, so one click never carries both flags.
        c.OnStatementPill = !c.OnCardPill && OnPill(index.row(), at);
    }
    return c;
}

// Updates the hover row, the hot card pill and the cursor, and repaints only the Description cells
// that changed.
void TGridMouse::MouseMove(const QPoint &at)
{
    QTableView *grid = Grid();
    TReviewGridState &state = ReviewGridOf(FWindow);
    TReviewGridDelegate *d = state.Delegate;
    if (!grid || !d)
        return;
    const TGridClickAt c = ClickAt(at, {});
    const int row = c.DataRow ? grid->rowAt(at.y()) : -1;
    bool hit = (c.AnyRuleTags && c.OnMultiTag) || (!state.Maps.Suggest.isEmpty() && c.OnUseTag);
    // A move event at the same point does not set the hover row. DropOtherHoverRow may have
    // cleared it under a resting mouse while the keyboard moved the current line, and a repeated
    // event must not bring the pill back there.
    if (at != FHoverPt && row != d->HoverRow) {
        const int old = d->HoverRow;
        d->HoverRow = row;
        RepaintDescCell(old);
        RepaintDescCell(row);
    }
    FHoverPt = at;
    const int cardRow = c.OnCardPill ? row : -1;
    // Both the cell that loses the hot look and the one that gains it need a repaint; -1 on either
    // side is ignored.
    if (cardRow != d->CardPillHot) {
        RepaintDescCell(d->CardPillHot);
        RepaintDescCell(cardRow);
        d->CardPillHot = cardRow;
    }
    // The statement pill is asked for again because ClickAt ran before HoverRow was updated: on
    // the first move into a row its answer still belonged to the old row.
    hit = hit || cardRow >= 0 || (c.Col == TGridCol::Description && OnPill(row, at));
    // The cursor is unset only when it is the pointing hand, so a shape set for another purpose
    // stays.
    if (hit)
        grid->viewport()->setCursor(Qt::PointingHandCursor);
    else if (grid->viewport()->cursor().shape() == Qt::PointingHandCursor)
        grid->viewport()->unsetCursor();
}

void TGridMouse::MouseLeave()
{
    QTableView *grid = Grid();
    TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    if (!grid || !d)
        return;
    // The repaints are asked for while the row numbers are still known. They run after both fields
    // are -1, so the cells come back without hover pill or hot look.
    RepaintDescCell(d->HoverRow);
    RepaintDescCell(d->CardPillHot);
    d->HoverRow = -1;
    d->CardPillHot = -1;
    if (grid->viewport()->cursor().shape() == Qt::PointingHandCursor)
        grid->viewport()->unsetCursor();
}

// True swallows the release, false lets the grid finish its click. Tags and pills return true
// after queueing their action; selection and tick clicks do their work at once and return false.
bool TGridMouse::MouseRelease(const QPoint &at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button != Qt::LeftButton)
        return false;
    QTableView *grid = Grid();
    TReviewGridState &state = ReviewGridOf(FWindow);
    TMemTable *lines = FWindow.Model().Tables.Lines;
    const QModelIndex index = grid ? grid->indexAt(at) : QModelIndex();
    const TGridClickAt c = ClickAt(at, modifiers);
    const TGridClick route = RouteGridClick(c);
    const int row = index.row();
    // The key is taken now because a row number may point to another line by the time a queued
    // action runs.
    const QString rowKey = state.Delegate && row >= 0 ? state.Delegate->StateOfRow(row).Key : QString();
    // The window can be gone before a queued action runs; the guard is then null and the action
    // does nothing.
    QPointer<TfReviewTransactions> guard(&FWindow);
    switch (route) {
    case TGridClick::None:
        return false;
    case TGridClick::RuleTags:
        QueueGridAction(&FWindow, QStringLiteral("RULE_FITS"), QStringLiteral("rules tag click failed"), [guard] {
            if (!guard)
                return;
            TMemTable *t = guard->Model().Tables.Lines;
            // An edit still open on the line is posted first, so the rules are shown for the
            // stored values.
            if (t && (t->State() == dsEdit || t->State() == dsInsert))
                t->Post();
            // The hook may be unset. The grid repaints only when the hook reports true.
            if (ReviewExtensions().ShowLineRuleFits && ReviewExtensions().ShowLineRuleFits(*guard))
                ReviewGridOf(*guard).Repaint();
        });
        return true;
    case TGridClick::CardPayment:
        // After the grid has made the clicked line current.
        QueueGridAction(&FWindow, QStringLiteral("CARD_PAYMENT"), QStringLiteral("card payment tag failed"), [guard, row] {
            if (!guard || !guard->Grid_Quickbooks)
                return;
            guard->Grid_Quickbooks->selectRow(row);
            CardPayAsk(*guard);
        });
        return true;
    case TGridClick::StatementPill:
        // Moving the focus has to come before the state test below, since an editor that still
        // holds the focus may not have handed its text to the table.
        if (QWidget *editor = grid->indexWidget(grid->currentIndex()); editor && editor->hasFocus())
            grid->setFocus();   // leaves the editor
        // An edit that changed nothing is cancelled, so it is not left open behind the statement
        // page; one with changes is left alone.
        if (lines && lines->State() == dsEdit && !lines->Modified())
            lines->Cancel();
        QueueGridAction(&FWindow, QStringLiteral("STATEMENT_PAGE"), QStringLiteral("line button failed"), [guard, rowKey] {
            if (!guard)
                return;
            TMemTable *t = guard->Model().Tables.Lines;
            // Goes to the clicked line by its key, and only when another line is current, so the
            // grid is not refreshed for nothing.
            if (t && !rowKey.isEmpty() && CurrentLineKey(*t) != rowKey && GotoLineKey(*t, rowKey)) {
                RefreshGridKeepPlace(guard->Grid_Quickbooks, t);
                ShowCurrentRow(guard->Grid_Quickbooks, t);
            }
            if (ReviewExtensions().ShowStatementPage)
                ReviewExtensions().ShowStatementPage(*guard);
        });
        return true;
    case TGridClick::UseSuggestion: {
        // The suggested account is copied here and goes with the queued action, so a later change
        // of the maps cannot alter what was clicked.
        const QString account = state.Maps.Suggest.value(rowKey);
        QueueGridAction(&FWindow, QStringLiteral("SET_ACCOUNT"), QStringLiteral("refund suggestion failed"),
                        [guard, rowKey, account] {
                            if (guard)
                                SetAccountForKeys(*guard, {rowKey}, account, account, QStringLiteral("refund_suggestion"));
                        });
        return true;
    }
    case TGridClick::Selection:
    case TGridClick::Tick:
    case TGridClick::Plain:
        break;
    }
    if (!lines || !lines->Active() || lines->IsEmpty())
        return false;
    // This is the table's current line and not the row under the point, so it counts on the press
    // having already moved the table to the clicked row.
    const QString key = CurrentLineKey(*lines);
    const int before = state.Selection.Count();
    const QStringList visible = state.VisibleKeys();
    const bool selected = state.Selection.Click(key, visible, c.Ctrl, c.Shift, route != TGridClick::Tick);
    // The count is compared too, so a click that changes how many lines are selected is passed on
    // even when Click returns false.
    if (selected || before != state.Selection.Count())
        state.SelectionChanged();
    // The grid still sees the release (its click ends as usual); the Send column has no check-box
    // editing of its own, so only this flips a tick.
    if (route == TGridClick::Tick) {
        ToggleCurrentTick(FWindow.Model(), FWindow.FOpenedUnticked, &FWindow, [guard] {
            if (!guard)
                return;
            RefreshCardMarks(*guard);
            RefreshAccountPills(*guard, false);
        });
        state.Repaint();
    }
    return false;
}

// True means the tooltip event is dealt with, whether a hint was shown or hidden; false leaves it
// to the grid.
bool TGridMouse::ShowHint(const QPoint &at, const QPoint &globalAt)
{
    QTableView *grid = Grid();
    const TReviewGridState &state = ReviewGridOf(FWindow);
    const TReviewGridDelegate *d = state.Delegate;
    const QModelIndex index = grid ? grid->indexAt(at) : QModelIndex();
    if (grid && !index.isValid())
        return false;   // below the rows: the grid's own hint (the counts)
    if (!d || !index.isValid()) {
        QToolTip::hideText();
        return true;
    }
    const TReviewModel &model = FWindow.Model();
    const TGridRowState s = d->StateOfRow(index.row());
    // Reads the text as the grid shows it, from the hovered row but any column; a column the grid
    // lacks gives an empty text.
    const auto textOf = [&](TGridCol kind) {
        const int col = ColumnOfKind(grid, d, kind);
        return col < 0 ? QString() : grid->model()->index(index.row(), col).data().toString();
    };
    THintInputs in;
    const TGridCol kind = KindOf(d, index.column());
    in.AccountCol = kind == TGridCol::Account;
    in.DescriptionCol = kind == TGridCol::Description;
    in.TickCol = kind == TGridCol::Tick;
    in.Key = s.Key;
    in.Ticked = s.Ticked;
    in.Account = textOf(TGridCol::Account);
    in.Description = textOf(TGridCol::Description);
    // The "Any" flags describe the whole review and the others this line, so a hint can tell "none
    // here" from "not looked at".
    in.InQBAny = !model.Marks.InQB.isEmpty();
    in.InQB = model.Marks.InQB.contains(s.Key);
    in.GapAny = !model.GapLines.Why.isEmpty();
    in.GapWhy = model.GapLines.Why.value(s.Key);
    in.SeveralAccounts = !model.Multi.AcctOf.isEmpty();
    const int acct = model.Multi.AcctIndexOf(s.Key);
    // The index is checked before at(), which must not be given one out of range. Without a valid
    // one AcctLabel stays empty, meaning not known.
    if (model.Multi.ValidAcct(acct))
        in.AcctLabel = model.Multi.Labels.at(acct);
    const QString hint = DataCellHint(in, state.Maps);
    // An empty hint hides the tip left from the previous cell. A shown tip is tied to the cell's
    // rectangle, so Qt removes it once the mouse leaves the cell.
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalAt, hint, grid->viewport(), grid->visualRect(index));
    return true;
}

// No mouse event comes with the question, so the modifiers are read live and the point is the last
// one seen. The pill counts only if that point lies in the asked cell: opening row 5 by keyboard
// is not blocked by a mouse resting on the pill of row 2. A negative x means that no move has been
// seen yet.
bool TGridMouse::CanEdit(int row, int column) const
{
    const TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    const bool onPill = FHoverPt.x() >= 0 && Grid() && Grid()->indexAt(FHoverPt) == Grid()->model()->index(row, column)
                        && OnPill(row, FHoverPt);
    return GridCellEditable(KindOf(d, column), mods & (Qt::ControlModifier | Qt::ShiftModifier), onPill);
}

// Runs for each painted cell, so it does no more than test the timer once that exists and is
// running.
void TGridMouse::CellPainted()
{
    if (!FPillPoll) {
        FPillPoll = new TProgramTimer(this);
        FPillPoll->SetInterval(80);
        FPillPoll->OnTimer = [this] { PillPollTick(); };
    }
    if (!FPillPoll->Enabled())
        FPillPoll->Start();
}

// Changes the delegate only and repaints nothing: the caller has to schedule the repaint that
// takes the pill off the screen.
bool TGridMouse::DropOtherHoverRow() const
{
    QTableView *grid = Grid();
    TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    if (!grid || !d || d->HoverRow < 0 || d->HoverRow == grid->currentIndex().row())
        return false;
    d->HoverRow = -1;
    return true;
}

// Covers the whole visible strip of the column, because the pill may have to vanish from one row
// and appear in another.
void TGridMouse::RepaintDescColumn() const
{
    QTableView *grid = Grid();
    const int col = ColumnOfKind(grid, ReviewGridOf(FWindow).Delegate, TGridCol::Description);
    if (!grid || col < 0)
        return;
    const int x = grid->columnViewportPosition(col);
    grid->viewport()->update(QRect(x, 0, grid->columnWidth(col), grid->viewport()->height()));
}

void TGridMouse::PillDataChange()
{
    // A walk over the lines moves the cursor thousands of times: the line's key is read once, after
    // the event, and only then compared with the last one seen.
    if (FPillCheckQueued)
        return;
    FPillCheckQueued = true;
    QueueOnMainThread(this, [this] {
        // Cleared before the check, so a change that arrives during the check queues a new one and
        // is not lost.
        FPillCheckQueued = false;
        PillLineCheck();
    });
}

void TGridMouse::PillLineCheck()
{
    // A failure here leaves the pill where it was: the watch and the next paint put it right.
    try {
        const TMemTable *lines = FPillSrc->Lines();
        // No table, a closed one and an empty one all give an empty key. A walk that ends on the
        // line it started from gives the same key, and nothing is repainted.
        const QString key = lines && lines->Active() && !lines->IsEmpty() ? CurrentLineKey(*lines) : QString();
        if (key == FPillKey)
            return;
        FPillKey = key;
        if (!FPillSettle) {
            FPillSettle = new TProgramTimer(this);
            FPillSettle->SetInterval(150);
            FPillSettle->SetSingleShot(true);
            FPillSettle->OnTimer = [this] { PillSettleTick(); };
        }
        // Stopping first makes the 150 ms count from the latest change: changes at 0, 100 and 200
        // ms lead to one tick at 350 ms.
        FPillSettle->Stop();
        FPillSettle->Start();
        DropOtherHoverRow();
        RepaintDescColumn();
    } catch (const std::exception &e) {
        LogGridEvent(QStringLiteral("WARN"), QStringLiteral("STATEMENT_PAGE"), QString::fromUtf8(e.what()),
                     QStringLiteral("line button follow failed"));
    }
}

void TGridMouse::PillSettleTick()
{
    if (FPillSettle)
        FPillSettle->Stop();
    QTableView *grid = Grid();
    TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    if (!grid || !d || !grid->isVisible())
        return;
    // The mouse counts as on the hover row only while its last point is inside the viewport and
    // that row is still under it; scrolling can put another row there.
    const bool mouseOnIt = FHoverPt.x() >= 0 && grid->viewport()->rect().contains(FHoverPt)
                           && grid->rowAt(FHoverPt.y()) == d->HoverRow;
    if (!mouseOnIt)
        DropOtherHoverRow();
    grid->viewport()->update();
}

void TGridMouse::PillPollTick()
{
    QTableView *grid = Grid();
    TReviewGridDelegate *d = ReviewGridOf(FWindow).Delegate;
    if (!grid || !d)
        return;
    // A hidden grid is not painted, so CellPainted brings the timer back once the grid shows
    // again.
    if (!grid->isVisible()) {
        if (FPillPoll)
            FPillPoll->Stop();   // the next paint starts it again
        return;
    }
    const TMemTable *lines = FWindow.Model().Tables.Lines;
    const int row = grid->currentIndex().row();
    const QString key = lines && lines->Active() && !lines->IsEmpty() ? CurrentLineKey(*lines) : QString();
    // Row and key are both compared: sorting can put another line in the same row, and the same
    // line can move to another row. Without this test the grid would repaint every 80 ms.
    if (row == FPillRowShown && key == FPillPollKey)
        return;
    FPillRowShown = row;
    FPillPollKey = key;
    if (!gPillWatchLogged) {
        gPillWatchLogged = true;
        LogGridEvent(QStringLiteral("INFO"), QStringLiteral("STATEMENT_PAGE"), QStringLiteral("row=%1").arg(row),
                     QStringLiteral("line button watch active"));
    }
    // Unlike the settle, this drops the hover row even with the mouse over it; the next move to a
    // new point sets it again.
    DropOtherHoverRow();
    grid->viewport()->update();
}

// Only a button release or a tooltip request can be swallowed; hover handling returns false, so
// the grid still gets those events.
bool TGridMouse::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *grid = Grid();
    if (!grid || watched != grid->viewport())
        return false;
    // Hover, pills and hints swallow their failures: the grid goes on without them.
    try {
        // Exceptions are caught around the whole switch because Qt does not support one leaving an
        // event handler. After a failure the event goes on to the grid.
        switch (event->type()) {
        case QEvent::MouseMove:
            MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
            return false;
        case QEvent::Enter:
            FWindow.RefreshGridHint();
            return false;
        case QEvent::Leave:
            MouseLeave();
            return false;
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            return MouseRelease(mouse->position().toPoint(), mouse->button(), mouse->modifiers());
        }
        case QEvent::ToolTip: {
            const auto *help = static_cast<QHelpEvent *>(event);
            return ShowHint(help->pos(), help->globalPos());
        }
        default:
            return false;
        }
    } catch (const std::exception &e) {
        LogGridEvent(QStringLiteral("WARN"), QStringLiteral("GRID_MOUSE"), QString::fromUtf8(e.what()),
                     QStringLiteral("grid mouse handling failed"));
    }
    return false;
}
