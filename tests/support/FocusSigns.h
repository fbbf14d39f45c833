#pragma once

// Whether the focus shows: the area of a window around a control looks plainly different with the
// focus on the control and with the focus elsewhere (pixels that change colour plainly, not a faint
// dotted frame).

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

// How many pixels around the control change plainly when the focus comes to it from elsewhere
// (another control of the window, or none). -1 when the control does not keep the focus.
inline int PlainFocusPixels(QWidget *window, QWidget *control, QWidget *elsewhere)
{
    const auto around = [window, control] {
        QApplication::processEvents();
        const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
        return window->grab(area.adjusted(-3, -3, 3, 3)).toImage();
    };
    if (elsewhere)
        elsewhere->setFocus(Qt::TabFocusReason);
    else if (QWidget *focus = window->focusWidget())
        focus->clearFocus();
    const QImage without = around();
    control->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != control)
        return -1;
    const QImage with = around();
    int plain = 0;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x) {
            const QColor a = with.pixelColor(x, y);
            const QColor b = without.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 120)
                ++plain;
        }
    return plain;
}

// How many plain pixels make a sign: 200, or a ring along the whole edge of a small control.
inline int PlainFocusFloor(const QWidget *control)
{
    return std::min(200, 2 * (control->width() + control->height()));
}

// A name for a control in a failure text.
inline std::string ControlName(const QWidget *control)
{
    if (!control->accessibleName().isEmpty())
        return control->accessibleName().toStdString();
    if (!control->objectName().isEmpty())
        return control->objectName().toStdString();
    return control->metaObject()->className();
}
