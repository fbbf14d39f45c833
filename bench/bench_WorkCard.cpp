// The working card's repaint, against its 40 ms tick: one frame of the moving bar (the face
// cached) and, for comparison, a frame whose texts changed (the face built again).
#include "ui/uWorkCardFace.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

TWorkCardFaceState CardState()
{
    return WorkCardFaceFor({QStringLiteral("Reading your QuickBooks lists"), QStringLiteral("The accounts of this client"),
                            QStringLiteral("Harbor Dental"), QStringLiteral("Checking 4321"), QStringLiteral("QuickBooks Desktop")},
                           {}, -1, -1, 0);
}

// A card tick: the phase moves and the frame is painted from the cached face.
void BM_CardTickFrame(benchmark::State &bench)
{
    TWorkCardPainter painter;
    TWorkCardFaceState state = CardState();
    QImage frame;
    painter.PaintFrame(state, frame);
    for (auto _ : bench) {
        state.Phase += 10;
        painter.PaintFrame(state, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_CardTickFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A frame after a title change: the face with its fonts and picture is built again.
void BM_CardFaceRebuild(benchmark::State &bench)
{
    TWorkCardPainter painter;
    TWorkCardFaceState state = CardState();
    QImage frame;
    int n = 0;
    for (auto _ : bench) {
        state.Texts.Title = QStringLiteral("Reading your QuickBooks lists %1").arg(++n % 2);
        painter.PaintFrame(state, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_CardFaceRebuild)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
