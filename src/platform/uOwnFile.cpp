/*
 * Opens a path and decides from the opened file whether it may be used. On Unix the first open
 * refuses a link in the last part of the path; only then does a second open follow it, and the
 * link rules apply to what that one reached. Once the checks pass, the descriptor is handed to the
 * QFile, which closes it from then on; a refusal after the open closes it here. On other systems
 * the checks look at the path before QFile opens it.
 */
#include "uOwnFile.h"

#include "uSystemInfo.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TOwnFileResult Refused(TOwnFileOpen outcome, const QString &text, const QString &target = {})
{
    TOwnFileResult result;
    result.Outcome = outcome;
    result.ErrorText = text;
    result.Target = target;
    return result;
}

#ifdef Q_OS_UNIX

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The path of the file a descriptor holds, as the kernel names it; empty when it cannot say.
QString PathOfDescriptor(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

// Gives the descriptor, or -1 with errno as open left it, which the caller reads to choose the
// outcome. O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY stops a
// terminal from becoming this process's controlling one.
int OpenForReading(const QByteArray &name, bool followLink)
{
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer; it is refused below.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!followLink)
        flags |= O_NOFOLLOW;
    int fd = -1;
    // A signal may interrupt the open before it is done; that is no failure of the file, so it is
    // tried again.
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

#endif

} // namespace

bool IsInsideOwnFolders(const QString &target, const QString &home)
{
    // Qt gives an empty canonical path for a folder that does not exist, so an unknown home
    // refuses every link.
    if (home.isEmpty() || target.isEmpty())
        return false;
    // The closing slash makes the prefix end at a whole folder name: "/home/u1" must not match
    // "/home/u10/a.pdf".
    const QString root = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
    if (root == QLatin1String("/") || !target.startsWith(root))
        return false;   // an account whose home is the root folder has no folders of its own to tell apart
    // Below "/home/u1", "Docs/a.pdf" passes, while ".ssh/id" and "Docs/.a.pdf" each have a part
    // that starts with a dot.
    const QStringList parts = target.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part.startsWith(QLatin1Char('.')))
            return false;
    return !parts.isEmpty();
}

QString NameOfOpenFile(const QFile &file, const QString &path)
{
#ifdef Q_OS_LINUX
    // The name works only while the file stays open and only within this process, because
    // /proc/self means whoever resolves it.
    const int fd = file.handle();
    if (fd >= 0) {
        const QString name = QStringLiteral("/proc/self/fd/%1").arg(fd);
        if (QFileInfo::exists(name))
            return name;
    }
#else
    Q_UNUSED(file);
#endif
    return path;
}

TOwnFileResult OpenOwnFile(const QString &path, QFile &file)
{
    if (path.isEmpty())
        return Refused(TOwnFileOpen::Missing, QStringLiteral("No file name was given"));
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    bool link = false;
    int fd = OpenForReading(name, false);
    // ELOOP is the answer to a link under O_NOFOLLOW. Links that run in a circle give it again on
    // the second open and end as Failed.
    if (fd < 0 && errno == ELOOP) {
        link = true;
        fd = OpenForReading(name, true);
    }
    if (fd < 0) {
        // Saved at once, since a later call may overwrite errno.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return Refused(TOwnFileOpen::Missing, ErrnoText(code));
        return Refused(TOwnFileOpen::Failed, ErrnoText(code));
    }
    const auto closeAnd = [fd](TOwnFileResult result) {
        ::close(fd);
        return result;
    };
    struct stat status {};
    // The error text is made before closeAnd runs, so the close cannot change the errno it
    // reports.
    if (::fstat(fd, &status) != 0)
        return closeAnd(Refused(TOwnFileOpen::Failed, ErrnoText(errno)));
    if (!S_ISREG(status.st_mode))
        return closeAnd(Refused(TOwnFileOpen::NotAFile, QStringLiteral("It is not a file")));
    QString target;
    if (link) {
        target = PathOfDescriptor(fd);
        // The descriptor's path has its links resolved, so home must be resolved as well or a home
        // reached through a link would never match.
        const QString home = QFileInfo(OsHomeFolder()).canonicalFilePath();
        if (status.st_uid != ::geteuid() || !IsInsideOwnFolders(target, home))
            return closeAnd(Refused(TOwnFileOpen::LinkOutside,
                                    QStringLiteral("It is a link to a file outside your own files"), target));
    }
    // Non-blocking mode was wanted for the open alone. F_SETFL replaces the whole set of status
    // flags, so the current ones are read first and only that one is taken out.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return closeAnd(Refused(TOwnFileOpen::Failed, ErrnoText(errno), target));
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return closeAnd(Refused(TOwnFileOpen::Failed, file.errorString(), target));
    TOwnFileResult result;
    result.Outcome = TOwnFileOpen::Opened;
    result.Target = target;
    return result;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return Refused(TOwnFileOpen::Missing, QStringLiteral("The file is not there"));
    if (!info.isFile())
        return Refused(TOwnFileOpen::NotAFile, QStringLiteral("It is not a file"));
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!IsInsideOwnFolders(target, QFileInfo(OsHomeFolder()).canonicalFilePath()))
            return Refused(TOwnFileOpen::LinkOutside, QStringLiteral("It is a link to a file outside your own files"),
                           target);
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refused(TOwnFileOpen::Failed, file.errorString());
    TOwnFileResult result;
    result.Outcome = TOwnFileOpen::Opened;
    return result;
#endif
}
