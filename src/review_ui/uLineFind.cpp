/*
 * Moves the lines table to a keyed line, scrolls the grid to a row, times the highlight of one
 * line and gives fixed column widths. The table's cursor and the grid's scroll position are
 * handled apart: GotoLineKey moves only the cursor, and ShowCurrentRow then brings that row into
 * view.
 */
#include "uLineFind.h"

#include "uLineGuards.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "review/uReviewRows.h"

#include <QAbstractItemModel>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>

bool GotoLineKey(TMemTable &lines, const QString &key)
{
    if (key.isEmpty() || !LinesBrowsable(lines) || lines.IsEmpty())
        return false;
    // Checked before the walk so that, with duplicate keys, a current line that already matches is
    // not left for an earlier one.
    if (CurrentLineKey(lines) == key)
        return true;
    // The walk starts with First() and loses the place, so it is marked beforehand for the case
    // that no line matches.
    const TBookmark place = lines.GetBookmark();
    const TControlsHeld held(lines);
    for (lines.First(); !lines.Eof(); lines.Next())
        if (CurrentLineKey(lines) == key)
            return true;
    if (lines.BookmarkValid(place))
        lines.GotoBookmark(place);
    return false;
}

void ShowCurrentRow(QTableView *grid, const TMemTable *lines)
{
    if (!grid || !grid->model() || !lines || !lines->Active() || lines->IsEmpty())
        return;
    const int row = lines->DisplayRow();
    if (row < 0 || row >= grid->model()->rowCount())
        return;
    grid->scrollTo(grid->model()->index(row, 0));
}

bool ShowRowClearOf(QTableView *grid, int row, const QWidget *cover)
{
    if (!grid || !grid->model() || row < 0 || row >= grid->model()->rowCount())
        return true;
    QWidget *viewport = grid->viewport();
    const QModelIndex index = grid->model()->index(row, 0);
    // What the control covers of the viewport, in the viewport's coordinates.
    const auto covered = [&] {
        // The cover's geometry is in its parent's coordinates. mapFrom needs that parent to be the
        // viewport or one of its ancestors.
        if (!cover || !cover->isVisible() || !cover->parentWidget())
            return QRect();
        return QRect(viewport->mapFrom(cover->parentWidget(), cover->geometry().topLeft()), cover->size());
    };
    const auto clear = [&] {
        const QRect line = grid->visualRect(index);
        // The row counts at the full viewport width, so a cover over any one column makes it
        // unclear.
        const QRect band(0, line.top(), viewport->width(), line.height());
        return line.height() > 0 && line.top() >= 0 && line.bottom() < viewport->height() && !band.intersects(covered());
    };
    if (clear())
        return true;
    grid->scrollTo(index, QAbstractItemView::PositionAtTop);
    if (clear())
        return true;
    // From the top of the view down to just below the control: so many lines, or pixels, up.
    const int down = covered().bottom() + 1 - grid->visualRect(index).top();
    if (down > 0) {
        const int rowHeight = std::max(1, grid->rowHeight(row));
        // The scroll bar counts rows or pixels depending on the mode, and rows are rounded up.
        // With down = 40 and rows 24 high, (40 + 23) / 24 gives 2 rows; per pixel the step is 40.
        const int step = grid->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? (down + rowHeight - 1) / rowHeight : down;
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() - step);
    }
    // The scroll bar stops at its minimum, so the result is measured again instead of assumed.
    return clear();
}

TLineFlash::TLineFlash(QObject *parent) : QObject(parent) {}

void TLineFlash::Flash(const QString &key)
{
    if (key.isEmpty())
        return;
    if (!FTimer) {
        FTimer = new QTimer(this);
        FTimer->setSingleShot(true);
        connect(FTimer, &QTimer::timeout, this, &TLineFlash::Tick);
    }
    FKey = key;
    FTimer->stop();
    FTimer->start(kFlashMs);
    if (Changed)
        Changed();
}

void TLineFlash::Tick()
{
    // Tick can also be called directly; stopping the timer makes Active() false before Changed
    // runs.
    if (FTimer)
        FTimer->stop();
    FKey.clear();
    if (Changed)
        Changed();
}

bool TLineFlash::Active() const { return FTimer && FTimer->isActive(); }

int FixedColumnWidth(const QString &field, bool balanceColumn)
{
    // Goes before the names: a balance column whose field is "Total" gets 104, not 100.
    if (balanceColumn)
        return 104;
    static const struct
    {
        const char *Field;
        int Width;
    } kWidths[] = {{"Send", 30}, {"Date", 90}, {"Total", 100}, {"Account", 160}};
    for (const auto &w : kWidths)
        if (field.compare(QLatin1String(w.Field), Qt::CaseInsensitive) == 0)
            return w.Width;
    return 0;
}
