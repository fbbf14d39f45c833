#pragma once

// The main window as the rest of the program reaches it: the screens its dock and its menu open
// (each registered by the part of the program that owns it), its hooks into screens built
// elsewhere, and a handle the window itself (TfTavrel, src/shell) fills while it exists. Without a
// window each call below does nothing and each question answers no.
//
// Main thread only.

#include <QWidget>

#include <functional>

// The screens the dock and the menu open, registered by the part of the program that owns each.
enum class TShellScreen
{
    SendFiles,          // the send-statements screen (enabled and shown)
    ProcessingCenter,   // shown and brought forward
    Clients,
    FirmDashboard,      // ShowFirmDashboard with no client
    AccountSettings,    // shown modally
    DKMSync,            // the portal inbox
    Academy,            // OpenAcademy
    ActivityWindow,
};
void SetShellScreen(TShellScreen screen, std::function<void()> open);
bool HasShellScreen(TShellScreen screen);
// Opens the screen; answers false (and does nothing) when it is not registered.
bool OpenShellScreen(TShellScreen screen);
// Forgets every registered screen (the main form's ClearShellScreens forgets its menu commands too).
void ForgetShellScreens();

// Hooks of the main form into screens built elsewhere; each is optional.
struct TMainFormHooks
{
    // Rows in this workstation's queue view; without it the data module's Table_Queue is asked.
    std::function<int()> QueueRowCount;
    // Draws the user's eye to the Processing Center's send button.
    std::function<void()> SendButtonFlash;
    // Closes the Processing Center and the Activity window (before the clients screen opens).
    std::function<void()> CloseProcessingCenter;
    std::function<void()> CloseActivityWindow;
    // Whether the Processing Center exists (a second copy then brings it forward).
    std::function<bool()> ProcessingCenterExists;
    // Whether the statement portal is switched on.
    std::function<bool()> DKMActive;
    // The portal's logo file, the last picture its dock item may take; unset or empty: none.
    std::function<QString()> DKMLogoFile;
    // The Academy's counters (the Academy badge); unset, the user counts as never having opened it.
    std::function<bool()> AcademyFirstClickDone;
    std::function<int()> AcademyAssignedOpen;
    std::function<int()> AcademyOverdue;
    // Run once while the main form is created: the guard against faults at exit (installation),
    // the QuickBooks prompt guard (QuickBooks link) and the Year view's background watch
    // (dashboards). Each is skipped with a log line while unset.
    std::function<void()> InstallExitFaultGuard;
    std::function<void()> StartPromptGuard;
    std::function<void()> StartYearWatch;
    // Runs when the main form is first shown: the start-up flow.
    std::function<void()> FormShow;
    // Runs when the main form closes, before the program ends.
    std::function<void()> FormClose;

    // What the guards and the tray commands read of the Processing Center (set by it; unset, the
    // Processing Center counts as absent, idle and out of sight): whether its window is visible and
    // whether it is minimized, whether a posting runs, whether its button "Send to Cloud (Continue)"
    // is enabled, and switching off its database-update timer.
    std::function<bool()> ProcessingCenterVisible;
    std::function<bool()> ProcessingCenterMinimized;
    std::function<bool()> PostingBusy;
    std::function<bool()> SendButtonEnabled;
    std::function<void()> StopProcessingUpdateTimer;
    // The review screen (set by it): whether it is on the screen, and hiding its window when it
    // shows although the screen is not meant to be visible.
    std::function<bool()> ReviewShowing;
    std::function<void()> HideStrayReviewWindow;
};
TMainFormHooks &MainFormHooks();

// The dock's items in dock order; the last three are found by tag.
enum TDockIndex
{
    DockSendFiles = 0,
    DockProcessing = 1,
    DockClients = 2,
    DockDashboard = 3,
    DockSettings = 4,
    DockStatus = 5,
};

// What the window answers and does for the others; set with the window.
struct TMainWindowCalls
{
    std::function<bool()> UserIsAdmin;
    std::function<void(int itemIndex)> DockClick;
    std::function<void(int count)> DKMBadge;
    std::function<void()> ComeBackWhole;
    std::function<void()> DeleteAll;
    std::function<void()> EnableWorkItems;
    std::function<const QWidget *()> Dock;
    std::function<bool(bool firstItem)> FocusDock;
    std::function<void()> MinimizeProgram;
};
// The window registers itself when it is made and takes itself back when it goes.
void SetMainWindow(QWidget *window, TMainWindowCalls calls);
void ForgetMainWindow(const QWidget *window);

// The main window; nullptr before it is made and after it is freed.
QWidget *MainWindowWidget();
// Whether the signed-in user is an administrator (false without a window).
bool MainWindowUserIsAdmin();
// Opens a dock item's screen as a click on it would (TDockIndex).
void MainWindowDockClick(int itemIndex);
// The portal item's badge: the count of linked statements waiting.
void MainWindowDKMBadge(int count);
// Restores the main window when it is minimized.
void MainWindowComeBackWhole();
// Deletes every pending statement of this workstation and ends the program (as the menu does).
void MainWindowDeleteAll();
// Enables the dock's work items again.
void MainWindowEnableWorkItems();
// Whether window is the dock: it takes the keyboard to open a screen, but the user never works in
// it, so a window that gives way to "the one the user turned to" does not give way to the dock.
bool IsMainWindowDock(const QWidget *window);
// The dock's frame on the screen while it shows; an empty rectangle without one.
QRect MainWindowDockFrame();
// The keyboard goes on to the dock, on its first item (or its last): a window's Tab past its last
// control. False when there is no dock to take it.
bool MainWindowFocusDock(bool firstItem);
// Minimises every window of the program, the main window too (the tray's "Minimize"); the main
// window's ComeBackWhole brings them back.
void MainWindowMinimizeProgram();
// The program and its main window come to the front, as when a screen that covered them closes:
// the main window and its dock are raised, and the main window (or, while it stays hidden as it
// does, the dock) becomes the active window.
void BringProgramToFront();
