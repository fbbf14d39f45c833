#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>

#include <functional>

// The moving parts of the working step of the send steps, as plain pixel routines on premultiplied
// images: the live text's fade and wrap, the clock text, the progress bar, the light band that
// sweeps across the tile (keeping the ink of texts), the ring that pulses out of the badge and the
// shimmer on a bar without counts. The composer (uStepsComposer) calls them under the steps lock.

// The live status text shown at a moment: the previous one fading out, or the current one fading in.
struct TLiveShown
{
    QString Text;
    double Fade = 0;   // 0: full colour, 1: gone into the background; in twelfths
};
TLiveShown LiveTextShown(const QString &live, const QString &livePrev, qint64 sinceChange);

// A live text wrapped onto the tile's two lines.
struct TLiveWrap
{
    QString Text;
    QString Key;
    QString L1;
    QString L2;
    int Lines = 0;   // 1 or 2, plus 10 x the alternative used; 99 when nothing fitted
};
// Alternatives are separated by "|"; width measures a text.
TLiveWrap WrapLiveText(const QString &text, const std::function<double(const QString &)> &width, double w1, double w2);

// "m:ss" of the time since the step began; minutes are not capped.
QString StepClockText(qint64 sinceStep);

// Eases the shown bar fraction toward done / total; it never moves back.
double EaseBarFraction(double shown, int done, int total, qint64 sinceLastEase);

// Paints the bar into the image: the track and the filled part of a capsule, edge pixels by coverage.
// The bar box grown by a pixel is first copied back from base.
void PaintStepsBar(QImage &image, const QImage &base, const QRectF &bar, double frac);

// The light band of one frame: its columns and their weights (out of 256).
struct TBand
{
    int L = 0;
    int R = -1;             // below L: no band
    QVector<int> Weights;   // one per column L..R
    bool Exists() const { return R >= L; }
    int WeightAt(int x) const { return x < L || x > R ? 0 : Weights[x - L]; }   // for tests
};
TBand ComputeBand(int sweepX0, int sweepX1, int width, double s, qint64 sinceStep);

// The rows inside the tile's outline: per row its first and last column and their coverage (0..256).
struct TOutlineRows
{
    int Top = 0;
    int Bottom = -1;
    QVector<int> L;
    QVector<int> R;
    QVector<int> CL;
    QVector<int> CR;
};

// An area of one ink colour (columns x0..x1-1, rows y0..y1-1) whose text keeps its colour under the band.
struct TInkArea
{
    QRect Area;
    QRgb Ink = 0;
};
// Lightens the band's pixels inside the outline; inside an ink area a pixel differing from base
// keeps its ink share unlightened.
void ShadeBand(QImage &target, const QImage &base, const TBand &band, const TOutlineRows &rows,
               const QVector<TInkArea> &inks);

// The twelve ring images around the badge and where they go.
struct TRingSet
{
    QVector<QImage> Images;
    QPoint Pos;
};
TRingSet MakeRingImages(double cx, double cy, double r0, double ringMax);
// The ring of this moment: which image and with what opacity (opacity below 1: none).
struct TRingPulse
{
    double Radius = 0;
    double Opacity = 0;
    int Index = 0;
};
TRingPulse RingPulseAt(qint64 sinceStep, bool remote, double r0, double ringMax, double s);

// The badge of the working step as an image with alpha, and where it goes.
QImage MakeBadgeImage(const QRectF &badgeIn, QPoint &pos);

// The shimmer strip (one pixel high) for a bar of this width, and its left edge at a moment.
QImage MakeShimmerStrip(double barWidth);
int ShimmerLeft(double barLeft, double barWidth, int stripWidth, qint64 sinceStep);
// Blends the strip over the bar's rows, clipped to the bar's straight part.
void DrawShimmer(QImage &target, const QImage &strip, const QRectF &bar, qint64 sinceStep);
