#pragma once

// A window on a real X server: mapped and exposed is not yet painted on the screen. A test that
// grabs the screen for a picture waits until the screen shows the window as the window paints itself.

#include <QImage>
#include <QPoint>
#include <QScreen>
#include <QTest>
#include <QWidget>

// True once the screen's pixels on a grid over the window (every 16th, where the window paints
// them opaque) are the window's own, its grab's; false if they are not within timeoutMs.
inline bool WaitUntilOnScreen(QWidget *window, int timeoutMs = 20000)
{
    if (!window || !QTest::qWaitForWindowExposed(window, timeoutMs))
        return false;
    return QTest::qWaitFor([window] {
        QScreen *screen = window->screen();
        const QImage shot = screen->grabWindow(0).toImage();
        const QImage own = window->grab().toImage();
        int compared = 0;
        for (int y = 2; y < window->height(); y += 16)
            for (int x = 2; x < window->width(); x += 16) {
                const QRgb mine = own.pixel(QPoint(x, y) * own.devicePixelRatio());
                if (qAlpha(mine) != 255)
                    continue;
                const QPoint at = (window->mapToGlobal(QPoint(x, y)) - screen->geometry().topLeft()) * shot.devicePixelRatio();
                if (!shot.rect().contains(at) || (shot.pixel(at) | 0xff000000) != mine)
                    return false;
                ++compared;
            }
        return compared > 0;
    }, timeoutMs);
}
