#pragma once

#include <QString>

// The folders the program keeps its files in. Each answer is an absolute path without a trailing
// separator; the folder is not created here. Any thread may ask.
//
// As on Windows, the roaming, local and common folders are shared by all programs: callers add
// their own "Tavrel" sub folder. The default data root and the cache folder are the program's own.

enum class TFolder
{
    RoamingAppData,   // %APPDATA%: the XDG config folder (~/.config)
    LocalAppData,     // %LOCALAPPDATA%: the XDG data folder (~/.local/share)
    CommonAppData,    // %ProgramData%: see CommonAppDataDir
    Program,          // the executable's folder
    DefaultDataRoot,  // C:\Tavrel\: a "Tavrel" folder in the XDG data folder
    Cache,            // the program's cache: a "Tavrel" folder in the XDG cache folder
};

QString RoamingAppDataDir();
QString LocalAppDataDir();
// The machine-wide folder of Windows is not writable by a user here (/var/lib needs root), so it
// stands in as a "ProgramData" folder inside the user's Tavrel data folder: shared by everything
// the program runs as this user, which is what the program needs of it.
QString CommonAppDataDir();
QString ProgramDir();
QString DefaultDataRoot();
// "To Be Processed" in the default data root (C:\Tavrel\To Be Processed): where statement files wait to
// be sent and where the portal's downloads land by default.
QString ToBeProcessedDir();
QString CacheDir();

QString FolderPath(TFolder folder);

// folder with one "/" at its end (an empty folder stays empty), for joining names by hand.
QString WithTrailingSlash(const QString &folder);

// Tests: answers path for the folder until the overrides are reset.
void OverrideFolderForTests(TFolder folder, const QString &path);
// For tests: drops every override.
void ResetFolderOverrides();
