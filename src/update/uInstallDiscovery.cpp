/*
 * Collects the facts an update run starts from and keeps two runs of the same program apart.
 * ResolveInstall fixes the data folder first, since that decides where ReadFirmKey looks first for
 * the key, and asks ProbeFolder before it uses a folder that path.txt or a settings file names.
 * The lock is independent of that search: its name comes from the program's path, and the open
 * descriptor in gLockFd is what holds it. gTestLock guards the test settings, gLockFdLock the
 * descriptor.
 */
#include "uInstallDiscovery.h"

#include "bridge/uBridgeClient.h"
#include "data/uDataStartup.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gTestLock;
int gProbeTimeoutMs = 10000;
std::function<bool(const QString &)> gProbeExists;
QString gLockProgram;
QString gLockFolder;

std::mutex gLockFdLock;
int gLockFd = -1;

QString WithSlash(const QString &folder)
{
    return WithTrailingSlash(folder.trimmed());
}

QString WithoutTrailingSlashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// The state a probe thread shares with its waiter; the thread owns a share, so a waiter that gave
// up can go.
struct TProbeState
{
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Found = false;
};

QString OwnProgramPath()
{
    {
        std::lock_guard<std::mutex> guard(gTestLock);
        if (!gLockProgram.isEmpty())
            return gLockProgram;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// A folder this account may keep its lock in: a folder, writable, not a link.
bool UsableLockFolder(const QString &folder)
{
    struct stat info;
    const QByteArray path = QFile::encodeName(folder);
    // lstat does not follow a link in the last part of the path, so a link to a folder fails
    // S_ISDIR.
    return !folder.isEmpty() && ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && ::access(path.constData(), W_OK | X_OK) == 0;
}

} // namespace

bool ReadFirmKey(TInstallFacts &facts, const QString &folder, const QString &source)
{
    if (!facts.FirmKey.isEmpty())
        return true;
    if (folder.trimmed().isEmpty())
        return false;
    // Key and address are taken from one file, never mixed: a tavrel.ini with a BaseURL but no
    // ApiKey is skipped whole.
    for (const char *name : {"tavrel.ini", "bridgeclient.ini"}) {
        const QString file = WithSlash(folder) + QLatin1String(name);
        if (!QFileInfo(file).isFile())
            continue;
        const TIniFile ini(file);
        const QString key = ini.ReadString(QStringLiteral("Bridge"), QStringLiteral("ApiKey")).trimmed();
        if (key.isEmpty())
            continue;
        const QString base = ini.ReadString(QStringLiteral("Bridge"), QStringLiteral("BaseURL")).trimmed();
        facts.FirmKey = key;
        facts.BaseURL = WithoutTrailingSlashes(base.isEmpty() ? QString::fromLatin1(kDefaultBridgeBaseURL) : base);
        facts.KeyFile = file;
        facts.Notes << QStringLiteral("key from %1 (%2)").arg(file, source);
        return true;
    }
    return false;
}

TInstallFacts ResolveInstall()
{
    TInstallFacts facts;
    const QString profile = WithSlash(RoamingAppDataDir()) + QStringLiteral("Tavrel/");
    const QString program = WithSlash(ProgramDir());

    const QString named = ReadPathTxtFolder(program);
    if (!named.isEmpty()) {
        // path.txt decides alone once it names a folder: if that folder does not answer,
        // DataFolder stays empty and neither Tavrel.ABS nor the profile is tried, so the run does
        // not take up other data. The key may still come from the program folder or the profile.
        const TProbeResult probe = ProbeFolder(named);
        if (probe.Found)
            facts.DataFolder = named;
        else if (probe.TimedOut)
            facts.Notes << QStringLiteral("path.txt names %1, which did not answer within 10 seconds").arg(named);
        else
            facts.Notes << QStringLiteral("path.txt names %1, which cannot be reached").arg(named);
    } else if (QFileInfo::exists(program + QStringLiteral("Tavrel.ABS"))) {
        facts.DataFolder = program;
    } else if (QFileInfo(profile).isDir()) {
        facts.DataFolder = profile;
    }

    if (!facts.DataFolder.isEmpty()) {
        facts.Notes << QStringLiteral("data folder ") + facts.DataFolder;
        ReadFirmKey(facts, facts.DataFolder, QStringLiteral("data folder"));
        // File names are appended directly, so DataFolder must end with "/".
        const QString ini = facts.DataFolder + QStringLiteral("tavrel.ini");
        // The recorded folder is tried just while the key is missing, and probed first because it
        // may be on a share that hangs.
        if (facts.FirmKey.isEmpty() && QFileInfo(ini).isFile()) {
            const QString legacy = TIniFile(ini).ReadString(QStringLiteral("Legacy"), QStringLiteral("Folder")).trimmed();
            if (!legacy.isEmpty() && ProbeFolder(legacy).Found)
                ReadFirmKey(facts, legacy, QStringLiteral("recorded legacy folder"));
        }
    }
    // ReadFirmKey leaves a key that is already known alone, so the order of these calls is the
    // order of preference.
    ReadFirmKey(facts, program, QStringLiteral("exe folder"));
    ReadFirmKey(facts, profile, QStringLiteral("this account's profile"));
    if (facts.FirmKey.isEmpty())
        facts.BaseURL = QString::fromLatin1(kDefaultBridgeBaseURL);
    if (!facts.DataFolder.isEmpty())
        facts.DataLog = facts.DataFolder + QStringLiteral("tavrel-update.log");
    return facts;
}

TProbeResult ProbeFolder(const QString &folder)
{
    int timeoutMs = 10000;
    std::function<bool(const QString &)> exists;
    {
        std::lock_guard<std::mutex> guard(gTestLock);
        timeoutMs = gProbeTimeoutMs;
        exists = gProbeExists;
    }
    if (!exists)
        exists = [](const QString &path) { return QFileInfo(path).isDir(); };
    auto state = std::make_shared<TProbeState>();
    // exists and folder are copied into the thread, which may outlive this call; a reference to
    // either could dangle after a timeout.
    std::thread([state, exists, folder] {
        bool found = false;
        try {
            found = exists(folder);
        } catch (...) {
            LogSwallowed("uInstallDiscovery: the folder probe");   // a failure counts as not found
            found = false;
        }
        std::lock_guard<std::mutex> guard(state->Lock);
        state->Found = found;
        state->Finished = true;
        state->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->Lock);
    // The condition is tested under the lock before waiting, so a probe that finished earlier is
    // not missed and a spurious wake-up does not end the wait.
    if (!state->Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&state] { return state->Finished; }))
        return {false, true};
    return {state->Found, false};
}

QString UpdateLockName(const QString &programPath)
{
    // The resolved path gives one name to a program reached through different links; a path that
    // does not exist resolves to nothing and is just made absolute and cleaned.
    const QString path = QFileInfo(programPath).canonicalFilePath().isEmpty()
                             ? QDir::cleanPath(QFileInfo(programPath).absoluteFilePath())
                             : QFileInfo(programPath).canonicalFilePath();
    // Lower case makes paths that differ only in case share a lock. The name keeps 24 of the 64
    // hex digits, the first 96 bits of the hash.
    const QByteArray hash = QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("Tavrel_Update_") + QString::fromLatin1(hash.left(24));
}

QString UpdateLockPath(const QString &programPath)
{
    QString folder;
    {
        std::lock_guard<std::mutex> guard(gTestLock);
        folder = gLockFolder;
    }
    if (folder.isEmpty())
        folder = QStringLiteral("/run/lock");
    if (!UsableLockFolder(folder))
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!UsableLockFolder(folder))
        folder = CacheDir();
    return QDir(folder).filePath(UpdateLockName(programPath) + QStringLiteral(".lock"));
}

bool AcquireUpdateMutex()
{
    std::lock_guard<std::mutex> guard(gLockFdLock);
    // Taking the lock twice is not counted: one release frees it.
    if (gLockFd >= 0)
        return true;
    const QString path = UpdateLockPath(OwnProgramPath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Reading is enough for a lock; a file another account made stays usable.
    // The lock folder may be writable by everyone: a link or a pipe put there under the lock's name
    // is refused (a pipe would hang the open) rather than followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("update lock: %s cannot be opened", qPrintable(path));
        return false;
    }
    struct stat info;
    // Testing the open descriptor, not the path, means the file tested is the one that gets
    // locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        qWarning("update lock: %s is not a plain file", qPrintable(path));
        return false;
    }
    // LOCK_NB answers at once when another run holds the lock. The kernel drops the lock when its
    // holder ends, so a crash leaves just the file, which blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    gLockFd = fd;
    return true;
}

void ReleaseUpdateMutex()
{
    std::lock_guard<std::mutex> guard(gLockFdLock);
    if (gLockFd < 0)
        return;
    ::flock(gLockFd, LOCK_UN);
    ::close(gLockFd);
    gLockFd = -1;
}

void SetProbeForTests(int timeoutMs, std::function<bool(const QString &)> exists)
{
    std::lock_guard<std::mutex> guard(gTestLock);
    gProbeTimeoutMs = timeoutMs;
    gProbeExists = std::move(exists);
}

// A lock already held stays on its old file; release it before changing the program or the folder,
// or AcquireUpdateMutex answers true without taking the new one.
void SetUpdateLockForTests(const QString &programPath, const QString &lockFolder)
{
    std::lock_guard<std::mutex> guard(gTestLock);
    gLockProgram = programPath;
    gLockFolder = lockFolder;
}
