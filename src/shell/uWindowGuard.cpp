/*
 * Restarts the program when its main window is destroyed under it, brings a vanished dock back,
 * and winds the main form down when it closes. A destruction sets gRestartPending and starts a
 * timer whose ticks wait for a quiet moment, then start the new program and end this one. The dock
 * has its own timer on the form, which switches itself off while nothing is hidden and is switched
 * on again by DockHealFollow. The pending flag links the parts: once it is set the dock repair
 * stands down and closing the main form terminates the program.
 */
#include "uWindowGuard.h"

#include "services/uCrashProbe.h"
#include "uDock.h"
#include "uMain.h"
#include "services/uShutdown.h"

#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QtDebug>

namespace {

// Set by MainFormDestroying and cleared by the test reset alone, so a pending restart stays
// pending until the process ends.
bool gRestartPending = false;
// Has no parent because the main form, the natural owner, is being destroyed when the timer is
// made.
TProgramTimer *gRestartTimer = nullptr;
QString gDestroyBeganAt;
bool (*gOursInFront)() = nullptr;

bool OursInFront()
{
    if (gOursInFront)
        return gOursInFront();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Counts Qt's own modal windows and the form's FDockModalDepth. The form may be null, as it can be
// after its destruction, and then just Qt's modal windows count.
bool ModalWindowOpen(const TfTavrel *form)
{
    if (QApplication::activeModalWidget())
        return true;
    return form && form->FDockModalDepth > 0;
}

// Asks an optional hook; unset is the answer when nobody filled it. Callers pick the value that
// does not block them: a missing SendButtonEnabled reads as true, so it does not hold up the
// restart.
bool Ask(const std::function<bool()> &probe, bool unset)
{
    if (!probe)
        return unset;
    return probe();
}

const char *TrueFalse(bool value)
{
    return value ? "True" : "False";
}

} // namespace

bool MainFormRestartPending()
{
    return gRestartPending;
}

TProgramTimer *RestartTimer()
{
    return gRestartTimer;
}

QString DescribeForm(const TfTavrel *form, bool destroying)
{
    if (!form)
        return QStringLiteral("none");
    // internalWinId only looks at the native handle, where winId would create one, which must not
    // happen to a form being destroyed.
    return QString::asprintf("form=%s class=%s at=%p ftavrel=%p destroying=%s scrollbars=%s window=%s",
                             qPrintable(form->objectName()), form->metaObject()->className(),
                             static_cast<const void *>(form), static_cast<const void *>(fTavrel),
                             TrueFalse(destroying), TrueFalse(false), TrueFalse(form->internalWinId() != 0));
}

void MainFormDestroying(TfTavrel *form)
{
    // A destruction on the regular way out is expected and passes silently. Without an application
    // object a timer could not run anyway.
    if (ApplicationTerminating() || QCoreApplication::closingDown() || !QCoreApplication::instance())
        return;
    // Called from the main window's destructor: nothing may leave it.
    try {
        // The stack is taken and logged before the form is compared with fTavrel, so the loss of a
        // form that triggers no restart still leaves a trace.
        gDestroyBeganAt = ScanStackTrace(32);
        ServerLog(QStringLiteral("WARN"), QStringLiteral("MAINFORM"),
                  QStringLiteral("the main window is being destroyed while Tavrel runs"),
                  QStringLiteral("stack: ") + gDestroyBeganAt);
        // Only the program's main form restarts the program.
        if (form != fTavrel)
            return;
        // A repeated call makes sure the timer runs but does not write the second log line again.
        const bool first = !gRestartPending;
        gRestartPending = true;
        if (!gRestartTimer) {
            gRestartTimer = new TProgramTimer();
            gRestartTimer->SetInterval(1500);
            gRestartTimer->OnTimer = [] { RestartTick(); };
        }
        gRestartTimer->SetEnabled(true);
        if (!first)
            return;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("MAINFORM"), QStringLiteral("a torn down window was let go"),
                  DescribeForm(form, true)
                      + QStringLiteral(", as=main, destroy began at: %1")
                            .arg(gDestroyBeganAt.isEmpty() ? QStringLiteral("?") : gDestroyBeganAt));
    } catch (...) {
        LogSwallowed("uWindowGuard: MainFormDestroying");
    }
}

void RestartTick()
{
    try {
        if (ApplicationTerminating()) {
            if (gRestartTimer)
                gRestartTimer->SetEnabled(false);
            return;
        }
        const TMainFormHooks &hooks = MainFormHooks();
        if (ModalWindowOpen(fTavrel))
            return;
        // The Processing Center delays the restart while it posts or while its send button is
        // disabled. Existing, not posting and with the button disabled, it waits; when it does not
        // exist, the other two hooks are not asked.
        if (Ask(hooks.ProcessingCenterExists, false)
            && (Ask(hooks.PostingBusy, false) || !Ask(hooks.SendButtonEnabled, true)))
            return;
        // Switched off before the restart begins, so another tick cannot start the program a
        // second time.
        if (gRestartTimer)
            gRestartTimer->SetEnabled(false);
        ServerLog(QStringLiteral("INFO"), QStringLiteral("MAINFORM"),
                  QStringLiteral("Tavrel restarts to rebuild its windows"), QString());
        // The Activity window's lines are a courtesy: the restart goes on without them.
        try {
            CommAddLine(QString());
            CommAddLine(QStringLiteral("Tavrel is reopening its windows..."));
        } catch (...) {
            LogSwallowed("uWindowGuard: RestartTick");
        }
        // The new program is started before this one ends: if RestartApp throws, the termination
        // is skipped and this program keeps running.
        RestartApp();
        TerminateApplication();
    } catch (...) {
        // The main window is gone: no card can tell of a failed restart, the log does.
        LogSwallowed("uWindowGuard: RestartTick");
    }
}

// Does nothing when the form already has the timer. The tick captures the form as a raw pointer,
// so the timer must not outlive it.
void StartDockHealTimer(TfTavrel *form)
{
    if (!form || form->FDockHealTimer)
        return;
    form->FDockHealTimer = new TProgramTimer(form);
    form->FDockHealTimer->SetInterval(1000);
    form->FDockHealTimer->OnTimer = [form] { form->DockHealTick(); };
    form->FDockHealTimer->SetEnabled(true);
}

namespace {

// Whether the dock may need bringing back: it is hidden or minimized, or the main form is minimized.
bool DockMayNeedHealing(const TfTavrel &form)
{
    const TDesktopDock *dock = form.AdvSmoothDock1;
    // A missing dock counts as needing attention, which keeps the timer running until there is a
    // dock to look at.
    return !dock || !dock->isVisible() || dock->isMinimized() || form.isMinimized();
}

} // namespace

// Wakes the resting timer when the dock or the main form has gone out of sight. The count starts
// at zero, so the repair comes on the second tick, about two seconds later.
void TfTavrel::DockHealFollow()
{
    if (!FDockHealTimer || FDockHealTimer->Enabled() || FDockHealClosed || ApplicationTerminating() || gRestartPending)
        return;
    if (DockMayNeedHealing(*this)) {
        FDockHealSeen = 0;
        FDockHealTimer->SetEnabled(true);
    }
}

// With the main window not minimized the second argument plays no part, and the dock itself is
// named as the cause.
QString DockHealReason(bool mainIconic, bool oursInFront)
{
    if (mainIconic && oursInFront)
        return QStringLiteral("the main window was minimized, restored with Tavrel in front");
    if (mainIconic)
        return QStringLiteral("the main window was minimized, another program in front");
    return QStringLiteral("the dock window itself");
}

void TfTavrel::DockHealTick()
{
    try {
        if (ApplicationTerminating() || gRestartPending) {
            if (FDockHealTimer)
                FDockHealTimer->SetEnabled(false);
            return;
        }
        const TMainFormHooks &hooks = MainFormHooks();
        TDesktopDock *dock = AdvSmoothDock1;
        // A dock minimized with the program's windows is as gone as a hidden one.
        const auto dockShown = [dock] { return dock->isVisible() && !dock->isMinimized(); };
        // Keeps how the dock stood when the tick began; the repair below changes it, and the log
        // decision needs the earlier state.
        const bool dockVisible = dock && dockShown();
        // Before the start-up flow put the dock on the desktop there is nothing to bring back.
        const bool healthy = ModalWindowOpen(this) || !dock || !FShown
                             || !Ask(hooks.ProcessingCenterExists, false) || !Ask(hooks.ProcessingCenterVisible, false)
                             || Ask(hooks.ProcessingCenterMinimized, false) || (dockVisible && !isMinimized());
        // A healthy tick clears the count, so two unhealthy ticks must follow one another
        // directly. Healthy does not mean that nothing is hidden: with a modal window open over a
        // hidden dock the timer keeps running, ready for when that window closes.
        if (healthy) {
            FDockHealSeen = 0;
            if (FDockHealTimer && !DockMayNeedHealing(*this))
                FDockHealTimer->SetEnabled(false);
            return;
        }
        // The repair waits for the second unhealthy tick in a row.
        if (++FDockHealSeen < 2)
            return;
        FDockHealSeen = 0;
        const bool mainIconic = isMinimized();
        const bool inFront = OursInFront();
        // The main window is brought back only when Tavrel is in front; with another program in
        // front it stays minimized and just the dock is shown.
        if (mainIconic && inFront) {
            // Read before ComeBackWhole, so a review window that appears with the return can be
            // told from one that was already showing and must stay.
            const bool reviewVisible = Ask(hooks.ReviewShowing, false);
            ComeBackWhole();
            if (!reviewVisible && hooks.HideStrayReviewWindow)
                hooks.HideStrayReviewWindow();
        }
        // The dock is asked again because ComeBackWhole may have shown it already. It cannot be
        // null here, since a missing dock counted as healthy above. Showing it without activating
        // leaves the keyboard focus where it is.
        if (!dockVisible && !dockShown()) {
            dock->setAttribute(Qt::WA_ShowWithoutActivating);
            dock->setWindowState(dock->windowState() & ~Qt::WindowMinimized);
            dock->show();
        }
        // Counts a dock that was gone when the tick began, whichever step brought it back. The
        // counter goes on past 20 but the log lines stop there, so a dock that keeps vanishing
        // cannot flood the log.
        if (!dockVisible) {
            ++FDockHealCount;
            if (FDockHealCount <= 20)
                ServerLog(QStringLiteral("INFO"), QStringLiteral("DOCK"),
                          QStringLiteral("the dock was hidden while Tavrel was on the screen; brought back (%1, %2 this "
                                         "session)")
                              .arg(DockHealReason(mainIconic, inFront))
                              .arg(FDockHealCount),
                          QStringLiteral("dock_visible=%1 main_iconic=%2")
                              .arg(dockShown() ? 1 : 0)
                              .arg(isMinimized() ? 1 : 0));
        }
    } catch (...) {
        // A repair that runs every second: a failure is logged, never a card a second.
        LogSwallowed("uWindowGuard: TfTavrel::DockHealTick");
    }
}

void MainFormClose(TfTavrel *form)
{
    TAVREL_CHECK(form, return);   // the main window's own close event hands itself over
    if (gRestartPending)
        TerminateApplication();
    try {
        if (form->FPresenceTimer)
            form->FPresenceTimer->SetEnabled(false);
        // Off for good: the windows hiding as the program closes must not switch it on again.
        form->FDockHealClosed = true;
        if (form->FDockHealTimer)
            form->FDockHealTimer->SetEnabled(false);
        form->Timer_Messages->SetEnabled(false);
        if (MainFormHooks().ProcessingCenterExists && MainFormHooks().ProcessingCenterExists()
            && MainFormHooks().StopProcessingUpdateTimer)
            MainFormHooks().StopProcessingUpdateTimer();
    } catch (...) {
        // The window closes: the release of QuickBooks below must still run.
        LogSwallowed("uWindowGuard: MainFormClose");
    }
    // Runs after the timers are off, and only when the data module exists and reported its bridge
    // ready.
    if (DataModule1 && DataModule1->FBridgeReady) {
        const bool cursor = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
        if (cursor)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        try {
            form->PopupReleaseQBClick(nullptr);
        } catch (...) {
            // The window closes all the same; the override cursor is put back below.
            LogSwallowed("uWindowGuard: MainFormClose");
        }
        if (cursor)
            QApplication::restoreOverrideCursor();
    }
}

void SetOursInFrontForTests(bool (*probe)())
{
    gOursInFront = probe;
}

void ResetWindowGuardForTests()
{
    gRestartPending = false;
    // Deleted and set to null, so the next destruction makes a fresh timer.
    delete gRestartTimer;
    gRestartTimer = nullptr;
    gDestroyBeganAt.clear();
    gOursInFront = nullptr;
}
