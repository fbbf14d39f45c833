#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Where the working card goes: over the program's window the user looks at (its "host"), centred
// on it or on an area of it, kept on the monitor's work area. The decisions are plain functions
// over window facts, so they are tested without windows. GUI thread for the QWidget functions.

// What the good-host test needs to know of a window.
struct TCardHostInfo
{
    bool Exists = false;
    bool Excluded = false;     // the card, its halo or the main form
    bool Visible = false;
    bool Minimized = false;
    bool ToolWindow = false;
    bool PerPixelAlpha = false; // drawn translucent pixel by pixel: never a host
    int Alpha = 255;           // constant opacity 0..255
    bool OnAMonitor = false;   // its frame meets a monitor
    QSize Client;
};

bool IsGoodCardHost(const TCardHostInfo &info, QSize card);
TCardHostInfo CardHostInfo(QWidget *window, const std::function<bool(QWidget *)> &excluded);

// Top-left of a card centred in target; with an area (screen coordinates, height > 0) centred
// vertically on the area instead, or at its top when the area is shorter than the card.
QPoint CentreCard(const QRect &target, QSize card, const QRect &area = QRect());
// Pulls the card inside the work area: right and bottom first, then left and top win.
QPoint ClampToWorkArea(QPoint topLeft, QSize card, const QRect &workArea);
// The work area of the monitor nearest to the rectangle (the primary one when none is near).
QRect WorkAreaNear(const QRect &rect);
// A form fits a card when it is visible, not minimised, larger than the card both ways, and the
// centre of its frame lies on a monitor.
bool FormFitsCard(QWidget *form, QSize card);
// The window's client area in screen coordinates.
QRect ClientAreaOnScreen(QWidget *window);
