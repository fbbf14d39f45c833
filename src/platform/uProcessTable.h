#pragma once

// This computer's process table as a run of the program names itself in it, so that a later run
// can tell whether that one still runs: the boot of the system, the process table itself (on Linux
// the pid namespace whose /proc this program reads: a container has one of its own, where the same
// pids name other processes) and a process by its id and start time. Any thread.

#include <QString>

#include <functional>

// This boot of this computer: the kernel's boot id, new at every start of the system; empty when it
// cannot be read.
QString ComputerBootId();

// The process table this process sees itself and other processes in: the device and inode of its
// pid namespace ("dev:inode"), one text for every process of one table. Empty when that cannot be
// read, or when the /proc this program reads is not its own table's (it names this process by
// another pid than the system gives it), so that nothing it says of a pid can be checked.
QString ProcessTableId();

// When a process started, in the kernel's clock ticks since this computer booted (the 22nd field
// of its stat): with the pid it names one process of this boot, so a pid the system gave to
// another process since is told apart. -1 when the process does not exist or cannot be read.
qint64 ProcessStartTicks(qint64 pid);

// What this process table says of the process noted by its id and start time.
enum class TProcessSeen
{
    Gone,         // no process has that id, or its process ended, or it is another one started since
    Running,      // that very process runs
    Unreadable,   // a process has that id, but its start time cannot be read
};
TProcessSeen SeeProcess(qint64 pid, qint64 startTicks);

// For tests: the reads these answer from, each one that is set in place of the system's (the start
// time answers -1 for unreadable). An empty set puts the system's back.
struct TProcessTableReads
{
    std::function<QString()> BootId = {};
    std::function<QString()> TableId = {};
    std::function<qint64(qint64 pid)> StartTicks = {};
};
void SetProcessTableReadsForTests(TProcessTableReads reads);
