/*
 * Keeps the record of one updater run and ends it exactly once. TUpdateRun picks a log at
 * construction, moves to the next place when a line cannot be written, prints to a terminal or a
 * pipe, and closes with FinishUpdate, which writes the result files and may post the result. A
 * recursive lock guards the log path, step, notes and console state; the flags other threads poll
 * are atomics. One detached thread waits for stop signals and lets a running swap finish first.
 * Log and result files are opened relative to a checked folder descriptor, so the file tested is
 * the file used.
 */
#include "uUpdateLog.h"

#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uProcessList.h"
#include "release/uUpdateProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef TAVREL_UPDATE_SHARED_FOLDER
#define TAVREL_UPDATE_SHARED_FOLDER "/var/lib/tavrel/"
#endif

namespace {

// 1 MiB. A log is moved to ".old" when it is found above this, replacing the previous ".old", so
// at most two files are kept for each name.
constexpr qint64 kRotateAbove = 1048576;
// Ten tries with 100 ms between them: a log held by another run delays a line by about a second,
// then the append fails.
constexpr int kAppendAttempts = 10;
constexpr qint64 kLockedWaitMs = 100;
// Six hours; FinishUpdate's log text names the same span, so change both together.
constexpr qint64 kResendAfterSeconds = 21600;
// Only the last 64 KiB of the log are searched, so a run whose start line lies further back is not
// seen as started.
constexpr qint64 kPreviousRunTail = 65536;
constexpr qint64 kSwapWaitStepMs = 50;
// 90 steps of 50 ms, the longest a stop signal is held back for a swap.
constexpr qint64 kSwapWaitMaxMs = 4500;
constexpr qint64 kSwapPauseMaxMs = 120000;
constexpr mode_t kSharedMode = 0644;
constexpr mode_t kPrivateMode = 0600;

const QString kLogName = QStringLiteral("tavrel-update.log");
const QString kLastResultName = QStringLiteral("tavrel-update-last.txt");
const QString kSentRecordName = QStringLiteral("tavrel-update-sent.ini");

// The slash must go before an open with O_NOFOLLOW: for "dir/link/" the system follows the link
// because of the slash, while "dir/link" is refused. The root folder "/" stays as it is.
QByteArray WithoutSlash(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFile::encodeName(path);
}

// A descriptor closed when it goes out of scope.
class TFd
{
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { Reset(); }
    // Not copyable, since two owners would close the same number twice, the second time perhaps a
    // descriptor opened since.
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    void Reset(int fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// A folder this run may write into: a real folder (never a link) that this account owns, or that
// root owns and no other account can change files in (not writable by others, or sticky).
int OpenOwnFolder(const QString &folder)
{
    // O_DIRECTORY and O_NOFOLLOW refuse a plain file or a link in the last place of the path;
    // O_CLOEXEC keeps the descriptor from programs started later.
    const int fd = ::open(WithoutSlash(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Asked of the open descriptor, not the path, so the folder checked stays the folder used even
    // if the name is changed meanwhile.
    const bool known = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    const bool own = known && st.st_uid == ::geteuid();
    // 022 are the write bits of group and others. For root's folders 0755 passes (no such bit) and
    // 1777 passes by its sticky bit, while 0775 fails: it leaves 020.
    const bool safeRootFolder = known && st.st_uid == 0 && ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
    if (own || safeRootFolder)
        return fd;
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EPERM;
    return -1;
}

// A file of that folder this account owns: opened without following a link, a regular file with one
// link; a missing one is created exclusively with mode when create is asked.
int OpenOwnFile(int dirFd, const QByteArray &name, int access, bool create, mode_t mode)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe without a partner, and O_NOCTTY keeps
    // a terminal from becoming this process's own; the regular-file test below then refuses both.
    const int flags = access | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::openat(dirFd, name.constData(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        // O_EXCL lets just one of two runs create the file; the other gets EEXIST and opens what
        // the first one made, with the same checks.
        fd = ::openat(dirFd, name.constData(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0)
            ::fchmod(fd, mode);   // the exact mode, whatever the umask
        else if (errno == EEXIST)
            fd = ::openat(dirFd, name.constData(), flags);
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    // A link count above one means the same content is reachable under another name, which a write
    // would change too; a count of zero is a file deleted since the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// write may take only part of the bytes, so the rest is offered again, also after an interrupting
// signal. False can leave a first part written.
bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Replaces the content of an own file (created with mode when missing).
bool WriteOwnFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const QFileInfo info(path);
    const TFd dir(OpenOwnFolder(info.path()));
    if (!dir.Valid())
        return false;
    const TFd fd(OpenOwnFile(dir.Get(), QFile::encodeName(info.fileName()), O_WRONLY, true, mode));
    if (!fd.Valid())
        return false;
    // Emptied only after OpenOwnFile has accepted it; with O_TRUNC in the open, a file that is
    // then refused would already have lost its content.
    return ::ftruncate(fd.Get(), 0) == 0 && WriteAll(fd.Get(), bytes);
}

// The last bytes of an own file, at most tail of them; empty when it cannot be read.
QByteArray ReadOwnFileTail(const QString &path, qint64 tail)
{
    const QFileInfo info(path);
    const TFd dir(OpenOwnFolder(info.path()));
    if (!dir.Valid())
        return {};
    const TFd fd(OpenOwnFile(dir.Get(), QFile::encodeName(info.fileName()), O_RDONLY, false, 0));
    if (!fd.Valid())
        return {};
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return {};
    // A file of 100000 bytes with a tail of 65536 is read from 34464 on; a shorter file is read
    // from 0.
    const qint64 start = st.st_size > tail ? st.st_size - tail : 0;
    QByteArray bytes(qsizetype(st.st_size - start), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd.Get(), bytes.data() + done, size_t(bytes.size() - done), off_t(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter after fstat; what was read until then is kept and the
        // buffer cut to it.
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// A folder created when missing (parents too) with mode for the last one.
void MakeFolder(const QString &folder, mode_t mode)
{
    const QByteArray path = WithoutSlash(folder);
    // EEXIST also covers a file or a link of that name; OpenOwnFolder is what tells those apart
    // later.
    if (::mkdir(path.constData(), mode) == 0 || errno == EEXIST)
        return;
    // Only a missing parent leads here. mkpath gives the parents their default rights, and just
    // the last folder gets mode, less the umask.
    if (errno == ENOENT && QDir().mkpath(QFileInfo(QFile::decodeName(path)).path()))
        ::mkdir(path.constData(), mode);
}

QString HomeOfThisAccount()
{
    if (::geteuid() != 0) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.startsWith(QLatin1Char('/')))
            return home;
    }
    // root (or no HOME): the account database's, never a folder an invoking user's environment names
    if (const struct passwd *pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
        return QFile::decodeName(pw->pw_dir);
    // Reached only when the account database has no home for this account.
    return QStringLiteral("/tmp");
}

// The run whose signal thread is watching, cleared when it goes.
std::mutex gWatchLock;
// Read and changed under gWatchLock only, so the signal thread never meets a run that is half
// destroyed.
TUpdateRun *gWatched = nullptr;
// The thread is started once per process and stays; later runs only change gWatched.
bool gWatchThreadStarted = false;

} // namespace

// The text goes into the log and is the fourth line of the result file, so whoever reads that file
// depends on the wording.
QString ConsoleModeText(TConsoleMode mode)
{
    switch (mode) {
    case TConsoleMode::None:
        return QStringLiteral("none");
    case TConsoleMode::Redirected:
        return QStringLiteral("redirected");
    case TConsoleMode::FirstCopysWindow:
        return QStringLiteral("the first copy's window");
    case TConsoleMode::Attached:
        return QStringLiteral("attached");
    }
    // For a value outside the enumeration, which the switch lets through.
    return QStringLiteral("none");
}

QString DefaultUpdateSharedFolder()
{
    return WithTrailingSlash(QStringLiteral(TAVREL_UPDATE_SHARED_FOLDER));
}

QString UpdateTempRoot()
{
    // A value that does not begin with a slash is ignored, as it would depend on the current
    // folder.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // root takes the named folder only when it is a real folder of root's own: a copy started
    // through sudo can carry the invoking user's folder, where root's files do not belong.
    if (cache.startsWith(QLatin1Char('/')) && (::geteuid() != 0 || TFd(OpenOwnFolder(cache)).Valid()))
        return WithTrailingSlash(cache);
    return WithTrailingSlash(HomeOfThisAccount() + QStringLiteral("/.cache"));
}

// Creates the folder on each call, open to this account only; an existing one keeps its rights.
QString UpdateTempFolder()
{
    const QString folder = UpdateTempRoot() + QStringLiteral("TavrelUpdate/");
    MakeFolder(folder, 0700);
    return folder;
}

// Slashes and blanks become underscores, so the name cannot lead out of the folder: "a b/c" gives
// "a_b_c". Different names can end up the same.
QString SafeUserFilePart(const QString &user)
{
    QString out = user;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '.' || u == '_';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

// 5250 ms gives a text in seconds with one decimal; 125400 ms gives "2 min 5 s", the rest of 5400
// ms being cut to whole seconds.
QString ElapsedText(qint64 ms)
{
    if (ms < 60000)
        return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
    return QStringLiteral("%1 min %2 s").arg(ms / 60000).arg((ms % 60000) / 1000);
}

// Appends one line under an exclusive lock, moving a log that is too big out of the way first.
// Each try opens folder and file anew, because the name may by then belong to a fresh file. False
// means that nothing, or only part of the line, was written, and the caller goes on to its next
// place.
bool AppendTextLine(const QString &file, const QString &line, bool createShared)
{
    const QByteArray bytes = line.toUtf8() + "\r\n";
    const QFileInfo info(file);
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray oldName = name + ".old";
    bool rotated = false;
    for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
        const TFd dir(OpenOwnFolder(info.path()));
        if (!dir.Valid())
            return false;
        // The mode matters only when the file is created here: readable by everyone in the shared
        // folder, by this account alone elsewhere.
        const TFd fd(OpenOwnFile(dir.Get(), name, O_WRONLY | O_APPEND, true, createShared ? kSharedMode : kPrivateMode));
        if (!fd.Valid())
            return false;
        // Another run writing or rotating the same log holds it for a moment.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            // EWOULDBLOCK means that another run holds the lock; errors other than these two would
            // not go away by waiting.
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            TClock::SleepMs(kLockedWaitMs);
            continue;
        }
        struct stat held {};
        struct stat named {};
        // Closing the descriptor releases the lock, so the returns and continues below need no
        // unlock.
        if (::fstat(fd.Get(), &held) != 0)
            return false;
        // Rotated away by another run between the open and the lock: open the new one.
        if (::fstatat(dir.Get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
            named.st_dev != held.st_dev)
            continue;
        // At most one rotation per call: if the rename fails, the next round finds the same big
        // file and appends to it instead of trying until the attempts run out.
        if (!rotated && held.st_size > kRotateAbove) {
            rotated = true;
            ::unlinkat(dir.Get(), oldName.constData(), 0);
            ::renameat(dir.Get(), name.constData(), dir.Get(), oldName.constData());
            // The next round finds the name gone, creates a new log and writes the line there.
            continue;
        }
        return WriteAll(fd.Get(), bytes);
    }
    return false;
}

// Four lines after the UTF-8 mark: exit code, level, text, console mode. They are told apart by
// position only, so text has to be a single line.
QByteArray ResultFileText(int code, const QString &level, const QString &text, TConsoleMode mode)
{
    const QStringList lines{QString::number(code), level, text, ConsoleModeText(mode)};
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QStringList WrapConsoleText(const QString &text, int width)
{
    // A width below 40 also stands for "not known" (0): the text is then left whole for the
    // terminal to break.
    if (width < 40 || text.size() <= width)
        return {text};
    QStringList lines;
    QString rest = text;
    while (rest.size() > width) {
        qsizetype cut = -1;
        // Looks for the last blank in the right half of the line. At width 80 it goes from
        // position 80 down to 40; a blank at index 75 gives a piece of 75 characters.
        for (qsizetype pos = width; pos >= width / 2; --pos) {   // 1-based character positions
            if (rest.at(pos - 1) == QLatin1Char(' ')) {
                cut = pos - 1;
                break;
            }
        }
        // No blank there, as in a long path: the text is cut hard at the full width.
        if (cut < 0)
            cut = width;
        QString piece = rest.left(cut);
        while (piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        lines << piece;
        QString tail = rest.mid(cut);
        qsizetype blanks = 0;
        while (blanks < tail.size() && tail.at(blanks) == QLatin1Char(' '))
            ++blanks;
        // The indent of two counts towards the next line's width. The loop still ends: at the
        // smallest width, 40, a cut takes at least 19 characters and puts back 2.
        rest = QStringLiteral("  ") + tail.mid(blanks);
    }
    lines << rest;
    return lines;
}

// --- the run ---------------------------------------------------------------------------------------

TUpdateRun::TUpdateRun(TUpdateRunSetup setup) : FSetup(std::move(setup)), FStartTick(TClock::TickCount())
{
    // Empty fields of the setup are filled in first, since the log paths below are built from
    // them.
    if (FSetup.TempRoot.isEmpty())
        FSetup.TempRoot = UpdateTempRoot();
    FSetup.TempRoot = WithTrailingSlash(FSetup.TempRoot);
    if (FSetup.UserName.isEmpty())
        FSetup.UserName = QStringLiteral("?");
    if (!FSetup.SharedFolder.isEmpty()) {
        const QString shared = WithTrailingSlash(FSetup.SharedFolder);
        MakeFolder(shared, 0755);
        // A folder this account may not write in (root's, for a standard account) is no shared folder.
        const TFd dir(OpenOwnFolder(shared));
        // Write permission is asked for the effective account, the one that will do the writing.
        // Without it FShared stays empty, and the last-result file and the record of sent results
        // are then left out as well.
        if (dir.Valid() && ::faccessat(dir.Get(), ".", W_OK, AT_EACCESS) == 0)
            FShared = shared;
    }
    if (!FSetup.ExtraLog.isEmpty())
        QDir().mkpath(QFileInfo(FSetup.ExtraLog).path());
    // Only the first choice; WriteLogLineLocked moves FLog on when a line cannot be written there.
    FLog = FShared.isEmpty() ? TempLogPath() : FShared + kLogName;
    if (FShared.isEmpty())
        MakeFolder(QFileInfo(FLog).path(), 0700);
}

TUpdateRun::~TUpdateRun()
{
    // Waits for a signal thread that is using this run. That thread keeps the lock until it ends
    // the process, so the run is not destroyed under it.
    const std::lock_guard<std::mutex> guard(gWatchLock);
    if (gWatched == this)
        gWatched = nullptr;
}

QString TUpdateRun::SharedFolder() const
{
    return FShared;
}

QString TUpdateRun::LogPath() const
{
    // Locked because a log line written by another thread may move FLog meanwhile.
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    return FLog;
}

QString TUpdateRun::LastResultPath() const
{
    return FShared.isEmpty() ? QString() : FShared + kLastResultName;
}

QString TUpdateRun::SentRecordPath() const
{
    return FShared.isEmpty() ? QString() : FShared + kSentRecordName;
}

void TUpdateRun::SetDataLog(const QString &path)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    FDataLog = path;
}

QString TUpdateRun::DataLog() const
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDataLog;
}

// Needed when the common log belongs to another account: OpenOwnFile refuses it, and each further
// account then gets a log of its own beside it.
QString TUpdateRun::PerUserLogPath() const
{
    return FShared + QStringLiteral("tavrel-update-%1.log").arg(SafeUserFilePart(FSetup.UserName));
}

QString TUpdateRun::TempLogPath() const
{
    return FSetup.TempRoot + QStringLiteral("TavrelUpdate/") + kLogName;
}

void TUpdateRun::SetStep(const QString &text)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    FStep = text;
}

QString TUpdateRun::Step() const
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    return FStep;
}

void TUpdateRun::AddNote(const QString &text)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    FNotes << text;
}

QStringList TUpdateRun::Notes() const
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    return FNotes;
}

qint64 TUpdateRun::ElapsedMs() const
{
    return TClock::TickCount() - FStartTick;
}

QString TUpdateRun::Elapsed() const
{
    return ElapsedText(ElapsedMs());
}

// CheckPreviousRun reads these lines back: it takes the first 19 characters as the time, finds the
// process by "  pid " and treats each line as one entry. Line breaks in text therefore become
// blanks, and a change of layout has to be made there too.
QString TUpdateRun::LogLine(const QString &level, const QString &text) const
{
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return TClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("  ") + level +
           QStringLiteral("  ") + FSetup.ComputerName + QLatin1Char('\\') + FSetup.UserName + QStringLiteral("  Tavrel ") +
           FSetup.OwnVersion + QStringLiteral("  pid ") + QString::number(::getpid()) + QStringLiteral("  ") + oneLine;
}

// CheckPreviousRun knows a new run by the "start:" at the beginning.
QString TUpdateRun::StartLineText() const
{
    QString text = QStringLiteral("start: ") + FSetup.CommandLine + QStringLiteral("  [rights ") +
                   RightsCode(FSetup.Facts.Rights) + QStringLiteral(", session ") + QString::number(FSetup.Facts.Session);
    if (!FSetup.Facts.SessionUser.isEmpty())
        text += QStringLiteral(", desktop of ") + FSetup.Facts.SessionUser;
    text += QStringLiteral(", console ") + ConsoleModeText(ConsoleMode());
    if (!FSetup.ProxyText.isEmpty())
        text += QStringLiteral(", proxy ") + FSetup.ProxyText;
    if (!FSetup.TestVersion.isEmpty())
        text += QStringLiteral(", TEST: reporting ") + FSetup.TestVersion + QStringLiteral(", TAVREL-UPDATE-TEST.marker present");
    return text + QLatin1Char(']');
}

void TUpdateRun::WriteLogLine(const QString &level, const QString &text, bool toDataLog)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    WriteLogLineLocked(level, text, toDataLog);
}

// The caller holds FLock. The line goes to FLog, else to the per-user log, else to the temp log;
// the place that took it becomes FLog, so later lines do not go through the failing ones again.
// The extra log and the data log are additional copies, and their failures are ignored.
void TUpdateRun::WriteLogLineLocked(const QString &level, const QString &text, bool toDataLog)
{
    // Set even when no log takes the line: it tells when something was last reported, not that it
    // was stored.
    FLastLogTick = TClock::TickCount();
    const QString line = LogLine(level, text);
    const bool inShared = !FShared.isEmpty() && FLog.startsWith(FShared);
    bool written = AppendTextLine(FLog, line, inShared);
    if (!written && !FShared.isEmpty() && FLog != PerUserLogPath() && FLog != TempLogPath()) {
        written = AppendTextLine(PerUserLogPath(), line, true);
        if (written)
            FLog = PerUserLogPath();
    }
    if (!written && FLog != TempLogPath()) {
        MakeFolder(QFileInfo(TempLogPath()).path(), 0700);
        if (AppendTextLine(TempLogPath(), line, false))
            FLog = TempLogPath();
    }
    if (!FSetup.ExtraLog.isEmpty())
        AppendTextLine(FSetup.ExtraLog, line, true);
    // Skipped when the run already logs into that file, which would otherwise hold the line twice.
    if (toDataLog && !FDataLog.isEmpty() && FDataLog != FLog)
        AppendTextLine(FDataLog, line, true);
}

qint64 TUpdateRun::LastLogTick() const
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    return FLastLogTick;
}

void TUpdateRun::ChooseOutput(int fd)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    // Stays None for a quiet run and for a descriptor that is neither terminal, file, pipe nor
    // socket; /dev/null is such a case, being a character device.
    FMode = TConsoleMode::None;
    FOutFd = -1;
    if (FSetup.Quiet)
        return;
    struct stat st {};
    if (::isatty(fd) == 1) {
        FMode = FSetup.IsElevatedCopy() ? TConsoleMode::FirstCopysWindow : TConsoleMode::Attached;
        FOutFd = fd;
    } else if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        FMode = TConsoleMode::Redirected;
        FOutFd = fd;
    }
}

TConsoleMode TUpdateRun::ConsoleMode() const
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    return FMode;
}

bool TUpdateRun::RealConsole() const
{
    const TConsoleMode mode = ConsoleMode();
    return mode == TConsoleMode::Attached || mode == TConsoleMode::FirstCopysWindow;
}

void TUpdateRun::SetConsoleWidthForTests(int width)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    FWidthForTests = width;
}

void TUpdateRun::ConsoleWrite(const QString &text)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    ConsoleWriteLocked(text);
}

void TUpdateRun::ConsoleWriteLocked(const QString &text)
{
    if (FMode == TConsoleMode::None || FOutFd < 0)
        return;
    // Written unwrapped and without the leading empty line, so a script reading the output gets
    // each message whole.
    if (FMode == TConsoleMode::Redirected) {
        WriteAll(FOutFd, text.toUtf8() + '\n');
        return;
    }
    int columns = FWidthForTests;
    // When the terminal does not tell its size, columns stays 0 and the text goes out unwrapped;
    // 80 columns give a width of 79.
    if (columns <= 0) {
        struct winsize size {};
        if (::ioctl(FOutFd, TIOCGWINSZ, &size) == 0)
            columns = size.ws_col;
    }
    // The text keeps one column free, as a window's right edge less its left edge does.
    const QStringList lines = WrapConsoleText(text, columns > 0 ? columns - 1 : 0);
    // The first line printed into the terminal of a shell stands apart from what the shell wrote.
    QByteArray bytes = FPrintedAny ? QByteArray() : QByteArray("\n");
    FPrintedAny = true;
    bytes += lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    WriteAll(FOutFd, bytes);
}

// Output into a file or pipe does not get these messages, only what ConsoleWrite and FinishUpdate
// send. One lock covers both writes, so console and log show the same order when several threads
// speak.
void TUpdateRun::Say(const QString &text)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FMode == TConsoleMode::Attached || FMode == TConsoleMode::FirstCopysWindow)
        ConsoleWriteLocked(text);
    WriteLogLineLocked(QStringLiteral("INFO"), text, false);
}

bool TUpdateRun::Finished() const
{
    return FFinished.load();
}

int TUpdateRun::ExitCode() const
{
    return FExitCode.load();
}

void TUpdateRun::SetSwapInProgress(bool on)
{
    // StopOnSignal polls this, so it has to be turned off again after the swap; left on, it delays
    // a stop by the full 4.5 seconds.
    FSwapInProgress = on;
}

bool TUpdateRun::SwapInProgress() const
{
    return FSwapInProgress.load();
}

void TUpdateRun::SetHandedOver(bool on)
{
    FHandedOver = on;
}

bool TUpdateRun::HandedOver() const
{
    return FHandedOver.load();
}

void TUpdateRun::SetAskingSince(qint64 tick)
{
    FAskingSince = tick;
}

qint64 TUpdateRun::AskingSince() const
{
    return FAskingSince.load();
}

void TUpdateRun::SetResultPrintedByCopy(bool on)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    FResultPrintedByCopy = on;
}

void TUpdateRun::SetResultSender(TResultSender sender)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    FSender = std::move(sender);
}

// FinishUpdate puts this text in brackets, and the resulting "  [exit " is how CheckPreviousRun
// recognises a finished run; the beginning must stay as it is.
QString TUpdateRun::Summary(int code, const QString &extra) const
{
    // The six texts go in through a single arg call, so a "%5" inside a path is not taken for a
    // place to fill.
    QString text = QStringLiteral("exit %1 | exe %2 | took %3 | account %4, %5, %6 | console %7")
                       .arg(code)
                       .arg(FSetup.ProgramPath, Elapsed(), FSetup.Facts.Account, RightsCode(FSetup.Facts.Rights),
                            DesktopDescription(FSetup.Facts), ConsoleModeText(ConsoleMode()));
    if (!FSetup.TestVersion.isEmpty())
        text += QStringLiteral(" | TEST reported version ") + FSetup.TestVersion;
    if (FSetup.IsElevatedCopy())
        text += QStringLiteral(" | started by pid %1 for administrator rights").arg(FSetup.ElevatedFromPid);
    const QStringList notes = Notes();
    if (!notes.isEmpty())
        text += QStringLiteral(" | ") + notes.join(QStringLiteral("; "));
    if (!extra.isEmpty())
        text += QStringLiteral(" | ") + extra;
    return text;
}

// Returns code in each case, so a caller can end with it directly. The order is console and log
// under the lock, then the result files, then the post.
int TUpdateRun::FinishUpdate(int code, const QString &level, const QString &text, bool send, const QString &extra)
{
    bool expected = false;
    // Only the first caller gets through, for example when the worker and a watch both want to end
    // the run; a later one writes nothing, and ExitCode keeps the first code.
    if (!FFinished.compare_exchange_strong(expected, true))
        return code;
    FExitCode = code;
    TResultSender sender;
    QString summary;
    {
        const std::lock_guard<std::recursive_mutex> guard(FLock);
        summary = Summary(code, extra);
        if (FMode == TConsoleMode::Redirected) {
            ConsoleWriteLocked(text);
        } else if (FMode != TConsoleMode::None) {
            // When the copy has already shown the result in this window, only the line with the
            // exit code is added.
            if (!FResultPrintedByCopy)
                ConsoleWriteLocked(text);
            if (!FSetup.IsElevatedCopy())
                ConsoleWriteLocked(QStringLiteral("Exit code %1. Log: %2").arg(code).arg(FLog));
        }
        WriteLogLineLocked(level, text + QStringLiteral("  [") + summary + QLatin1Char(']'), true);
        // Copied under the lock so that Ready and Post can be called after it is released.
        sender = FSender;
    }
    if (!HandedOver())
        WriteLastResult(code, text);
    if (FSetup.IsElevatedCopy())
        WriteResultFile(code, level, text);
    // The post runs outside the lock: the watches keep logging while the service answers.
    if (!send || !sender.Ready || !sender.Post || !sender.Ready())
        return code;
    // Asked last, after Ready: a true answer also records the result as sent, and asking earlier
    // would hold back results that never had a chance to go out.
    if (ShouldSendResult(code, text))
        sender.Post(level, text, summary);
    else
        WriteLogLine(QStringLiteral("INFO"),
                     QStringLiteral("same result as the last one sent to Tavrel support less than 6 hours ago: not sent again"));
    return code;
}

void TUpdateRun::WriteLastResult(int code, const QString &text)
{
    if (FShared.isEmpty())
        return;
    const QString when = TClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QStringList lines{
        QStringLiteral("Tavrel update result"),
        QStringLiteral("when:     ") + when,
        QStringLiteral("exit:     ") + QString::number(code),
        QStringLiteral("result:   ") + text,
        QStringLiteral("account:  %1 (%2), %3")
            .arg(FSetup.Facts.Account, RightsDescription(FSetup.Facts.Rights), DesktopDescription(FSetup.Facts)),
        QStringLiteral("computer: ") + FSetup.ComputerName,
        QStringLiteral("Tavrel:   %1 (%2)").arg(FSetup.OwnVersion, FSetup.ProgramPath),
        QStringLiteral("took:     ") + Elapsed(),
        QStringLiteral("log:      ") + LogPath(),
    };
    const QByteArray bytes = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    if (WriteOwnFile(FShared + kLastResultName, bytes, kSharedMode))
        return;
    // The common file can belong to another account, whose files WriteOwnFile refuses; this
    // account's result then goes into a file with its name.
    WriteOwnFile(FShared + QStringLiteral("tavrel-update-last-%1.txt").arg(SafeUserFilePart(FSetup.UserName)), bytes,
                 kSharedMode);
}

// An open descriptor takes precedence over a file name; with neither set nothing is written.
void TUpdateRun::WriteResultFile(int code, const QString &level, const QString &text)
{
    const QByteArray bytes = ResultFileText(code, level, text, ConsoleMode());
    if (FSetup.ResultFd >= 0)
        WriteAll(FSetup.ResultFd, bytes);
    else if (!FSetup.ResultFile.isEmpty())
        WriteOwnFile(FSetup.ResultFile, bytes, kSharedMode);
}

// True also when in doubt. A true answer that gets as far as the record stores the result and the
// time, so asking twice in a row gives true, then false.
bool TUpdateRun::ShouldSendResult(int code, const QString &text)
{
    // These go out each time: there is no shared folder to keep a record in, the program was
    // updated, or a note tells of a previous run that broke off.
    if (FShared.isEmpty() || text.startsWith(QStringLiteral("Updated from"), Qt::CaseInsensitive) ||
        Notes().join(QStringLiteral("; ")).contains(QStringLiteral("the previous run")))
        return true;
    // One record per program path, so two installed folders do not hold back each other's results.
    // The first 16 hex digits of the hash serve as the name, free of characters an ini file could
    // misread.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(FSetup.ProgramPath.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString result = QString::number(code) + QLatin1Char('|') + text;
    const qint64 now = TClock::NowUtc().toSecsSinceEpoch();
    // The record must be a file of this account's (created empty when missing) before it is trusted.
    {
        const TFd dir(OpenOwnFolder(FShared));
        const TFd fd(dir.Valid() ? OpenOwnFile(dir.Get(), QFile::encodeName(kSentRecordName), O_RDONLY, true, kSharedMode)
                                 : -1);
        if (!fd.Valid())
            return true;
    }
    try {
        TIniFile record(SentRecordPath());
        bool ok = false;
        const qint64 at = record.ReadString(key, QStringLiteral("At")).trimmed().toLongLong(&ok);
        const bool same = ok && record.ReadString(key, QStringLiteral("Result")) == result;
        // A result sent at 10:00 is held back until 15:59:59 and goes out again at 16:00. A time
        // in the future, left by a clock since set back, holds nothing back.
        if (same && at <= now && now - at < kResendAfterSeconds)
            return false;
        // Written only when the result is to be sent, so held-back repeats do not prolong the six
        // hours.
        record.WriteString(key, QStringLiteral("Exe"), FSetup.ProgramPath);
        record.WriteString(key, QStringLiteral("Result"), result);
        record.WriteInteger(key, QStringLiteral("At"), now);
    } catch (const EIniFileException &error) {
        // Sent again rather than lost; the record is only a brake.
        WriteLogLine(QStringLiteral("INFO"), QStringLiteral("the record of sent results cannot be written: %1")
                                                  .arg(QString::fromUtf8(error.what())));
    }
    return true;
}

// Finds the newest run in the log that began and left no result, and reports it once as a note and
// a warning. It rebuilds each run's state by process id from the log's lines, then goes through
// them from the end.
void TUpdateRun::CheckPreviousRun()
{
    struct TRunSeen
    {
        bool Started = false;
        bool Ended = false;
        QString Time;
        QString LastLine;
    };
    const QString tail = QString::fromUtf8(ReadOwnFileTail(LogPath(), kPreviousRunTail));
    const QStringList lines = tail.split(QLatin1Char('\n'));
    const QLatin1String pidMark("  pid ");
    QHash<qint64, TRunSeen> runs;
    std::vector<std::pair<qint64, QString>> order;   // each line's run, in log order
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype at = line.indexOf(pidMark);
        // Skips empty lines, foreign text and a first line cut by the tail; 20 characters are the
        // least that can hold the 19 of the time.
        if (at < 0 || line.size() < 20)
            continue;
        qsizetype end = at + pidMark.size();
        while (end < line.size() && line.at(end).isDigit())
            ++end;
        bool ok = false;
        const qint64 pid = line.mid(at + pidMark.size(), end - at - pidMark.size()).toLongLong(&ok);
        if (!ok)
            continue;
        const QString message = line.mid(end).trimmed();
        TRunSeen &run = runs[pid];
        if (message.startsWith(QStringLiteral("start:"))) {
            run.Started = true;
            run.Ended = false;   // a process id used again starts a new run
            run.Time = line.left(19);
        } else if (line.contains(QStringLiteral("  [exit "))) {
            run.Ended = true;
        } else if (const QLatin1String reported("the previous run (pid "); message.startsWith(reported)) {
            // An earlier run has reported this one already, so it counts as ended and is not
            // reported again. The number is read from the report's own text, not from the pid of
            // the line.
            qsizetype digits = reported.size();
            while (digits < message.size() && message.at(digits).isDigit())
                ++digits;
            if (const qint64 named = message.mid(reported.size(), digits - reported.size()).toLongLong(&ok); ok)
                runs[named].Ended = true;
        }
        // Looked up again instead of through run: runs[named] above may insert an entry, and a
        // QHash that grows leaves earlier references invalid.
        runs[pid].LastLine = line;
        order.emplace_back(pid, line);
    }
    const qint64 own = ::getpid();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const qint64 pid = it->first;
        const TRunSeen &run = runs[pid];
        // This run's own start line may be in the log already, and it has no result yet.
        if (pid == own || !run.Started || run.Ended)
            continue;
        const QString programName = QFileInfo(FSetup.ProgramPath).fileName();
        // A living process counts as that run only when it also bears the program's name, since
        // the system gives process ids out again. Returning here leaves older unfinished runs
        // unreported too.
        if (ProcessAlive(pid) && !programName.isEmpty() && ProcessImageName(pid) == programName)
            return;   // still going
        // The opening words are searched for in two places, in the loop above by the next run and
        // in ShouldSendResult; change all three together.
        const QString note = QStringLiteral("the previous run (pid %1, started %2) ended without a result; its last line: \"%3\"")
                                 .arg(pid)
                                 .arg(run.Time, run.LastLine.left(160));
        AddNote(note);
        WriteLogLine(QStringLiteral("WARN"), note);
        return;
    }
}

namespace {
// Set once by the signal thread and never cleared, as the process is about to end.
std::atomic<bool> gStopSignalArrived{false};
} // namespace

void HoldSwapPauseUntilStopSignal()
{
    // The real clock: the pause is the test's, and a test clock would not hold it.
    for (qint64 waited = 0; !gStopSignalArrived.load() && waited < kSwapPauseMaxMs; waited += kSwapWaitStepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSwapWaitStepMs));
}

bool StopSignalArrived()
{
    return gStopSignalArrived.load();
}

// Returns at once when no signal came. After one it never returns: the calling thread stands still
// here until the signal thread ends the process, so it starts nothing new.
void StopHereIfAStopSignalArrived()
{
    while (gStopSignalArrived.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(kSwapWaitStepMs));
}

// Call it before other threads are started: they inherit the blocked signals, and a thread that
// does not block them could be given the signal and end the process without onSignal having run.
void RunStopSignalThread(std::function<void(int signal)> onSignal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onSignal = std::move(onSignal)] {
        int signal = 0;
        // sigwait returns an error number on failure, so it is simply called again.
        while (::sigwait(&set, &signal) != 0) {
        }
        // Set before onSignal, so that a worker reaching StopHereIfAStopSignalArrived is held
        // while the handler is still writing.
        gStopSignalArrived = true;
        onSignal(signal);
        // _exit does not flush the standard streams. The exit code follows the shells' custom: 128
        // plus the signal, so 130 for SIGINT (2) and 143 for SIGTERM (15).
        std::fflush(stdout);
        ::_exit(128 + signal);
    }).detach();
}

// Keeps a reference to the connection, which has to outlive the sender; machine and user are
// copied. Ready looks at the key when asked, so a key refused during the run stops the post.
TResultSender LogRowSender(TUpdateConnection &connection, const QString &machine, const QString &user)
{
    return {[&connection] { return !connection.ApiKey.isEmpty() && !connection.KeyRefused; },
            [&connection, machine, user](const QString &level, const QString &text, const QString &summary) {
                PostUpdateLogRow(connection, level, text, summary, machine, user);
            }};
}

void TUpdateRun::WatchStopSignals()
{
    const std::lock_guard<std::mutex> guard(gWatchLock);
    // The run that calls last is the one a signal stops.
    gWatched = this;
    if (gWatchThreadStarted)
        return;
    gWatchThreadStarted = true;
    RunStopSignalThread([](int signal) {
        // Held for the whole of StopOnSignal, which does not return, so the run's destructor
        // cannot get past this lock.
        const std::lock_guard<std::mutex> held(gWatchLock);
        if (gWatched != nullptr)
            gWatched->StopOnSignal(signal);
    });
}

void TUpdateRun::StopOnSignal(int signal)
{
    // Lets a swap come to its end rather than leave the program folder half changed, but for 4500
    // ms at most.
    for (qint64 waited = 0; SwapInProgress() && waited < kSwapWaitMaxMs; waited += kSwapWaitStepMs)
        TClock::SleepMs(kSwapWaitStepMs);
    // A finished run has its result in the log already. This line carries no "[exit" mark, so the
    // next run's CheckPreviousRun can still report the run as one without a result.
    if (!Finished())
        WriteLogLine(QStringLiteral("WARN"),
                     QStringLiteral("stopped before the end (Ctrl+C, or the window was closed) while %1, after %2")
                         .arg(Step(), Elapsed()));
    std::fflush(stdout);
    ::_exit(128 + signal);
}
