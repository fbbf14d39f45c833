/*
 * Decides the state of each step from its index and ActiveStep, and paints the whole strip of
 * tiles into an image. The state picks both the texts and the look, so moving ActiveStep is enough
 * to change how the tiles come out. PaintStepStrip draws the ground and border, then lays out one
 * tile at a time and passes it to PaintTile. Nothing is cached here, so a caller that wants to
 * reuse the result keeps the image.
 */
#include "uStepStrip.h"

#include "uStepsState.h"
#include "uStepsTile.h"
#include "uPalette.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

TStepState TStepStrip::StateOf(int step) const
{
    // This test comes first, so a step that is not enabled stays Disabled even when it is the
    // active one. With four enabled steps and ActiveStep 2, steps 0 and 1 are Processed, 2 is
    // Active and 3 Inactive; ActiveStep 4 makes all four Processed.
    if (step < 0 || step >= Steps.size() || !Steps[step].Enabled)
        return TStepState::Disabled;
    if (step < ActiveStep)
        return TStepState::Processed;
    if (step == ActiveStep)
        return TStepState::Active;
    return TStepState::Inactive;
}

const TStepContent &TStepStrip::ContentOf(int step) const
{
    // The step must be a valid index: the action is fetched before StateOf could answer Disabled.
    // The returned reference points into Steps and lasts only until that vector changes.
    const TStepAction &action = Steps[step];
    switch (StateOf(step)) {
    case TStepState::Active:
        return action.Active;
    case TStepState::Inactive:
        return action.Inactive;
    case TStepState::Processed:
        return action.Processed;
    case TStepState::Disabled:
        return action.Disabled;
    }
    return action.Inactive;
}

const TStepAppearance &TStepStrip::LookOf(TStepState state) const
{
    switch (state) {
    case TStepState::Active:
        return ActiveLook;
    case TStepState::Inactive:
        return InactiveLook;
    case TStepState::Processed:
        return ProcessedLook;
    case TStepState::Disabled:
        return DisabledLook;
    }
    return InactiveLook;
}

double ScaledStepPoints(const QFont &font, double s)
{
    // A font set in points reports a pixel size of -1 and is converted to pixels first. 12 pixels
    // at scale 1.5 give 12 * 0.75 * 1.5 = 13.5 points.
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() / 0.75;
    return px * 0.75 * s;
}

QFont ScaledStepFont(const QFont &font, double s)
{
    QFont scaled = font;
    scaled.setPointSizeF(std::max(1.0, ScaledStepPoints(font, s)));
    return scaled;
}

namespace {

void PaintTile(QPainter &painter, const TStepStrip &strip, const TTile &tile, double s, bool withBadge)
{
    const TStepState state = strip.StateOf(tile.K);
    const TStepAppearance &look = strip.LookOf(state);
    const TStepContent &content = strip.ContentOf(tile.K);

    QLinearGradient fill(0, tile.Y, 0, tile.Y + tile.H);
    fill.setColorAt(0, QColor::fromRgb(look.FillFrom));
    fill.setColorAt(1, QColor::fromRgb(look.FillTo));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgb(MixColor(look.ShapeColor, PaletteRgb(TAVREL_HEX_WINDOW), 0.6)), 1));
    painter.setBrush(fill);
    // The half-pixel shift centres the one-pixel outline on pixels; on whole coordinates
    // antialiasing would smear it over two.
    painter.drawPolygon(tile.Shape().translated(0.5, 0.5));

    if (withBadge) {
        if (strip.OnDrawShape)
            strip.OnDrawShape(painter, tile.K, tile.BadgeIn);
        else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgb(look.ShapeColor));
            painter.drawEllipse(tile.BadgeIn);
        }
    }

    // The limit is taken over the full text height, so one width serves caption and description
    // beside the slanted edge.
    const double textRight = tile.RightLimit(tile.CapRect.top(), tile.Y + tile.H - 8 * s);
    const double textWidth = std::max(1.0, textRight - tile.CapRect.left());
    if (!content.Caption.isEmpty()) {
        const QFont font = ScaledStepFont(look.CaptionFont, s);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(look.CaptionColor));
        const QString shown = QFontMetricsF(font).elidedText(content.Caption, Qt::ElideRight, textWidth);
        const QRectF box(tile.CapRect.left(), tile.CapRect.top(), textWidth, tile.CapRect.height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, shown);
    }
    if (!content.Description.isEmpty()) {
        const QFont font = ScaledStepFont(content.DescriptionFont, s);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(look.DescriptionColor));
        const double lineH = QFontMetricsF(font).height();
        const QRectF box(tile.CapRect.left(), tile.DescY, textWidth, 2 * lineH);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WordWrap);
        // The box holds two lines and the clip cuts off further wrapped ones. Restoring the
        // painter keeps the clip away from the tiles painted next.
        painter.save();
        painter.setClipRect(box);
        painter.drawText(box, content.Description, option);
        painter.restore();
    }
}

} // namespace

void PaintStepStrip(QImage &image, const TStepStrip &strip, double s, int badgeSkip)
{
    const int w = image.width();
    const int h = image.height();
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, QColor::fromRgb(strip.FillFrom));
    fill.setColorAt(1, QColor::fromRgb(strip.FillTo));
    painter.fillRect(image.rect(), fill);
    painter.setPen(QColor::fromRgb(strip.BorderColor));
    painter.drawRect(QRectF(0, 0, w - 1, h - 1));
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int count = int(strip.Steps.size());
    for (int k = 0; k < count; ++k) {
        const TTile tile = MakeStepTile(k, count, w, h, s);
        if (tile.Ok)
            PaintTile(painter, strip, tile, s, k != badgeSkip);
    }
}

QString DropTrailingDots(const QString &text)
{
    QString t = text;
    while (!t.isEmpty() && t.back().isSpace())
        t.chop(1);
    // The trimming makes one round only: "Saving..." becomes "Saving", but "Saving . ." ends as
    // "Saving .".
    while (!t.isEmpty() && (t.back() == QLatin1Char('.') || t.back() == QChar(0x2026)))
        t.chop(1);
    while (!t.isEmpty() && t.back().isSpace())
        t.chop(1);
    return t;
}
