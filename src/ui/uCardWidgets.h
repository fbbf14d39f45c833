#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "uPalette.h"

#include <functional>
#include <memory>

class QTextDocument;

// The painted controls that every card and code-built dialog is made of: a smooth label, a smooth
// panel (fill, gradient, border, rounding, an optional rich-text caption), a rounded button that
// can close its modal window, a picture box and the card window itself. All paint antialiased
// with qreal coordinates and cache what they draw at the device pixel ratio.

// Makes a label (or any widget) act on a click: onClick runs when the left button is released over
// it, and the release goes no further. The filter belongs to the widget.
void OnWidgetClick(QWidget *widget, std::function<void()> onClick);

// Caption locations: 0 top-left, 1 top-centre, 2 top-right, 3 centre-left, 4 centre-centre,
// 5 centre-right, 6 bottom-left, 7 bottom-centre, 8 bottom-right, 9 custom (top-left).
Qt::Alignment CaptionLocationAlignment(int location);

// A transparent label that draws its caption in one colour and font, single-line (elided) or
// word-wrapped, at one of the caption locations.
class TCardLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TCardLabel(QWidget *parent = nullptr);

    void SetCaption(const QString &caption);
    QString Caption() const { return FCaption; }
    void SetColor(const QColor &color);
    QColor Color() const { return FColor; }
    void SetCaptionFont(const QFont &font);
    void SetWordWrap(bool wrap);
    bool WordWrap() const { return FWordWrap; }
    void SetLocation(int location);
    int Location() const { return FLocation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FCaption;
    QColor FColor;
    bool FWordWrap = false;
    int FLocation = 0;
};

// A panel that paints a fill or a vertical gradient, an optional border with rounded corners and
// an optional rich-text caption (the cards' HTML subset) word-wrapped at the top or centred
// vertically at the left.
class TCardPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TCardPanel(QWidget *parent = nullptr);
    ~TCardPanel() override;

    void SetFill(const QColor &fill);                       // invalid = transparent
    void SetGradient(const QColor &top, const QColor &bottom);
    void SetBorder(const QColor &border, qreal width = 1.0); // invalid = none
    void SetRounding(qreal radius);
    // Rich caption; location 0 (top-left) or 3 (centre-left); font height in pixels.
    void SetHtml(const QString &html, int fontHeight, const QColor &color, int location = 0);
    QString Html() const { return FHtml; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FFill;
    QColor FGradientTop;
    QColor FGradientBottom;
    QColor FBorder;
    qreal FBorderWidth = 1.0;
    qreal FRounding = 0.0;
    QString FHtml;
    QColor FHtmlColor;
    int FHtmlLocation = 0;
    std::unique_ptr<QTextDocument> FDoc;
};

// The contrast ratio of two colours (1 to 21), by their relative luminance in sRGB.
double ContrastRatio(const QColor &a, const QColor &b);
// The colour of the focus ring on a button of this fill: white or the accent blue, whichever stands
// out more (white on the dark blue default button, the blue on a grey one).
QColor FocusRingColorOn(const QColor &fill);

// A rounded, painted push button in the house style. Acts on a click, Space, Return and Enter.
// While it has the keyboard focus it shows a solid ring two pixels wide, three pixels inside its
// edge, in FocusRingColorOn of the fill it is painted with.
// A button with a modal result other than 0 ends its modal window with that result when clicked,
// whatever else its click handling did (the window's result is set before the handlers return).
class TCardButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TCardButton(QWidget *parent = nullptr);

    void SetColors(const QColor &color, const QColor &caption);
    QColor Color() const { return FColor; }
    QColor CaptionColor() const { return FCaptionColor; }
    void SetDisabledColors(const QColor &color, const QColor &caption);
    QColor DisabledCaptionColor() const { return FDisabledCaption; }
    void SetRounding(qreal radius);
    void SetModalResult(int result) { FModalResult = result; }
    int ModalResult() const { return FModalResult; }
    // An extra gap at the left for a glyph that sits before the caption.
    void SetCaptionIndent(int pixels);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void EndModalWindow();

    QColor FColor;
    QColor FCaptionColor;
    QColor FDisabledColor;
    QColor FDisabledCaption;
    qreal FRounding = 8.0;
    int FModalResult = 0;
    int FIndent = 0;
    bool FHover = false;
};

// A picture box: shows an embedded picture (rendered sharp at the screen's pixel ratio) or an
// image, centred, scaled to fit when asked, on a transparent or filled background.
class TCardImage : public QWidget
{
    Q_OBJECT
public:
    explicit TCardImage(QWidget *parent = nullptr);

    // An embedded picture drawn at this size (centred in the box).
    void SetResource(const QString &name, QSize drawSize);
    // An image drawn at its size divided by the box's pixel ratio, scaled to fit when asked.
    void SetImage(const QImage &image, bool scaleToFit);
    QString ResourceName() const { return FResource; }   // for tests
    QSize DrawSize() const { return FDrawSize; }   // for tests
    bool HasPicture() const { return !FResource.isEmpty() || !FImage.isNull(); }
    // The size the picture is drawn at: its draw size, an image's own size in device-independent
    // pixels, or the box for an image scaled to fit it.
    QSize PictureSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FResource;
    QSize FDrawSize;
    QImage FImage;
    bool FScaleToFit = false;
    QPixmap FCache;
    qreal FCacheRatio = 0;
};

// The card window: white, a dialog that ends with result 2 (Cancel) when closed by its close box
// or rejected, and that carries the caption "  Tavrel".
class TCardWindow : public QDialog
{
    Q_OBJECT
public:
    explicit TCardWindow(QWidget *owner = nullptr);

    // The white body panel below the header (created by the card builders).
    QWidget *Body() const { return FBody; }
    void SetBody(QWidget *body) { FBody = body; }

public slots:
    void reject() override;

private:
    QWidget *FBody = nullptr;
};
