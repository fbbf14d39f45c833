#pragma once

// Showing a file or a folder to the user in the desktop's file manager. A file is shown selected in
// its folder, never opened or run. Asks the file manager over D-Bus
// (org.freedesktop.FileManager1: ShowItems, ShowFolders); when no file manager answers there, the
// folder is handed to the desktop's opener (xdg-open) as a folder. GUI thread; never raises.

#include <QString>

#include <functional>

// The file shown selected in its folder; false when nothing could be asked to show it.
bool ShowFileInFolder(const QString &path);
// The folder opened in the file manager; false when nothing could be asked to open it.
bool OpenFolderInFileManager(const QString &folder);

// Tests replace what the two calls do: (path, isFolder) -> handled. An empty function restores the
// desktop's.
using TFileManagerHook = std::function<bool(const QString &path, bool isFolder)>;
void SetFileManagerHookForTests(TFileManagerHook hook);
