#include "uGridUnhook.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include "ui/uDataSetModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QtDebug>

#include <memory>

namespace {

void DetachView(QAbstractItemView *view, const QList<TMemTable *> &tables, QList<TUnhookedGrid> &grids)
{
    if (qobject_cast<QHeaderView *>(view))   // a grid's own headers follow its model
        return;
    auto *model = qobject_cast<TDataSetModel *>(view->model());
    if (!model)
        return;
    for (const TUnhookedGrid &done : grids) {
        if (done.Source == model) {   // a model shared by two views is detached once
            grids.append(TUnhookedGrid{view, model, done.Table});
            return;
        }
    }
    TMemTable *table = model->DataSet();
    if (!table || !tables.contains(table))
        return;
    grids.append(TUnhookedGrid{view, model, table});
    model->SetDataSet(nullptr);
}

} // namespace

void UnhookGrids(const QList<TMemTable *> &tables, QList<TUnhookedGrid> &grids)
{
    grids.clear();
    if (tables.isEmpty())
        return;
    try {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>())
                DetachView(view, tables, grids);
            if (auto *view = qobject_cast<QAbstractItemView *>(window))
                DetachView(view, tables, grids);
        }
    } catch (const std::exception &e) {
        qWarning("rule views: the scan stopped, the views found so far are detached: %s", e.what());
    }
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
}

TUnhookHolder *UnhookRuleGrids()
{
    auto *holder = new TUnhookHolder;
    if (DataModule1)
        UnhookGrids({DataModule1->Table_Rules, DataModule1->Table_Debit_Rules, DataModule1->Table_Deposit_Rules},
                    holder->Arr);
    return holder;
}

void RehookRuleGrids(TUnhookHolder *holder)
{
    if (!holder)
        return;
    RehookGrids(holder->Arr);
    delete holder;
}

std::function<void()> UnhookGridsUntilRehooked(const QList<TMemTable *> &tables)
{
    auto grids = std::make_shared<QList<TUnhookedGrid>>();
    UnhookGrids(tables, *grids);
    return [grids] { RehookGrids(*grids); };
}
