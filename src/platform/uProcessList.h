#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Processes of this computer, read from /proc. Any thread may call these.

// The file name of the program a process runs (its executable's name, without the folder), or an
// empty text when the process does not exist or may not be read.
QString ProcessImageName(qint64 pid);

// What the program needs to know of one process: its id, its program's file name, the account it
// runs as (real user id) and the login session it belongs to (the kernel's audit session id;
// kNoLoginSession where the kernel keeps none).
inline constexpr qint64 kNoLoginSession = 4294967295LL;
struct TProcessEntry
{
    qint64 Pid = 0;
    QString ImageName;
    qint64 Uid = -1;            // -1 when it cannot be read
    qint64 LoginSession = -1;   // -1 when it cannot be read
    qint64 EffectiveUid = -1;   // -1 when it cannot be read; 0 is an elevated (root) process
};

// Every process that can be read now (a process that ends during the walk is left out).
std::vector<TProcessEntry> ProcessSnapshot();
// One process; Pid is 0 when it does not exist.
TProcessEntry ProcessEntry(qint64 pid);
// This process's login session; -1 when it cannot be read.
qint64 OwnLoginSession();

// Whether a process exists and has not ended (a finished child that was not reaped yet counts as
// ended).
bool ProcessAlive(qint64 pid);

// The program names of QuickBooks Desktop: "QBW.EXE", "QBW32.EXE" and, on this system, the
// QuickBooks Desktop stand-in "TAVREL-QBD". Compare in upper case.
const QStringList &QuickBooksProcessNames();
// Whether a program file name is one of those names, in any case.
bool IsQuickBooksImageName(const QString &imageName);

// Whether two login sessions are the same; a process without a login session (the kernel keeps
// none, kNoLoginSession) belongs to the one session such a system has. -1 (unreadable) matches
// nothing.
bool SameLoginSession(qint64 a, qint64 b);

// Whether this program may read the process's private details (its environment opens): the
// counterpart of opening a process with full query rights.
bool ProcessFullAccess(qint64 pid);

// Ends (SIGKILL) every process whose program's file name equals one of names (case-insensitive)
// and that runs as this account (the real user id, also when this program runs as root) in this
// login session; other accounts' and other sessions' processes are never touched. Each process is
// pinned before it is checked, so a process id reused in between is not hit. Answers how many were
// ended.
int KillSessionProcesses(const QStringList &names);

// The same walk with a chosen signal, limited to the processes that `accept` passes (called with the
// pinned process's id; an empty function accepts every one).
int SignalSessionProcesses(const QStringList &names, int signal, const std::function<bool(qint64)> &accept);
