/*
 * Keeps the program on the desktop user's account by starting a new copy of itself there when it
 * runs as root for somebody else. EnsureDesktopUser compares the accounts of CurrentIdentity, and
 * Launch hands the start to a test hook or to LaunchAsUser, which prepares ids, groups, arguments
 * and environment before BecomeUser switches the account in the new process. The guard's copy
 * carries a flag that keeps the guard from acting again, so copies cannot start each other without
 * end. If the start fails, a setup note and a card take its place. The test hooks are shared state
 * behind one mutex.
 */
#include "uRunAsDesktop.h"

#include "uForwarder.h"
#include "uRunIdentity.h"
#include "uUpdateSwitch.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"
#include "services/uShutdown.h"
#include "ui/uCardVariants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The account name follows directly after the "=", so ReopenedAsUserName cuts exactly this length
// off the argument.
const QString kReopenedFlag = QStringLiteral("/reopened-as-user=");

// Declared early because EnsureDesktopUser calls it for "probe-exit", ahead of the definition near
// the end.
bool ReopenedOrShowedCardAt(const QString &what, const QString &dataFolder);

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Guards gHooks; take it for each read or change of the hooks.
std::mutex gHooksLock;
TStartGuardTestHooks gHooks;

// Returns a copy, so a hook runs without the lock held and may itself set new hooks without a
// deadlock.
TStartGuardTestHooks Hooks()
{
    std::lock_guard<std::mutex> guard(gHooksLock);
    return gHooks;
}

// Qt knows the path only once the application object exists. The start guard may run earlier, and
// then the kernel's link to the running executable is resolved instead.
QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The program the guard re-opens: this executable, or a test's stand-in.
QString ReopenProgram()
{
    const QString program = Hooks().Program;
    return program.isEmpty() ? ExecutablePath() : program;
}

// Both starts of a new copy go through here, so one hook covers EnsureDesktopUser and
// ReopenAsDesktopUser. The result is true on success, with the error number in error otherwise.
bool Launch(qint64 uid, const QString &program, const QStringList &arguments, int &error)
{
    const TStartGuardTestHooks hooks = Hooks();
    if (hooks.Launch)
        return hooks.Launch(uid, program, arguments, error);
    return LaunchAsUser(uid, program, arguments, error);
}

// Ends the process; a test's hook only notes the code, and then the caller returns.
void EndProcess(int exitCode)
{
    const TStartGuardTestHooks hooks = Hooks();
    if (!hooks.EndProcess)
        std::exit(exitCode);
    hooks.EndProcess(exitCode);
}

QString ProbeFilePath()
{
    return QDir(CacheDir()).filePath(QStringLiteral("tavrel_runas_probe.txt"));
}

// The probe of TAVREL_QA_RUNAS: the account description, and "stayed" when the copy went on.
void WriteProbe(const QStringList &lines)
{
    // The file is truncated on each write: the second probe of a run replaces the first, which is
    // why "stayed" is written together with the description again.
    QDir().mkpath(CacheDir());
    QFile file(ProbeFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;   // a probe is a test aid: a failure to write it changes nothing
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

// The account database's entry of a user id, copied out while the buffer lives.
struct TAccountEntry
{
    bool Found = false;
    QByteArray Name;
    QByteArray Home;
    QByteArray Shell;
    gid_t Gid = 0;
};

// Found stays false for a negative uid, an unknown uid and a failed lookup alike. The negative
// check comes first because the cast to the unsigned uid_t would turn -1 into 4294967295. The
// strings are copied since getpwuid_r's results point into the local buffer.
TAccountEntry AccountEntryOf(qint64 uid)
{
    TAccountEntry entry;
    if (uid < 0)
        return entry;
    struct passwd pwd;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid_t(uid), &pwd, buffer.data(), buffer.size(), &found) != 0 || !found)
        return entry;
    entry.Found = true;
    entry.Name = QByteArray(found->pw_name);
    entry.Home = QByteArray(found->pw_dir);
    entry.Shell = QByteArray(found->pw_shell);
    entry.Gid = found->pw_gid;
    return entry;
}

// The supplementary groups of the account, read before the fork (the lookup is not safe after it).
std::vector<gid_t> GroupsOf(const TAccountEntry &account)
{
    // count goes in as the room in the list and comes out as the number of groups. With 80 groups
    // the first call fails and sets count to 80, and the second call gets a list of that size. If
    // that fails too, the account's primary group alone is used.
    int count = 64;
    std::vector<gid_t> groups(size_t(count), 0);
    if (getgrouplist(account.Name.constData(), account.Gid, groups.data(), &count) < 0) {
        groups.assign(size_t(count), 0);
        if (getgrouplist(account.Name.constData(), account.Gid, groups.data(), &count) < 0)
            return {account.Gid};
    }
    groups.resize(size_t(count));
    return groups;
}

// A folder of the account's own: exists, is a folder, belongs to uid.
bool OwnedFolder(const QByteArray &path, qint64 uid)
{
    // lstat does not follow a symbolic link, so a link at this path is refused even when it leads
    // to a folder of the user's.
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && qint64(info.st_uid) == uid;
}

// The same test for a socket: a link, another file type or another owner gives false, and so does
// a missing path.
bool OwnedSocket(const QByteArray &path, qint64 uid)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && qint64(info.st_uid) == uid;
}

// A C argument or environment vector that owns its strings.
struct TCStrings
{
    std::vector<QByteArray> Texts;
    std::vector<char *> Pointers;
    explicit TCStrings(const QList<QByteArray> &texts) : Texts(texts.begin(), texts.end())
    {
        // The pointers lead into Texts, so Texts must not change afterwards and the object must
        // outlive the spawn call that reads them.
        for (QByteArray &text : Texts)
            Pointers.push_back(text.data());
        // The system finds the end of an argument or environment vector by this null pointer.
        Pointers.push_back(nullptr);
    }
};

// The steps after the fork, in the new program's process (only calls that are safe there): the
// account's groups and ids for good, its folder, and no handle of ours but the standard ones.
int BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups, bool changeIds, const char *folder)
{
    // The order matters: setting groups and the group id needs root's rights, which setuid gives
    // up, so the user id comes last. Each failure returns its errno and ends the switch before the
    // program starts.
    if (changeIds) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return errno;
        // The change must be for good: a process that can become root again is refused.
        if (::setuid(0) == 0 || ::geteuid() == 0 || ::getegid() != gid)
            return EPERM;
    }
    // Done after the switch, so the folder is entered with the user's rights; "/" serves when the
    // user may not enter it. The steps below mark the handles from 3 up to close when the program
    // is executed, not at once, and restore SIGPIPE, because an ignored signal would stay ignored
    // in the new program.
    if (::chdir(folder) != 0 && ::chdir("/") != 0)
        return errno;
#ifdef SYS_close_range
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
    ::signal(SIGPIPE, SIG_DFL);
    return 0;
}

} // namespace

// Builds the list from the account database and fixed values instead of copying ours, since root's
// HOME or session bus would lead the program to the wrong settings. Our own environment supplies
// only the display variables, and of these XAUTHORITY and WAYLAND_DISPLAY must pass an ownership
// check first.
QStringList DesktopUserEnvironment(qint64 uid)
{
    const TAccountEntry account = AccountEntryOf(uid);
    if (!account.Found)
        return {};
    QStringList lines{
        QStringLiteral("HOME=") + QString::fromLocal8Bit(account.Home),
        QStringLiteral("USER=") + QString::fromLocal8Bit(account.Name),
        QStringLiteral("LOGNAME=") + QString::fromLocal8Bit(account.Name),
        QStringLiteral("SHELL=") + (account.Shell.isEmpty() ? QStringLiteral("/bin/sh") : QString::fromLocal8Bit(account.Shell)),
        QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
    };
    // For uid 1000 this is /run/user/1000. Without that folder, owned by the user, both the
    // runtime folder and the session bus are left out; a folder without a bus socket still gives
    // XDG_RUNTIME_DIR.
    const QByteArray runtime = "/run/user/" + QByteArray::number(uid);
    if (OwnedFolder(runtime, uid)) {
        lines << QStringLiteral("XDG_RUNTIME_DIR=") + QString::fromLocal8Bit(runtime);
        if (OwnedSocket(runtime + "/bus", uid))
            lines << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        lines << QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY");
    // What the display needs to let the user in, taken only where it is the user's own: the X
    // authority file (a display manager keeps it outside the home folder) and the Wayland socket.
    const QByteArray xauthority = QFile::encodeName(qEnvironmentVariable("XAUTHORITY"));
    struct stat info;
    if (!xauthority.isEmpty() && ::lstat(xauthority.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && qint64(info.st_uid) == uid)
        lines << QStringLiteral("XAUTHORITY=") + QString::fromLocal8Bit(xauthority);
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // The name is looked up in the user's runtime folder, so "wayland-0" is checked as
    // /run/user/1000/wayland-0. A value with a slash is left out, as it could name a place outside
    // that folder.
    if (!wayland.isEmpty() && !wayland.contains('/') && OwnedSocket(runtime + '/' + wayland, uid))
        lines << QStringLiteral("WAYLAND_DISPLAY=") + QString::fromLocal8Bit(wayland);
    return lines;
}

// Everything that allocates memory or asks the account database happens here, before the spawn, so
// that the new process is left with plain system calls.
bool LaunchAsUser(qint64 uid, const QString &program, const QStringList &arguments, int &error)
{
    error = 0;
    const TAccountEntry account = AccountEntryOf(uid);
    if (!account.Found || program.isEmpty()) {
        error = ENOENT;
        return false;
    }
    // When the target is the account we already run as, ids and groups stay as they are: setgroups
    // needs root's rights and would fail for an ordinary user.
    const bool changeIds = uid_t(uid) != ::geteuid();
    const std::vector<gid_t> groups = changeIds ? GroupsOf(account) : std::vector<gid_t>{};
    // The first argument is the program's own path, as programs expect; the caller's arguments
    // follow it.
    QList<QByteArray> argumentTexts{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentTexts << argument.toLocal8Bit();
    QList<QByteArray> environmentTexts;
    for (const QString &line : DesktopUserEnvironment(uid))
        environmentTexts << line.toLocal8Bit();
    TCStrings argv(argumentTexts);
    TCStrings envp(environmentTexts);
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(QFileInfo(program).absolutePath());

    const gid_t gid = account.Gid;
    // Captures by reference, so the locals above must live until SpawnProgram returns.
    const auto becomeUser = [&] { return BecomeUser(uid_t(uid), gid, groups, changeIds, folder.constData()); };
    return fwd::SpawnProgram(programPath.constData(), argv.Pointers.data(), envp.Pointers.data(), true, becomeUser,
                             error) == 0;
}

namespace {

// For the setup note only: the parts are joined without quotes and cut to 300 characters, so the
// text cannot be split back into arguments.
QString CommandLineText()
{
    QStringList parts{ExecutablePath()};
    parts += ProgramArguments();
    return parts.join(QLatin1Char(' ')).left(300).trimmed();
}

} // namespace

bool WasReopenedAsUser()
{
    for (const QString &argument : ProgramArguments())
        if (argument.startsWith(kReopenedFlag, Qt::CaseInsensitive))
            return true;
    return false;
}

// For "/reopened-as-user=root" this gives "root". A copy started by ReopenedOrShowedCardAt has the
// step behind the name, as in "root at the QA probe".
QString ReopenedAsUserName()
{
    for (const QString &argument : ProgramArguments())
        if (argument.startsWith(kReopenedFlag, Qt::CaseInsensitive))
            return argument.mid(kReopenedFlag.size());
    return {};
}

// The trailing slash lets WriteSetupNote append the file name directly.
QString SetupNotesFolder()
{
    const QString common = CommonAppDataDir();
    if (common.isEmpty())
        return {};
    return QDir(common).filePath(QStringLiteral("Tavrel/SetupNotes")) + QLatin1Char('/');
}

// elevated and uac_split differ for a root login: sudo from uid 1000 gives True and True, root
// logged in as itself gives True and False. The names go in with one arg call, so a "%1" inside a
// name is not replaced in turn.
QString DescribeAccounts()
{
    const TRunIdentity identity = CurrentIdentity();
    const bool elevated = IsElevatedRun(identity);
    const bool split = ClassifyRights(identity) == TRightsClass::Elevated;
    return QStringLiteral("elevated=%1 uac_split=%2 me=%3 shell=%4 session=%5 reopened=%6")
        .arg(BoolText(elevated), BoolText(split), AccountNameOfUid(identity.EffectiveUid),
             AccountNameOfUid(DesktopUserUid(identity)), AccountNameOfUid(identity.LoginUid),
             BoolText(WasReopenedAsUser()));
}

void WriteSetupNote(const QString &what, const QString &dataDir, const QString &detail)
{
    try {
        const QString folder = SetupNotesFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        const QDateTime now = TClock::Now();
        const QString name = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".txt");
        // The slash is added before "tavrel.ini" is looked up. An empty folder stays empty, and
        // identity_file is then False without a look at the disk.
        QString data = dataDir;
        if (!data.isEmpty() && !data.endsWith(QLatin1Char('/')))
            data += QLatin1Char('/');
        const bool identityFile = !data.isEmpty() && QFileInfo::exists(data + QStringLiteral("tavrel.ini"));
        QStringList lines{
            QStringLiteral("what=") + what,
            QStringLiteral("when=") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("version=") + AppFileVersion(),
            QStringLiteral("user=") + OsUserName(),
            QStringLiteral("machine=") + ComputerName(),
            QStringLiteral("exe=") + ExecutablePath(),
            QStringLiteral("appdata=") + RoamingAppDataDir(),
            QStringLiteral("datadir=") + data,
            QStringLiteral("identity_file=") + BoolText(identityFile),
            QStringLiteral("account=") + DescribeAccounts(),
            QStringLiteral("args=") + CommandLineText(),
        };
        if (!detail.isEmpty())
            lines << QStringLiteral("detail=") + detail;
        // Two notes of one process in the same millisecond must not overwrite each other: the
        // later one gets a counter before ".txt" (the reader takes every *.txt).
        QFile file(folder + name);
        // NewOnly makes the open fail when the name is taken, so testing and creating are one
        // step. The names tried are "x.txt", then "x-2.txt" up to "x-99.txt". A failure while no
        // such file exists has another cause, such as missing rights, and ends the attempt.
        for (int n = 2; !file.open(QIODevice::WriteOnly | QIODevice::NewOnly); ++n) {
            if (!file.exists() || n > 99)
                return;
            file.setFileName(folder + name.chopped(4) + QLatin1Char('-') + QString::number(n)
                             + QStringLiteral(".txt"));
        }
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    } catch (...) {
        // A note is a diagnosis aid; it never stops the start.
        LogSwallowed("uRunAsDesktop: WriteSetupNote");
    }
}

void ShowOpenFromDesktopCard(const QString &account)
{
    // Drops a leading domain or computer name: "QA\AdminAccount" is shown as "AdminAccount", and a
    // name without a backslash is shown whole.
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    QString name = slash >= 0 ? account.mid(slash + 1) : account;
    if (name.isEmpty())
        name = QStringLiteral("an administrator account");
    InformCard(QStringLiteral("Open Tavrel from your desktop"), QStringLiteral("Tavrel was opened as another account"),
               QStringLiteral("Tavrel was opened as %1, which is not your Tavrel.\r\n\r\n"
                              "This can happen right after an update that was approved with an administrator password.\r\n\r\n"
                              "Close this message, then open Tavrel from your desktop as usual.\r\n\r\n"
                              "Your work is safe.")
                   .arg(name),
               QStringLiteral("Close"), QStringLiteral("TVWARN"), QString(), QStringLiteral("runas_other_account"));
}

bool EnsureDesktopUser()
{
    // Must stay ahead of everything else, the test modes included: a re-opened copy that still
    // runs as the wrong account goes on instead of starting yet another one.
    if (WasReopenedAsUser())
        return false;
    try {
        const QString mode = qEnvironmentVariable("TAVREL_QA_RUNAS").trimmed().toLower();
        // This mode does not end here: after writing the probe the normal guard below runs too.
        if (mode == QLatin1String("probe")) {
            WriteProbe({DescribeAccounts()});
        } else if (mode == QLatin1String("probe-exit")) {
            WriteProbe({DescribeAccounts()});
            // False means that no copy was started and no card shown, so the probe is rewritten
            // with "stayed".
            if (!ReopenedOrShowedCardAt(QStringLiteral("QA probe"), QString()))
                WriteProbe({DescribeAccounts(), QStringLiteral("stayed")});
            // Without a test hook the process ends in this call; the return below is reached only
            // with one.
            EndProcess(0);
            return true;
        } else if (mode == QLatin1String("card")) {
            ShowOpenFromDesktopCard(QStringLiteral("QA\\AdminAccount"));
            return true;
        }

        // A copy that does not run as root goes on, whatever its account.
        const TRunIdentity identity = CurrentIdentity();
        if (!IsElevatedRun(identity))
            return false;
        const qint64 desktopUid = DesktopUserUid(identity);
        // With no known desktop user there is nobody to switch to, and when root itself owns the
        // desktop nothing is wrong. For example, sudo from uid 1000 gives 1000 against 0 and goes
        // on to the launch.
        if (desktopUid == kNoUid || desktopUid == identity.EffectiveUid)
            return false;
        const QString me = AccountNameOfUid(identity.EffectiveUid);
        int error = 0;
        // me is the account of this copy, not of the new one, so the new copy can tell what it was
        // re-opened from.
        if (Launch(desktopUid, ReopenProgram(), {kReopenedFlag + me}, error)) {
            qInfo("start guard: reopened as %s (uid %lld)", qPrintable(AccountNameOfUid(desktopUid)), desktopUid);
            return true;
        }
        // The start failed, yet the result is still true: going on as root would use the wrong
        // account's settings and lock.
        WriteSetupNote(QStringLiteral("open-from-desktop card (start guard, reopen failed: %1)").arg(error), QString());
        ShowOpenFromDesktopCard(me);
        return true;
    } catch (const std::exception &e) {
        qWarning("start guard: %s; the program goes on", e.what());
        return false;
    } catch (...) {
        qWarning("start guard: an unknown failure; the program goes on");
        return false;
    }
}

// Unlike the start guard, this also serves an ordinary user, who gets a new copy under the same
// account, and it ignores the re-opened flag. A failure shows no card and leaves no note; false
// tells the caller that no new copy runs.
bool ReopenAsDesktopUser()
{
    try {
        const TRunIdentity identity = CurrentIdentity();
        const qint64 desktopUid = DesktopUserUid(identity);
        if (desktopUid == kNoUid)
            return false;
        // Only root may start a program as another account.
        if (!IsElevatedRun(identity) && desktopUid != identity.EffectiveUid)
            return false;
        // The new copy gets our process id so that it can wait for this one to end; the caller
        // must therefore end the program after true.
        const qint64 pid = QCoreApplication::applicationPid();
        int error = 0;
        if (Launch(desktopUid, ReopenProgram(), RestartArguments(ProgramArguments(), pid), error))
            return true;
        qWarning("reopen as the desktop user: error %d", error);
        return false;
    } catch (...) {
        qWarning("reopen as the desktop user: an unknown failure");
        return false;
    }
}

namespace {

// A step's guard (the QA probe's): when this copy runs as another account than the desktop user,
// re-opens the program as that user (or shows the card) and writes a setup note naming the step;
// true then, and the caller ends the process.
bool ReopenedOrShowedCardAt(const QString &what, const QString &dataFolder)
{
    if (WasReopenedAsUser())
        return false;
    const TRunIdentity identity = CurrentIdentity();
    const qint64 desktopUid = DesktopUserUid(identity);
    // Root is not required up to this point: any account other than the desktop user's counts,
    // which is wider than the test in EnsureDesktopUser.
    if (desktopUid == kNoUid || desktopUid == identity.EffectiveUid)
        return false;
    const QString me = AccountNameOfUid(identity.EffectiveUid);
    const QString desktopUser = AccountNameOfUid(desktopUid);
    int error = 0;
    // Only root tries the launch. For others error stays 0, so "reopen error 0" in the note means
    // that no start was attempted.
    const bool started = IsElevatedRun(identity)
                         && Launch(desktopUid, ReopenProgram(), {kReopenedFlag + me + QStringLiteral(" at the ") + what}, error);
    if (started) {
        WriteSetupNote(QStringLiteral("reopened as the desktop user instead of the ") + what, dataFolder,
                       QStringLiteral("desktop user ") + desktopUser);
    } else {
        WriteSetupNote(QStringLiteral("open-from-desktop card instead of the ") + what, dataFolder,
                       QStringLiteral("desktop user %1, reopen error %2").arg(desktopUser).arg(error));
        ShowOpenFromDesktopCard(me);
    }
    return true;
}

} // namespace

// Replaces all hooks at once; a default-constructed value brings back the real launch, exit and
// program path.
void SetStartGuardHooksForTests(TStartGuardTestHooks hooks)
{
    std::lock_guard<std::mutex> guard(gHooksLock);
    gHooks = std::move(hooks);
}
