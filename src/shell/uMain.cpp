/*
 * Builds the hidden main form that owns the dock, the tray icon and the menu they share, and turns
 * clicks on them into screens, cards or the exit question. Menu commands and their show conditions
 * sit in process-wide tables keyed by action name, so the wiring can register them before or after
 * the form exists, and a click looks its command up at that moment. The first dock items are
 * addressed by fixed index, the portal, Academy and close items by Tag. Optional behaviour comes
 * through MainFormHooks. An application-wide event filter counts open modal windows so that the
 * dock steps back behind them yet still answers. Closing the form ends the program.
 */
#include "uMain.h"

#include "uAppException.h"
#include "uHookCall.h"

#include "uDock.h"
#include "services/uShutdown.h"
#include "uSplash.h"
#include "services/uTavrelApplication.h"
#include "uTrayCommands.h"
#include "uWindowGuard.h"

#include "activity/uActivity.h"
#include "ui/uActivityHooks.h"
#include "activity/uActivitySession.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "ui/uAppFiles.h"
#include "ui/uCardPictures.h"
#include "ui/uCardVariants.h"
#include "ui/uTabChain.h"

#include <QApplication>
#include <QWindow>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtDebug>

#include <utility>

// Set by the first form constructed and cleared by that form's destructor. The free functions
// below test it, because they may be called before the form exists or after it is gone.
TfTavrel *fTavrel = nullptr;

namespace {
// FreeMainForm frees the main form on purpose; any other destruction is a fault the guard handles.
bool gFreeingMainForm = false;
}

// The dock tiles, the wordmark and the mascot live in this library's resources.
static int LoadShellArt()
{
    // The resource macro cannot be used inside a namespace, which is why this small function
    // stands outside the anonymous ones around it.
    Q_INIT_RESOURCE(shellart);
    return 1;
}

void InitShellArt()
{
    // The static initialiser runs LoadShellArt on the first call, and later calls cost nothing, so
    // code that needs the art can call this without checking whether it was done.
    static const int done = LoadShellArt();
    (void)done;
}

namespace {

// A dock badge of what is waiting.
constexpr QColor kBadgeRed(255, 0, 0);

// Commands by action object name. Being a function-local static, the table is built on first use,
// so commands can be registered before there is a form; entries stay until they are replaced or
// ClearShellScreens empties the table.
QHash<QString, std::function<void()>> &MenuCommands()
{
    static QHash<QString, std::function<void()>> commands;
    return commands;
}

// Extra show conditions by action object name. A name without an entry has no extra condition;
// RefreshMenu then decides from the command and the administrator rule.
QHash<QString, std::function<bool()>> &MenuShownWhen()
{
    static QHash<QString, std::function<bool()>> shown;
    return shown;
}

// Menu items only for the firm's administrators.
bool AdminOnlyItem(const QString &name)
{
    return name == QLatin1String("MI_ManageUsers") || name == QLatin1String("MI_FirmDetails");
}

// One built-in dock item as plain literals, from which the constructor makes a TDockItem. An empty
// Hint is filled in later by SetDockTiles or ShowAdminItems.
struct TDockSpec
{
    // Empty for items addressed by their fixed index; otherwise the key that IndexOfTag finds the
    // item by.
    const char *Tag;
    const char *Caption;
    const char *Hint;
    // Picture file tried first by LoadDockTile; Resource names the embedded picture used when the
    // file gives nothing.
    const char *File;
    const char *Resource;
};

// These hints are shared constants because they are assigned after construction: SetDockTiles sets
// the processing and status hints, ShowAdminItems the dashboard one, and the Academy hint returns
// whenever its badge has nothing to report.
const QString kProcessingHint = QStringLiteral(
    "Queue statements, send them for processing and review the results before they reach QuickBooks.");
const QString kDashboardHint = QStringLiteral(
    "Statements, clients, people and payments, everything about how your firm uses Tavrel. Admins only.");
const QString kStatusHint = QStringLiteral(
    "Check that all Tavrel cloud services are up and running, opens the live status page.");
const QString kAcademyHint = QStringLiteral("Short video lessons for you and your team");

// The order matters: DockSendFiles to DockStatus index this list directly, in the constructor, the
// click switch and the enabling loop. Inserting or moving an entry without changing those
// constants would give items each other's pictures and actions. The constructor also expects the
// DKM entry to be present.
const TDockSpec kDesignedItems[] = {
    {"", "Send Files", "Send Files to the Tavrel cloud", "DockSend.png", "DOCKSEND"},
    {"", "Processing Center", "", "Processing.png", "DOCKPROCESSING"},
    {"", "Clients", "Add and configure your clients and their connections", "DockClients.png", "DOCKCLIENTS"},
    {"", "Dashboard", "", "Insights.png", "DOCKINSIGHTS"},
    {"", "System Settings", "System Settings", "DockSettings.png", "DOCKSETTINGS"},
    {"", "System Status", "", "DockStatus.png", "DOCKSTATUS"},
    {"DKM", "Dokimo", "Bank statements your clients uploaded to Dokimo", "DockDKM.png", "DOCKDKM"},
};

// The tray and dock menu, in order: object name and caption ("-" a separator).
const std::pair<const char *, const char *> kMenu[] = {
    {"A1", "About"},
    {"", "-"},
    {"M1", "Minimize Tavrel"},
    {"", "-"},
    {"C2", "Check for Updates"},
    {"", "-"},
    {"C3", "Open \"Activity\" Window"},
    {"", "-"},
    {"MI_AccountLinks", "Statement Account Links..."},
    {"MI_YearView", "Year View..."},
    {"MI_ManageUsers", "Manage Users && Workstations..."},
    {"MI_ReRunUpgrade", "Re-run Data Upgrade..."},
    {"", "-"},
    {"MI_FirmDetails", "Firm Details..."},
    {"MI_Banks", "Supported Banks..."},
    {"MI_Messages", "Messages..."},
    {"", "-"},
    {"DeleteAll", "Delete All Pending Tasks && Close Tavrel"},
    {"", "-"},
    {"PopupReleaseQB", "Close Connection with Quickbooks (Release Quickbooks Client File)"},
    {"", "-"},
    {"F2", "Close QuickBooks (Force Quit)"},
    {"", "-"},
    {"F1", "Force Quit \u00B7 Tavrel"},
    {"", "-"},
    {"C1", "Close Tavrel"},
};

// "&&" in the captions is one ampersand on screen.
QString MenuText(const char *caption)
{
    // The doubled ampersand is passed on as it is, because Qt's menu turns it into one and would
    // take a single one as a shortcut mark. MenuCaptions therefore returns the doubled form too.
    return QString::fromUtf8(caption);
}

QIcon TrayIconPicture()
{
    QIcon icon;
    // Several sizes go into one icon so that the tray can take one near its own size instead of
    // stretching a single picture. A size that gives no picture is left out, so the icon may hold
    // fewer or be empty.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QPixmap pixmap = CardPicture(QStringLiteral("DOCKSEND"), QSize(size, size));
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

// Gives -1 for a missing or closed table, to keep "cannot tell" apart from an open table with 0
// rows. Callers compare with 0 or clamp the result, so -1 must not be used as a count.
int TableRows(TTVBridgeTable *table)
{
    if (!table || !table->Active())
        return -1;
    return table->RecordCount();
}

} // namespace

void ClearShellScreens()
{
    // The menu's actions stay in place, but their click handlers find no command afterwards and do
    // nothing. Their visibility follows at the next RefreshMenu.
    ForgetShellScreens();
    MenuCommands().clear();
    MenuShownWhen().clear();
}

void SetMainFormMessagesTimer(bool on)
{
    // Without a form the request is dropped, not remembered, so a caller that comes too early has
    // to ask again.
    if (fTavrel)
        fTavrel->Timer_Messages->SetEnabled(on);
}

void RefreshMainFormDock()
{
    if (fTavrel)
        fTavrel->AdvSmoothDock1->update();
}

bool MainFormExitPending()
{
    // No data module counts as pending, while a closed table gives -1 and does not. For example,
    // -1 rows to send and 2 in the queue give true; -1 and 0 give false.
    try {
        if (!DataModule1)
            return true;
        const int send = TableRows(DataModule1->Table_Send2Server);
        if (send > 0)
            return true;
        const int queue = TableRows(DataModule1->Table_Queue);
        return queue > 0;
    } catch (...) {
        // A queue that cannot be read counts as pending: the exit asks rather than loses work.
        LogSwallowed("uMain: MainFormExitPending");
        return true;
    }
}

// What the rest of the program may ask of this window (services/uMainWindow.h).
static TMainWindowCalls MainWindowCalls(TfTavrel *form)
{
    // The functions hold the bare form pointer, so they are usable only while the form lives; its
    // destructor calls ForgetMainWindow for that reason.
    TMainWindowCalls calls;
    calls.UserIsAdmin = [form] { return form->UserIsAdmin; };
    calls.DockClick = [form](int itemIndex) { form->AdvSmoothDock1ItemClick(itemIndex); };
    calls.DKMBadge = [form](int count) { form->UpdateDKMDockBadge(count); };
    calls.ComeBackWhole = [form] { form->ComeBackWhole(); };
    calls.DeleteAll = [form] { form->DeleteAllClick(nullptr); };
    calls.EnableWorkItems = [form] { form->EnableWorkItems(); };
    calls.Dock = [form]() -> const QWidget * { return form->AdvSmoothDock1; };
    calls.FocusDock = [form](bool firstItem) { return form->FocusDock(firstItem); };
    calls.MinimizeProgram = [] { MinimizeApplication(); };
    return calls;
}

// The tray icon, menu and timers are children of the form and go with it. The dock is created
// without a parent, as a window of its own, and so has to be deleted by the destructor.
TfTavrel::TfTavrel(QWidget *parent)
    : QWidget(parent)
    , AdvSmoothDock1(new TDesktopDock())
    , TrayIcon1(new QSystemTrayIcon(this))
    , PopupSettings(new QMenu(this))
    , Timer_Jump(new TProgramTimer(this))
    , Timer_Messages(new TProgramTimer(this))
{
    // Has to come before the tiles and the tray icon are loaded, since their embedded pictures
    // come from these resources.
    InitShellArt();
    setObjectName(QStringLiteral("TfTavrel"));
    setWindowTitle(QStringLiteral("Tavrel"));
    // Only the first form becomes the program's main window; a further one would leave the pointer
    // and the registered calls as they are.
    if (!fTavrel) {
        fTavrel = this;
        SetMainWindow(this, MainWindowCalls(this));
    }

    // 1. The activity session and its hooks start with the main form.
    try {
        // The session and the hooks have separate try blocks, so that a session that fails to
        // start does not keep the hooks from being installed, and neither stops the form.
        ActSessionStart();
    } catch (...) {
        LogSwallowed("uMain: TfTavrel::TfTavrel");
    }
    try {
        ActInstallHooks();
    } catch (...) {
        LogSwallowed("uMain: TfTavrel::TfTavrel");
    }
    // 2, 4, 6: the guards and watches other parts of the program own; a failure is ignored.
    for (const auto &[hook, what] : {std::pair{&MainFormHooks().InstallExitFaultGuard, "the exit fault guard"},
                                     std::pair{&MainFormHooks().StartPromptGuard, "the QuickBooks prompt guard"},
                                     std::pair{&MainFormHooks().StartYearWatch, "the Year view's watch"}}) {
        // The try is inside the loop so that one failing guard does not keep the next from
        // starting. The table holds pointers to the hooks, and a hook that is not set is logged by
        // CallHook instead of called.
        try {
            CallHook("main form", *hook, what);
        } catch (...) {
            qWarning("main form: %s failed: %s", what, qPrintable(CurrentErrorMessage()));
        }
    }

    BuildMenu();

    for (const TDockSpec &designed : kDesignedItems) {
        TDockItem item;
        item.Tag = QString::fromLatin1(designed.Tag);
        item.Caption = QString::fromUtf8(designed.Caption);
        item.Hint = QString::fromUtf8(designed.Hint);
        AdvSmoothDock1->Items().push_back(item);
        // The item is added before its picture is loaded, because LoadDockTile works on an item
        // already in the list; the last index is the one just pushed.
        LoadDockTile(int(AdvSmoothDock1->Items().size()) - 1, QString::fromLatin1(designed.File),
                     QString::fromLatin1(designed.Resource));
    }
    // The administrator's items and the portal start hidden.
    AdvSmoothDock1->Items()[DockDashboard].Visible = false;
    AdvSmoothDock1->Items()[DockSettings].Visible = false;
    // The index is used unchecked, so this relies on kDesignedItems holding a DKM entry: a
    // negative result would turn into a huge index here.
    AdvSmoothDock1->Items()[size_t(DKMDockItemIndex())].Visible = false;
    AdvSmoothDock1->Changed();
    connect(AdvSmoothDock1, &TDesktopDock::ItemClicked, this, [this](int index) {
        // While a dialog of the program is open the dock takes clicks (see ModalBegin), but only
        // its Close answers: the exit question opens above that dialog.
        if (QApplication::activeModalWidget() && (index < 0 || size_t(index) >= AdvSmoothDock1->Items().size()
                                                  || AdvSmoothDock1->Items()[size_t(index)].Tag != QLatin1String("EXIT")))
            return;
        AdvSmoothDock1ItemClick(index);
    });
    connect(AdvSmoothDock1, &TDesktopDock::MenuRequested, this, [this](const QPoint &at) {
        RefreshMenu();
        // Opens the menu 300 pixels above the requested point, since the dock lies beneath it: a
        // request at y 1040 puts the menu's top at y 740.
        PopupSettings->popup(QPoint(at.x(), at.y() - 300));
    });
    connect(AdvSmoothDock1, &TDesktopDock::EscapePressed, this, [this] { AskToClose(); });
    // The window the keyboard was in last, for Tab past the dock's ends to go back to.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus leaving the program arrives with a null widget, and the remembered window is then
        // kept. The dock and this form are excluded because Tab would lead back to where it came
        // from, modal windows and popups because they are passing.
        QWidget *window = now ? now->window() : nullptr;
        if (window && window != AdvSmoothDock1 && window != this && !window->isModal()
            && window->windowType() != Qt::Popup)
            FKeyboardBack = window;
    });
    connect(AdvSmoothDock1, &TDesktopDock::TabOut, this, [this](bool forward) {
        // The remembered window may have been hidden, disabled or minimized since. Then nothing
        // happens and the keyboard stays in the dock.
        QWidget *back = FKeyboardBack;
        if (!back || !back->isVisible() || !back->isEnabled() || (back->windowState() & Qt::WindowMinimized))
            return;
        back->raise();
        back->activateWindow();
        FocusTabEnd(back, forward);
    });

    TrayIcon1->setToolTip(QStringLiteral("Tavrel \u00B7 Part of the V.A.R.O. Vezid"));
    TrayIcon1->setIcon(TrayIconPicture());
    TrayIcon1->setContextMenu(PopupSettings);

    // Timer_Jump is switched on by a dock click and off by JumpTimerTick. Timer_Messages is
    // switched through SetMainFormMessagesTimer and gets its interval here but no handler.
    Timer_Jump->SetInterval(1000);
    Timer_Jump->OnTimer = [this] { JumpTimerTick(); };
    Timer_Messages->SetInterval(300000);

    // The dock never covers a dialog: modal windows are watched program-wide.
    qApp->installEventFilter(this);

    // The main form itself never shows.
    setWindowFlag(Qt::FramelessWindowHint);
    resize(0, 0);
    hide();
}

TfTavrel::~TfTavrel()
{
    // A destruction that did not come through FreeMainForm is reported first, while the dock and
    // the registrations are still in place.
    if (!gFreeingMainForm)
        MainFormDestroying(this);
    // The filter comes off before the dock is deleted, so that the hide and destroy events of that
    // deletion do not run through a form that is being taken apart. The application object may
    // already be gone, hence the test.
    if (qApp)
        qApp->removeEventFilter(this);
    delete AdvSmoothDock1;
    ForgetMainWindow(this);
    // A second form must not clear the pointer to the first.
    if (fTavrel == this)
        fTavrel = nullptr;
}

void TfTavrel::BuildMenu()
{
    PopupSettings->setObjectName(QStringLiteral("PopupSettings"));
    // Merges separators that end up side by side when RefreshMenu hides the items between them;
    // kMenu can therefore put one around nearly every group.
    PopupSettings->setSeparatorsCollapsible(true);
    for (const auto &[name, caption] : kMenu) {
        if (QLatin1String(caption) == QLatin1String("-")) {
            PopupSettings->addSeparator();
            continue;
        }
        QAction *action = PopupSettings->addAction(MenuText(caption));
        action->setObjectName(QString::fromLatin1(name));
        // The handler captures the name, not the command, so a command set or replaced later takes
        // effect without connecting the action again.
        const QString key = QString::fromLatin1(name);
        connect(action, &QAction::triggered, this, [key] {
            // This is a copy, so the command stays alive while it runs even if it replaces its own
            // table entry. An action without a command does nothing.
            const auto command = MenuCommands().value(key);
            if (!command)
                return;
            // A failing command goes to the program's exception handler; the program runs on.
            try {
                command();
            } catch (...) {
                DeliverApplicationException(std::current_exception());
            }
        });
    }
    // The results of these lookups are used without a null test, so the names given here must stay
    // in kMenu.
    MenuItem(QStringLiteral("MI_ManageUsers"))
        ->setToolTip(QStringLiteral("Add, change or remove Tavrel users and their workstation numbers. "
                                    "Administrators only."));
    MenuItem(QStringLiteral("MI_ReRunUpgrade"))
        ->setToolTip(QStringLiteral("Re-open the Tavrel 2.0 data upgrade window. If this firm is already "
                                    "upgraded, it will simply say so."));
    MenuItem(QStringLiteral("MI_AccountLinks"))
        ->setToolTip(QStringLiteral("See and change which QuickBooks account each statement name posts to."));
    MenuItem(QStringLiteral("MI_YearView"))
        ->setToolTip(QStringLiteral("Every bank and credit card account of a client, month by month."));
    MenuItem(QStringLiteral("PopupReleaseQB"))
        ->setToolTip(QStringLiteral("Tavrel keeps the connection with Quickbooks open to speed up the "
                                    "process.\r\nChoose this option to release the Company file on Quickbooks."));
    // Qt menus do not show their actions' tooltips unless told to; without this line the texts
    // above would not be seen.
    PopupSettings->setToolTipsVisible(true);

    MenuCommands().insert(QStringLiteral("A1"), [] {
        if (TfSplash *splash = CreateSplash())
            splash->ShowAbout();
    });
    MenuCommands().insert(QStringLiteral("C1"), [this] { AskToClose(); });
    // A command for the Activity window registered before the form was built is kept, whereas A1
    // and C1 above replace whatever was there.
    if (!MenuCommands().contains(QStringLiteral("C3")))
        MenuCommands().insert(QStringLiteral("C3"), [] { OpenShellScreen(TShellScreen::ActivityWindow); });
    // Registered screens and show conditions can change without the menu being told, so visibility
    // is worked out again at each opening.
    connect(PopupSettings, &QMenu::aboutToShow, this, [this] { RefreshMenu(); });
    RefreshMenu();
}

bool HasMenuCommand(const QString &name)
{
    // An unknown name and a name registered with an empty function both give false.
    return static_cast<bool>(MenuCommands().value(name));
}

void TfTavrel::RefreshMenu()
{
    // An item shows when it has a command, then passes the administrator rule, then its own
    // condition. MI_FirmDetails with a command, for example, stays hidden until ShowAdminItems has
    // run, and MI_Banks without one stays hidden for everybody.
    for (QAction *action : PopupSettings->actions()) {
        if (action->isSeparator())
            continue;
        const QString name = action->objectName();
        bool visible = static_cast<bool>(MenuCommands().value(name));
        // BuildMenu gives C3 a command in any case, so having one says nothing; whether the screen
        // is registered decides instead.
        if (name == QLatin1String("C3"))
            visible = HasShellScreen(TShellScreen::ActivityWindow);
        if (AdminOnlyItem(name))
            visible = visible && FAdminItems;
        // Asked last, so that a condition is not evaluated for an item that is hidden anyway.
        if (visible && MenuShownWhen().value(name))
            visible = MenuShownWhen().value(name)();
        action->setVisible(visible);
    }
}

// Returns null for a name the menu does not hold.
QAction *TfTavrel::MenuItem(const QString &name) const
{
    for (QAction *action : PopupSettings->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void TfTavrel::SetMenuCommand(const QString &name, std::function<void()> command)
{
    // Replaces an earlier command of the same name. The refresh makes an item that was hidden for
    // want of a command appear at once.
    MenuCommands().insert(name, std::move(command));
    RefreshMenu();
}

void SetTrayMenuCommand(const QString &name, std::function<void()> command)
{
    // Both ways fill the same table. Without a form there is no menu to refresh, and BuildMenu
    // takes the entry into account when it runs.
    if (fTavrel)
        fTavrel->SetMenuCommand(name, std::move(command));
    else
        MenuCommands().insert(name, std::move(command));
}

void SetTrayMenuShownWhen(const QString &name, std::function<bool()> shown)
{
    // As with the commands, a condition set early waits in the table for the form, and one set
    // later also refreshes the menu.
    if (fTavrel)
        fTavrel->SetMenuShownWhen(name, std::move(shown));
    else
        MenuShownWhen().insert(name, std::move(shown));
}

void TfTavrel::SetMenuShownWhen(const QString &name, std::function<bool()> shown)
{
    MenuShownWhen().insert(name, std::move(shown));
    RefreshMenu();
}

void TfTavrel::SetDockItemEnabled(int index, bool enabled)
{
    auto &items = AdvSmoothDock1->Items();
    if (index < 0 || size_t(index) >= items.size())
        return;
    // An unchanged state returns early and so causes no repaint.
    if (items[size_t(index)].Enabled == enabled)
        return;
    items[size_t(index)].Enabled = enabled;
    AdvSmoothDock1->update();
}

QAction *TfTavrel::EnsureWhatsNewMenuItem(std::function<void()> command)
{
    // The item is recognised by its caption. A second call returns the existing action and drops
    // the command it was given, so a new command has to go through SetMenuCommand.
    const QString caption = QStringLiteral("What's new in Tavrel");
    for (QAction *action : PopupSettings->actions())
        if (action->text() == caption)
            return action;
    const QList<QAction *> actions = PopupSettings->actions();
    const qsizetype about = actions.indexOf(MenuItem(QStringLiteral("A1")));
    // Inserting before the entry that follows About puts the item directly below it: with About at
    // 0, it goes before the separator at 1. A null here would make insertAction append at the end.
    QAction *before = about + 1 < actions.size() ? actions.at(about + 1) : nullptr;
    auto *item = new QAction(caption, PopupSettings);
    item->setObjectName(QStringLiteral("MI_WhatsNew"));
    PopupSettings->insertAction(before, item);
    MenuCommands().insert(item->objectName(), std::move(command));
    connect(item, &QAction::triggered, this, [] {
        const auto run = MenuCommands().value(QStringLiteral("MI_WhatsNew"));
        if (run)
            run();
    });
    RefreshMenu();
    return item;
}

QStringList TfTavrel::MenuCaptions() const
{
    // Lists what the open menu shows, so separators are thinned as the menu does it: About,
    // separator, a hidden item, separator, Close gives About, one separator, Close.
    QStringList captions;
    for (QAction *action : PopupSettings->actions()) {
        if (!action->isVisible())
            continue;
        const QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
        if (text == QLatin1String("-") && (captions.isEmpty() || captions.last() == QLatin1String("-")))
            continue;
        captions << text;
    }
    // The loop lets a separator in before it knows whether something visible follows, so one left
    // at the end is taken off here.
    if (!captions.isEmpty() && captions.last() == QLatin1String("-"))
        captions.removeLast();
    return captions;
}

int TfTavrel::DKMDockItemIndex() const
{
    // A negative result means the dock has no such item; callers other than the constructor test
    // for it.
    return AdvSmoothDock1->IndexOfTag(QStringLiteral("DKM"));
}

int TfTavrel::AcademyDockItemIndex() const
{
    return AdvSmoothDock1->IndexOfTag(QStringLiteral("ACADEMY"));
}

void TfTavrel::LoadDockTile(int index, const QString &file, const QString &resource, const QString &lastFile)
{
    auto &items = AdvSmoothDock1->Items();
    if (index < 0 || size_t(index) >= items.size())
        return;
    // LoadAppPicture falls back to the embedded picture when the file is missing or damaged.
    const QImage picture = LoadAppPicture(file, resource);
    // Reached when neither the file nor the embedded picture loads. The caller's last file is
    // tried next, and if that fails too the item keeps the picture it has.
    if (picture.isNull()) {
        const QImage last = lastFile.isEmpty() || !QFileInfo::exists(lastFile) ? QImage() : QImage(lastFile);
        if (last.isNull())
            return;
        items[size_t(index)].Picture = last;
        AdvSmoothDock1->update();
        return;
    }
    // Vector tiles are drawn large enough for the hovered size; a firm's own picture keeps its own.
    if (LocateAppFile(file).isEmpty() || picture.width() < 160) {
        // The embedded art is rendered anew at scale 2.0, with the loaded picture as the fallback.
        // When a file was located, the line below puts the loaded picture back, so a file 128
        // pixels wide ends up on the tile just as one of 256 does.
        const QImage crisp = CardPictureImage(resource, 2.0);
        items[size_t(index)].Picture = crisp.isNull() ? picture : crisp;
        if (!LocateAppFile(file).isEmpty())
            items[size_t(index)].Picture = picture;
    } else {
        items[size_t(index)].Picture = picture;
    }
    AdvSmoothDock1->update();
}

void TfTavrel::EnsureAcademyDockItem()
{
    // Makes repeated calls harmless: the item is added once and found by its tag afterwards.
    if (AcademyDockItemIndex() >= 0)
        return;
    TDockItem item;
    item.Tag = QStringLiteral("ACADEMY");
    item.Caption = QStringLiteral("Tavrel Academy");
    item.Hint = kAcademyHint;
    const int index = AdvSmoothDock1->AddItem(item);
    LoadDockTile(index, QStringLiteral("DockAcademy.png"), QStringLiteral("DOCKACADEMY"));
    // Sets the badge at once, so that the new item does not wait for the next update to show it.
    UpdateAcademyDockBadge();
}

void TfTavrel::EnsureExitDockItem()
{
    // The Academy item is ensured first so that it is added ahead of the close item.
    EnsureAcademyDockItem();
    if (AdvSmoothDock1->IndexOfTag(QStringLiteral("EXIT")) >= 0)
        return;
    TDockItem item;
    item.Tag = QStringLiteral("EXIT");
    item.Caption = QStringLiteral("Close Tavrel");
    item.Hint = QStringLiteral("Close Tavrel");
    const int index = AdvSmoothDock1->AddItem(item);
    LoadDockTile(index, QStringLiteral("DockExit.png"), QStringLiteral("DOCKEXIT"));
}

void TfTavrel::SetDockTiles()
{
    // Reloads the pictures and fills the processing and status hints that kDesignedItems leaves
    // empty. The dashboard tile is left to ShowAdminItems and the portal's to SyncDKMDockItem.
    auto &items = AdvSmoothDock1->Items();
    items[DockProcessing].Caption = QStringLiteral("Processing Center");
    items[DockProcessing].Hint = kProcessingHint;
    LoadDockTile(DockProcessing, QStringLiteral("Processing.png"), QStringLiteral("DOCKPROCESSING"));
    LoadDockTile(DockSendFiles, QStringLiteral("DockSend.png"), QStringLiteral("DOCKSEND"));
    LoadDockTile(DockClients, QStringLiteral("DockClients.png"), QStringLiteral("DOCKCLIENTS"));
    LoadDockTile(DockSettings, QStringLiteral("DockSettings.png"), QStringLiteral("DOCKSETTINGS"));
    items[DockStatus].Caption = QStringLiteral("System Status");
    items[DockStatus].Hint = kStatusHint;
    LoadDockTile(DockStatus, QStringLiteral("DockStatus.png"), QStringLiteral("DOCKSTATUS"));
    AdvSmoothDock1->Changed();
}

bool TfTavrel::DockItemHasScreen(int index) const
{
    // The index is not checked here, so callers must pass one that exists. Tags are tested before
    // the index because tagged items are known by their tag, not their position.
    const TDockItem &item = AdvSmoothDock1->Items()[size_t(index)];
    if (item.Tag == QLatin1String("EXIT"))
        return true;
    if (item.Tag == QLatin1String("ACADEMY"))
        return HasShellScreen(TShellScreen::Academy);
    if (item.Tag == QLatin1String("DKM"))
        return HasShellScreen(TShellScreen::DKMSync);
    switch (index) {
    case DockSendFiles:
        return HasShellScreen(TShellScreen::SendFiles);
    case DockProcessing:
        return HasShellScreen(TShellScreen::ProcessingCenter);
    case DockClients:
        return HasShellScreen(TShellScreen::Clients);
    case DockDashboard:
        return HasShellScreen(TShellScreen::FirmDashboard);
    case DockSettings:
        return HasShellScreen(TShellScreen::AccountSettings);
    case DockStatus:
        // The status item opens a web page through a question card and needs no registered screen.
        return true;
    default:
        return true;
    }
}

void TfTavrel::ShowAdminItems()
{
    // Set before the refresh at the end, which reads it for the administrators' menu items.
    // ShowDock reads it as well, so it treats these dock items correctly whichever of the two runs
    // first.
    FAdminItems = true;
    auto &items = AdvSmoothDock1->Items();
    items[DockDashboard].Caption = QStringLiteral("Dashboard");
    items[DockDashboard].Hint = kDashboardHint;
    LoadDockTile(DockDashboard, QStringLiteral("Insights.png"), QStringLiteral("DOCKINSIGHTS"));
    // Administrator or not, an item whose screen is not registered stays hidden, so a click cannot
    // lead nowhere.
    items[DockDashboard].Visible = DockItemHasScreen(DockDashboard);
    items[DockSettings].Visible = DockItemHasScreen(DockSettings);
    AdvSmoothDock1->Changed();
    RefreshMenu();
}

void TfTavrel::DisableWorkItems()
{
    SetWorkItemsEnabled(false);
}

void TfTavrel::EnableWorkItems()
{
    SetWorkItemsEnabled(true);
}

void TfTavrel::SetWorkItemsEnabled(bool enabled)
{
    auto &items = AdvSmoothDock1->Items();
    // Covers the fixed items, from sending files to system status; the portal is added by tag
    // below. Academy and Close Tavrel are left out, so the user can still leave while work is
    // disabled.
    for (int i = DockSendFiles; i <= DockStatus; ++i)
        items[size_t(i)].Enabled = enabled;
    if (const int dkm = DKMDockItemIndex(); dkm >= 0)
        items[size_t(dkm)].Enabled = enabled;
    AdvSmoothDock1->update();
}

void TfTavrel::ShowDock()
{
    auto &items = AdvSmoothDock1->Items();
    for (size_t i = 0; i < items.size(); ++i) {
        const bool adminOnly = i == DockDashboard || i == DockSettings;
        const bool dkm = items[i].Tag == QLatin1String("DKM");
        // The skipped items keep the visibility they have. For a user who is not an administrator
        // the dashboard stays hidden even when its screen is registered, while Clients shows as
        // soon as its own is.
        if ((adminOnly && !FAdminItems) || dkm)
            continue;   // these follow the sign-in and the portal switch
        items[i].Visible = DockItemHasScreen(int(i));
    }
    AdvSmoothDock1->Changed();
    AdvSmoothDock1->show();
    AdvSmoothDock1->raise();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon1->show();
}

void TfTavrel::SyncDKMDockItem()
{
    const int index = DKMDockItemIndex();
    if (index < 0)
        return;
    // A hook that is not set counts as an inactive portal.
    const bool active = MainFormHooks().DKMActive && MainFormHooks().DKMActive();
    const bool show = active && DockItemHasScreen(index);
    // The picture is loaded again on each call that shows the item, so a changed logo is picked up
    // even when the visibility stays the same.
    if (show)
        LoadDockTile(index, QStringLiteral("DockDKM.png"), QStringLiteral("DOCKDKM"),
                     MainFormHooks().DKMLogoFile ? MainFormHooks().DKMLogoFile() : QString());
    TDockItem &item = AdvSmoothDock1->Items()[size_t(index)];
    // Changed is called only when visibility really switches; otherwise the repaint from
    // LoadDockTile is enough.
    if (item.Visible != show) {
        item.Visible = show;
        AdvSmoothDock1->Changed();
    }
}

void TfTavrel::UpdateDKMDockBadge(int count)
{
    const int index = DKMDockItemIndex();
    if (index < 0)
        return;
    TDockItem &item = AdvSmoothDock1->Items()[size_t(index)];
    const QString time = TClock::Now().toString(QStringLiteral("h:mm AP"));
    // With a count of 3 the badge reads "3" and the hint names 3 new statements; with 0 the
    // caption is still set but the badge is hidden and the hint says up to date.
    item.BadgeCaption = QString::number(count);
    item.BadgeVisible = count > 0;
    item.BadgeColour = kBadgeRed;
    if (count <= 0)
        item.Hint = QStringLiteral("Dokimo \u00B7 up to date (checked %1)").arg(time);
    else
        item.Hint = QStringLiteral("Dokimo \u00B7 %1 new statement(s) ready to import (checked %2)").arg(count).arg(time);
    AdvSmoothDock1->update();
}

void TfTavrel::UpdateAcademyDockBadge()
{
    const int index = AcademyDockItemIndex();
    if (index < 0)
        return;
    const TMainFormHooks &hooks = MainFormHooks();
    TDockItem &item = AdvSmoothDock1->Items()[size_t(index)];
    const QColor green(20, 140, 80);
    // A missing hook counts as "not opened yet", so the item then shows "New". That state comes
    // before the lesson counts, which matter only after the first opening.
    const bool opened = hooks.AcademyFirstClickDone && hooks.AcademyFirstClickDone();
    const int open = hooks.AcademyAssignedOpen ? hooks.AcademyAssignedOpen() : 0;
    const int overdue = hooks.AcademyOverdue ? hooks.AcademyOverdue() : 0;
    if (!opened) {
        item.BadgeColour = green;
        item.BadgeCaption = QStringLiteral("New");
        item.BadgeVisible = true;
        item.Hint = QStringLiteral("New: short video lessons for you and your team");
    } else if (open <= 0) {
        item.BadgeVisible = false;
        item.Hint = kAcademyHint;
    } else {
        // The number is that of open lessons, and the colour tells whether some are late: 3 open
        // with 1 overdue gives a red "3" and a hint ending in ", 1 past the due date". With 0 open
        // the badge is hidden whatever the overdue count.
        item.BadgeColour = overdue <= 0 ? green : kBadgeRed;
        item.BadgeCaption = QString::number(open);
        item.BadgeVisible = true;
        item.Hint = open == 1 ? QStringLiteral("1 assigned lesson waiting for you")
                              : QStringLiteral("%1 assigned lessons waiting for you").arg(open);
        if (overdue > 0)
            item.Hint += QStringLiteral(", %1 past the due date").arg(overdue);
    }
    AdvSmoothDock1->update();
}

void TfTavrel::AdvSmoothDock1ItemClick(int itemIndex)
{
    auto &items = AdvSmoothDock1->Items();
    // The dock and MainWindowDockClick hand over the index of one of the dock's own items.
    TAVREL_CHECK(itemIndex >= 0 && size_t(itemIndex) < items.size(), return);
    const QString caption = items[size_t(itemIndex)].Caption;
    ActLog(QStringLiteral("CLICK"), QStringLiteral("dock"), caption,
           ActDetails("control", "dock", "item", itemIndex, "caption", caption, "form", "Dock"),
           QStringLiteral("ok"), -1);
    Timer_Jump->SetEnabled(true);
    // Restarts the count, so a click during an earlier jump gives the new item its own time. The
    // jump is set going before the switch, because the cards opened there may wait for an answer.
    FJumpCount = 0;
    items[size_t(itemIndex)].Jumping = true;

    const TMainFormHooks &hooks = MainFormHooks();
    switch (itemIndex) {
    case DockSendFiles: {
        // The hook's count is preferred, and the table is read only without it. A closed table's
        // -1 is raised to 0, so an unreadable count of that kind does not keep the user from
        // sending files.
        int rows = 0;
        if (hooks.QueueRowCount)
            rows = hooks.QueueRowCount();
        else if (DataModule1)
            rows = std::max(0, TableRows(DataModule1->Table_Queue));
        if (rows <= 0) {
            OpenShellScreen(TShellScreen::SendFiles);
            break;
        }
        // Waiting statements come first: instead of Send Files the user gets the Processing
        // Center, with a card that says why.
        OpenShellScreen(TShellScreen::ProcessingCenter);
        const QString body = QStringLiteral(
            "\r\n\r\nClick \"Send to Cloud (Continue)\" in the Processing Center to pick up where you left off.");
        if (rows == 1)
            InformCard(QStringLiteral("Finish the pending statement first"),
                       QStringLiteral("A statement is already waiting in the Processing Center"),
                       QStringLiteral("Send it, or delete it, before adding new ones.") + body,
                       QStringLiteral("Take me there"), QStringLiteral("TVPAUSE"));
        else
            InformCard(QStringLiteral("Finish the pending statements first"),
                       QStringLiteral("%1 statements are already waiting in the Processing Center").arg(rows),
                       QStringLiteral("Send them, or delete them, before adding new ones.") + body,
                       QStringLiteral("Take me there"), QStringLiteral("TVPAUSE"));
        if (hooks.SendButtonFlash)
            hooks.SendButtonFlash();
        break;
    }
    case DockProcessing:
        OpenShellScreen(TShellScreen::ProcessingCenter);
        break;
    case DockClients:
        // The hub stands in for the Processing Center while it is open; closing it brings the
        // Processing Center back when it was on the screen.
        FCenterLeftForClients = FCenterLeftForClients
                                || (hooks.ProcessingCenterVisible && hooks.ProcessingCenterVisible());
        // Must follow the test above, which would otherwise find the Processing Center already
        // closed. The flag keeps an earlier true, so a second click on Clients does not forget
        // that the Processing Center has to come back.
        if (hooks.CloseProcessingCenter)
            hooks.CloseProcessingCenter();
        if (hooks.CloseActivityWindow)
            hooks.CloseActivityWindow();
        OpenShellScreen(TShellScreen::Clients);
        break;
    case DockDashboard:
        OpenShellScreen(TShellScreen::FirmDashboard);
        break;
    case DockSettings:
        OpenShellScreen(TShellScreen::AccountSettings);
        break;
    case DockStatus:
        if (AskCard(QStringLiteral("System status"), QStringLiteral("Live health of every Tavrel service"),
                    QStringLiteral("Tavrel's cloud services are monitored around the clock by an independent "
                                   "uptime service.\r\n\r\nThe status page shows you, in real time, whether "
                                   "everything is up and running, and lists any incident the moment one is "
                                   "detected.\r\n\r\nOpen the live status page in your browser?"),
                    QStringLiteral("Open status page"), QStringLiteral("Not now")))
            OpenStatusPage();
        break;
    default:
        break;
    }

    // Tagged items fall to the switch's default and are handled here by tag, so their place in the
    // dock does not matter.
    const QString tag = items[size_t(itemIndex)].Tag;
    if (tag == QLatin1String("DKM")) {
        // Asked again at the click, because the tile stays visible after the portal is switched
        // off until SyncDKMDockItem runs.
        if (hooks.DKMActive && hooks.DKMActive())
            OpenShellScreen(TShellScreen::DKMSync);
    } else if (tag == QLatin1String("EXIT")) {
        AskToClose();
    } else if (tag == QLatin1String("ACADEMY")) {
        OpenShellScreen(TShellScreen::Academy);
    }
}

void TfTavrel::JumpTimerTick()
{
    // The first tick after a click finds 0 and just counts; the second finds 1, stops the timer
    // and ends the jump. Stopping at the first could cut the jump short when the timer was already
    // running.
    if (FJumpCount > 0) {
        Timer_Jump->SetEnabled(false);
        AdvSmoothDock1->StopJumping();
    }
    ++FJumpCount;
}

void TfTavrel::ActivateFromSecondCopy()
{
    const TMainFormHooks &hooks = MainFormHooks();
    // Starting the program again brings forward what is already there: the Processing Center if it
    // exists, otherwise a visible splash.
    if (hooks.ProcessingCenterExists && hooks.ProcessingCenterExists()) {
        OpenShellScreen(TShellScreen::ProcessingCenter);
    } else if (fSplash && fSplash->isVisible()) {
        fSplash->raise();
        fSplash->activateWindow();
    }
    // Before FormShow the dock has not been presented yet, so it is left hidden.
    if (FShown) {
        AdvSmoothDock1->show();
        AdvSmoothDock1->raise();
    }
}

void TfTavrel::ComeBackWhole()
{
    // Windows brought back during an exit or a restart would reappear just as the program goes
    // away.
    if (QCoreApplication::closingDown() || ApplicationTerminating() || MainFormRestartPending())
        return;
    if (!isMinimized())
        return;
    // The main form itself never shows: only its minimized state is taken back, with the windows
    // that went down with it.
    if (isVisible())
        showNormal();
    else
        setWindowState(windowState() & ~Qt::WindowMinimized);
    RestoreMinimizedWindows();
}

void TfTavrel::ClientsClosed()
{
    // Reads and clears the flag in one step, so the Processing Center is brought back at most once
    // for each time it was left, even when one of the returns below is taken.
    if (!std::exchange(FCenterLeftForClients, false))
        return;
    if (QCoreApplication::closingDown() || ApplicationTerminating() || MainFormRestartPending())
        return;
    const TMainFormHooks &hooks = MainFormHooks();
    if (hooks.ProcessingCenterVisible && hooks.ProcessingCenterVisible())
        return;   // the user brought it back already
    OpenShellScreen(TShellScreen::ProcessingCenter);
}

void TfTavrel::FormShow()
{
    if (FShown)
        return;
    // Set before the hook runs, so a call that comes in from within it returns at once. A hook
    // that is set replaces ShowDock here and has to show the dock itself.
    FShown = true;
    if (MainFormHooks().FormShow)
        MainFormHooks().FormShow();
    else
        ShowDock();
}

void TfTavrel::AskToClose()
{
    if (!ConfirmExit())
        return;
    // Has to be set before close, since closeEvent reads it to tell the user's confirmed exit from
    // other closings. Qt sends the close event to a hidden widget too, so this works although the
    // form is not shown.
    FUserExit = true;
    close();
}

bool TfTavrel::FocusDock(bool firstItem)
{
    // False tells the caller that the keyboard was not taken, which is the case while the dock is
    // hidden.
    if (!AdvSmoothDock1->isVisible())
        return false;
    AdvSmoothDock1->TakeKeyboard(firstItem);
    return true;
}

void TfTavrel::closeEvent(QCloseEvent *event)
{
    if (MainFormHooks().FormClose)
        MainFormHooks().FormClose();
    AdvSmoothDock1->hide();
    TrayIcon1->hide();
    event->accept();
    // Closing the main form ends the program. The user's exit asked while a card, the review or
    // another dialog waits for an answer ends it there: what waits below that dialog (a send that
    // would try again, a review that would post) never goes on.
    if (FUserExit && QApplication::activeModalWidget())
        EndProgramNow();
    TerminateApplication();
}

void TfTavrel::PopupReleaseQBClick(QObject *sender)
{
    // Passes true only when the call comes from the menu item itself; a null sender or another one
    // gives false.
    ReleaseQuickBooks(sender && sender == MenuItem(QStringLiteral("PopupReleaseQB")));
}

void TfTavrel::DeleteAllClick(QObject *)
{
    DeleteAllPending();
}

void TfTavrel::ModalBegin(QWidget *window)
{
    // A window can be shown again without having been recorded as closed. The set lets it count
    // once, so the depth matches the number of open modal windows.
    if (!FModalWindows.insert(window).second)
        return;
    // Only the first modal window takes the dock off the top. With two dialogs the depth goes 1,
    // 2, 1, 0, and the dock is topmost again at the 0.
    if (FDockModalDepth++ == 0)
        AdvSmoothDock1->SetTopmost(false);
    KeepDockAnswering(window);
}

void TfTavrel::ModalEnd(QWidget *window)
{
    // Called for ordinary widgets as well, and twice for a dialog that is hidden and then
    // destroyed. Only the first call for a recorded window gets past this line, which keeps the
    // depth from being lowered twice.
    if (FModalWindows.erase(window) == 0)
        return;
    if (FDockModalDepth > 0 && --FDockModalDepth == 0)
        AdvSmoothDock1->SetTopmost(true);
    QWidget *front = QApplication::activeModalWidget();
    // Qt may still name the closing window as the active modal one at this point. Tying the dock
    // to it would be wrong, so that case counts as no modal window; otherwise the dock moves to
    // the dialog underneath.
    KeepDockAnswering(front == window ? nullptr : front);
}

// A modal window blocks every window of the program but those that belong to it: the dock is made
// the front modal window's dependant, so that its Close (and Esc) still answer during a review or
// a question. Without a modal window it stands on its own again.
void TfTavrel::KeepDockAnswering(QWidget *modal)
{
    // There is no native window until the dock has been created on screen, and until then there is
    // nothing to attach.
    QWindow *dock = AdvSmoothDock1->windowHandle();
    if (!dock)
        return;
    // The dock must not become its own parent, and a modal window without a native handle leaves
    // it standing alone.
    QWindow *parent = modal && modal->window() != AdvSmoothDock1 ? modal->window()->windowHandle() : nullptr;
    if (dock->transientParent() != parent)
        dock->setTransientParent(parent);
}

bool TfTavrel::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed on the application and sees the events of all its objects on the
    // main thread, so the cheap type tests come before anything else.
    const QEvent::Type type = event->type();
    const bool shownOrStateChanged = type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange;
    if (shownOrStateChanged && (watched == this || watched == AdvSmoothDock1))
        DockHealFollow();
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Destroy) {
        // The native window objects behind widgets get show and hide events too; counting widgets
        // alone keeps a dialog from being handled under two pointers.
        if (watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (event->type() == QEvent::Show && widget->isWindow() && widget->isModal())
                ModalBegin(widget);
            else if (event->type() != QEvent::Show)
                ModalEnd(widget);
        }
    }
    // Nothing is swallowed here: the filter watches, and the events go on to their receivers.
    return QWidget::eventFilter(watched, event);
}

TfTavrel *CreateMainForm()
{
    // The constructor stores the new form in fTavrel, which is why the result of new is not kept.
    // Further calls return the same form.
    if (!fTavrel)
        new TfTavrel();
    return fTavrel;
}

void FreeMainForm()
{
    // Tells the destructor that this deletion is meant. The flag goes back to false afterwards, so
    // that a form created later is guarded again; with no form the delete does nothing.
    gFreeingMainForm = true;
    delete fTavrel;
    gFreeingMainForm = false;
    fTavrel = nullptr;
}

void TfTavrel::AppException(std::exception_ptr error)
{
    HandleAppException(error);
}
