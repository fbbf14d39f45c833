#pragma once

// What the command-line updater needs to know before it acts: where the office keeps its data and
// firm key (ResolveInstall), whether a folder answers at all (ProbeFolder, so that a network share
// that hangs cannot hang the run), and the updater's lock of a program folder. Any thread; the
// updater calls them from its worker.

#include <QString>
#include <QStringList>

#include <functional>

struct TInstallFacts
{
    QString DataFolder;   // with a trailing "/", or empty
    QString FirmKey;
    QString BaseURL;      // without a trailing "/"
    QString KeyFile;      // the settings file that supplied the key
    QString DataLog;      // the data folder's copy of the updater's log; empty without a data folder
    QStringList Notes;    // what was found, for the run's summary
};

// Reads tavrel.ini, then bridgeclient.ini, of folder (each only when it exists): the first with a
// non-empty [Bridge] ApiKey gives the key, its BaseURL (or the standard address) without trailing
// "/", and notes "key from <file> (<source>)". Answers at once when a key is known already or the
// folder is empty. True when a key is known afterwards.
bool ReadFirmKey(TInstallFacts &facts, const QString &folder, const QString &source);

// The search, in this order: the folder path.txt beside the program names (when it answers), else
// the program folder when it holds Tavrel.ABS, else this account's profile folder; then the key from
// the data folder, the older folder its tavrel.ini records, the program folder and this account's
// profile. Other accounts' profiles are never searched: a key there may be written by anyone.
TInstallFacts ResolveInstall();

struct TProbeResult
{
    bool Found = false;
    bool TimedOut = false;
};
// Whether folder exists as a folder, asked on a thread of its own that is waited for at most the
// probe time (10 s); a probe that runs out of time is left to end by itself.
TProbeResult ProbeFolder(const QString &folder);

// The updater's lock of this program's folder: an exclusive flock on
// /run/lock/Tavrel_Update_<hash>.lock (the account's runtime folder when /run/lock cannot be used),
// opened without following a link. True when this process holds it now.
QString UpdateLockName(const QString &programPath);
QString UpdateLockPath(const QString &programPath);
bool AcquireUpdateMutex();
void ReleaseUpdateMutex();

// Tests: the probe's time limit and how it looks at a folder (empty: the real look), the program
// whose lock is taken, and the lock folder. Reset with the defaults (10000, {}, {}, {}).
void SetProbeForTests(int timeoutMs, std::function<bool(const QString &)> exists);
void SetUpdateLockForTests(const QString &programPath, const QString &lockFolder);
