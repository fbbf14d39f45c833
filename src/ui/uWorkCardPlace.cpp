/*
 * Decides where the working card goes. CardHostInfo turns a window into plain facts and
 * IsGoodCardHost judges those facts without touching a widget. CentreCard and ClampToWorkArea are
 * pure arithmetic on rectangles, fed by ClientAreaOnScreen and WorkAreaNear, which ask Qt for the
 * real positions. Centring pays no heed to monitor edges, so clamping has to come after it.
 */
#include "uWorkCardPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

bool IsGoodCardHost(const TCardHostInfo &info, QSize card)
{
    if (!info.Exists || info.Excluded || !info.Visible || info.Minimized || info.ToolWindow)
        return false;
    // CardHostInfo scales opacity to 0..255 and rounds: 0.98 gives 250 and passes, 0.97 gives 247
    // and fails.
    if (info.PerPixelAlpha || info.Alpha < 250)
        return false;
    if (!info.OnAMonitor)
        return false;
    // The margin is strict: a 500 x 132 card needs a client area of at least 541 x 173.
    return info.Client.width() > card.width() + 40 && info.Client.height() > card.height() + 40;
}

TCardHostInfo CardHostInfo(QWidget *window, const std::function<bool(QWidget *)> &excluded)
{
    TCardHostInfo info;
    // For a null window Exists stays false, which IsGoodCardHost refuses before it looks at
    // anything else.
    if (!window)
        return info;
    info.Exists = true;
    // An empty function excludes nothing; calling it untested would throw.
    info.Excluded = excluded && excluded(window);
    info.Visible = window->isVisible();
    info.Minimized = window->isMinimized();
    info.ToolWindow = window->windowType() == Qt::Tool;
    info.PerPixelAlpha = window->testAttribute(Qt::WA_TranslucentBackground);
    info.Alpha = int(std::lround(window->windowOpacity() * 255));
    const QRect frame = window->frameGeometry();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().intersects(frame))
            info.OnAMonitor = true;
    info.Client = window->size();
    return info;
}

QPoint CentreCard(const QRect &target, QSize card, const QRect &area)
{
    // Target left 100 and width 800 with a 500 wide card give x = 250. A card wider than the
    // target gets an x left of it.
    const int x = target.left() + (target.width() - card.width()) / 2;
    int y = target.top() + (target.height() - card.height()) / 2;
    // The area moves y alone; x still comes from target. The default QRect has height 0 and so
    // counts as no area.
    if (area.height() > 0)
        y = area.height() < card.height() ? area.top() : area.top() + (area.height() - card.height()) / 2;
    return {x, y};
}

QPoint ClampToWorkArea(QPoint topLeft, QSize card, const QRect &workArea)
{
    int x = topLeft.x();
    int y = topLeft.y();
    // Left plus width is the first pixel outside; QRect::right() would be one less.
    const int right = workArea.left() + workArea.width();
    const int bottom = workArea.top() + workArea.height();
    if (x + card.width() > right)
        x = right - card.width();
    if (y + card.height() > bottom)
        y = bottom - card.height();
    // Done last, so a card larger than the work area shows its top left corner and runs over at
    // the right and bottom.
    x = std::max(x, workArea.left());
    y = std::max(y, workArea.top());
    return {x, y};
}

QRect WorkAreaNear(const QRect &rect)
{
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDistance = -1;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // The first screen that meets the rectangle wins, even if another one holds more of it.
        if (g.intersects(rect))
            return screen->availableGeometry();
        const QPoint d = g.center() - rect.center();
        // Squared distance is enough for comparing, and 64 bits keep the products from
        // overflowing.
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = screen;
        }
    }
    // Without any screen there is still a usable rectangle to clamp against.
    return best ? best->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool FormFitsCard(QWidget *form, QSize card)
{
    if (!form || !form->isVisible() || form->isMinimized())
        return false;
    const QRect frame = form->frameGeometry();
    if (frame.width() <= card.width() || frame.height() <= card.height())
        return false;
    return QGuiApplication::screenAt(frame.center()) != nullptr;
}

QRect ClientAreaOnScreen(QWidget *window)
{
    // Both parts leave out the window frame. The window must not be null.
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}
