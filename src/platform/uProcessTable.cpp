#include "platform/uProcessTable.h"

#include "platform/uProcessList.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex gReadsLock;
TProcessTableReads gReads;

TProcessTableReads Reads()
{
    QMutexLocker lock(&gReadsLock);
    return gReads;
}

QByteArray ReadStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Whether the system has a process of that id (also one of another account, whose /proc entry may
// be hidden): signal 0 checks without sending anything.
bool PidExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

qint64 SystemStartTicks(qint64 pid)
{
    if (pid <= 0)
        return -1;
    const QByteArray stat = ReadStat(pid);
    // "pid (comm) S ppid ...": the fields after the last parenthesis begin with the state (field 3).
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr int kStartTimeAfterComm = 22 - 3;
    bool ok = false;
    const qint64 ticks = fields.value(kStartTimeAfterComm).toLongLong(&ok);
    return ok ? ticks : -1;
}

QString SystemTableId()
{
    // /proc/self is this process as the mounted /proc numbers it: another table's /proc (a
    // container's without its own mount) numbers it otherwise, and its pids say nothing here.
    char self[32] = {};
    const ssize_t length = ::readlink("/proc/self", self, sizeof self - 1);
    if (length <= 0 || QByteArray(self, int(length)).toLongLong() != qint64(::getpid()))
        return {};
    struct stat ns = {};
    if (::stat("/proc/self/ns/pid", &ns) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(ns.st_dev)).arg(quint64(ns.st_ino));
}

} // namespace

QString ComputerBootId()
{
    if (const TProcessTableReads reads = Reads(); reads.BootId)
        return reads.BootId();
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64)).trimmed();
}

QString ProcessTableId()
{
    if (const TProcessTableReads reads = Reads(); reads.TableId)
        return reads.TableId();
    return SystemTableId();
}

qint64 ProcessStartTicks(qint64 pid)
{
    if (const TProcessTableReads reads = Reads(); reads.StartTicks)
        return reads.StartTicks(pid);
    return SystemStartTicks(pid);
}

TProcessSeen SeeProcess(qint64 pid, qint64 startTicks)
{
    if (!PidExists(pid))
        return TProcessSeen::Gone;
    const qint64 started = ProcessStartTicks(pid);
    if (started < 0)
        return PidExists(pid) ? TProcessSeen::Unreadable : TProcessSeen::Gone;   // it may have ended meanwhile
    if (started != startTicks || !ProcessAlive(pid))   // reused, or ended and not reaped yet
        return TProcessSeen::Gone;
    return TProcessSeen::Running;
}

void SetProcessTableReadsForTests(TProcessTableReads reads)
{
    QMutexLocker lock(&gReadsLock);
    gReads = std::move(reads);
}
