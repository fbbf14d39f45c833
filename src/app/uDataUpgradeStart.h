#pragma once

// The start-up's part of the data upgrade: finding the older release's data folder, and deciding
// whether this start must move the firm's older data to the service (the wizard), mark a firm
// without older data on this computer as upgraded, or end because the upgrade began on another
// computer. Afterwards the firm's tables are reloaded from the service when data moved.
//
// Main thread (the start-up flow's). The wizard and what it moved come through TrayHooks()
// (RunDataUpgradeWizard, UpgradeMovedData), so the re-run command and the start share them.

#include <QString>

#include <functional>

class TDataModule1;

// The name of the file in the data folder that forces the upgrade once.
inline constexpr const char *kMigrateFlag = "migrate.flag";

// Records the older release's data folder as the firm's older-data folder when the older database
// is not open: [Legacy] Folder when it holds Tavrel.ABS, else the folder the installation's search
// finds. Failures are logged and ignored.
void NoteLegacyDataFolder(TDataModule1 &data);

// The data upgrade of the start; false when the program must end.
bool DataUpgradeOnStart(TDataModule1 &data);

// After data moved: the users, clients and settings, the three rule tables, the send queue, the
// transactions and the transaction log are read again from the service, each ignoring its failure,
// under the busy cursor. stepLine (may be unset) gets the progress lines between the groups.
void ReloadUpgradedTables(TDataModule1 &data, const std::function<void(const QString &line)> &stepLine = {});

// The texts of the card shown when the upgrade began on another computer.
QString StartedElsewhereBody();
