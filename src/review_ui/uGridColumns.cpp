/*
 * Reads the grid's columns into plain records, makes a layout plan from them and applies the plan
 * to the table's horizontal header. The records and the plan count in model columns while the
 * header is reordered by visual position, so LayoutGridColumns translates between the two. Showing
 * or hiding the account column runs the same layout again.
 */
#include "uGridColumns.h"

#include "uGridActions.h"
#include "uLineFind.h"
#include "uReviewTransactions.h"

#include "ui/uDataSetModel.h"

#include <QHeaderView>
#include <QTableView>

#include <exception>

namespace {

bool IsField(const TGridColumnInfo &c, const char *name)
{
    return !c.Balance && c.Field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

int ColumnOf(const std::vector<TGridColumnInfo> &columns, const char *name)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (IsField(columns[i], name))
            return int(i);
    return -1;
}

// The index in the result is the model column, so an index from ColumnOf can go straight to the
// grid. Empty without a grid, its model or the dataset.
std::vector<TGridColumnInfo> ColumnsOf(const TfReviewTransactions &w)
{
    std::vector<TGridColumnInfo> columns;
    const QTableView *grid = w.Grid_Quickbooks;
    if (!grid || !grid->model() || !w.DS_Transactions)
        return columns;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        TGridColumnInfo info;
        info.Balance = c == w.FBalCol;
        if (const TField *field = w.DS_Transactions->ColumnField(c))
            info.Field = field->FieldName();
        info.Hidden = grid->isColumnHidden(c);
        columns.push_back(info);
    }
    return columns;
}

} // namespace

TGridColumnPlan PlanGridColumns(const std::vector<TGridColumnInfo> &columns)
{
    TGridColumnPlan plan;
    // Without a Description column the plan stays empty and LayoutGridColumns leaves the header as
    // it is.
    plan.Stretch = ColumnOf(columns, "Description");
    if (plan.Stretch < 0)
        return plan;
    plan.BalanceBefore = ColumnOf(columns, "Account");
    for (size_t i = 0; i < columns.size(); ++i)
        plan.Widths.push_back(int(i) == plan.Stretch ? 0 : FixedColumnWidth(columns[i].Field, columns[i].Balance));
    return plan;
}

void LayoutGridColumns(TfReviewTransactions &w)
{
    QTableView *grid = w.Grid_Quickbooks;
    if (!grid)
        return;
    try {
        const TGridColumnPlan plan = PlanGridColumns(ColumnsOf(w));
        if (plan.Stretch < 0)
            return;
        QHeaderView *header = grid->horizontalHeader();
        if (w.FBalCol >= 0 && plan.BalanceBefore >= 0) {
            const int to = header->visualIndex(plan.BalanceBefore);
            const int from = header->visualIndex(w.FBalCol);
            // moveSection takes the final position. With the balance at 2 and Account at 5 it goes
            // to 4, as the sections between close up; from 7 it goes to 5 and pushes Account to 6.
            // At 4 it is already in place.
            if (from >= 0 && to >= 0 && from != to - 1)
                header->moveSection(from, from < to ? to - 1 : to);
        }
        // Otherwise the last section would take spare width as well as Description.
        header->setStretchLastSection(false);
        for (int c = 0; c < int(plan.Widths.size()); ++c) {
            if (c == plan.Stretch) {
                header->setSectionResizeMode(c, QHeaderView::Stretch);
                continue;
            }
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            if (plan.Widths[size_t(c)] > 0 && header->sectionSize(c) != plan.Widths[size_t(c)])
                header->resizeSection(c, plan.Widths[size_t(c)]);
        }
    } catch (const std::exception &e) {
        LogGridEvent(QStringLiteral("WARN"), QStringLiteral("GRID_COLUMNS"), QString::fromUtf8(e.what()),
                     QStringLiteral("column layout failed"));
    }
}

bool AccountColumnShown(const TfReviewTransactions &w)
{
    const int account = ColumnOf(ColumnsOf(w), "Account");
    return account >= 0 && !w.Grid_Quickbooks->isColumnHidden(account);
}

void ToggleAccountColumn(TfReviewTransactions &w)
{
    // A column found here also proves that the grid exists, since ColumnsOf gives none without it.
    const int account = ColumnOf(ColumnsOf(w), "Account");
    if (account < 0)
        return;
    w.Grid_Quickbooks->setColumnHidden(account, !w.Grid_Quickbooks->isColumnHidden(account));
    LayoutGridColumns(w);
    w.Grid_Quickbooks->viewport()->update();
}
