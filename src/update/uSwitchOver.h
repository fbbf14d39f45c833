#pragma once

// The older release's installation: where it lives and keeping the firm key the same in its
// tavrel.ini and in the data folder's. Folders are given and returned with a trailing separator.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The trimmed [Legacy] Folder of the data folder's tavrel.ini; empty when the key or the file is
// missing or unreadable. Never raises.
QString ReadLegacyFolder(const QString &dataFolder);
// Writes [Legacy] Folder (with a trailing separator); nothing when folder is blank.
void SaveLegacyFolder(const QString &dataFolder, const QString &folder);

// True when the folder holds the older release's main database (Tavrel.ABS).
bool HoldsLegacyDatabase(const QString &folder);
// The folder named by the first line of the folder's path.txt (trimmed, with a trailing separator);
// empty when there is none.
QString ReadPathTxt(const QString &folder);

// The first folder that holds the older database, tried in this order: the folder named by path.txt
// beside the program, the folder named by path.txt in the default data root, the program's folder,
// the default data root. (Windows also walks the fixed drives' \Tavrel\ folders; there are no drive
// letters here.) False with an empty folder when none holds it. For the data upgrade and the leftover
// check only: the firm key is never taken from a folder found this way.
bool FindLegacyDataFolder(QString &folder);

// Stores a key the service has accepted: [Bridge] ApiKey of the data folder's tavrel.ini (and
// BaseURL when empty there), the current key, then the mirror below. Nothing for a blank key.
void SaveAccessKey(const QString &dataFolder, const QString &key);

// Copies the current firm key (and the base address when empty there) into the older installation's
// tavrel.ini, when [Legacy] Folder names one that is another file than the data folder's. Errors are
// swallowed.
void MirrorAccessKeyToLegacy(const QString &dataFolder);

// When no firm key is set: takes ApiKey (and BaseURL) from the older installation's tavrel.ini, looked
// for only in the folder [Legacy] Folder names and in the default data root (when it holds the older
// database); never in a folder found by scanning. The file must belong to this user (or root) and be
// writable by nobody else; a base address is taken only when it is https (or on this computer). True
// when a key was adopted.
[[nodiscard]] bool AdoptLegacyAccessKey(const QString &dataFolder);

// Where "Linked this computer to your firm's Tavrel account." goes (the Activity window, once it
// exists; set at start-up, GUI thread). Unset: the line is dropped.
void SetSwitchOverActivityLine(std::function<void(const QString &)> sink);

// --- the switch-over -------------------------------------------------------------------------------
//
// Once per start the program finds the older installation, repoints its shortcuts (.desktop files)
// to this program and puts the forwarder (tavrelfwd) in place of the older program, with a
// v2path.txt beside it that names this one. In the older folder: "tavrel" (the older program, later
// the forwarder), "tavrel_v1_backup" (the older program set aside), "v2path.txt". Every step swallows
// its errors: nothing here stops the program's start. Main thread.

// The folders searched for shortcuts and how deep: the desktop (0), the account's applications
// folder (2), /usr/share/applications and /usr/local/share/applications (2).
struct TShortcutFolder
{
    QString Folder;
    int Depth = 0;
};
QList<TShortcutFolder> ShortcutFolders();

struct TRepointCounts
{
    int Fixed = 0;     // repointed and saved
    int Scanned = 0;   // read
};

// Repoints one desktop entry's text: when the program of its Exec= (in [Desktop Entry]) is oldExe,
// every Exec= whose program is oldExe gets newExe (quoted as desktop entries quote), Path= the new
// program's folder, an Icon= inside oldFolder the program's icon; every other line stays as it was.
// False (out untouched) when the entry starts another program.
bool RepointDesktopEntryText(const QByteArray &text, const QString &oldExe, const QString &newExe,
                             const QString &oldFolder, QByteArray &out);
// The program of an Exec= value as the file holds it (escapes undone); empty when there is none.
QString DesktopExecProgram(const QString &rawValue);
// One argument written for an Exec= value: quoted when it holds a reserved character, then escaped
// as a desktop entry's string.
QString DesktopExecArgument(const QString &argument);
// The icon repointed shortcuts show.
QString ProgramIconName();

// One .desktop file (symbolic links are left alone); counts it and, when saved, its repointing.
void RepointShortcut(const QString &path, const QString &oldExe, const QString &newExe, TRepointCounts &counts);
// Every *.desktop of folder, and of its subfolders down to depth more levels.
void RepointShortcutsIn(const QString &folder, int depth, const QString &oldExe, const QString &newExe,
                        TRepointCounts &counts);

// The forwarder this release carries: the program folder's tavrelfwd; empty when it is missing.
QByteArray ForwarderResource();
// Brings the forwarder at path up to date: a file over 8 MiB is no forwarder and stays; the same
// bytes stay; otherwise path.new is written and moved over path (deleted when the move fails). True
// when path holds the carried forwarder afterwards.
bool RefreshForwarder(const QString &path);
// The pointer file, the older program set aside, and the forwarder in its place (newExe is this
// program).
void PlaceForwarder(const QString &legacyFolder, const QString &newExe);

// The whole switch-over; writes [Migration] ShortcutFix "last fixed=N scanned=M" into the data
// folder's tavrel.ini and "Updated N Tavrel shortcut(s) to Tavrel 2.0." to the Activity window when
// it repointed any.
void SwitchOverV1Install(const QString &dataFolder);

// Tests: the machine-wide shortcut folders, the carried forwarder and the running program. Reset
// with nullopt.
void SetSystemShortcutFoldersForTests(std::optional<QList<TShortcutFolder>> folders);
void SetForwarderResourceForTests(std::optional<QByteArray> forwarder);
void SetRunningExecutableForTests(std::optional<QString> path);
