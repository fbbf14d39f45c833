#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QPainter;

// Round marks and button glyphs painted as vectors, sharp at any size: a filled circle with white
// text (a step number, an initial), a filled circle with a white icon (a client, a bank), and the
// navigator glyphs. Sizes are fractions of s, the smaller side of the box; (0, 0) is its top left.

enum class TMarkIcon { miClient, miBank };
enum class TGlyphKind { gkFirst, gkPrev, gkNext, gkLast, gkNew, gkDelete, gkSave, gkCancel, gkRefresh, gkApply };

void DrawTextMark(QPainter &painter, qreal s, const QString &text, const QColor &fill, qreal textScale);
void DrawIconMark(QPainter &painter, qreal s, TMarkIcon icon, const QColor &fill);
void DrawGlyph(QPainter &painter, TGlyphKind kind, qreal s, const QColor &color);
// The text mark's vertical nudge: +3 % of s when the text begins with a digit, -3 % otherwise.
qreal TextMarkOffset(const QString &text, qreal s);

// A paint box that draws one mark or glyph whenever it paints. Clicks pass through it.
class TMarkBox : public QWidget
{
    Q_OBJECT
public:
    using TPainterFn = std::function<void(QPainter &, qreal s)>;
    TMarkBox(QWidget *parent, TPainterFn painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TPainterFn FPaint;
};

TMarkBox *NewTextMark(QWidget *parent, int left, int top, int size, const QString &text, const QColor &fill,
                      qreal textScale);
TMarkBox *NewNumberMark(QWidget *parent, int left, int top, int size, int number);
TMarkBox *NewIconMark(QWidget *parent, int left, int top, int size, TMarkIcon icon, const QColor &fill);

// Puts an 18 x 18 glyph on a button: centred when iconOnly (the caption is cleared), otherwise left
// of the centred caption (which gets six leading spaces), at least 6 pixels from the left edge.
// While the button is disabled the glyph takes its greyed caption colour.
TMarkBox *AddButtonGlyph(QAbstractButton *button, TGlyphKind kind, const QColor &color, bool iconOnly);
// Where that glyph goes for a button width and caption width (not iconOnly).
int ButtonGlyphLeft(int buttonWidth, int captionWidth);
