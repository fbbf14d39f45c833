#pragma once

#include <QString>
#include <QStringList>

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

// The program names of QuickBooks Desktop: "QBW.EXE" and "QBW32.EXE".
const QStringList &QuickBooksProcessNames();

// Ends (SIGKILL) every process whose program's file name equals one of names (case-insensitive)
// and that runs as this account (the real user id, also when this program runs as root) in this
// login session; other accounts' and other sessions' processes are never touched. Each process is
// pinned before it is checked, so a process id reused in between is not hit. Answers how many were
// ended.
int KillSessionProcesses(const QStringList &names);
