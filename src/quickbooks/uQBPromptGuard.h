#pragma once

#include "platform/uXWindows.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Keeps QuickBooks Desktop's own prompts (the access approval, a certificate question, any dialog
// QuickBooks owns) from waiting unseen under the program's top-most windows. A thread named
// "QBPromptGuard" looks at the desktop every 500 ms through an X connection of its own while a
// session with QuickBooks Desktop is opening or open (QuickBooks asks its questions of such a
// session), and until the prompts it acted on are gone; otherwise it sleeps: a top-most
// window of ours that lies over a QuickBooks prompt loses its top-most state and the prompt comes to
// the front (logged once per prompt); once every prompt it brought forward is gone, the lowered
// windows are top-most again. The guard never touches a QWidget. A bracket (LowerOwnTopmost /
// RestoreOwnTopmost) lowers all our top-most windows while another program must be in front (the
// QuickBooks Online sign-in in the browser). Without an X display the guard does nothing.

// What one guard pass sees of the desktop and may change; the thread's is the X desktop, tests give
// a table of windows.
class IGuardDesktop
{
public:
    virtual ~IGuardDesktop() = default;
    virtual QList<TXWindow> Windows() = 0;   // top of the stacking order first
    virtual bool Visible(quint64 window) = 0;
    virtual void SetTopMost(quint64 window, bool topMost) = 0;
    virtual void BringToFront(quint64 window) = 0;
    virtual QString ImageName(qint64 pid) = 0;   // the process's program file name
};

// The desktop through an X connection of its own (created on the thread that uses it).
std::unique_ptr<IGuardDesktop> NewXGuardDesktop();

// One window of a pass: Z is its place from the top of the stacking order (0 = top).
struct TWin
{
    quint64 H = 0;
    QRect R;
    int Z = 0;
};

// The guard's state between passes and one pass over a desktop.
class TGuardPass
{
public:
    // ownPid: this program's process. log receives the text of each line to write (once per prompt).
    TGuardPass(qint64 ownPid, std::function<void(const QString &)> log);

    // One pass: collects the windows, restores when the prompts it acted on are gone, lowers our
    // windows that cover a prompt and brings that prompt forward. Answers whether the guard is in
    // force afterwards.
    bool Run(IGuardDesktop &desktop);
    // Gives every lowered window that still shows its top-most state back (the thread's end).
    void RestoreAll(IGuardDesktop &desktop);

    bool InForce() const { return !FLowered.isEmpty(); }
    // For tests: our windows lowered, the prompts acted on, and how many processes are remembered
    // as QuickBooks or not.
    const QList<quint64> &Lowered() const { return FLowered; }
    // For tests: see Lowered.
    const QList<quint64> &Acted() const { return FActed; }
    // For tests: see Lowered.
    int CachedProcesses() const { return int(FIsQB.size()); }

private:
    bool IsQuickBooks(IGuardDesktop &desktop, qint64 pid);
    void Collect(IGuardDesktop &desktop);

    qint64 FOwnPid;
    std::function<void(const QString &)> FLog;
    QHash<qint64, bool> FIsQB;
    QList<quint64> FLowered;
    QList<quint64> FActed;
    QList<TWin> FMine;
    QList<TWin> FQB;
    QHash<quint64, QString> FTitles;   // this pass: the prompts' titles for the log
};

// Starts the guard thread unless it runs already; StopPromptGuard ends it (restoring what it
// lowered) and waits for it. Main thread only.
void StartPromptGuard();
void StopPromptGuard();
// True while the guard thread looks at the desktop every 500 ms; false while it sleeps until a
// QuickBooks session opens. Any thread; for tests.
bool PromptGuardWatching();

// True while the guard has lowered windows or a bracket is open. Any thread.
bool PromptGuardInForce();

// The bracket, on the main thread only; nested brackets restore when the outermost closes.
void LowerOwnTopmost();
void RestoreOwnTopmost();

// Tests: the desktop that the guard thread and the bracket use (an empty function restores the
// X desktop).
void SetPromptGuardDesktopForTests(std::function<std::unique_ptr<IGuardDesktop>()> factory);
// For tests: the bracket's depth.
int PromptGuardBracketDepth();
