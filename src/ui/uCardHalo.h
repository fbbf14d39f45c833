#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>

class QWidget;

// The soft shadow ("halo") around a card window: a translucent window 36 pixels larger than the
// card on every side, under it, that lets the mouse through and never takes focus. It shows only
// while a compositing manager runs (without one a translucent window would show as a black frame).
// GUI thread only. Each card window keeps its own record.

constexpr int kCardHaloMargin = 36;

struct TCardHalo
{
    QPointer<QWidget> Wnd;   // the halo window; null = none
    int W = 0;               // size of the halo picture last drawn; 0 = none
    int H = 0;
};

// The halo picture for a card of width x height: (width + 72) x (height + 72), premultiplied, a
// dark blue shade at up to 30/255 opacity falling off over 36 pixels outside the card's rounded
// outline (corner radius 12.5) and clear inside it.
QImage CardHaloImage(int width, int height);

// Shows the halo around the visible window, or hides it when hide is set or the window is hidden.
void SyncCardHalo(TCardHalo &halo, QWidget *window, bool hide);
void DestroyCardHalo(TCardHalo &halo);

// Keeps the halo with the window from now on: an event filter on the window syncs it on every
// move, resize, show and hide. The record must outlive the window or the filter (the filter is a
// child of the window).
void FollowWithCardHalo(TCardHalo &halo, QWidget *window);
