/*
 * Turns Shift+F10 on an item view into a keyboard context menu request, and finds the screen point
 * for a menu on the current cell.
 */
#include "uMenuKey.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>

namespace {

class TShiftF10 : public QObject
{
public:
    explicit TShiftF10(QAbstractItemView *view) : QObject(view), FView(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FView || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The whole combination must match, so Ctrl+Shift+F10 passes through untouched.
        if (key->keyCombination() != QKeyCombination(Qt::ShiftModifier, Qt::Key_F10))
            return false;
        // Where Qt puts the Menu key's request: the centre of the view's cursor rectangle.
        const QPoint at = FView->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, FView->mapToGlobal(at), Qt::NoModifier);
        QCoreApplication::sendEvent(FView, &request);
        return true;
    }

private:
    QAbstractItemView *FView;
};

} // namespace

void SendMenuKeyRequests(QAbstractItemView *view)
{
    // The view owns the filter, which therefore goes with it. Call once per view: a second filter
    // never sees a key the other one consumed.
    if (view)
        view->installEventFilter(new TShiftF10(view));
}

QPoint CurrentCellMenuPoint(const QAbstractItemView *view)
{
    const QWidget *area = view->viewport();
    // A cell scrolled out of sight, or no current cell, leaves an invalid rectangle, and the
    // viewport's centre is used.
    const QRect cell = view->visualRect(view->currentIndex()).intersected(area->rect());
    return area->mapToGlobal(cell.isValid() ? cell.center() : area->rect().center());
}
