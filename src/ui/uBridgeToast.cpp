/*
 * Keeps one toast window that serves two kinds of notice, told apart by InfoMode. The
 * slow-connection notice stays until it is told to hide, and then leaves at once or after its
 * minimum time; the short notice sets its own end as it appears. Both go through PlaceAndShow, and
 * a delayed end goes through a repeating timer that compares the program clock with HideAt. All
 * state belongs to the GUI thread except an atomic flag that tells other threads whether the toast
 * shows. A separate repaint pass keeps the top-level windows drawn while the wait loop runs.
 */
#include "uBridgeToast.h"

#include "uFonts.h"

#include "bridge/uMainThreadWait.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "uPalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

#include <atomic>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitToastResources()
{
    Q_INIT_RESOURCE(uiart);
}

namespace {

constexpr int kToastWidth = 372;
constexpr int kToastHeight = 84;
constexpr qreal kToastCornerRadius = 7.0;   // a 14-pixel corner ellipse
constexpr int kScreenMargin = 16;
constexpr qint64 kMinVisibleMs = 1500;
constexpr qint64 kInfoVisibleMs = 3200;
constexpr int kHideCheckMs = 50;
constexpr int kMaxPaintsPerPass = 64;
constexpr qint64 kMaxPassMs = 100;

class TToastWindow;

// Toast state: GUI thread only, except Showing.
struct TToastState
{
    TToastWindow *Window = nullptr;   // built on first use, kept until the process ends
    QTimer *HideTimer = nullptr;
    QPixmap SlowNetPicture;
    QPixmap MascotPicture;
    QString Text;
    bool InfoMode = false;
    qint64 ShownAt = 0;
    qint64 HideAt = 0;   // when the hide timer takes the toast down
    int HideChecks = 0;  // the hide timer's looks at the clock
};

// Built on first use (a QPixmap may not exist before the application object) and kept until exit.
TToastState &Toast()
{
    static auto *state = new TToastState;
    return *state;
}

// Mirrors the window's visibility for other threads, which may not ask a QWidget. PlaceAndShow
// sets it and HideNow clears it, so the toast should be shown and hidden through these two.
std::atomic<bool> g_toastShowing{false};

// The toast's paint handler and hide timer handler.
struct TToastPaint
{
    static void Paint(QWidget *box);
    static void HideTick();
};

class TToastWindow : public QWidget
{
public:
    TToastWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(kToastWidth, kToastHeight);
        setAutoFillBackground(false);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, kToastWidth, kToastHeight), kToastCornerRadius, kToastCornerRadius);
        // The mask cuts the corners off the window itself; the outline drawn in Paint uses the
        // same radius.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        setAccessibleName(QStringLiteral("Tavrel"));
    }

protected:
    void paintEvent(QPaintEvent *) override { TToastPaint::Paint(this); }
};

QPixmap LoadPicture(const QString &resource)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Rendered in device pixels: at a ratio of 1.5 the picture is 78 pixels wide. The ratio is set
    // only after painting, so the drawing fills the whole pixmap and later counts as 52 pixels. An
    // invalid resource gives a null pixmap, which Paint leaves out.
    QPixmap picture(QSize(52, 52) * ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    picture.setDevicePixelRatio(ratio);
    return picture;
}

void EnsureWindow()
{
    if (Toast().Window)
        return;
    InitToastResources();
    Toast().SlowNetPicture = LoadPicture(QStringLiteral(":/tavrel/art/TVSLOWNET52.svg"));
    Toast().MascotPicture = LoadPicture(QStringLiteral(":/tavrel/art/TVMASCOT52.svg"));
    // Assigned last, because a non-null Window is the sign that the pictures have been loaded too.
    Toast().Window = new TToastWindow;
}

void EnsureHideTimer()
{
    if (Toast().HideTimer)
        return;
    // The window becomes the timer's parent, so EnsureWindow has to run first.
    Toast().HideTimer = new QTimer(Toast().Window);
    Toast().HideTimer->setInterval(kHideCheckMs);
    QObject::connect(Toast().HideTimer, &QTimer::timeout, &TToastPaint::HideTick);
}

void StopHideTimer()
{
    if (Toast().HideTimer)
        Toast().HideTimer->stop();
}

void StartHideTimer(qint64 hideAt)
{
    EnsureHideTimer();
    Toast().HideAt = hideAt;
    Toast().HideTimer->start();
}

void HideNow()
{
    StopHideTimer();
    if (Toast().Window)
        Toast().Window->hide();
    g_toastShowing.store(false);
}

void PlaceAndShow()
{
    TToastWindow *w = Toast().Window;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect's right() and bottom() are the last pixel inside, hence the + 1. On an available
        // area of 1920 by 1040 at the origin the toast lands at 1532, 940.
        w->move(area.right() + 1 - kScreenMargin - kToastWidth, area.bottom() + 1 - kScreenMargin - kToastHeight);
    }
    w->show();
    w->raise();
    g_toastShowing.store(true);
    w->update();
    // Paints at once instead of waiting for the event loop, which may not get a turn while the
    // caller waits for the network.
    w->repaint();
}

void TToastPaint::Paint(QWidget *box)
{
    QPainter p(box);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, box->width(), box->height());
    p.fillRect(all, Qt::white);
    p.setPen(QPen(QColor(0xC9, 0xC9, 0xC9), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen on whole pixels, so the antialiased frame
    // stays sharp.
    p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), kToastCornerRadius, kToastCornerRadius);

    p.fillRect(QRectF(1, 8, 5, box->height() - 16), CardColors::Brand);

    // If the mascot could not be loaded, the information toast falls back to the slow-connection
    // picture.
    const QPixmap &picture = Toast().InfoMode && !Toast().MascotPicture.isNull() ? Toast().MascotPicture
                                                                                  : Toast().SlowNetPicture;
    if (!picture.isNull()) {
        const QSizeF size = picture.deviceIndependentSize();
        p.drawPixmap(QPointF(18, (box->height() - size.height()) / 2), picture);
    }

    QFont title(UiFontFamily());
    title.setPixelSize(13);
    title.setBold(true);
    p.setFont(title);
    p.setPen(CardColors::Brand);
    p.drawText(QRectF(84, 12, box->width() - 100, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Tavrel"));

    QFont body(UiFontFamily());
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(CardColors::CaptionText);
    p.drawText(QRectF(QPointF(84, 32), QPointF(box->width() - 16, box->height() - 8)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Toast().Text);
}

void TToastPaint::HideTick()
{
    ++Toast().HideChecks;
    // The clock decides, not the number of ticks, so the toast comes down at the first check at or
    // after HideAt, normally within 50 ms.
    if (TClock::TickCount() < Toast().HideAt)
        return;
    StopHideTimer();
    if (Toast().Window && Toast().Window->isVisible())
        HideNow();
}

} // namespace

void ShowSlowNetworkToast(const QString &text)
{
    try {
        EnsureWindow();
        // Cancels an end still pending from an earlier hide or a short notice; otherwise the
        // refreshed toast would vanish at that old time.
        StopHideTimer();
        // A refresh keeps the first ShownAt, so repeated notices do not lengthen the minimum time.
        if (!Toast().Window->isVisible())
            Toast().ShownAt = TClock::TickCount();
        Toast().InfoMode = false;
        Toast().Text = text;
        PlaceAndShow();
    } catch (...) {
        // The toast never disturbs the call it reports on.
        LogSwallowed("uBridgeToast: ShowSlowNetworkToast");
    }
}

void HideSlowNetworkToast()
{
    try {
        if (!Toast().Window || !Toast().Window->isVisible())
            return;
        const qint64 visibleFor = TClock::TickCount() - Toast().ShownAt;
        if (visibleFor >= kMinVisibleMs) {
            HideNow();
            return;
        }
        // Shown at 10000 and asked to hide at 10600, the toast has been up for 600 ms, so HideAt
        // becomes 11500.
        StartHideTimer(Toast().ShownAt + kMinVisibleMs);
    } catch (...) {
        LogSwallowed("uBridgeToast: HideSlowNetworkToast");
    }
}

void ShowBridgeToast(const QString &text)
{
    try {
        EnsureWindow();
        EnsureHideTimer();
        StopHideTimer();
        Toast().Text = text;
        Toast().InfoMode = true;
        // Unlike the slow-connection toast, each call starts the time afresh, even when the toast
        // is already visible.
        Toast().ShownAt = TClock::TickCount();
        PlaceAndShow();
        StartHideTimer(Toast().ShownAt + kInfoVisibleMs);
    } catch (...) {
        LogSwallowed("uBridgeToast: ShowBridgeToast");
    }
}

bool BridgeToastShowing()
{
    return g_toastShowing.load();
}

QString BridgeToastText()
{
    return Toast().Text;
}

int BridgeToastHideChecks()
{
    return Toast().HideChecks;
}

QWidget *BridgeToastWindow()
{
    return Toast().Window;
}

void PumpTopLevelPaints()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        return;
    }
    QElapsedTimer pass;
    pass.start();
    // Painting a window may run code that deletes another one; the QPointers turn null then, and
    // the loop skips them.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows.append(w);
    int delivered = 0;
    for (const QPointer<QWidget> &w : windows) {
        // Both limits are checked between windows, so a single slow paint can still run past the
        // 100 ms. Hidden windows do not count towards the 64.
        if (delivered >= kMaxPaintsPerPass || pass.elapsed() >= kMaxPassMs)
            break;
        if (!w || !w->isVisible())
            continue;
        // Delivers only the posted repaint requests of this window. Input and timers stay queued,
        // so no user action starts in the middle of the wait.
        QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
        ++delivered;
    }
}

TWaitLoopHooks WaitLoopScreen()
{
    TWaitLoopHooks hooks;
    hooks.ShowSlowNetwork = &ShowSlowNetworkToast;
    hooks.HideSlowNetwork = &HideSlowNetworkToast;
    hooks.PumpPaints = &PumpTopLevelPaints;
    return hooks;
}
