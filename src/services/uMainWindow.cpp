/*
 * Connects the rest of the program to the main window without depending on its class. Screens are
 * kept as functions under their enum value, and the window hands over a pointer with a set of
 * optional callbacks through SetMainWindow. The MainWindow calls forward to these after checking
 * that both the window and the callback are there, so callers need no checks of their own.
 */
#include "services/uMainWindow.h"

#include <QHash>
#include <QWidget>
#include <QtDebug>

namespace {

QHash<int, std::function<void()>> &Screens()
{
    static QHash<int, std::function<void()>> screens;
    return screens;
}

struct TMainWindowNow
{
    QWidget *Window = nullptr;
    TMainWindowCalls Calls;
};

TMainWindowNow &Now()
{
    static TMainWindowNow now;
    return now;
}

} // namespace

void SetShellScreen(TShellScreen screen, std::function<void()> open)
{
    Screens().insert(int(screen), std::move(open));
}

// An entry registered with an empty function counts as absent, so OpenShellScreen can call what it
// finds.
bool HasShellScreen(TShellScreen screen)
{
    const auto it = Screens().constFind(int(screen));
    return it != Screens().constEnd() && *it;
}

bool OpenShellScreen(TShellScreen screen)
{
    if (!HasShellScreen(screen)) {
        qInfo("main form: screen %d is not part of this build yet", int(screen));
        return false;
    }
    // value() returns a copy, so the function stays alive even if it registers or forgets screens
    // while it runs.
    Screens().value(int(screen))();
    return true;
}

TMainFormHooks &MainFormHooks()
{
    static TMainFormHooks hooks;
    return hooks;
}

void ForgetShellScreens()
{
    Screens().clear();
}

void SetMainWindow(QWidget *window, TMainWindowCalls calls)
{
    Now().Window = window;
    Now().Calls = std::move(calls);
}

// Clears the handle only if it still belongs to this window; one that goes after a successor has
// registered leaves the successor in place.
void ForgetMainWindow(const QWidget *window)
{
    if (Now().Window == window)
        Now() = TMainWindowNow();
}

QWidget *MainWindowWidget()
{
    return Now().Window;
}

bool MainWindowUserIsAdmin()
{
    const TMainWindowNow &now = Now();
    return now.Window && now.Calls.UserIsAdmin && now.Calls.UserIsAdmin();
}

void MainWindowDockClick(int itemIndex)
{
    if (Now().Window && Now().Calls.DockClick)
        Now().Calls.DockClick(itemIndex);
}

// The null check on window matters: a Dock callback answering null would otherwise match a null
// argument.
bool IsMainWindowDock(const QWidget *window)
{
    return window && Now().Window && Now().Calls.Dock && Now().Calls.Dock() == window;
}

bool MainWindowFocusDock(bool firstItem)
{
    return Now().Window && Now().Calls.FocusDock && Now().Calls.FocusDock(firstItem);
}

void MainWindowDKMBadge(int count)
{
    if (Now().Window && Now().Calls.DKMBadge)
        Now().Calls.DKMBadge(count);
}

void MainWindowComeBackWhole()
{
    if (Now().Window && Now().Calls.ComeBackWhole)
        Now().Calls.ComeBackWhole();
}

void MainWindowDeleteAll()
{
    if (Now().Window && Now().Calls.DeleteAll)
        Now().Calls.DeleteAll();
}

void MainWindowEnableWorkItems()
{
    if (Now().Window && Now().Calls.EnableWorkItems)
        Now().Calls.EnableWorkItems();
}

QRect MainWindowDockFrame()
{
    const QWidget *dock = Now().Window && Now().Calls.Dock ? Now().Calls.Dock() : nullptr;
    return dock && dock->isVisible() ? dock->frameGeometry() : QRect();
}

void BringProgramToFront()
{
    QWidget *main = Now().Window;
    if (!main)
        return;
    QWidget *dock = Now().Calls.Dock ? const_cast<QWidget *>(Now().Calls.Dock()) : nullptr;
    // The main window is preferred for activation and the dock stands in while it is hidden; with
    // both hidden nothing is activated.
    QWidget *active = main->isVisible() ? main : dock && dock->isVisible() ? dock : nullptr;
    // The main window is raised last and so ends up above the dock.
    for (QWidget *w : {dock, main})
        if (w && w->isVisible())
            w->raise();
    if (active)
        active->activateWindow();
}

void MainWindowMinimizeProgram()
{
    if (Now().Window && Now().Calls.MinimizeProgram)
        Now().Calls.MinimizeProgram();
}
