/*
 * Paints a placeholder over an empty line edit and wraps such an edit in a box that draws the
 * border itself. The box holds no text of its own: typing reaches the inner edit, whose signals
 * are relayed as Changed and drive the case conversion. Focus also lives on the inner edit, so an
 * event filter tells the box when to repaint, while hover is tracked on the box.
 */
#include "uFlatEdit.h"

#include "uFonts.h"
#include "uPalette.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

// --- THintEdit -----------------------------------------------------------------------------------

THintEdit::THintEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // The hint can cover more than the changed characters, so the whole edit is repainted when
    // text appears or goes.
    connect(this, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

void THintEdit::SetHintText(const QString &hint)
{
    if (hint == FHintText)
        return;
    FHintText = hint;
    update();
}

void THintEdit::paintEvent(QPaintEvent *event)
{
    // The base class paints first, because its background would otherwise cover the hint.
    QLineEdit::paintEvent(event);
    if (!HintShowing())
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The style's contents rectangle takes account of the frame being on or off; the text margins
    // come off separately.
    QRect box = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    box = box.marginsRemoved(textMargins());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(CardColors::Secondary);
    painter.setFont(font());
    // The width is one pixel less because the text is drawn one pixel further right.
    const QString hint = painter.fontMetrics().elidedText(FHintText, Qt::ElideRight, box.width() - 1);
    painter.drawText(box.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, hint);
}

// --- TFlatEdit -----------------------------------------------------------------------------------

TFlatEdit::TFlatEdit(QWidget *parent)
    : QWidget(parent)
    , FEdit(new THintEdit(this))
{
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    resize(240, 30);
    setFont(UiFont(-14));
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    FEdit->setFrame(false);
    FEdit->setFont(font());
    FEdit->installEventFilter(this);
    setFocusProxy(FEdit);
    connect(FEdit, &QLineEdit::textChanged, this, [this] { emit Changed(this); });
    connect(FEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (FCharCase == TCharCase::Normal)
            return;
        // Only typing gets here: setText does not emit textEdited, so the call below cannot
        // re-enter this handler, and text set from code keeps its case.
        const QString cased = FCharCase == TCharCase::Upper ? text.toUpper() : text.toLower();
        if (cased != text) {
            // setText puts the cursor at the end. Typing x between A and B in upper case leaves
            // the cursor at 2, setText moves it to 3, and this puts it back to 2.
            const int cursor = FEdit->cursorPosition();
            FEdit->setText(cased);
            FEdit->setCursorPosition(cursor);
        }
    });
    ApplyColors();
    // A hidden widget gets its resize event only when it is shown, so the edit is placed here as
    // well.
    LayoutEdit();
}

void TFlatEdit::SetCharCase(TCharCase charCase)
{
    FCharCase = charCase;
    if (charCase == TCharCase::Upper)
        FEdit->setText(FEdit->text().toUpper());
    else if (charCase == TCharCase::Lower)
        FEdit->setText(FEdit->text().toLower());
}

bool TFlatEdit::Active() const
{
    return isEnabled() && (FEdit->hasFocus() || FHover);
}

// Centres a strip one text line high, 8 pixels in from each side. A 240 by 30 box with 20-pixel
// text puts the edit at 8, 5 with size 224 by 20; the minimums keep the geometry valid in a tiny
// box.
void TFlatEdit::LayoutEdit()
{
    const int textHeight = QFontMetrics(font()).height();
    const int top = std::max(1, (height() - textHeight) / 2);
    FEdit->setGeometry(8, top, std::max(10, width() - 16), textHeight);
}

// The edit fills its own background, so its base colour must match the fill in paintEvent. Call it
// again whenever the enabled state changes.
void TFlatEdit::ApplyColors()
{
    QPalette pal = FEdit->palette();
    pal.setColor(QPalette::Base, isEnabled() ? QColor(Qt::white) : CardColors::DisabledFill);
    pal.setColor(QPalette::Text, CardColors::Text);
    FEdit->setPalette(pal);
}

void TFlatEdit::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? QColor(Qt::white) : CardColors::DisabledFill);
    painter.setPen(Active() ? CardColors::Brand : CardColors::RestingBorder);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel beyond its width and height, hence the -1. Focus
    // adds a second rectangle inside, giving two pixels against one for hover.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (isEnabled() && FEdit->hasFocus())
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void TFlatEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutEdit();
}

void TFlatEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        ApplyColors();
        update();
    } else if (event->type() == QEvent::FontChange) {
        FEdit->setFont(font());
        LayoutEdit();
    }
    QWidget::changeEvent(event);
}

void TFlatEdit::enterEvent(QEnterEvent *event)
{
    FHover = true;
    update();
    QWidget::enterEvent(event);
}

void TFlatEdit::leaveEvent(QEvent *event)
{
    FHover = false;
    update();
    QWidget::leaveEvent(event);
}

void TFlatEdit::mousePressEvent(QMouseEvent *event)
{
    // Clicks in the margin around the inner edit land on the box and are handed on here.
    if (FEdit->isEnabled())
        FEdit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TFlatEdit::focusInEvent(QFocusEvent *event)
{
    if (FEdit->isEnabled())
        FEdit->setFocus(event->reason());
    QWidget::focusInEvent(event);
}

bool TFlatEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The box gets no focus event when the edit's focus changes. The event is only observed and
    // still reaches the edit.
    if (watched == FEdit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}
