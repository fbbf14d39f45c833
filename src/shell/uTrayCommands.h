#pragma once

// The commands of the tray and dock menu that belong to the shell: letting QuickBooks go, deleting
// every pending statement of this workstation, force-quitting QuickBooks or the program itself,
// minimizing, and the reload after a re-run of the data upgrade. The release and the deletion are
// also called by other screens (through the main form).
//
// Main thread only.

#include "services/uQBRelease.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDataModule1;
class TfTavrel;

// Hooks into parts built elsewhere; each is optional.
struct TTrayHooks
{
    // The data-upgrade wizard: runs it (true when it finished) and tells whether it moved data.
    // The "Re-run Data Upgrade..." command shows only while RunDataUpgradeWizard is set.
    std::function<bool()> RunDataUpgradeWizard;
    std::function<bool()> UpgradeMovedData;
    // Loads the firm tables again after the upgrade moved data (the data upgrade's start-up step).
    std::function<void(TDataModule1 &data)> ReloadUpgradedTables;
    // Where the work-state files live (tests); empty: the program's state folder.
    QString StateDir;
};
TTrayHooks &TrayHooks();

// Closes every registered QuickBooks connection with progress lines in the Activity window; the
// card "QuickBooks released" only when fromMenu.
void ReleaseQuickBooks(bool fromMenu);

// Deletes every pending statement of this workstation and terminates the application; asks first
// unless the review screen is showing. Keeping them brings the Processing Center forward with the
// send-button flash and changes nothing. A failing delete reaches the caller (the withdraw reason
// is cleared all the same) and the program keeps running.
void DeleteAllPending();

// The force-quit of QuickBooks: ends this account's QuickBooks processes of this login session and
// writes the outcome in the Activity window. Answers the number ended.
int ForceQuitQuickBooks();
// The Activity window's line for n ended QuickBooks processes.
QString ForceQuitLine(int ended);

// The force-quit of the program: the activity session ends as killed, then the process ends at
// once with exit code 0 (no close handler, no upload, nothing saved).
[[noreturn]] void ForceQuitProgram();

// Every window of the program is minimized, the main form too; the windows are remembered.
void MinimizeApplication();
// The windows MinimizeApplication took down come back, but for those closed meanwhile (the main
// form's ComeBackWhole: the program comes back whole, as it went).
void RestoreMinimizedWindows();

// After a re-run of the data upgrade that moved data: every firm table the upgrade fills is loaded
// again from the service, with progress in the Activity window; otherwise nothing.
void ReRunDataUpgrade();

// A command of the tray menu: its item's name, what it runs, and (when set) whether the item shows.
struct TTrayMenuCommand
{
    QString Name;
    std::function<void()> Run;
    std::function<bool()> ShownWhen;
};
// Sets each command in the menu (before or after the main form exists).
void SetTrayMenuCommands(const std::vector<TTrayMenuCommand> &commands);

// The commands M1, DeleteAll, PopupReleaseQB, F2, F1 and MI_ReRunUpgrade of the menu; the wiring
// sets them.
std::vector<TTrayMenuCommand> TrayCommands();

void ResetTrayCommandsForTests();
