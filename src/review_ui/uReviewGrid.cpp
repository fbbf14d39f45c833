#include "uReviewGrid.h"

#include "uAccountsBanner.h"
#include "uCardPaymentsUi.h"
#include "uDetailsStrip.h"

#include "uFindBar.h"
#include "uFindLines.h"
#include "uGridActions.h"
#include "uGridColumns.h"
#include "uGridCommands.h"
#include "uGridMouse.h"
#include "uNoAcctView.h"
#include "uLineFind.h"
#include "uLineMenu.h"
#include "uReviewExtensions.h"
#include "uReviewGridDelegate.h"
#include "uSelectionBar.h"
#include "uSetAccountUi.h"
#include "uReviewTransactions.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "processing/uReviewHost.h"
#include "review/uReviewModel.h"
#include "review/uStatementTotals.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uDataSetModel.h"
#include "ui/uKeysForWindow.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>

namespace {

const QString kStateName = QStringLiteral("ReviewGridState");
// The find bar's distance from the grid's top (or, when a match needs it, from its foot).
constexpr int kFindBarInset = 30;
constexpr int kFindBarGap = 4;

// The room the find bar takes above the grid while it shows: a strip of the window's layout just
// over the grid, so the grid gives up those pixels and the bar covers none of its lines. It shows
// and hides with the bar.
class TFindBarRoom : public QWidget
{
public:
    TFindBarRoom(QWidget *bar, QWidget *parent) : QWidget(parent), FBar(bar)
    {
        setObjectName(QStringLiteral("FindBarRoom"));
        setFixedHeight(bar->height() + 2 * kFindBarGap);
        hide();
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FBar || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
            return false;
        setVisible(event->type() == QEvent::Show);
        // The grid has its new height before the bar moves to its first match.
        if (parentWidget() && parentWidget()->layout())
            parentWidget()->layout()->activate();
        if (isVisible())
            FBar->raise();
        return false;
    }

private:
    QWidget *FBar;
};

// Gives the bar its room in the layout that holds the grid; the room is where the bar is pinned.
// Without such a layout the bar floats over the top of the grid.
QWidget *FindBarAnchor(QWidget *bar, QTableView *grid)
{
    auto *box = grid->parentWidget() ? qobject_cast<QBoxLayout *>(grid->parentWidget()->layout()) : nullptr;
    const int at = box ? box->indexOf(grid) : -1;
    if (at < 0)
        return grid;
    auto *room = new TFindBarRoom(bar, grid->parentWidget());
    box->insertWidget(at, room);
    return room;
}

TGridCol ColumnKindOf(const TfReviewTransactions &w, int column)
{
    if (column >= 0 && column == w.FBalCol)
        return TGridCol::Balance;
    const TField *field = w.DS_Transactions ? w.DS_Transactions->ColumnField(column) : nullptr;
    if (!field)
        return TGridCol::Other;
    const QString name = field->FieldName();
    static const struct
    {
        const char *Name;
        TGridCol Kind;
    } kKinds[] = {{"Send", TGridCol::Tick},       {"Date", TGridCol::Date},
                  {"Total", TGridCol::Amount},    {"Account", TGridCol::Account},
                  {"Description", TGridCol::Description}};
    for (const auto &k : kKinds)
        if (name.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0)
            return k.Kind;
    return TGridCol::Other;
}

std::vector<TExportColumn> VisibleColumns(TfReviewTransactions &w)
{
    std::vector<TExportColumn> columns;
    QTableView *grid = w.Grid_Quickbooks;
    if (!grid || !w.DS_Transactions)
        return columns;
    QHeaderView *header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const TField *field = w.DS_Transactions->ColumnField(logical);
        if (!field)
            continue;
        columns.push_back({w.DS_Transactions->headerData(logical, Qt::Horizontal).toString(), field->FieldName(),
                           header->sectionSize(logical), {}});
    }
    return columns;
}

// A click on the Date heading puts the lines in date order, the order the Balance column runs in
// (the heading shows the sort mark); a second click, like the line menu's orders, takes the mark
// away and goes back to the default order.
void DateHeadingClick(TfReviewTransactions &w, int column)
{
    TMemTable *lines = w.Model().Tables.Lines;
    QHeaderView *header = w.Grid_Quickbooks->horizontalHeader();
    if (ColumnKindOf(w, column) != TGridCol::Date || !lines || !lines->Active())
        return;
    const QString byDate = w.Model().WithAcctOrder(QStringLiteral("Date, Description"));
    const bool dated = header->isSortIndicatorShown() && lines->IndexFieldNames() == byDate;
    lines->SetIndexFieldNames(dated ? w.Model().DefaultLineOrder() : byDate);
    header->setSortIndicatorShown(!dated);
    if (!dated)
        header->setSortIndicator(column, Qt::AscendingOrder);
    w.Model().RemapRowRecs();
    RefreshGridKeepPlace(w.Grid_Quickbooks, lines);
}

TGridCommandContext CommandsFor(TfReviewTransactions &w)
{
    TGridCommandContext ctx;
    ctx.Model = &w.Model();
    ctx.Window = &w;
    ctx.OpenedUnticked = &w.FOpenedUnticked;
    ctx.Recalculate = [&w] { w.B_CalcuteClick(); };
    ctx.UpdateTotals = [&w] { w.Totals().UpdateTotals(); };
    ctx.KeepPlace = [&w] { RefreshGridKeepPlace(w.Grid_Quickbooks, w.Model().Tables.Lines); };
    ctx.RefreshPills = [&w] { RefreshAccountPills(w, true); };
    ctx.CloseFindBar = [&w] {
        if (ReviewExtensions().CloseFindBar)
            ReviewExtensions().CloseFindBar(w);
    };
    ctx.ClientName = [&w] { return w.WorkingOnClient(); };
    ctx.AccountName = [&w] { return w.WorkingOnAccount(); };
    ctx.Destination = [&w] { return w.Host() ? w.Host()->DestinationAccount() : QString(); };
    ctx.PeriodFrom = [&w] { return w.L_From ? w.L_From->text() : QString(); };
    ctx.PeriodTo = [&w] { return w.L_To ? w.L_To->text() : QString(); };
    ctx.ExportColumns = [&w] { return VisibleColumns(w); };
    ctx.ReverseAllSigns = [&w] { w.ReverseAllSigns(); };
    ctx.CardPayRemove = [&w] { CardPayRemove(w); };
    ctx.ToggleAccountColumn = [&w] { ToggleAccountColumn(w); };
    ctx.CardPaymentRemoved = [&w] { return w.CardPaymentRemoved(); };
    ctx.CloseForDeleteAll = [&w] { w.CloseForDeleteAll(); };
    ctx.CloseKeepingOutOfBalance = [&w] { w.CloseKeepingOutOfBalance(); };
    ctx.GotoFirstFound = [&w](int kind, const QString &text) {
        TMemTable *lines = w.Model().Tables.Lines;
        QString first;
        if (!lines || CountLineMatches(*lines, TFindKind(kind), text, first) == 0 || !GotoLineKey(*lines, first))
            return;
        RefreshGridKeepPlace(w.Grid_Quickbooks, lines);
        ShowCurrentRow(w.Grid_Quickbooks, lines);
        ReviewGridOf(w).Flash->Flash(first);
    };
    return ctx;
}

} // namespace

TReviewGridState::TReviewGridState(TfReviewTransactions &window) : QObject(&window), FWindow(window)
{
    setObjectName(kStateName);
    Flash = new TLineFlash(this);
    Flash->Changed = [this] {
        Maps.FlashKey = Flash->Key();
        Repaint();
    };
}

void TReviewGridState::Repaint()
{
    if (Delegate)
        Delegate->Invalidate();
    FWindow.Model().ClrRow = -1;
    if (FWindow.Grid_Quickbooks)
        FWindow.Grid_Quickbooks->viewport()->update();
}

void TReviewGridState::SelectionChanged()
{
    Maps.Sel = Selection.Sel;
    Repaint();
    QTableView *grid = FWindow.Grid_Quickbooks;
    if (!grid)
        return;
    if (Selection.Count() == 0) {
        if (SelBar)
            SelBar->SetCount(0);
        return;
    }
    if (!SelBar) {
        SelBar = new TSelectionBar(grid->parentWidget());
        SelBar->OnSetAccount = [this] { QueueSetAccountForSelection(FWindow); };
        SelBar->OnClear = [this] { ClearSelection(); };
    }
    SelBar->SetCount(Selection.Count());
    PinNoteToAnchor(SelBar, grid, TNoteFit::nfFoot, 16);
}

QStringList TReviewGridState::VisibleKeys() const
{
    QStringList keys;
    const TReviewRows &rows = FWindow.Model().Rows;
    QTableView *grid = FWindow.Grid_Quickbooks;
    if (!NoAcctView || !grid) {
        for (const QString &k : rows.Keys)
            keys << k;
        return keys;
    }
    for (int i = 0; i < grid->model()->rowCount(); ++i) {
        const int r = i + 1 < int(rows.RecRow.size()) ? rows.RecRow[size_t(i + 1)] : -1;
        if (!grid->isRowHidden(i) && r >= 0 && r < rows.Count())
            keys << rows.Keys[size_t(r)];
    }
    return keys;
}

void TReviewGridState::ClearSelection()
{
    Selection.Clear();
    SelectionChanged();
}

TReviewGridState &ReviewGridOf(TfReviewTransactions &window)
{
    if (auto *state = window.findChild<TReviewGridState *>(kStateName, Qt::FindDirectChildrenOnly))
        return *state;
    return *new TReviewGridState(window);
}

QAbstractItemDelegate *MakeGridRowPainter(TfReviewTransactions &w)
{
    TReviewGridState &state = ReviewGridOf(w);
    auto *delegate = new TReviewGridDelegate(w.Model(), state.Maps, w.Grid_Quickbooks);
    delegate->ColumnKind = [&w](int column) { return ColumnKindOf(w, column); };
    delegate->AccountHidden = [&w] { return !AccountColumnShown(w); };
    delegate->MatchMark = [&state](int recNo) { return state.FindBar ? state.FindBar->Search.MarkOf(recNo) : 0; };
    state.Delegate = delegate;
    auto *mouse = new TGridMouse(w);
    delegate->CanEdit = [mouse](const QModelIndex &index) { return mouse->CanEdit(index.row(), index.column()); };
    delegate->Painted = [mouse] { mouse->CellPainted(); };
    QHeaderView *header = w.Grid_Quickbooks->horizontalHeader();
    header->setSectionsClickable(true);
    QObject::connect(header, &QHeaderView::sectionClicked, &w, [&w](int column) { DateHeadingClick(w, column); });
    JoinNoAcctView(w);
    return delegate;
}

void GridLineMenu(TfReviewTransactions &w, QMenu &menu)
{
    // The no-account view has a menu of its own (the categorising half's part).
    if (ReviewGridOf(w).NoAcctView)
        return;
    BuildLineMenu(menu, GridCommands(CommandsFor(w)));
    TMemTable *lines = w.Model().Tables.Lines;
    TField *rule = lines && lines->Active() ? lines->FindField(QStringLiteral("Rule_ID")) : nullptr;
    const bool hasRule = rule && !lines->IsEmpty() && !rule->AsString().trimmed().isEmpty();
    AdjustLineMenu(menu, hasRule, AccountColumnShown(w), w.Model().IsCard());
    TReviewGridState &state = ReviewGridOf(w);
    if (state.Selection.Count() > 0 && lines && !state.Selection.Sel.contains(CurrentLineKey(*lines)))
        state.ClearSelection();
}

void OpenGridFindBar(TfReviewTransactions &w)
{
    TKeysForWindow keys(w);   // what is typed on after Ctrl+F goes into the bar's box
    TReviewGridState &state = ReviewGridOf(w);
    TMemTable *lines = w.Model().Tables.Lines;
    if (!lines || !w.Grid_Quickbooks)
        return;
    if (!state.FindBar) {
        state.FindBar = new TFindBar(*lines, w.Grid_Quickbooks->parentWidget());
        // The model re-runs the search quietly after the lines were reordered, while a term is set.
        state.FindBar->Repaint = [&w, &state] {
            w.Model().SearchTerm = state.FindBar->Search.Term;
            state.Repaint();
        };
        w.Model().Repaint.RunSearch = [&state] {
            if (state.FindBar)
                state.FindBar->RunSearch(true);
        };
        state.FindBar->KeepPlace = [&w, lines] { RefreshGridKeepPlace(w.Grid_Quickbooks, lines); };
        state.FindBarAnchor = FindBarAnchor(state.FindBar, w.Grid_Quickbooks);
        // The match in sight: clear of the bar where the bar floats over the grid (a match among
        // the first lines, above which the grid cannot scroll, has the bar move to the grid's foot).
        state.FindBar->ShowMatch = [&w, &state, lines] {
            if (state.FindBarAnchor != w.Grid_Quickbooks) {
                ShowCurrentRow(w.Grid_Quickbooks, lines);
                return;
            }
            PinNoteToAnchor(state.FindBar, w.Grid_Quickbooks, TNoteFit::nfCentre, kFindBarInset);
            if (!ShowRowClearOf(w.Grid_Quickbooks, lines->DisplayRow(), state.FindBar))
                PinNoteToAnchor(state.FindBar, w.Grid_Quickbooks, TNoteFit::nfFoot, kFindBarInset);
        };
    }
    if (state.FindBar->isVisible()) {
        state.FindBar->CloseBar();
        return;
    }
    // The bar searches every line, so every line shows while it is open.
    if (state.NoAcctView)
        SetNoAccountView(w, false);
    // Centred in its room above the grid (else over the grid, 30 px below its top), and kept there
    // when the window moves or resizes.
    const bool floats = state.FindBarAnchor == w.Grid_Quickbooks;
    PinNoteToAnchor(state.FindBar, state.FindBarAnchor, TNoteFit::nfCentre, floats ? kFindBarInset : kFindBarGap);
    state.FindBar->Open();
    keys.Ready();
}

void CloseGridFindBar(TfReviewTransactions &w)
{
    TReviewGridState &state = ReviewGridOf(w);
    if (state.FindBar)
        state.FindBar->CloseBar();
}

void ResetGridPerOpen(TfReviewTransactions &w)
{
    TReviewGridState &state = ReviewGridOf(w);
    state.Selection = TLineSelection{};
    state.SelectionChanged();
    state.Maps.Chosen.clear();
    state.Maps.CardPay.clear();
    state.Maps.Suggest.clear();
    if (w.Grid_Quickbooks)
        w.Grid_Quickbooks->horizontalHeader()->setSortIndicatorShown(false);
    state.Repaint();
}
