/*
 * Gathers facts about processes from their /proc entries and sends signals to chosen ones. A read
 * that fails becomes an empty text or -1 instead of an error, since a process may end between two
 * reads. ProcessEntry joins the single reads into one record, and ProcessSnapshot does so for each
 * numbered folder. SignalSessionProcesses uses the snapshot only to find candidates: it pins each
 * through a descriptor, reads its record anew and signals through that descriptor.
 */
#include "uProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <utility>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString ProcPath(qint64 pid, const char *leaf)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(leaf));
}

QByteArray ReadProcFile(qint64 pid, const char *leaf)
{
    QFile file(ProcPath(pid, leaf));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The real and effective user ids from the "Uid:" line of status (-1 each when unreadable).
std::pair<qint64, qint64> ReadUids(qint64 pid)
{
    const QByteArray status = ReadProcFile(pid, "status");
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // "Uid:", then 1000 and 0 parted by tabs, gives real 1000 and effective 0; simplified
        // turns the tabs into single blanks. A missing field reads as an empty text, fails to
        // convert and gives -1.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool okReal = false;
        bool okEffective = false;
        const qint64 real = fields.value(0).toLongLong(&okReal);
        const qint64 effective = fields.value(1).toLongLong(&okEffective);
        return {okReal ? real : -1, okEffective ? effective : -1};
    }
    return {-1, -1};
}

qint64 ReadLoginSession(qint64 pid)
{
    bool ok = false;
    // The kernel's "none" value, 4294967295, fits a qint64 and comes back as a number, distinct
    // from the -1 of a failed read.
    const qint64 session = ReadProcFile(pid, "sessionid").trimmed().toLongLong(&ok);
    return ok ? session : -1;
}

// On failure the answer is -1, also where the system call is not known at build time;
// SignalSessionProcesses then passes the process over.
int PidFdOpen(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool PidFdSignal(int pidfd, int signal)
{
#ifdef SYS_pidfd_send_signal
    // The signal goes to the process the descriptor pins, or fails when that one has ended; it
    // cannot reach a newcomer with the same id.
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)signal;
    return false;
#endif
}

} // namespace

QString ProcessImageName(qint64 pid)
{
    if (pid <= 0)
        return {};
    // The executable's link names the program; a process of another account hides it, and then the
    // command name (at most 15 characters) is the best there is.
    const QString target = QFile::symLinkTarget(ProcPath(pid, "exe"));
    // The kernel adds " (deleted)", 10 characters, when the program's file was removed or replaced
    // while running: "/opt/x/tool (deleted)" still gives "tool".
    if (!target.isEmpty())
        return QFileInfo(target.endsWith(QLatin1String(" (deleted)")) ? target.chopped(10) : target).fileName();
    return QString::fromUtf8(ReadProcFile(pid, "comm")).trimmed();
}

TProcessEntry ProcessEntry(qint64 pid)
{
    TProcessEntry entry;
    if (pid <= 0)
        return entry;
    entry.ImageName = ProcessImageName(pid);
    const auto [real, effective] = ReadUids(pid);
    entry.Uid = real;
    entry.EffectiveUid = effective;
    // Pid is still 0 here, which is how callers recognise a process that does not exist; it is set
    // only after this test.
    if (entry.Uid < 0 && entry.ImageName.isEmpty())
        return entry;   // gone
    entry.Pid = pid;
    entry.LoginSession = ReadLoginSession(pid);
    return entry;
}

std::vector<TProcessEntry> ProcessSnapshot()
{
    std::vector<TProcessEntry> list;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    list.reserve(size_t(names.size()));
    for (const QString &name : names) {
        bool ok = false;
        // Folders such as "sys" do not convert to a number and are passed over.
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        TProcessEntry entry = ProcessEntry(pid);
        if (entry.Pid != 0)
            list.push_back(std::move(entry));
    }
    return list;
}

qint64 OwnLoginSession()
{
    return ReadLoginSession(qint64(::getpid()));
}

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    const QByteArray stat = ReadProcFile(pid, "stat");
    if (stat.isEmpty())
        return false;
    // "pid (comm) S ...": the state follows the last parenthesis; Z and X have ended.
    const qsizetype close = stat.lastIndexOf(')');
    // The name may hold parentheses itself: in "12 (a) b) S 1" the last one is at index 8 and the
    // state at 10. A text too short to show a state counts as alive.
    if (close < 0 || close + 2 >= stat.size())
        return true;
    const char state = stat.at(close + 2);
    return state != 'Z' && state != 'X';
}

const QStringList &QuickBooksProcessNames()
{
    static const QStringList names{QStringLiteral("QBW.EXE"), QStringLiteral("QBW32.EXE"),
                                   QStringLiteral("TAVREL-QBD")};
    return names;
}

bool IsQuickBooksImageName(const QString &imageName)
{
    return !imageName.isEmpty() && QuickBooksProcessNames().contains(imageName.toUpper());
}

bool SameLoginSession(qint64 a, qint64 b)
{
    return a >= 0 && b >= 0 && a == b;
}

bool ProcessFullAccess(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile environ(ProcPath(pid, "environ"));
    // The kernel checks access when environ is opened, so nothing has to be read.
    return environ.open(QIODevice::ReadOnly);
}

int KillSessionProcesses(const QStringList &names)
{
    return SignalSessionProcesses(names, SIGKILL, {});
}

int SignalSessionProcesses(const QStringList &names, int signal, const std::function<bool(qint64)> &accept)
{
    QStringList wanted;
    for (const QString &name : names)
        wanted << name.toUpper();
    const qint64 ownUid = qint64(::getuid());
    const qint64 ownSession = OwnLoginSession();
    const qint64 ownPid = qint64(::getpid());
    int ended = 0;
    for (const TProcessEntry &seen : ProcessSnapshot()) {
        // This process is left out even when its own name is wanted.
        if (seen.Pid == ownPid || !wanted.contains(seen.ImageName.toUpper()))
            continue;
        // Pin the process, then check again what it is: the id may have been reused since the walk.
        const int pidfd = PidFdOpen(seen.Pid);
        if (pidfd < 0)
            continue;
        const TProcessEntry now = ProcessEntry(seen.Pid);
        // The order matters: accept is asked last, only about a pinned process whose name, account
        // and session already match.
        const bool ours = now.Pid == seen.Pid && wanted.contains(now.ImageName.toUpper()) && now.Uid == ownUid
                          && SameLoginSession(now.LoginSession, ownSession) && (!accept || accept(seen.Pid));
        // Counts signals that were sent. With a signal milder than SIGKILL the process may still
        // be running afterwards.
        if (ours && PidFdSignal(pidfd, signal))
            ++ended;
        ::close(pidfd);
    }
    return ended;
}
