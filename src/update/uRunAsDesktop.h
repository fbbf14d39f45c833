#pragma once

// The desktop-user start guard: the program keeps per-user state (settings, the single-instance lock,
// the QuickBooks session) and must run as the account that owns the desktop. A copy started as root
// for another login user (sudo, pkexec, an update approved with an administrator's password) opens
// the program again as that user, or asks the user to open it from the desktop, and ends. Also: the
// re-open of the QuickBooks fix, whether this copy was re-opened, and the setup notes that the data
// module reports at its next start. Main thread.

#include <QString>
#include <QStringList>

#include <functional>

// True when the command line holds /reopened-as-user= (case-insensitive, at the start of an
// argument); the name that follows it (the account the wrong copy ran as), empty without the flag.
bool WasReopenedAsUser();
QString ReopenedAsUserName();

// The setup notes folder (with a trailing separator): "Tavrel/SetupNotes/" in the machine-wide
// application-data folder; empty when there is none.
QString SetupNotesFolder();

// Writes one note (name=value lines: what, when, version, user, machine, exe, appdata, datadir,
// identity_file, account, args, detail) into the setup notes folder; errors are ignored.
void WriteSetupNote(const QString &what, const QString &dataDir, const QString &detail = QString());

// One line describing the accounts involved: "elevated=False uac_split=False me=... shell=...
// session=... reopened=False". elevated: running as root; uac_split: root raised by another login
// user; me: this run's account; shell: the desktop user; session: the login user.
QString DescribeAccounts();

// The guard the program start runs before the single-instance step. True when this copy must end
// now: it re-opened the program as the desktop user, showed the open-from-desktop card, or ran a
// test mode of TAVREL_QA_RUNAS ("probe", "probe-exit", "card") that ends. False when the program may
// go on, and on any internal failure. A copy with /reopened-as-user= never runs it again.
bool EnsureDesktopUser();

// Starts a new copy of the program as the desktop user with "/restart-after=<this pid>" (the new
// copy waits for this one to end). True when it was started; the caller ends the program.
bool ReopenAsDesktopUser();

// Starts program with arguments as the account uid, detached (a session of its own, not our
// child): groups, group and user ids set, a check that root cannot come back, and the user's own
// environment (HOME, USER, LOGNAME, SHELL, PATH, XDG_RUNTIME_DIR, DISPLAY, the session bus) instead
// of ours; the working folder is the program's. True once the program runs; else false with the
// system's error number in error.
bool LaunchAsUser(qint64 uid, const QString &program, const QStringList &arguments, int &error);
// The environment LaunchAsUser gives the program ("NAME=value" lines); empty when uid has no account.
QStringList DesktopUserEnvironment(qint64 uid);

// The information card "Open Tavrel from your desktop", naming account.
void ShowOpenFromDesktopCard(const QString &account);

// For tests: how a copy is started as another account, how the process ends, and the program the
// guard re-opens (empty: this executable). Reset with empty values.
struct TStartGuardTestHooks
{
    std::function<bool(qint64 uid, const QString &program, const QStringList &arguments, int &error)> Launch;
    std::function<void(int exitCode)> EndProcess;
    QString Program;
};
void SetStartGuardHooksForTests(TStartGuardTestHooks hooks);
