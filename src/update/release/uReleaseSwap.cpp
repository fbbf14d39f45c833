/*
 * Replaces an installed program folder with a new release in one atomic exchange and keeps the old
 * folder as a backup. SwapExecutable builds the complete new folder beside the installed one, as
 * ".new": it unpacks the release, carries over the installation's own files, flushes and checks
 * the result, and only then trades the two names. A failure while ".new" is being built removes it
 * again, and a failed check after the exchange trades the folders back. Each swap first clears
 * what an interrupted one left behind, so the steps must keep their order for that recovery to
 * work.
 */
#include "uReleaseSwap.h"

#include "uReleaseFail.h"
#include "uReleaseSigning.h"

#include "platform/uAppVersion.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards gStepHook, which may be replaced while a swap runs on another thread.
std::mutex gHookLock;
std::function<void(const QString &)> gStepHook;

void Step(const char *name)
{
    // The hook is copied under the lock and called outside it; otherwise a hook that calls
    // SetSwapStepHook would block on the same mutex.
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard<std::mutex> guard(gHookLock);
        hook = gStepHook;
    }
    if (hook)
        hook(QString::fromLatin1(name));
}

QByteArray Enc(const QString &path)
{
    return QFile::encodeName(path);
}

QString SystemText(int error)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
}

// lstat looks at the name itself, so a dangling link counts as existing: it still occupies the
// name.
bool Exists(const QString &path)
{
    struct stat st {};
    return ::lstat(Enc(path).constData(), &st) == 0;
}

bool IsRealFolder(const QString &path)
{
    struct stat st {};
    return ::lstat(Enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the entries of an open folder, then nothing of the folder itself.
bool EmptyFolderAt(int dirFd)
{
    // closedir also closes the descriptor given to fdopendir, so a duplicate is walked and dirFd
    // stays open for the calls below.
    const int walkFd = ::dup(dirFd);
    if (walkFd < 0)
        return false;
    DIR *dir = ::fdopendir(walkFd);
    if (!dir) {
        ::close(walkFd);
        return false;
    }
    bool ok = true;
    // The names are collected first, because readdir makes no promise about its entries while the
    // folder is being changed.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        struct stat st {};
        // An entry that cannot be looked at is passed over; if it is still there, the caller's
        // removal of this folder fails and reports it.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Opened relative to dirFd and without following links, so a folder swapped for a link
            // after the fstatat cannot lead the deletion out of the tree.
            const int child = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            // The call stands before "&& ok" so that it runs even after an earlier failure, and as
            // much as possible is removed.
            ok = EmptyFolderAt(child) && ok;
            ::close(child);
            ok = ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dirFd, name.constData(), 0) == 0 && ok;
        }
    }
    return ok;
}

// Serves folders as well as files: syncing a folder puts its entries, and so a rename inside it,
// on the disk.
bool SyncPath(const QString &path)
{
    const int fd = ::open(Enc(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString ParentOf(const QString &folder)
{
    return QFileInfo(folder).absolutePath();
}

// Copies one regular file, link or folder tree from the old release into the new one, keeping modes
// (without set-id bits) and, for root, the owners. Devices, pipes and sockets are not carried.
bool CarryEntry(const QString &from, const QString &to, QString *error)
{
    struct stat st {};
    const QByteArray src = Enc(from);
    const QByteArray dst = Enc(to);
    if (::lstat(src.constData(), &st) != 0)
        return FailWith(error, QStringLiteral("%1 cannot be read: %2").arg(from, SystemText(errno)));
    // Only root can give files to another owner; for other users the copies belong to the user
    // running the swap.
    const bool root = ::geteuid() == 0;
    if (S_ISLNK(st.st_mode)) {
        // A link is copied as its text and not followed, so a relative target is resolved from the
        // new place. readlink writes no terminator, hence the cut to n bytes below.
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(src.constData(), target.data(), size_t(target.size()));
        if (n < 0 || ::symlink(target.left(n).constData(), dst.constData()) != 0)
            return FailWith(error, QStringLiteral("the link %1 cannot be carried over: %2").arg(from, SystemText(errno)));
        if (root)
            (void)::lchown(dst.constData(), st.st_uid, st.st_gid);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(dst.constData(), st.st_mode & 0777) != 0)
            return FailWith(error, QStringLiteral("the folder %1 cannot be made: %2").arg(to, SystemText(errno)));
        if (root)
            (void)::chown(dst.constData(), st.st_uid, st.st_gid);
        const QStringList names =
            QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // The first failure ends the whole copy; the half-filled tree is removed with ".new" by
        // SwapExecutable.
        for (const QString &name : names)
            if (!CarryEntry(QDir(from).filePath(name), QDir(to).filePath(name), error))
                return false;
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return true;
    const int in = ::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return FailWith(error, QStringLiteral("%1 cannot be read: %2").arg(from, SystemText(errno)));
    // O_EXCL makes an existing target an error, so a carried file cannot overwrite one the release
    // has just unpacked.
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        // Saved at once, since close may change errno.
        const int failure = errno;
        ::close(in);
        return FailWith(error, QStringLiteral("%1 cannot be written: %2").arg(to, SystemText(failure)));
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        // A write that takes fewer bytes than were read ends the copy as a failure.
        if (n < 0 || ::write(out, buffer, size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    const int failure = errno;
    // The mode given to open is reduced by the umask: 0664 under umask 022 would arrive as 0644.
    // fchmod sets it in full.
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
    if (root)
        (void)::fchown(out, st.st_uid, st.st_gid);
    ::close(in);
    ::close(out);
    if (!ok)
        return FailWith(error, QStringLiteral("%1 cannot be carried over: %2").arg(from, SystemText(failure)));
    return true;
}

// What the old folder holds beyond its release: everything but its manifest's files and the
// manifest itself, and never a name the new release brings.
bool CarryOver(const QString &oldFolder, const TReleaseManifest &oldManifest, const QString &newFolder,
               const TReleaseManifest &newManifest, QString *error)
{
    // With a and b in the old manifest, a and c in the new one, and a, b, c and x in the old
    // folder, only x is carried. So b, dropped by the new release, does not live on as if it were
    // the user's own file.
    QSet<QString> release{QString::fromLatin1(kReleaseManifestName)};
    for (const TReleaseFile &file : oldManifest.Files)
        release.insert(file.Name);
    for (const TReleaseFile &file : newManifest.Files)
        release.insert(file.Name);
    const QStringList names =
        QDir(oldFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (release.contains(name))
            continue;
        if (!CarryEntry(QDir(oldFolder).filePath(name), QDir(newFolder).filePath(name), error))
            return false;
    }
    return true;
}

// Leaves the manifest where ReadFolderManifest looks for it at the next update; a folder without
// one is not updated.
bool WriteManifestFile(const QString &folder, const TReleaseManifest &manifest, QString *error)
{
    QFile file(QDir(folder).filePath(QString::fromLatin1(kReleaseManifestName)));
    const QByteArray text = ManifestText(manifest);
    // flush hands Qt's buffer to the system, which has to happen before fsync can bring it to the
    // disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
        return FailWith(error, QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString()));
    ::fsync(file.handle());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

// The unpacked files belong to the old folder's owner, and everything written reaches the disk
// before the folders are traded.
void SettleNewFolder(const QString &folder, const QString &oldFolder, const TReleaseManifest &manifest)
{
    struct stat old {};
    const bool own = ::geteuid() == 0 && ::stat(Enc(oldFolder).constData(), &old) == 0;
    QStringList names{QString::fromLatin1(kReleaseManifestName)};
    for (const TReleaseFile &file : manifest.Files)
        names << file.Name;
    // Owner first, then sync, so that the change of owner is flushed too. Carried entries are not
    // in this list: CarryEntry has already dealt with them.
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        if (own)
            (void)::lchown(Enc(path).constData(), old.st_uid, old.st_gid);
        SyncPath(path);
    }
    if (own)
        (void)::chown(Enc(folder).constData(), old.st_uid, old.st_gid);
    SyncPath(folder);
}

// Both names must exist and lie on one file system. The exchange is a single step, so at no moment
// is either name missing.
bool Exchange(const QString &a, const QString &b, int *failure)
{
    if (::renameat2(AT_FDCWD, Enc(a).constData(), AT_FDCWD, Enc(b).constData(), RENAME_EXCHANGE) == 0)
        return true;
    *failure = errno;
    return false;
}

// A backup name that is free: a backup of that version in the way is removed, and when it cannot
// be, the name gets the local time.
QString FreeBackupPath(const QString &folder, const QString &version)
{
    const QString plain = BackupPath(folder, version);
    if (!Exists(plain) || RemoveTree(plain))
        return plain;
    // This name is not tested for being free; Rename refuses an existing target, so a clash shows
    // as a failed rename.
    return BackupPath(folder, version, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
}

// A plain rename would silently replace an empty folder of the target name; RENAME_NOREPLACE makes
// that an error.
bool Rename(const QString &from, const QString &to, int *failure)
{
    if (::renameat2(AT_FDCWD, Enc(from).constData(), AT_FDCWD, Enc(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    *failure = errno;
    return false;
}

// Whether a release folder beside the installed one holds a whole release older than it.
bool HoldsWholeOlderRelease(const QString &path, const QString &currentVersion, QString &version)
{
    TReleaseManifest manifest;
    QString ignored;
    // Every file the manifest names is read and hashed, so a partly unpacked or partly deleted
    // release does not count as whole.
    if (!IsRealFolder(path) || !ReadFolderManifest(path, manifest, &ignored) ||
        !CheckReleaseFolder(path, manifest, &ignored))
        return false;
    // Set even when the answer below is false, so callers may use version only after a true
    // result.
    version = manifest.Version;
    return CompareVersions(manifest.Version, currentVersion) < 0;
}

// The highest version wins, and among backups of one version the name that sorts last: a stamped
// name comes after the plain one, and a later stamp after an earlier one. Empty when there is no
// backup.
QString NewestBackup(const QString &folder)
{
    const QFileInfo info(folder);
    const QString prefix = info.fileName() + QStringLiteral(".bak-");
    QString best;
    QString bestVersion;
    for (const QString &name : QDir(info.absolutePath()).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::System)) {
        const QString version = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0);
        if (best.isEmpty() || CompareVersions(version, bestVersion) > 0 ||
            (CompareVersions(version, bestVersion) == 0 && name > QFileInfo(best).fileName())) {
            best = QDir(info.absolutePath()).filePath(name);
            bestVersion = version;
        }
    }
    return best;
}

} // namespace

// The name is a sibling of the folder, which lets the two be traded by a rename. Without
// cleanPath, "/opt/app/" would give "/opt/app/.new", a name inside the folder itself.
QString SwapNewPath(const QString &folder)
{
    return QDir::cleanPath(folder) + QStringLiteral(".new");
}

QString SwapFailedPath(const QString &folder)
{
    return QDir::cleanPath(folder) + QStringLiteral(".failed");
}

QString SwapDownloadPath(const QString &folder)
{
    return QDir::cleanPath(folder) + QStringLiteral(".download");
}

QString BackupPath(const QString &folder, const QString &version, const QString &stamp)
{
    QString path = QDir::cleanPath(folder) + QStringLiteral(".bak-") + version;
    if (!stamp.isEmpty())
        path += QLatin1Char('-') + stamp;
    return path;
}

// An empty function switches the hook off. A step that has already copied the old hook still calls
// it.
void SetSwapStepHook(std::function<void(const QString &step)> hook)
{
    const std::lock_guard<std::mutex> guard(gHookLock);
    gStepHook = std::move(hook);
}

bool ReadFolderManifest(const QString &folder, TReleaseManifest &manifest, QString *error)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(kReleaseManifestName));
    // O_NOFOLLOW refuses a manifest that is a link to some other file.
    const int fd = ::open(Enc(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FailWith(error, QStringLiteral("%1 holds no release manifest; only a folder Tavrel's installer made is "
                                          "updated").arg(QDir::toNativeSeparators(folder)));
    QFile file;
    QByteArray text;
    // On success the QFile owns the descriptor and closes it; on failure it is closed by hand and
    // the text stays empty for ParseManifest to judge. At most 1 MiB is read.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        text = file.read(1 << 20);
    else
        ::close(fd);
    return ParseManifest(text, manifest, error);
}

bool DescribeReleaseFolder(const QString &folder, const QString &version, TReleaseManifest &manifest, QString *error)
{
    // Starts from an empty manifest, so files from an earlier use do not mix in. After a failure
    // it holds the files described so far and must not be used.
    manifest = {};
    manifest.Version = version;
    for (const QString &name : ReleaseProgramFiles()) {
        const QString path = QDir(folder).filePath(name);
        struct stat st {};
        if (::lstat(Enc(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return FailWith(error, QStringLiteral("%1 is not a plain file").arg(path));
        const QString digest = FileSha256(path);
        if (digest.isEmpty())
            return FailWith(error, QStringLiteral("%1 cannot be read").arg(path));
        manifest.Files << TReleaseFile{name, int(st.st_mode & 0777), qint64(st.st_size), digest};
    }
    return true;
}

bool CheckReleaseFolder(const QString &folder, const TReleaseManifest &manifest, QString *error)
{
    for (const TReleaseFile &file : manifest.Files) {
        const QString path = QDir(folder).filePath(file.Name);
        // Type, mode, size and digest are all taken through this one descriptor, so they describe
        // the same file even if the name is replaced meanwhile.
        const int fd = ::open(Enc(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // The mask 07777 takes in the set-id and sticky bits: a file at 04755 does not match a
        // manifest mode of 0755.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || int(st.st_mode & 07777) != file.Mode ||
            qint64(st.st_size) != file.Size) {
            if (fd >= 0)
                ::close(fd);
            return FailWith(error, QStringLiteral("%1 is not the file its release manifest names").arg(path));
        }
        TSha256Stream digest;
        char buffer[1 << 17];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            digest.Add(buffer, n);
        ::close(fd);
        if (n < 0 || digest.Hex() != file.Sha256)
            return FailWith(error, QStringLiteral("%1 failed its SHA-256 check").arg(path));
    }
    return true;
}

bool RemoveTree(const QString &path)
{
    const QByteArray name = Enc(path);
    struct stat st {};
    // A path that does not exist counts as removed; any other error is a failure.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    // A link is removed as a link, and what it points to is left alone.
    if (!S_ISDIR(st.st_mode))
        return ::unlink(name.constData()) == 0;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool emptied = EmptyFolderAt(fd);
    ::close(fd);
    return ::rmdir(name.constData()) == 0 && emptied;
}

QStringList ClearSwapLeftovers(const QString &folder, const QString &keepArchive)
{
    QStringList notes;
    TReleaseManifest current;
    QString ignored;
    const bool haveCurrent = ReadFolderManifest(folder, current, &ignored);
    const QString fresh = SwapNewPath(folder);
    QString version;
    if (haveCurrent && HoldsWholeOlderRelease(fresh, current.Version, version)) {
        const QString backup = FreeBackupPath(folder, version);
        int failure = 0;
        if (Rename(fresh, backup, &failure))
            notes << QStringLiteral("an interrupted update left Tavrel %1 in %2; it is now the backup %3")
                         .arg(version, fresh, backup);
    }
    for (const QString &leftover : {fresh, SwapFailedPath(folder), SwapDownloadPath(folder)}) {
        // keepArchive is the archive about to be unpacked and may itself be the ".download" path.
        // It is compared as text, so it has to be spelled as SwapDownloadPath spells it.
        if (leftover == keepArchive || !Exists(leftover))
            continue;
        if (RemoveTree(leftover))
            notes << QStringLiteral("removed %1, left by an earlier update").arg(leftover);
        else
            notes << QStringLiteral("%1, left by an earlier update, could not be removed").arg(leftover);
    }
    return notes;
}

TSwapOutcome SwapExecutable(const QString &folderIn, const QString &archive, const QString &expectedVersion)
{
    TSwapOutcome out;
    // Made absolute and clean first, because the sibling names and the parent folder are derived
    // from this text.
    const QString folder = QDir::cleanPath(QFileInfo(folderIn).absoluteFilePath());
    TReleaseManifest oldManifest;
    if (!IsRealFolder(folder) || !ReadFolderManifest(folder, oldManifest, &out.Error))
        return out;
    // Has to run before ".new" is made below, since mkdir fails on a name that exists.
    out.Notes = ClearSwapLeftovers(folder, archive);

    // A swap that finished before (its process killed after the exchange): nothing left to do.
    QString check;
    // The version alone is not enough: a folder at the expected version with a damaged file fails
    // the check and gets the release installed again.
    if (oldManifest.Version == expectedVersion && CheckReleaseFolder(folder, oldManifest, &check)) {
        out.Ok = true;
        out.AlreadyInPlace = true;
        // The run that made the backup ended without reporting it, so it is looked up by name.
        out.BackupPath = NewestBackup(folder);
        return out;
    }

    // 1. The release into ".new".
    const QString fresh = SwapNewPath(folder);
    struct stat oldStat {};
    // Mode 0700 keeps other users out while the folder is being filled; it gets the old folder's
    // rights in step 3.
    if (::stat(Enc(folder).constData(), &oldStat) != 0 || ::mkdir(Enc(fresh).constData(), 0700) != 0) {
        out.Error = QStringLiteral("could not make %1 for the new release, %2").arg(fresh, SystemText(errno));
        return out;
    }
    // Only for use while ".new" holds the new release. After a successful exchange that name holds
    // the previous one, and this would delete it.
    const auto giveUp = [&](const QString &error) {
        RemoveTree(fresh);
        out.Error = error;
        return out;
    };
    TReleaseManifest manifest;
    QString error;
    if (!UnpackRelease(archive, fresh, manifest, &error))
        return giveUp(QStringLiteral("the release could not be unpacked into %1: %2").arg(fresh, error));
    // Unpacking compares the archive with its own manifest; this ties it to the version the caller
    // asked for.
    if (manifest.Version != expectedVersion)
        return giveUp(QStringLiteral("the release holds Tavrel %1, not %2").arg(manifest.Version, expectedVersion));
    if (!WriteManifestFile(fresh, manifest, &error))
        return giveUp(error);
    Step("unpacked");

    // 2. What the old folder holds beyond its release.
    if (!CarryOver(folder, oldManifest, fresh, manifest, &error))
        return giveUp(QStringLiteral("could not carry the installation's own files over: %1").arg(error));
    Step("carried");

    // 3. The new folder as the manifest names it, on the disk, owned and opened as the old one.
    SettleNewFolder(fresh, folder, manifest);
    if (::chmod(Enc(fresh).constData(), oldStat.st_mode & 0777) != 0)
        return giveUp(QStringLiteral("could not set the rights of %1, %2").arg(fresh, SystemText(errno)));
    // The last check before the installed folder is touched: until here a failure costs no more
    // than ".new".
    if (!CheckReleaseFolder(fresh, manifest, &error))
        return giveUp(QStringLiteral("the new release in %1 failed its check: %2").arg(fresh, error));
    Step("checked");

    // 4. One exchange: the folder holds the new release, ".new" the old one.
    int failure = 0;
    if (!Exchange(folder, fresh, &failure)) {
        // EBUSY means that the system holds one of the folders in use, for instance as a mount
        // point. Held lets the caller tell this case from the others.
        out.Held = failure == EBUSY;
        // EINVAL is the answer of a file system without RENAME_EXCHANGE, ENOSYS that of a kernel
        // without renameat2.
        if (failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP)
            return giveUp(QStringLiteral("the file system of %1 cannot trade two folders in one step; Tavrel is not "
                                         "updated there, since two renames would leave a moment without a program")
                              .arg(ParentOf(folder)));
        return giveUp(QStringLiteral("could not put the new release in place of %1, %2").arg(folder, SystemText(failure)));
    }
    // Both traded names are entries of the parent folder, so syncing the parent makes the exchange
    // last through a power cut.
    SyncPath(ParentOf(folder));
    Step("exchanged");

    // 5. The old release becomes the backup.
    out.BackupPath = FreeBackupPath(folder, oldManifest.Version);
    // Not a reason to give up, as the new release is already in place; the old one just keeps the
    // name ".new".
    if (!Rename(fresh, out.BackupPath, &failure)) {
        out.Notes << QStringLiteral("the previous release stays in %1: it could not be named %2, %3")
                         .arg(fresh, out.BackupPath, SystemText(failure));
        // The path must name the folder where the old release really is, because the rollback
        // below trades with it.
        out.BackupPath = fresh;
    }
    SyncPath(ParentOf(folder));
    Step("backed-up");

    // 6. The folder as it now stands; a failure trades the folders back.
    if (CheckReleaseFolder(folder, manifest, &error)) {
        Step("verified");
        out.Ok = true;
        return out;
    }
    // Once this succeeds, the installed folder is the old release again and out.BackupPath holds
    // the one that failed.
    if (!Exchange(folder, out.BackupPath, &failure)) {
        out.Error = QStringLiteral("the new release failed its check after the swap (%1) and the rollback did not "
                                   "finish, %2; the previous version is %3")
                        .arg(error, SystemText(failure), out.BackupPath);
        return out;
    }
    SyncPath(ParentOf(folder));
    const QString failed = SwapFailedPath(folder);
    RemoveTree(failed);
    // Renamed before it is deleted, so that a removal cut short leaves a ".failed" folder and not
    // a damaged one under a backup name.
    if (Rename(out.BackupPath, failed, &failure))
        RemoveTree(failed);
    // That path no longer holds a previous release, so the caller must not be given it as a
    // backup.
    out.BackupPath.clear();
    out.Error = QStringLiteral("the new release failed its check after the swap (%1); the previous one was restored")
                    .arg(error);
    return out;
}

QStringList PruneBackups(const QString &folderIn, const QString &keep)
{
    static const QRegularExpression suffix(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+(-\\d{14})?$"));
    const QString folder = QDir::cleanPath(QFileInfo(folderIn).absoluteFilePath());
    const QFileInfo info(folder);
    const QString prefix = info.fileName() + QStringLiteral(".bak-");
    // Brought into the same absolute, clean form as the listed paths, because the two are compared
    // as text. With an empty keep no backup is spared.
    const QString kept = keep.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(keep).absoluteFilePath());
    QStringList deleted;
    const QDir parent(info.absolutePath());
    for (const QString &name : parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(prefix) || !suffix.match(name.mid(prefix.size())).hasMatch())
            continue;
        const QString path = parent.filePath(name);
        if (path == kept)
            continue;
        // A backup that cannot be removed is left out of the result and is tried again at the next
        // call.
        if (RemoveTree(path))
            deleted << path;
    }
    return deleted;
}
