#pragma once

// The size of a benchmark's work. The test command runs every benchmark once on a tiny size, its
// smoke run (TAVREL_BENCH_SMOKE set, see bench/CMakeLists.txt): each must run to its end and print
// its figures, whatever they are, so that no benchmark rots unseen. Run by hand, a benchmark has
// its full size.
#include <cstdlib>

inline bool BenchSmoke()
{
    static const bool smoke = std::getenv("TAVREL_BENCH_SMOKE") != nullptr;
    return smoke;
}

// The full size by hand, the tiny one in the smoke run.
inline int BenchSize(int full, int tiny) { return BenchSmoke() ? tiny : full; }

// A benchmark's least time: one iteration in the smoke run.
inline double BenchMinTime(double seconds) { return BenchSmoke() ? 1e-9 : seconds; }
