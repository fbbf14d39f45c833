/*
 * Runs a whole program update from the command line: finds the installation and its key, asks the
 * service for a newer release, downloads and checks it, and swaps the program folder.
 * RunCommandLineUpdate reads the options and starts a TUpdWorker thread that carries out
 * RunUpdate, while the calling thread looks in each second and lets WatchRun decide whether to
 * speak, go on or give up. The steps pass one TWorkState along, and each either lets the run go on
 * or ends it with an exit code. Code 0 means updated or up to date, 10 an available update under
 * /check, 3 busy, and 1 or 2 a failure. Where rights or the key are missing, RunElevatedCopy may
 * start the program again through pkexec and read that copy's result from a pipe.
 */
#include "uUpdateRun.h"

#include "uInstallDiscovery.h"
#include "uInstallerEntry.h"
#include "uRunningCopies.h"
#include "uUpdateDownload.h"
#include "uUpdateSteps.h"
#include "uUpdateSwitch.h"
#include "release/uReleaseArchive.h"
#include "release/uReleaseSigning.h"
#include "release/uReleaseSwap.h"
#include "release/uUpdateProtocol.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// 25 minutes for a run; the minutes of /wait are added on top, so time spent waiting for open
// copies does not use it up.
constexpr qint64 kOverallLimitMs = 1500000;
// 5 minutes. The prompt text and the failure message spell this number out in words, so change
// them together.
constexpr qint64 kPromptLimitMs = 300000;
constexpr qint64 kStillWorkingMs = 60000;
// 30 minutes, which must stay above kOverallLimitMs: the copy then reaches its own limit and
// reports it before the first run stops waiting.
constexpr qint64 kHandOverWaitMs = 1800000;
constexpr qint64 kCopiesPollMs = 15000;
constexpr qint64 kStillOpenEveryMs = 300000;
// Larger /wait values are cut to 4 hours, which also bounds the limits computed from them.
constexpr int kMaxWaitMinutes = 240;

// The broker started for the hand-over: a run that ends before it does takes it along.
std::atomic<pid_t> gBrokerChild{0};

const QString kInfo = QStringLiteral("INFO");
const QString kWarn = QStringLiteral("WARN");

// An empty argument becomes a pair of quotes, so that it stays visible once the arguments are
// joined into one line.
QString Quoted(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')))
        return argument;
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

// The link is resolved by the kernel to the running program, whatever name or relative path it was
// started by. canonicalFilePath gives an empty string when the target no longer exists.
QString OwnProgramPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Goes by the effective user, so a run under sudo is named after root. A lookup that gives back
// just the number counts as no name; then USER is tried, and a question mark stands in when that
// is empty too.
QString AccountOfProcess()
{
    const QString name = AccountNameOfUid(qint64(::geteuid()));
    if (!name.isEmpty() && name != QString::number(::geteuid()))
        return name;
    const QString user = qEnvironmentVariable("USER").trimmed();
    return user.isEmpty() ? QStringLiteral("?") : user;
}

// "host:port from source" of the proxy in use; empty when none.
QString ProxyText(const QString &list)
{
    // A list given with /proxy decides alone: when no proxy can be chosen from it the text is
    // empty, and the environment is not looked at.
    if (!list.trimmed().isEmpty()) {
        const TUpdateProxy proxy = ChooseUpdateProxy(list);
        return proxy.IsSet() ? proxy.Text() + QStringLiteral(" from /proxy") : QString();
    }
    // The first variable that yields a proxy wins, so https_proxy goes before all_proxy and lower
    // case before upper case. A value without a usable proxy is passed over, not taken as an
    // answer.
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty())
            continue;
        const TUpdateProxy proxy = ChooseUpdateProxy(value);
        if (proxy.IsSet())
            return proxy.Text() + QStringLiteral(" from ") + QString::fromLatin1(name);
    }
    return {};
}

// Decides by the type number that statfs reports. A failed call counts as a local folder, which
// costs no more than the note and the message in LookAtTheFolder; the update itself takes the same
// path either way.
bool OnNetworkFileSystem(const QString &folder)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    // f_type is a signed type on common platforms, while some constants below have the top bit of
    // 32 set; comparing as unsigned long keeps them equal.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:       // NFS
    case 0x517BUL:       // SMB
    case 0xFF534D42UL:   // CIFS
    case 0xFE534D42UL:   // SMB2
    case 0x65735546UL:   // FUSE (sshfs and the like)
        return true;
    default:
        return false;
    }
}

// Removes the download on whatever way RunUpdate is left, by return or exception. It holds a
// reference, not a copy, so it sees the path that DownloadTheRelease sets later, and does nothing
// once SwapTheFolder has cleared it. It does not run when the process ends through _Exit.
class TDownloadCleanup
{
public:
    explicit TDownloadCleanup(QString &path) : FPath(path) {}
    ~TDownloadCleanup()
    {
        if (!FPath.isEmpty())
            RemoveTree(FPath);
    }

private:
    QString &FPath;
};

// What one update run works on, from the installation found to the release swapped in.
struct TWorkState
{
    // The run speaks through its own voice.
    TWorkState(TUpdateRun &run, const TUpdateOptions &options)
        : Run(run), Options(options), Folder(QDir::cleanPath(options.ProgramFolder))
    {
        // These functions hold the run by reference, and Say and Step are also handed to the
        // connection, so none of them may be called after the run is gone.
        Voice.Say = [&run](const QString &text) { run.Say(text); };
        Voice.Console = [&run](const QString &text) {
            if (run.RealConsole())
                run.ConsoleWrite(text);
        };
        Voice.Step = [&run](const QString &text) { run.SetStep(text); };
        Voice.Note = [&run](const QString &text) { run.AddNote(text); };
    }
    TWorkState(const TWorkState &) = delete;
    TWorkState &operator=(const TWorkState &) = delete;

    TUpdateRun &Run;
    // A reference: the options must outlive the whole run, as they do in RunCommandLineUpdate.
    const TUpdateOptions &Options;
    TUpdateConnection Connection;
    TInstallFacts Facts;
    TUpdateVoice Voice;
    QString Folder;
    TReleaseManifest Installed;   // the folder's own release, when it may be swapped at all
    bool Swappable = false;
    QString NotSwappable;         // why not
    bool Writable = false;        // this account may change files in the folder
    QString ProbeText;            // why not
    TReleaseAnswer Answer;        // the service's newest release
    TCopyQuery Query;             // the program's running copies
    // Returns the code from FinishUpdate, so a step can end the run with a single return. The
    // endings that follow a completed hand-over do not come through here: they call FinishUpdate
    // themselves with false in place of true.
    int Finish(int code, const QString &level, const QString &text, const QString &extra = QString())
    {
        return Run.FinishUpdate(code, level, text, true, extra);
    }
};

// Called after a swap and also when the program is up to date, so an entry that is missing or out
// of step is looked after without a new release. Without administrator rights it does nothing,
// unless the test marker chose the test entry.
void SyncEntry(TWorkState &work, const QString &version)
{
    const TRightsClass rights = work.Options.Setup.Facts.Rights;
    const bool allowed = rights == TRightsClass::Elevated || rights == TRightsClass::System;
    if (!allowed && !work.Options.TestInstallerEntry)
        return;
    const QString entry = work.Options.TestInstallerEntry ? TestInstallerEntryPath() : SystemInstallerEntryPath();
    SyncUninstallEntry(entry, work.Folder, version, [&work](const QString &note) { work.Run.AddNote(note); });
}

// Names two processes that are running but must not hold up the update: this one and, in an
// elevated copy, the first copy, which stays alive to wait for the result.
TCopyQuery CopyQueryOf(const TUpdateOptions &options)
{
    TCopyQuery query;
    query.ProgramPath = options.Setup.ProgramPath;
    query.OwnPid = qint64(::getpid());
    query.SkipPid = options.Setup.ElevatedFromPid;
    return query;
}

QString FolderText(const QString &folder)
{
    return QDir::toNativeSeparators(folder);
}

// The hand-over to a copy with administrator rights; the run's code.
int RunElevatedCopy(TWorkState &work)
{
    TUpdateRun &run = work.Run;
    const TUpdateOptions &options = work.Options;
    const TUpdateRunSetup &setup = options.Setup;
    run.SetStep(QStringLiteral("waiting for the answer to the prompt for administrator rights"));
    run.Say(setup.Facts.Account + QStringLiteral(" is an administrator, but Tavrel was started without administrator "
                                                 "rights. Asking for them now through pkexec: please answer its "
                                                 "prompt (it waits 5 minutes)."));

    QStringList command;
    // With elevate=open in the test marker the program is started directly, without a broker, so
    // the hand-over can be tried without a prompt.
    const QString broker = options.ElevateOpen ? QString() : ElevationBroker();
    if (!options.ElevateOpen) {
        if (broker.isEmpty())
            return run.FinishUpdate(2, kWarn,
                                    QStringLiteral("Update failed: administrator rights are needed and pkexec is not "
                                                   "installed; nothing was changed"),
                                    true);
        command << broker;
    }
    command << setup.ProgramPath;
    // The copy gets the switches of this run, except the two that describe a hand-over; arguments
    // that are not switches are dropped. For example /check /wait=30 in process 4711 becomes
    // /check /wait=30 /elevated-from=4711.
    for (const QString &argument : options.Arguments) {
        const TCommandSwitch parsed = ParseSwitch(argument);
        if (!parsed.IsSwitch || parsed.Name == QLatin1String("elevated-from") || parsed.Name == QLatin1String("result-file"))
            continue;
        command << argument;
    }
    command << QStringLiteral("/elevated-from=%1").arg(::getpid());

    // The copy goes through RunUpdate itself and takes the same lock. Were it still held here, the
    // copy would end with code 3, update already running.
    ReleaseUpdateMutex();
    int readFd = -1;
    // The copy speaks into this run's terminal, else nowhere.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int errFd = run.RealConsole() ? STDOUT_FILENO : null;
    qint64 now = TClock::TickCount();
    // Zero means that no prompt is open, so a tick count of exactly 0 is stored as 1. From here
    // WatchRun counts the 5 minutes and leaves the overall limit aside.
    run.SetAskingSince(now == 0 ? 1 : now);
    const pid_t child = SpawnWithOutputPipe(command, errFd, false, &readFd);
    // Taken before close below, which may change errno.
    const int spawnError = errno;
    if (null >= 0)
        ::close(null);
    // A failed start is stored as 0, never as -1: kill with -1 would signal all processes this
    // account may reach.
    gBrokerChild.store(child > 0 ? child : 0);
    if (child < 0) {
        run.SetAskingSince(0);
        return run.FinishUpdate(2, kWarn,
                                QStringLiteral("Update failed: Tavrel could not be started with administrator rights, %1; "
                                               "nothing was changed")
                                    .arg(SystemErrorText(spawnError)),
                                true);
    }
    // The same buffer goes into each read of this pipe, since one read may bring in more than the
    // line asked for.
    QByteArray buffer;
    // Waits 310 seconds, 10 more than WatchRun allows the prompt. An unanswered prompt is
    // therefore reported by the watching thread, and this wait is a second line behind it.
    const std::optional<QByteArray> first = ReadOutputLine(readFd, buffer, kPromptLimitMs + 10000);
    run.SetAskingSince(0);
    // The copy writes this word as soon as it runs, so its arrival shows that the prompt was
    // answered Yes. A closed pipe, a timeout or other text all count as a copy that did not start.
    if (!first || *first != "started") {
        // A negative code means that no exit code came within 2 seconds. The child is then asked
        // to stop and given 2 seconds more; if there is still no code, the message below treats it
        // as a refusal.
        int code = WaitChildCode(child, 2000);
        if (code < 0) {
            ::kill(child, SIGTERM);
            code = WaitChildCode(child, 2000);
        }
        ::close(readFd);
        const QString why = ElevationRefused(code) || code < 0
                                ? QStringLiteral("the prompt for administrator rights was answered No")
                                : QStringLiteral("Tavrel could not be started with administrator rights (exit code %1)").arg(code);
        return run.FinishUpdate(2, kWarn, QStringLiteral("Update failed: ") + why + QStringLiteral("; nothing was changed"), true);
    }

    // From here WatchRun gives neither the overall limit nor the still working lines; the deadline
    // below takes their place.
    run.SetHandedOver(true);
    run.SetStep(QStringLiteral("waiting for the copy with administrator rights"));
    run.WriteLogLine(kInfo, QStringLiteral("handed over to a copy with administrator rights (pid %1)").arg(child));
    // With /wait=60 this is 90 minutes, while the copy stops itself after 85.
    const qint64 waitMs = kHandOverWaitMs + qint64(options.WaitMinutes) * 60000;
    const qint64 until = TClock::TickCount() + waitMs;
    QList<QByteArray> lines;
    // Reads until the pipe closes or the time is up. The reads and the wait for the exit code
    // share one deadline, and max keeps the time left from going below zero.
    for (;;) {
        const std::optional<QByteArray> line = ReadOutputLine(readFd, buffer, std::max<qint64>(0, until - TClock::TickCount()));
        if (!line)
            break;
        lines << *line;
    }
    ::close(readFd);
    int code = WaitChildCode(child, std::max<qint64>(0, until - TClock::TickCount()));
    const QString extra = QStringLiteral("done by a copy with administrator rights");
    // Out of time: the copy gets no signal here and may go on working after this run has ended.
    if (code < 0 && TClock::TickCount() >= until)
        return run.FinishUpdate(1, kWarn, QStringLiteral("the copy with administrator rights did not finish in time"),
                                false, extra);
    // Codes from 128 up are by shell convention deaths by signal, and a negative one is no code at
    // all. Both become 2, so that callers see just the codes this program uses.
    if (code < 0 || code >= 128)
        code = 2;
    // This text stands when the copy ended without leaving a full result, for instance after a
    // crash.
    QString level = code == 0 ? kInfo : kWarn;
    QString text = QStringLiteral("the copy with administrator rights ended with exit code %1 and left no result").arg(code);
    // Index 1 holds the level, index 2 the text and index 3, when present, where the copy printed.
    // Index 0 is not read, as the code is taken from the process itself. Writer and reader must
    // keep this order.
    if (lines.size() >= 3) {
        level = QString::fromUtf8(lines.at(1)).trimmed();
        text = QString::fromUtf8(lines.at(2)).trimmed();
        // The copy wrote its result into this run's terminal already, and the run is told so, lest
        // it appear twice.
        if (lines.size() >= 4 && QString::fromUtf8(lines.at(3)).trimmed() == ConsoleModeText(TConsoleMode::FirstCopysWindow))
            run.SetResultPrintedByCopy(true);
    }
    return run.FinishUpdate(code, level, text, false, extra);
}

} // namespace

// The number is added after the cut, so it survives a long message: error 13 gives "Permission
// denied (13)" in an English locale.
QString SystemErrorText(int error)
{
    return OneLineCut(QString::fromLocal8Bit(std::strerror(error)), 220) + QStringLiteral(" (%1)").arg(error);
}

QString NoKeyText()
{
    // Other accounts' profiles are never searched (a key there may be written by anyone), so no run
    // is told it would find more with other rights.
    return QStringLiteral("no Tavrel firm key on this computer (tavrel.ini). Open Tavrel once and sign in, then try "
                          "again");
}

// The advice follows the rights: a standard account is told that another user does not help, an
// administrator to start with rights, and a run that has them to look at the folder and security
// modules. The caller puts "Update failed: " in front, so the text starts in lower case.
QString NoPermissionText(const QString &programFolder, const QString &systemError, TRightsClass rights,
                         const QString &account)
{
    QString text = QStringLiteral("no permission to write in ") + programFolder + QStringLiteral(", ") + systemError;
    switch (rights) {
    case TRightsClass::Standard:
        text += QStringLiteral(". ") + account +
                QStringLiteral(" is a standard account. Run the update as root (a systemd timer or cron job) or with "
                               "sudo or pkexec. Running it as another user does not give administrator rights");
        break;
    case TRightsClass::AdminNotElevated:
        text += QStringLiteral(". ") + account +
                QStringLiteral(" is an administrator, but Tavrel was started without administrator rights. Run the "
                               "update as root (a systemd timer or cron job) or with sudo or pkexec");
        break;
    case TRightsClass::Elevated:
    case TRightsClass::System:
        text += QStringLiteral(", even with administrator rights. Check the permissions of that folder and whether a "
                               "security module (AppArmor, SELinux) blocks it");
        break;
    }
    return text;
}

// Zero means no waiting, and it is the answer to empty, non-numeric, zero and negative values.
// Reading 64 bits lets a huge number such as 5000000000 be cut to 240 instead of failing as an int
// and turning into 0.
int WaitMinutesOf(const QString &value)
{
    bool ok = false;
    const qint64 minutes = value.trimmed().toLongLong(&ok);
    if (!ok || minutes <= 0)
        return 0;
    return int(std::min<qint64>(minutes, kMaxWaitMinutes));
}

// Accepts a path just for an elevated copy, and just when the name starts with "result-" and the
// file lies directly in a TavrelUpdate folder; otherwise it returns an empty string. cleanPath
// resolves dots first: /tmp/TavrelUpdate/../x/result-1 is judged as lying in /tmp/x/ and refused.
QString AcceptedResultFile(const QString &value, qint64 elevatedFrom)
{
    if (elevatedFrom == 0 || value.trimmed().isEmpty())
        return {};
    const QFileInfo info(value.trimmed());
    const QString folder = QDir::cleanPath(info.absolutePath()) + QLatin1Char('/');
    if (!info.fileName().startsWith(QLatin1String("result-"), Qt::CaseInsensitive) ||
        !folder.endsWith(QLatin1String("/TavrelUpdate/"), Qt::CaseInsensitive))
        return {};
    return info.absoluteFilePath();
}

// Order matters here: the pid of the first copy is read before the result file that depends on it,
// the marker before the versions and the shared folder it may replace, and the account facts
// before the test rights laid over them.
TUpdateOptions ReadUpdateOptions(const QStringList &arguments)
{
    TUpdateOptions options;
    options.Arguments = arguments;
    TUpdateRunSetup &setup = options.Setup;
    setup.ProgramPath = OwnProgramPath();
    options.ProgramFolder = QFileInfo(setup.ProgramPath).absolutePath();
    QStringList line{Quoted(setup.ProgramPath)};
    for (const QString &argument : arguments)
        line << Quoted(argument);
    setup.CommandLine = line.join(QLatin1Char(' '));
    setup.ComputerName = QSysInfo::machineHostName();
    setup.UserName = AccountOfProcess();
    setup.OwnVersion = AppFileVersion();

    setup.Quiet = HasSwitch(QStringLiteral("quiet"), arguments);
    options.Check = HasSwitch(QStringLiteral("check"), arguments);
    options.NoElevate = HasSwitch(QStringLiteral("noelevate"), arguments);
    options.WaitMinutes = WaitMinutesOf(SwitchValue(QStringLiteral("wait"), arguments));
    // Text that is no number gives 0, and negative numbers are raised to 0, the value of a run
    // that no other copy started.
    setup.ElevatedFromPid = std::max<qint64>(0, SwitchValue(QStringLiteral("elevated-from"), arguments).toLongLong());
    setup.ResultFile = AcceptedResultFile(SwitchValue(QStringLiteral("result-file"), arguments), setup.ElevatedFromPid);
    // Without an accepted file the result lines go to standard output, but just when that is a
    // pipe, as RunElevatedCopy sets it up. Somebody typing /elevated-from at a terminal gets no
    // such lines on the screen.
    if (setup.IsElevatedCopy() && setup.ResultFile.isEmpty()) {
        struct stat out {};
        if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode))
            setup.ResultFd = STDOUT_FILENO;
    }
    setup.ExtraLog = SwitchValue(QStringLiteral("log"), arguments);
    options.ProxyList = SwitchValue(QStringLiteral("proxy"), arguments);
    setup.ProxyText = ProxyText(options.ProxyList);

    // The test marker counts only when it may be trusted.
    const QString folder = options.ProgramFolder;
    options.MarkerPresent = QFileInfo(QDir(folder).filePath(QString::fromLatin1(kUpdateTestMarkerName))).isFile() &&
                            MarkerIsTrusted(folder);
    QString testVersion;
    if (options.MarkerPresent) {
        const auto value = [&folder](const char *name) { return MarkerTestValue(folder, QString::fromLatin1(name)); };
        testVersion = value("version");
        // Read inside the marker branch, so the variable has no effect without an accepted marker;
        // with one, it goes before the marker's own version.
        const QString fromEnvironment = qEnvironmentVariable("TAVREL_TEST_VERSION").trimmed();
        if (!fromEnvironment.isEmpty())
            testVersion = fromEnvironment;
        options.ElevateOpen = value("elevate").compare(QLatin1String("open"), Qt::CaseInsensitive) == 0;
        // Given in seconds and kept in milliseconds: 90 becomes 90000, and a missing or negative
        // value 0.
        options.DownloadLimitMs = std::max<qint64>(0, value("download-seconds").toLongLong()) * 1000;
        setup.SharedFolder = value("logdir");
        options.NoWriteFirst = value("nowrite").compare(QLatin1String("first"), Qt::CaseInsensitive) == 0;
        options.TestInstallerEntry = value("regroot").compare(QLatin1String("hkcu"), Qt::CaseInsensitive) == 0;
        options.SwapPause = value("swap-pause");
        options.TestAdminNotElevated =
            value("rights").compare(QLatin1String("admin-not-elevated"), Qt::CaseInsensitive) == 0;
    }
    setup.TestVersion = testVersion;
    // The reported version is what the service is asked about and what the messages name.
    // OwnVersion stays the real one, which the uninstall entry gets when nothing newer is found.
    setup.ReportedVersion = testVersion.isEmpty() ? setup.OwnVersion : testVersion;
    if (setup.SharedFolder.isEmpty())
        setup.SharedFolder = DefaultUpdateSharedFolder();
    setup.TempRoot = UpdateTempRoot();

    setup.Facts = DetectAccountAndDesktop();
    // Plays an administrator at the desktop without rights, so that the hand-over can be tried.
    // The copy started by it keeps its detected rights.
    if (options.TestAdminNotElevated && !setup.IsElevatedCopy()) {
        setup.Facts.Rights = TRightsClass::AdminNotElevated;
        setup.Facts.SomeoneAtDesktop = true;
    }
    return options;
}

TUpdWorker::TUpdWorker(TUpdateRun &run, const TUpdateOptions &options) : FRun(run), FOptions(options)
{
}

// Blocks until the run has ended, unless Abandon let go of the thread before.
TUpdWorker::~TUpdWorker()
{
    if (FThread.joinable())
        FThread.join();
}

// The thread works on this object, which must therefore stay in place until the thread ends. Call
// it once: assigning over a thread that is still joinable terminates the process.
void TUpdWorker::Start()
{
    FThread = std::thread([this] { Execute(); });
}

// Catches all exceptions, because one that leaves a thread function terminates the process without
// a result. They are turned into a finished run with code 2.
void TUpdWorker::Execute()
{
    int code = 2;
    try {
        code = RunUpdate(FRun, FOptions);
    } catch (const std::exception &e) {
        code = FRun.FinishUpdate(2, kWarn,
                                 QStringLiteral("Update failed: unexpected error, ") +
                                     OneLineCut(QString::fromLocal8Bit(e.what()), 220),
                                 true);
    } catch (...) {
        code = FRun.FinishUpdate(2, kWarn, QStringLiteral("Update failed: unexpected error, unknown exception"), true);
    }
    // Stored before FEnded is set under the lock, so a caller that saw WaitFor return true reads
    // the final code.
    FCode.store(code);
    const std::lock_guard<std::mutex> guard(FLock);
    FEnded = true;
    FDone.notify_all();
}

// True once the run has ended, also when that was before the call; false after ms milliseconds.
// The predicate keeps a spurious wake-up from passing for the end.
bool TUpdWorker::WaitFor(int ms)
{
    std::unique_lock<std::mutex> lock(FLock);
    return FDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FEnded; });
}

// The detached thread still uses this object, the run and the options. After this call the process
// must end without destroying them, as RunCommandLineUpdate does with _Exit.
void TUpdWorker::Abandon()
{
    if (FThread.joinable())
        FThread.detach();
}

// Judges one snapshot and changes nothing itself. The order sets the priority: the two verdicts
// that end the run are looked at before the one that just says a line.
TWatchVerdict WatchRun(const TWatchFacts &facts)
{
    if (facts.AskingSince != 0 && facts.Now - facts.AskingSince > kPromptLimitMs)
        return TWatchVerdict::PromptUnanswered;
    // The overall limit does not apply during a swap, which would be cut off halfway, nor after a
    // hand-over or while a prompt is open, which have limits of their own. A run past 1500000 ms
    // in the middle of its swap thus falls through to the line below.
    if (!facts.SwapInProgress && !facts.HandedOver && facts.AskingSince == 0 && facts.ElapsedMs > facts.LimitMs)
        return TWatchVerdict::OverLimit;
    // Counts from the last log line, not from the start of the step, so a run that speaks often
    // enough never gets this line.
    if (!facts.Finished && !facts.HandedOver && facts.Now - facts.LastLogTick >= kStillWorkingMs)
        return TWatchVerdict::StillWorking;
    return TWatchVerdict::Wait;
}

namespace {

// Steps 1 and 2: who runs the update, where, and with what rights.
void SayStart(TWorkState &work)
{
    TUpdateRun &run = work.Run;
    const TUpdateRunSetup &setup = work.Options.Setup;
    const QString &account = setup.Facts.Account;
    // The first copy has already said the version, account and log path in the same terminal, so
    // the elevated one says a single line. The start line goes into the log in both cases.
    if (setup.IsElevatedCopy()) {
        run.Say(QStringLiteral("The update continues with administrator rights (%1)").arg(account));
    } else {
        run.Say(QStringLiteral("Tavrel update started: Tavrel %1, %2").arg(setup.OwnVersion, setup.ProgramPath));
        run.Say(QStringLiteral("Account %1, %2, %3").arg(account, RightsDescription(setup.Facts.Rights), DesktopDescription(setup.Facts)));
        if (run.RealConsole())
            run.ConsoleWrite(QStringLiteral("Log: ") + run.LogPath());
    }
    run.WriteLogLine(kInfo, run.StartLineText());
}

// Steps 3 and 4: the previous run, the temp folder, the installation and the connection to the
// service it names.
void FindTheInstallation(TWorkState &work)
{
    TUpdateRun &run = work.Run;
    const TUpdateRunSetup &setup = work.Options.Setup;
    run.CheckPreviousRun();
    CleanUpdateTemp();
    run.SetStep(QStringLiteral("looking for this office's Tavrel data and key"));
    work.Facts = ResolveInstall();
    for (const QString &note : work.Facts.Notes)
        run.AddNote(note);
    // The place of this log is known just now, after the run has begun, so its start line is added
    // here.
    if (!work.Facts.DataLog.isEmpty()) {
        run.SetDataLog(work.Facts.DataLog);
        AppendTextLine(work.Facts.DataLog, run.LogLine(kInfo, QStringLiteral("start: ") + setup.CommandLine), false);
    }
    TUpdateConnection &connection = work.Connection;
    connection.BaseUrl = TrimmedBaseUrl(work.Facts.BaseURL);
    connection.ApiKey = work.Facts.FirmKey;
    connection.OwnVersion = setup.OwnVersion;
    connection.KeyFile = work.Facts.KeyFile;
    connection.Proxy = ChooseUpdateProxy(work.Options.ProxyList);
    connection.Say = work.Voice.Say;
    connection.Step = work.Voice.Step;
    // Set before the key is checked, so FirmKey may still be empty at this point;
    // HandOverOrStopWithoutKeyOrRights looks at that later.
    run.SetResultSender(LogRowSender(connection, setup.ComputerName, setup.UserName));
}

// Steps 6 to 8: leftovers of earlier runs cleared beside a folder that may be swapped at all (never
// beside a build tree or /usr/bin), a network folder noted, and the write probe where the swap
// writes.
void LookAtTheFolder(TWorkState &work)
{
    TUpdateRun &run = work.Run;
    const QString &folder = work.Folder;
    // A folder that may not be swapped does not end the run here. The reason is kept for
    // NotInstallable, so /check and the answer that nothing newer exists still work there.
    work.Swappable = ReadFolderManifest(folder, work.Installed, &work.NotSwappable);
    if (work.Swappable)
        for (const QString &note : ClearSwapLeftovers(folder))
            run.AddNote(note);

    if (OnNetworkFileSystem(folder)) {
        run.AddNote(QStringLiteral("Tavrel runs from a network folder; only this computer's copies can be seen"));
        run.Say(QStringLiteral("Tavrel runs from a network folder: Tavrel open on other computers cannot be seen from "
                               "here, only a held file shows it"));
    }

    int probeError = 0;
    work.Writable = WriteProbe(folder, &probeError);
    // nowrite=first in the test marker makes the first copy look as if it had no permission, while
    // an elevated copy keeps its true result. The hand-over can thus be tried on a writable
    // folder.
    if (work.Writable && work.Options.NoWriteFirst && !work.Options.Setup.IsElevatedCopy()) {
        work.Writable = false;
        probeError = EACCES;
    }
    work.ProbeText = work.Writable ? QString() : SystemErrorText(probeError);
    if (!work.Writable)
        run.WriteLogLine(kInfo, QStringLiteral("this account cannot change files in %1 (%2)").arg(FolderText(folder), work.ProbeText));
}

// An administrator at the desktop, started without the rights, may be asked for them.
bool MayAskForRights(const TWorkState &work)
{
    const TUpdateOptions &options = work.Options;
    const TUpdateRunSetup &setup = options.Setup;
    // A prompt needs a person to answer it, hence the desktop test and the two switches that rule
    // it out. An elevated copy never asks again, which keeps copies from starting one another
    // without end.
    return !setup.IsElevatedCopy() && setup.Facts.Rights == TRightsClass::AdminNotElevated && setup.Facts.SomeoneAtDesktop &&
           !setup.Quiet && !options.NoElevate;
}

// Steps 9 to 12: the hand-over to a copy with administrator rights, or the end of a run without a
// firm key or without the right to write; nothing when the run goes on.
std::optional<int> HandOverOrStopWithoutKeyOrRights(TWorkState &work)
{
    const TUpdateOptions &options = work.Options;
    const TUpdateRunSetup &setup = options.Setup;
    // Either lack leads to the hand-over first. Where that is not possible, the missing key is
    // reported before the missing permission. With /check a folder that cannot be written is no
    // obstacle, since nothing gets installed.
    const bool noKey = work.Facts.FirmKey.isEmpty();
    const bool cannotInstall = !work.Writable && !options.Check;
    if (MayAskForRights(work) && (noKey || cannotInstall))
        return RunElevatedCopy(work);
    if (noKey)
        return work.Finish(2, kWarn, QStringLiteral("Update failed: ") + NoKeyText());
    work.Run.Say(QStringLiteral("Office key found (%1)").arg(work.Facts.KeyFile));
    if (cannotInstall)
        return work.Finish(2, kWarn,
                           QStringLiteral("Update failed: ") +
                               NoPermissionText(FolderText(work.Folder), work.ProbeText, setup.Facts.Rights, setup.Facts.Account));
    return std::nullopt;
}

// Steps 13 to 15: the service's newest release; the end of a run that finds nothing newer, or that
// was only asked whether there is.
std::optional<int> NothingToInstall(TWorkState &work)
{
    const TUpdateOptions &options = work.Options;
    const TUpdateRunSetup &setup = options.Setup;
    QString error;
    // A refused key ends with 2; other failures to get the answer end with 1.
    if (!FetchRelease(work.Connection, setup.ReportedVersion, work.Answer, &error))
        return work.Finish(work.Connection.KeyRefused ? 2 : 1, kWarn, QStringLiteral("Update failed: ") + error);
    const TRelease &offered = work.Answer.Release;

    if (!offered.Available) {
        // The real version goes into the entry, not the reported one, which a test may have
        // replaced.
        SyncEntry(work, setup.OwnVersion);
        const QString extra = work.Answer.Offered && !offered.Version.isEmpty()
                                  ? QStringLiteral("the server offered %1, which is not newer; Tavrel never goes back to an "
                                                   "older version")
                                        .arg(offered.Version)
                                  : QStringLiteral("the server offers nothing newer for this version");
        return work.Finish(0, kInfo, QStringLiteral("Tavrel %1 is up to date").arg(setup.ReportedVersion), extra);
    }

    // Ends before running copies are looked for, so a check gives its answer while the program is
    // open. Code 10 lets a script tell an available update from 0, up to date.
    if (options.Check) {
        QString text = QStringLiteral("Update available: Tavrel %1 (installed %2)").arg(offered.Version, setup.ReportedVersion);
        if (!work.Writable)
            text += QStringLiteral("; this account cannot install it (%1)").arg(RightsDescription(setup.Facts.Rights));
        return work.Finish(10, kInfo, text);
    }
    return std::nullopt;
}

// Waits, as long as the run may, for the program's running copies to close; the copies still open.
TCopyCount WaitForTheCopiesToClose(TWorkState &work, TCopyCount copies)
{
    TUpdateRun &run = work.Run;
    const int minutes = work.Options.WaitMinutes;
    const qint64 deadline = TClock::TickCount() + qint64(minutes) * 60000;
    qint64 lastLine = TClock::TickCount();
    run.SetStep(QStringLiteral("waiting for Tavrel to close"));
    run.Say(QStringLiteral("Tavrel is open (%1); waiting up to %2 minute(s) for it to close").arg(copies.Names).arg(minutes));
    // A negative count is not taken for closed: the loop goes on, yet no line claims that
    // something is still open.
    while (copies.Count != 0 && TClock::TickCount() < deadline) {
        // The pause is not shortened near the deadline, so the wait may run over it by up to 15
        // seconds.
        TClock::SleepMs(kCopiesPollMs);
        copies = CountRunningCopies(work.Query);
        // Speaks every 5 minutes at most, though the copies are counted every 15 seconds.
        if (copies.Count > 0 && TClock::TickCount() - lastLine >= kStillOpenEveryMs) {
            lastLine = TClock::TickCount();
            // The minutes left are rounded by adding one after the division: 299000 ms give 4 + 1
            // = 5, and the last seconds show as 1, not 0.
            run.Say(QStringLiteral("Still open (%1); waiting, %2 minute(s) left")
                        .arg(copies.Names)
                        .arg(std::max<qint64>(0, deadline - TClock::TickCount()) / 60000 + 1));
        }
    }
    if (copies.Count == 0)
        run.Say(QStringLiteral("Tavrel was closed; going on"));
    return copies;
}

// Steps 16 to 19: the program closed in every session, waited for when the run may wait; the end
// of the run when it is open still.
std::optional<int> StillOpenSomewhere(TWorkState &work)
{
    TUpdateRun &run = work.Run;
    const TUpdateOptions &options = work.Options;
    const TRelease &offered = work.Answer.Release;
    run.Say(QStringLiteral("Tavrel %1 is available (this one is %2)%3")
                .arg(offered.Version, options.Setup.ReportedVersion,
                     work.Answer.Mandatory ? QStringLiteral(", marked mandatory") : QString()));
    run.SetStep(QStringLiteral("checking that Tavrel is closed in every session"));
    // Kept in the work state, because DownloadTheRelease counts again with the same query.
    work.Query = CopyQueryOf(options);
    TCopyCount copies = CountRunningCopies(work.Query);
    if (copies.Count > 0 && options.WaitMinutes > 0)
        copies = WaitForTheCopiesToClose(work, copies);
    // Exactly zero lets the run go on. A negative count skips the wait above and ends the run with
    // code 3, as an open program does.
    if (copies.Count == 0)
        return std::nullopt;
    QString extra = QStringLiteral("offered ") + offered.Version;
    if (options.WaitMinutes >= 1)
        extra += QStringLiteral(", waited %1 min").arg(options.WaitMinutes);
    return work.Finish(3, kWarn, BusyText(copies.Count, copies.Names), extra);
}

// Step 20: the end of the run when the release cannot be installed, or the folder not swapped.
std::optional<int> NotInstallable(TWorkState &work)
{
    const TRelease &offered = work.Answer.Release;
    // A SHA-256 is 64 characters long in hex. The length is all that is tested here; it stops a
    // release without a full checksum before the download begins.
    if (offered.DownloadFile.isEmpty() || offered.Sha256.size() != 64)
        return work.Finish(2, kWarn,
                           QStringLiteral("Update failed: the release %1 carries no file name or SHA-256 on the server, not "
                                          "installed")
                               .arg(offered.Version));
    if (!work.Swappable)
        return work.Finish(2, kWarn, QStringLiteral("Update failed: %1, nothing was changed").arg(work.NotSwappable));
    return std::nullopt;
}

// Steps 21 to 25: the release downloaded into download, checked for its own version, with the
// program closed still; the end of the run when one of them fails.
std::optional<int> DownloadTheRelease(TWorkState &work, QString &download)
{
    const QString &folder = work.Folder;
    const TRelease &offered = work.Answer.Release;
    const TDownloadFolder target = ChooseDownloadFolder(folder, work.Voice);
    if (!target.Ok)
        return work.Finish(2, kWarn, QStringLiteral("Update failed: %1, nothing was changed").arg(target.Error));
    // Written to the caller's string before the download starts, so that the cleanup in RunUpdate
    // also removes a file that was fetched in part or fails a check below.
    download = DownloadPathIn(target, folder, offered.DownloadFile);
    const TDownloadOutcome fetched = DownloadRelease(work.Connection, work.Answer, download, folder, work.Options.DownloadLimitMs, work.Voice);
    // A final failure gives 2, another one 1.
    if (!fetched.Ok)
        return work.Finish(fetched.Final ? 2 : 1, kWarn, QStringLiteral("Update failed: %1, nothing was changed").arg(fetched.Error));

    // The file must name the same version as the service did, else a wrong file on the server
    // would be installed under the offered number. An empty version is shown as unknown.
    const QString fileVersion = ReleaseFileVersion(download);
    if (!SameUpdateVersion(fileVersion, offered.Version))
        return work.Finish(2, kWarn,
                           QStringLiteral("Update failed: the downloaded file says it is version %1, the server named %2, "
                                          "not installed")
                               .arg(fileVersion.isEmpty() ? QStringLiteral("unknown") : fileVersion, offered.Version));

    work.Run.SetStep(QStringLiteral("checking again that Tavrel is closed"));
    // The download may have taken minutes, in which somebody can have opened the program. This
    // time there is no waiting, even with /wait: the run ends with 3 and the download is removed.
    const TCopyCount copies = CountRunningCopies(work.Query);
    if (copies.Count != 0)
        return work.Finish(3, kWarn, BusyText(copies.Count, copies.Names),
                           QStringLiteral("offered %1, opened during the download").arg(offered.Version));
    return std::nullopt;
}

// Steps 26 to 28: the folder swapped for the downloaded release (held by the test marker's pause
// where it names a step), the backups pruned, the uninstall entry and the service told; the run's
// code.
int SwapTheFolder(TWorkState &work, QString &download)
{
    TUpdateRun &run = work.Run;
    const TUpdateOptions &options = work.Options;
    const TUpdateRunSetup &setup = options.Setup;
    const QString &folder = work.Folder;
    const TRelease &offered = work.Answer.Release;
    run.SetStep(QStringLiteral("replacing ") + FolderText(folder));
    run.Say(QStringLiteral("Replacing %1 (the current one is kept as %2)")
                .arg(FolderText(folder), FolderText(BackupPath(folder, work.Installed.Version))));
    if (!options.SwapPause.isEmpty()) {
        // Copied into the hook by value, while the run is held by reference; the hook is therefore
        // taken away again after the swap.
        const QString pause = options.SwapPause;
        SetSwapStepHook([pause, &run](const QString &name) {
            if (name == pause) {
                run.WriteLogLine(kInfo, QStringLiteral("the test marker pauses the swap after \"%1\"").arg(name));
                HoldSwapPauseUntilStopSignal();
            }
        });
    }
    // Keeps WatchRun from giving OverLimit, after which the watching thread would end the process
    // in the middle of replacing files.
    run.SetSwapInProgress(true);
    const TSwapOutcome swap = SwapExecutable(folder, download, offered.Version);
    // A stop ends the process as soon as the swap is over: the release it put in place goes first.
    if (swap.Ok && StopSignalArrived())
        RemoveTree(download);
    run.SetSwapInProgress(false);
    StopHereIfAStopSignalArrived();
    SetSwapStepHook({});
    for (const QString &note : swap.Notes)
        run.AddNote(note);
    if (!swap.Ok) {
        // A folder held open is a passing state and gives 3, like an open program; other swap
        // failures give 2 with their own text.
        if (swap.Held)
            return work.Finish(3, kWarn,
                               QStringLiteral("%1 is held open by another program (Tavrel open on another computer that "
                                              "uses this folder, or a backup or scan); nothing was changed, try again later")
                                   .arg(FolderText(folder)),
                               swap.Error);
        return work.Finish(2, kWarn, QStringLiteral("Update failed: ") + swap.Error);
    }
    // Removed here rather than at the end of RunUpdate, so the files are gone before the report is
    // sent. Clearing the path leaves the cleanup nothing to do.
    RemoveTree(download);
    download.clear();
    // The new release is in place by now. The calls from here on return nothing that is looked at,
    // so a report that does not get through leaves the result at 0.
    PruneBackups(folder, swap.BackupPath);
    SyncEntry(work, offered.Version);
    const QString workstation =
        TIniFile(work.Facts.KeyFile).ReadString(QStringLiteral("Workstation"), QStringLiteral("Number")).trimmed();
    PostUpdateReport(work.Connection, setup.ReportedVersion, offered.Version, setup.UserName, workstation, setup.ComputerName);
    return work.Finish(0, kInfo, QStringLiteral("Updated from %1 to %2").arg(setup.ReportedVersion, offered.Version),
                       QStringLiteral("backup ") + swap.BackupPath);
}

} // namespace

// The order is bound by what the steps leave in the work state: FindTheInstallation fills the key
// and connection, LookAtTheFolder the write result and the installed release, NothingToInstall the
// answer, and StillOpenSomewhere the query. The lock comes before LookAtTheFolder, which clears
// leftovers that a second run might still be using.
int RunUpdate(TUpdateRun &run, const TUpdateOptions &options)
{
    TWorkState work(run, options);
    SayStart(work);
    FindTheInstallation(work);
    // Step 5: the lock of this folder.
    if (!AcquireUpdateMutex())
        return work.Finish(3, kWarn, QStringLiteral("Another Tavrel update is already running for this folder; try again later"));
    LookAtTheFolder(work);
    if (const std::optional<int> code = HandOverOrStopWithoutKeyOrRights(work))
        return *code;
    if (const std::optional<int> code = NothingToInstall(work))
        return *code;
    if (const std::optional<int> code = StillOpenSomewhere(work))
        return *code;
    if (const std::optional<int> code = NotInstallable(work))
        return *code;
    // Declared before the cleanup that refers to it, so it is destroyed after it and is still
    // valid when the cleanup reads it.
    QString download;
    const TDownloadCleanup cleanup(download);
    if (const std::optional<int> code = DownloadTheRelease(work, download))
        return *code;
    return SwapTheFolder(work, download);
}

int RunCommandLineUpdate(const QStringList &arguments)
{
    // Lives outside the try block, so the handler below can still record a result through it. It
    // is empty when reading the options already failed.
    std::optional<TUpdateRun> run;
    try {
        const TUpdateOptions options = ReadUpdateOptions(arguments);
        run.emplace(options.Setup);
        // An elevated copy speaks into the first copy's terminal through its standard error; its
        // standard output carries the result lines back.
        run->ChooseOutput(options.Setup.IsElevatedCopy() ? STDERR_FILENO : STDOUT_FILENO);
        run->WatchStopSignals();
        // Must be the first line on the pipe, because RunElevatedCopy compares the first line with
        // this word. sizeof minus one leaves out the closing zero, which makes 8 bytes with the
        // line break. A failed write is ignored; the first copy then sees no start.
        if (options.Setup.IsElevatedCopy() && options.Setup.ResultFd >= 0) {
            const char started[] = "started\n";
            (void)!::write(options.Setup.ResultFd, started, sizeof started - 1);
        }
        // With /wait=60 this is 1500000 + 3600000 = 5100000 ms, or 85 minutes.
        const qint64 limitMs = kOverallLimitMs + qint64(options.WaitMinutes) * 60000;
        TUpdWorker worker(*run, options);
        worker.Start();
        bool stopped = false;
        // Returns as soon as the worker ends, otherwise once a second, so a limit is noticed about
        // a second late at most.
        while (!stopped && !worker.WaitFor(1000)) {
            TWatchFacts facts;
            facts.Now = TClock::TickCount();
            facts.ElapsedMs = run->ElapsedMs();
            facts.LimitMs = limitMs;
            facts.AskingSince = run->AskingSince();
            facts.LastLogTick = run->LastLogTick();
            facts.SwapInProgress = run->SwapInProgress();
            facts.HandedOver = run->HandedOver();
            facts.Finished = run->Finished();
            switch (WatchRun(facts)) {
            case TWatchVerdict::Wait:
                break;
            case TWatchVerdict::PromptUnanswered:
                // Recorded from this thread, as the worker is still blocked waiting for the
                // prompt.
                run->FinishUpdate(2, kWarn,
                                  QStringLiteral("Update failed: nobody answered the prompt for administrator rights "
                                                 "within 5 minutes; nothing was changed"),
                                  true);
                stopped = true;
                break;
            case TWatchVerdict::OverLimit:
                run->FinishUpdate(1, kWarn,
                                  QStringLiteral("Update failed: the update did not finish within %1 minutes (it was %2); "
                                                 "nothing was changed")
                                      .arg(limitMs / 60000)
                                      .arg(run->Step()),
                                  true);
                stopped = true;
                break;
            case TWatchVerdict::StillWorking:
                run->Say(QStringLiteral("Still working: %1 (%2 so far)").arg(run->Step(), run->Elapsed()));
                break;
            }
        }
        int code = worker.Code();
        // The worker may be stuck in a call that cannot be broken off, so waiting for it could
        // take forever. It is let go and the process ends at once.
        if (stopped) {
            worker.Abandon();
            // Takes the broker down too, lest its prompt stay on the screen after the run has
            // ended.
            if (const pid_t broker = gBrokerChild.load(); broker > 0)
                ::kill(broker, SIGTERM);
            code = run->ExitCode();
            // _Exit flushes no streams and runs no destructors, so the output is written out by
            // hand first.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code < 0 ? 2 : code);
        }
        // The code recorded with the result goes before the worker's return value, so that the
        // exit code agrees with what was reported; a negative one means that none was recorded.
        const int recorded = run->ExitCode();
        return recorded >= 0 ? recorded : code;
    } catch (const std::exception &e) {
        // The worker was declared inside the try block, so its destructor has already waited for
        // the thread when this runs.
        if (run)
            return run->FinishUpdate(2, kWarn,
                                     QStringLiteral("Update failed: unexpected error, ") +
                                         OneLineCut(QString::fromLocal8Bit(e.what()), 220),
                                     true);
        return 2;
    }
}
