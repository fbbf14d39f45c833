#pragma once

// Whether the program is open anywhere on this computer, for the updater: its running copies in
// every login session (read from /proc: the program link, the owner, the audit session) and the
// swaps of the in-program update that are replacing it right now. Any thread.

#include <QString>

#include <optional>
#include <vector>

// The switches of the in-program update's steps. The apply step ("--apply-update=<release>") swaps
// the folder it runs from: a process of this program with it is a swap of this installation, not a
// copy. The restart step ("--restart-after-update=<pid>") only waits for the swap and is neither.
inline constexpr const char *kApplyUpdateSwitch = "apply-update";
inline constexpr const char *kRestartAfterUpdateSwitch = "restart-after-update";

struct TCopyQuery
{
    QString ProgramPath;   // this installation's program
    qint64 OwnPid = 0;     // this process, never counted
    qint64 SkipPid = 0;    // the process that started an elevated copy; 0 for none
    QString ProcRoot = QStringLiteral("/proc");   // test seam: tests point it at a made-up /proc
};

struct TRunningProcess
{
    qint64 Pid = 0;
    qint64 Uid = -1;       // the owner; -1 when unreadable
    qint64 Session = -1;   // the audit session; -1 when there is none
};

struct TProgramProcesses
{
    std::vector<TRunningProcess> Copies;   // copies of this installation, and copies that cannot be told apart
    std::vector<TRunningProcess> Swaps;    // apply steps that replace this installation's program
};

// One walk of the process list; nullopt when it cannot be read. A process whose program link can be
// read counts when it is this program; one whose link cannot be read counts when its command name
// is this program's (a copy that cannot be told apart is taken for this one). Such a process with the
// apply step's switch is a swap; with the restart step's switch, or a command-line updater (another
// update of the folder is kept out by the update lock), neither.
std::optional<TProgramProcesses> ListProgramProcesses(const TCopyQuery &query);

// The query of this process: its program, its id, and its parent when it runs as root.
TCopyQuery OwnCopyQuery();

struct TCopyCount
{
    int Count = 0;   // copies plus swaps; -1 when the process list cannot be read
    QString Names;   // "ann (session 3), an update started inside Tavrel is replacing tavrel right now"
};
// While copies are found the list is taken again after the retry wait (2000 ms), at most three
// times; the last count stands, so a copy that is just closing may finish.
TCopyCount CountRunningCopies(const TCopyQuery &query);
TCopyCount CountRunningCopies();
// The names of what a listing found: "<account> (session N)" per copy, sorted, without repeats,
// then one text per swap.
QString CopyNames(const TProgramProcesses &found, const QString &programName);

// "Tavrel is in use by N session(s): ...; try again later", or for -1 the text that the list could
// not be read.
QString BusyText(int count, const QString &names);

// Tests: the wait between listings (2000 ms by default).
void SetCopiesRetryWaitForTests(int waitMs);
