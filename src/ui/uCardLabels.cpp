/*
 * Keeps the text colour and letter spacing of dialog labels and paints the progress bar. TInkLabel
 * and TCapsLabel work through changeEvent: when a palette or font change undoes their setting they
 * put it back, and since that triggers the same event again, each handler must recognise its own
 * change or it would recurse without end. CreateLabelFor picks between the two.
 */
#include "uCardLabels.h"

#include "uFonts.h"
#include "uFormLayout.h"
#include "uPalette.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

bool IsPlatformTextColor(const QColor &color)
{
    // Black counts whatever the platform palette holds. Once an ink is kept, a change to one of
    // these colours is taken for a reset, even when it comes through SetFontColor.
    if (color == QColor(Qt::black))
        return true;
    const QPalette platform = QApplication::palette();
    return color == platform.color(QPalette::WindowText) || color == platform.color(QPalette::Text)
        || color == platform.color(QPalette::ButtonText) || color == platform.color(QPalette::BrightText);
}

} // namespace

// --- TInkLabel -----------------------------------------------------------------------------------

TInkLabel::TInkLabel(QWidget *parent)
    : QLabel(parent)
{
}

void TInkLabel::SetFontColor(const QColor &color)
{
    // FInk is not set here: setPalette makes Qt send a PaletteChange, and changeEvent keeps the
    // colour.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

QColor TInkLabel::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TInkLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        const QColor color = FontColor();
        if (FInk.isValid() && color != FInk && IsPlatformTextColor(color)) {
            // Puts the kept colour back; that change arrives here again and passes.
            SetFontColor(FInk);
            // The nested event has already reached QLabel.
            return;
        }
        FInk = color;
    }
    QLabel::changeEvent(event);
}

// --- TCapsLabel ----------------------------------------------------------------------------------

TCapsLabel::TCapsLabel(QWidget *parent)
    : TInkLabel(parent)
{
    ApplySpacing();
}

void TCapsLabel::ApplySpacing()
{
    QFont f = font();
    // Ends the loop: setFont below sends a FontChange, which leads back here with the spacing in
    // place.
    if (f.letterSpacingType() == QFont::AbsoluteSpacing && qFuzzyCompare(f.letterSpacing(), 1.0))
        return;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    setFont(f);
}

void TCapsLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        ApplySpacing();
    TInkLabel::changeEvent(event);
}

bool WantsCapsLabel(const QString &caption, int fontHeight, bool bold)
{
    const QString trimmed = caption.trimmed();
    // The comparison with the lower case demands a letter: "2024" equals both forms and is
    // refused, "TOTAL 5" passes.
    return bold && std::abs(fontHeight) <= 12 && !trimmed.isEmpty() && caption == caption.toUpper()
        && caption != caption.toLower();
}

QLabel *CreateLabelFor(QWidget *parent, const QString &caption, int fontHeight, bool bold)
{
    if (WantsCapsLabel(caption, fontHeight, bold))
        return new TCapsLabel(parent);
    return new TInkLabel(parent);
}

// --- TBrandBar -----------------------------------------------------------------------------------

TBrandBar::TBrandBar(QWidget *parent)
    : QWidget(parent)
{
    resize(200, 10);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TBrandBar::SetPosition(double position)
{
    const double clamped = std::clamp(position, 0.0, 1.0);
    if (clamped == FPos)
        return;
    FPos = clamped;
    update();
}

int BrandBarFillWidth(int width, int height, double position)
{
    // In a bar of 200 x 10, position 0.01 gives 2 and is widened to 10; 0.002 gives 0.4, so
    // nothing is drawn.
    const int filled = int(std::nearbyint(width * position));
    if (filled <= 0)
        return 0;
    return std::max(filled, height);
}

void TBrandBar::paintEvent(QPaintEvent *)
{
    ++FPaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(CardColors::Track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const int fill = BrandBarFillWidth(width(), height(), FPos);
    if (fill <= 0)
        return;
    painter.setBrush(CardColors::Brand);
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
}

int DrawCapsRight(QPainter &painter, int right, int top, const QString &text, const QColor &color)
{
    const QFont saved = painter.font();
    QFont plain = UiFont(-12, true);
    // Five letters 40 pixels wide take 44, having four gaps; the max keeps empty text at 0 instead
    // of -1.
    const int width = TextPixelWidth(plain, text) + std::max<qsizetype>(0, text.size() - 1);
    QFont spaced = plain;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    painter.setFont(spaced);
    painter.setPen(color);
    const QFontMetrics metrics(spaced);
    // drawText takes the baseline, hence the ascent. The font is restored afterwards, the pen is
    // not.
    painter.drawText(QPointF(right - width, top + metrics.ascent()), text);
    painter.setFont(saved);
    return width;
}
