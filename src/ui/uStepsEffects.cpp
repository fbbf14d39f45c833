/*
 * Computes and paints the moving parts of a step tile from values passed in, so the elapsed time
 * is always an argument and never read from a clock here. Timing functions (ComputeBand,
 * RingPulseAt, ShimmerLeft) turn that time into a position, an opacity or an image index by
 * wrapping it into a fixed cycle. The Make functions build images that do not depend on time and
 * so can be reused between frames. PaintStepsBar restores its background before painting, while
 * ShadeBand and DrawShimmer change the pixels they find, so calling them again on the same pixels
 * adds to the effect.
 */
#include "uStepsEffects.h"

#include "uStepsState.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <QtMath>

#include <algorithm>
#include <cmath>

// With a previous text the change takes 220: the old text fades out over the first 100, then the
// new one fades in over 120. For example, e = 50 gives the old text at 0.5 and e = 160 gives the
// new one at 0.5. Without a previous text the new one fades in over the whole 220.
TLiveShown LiveTextShown(const QString &live, const QString &livePrev, qint64 e)
{
    TLiveShown shown;
    double fade = 0;
    if (!livePrev.isEmpty() && e < 100) {
        shown.Text = livePrev;
        fade = double(e) / 100;
    } else {
        shown.Text = live;
        if (!livePrev.isEmpty() && e < 220)
            fade = 1 - double(e - 100) / 120;
        else if (livePrev.isEmpty() && e < 220)
            fade = 1 - double(e) / 220;
    }
    // Rounding to twelfths limits the result to 13 values. The clamp also covers a negative e,
    // which would otherwise give a fade below 0 or above 1.
    shown.Fade = std::clamp(RoundEven(fade * 12) / 12.0, 0.0, 1.0);
    return shown;
}

namespace {

QStringList Words(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

QString Joined(const QString &line, const QString &word)
{
    return line.isEmpty() ? word : line + QLatin1Char(' ') + word;
}

} // namespace

// Tries the alternatives in order and takes the first that fits completely, so the preferred
// wording has to come first. Key is left empty here.
TLiveWrap WrapLiveText(const QString &text, const std::function<double(const QString &)> &width, double w1, double w2)
{
    TLiveWrap wrap;
    wrap.Text = text;
    QStringList alternatives = text.split(QLatin1Char('|'));
    for (QString &alt : alternatives)
        alt = alt.trimmed();
    for (int i = 0; i < alternatives.size(); ++i) {
        const QStringList words = Words(alternatives[i]);
        QString l1;
        int n = 0;
        while (n < words.size() && width(Joined(l1, words[n])) <= w1)
            l1 = Joined(l1, words[n++]);
        const QString l2 = words.mid(n).join(QLatin1Char(' '));
        if (!l1.isEmpty() && width(l2) <= w2) {
            wrap.L1 = l1;
            wrap.L2 = l2;
            // The second alternative (i = 1) on two lines gives 12, so Lines % 10 is the line
            // count and Lines / 10 the alternative.
            wrap.Lines = (l2.isEmpty() ? 1 : 2) + 10 * i;
            return wrap;
        }
    }
    // Nothing fitted: the last alternative, greedily, and what does not fit line 2 is dropped.
    const QStringList words = Words(alternatives.isEmpty() ? QString() : alternatives.last());
    int n = 0;
    while (n < words.size() && width(Joined(wrap.L1, words[n])) <= w1)
        wrap.L1 = Joined(wrap.L1, words[n++]);
    while (n < words.size() && width(Joined(wrap.L2, words[n])) <= w2)
        wrap.L2 = Joined(wrap.L2, words[n++]);
    wrap.Lines = 99;
    return wrap;
}

// 65000 gives "1:05" and 3725000 gives "62:05"; a negative time counts as zero.
QString StepClockText(qint64 sinceStep)
{
    const qint64 secs = std::max<qint64>(0, sinceStep) / 1000;
    return QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0'));
}

double EaseBarFraction(double shown, int done, int total, qint64 sinceLastEase)
{
    if (total <= 0 || done <= 0)
        return shown;
    const double target = std::min(double(done) / total, 1.0);
    if (shown >= target)
        return shown;
    const double dt = double(std::clamp<qint64>(sinceLastEase, 0, 1000));
    return shown + (target - shown) * std::min(dt / 180, 1.0);
}

namespace {

inline int Mix8(int c, int to, double t)
{
    // Adding 0.5 before the cut to int rounds to nearest, which holds because the mix is not
    // negative for t in 0..1.
    return int(c + (to - c) * t + 0.5);
}

inline QRgb MixPixel(QRgb p, QRgb to, double t)
{
    return qRgba(Mix8(qRed(p), qRed(to), t), Mix8(qGreen(p), qGreen(to), t), Mix8(qBlue(p), qBlue(to), t), 255);
}

// Image and base share one coordinate system, and both must have 32-bit pixels. Clipping to both
// keeps the row access in range; an empty overlap copies nothing.
void CopyBack(QImage &image, const QImage &base, const QRect &rect)
{
    const QRect r = rect & image.rect() & base.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(base.constScanLine(y)) + r.left();
        std::copy(src, src + r.width(), reinterpret_cast<QRgb *>(image.scanLine(y)) + r.left());
    }
}

} // namespace

void PaintStepsBar(QImage &image, const QImage &base, const QRectF &bar, double frac)
{
    if (bar.width() < 8 || image.isNull())
        return;
    const QRect grown(int(std::floor(bar.left())) - 1, int(std::floor(bar.top())) - 1,
                      int(std::ceil(bar.right())) - int(std::floor(bar.left())) + 2,
                      int(std::ceil(bar.bottom())) - int(std::floor(bar.top())) + 2);
    // The track and fill are blended over what is there, so without this restore each repaint
    // would darken the edges and a former fill would remain.
    CopyBack(image, base, grown);
    const double r = bar.height() / 2;
    const double cy = bar.top() + r;
    // A started bar is filled at least as wide as it is high: at width 100, height 6 and fraction
    // 0.01 the fill is 6 wide, not 1. Fractions up to 0.002 show the track alone.
    const double fillEnd = frac > 0.002 ? bar.left() + std::max(bar.height(), bar.width() * frac) : bar.left();
    const QRect area = grown & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            // The nearest point on the line between the two cap centres gives the distance to the
            // capsule's axis, so one formula serves both the straight part and the round ends.
            const double nx = std::clamp(px, bar.left() + r, bar.right() - r);
            const double d = std::hypot(px - nx, py - cy);
            const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
            if (cover <= 0)
                continue;
            QRgb p = MixPixel(row[x], StepsColors::Blue, cover * 34 / 255);
            // The column in which the fill ends is filled in part: with fillEnd = 40.25, column 39
            // gets 1 and column 40 gets 0.25.
            const double filled = std::clamp(fillEnd - x, 0.0, 1.0);
            if (filled > 0)
                p = MixPixel(p, StepsColors::Blue, cover * filled);
            row[x] = p;
        }
    }
}

// Each cycle of 3000 has a sweep of 2200 and then a pause without a band. The second modulo step
// keeps t in 0..2999 even for a negative time.
TBand ComputeBand(int sweepX0, int sweepX1, int width, double s, qint64 sinceStep)
{
    TBand band;
    const qint64 t = ((sinceStep % 3000) + 3000) % 3000;
    if (t >= 2200)
        return band;
    const double g = 36 * s;
    // The centre's path extends one half-width g beyond each end, so the band can enter and leave
    // the sweep range gradually instead of appearing at full strength.
    const double from = sweepX0 - g;
    const double to = sweepX1 + g;
    const double centre = from + (to - from) * EaseInOut(t / 2200.0);
    const int l = std::max({sweepX0 - 1, 0, int(std::trunc(centre - g))});
    const int r = std::min({width - 1, sweepX1 + 1, int(std::trunc(centre + g)) + 1});
    if (r < l)
        return band;
    QVector<int> weights;
    weights.reserve(r - l + 1);
    for (int x = l; x <= r; ++x) {
        const double d = std::abs(x + 0.5 - centre) / g;
        int w = 0;
        if (d < 1) {
            // A cosine bell: 120 at the centre, 60 at half the half-width, 0 at the rim. Weights
            // of 2 or less are dropped as they would hardly show.
            w = int(std::trunc((std::cos(M_PI * d) / 2 + 0.5) * 120.32 + 0.5));
            if (w <= 2)
                w = 0;
        }
        weights.append(w);
    }
    // Trimming the zero columns keeps L..R tight and the weights aligned with it; if nothing is
    // left, the band stays non-existent.
    int first = 0;
    int last = int(weights.size()) - 1;
    while (first <= last && weights[first] == 0)
        ++first;
    while (last >= first && weights[last] == 0)
        --last;
    if (last < first)
        return band;
    band.L = l + first;
    band.R = l + last;
    band.Weights = weights.mid(first, last - first + 1);
    return band;
}

namespace {

// A colour byte of a pixel under the band: lightened, or inside ink only by its background share.
inline int ShadeByte(int layer, int base, int ink, int weight, bool inked)
{
    if (!inked)
        return layer + (255 - layer) * weight / 256;
    // The share is how far the layer byte lies from base toward ink, in 256ths. With base 200, ink
    // 40 and layer 120 it is 128, so weight 120 adds 12 and gives 132; pure ink stays unchanged.
    // When base and ink differ by 5 or less the share cannot be told reliably, so it stays 256 and
    // the byte is kept, which also avoids dividing by zero.
    int share = 256;
    if (std::abs(base - ink) > 5)
        share = std::clamp((base - layer) * 256 / (base - ink), 0, 256);
    return std::min(255, layer + weight * (255 - base) * (256 - share) / 65536);
}

} // namespace

void ShadeBand(QImage &target, const QImage &base, const TBand &band, const TOutlineRows &rows,
               const QVector<TInkArea> &inks)
{
    if (!band.Exists() || target.isNull())
        return;
    const int top = std::max(rows.Top, 0);
    const int bottom = std::min({rows.Bottom, target.height() - 1, base.height() - 1});
    for (int y = top; y <= bottom; ++y) {
        // The row arrays start at rows.Top, not at the clipped top, and need an entry for every
        // row from Top to Bottom.
        const int i = y - rows.Top;
        const int rl = rows.L[i];
        const int rr = rows.R[i];
        const int x0 = std::max({band.L, rl, 0});
        const int x1 = std::min({band.R, rr, target.width() - 1, base.width() - 1});
        auto *row = reinterpret_cast<QRgb *>(target.scanLine(y));
        const auto *baseRow = reinterpret_cast<const QRgb *>(base.constScanLine(y));
        for (int x = x0; x <= x1; ++x) {
            int w = band.Weights[x - band.L];
            if (w == 0)
                continue;
            // The outline's edge columns are only partly inside the tile, so they take a reduced
            // weight: 120 at coverage 128 becomes 60.
            if (x == rl)
                w = w * rows.CL[i] / 256;
            else if (x == rr)
                w = w * rows.CR[i] / 256;
            const QRgb p = row[x];
            const QRgb b = baseRow[x];
            QRgb ink = 0;
            bool inked = false;
            // A pixel equal to base carries no ink and is lightened normally, as is a differing
            // one outside all ink areas. Where areas overlap, the first in the list decides the
            // ink.
            if ((p & 0xFFFFFF) != (b & 0xFFFFFF)) {
                for (const TInkArea &area : inks) {
                    if (area.Area.contains(x, y)) {
                        ink = area.Ink;
                        inked = true;
                        break;
                    }
                }
            }
            row[x] = qRgba(ShadeByte(qRed(p), qRed(b), qRed(ink), w, inked),
                           ShadeByte(qGreen(p), qGreen(b), qGreen(ink), w, inked),
                           ShadeByte(qBlue(p), qBlue(b), qBlue(ink), w, inked), 255);
        }
    }
}

// The images are filled discs, not hollow rings, with radii in equal steps from r0 to ringMax.
// They share one size and position, so a frame only has to pick an index.
TRingSet MakeRingImages(double cx, double cy, double r0, double ringMax)
{
    TRingSet set;
    const int size = int(std::ceil(2 * ringMax)) + 5;
    set.Pos = QPoint(int(std::floor(cx - ringMax)) - 2, int(std::floor(cy - ringMax)) - 2);
    const double lx = cx - set.Pos.x();
    const double ly = cy - set.Pos.y();
    for (int i = 0; i < 12; ++i) {
        const double radius = r0 + (ringMax - r0) * i / 11;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size; ++x) {
                const double cover = std::clamp(radius - std::hypot(x + 0.5 - lx, y + 0.5 - ly) + 0.5, 0.0, 1.0);
                const int a = int(cover * 255 + 0.5);
                row[x] = qPremultiply(qRgba(qRed(StepsColors::Accent), qGreen(StepsColors::Accent), qBlue(StepsColors::Accent), a));
            }
        }
        set.Images.append(image);
    }
    return set;
}

// With remote set, the radius stays fixed and the opacity swings between 40 and 75 over 2400.
// Otherwise the ring grows and fades from 110 to 0 during the first 70% of a 1400 cycle, then
// rests with opacity 0.
TRingPulse RingPulseAt(qint64 sinceStep, bool remote, double r0, double ringMax, double s)
{
    TRingPulse ring;
    if (remote) {
        const double u = double(((sinceStep % 2400) + 2400) % 2400) / 2400;
        ring.Radius = r0 + std::min(ringMax - r0, 3 * s);
        ring.Opacity = 40 + 35 * (0.5 - std::cos(2 * M_PI * u) / 2);
    } else {
        const double t = double(((sinceStep % 1400) + 1400) % 1400) / 1400;
        if (t >= 0.7)
            return ring;
        const double d = t / 0.7;
        ring.Radius = r0 + EaseOut(d) * (ringMax - r0);
        ring.Opacity = (1 - d) * 110;
    }
    // Picks the nearest of the twelve radii: with r0 = 10 and ringMax = 21, radius 13 gives index
    // 3. A range near zero would make the division meaningless, so it uses the last image.
    ring.Index = ringMax - r0 < 0.01 ? 11 : std::clamp(RoundEven((ring.Radius - r0) / (ringMax - r0) * 11), 0, 11);
    return ring;
}

QImage MakeBadgeImage(const QRectF &badgeIn, QPoint &pos)
{
    // The position is in whole pixels, and the badge keeps its fractional offset inside the image,
    // so its edges fall as they would when drawn in place.
    pos = QPoint(int(std::floor(badgeIn.left())) - 1, int(std::floor(badgeIn.top())) - 1);
    const int w = int(std::ceil(badgeIn.right())) + 2 - pos.x();
    const int h = int(std::ceil(badgeIn.bottom())) + 2 - pos.y();
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawStepBadge(painter, badgeIn.translated(-pos), TStepBadgeState::Active);
    return image;
}

// The alpha rises in a straight line to at most 150 in the middle and falls again. The strip spans
// 36% of the bar, 36 pixels for a width of 100, and at least 2.
QImage MakeShimmerStrip(double barWidth)
{
    const double c = 0.18 * barWidth;
    const int width = std::max(2, RoundEven(2 * c));
    QImage strip(width, 1, QImage::Format_ARGB32_Premultiplied);
    auto *row = reinterpret_cast<QRgb *>(strip.scanLine(0));
    const double half = width / 2.0;
    for (int x = 0; x < width; ++x) {
        const double f = 1 - std::abs(x + 0.5 - half) / half;
        const int a = std::clamp(int(f * 150 + 0.5), 0, 150);
        row[x] = qPremultiply(qRgba(qRed(StepsColors::Accent), qGreen(StepsColors::Accent), qBlue(StepsColors::Accent), a));
    }
    return strip;
}

int ShimmerLeft(double barLeft, double barWidth, int stripWidth, qint64 sinceStep)
{
    const double c = 0.18 * barWidth;
    const double p = EaseInOut(double(((sinceStep % 1600) + 1600) % 1600) / 1600);
    // For a bar of 100 and a strip of 36, p = 0 puts the left edge 36 before the bar and p = 1
    // puts it 100 after the bar's start, so the strip is just outside at both ends.
    return RoundEven(p * (barWidth + 2 * c) + barLeft - c - stripWidth / 2.0);
}

void DrawShimmer(QImage &target, const QImage &strip, const QRectF &bar, qint64 sinceStep)
{
    if (strip.isNull() || target.isNull())
        return;
    const int left = ShimmerLeft(bar.left(), bar.width(), strip.width(), sinceStep);
    const int clipL = int(std::ceil(bar.left() + bar.height() / 2));
    const int clipR = int(std::floor(bar.right() - bar.height() / 2));
    // Starting no earlier than left, and ending no later than the strip's last column, keeps the
    // index x - left inside the strip.
    const int x0 = std::max({left, clipL, 0});
    const int x1 = std::min({left + strip.width() - 1, clipR, target.width() - 1});
    if (x1 < x0)
        return;
    const auto *src = reinterpret_cast<const QRgb *>(strip.constScanLine(0));
    const int y0 = std::max(0, int(std::floor(bar.top())));
    const int y1 = std::min(target.height() - 1, int(std::ceil(bar.bottom())) - 1);
    for (int y = y0; y <= y1; ++y) {
        auto *row = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            const QRgb s = src[x - left];
            const int a = qAlpha(s);
            const QRgb d = row[x];
            // The strip's colours are already multiplied by alpha, so only the target is scaled,
            // by 255 - a, before adding.
            row[x] = qRgba(qRed(s) + qRed(d) * (255 - a) / 255, qGreen(s) + qGreen(d) * (255 - a) / 255,
                           qBlue(s) + qBlue(d) * (255 - a) / 255, 255);
        }
    }
}
