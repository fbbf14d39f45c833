#include "uGridCells.h"

#include "ui/uFonts.h"

#include "ui/uPalette.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>

#include <cmath>
#include <memory>

void PaintBalanceCell(QPainter &painter, const QRect &rect, const TBalanceCellLook &look)
{
    painter.save();
    painter.fillRect(rect, look.Selected ? look.SelectedFill : look.RowFill);
    if (!look.Text.isEmpty()) {
        const QColor ink = !look.Ticked || look.InQB ? CardColors::DimmedText : CardColors::Text;
        painter.setPen(ink);
        const QRect inner = rect.adjusted(3, 0, -6, 0);
        DrawLineOfText(painter, inner, Qt::AlignRight | Qt::AlignVCenter, look.Text);
    }
    painter.restore();
}

void PaintInQBCell(QPainter &painter, const QRect &rect, bool atLeft, const QString &description)
{
    painter.save();
    const QFont gridFont = painter.font();
    QFont font(UiFontFamily());
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    QString label = QStringLiteral("Sent");
    for (const char *candidate : {"Already in QuickBooks", "In QuickBooks", "Sent"}) {
        if (metrics.horizontalAdvance(QLatin1String(candidate)) + 16 <= rect.width() - 10) {
            label = QLatin1String(candidate);
            break;
        }
    }
    painter.fillRect(rect, CardColors::InQuickBooksFill);
    const int width = metrics.horizontalAdvance(label) + 16;
    const int height = 18;
    const int top = rect.top() + (rect.height() - height) / 2;
    QRect tag;
    if (atLeft) {
        tag = QRect(rect.left() + 5, top, width, height);
    } else {
        tag = QRect(rect.right() - width - 21, top, width + 16, height);
        tag.setRight(rect.right() - 5);
        const QRect descRect(rect.left() + 3, rect.top(), tag.left() - 6 - (rect.left() + 3), rect.height());
        if (descRect.width() > 0) {
            painter.setFont(gridFont);
            painter.setPen(CardColors::DimmedText);
            DrawLineOfText(painter, descRect, Qt::AlignLeft | Qt::AlignVCenter, description);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(tag).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.setPen(CardColors::UnavailableText);
    painter.setBrush(QColor(0xE4, 0xE4, 0xE4));
    painter.drawPath(path);
    painter.setFont(font);
    painter.setPen(CardColors::NoteText);
    DrawLineOfText(painter, tag, Qt::AlignCenter, label, Qt::ElideNone);
    painter.restore();
}

namespace {

// Lays the layout's text out in lines of the width, first to last: the first line.
QTextLine LayOut(QTextLayout &layout, qreal width)
{
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    return layout.lineAt(0);
}

QString OnOneLine(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QChar::LineSeparator))
        return text;
    QString single = text;
    return single.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
}

TLaidLine LayLineOfText(const QFont &font, QSize size, int align, const QString &text, int mode,
                         Qt::LayoutDirection direction)
{
    TLaidLine laid;
    if (text.isEmpty() || size.width() <= 0)
        return laid;
    // As drawText lays a line out and places it: at the left of a line of any width, moved across
    // by its advance, and up and down by the height of its fonts unrounded.
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(direction);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    laid.Layout = std::make_unique<QTextLayout>(OnOneLine(text), font);
    QTextLayout &layout = *laid.Layout;
    layout.setTextOption(option);
    layout.setCacheEnabled(true);   // the glyphs shaped for the line are the ones drawn
    constexpr qreal kAnyWidth = 0x01000000;
    QTextLine line = LayOut(layout, kAnyWidth);
    if (mode != Qt::ElideNone && line.naturalTextWidth() > size.width()) {
        layout.setText(QFontMetrics(font).elidedText(layout.text(), Qt::TextElideMode(mode), size.width()));
        line = LayOut(layout, kAnyWidth);
    }
    const Qt::Alignment at = QStyle::visualAlignment(direction, Qt::Alignment(align));
    const qreal height = line.ascent() + line.descent();
    qreal x = 0;
    qreal y = 0;
    if (at & Qt::AlignRight)
        x = size.width() - line.horizontalAdvance();
    else if (at & Qt::AlignHCenter)
        x = (size.width() - line.horizontalAdvance()) / 2;
    if (at & Qt::AlignBottom)
        y = size.height() - height;
    else if (at & Qt::AlignVCenter)
        y = (size.height() - height) / 2;
    laid.At = QPointF(x, y);
    laid.Clip = !QRectF(QPointF(), QSizeF(size)).contains(QRectF(x, y, line.naturalTextWidth(), height));
    return laid;
}

void DrawLaidLine(QPainter &painter, const QRect &rect, const TLaidLine &laid)
{
    if (!laid.Layout)
        return;
    if (laid.Clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    laid.Layout->draw(&painter, rect.topLeft() + laid.At);
    if (laid.Clip)
        painter.restore();
}

} // namespace

void DrawLineOfText(QPainter &painter, const QRect &rect, int align, const QString &text, int mode,
                    Qt::LayoutDirection direction)
{
    DrawLaidLine(painter, rect, LayLineOfText(painter.font(), rect.size(), align, text, mode, direction));
}

bool CellShowsTextAlone(const QStyleOptionViewItem &option)
{
    using F = QStyleOptionViewItem;
    if (option.features & (F::HasCheckIndicator | F::HasDecoration))
        return false;
    // Without the decoration shown selected the style fits the text's room to the text (a table
    // view shows it so). A selection, a focus frame or a background of the item is the style's.
    if ((option.state & (QStyle::State_Editing | QStyle::State_Selected | QStyle::State_HasFocus))
        || !option.showDecorationSelected || option.backgroundBrush.style() != Qt::NoBrush)
        return false;
    if (option.text.contains(QChar::LineSeparator) || option.text.contains(QLatin1Char('\n')))
        return false;
    if (!(option.features & F::WrapText))
        return true;
    // A text that may wrap, centred up and down in a cell without room for a second line: the
    // style shows its first line, elided when more follows.
    return (option.displayAlignment & Qt::AlignVCenter)
           && option.rect.height() < 2 * std::ceil(QFontMetricsF(option.font).height());
}

namespace {

TLaidLine LayCellText(const QStyleOptionViewItem &option, int margin)
{
    TLaidLine laid;
    if (option.text.isEmpty())
        return laid;
    const QRect rect(QPoint(), option.rect.size());
    const QRect textRect = rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(option.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap : QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    laid.Layout = std::make_unique<QTextLayout>(option.text, option.font);
    QTextLayout &layout = *laid.Layout;
    layout.setTextOption(textOption);
    layout.setCacheEnabled(true);   // the glyphs shaped for the line are the ones drawn
    // The first line, and whether more of the text follows it.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // The style places the line by its height in whole pixels.
    const int height = int(line.height());
    const int top = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment, QSize(textRect.width(), height), textRect).top();
    if (more || line.naturalTextWidth() > textRect.width()) {
        // The line elided, with an ellipsis after it when more followed.
        QString shown = option.text.mid(line.textStart(), line.textLength());
        if (more) {
            if (shown.endsWith(QChar::LineSeparator))
                shown.chop(1);
            shown += QChar(0x2026);
        }
        layout.setText(QFontMetrics(option.font).elidedText(shown, option.textElideMode, textRect.width()));
        LayOut(layout, textRect.width());
    }
    laid.At = QPointF(textRect.x(), top);
    // The style keeps the text within its cell: a line taller than the cell, or wider than its
    // room (not elided, or narrower than the ellipsis), is cut at the cell's edges.
    laid.Clip = height > rect.height() || layout.lineAt(0).naturalTextWidth() > textRect.width();
    return laid;
}

void DrawCellText(QPainter &painter, const QStyleOptionViewItem &option, const TLaidLine &laid)
{
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter.save();
    painter.setFont(option.font);
    painter.setPen(option.palette.color(group, QPalette::Text));
    DrawLaidLine(painter, option.rect, laid);
    painter.restore();
}

} // namespace

void PaintCellText(QPainter &painter, const QStyleOptionViewItem &option, int margin)
{
    if (!option.text.isEmpty())
        DrawCellText(painter, option, LayCellText(option, margin));
}

// --- lines kept -----------------------------------------------------------------------------------

TLaidLine::TLaidLine() = default;
TLaidLine::TLaidLine(TLaidLine &&) noexcept = default;
TLaidLine &TLaidLine::operator=(TLaidLine &&) noexcept = default;
TLaidLine::~TLaidLine() = default;

namespace {

// At most this many lines are kept; one more, and the keeping starts again.
constexpr size_t kKeptLines = 1024;

} // namespace

size_t TTextLines::TKeyHash::operator()(const TKey &k) const
{
    return qHashMulti(0, k.Text, k.Family, k.Pixels, k.Points, k.Weight, k.Italic, k.Width, k.Height, k.Align,
                      k.Mode, k.Direction, k.Cell);
}

TTextLines::TKey TTextLines::KeyOf(const QFont &font, QSize size, int align, const QString &text, int mode,
                                   Qt::LayoutDirection direction, int cell)
{
    return TKey{text, font.family(), font.pixelSize(), font.pointSizeF(), font.weight(), font.italic(),
                size.width(), size.height(), align, mode, int(direction), cell};
}

const TLaidLine &TTextLines::Kept(TKey &&key, const std::function<TLaidLine()> &layOut)
{
    if (const auto it = FLines.find(key); it != FLines.end())
        return it->second;
    if (FLines.size() >= kKeptLines)
        FLines.clear();
    return FLines.emplace(std::move(key), layOut()).first->second;
}

void TTextLines::Draw(QPainter &painter, const QRect &rect, int align, const QString &text, int mode)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const QFont font = painter.font();
    const TLaidLine &laid = Kept(KeyOf(font, rect.size(), align, text, mode, Qt::LeftToRight, -1), [&] {
        return LayLineOfText(font, rect.size(), align, text, mode, Qt::LeftToRight);
    });
    DrawLaidLine(painter, rect, laid);
}

void TTextLines::DrawCell(QPainter &painter, const QStyleOptionViewItem &option, int margin)
{
    if (option.text.isEmpty())
        return;
    // The cell's margin and whether its text may wrap lay it out too.
    const int cell = margin * 2 + (option.features & QStyleOptionViewItem::WrapText ? 1 : 0);
    const TLaidLine &laid = Kept(KeyOf(option.font, option.rect.size(), int(option.displayAlignment), option.text,
                                       option.textElideMode, option.direction, cell),
                                 [&] { return LayCellText(option, margin); });
    DrawCellText(painter, option, laid);
}

int TTextLines::Count() const
{
    return int(FLines.size());
}
