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
        if (key->keyCombination() != QKeyCombination(Qt::ShiftModifier, Qt::Key_F10))
            return false;
        const QPoint global = CurrentCellMenuPoint(FView);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, FView->mapFromGlobal(global), global, Qt::NoModifier);
        QCoreApplication::sendEvent(FView, &request);
        return true;
    }

private:
    QAbstractItemView *FView;
};

} // namespace

void SendMenuKeyRequests(QAbstractItemView *view)
{
    if (view)
        view->installEventFilter(new TShiftF10(view));
}

QPoint CurrentCellMenuPoint(const QAbstractItemView *view)
{
    const QWidget *area = view->viewport();
    const QRect cell = view->visualRect(view->currentIndex()).intersected(area->rect());
    return area->mapToGlobal(cell.isValid() ? cell.center() : area->rect().center());
}
