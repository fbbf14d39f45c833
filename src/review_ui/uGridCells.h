#pragma once

// The painted cells of the review grid: the Balance cell, the grey "Already in QuickBooks" tag
// on a line that reached QuickBooks before, and the line of text every cell of text shows. What a
// cell shows comes from the review's model (uRunningBalance, uInQuickBooks); how it looks is here.
// GUI thread.

#include <QColor>
#include <QSize>
#include <QString>
#include <QPointF>

#include <functional>
#include <memory>
#include <unordered_map>

class QFont;
class QPainter;
class QRect;
class QStyleOptionViewItem;
class QTextLayout;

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

// One line of text in a rectangle in the painter's font and pen, where QPainter::drawText puts a
// single line: elided by mode when it does not fit, placed by align (across and up and down), a
// line break shown as a blank. The text is laid out once (again only when it is elided), where
// drawText and an elided text lay it out two or three times.
void DrawLineOfText(QPainter &painter, const QRect &rect, int align, const QString &text, int mode = Qt::ElideRight,
                    Qt::LayoutDirection direction = Qt::LeftToRight);

// A cell that shows a line of text and nothing else: no tick box or icon, no selection, focus
// frame or background of its own, not being edited, no line break, and no room for a second line
// where the text may wrap.
bool CellShowsTextAlone(const QStyleOptionViewItem &option);
// Its text as an item view's style paints it, laid out once where the style lays it out three
// times (for its size, its elision and its drawing): inset by margin at either side, in the
// option's font and its palette's text colour.
void PaintCellText(QPainter &painter, const QStyleOptionViewItem &option, int margin);

// A line of text laid out, and where it is drawn from its rectangle's top left.
struct TLaidLine
{
    std::unique_ptr<QTextLayout> Layout;   // none: nothing to draw
    QPointF At;
    bool Clip = false;                     // it reaches out of its rectangle
    TLaidLine();
    TLaidLine(TLaidLine &&) noexcept;
    TLaidLine &operator=(TLaidLine &&) noexcept;
    ~TLaidLine();
};

// The lines of the texts a grid column repeats down its rows (dates, accounts, the tags' words),
// laid out once and drawn again as DrawLineOfText and PaintCellText draw them, in the pen and
// font of the drawing. Keeps at most a thousand lines or so; one more, and it starts again.
class TTextLines
{
public:
    void Draw(QPainter &painter, const QRect &rect, int align, const QString &text, int mode = Qt::ElideRight);
    void DrawCell(QPainter &painter, const QStyleOptionViewItem &option, int margin);
    int Count() const;

private:
    struct TKey
    {
        QString Text;
        QString Family;
        int Pixels;
        double Points;
        int Weight;
        bool Italic;
        int Width;
        int Height;
        int Align;
        int Mode;
        int Direction;
        int Cell;   // a cell's margin and wrapping; -1 for a line
        bool operator==(const TKey &) const = default;
    };
    struct TKeyHash
    {
        size_t operator()(const TKey &key) const;
    };
    static TKey KeyOf(const QFont &font, QSize size, int align, const QString &text, int mode,
                      Qt::LayoutDirection direction, int cell);
    const TLaidLine &Kept(TKey &&key, const std::function<TLaidLine()> &layOut);

    std::unordered_map<TKey, TLaidLine, TKeyHash> FLines;
};
