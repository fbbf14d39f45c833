#pragma once

// The commands of the tray and dock menu that belong to the shell: letting QuickBooks go, deleting
// every pending statement of this workstation, force-quitting QuickBooks or the program itself,
// minimizing, and the reload after a re-run of the data upgrade. The release and the deletion are
// also called by other screens (through the main form).
//
// Main thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TfTavrel;
class TiqbComponent;

// The screens whose QuickBooks Desktop kit objects the release closes, in the order it closes them.
enum class TQBReleaseScreen
{
    ProcessingCenter,   // iqbObjSearch1-3, iqbAccount1-3, iqbJournalEntry1, iqbDeposit1, iqbCheck0-1,
                        // iqbCCCredit1, iqbCCCharge1
    RulesScreen,        // iqbVendor1, iqbAccount1, iqbCustomer1, iqbAccount2
    Clients,            // iqbObjSearch1-16
    QBSetup,            // iqbObjSearch1, iqbAccount1, iqbVendor1, iqbCustomer1 (when the screen exists)
};

// One object the release closes: its name (for the log) and how to close its connection (a
// failure is skipped by the release).
struct TQBReleaseEntry
{
    QString Name;
    std::function<void()> Close;
};

// A screen hands over its kit objects in its own listed order when it creates them and takes them
// back (UnregisterQBReleaseObjects) before it frees them. Registering again replaces the list.
void RegisterQBReleaseObjects(TQBReleaseScreen screen, std::vector<TQBReleaseEntry> entries);
void RegisterQBReleaseObjects(TQBReleaseScreen screen, const std::vector<std::pair<QString, TiqbComponent *>> &objects);
void UnregisterQBReleaseObjects(TQBReleaseScreen screen);
// Every registered object, screens in release order.
std::vector<TQBReleaseEntry> QBReleaseObjects();

// Hooks into parts built elsewhere; each is optional.
struct TTrayHooks
{
    // The data-upgrade wizard: runs it (true when it finished) and tells whether it moved data.
    // The "Re-run Data Upgrade..." command shows only while RunDataUpgradeWizard is set.
    std::function<bool()> RunDataUpgradeWizard;
    std::function<bool()> UpgradeMovedData;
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

// Every window of the program is minimized.
void MinimizeApplication();

// After a re-run of the data upgrade that moved data: every firm table the upgrade fills is loaded
// again from the service, with progress in the Activity window; otherwise nothing.
void ReRunDataUpgrade();

// Sets the commands M1, DeleteAll, PopupReleaseQB, F2, F1 and MI_ReRunUpgrade of the menu (before or
// after the main form exists).
void InstallTrayCommands();

void ResetTrayCommandsForTests();
