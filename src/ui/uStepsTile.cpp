/*
 * Computes where one chevron tile of the strip lies and how its slanted edges run. MakeStepTile
 * fills in the slot, badge and text positions; the edge methods then interpolate between the
 * tile's ends and its middle row, and the text limits and the outline are built on them.
 */
#include "uStepsTile.h"

#include "uStepsState.h"

#include <algorithm>
#include <cmath>

TTile MakeStepTile(int k, int count, int w, int h, double s)
{
    TTile t;
    t.K = k;
    t.Count = count;
    t.W = w;
    t.S = s;
    // Checked before the division by count; a tile that fails keeps its zero geometry.
    t.Ok = count > 0 && k >= 0 && k < count && w > 2 && h > 2;
    if (!t.Ok)
        return t;
    t.IW = double(w - 1) / count;
    t.X = k * t.IW;
    t.Y = 0;
    t.H = h - 1;
    t.Outline = RoundEven(25 * s);
    t.Sep = RoundEven(5 * s);
    t.First = k == 0;
    t.Last = k == count - 1;

    // Example: w = 601, h = 61, count = 4, k = 1, s = 1 give IW = 150, X = 150, left = 162.5 and a
    // 30-pixel badge at (177.5, 15).
    const double left = t.X + (k > 0 ? t.Outline / 2 : 0);
    const double width = (t.First || t.Last) ? t.IW - t.Outline / 2 : t.IW - t.Outline;
    const double size = RoundEven(40 * s);
    const double pad = RoundEven(10 * s);
    const double m5 = RoundEven(5 * s);
    t.BadgeIn = QRectF(left + pad + m5, (t.H - size) / 2 + m5, size - 2 * m5, size - 2 * m5);
    t.CX = t.BadgeIn.center().x();
    t.CY = t.BadgeIn.center().y();
    t.R0 = t.BadgeIn.width() / 2;
    const double m3 = RoundEven(3 * s);
    t.CapRect = QRectF(left + size + pad + m3, m3, width - size - pad - 2 * m3, t.H / 2 - 2 * m3);
    t.DescY = t.H / 2 + m3;
    return t;
}

double TTile::RightEdge(double y) const
{
    if (Last)
        return X + IW;
    const double top = Y + 1;
    const double bottom = Y + H - 1;
    const double mid = Y + H / 2;
    // In that example the edge runs from 281.5 at the ends to 306.5 in the middle; row 15.5 is
    // halfway, at 294.
    const double atEnds = X + IW - 1 - Outline / 2 - Sep;
    const double atMid = X + IW - 1 + Outline / 2 - Sep;
    const double span = y <= mid ? mid - top : bottom - mid;
    if (span <= 0)
        return atMid;
    const double f = std::clamp(1 - std::abs(y - mid) / span, 0.0, 1.0);
    return atEnds + (atMid - atEnds) * f;
}

double TTile::LeftEdge(double y) const
{
    if (First)
        return 0;
    const double mid = Y + H / 2;
    const double span = H / 2;
    const double atEnds = X - Outline / 2;
    const double atMid = X + Outline / 2;
    if (span <= 0)
        return atMid;
    const double f = std::clamp(1 - std::abs(y - mid) / span, 0.0, 1.0);
    return atEnds + (atMid - atEnds) * f;
}

double TTile::RightLimit(double a, double b) const
{
    // The right edge is furthest left at one of the two end rows, so checking both covers the rows
    // between.
    return std::min(RightEdge(a), RightEdge(b)) - 1 - 8 * S;
}

double TTile::LeftLimit(double a, double b) const
{
    const double mid = Y + H / 2;
    // The notch cuts in deepest at the middle, so the row nearest to it decides: rows 35 to 50 use
    // 35, rows 10 to 50 use 30.
    const double nearest = std::clamp(mid, std::min(a, b), std::max(a, b));
    return LeftEdge(nearest) + 1 + 8 * S;
}

QRect TTile::ScreenRect(int controlHeight) const
{
    if (!Ok)
        return QRect(0, 0, W, controlHeight);
    const int l = std::max(0, int(std::floor(X - Outline / 2)) - 1);
    const int r = std::min(W, int(std::ceil(X + IW + Outline / 2)) + 2);
    return QRect(l, 0, r - l, controlHeight);
}

QPolygonF TTile::Shape() const
{
    const double mid = Y + H / 2;
    QPolygonF shape;
    // RightEdge reaches its end values one row inside the tile, hence Y + 1 and Y + H - 1.
    shape << QPointF(LeftEdge(Y), Y) << QPointF(RightEdge(Y + 1), Y) << QPointF(RightEdge(mid), mid)
          << QPointF(RightEdge(Y + H - 1), Y + H) << QPointF(LeftEdge(Y + H), Y + H) << QPointF(LeftEdge(mid), mid);
    return shape;
}
