/*
 * Composes and presents the frames of the animated send steps, on the GUI thread or on a painter
 * thread that steps in while the GUI thread is silent. ComposeStepsFrame updates the shared Frame
 * buffer and gathers the changed rectangles; PresentStepsFrame passes their union to the
 * presenter. PainterLoop sleeps for a frame interval, then takes the steps lock and calls
 * StepsPainterBeat, which runs the two in that order. StartStepsPainter and StopStepsPainter own
 * the thread under a separate lock.
 */
#include "uStepsPainter.h"

#include "uFramePresenter.h"
#include "uStepsComposer.h"
#include "uStepsState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtDebug>

#include <atomic>
#include <cmath>
#include <chrono>
#include <memory>

namespace {

constexpr qint64 kFadeMs = 300;
constexpr qint64 kFadeHalfMs = 150;
constexpr qint64 kTakeOverMs = 120;

// Cross-fades in two halves of 150 ms: from Snapshot to FadeBase with its overlay, then from that
// picture to Base with its overlay. At e = 75 the alpha is RoundEven(127.5) = 128. At e = 150 the
// second half starts with Scratch at alpha 255, so the halves meet without a jump.
void FadeFrame(TComposer &composer, qint64 now, TStepsState &state, TStepsBuffers &buffers, QVector<QRect> &dirty)
{
    const qint64 e = now - state.FadeAt;
    state.PartsOk = false;
    QVector<QRect> ignored;
    if (e < kFadeHalfMs) {
        buffers.Scratch.CopyFrom(buffers.FadeBase, buffers.Scratch.Img.rect());
        composer.Overlay(buffers.Scratch, now, ignored, false, false);
        buffers.Frame.CopyFrom(buffers.Snapshot, buffers.Frame.Img.rect());
        buffers.Frame.BlendFrom(buffers.Scratch, buffers.Frame.Img.rect(), RoundEven(double(e) / kFadeHalfMs * 255));
    } else {
        buffers.Frame.CopyFrom(buffers.Base, buffers.Frame.Img.rect());
        composer.Overlay(buffers.Frame, now, ignored, false, true);
        buffers.Scratch.CopyFrom(buffers.FadeBase, buffers.Scratch.Img.rect());
        composer.Overlay(buffers.Scratch, now, ignored, false, false);
        const double x = std::min(1.0, double(e - kFadeHalfMs) / kFadeHalfMs);
        buffers.Frame.BlendFrom(buffers.Scratch, buffers.Frame.Img.rect(), RoundEven((1 - x) * 255));
    }
    dirty = {buffers.Frame.Img.rect()};
}

struct TPainterThread
{
    std::thread Thread;
    std::mutex WakeLock;
    std::condition_variable Wake;
    bool Woken = false;     // under WakeLock; reset by the waiter it wakes
    bool Stop = false;      // under WakeLock
};

std::mutex g_painterLock;                  // guards g_painter (never taken under the steps lock's wait)
// PainterLoop keeps a raw pointer to this object, so it must live until the thread is joined;
// destroying a joinable std::thread terminates the process.
std::unique_ptr<TPainterThread> g_painter;
std::atomic<bool> g_manual{false};

void PainterLoop(TPainterThread *self)
{
    TComposer composer;
    for (;;) {
        qint64 waitMs = -1;
        {
            // Held just to read the interval and released before the wait, so the GUI thread can
            // draw while this one sleeps.
            std::lock_guard<std::mutex> guard(StepsLock());
            const TStepsState &state = StepsState();
            if (state.Running && state.Wnd)
                waitMs = StepsFrameInterval(state.Remote);
        }
        bool running = waitMs >= 0;
        {
            std::unique_lock<std::mutex> wake(self->WakeLock);
            if (running)
                self->Wake.wait_for(wake, std::chrono::milliseconds(waitMs), [self] { return self->Woken || self->Stop; });
            else
                self->Wake.wait(wake, [self] { return self->Woken || self->Stop; });
            self->Woken = false;
            if (self->Stop)
                return;
        }
        // A wake from the idle wait leads back to reading the state, not to a beat.
        if (!running)
            continue;
        std::lock_guard<std::mutex> guard(StepsLock());
        StepsPainterBeat(composer, StepsNow());
    }
}

} // namespace

void ComposeStepsFrame(TComposer &composer, qint64 now, QVector<QRect> &dirty)
{
    QElapsedTimer timer;
    timer.start();
    TStepsState &state = StepsState();
    TStepsBuffers &buffers = StepsBuffers();
    ++state.Composes;
    state.LastComposeAt = now;
    dirty.clear();
    // A new size gives a white image, so a change of W or H needs FrameStale with it, or the
    // partial branch below would draw over white.
    buffers.Frame.SetSize(state.W, state.H);
    buffers.Scratch.SetSize(state.W, state.H);
    const QRect whole = buffers.Frame.Img.rect();

    // The last fade frame holds blended pixels, so the end of a fade forces a rebuild from Base.
    // Without a working step the animation stops here too, after this one plain frame.
    if (state.Fading && now - state.FadeAt >= kFadeMs) {
        state.Fading = false;
        state.FrameStale = true;
        if (state.Working < 0)
            state.Running = false;
    }
    if (state.Fading) {
        FadeFrame(composer, now, state, buffers, dirty);
    } else if (state.Working < 0) {
        state.PartsOk = false;
        buffers.Frame.CopyFrom(buffers.Base, whole);
        dirty = {whole};
    } else if (state.FrameStale) {
        buffers.Frame.CopyFrom(buffers.Base, whole);
        state.FrameStale = false;
        state.PartsOk = false;
        composer.Overlay(buffers.Frame, now, dirty, false, true);
        dirty = {whole};
        // Set after Overlay, so that an exception there leaves it false.
        state.PartsOk = true;
    } else {
        composer.Overlay(buffers.Frame, now, dirty, true, true);
        state.PartsOk = true;
    }

    const qint64 us = timer.nsecsElapsed() / 1000;
    state.TotalUs += us;
    // A ring of the latest 256 times: sample 256 overwrites slot 0.
    state.Samples[state.SampleN % int(state.Samples.size())] = quint32(us);
    ++state.SampleN;
}

void PresentStepsFrame(const QVector<QRect> &dirty)
{
    TStepsState &state = StepsState();
    if (!state.Wnd || !StepsBuffers().Frame.HasBitmap() || dirty.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    QRect all;
    for (const QRect &r : dirty)
        all |= r;
    // The presenter works in the control's layout pixels; the frame is in device pixels.
    const double s = state.Scale > 0 ? state.Scale : 1.0;
    // Rounds outwards so that no changed device pixel is left out; right() and bottom() are
    // inclusive, hence the + 1. At scale 1.5, device columns 10 to 20 give left 6 and width 14 - 6
    // = 8, which covers device columns 9 to 20.
    const QRect logical(int(std::floor(all.left() / s)), int(std::floor(all.top() / s)),
                        int(std::ceil((all.right() + 1) / s)) - int(std::floor(all.left() / s)),
                        int(std::ceil((all.bottom() + 1) / s)) - int(std::floor(all.top() / s)));
    TFramePresenter::Instance().RequestPresent(state.Wnd, logical);
    ++state.Presents;
    state.PresentUs += timer.nsecsElapsed() / 1000;
}

bool StepsPainterBeat(TComposer &composer, qint64 now)
{
    TStepsState &state = StepsState();
    if (!state.Running || !state.Wnd || !state.BaseOk || QCoreApplication::closingDown())
        return false;
    // With a GUI beat at 1000, painter beats at 1050 and 1100 are refused and one at 1150 draws.
    if (now - state.MainBeat < kTakeOverMs || !state.Showing)
        return false;
    try {
        QVector<QRect> dirty;
        ComposeStepsFrame(composer, now, dirty);
        PresentStepsFrame(dirty);
        ++state.WorkerFrames;
        return true;
    } catch (const std::exception &e) {
        qWarning("send steps: a painter frame failed (%s); the next one is drawn whole", e.what());
        // The frame may be half drawn and its stale mark already cleared. Catching here also
        // matters because an exception leaving the thread function would terminate the process.
        state.FrameStale = true;
        return false;
    }
}

void StartStepsPainter()
{
    if (g_manual)
        return;
    std::lock_guard<std::mutex> guard(g_painterLock);
    if (!g_painter) {
        g_painter = std::make_unique<TPainterThread>();
        g_painter->Thread = std::thread(PainterLoop, g_painter.get());
    }
    {
        std::lock_guard<std::mutex> wake(g_painter->WakeLock);
        // Set under WakeLock so that the wake can't fall between the waiter's check and its sleep;
        // a thread that isn't waiting yet finds the flag later.
        g_painter->Woken = true;
    }
    g_painter->Wake.notify_one();
}

void StopStepsPainter()
{
    std::unique_ptr<TPainterThread> painter;
    {
        std::lock_guard<std::mutex> guard(g_painterLock);
        // Taking the object out first lets the join run without g_painterLock. The steps lock must
        // be free as well, because the loop may need it before it gets to check Stop.
        painter = std::move(g_painter);
    }
    if (!painter)
        return;
    {
        std::lock_guard<std::mutex> wake(painter->WakeLock);
        painter->Stop = true;
        painter->Woken = true;
    }
    painter->Wake.notify_all();
    if (painter->Thread.joinable())
        painter->Thread.join();
}

void SetStepsPainterManualForTests(bool manual)
{
    g_manual = manual;
}

bool StepsPainterRunning()
{
    std::lock_guard<std::mutex> guard(g_painterLock);
    return g_painter != nullptr;
}
