#pragma once

// What the data layer asks of the installation and self-update code (src/update), which sits above
// it. The program's main block fills this in at start-up, before the data module is created; every
// member may be unset (tests, tools), and callers treat an unset one as "nothing to do".
// GUI thread.

#include <QString>

#include <functional>

struct TInstallHooks
{
    std::function<QString()> SetupNotesFolder;
    std::function<bool()> WasReopenedAsUser;
    std::function<QString()> ReopenedAsUserName;
    std::function<void(const QString &dataFolder)> MirrorAccessKeyToLegacy;
    std::function<bool(const QString &dataFolder)> AdoptLegacyAccessKey;
    std::function<QString(const QString &dataFolder)> ReadLegacyFolder;
    std::function<void(const QString &dataFolder, const QString &folder)> SaveLegacyFolder;
    std::function<bool(QString &folder)> FindLegacyDataFolder;
    std::function<void(const QString &what, const QString &dataFolder, const QString &detail)> WriteSetupNote;
    std::function<QString()> JustUpdatedVersion;
    std::function<void()> ClearJustUpdatedVersion;
};

// The hooks in force (empty members until the main block sets them).
TInstallHooks &InstallHooks();
