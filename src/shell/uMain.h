#pragma once

// TfTavrel (global fTavrel): the program's main form. It never shows as a window of its own; what
// the user sees is the desktop dock it owns (a strip of picture items, each opening one screen) and
// the tray icon with its menu. The screens behind the dock items and the commands of the menu belong
// to other parts of the program, which register them here as they are built: a dock item whose
// screen is not registered is not shown, and a menu command that is not registered is hidden.
//
// Main thread only.

#include "services/uMainWindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <set>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TDesktopDock;
class TProgramTimer;
struct TDockItem;

void ClearShellScreens();   // for tests: no screen, menu command or menu condition is left

class TfTavrel : public QWidget
{
    Q_OBJECT

public:
    explicit TfTavrel(QWidget *parent = nullptr);
    ~TfTavrel() override;

    // --- state other screens read ------------------------------------------------------------------
    int FDockModalDepth = 0;
    TProgramTimer *FPresenceTimer = nullptr;
    TProgramTimer *FAcademyTimer = nullptr;
    QString Partner_ID;
    bool UserIsAdmin = false;
    TProgramTimer *FDockHealTimer = nullptr;
    int FDockHealSeen = 0;    // unhealthy dock-heal ticks in a row
    int FDockHealCount = 0;   // dock repairs since the program started
    bool FDockHealClosed = false;   // the main form closed: the dock-heal timer stays off

    TDesktopDock *AdvSmoothDock1;
    QSystemTrayIcon *TrayIcon1;
    QMenu *PopupSettings;
    TProgramTimer *Timer_Jump;
    // The server-message timer: uploads and status refreshes switch it off and on again; it does
    // nothing when it fires.
    TProgramTimer *Timer_Messages;

    // --- the dock ------------------------------------------------------------------------------------
    int DKMDockItemIndex() const;
    int AcademyDockItemIndex() const;
    // Loads an item's picture from the file beside the program, else from the embedded picture,
    // else from lastFile (a full path, when given); a failure of all leaves the picture as it was.
    void LoadDockTile(int index, const QString &file, const QString &resource, const QString &lastFile = {});
    void EnsureAcademyDockItem();
    void EnsureExitDockItem();
    void SetDockTiles();
    // Shows the administrator's items (Dashboard, System Settings) and the Manage Users command.
    void ShowAdminItems();
    // Disables every item but the Academy and exit items (a newer release replaces this copy).
    void DisableWorkItems();
    // Enables them again (the update flow left this copy running).
    void EnableWorkItems();
    // Puts the dock on the desktop: items whose screen is not registered stay hidden.
    void ShowDock();

    // The dock's click handler; other screens call it to open an item's screen as a click would.
    void AdvSmoothDock1ItemClick(int itemIndex);
    void UpdateAcademyDockBadge();
    void UpdateDKMDockBadge(int count);
    void SyncDKMDockItem();
    // Starts the background count of the portal statements waiting for import (uDockBadges).
    void StartDKMBadgeCheck();
    // A dock item by index (a send disables the work items and enables them again).
    void SetDockItemEnabled(int index, bool enabled);
    // The dock-heal timer's tick (uWindowGuard): brings the dock back when it vanished while the
    // program is on the screen.
    void DockHealTick();
    // The dock-heal timer runs while the dock is hidden or minimized or the main form is
    // minimized: a shown or changed window of the two switches it on, its tick off once both show.
    void DockHealFollow();

    // A second copy woke this one.
    void ActivateFromSecondCopy();
    // Restores the main window when it is minimized (nothing once a restart is pending or the
    // application terminates).
    void ComeBackWhole();
    // The clients hub closed: the Processing Center that the dock's Clients put away comes back.
    void ClientsClosed();

    // Lets QuickBooks go (uTrayCommands): the card "QuickBooks released" only when sender is the
    // menu item PopupReleaseQB. Other screens call it with no sender.
    void PopupReleaseQBClick(QObject *sender);
    // Deletes every pending statement of this workstation and ends the program (uTrayCommands).
    void DeleteAllClick(QObject *sender);

    // --- the tray and dock menu ----------------------------------------------------------------------
    // A menu item by its object name (A1, M1, C2, C3, MI_AccountLinks, MI_YearView, MI_ManageUsers,
    // MI_ReRunUpgrade, DeleteAll, PopupReleaseQB, F2, F1, C1, MI_WhatsNew); nullptr when none.
    QAction *MenuItem(const QString &name) const;
    // Sets the command of a menu item; an item without a command is hidden (About, the Activity
    // window and Close Tavrel have commands of their own).
    void SetMenuCommand(const QString &name, std::function<void()> command);
    // An item with a command shows only while shown() answers true (asked each time the menu opens).
    void SetMenuShownWhen(const QString &name, std::function<bool()> shown);
    // Inserts "What's new in Tavrel" right below About once; answers the item.
    QAction *EnsureWhatsNewMenuItem(std::function<void()> command);
    // For tests: the captions of the visible menu entries in order, "-" for a separator.
    QStringList MenuCaptions() const;

    // The program's exception handler: every exception that no screen handles ends here.
    void AppException(std::exception_ptr error);

    // Runs the start-up flow once (the program's run loop calls it when the main form is shown).
    void FormShow();
    // Asks ConfirmExit and closes the main form when the user chooses to leave.
    void AskToClose();
    // The keyboard goes on to the dock (on its first item or its last), from a window's Tab past its
    // ends; Tab past the dock's ends goes back to the window the user was in.
    bool FocusDock(bool firstItem);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenu();
    void SetWorkItemsEnabled(bool enabled);
    void RefreshMenu();
    void ModalBegin(QWidget *window);
    void ModalEnd(QWidget *window);
    void KeepDockAnswering(QWidget *modal);
    void JumpTimerTick();
    bool DockItemHasScreen(int index) const;

    int FJumpCount = 0;
    bool FShown = false;
    bool FAdminItems = false;
    std::set<QWidget *> FModalWindows;
    bool FUserExit = false;   // the user confirmed "Exit Tavrel"
    bool FCenterLeftForClients = false;   // the dock's Clients put the Processing Center away
    QPointer<QWidget> FKeyboardBack;   // the program's window the keyboard was in before the dock
};

extern TfTavrel *fTavrel;
// Registers the shell's pictures (dock tiles, wordmark, mascot); safe to call more than once.
void InitShellArt();
TfTavrel *CreateMainForm();
void FreeMainForm();

// Whether a tray menu item has a command (see TfTavrel::SetMenuCommand).
bool HasMenuCommand(const QString &name);
// The same as TfTavrel::SetMenuCommand and SetMenuShownWhen, also before the main form exists.
void SetTrayMenuCommand(const QString &name, std::function<void()> command);
void SetTrayMenuShownWhen(const QString &name, std::function<bool()> shown);

// The main form's answer to ExitPendingCheck: whether this workstation's send queue or queue view
// holds a row; true when that cannot be told.
bool MainFormExitPending();

// The main form's server-message timer switched on or off, and its dock redrawn; nothing while the
// main form is not made.
void SetMainFormMessagesTimer(bool on);
void RefreshMainFormDock();
