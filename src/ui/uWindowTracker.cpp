/*
 * Keeps two facts about the program's windows current from one event filter on the application
 * object. Activation moves a window to the front of a list of guarded pointers; Show or Hide of a
 * modal window leads to a fresh count in an atomic. The filter only looks on and lets every event
 * through.
 */
#include "uWindowTracker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool IsModalWindow(const QWidget *w)
{
    return w->isWindow() && w->windowModality() != Qt::NonModal;
}

} // namespace

TWindowTracker &TWindowTracker::Instance()
{
    static TWindowTracker *tracker = new TWindowTracker();   // lives as long as the application
    return *tracker;
}

TWindowTracker::TWindowTracker()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        setParent(QCoreApplication::instance());
    }
    Recount();
}

QList<QWidget *> TWindowTracker::WindowsByActivation() const
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &w : FActivated)
        if (w && w->isVisible())
            result.append(w);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !result.contains(w))
            result.append(w);
    return result;
}

// Counts afresh instead of adding and subtracting, so a repeated Show or Hide cannot make the
// level drift.
void TWindowTracker::Recount()
{
    int level = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && IsModalWindow(w))
            ++level;
    FModalLevel = level;
}

bool TWindowTracker::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !widget->isWindow())
        return false;
    if (type == QEvent::WindowActivate) {
        // Removing before prepending keeps each window in the list once; the removal of null
        // pointers afterwards drops windows destroyed since.
        FActivated.removeAll(QPointer<QWidget>(widget));
        FActivated.prepend(widget);
        FActivated.removeAll(QPointer<QWidget>());
        return false;
    }
    if (!IsModalWindow(widget))
        return false;
    // The Show event comes once the window counts as visible, the Hide event once it no longer does.
    if (type == QEvent::Show)
        emit ModalBegin(widget);
    Recount();
    return false;
}
