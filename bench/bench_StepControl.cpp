// The send steps' frames against their 50 ms frame interval, at scale 1 and 2: an incremental
// frame (only band, ring, bar and clock redrawn) and a whole frame (base plus the whole working
// tile). docs/ARCHITECTURE.md gives the medians as a share of the interval.
#include "ui/uStepControl.h"
#include "ui/uStepsComposer.h"
#include "ui/uStepsPainter.h"
#include "ui/uStepsState.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The strip of the program's look with step 2 working and counts known, at the given scale.
void PrepareSteps(double scale)
{
    TAdvSmoothStepControl look;
    look.ApplyTavrelLook();
    std::lock_guard<std::mutex> guard(StepsLock());
    TStepsState &state = StepsState();
    state.Working = 1;
    state.StepAt = 1000;
    state.Live = QStringLiteral("Sending 312 lines of 1,284");
    state.LiveAt = 0;
    state.Done = 312;
    state.Total = 1284;
    state.Running = true;
    RebuildStepsBase(look.Strip(), QSize(int(978 * scale), int(130 * scale)), scale);
    state.Wnd = nullptr;   // frames are composed, not presented
}

void RunFrames(benchmark::State &bench, bool whole)
{
    const double scale = double(bench.range(0));
    ResetStepsForTests();
    PrepareSteps(scale);
    TComposer composer;
    QVector<QRect> dirty;
    qint64 now = 1000;
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        StepsState().FrameStale = true;
        ComposeStepsFrame(composer, now, dirty);
    }
    for (auto _ : bench) {
        now += 50;
        std::lock_guard<std::mutex> guard(StepsLock());
        if (whole)
            StepsState().FrameStale = true;
        ComposeStepsFrame(composer, now, dirty);
        benchmark::DoNotOptimize(StepsBuffers().Frame.Img.constBits());
    }
    ResetStepsForTests();
}

void BM_StepsIncrementalFrame(benchmark::State &bench)
{
    RunFrames(bench, false);
}
BENCHMARK(BM_StepsIncrementalFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StepsWholeFrame(benchmark::State &bench)
{
    RunFrames(bench, true);
}
BENCHMARK(BM_StepsWholeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetStepsPainterManualForTests(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
