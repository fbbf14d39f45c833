/*
 * Keeps the one process-wide record of the send-steps animation with its lock and image buffers,
 * and supplies the pixel, easing and drawing helpers that frames are made with. StepsState and
 * StepsBuffers return plain references without locking, so a caller takes StepsLock first and
 * holds it for as long as it uses them. TDib copies and blends between buffers at equal
 * coordinates, which is how base images, snapshots and fades are combined.
 */
#include "uStepsState.h"

#include "platform/uClock.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

struct TModule
{
    std::mutex Lock;
    TStepsState State;
    TStepsBuffers Buffers;
    QString StatsPath = qEnvironmentVariable("TAVREL_STEPS_STATS");
};

// Built on first use; C++ makes that initialisation safe when two threads arrive together. Lock
// and data share one object and so one lifetime.
TModule &Module()
{
    static TModule module;
    return module;
}

// The buffers are kept at 96 DPI so that fonts given in points draw at the same pixel size on any
// screen; the scale factor is applied by the composer itself.
constexpr int kDotsPerMeter96 = 3780;

} // namespace

void TDib::SetSize(int width, int height)
{
    // A QImage with a zero side would be null, and the buffer would then ignore copies and blends.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!Img.isNull() && Img.width() == width && Img.height() == height)
        return;
    Img = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // 96 dots per inch / 0.0254 m is 3779.5, rounded to 3780. It is set for each new image, as the
    // old one's density is not carried over.
    Img.setDotsPerMeterX(kDotsPerMeter96);
    Img.setDotsPerMeterY(kDotsPerMeter96);
    Img.fill(Qt::white);
}

void TDib::CopyFrom(const TDib &source, const QRect &rect)
{
    BlendFrom(source, rect, 255);
}

void TDib::BlendFrom(const TDib &source, const QRect &rect, int alpha)
{
    if (alpha <= 0 || Img.isNull() || source.Img.isNull())
        return;
    // Clipped to both images, so the row pointers below stay inside their pixels even when the
    // sizes differ.
    const QRect r = rect & Img.rect() & source.Img.rect();
    if (r.isEmpty())
        return;
    // Replaces the pixels, alpha included, where source-over would let the target show through
    // translucent ones. The casts need 32-bit pixels in both images, as SetSize creates them.
    if (alpha >= 255) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(source.Img.constScanLine(y)) + r.left();
            auto *dst = reinterpret_cast<QRgb *>(Img.scanLine(y)) + r.left();
            std::copy(src, src + r.width(), dst);
        }
        return;
    }
    QPainter painter(&Img);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(alpha / 255.0);
    painter.drawImage(r.topLeft(), source.Img, r);
}

QRgb TDib::Pixel(int x, int y) const
{
    if (Img.isNull() || !Img.rect().contains(x, y))
        return 0xFFFFFFFF;
    // Undoes the premultiplication before forcing opacity: half-transparent red stored as
    // 0x80800000 reads as 0xFFFF0000.
    return qUnpremultiply(Img.pixel(x, y)) | 0xFF000000;
}

void BlendPremultiplied(QImage &target, const QImage &source, QPoint pos, int opacity)
{
    if (source.isNull() || target.isNull() || source.size().isEmpty() || opacity <= 0)
        return;
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Values above 255 count as fully opaque.
    painter.setOpacity(std::min(opacity, 255) / 255.0);
    painter.drawImage(pos, source);
}

std::mutex &StepsLock()
{
    return Module().Lock;
}

TStepsState &StepsState()
{
    return Module().State;
}

TStepsBuffers &StepsBuffers()
{
    return Module().Buffers;
}

qint64 StepsNow()
{
    return TClock::TickCount();
}

int StepsFrameInterval(bool remote)
{
    return remote ? 125 : 50;
}

double EaseInOut(double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Half a cosine wave, slow at both ends: t = 0.25 gives about 0.146 and t = 0.5 gives 0.5.
    return 0.5 - std::cos(t * M_PI) / 2;
}

double EaseOut(double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Fast at first, then slowing: t = 0.5 already gives 0.75.
    return 1 - (1 - t) * (1 - t);
}

int RoundEven(double v)
{
    // nearbyint follows the current rounding mode, by default nearest with halves to even: 2.5
    // gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

QRgb MixColor(QRgb c1, QRgb c2, double t)
{
    if (t <= 0)
        return c1 | 0xFF000000;
    if (t >= 1)
        return c2 | 0xFF000000;
    // From 0 to 255 at t = 0.5 this gives 127.5, rounded to 128. The alpha of both colours is
    // ignored.
    const auto mix = [t](int a, int b) { return RoundEven(a + t * (b - a)); };
    return qRgb(mix(qRed(c1), qRed(c2)), mix(qGreen(c1), qGreen(c2)), mix(qBlue(c1), qBlue(c2)));
}

void DrawStepBadge(QPainter &painter, const QRectF &rect, TStepBadgeState state)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRgb fill = state == TStepBadgeState::Done     ? StepsColors::Green
                      : state == TStepBadgeState::Active ? StepsColors::Blue
                                                         : StepsColors::Pending;
    painter.setBrush(QColor::fromRgb(fill));
    painter.drawEllipse(rect);
    // Turns fractions of the rectangle into points, so the marks scale with the badge.
    const auto at = [&rect](double fx, double fy) {
        return QPointF(rect.left() + fx * rect.width(), rect.top() + fy * rect.height());
    };
    if (state == TStepBadgeState::Done) {
        // A 28-pixel badge gets a 4-pixel line; below 17.5 pixels the minimum of 2.5 applies.
        QPen pen(Qt::white, std::max(rect.width() / 7, 2.5));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF check[] = {at(0.26, 0.55), at(0.44, 0.72), at(0.76, 0.32)};
        painter.drawPolyline(check, 3);
    } else if (state == TStepBadgeState::Active) {
        painter.setBrush(Qt::white);
        const QPointF play[] = {at(0.38, 0.28), at(0.76, 0.5), at(0.38, 0.72)};
        painter.drawPolygon(play, 3);
    }
    painter.restore();
}

QString StepsStatsPath()
{
    // Set once at start (and by the test reset while nothing animates); read without the lock.
    return Module().StatsPath;
}

void ResetStepsStateForTests()
{
    // The mutex is not recursive, so the caller must not hold StepsLock already.
    std::lock_guard<std::mutex> guard(Module().Lock);
    Module().State = TStepsState();
    Module().Buffers = TStepsBuffers();
    Module().StatsPath = qEnvironmentVariable("TAVREL_STEPS_STATS");
}
