#pragma once

// The main of a benchmark that needs the program's windows (offscreen): the application, every card
// answered with its first button, US formats and the Activity window; then setUp (false: the run
// ends with 1), the benchmarks, and tearDown.
#include "platform/uLocale.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

// A statement's lines as the review leaves them for the send: the review's own event loop has
// delivered what the windows queued while the lines were filled. A benchmark never returns to an
// event loop, so the calls a view queues for each row added to a table it shows (its scroll bar's
// range, 2,000 for 2,000 lines) stay queued from one fill to the next, and every paint pass of a
// send's wait loop walks the whole queue for each window with a paint pending (the working card's,
// the steps'): a cost a line that the program, whose send starts as the review closes, never pays.
inline void DeliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents();
}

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
