/*
 * Builds the shared look of a family of dialogs out of a few factory functions and two painted
 * widgets. A dialog takes its white background and font from one common helper, reached either
 * with a painted header band or with fixed window flags, and is then filled with labels, links,
 * buttons and pictures parented to the widget the caller passes. The header keeps its texts and
 * repaints when they change, while the paint box keeps only callbacks and leaves drawing and mouse
 * handling to its owner. Pictures depend on resources that are registered on first need.
 */
#include "uSmartKit.h"

#include "ui/uCardKit.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

// The Smart pictures live in this library's resources; a static library's need registering once.
static void InitSmartArtOnce()
{
    // The linker can drop a static library's resource object because nothing refers to it; this
    // reference keeps it in and registers its contents.
    Q_INIT_RESOURCE(smartart);
}

void InitSmartArt()
{
    // The initialiser of a function-local static runs on the first call only, so later calls cost
    // almost nothing.
    static const bool once = [] {
        InitSmartArtOnce();
        return true;
    }();
    (void)once;
}

TSmartHeader::TSmartHeader(QWidget *parent, const QString &clientName) : QWidget(parent), FClient(clientName)
{
    setFixedHeight(kSmartHeaderHeight);
    setAccessibleName(QStringLiteral("header"));
}

void TSmartHeader::SetTexts(const QString &title, const QString &subtitle)
{
    FTitle = title;
    FSub = subtitle;
    setAccessibleDescription(title + QLatin1Char(' ') + subtitle);
    update();
}

void TSmartHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), SmartColors::Accent);
    // Right limit of the title and subtitle. At width 800 it starts as 780; a client name 150 wide
    // lowers it to 800 - 20 - 150 - 24 = 606, leaving a 24-pixel gap before the name at 630.
    int right = width() - 20;
    if (!FClient.isEmpty()) {
        p.setFont(UiFont(10, true));
        p.setPen(QColor(0xC8, 0xD6, 0xF5));
        p.drawText(QRect(width() / 2, 12, right - width() / 2, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("CLIENT"));
        p.setFont(UiFont(15, true));
        p.setPen(Qt::white);
        const QString name = p.fontMetrics().elidedText(FClient, Qt::ElideRight, width() / 3);
        p.drawText(QRect(width() / 2, 28, right - width() / 2, 22), Qt::AlignRight | Qt::AlignVCenter, name);
        // Measures the elided name, so it has to run while the 15-pixel bold font is still set on
        // the painter.
        right = width() - 20 - p.fontMetrics().horizontalAdvance(name) - 24;
    }
    p.setFont(UiFont(19, true));
    p.setPen(Qt::white);
    p.drawText(QRect(20, 9, right - 20, 26), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FTitle, Qt::ElideRight, right - 20));
    p.setFont(UiFont(13));
    p.setPen(CardColors::Subtitle);
    p.drawText(QRect(20, 35, right - 20, 20), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FSub, Qt::ElideRight, right - 20));
}

// The caption, the 13-pixel UI font and a white background: what every Smart dialog starts from.
static void PaintDialogWhite(QDialog *dialog, const QString &caption)
{
    dialog->setWindowTitle(caption);
    dialog->setFont(UiFont(13));
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
}

TSmartHeader *SetUpSmartDialog(QDialog *dialog, const QString &caption, int width, const QString &title,
                               const QString &subtitle, const QString &clientName)
{
    PaintDialogWhite(dialog, caption);
    auto *header = new TSmartHeader(dialog, clientName);
    header->SetTexts(title, subtitle);
    // No layout is involved: the band gets the caller's width, not the dialog's current one, and
    // doesn't follow a later resize by itself.
    header->setGeometry(0, 0, width, kSmartHeaderHeight);
    return header;
}

QLabel *SmartLabel(QWidget *parent, const QString &text, int height, bool bold, const QColor &color, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setFont(UiFont(height, bold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setWordWrap(wrap);
    // Characters such as < or & in a text are shown as they are, never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // A wrapped label's height depends on its width, so the caller has to size it.
    if (!wrap)
        label->adjustSize();
    return label;
}

QLabel *SmartLink(QWidget *parent, const QString &text, std::function<void()> onClick, bool grey)
{
    QLabel *link = SmartLabel(parent, text, 13, false, grey ? SmartColors::Secondary : SmartColors::Link);
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
    // SmartLabel sized the label before the underline was set, so it is measured again with the
    // final font.
    link->adjustSize();
    SetHandCursor(link);
    link->setAccessibleName(text);
    OnWidgetClick(link, std::move(onClick));
    return link;
}

TCardButton *SmartButton(QWidget *parent, const QString &caption, bool accent, std::function<void()> onClick)
{
    auto *button = new TCardButton(parent);
    // A caption 60 pixels wide gives 96 and is raised to 110; one of 120 gives 156.
    const int width = std::max(110, QFontMetrics(UiFont(14, true)).horizontalAdvance(caption) + 36);
    SetupCardButton(button, parent, 0, 0, width, 36, caption, accent ? SmartColors::Accent : CardColors::SecondaryButton,
                    accent ? Qt::white : SmartColors::Text, std::move(onClick));
    button->setAccessibleName(caption);
    return button;
}

TCardImage *SmartPicture(QWidget *parent, const QString &name, int size)
{
    // The resources must be registered before SetResource looks the picture up.
    InitSmartArt();
    auto *image = new TCardImage(parent);
    image->resize(size, size);
    image->SetResource(name, QSize(size, size));
    return image;
}

void PopupOverActiveForm(QDialog *form)
{
    InitSmartArt();
    QWidget *active = QApplication::activeWindow();
    if (active && active != form && active->isVisible() && form->parentWidget() != active) {
        // Changing the parent would otherwise reset the window flags, so they are saved and passed
        // back. setParent also hides the form and hands its ownership to the active window, so the
        // form has to be shown afterwards.
        const Qt::WindowFlags flags = form->windowFlags();
        form->setParent(active, flags | Qt::Dialog);
    }
    ParentToTopForm(form);
}

TSmartPaintBox::TSmartPaintBox(QWidget *parent, std::function<void(QPainter &, const QRect &)> paint)
    : QWidget(parent), OnPaint(std::move(paint))
{
    // Without tracking, Qt sends move events only while a button is held, and OnMove would miss
    // plain hovering.
    setMouseTracking(true);
}

void TSmartPaintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (OnPaint)
        OnPaint(p, rect());
}

void TSmartPaintBox::mousePressEvent(QMouseEvent *event)
{
    if (OnPress)
        OnPress(event);
}

void TSmartPaintBox::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMove)
        OnMove(event);
}

void TSmartPaintBox::leaveEvent(QEvent *)
{
    if (OnLeave)
        OnLeave();
}

void PrepareSmartDialog(QDialog *dialog, const QString &caption)
{
    PaintDialogWhite(dialog, caption);
    // Replaces the whole set of flags and hides a visible dialog, so call this before showing it.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}
