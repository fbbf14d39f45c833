#pragma once

// The installer's entry of the program: what the system's list of installed programs shows of it.
// It is an INI file that the install step writes, section [Uninstall] with the values
// "InstallLocation" (the installed program folder), "DisplayVersion" and "DisplayName" ("Tavrel" +
// version). The system's entry lies in the configuration folder of the install prefix
// (/etc/tavrel/uninstall.ini for /usr and /usr/local); the updater's test entry (the test marker's
// "regroot=hkcu") lies in this account's configuration folder. Any thread.

#include <QString>

#include <functional>

QString SystemInstallerEntryPath();
QString TestInstallerEntryPath();

// Brings the entry to the version when it names this program folder: "DisplayVersion" becomes the
// version, and a "DisplayName" of the form "Tavrel 1.2.3" follows it; note(text) is told what
// changed. The file is never created, and every failure is ignored.
void SyncUninstallEntry(const QString &entryPath, const QString &programFolder, const QString &version,
                        const std::function<void(const QString &)> &note);
