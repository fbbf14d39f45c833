/*
 * Finds a window's usable Tab stops by walking its focus chain, and uses the first and last of
 * them to tell when Tab would wrap and where to enter the window.
 */
#include "uTabChain.h"

#include <QList>
#include <QWidget>

namespace {

QList<QWidget *> TabStops(const QWidget *window)
{
    QList<QWidget *> stops;
    if (!window)
        return stops;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (stops.contains(w))
            break;   // a chain that closes elsewhere (a widget taken out of the window)
        // A widget with a focus proxy is skipped, since its focus goes to the proxy.
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible()
            && w->isEnabled())
            stops << w;
    }
    return stops;
}

} // namespace

bool TabWrapsAround(const QWidget *window, bool forward)
{
    const QList<QWidget *> stops = TabStops(window);
    if (stops.isEmpty())
        return true;
    const QWidget *focus = window->focusWidget();
    return focus == (forward ? stops.last() : stops.first());
}

bool FocusTabEnd(QWidget *window, bool first)
{
    const QList<QWidget *> stops = TabStops(window);
    if (stops.isEmpty())
        return false;
    QWidget *stop = first ? stops.first() : stops.last();
    // The reason tells the control how focus arrived; a line edit, for one, selects its text on
    // Tab.
    stop->setFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
