#pragma once

// The command-line updater: "tavrel /update [/check] [/quiet] [/wait=N] [/noelevate] [/proxy=..]
// [/log=..]". Before the application object exists it finds the office's installation and firm key,
// asks the service for a newer release, waits until the program is closed in every session,
// downloads and checks the release, swaps the program folder, keeps the installer entry in step,
// reports to the service and ends with a code that scripts act on:
//   0 up to date or updated; 1 a passing failure (unreachable, a download another try may mend, too
//   slow); 2 a failure that needs someone; 3 busy (another update, the program open, a held
//   folder); 10 "check" found a newer release; after a hand-over, the elevated copy's code.
//
// An administrator's run without administrator rights at a desktop hands the work over to a copy
// of itself through the elevation broker (pkexec, or the tests' fake):
//   pkexec <program> <the run's switches> /elevated-from=<pid>
// The copy prints "started" on its standard output once it runs with its rights, then, at its end,
// the four result lines (code, level, text, console mode); it writes its other lines into the first
// copy's terminal through its standard error. The first copy reads the lines from the pipe (no
// result file lies anywhere another account could change it) and ends with the copy's result.
//
// The trusted test marker beside the program (uReleaseSigning) may set, besides its key:
// "version" (TAVREL_TEST_VERSION replaces it), "elevate=open" (the copy starts without the broker),
// "download-seconds", "logdir", "nowrite=first", "regroot=hkcu" (the account's test installer
// entry), "swap-pause=<step>" (the swap holds after that step until a stop signal) and "rights=admin-not-elevated"
// (the run takes itself for an administrator without rights at a desktop, to try the hand-over).

#include "uUpdateLog.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct TUpdateOptions
{
    TUpdateRunSetup Setup;     // what the log and the result need
    QStringList Arguments;     // the run's arguments, without the program
    QString ProgramFolder;     // the installed folder that stands for the program
    bool Check = false;
    bool NoElevate = false;
    int WaitMinutes = 0;       // 0..240
    QString ProxyList;
    // The test marker's values (empty or off without a trusted marker).
    bool MarkerPresent = false;
    bool ElevateOpen = false;
    qint64 DownloadLimitMs = 0;   // 0: the standard limit
    bool NoWriteFirst = false;
    bool TestInstallerEntry = false;
    QString SwapPause;
    bool TestAdminNotElevated = false;
};

// Reads the switches, the marker and the run's facts. Main thread, before the work starts.
TUpdateOptions ReadUpdateOptions(const QStringList &arguments);
// "wait": a whole number clamped to 0..240; anything else 0.
int WaitMinutesOf(const QString &value);
// A "result-file" is taken only with a non-zero "elevated-from", a name beginning "result-" and a
// folder ending "/TavrelUpdate/" (any letter case); empty otherwise.
QString AcceptedResultFile(const QString &value, qint64 elevatedFrom);

// The whole run on the main thread (the worker does the work, the main thread watches the limits);
// the process's exit code.
int RunCommandLineUpdate(const QStringList &arguments);

// The worker thread: Execute runs RunUpdate and keeps its code; an exception that escapes becomes
// the result "Update failed: unexpected error, ...", code 2.
class TUpdWorker
{
public:
    TUpdWorker(TUpdateRun &run, const TUpdateOptions &options);
    ~TUpdWorker();
    void Start();
    // True when the worker ended within the wait.
    bool WaitFor(int ms);
    int Code() const { return FCode.load(); }
    // Leaves a worker that is still busy to the end of the process.
    void Abandon();

private:
    void Execute();

    TUpdateRun &FRun;
    const TUpdateOptions &FOptions;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FDone;
    bool FEnded = false;
    std::atomic<int> FCode{2};
};

// What the main thread's watch does about the run at a moment.
enum class TWatchVerdict
{
    Wait,
    PromptUnanswered,   // the broker's prompt has waited more than 5 minutes: code 2
    OverLimit,          // the overall limit passed outside the swap, the prompt and a hand-over: code 1
    StillWorking,       // a minute without a log line: say what the run is doing
};
struct TWatchFacts
{
    qint64 Now = 0;           // tick count
    qint64 ElapsedMs = 0;     // since the run began
    qint64 LimitMs = 0;
    qint64 AskingSince = 0;   // 0 when the broker is not asking
    qint64 LastLogTick = 0;
    bool SwapInProgress = false;
    bool HandedOver = false;
    bool Finished = false;
};
TWatchVerdict WatchRun(const TWatchFacts &facts);

// Steps 1 to 29 of a run; the code of its result.
int RunUpdate(TUpdateRun &run, const TUpdateOptions &options);

// The texts of a run that ends for lack of a key or of rights.
QString NoKeyText();
QString NoPermissionText(const QString &programFolder, const QString &systemError, TRightsClass rights,
                         const QString &account);
// "<message on one line, cut to 220> (<errno>)".
QString SystemErrorText(int error);
