#pragma once

// The main of a benchmark that needs the program's windows (offscreen): the application, every card
// answered with its first button, US formats and the Activity window; then setUp (false: the run
// ends with 1), the benchmarks, and tearDown.
#include "platform/uLocale.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

inline int RunGuiBenchmarks(int argc, char **argv, const std::function<bool()> &setUp,
                            const std::function<void()> &tearDown = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return 1; });
    TLocaleService::PinForTests(TLocaleFormats::US());
    if (!fCommunication())
        CreateCommunicationWindow(false);
    if (setUp && !setUp())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown)
        tearDown();
    return 0;
}
