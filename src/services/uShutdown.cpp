/*
 * Ends or restarts the process, steered by two flags: gTerminating, set once the application is
 * told to end, and gClosing, set once closing has begun. CloseProgram is the orderly way, through
 * the main window's close and the event loop, while EndProgramNow leaves directly. An uncaught
 * exception reaches ExitFaultHandler, which reads both flags to choose between a quiet end with a
 * note and the earlier terminate handler. For a restart, RestartApp passes this process's id on
 * the command line and the new copy waits on it in WaitForRestartAfter.
 */
#include "uShutdown.h"

#include "uCrashProbe.h"
#include "uExitNote.h"
#include "uThrowTrace.h"
#include "services/uMainWindow.h"

#include "activity/uActivitySession.h"
#include "bridge/uServerLog.h"
#include "platform/uErrors.h"
#include "platform/uProcessList.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QtDebug>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<bool> gTerminating{false};
std::atomic<bool> gClosing{false};
std::terminate_handler gPreviousTerminate = nullptr;
// Guards the saved handler: a second set_terminate would return ExitFaultHandler itself as the
// previous one, and it would then call itself.
std::once_flag gGuardOnce;

std::function<void()> &QuitHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &EndNowSteps()
{
    static std::function<void()> steps;
    return steps;
}

std::function<bool(const QString &, const QStringList &)> &StartCopyHook()
{
    static std::function<bool(const QString &, const QStringList &)> hook;
    return hook;
}

const QString kRestartAfter = QStringLiteral("/restart-after=");

// "Class: message at 0000ABCD; frames ..." for the exception being handled.
QString ExitFaultText(std::exception_ptr error)
{
    QString where = QStringLiteral("00000000");
    QString text;
    QString trace;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        trace = ThrowTraceOf(&e);
        // The first trace entry loses its "$" and is padded to 8 digits: "$ABCD $1F20" gives
        // 0000ABCD. Without a trace the zeros stay.
        if (!trace.isEmpty())
            where = trace.section(QLatin1Char(' '), 0, 0).mid(1).rightJustified(8, QLatin1Char('0'));
        text = CurrentErrorTypeName() + QStringLiteral(": ") + QString::fromUtf8(e.what()) + QLatin1Char(' ');
    } catch (...) {
        text = CurrentErrorTypeName().isEmpty() ? QString() : CurrentErrorTypeName() + QLatin1Char(' ');
    }
    text += QStringLiteral("at ") + where;
    // The frames of the throw's stack (the crash probe's own note is a previous run's crash, which
    // the start-up flow reports).
    return text + QStringLiteral("; frames ") + trace;
}

// Writes the note, then the standard error line, then flushes the server log, each failure leaving
// the later steps to run. It leaves by _exit, so no static destructors or exit handlers run that
// could fault again.
[[noreturn]] void EndQuietly(std::exception_ptr error)
{
    // Set before the try, so there is still a line to write if composing the fault text throws.
    QByteArray line = "Tavrel: a fault while closing was ended quietly";
    try {
        const QString fault = error ? ExitFaultText(error) : QStringLiteral("at 00000000; frames ");
        line += ": " + fault.toUtf8();
        WriteExitNote(fault);
    } catch (...) {
        // Nothing is logged: the process ends here; the line below is what is left.
    }
    line += '\n';
    const ssize_t ignored = ::write(2, line.constData(), size_t(line.size()));
    (void)ignored;
    try {
        FlushServerLog(0);
    } catch (...) {
        // Nothing is logged: the process ends here.
    }
    ::_exit(0);
}

[[noreturn]] void ExitFaultHandler()
{
    if (!gClosing.load() && !gTerminating.load()) {
        if (gPreviousTerminate)
            gPreviousTerminate();
        // Reached when there was no earlier handler or it returned; a terminate handler must not
        // return.
        std::abort();
    }
    EndQuietly(std::current_exception());
}

} // namespace

bool ApplicationTerminating()
{
    return gTerminating.load();
}

void TerminateApplication()
{
    gTerminating.store(true);
    if (QuitHook()) {
        QuitHook()();
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::exit(0);
}

void EndProgramNow()
{
    gTerminating.store(true);
    // With a hook in place the function returns before gClosing is set, so ProgramClosing keeps
    // its earlier answer.
    if (QuitHook()) {
        QuitHook()();
        return;
    }
    gClosing.store(true);
    InstallExitFaultGuard();
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    try {
        // A throwing step is logged and the process still ends; the steps after it inside the same
        // function are lost.
        if (EndNowSteps())
            EndNowSteps()();
    } catch (...) {
        LogSwallowed("uShutdown: EndProgramNow");
    }
    // _exit doesn't flush the stdio buffers, so anything still in them would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

void SetProgramEndNowSteps(std::function<void()> steps)
{
    EndNowSteps() = std::move(steps);
}

bool ProgramClosing()
{
    return gClosing.load();
}

// A null error is accepted after the mark and noted as "at 00000000; frames " without a type or
// message.
bool EndQuietlyAfterExitFault(std::exception_ptr error)
{
    if (!gClosing.load())
        return false;
    EndQuietly(error);
}

void CloseProgram()
{
    // The flag comes first so that an exception in any later step already counts as a closing
    // fault. The note is prepared before the crash probe turns quiet, and all of this precedes the
    // window's close, whose handler runs other code.
    gClosing.store(true);
    PrepareExitNoteForSignals();
    SetCrashProbeQuietExit(true);
    InstallExitFaultGuard();
    try {
        if (MainWindowWidget())
            MainWindowWidget()->close();
    } catch (...) {
        LogSwallowed("uShutdown: CloseProgram");
        // Closing failed: the application ends all the same.
    }
    // The close may already have led to TerminateApplication; the check keeps the quit from being
    // asked for twice.
    if (!ApplicationTerminating())
        TerminateApplication();
}

void InstallExitFaultGuard()
{
    std::call_once(gGuardOnce, [] { gPreviousTerminate = std::set_terminate(ExitFaultHandler); });
}

// Dropping the old marker keeps restarts from piling them up: "/x /restart-after=41" with pid 97
// becomes "/x /restart-after=97". RestartAfterPid takes the first match, so a leftover would name
// the wrong process.
QStringList RestartArguments(const QStringList &ownArguments, qint64 pid)
{
    QStringList arguments;
    for (const QString &argument : ownArguments)
        if (!argument.startsWith(kRestartAfter, Qt::CaseInsensitive))
            arguments << argument;
    arguments << kRestartAfter + QString::number(pid);
    return arguments;
}

bool RestartApp()
{
    const QString program = QCoreApplication::applicationFilePath();
    // mid(1) drops the program path, which startDetached gets separately.
    const QStringList arguments =
        RestartArguments(QCoreApplication::arguments().mid(1), QCoreApplication::applicationPid());
    bool started = false;
    try {
        if (StartCopyHook())
            started = StartCopyHook()(program, arguments);
        else
            started = QProcess::startDetached(program, arguments, QDir::currentPath());
    } catch (...) {
        started = false;
    }
    if (!started)
        qWarning("restart: the new copy of %s did not start", qPrintable(program));
    try {
        ActSetExitReason(QStringLiteral("restart"));
    } catch (...) {
        LogSwallowed("uShutdown: RestartApp");
    }
    return started;
}

qint64 RestartAfterPid(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (!argument.startsWith(kRestartAfter, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qint64 pid = argument.mid(kRestartAfter.size()).toLongLong(&ok);
        // The first marker decides, even when unusable: "/restart-after=12x" gives 0 and later
        // arguments aren't looked at.
        return ok && pid > 0 ? pid : 0;
    }
    return 0;
}

bool WaitForRestartAfter(const QStringList &arguments, int maxWaitMs)
{
    const qint64 pid = RestartAfterPid(arguments);
    // Waiting for its own id would only run into the time limit.
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    // Only the copy that asked for the restart is waited for, never an unrelated process.
    const QString own = ProcessImageName(QCoreApplication::applicationPid());
    // The id may have passed to another program since, so the image names must match; an
    // unreadable own name means no wait.
    if (own.isEmpty() || ProcessImageName(pid) != own || !ProcessAlive(pid))
        return false;
    QElapsedTimer waited;
    waited.start();
    // The limit is checked between sleeps, so 250 ms ends after about 300. The answer is true on a
    // timeout too, so it doesn't prove that the previous copy has gone.
    while (ProcessAlive(pid) && waited.elapsed() < maxWaitMs)
        QThread::msleep(100);
    qInfo("restart: waited %lld ms for the previous copy (%lld)", qint64(waited.elapsed()), pid);
    return true;
}

void SetQuitApplicationForTests(std::function<void()> quit)
{
    QuitHook() = std::move(quit);
}

void SetStartCopyForTests(std::function<bool(const QString &, const QStringList &)> start)
{
    StartCopyHook() = std::move(start);
}

// Leaves the hooks, the end steps and the installed terminate handler in place; a test that set a
// hook must clear it itself.
void ResetShutdownForTests()
{
    gTerminating.store(false);
    gClosing.store(false);
    SetCrashProbeQuietExit(false);
    ResetExitNoteForTests();
}
