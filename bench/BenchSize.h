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

// The warm-up a case runs before it is timed (none in the smoke run). The first large piece of work
// of a run pays the page faults of memory the allocator then keeps for the cases after it, so the
// case that ran first measured more than its own work: 1.5x apart from the same work a case later.
// The cases compared with a floor in the same run take it, the floor too.
inline double BenchWarmUp() { return BenchMinTime(0.3); }
