#pragma once

// The review grid's row painter: an item delegate that colours every cell from the row's state
// (decided once per row, cached while the row's cells paint) and paints over it the account strip
// and band, the rule tags, the chosen and suggestion tags, the card payment pill, the in-QuickBooks
// tag, the hover row's statement pill and the current line's focus frame. The state comes from the
// review's model and the maps (uRowColours), never from walking the table. GUI thread.

#include "uGridCells.h"
#include "uGridHints.h"
#include "uRowColours.h"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

class TReviewModel;

class TReviewGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TReviewGridDelegate(const TReviewModel &model, const TReviewGridMaps &maps, QObject *parent = nullptr);

    // What a grid column shows; unset: every column is Other.
    std::function<TGridCol(int column)> ColumnKind;
    // The find bar's marks; unset: none.
    std::function<int(int recNo)> MatchMark;
    // The Account column is hidden (the in-QuickBooks tag then goes to the Description cell).
    std::function<bool()> AccountHidden;

    // The row under the mouse (-1 none): its Description cell shows the statement pill.
    int HoverRow = -1;
    // Drops the cached row (after ticks, remaps, accounts set).
    void Invalidate() { FClrRow = -1; }
    // The state of a grid row (0-based), cached.
    const TGridRowState &StateOfRow(int row) const;
    // Where the statement pill was painted per row (the hit cache); empty when none.
    QRect PillAt(int row) const { return FPillAt.value(row); }
    // The statement pill's rectangle in a Description cell of the row.
    QRect StatementPill(const QRect &cell, int row, const QString &text) const;
    // The "%1 rules" tag's rectangle in a cell.
    QRect MultiPillRect(const QRect &cell, int count) const;
    // The "Use" tag of a suggested account in an Account cell.
    QRect UseTagRect(const QRect &cell) const { return RightTagRect(cell, TagWidth(QStringLiteral("Use"), true)); }
    // Whether the cell may get an editor now; unset: always.
    std::function<bool(const QModelIndex &index)> CanEdit;
    // Runs after every painted cell (the pill watch restarts); unset: nothing.
    std::function<void()> Painted;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The card payment pill: the width of "Card payment" in the tags' bold font plus 28.
    int CardPayPillWidth() const { return TagWidth(QStringLiteral("Card payment"), true) + 28; }
    // The row whose card payment pill is under the mouse (-1 none): painted hot.
    int CardPillHot = -1;
    // Where the row's card payment pill was last painted; empty when it was not.
    QRect CardPillAt(int row) const { return FCardPillAt.value(row); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void PaintAccountCell(QPainter *p, const QRect &r, const TGridRowState &s, const TCellColours &c) const;
    void PaintRulesTag(QPainter *p, const QRect &r, const TGridRowState &s, int count, bool calm) const;
    void PaintTag(QPainter *p, const QRect &r, const QString &tag, const QString &text, const QColor &ink,
                  const QColor &bg) const;
    void PaintStatementPill(QPainter *p, const QRect &r, int row, const QString &text) const;
    // The current line's frame in the focus ring's colour while the grid has the keyboard focus.
    void PaintFocusFrame(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The card payment pill over a Description cell (opt: the cell's text and font).
    void PaintCardPayPill(QPainter *p, const QRect &r, int row, const TCellColours &c, const QStyleOptionViewItem &opt) const;
    int TagWidth(const QString &text, bool bold) const;
    // The style's inset of a cell's text, asked once a style.
    int TextMargin(const QStyle *style, const QWidget *widget) const;

    const TReviewModel &FModel;
    const TReviewGridMaps &FMaps;
    mutable int FClrRow = -1;
    mutable TGridRowState FClr;
    mutable QHash<int, QRect> FPillAt;
    mutable QHash<int, QRect> FCardPillAt;
    mutable QHash<QString, int> FWidths;
    // The texts the rows repeat: dates, accounts and the tags' words.
    mutable TTextLines FRepeated;
    mutable const QStyle *FMarginStyle = nullptr;
    mutable int FTextMargin = 0;
    QFont FTagFont;
    QFont FTagBold;
};

// The grid's painting colours as a picture test and the benchmark see them.
QColor TooltipBackground();
