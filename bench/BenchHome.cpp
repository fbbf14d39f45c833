// A home of the benchmark's own: an object made while the program starts, before main, so whatever
// main a benchmark has, no folder of the program is read or written in the account's own home (the
// data folder with its status file and logs, the activity log). Removed after main returns.
#include "PrivateHome.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct TBenchHome
{
    TPrivateHome Home;

    TBenchHome()
    {
        if (Home.Ok())
            return;
        std::fprintf(stderr, "benchmark: no private home could be made in the temporary folder\n");
        std::exit(2);
    }
} gBenchHome;

} // namespace
