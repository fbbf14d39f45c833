/*
 * Draws a strip of four steps and animates it while one is in work or a finished one fades out.
 * SetActiveStep updates the shared state, rebuilds the base images and composes the first frame,
 * then starts the timer and the painter. From then on, timer ticks and paints compose further
 * frames into a shared buffer, and paintEvent copies that buffer to the widget. State and buffers
 * are used under StepsLock, a std::mutex that a thread must not lock twice, so the painter is
 * started and stopped with the lock released. One control at a time is registered for animation;
 * any other paints the plain strip.
 */
#include "uStepControl.h"

#include "uFonts.h"
#include "uFramePresenter.h"
#include "uStepsComposer.h"
#include "uStepsPainter.h"
#include "uStepsState.h"

#include "bridge/uMainThreadWait.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uRemoteSession.h"
#include "uPalette.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

// Tick interval while the window is hidden or minimised: slow, but enough to notice that it is
// back.
constexpr int kHiddenIntervalMs = 500;
constexpr qint64 kRemoteCheckMs = 2000;
constexpr qint64 kStatsEveryMs = 5000;
// A step that follows the previous change sooner than this does not fade, so quick jumps do not
// pile up transitions.
constexpr qint64 kFadeDueAfterMs = 150;
constexpr qint64 kLiveShowsAtOnceMs = 220;

// The one control that drives the shared state. It is set only in the constructor, so a control
// created while another is registered stays plain even after that one is gone.
TAdvSmoothStepControl *g_registered = nullptr;   // GUI thread

const char *const kActiveCaptions[] = {"SENDING STATEMENTS", "EXTRACTING TRANSACTIONS", "PREPARING DATA",
                                       "EXPORT TO QUICKBOOKS"};
// The number of names sets the number of steps. The capitals above and the cases of
// DefaultLiveText follow the same order.
const char *const kStepNames[] = {"Sending statements", "Extracting transactions", "Preparing data",
                                  "Export to QuickBooks"};

QString DefaultLiveText(int step)
{
    switch (step) {
    case 0:
        return QStringLiteral("Sending your statement");
    case 1:
        return QStringLiteral("Waiting for the Tavrel cloud");
    case 2:
        return QStringLiteral("Picking up your statement");
    case 3:
        return QStringLiteral("Getting ready to send");
    default:
        return QString();
    }
}

// Runs while the application object is being destroyed. The state is cleared first, so that the
// painter finds nothing to run and no widget. The lock is released before the stop, because a
// painter waiting for it could otherwise not finish.
void StopPainterAtExit()
{
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        StepsState().Running = false;
        StepsState().Wnd = nullptr;
    }
    StopStepsPainter();
}

void EnsureExitRoutine()
{
    static bool added = false;
    // Without an application object the flag stays false, so a later control tries again.
    if (added || !QCoreApplication::instance())
        return;
    added = true;
    qAddPostRoutine(StopPainterAtExit);
}

// Rounds outwards, so every device pixel touched by the logical rectangle is covered. At scale
// 1.25, x from 1 to 10 becomes floor(1.25) = 1 up to ceil(11 * 1.25) = 14, a width of 13. The + 1
// turns Qt's inclusive right and bottom into outer edges.
QRect ToDevice(const QRect &r, double s)
{
    const int l = int(std::floor(r.left() * s));
    const int t = int(std::floor(r.top() * s));
    return QRect(l, t, int(std::ceil((r.right() + 1) * s)) - l, int(std::ceil((r.bottom() + 1) * s)) - t);
}

// Samples is a ring and SampleN counts all the values ever written. With 4 slots and SampleN 6 the
// newest sits in slot 5 % 4 = 1, followed by 0, 3 and 2. The values are copied because nth_element
// reorders them; for an even number the upper of the two middle values is returned, and 0 when
// there are none.
quint32 MedianSample(const TStepsState &state)
{
    const int n = std::min(state.SampleN, int(state.Samples.size()));
    if (n == 0)
        return 0;
    std::vector<quint32> kept;
    for (int i = 0; i < n; ++i)
        kept.push_back(state.Samples[(state.SampleN - 1 - i) % int(state.Samples.size())]);
    std::nth_element(kept.begin(), kept.begin() + n / 2, kept.end());
    return kept[n / 2];
}

} // namespace

TAdvSmoothStepControl::TAdvSmoothStepControl(QWidget *parent)
    : QWidget(parent)
{
    // Tells Qt not to erase the background, so paintEvent has to cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Send steps"));
    for (const char *name : kStepNames) {
        TStepAction action;
        const QString caption = QString::fromLatin1(name);
        action.Active.Caption = action.Inactive.Caption = action.Processed.Caption = action.Disabled.Caption = caption;
        FStrip.Steps.append(action);
    }
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(StepsFrameInterval(false));
    FTimer->OnTimer = [this] { TimerTick(); };
    EnsureExitRoutine();
    if (!g_registered) {
        g_registered = this;
        std::lock_guard<std::mutex> guard(StepsLock());
        StepsState().Wnd = this;
        StepsState().FrameStale = true;
    }
}

TAdvSmoothStepControl::~TAdvSmoothStepControl()
{
    // Set first: paints, ticks and step changes that still arrive from here on do nothing or skip
    // the animation.
    FDestroying = true;
    FTimer->Stop();
    // The order matters: the state lets go of the widget, the painter stops, and only then are the
    // registration and the composer given up.
    if (IsRegistered()) {
        {
            std::lock_guard<std::mutex> guard(StepsLock());
            StepsState().Running = false;
            StepsState().Wnd = nullptr;
            StepsState().Showing = false;
        }
        StopStepsPainter();
        g_registered = nullptr;
    }
    TFramePresenter::Instance().Unregister(this);
    FComposer.reset();
}

bool TAdvSmoothStepControl::IsRegistered() const
{
    return g_registered == this;
}

QSize TAdvSmoothStepControl::DeviceSize() const
{
    const double s = devicePixelRatioF();
    // The one place where logical size becomes pixels; frames are built at this size and compared
    // with it, so a change of scale shows up as a change of size.
    return QSize(RoundEven(width() * s), RoundEven(height() * s));
}

void TAdvSmoothStepControl::DrawBadge(QPainter &painter, int step, const QRectF &rect)
{
    // With step 2 active, 0 and 1 are done and 3 is pending. An active step of -1 makes all of
    // them pending, and one equal to the number of steps makes all of them done.
    const int active = FStrip.ActiveStep;
    const TStepBadgeState state = step < active    ? TStepBadgeState::Done
                                  : step == active ? TStepBadgeState::Active
                                                   : TStepBadgeState::Pending;
    DrawStepBadge(painter, rect, state);
}

void TAdvSmoothStepControl::ApplyTavrelLook()
{
    setGeometry(15, 103, 978, 130);
    FStrip.FillFrom = PaletteRgb(TAVREL_HEX_WINDOW);
    FStrip.FillTo = 0xFFE6F3FF;
    FStrip.BorderColor = PaletteRgb(TAVREL_HEX_STEP_BORDER);
    const auto look = [](TStepAppearance &a, QRgb shape, QRgb caption, QRgb desc, QRgb from, QRgb to) {
        a.ShapeColor = shape;
        a.CaptionColor = caption;
        a.DescriptionColor = desc;
        a.FillFrom = from;
        a.FillTo = to;
    };
    look(FStrip.ActiveLook, PaletteRgb(TAVREL_HEX_BRAND), PaletteRgb(TAVREL_HEX_BRAND), PaletteRgb(TAVREL_HEX_CAPTION_TEXT), 0xFFDCEBFF, 0xFFBED9F5);
    look(FStrip.ProcessedLook, PaletteRgb(TAVREL_HEX_SUCCESS), PaletteRgb(TAVREL_HEX_CAPTION_TEXT), PaletteRgb(TAVREL_HEX_SECONDARY), 0xFFF2FAF2, 0xFFE2F2E2);
    look(FStrip.InactiveLook, 0xFFC0D2E2, 0xFF595959, PaletteRgb(TAVREL_HEX_SECONDARY), PaletteRgb(TAVREL_HEX_WINDOW), PaletteRgb(TAVREL_HEX_STEP_FILL));
    // The disabled look gets its fills here and its fonts in the loop below; its other colours are
    // left as they are.
    FStrip.DisabledLook.FillFrom = PaletteRgb(TAVREL_HEX_WINDOW);
    FStrip.DisabledLook.FillTo = PaletteRgb(TAVREL_HEX_STEP_FILL);
    // Copies of the strip keep this callback, and through it DrawBadge reads the active step of
    // FStrip, not that of the copy.
    FStrip.OnDrawShape = [this](QPainter &painter, int step, const QRectF &rect) { DrawBadge(painter, step, rect); };
    for (TStepAppearance *a : {&FStrip.ActiveLook, &FStrip.ProcessedLook, &FStrip.InactiveLook, &FStrip.DisabledLook}) {
        a->CaptionFont = UiFont(13, a == &FStrip.ActiveLook);
        a->DescriptionFont = UiFont(12, false);
    }
    FStrip.ProgressFrom = PaletteRgb(TAVREL_HEX_HEADER_TOP);
    FStrip.ProgressTo = PaletteRgb(TAVREL_HEX_BRAND);
    for (int i = 0; i < FStrip.Steps.size(); ++i) {
        TStepAction &step = FStrip.Steps[i];
        step.Active.DescriptionFont = UiFont(12, true);
        step.Inactive.DescriptionFont = step.Processed.DescriptionFont = step.Disabled.DescriptionFont = UiFont(12, false);
        // Steps beyond the four with fixed capitals keep their own caption without the trailing
        // dots.
        step.Active.Caption = i < 4 ? QString::fromLatin1(kActiveCaptions[i]) : DropTrailingDots(step.Active.Caption);
    }
    Invalidate();
}

void TAdvSmoothStepControl::Invalidate()
{
    // Nothing is rendered here; the next tick or paint sees the mark and rebuilds the base images.
    FBaseDirty = true;
    update();
}

namespace {

// The strip as the base images hold it: the working step's active texts and badge are the
// composer's; the step faded from (extraStep) loses its processed texts as well.
void RenderBase(QImage &image, const TStepStrip &source, int working, int extraStep, double scale)
{
    // Works on a copy, so that clearing the texts does not touch the control's own strip. The
    // composer draws these texts itself; left in the base they would appear twice. An index of -1
    // means no such step.
    TStepStrip strip = source;
    if (working >= 0 && working < strip.Steps.size()) {
        strip.Steps[working].Active.Caption.clear();
        strip.Steps[working].Active.Description.clear();
    }
    if (extraStep >= 0 && extraStep < strip.Steps.size()) {
        strip.Steps[extraStep].Processed.Caption.clear();
        strip.Steps[extraStep].Processed.Description.clear();
    }
    image.fill(Qt::white);
    PaintStepStrip(image, strip, scale, working);
}

} // namespace

// The caller must hold the steps lock, since this writes both the shared state and the shared
// images.
void RebuildStepsBase(const TStepStrip &strip, QSize deviceSize, double scale)
{
    TStepsState &state = StepsState();
    TStepsBuffers &buffers = StepsBuffers();
    state.W = deviceSize.width();
    state.H = deviceSize.height();
    state.Count = int(strip.Steps.size());
    state.Scale = scale;
    // With no working step the captions keep their previous values.
    if (state.Working >= 0 && state.Working < state.Count) {
        const TStepAction &step = strip.Steps[state.Working];
        state.Caption = DropTrailingDots(step.Active.Caption);
        state.CaptionAlt = DropTrailingDots(step.Inactive.Caption);
    }
    const QFont &capFont = strip.ActiveLook.CaptionFont;
    state.CapFace = capFont.family();
    state.CapBold = capFont.bold();
    state.CapColor = strip.ActiveLook.CaptionColor;
    // Rounded twice on purpose of a stable ratio: the size at scale 1 becomes whole first and is
    // then scaled. A size of 10.4 at scale 1.5 gives 10 and then 15, where a single rounding would
    // give 16.
    state.CapPt = RoundEven(RoundEven(ScaledStepPoints(capFont, 1)) * scale);
    const QFont &liveFont = strip.ActiveLook.DescriptionFont;
    state.LiveFace = liveFont.family();
    state.LivePt = RoundEven(RoundEven(ScaledStepPoints(liveFont, 1)) * scale);
    state.LiveColor = strip.ActiveLook.DescriptionColor;

    buffers.Base.SetSize(state.W, state.H);
    RenderBase(buffers.Base.Img, strip, state.Working, -1, scale);
    // Sized on every rebuild, but painted only during a fade, so its content is valid only while
    // Fading is set.
    buffers.FadeBase.SetSize(state.W, state.H);
    if (state.Fading)
        RenderBase(buffers.FadeBase.Img, strip, state.Working, state.FadeTile, scale);
    state.BaseOk = true;
    // A new generation number and FrameStale tell users of the base that anything derived from the
    // old images is out of date.
    ++state.BaseGen;
    ++state.Rebuilds;
    state.FrameStale = true;
}

// Under the steps lock.
void TAdvSmoothStepControl::RebuildStepsBase()
{
    ::RebuildStepsBase(FStrip, DeviceSize(), devicePixelRatioF());
    FBaseDirty = false;
}

void TAdvSmoothStepControl::SetActiveStep(int value)
{
    const int count = int(FStrip.Steps.size());
    // -1 stands for not started and the number of steps for all done, so with four steps a value
    // of 9 becomes 4.
    value = std::clamp(value, -1, count);
    const int old = FStrip.ActiveStep;
    if (value == old)
        return;
    // Without the registration, or while control or application is going away, the value is just
    // stored and the plain strip painted.
    const bool animates = IsRegistered() && !FDestroying && !QCoreApplication::closingDown();
    if (!animates) {
        FStrip.ActiveStep = value;
        Invalidate();
        return;
    }
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        TStepsState &state = StepsState();
        TStepsBuffers &buffers = StepsBuffers();
        const qint64 now = StepsNow();
        // A fade needs a running strip, a move forward from a real step, a composed frame to fade
        // from, and enough time since the last change. ChangedAt is read here and must be
        // overwritten afterwards.
        const bool fadeDue = state.Running && old >= 0 && old < count && value > old && state.BaseOk
                             && buffers.Frame.HasBitmap() && now - state.ChangedAt >= kFadeDueAfterMs;
        state.ChangedAt = now;
        if (fadeDue) {
            // Copied before ComposeStepsFrame below overwrites the frame, as this is the picture
            // to fade from.
            buffers.Snapshot.SetSize(buffers.Frame.W(), buffers.Frame.H());
            buffers.Snapshot.CopyFrom(buffers.Frame, buffers.Frame.Img.rect());
        }
        // Stored before the rebuild, which copies the strip and draws the badges from this value.
        FStrip.ActiveStep = value;
        const int working = value >= 0 && value < count ? value : -1;
        if (working != state.Working) {
            state.Working = working;
            state.StepAt = now;
            // A new step starts afresh: default text, no previous text, an empty bar, and -1 for
            // both counts, meaning that no count is known.
            state.Live = DefaultLiveText(working);
            state.LivePrev.clear();
            // Dated back, so that the first text counts as already faded in and shows at once.
            state.LiveAt = now - kLiveShowsAtOnceMs;
            state.Done = state.Total = -1;
            state.BarFrac = 0;
            state.BarAt = now;
        }
        // Also ends a fade still under way when the new change does not qualify for one.
        state.Fading = fadeDue;
        if (fadeDue) {
            state.FadeAt = now;
            state.FadeTile = old;
        }
        // Moving from step 3 to 4 leaves no working step, yet the strip keeps running until the
        // fade is over.
        state.Running = state.Working >= 0 || state.Fading;
        running = state.Running;
        if (running) {
            RebuildStepsBase();
            if (!FComposer)
                FComposer = std::make_unique<TComposer>();
            state.Remote = IsRemoteSession();
            FLastRemoteCheck = now;
            state.Showing = WindowShowing();
            QVector<QRect> dirty;
            ComposeStepsFrame(*FComposer, now, dirty);
            // The whole frame is presented rather than the dirty parts, because the base
            // underneath has just changed.
            if (state.Showing)
                PresentStepsFrame({buffers.Frame.Img.rect()});
            state.MainBeat = now;
            ++state.MainFrames;
        }
    }
    if (running) {
        // Called after the lock is released, since it takes the lock itself.
        StartAnimation();
        return;
    }
    FTimer->Stop();
    // Idle again: the next run must rebuild the base, and the repaint shows the plain strip at
    // once.
    FBaseDirty = true;
    repaint();
}

// Must be called without the steps lock. It is called again when the control is shown, so the
// timer gets the interval that suits the current session.
void TAdvSmoothStepControl::StartAnimation()
{
    if (FDestroying)
        return;
    bool remote = false;
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        remote = StepsState().Remote;
    }
    FTimer->SetInterval(StepsFrameInterval(remote));
    FTimer->Start();
    StartStepsPainter();
}

bool TAdvSmoothStepControl::WindowShowing() const
{
    // A minimised window can still report its widgets as visible, so both are tested.
    return isVisible() && !window()->isMinimized();
}

void TAdvSmoothStepControl::TimerTick()
{
    if (!IsRegistered() || FDestroying || QCoreApplication::closingDown()) {
        FTimer->Stop();
        return;
    }
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        TStepsState &state = StepsState();
        running = state.Running;
        if (running) {
            const qint64 now = StepsNow();
            // Written on hidden ticks too: it records that the GUI thread is alive, not that it
            // has drawn something.
            state.MainBeat = now;
            if (now - FLastRemoteCheck > kRemoteCheckMs) {
                state.Remote = IsRemoteSession();
                FLastRemoteCheck = now;
            }
            if (!StepsStatsPath().isEmpty() && now - state.StatsAt >= kStatsEveryMs) {
                state.StatsAt = now;
                WriteStatsLine();
            }
            state.Showing = WindowShowing();
            if (state.Showing) {
                // The size test catches a move to a screen with another scale, which does not have
                // to come with a resize event.
                if (FBaseDirty || !state.BaseOk || DeviceSize() != QSize(state.W, state.H))
                    RebuildStepsBase();
                if (!FComposer)
                    FComposer = std::make_unique<TComposer>();
                QVector<QRect> dirty;
                ComposeStepsFrame(*FComposer, now, dirty);
                PresentStepsFrame(dirty);
                ++state.MainFrames;
                FTimer->SetInterval(StepsFrameInterval(state.Remote));
            } else {
                FTimer->SetInterval(kHiddenIntervalMs);
            }
            // Read again because composing can end the run, for instance when the last fade is
            // over.
            running = state.Running;
        }
    }
    if (!running) {
        FTimer->Stop();
        // Running is now false, so the paint requested here draws the plain strip instead of the
        // last animated frame.
        FBaseDirty = true;
        update();
    }
}

void TAdvSmoothStepControl::paintEvent(QPaintEvent *event)
{
    if (FDestroying)
        return;
    QPainter painter(this);
    if (IsRegistered()) {
        // Held until the frame has been drawn, so that the painter cannot change the image during
        // the copy.
        std::lock_guard<std::mutex> guard(StepsLock());
        TStepsState &state = StepsState();
        if (state.Running) {
            ++state.Paints;
            // In the wait loop a paint only presents what the painter composed.
            if (!IsInWorkerWait()) {
                const qint64 now = StepsNow();
                const QSize size = DeviceSize();
                // Composes only if the base, the parts or the frame size no longer fit, or if the
                // last frame is older than one interval. Other paints reuse the frame, so a burst
                // of paint events does not multiply the work.
                const bool stale = FBaseDirty || !state.BaseOk || size != QSize(state.W, state.H) || !state.PartsOk
                                   || StepsBuffers().Frame.Img.size() != size
                                   || now - state.LastComposeAt > StepsFrameInterval(state.Remote);
                if (stale) {
                    if (FBaseDirty || !state.BaseOk || size != QSize(state.W, state.H))
                        RebuildStepsBase();
                    if (!FComposer)
                        FComposer = std::make_unique<TComposer>();
                    state.FrameStale = true;
                    QVector<QRect> dirty;
                    ComposeStepsFrame(*FComposer, now, dirty);
                    ++state.PaintsComposed;
                    ++state.MainFrames;
                }
                state.MainBeat = now;
            }
            const double s = devicePixelRatioF();
            const QImage &frame = StepsBuffers().Frame.Img;
            // Just the exposed part is copied. The source is in device pixels and the target in
            // logical units, so dividing by the same scale maps pixel to pixel; the intersection
            // keeps the source inside the frame.
            const QRect dev = ToDevice(event->rect(), s) & frame.rect();
            painter.drawImage(QRectF(dev.left() / s, dev.top() / s, dev.width() / s, dev.height() / s), frame, dev);
            return;
        }
    }
    // Idle, or not the animated control: the plain strip.
    const double s = devicePixelRatioF();
    // A control of size 0 still gets an image of one pixel, as a null image cannot be painted on.
    QImage strip(DeviceSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // 3780 dots per metre are about 96 per inch (3780 * 0.0254), which keeps point sizes on the
    // image independent of the screen.
    strip.setDotsPerMeterX(3780);
    strip.setDotsPerMeterY(3780);
    PaintStepStrip(strip, FStrip, s);
    // Set after painting: PaintStepStrip gets the scale as an argument and works in device pixels,
    // and setting the ratio earlier would apply the scale twice.
    strip.setDevicePixelRatio(s);
    painter.drawImage(QPointF(0, 0), strip);
}

void TAdvSmoothStepControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FBaseDirty = true;
}

void TAdvSmoothStepControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!IsRegistered())
        return;
    // Done on each show. The shared state is updated afterwards, and the animation resumes if a
    // run went on while the control was hidden.
    TFramePresenter::Instance().Register(this);
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        StepsState().Showing = WindowShowing();
        StepsState().FrameStale = true;
        running = StepsState().Running;
    }
    if (running)
        StartAnimation();
}

void TAdvSmoothStepControl::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!IsRegistered())
        return;
    std::lock_guard<std::mutex> guard(StepsLock());
    // The timer keeps running; its next tick finds the window hidden and slows down.
    StepsState().Showing = false;
}

void TAdvSmoothStepControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new parent can mean a new top-level window, so the presenter has to learn of it.
    if (event->type() == QEvent::ParentChange && IsRegistered() && isVisible())
        TFramePresenter::Instance().Register(this);
}

// Under the steps lock.
void TAdvSmoothStepControl::WriteStatsLine()
{
    const TStepsState &state = StepsState();
    // Format and arguments must stay in step, including the 64-bit %lld fields, as asprintf cannot
    // check them at run time.
    const QString line = QString::asprintf(
        "%s working=%d remote=%d mainframes=%d painterframes=%d paints=%d paintscomposed=%d rebuilds=%d "
        "composes=%d composeus=%lld presents=%d presentus=%lld median=%u\n",
        qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"))), state.Working,
        state.Remote ? 1 : 0, state.MainFrames, state.WorkerFrames, state.Paints, state.PaintsComposed, state.Rebuilds,
        state.Composes, state.TotalUs, state.Presents, state.PresentUs, MedianSample(state));
    QFile file(StepsStatsPath());
    // A statistics line that cannot be written is dropped; the next one is tried 5 s later.
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    file.write(line.toUtf8());
}

void SetStepsLive(const QString &text, int done, int total)
{
    std::lock_guard<std::mutex> guard(StepsLock());
    TStepsState &state = StepsState();
    // Repeating the same text leaves LiveAt alone, so frequent count updates do not restart the
    // change of text.
    if (text != state.Live) {
        state.LivePrev = state.Live;
        state.Live = text;
        state.LiveAt = StepsNow();
    }
    // A done above the total is cut back, so 7 of 5 is stored as 5 of 5.
    state.Done = std::min(done, total);
    state.Total = total;
}

void SetStepsLiveText(const QString &text)
{
    // Also clears the count: -1 for both is the "no count" value that SetActiveStep sets.
    SetStepsLive(text, -1, -1);
}

void AddStepsDone()
{
    std::lock_guard<std::mutex> guard(StepsLock());
    TStepsState &state = StepsState();
    // Without a known total there is nothing to count. Otherwise a done of -1 is first raised to
    // 0, so the first call gives 1, and counting stops at the total.
    if (state.Total <= 0)
        return;
    state.Done = std::max(state.Done, 0);
    if (state.Done < state.Total)
        ++state.Done;
}

void RestartStepsClock()
{
    std::lock_guard<std::mutex> guard(StepsLock());
    TStepsState &state = StepsState();
    state.StepAt = StepsNow();
    // Makes the next paint compose afresh even if the last frame is recent.
    state.PartsOk = false;
    state.FrameStale = true;
}

TStepsProbe StepsProbe()
{
    TStepsProbe probe;
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        const TStepsState &state = StepsState();
        probe.Running = state.Running;
        probe.Fading = state.Fading;
        probe.Working = state.Working;
        probe.FadeTile = state.FadeTile;
        probe.Done = state.Done;
        probe.Total = state.Total;
        probe.Live = state.Live;
        probe.LivePrev = state.LivePrev;
        probe.MainFrames = state.MainFrames;
        probe.WorkerFrames = state.WorkerFrames;
        probe.Paints = state.Paints;
        probe.Composes = state.Composes;
        probe.Rebuilds = state.Rebuilds;
        probe.Presents = state.Presents;
        probe.Remote = state.Remote;
        // A deep copy made under the lock, so later frames do not alter the picture in the probe.
        probe.Frame = StepsBuffers().Frame.Img.copy();
    }
    if (g_registered) {
        // Found as a child of the control, which works because the timer was created with the
        // control as its parent. It belongs to the GUI thread and needs no steps lock.
        const auto *timer = g_registered->findChild<TProgramTimer *>();
        probe.TimerOn = timer && timer->Enabled();
        probe.TimerInterval = timer ? timer->Interval() : 0;
    }
    return probe;
}

void StepsTimerTickForTests()
{
    if (g_registered)
        g_registered->TimerTick();
}

void ResetStepsForTests()
{
    // The painter stops before the state it reads is reset. With the registration cleared, the
    // next control constructed can take it.
    StopStepsPainter();
    g_registered = nullptr;
    ResetStepsStateForTests();
}
