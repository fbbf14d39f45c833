#pragma once

// One run of the program is one activity session. The session gives every activity event its
// identity (uid, start time, account, computer, operating system and display, program version), is
// bound to the signed-in user and workstation once they are known (which names the spool and starts
// the upload worker), and ends either normally at program exit with one last upload, or abruptly
// (the process is about to be killed) with everything written to disk for the next run. A session
// that never ended is found by the next run when it loads the spool, which logs its end as
// "crashed" (uActivitySpool.h).
//
// The states only move forward: not started -> started -> bound -> ended; each operation runs at
// most once per run. Every operation swallows its failures.
//
// Threads: all operations run on the GUI thread, except LogTaskWithdrawn, which runs on whichever
// thread deleted the task row.

#include <QString>

#include <functional>

// What the session asks of the screen tracking above it (ui/uActivityHooks.h). Unset: nothing to stop.
struct TActivityHooks
{
    // Stops the screen, click and card tracking and frees it.
    std::function<void()> StopTracking;
};
TActivityHooks &ActivityHooks();
// Calls StopTracking when it is set.
void StopScreenTracking();

// Starts the session once per run (the main window calls it when it is created, right before
// ActInstallHooks): makes the identity, hands the bridge the session id and the task-withdrawn
// callback, and logs SESSION "start".
void ActSessionStart();

// Binds the session once: the signed-in user, the workstation ("0" when empty); opens the spool and
// starts the upload worker. Nothing once bound or ended.
void ActBindUser(const QString &userName, const QString &workstation);

// Why the program is about to exit ("update", "restart", "update_declined"); the first one wins.
void ActSetExitReason(const QString &reason);
QString ActExitReason();

// The process is about to end without its normal exit (reason "killed"; why "exit_keep_pending",
// "quickbooks_not_detected", "force_quit"): logs SESSION "end" and writes the spool and its state
// for the next run. No upload is tried.
void ActSessionEnd(const QString &reason, const QString &why);

// The normal end at program exit: stops the hooks, logs SESSION "end" with the exit reason
// ("closed" when none was set), and tries one last upload for up to 3500 ms when it is worth it.
void ActShutdown();

// Binds from the workstation number of tavrel.ini in the current folder when nobody signed in, so
// that the events are spooled under the account's name.
void ActBindFromIni();

// The bridge calls this after it deleted a task row: STATEMENT "resent" for a reason beginning
// with "resend", else "withdrawn". Any thread.
void LogTaskWithdrawn(qint64 taskId, qint64 clientId, const QString &reason);

bool ActSessionStarted();
bool ActSessionBound();

// The operating-system text of the session header: "<os> · <scale>% · <width>x<height> · RDP yes|no".
// dpi below 96 counts as 96; the scale is dpi * 100 / 96 rounded.
QString ActOsText(const QString &os, double dpi, int width, int height, bool remote);
// The same from the running system: the operating system, the primary screen and whether the
// display is remote.
QString ActOsDescription();

// Tests: stops the worker without a final upload, removes the hooks and forgets every session, spool
// and activity state.
void ResetActivitySessionForTests();
