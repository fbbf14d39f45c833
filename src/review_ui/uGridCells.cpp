#include "uGridCells.h"

#include "ui/uFonts.h"

#include "ui/uPalette.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

void PaintBalanceCell(QPainter &painter, const QRect &rect, const TBalanceCellLook &look)
{
    painter.save();
    painter.fillRect(rect, look.Selected ? look.SelectedFill : look.RowFill);
    if (!look.Text.isEmpty()) {
        const QColor ink = !look.Ticked || look.InQB ? CardColors::DimmedText : CardColors::Text;
        painter.setPen(ink);
        const QRect inner = rect.adjusted(3, 0, -6, 0);
        const QString shown = painter.fontMetrics().elidedText(look.Text, Qt::ElideRight, inner.width());
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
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
            const QString shown = painter.fontMetrics().elidedText(description, Qt::ElideRight, descRect.width());
            painter.drawText(descRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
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
    painter.drawText(tag, Qt::AlignCenter, label);
    painter.restore();
}
