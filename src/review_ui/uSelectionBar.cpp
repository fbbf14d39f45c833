/*
 * Paints the bar by hand and makes two parts of it clickable without child widgets. Each paint
 * stores the rectangles of the button and the Clear link, HotAt tests the mouse against them, and
 * the mouse handlers turn its answer into a cursor, a hover look or a callback. SetCount drives
 * the showing, the width and the repaint.
 */
#include "uSelectionBar.h"

#include "uReviewPanels.h"
#include "uLineSelection.h"
#include "ui/uPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

TSelectionBar::TSelectionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FSelBar"));
    // Without tracking, Qt sends moves only while a button is held, and the hover look would not
    // appear.
    setMouseTracking(true);
    setFixedHeight(44);
    hide();
}

int TSelectionBar::BarWidth(int count)
{
    const QFontMetrics regular(ReviewFont(14, false)), bold(ReviewFont(14, true));
    // The 118 follows paintEvent: 22 before the label, 18 to the button, 36 of padding in it, 18
    // to Clear and 24 left at the right end. Change both together.
    return regular.horizontalAdvance(QStringLiteral("Clear")) + bold.horizontalAdvance(SelBarLabel(count))
           + bold.horizontalAdvance(SelBarButton(count)) + 118;
}

void TSelectionBar::SetCount(int count)
{
    FCount = count;
    if (count <= 0) {
        hide();
        return;
    }
    setFixedWidth(BarWidth(count));
    setAccessibleName(SelBarLabel(count));
    show();
    raise();
    update();
}

void TSelectionBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A pill: corner radius the bar's height.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // The mask also takes the corners out of mouse input; it fits one size, so each resize builds
    // it again.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TSelectionBar::paintEvent(QPaintEvent *)
{
    FSelBtnR = FSelClearR = QRectF();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), CardColors::Brand);
    const QFont bold = ReviewFont(14, true), regular = ReviewFont(14, false);
    const QFontMetrics boldMetrics(bold), regularMetrics(regular);
    const QString label = SelBarLabel(FCount), button = SelBarButton(FCount);
    p.setFont(bold);
    p.setPen(Qt::white);
    const qreal labelW = boldMetrics.horizontalAdvance(label);
    p.drawText(QRectF(22, 0, labelW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);

    FSelBtnR = QRectF(22 + labelW + 18, 7, boldMetrics.horizontalAdvance(button) + 36, height() - 14);
    p.setPen(Qt::white);
    p.setBrush(FSelHot == 0 ? QColor(0xEA, 0xF4, 0xFF) : QColor(Qt::white));
    // The pen is centred on the edge, so half a pixel less on each side keeps the outline inside
    // the button.
    p.drawRoundedRect(FSelBtnR.adjusted(0.5, 0.5, -0.5, -0.5), FSelBtnR.height() / 2, FSelBtnR.height() / 2);
    p.setPen(CardColors::Brand);
    p.drawText(FSelBtnR.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, button);

    QFont clear = regular;
    clear.setUnderline(FSelHot == 1);
    p.setFont(clear);
    p.setPen(QColor(0xD2, 0xE7, 0xFF));
    const QRectF text(FSelBtnR.right() + 18, 0, regularMetrics.horizontalAdvance(QStringLiteral("Clear")), height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Clear"));
    const qreal h = regularMetrics.height();
    // Clear can be hit 6 pixels beyond its text; with the gap of 18, 12 pixels still part it from
    // the button.
    FSelClearR = QRectF(text.left() - 6, (height() - h) / 2 - 6, text.width() + 12, h + 12);
}

int TSelectionBar::HotAt(const QPointF &at) const
{
    if (FSelBtnR.contains(at))
        return 0;
    return FSelClearR.contains(at) ? 1 : -1;
}

void TSelectionBar::mouseMoveEvent(QMouseEvent *event)
{
    const int hot = HotAt(event->position());
    setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the hot part changes, not on each move.
    if (hot == FSelHot)
        return;
    FSelHot = hot;
    update();
}

void TSelectionBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (FSelHot == -1)
        return;
    FSelHot = -1;
    update();
}

void TSelectionBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Tested at the point of release instead of taken from FSelHot.
    const int hot = HotAt(event->position());
    if (hot == 0 && OnSetAccount)
        OnSetAccount();
    else if (hot == 1 && OnClear)
        OnClear();
}
