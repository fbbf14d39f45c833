#pragma once

// The main of a benchmark without windows: the core application (for Qt's event loop and
// settings), then the benchmarks. Benchmarks with windows use GuiBenchMain.h.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

inline int RunPlainBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
