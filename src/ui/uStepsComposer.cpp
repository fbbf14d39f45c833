/*
 * Composes the animated frame of the working step over the strip's base image. Overlay drives it:
 * fonts, then layout, then a cached layer with the texts, clock and bar, each redone only when its
 * key or value changes. It copies the whole tile or just the changed rectangles from that layer to
 * the target and blends band, ring, badge and shimmer on top. These effects never enter the layer,
 * so copying from it also wipes the previous frame's effects. Timing and progress live in the
 * shared steps state, which Overlay reads and updates without taking a lock itself.
 */
#include "uStepsComposer.h"

#include "uFonts.h"
#include "uStepsState.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <QtMath>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QFont MakeFont(const QString &face, double points, bool bold)
{
    // A face that is not installed under exactly this name gives way to the program's UI font.
    QFont font(QFontDatabase::families().contains(face) ? face : UiFontFamily());
    font.setPointSizeF(std::max(1.0, points));
    font.setBold(bold);
    return font;
}

// The buffers and the composer's images are at 96 DPI, so a font's point size maps to pixels the
// same way on every thread and screen.
QImage NewImage(int w, int h)
{
    // At least one pixel each way, as a QImage of zero size is null. The pixels start undefined,
    // so fill the image or overwrite it before reading.
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    // 96 dots per inch divided by 0.0254 metres is 3779.5, rounded to 3780.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
}

double Width(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

double LineHeight(const QFont &font)
{
    return QFontMetricsF(font).boundingRect(QStringLiteral("Ag")).height();
}

QRect Outer(double l, double t, double r, double b, int dl, int dt, int dr, int db)
{
    // Rounds outwards before adding the margins, so partly covered pixels are included. With l
    // 10.2, r 20.1 and margins of 2, the rectangle runs from 8 up to, not including, 23.
    const int x0 = int(std::floor(l)) - dl;
    const int y0 = int(std::floor(t)) - dt;
    const int x1 = int(std::ceil(r)) + dr;
    const int y1 = int(std::ceil(b)) + db;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void CopyRect(QImage &target, const QImage &source, const QRect &rect)
{
    // Clipping to both images keeps the raw row copy within their memory. Both must have 32-bit
    // pixels; the source replaces the target's pixels and is not blended.
    const QRect r = rect & target.rect() & source.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(source.constScanLine(y)) + r.left();
        std::copy(src, src + r.width(), reinterpret_cast<QRgb *>(target.scanLine(y)) + r.left());
    }
}

} // namespace

void TComposer::UpdateFonts(const TStepsState &state)
{
    const QString key = QString::asprintf("%s|%g|%d|%s|%g|%g", qPrintable(state.CapFace), state.CapPt,
                                          int(state.CapBold), qPrintable(state.LiveFace), state.LivePt, state.Scale);
    if (key == FFontKey)
        return;
    FFontKey = key;
    FCapFont = MakeFont(state.CapFace, state.CapPt, state.CapBold);
    FLiveFont = MakeFont(state.LiveFace, state.LivePt, false);
    FTimerFont = UiSemiboldFont(1);
    FTimerFont.setPointSizeF(RoundEven(9 * state.Scale));
    // Layout and wraps were measured with the old fonts. An empty key matches no layout key, so
    // the next UpdateLayout measures again even if size and step are the same.
    FLayKey.clear();
    FWraps = {};
    FWrapNext = 0;
}

int TComposer::CaptionInkWidth(const QString &text) const
{
    // Measures visible ink instead of the advance width: the text is drawn black on white and
    // columns are scanned from the right. Pixels with all channels at 235 or more count as blank,
    // which ignores faint antialiasing. Text without ink gives 0, and the result cannot exceed the
    // probe's 1200 pixels.
    QImage probe = NewImage(1200, 60);
    probe.fill(Qt::white);
    {
        QPainter painter(&probe);
        painter.setFont(FCapFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, 1200, 60), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    for (int x = probe.width() - 1; x >= 0; --x) {
        for (int y = 0; y < probe.height(); ++y) {
            const QRgb p = probe.pixel(x, y);
            if (qRed(p) < 235 || qGreen(p) < 235 || qBlue(p) < 235)
                return x + 1;
        }
    }
    return 0;
}

bool TComposer::UpdateLayout(const TStepsState &state)
{
    // The scale is not part of this key; UpdateFonts clears the key when the scale changes and
    // therefore has to run first.
    const QString key = QString::asprintf("%d|%d|%d|%s|%s", state.W, state.H, state.Working,
                                          qPrintable(state.Caption), qPrintable(state.CaptionAlt));
    if (key == FLayKey && FTile.Ok)
        return false;
    FControlH = state.H;
    FTile = MakeStepTile(state.Working, state.Count, state.W, state.H, state.Scale);
    FLayKey = key;
    FWraps = {};
    FWrapNext = 0;
    // The members below keep their earlier values here, so callers must check FTile.Ok before
    // using them.
    if (!FTile.Ok)
        return true;
    const TTile &t = FTile;
    const double s = t.S;

    // Clock box at the top right of the tile.
    const double clockTop = t.Y + 1 + 8 * s;
    const double clockH = LineHeight(FTimerFont);
    const double clockW = Width(FTimerFont, QStringLiteral("00:00"));
    const double clockRight = t.RightLimit(clockTop, clockTop + clockH);
    FTimerBox = QRectF(clockRight - clockW, clockTop, clockW, clockH);

    // Caption: the first of the captions that fits beside the clock.
    FCapLH = LineHeight(FCapFont);
    const double capBottom = t.CapRect.bottom();
    const double capTop = capBottom - FCapLH;
    double right = t.RightLimit(capTop, capBottom);
    // The caption may use the full width only when it lies at least 8 scaled pixels below or above
    // the clock. Otherwise it must end that far to the left of it.
    const bool clearsClock = capTop >= FTimerBox.bottom() + 8 * s || capBottom <= FTimerBox.top() - 8 * s;
    if (!clearsClock)
        right = std::min(right, FTimerBox.left() - 8 * s);
    // An empty caption is never taken as fitting: the step would lose its name.
    const auto fits = [&](const QString &text) {
        return !text.isEmpty() && CaptionInkWidth(text) + t.CapRect.left() <= right;
    };
    if (fits(state.Caption))
        FCapText = state.Caption;
    else if (fits(state.CaptionAlt))
        FCapText = state.CaptionAlt;
    else {
        // Neither caption fits, so words are dropped from the end: "EXTRACTING TRANSACTIONS"
        // becomes "EXTRACTING". A last single word is kept even when it is too wide.
        QString text = state.Caption.isEmpty() ? state.CaptionAlt : state.Caption;
        while (text.contains(QLatin1Char(' ')) && !fits(text))
            text = text.left(text.lastIndexOf(QLatin1Char(' '))).trimmed();
        FCapText = text;
    }
    FCapRect = QRectF(t.CapRect.left(), t.CapRect.top(), std::max(1.0, right - t.CapRect.left()), t.CapRect.height());

    // Live lines.
    FLiveX = FCapRect.left();
    FLiveY = t.DescY;
    FLiveLH = LineHeight(FLiveFont);
    // Each line gets its own width because the tile's right edge is slanted.
    FLiveW1 = t.RightLimit(FLiveY, FLiveY + FLiveLH) - FLiveX;
    FLiveW2 = t.RightLimit(FLiveY + FLiveLH, FLiveY + 2 * FLiveLH) - FLiveX;

    // Bar.
    FBarB = t.Y + t.H - 1 - 12 * s;
    FBarT = FBarB - 3 * s;
    FBarL = t.LeftLimit(FBarT, FBarB) + 0.5;
    FBarR = t.RightLimit(FBarT, FBarB) - 0.5;

    // Outline rows, 2.5 pixels inside the edges.
    const double ys[] = {t.Y + 2, t.Y + t.H / 2, t.Y + t.H - 2};
    double minX = 1e9;
    double maxX = -1e9;
    for (double y : ys) {
        minX = std::min(minX, t.LeftEdge(y) + 2.5);
        maxX = std::max(maxX, t.RightEdge(y) - 2.5);
    }
    FSweepX0 = int(std::floor(minX));
    FSweepX1 = int(std::ceil(maxX));
    FRows = TOutlineRows();
    FRows.Top = int(std::ceil(t.Y + 2));
    FRows.Bottom = int(std::floor(t.Y + t.H - 2));
    for (int row = FRows.Top; row <= FRows.Bottom; ++row) {
        // Edges are sampled at the middle of the pixel row.
        const double l = t.LeftEdge(row + 0.5) + 2.5;
        const double r = t.RightEdge(row + 0.5) - 2.5;
        const int first = int(std::floor(l));
        const int last = int(std::ceil(r)) - 1;
        FRows.L.append(first);
        FRows.R.append(last);
        // CL and CR say how much of the first and last pixel is covered, in 256ths. A left edge at
        // 10.25 gives first 10 and (11 - 10.25) * 256 = 192; a right edge at 50.5 gives last 50
        // and 128.
        FRows.CL.append(std::clamp(RoundEven((first + 1 - l) * 256), 0, 256));
        FRows.CR.append(std::clamp(RoundEven((r - last) * 256), 0, 256));
    }

    // Ring.
    FRingMax = std::min({t.R0 + 5.5 * s, t.CX - t.LeftLimit(t.CY - 1, t.CY + 1) - 1, t.CY - (t.Y + 1 + 8 * s),
                         (t.Y + t.H - 1 - 8 * s) - t.CY});
    FRingMax = std::max(FRingMax, t.R0);
    return true;
}

double TComposer::LiveTextWidth(const QString &text) const
{
    return Width(FLiveFont, text);
}

const TLiveWrap &TComposer::Wrap(const QString &text)
{
    // The layout key is included because the line widths come from the layout. Slots are
    // overwritten in turn, so the returned reference holds only until its slot is reused;
    // DrawTexts keeps a copy.
    const QString key = FLayKey + QLatin1Char('#') + text;
    for (const TLiveWrap &wrap : FWraps)
        if (wrap.Key == key && wrap.Text == text)
            return wrap;
    TLiveWrap wrap = WrapLiveText(text, [this](const QString &t) { return LiveTextWidth(t); }, FLiveW1, FLiveW2);
    wrap.Key = key;
    TLiveWrap &slot = FWraps[FWrapNext];
    slot = wrap;
    FWrapNext = (FWrapNext + 1) % int(FWraps.size());
    return slot;
}

void TComposer::DrawTexts(QImage &layer, const TStepsState &state, const TLiveShown &live)
{
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(FCapFont);
    painter.setPen(QColor::fromRgb(state.CapColor));
    painter.drawText(FCapRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip, FCapText);
    FLastWrap = Wrap(live.Text);
    painter.setFont(FLiveFont);
    painter.setPen(QColor::fromRgb(FLiveFg));
    const QFontMetricsF metrics(FLiveFont);
    // Centres the font's height within the line height. Ascent 12, height 16 and line height 18
    // put the baseline 13 below the line's top.
    const double ascent = metrics.ascent() + (FLiveLH - metrics.height()) / 2;
    painter.drawText(QPointF(FLiveX, FLiveY + ascent), FLastWrap.L1);
    painter.drawText(QPointF(FLiveX, FLiveY + FLiveLH + ascent), FLastWrap.L2);
}

void TComposer::DrawClock(QImage &layer, const QImage &base, const TStepsState &state, qint64 now)
{
    // The old digits have to be wiped with the base first, or the new time would be drawn over
    // them.
    CopyRect(layer, base, Outer(FTimerBox.left(), FTimerBox.top(), FTimerBox.right(), FTimerBox.bottom(), 3, 1, 3, 1));
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(FTimerFont);
    painter.setPen(QColor::fromRgb(StepsColors::Blue));
    painter.drawText(FTimerBox, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     StepClockText(now - state.StepAt));
}

void TComposer::DrawBar(QImage &layer, const QImage &base, const TStepsState &state)
{
    PaintStepsBar(layer, base, BarBox(), state.BarFrac);
}

const QImage &TComposer::UpdateLayer(TStepsState &state, const QImage &base, qint64 now, bool withTexts)
{
    // The layers with and without texts are cached separately, each with its own key, second and
    // bar position. The FL1 flags are shared and describe the latest call only.
    const int i = withTexts ? 1 : 0;
    QImage &layer = FL1[i];
    FL1Full = FL1Timer = FL1BarMoved = false;
    QString key = QString::asprintf("%s|%d|%d|%d", qPrintable(FLayKey), state.BaseGen, base.width(), base.height());
    TLiveShown live;
    if (withTexts) {
        live = LiveTextShown(state.Live, state.LivePrev, now - state.LiveAt);
        // The live text fades by mixing its colour with the background found at this point, so no
        // transparency is needed. Outside the base, white stands in.
        const QPoint probe(RoundEven(FLiveX + 30), RoundEven(FLiveY + FLiveLH));
        const QRgb background = base.rect().contains(probe) ? qUnpremultiply(base.pixel(probe)) : 0xFFFFFFFF;
        FLiveFg = MixColor(state.LiveColor, background, live.Fade);
        // The fade is part of the key, so the layer is redrawn whole while the text fades and
        // reused once the value settles.
        key += QString::asprintf("|%lld|%s|%g|%d", state.StepAt, qPrintable(live.Text), live.Fade, 0);
    }
    const qint64 secs = (now - state.StepAt) / 1000;
    // The position counts quarter pixels, so smaller moves cause no redraw. A bar 200 pixels wide
    // gives 400 at 0.5 and 401 at 0.501.
    const int barPos = RoundEven((FBarR - FBarL) * state.BarFrac * 4);
    if (key == FL1Key[i] && layer.size() == base.size()) {
        if (withTexts && secs != FL1Secs[i]) {
            DrawClock(layer, base, state, now);
            FL1Secs[i] = secs;
            FL1Timer = true;
        }
        if (barPos != FL1Bar[i]) {
            DrawBar(layer, base, state);
            FL1Bar[i] = barPos;
            FL1BarMoved = true;
        }
        return layer;
    }
    FL1Full = true;
    if (layer.size() != base.size()) {
        layer = NewImage(base.width(), base.height());
        layer.fill(Qt::white);
    }
    // Copying the base removes the earlier texts before new ones are drawn.
    CopyRect(layer, base, TileRect());
    if (withTexts) {
        DrawTexts(layer, state, live);
        DrawClock(layer, base, state, now);
    }
    DrawBar(layer, base, state);
    FL1Secs[i] = secs;
    FL1Bar[i] = barPos;
    FL1Key[i] = key;
    return layer;
}

QRect TComposer::TileRect() const
{
    return FTile.ScreenRect(FControlH);
}

void TComposer::MakeEffects()
{
    const QString key = FLayKey;
    if (FRingKey != key) {
        FRing = MakeRingImages(FTile.CX, FTile.CY, FTile.R0, FRingMax);
        FRingKey = key;
    }
    if (FBadgeKey != key) {
        FBadge = MakeBadgeImage(FTile.BadgeIn, FBadgePos);
        FBadgeKey = key;
    }
    if (FShimmerKey != key) {
        // A bar narrower than 8 pixels gets a null image, which Overlay takes as no shimmer.
        FShimmer = FBarR - FBarL >= 8 ? MakeShimmerStrip(FBarR - FBarL) : QImage();
        FShimmerKey = key;
    }
}

QVector<TInkArea> TComposer::InkAreas() const
{
    // Lists where text and bar lie and in which colour, for ShadeBand. The live line's colour is
    // the one UpdateLayer set, so the layer must be updated first.
    QVector<TInkArea> inks;
    if (!FCapText.isEmpty())
        inks.append(TInkArea{Outer(FCapRect.left(), FCapRect.bottom() - FCapLH, FCapRect.right(), FCapRect.bottom(), 2, 2, 2, 1),
                     StepsState().CapColor});
    inks.append(TInkArea{Outer(FTimerBox.left(), FTimerBox.top(), FTimerBox.right(), FTimerBox.bottom(), 2, 1, 2, 1), StepsColors::Blue});
    inks.append(TInkArea{Outer(FLiveX, FLiveY, FLiveX + std::max(FLiveW1, FLiveW2), FLiveY + 2 * FLiveLH, 2, 1, 4, 2), FLiveFg});
    inks.append(TInkArea{Outer(FBarL, FBarT, FBarR, FBarB, 1, 1, 1, 1), StepsColors::Blue});
    return inks;
}

void TComposer::Overlay(TDib &target, qint64 now, QVector<QRect> &dirty, bool parts, bool withTexts)
{
    TStepsState &state = StepsState();
    const QImage &base = StepsBuffers().Base.Img;
    if (state.Working < 0 || !target.HasBitmap())
        return;
    UpdateFonts(state);
    // A new layout may have moved anything, so a partial redraw would leave remains of the old
    // one.
    if (UpdateLayout(state))
        parts = false;
    if (!FTile.Ok)
        return;

    // The easing goes by the time since the last frame, whoever drew it, because fraction and time
    // are kept in the shared state.
    state.BarFrac = EaseBarFraction(state.BarFrac, state.Done, state.Total, now - state.BarAt);
    state.BarAt = now;
    const QImage &layer = UpdateLayer(state, base, now, withTexts);
    // A partial redraw relies on the target still holding the previous frame. FL1BarMoved need not
    // be checked, as the bar's rectangle is always copied below.
    if (FL1Full || !state.PartsOk)
        parts = false;
    const qint64 since = now - state.StepAt;
    FBand = state.Remote ? TBand() : ComputeBand(FSweepX0, FSweepX1, state.W, FTile.S, since);
    MakeEffects();

    QImage &img = target.Img;
    const auto add = [&](const QRect &rect) {
        const QRect r = rect & img.rect();
        if (r.isEmpty())
            return;
        CopyRect(img, layer, r);
        dirty.append(r);
    };
    if (parts) {
        // Covers the new band and the previous one together: a band moving from 100..140 to
        // 110..150 restores 100..150. The extreme start values leave r below l when there is
        // neither, and nothing is added.
        int l = FBand.Exists() ? FBand.L : INT_MAX;
        int r = FBand.Exists() ? FBand.R : INT_MIN;
        if (state.LastBandR >= state.LastBandL) {
            l = std::min(l, state.LastBandL);
            r = std::max(r, state.LastBandR);
        }
        if (r >= l)
            add(QRect(l, FRows.Top, r - l + 1, FRows.Bottom - FRows.Top + 1));
        if (!FRing.Images.isEmpty())
            add(QRect(FRing.Pos, FRing.Images.first().size()));
        else
            add(Outer(FTile.CX - FRingMax, FTile.CY - FRingMax, FTile.CX + FRingMax, FTile.CY + FRingMax, 2, 2, 3, 3));
        add(Outer(FBarL, FBarT, FBarR, FBarB, 1, 1, 1, 1));
        if (FL1Timer)
            add(Outer(FTimerBox.left(), FTimerBox.top(), FTimerBox.right(), FTimerBox.bottom(), 3, 1, 3, 1));
    } else {
        add(TileRect());
    }

    // The effects come after the copying, which would otherwise wipe them. The badge follows the
    // ring so that it stays on top.
    if (FBand.Exists())
        ShadeBand(img, base, FBand, FRows, InkAreas());
    const TRingPulse ring = RingPulseAt(since, state.Remote, FTile.R0, FRingMax, FTile.S);
    if (ring.Opacity >= 1 && ring.Index < FRing.Images.size())
        BlendPremultiplied(img, FRing.Images[ring.Index], FRing.Pos, RoundEven(ring.Opacity));
    BlendPremultiplied(img, FBadge, FBadgePos, 255);
    // Until the first item is done the bar shimmers, even with a known total: 0 of 10 still counts
    // as no progress.
    const bool counted = state.Total > 0 && state.Done > 0;
    if (!counted && !state.Remote && !FShimmer.isNull())
        DrawShimmer(img, FShimmer, BarBox(), since);
    // Remembered for the next partial redraw; 0 and -1 form an empty range that means no band.
    state.LastBandL = FBand.Exists() ? FBand.L : 0;
    state.LastBandR = FBand.Exists() ? FBand.R : -1;
}
