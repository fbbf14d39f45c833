/*
 * Draws labels, panels, buttons and pictures with QPainter instead of native styling. The setters
 * that change the look store a value and call update(), so the drawing happens later, when Qt
 * delivers a paint event that reads the stored fields. Panels keep a parsed text document and
 * picture boxes a rendered pixmap between paints, so a change of content has to drop or rebuild
 * those as well. A button turns Return into an animated click, and the clicked signal then ends
 * the dialog around it if it has a modal result.
 */
#include "uCardWidgets.h"

#include "uCardPictures.h"
#include "uCardText.h"
#include "uFonts.h"
#include "uKeysForWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <memory>

Qt::Alignment CaptionLocationAlignment(int location)
{
    // The index is row times three plus column: location 7 is row 2, column 1, so bottom-centre.
    static const Qt::Alignment table[] = {
        Qt::AlignLeft | Qt::AlignTop,     Qt::AlignHCenter | Qt::AlignTop,     Qt::AlignRight | Qt::AlignTop,
        Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
        Qt::AlignLeft | Qt::AlignBottom,  Qt::AlignHCenter | Qt::AlignBottom,  Qt::AlignRight | Qt::AlignBottom,
    };
    // Location 9 and anything else outside the table end up top-left, which also keeps the index
    // below within bounds.
    if (location < 0 || location > 8)
        return Qt::AlignLeft | Qt::AlignTop;
    return table[location];
}

// ---------------------------------------------------------------------------------------------
// TCardLabel

TCardLabel::TCardLabel(QWidget *parent)
    : QWidget(parent)
    , FColor(CardColors::Text)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(UiFont(-13));
}

void TCardLabel::SetCaption(const QString &caption)
{
    // An unchanged caption costs neither a repaint nor a new accessible name.
    if (caption == FCaption)
        return;
    FCaption = caption;
    // Screen readers get the same plain text that paintEvent draws, not the raw caption.
    setAccessibleName(CardPlainForDisplay(caption));
    update();
}

void TCardLabel::SetColor(const QColor &color)
{
    FColor = color;
    update();
}

void TCardLabel::SetCaptionFont(const QFont &font)
{
    setFont(font);
    update();
}

void TCardLabel::SetWordWrap(bool wrap)
{
    FWordWrap = wrap;
    update();
}

void TCardLabel::SetLocation(int location)
{
    FLocation = location;
    update();
}

void TCardLabel::paintEvent(QPaintEvent *)
{
    if (FCaption.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(FColor);
    painter.setFont(font());
    const QRectF box = rect();
    const Qt::Alignment align = CaptionLocationAlignment(FLocation);
    const QString text = CardPlainForDisplay(FCaption);
    if (FWordWrap) {
        painter.drawText(box, int(align) | Qt::TextWordWrap, text);
        return;
    }
    // A label without word wrap shows the text up to the first line break. "A\nB" draws "A", with
    // no ellipsis for the dropped line; the ellipsis appears when that first line is wider than
    // the label.
    const QString line = painter.fontMetrics().elidedText(text.section(QLatin1Char('\n'), 0, 0),
                                                          Qt::ElideRight, width());
    painter.drawText(box, int(align) | Qt::TextSingleLine, line);
}

// ---------------------------------------------------------------------------------------------
// TCardPanel

TCardPanel::TCardPanel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Defined here because the header only forward-declares QTextDocument, and deleting FDoc through
// its unique_ptr needs the complete type.
TCardPanel::~TCardPanel() = default;

void TCardPanel::SetFill(const QColor &fill)
{
    FFill = fill;
    update();
}

// The gradient takes precedence over the fill, but only while both colours are valid; passing an
// invalid one brings the fill back.
void TCardPanel::SetGradient(const QColor &top, const QColor &bottom)
{
    FGradientTop = top;
    FGradientBottom = bottom;
    update();
}

void TCardPanel::SetBorder(const QColor &border, qreal width)
{
    FBorder = border;
    FBorderWidth = width;
    update();
}

void TCardPanel::SetRounding(qreal radius)
{
    FRounding = radius;
    update();
}

// Parses the HTML once and keeps the document, so a repaint only has to lay it out and draw it.
// Empty HTML drops the document, and paintEvent then stops after the border. The colour is kept
// apart from the document and applied at paint time.
void TCardPanel::SetHtml(const QString &html, int fontHeight, const QColor &color, int location)
{
    FHtml = html;
    FHtmlColor = color;
    FHtmlLocation = location;
    if (html.isEmpty()) {
        FDoc.reset();
    } else {
        FDoc = std::make_unique<QTextDocument>();
        FDoc->setDefaultFont(UiFont(fontHeight));
        // Qt's default document margin would push the text away from the panel's edges and add to
        // the height used for centring.
        FDoc->setDocumentMargin(0);
        FDoc->setHtml(html);
    }
    setAccessibleName(CardRichToPlain(html));
    update();
}

void TCardPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hasBorder = FBorder.isValid();
    // A pen is centred on its path, so the shape moves in by half the border width to keep the
    // whole stroke inside the widget. A 1 px border gives an inset of 0.5 and covers exactly the
    // outermost pixel.
    const qreal inset = hasBorder ? FBorderWidth / 2.0 : 0.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    if (FRounding > 0)
        shape.addRoundedRect(box, FRounding, FRounding);
    else
        shape.addRect(box);

    if (FGradientTop.isValid() && FGradientBottom.isValid()) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, FGradientTop);
        gradient.setColorAt(1, FGradientBottom);
        painter.fillPath(shape, gradient);
    } else if (FFill.isValid()) {
        painter.fillPath(shape, FFill);
    }
    if (hasBorder) {
        painter.setPen(QPen(FBorder, FBorderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    if (!FDoc)
        return;
    // The lower bound of 1 matters for a very narrow panel: a negative text width tells
    // QTextDocument not to wrap at all.
    FDoc->setTextWidth(std::max(1, width() - 2));
    const qreal docHeight = FDoc->size().height();
    qreal top = 0;
    // Only the middle row of locations moves the text down. A 20 px text in a 60 px panel starts
    // at 20; one taller than the panel starts at 0, so its beginning stays visible and its end is
    // cut.
    if (FHtmlLocation == 3 || FHtmlLocation == 4 || FHtmlLocation == 5)
        top = std::max<qreal>(0, (height() - docHeight) / 2.0);
    painter.translate(0, top);
    QAbstractTextDocumentLayout::PaintContext context;
    // The default text colour reaches the layout through this palette. Colours set in the HTML
    // itself still win over it.
    context.palette.setColor(QPalette::Text, FHtmlColor);
    // The painter is already moved down by top, so the clip is that much shorter and ends at the
    // panel's lower edge.
    context.clip = QRectF(0, 0, width(), height() - top);
    painter.setClipRect(context.clip);
    FDoc->documentLayout()->draw(&painter, context);
}

// ---------------------------------------------------------------------------------------------
// TCardButton

namespace {

// Undoes the sRGB gamma per channel and adds the channels up by their weight for the eye. The
// weights sum to 1, so black gives 0 and white 1.
double RelativeLuminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A tie goes to white. On a fill of the brand colour itself, the brand colour scores just 1, so
// white is taken.
QColor FocusRingColorOn(const QColor &fill)
{
    const QColor white(Qt::white);
    return ContrastRatio(white, fill) >= ContrastRatio(CardColors::Brand, fill) ? white : CardColors::Brand;
}

TCardButton::TCardButton(QWidget *parent)
    : QAbstractButton(parent)
    , FColor(CardColors::Brand)
    , FCaptionColor(Qt::white)
    , FDisabledColor(CardColors::DisabledButton)
    , FDisabledCaption(CardColors::DisabledButtonText)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(UiFont(-15, true));
    setAttribute(Qt::WA_Hover);
    // Connected first, so the window's result is set before any later handler runs; the window
    // only hides here, so later handlers (activity tracking) still see a live button.
    connect(this, &QAbstractButton::clicked, this, [this] { EndModalWindow(); });
    // paintEvent reads isDown() for the pressed shade, so both ends of a press ask for a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void TCardButton::SetColors(const QColor &color, const QColor &caption)
{
    FColor = color;
    FCaptionColor = caption;
    update();
}

void TCardButton::SetDisabledColors(const QColor &color, const QColor &caption)
{
    FDisabledColor = color;
    FDisabledCaption = caption;
    update();
}

void TCardButton::SetRounding(qreal radius)
{
    FRounding = radius;
    update();
}

void TCardButton::SetCaptionIndent(int pixels)
{
    FIndent = pixels;
    update();
}

// paintEvent takes 16 px and the indent off the width before eliding, so a button of this width
// has 32 px to spare around its caption.
QSize TCardButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 48 + FIndent, 42};
}

// Does nothing without a modal result or outside a QDialog. A dialog that is already hidden keeps
// the result it closed with.
void TCardButton::EndModalWindow()
{
    if (FModalResult == 0)
        return;
    auto *dialog = qobject_cast<QDialog *>(window());
    if (dialog && dialog->isVisible())
        dialog->done(FModalResult);
}

// Return and Enter without modifiers are turned into an animated click, which comes a moment after
// this method has returned. Other keys, Space among them, take QAbstractButton's own path.
void TCardButton::keyPressEvent(QKeyEvent *event)
{
    constexpr int kNoClickMs = 1000;   // a press whose click never came (the button went off meanwhile)
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (activates && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // The keys typed on while the button shows its press and while the window its click opens
        // comes up go to that window; the hold ends after the click (or when none comes).
        auto keys = std::make_shared<std::unique_ptr<TKeysForWindow>>(std::make_unique<TKeysForWindow>());
        const auto clickDone = [keys] { keys->reset(); };
        // Qt calls slots in the order they were connected, so this one runs after EndModalWindow
        // and after the handlers connected before this key press. The hold therefore lasts while
        // they work, unless the timer ends it first.
        connect(this, &QAbstractButton::clicked, this, clickDone, Qt::SingleShotConnection);
        QTimer::singleShot(kNoClickMs, this, clickDone);
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TCardButton::enterEvent(QEnterEvent *event)
{
    FHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TCardButton::leaveEvent(QEvent *event)
{
    FHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TCardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool enabled = isEnabled();
    QColor fill = enabled ? FColor : FDisabledColor;
    // Pressed wins over hovered, and a disabled button shows neither. Very light fills (lightness
    // above 200) get darker under the mouse, because lightening them further would hardly show.
    if (enabled && isDown())
        fill = fill.darker(118);
    else if (enabled && FHover)
        fill = fill.lightness() > 200 ? fill.darker(106) : fill.lighter(118);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, FRounding, FRounding);
    if (hasFocus() && enabled) {
        // Whole pixels from 2 to 4 inside the edge, so the ring is crisp at any fill.
        painter.setPen(QPen(FocusRingColorOn(fill), 2.0));
        painter.setBrush(Qt::NoBrush);
        // The ring runs 3 px inside the edge, so its radius is 3 smaller to stay parallel to the
        // corner: 8 becomes 5, and anything below 3 becomes square.
        const qreal rounding = std::max<qreal>(0.0, FRounding - 3);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), rounding, rounding);
    }
    painter.setPen(enabled ? FCaptionColor : FDisabledCaption);
    painter.setFont(font());
    // The indent is taken from the left side alone, so the centred caption shifts right by half of
    // it: an indent of 20 moves it 10 px.
    const QRectF textBox = QRectF(rect()).adjusted(8 + FIndent, 0, -8, 0);
    const QString caption = painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width()));
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, caption);
}

// ---------------------------------------------------------------------------------------------
// TCardImage

TCardImage::TCardImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// An embedded picture and an image exclude each other: each setter clears the other's source and
// the cached pixmap. The pixmap itself is rendered at the next paint, when the pixel ratio is
// known.
void TCardImage::SetResource(const QString &name, QSize drawSize)
{
    FResource = name;
    FDrawSize = drawSize;
    FImage = {};
    FCache = {};
    update();
}

void TCardImage::SetImage(const QImage &image, bool scaleToFit)
{
    FImage = image;
    FScaleToFit = scaleToFit;
    FResource.clear();
    FCache = {};
    update();
}

// Follows the same branches as paintEvent, so the two have to change together. A 200 x 100 image
// scaled to fit a 50 x 50 box gives 50 x 25.
QSize TCardImage::PictureSize() const
{
    if (!FResource.isEmpty())
        return FDrawSize;
    if (FImage.isNull())
        return {};
    QSizeF drawn = FImage.size();
    if (FScaleToFit)
        drawn.scale(QSizeF(size()), Qt::KeepAspectRatio);
    return drawn.toSize();
}

void TCardImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    if (!FResource.isEmpty()) {
        // The pixmap is rendered again after a move to a screen with another pixel ratio. A null
        // result is not remembered, so the picture is asked for again at the next paint.
        if (FCache.isNull() || !qFuzzyCompare(FCacheRatio, ratio)) {
            FCache = CardPicture(FResource, FDrawSize, ratio);
            FCacheRatio = ratio;
        }
        // A picture larger than the box gets a negative offset and is cropped equally on both
        // sides.
        const QPointF at((width() - FDrawSize.width()) / 2.0, (height() - FDrawSize.height()) / 2.0);
        painter.drawPixmap(at, FCache);
        return;
    }
    if (FImage.isNull())
        return;
    // The fit is worked out from the full image at each paint, so it follows a resized box without
    // any cached copy.
    QSizeF drawn = FImage.size();
    if (FScaleToFit)
        drawn.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(),
                        drawn.height());
    painter.drawImage(target, FImage);
}

// ---------------------------------------------------------------------------------------------
// TCardWindow

TCardWindow::TCardWindow(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("  Tavrel"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardColors::Window);
    pal.setColor(QPalette::WindowText, CardColors::Text);
    setPalette(pal);
    setFont(UiFont(-13));
    setSizeGripEnabled(false);
}

// QDialog sends both Esc and the closing of a visible dialog through reject(). Its own version
// would end with 0. With 2, Qt emits finished(2) but neither accepted() nor rejected(), so
// listeners have to use finished().
void TCardWindow::reject()
{
    // Closing the card by its close box answers Cancel, as Esc does.
    done(2);
}

namespace {

// Gives a widget without a clicked signal a click action. Returning true consumes the release, so
// the widget does not see it; other events pass through unchanged.
class TClickFilter : public QObject
{
public:
    TClickFilter(QObject *parent, std::function<void()> onClick) : QObject(parent), FClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            FClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FClick;
};

} // namespace

// Qt asks the most recently installed filter first, so a second call for the same widget makes the
// newer onClick run and the older one is not reached.
void OnWidgetClick(QWidget *widget, std::function<void()> onClick)
{
    widget->installEventFilter(new TClickFilter(widget, std::move(onClick)));
}
