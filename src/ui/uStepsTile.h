#pragma once

#include <QPolygonF>
#include <QRect>
#include <QRectF>

// The geometry of one chevron tile of the send-steps strip, in device pixels. The strip's own
// painting and the composer that draws the working step live both use it, so the two coincide.
struct TTile
{
    bool Ok = false;       // Count > 0, the index in range, the control wider and taller than 2
    int K = 0;
    int Count = 0;
    int W = 0;             // the control's width
    double X = 0;          // left of the tile's slot
    double IW = 0;         // slot width: (W - 1) / Count
    double Y = 0;
    double H = 0;          // control height - 1
    double S = 1;
    double Outline = 0;    // depth of the chevron point
    double Sep = 0;        // gap between tiles
    bool First = false;
    bool Last = false;
    QRectF BadgeIn;
    double CX = 0;
    double CY = 0;
    double R0 = 0;
    QRectF CapRect;
    double DescY = 0;

    // The outline's right edge at row y (a point to the right; straight for the last tile).
    double RightEdge(double y) const;
    // The left edge at row y (a notch taking the previous tile's point; 0 for the first tile).
    double LeftEdge(double y) const;
    // Text limits over rows a..b: inside the outline with an 8-pixel (scaled) margin.
    double RightLimit(double a, double b) const;
    double LeftLimit(double a, double b) const;
    // The tile's rectangle on screen (the whole control when the tile does not exist).
    QRect ScreenRect(int controlHeight) const;
    // The tile's outline, for painting the strip.
    QPolygonF Shape() const;
};

// The tile of step k on a control of w x h device pixels with count steps at scale s.
TTile MakeStepTile(int k, int count, int w, int h, double s);
