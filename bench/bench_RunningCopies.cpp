// The updater's listing of the program's running copies against the least any listing must do:
// reading every process's program link under /proc once. The goal is one listing within 3× of it.
#include "update/uRunningCopies.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Every numeric entry of /proc, its program link read into a buffer: the floor of any listing.
int ReadEveryExeLink()
{
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return -1;
    int read = 0;
    char buffer[4096];
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        if (::readlink(link.c_str(), buffer, sizeof buffer) > 0)
            ++read;
    }
    ::closedir(dir);
    return read;
}

void BM_ReadEveryExeLink(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadEveryExeLink());
}
BENCHMARK(BM_ReadEveryExeLink)->Unit(benchmark::kMicrosecond);

void BM_ListRunningCopies(benchmark::State &state)
{
    TCopyQuery query;
    query.ProgramPath = QStringLiteral("/usr/local/bin/tavrel");
    query.OwnPid = qint64(::getpid());
    for (auto _ : state)
        benchmark::DoNotOptimize(ListProgramProcesses(query));
}
BENCHMARK(BM_ListRunningCopies)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
