#pragma once

// The two steps that put an accepted update in place once the program has closed. Both are this
// program started with a switch, and both run before the application object exists.
//
// - The restart step, "tavrel --restart-after-update=<pid> --update-file=<release> --update-version=
//   <v> --update-sha256=<hex> --update-signature=<base64> [--update-rights]", runs as the user. It
//   starts the apply step (through the elevation broker when the program folder's parent is not
//   this account's to write) and holds its output: the first line "started" is passed on to the
//   program, which then closes; "done" or "blocked" follows. On "blocked", or when no answer has
//   come after 180 s, it writes "swap-blocked.txt" into the update folder. Then it becomes the
//   program again (exec of the program's path, which now names the new release).
// - The apply step, "tavrel --apply-update=<release> --after-pid=<pid> --version=<v> --sha256=<hex>
//   --signature=<base64>", prints "started" as soon as it runs with its rights, keeps the release
//   open, waits until the program's process has ended, checks the release again from what it holds
//   (copied into "<folder>.download" beside the program folder, where the user cannot change it),
//   and tries to swap the folder it runs from at most 11 times a second apart while another copy
//   of the program runs; it prints "done" or "blocked". SIGINT, SIGTERM and SIGHUP wait until a
//   swap that has begun has ended. The trusted test marker's "swap-pause=<step>" holds the swap for
//   three seconds after that step (uReleaseSwap's step names).
//
// Elevation is one broker: pkexec, or the program named by TAVREL_ELEVATION_BROKER (the tests' fake,
// which runs the command or refuses). pkexec's codes 126 and 127 mean the request was refused.

#include "uUpdateApply.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>

// The program the steps run as root through; empty when there is none.
QString ElevationBroker();
// True for the broker's codes of a refused or dismissed request.
bool ElevationRefused(int exitCode);

// The swap hook of the in-program update (uUpdateApply): starts the restart step detached and waits
// (in the wait loop) for the apply step's first answer. Main thread.
TSwapStart StartUpdateSwap(const TSwapRequest &request);

// The steps' main blocks; the process's exit code. Any thread, no application object needed.
int RunApplyStep(const QStringList &arguments);
int RunRestartStep(const QStringList &arguments);

// The command line's update roles, before the application object: the apply step, the restart
// step, and the command-line updater ("update"); the process's exit code.
int RunUpdateSwitch(const QStringList &arguments);

// The child processes of the steps and the updater's hand-over. SpawnWithOutputPipe starts the
// command with its standard input on /dev/null, its standard output on a pipe (*readFd, the read end)
// and its standard error on errFd (-1: kept), the stop signals unblocked; detach: the program is
// nobody's child (fork twice, a session of its own). The pid, or -1. ReadOutputLine answers the next
// line (trimmed, without a byte-order mark) before the wait ends, keeping what it read beyond it in
// pending; nullopt at the pipe's end or on time. WaitChildCode: the exit code of a child that ends
// within the wait (128 + signal when killed), else -1.
pid_t SpawnWithOutputPipe(const QStringList &command, int errFd, bool detach, int *readFd);
std::optional<QByteArray> ReadOutputLine(int fd, QByteArray &pending, qint64 waitMs);
int WaitChildCode(pid_t pid, qint64 waitMs);

// True when the arguments start one of the two steps.
bool HasUpdateStepSwitch(const QStringList &arguments);

// Tests: the wait of the restart step for the apply step's last answer (180 s), and the apply step's
// pause between tries (1000 ms).
void SetUpdateStepTimesForTests(int answerWaitMs, int retryPauseMs);
