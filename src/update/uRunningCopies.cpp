#include "uRunningCopies.h"

#include "uRunIdentity.h"
#include "uUpdateSwitch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> gRetryWaitMs{2000};

// The kernel keeps at most 15 characters of a command name.
constexpr int kCommLength = 15;

QByteArray ReadSmallFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
        if (data.size() > 256 * 1024)
            break;
    }
    ::close(fd);
    return data;
}

qint64 ReadOwner(const QByteArray &processFolder)
{
    const QByteArray status = ReadSmallFile(processFolder + "/status");
    const qsizetype at = status.indexOf("\nUid:");
    if (at < 0)
        return -1;
    bool ok = false;
    const qint64 uid = status.mid(at + 5, status.indexOf('\n', at + 1) - at - 5).simplified().split(' ').value(0).toLongLong(&ok);
    return ok ? uid : -1;
}

qint64 ReadSession(const QByteArray &processFolder)
{
    bool ok = false;
    const qint64 session = ReadSmallFile(processFolder + "/sessionid").trimmed().toLongLong(&ok);
    return ok && session != 4294967295LL ? session : -1;
}

// The process's program as its link names it; empty when the link cannot be read, with hidden set
// when that is for another reason than there being no program (a kernel thread, a process that has
// ended): another account's process hides its link.
QByteArray ProgramLink(const QByteArray &processFolder, bool &hidden)
{
    char buffer[4096];
    const ssize_t n = ::readlink((processFolder + "/exe").constData(), buffer, sizeof buffer);
    hidden = n <= 0 && errno != ENOENT;
    if (n <= 0)
        return {};
    QByteArray target(buffer, n);
    if (target.endsWith(" (deleted)"))
        target.chop(10);
    return target;
}

// A process that has ended and waits to be reaped has no program link either; it is no copy.
bool HasEnded(const QByteArray &processFolder)
{
    const QByteArray stat = ReadSmallFile(processFolder + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    return state == 'Z' || state == 'X';
}

QByteArray FileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

enum class TUpdateStep
{
    None,
    Apply,     // the apply step: it swaps the folder it runs from
    Restart,   // the restart step: it waits for the swap, then starts the program
    Updater,   // a command-line updater: it keeps other updaters out by its lock, not by running
};

// Which step of the in-program update a process is, from its command line (none when unreadable).
TUpdateStep UpdateStepOf(const QByteArray &processFolder)
{
    const QByteArray raw = ReadSmallFile(processFolder + "/cmdline");
    if (raw.isEmpty())
        return TUpdateStep::None;
    QStringList arguments;
    for (const QByteArray &part : raw.split('\0'))
        arguments << QString::fromLocal8Bit(part);
    arguments.removeFirst();
    if (HasSwitch(QString::fromLatin1(kApplyUpdateSwitch), arguments))
        return TUpdateStep::Apply;
    if (HasSwitch(QString::fromLatin1(kRestartAfterUpdateSwitch), arguments))
        return TUpdateStep::Restart;
    if (HasUpdateSwitch(arguments))
        return TUpdateStep::Updater;
    return TUpdateStep::None;
}

} // namespace

std::optional<TProgramProcesses> ListProgramProcesses(const TCopyQuery &query)
{
    const QByteArray root = QFile::encodeName(query.ProcRoot);
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return std::nullopt;
    const QString canonical = QFileInfo(query.ProgramPath).canonicalFilePath();
    const QByteArray program = QFile::encodeName(canonical.isEmpty() ? query.ProgramPath : canonical);
    const QByteArray name = FileNameOf(program);
    const QByteArray comm = name.left(kCommLength);

    TProgramProcesses found;
    while (const dirent *entry = ::readdir(dir)) {
        const char *digits = entry->d_name;
        if (*digits < '1' || *digits > '9')
            continue;
        char *end = nullptr;
        const qint64 pid = std::strtoll(digits, &end, 10);
        if (*end != '\0' || pid == query.OwnPid || pid == query.SkipPid)
            continue;
        const QByteArray folder = root + '/' + digits;
        bool hidden = false;
        const QByteArray link = ProgramLink(folder, hidden);
        bool copy = false;
        if (!link.isEmpty()) {
            if (FileNameOf(link) != name)
                continue;
            copy = link == program;
        } else {
            if (!hidden)
                continue;
            if (ReadSmallFile(folder + "/comm").trimmed() != comm || HasEnded(folder))
                continue;
            copy = true;   // cannot be told apart: taken for this program
        }
        const TRunningProcess process{pid, ReadOwner(folder), ReadSession(folder)};
        if (!copy)
            continue;
        switch (UpdateStepOf(folder)) {
        case TUpdateStep::None:
            found.Copies.push_back(process);
            break;
        case TUpdateStep::Apply:
            found.Swaps.push_back(process);
            break;
        case TUpdateStep::Restart:
        case TUpdateStep::Updater:
            break;   // it only waits for the swap, or is another update
        }
    }
    ::closedir(dir);
    return found;
}

TCopyQuery OwnCopyQuery()
{
    TCopyQuery query;
    query.ProgramPath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    query.OwnPid = qint64(::getpid());
    if (::geteuid() == 0)
        query.SkipPid = qint64(::getppid());
    return query;
}

QString CopyNames(const TProgramProcesses &found, const QString &programName)
{
    QStringList names;
    for (const TRunningProcess &copy : found.Copies) {
        QString name = copy.Uid >= 0 ? AccountNameOfUid(copy.Uid) : QStringLiteral("an account this run cannot name");
        if (copy.Session >= 0)
            name += QStringLiteral(" (session %1)").arg(copy.Session);
        names << name;
    }
    names.sort();
    names.removeDuplicates();
    QStringList swaps;
    for (const TRunningProcess &swap : found.Swaps) {
        QString name = QStringLiteral("an update started inside Tavrel is replacing %1 right now").arg(programName);
        if (swap.Session >= 0)
            name += QStringLiteral(" (session %1)").arg(swap.Session);
        swaps << name;
    }
    swaps.sort();
    return (names + swaps).join(QStringLiteral(", "));
}

TCopyCount CountRunningCopies(const TCopyQuery &query)
{
    std::optional<TProgramProcesses> found = ListProgramProcesses(query);
    for (int retry = 0; retry < 3 && found && !found->Copies.empty(); ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gRetryWaitMs.load()));
        found = ListProgramProcesses(query);
    }
    if (!found)
        return {-1, QString()};
    return {int(found->Copies.size() + found->Swaps.size()), CopyNames(*found, QFileInfo(query.ProgramPath).fileName())};
}

TCopyCount CountRunningCopies()
{
    return CountRunningCopies(OwnCopyQuery());
}

QString BusyText(int count, const QString &names)
{
    if (count < 0)
        return QStringLiteral("Tavrel may be in use (the list of running programs could not be read); try again later");
    return QStringLiteral("Tavrel is in use by %1 session(s): %2; try again later").arg(count).arg(names);
}

void SetCopiesRetryWaitForTests(int waitMs)
{
    gRetryWaitMs.store(waitMs);
}
