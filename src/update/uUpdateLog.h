#pragma once

// The command-line updater's traces: its log, its console output, its last-result file, the result
// that an elevated copy hands back, the server log row, and how one run's single result is recorded.
//
// Files. The shared folder is /var/lib/tavrel/ (the build setting TAVREL_UPDATE_SHARED_FOLDER; the
// test value logdir replaces it). It holds "tavrel-update.log", "tavrel-update-last.txt",
// "tavrel-update-sent.ini" and the per-user fall-backs "tavrel-update-<user>.log" and
// "tavrel-update-last-<user>.txt". Without a usable shared folder the log is "tavrel-update.log" in
// the update temp folder (the account's cache folder's TavrelUpdate/, 0700) and there is no
// last-result file and no record of sent results.
//
// Ownership rule. A run writes only into a folder that its own account owns (or a root-owned folder
// that no other account can change, or a sticky one such as /tmp) and only into files its own
// account owns: every file is opened relative to the folder's descriptor with O_NOFOLLOW, must be a
// regular file with one link, and a file that is missing is created exclusively. So a link planted
// in place of a log is never followed by a privileged run; the write falls back instead. Shared files
// are created 0644: readable by everyone, written by the account that made them only (a run of
// another account uses its own fall-backs, as it could not write a file it does not own anyway).
//
// Threads. The worker, the main thread's watches, the download meter and the signal thread all
// write through one object; a single lock guards the step, the notes, every log write and every
// console write. Exactly one result is recorded per run (compare-and-swap of the finished flag).

#include "uRunIdentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

// How the run's lines reach a person. Texts: "none", "redirected", "the first copy's window",
// "attached" (an own console window, "opened", has no equivalent here).
enum class TConsoleMode
{
    None,
    Redirected,         // standard output is a file or a pipe
    FirstCopysWindow,   // an elevated copy writing into the terminal of the copy that started it
    Attached,           // the terminal this run was started from
};
QString ConsoleModeText(TConsoleMode mode);

// The shared folder of the build setting, with a trailing "/".
QString DefaultUpdateSharedFolder();
// The account's cache folder ($XDG_CACHE_HOME, else ~/.cache) with a trailing "/": what TEMP is.
// As root $XDG_CACHE_HOME counts only when it is a folder root owns (never a link), and ~/.cache is
// the account database's home, not $HOME.
QString UpdateTempRoot();
// "TavrelUpdate/" in it, with a trailing "/"; created 0700 when missing.
QString UpdateTempFolder();

// "-", ".", "_", digits and Latin letters kept, every other character "_".
QString SafeUserFilePart(const QString &user);
// Below 60000 ms "12.3 s", else "4 min 5 s".
QString ElapsedText(qint64 ms);

// Appends line + CR LF (UTF-8, no byte-order mark) to file under the ownership rule above; a missing
// file is created (0644 when createShared, else 0600). At most 10 attempts: a file locked by another
// run (flock) is waited for 100 ms; a file above 1048576 bytes is first renamed to file + ".old"
// (an older ".old" deleted) once per call. True when every byte was written.
bool AppendTextLine(const QString &file, const QString &line, bool createShared);

// The four lines of the result an elevated copy hands back: code, level, text, console mode; UTF-8
// with a byte-order mark, CR LF line ends.
QByteArray ResultFileText(int code, const QString &level, const QString &text, TConsoleMode mode);

// What ReadUpdateOptions fixes before the work starts.
struct TUpdateRunSetup
{
    QString CommandLine;       // the whole command line, as the start line shows it
    QString ProgramPath;       // the program's own path, links resolved
    QString ComputerName;
    QString UserName;          // the account name of this process, else "?"
    QString OwnVersion;
    QString ReportedVersion;   // the own version, or the test version
    QString TestVersion;       // the test version when one is reported, else empty
    TRunFacts Facts;           // account, rights, session, desktop (DetectAccountAndDesktop)
    bool Quiet = false;        // "quiet": no console output at all
    qint64 ElevatedFromPid = 0;// "elevated-from": the copy that started this one; 0 when none
    QString ResultFile;        // the accepted "result-file" of an elevated copy; empty when none
    int ResultFd = -1;         // or a descriptor (a pipe to the first copy) that gets the four lines
    QString ExtraLog;          // "log": an extra log that receives every line; empty when none
    QString SharedFolder;      // "logdir", else DefaultUpdateSharedFolder(); empty: no shared folder
    QString TempRoot;          // UpdateTempRoot(); a test sets its own
    QString ProxyText;         // "host:port from source" when a proxy is set, else empty

    bool IsElevatedCopy() const { return ElevatedFromPid != 0; }
};

// How the run's result reaches the service's log (the updater's connection fills it).
struct TResultSender
{
    // A firm key is known and was not refused.
    std::function<bool()> Ready;
    // Posts the server log row (level, result text, summary); failures are the sender's to ignore.
    std::function<void(const QString &level, const QString &text, const QString &summary)> Post;
};

// One run of the command-line updater. The main thread builds it from the setup (which fixes the
// paths and creates the shared folder when it can), then ChooseOutput and WatchStopSignals before any
// other thread starts; afterwards every member may be called from any thread.
class TUpdateRun
{
public:
    explicit TUpdateRun(TUpdateRunSetup setup);
    ~TUpdateRun();
    TUpdateRun(const TUpdateRun &) = delete;
    TUpdateRun &operator=(const TUpdateRun &) = delete;

    const TUpdateRunSetup &Setup() const { return FSetup; }

    // Paths. SharedFolder is empty when there is no usable shared folder; LogPath is the log in use
    // (it moves to a fall-back for the rest of the run when a write fails).
    QString SharedFolder() const;
    QString LogPath() const;
    QString LastResultPath() const;   // for tests; empty without a shared folder
    QString SentRecordPath() const;   // empty without a shared folder
    // The office's data folder's copy of the log (ResolveInstall's DataLog); empty when none.
    void SetDataLog(const QString &path);
    QString DataLog() const;

    // The progress step ("starting" at first) and the summary's notes.
    void SetStep(const QString &text);
    QString Step() const;
    void AddNote(const QString &text);
    QStringList Notes() const;

    // Milliseconds since the run began, and as text.
    qint64 ElapsedMs() const;
    QString Elapsed() const;

    // "yyyy-mm-dd hh:nn:ss  LEVEL  computer\user  Tavrel v  pid N  text".
    QString LogLine(const QString &level, const QString &text) const;
    // "start: <command line>  [rights ..., session N, ...]".
    QString StartLineText() const;

    // Appends a line to the log, its fall-backs and the extra log; toDataLog also to the data
    // folder's copy (only the result line is written so). Never fails the run.
    void WriteLogLine(const QString &level, const QString &text, bool toDataLog = false);
    // The program clock's tick count of the last log line (the main thread's "Still working" watch).
    qint64 LastLogTick() const;

    // Console output. ChooseOutput looks at the descriptor (standard output by default): "quiet"
    // gives none, a file, pipe or socket "redirected", a terminal "attached" ("the first copy's
    // window" in an elevated copy), anything else none.
    void ChooseOutput(int fd = 1);
    TConsoleMode ConsoleMode() const;
    bool RealConsole() const;   // attached or the first copy's window
    // One line to the chosen output; on a terminal wrapped at its width (TIOCGWINSZ, or the test's).
    void ConsoleWrite(const QString &text);
    // On a terminal only, and logged at INFO.
    void Say(const QString &text);
    // Tests: a fixed terminal width (0: ask the terminal).
    void SetConsoleWidthForTests(int width);

    // Flags the main thread's watches read.
    bool Finished() const;
    int ExitCode() const;   // the first recorded result's code; -1 before
    void SetSwapInProgress(bool on);
    bool SwapInProgress() const;
    void SetHandedOver(bool on);   // after a hand-over the elevated copy wrote the last result
    bool HandedOver() const;
    void SetAskingSince(qint64 tick); // the tick since which elevation is asked for; 0 when not
    qint64 AskingSince() const;
    // The elevated copy already printed the result into this very terminal: FinishUpdate does not
    // print it again.
    void SetResultPrintedByCopy(bool on);

    // The service's log row; without a sender nothing is posted.
    void SetResultSender(TResultSender sender);

    // Records the run's one result: the first call acts (summary, output, result line, last-result
    // file, result file, server log row), later calls only return their code.
    int FinishUpdate(int code, const QString &level, const QString &text, bool send, const QString &extra = QString());
    // "exit N | exe P | took T | account A, code, desktop | console M[ | ...]".
    QString Summary(int code, const QString &extra) const;
    void WriteLastResult(int code, const QString &text);
    void WriteResultFile(int code, const QString &level, const QString &text);
    // Whether this result goes to the service (and, when it does, the record of it is stored).
    bool ShouldSendResult(int code, const QString &text);

    // Looks in the log for a run that ended without a result: a note and a WARN line, once.
    void CheckPreviousRun();

    // SIGINT, SIGTERM and SIGHUP are blocked here (and in every thread started later) and taken by a
    // thread of their own, which waits for a swap in progress (50 ms steps, 4500 ms at most), logs the
    // WARN line unless the result is recorded, and ends the process with 128 + the signal.
    void WatchStopSignals();
    // What that thread does for a signal, up to ending the process (tests call it in a child).
    [[noreturn]] void StopOnSignal(int signal);

private:
    void ConsoleWriteLocked(const QString &text);
    void WriteLogLineLocked(const QString &level, const QString &text, bool toDataLog);
    QString PerUserLogPath() const;
    QString TempLogPath() const;

    TUpdateRunSetup FSetup;
    mutable std::recursive_mutex FLock;
    qint64 FStartTick = 0;
    QString FShared;          // with a trailing "/", or empty
    QString FLog;
    QString FDataLog;
    QString FStep = QStringLiteral("starting");
    QStringList FNotes;
    qint64 FLastLogTick = 0;
    TConsoleMode FMode = TConsoleMode::None;
    int FOutFd = -1;
    bool FPrintedAny = false;
    int FWidthForTests = 0;
    bool FResultPrintedByCopy = false;
    TResultSender FSender;
    std::atomic<bool> FFinished{false};
    std::atomic<int> FExitCode{-1};
    std::atomic<bool> FSwapInProgress{false};
    std::atomic<bool> FHandedOver{false};
    std::atomic<qint64> FAskingSince{0};
};

// SIGINT, SIGTERM and SIGHUP are blocked in the calling thread (and so in every thread it starts
// later) and taken by a detached thread of their own, which calls onSignal with the signal; when
// onSignal returns, the process ends with 128 + the signal. Call it once, before other threads start.
void RunStopSignalThread(std::function<void(int signal)> onSignal);

// The test marker's swap pause: holds the calling thread until one of those signals has arrived
// (the test lets the swap go on by interrupting it), or two minutes at most.
void HoldSwapPauseUntilStopSignal();

// Whether one of those signals has arrived. Called where a swap has just ended: once one has, the
// signal thread ends the process, and StopHereIfAStopSignalArrived waits for it there rather than go
// on with a run that was stopped.
bool StopSignalArrived();
void StopHereIfAStopSignalArrived();

// The sender of the updater's own connection: ready while a firm key is known and was not refused;
// posts the server log row with the computer and user names. The connection must outlive the run.
struct TUpdateConnection;
TResultSender LogRowSender(TUpdateConnection &connection, const QString &machine, const QString &user);

// The wrap of a console line at width columns (only when width >= 40 and the text is longer): each
// piece ends at the last blank between width / 2 and width, else at width; trailing blanks go; the
// rest loses its leading blanks and continues after two blanks.
QStringList WrapConsoleText(const QString &text, int width);
