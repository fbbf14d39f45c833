/*
 * Paints round marks and button glyphs with QPainter, in coordinates that are fractions of a side
 * length s, so one set of numbers serves every size. The functions that create a mark or a button
 * glyph wrap a lambda in a TMarkBox; each paint event calls it with a fresh painter and the box's
 * smaller side. The lambda ends in one of the Draw functions, which set brush and pen first, as
 * the small shape helpers draw with whatever is current. Nothing drawn is kept between paints, so
 * a new size or a disabled button shows at the next one.
 */
#include "uVectorMarks.h"

#include "uCardWidgets.h"
#include "uFonts.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace {

void PrepareAntialiased(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// Leaves the painter with no pen and the fill as its brush, so a caller sets its own before
// drawing on top. The ellipse is one pixel smaller than s: at s = 24 it spans 0 to 23.
void FillCircle(QPainter &painter, qreal s, const QColor &fill)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, s - 1, s - 1));
}

// Fills with the painter's current brush. The pen is off between save and restore, since a stroke
// would fatten the triangle by half the pen's width; the lines drawn afterwards get the pen back.
void FillTriangle(QPainter &painter, qreal s, QPointF a, QPointF b, QPointF c)
{
    QPainterPath path;
    path.moveTo(a * s);
    path.lineTo(b * s);
    path.lineTo(c * s);
    path.closeSubpath();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.drawPath(path);
    painter.restore();
}

void Line(QPainter &painter, qreal s, qreal x1, qreal y1, qreal x2, qreal y2)
{
    painter.drawLine(QPointF(x1 * s, y1 * s), QPointF(x2 * s, y2 * s));
}

} // namespace

qreal TextMarkOffset(const QString &text, qreal s)
{
    // An empty text has no first character to read and takes the -3 % case. At s = 50 the mark "3"
    // moves down by 1.5 and the mark "A" up by 1.5.
    const bool digit = !text.isEmpty() && text.at(0).isDigit();
    return (digit ? 0.03 : -0.03) * s;
}

void DrawTextMark(QPainter &painter, qreal s, const QString &text, const QColor &fill, qreal textScale)
{
    PrepareAntialiased(painter);
    FillCircle(painter, s, fill);
    QFont font = UiFont(-12, true);
    // Replaces the size UiFont was asked for: at s = 24 and a textScale of 0.52, 12.48 rounds to
    // 12. The floor of 1 is there because Qt does not accept a pixel size of 0.
    font.setPixelSize(std::max(1, int(std::lround(s * textScale))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, TextMarkOffset(text, s), s, s), Qt::AlignCenter, text);
}

void DrawIconMark(QPainter &painter, qreal s, TMarkIcon icon, const QColor &fill)
{
    PrepareAntialiased(painter);
    FillCircle(painter, s, fill);
    painter.setBrush(Qt::white);
    QPen pen(Qt::white, 0.06 * s);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    switch (icon) {
    case TMarkIcon::miClient: {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0.385 * s, 0.22 * s, 0.23 * s, 0.23 * s));
        QPainterPath shoulders;
        const QRectF box(0.27 * s, 0.52 * s, 0.46 * s, 0.44 * s);
        // The arc starts at the left end of the box and sweeps clockwise over the top to the right
        // end. Closing it draws the flat base at the box's middle height, 0.74 of s.
        shoulders.arcMoveTo(box, 180);
        shoulders.arcTo(box, 180, -180);
        shoulders.closeSubpath();
        painter.drawPath(shoulders);
        painter.restore();
        break;
    }
    case TMarkIcon::miBank:
        FillTriangle(painter, s, {0.50, 0.18}, {0.24, 0.36}, {0.76, 0.36});
        Line(painter, s, 0.33, 0.44, 0.33, 0.64);
        Line(painter, s, 0.50, 0.44, 0.50, 0.64);
        Line(painter, s, 0.67, 0.44, 0.67, 0.64);
        Line(painter, s, 0.26, 0.72, 0.74, 0.72);
        break;
    }
}

void DrawGlyph(QPainter &painter, TGlyphKind kind, qreal s, const QColor &color)
{
    PrepareAntialiased(painter);
    painter.setBrush(color);
    // An eighth of s, so an 18-pixel glyph gets 2.25. Below s = 12 the floor of 1.5 holds.
    QPen pen(color, std::max(s / 8.0, 1.5));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    switch (kind) {
    // First and Last mirror each other, as do Prev and Next: each x is 1 minus its counterpart, so
    // 0.40 here is 0.60 in Last. Change both of a pair together.
    case TGlyphKind::gkFirst:
        Line(painter, s, 0.24, 0.28, 0.24, 0.72);
        FillTriangle(painter, s, {0.78, 0.26}, {0.78, 0.74}, {0.40, 0.50});
        break;
    case TGlyphKind::gkPrev:
        FillTriangle(painter, s, {0.66, 0.24}, {0.66, 0.76}, {0.30, 0.50});
        break;
    case TGlyphKind::gkNext:
        FillTriangle(painter, s, {0.34, 0.24}, {0.34, 0.76}, {0.70, 0.50});
        break;
    case TGlyphKind::gkLast:
        Line(painter, s, 0.76, 0.28, 0.76, 0.72);
        FillTriangle(painter, s, {0.22, 0.26}, {0.22, 0.74}, {0.60, 0.50});
        break;
    case TGlyphKind::gkNew:
        Line(painter, s, 0.50, 0.24, 0.50, 0.76);
        Line(painter, s, 0.24, 0.50, 0.76, 0.50);
        break;
    case TGlyphKind::gkDelete:
        Line(painter, s, 0.24, 0.30, 0.76, 0.30);
        Line(painter, s, 0.42, 0.30, 0.44, 0.22);
        Line(painter, s, 0.44, 0.22, 0.56, 0.22);
        Line(painter, s, 0.56, 0.22, 0.58, 0.30);
        Line(painter, s, 0.30, 0.34, 0.34, 0.78);
        Line(painter, s, 0.70, 0.34, 0.66, 0.78);
        Line(painter, s, 0.34, 0.78, 0.66, 0.78);
        break;
    case TGlyphKind::gkSave:
    case TGlyphKind::gkApply:
        Line(painter, s, 0.24, 0.52, 0.42, 0.70);
        Line(painter, s, 0.42, 0.70, 0.76, 0.30);
        break;
    case TGlyphKind::gkCancel:
        Line(painter, s, 0.28, 0.28, 0.72, 0.72);
        Line(painter, s, 0.72, 0.28, 0.28, 0.72);
        break;
    case TGlyphKind::gkRefresh: {
        const QPointF centre(0.50 * s, 0.52 * s);
        const qreal r = 0.26 * s;
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        QPainterPath arc;
        // Screen angles run clockwise; the painter's run counter-clockwise.
        arc.arcMoveTo(box, 40);
        // From 40 degrees the sweep ends at 40 - 280 = -240, which is 120 degrees. That leaves a
        // gap of 80 degrees at the top, with the arrow head at its 40-degree end.
        arc.arcTo(box, 40, -280);
        painter.save();
        // With the brush on, drawPath would also fill the area the open arc encloses.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);
        painter.restore();
        QPainterPath head;
        head.moveTo(centre + QPointF(0.62 * r, -1.05 * r));
        head.lineTo(centre + QPointF(1.15 * r, -0.55 * r));
        head.lineTo(centre + QPointF(0.35 * r, -0.50 * r));
        head.closeSubpath();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.drawPath(head);
        painter.restore();
        break;
    }
    }
}

TMarkBox::TMarkBox(QWidget *parent, TPainterFn painter)
    : QWidget(parent)
    , FPaint(std::move(painter))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Calling an empty function would throw, so a box without one stays blank. In a box that is not
// square the mark sits at the top left.
void TMarkBox::paintEvent(QPaintEvent *)
{
    if (!FPaint)
        return;
    QPainter painter(this);
    FPaint(painter, std::min(width(), height()));
}

TMarkBox *NewTextMark(QWidget *parent, int left, int top, int size, const QString &text, const QColor &fill,
                      qreal textScale)
{
    auto *box = new TMarkBox(parent, [text, fill, textScale](QPainter &p, qreal s) {
        DrawTextMark(p, s, text, fill, textScale);
    });
    box->setGeometry(left, top, size, size);
    box->setAccessibleName(text);
    return box;
}

TMarkBox *NewNumberMark(QWidget *parent, int left, int top, int size, int number)
{
    return NewTextMark(parent, left, top, size, QString::number(number), CardColors::Brand, 0.52);
}

TMarkBox *NewIconMark(QWidget *parent, int left, int top, int size, TMarkIcon icon, const QColor &fill)
{
    auto *box = new TMarkBox(parent, [icon, fill](QPainter &p, qreal s) { DrawIconMark(p, s, icon, fill); });
    box->setGeometry(left, top, size, size);
    return box;
}

// A 120-pixel button with a 50-pixel caption gives (120 - 50 - 26) / 2 = 22. With a 90-pixel
// caption the sum gives 2, and the floor of 6 holds.
int ButtonGlyphLeft(int buttonWidth, int captionWidth)
{
    return std::max(6, (buttonWidth - captionWidth - 26) / 2);
}

TMarkBox *AddButtonGlyph(QAbstractButton *button, TGlyphKind kind, const QColor &color, bool iconOnly)
{
    if (!button)
        return nullptr;
    // A disabled button greys its glyph as it greys its caption.
    const QPointer<QAbstractButton> owner(button);
    // The colour is chosen at each paint, so enabling the button needs no call here. The guarded
    // pointer turns null if the button is destroyed.
    auto *box = new TMarkBox(button, [kind, color, owner](QPainter &p, qreal s) {
        QColor ink = color;
        if (owner && !owner->isEnabled()) {
            const auto *card = qobject_cast<const TCardButton *>(owner.data());
            ink = card ? card->DisabledCaptionColor() : owner->palette().color(QPalette::Disabled, QPalette::ButtonText);
        }
        DrawGlyph(p, kind, s, ink);
    });
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setEnabled(false);
    const int top = (button->height() - 18) / 2;
    int left = 0;
    if (iconOnly) {
        button->setText(QString());
        left = (button->width() - 18) / 2;
    } else {
        QFont bold = button->font();
        bold.setBold(true);
        // Measured before the spaces go in, so that they do not count as caption width. Call this
        // once per button: a second call would pad the caption again.
        const int captionWidth = QFontMetrics(bold).horizontalAdvance(button->text());
        button->setText(QStringLiteral("      ") + button->text());
        left = ButtonGlyphLeft(button->width(), captionWidth);
    }
    // Worked out once from the button's present size, so the button needs its final size before
    // the call.
    box->setGeometry(left, top, 18, 18);
    return box;
}
