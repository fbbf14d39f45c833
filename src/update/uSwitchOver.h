#pragma once

// The older release's installation: where it lives and keeping the firm key the same in its
// tavrel.ini and in the data folder's. Folders are given and returned with a trailing separator.

#include <QString>

#include <functional>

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
bool AdoptLegacyAccessKey(const QString &dataFolder);

// Where "Linked this computer to your firm's Tavrel account." goes (the Activity window, once it
// exists; set at start-up, GUI thread). Unset: the line is dropped.
void SetSwitchOverActivityLine(std::function<void(const QString &)> sink);
