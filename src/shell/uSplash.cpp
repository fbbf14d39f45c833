/*
 * Shows one frameless window that serves as the start-up splash and later as the About box.
 * CreateSplash makes it, the first show styles it and starts its timer, and the timer's tick
 * refreshes the other windows and closes it. Painting reads the mode, the progress value and the
 * mascot from the object, so changing them takes effect with the next update. Closing only hides
 * the window; the object stays in fSplash until it is deleted.
 */
#include "uSplash.h"

#include "platform/uAppVersion.h"
#include "platform/uMainThread.h"
#include "ui/uCardPictures.h"
#include "ui/uFonts.h"
#include "uMain.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>

TfSplash *fSplash = nullptr;

namespace {

constexpr QColor kGlowBlue(0xB3, 0xD9, 0xFF);

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFirstInterval = 10000;
constexpr int kLaterInterval = 6000;

QColor White(int alpha)
{
    return QColor(255, 255, 255, alpha);
}

// Here y is the top of the text, not its baseline. The box is twice the font height, which leaves
// room below the letters, and runs from x 47 to the right edge.
void DrawLine(QPainter &p, int y, int height, const QColor &colour, const QString &text)
{
    p.setFont(UiFont(height));
    p.setPen(colour);
    p.drawText(QRect(47, y, kWidth - 47, height * 2), Qt::AlignLeft | Qt::AlignTop, text);
}

void GlowEllipse(QPainter &p, const QRectF &box, int centreAlpha)
{
    // A dark glow centred behind the wordmark, fading to nothing at the ellipse's edge.
    const QPointF centre(105, 165);
    // The glow turns transparent at the distance to the farthest corner divided by 1.6. For the
    // box (-160, -120, 640, 380) that corner is the top right one, about 471 away, so the radius
    // is about 294.
    const qreal radius = std::max({QLineF(centre, box.topLeft()).length(), QLineF(centre, box.topRight()).length(),
                                   QLineF(centre, box.bottomLeft()).length(),
                                   QLineF(centre, box.bottomRight()).length()}) /
                         1.6;
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, QColor(2, 12, 60, centreAlpha));
    glow.setColorAt(1, QColor(2, 12, 60, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(box);
}

} // namespace

TfSplash::TfSplash(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
    , Timer1(new TProgramTimer(this))
{
    setObjectName(QStringLiteral("TfSplash"));
    setWindowTitle(QStringLiteral("Tavrel"));
    Timer1->SetInterval(kFirstInterval);
    Timer1->OnTimer = [this] { Timer1Timer(); };
    setFixedSize(kWidth, kHeight);
    InitShellArt();
}

TfSplash::~TfSplash()
{
    // Clears the global however the splash is deleted, since the functions below test it for null.
    if (fSplash == this)
        fSplash = nullptr;
}

QString TfSplash::SplashVersionText()
{
    return AppFileVersion();
}

void TfSplash::SetProgress(int percent)
{
    // Out-of-range values are clamped, so 130 counts as 100. Only the bar's 8-pixel strip is
    // invalidated.
    FProgress = std::clamp(percent, 0, 100);
    update(QRect(0, kHeight - 8, kWidth, 8));
}

void TfSplash::StyleSplash()
{
    // Runs once, from the first show or from ShowAbout, so a later show neither moves the window
    // nor loads the pictures again.
    if (FStyled)
        return;
    FStyled = true;
    // Qt no longer clears the background with this attribute, so PaintBand has to cover the whole
    // window; its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));

    FMascot = CardPictureImage(QStringLiteral("TVSPLASHBOT"));
    if (FMascot.isNull())
        FMascot = CardPictureImage(QStringLiteral("TVMASCOT"));
    // A picture taller than 200 keeps its own size, 56 from the right edge and 22 from the bottom:
    // 240 x 260 lands at (344, 78). A smaller one is fitted into the fixed box.
    if (!FMascot.isNull() && FMascot.height() > 200)
        FMascotRect = QRect(kWidth - FMascot.width() - 56, kHeight - FMascot.height() - 22, FMascot.width(),
                            FMascot.height());
    else
        FMascotRect = QRect(354, 96, 270, 240);
    setAccessibleName(QStringLiteral("Tavrel"));
}

QStringList TfSplash::BandLines() const
{
    // Both modes must give exactly four lines, because PaintBand reads indexes 0 to 3 without
    // checking.
    QStringList lines{QStringLiteral("Part of the V.A.R.O. Vezid")};
    if (FAboutMode)
        lines << QStringLiteral("Bank statements in, clean") << QStringLiteral("QuickBooks entries out.");
    else
        lines << QStringLiteral("Starting up, connecting") << QStringLiteral("to your firm's data...");
    QString version = QStringLiteral("Version ") + SplashVersionText();
    if (FAboutMode)
        version += QStringLiteral("    ") + QChar(0x00B7) + QStringLiteral("    click anywhere to close");
    lines << version;
    return lines;
}

void TfSplash::PaintBand(QPainter &p)
{
    const int w = width();
    const int h = height();
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient band(0, 0, w, 0);
    band.setColorAt(0, CardColors::Brand);
    band.setColorAt(1, CardColors::HeaderTop);
    // Later steps paint over earlier ones: the band, the faint circles, the dark glows, then the
    // wordmark and text that need the dark ground.
    p.fillRect(rect(), band);

    p.setPen(Qt::NoPen);
    p.setBrush(White(12));
    p.drawEllipse(QRectF(w - 420, 40, 520, 520));
    p.setBrush(White(20));
    p.drawEllipse(QRectF(w - 230, -150, 330, 330));
    p.drawEllipse(QRectF(-130, h - 150, 270, 270));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(White(40), 2));
    p.drawEllipse(QRectF(70, -80, 190, 190));
    p.drawEllipse(QRectF(w - 560, h - 90, 150, 150));
    p.drawEllipse(QRectF(w - 120, h - 210, 230, 230));

    GlowEllipse(p, QRectF(-160, -120, 640, 380), 225);
    GlowEllipse(p, QRectF(-60, -50, 450, 270), 170);

    const QPixmap wordmark = CardPicture(QStringLiteral("TVWORDMARK"), QSize(262, 75), devicePixelRatioF());
    if (!wordmark.isNull())
        p.drawPixmap(QRect(40, 66, 262, 75), wordmark);

    const QStringList lines = BandLines();
    DrawLine(p, 152, 16, kGlowBlue, lines.at(0));
    DrawLine(p, 218, 14, CardColors::BannerSubtitle, lines.at(1));
    DrawLine(p, 238, 14, CardColors::BannerSubtitle, lines.at(2));
    DrawLine(p, 320, 12, QColor(0xAA, 0xCC, 0xE8), lines.at(3));

    if (!FMascot.isNull()) {
        // Fits the picture into its box without distortion and centres it: 200 x 150 in a box of
        // 270 x 240 becomes 270 x 202.
        const QSize size = FMascot.size().scaled(FMascotRect.size(), Qt::KeepAspectRatio);
        const QRect target(FMascotRect.center() - QPoint(size.width() / 2, size.height() / 2), size);
        const QPixmap mascot = CardPicture(QStringLiteral("TVMASCOT"), size, devicePixelRatioF());
        p.drawPixmap(target, mascot.isNull() ? QPixmap::fromImage(FMascot) : mascot);
    }

    if (FProgressVisible) {
        const QRect track(0, kHeight - 8, kWidth, 8);
        p.fillRect(track, QColor(0x00, 0x1E, 0x70));
        // Integer arithmetic rounds down: 33 percent of 640 gives 211 pixels. At 0 nothing is
        // filled.
        const int filled = track.width() * FProgress / 100;
        if (filled > 0) {
            QLinearGradient fill(0, 0, filled, 0);
            fill.setColorAt(0, Qt::white);
            fill.setColorAt(1, kGlowBlue);
            p.fillRect(QRect(track.left(), track.top(), filled, track.height()), fill);
        }
    }
}

void TfSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintBand(painter);
}

void TfSplash::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    StyleSplash();
    // Enabling a running timer does not restart it.
    if (!FAboutMode && !Timer1->Enabled())
        Timer1->SetEnabled(true);
}

void TfSplash::closeEvent(QCloseEvent *event)
{
    // A splash closed early must not get a tick afterwards; the next show starts the timer again.
    Timer1->SetEnabled(false);
    QWidget::closeEvent(event);
}

void TfSplash::Timer1Timer()
{
    RepaintDesktop();
    if (OnRefreshDock)
        OnRefreshDock();
    // Stopped before the interval changes, so the shorter time applies from the next show.
    Timer1->SetEnabled(false);
    Timer1->SetInterval(kLaterInterval);
    close();
}

void TfSplash::ShowAbout()
{
    // Set before show(), because showEvent starts the closing timer unless this flag is on.
    // Nothing here resets it.
    FAboutMode = true;
    StyleSplash();
    Timer1->SetEnabled(false);
    FProgressVisible = false;
    // Needed when the splash is already on screen, where show() alone would not repaint it with
    // the new lines.
    update();
    show();
    raise();
    activateWindow();
}

void TfSplash::mousePressEvent(QMouseEvent *event)
{
    if (FAboutMode)
        close();
    else
        QWidget::mousePressEvent(event);
}

void TfSplash::keyPressEvent(QKeyEvent *event)
{
    if (FAboutMode && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

TfSplash *CreateSplash()
{
    if (!fSplash)
        fSplash = new TfSplash();
    return fSplash;
}

void FreeSplash()
{
    delete fSplash;
    fSplash = nullptr;
}

void ShowSplashInFront()
{
    if (!fSplash)
        return;
    fSplash->show();
    fSplash->raise();
    // Other pending events are handled here too, so queued calls may run before this returns.
    QCoreApplication::processEvents();
}

void EnableSplashTimer()
{
    if (fSplash && !fSplash->Timer1->Enabled())
        fSplash->Timer1->SetEnabled(true);
}

void StopSplashAndHide()
{
    if (!fSplash)
        return;
    // Hiding sends no close event, so closeEvent would not stop the timer; left running, it would
    // still fire on the hidden splash.
    fSplash->Timer1->SetEnabled(false);
    fSplash->hide();
}

void RepaintDesktop()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            widget->update();
}
