#pragma once

// The program's entry: decides in a fixed order whether this process runs at all and in which role
// (the command-line updater, a copy that hands over to the desktop user, a second copy of the same
// user, or the program itself), then creates the screens, the data module (which connects to the
// cloud service) and the remaining screens with splash progress, and runs the message loop.
//
// The roles and screens belong to other parts of the program, which plug in through the hooks
// below at start-up (main.cpp). A hook that is not set is skipped with a line in the log.
// Everything here runs on the main thread.

#include <QString>
#include <QStringList>

#include <functional>

enum class TProgramRole
{
    Updater,           // the command line carries the update switch
    DesktopHandOver,   // re-opened as (or told to open from) the desktop user
    SecondCopy,        // another copy of this user runs: it was woken
    Program,
};

struct TProgramStartHooks
{
    // Roles, in the order they are decided.
    std::function<bool()> HasUpdateSwitch;
    std::function<int()> RunUpdateSwitch;          // the updater's exit code
    std::function<void()> InstallCrashProbe;
    std::function<void()> InitApplication;         // creates the application object
    std::function<bool()> EnsureDesktopUser;       // true: end this copy now
    std::function<bool()> AcquireSingleInstance;   // false: another copy of this user runs
    std::function<void()> AlreadyOpenCard;
    std::function<void()> SignalFirstInstance;

    // The Activity window and the splash.
    std::function<void()> ShowActivityWindow;
    std::function<void()> ShowSplash;
    std::function<void(int percent)> SplashProgress;
    std::function<void()> EnableSplashTimer;       // closes the splash when it fires
    std::function<void(const QString &line)> AddActivityLine;
    std::function<void(const QStringList &lines)> SetActivityLines;
    std::function<QString()> ActivityFolder;       // with a trailing separator

    // Creates the data module; answers whether the cloud connection is ready.
    std::function<bool()> CreateDataModule;
    // Runs the message loop until the main window closes; answers its exit code.
    std::function<int()> RunMessageLoop;
    // Lets pending events run between the steps.
    std::function<void()> ProcessMessages;
};

// The hooks in force; main.cpp sets them before RunProgramStart.
TProgramStartHooks &ProgramStartHooks();

// The Activity window shows the text of Status.txt in its folder instead of its lines, when the file
// can be read (otherwise the lines stay). Used at the end of the start and of the start-up flow.
void ShowStatusText();

// A screen's factory, by its class name: TfTavrel, TfReviewTransactions, TfBanks, TfSplash, TfRules,
// TfCommunication, TfMessages, TfSettings, TfAccountSettings, TfClients, TfDKMSync, TfSendFiles,
// TfQB_Setup_Instructions, TfDashboard. Set by the subsystem that owns the screen.
void SetStartFormFactory(const QString &formClass, std::function<void()> create);
bool HasStartFormFactory(const QString &formClass);
// For tests: runs a screen's factory as the program start does (logged and skipped when none is
// set), and forgets every factory.
void CreateStartForm(const QString &formClass);
void ClearStartFormFactories();   // for tests

// The application title.
inline constexpr const char *kApplicationTitle = "V.A.R.O. Vezid - Tavrel";

struct TProgramStartResult
{
    TProgramRole Role = TProgramRole::Program;
    int ExitCode = 0;
    // End the process at once: no clean-up, nothing flushed (std::_Exit).
    bool Immediate = false;
};

TProgramStartResult RunProgramStart();
