#pragma once

// Notes where the program crashed, so that the next start can report it. Signal handlers for the
// faults that end a process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) write the fault offset and the
// return addresses on the stack, as offsets from the program's load address, to a crash file opened
// at installation, and then let the signal end the process as it would have. The next start takes
// that file as the noted trace (TakeCrashTrace) and reports it.
//
// Trace text: offsets in upper-case hexadecimal without leading zeros, each preceded by "$",
// separated by single spaces; the fault offset first when the faulting instruction lies in the
// program, then up to 16 program addresses from the stack.

#include <QString>

#include <cstdint>
#include <vector>

// Once per process (later calls do nothing); never throws. The crash file lies in the local
// application-data folder's Tavrel folder, one per account and computer. A trace left there by the
// previous run becomes the noted trace.
void InstallCrashProbe();
// From the call on, a fault ends the process quietly with exit code 0 (a line on standard error, no
// crash file): the program is closing (CloseProgram) and the user has left it already.
void SetCrashProbeQuietExit(bool quiet);
bool CrashProbeQuietExit();

// The noted trace, which is cleared.
QString TakeCrashTrace();
// A trace of the calling thread's stack now (no fault offset), at most maxEntries offsets.
QString ScanStackTrace(int maxEntries);

// The trace text of return addresses taken elsewhere (a throw's stack), at most maxEntries offsets
// of the program.
QString StackTraceText(const std::vector<std::uintptr_t> &stack, int maxEntries);

// The trace text of a fault at pc with the stack's return addresses, for a module loaded at base
// with the size; addresses outside the module are left out, the fault offset counts from the base
// inclusively, stack entries only strictly above it. At most maxEntries stack entries.
QString CrashTraceText(std::uintptr_t base, std::uintptr_t size, std::uintptr_t pc,
                       const std::vector<std::uintptr_t> &stack, int maxEntries = 16);

// The crash file (tests).
QString CrashFilePath();
// Tests: the crash file is looked for in this folder (empty: the default), and the noted trace is set.
void SetCrashFolderForTests(const QString &folder);
void SetNotedCrashTraceForTests(const QString &trace);
// Tests: back to the state before the first installation (the earlier signal handlers and stack
// restored, the crash file closed, no noted trace, no folder override, no quiet exit), so the next
// InstallCrashProbe installs again and reads the crash file anew.
void ResetCrashProbeForTests();
