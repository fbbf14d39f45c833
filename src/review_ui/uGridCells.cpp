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

} // namespace

void DrawLineOfText(QPainter &painter, const QRect &rect, int align, const QString &text, int mode,
                    Qt::LayoutDirection direction)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    // As drawText lays a line out and places it: at the left of a line of any width, moved across
    // by its advance, and up and down by the height of its fonts unrounded.
    const QFont font = painter.font();
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(direction);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    QTextLayout layout(OnOneLine(text), font);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);   // the glyphs shaped for the line are the ones drawn
    constexpr qreal kAnyWidth = 0x01000000;
    QTextLine line = LayOut(layout, kAnyWidth);
    if (mode != Qt::ElideNone && line.naturalTextWidth() > rect.width()) {
        layout.setText(QFontMetrics(font).elidedText(layout.text(), Qt::TextElideMode(mode), rect.width()));
        line = LayOut(layout, kAnyWidth);
    }
    const Qt::Alignment at = QStyle::visualAlignment(direction, Qt::Alignment(align));
    const qreal width = line.naturalTextWidth();
    const qreal height = line.ascent() + line.descent();
    qreal x = 0;
    qreal y = 0;
    if (at & Qt::AlignRight)
        x = rect.width() - line.horizontalAdvance();
    else if (at & Qt::AlignHCenter)
        x = (rect.width() - line.horizontalAdvance()) / 2;
    if (at & Qt::AlignBottom)
        y = rect.height() - height;
    else if (at & Qt::AlignVCenter)
        y = (rect.height() - height) / 2;
    const bool clip = !QRectF(rect).contains(QRectF(rect.x() + x, rect.y() + y, width, height));
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(rect.x() + x, rect.y() + y));
    if (clip)
        painter.restore();
}

bool CellShowsTextAlone(const QStyleOptionViewItem &option)
{
    using F = QStyleOptionViewItem;
    if (option.features & (F::HasCheckIndicator | F::HasDecoration))
        return false;
    // Without the decoration shown selected the style fits the text's room to the text (a table
    // view shows it so).
    if ((option.state & QStyle::State_Editing) || !option.showDecorationSelected)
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

void PaintCellText(QPainter &painter, const QStyleOptionViewItem &option, int margin)
{
    if (option.text.isEmpty())
        return;
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QPalette::ColorRole role = option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(option.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap : QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    QTextLayout layout(option.text, option.font);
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
        line = LayOut(layout, textRect.width());
    }
    painter.save();
    if (height > option.rect.height())
        painter.setClipRect(option.rect, Qt::IntersectClip);
    painter.setFont(option.font);
    painter.setPen(option.palette.color(group, role));
    layout.draw(&painter, QPointF(textRect.x(), top));
    painter.restore();
}
