#pragma once

#include <QFont>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QVector>

#include <functional>

#include "uPalette.h"

class QPainter;
class QRectF;

// The strip of chevron step tiles that the send-steps control shows: its steps, their texts per
// state, the look of each state, and the painting of the whole strip into an image. Headless; the
// control (uStepControl) owns one and adds the animation of the working step.

struct TStepContent
{
    QString Caption;
    QString Description;
    QFont DescriptionFont;   // pixel size in layout pixels
};

struct TStepAction
{
    TStepContent Active;
    TStepContent Inactive;
    TStepContent Processed;
    TStepContent Disabled;
    bool Enabled = true;
};

struct TStepAppearance
{
    QRgb ShapeColor = PaletteRgb(TAVREL_HEX_BRAND);
    QRgb CaptionColor = PaletteRgb(TAVREL_HEX_CAPTION_TEXT);
    QRgb DescriptionColor = PaletteRgb(TAVREL_HEX_SECONDARY);
    QRgb FillFrom = PaletteRgb(TAVREL_HEX_WINDOW);
    QRgb FillTo = PaletteRgb(TAVREL_HEX_WINDOW);   // vertical gradient
    QFont CaptionFont;
    QFont DescriptionFont;
};

enum class TStepState
{
    Active,
    Inactive,
    Processed,
    Disabled,
};

struct TStepStrip
{
    QVector<TStepAction> Steps;
    TStepAppearance ActiveLook;
    TStepAppearance ProcessedLook;
    TStepAppearance InactiveLook;
    TStepAppearance DisabledLook;
    QRgb FillFrom = PaletteRgb(TAVREL_HEX_WINDOW);
    QRgb FillTo = PaletteRgb(TAVREL_HEX_WINDOW);
    QRgb BorderColor = PaletteRgb(TAVREL_HEX_STEP_BORDER);
    QRgb ProgressFrom = PaletteRgb(TAVREL_HEX_HEADER_TOP);
    QRgb ProgressTo = PaletteRgb(TAVREL_HEX_BRAND);
    int ActiveStep = -1;        // -1 .. Steps.size()
    // Draws a step's badge (painter, step index, badge rectangle); unset: a plain disc in the
    // state's shape colour.
    std::function<void(QPainter &, int, const QRectF &)> OnDrawShape;

    TStepState StateOf(int step) const;
    const TStepContent &ContentOf(int step) const;
    const TStepAppearance &LookOf(TStepState state) const;
};

// A font at its layout pixel size scaled by s, given in points on the 96-DPI images the strip and
// the composer paint on.
QFont ScaledStepFont(const QFont &font, double s);
// The same size in points (the scaled point size of the font).
double ScaledStepPoints(const QFont &font, double s);

// Paints the whole strip into the image (device pixels, scale s); the badge of step badgeSkip is
// left out (-1: none).
void PaintStepStrip(QImage &image, const TStepStrip &strip, double s, int badgeSkip = -1);

// The text without its trailing dots: blanks trimmed at the end, every final full stop or ellipsis
// dropped, then trimmed again.
QString DropTrailingDots(const QString &text);
