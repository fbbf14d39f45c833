#pragma once

// The fixture of the send-steps tests: a window with the registered control in the program's look,
// the test clock, and the painter driven by hand (one beat every 50 ms while "blocked").
#include "ui/uStepControl.h"
#include "ui/uStepsComposer.h"
#include "ui/uStepsPainter.h"
#include "ui/uStepsState.h"

#include "platform/uClock.h"
#include "platform/uLocale.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class StepControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("XRDP_SESSION");
        qunsetenv("SSH_CONNECTION");
        ResetStepsForTests();
        SetStepsPainterManualForTests(true);
        TLocaleService::PinForTests(TLocaleFormats::US());
        FHost = std::make_unique<QWidget>();
        FHost->resize(1008, 250);
        FControl = new TAdvSmoothStepControl(FHost.get());
        FControl->ApplyTavrelLook();
        FHost->show();
    }
    void TearDown() override
    {
        FHost.reset();
        SetStepsPainterManualForTests(false);
        ResetStepsForTests();
        qunsetenv("XRDP_SESSION");
        qunsetenv("TAVREL_STEPS_STATS");
    }

    TTestClock &Clock() { return FClockScope.Clock(); }

    // One beat of the painter at the current tick, with the test's own composer.
    bool PainterBeat()
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        return StepsPainterBeat(FComposer, StepsNow());
    }
    // The GUI thread goes silent for ms: only the painter draws, every 50 ms.
    int BlockFor(qint64 ms)
    {
        int frames = 0;
        for (qint64 t = 0; t < ms; t += 50) {
            Clock().Advance(50);
            frames += PainterBeat() ? 1 : 0;
        }
        return frames;
    }
    // A frame composed for the tick, whole.
    QImage FrameAt(qint64 sinceStep)
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        TStepsState &state = StepsState();
        QVector<QRect> dirty;
        state.FrameStale = true;
        ComposeStepsFrame(FComposer, state.StepAt + sinceStep, dirty);
        return StepsBuffers().Frame.Img.copy();
    }
    // An incremental frame for the tick.
    QImage NextFrameAt(qint64 sinceStep, QVector<QRect> *dirtyOut = nullptr)
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        QVector<QRect> dirty;
        ComposeStepsFrame(FComposer, StepsState().StepAt + sinceStep, dirty);
        if (dirtyOut)
            *dirtyOut = dirty;
        return StepsBuffers().Frame.Img.copy();
    }
    QImage BaseImage()
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        return StepsBuffers().Base.Img.copy();
    }

    TTestClockScope FClockScope;
    std::unique_ptr<QWidget> FHost;
    TAdvSmoothStepControl *FControl = nullptr;
    TComposer FComposer;
};

// Pixels of two images that differ inside a rectangle.
inline int Differences(const QImage &a, const QImage &b, const QRect &rect)
{
    int n = 0;
    const QRect r = rect & a.rect() & b.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}
