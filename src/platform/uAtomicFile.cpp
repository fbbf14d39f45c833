/*
 * Replaces files whole and appends to files durably. A replacement is written to a temporary file
 * beside the target and renamed over it; an append goes to a descriptor kept open between calls
 * and is flushed before the call returns. The threaded appender wraps the same append: the caller
 * puts one job into a shared state under a lock, a worker runs it with the lock released, and the
 * caller collects the outcome by waiting. On Unix this uses system calls directly, elsewhere Qt's
 * file classes.
 */
#include "uAtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

// Answers false in every case, so that a caller can set the message and return in one statement;
// error may be null.
bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The file the path finally names: links are followed, so replacing it keeps the link.
QString ResolveTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // Empty when the chain ends at a missing file; the link's own target is then used, so the
        // write creates the file the link points to.
        const QString canonical = info.canonicalFilePath();   // the end of a chain of links
        if (!canonical.isEmpty())
            return canonical;
        const QString target = info.symLinkTarget();          // a link to a file not made yet
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

#ifdef Q_OS_UNIX

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A write may take fewer bytes than asked, so the rest is offered again until none is left; a
// signal before any byte went out is just retried. On false, errno still tells the cause.
bool WriteAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The process's file creation mask, read without changing it (umask() would race other threads).
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The mask is printed in octal, hence base 8: "0022" gives 022, and a new file
                // then gets 0666 & ~022 = 0644.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(mask);
            }
        }
    }
    return 022;
}

// A rename or a new file changes the folder, not only the file, so the folder needs its own fsync
// for the name to survive a power cut.
bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

#endif

}   // namespace

bool AtomicWriteBytes(const QString &path, QByteArrayView data, TAtomicWriteOptions options, QString *error)
{
    if (path.isEmpty())
        return Fail(error, QStringLiteral("No file name was given"));
    const QString target = ResolveTarget(path);
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    if (!QDir().mkpath(folder))
        return Fail(error, QStringLiteral("Could not create the folder \"%1\"").arg(folder));

#ifdef Q_OS_UNIX
    const QString failedText = QStringLiteral("Could not save \"%1\": %2");
    // The same folder keeps the rename within one file system. mkstemp replaces the X's in this
    // buffer, so tempName afterwards holds the real name that unlink and rename need.
    QByteArray tempName = QFile::encodeName(folder + QLatin1String("/.") + targetInfo.fileName() +
                                            QLatin1String(".XXXXXX"));
    // mkstemp creates the file as 0600, so a secret is never readable by others, not even briefly.
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return Fail(error, failedText.arg(target, ErrnoText(errno)));
    // The code is passed by value, so errno is read before close and unlink can change it.
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(tempName.constData());
        return Fail(error, failedText.arg(target, ErrnoText(code)));
    };

    mode_t mode = 0600;
    if (!options.OwnerOnly) {
        struct stat existing {};
        if (::stat(QFile::encodeName(target).constData(), &existing) == 0) {
            mode = existing.st_mode & 07777;
        } else {
            mode = 0666 & ~CurrentUmask();
        }
    }
    // The mode is set before the rename, so the file never appears under its final name with the
    // temporary one's 0600 in place of the mode chosen above.
    if (::fchmod(fd, mode) != 0)
        return abandon(errno);
    if (!WriteAll(fd, data.data(), data.size()))
        return abandon(errno);
    // This must come before the rename, or a power cut could leave the new name on data that never
    // reached the disk. Durable flushes even when Flush is false.
    if ((options.Flush || options.Durable) && ::fsync(fd) != 0)
        return abandon(errno);
    // Closing can still report a write error. The descriptor must not be closed a second time, so
    // abandon is not used from here on.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return Fail(error, failedText.arg(target, ErrnoText(code)));
    }
    if (::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return Fail(error, failedText.arg(target, ErrnoText(code)));
    }
    if (options.Durable && !SyncFolder(folder))
        return Fail(error, failedText.arg(target, ErrnoText(errno)));
    return true;
#else
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, QStringLiteral("Could not save \"%1\": %2").arg(target, file.errorString()));
    if (file.write(data.data(), data.size()) != data.size()) {
        file.cancelWriting();
        return Fail(error, QStringLiteral("Could not save \"%1\": %2").arg(target, file.errorString()));
    }
    if (!file.commit())
        return Fail(error, QStringLiteral("Could not save \"%1\": %2").arg(target, file.errorString()));
    if (options.OwnerOnly)
        RestrictToOwner(target);
    return true;
#endif
}

bool AtomicWriteText(const QString &path, QStringView text, TAtomicWriteOptions options, QString *error)
{
    // The temporary UTF-8 array lives until the call returns, so the view passed on stays valid.
    return AtomicWriteBytes(path, text.toUtf8(), options, error);
}

bool RestrictToOwner(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    // Sets exactly these two permissions, so an execute bit is dropped too.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TAppendFile::~TAppendFile()
{
    Close();
}

bool TAppendFile::Close()
{
    bool closed = true;
#ifdef Q_OS_UNIX
    if (FFd >= 0)
        closed = ::close(FFd) == 0;
#endif
    // Forgotten even when close failed, since closing the same number again could hit a file
    // opened meanwhile. With nothing open, Close answers true and may be repeated.
    FFd = -1;
    FPath.clear();
    return closed;
}

bool TAppendFile::AppendDurable(const QString &path, QByteArrayView data, QString *error, bool ownerOnly)
{
    if (path.isEmpty())
        return Fail(error, QStringLiteral("No file name was given"));
#ifdef Q_OS_UNIX
    const QString failedText = QStringLiteral("Could not add to \"%1\": %2");
    const auto fail = [&](int code) {
        Close();
        return Fail(error, failedText.arg(path, ErrnoText(code)));
    };
    const QByteArray name = QFile::encodeName(path);
    // The file held open is used while it is still the one the path names: one replaced whole or
    // removed since is let go, so that nothing is added to a file no reader sees.
    struct stat named {};
    struct stat held {};
    // Device and inode together identify a file, so a replacement under the same path is noticed
    // although the name is equal.
    if (FFd >= 0
        && (path != FPath || ::stat(name.constData(), &named) != 0 || ::fstat(FFd, &held) != 0
            || named.st_dev != held.st_dev || named.st_ino != held.st_ino))
        Close();
    bool created = false;
    if (FFd < 0) {
        // A file that is there is opened as it is; only a missing one is created (and its folder
        // flushed after the bytes).
        int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // If another process creates the file between the two opens, this one simply opens it,
            // as O_EXCL is not asked for.
            fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, ownerOnly ? 0600 : 0666);
            created = fd >= 0;
        }
        if (fd < 0)
            return fail(errno);
        FFd = fd;
        FPath = path;
        // Close leaves this flag alone, so it is reset here for each newly opened file and the
        // mode is checked again.
        FOwnerOnly = false;
    }
    // Its mode is set only when it is not 0600 already: a line appended after every post changes
    // no more of the file than its bytes.
    struct stat status {};
    if (ownerOnly && !FOwnerOnly) {
        if ((::fstat(FFd, &status) != 0 || (status.st_mode & 07777) != 0600) && ::fchmod(FFd, 0600) != 0)
            return fail(errno);
        FOwnerOnly = true;
    }
    // fdatasync also writes the new file size, without which the added bytes could not be read
    // back.
    if (!WriteAll(FFd, data.data(), data.size()) || ::fdatasync(FFd) != 0)
        return fail(errno);
    if (created && !SyncFolder(QFileInfo(path).absolutePath()))
        return fail(errno);
    return true;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)
        || file.write(data.data(), data.size()) != data.size() || !file.flush())
        return Fail(error, QStringLiteral("Could not add to \"%1\": %2").arg(path, file.errorString()));
    if (ownerOnly)
        RestrictToOwner(path);
    return true;
#endif
}

// --- appends on a thread of their own ------------------------------------------------------------

struct TDurableAppender::TWorker
{
    // Guards the fields shared by caller and worker. File is used without it while the worker runs
    // an append, and Queued keeps the caller away meanwhile.
    std::mutex Lock;
    // Serves both directions, new work for the worker and finished work for the waiters, hence
    // notify_all and a condition on every wait.
    std::condition_variable Changed;
    bool Stop = false;
    bool Queued = false;   // an append handed over and not yet done
    QString Path;
    QByteArray Bytes;
    bool OwnerOnly = false;
    // The outcome of the last append handed over, valid once Queued is false again.
    bool Ok = true;
    QString Error;
    TAppendFile File;      // the worker's alone
    bool CloseFile = false;
    std::thread Thread;

    void Run()
    {
        std::unique_lock<std::mutex> hold(Lock);
        for (;;) {
            Changed.wait(hold, [this] { return Stop || Queued || CloseFile; });
            if (CloseFile) {
                File.Close();
                CloseFile = false;
                Changed.notify_all();
            }
            if (Queued) {
                // The job is taken out under the lock, which is then released for the slow disk
                // work. Queued stays true until Ok and Error are stored, so a waiter cannot see an
                // old outcome.
                const QString path = Path;
                const QByteArray bytes = std::move(Bytes);
                const bool ownerOnly = OwnerOnly;
                hold.unlock();
                QString error;
                const bool ok = File.AppendDurable(path, bytes, &error, ownerOnly);
                hold.lock();
                Ok = ok;
                Error = error;
                Queued = false;
                Changed.notify_all();
            }
            // Stop counts only when no work is left, so an append handed over before destruction
            // is still carried out.
            if (Stop && !Queued && !CloseFile) {
                File.Close();
                return;
            }
        }
    }
};

TDurableAppender::TDurableAppender() : d(std::make_unique<TWorker>())
{
    // Started in the constructor's body, when all of TWorker's fields exist. The raw pointer stays
    // valid because the destructor joins the thread before d is freed.
    d->Thread = std::thread([w = d.get()] { w->Run(); });
}

TDurableAppender::~TDurableAppender()
{
    {
        std::lock_guard<std::mutex> hold(d->Lock);
        // Set under the lock, so the worker cannot miss it between testing its condition and
        // falling asleep.
        d->Stop = true;
    }
    d->Changed.notify_all();
    d->Thread.join();
}

void TDurableAppender::Start(const QString &path, QByteArray bytes, bool ownerOnly)
{
    // There is room for one job only. The earlier outcome is dropped here, so a caller that needs
    // it calls Wait first.
    if (FPending)
        (void)Wait();
    {
        std::lock_guard<std::mutex> hold(d->Lock);
        d->Path = path;
        d->Bytes = std::move(bytes);
        d->OwnerOnly = ownerOnly;
        d->Queued = true;
    }
    FPending = true;
    d->Changed.notify_all();
}

bool TDurableAppender::AppendNow(const QString &path, QByteArrayView bytes, QString *error, bool ownerOnly)
{
    if (FPending)
        (void)Wait();
    // The worker touches the file only while an append or a close is handed to it.
    std::lock_guard<std::mutex> hold(d->Lock);
    // Runs on the worker's own TAppendFile, sharing its open descriptor. The outcome goes straight
    // to the caller; Ok and Error stay untouched.
    return d->File.AppendDurable(path, bytes, error, ownerOnly);
}

bool TDurableAppender::Wait(QString *error)
{
    if (!FPending)
        return true;
    std::unique_lock<std::mutex> hold(d->Lock);
    d->Changed.wait(hold, [this] { return !d->Queued; });
    // Each outcome is reported once: after a failed append the first Wait answers false, and a
    // second one, with nothing pending, answers true.
    FPending = false;
    if (!d->Ok && error)
        *error = d->Error;
    return d->Ok;
}

bool TDurableAppender::WaitEnded() const
{
    if (!FPending.load())
        return true;
    std::unique_lock<std::mutex> hold(d->Lock);
    // FPending is left set, and Ok is read under the lock because the worker writes it.
    d->Changed.wait(hold, [this] { return !d->Queued; });
    return d->Ok;
}

void TDurableAppender::Close()
{
    (void)Wait();
    std::unique_lock<std::mutex> hold(d->Lock);
    // The worker does the closing; waiting for the flag to clear means the file is let go when
    // this returns.
    d->CloseFile = true;
    d->Changed.notify_all();
    d->Changed.wait(hold, [this] { return !d->CloseFile; });
}
