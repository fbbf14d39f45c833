/*
 * Records where the program crashed and hands that trace to the next start. InstallCrashProbe
 * first reads the trace left in the crash file, then empties the file, keeps it open and registers
 * CrashHandler for the fatal signals. The handler writes offsets into the program's own module,
 * which stay comparable between runs although the load address changes. TakeCrashTrace gives out
 * the noted trace once, and the stack functions at the end use the same format for a living
 * process.
 */
#include "uCrashProbe.h"

#include "uExitNote.h"

#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <iterator>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kMaxTraceEntries = 16;
// gPreviousActions runs parallel to this list, index by index.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Written once at installation, read by the handler.
std::uintptr_t gModuleBase = 0;
std::uintptr_t gModuleSize = 0;
// Stays -1 when the file could not be opened; the handler then skips the writing and just lets the
// signal end the process.
int gCrashFd = -1;
std::atomic<bool> gInstalled{false};
std::atomic<bool> gQuietExit{false};
std::atomic<bool> gHandling{false};
// Static memory, so the handler has a stack even when the installing thread has overflowed its
// own.
alignas(16) char gAltStack[64 * 1024];

// What the installation replaced, for ResetCrashProbeForTests.
struct sigaction gPreviousActions[std::size(kFatalSignals)];
stack_t gPreviousAltStack {};

QMutex gNotedLock;
QString gNotedTrace;
QString gFolderOverride;

int FindMainModule(dl_phdr_info *info, size_t, void *)
{
    // The first object is the program itself.
    std::uintptr_t end = 0;
    // The size reaches to the end of the highest loaded segment: segments at 0 with 5000 bytes and
    // at 6000 with 1200 bytes give 7200.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD)
            end = std::max<std::uintptr_t>(end, ph.p_vaddr + ph.p_memsz);
    }
    gModuleBase = info->dlpi_addr;
    gModuleSize = end;
    // A nonzero result stops dl_iterate_phdr, so the shared libraries that follow do not overwrite
    // the range.
    return 1;
}

// Async-signal-safe formatting: " $" and the offset in upper-case hexadecimal.
size_t AppendOffset(char *out, size_t at, size_t capacity, std::uintptr_t offset, bool leadingSpace)
{
    char digits[2 * sizeof(std::uintptr_t)];
    int n = 0;
    // Digits come out lowest first and are written back in reverse: 1A2F is collected as F, 2, A,
    // 1 and written as "$1A2F". The do loop runs at least once, so offset 0 gives "$0".
    do {
        digits[n++] = "0123456789ABCDEF"[offset & 0xF];
        offset >>= 4;
    } while (offset != 0);
    // Counts the digits, the "$" and a space. An entry that does not fit is left out whole, and
    // one byte stays free for the handler's line break.
    if (at + size_t(n) + 2 >= capacity)
        return at;
    if (leadingSpace)
        out[at++] = ' ';
    out[at++] = '$';
    while (n > 0)
        out[at++] = digits[--n];
    return at;
}

std::uintptr_t FaultPc(void *context)
{
    if (!context)
        return 0;
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void CrashHandler(int sig, siginfo_t *, void *context)
{
    // Once the program is closing, a late fault is only noted and the process ends quietly: the
    // user has left already, and the next start has no crash to report.
    if (gQuietExit.load()) {
        static const char note[] = "Tavrel: a fault while closing was ended quietly\n";
        ssize_t ignored = write(2, note, sizeof note - 1);
        (void)ignored;
        WriteExitNoteFromSignal(sig, FaultPc(context));
        // _exit runs no exit handlers or static destructors, which could fault again in a
        // half-closed program.
        _exit(0);
    }
    // A second fault while writing ends the process at once.
    if (!gHandling.exchange(true) && gCrashFd >= 0) {
        char text[512];
        size_t at = 0;
        const std::uintptr_t pc = FaultPc(context);
        // A fault inside a library has its address outside the module; the line then starts with
        // the first caller in the program.
        if (pc >= gModuleBase && pc < gModuleBase + gModuleSize)
            at = AppendOffset(text, at, sizeof text, pc - gModuleBase, false);
        void *frames[64];
        const int count = backtrace(frames, 64);
        int entries = 0;
        // The first frame is this handler itself, and the faulting instruction is noted already:
        // the trace goes on with the callers.
        for (int i = 1; i < count && entries < kMaxTraceEntries; ++i) {
            const auto address = std::uintptr_t(frames[i]);
            if (address <= gModuleBase || address >= gModuleBase + gModuleSize || address == pc)
                continue;
            at = AppendOffset(text, at, sizeof text, address - gModuleBase, at > 0);
            ++entries;
        }
        // This first line is what the next start reads back. If it is empty, no trace is noted.
        text[at++] = '\n';
        ssize_t ignored = write(gCrashFd, text, at);
        char signalLine[32] = "signal ";
        size_t s = 7;
        // Digits are set by hand instead of with printf, which must not be used in a signal
        // handler: 11 gives "signal 11", 8 gives "signal 8".
        if (sig >= 10)
            signalLine[s++] = char('0' + sig / 10);
        signalLine[s++] = char('0' + sig % 10);
        signalLine[s++] = '\n';
        ignored = write(gCrashFd, signalLine, s);
        (void)ignored;
        backtrace_symbols_fd(frames, count, gCrashFd);
        fsync(gCrashFd);
    }
    // Let the signal end the process as it would have without us.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one is delivered on return and
    // meets the default action.
    raise(sig);
}

QString CrashFolder()
{
    if (!gFolderOverride.isEmpty())
        return gFolderOverride;
    return LocalAppDataDir() + QStringLiteral("/Tavrel");
}

} // namespace

QString CrashTraceText(std::uintptr_t base, std::uintptr_t size, std::uintptr_t pc,
                       const std::vector<std::uintptr_t> &stack, int maxEntries)
{
    if (size == 0)
        return {};
    QStringList parts;
    // The pc leads the list and does not count against maxEntries. With base 1000, size 500, pc
    // 1010 and a stack of 1234 and 9000, all hexadecimal, the text is "$10 $234"; 9000 lies
    // outside and is dropped.
    if (pc != 0 && pc >= base && pc < base + size)
        parts << QStringLiteral("$") + QString::number(qulonglong(pc - base), 16).toUpper();
    int entries = 0;
    for (const std::uintptr_t value : stack) {
        if (entries >= maxEntries)
            break;
        if (value <= base || value >= base + size)
            continue;
        parts << QStringLiteral("$") + QString::number(qulonglong(value - base), 16).toUpper();
        ++entries;
    }
    return parts.join(QLatin1Char(' '));
}

QString CrashFilePath()
{
    // User and computer are in the name, so each pair has its own file even in a shared folder.
    return CrashFolder() + QStringLiteral("/crash-") + OsUserName() + QLatin1Char('-') + ComputerName() +
           QStringLiteral(".txt");
}

void InstallCrashProbe()
{
    // The exchange lets just one caller install; later calls change nothing.
    if (gInstalled.exchange(true))
        return;
    try {
        dl_iterate_phdr(FindMainModule, nullptr);

        // The previous run's trace, if it left one, is the noted trace now.
        const QString path = CrashFilePath();
        QFile previous(path);
        if (previous.open(QIODevice::ReadOnly)) {
            const QString first = QString::fromUtf8(previous.readLine()).trimmed();
            if (!first.isEmpty()) {
                QMutexLocker lock(&gNotedLock);
                gNotedTrace = first;
            }
            previous.close();
        }
        QDir().mkpath(CrashFolder());
        // O_TRUNC empties the file, so the former trace must have been read by now. Opening it
        // here spares the handler from building a path.
        gCrashFd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        // backtrace loads its unwinder on first use; that must not happen inside the handler.
        void *warm[4];
        backtrace(warm, 4);

        stack_t alt {};
        alt.ss_sp = gAltStack;
        alt.ss_size = sizeof gAltStack;
        sigaltstack(&alt, &gPreviousAltStack);

        struct sigaction action {};
        action.sa_sigaction = CrashHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // Registered last, when the module range, the file, the unwinder and the alternate stack
        // are ready for the handler.
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
    } catch (...) {
        LogSwallowed("uCrashProbe: InstallCrashProbe");
        // The program runs without the probe.
    }
}

QString TakeCrashTrace()
{
    QMutexLocker lock(&gNotedLock);
    QString trace;
    // The swap leaves the noted trace empty, so the same crash is not handed out twice.
    trace.swap(gNotedTrace);
    return trace;
}

QString ScanStackTrace(int maxEntries)
{
    if (maxEntries <= 0)
        return {};
    // Works without an installed probe: the module range is looked up on first need.
    if (gModuleSize == 0)
        dl_iterate_phdr(FindMainModule, nullptr);
    void *frames[256];
    const int count = backtrace(frames, 256);
    std::vector<std::uintptr_t> stack;
    // The first frame is this function itself.
    for (int i = 1; i < count; ++i)
        stack.push_back(std::uintptr_t(frames[i]));
    return CrashTraceText(gModuleBase, gModuleSize, 0, stack, maxEntries);
}

QString StackTraceText(const std::vector<std::uintptr_t> &stack, int maxEntries)
{
    if (gModuleSize == 0)
        dl_iterate_phdr(FindMainModule, nullptr);
    return CrashTraceText(gModuleBase, gModuleSize, 0, stack, maxEntries);
}

void SetCrashFolderForTests(const QString &folder)
{
    gFolderOverride = folder;
}

void SetNotedCrashTraceForTests(const QString &trace)
{
    QMutexLocker lock(&gNotedLock);
    gNotedTrace = trace;
}

void ResetCrashProbeForTests()
{
    if (gInstalled.exchange(false)) {
        // The handlers go back first, so that none of ours can run while the stack and the file
        // are taken away.
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
        // No alternate stack was set before the installation, so it is switched off rather than
        // restored.
        if (gPreviousAltStack.ss_flags & SS_DISABLE) {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        } else {
            sigaltstack(&gPreviousAltStack, nullptr);
        }
        if (gCrashFd >= 0)
            close(gCrashFd);
        gCrashFd = -1;
    }
    gHandling.store(false);
    gQuietExit.store(false);
    gFolderOverride.clear();
    QMutexLocker lock(&gNotedLock);
    gNotedTrace.clear();
}

void SetCrashProbeQuietExit(bool quiet)
{
    gQuietExit.store(quiet);
}

bool CrashProbeQuietExit()
{
    return gQuietExit.load();
}
