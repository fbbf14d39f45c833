/*
 * Takes the process from its first decision to the end of its message loop, in one fixed order.
 * RunProgramStart() first settles the role through the hooks; the updater, a hand-over and a
 * second copy leave early with an immediate result. The program itself then creates its screens
 * from a table of factories, connects the data module between the first screens and the rest, and
 * reports progress to the splash and the Activity window. Hooks and factories are process-wide and
 * must be set before the run.
 */
#include "uProgramStart.h"

#include "platform/uErrors.h"
#include "shell/uHookCall.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <QtDebug>

namespace {

QHash<QString, std::function<void()>> &FormFactories()
{
    static QHash<QString, std::function<void()>> factories;
    return factories;
}

void Skipped(const char *what)
{
    LogSkippedStep("program start", what);
}

template <typename Fn, typename... Args>
void Call(const Fn &fn, const char *what, Args &&...args)
{
    CallHook("program start", fn, what, std::forward<Args>(args)...);
}

// A missing factory is logged and the start goes on without that screen. The factory runs in place
// from the table, so it must not add or clear factories itself.
void CreateForm(const QString &formClass)
{
    const auto it = FormFactories().constFind(formClass);
    if (it == FormFactories().constEnd() || !*it) {
        qInfo("program start: screen %s is not part of this build yet; not created", qPrintable(formClass));
        return;
    }
    (*it)();
}

void Progress(int percent)
{
    Call(ProgramStartHooks().SplashProgress, "the splash progress", percent);
}

void Line(const QString &line)
{
    ActivityLineOrLog(ProgramStartHooks().AddActivityLine, line);
}

// Uses the hook when set, else Qt's own event pass. Without an application object it does nothing,
// so the start can also run without one.
void ProcessMessages()
{
    const auto &hook = ProgramStartHooks().ProcessMessages;
    if (hook)
        hook();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

TProgramStartResult EndAtOnce(TProgramRole role, int code)
{
    return TProgramStartResult{role, code, true};
}

} // namespace

TProgramStartHooks &ProgramStartHooks()
{
    static TProgramStartHooks hooks;
    return hooks;
}

void ShowStatusText()
{
    const TProgramStartHooks &hooks = ProgramStartHooks();
    if (!hooks.ActivityFolder || !hooks.SetActivityLines)
        return;
    try {
        // The name is appended directly, so the folder must end with a separator: "C:/Logs/" gives
        // "C:/Logs/Status.txt".
        QFile file(hooks.ActivityFolder() + QStringLiteral("Status.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        QStringList lines;
        QTextStream in(&file);
        while (!in.atEnd())
            lines << in.readLine();
        // The lines are handed over once, after the whole file is read. An empty file gives an
        // empty list.
        hooks.SetActivityLines(lines);
    } catch (...) {
        LogSwallowed("uProgramStart: ShowStatusText");
        // The memo keeps its start-up lines.
    }
}

void SetStartFormFactory(const QString &formClass, std::function<void()> create)
{
    // Setting a factory again for the same class replaces the earlier one.
    FormFactories().insert(formClass, std::move(create));
}

void CreateStartForm(const QString &formClass)
{
    CreateForm(formClass);
}

bool HasStartFormFactory(const QString &formClass)
{
    // value() gives an empty function for an unknown class, so a missing factory and an empty one
    // both answer false, and the lookup adds no entry.
    return static_cast<bool>(FormFactories().value(formClass));
}

void ClearStartFormFactories()
{
    FormFactories().clear();
}

TProgramStartResult RunProgramStart()
{
    const TProgramStartHooks &hooks = ProgramStartHooks();

    // 1. The command-line updater runs alone and ends the process with its code.
    if (hooks.HasUpdateSwitch && hooks.HasUpdateSwitch()) {
        if (!hooks.RunUpdateSwitch) {
            Skipped("the command-line updater");
            return EndAtOnce(TProgramRole::Updater, 2);   // no result recorded
        }
        return EndAtOnce(TProgramRole::Updater, hooks.RunUpdateSwitch());
    }
    if (!hooks.HasUpdateSwitch)
        Skipped("the update switch");

    // 2, 3.
    Call(hooks.InstallCrashProbe, "the crash probe");
    // Must come before the cards and screens, since Qt widgets need an application object.
    if (hooks.InitApplication)
        hooks.InitApplication();

    // 4. The desktop-user guard.
    if (!hooks.EnsureDesktopUser)
        Skipped("the desktop-user guard");
    else if (hooks.EnsureDesktopUser())
        return EndAtOnce(TProgramRole::DesktopHandOver, 0);

    // 5. One copy per user.
    if (!hooks.AcquireSingleInstance) {
        Skipped("the single-instance guard");
    } else if (!hooks.AcquireSingleInstance()) {
        // The card comes before the first copy is woken, and this copy then ends without running
        // the modules' end.
        Call(hooks.AlreadyOpenCard, "the already-open card");
        Call(hooks.SignalFirstInstance, "waking the first copy");
        return EndAtOnce(TProgramRole::SecondCopy, 0);
    }

    // 6, 7. The screens every other screen relies on, the Activity window and the splash.
    for (const char *form : {"TfTavrel", "TfReviewTransactions", "TfBanks", "TfSplash", "TfRules"})
        CreateForm(QString::fromLatin1(form));
    // The cast gives null without an application object or with a console one, and the title is
    // then left out.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    CreateForm(QStringLiteral("TfCommunication"));
    Call(hooks.ShowActivityWindow, "the Activity window");
    Call(hooks.ShowSplash, "the splash");

    // 8 - 10. The data module connects to the cloud service.
    Progress(5);
    Line(QStringLiteral("Connecting to the Tavrel cloud..."));
    Line(QStringLiteral("Loading your workspace..."));
    ProcessMessages();
    // Stays false when the hook is missing, so a start without a data module ends like one whose
    // connection is not ready: at once, with code 0.
    bool ready = false;
    if (hooks.CreateDataModule)
        ready = hooks.CreateDataModule();
    else
        Skipped("the data module");
    ProcessMessages();
    if (!ready)
        return EndAtOnce(TProgramRole::Program, 0);

    // 11 - 17. The remaining screens, with progress.
    Call(hooks.ShowSplash, "the splash");
    Progress(10);
    Line(QStringLiteral("Checking Messages..."));
    ProcessMessages();
    CreateForm(QStringLiteral("TfMessages"));

    Line(QStringLiteral("Checking Settings..."));
    Progress(22);
    ProcessMessages();
    CreateForm(QStringLiteral("TfSettings"));
    CreateForm(QStringLiteral("TfAccountSettings"));

    Line(QStringLiteral("Checking Clients..."));
    Progress(30);
    ProcessMessages();
    CreateForm(QStringLiteral("TfClients"));
    CreateForm(QStringLiteral("TfDKMSync"));

    Line(QStringLiteral("Starting Communication Module..."));
    CreateForm(QStringLiteral("TfSendFiles"));
    Progress(35);
    ProcessMessages();

    Line(QStringLiteral("Starting Instructions..."));
    Progress(48);
    ProcessMessages();
    CreateForm(QStringLiteral("TfQB_Setup_Instructions"));

    Line(QString());
    Line(QStringLiteral("Checking User Permissions..."));
    Progress(74);
    ProcessMessages();

    Line(QStringLiteral("Starting Dashboard..."));
    Progress(86);
    ProcessMessages();
    CreateForm(QStringLiteral("TfDashboard"));

    // 18 - 21.
    ShowStatusText();
    Call(hooks.EnableSplashTimer, "the splash timer");
    int code = 0;
    if (hooks.RunMessageLoop)
        code = hooks.RunMessageLoop();
    else if (QCoreApplication::instance())
        code = QCoreApplication::exec();
    // Immediate is false here, which makes main() run EndProgramModules() before it returns the
    // code.
    return TProgramStartResult{TProgramRole::Program, code, false};
}
