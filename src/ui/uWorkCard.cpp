/*
 * Runs the progress card that shows while work is under way. Begin, Step and End calls nest by
 * depth, write texts and counts under g_lock and pass through RefreshWorkCard, which decides
 * whether the card may show and then creates and places its window. A second thread ticks: it
 * composes frames into an image, checks whether the GUI thread still answers its pings, and hands
 * work on widgets to the presenter. The window's paint event copies the finished image. Small
 * flags cross between the threads as atomics, and shutdown joins the thread before it deletes the
 * window.
 */
#include "uWorkCard.h"

#include "uCardHalo.h"
#include "uFramePresenter.h"
#include "uWindowTracker.h"
#include "uWorkCardPlace.h"

#include "bridge/uMainThreadWait.h"
#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QtDebug>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Deeper levels still count, but their modal level is not saved, so ending one leaves the recorded
// level as it is.
constexpr int kSavedLevels = 32;
// The card appears at a report made at least this long after the outermost Begin; no timer shows
// it, so work that stops reporting earlier stays without a card.
constexpr qint64 kShowAfterMs = 400;
constexpr qint64 kMinShownMs = 350;
constexpr qint64 kRepaintThrottleMs = 40;
constexpr qint64 kForeignHideMs = 1000;
constexpr qint64 kTickMs = 40;
constexpr qint64 kPingEveryMs = 150;
constexpr qint64 kResponsiveForMs = 400;
constexpr qint64 kOwnerSwitchMs = 100;
constexpr qint64 kSilentHideMs = 1500;
constexpr qint64 kHangMs = 90000;
constexpr qint64 kFollowGraceMs = 600;
constexpr int kPhaseStep = 10;
const QString kQuickBooksDesktop = QStringLiteral("QuickBooks Desktop");

// A tick stamp that must be set is never 0 (0 means "not set").
qint64 Stamp()
{
    const qint64 now = TClock::TickCount();
    return now == 0 ? 1 : now;
}

// ---- Shared state: every field under g_lock (re-entrant: measuring and rendering take it again).
struct TShared
{
    TWorkCardTexts Texts;
    QString Note;
    int Done = -1;
    int Total = -1;
    int Phase = 0;
    int CardW = WorkCardSize::MinWidth;
    int CardH = WorkCardSize::MinHeight;
    // The widest card of the work now open, 0 before the first measuring. It is the lower limit
    // for later widths, so that a shorter text does not make the card jump.
    int Sticky = 0;
    bool HangShown = false;
    qint64 LastReport = 0;
    // The foreground window at the last report; SilentHide compares it with the present one to see
    // that another window has come to the front since.
    quint64 FgAtReport = 0;
    QWidget *Host = nullptr;       // compared and handed to the GUI thread only, never used here
    QRect HostArea;
    QWidget *AreaWnd = nullptr;
    QRect AreaRect;
    // Set by PlaceWorkCard and cleared when a follow starts. A follow that finds it set again has
    // been overtaken by a newer placement and gives up its own choice.
    bool PlacedByMain = false;
    TWorkCardPainter Painter;
    QImage Frame;
    bool RepaintWanted = false;
    int Frames = 0;
};
std::recursive_mutex g_lock;
TShared g_shared;

// ---- GUI-thread state.
struct TMainState
{
    int Depth = 0;
    // Saved[d - 1] holds the modal level that was recorded before level d began; EndWorkCard puts
    // it back.
    std::array<int, kSavedLevels> Saved{};
    qint64 BeginTime = 0;
    qint64 ShownAt = 0;
    qint64 LastRepaintRequest = 0;
    qint64 ForeignSince = 0;
    int LongestStep = 0;
    // In screen coordinates. While it is not empty it takes the place of the host's client area.
    QRect ExplicitRect;
    bool CursorSaved = false;
    QPointer<QWidget> MainForm;
    qint64 FollowGraceAt = 0;
    bool TriedThread = false;
};
TMainState g_main;

// ---- Read across threads without the lock (a stale read only delays a decision by one tick).
std::atomic<int> g_depth{0};
// How many modal windows were already up when the current level began. Windows up to this count do
// not block the card.
std::atomic<int> g_recordedModal{0};
// A request to keep the card over the next modal window. The ModalBegin handler uses it up and
// sets g_oneModalAllowed instead, so one request covers one window.
std::atomic<bool> g_keepRequest{false};
std::atomic<bool> g_oneModalAllowed{false};
std::atomic<bool> g_shuttingDown{false};
std::atomic<bool> g_visible{false};
std::atomic<bool> g_topmost{true};
std::atomic<quint64> g_ownerWinId{0};
std::atomic<quint64> g_cardWinId{0};
std::atomic<int> g_echo{0};

// ---- Card-thread state (the tick runs on one thread at a time).
struct TTickState
{
    int PingCounter = 0;
    qint64 LastPing = 0;
    bool Responsive = false;
    qint64 ResponsiveSince = 0;
    qint64 BlockedSince = 0;
};
TTickState g_tick;

class TWorkCardWindow;
QPointer<TWorkCardWindow> g_window;   // GUI thread; the card thread only posts through the presenter
TCardHalo g_halo;
bool g_manualTicks = false;

// The liveness pump: a GUI-thread object that echoes the card thread's pings. Its events are not
// delivered while the GUI thread waits in the wait loop, so a wait counts as blocked.
class TLivenessPump : public QObject
{
public:
    static QEvent::Type PingType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    struct TPing : QEvent
    {
        explicit TPing(int counter) : QEvent(PingType()), Counter(counter) {}
        // The wait loop holds a ping back by a copy (see bridge/uMainThreadWait.h).
        TPing *clone() const override { return new TPing(*this); }
        int Counter;
    };

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == PingType())
            g_echo = static_cast<TPing *>(event)->Counter;
    }
};
std::mutex g_pumpLock;
TLivenessPump *g_pump = nullptr;   // under g_pumpLock

// The card thread.
std::mutex g_threadLock;
std::condition_variable g_threadWake;
bool g_threadStop = false;     // under g_threadLock
std::thread g_thread;

void HideCardNow();
void FollowWorkCardHost();

// The offscreen platform (tests) has no window shapes and no stacking order.
bool PlatformHasWindowShapes()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// ---- The card window: a frameless tool window on top that never takes focus; its paint only
// copies the frame the card thread composed.
class TWorkCardWindow : public QWidget
{
public:
    TWorkCardWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    {
        setObjectName(QStringLiteral("TavrelWorkCard"));
        setWindowTitle(QStringLiteral("Tavrel"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("Tavrel is working with QuickBooks"));
        setCursor(Qt::BusyCursor);
    }
    // The presenter was given a plain pointer to this window, so the window takes itself out
    // before it is gone.
    ~TWorkCardWindow() override { TFramePresenter::Instance().Unregister(this); }

    // The mask fits one size only and has to be set again whenever the size changes.
    void SetShape(QSize size)
    {
        if (!PlatformHasWindowShapes())
            return;
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, size.width() + 1, size.height() + 1), 12.5, 12.5);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The lock keeps the card thread from painting into Frame while it is copied. Until a
        // first frame exists, and during shutdown, the card is plain white.
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        if (g_shuttingDown || g_shared.Frame.isNull())
            painter.fillRect(rect(), Qt::white);
        else
            painter.drawImage(0, 0, g_shared.Frame);
    }
    void mousePressEvent(QMouseEvent *) override {}   // a click on the card does nothing
};

bool IsCardOrHalo(QWidget *w)
{
    return w && (w == g_window.data() || w == g_halo.Wnd.data());
}

// The card and its halo are top-level windows themselves, so a search for a host could otherwise
// come upon them.
bool IsExcludedHost(QWidget *w)
{
    return IsCardOrHalo(w) || w == g_main.MainForm.data();
}

// ---- Measuring.
TWorkCardFaceState FaceStateLocked()
{
    TWorkCardFaceState state;
    state.Texts = g_shared.Texts;
    state.Note = g_shared.HangShown ? WorkCardHangText() : g_shared.Note;
    state.Done = g_shared.Done;
    state.Total = g_shared.Total;
    state.Phase = g_shared.Phase;
    state.Width = g_shared.CardW;
    state.Height = g_shared.CardH;
    return state;
}

// GUI-thread form: the card never narrows while work is open.
void RemeasureWorkCard()
{
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    const QString note = g_shared.HangShown ? WorkCardHangText() : g_shared.Note;
    int width = MeasureWorkCard(g_shared.Texts, note);
    if (g_main.Depth > 0) {
        width = std::max(width, g_shared.Sticky);
        g_shared.Sticky = width;
    }
    const TCardLay lay = LayoutWorkCard(g_shared.Texts, note, width);
    g_shared.CardW = width;
    g_shared.CardH = lay.H;
}

// Card-thread form (after the hang hint changed): never below the current width.
void RemeasureOnCardThread()
{
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    const QString note = g_shared.HangShown ? WorkCardHangText() : g_shared.Note;
    const int width = std::max(MeasureWorkCard(g_shared.Texts, note), g_shared.CardW);
    g_shared.CardW = width;
    g_shared.CardH = LayoutWorkCard(g_shared.Texts, note, width).H;
    g_shared.Sticky = std::max(g_shared.Sticky, width);
}

QSize CardSize()
{
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return {g_shared.CardW, g_shared.CardH};
}

// ---- Composing (under the lock) and presenting.
void ComposeFrame()
{
    QWidget *window = nullptr;
    QSize size;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        g_shared.Painter.PaintFrame(FaceStateLocked(), g_shared.Frame);
        g_shared.RepaintWanted = false;
        ++g_shared.Frames;
        size = g_shared.Frame.size();
        window = g_window.data();
    }
    if (window)
        TFramePresenter::Instance().RequestPresent(window, QRect(QPoint(0, 0), size));
}

// Leaves the painting to the card thread. If that thread is busy and misses the wake,
// RepaintWanted stays set and its next tick composes the frame.
void RequestRepaint()
{
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        g_shared.RepaintWanted = true;
    }
    g_threadWake.notify_all();
}

// Asks for fn to run on the GUI thread at the card window's next present (card thread).
void OnGuiThread(std::function<void()> fn)
{
    if (QWidget *window = g_window.data())
        TFramePresenter::Instance().RequestAction(window, [fn = std::move(fn)] {
            try {
                fn();
            } catch (const std::exception &e) {
                qWarning("working card: %s", e.what());
            }
        });
}

// ---- Placement (GUI thread).
QRect AreaOnScreenFor(QWidget *host)
{
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!host || g_shared.AreaWnd != host || g_shared.AreaRect.height() <= 0)
        return {};
    return g_shared.AreaRect.translated(host->mapToGlobal(QPoint(0, 0)));
}

QWidget *FindCardHost(QSize card)
{
    const auto excluded = [](QWidget *w) { return IsExcludedHost(w); };
    int walked = 0;
    for (QWidget *w : TWindowTracker::Instance().WindowsByActivation()) {
        if (++walked > 3000)
            break;
        if (IsGoodCardHost(CardHostInfo(w, excluded), card))
            return w;
    }
    return nullptr;
}

// Goes from strict to lenient: the active window, then the most recently activated good host, then
// the active window again and at last the first fitting top-level window. The last two steps pass
// a card size of 0 x 0 to IsGoodCardHost, leave the size to FormFitsCard and rule out the main
// form. On null, PlaceWorkCard uses the primary screen.
QWidget *ChooseHost(QSize card)
{
    const auto excluded = [](QWidget *w) { return IsExcludedHost(w); };
    QWidget *active = QApplication::activeWindow();
    if (active && FormFitsCard(active, card) && IsGoodCardHost(CardHostInfo(active, excluded), card))
        return active;
    if (QWidget *found = FindCardHost(card))
        return found;
    if (active && active != g_main.MainForm && FormFitsCard(active, card)
        && IsGoodCardHost(CardHostInfo(active, excluded), QSize(0, 0)))
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != g_main.MainForm && FormFitsCard(w, card) && IsGoodCardHost(CardHostInfo(w, excluded), QSize(0, 0)))
            return w;
    return nullptr;
}

void SetCardGeometry(const QPoint &pos, QSize size)
{
    TWorkCardWindow *window = g_window.data();
    if (!window)
        return;
    // The old mask would cut a grown card off at its former outline.
    if (window->size() != size)
        window->SetShape(size);
    window->setGeometry(QRect(pos, size));
}

void PlaceWorkCard()
{
    TWorkCardWindow *window = g_window.data();
    if (!window)
        return;
    const QSize card = CardSize();
    QWidget *host = ChooseHost(card);
    QRect target = host ? ClientAreaOnScreen(host) : QGuiApplication::primaryScreen()->availableGeometry();
    if (!g_main.ExplicitRect.isEmpty())
        target = g_main.ExplicitRect;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        g_shared.Host = host;
        // Stored relative to the host: an explicit rectangle at x = 500 over a host whose client
        // area starts at x = 300 is kept at 200. An empty HostArea tells the other functions that
        // no explicit rectangle is in force.
        g_shared.HostArea = (host && !g_main.ExplicitRect.isEmpty())
                                ? g_main.ExplicitRect.translated(-host->mapToGlobal(QPoint(0, 0)))
                                : QRect();
        g_shared.PlacedByMain = true;
    }
    const QRect area = g_main.ExplicitRect.isEmpty() ? AreaOnScreenFor(host) : QRect();
    const QPoint pos = ClampToWorkArea(CentreCard(target, card, area), card, WorkAreaNear(target));
    SetCardGeometry(pos, card);
    // Puts the card back on top if the hang hint had taken it down. Changing a window flag hides
    // the window in Qt, so this comes before show().
    if (!g_topmost) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        g_topmost = true;
    }
    window->show();
    if (PlatformHasWindowShapes())
        window->raise();
    g_visible = true;
}

// After re-measuring: keep the centre (or follow the host's area), stay on the work area.
void ResizeWorkCardAround(QSize oldSize, bool topmost)
{
    TWorkCardWindow *window = g_window.data();
    if (!window || !window->isVisible())
        return;
    const QSize card = CardSize();
    if (topmost != g_topmost) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        g_topmost = topmost;
        window->show();
    }
    if (card == oldSize) {
        ComposeFrame();
        return;
    }
    const QRect old = window->geometry();
    // QRect::center() lies half a pixel low for an even size, and the + 1 makes up for it. A card
    // 300 wide at x = 100 has its centre at 249; if it grows to 340 it moves to 250 - 170 = 80.
    QPoint pos(old.center().x() + 1 - card.width() / 2, old.center().y() + 1 - card.height() / 2);
    QWidget *host = nullptr;
    QRect hostArea;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        host = g_shared.Host;
        hostArea = g_shared.HostArea;
    }
    // Without an explicit rectangle, an area registered for the host sets the top anew; the left
    // edge keeps to the old centre.
    if (hostArea.isEmpty()) {
        const QRect area = AreaOnScreenFor(host);
        if (area.height() > 0)
            pos.setY(CentreCard(area, card, area).y());
    }
    SetCardGeometry(ClampToWorkArea(pos, card, WorkAreaNear(old)), card);
    ComposeFrame();
}

void ResizeWorkCard()
{
    const QSize oldSize = g_window ? g_window->size() : QSize();
    RemeasureWorkCard();
    ResizeWorkCardAround(oldSize, g_topmost);
}

void HideCardNow()
{
    if (g_window && g_window->isVisible())
        g_window->hide();
    g_visible = false;
}

// Follows the host (GUI thread, asked for by every card tick while the card shows).
void FollowWorkCardHost()
{
    TWorkCardWindow *window = g_window.data();
    if (!window || !window->isVisible() || g_shuttingDown)
        return;
    QWidget *host = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        host = g_shared.Host;
        g_shared.PlacedByMain = false;
    }
    const auto excluded = [](QWidget *w) { return IsExcludedHost(w); };
    const QSize card = window->size();
    // The stored host may have been destroyed meanwhile, so its pointer is looked up among the
    // live windows before anything is called on it.
    const bool hostAlive = host && QApplication::topLevelWidgets().contains(host);
    if (hostAlive && IsGoodCardHost(CardHostInfo(host, excluded), card)) {
        g_main.FollowGraceAt = 0;
        return;
    }
    // A host that only briefly fails the test (hidden, moved off, resized) keeps the card for
    // 600 ms; a destroyed or minimised one is left at once.
    if (hostAlive && !host->isMinimized()) {
        // Zero means that no grace period is running. A host that first fails at 10000 ms keeps
        // the card until 10600 ms; passing the test in between sets this back to zero.
        if (!g_main.FollowGraceAt)
            g_main.FollowGraceAt = Stamp();
        if (TClock::TickCount() - g_main.FollowGraceAt < kFollowGraceMs)
            return;
    }
    QWidget *found = FindCardHost(card);
    g_main.FollowGraceAt = 0;
    if (!found)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        if (g_shared.PlacedByMain)
            return;
        g_shared.Host = found;
        g_shared.HostArea = QRect();
    }
    const QRect target = ClientAreaOnScreen(found);
    if (target.isEmpty())
        return;
    const QPoint pos = ClampToWorkArea(CentreCard(target, card, AreaOnScreenFor(found)), card, WorkAreaNear(target));
    if (pos != window->pos())
        window->move(pos);
}

// ---- The card thread's tick.
bool ModalBlocksCard(bool allowKeep)
{
    const int modal = TWindowTracker::Instance().ModalLevel();
    const int recorded = g_recordedModal.load();
    if (modal <= recorded)
        return false;
    const bool oneAllowed = g_oneModalAllowed.load() || (allowKeep && g_keepRequest.load());
    return !(oneAllowed && modal == recorded + 1);
}

// Has one ping under way at a time and sends the next once the last number has come back. If ping
// 4 goes out at 1000 ms and the echo is still 3 at 1150 ms, the GUI thread counts as blocked since
// 1150. The check that finds the echo clears this and starts ResponsiveSince.
void Ping(qint64 now)
{
    // Shutdown deletes the pump under the same lock, so it cannot vanish between the test and the
    // post.
    std::lock_guard<std::mutex> guard(g_pumpLock);
    if (!g_pump || now - g_tick.LastPing < kPingEveryMs)
        return;
    g_tick.LastPing = now;
    if (g_tick.PingCounter > 0 && g_echo.load() != g_tick.PingCounter) {
        g_tick.Responsive = false;
        if (!g_tick.BlockedSince)
            g_tick.BlockedSince = now;
        return;
    }
    if (g_tick.PingCounter > 0 && !g_tick.Responsive)
        g_tick.ResponsiveSince = now;
    g_tick.Responsive = true;
    g_tick.BlockedSince = 0;
    ++g_tick.PingCounter;
    QCoreApplication::postEvent(g_pump, new TLivenessPump::TPing(g_tick.PingCounter));
}

void CheckHangHint(qint64 now, qint64 lastReport)
{
    bool due = false;
    bool changed = false;
    QSize oldSize;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        // The hint needs all three: work with QuickBooks Desktop, 90 seconds without an echo and
        // 90 seconds without a report. As soon as one fails, due turns false and the same path
        // takes the hint away.
        due = g_shared.Texts.Where == kQuickBooksDesktop && g_tick.BlockedSince
              && now - g_tick.BlockedSince >= kHangMs && now - lastReport >= kHangMs;
        if (due != g_shared.HangShown) {
            // Taken before measuring, because ResizeWorkCardAround runs later on the GUI thread
            // and tells by this size whether the card has to be resized.
            oldSize = QSize(g_shared.CardW, g_shared.CardH);
            g_shared.HangShown = due;
            RemeasureOnCardThread();
            changed = true;
        }
    }
    if (changed) {
        // Not on top while the hint shows, so the user can bring the waiting QuickBooks window above.
        OnGuiThread([oldSize, due] { ResizeWorkCardAround(oldSize, !due); });
        ComposeFrame();
    }
}

// Hides when the GUI thread is free again: it waits in a dialog, or the work forgot to report.
bool SilentHide(qint64 now, qint64 lastReport, quint64 fgAtReport)
{
    // One echo between two steps is not enough: the GUI thread must have answered for 400 ms
    // without a gap.
    if (!g_tick.Responsive || now - g_tick.ResponsiveSince < kResponsiveForMs)
        return false;
    // From 100 ms after the last report, another window of the program or of QuickBooks in front
    // hides the card early, unless the owner window is in front now or was at the report.
    // Otherwise the card stays until 1500 ms have passed without a report.
    if (now - lastReport >= kOwnerSwitchMs) {
        const TForegroundWindow front = ForegroundWindow();
        if (front.Known && front.Window != fgAtReport && front.Window != g_cardWinId.load()
            && ForegroundIsOursOrQuickBooks()) {
            const quint64 owner = g_ownerWinId.load();
            const bool ownerInFront = owner && (owner == front.Window || owner == fgAtReport);
            if (!ownerInFront)
                return true;
        }
    }
    return now - lastReport >= kSilentHideMs;
}

void WorkCardTick()
{
    // The window itself hides later, on the GUI thread. Clearing g_visible at once ends this tick
    // below and keeps later ones from composing frames for it.
    if (g_depth.load() > 0 && g_visible && !g_shuttingDown && ModalBlocksCard(true)) {
        OnGuiThread(HideCardNow);
        g_visible = false;
    }
    if (g_visible && !g_shuttingDown)
        OnGuiThread(FollowWorkCardHost);
    if (g_shuttingDown || !g_visible) {
        // Time spent hidden must not count towards the 90 seconds of the hang hint.
        g_tick.BlockedSince = 0;
        return;
    }
    const qint64 now = Stamp();
    qint64 lastReport = 0;
    quint64 fgAtReport = 0;
    int total = 0;
    bool repaint = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        lastReport = g_shared.LastReport;
        fgAtReport = g_shared.FgAtReport;
        total = g_shared.Total;
        repaint = g_shared.RepaintWanted;
    }
    Ping(now);
    CheckHangHint(now, lastReport);
    if (SilentHide(now, lastReport, fgAtReport)) {
        OnGuiThread(HideCardNow);
        g_visible = false;
        return;
    }
    // Work without a known total moves by its phase and so needs a new frame at every tick. With a
    // total, a frame is composed here only on request.
    if (total <= 0) {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        g_shared.Phase += kPhaseStep;
        repaint = true;
    }
    if (repaint)
        ComposeFrame();
}

// Ticks every 40 ms; a repaint request from the GUI thread wakes it early to compose only.
void CardThreadLoop()
{
    using Clock = std::chrono::steady_clock;
    auto nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
    std::unique_lock<std::mutex> lock(g_threadLock);
    while (!g_threadStop) {
        // The wait gives g_threadLock up, and the loop releases it for the tick as well, so
        // StopCardThread can set the flag at either time. A wake before nextTick, a spurious one
        // included, just composes a frame.
        g_threadWake.wait_until(lock, nextTick);
        if (g_threadStop)
            break;
        lock.unlock();
        try {
            if (Clock::now() >= nextTick) {
                // Counted from now and not from the missed time, so a late tick is not followed by
                // a burst of them.
                nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
                WorkCardTick();
            } else if (g_visible) {
                ComposeFrame();
            }
        } catch (const std::exception &e) {
            qWarning("working card tick: %s", e.what());
        }
        lock.lock();
    }
}

// Setting the flag under the lock keeps the thread from missing it between its test and its wait.
// The join runs without the lock, which the thread needs to leave its wait. The flag is cleared at
// the end so that a later thread can run.
void StopCardThread()
{
    {
        std::lock_guard<std::mutex> guard(g_threadLock);
        g_threadStop = true;
    }
    g_threadWake.notify_all();
    if (g_thread.joinable())
        g_thread.join();
    std::lock_guard<std::mutex> guard(g_threadLock);
    g_threadStop = false;
}

// ---- Creation (GUI thread).
void EnsureWorkEvents()
{
    std::lock_guard<std::mutex> guard(g_pumpLock);
    if (g_pump)
        return;
    // The pump belongs to the thread that creates it, and pings are delivered there, so this has
    // to be the GUI thread. As the context of the connection below it also ends that connection
    // when it is deleted.
    g_pump = new TLivenessPump();
    QObject::connect(&TWindowTracker::Instance(), &TWindowTracker::ModalBegin, g_pump, [] {
        // A modal window starts: it hides the card unless the work asked to keep it over this one.
        if (g_keepRequest && g_main.Depth > 0) {
            g_oneModalAllowed = true;
            g_keepRequest = false;
            return;
        }
        HideCardNow();
    });
}

bool EnsureCardThread()
{
    if (g_window)
        return true;
    if (g_main.TriedThread)
        return false;   // no second attempt in this run
    // Set before the window is made, so an attempt that ends in an exception counts too.
    g_main.TriedThread = true;
    auto *window = new TWorkCardWindow();
    window->SetShape(CardSize());
    window->resize(CardSize());
    g_window = window;
    // Asking for the id creates the native window now; the card thread then compares the stored
    // number without touching the widget.
    g_cardWinId = quint64(window->winId());
    TFramePresenter::Instance().Register(window);
    FollowWithCardHalo(g_halo, window);
    // Qt runs the routine when the application object is destroyed, which ends the thread in time:
    // a std::thread still joinable at its own destruction would terminate the program. The flag
    // keeps the routine from being added twice when the window is made again.
    static bool postRoutine = false;
    if (!postRoutine) {
        qAddPostRoutine(ShutdownWorkCard);
        postRoutine = true;
    }
    if (!g_manualTicks)
        g_thread = std::thread(CardThreadLoop);
    return true;
}

// ---- Refresh after every report (GUI thread).
void RefreshWorkCard(bool forced)
{
    const qint64 now = Stamp();
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        // Stamped before the tests below, so a report counts for SilentHide and the hang hint even
        // when the card is not to show.
        g_shared.LastReport = now;
        g_shared.FgAtReport = ForegroundWindow().Window;
    }
    if (now - g_main.BeginTime < kShowAfterMs)
        return;
    if (ModalBlocksCard(false)) {
        HideCardNow();
        return;
    }
    if (ForegroundIsOursOrQuickBooks()) {
        g_main.ForeignSince = 0;
    } else {
        if (!g_main.ForeignSince)
            g_main.ForeignSince = now;
        // A visible card stays for 1000 ms after another program comes to the front, while a
        // hidden one is not brought up over it.
        if (now - g_main.ForeignSince >= kForeignHideMs || !g_visible) {
            HideCardNow();
            return;
        }
    }
    if (!EnsureCardThread())
        return;
    if (!g_window->isVisible()) {
        {
            std::lock_guard<std::recursive_mutex> guard(g_lock);
            // A card that comes up again starts without the hint. The measuring has to precede
            // PlaceWorkCard, which reads the size.
            if (g_shared.HangShown) {
                g_shared.HangShown = false;
                RemeasureWorkCard();
            }
        }
        PlaceWorkCard();
        g_main.ShownAt = now;
        forced = true;
    }
    // Reports less than 40 ms apart ask for no repaint of their own; their texts are already in
    // g_shared and appear with the next frame composed.
    if (forced || now - g_main.LastRepaintRequest >= kRepaintThrottleMs) {
        RequestRepaint();
        g_main.LastRepaintRequest = now;
    }
}

void SafeRefresh(bool forced)
{
    try {
        RefreshWorkCard(forced);
    } catch (const std::exception &e) {
        qWarning("working card refresh: %s", e.what());
    }
}

// Expects the depth to be 0 already: only then does the measuring below ignore the old width.
// Title, step and counts stay until the next outermost Begin replaces them. The cursor is restored
// only if Begin set one, because override cursors form a stack.
void ClearAfterLastEnd()
{
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        g_shared.Note.clear();
        g_shared.HangShown = false;
        g_shared.Texts.Client.clear();
        g_shared.Texts.Account.clear();
        g_shared.Texts.Where.clear();
        g_shared.Sticky = 0;
    }
    g_keepRequest = false;
    g_oneModalAllowed = false;
    g_main.LongestStep = 0;
    g_main.ExplicitRect = QRect();
    g_ownerWinId = 0;
    RemeasureWorkCard();
    if (g_main.CursorSaved) {
        QGuiApplication::restoreOverrideCursor();
        g_main.CursorSaved = false;
    }
}

// The last level ends: a card shown for less than 350 ms stays for the rest, its bar full.
void HoldShortCard()
{
    if (!g_window || !g_window->isVisible())
        return;
    // A card shown 120 ms ago waits another 350 - 120 = 230 ms. Its last frame is composed before
    // the wait, so that the full bar is what the user sees meanwhile.
    const qint64 shown = TClock::TickCount() - g_main.ShownAt;
    if (shown >= kMinShownMs)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        if (g_shared.Total > 0)
            g_shared.Done = g_shared.Total;
    }
    ComposeFrame();
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    options.BusyCursor = false;
    const qint64 rest = kMinShownMs - shown;
    WaitForWorker([rest] { TClock::SleepMs(rest); }, options);
}

// The caller holds g_lock, which ResizeWorkCard takes again. Measuring happens only for a step
// with more characters than the longest so far; after "Reading" (7), "Saving" (6) leaves the size
// alone.
void ChangeStepLocked(const QString &step)
{
    g_shared.Texts.Step = step;
    if (step.size() > g_main.LongestStep) {
        g_main.LongestStep = int(step.size());
        ResizeWorkCard();
    }
}

} // namespace

void BeginWorkCard(const TWorkCardTexts &texts)
{
    try {
        const int depth = ++g_main.Depth;
        g_depth = depth;
        // Saves the outer level's count before the next line overwrites it with the windows that
        // are up now.
        if (depth <= kSavedLevels)
            g_main.Saved[size_t(depth - 1)] = g_recordedModal.load();
        g_recordedModal = TWindowTracker::Instance().ModalLevel();
        g_keepRequest = false;
        g_oneModalAllowed = false;
        // The outermost call sets the texts, the clock and the cursor. A nested one with a step
        // replaces the step and resets the counts; with an empty step it leaves both as they are.
        if (depth == 1) {
            {
                std::lock_guard<std::recursive_mutex> guard(g_lock);
                g_shared.Texts = texts;
                g_shared.Done = -1;
                g_shared.Total = -1;
                g_shared.Phase = 0;
                g_shared.Sticky = 0;
            }
            g_main.LongestStep = int(texts.Step.size());
            RemeasureWorkCard();
            g_main.BeginTime = Stamp();
            g_main.LastRepaintRequest = 0;
            EnsureWorkEvents();
            if (!g_main.CursorSaved && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
                QGuiApplication::setOverrideCursor(Qt::BusyCursor);
                g_main.CursorSaved = true;
            }
        } else if (!texts.Step.isEmpty()) {
            std::lock_guard<std::recursive_mutex> guard(g_lock);
            g_shared.Done = -1;
            g_shared.Total = -1;
            ChangeStepLocked(texts.Step);
        }
        SafeRefresh(true);
    } catch (const std::exception &e) {
        qWarning("working card begin: %s", e.what());
    }
}

// An empty step keeps the current text. A report that changes nothing still refreshes: it renews
// the report time, which puts off SilentHide, and it can bring the card up once 400 ms have
// passed.
void StepWorkCard(const QString &step, int done, int total)
{
    if (g_main.Depth <= 0)
        return;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        if (!step.isEmpty() && step != g_shared.Texts.Step) {
            ChangeStepLocked(step);
            changed = true;
        }
        if (done != g_shared.Done || total != g_shared.Total) {
            g_shared.Done = done;
            g_shared.Total = total;
            changed = true;
        }
    }
    SafeRefresh(changed);
}

void SetWorkCardNote(const QString &note)
{
    if (g_main.Depth <= 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        // The same note again is not a report: it returns before the refresh and leaves the report
        // time alone.
        if (note == g_shared.Note)
            return;
        g_shared.Note = note;
    }
    ResizeWorkCard();
    SafeRefresh(true);
}

void SetWorkCardTitle(const QString &title)
{
    if (g_main.Depth <= 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        if (title == g_shared.Texts.Title)
            return;
        g_shared.Texts.Title = title;
    }
    ResizeWorkCard();
    SafeRefresh(true);
}

void EndWorkCard()
{
    if (g_main.Depth <= 0)
        return;
    try {
        const int depth = --g_main.Depth;
        g_depth = depth;
        // The depth is already lowered here: ending level 2 gives depth 1 and reads Saved[1], the
        // slot that level filled.
        if (depth < kSavedLevels)
            g_recordedModal = g_main.Saved[size_t(depth)];
        if (depth > 0) {
            // A modal window opened during the inner level may still be up and is above the outer
            // level's count, so the card gives way to it.
            if (TWindowTracker::Instance().ModalLevel() > g_recordedModal.load())
                HideCardNow();
            return;
        }
        // The order matters: the hold still needs the texts and the visible window, and clearing
        // first would empty the card before the user's eyes.
        HoldShortCard();
        HideCardNow();
        ClearAfterLastEnd();
    } catch (const std::exception &e) {
        qWarning("working card end: %s", e.what());
    }
}

// Moves the begin 401 ms back, just past the delay of 400 ms. The other tests of RefreshWorkCard,
// such as a modal window in the way, still apply.
void ShowWorkCardNow()
{
    if (g_main.Depth <= 0)
        return;
    g_main.BeginTime = TClock::TickCount() - (kShowAfterMs + 1);
    SafeRefresh(true);
}

void KeepWorkCardOverModal()
{
    if (g_main.Depth > 0)
        g_keepRequest = true;
}

// Takes the modal windows still up as the new recorded level, so they no longer block the card,
// and ends the allowance for one more.
void WorkCardModalDone()
{
    if (g_main.Depth <= 0)
        return;
    g_recordedModal = TWindowTracker::Instance().ModalLevel();
    g_oneModalAllowed = false;
}

void SetWorkCardOwner(QWidget *owner)
{
    if (g_main.Depth <= 0)
        return;
    // internalWinId does not create a native window; it gives 0 when there is none yet, which
    // SilentHide takes as no owner.
    g_ownerWinId = owner ? quint64(owner->internalWinId()) : 0;
}

// An empty rectangle returns the card to its host's client area. A visible card moves at once;
// otherwise the rectangle waits for the next placement.
void SetWorkCardRect(const QRect &rect)
{
    if (g_main.Depth <= 0)
        return;
    g_main.ExplicitRect = rect;
    if (g_window && g_window->isVisible())
        PlaceWorkCard();
}

// The area is stored even with no card up, for the next placement. A visible card moves only if
// the window is its host and no explicit rectangle is in force, and then only up or down.
void SetWorkCardArea(QWidget *window, const QRect &area)
{
    bool same = false;
    bool isHost = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        same = g_shared.AreaWnd == window && g_shared.AreaRect == area;
        g_shared.AreaWnd = window;
        g_shared.AreaRect = area;
        isHost = g_shared.Host == window && g_shared.HostArea.isEmpty();
    }
    if (same || !isHost || !g_window || !g_window->isVisible() || g_shuttingDown || !window)
        return;
    const QSize card = g_window->size();
    const QRect onScreen = area.translated(window->mapToGlobal(QPoint(0, 0)));
    const QRect work = WorkAreaNear(g_window->geometry());
    int top = CentreCard(onScreen, card, onScreen).y();
    // bottom() is the last row inside, hence the + 1: with rows 0 to 1039 and a card 200 high, the
    // top is at most 840. The inner max keeps the limits in order for a card taller than the work
    // area, which then starts at its top.
    top = std::clamp(top, work.top(), std::max(work.top(), work.bottom() + 1 - card.height()));
    if (top != g_window->y())
        g_window->move(g_window->x(), top);
}

void ClearWorkCardArea(QWidget *window)
{
    bool cleared = false;
    bool isHost = false;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        // Another window may have registered its area meanwhile; that one is left alone.
        if (g_shared.AreaWnd == window) {
            g_shared.AreaWnd = nullptr;
            g_shared.AreaRect = QRect();
            cleared = true;
        }
        isHost = g_shared.Host == window && g_shared.HostArea.isEmpty();
    }
    if (!cleared || !isHost || !window || !window->isVisible() || !g_window || !g_window->isVisible())
        return;
    const QSize card = g_window->size();
    const QRect client = ClientAreaOnScreen(window);
    const QRect work = WorkAreaNear(g_window->geometry());
    int top = CentreCard(client, card).y();
    top = std::clamp(top, work.top(), std::max(work.top(), work.bottom() + 1 - card.height()));
    if (top != g_window->y())
        g_window->move(g_window->x(), top);
}

bool WorkCardOpen()
{
    return g_main.Depth > 0;
}

QImage RenderWorkCard(const TWorkCardTexts &texts, int done, int total, int phase)
{
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    const TWorkCardFaceState state = WorkCardFaceFor(texts, QString(), done, total, phase);
    TWorkCardPainter painter;   // the card's own face cache stays as it is
    QImage image;
    painter.PaintFrame(state, image);
    return image;
}

void SetWorkCardMainForm(QWidget *form)
{
    g_main.MainForm = form;
}

// The flag goes up first, so that ticks stop doing work. The thread is joined before the pump and
// the window are deleted, because a tick uses both.
void ShutdownWorkCard()
{
    g_shuttingDown = true;
    StopCardThread();
    {
        std::lock_guard<std::mutex> guard(g_pumpLock);
        delete g_pump;
        g_pump = nullptr;
    }
    DestroyCardHalo(g_halo);
    delete g_window.data();
    g_window = nullptr;
    g_visible = false;
}

TWorkCardProbe WorkCardProbe()
{
    TWorkCardProbe probe;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    probe.Visible = g_window && g_window->isVisible();
    probe.HangHint = g_shared.HangShown;
    probe.Topmost = g_topmost;
    probe.Geometry = g_window ? g_window->geometry() : QRect();
    probe.Size = QSize(g_shared.CardW, g_shared.CardH);
    probe.Note = g_shared.HangShown ? WorkCardHangText() : g_shared.Note;
    probe.Title = g_shared.Texts.Title;
    probe.Step = g_shared.Texts.Step;
    probe.Where = g_shared.Texts.Where;
    probe.Done = g_shared.Done;
    probe.Total = g_shared.Total;
    probe.Phase = g_shared.Phase;
    probe.Frames = g_shared.Frames;
    probe.Presents = g_window ? TFramePresenter::Instance().Presents(g_window.data()) : 0;
    probe.Depth = g_main.Depth;
    probe.Host = g_shared.Host;
    probe.Window = g_window.data();
    probe.CursorSaved = g_main.CursorSaved;
    return probe;
}

// Has effect only before the window is made, since EnsureCardThread reads it when it would start
// the thread.
void SetWorkCardManualTicksForTests(bool manual)
{
    g_manualTicks = manual;
}

void WorkCardTickForTests()
{
    WorkCardTick();
}

// Ends the open levels first, while g_main still knows whether a cursor has to be restored. The
// fresh TMainState then also permits a new attempt to create the window; the main form is carried
// over.
void ResetWorkCardForTests()
{
    while (g_main.Depth > 0) {
        --g_main.Depth;
        if (g_main.Depth == 0)
            ClearAfterLastEnd();
    }
    g_depth = 0;
    ShutdownWorkCard();
    g_shuttingDown = false;
    const QPointer<QWidget> mainForm = g_main.MainForm;
    g_main = TMainState();
    g_main.MainForm = mainForm;
    g_tick = TTickState();
    g_echo = 0;
    g_recordedModal = 0;
    g_topmost = true;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_shared.Texts = TWorkCardTexts();
    g_shared.Note.clear();
    g_shared.Done = g_shared.Total = -1;
    g_shared.Phase = 0;
    g_shared.Host = nullptr;
    g_shared.HostArea = QRect();
    g_shared.AreaWnd = nullptr;
    g_shared.AreaRect = QRect();
    g_shared.Frame = QImage();
    g_shared.Frames = 0;
    g_shared.LastReport = 0;
    g_shared.CardW = WorkCardSize::MinWidth;
    g_shared.CardH = WorkCardSize::MinHeight;
}
