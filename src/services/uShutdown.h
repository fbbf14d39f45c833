#pragma once

// How the program ends: the application's terminating mark, the orderly close (CloseProgram), the
// last-chance guard against faults during exit, and the restart that starts a new copy once this
// one has ended.
//
// Main thread, except where said otherwise.

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// The application was told to end (the message loop leaves at its next turn). Any thread.
bool ApplicationTerminating();
// Marks the application as terminating and lets the message loop end.
void TerminateApplication();

// Ends the program from under a modal loop (a card, the review or another dialog that was open when
// the main form closed), so that none of the code waiting below that loop runs on: every window
// leaves the screen, the end steps the program wiring set run (those of the message loop's end and
// of the modules), and the process ends with exit code 0 without returning. With the tests' quit
// in place (SetQuitApplicationForTests) that runs instead, and this returns.
void EndProgramNow();
// The program's end steps for EndProgramNow; set once by the program wiring.
void SetProgramEndNowSteps(std::function<void()> steps);

// The program is closing from now on (CloseProgram ran). Any thread.
bool ProgramClosing();
// Marks the program as closing (later faults are only noted and end the process quietly), closes
// the main form and terminates the application. Closing the main form runs its close handler.
void CloseProgram();

// Installs, once, the last-chance handler for exceptions nobody caught: while the program closes
// or the application terminates, such a fault is noted on standard error, the server log gets a
// moment to flush and the process ends quietly with exit code 0; otherwise the handler that was
// in place before runs. A second call changes nothing.
void InstallExitFaultGuard();
// After the closing mark, an exception that reaches the event loop ends like one that reaches the
// last-chance handler: the exit note is written, the server log flushed without waiting, and the
// process ends with exit code 0 (it does not return). Before the mark it answers false at once.
bool EndQuietlyAfterExitFault(std::exception_ptr error);

// The arguments of the copy RestartApp starts: this copy's arguments (without the program) less
// any earlier "/restart-after=", then "/restart-after=<pid>".
QStringList RestartArguments(const QStringList &ownArguments, qint64 pid);
// Starts a new copy of the program with RestartArguments (no script, no shell: the new copy waits
// for this process by itself) and sets the activity exit reason "restart". True when the copy
// started. The caller terminates the application right after.
bool RestartApp();

// The process id of "/restart-after=<pid>" among the arguments; 0 when absent or not a number.
qint64 RestartAfterPid(const QStringList &arguments);
// The waiting of a restarted copy, before its single-instance step: while the process named by
// "/restart-after=" runs the same program as this one, wait for it to end (checked every 100 ms,
// at most maxWaitMs). Answers whether it waited.
bool WaitForRestartAfter(const QStringList &arguments, int maxWaitMs = 60000);

// Tests: how the application is told to end and how a copy is started, and a fresh state.
void SetQuitApplicationForTests(std::function<void()> quit);
void SetStartCopyForTests(std::function<bool(const QString &program, const QStringList &arguments)> start);
void ResetShutdownForTests();
