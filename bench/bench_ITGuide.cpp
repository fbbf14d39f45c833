// The IT administrators' guide on its page: a guide twenty times as long as ours, laid out and
// painted once (measure, then the first paint that fills the cached page), against one scroll step
// (a wheel notch and the repaint, which copies the visible slice). docs/ARCHITECTURE.md gives the
// medians; a scroll step must cost at most 0.05 of one layout and paint.
#include "GuiBenchMain.h"

#include "clients/uITGuide.h"

#include <QImage>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<QTabWidget> g_tabs;
TITGuide *g_guide = nullptr;
QImage g_page;

void RenderPage()
{
    g_guide->FBox->render(&g_page);
}

void BM_ITGuideLayoutAndPaint(benchmark::State &bench)
{
    for (auto _ : bench) {
        g_guide->FCache = QImage();
        g_guide->FLastW = 0;
        g_guide->Relayout();
        RenderPage();
        benchmark::DoNotOptimize(g_page.constBits());
    }
    bench.counters["doc_px"] = g_guide->FDocH;
}

void BM_ITGuideScrollStep(benchmark::State &bench)
{
    g_guide->Relayout();
    RenderPage();
    int direction = -120;
    for (auto _ : bench) {
        if (g_guide->FScrollY <= 0)
            direction = -120;
        else if (g_guide->FScrollY >= g_guide->FDocH - g_guide->FBox->height())
            direction = 120;
        g_guide->Wheel(direction);
        RenderPage();
        benchmark::DoNotOptimize(g_page.constBits());
    }
}

BENCHMARK(BM_ITGuideLayoutAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ITGuideScrollStep)->Unit(benchmark::kMicrosecond);

bool SetUp()
{
    g_tabs = std::make_unique<QTabWidget>();
    g_tabs->resize(629, 484);
    g_guide = new TITGuide(g_tabs.get(), g_tabs.get());
    const TITBlocks one = g_guide->FBlocks;
    TITBlocks twenty;
    for (int i = 0; i < 20; ++i)
        twenty += one;
    g_guide->FBlocks = twenty;
    g_tabs->show();
    g_page = QImage(g_guide->FBox->size(), QImage::Format_RGB32);
    return g_guide->FBox->width() >= 200;
}

} // namespace

int main(int argc, char **argv)
{
    return RunGuiBenchmarks(argc, argv, SetUp, [] { g_tabs.reset(); });
}
