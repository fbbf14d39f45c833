/*
 * Runs the shell's tray and dock menu commands, reporting progress as lines in the Activity
 * window. TrayCommands ties menu item names to the functions here, and SetTrayMenuCommands hands
 * them to the menu. The largest path is DeleteAllPending: it asks, releases QuickBooks, removes
 * the files that belong to the queued statements, deletes the rows, reloads the tables and ends
 * the program, and the files must go while the rows still name them. Two function statics carry
 * state between calls: the hooks, and the list of windows that MinimizeApplication fills and
 * RestoreMinimizedWindows empties.
 */
#include "uTrayCommands.h"

#include "uMain.h"
#include "services/uShutdown.h"
#include "uSplash.h"

#include "activity/uActivitySession.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uTableFields.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBComponent.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "platform/uProcessList.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <QtDebug>

#include <unistd.h>

#include <utility>

namespace {

// "Let pending messages run": one repaint pass, never a nested loop.
void LetPaint()
{
    // The null receiver means every object, and the type filter leaves other posted events in the
    // queue, so no queued call can run in the middle of a command.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

}   // namespace

namespace {

void ShowActivity()
{
    // The window only shows the steps: the command goes on without it.
    try {
        CommShow();
    } catch (...) {
        LogSwallowed("uTrayCommands: ShowActivity");
    }
}

// The override cursor for a stretch of work, back to normal on every way out.
class TCursorScope
{
public:
    explicit TCursorScope(Qt::CursorShape shape)
    {
        // Override cursors exist only under a QApplication, so a plain core application or none at
        // all is passed over. FSet records that a cursor was pushed, which keeps push and restore
        // paired.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(shape), FSet = true;
    }
    ~TCursorScope()
    {
        if (FSet)
            QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and take away one that somebody else had set.
    TCursorScope(const TCursorScope &) = delete;
    TCursorScope &operator=(const TCursorScope &) = delete;

private:
    bool FSet = false;
};

// The withdraw reason is set for the deletes of statement tasks only, and cleared on every way out.
class TWithdrawReasonScope
{
public:
    explicit TWithdrawReasonScope(const QString &reason) { SetBridgeWithdrawReason(reason); }
    ~TWithdrawReasonScope() { SetBridgeWithdrawReason(QString()); }
    TWithdrawReasonScope(const TWithdrawReasonScope &) = delete;
    TWithdrawReasonScope &operator=(const TWithdrawReasonScope &) = delete;
};

// Empties a table by deleting its first row until the count is zero, with no Next, since a delete
// shifts the rows under the cursor. Three rows take three passes. A null or closed table is left
// alone, and an exception from Delete passes to the caller with the remaining rows still there.
void DeleteEveryRow(TTVBridgeTable *table)
{
    if (!table || !table->Active())
        return;
    while (table->RecordCount() > 0) {
        table->First();
        table->Delete();
    }
}

// The posting marker and this user's work-state file of every queued statement. Missing files are
// no error; any other failure ends the step quietly.
void RemoveMarkersAndStateFiles(TDataModule1 *data)
{
    // The whole walk sits in one try: a failure ends it at the current statement, files removed so
    // far stay removed, and DeleteAllPending goes on to delete the rows.
    try {
        if (!DupGuardOn(data->FDataDir))
            return;
        TStatementContext context;
        context.DataDir = data->FDataDir;
        context.StateDir = TrayHooks().StateDir;
        const TWorkState state(context);
        const QString stateDir = state.GetStateDir();
        const QString user = state.UserPart();
        TTVBridgeTable *queue = data->Table_Queue;
        const TTaskFields f(*queue);
        queue->First();
        while (!queue->Eof()) {
            // An empty id skips just the marker; the work-state file below goes by client and is
            // still removed.
            const QString uid = f.UniqueId.AsString().trimmed();
            if (!uid.isEmpty())
                QFile::remove(PostingMarkerFile(data->FDataDir, uid));
            // The client id becomes part of a file name, so it is made fit for one first. A blank
            // id counts as 0: with the user part ann the file is tavrel_state_ann_0.txt.
            QString client = SafeNamePart(f.ClientId.AsString().trimmed(), false);
            if (client.isEmpty())
                client = QStringLiteral("0");
            QFile::remove(stateDir + QStringLiteral("tavrel_state_") + user + QLatin1Char('_') + client
                          + QStringLiteral(".txt"));
            queue->Next();
        }
    } catch (...) {
        qInfo("delete all: the markers and state files were left (the step failed: %s)",
              qPrintable(CurrentErrorMessage()));
    }
}

// The windows the menu's minimize took down, until the program comes back.
QList<QPointer<QWidget>> &MinimizedWindows()
{
    // QPointer entries turn null when their window is deleted, so the list may outlive the windows
    // in it.
    static QList<QPointer<QWidget>> windows;
    return windows;
}

void Reload(TTVBridgeTable *table)
{
    if (table && table->Active())
        table->ReloadData();
}

} // namespace

TTrayHooks &TrayHooks()
{
    // Made at first use, so the wiring can fill the hooks at any point of the start without
    // depending on the order of static initialization.
    static TTrayHooks hooks;
    return hooks;
}

// Walks the registered release entries and closes them one by one, each in its own try, so one
// that throws does not keep the rest open. DeleteAllPending passes false, which keeps the closing
// card from interrupting the cleanup.
void ReleaseQuickBooks(bool fromMenu)
{
    ShowActivity();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Closing connection with Quickbooks..."));
    LetPaint();
    for (const TQBReleaseEntry &entry : QBReleaseObjects()) {
        try {
            if (entry.Close)
                entry.Close();
        } catch (...) {
            // A connection that cannot close is as good as closed for the next program.
            qInfo("release: %s did not close (%s); the next one follows", qPrintable(entry.Name),
                  qPrintable(CurrentErrorMessage()));
        }
    }
    CommAddLine(QStringLiteral("Done. Connection closed."));
    LetPaint();
    if (fromMenu)
        InformCard(QStringLiteral("QuickBooks released"), QStringLiteral("Tavrel let go of QuickBooks"),
                   QStringLiteral("All QuickBooks connections were closed, so other programs can use it freely."
                                  "\r\n\r\nTavrel reconnects by itself the next time it needs QuickBooks, nothing "
                                  "else to do."),
                   QStringLiteral("Done"), QStringLiteral("TVRELEASE"));
}

// Runs as numbered steps without a catch of its own: an exception from a delete skips the reload
// and the termination, while the two scopes still put the cursor and the withdraw reason back.
void DeleteAllPending()
{
    const TMainFormHooks &hooks = MainFormHooks();
    // 1. The review screen asked already when it is showing.
    const bool reviewShowing = hooks.ReviewShowing && hooks.ReviewShowing();
    if (!reviewShowing) {
        RepaintDesktop();
        const bool remove = ConfirmCard(
            QStringLiteral("Pending transactions found"),
            QStringLiteral("Statements were read but not sent to QuickBooks yet"),
            QStringLiteral("Delete every pending transaction? Tavrel closes when the cleanup finishes.\r\n\r\n"
                           "Or keep them and pick up right where you left off."),
            QStringLiteral("Delete all and close"), QStringLiteral("Keep my transactions"), QStringLiteral("TVPAUSE"));
        if (!remove) {
            OpenShellScreen(TShellScreen::ProcessingCenter);
            if (hooks.SendButtonFlash)
                hooks.SendButtonFlash();
            return;
        }
    }

    // Without the data module there is nothing to delete, and the program is not terminated
    // either.
    TDataModule1 *data = DataModule1;
    if (!data)
        return;
    {
        // 2 - 10.
        TCursorScope hourglass(Qt::WaitCursor);
        ReleaseQuickBooks(false);
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Deleting pending tasks..."));
        DeleteEveryRow(data->Table_Send2Server);
        // DeleteEveryRow passes over a closed table, so the queue must be open or its statements
        // would stay.
        if (!data->Table_Queue->Active())
            data->Table_Queue->Open();
        // Must come before the queue is emptied: the file names are built from the UniqueId and
        // ClientId of its rows.
        RemoveMarkersAndStateFiles(data);
        LoadStationIdentity();
        {
            // The inner block limits the reason to the queue's deletes; the Table_Send2Server rows
            // above went without it, and the reloads below run with it cleared.
            TWithdrawReasonScope reason(QStringLiteral("deleted-all-pending"));
            DeleteEveryRow(data->Table_Queue);
        }
        for (TTVBridgeTable *table : {data->Table_Send2Server, data->Table_Tasks, data->Table_Completed, data->Table_Queue})
            Reload(table);
    }
    // 11.
    CommAddLine(QStringLiteral("Tasks deleted."));
    // Stands outside the block above so the wait cursor is already restored when the termination
    // begins.
    TerminateApplication();
}

// One and zero have their own wording and any other number takes the plural line: 3 gives "(3
// processes)".
QString ForceQuitLine(int ended)
{
    if (ended == 1)
        return QStringLiteral("QuickBooks was force-closed for this user.");
    if (ended == 0)
        return QStringLiteral("QuickBooks is not running for this user, nothing to close.");
    return QStringLiteral("QuickBooks was force-closed for this user (%1 processes).").arg(ended);
}

int ForceQuitQuickBooks()
{
    // The processes are ended before the window is touched, so trouble with showing it cannot hold
    // up the force-quit.
    const int ended = KillSessionProcesses(QuickBooksProcessNames());
    ShowActivity();
    CommAddLine(QString());
    CommAddLine(ForceQuitLine(ended));
    return ended;
}

void ForceQuitProgram()
{
    // Whatever goes wrong with ending the activity session is logged and dropped, so the _exit
    // below is still reached. _exit runs no destructors and no atexit handlers.
    try {
        ActSessionEnd(QStringLiteral("killed"), QStringLiteral("force_quit"));
    } catch (...) {
        LogSwallowed("uTrayCommands: ForceQuitProgram");
    }
    ::_exit(0);
}

void MinimizeApplication()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Tool tips and menus (the tray menu itself) close by themselves.
        const Qt::WindowType type = window->windowType();
        // A window that is already minimized stays off the list, so RestoreMinimizedWindows does
        // not raise one the user had put away before.
        if (!window->isVisible() || window->isMinimized() || type == Qt::ToolTip || type == Qt::Popup)
            continue;
        MinimizedWindows().append(window);
        window->showMinimized();
    }
    // The loop skips hidden windows, so the main form is handled apart. Adding the flag to its
    // state minimizes it without showing it when it is hidden.
    if (fTavrel)
        fTavrel->setWindowState(fTavrel->windowState() | Qt::WindowMinimized);
}

void RestoreMinimizedWindows()
{
    // The list is emptied before any window changes state, so a second call arriving meanwhile
    // finds nothing to restore. Deleted windows come out as null below, and clearing just the
    // minimized flag lets a maximized window return maximized.
    const QList<QPointer<QWidget>> windows = std::exchange(MinimizedWindows(), {});
    for (QWidget *window : windows)
        if (window && window->isVisible() && window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void ReRunDataUpgrade()
{
    const TTrayHooks &hooks = TrayHooks();
    // An unset hook counts as a no. The wizard has to finish before the second hook is asked
    // whether data moved.
    if (!hooks.RunDataUpgradeWizard || !hooks.RunDataUpgradeWizard())
        return;
    if (!hooks.UpgradeMovedData || !hooks.UpgradeMovedData())
        return;
    ShowActivity();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Loading your upgraded workspace from the cloud..."));
    LetPaint();
    if (TDataModule1 *data = DataModule1; data && hooks.ReloadUpgradedTables)
        hooks.ReloadUpgradedTables(*data);
    CommAddLine(QStringLiteral("Workspace ready."));
    LetPaint();
}

void SetTrayMenuCommands(const std::vector<TTrayMenuCommand> &commands)
{
    for (const TTrayMenuCommand &command : commands) {
        SetTrayMenuCommand(command.Name, command.Run);
        // A command without a condition leaves the item's visibility as the menu has it.
        if (command.ShownWhen)
            SetTrayMenuShownWhen(command.Name, command.ShownWhen);
    }
}

// DeleteAll and PopupReleaseQB go through the main form's click handlers and do nothing while
// there is no form; the others call the functions here directly. The condition of MI_ReRunUpgrade
// reads the hook whenever it is asked, so a wizard hook set later still brings the item up.
std::vector<TTrayMenuCommand> TrayCommands()
{
    return {
        {QStringLiteral("M1"), [] { MinimizeApplication(); }, {}},
        {QStringLiteral("DeleteAll"),
         [] {
             if (fTavrel)
                 fTavrel->DeleteAllClick(fTavrel->MenuItem(QStringLiteral("DeleteAll")));
         },
         {}},
        {QStringLiteral("PopupReleaseQB"),
         [] {
             if (fTavrel)
                 fTavrel->PopupReleaseQBClick(fTavrel->MenuItem(QStringLiteral("PopupReleaseQB")));
         },
         {}},
        {QStringLiteral("F2"), [] { ForceQuitQuickBooks(); }, {}},
        {QStringLiteral("F1"), [] { ForceQuitProgram(); }, {}},
        {QStringLiteral("MI_ReRunUpgrade"), [] { ReRunDataUpgrade(); },
         [] { return static_cast<bool>(TrayHooks().RunDataUpgradeWizard); }},
    };
}

void ResetTrayCommandsForTests()
{
    MinimizedWindows().clear();
    ResetQBReleaseForTests();
    TrayHooks() = TTrayHooks{};
}
