/*
 * Draws a soft shadow around a card by keeping a separate translucent window, which takes no
 * input, directly under it. An event filter on the card reports moves, resizes, showing and hiding
 * to SyncCardHalo, which hides the shadow or has PlaceHalo create, redraw and position it. The
 * TCardHalo holds the shadow window and the size its picture was made for, and is shared by
 * reference with the filter, so it must outlive the card's events. The shadow window has no
 * parent; DestroyCardHalo deletes it.
 */
#include "uCardHalo.h"

#include "platform/uDesktopWindows.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Opacity by distance outside the outline, in quarter pixels (0..36 px).
const std::array<int, 145> &Falloff()
{
    static const std::array<int, 145> table = [] {
        std::array<int, 145> t{};
        for (int i = 0; i < 145; ++i) {
            const double d = i / 4.0;
            // A bell curve times a square root that reaches zero at 36 pixels, so the shadow ends
            // without an edge. Entry 0 is 30; entry 72, at 18 pixels, is 30 * 0.499 * 0.707,
            // rounded to 11; entry 144 is 0.
            const double v = 30.0 * std::exp(-std::pow(d / 21.6, 2)) * std::sqrt(std::max(0.0, 1.0 - d / 36.0));
            t[size_t(i)] = std::clamp(int(std::lround(v)), 0, 255);
        }
        return t;
    }();
    return table;
}

class THaloWindow : public QWidget
{
public:
    THaloWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                               | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_NoSystemBackground);
        setWindowTitle(QStringLiteral("Tavrel"));
    }
    QImage Picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Source mode replaces the old pixels together with their alpha; blending would darken the
        // shadow with every repaint.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, Picture);
    }
};

void PlaceHalo(TCardHalo &halo, QWidget *window, const QRect &r, bool show, bool topmost)
{
    if (!halo.Wnd) {
        halo.Wnd = new THaloWindow();
        halo.W = 0;
        halo.H = 0;
    }
    auto *haloWindow = static_cast<THaloWindow *>(halo.Wnd.data());
    const int w = r.width() + 2 * kCardHaloMargin;
    const int h = r.height() + 2 * kCardHaloMargin;
    // A mere move keeps the picture. The zeros set for a new window make the sizes differ, so its
    // empty picture is filled.
    if (w != halo.W || h != halo.H) {
        haloWindow->Picture = CardHaloImage(r.width(), r.height());
        halo.W = w;
        halo.H = h;
        haloWindow->update();
    }
    if (haloWindow->testAttribute(Qt::WA_WState_Created)
        && bool(haloWindow->windowFlags() & Qt::WindowStaysOnTopHint) != topmost)
        haloWindow->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    else if (!haloWindow->testAttribute(Qt::WA_WState_Created))
        haloWindow->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    const QRect target(r.left() - kCardHaloMargin, r.top() - kCardHaloMargin, w, h);
    if (haloWindow->geometry() != target)
        haloWindow->setGeometry(target);
    if (!show || haloWindow->isVisible())
        return;
    haloWindow->show();
    window->raise();   // the halo lies directly under its card (shown only where a compositor runs)
}

class THaloFollower : public QObject
{
public:
    THaloFollower(TCardHalo &halo, QWidget *window) : QObject(window), FHalo(halo), FWindow(window) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            SyncCardHalo(FHalo, FWindow, false);
            break;
        case QEvent::Hide:
            SyncCardHalo(FHalo, FWindow, true);
            break;
        default:
            break;
        }
        // The filter only watches; the card still handles its events itself.
        return false;
    }

private:
    TCardHalo &FHalo;
    QWidget *FWindow;
};

} // namespace

QImage CardHaloImage(int width, int height)
{
    const int fullW = width + 2 * kCardHaloMargin;
    const int fullH = height + 2 * kCardHaloMargin;
    QImage image(fullW, fullH, QImage::Format_ARGB32_Premultiplied);
    const auto &falloff = Falloff();
    for (int y = 0; y < fullH; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double dy = std::max(0.0, std::abs(y + 0.5 - fullH / 2.0) - (height / 2.0 - 12.5));
        for (int x = 0; x < fullW; ++x) {
            const double dx = std::max(0.0, std::abs(x + 0.5 - fullW / 2.0) - (width / 2.0 - 12.5));
            // Distance to a rectangle with corners of radius 12.5: measured to the rectangle
            // shrunk by 12.5, less that radius. For a card 100 high, a pixel centre 10.5 above the
            // middle of the top edge gives dy = 60.5 - 37.5 = 23 and dist = 10.5, which is table
            // entry 42.
            const double dist = std::sqrt(dx * dx + dy * dy) - 12.5;
            int m = 0;
            // Full strength continues 1.5 pixels inside the outline, so no gap shows at the card's
            // edge; further in, the picture stays transparent.
            if (dist > -1.5 && dist <= 0)
                m = 30;
            else if (dist > 0 && dist < kCardHaloMargin)
                m = falloff[size_t(std::lround(4 * dist))];
            // The format wants colours already multiplied by alpha: m = 30 gives 1, 2, 6 with
            // alpha 30.
            row[x] = qRgba(m * 10 / 255, m * 25 / 255, m * 55 / 255, m);
        }
    }
    return image;
}

void SyncCardHalo(TCardHalo &halo, QWidget *window, bool hide)
{
    // The translucent picture needs a compositor; without one the shadow stays hidden. A null
    // window also means hide.
    const bool show = !hide && window && window->isVisible() && CompositingManagerRunning();
    if (!show) {
        if (halo.Wnd && halo.Wnd->isVisible())
            halo.Wnd->hide();
        return;
    }
    PlaceHalo(halo, window, window->frameGeometry(), true,
              window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void DestroyCardHalo(TCardHalo &halo)
{
    // Deleting null does nothing, so a second call is harmless, and a later sync builds a new
    // window.
    delete halo.Wnd.data();
    halo.Wnd = nullptr;
    halo.W = 0;
    halo.H = 0;
}

void FollowWithCardHalo(TCardHalo &halo, QWidget *window)
{
    // The card owns the filter, which goes away with it. The window must not be null here.
    window->installEventFilter(new THaloFollower(halo, window));
}
