/*
 * Hands a box's paint, press, move and leave events to callbacks that its owner may leave unset,
 * and gives code-built dialogs one common frame.
 */
#include "uSmartPaint.h"

#include "ui/uFonts.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPainter>

TSmartPaintBox::TSmartPaintBox(QWidget *parent, std::function<void(QPainter &, const QRect &)> paint)
    : QWidget(parent), OnPaint(std::move(paint))
{
    // Without tracking, Qt reports moves only while a button is held, so OnMove would miss plain
    // hovering.
    setMouseTracking(true);
}

void TSmartPaintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (OnPaint)
        OnPaint(p, rect());
}

void TSmartPaintBox::mousePressEvent(QMouseEvent *event)
{
    if (OnPress)
        OnPress(event);
}

void TSmartPaintBox::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMove)
        OnMove(event);
}

void TSmartPaintBox::leaveEvent(QEvent *)
{
    if (OnLeave)
        OnLeave();
}

void PrepareSmartDialog(QDialog *dialog, const QString &caption)
{
    dialog->setWindowTitle(caption);
    // Replaces the whole flag set and hides a dialog that is already visible, so this belongs
    // before showing it.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setFont(UiFont(13));
    dialog->setAutoFillBackground(true);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(pal);
}
