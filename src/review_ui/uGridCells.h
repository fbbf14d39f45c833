#pragma once

// The painted cells of the review grid: the Balance cell and the grey "Already in QuickBooks" tag
// on a line that reached QuickBooks before. What a cell shows comes from the review's model
// (uRunningBalance, uInQuickBooks); how it looks is here. GUI thread.

#include <QColor>
#include <QString>

class QPainter;
class QRect;

// How one Balance cell looks, as the grid's colour rules prepared it.
struct TBalanceCellLook
{
    QString Text;          // empty: only the background
    bool Selected = false;
    QColor SelectedFill;
    QColor RowFill;
    bool Ticked = true;
    bool InQB = false;
};
void PaintBalanceCell(QPainter &painter, const QRect &rect, const TBalanceCellLook &look);

// The grey "Already in QuickBooks" tag of a cell: at the left of the Account cell (atLeft), or at
// the right of the Description cell with the description before it in grey.
void PaintInQBCell(QPainter &painter, const QRect &rect, bool atLeft, const QString &description);
