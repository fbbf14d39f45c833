/*
 * Replaces the running program with a downloaded release and starts it again, using three
 * processes that talk in single lines over pipes. StartUpdateSwap, in the open program, launches a
 * detached restart step; that step launches the apply step, through the elevation broker when the
 * folders are not writable. The apply step's "started" travels back to the program, which must
 * then close, because the apply step waits for its process to end before it checks and swaps the
 * release. It answers "done" or "blocked", and the restart step starts the program again in either
 * case.
 */
#include "uUpdateSteps.h"

#include "uInstallDiscovery.h"
#include "uRunningCopies.h"
#include "uUpdateLog.h"
#include "uUpdateRun.h"
#include "uUpdateSettings.h"
#include "uUpdateSwitch.h"
#include "release/uReleaseSigning.h"
#include "release/uReleaseSwap.h"

#include "bridge/uMainThreadWait.h"
#include "platform/uErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Eleven tries have ten pauses between them, so at the standard pause of 1000 ms a copy that is
// closing gets about 10 seconds.
constexpr int kSwapTries = 11;
constexpr int kBrokerAnswerMs = 5 * 60 * 1000;   // the person asked for the password may take a while
// How long RunRestartStep waits for the apply step's last line: 3 minutes, which must cover the
// program's closing, the copying, the checks and the retries.
std::atomic<int> gAnswerWaitMs{180000};
std::atomic<int> gRetryPauseMs{1000};

// Arguments prepared before a fork: the child calls nothing that allocates.
struct TArgv
{
    std::vector<QByteArray> Bytes;
    std::vector<char *> Pointers;

    explicit TArgv(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            Bytes.push_back(QFile::encodeName(argument));
        // A second loop, so the pointers are taken once Bytes has stopped growing. They point into
        // Bytes, so the object must live until the exec.
        for (QByteArray &bytes : Bytes)
            Pointers.push_back(bytes.data());
        Pointers.push_back(nullptr);
    }
};

void OutputLine(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    // Standard output is a pipe here and would be buffered, while the reader at the other end
    // waits for this very line. A later execv or _exit would also drop unflushed text.
    std::fflush(stdout);
}

// Goes to standard error, because the process reading standard output takes its lines as protocol
// answers.
void Note(const QString &text)
{
    std::fprintf(stderr, "tavrel update: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Waits without a time limit, also for a process that is not a child of this one. A pid of 0, as
// from a missing or non-numeric switch, returns at once.
void WaitForProcessEnd(qint64 pid)
{
    if (pid <= 0)
        return;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        // The descriptor becomes readable when the process ends; the loop repeats the wait when a
        // signal interrupts it.
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return;
    }
    // Used when no pidfd could be opened. EPERM still means the process exists, under another
    // account; if it has already gone, the first test ends the loop.
    while (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

QString OwnProgram()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Copies the release from the descriptor the step holds into a file of its own beside the program
// folder, taking its SHA-256 on the way; the digest, or empty.
QString CopyHeldRelease(int fd, const QString &to)
{
    // The O_EXCL below refuses an existing name, so a leftover must go first.
    RemoveTree(to);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return QString();
    TSha256Stream digest;
    char buffer[1 << 16];
    bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A short write counts as a failure. The digest takes in just the bytes that were written,
        // so it describes the copy that will be installed and not the download.
        ok = n > 0 && ::write(out, buffer, size_t(n)) == n;
        if (ok)
            digest.Add(buffer, n);
    }
    // fsync stands first so that it runs even after a failed copy; its own failure also makes the
    // result empty.
    ok = ::fsync(out) == 0 && ok;
    ::close(out);
    return ok ? digest.Hex() : QString();
}

int OtherCopies(const QString &program)
{
    TCopyQuery query;
    query.ProgramPath = program;
    query.OwnPid = qint64(::getpid());
    const auto found = ListProgramProcesses(query);
    // When the processes cannot be listed, one copy is assumed, so the swap waits instead of going
    // ahead blind.
    return found ? int(found->Copies.size()) : 1;
}

// A swap that has begun is never cut: the three signals wait on a thread of their own until it ends.
std::mutex gSwapLock;

void HoldSignalsUntilSwapsEnd()
{
    RunStopSignalThread([](int signal) {
        // Blocks while RunApplyStep holds the lock for a swap. The exit code is then 128 plus the
        // signal, for example 143 for SIGTERM (15).
        const std::lock_guard<std::mutex> guard(gSwapLock);
        Note(QStringLiteral("stopped by signal %1; a swap that was under way has ended first").arg(signal));
        std::fflush(stdout);
        ::_exit(128 + signal);   // still holding the lock: no swap begins after this
    });
}

// The apply step's switches, as RunRestartStep writes them on its command line.
struct TStepArguments
{
    QString File;
    qint64 Pid = 0;
    QString Version;
    QString Sha256;
    QString Signature;
};

} // namespace

QString ElevationBroker()
{
    const QString fake = qEnvironmentVariable("TAVREL_ELEVATION_BROKER");
    if (!fake.isEmpty())
        return fake;
    return QStandardPaths::findExecutable(QStringLiteral("pkexec"));
}

// pkexec ends with 126 when the person dismisses the prompt and 127 when authorization fails. 127
// is also what the child in SpawnWithOutputPipe returns when execv fails.
bool ElevationRefused(int exitCode)
{
    return exitCode == 126 || exitCode == 127;
}

// Returns -1 on failure and leaves readFd untouched; otherwise the caller owns *readFd. Without
// detach the caller must reap the pid through WaitChildCode. With detach the pid is a middle
// process that has already been reaped, so it says no more than that the forks were begun.
pid_t SpawnWithOutputPipe(const QStringList &command, int errFd, bool detach, int *readFd)
{
    int fds[2];
    // Both ends close on exec, but the dup2 onto standard output clears that flag for its copy.
    // The reader therefore sees the end of the pipe once the new program is gone.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    TArgv argv(command);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // A new session and a second fork: the middle process exits at once, so the new program is
        // no child of the caller and outlives it.
        if (detach) {
            ::setsid();
            if (::fork() != 0)
                ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        if (errFd >= 0)
            ::dup2(errFd, STDERR_FILENO);
        // The stop signals a step or the updater holds back are the new program's own again.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv.Pointers.front(), argv.Pointers.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    *readFd = fds[0];
    // Collects the middle process, which exits straight after its fork, so this wait is short and
    // leaves no zombie.
    if (detach)
        ::waitpid(pid, nullptr, 0);
    return pid;
}

// Gives nothing on a timeout, an error or an end with no text left. Bytes after the line stay in
// pending, so the next call needs the same buffer: if one read brings "started" and "done"
// together, the second call returns "done" without touching the pipe.
std::optional<QByteArray> ReadOutputLine(int fd, QByteArray &pending, qint64 waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const qsizetype end = pending.indexOf('\n');
        if (end >= 0) {
            QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("\xEF\xBB\xBF"))
                line.remove(0, 3);
            return line.trimmed();
        }
        // Recomputed on each round, so interruptions and partial lines do not stretch the total
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (pending.isEmpty())
                return std::nullopt;
            pending += '\n';   // a last line without its end
            continue;
        }
        // Stops collecting at about 1 MiB without a line end; further input is read and dropped
        // until the deadline or the end of the pipe.
        if (pending.size() < (1 << 20))
            pending.append(chunk, n);
    }
}

// Returns the exit code, or 128 plus the signal for a killed child (137 for SIGKILL). -1 means
// still running at the deadline, or not waitable. A wait of 0 looks once.
int WaitChildCode(pid_t pid, qint64 waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool HasUpdateStepSwitch(const QStringList &arguments)
{
    return HasSwitch(QString::fromLatin1(kApplyUpdateSwitch), arguments) ||
           HasSwitch(QString::fromLatin1(kRestartAfterUpdateSwitch), arguments);
}

int RunUpdateSwitch(const QStringList &arguments)
{
    if (HasSwitch(QString::fromLatin1(kApplyUpdateSwitch), arguments))
        return RunApplyStep(arguments);
    if (HasSwitch(QString::fromLatin1(kRestartAfterUpdateSwitch), arguments))
        return RunRestartStep(arguments);
    return RunCommandLineUpdate(arguments);
}

void SetUpdateStepTimesForTests(int answerWaitMs, int retryPauseMs)
{
    gAnswerWaitMs.store(answerWaitMs);
    gRetryPauseMs.store(retryPauseMs);
}

// Prints "started", then "done" with code 0 or "blocked" with code 2 or 3, unless a stop signal
// ends it earlier.
int RunApplyStep(const QStringList &arguments)
{
    // Must come before the wait for the program's end: the program learns from this line that the
    // step runs, and under the broker that the rights were granted. Printed later, each side would
    // wait for the other.
    OutputLine("started");
    HoldSignalsUntilSwapsEnd();
    TStepArguments step;
    step.File = SwitchValue(QString::fromLatin1(kApplyUpdateSwitch), arguments);
    step.Pid = SwitchValue(QStringLiteral("after-pid"), arguments).toLongLong();
    step.Version = SwitchValue(QStringLiteral("version"), arguments);
    step.Sha256 = SwitchValue(QStringLiteral("sha256"), arguments).toLower();
    step.Signature = SwitchValue(QStringLiteral("signature"), arguments);
    const auto blocked = [](const QString &why, int code) {
        Note(why);
        OutputLine("blocked");
        return code;
    };

    // Opened before the wait and held, so replacing or deleting the name meanwhile does not change
    // which file is read. O_NOFOLLOW refuses a link in the last place of the path.
    const int fd = ::open(QFile::encodeName(step.File).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return blocked(QStringLiteral("the release %1 cannot be opened").arg(step.File), 2);
    WaitForProcessEnd(step.Pid);

    const QString program = OwnProgram();
    const QString folder = QFileInfo(program).absolutePath();
    TReleaseManifest installed;
    QString error;
    if (!ReadFolderManifest(folder, installed, &error)) {
        ::close(fd);
        return blocked(error, 2);
    }
    // Taken before leftovers are cleared, so the files of another update at work in this folder
    // are not removed under it.
    if (!AcquireUpdateMutex()) {
        ::close(fd);
        return blocked(QStringLiteral("another update works on %1").arg(folder), 3);
    }
    // The test marker's "swap-pause=<step>" holds the swap for a moment after that step.
    const QString pause = MarkerTestValue(folder, QStringLiteral("swap-pause"));
    if (!pause.isEmpty())
        SetSwapStepHook([pause](const QString &name) {
            if (name == pause) {
                Note(QStringLiteral("the test marker pauses the swap after \"%1\"").arg(name));
                HoldSwapPauseUntilStopSignal();
            }
        });
    ClearSwapLeftovers(folder);
    const QString held = SwapDownloadPath(folder);
    const QString digest = CopyHeldRelease(fd, held);
    ::close(fd);
    // The copy must be complete, match the digest passed on the command line and carry a signature
    // that fits the version, file name and digest together.
    const bool trusted = !digest.isEmpty() && digest == step.Sha256 &&
                         ReleaseSignatureTrusted(step.Version, QFileInfo(step.File).fileName(), digest, step.Signature, folder);
    if (!trusted) {
        RemoveTree(held);
        return blocked(QStringLiteral("the release %1 changed after it was checked, or is not signed by a trusted key; "
                                      "it is not installed")
                           .arg(step.File),
                       2);
    }

    TSwapOutcome outcome;
    int copies = 0;
    for (int attempt = 0; attempt < kSwapTries; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gRetryPauseMs.load()));
        // Counted anew before each try. A copy still open uses up the try without touching the
        // folder.
        copies = OtherCopies(program);
        if (copies > 0)
            continue;
        {
            const std::lock_guard<std::mutex> guard(gSwapLock);
            outcome = SwapExecutable(folder, held, step.Version);
            // A stop ends the process as soon as the lock is free: the held copy goes first.
            if (StopSignalArrived())
                RemoveTree(held);
        }
        StopHereIfAStopSignalArrived();
        // Only a held folder is worth another try; success and other errors end the loop.
        if (outcome.Ok || !outcome.Held)
            break;
    }
    RemoveTree(held);
    for (const QString &note : outcome.Notes)
        Note(note);
    if (!outcome.Ok) {
        // copies holds the count of the last try, so a copy still open then gives code 3; a swap
        // that itself failed gives code 2.
        if (copies > 0)
            return blocked(QStringLiteral("Tavrel is still open in another session; %1 was not swapped").arg(folder), 3);
        return blocked(outcome.Error, 2);
    }
    PruneBackups(folder, outcome.BackupPath);
    OutputLine("done");
    return 0;
}

int RunRestartStep(const QStringList &arguments)
{
    // Read before the swap, since /proc/self/exe follows the running file if it is moved. The
    // remembered path leads to whatever stands there afterwards.
    const QString program = OwnProgram();
    const qint64 pid = SwitchValue(QString::fromLatin1(kRestartAfterUpdateSwitch), arguments).toLongLong();
    const bool rights = HasSwitch(QStringLiteral("update-rights"), arguments);
    QStringList command{program,
                        QStringLiteral("--apply-update=") + SwitchValue(QStringLiteral("update-file"), arguments),
                        QStringLiteral("--after-pid=%1").arg(pid),
                        QStringLiteral("--version=") + SwitchValue(QStringLiteral("update-version"), arguments),
                        QStringLiteral("--sha256=") + SwitchValue(QStringLiteral("update-sha256"), arguments),
                        QStringLiteral("--signature=") + SwitchValue(QStringLiteral("update-signature"), arguments)};
    // The line carries the child's code and whether rights were wanted: a dismissed prompt becomes
    // "refused 126 1", which StartUpdateSwap takes apart.
    const auto refused = [rights](int code) {
        const QByteArray line = QStringLiteral("refused %1 %2").arg(code).arg(rights ? 1 : 0).toLatin1();
        OutputLine(line.constData());
        return 2;
    };
    if (rights) {
        const QString broker = ElevationBroker();
        if (broker.isEmpty()) {
            Note(QStringLiteral("administrator rights are needed to update %1, and pkexec is not installed")
                     .arg(QFileInfo(program).absolutePath()));
            OutputLine("refused 127 0");   // nobody was asked
            return 2;
        }
        // The broker becomes the command, and the program with its switches becomes the broker's
        // arguments.
        command.prepend(broker);
    }
    int fd = -1;
    const pid_t apply = SpawnWithOutputPipe(command, -1, false, &fd);
    if (apply < 0)
        return refused(-1);
    QByteArray pending;
    const std::optional<QByteArray> first = ReadOutputLine(fd, pending, kBrokerAnswerMs);
    // Reached when the broker was refused, the start failed or 5 minutes passed. The child gets 2
    // seconds to end, then SIGTERM and 2 more; if it is still there, the code is -1.
    if (!first || *first != "started") {
        int code = WaitChildCode(apply, 2000);
        if (code < 0) {
            ::kill(apply, SIGTERM);
            code = WaitChildCode(apply, 2000);
        }
        ::close(fd);
        return refused(code);
    }
    OutputLine("started");
    // The program closes now; nothing more is said to it.
    const int null = ::open("/dev/null", O_WRONLY);
    // Lets go of the pipe to the program, whose reader may be gone, and keeps the restarted
    // program from inheriting it.
    if (null >= 0)
        ::dup2(null, STDOUT_FILENO);

    const std::optional<QByteArray> last = ReadOutputLine(fd, pending, gAnswerWaitMs.load());
    ::close(fd);
    WaitChildCode(apply, 0);
    // A "blocked", a timeout or an apply step that died without a word all leave the marker, which
    // ClearPendingUpdate removes.
    if (!last || *last != "done") {
        QFile marker(UpdateFolder() + QStringLiteral("swap-blocked.txt"));
        if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            marker.write("blocked\n");
    }
    // The working directory may lie in the folder that was swapped away, and execv would hand it
    // on to the new program.
    if (::chdir(QFile::encodeName(QDir::homePath()).constData()) != 0)
        (void)::chdir("/");
    // Started without switches, after a failed swap too, so the person gets the program back.
    // execv returns only on failure.
    TArgv argv(QStringList{program});
    ::execv(argv.Pointers.front(), argv.Pointers.data());
    Note(QStringLiteral("%1 could not be started again").arg(program));
    return 2;
}

// Leaves Started false on any failure; the caller should close the program only when it is true,
// as the apply step waits for that.
TSwapStart StartUpdateSwap(const TSwapRequest &request)
{
    TSwapStart start;
    const QString folder = QFileInfo(request.ProgramPath).absolutePath();
    TReleaseManifest installed;
    QString error;
    if (!ReadFolderManifest(folder, installed, &error)) {
        qWarning("update: %s", qPrintable(error));
        return start;
    }
    const QString parent = QFileInfo(folder).absolutePath();
    // Both must be writable, because the release is first copied beside the program folder, into
    // its parent.
    const bool rights = ::access(QFile::encodeName(parent).constData(), W_OK) != 0 ||
                        ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
    QStringList command{request.ProgramPath,
                        QStringLiteral("--restart-after-update=%1").arg(request.Pid),
                        QStringLiteral("--update-file=") + request.Archive,
                        QStringLiteral("--update-version=") + request.ToVersion,
                        QStringLiteral("--update-sha256=") + request.Sha256,
                        QStringLiteral("--update-signature=") + request.Signature};
    if (rights)
        command << QStringLiteral("--update-rights");
    int fd = -1;
    if (SpawnWithOutputPipe(command, -1, true, &fd) < 0) {
        qWarning("update: the restart step could not be started (error %d)", errno);
        return start;
    }
    std::optional<QByteArray> answer;
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    try {
        RunOnWorkerAndWait([&] {
            QByteArray pending;
            // 310 seconds, longer than the restart step can take to give up: 300 for the first
            // line and up to 4 for ending its child. Its "refused" line therefore still arrives.
            answer = ReadOutputLine(fd, pending, kBrokerAnswerMs + 10000);
        }, options);
    } catch (...) {
        LogSwallowed("uUpdateSteps: StartUpdateSwap");
    }
    ::close(fd);
    start.RightsAsked = rights;
    if (answer && *answer == "started") {
        start.Started = true;
        return start;
    }
    if (answer && answer->startsWith("refused ")) {
        const QList<QByteArray> parts = answer->split(' ');
        start.Code = parts.value(1).toInt();
        // True only if rights were wanted and the code is a refusal: "refused 126 1" gives true,
        // "refused 127 0" (no broker installed) and "refused 2 1" give false.
        start.RightsAsked = parts.value(2) == "1" && ElevationRefused(start.Code);
    }
    return start;
}
