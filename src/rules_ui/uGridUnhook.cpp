/*
 * Takes tables away from the models of the open item views and later gives them back. UnhookGrids
 * first collects the matching views with their column widths into TUnhookedGrid records, and then
 * clears the tables from their models. RehookGrids works through the same records in two passes,
 * tables first and widths second. The records hold guarded pointers, so a view or model destroyed
 * between the two steps is skipped.
 */
#include "uGridUnhook.h"

#include "bridge/uBridgeTable.h"

#include "ui/uDataSetModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QtDebug>

#include <memory>

namespace {

// The column widths of a table view, so that binding its model again does not give every column
// the default width.
QList<int> ColumnWidths(QAbstractItemView *view)
{
    QList<int> widths;
    if (auto *table = qobject_cast<QTableView *>(view))
        for (int c = 0; c < table->horizontalHeader()->count(); ++c)
            widths << table->horizontalHeader()->sectionSize(c);
    return widths;
}

void RestoreColumnWidths(QAbstractItemView *view, const QList<int> &widths)
{
    auto *table = qobject_cast<QTableView *>(view);
    // Widths are given back only when the column count is unchanged: a table that had five columns
    // and now has six keeps its new widths.
    if (!table || widths.isEmpty() || table->horizontalHeader()->count() != widths.size())
        return;
    for (int c = 0; c < widths.size(); ++c)
        table->horizontalHeader()->resizeSection(c, widths[c]);
}

void FindView(QAbstractItemView *view, const QList<TMemTable *> &tables, QList<TUnhookedGrid> &grids)
{
    if (qobject_cast<QHeaderView *>(view))   // a grid's own headers follow its model
        return;
    auto *model = qobject_cast<TDataSetModel *>(view->model());
    if (!model)
        return;
    TMemTable *table = model->DataSet();
    if (!table || !tables.contains(table))
        return;
    grids.append(TUnhookedGrid{view, model, table, ColumnWidths(view)});
}

} // namespace

void UnhookGrids(const QList<TMemTable *> &tables, QList<TUnhookedGrid> &grids)
{
    grids.clear();
    if (tables.isEmpty())
        return;
    // Every view is found (with its widths) before any model lets go of its table: a model shared
    // by two views resets both at once.
    try {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // findChildren does not return the window itself, so a view that is its own top-level
            // window is tested separately below.
            for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>())
                FindView(view, tables, grids);
            if (auto *view = qobject_cast<QAbstractItemView *>(window))
                FindView(view, tables, grids);
        }
    } catch (const std::exception &e) {
        qWarning("rule views: the scan stopped, the views found so far are detached: %s", e.what());
    }
    for (const TUnhookedGrid &grid : grids)
        if (grid.Source && grid.Source->DataSet())
            grid.Source->SetDataSet(nullptr);
}

void RehookGrids(const QList<TUnhookedGrid> &grids)
{
    for (const TUnhookedGrid &grid : grids) {
        try {
            if (grid.Source && grid.Source->DataSet() == nullptr)
                grid.Source->SetDataSet(grid.Table);
        } catch (const std::exception &e) {
            qWarning("rule views: a view could not be bound again: %s", e.what());
        }
    }
    // A second pass, because binding a model shared by two views resets the columns of both, which
    // would undo widths restored earlier.
    for (const TUnhookedGrid &grid : grids)
        if (grid.Grid && grid.Source && grid.Source->DataSet() == grid.Table)
            RestoreColumnWidths(grid.Grid, grid.Widths);
}

std::function<void()> UnhookGridsUntilRehooked(const QList<TMemTable *> &tables)
{
    // The records are shared with the returned function, so they live as long as any copy of it.
    auto grids = std::make_shared<QList<TUnhookedGrid>>();
    UnhookGrids(tables, *grids);
    return [grids] { RehookGrids(*grids); };
}
