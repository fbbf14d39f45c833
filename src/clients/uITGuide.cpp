/*
 * Shows the embedded guide on a scrolling page and saves the embedded PDF to a place the user
 * picks. The text is parsed once into blocks; each resize measures them again for the new width,
 * and painting copies the visible slice out of a cached image of the whole document. A resize of
 * the left pane places the header and the page, and the page's own resize then leads to Relayout.
 * The scroll bar and the wheel both end in ScrollTo, which keeps the bar's value and FScrollY
 * equal.
 */
#include "uITGuide.h"

#include "uAccountSettings.h"

#include "platform/uAtomicFile.h"
#include "ui/uCardVariants.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QWheelEvent>

#include <algorithm>

// The guide's resources live in the library's own resource file; registered once before the first read.
static void InitITGuideResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // the anonymous one. The static makes the registration run on the first call only.
    static const bool registered = [] {
        Q_INIT_RESOURCE(itguide);
        return true;
    }();
    (void)registered;
}

namespace {

constexpr int kHeaderH = 62;
constexpr int kButtonW = 150;

QByteArray ReadResource(const QString &path)
{
    InitITGuideResources();
    QFile file(path);
    // A resource that cannot be opened comes back empty, and the callers treat empty as missing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QLabel *HeaderLabel(QWidget *parent, const QString &text, int px, bool bold, const QColor &colour)
{
    auto *label = new QLabel(parent);
    QFont font = UiFont(px, bold);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    // The label's visible text may be cut later, so the whole text is kept in this property;
    // ElideInto starts from it each time and can bring the text back when the window grows.
    label->setProperty("fullText", text);
    label->setText(text);
    return label;
}

void ElideInto(QLabel *label, int width)
{
    const QString full = label->property("fullText").toString();
    label->setText(QFontMetrics(label->font()).elidedText(full, Qt::ElideRight, width));
    // The tooltip appears only when the text was really shortened.
    label->setToolTip(label->text() == full ? QString() : full);
}

} // namespace

QByteArray ITGuideText()
{
    return ReadResource(QStringLiteral(":/tavrel/itguide/ITGUIDE_TXT"));
}

QByteArray ITGuidePdf()
{
    return ReadResource(QStringLiteral(":/tavrel/itguide/ITGUIDE_PDF"));
}

bool WriteITGuidePdf(const QString &path)
{
    const QByteArray pdf = ITGuidePdf();
    // The check for empty comes first, so a missing resource reports failure without creating an
    // empty file.
    return !pdf.isEmpty() && AtomicWriteBytes(path, pdf);
}

// --- TITBox -------------------------------------------------------------------------------------

TITBox::TITBox(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);   // every pixel is painted: no erase, no flicker
    setFocusPolicy(Qt::WheelFocus);
}

void TITBox::paintEvent(QPaintEvent *)
{
    if (OnPaint)
        OnPaint();
}

void TITBox::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 for one notch of an ordinary wheel, positive when turned away from the user;
    // ITWheelStep relies on that unit.
    if (OnWheel)
        OnWheel(event->angleDelta().y());
    // Accepting the event keeps it from travelling on to the parent widgets.
    event->accept();
}

void TITBox::resizeEvent(QResizeEvent *)
{
    if (OnResize)
        OnResize();
}

void TITBox::enterEvent(QEnterEvent *)
{
    // Moving the mouse over the page gives it the focus, unless it already has it or cannot take
    // it.
    if (focusPolicy() != Qt::NoFocus && !hasFocus() && isEnabled() && isVisible())
        setFocus(Qt::MouseFocusReason);
}

// --- TITGuide -----------------------------------------------------------------------------------

TITGuide::TITGuide(QTabWidget *tabs, QObject *owner) : QObject(owner)
{
    FBlocks = ParseITGuideText(ITGuideText());
    // Created without a parent; addTab below hands it to the tab control, which owns it from then
    // on.
    FTab = new QWidget;
    FTab->setObjectName(QStringLiteral("ITTab"));
    auto *row = new QHBoxLayout(FTab);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FLeft = new QWidget(FTab);
    FLeft->setAutoFillBackground(true);
    QPalette white = FLeft->palette();
    white.setColor(QPalette::Window, Qt::white);
    FLeft->setPalette(white);
    FBar = new QScrollBar(Qt::Vertical, FTab);
    FBar->setObjectName(QStringLiteral("ITScroll"));
    row->addWidget(FLeft, 1);
    row->addWidget(FBar);

    FTop = new QWidget(FLeft);
    FTop->setObjectName(QStringLiteral("ITHeader"));
    auto *cap = HeaderLabel(FTop, QStringLiteral("For IT administrators"), 17, true, CardColors::Text);
    cap->setObjectName(QStringLiteral("ITTitle"));
    auto *sub = HeaderLabel(FTop, QStringLiteral("How to install and update Tavrel, on screen or as a PDF."), 13, false,
                            CardColors::Secondary);
    sub->setObjectName(QStringLiteral("ITSubtitle"));
    FSave = new QPushButton(QStringLiteral("Save as PDF"), FTop);
    FSave->setObjectName(QStringLiteral("ITSavePdf"));
    FSave->setFixedSize(kButtonW, 32);
    FSave->setCursor(Qt::PointingHandCursor);
    FSave->setStyleSheet(QStringLiteral("QPushButton { background: " TAVREL_HEX_BRAND "; color: white; font-weight: bold; "
                                        "border: none; border-radius: 6px; } QPushButton:hover { background: " TAVREL_HEX_BUTTON_HOVER "; }"));
    connect(FSave, &QPushButton::clicked, this, [this] { SaveClick(); });

    FBox = new TITBox(FLeft);
    FBox->setObjectName(QStringLiteral("ITPage"));
    // The three callbacks hold this, so the guide object has to live as long as the page can still
    // receive events.
    FBox->OnPaint = [this] { Paint(); };
    FBox->OnWheel = [this](int delta) { Wheel(delta); };
    FBox->OnResize = [this] { Relayout(); };
    connect(FBar, &QScrollBar::valueChanged, this, [this](int value) { ScrollTo(value); });
    tabs->addTab(FTab, QStringLiteral("IT administrators"));
    // From here on a resize of the left pane reaches PlaceHeader. The direct calls below set the
    // first positions without waiting for such an event.
    FLeft->installEventFilter(this);
    PlaceHeader();
    Relayout();
}

TITGuide::~TITGuide() = default;

bool TITGuide::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FLeft && event->type() == QEvent::Resize)
        PlaceHeader();
    return QObject::eventFilter(watched, event);
}

void TITGuide::PlaceHeader()
{
    const int w = FLeft->width();
    FTop->setGeometry(0, 0, w, kHeaderH);
    // Changing the page's size is what brings on its resize event, and with it Relayout; the
    // header must keep its fixed height for this sum to hold.
    FBox->setGeometry(0, kHeaderH, w, std::max(0, FLeft->height() - kHeaderH));
    // In a pane 800 px wide the button starts at 800 - 26 - 150 = 624 and the labels get 624 - 16
    // - 26 = 582. The button never moves left of 326, so in a narrow pane its right part is cut
    // off instead of covering the labels.
    const int buttonX = std::max(326, w - 26 - kButtonW);
    FSave->move(buttonX, (kHeaderH - 32) / 2);
    const int labelW = std::max(120, buttonX - 16 - 26);
    auto *cap = FTop->findChild<QLabel *>(QStringLiteral("ITTitle"));
    auto *sub = FTop->findChild<QLabel *>(QStringLiteral("ITSubtitle"));
    cap->setGeometry(26, 10, labelW, 24);
    sub->setGeometry(26, 34, labelW, 20);
    ElideInto(cap, labelW);
    ElideInto(sub, labelW);
}

void TITGuide::Relayout()
{
    const int w = FBox->width();
    const int pageH = FBox->height();
    // Widths this small occur before the tab has its real size; the previous measurements are then
    // kept.
    if (w < 200)
        return;
    // Without a painter this pass only measures. The height it returns sets the bar's range and
    // the size of the cached image.
    FDocH = LayoutITGuide(FBlocks, w, nullptr);
    // Setting the range or the value can emit valueChanged, which would run ScrollTo while
    // FScrollY still holds the old position.
    const QSignalBlocker quiet(FBar);
    if (FDocH > pageH) {
        FBar->setEnabled(true);
        FBar->setRange(0, std::max(0, FDocH - std::max(1, pageH)));
        FBar->setPageStep(std::max(1, pageH));
        FBar->setSingleStep(40);
    } else {
        FBar->setRange(0, 0);
        FBar->setEnabled(false);
        FScrollY = 0;
    }
    // A wider page makes the document shorter, so the old position may now lie past its end.
    FScrollY = ClampITScroll(FScrollY, FDocH, pageH);
    FBar->setValue(FScrollY);
    // The image depends on the width and not on the page's height, so a change of height alone
    // reuses it.
    if (w != FLastW)
        FCache = QImage();
    FLastW = w;
    FBox->update();
}

void TITGuide::ScrollTo(int position)
{
    const int clamped = ClampITScroll(position, FDocH, FBox->height());
    // Setting the bar emits valueChanged, which calls this method again with the bar already at
    // the target; that second call stores the position. One notch down from 0 asks for 60, moves
    // the bar to 60, and the nested call sets FScrollY to 60. Drags of the bar arrive with both
    // values equal and go straight on.
    if (clamped != FBar->value()) {
        FBar->setValue(clamped);
        return;
    }
    FScrollY = clamped;
    FBox->update();
}

void TITGuide::Wheel(int delta)
{
    // Relayout disables the bar when the document fits the page, so there is nothing to scroll.
    if (!FBar->isEnabled())
        return;
    ScrollTo(FScrollY + ITWheelStep(delta));
}

void TITGuide::Paint()
{
    const int w = FBox->width();
    const qreal ratio = FBox->devicePixelRatioF();
    // Comparing in device pixels also catches a move to a screen with another scale, where the
    // width in logical pixels stays the same.
    if (FCache.isNull() || FCache.width() != int(w * ratio)) {
        // The height is at least 1, because an image without height would be null and could not be
        // painted on.
        FCache = QImage(QSize(w, std::max(FDocH, 1)) * ratio, QImage::Format_RGB32);
        FCache.setDevicePixelRatio(ratio);
        FCache.fill(Qt::white);
        QPainter cache(&FCache);
        cache.setRenderHint(QPainter::TextAntialiasing);
        LayoutITGuide(FBlocks, w, &cache);
    }
    QPainter p(FBox);
    const int sliceH = std::min(FBox->height(), std::max(0, FDocH - FScrollY));
    // The source rectangle counts image pixels and the target logical ones. At a ratio of 2 and a
    // scroll position of 100, the slice starts at image row 200.
    p.drawImage(QRect(0, 0, w, sliceH), FCache, QRectF(0, FScrollY * ratio, w * ratio, sliceH * ratio));
    // The page is marked opaque and Qt clears nothing behind it, so the strip below the document's
    // end has to be filled here.
    if (sliceH < FBox->height())
        p.fillRect(QRect(0, sliceH, w, FBox->height() - sliceH), Qt::white);
}

void TITGuide::SaveClick()
{
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The test for empty is needed because QDir takes an empty path as the current directory,
    // which would pass as existing.
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    const QString path = AdminDialogs().SaveFile(FTab->window(), QStringLiteral("Save the guide for IT administrators"),
                                                 QStringLiteral("PDF document (*.pdf)"),
                                                 QDir(start).filePath(QStringLiteral("Tavrel IT Guide.pdf")));
    // An empty path means no file was chosen, and the click ends without a message.
    if (path.isEmpty())
        return;
    if (!WriteITGuidePdf(path)) {
        InformCard(QStringLiteral("The guide was not saved"), QStringLiteral("Nothing was written"),
                   QStringLiteral("Tavrel could not save the guide in %1.\r\n\r\nChoose another folder, for example "
                                  "Documents, and try again.")
                       .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())),
                   QStringLiteral("Got it"));
        return;
    }
    if (AskCardOwned(QStringLiteral("The guide is saved"), QStringLiteral("Tavrel for IT administrators"),
                     QStringLiteral("The guide for IT administrators is saved.\r\n\r\nOpen it now, or find it later in "
                                    "its folder."),
                     QStringLiteral("Open it"), QStringLiteral("Close"), QStringLiteral("TVDONE"),
                     QDir::toNativeSeparators(path), FTab->window(), QStringLiteral("it_guide_saved")))
        AdminDialogs().OpenFile(path);
}
