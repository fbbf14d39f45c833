/*
 * Keeps one page window in step with the statement that is open in the review. ShowStatementPage
 * finds the file, has the browser module make the window when there is none, loads it with ShowFor
 * and then binds the watcher to the lines table. From there row moves travel through TObserver and
 * a quiet-time timer to FollowNow, while a second timer runs Tick, which moves or hides the
 * window. ShowFor must come before FollowNow, since a hidden page is not followed. Window and
 * watcher sit in QPointer slots that turn null when Qt deletes the object.
 */
#include "uSPWatch.h"

#include "uSPFiles.h"
#include "uSPTexts.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "intake/uIntakeHooks.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "ui/browser/uBrowserModule.h"
#include "ui/uCardVariants.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

namespace {

QPointer<TStatementPageView> &PageSlot()
{
    static QPointer<TStatementPageView> page;
    return page;
}

QPointer<TSPWatch> &WatchSlot()
{
    static QPointer<TSPWatch> watch;
    return watch;
}

std::function<QString(const QString &)> &LookupSlot()
{
    static std::function<QString(const QString &)> lookup;
    return lookup;
}

bool PageVisible() { return PageSlot() && PageSlot()->isVisible(); }

} // namespace

class TSPWatch::TObserver final : public IDataSetObserver
{
public:
    explicit TObserver(TSPWatch *watch) : FWatch(watch) {}
    void DataEvent(TMemTable &table, TDataEvent event, int) override
    {
        // The table is going away, so the pointer is just dropped; a later Bind(false) then finds
        // no table and does not call RemoveObserver on a dead one.
        if (event == TDataEvent::Destroying) {
            if (FWatch->FBoundTable == &table) {
                FWatch->FBoundTable = nullptr;
                FWatch->FBound = false;
            }
            return;
        }
        // A move to another line; a change of the rows counts only when the cursor's line changed with it.
        const int row = table.DisplayRow();
        // With FLastRow 4, a DataSetChange that leaves the cursor on row 4 is ignored, while one
        // that lands on row 5 restarts the quiet time.
        if (event == TDataEvent::DataSetScroll || (event == TDataEvent::DataSetChange && row != FLastRow))
            FWatch->LineMoved();
        FLastRow = row;
    }

private:
    TSPWatch *FWatch;
    int FLastRow = -1;
};

TStatementPageView::~TStatementPageView() = default;

TStatementPageWeb &StatementPageWeb()
{
    static TStatementPageWeb web;
    return web;
}

TStatementPageHooks &StatementPageHooks()
{
    static TStatementPageHooks hooks;
    return hooks;
}

TSPWatch::TSPWatch(TStatementPageHost *host, QMenu *menu, QObject *owner)
    : QObject(owner), FHost(host), FMenu(menu), FObserver(std::make_unique<TObserver>(this))
{
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(250);
    FTimer->OnTimer = [this] { Tick(); };
    FDebounce = new TProgramTimer(this);
    FDebounce->SetInterval(kQuietMs);
    FDebounce->SetSingleShot(true);
    FDebounce->OnTimer = [this] { FollowNow(); };
    if (menu) {
        FItemPage = new QAction(QStringLiteral("Show on the statement"), this);
        FItemPage->setObjectName(QStringLiteral("SPItemPage"));
        FItemPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        FItemPage->setShortcutContext(Qt::WindowShortcut);
        FItemPage->setCheckable(true);
        connect(FItemPage, &QAction::triggered, this, [] { ShowStatementPage(); });
        FItemInvest = new QAction(QStringLiteral("Suggest accounts for the investment lines..."), this);
        FItemInvest->setObjectName(QStringLiteral("SPItemInvest"));
        FItemInvest->setVisible(false);
        connect(FItemInvest, &QAction::triggered, this, [this] {
            if (!StatementPageHooks().OpenInvestSuggest) {
                qInfo("statement page: the investment suggestions are not part of this build");
                return;
            }
            StatementPageHooks().OpenInvestSuggest(FHost ? FHost->ReviewWindow() : nullptr);
        });
        // The new items go in front of the action named N8; without one, before stays null and
        // insertActions appends them at the end.
        QAction *before = nullptr;
        for (QAction *action : menu->actions())
            if (action->objectName() == QLatin1String("N8"))
                before = action;
        menu->insertActions(before, {FItemPage, FItemInvest});
        // The shortcut works in the whole review window, not only while the menu is open.
        if (FHost && FHost->ReviewWindow())
            FHost->ReviewWindow()->addAction(FItemPage);
        connect(menu, &QMenu::aboutToShow, this, &TSPWatch::MenuAboutToShow);
    }
    FTimer->Start();
}

// Takes the observer off the table before FObserver is destroyed; otherwise the table would keep a
// dangling pointer.
TSPWatch::~TSPWatch() { Bind(false); }

void TSPWatch::MenuAboutToShow()
{
    const bool investment = StatementPageHooks().IsInvestmentStatement && StatementPageHooks().IsInvestmentStatement();
    FItemInvest->setVisible(investment);
    // Qt flips a checkable item's tick on each click, so it is set again from the window's real
    // state before the menu shows.
    FItemPage->setChecked(PageVisible());
}

void TSPWatch::Bind(bool on)
{
    // Lets go of the old table first, so a second Bind(true) neither registers twice nor keeps a
    // table the host has since replaced; stopping FDebounce drops a follow still waiting for the
    // old one.
    if (FBoundTable) {
        FBoundTable->RemoveObserver(FObserver.get());
        FBoundTable = nullptr;
    }
    FBound = false;
    FDebounce->Stop();
    if (!on || !FHost)
        return;
    FBoundTable = FHost->LinesTable();
    if (!FBoundTable)
        return;
    FBoundTable->AddObserver(FObserver.get());
    FBound = true;
}

// Moves at 0, 100 and 150 ms give one FollowNow at 350 ms, so running down the list does not send
// every row to the page.
void TSPWatch::LineMoved()
{
    if (!FBound)
        return;
    FDebounce->Stop();   // each move starts the quiet time again
    FDebounce->Start();
}

void TSPWatch::FollowNow()
{
    TMemTable *lines = FBoundTable;
    // A line refused here is not kept for later; the next counted move or direct call sends
    // whatever line is current then.
    if (!PageVisible() || !lines || !lines->Active() || lines->IsEmpty() || lines->ControlsDisabled())
        return;
    if (lines->State() != TDataSetState::dsBrowse)
        return;
    try {
        PageSlot()->Follow(lines->FieldByName(QStringLiteral("Date")).AsString(),
                           lines->FieldByName(QStringLiteral("Description")).AsString(),
                           lines->FieldByName(QStringLiteral("Total")).AsCurrency());
    } catch (const std::exception &e) {
        qWarning("statement page: the line was not followed: %s", e.what());
    }
}

// A review on screen is tracked, and one that is gone or hidden takes the page with it. One that
// is minimised or nearly off the desktop matches neither branch, so the page is left as it is.
void TSPWatch::Tick()
{
    QWidget *review = FHost ? FHost->ReviewWindow() : nullptr;
    if (review && ReviewOnScreen(review)) {
        const QString uid = FHost->CurrentTaskUid();
        if (uid != FUID) {
            FUID = uid;
            if (PageVisible()) {
                PageSlot()->HideNow();   // another statement was opened
                Bind(false);
            }
        }
        if (PageVisible())
            PageSlot()->PlaceBeside(false);
        return;
    }
    if (!review || !review->isVisible()) {
        if (PageSlot())
            PageSlot()->HideNow();
        Bind(false);
        FUID.clear();
    }
}

bool ReviewOnScreen(QWidget *review)
{
    if (!review)
        return false;
    QWidget *window = review->window();
    if (!window->isVisible() || !window->testAttribute(Qt::WA_WState_Created) || window->isMinimized())
        return false;
    const QRect frame = window->frameGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect on = frame.intersected(screen->geometry());
        // Measured on each screen by itself, not summed. On one 1920 x 1080 screen a frame
        // starting at x = 1800 shows 120 pixels and fails; at x = 1790 it shows 130 and passes if
        // its height does too.
        if (on.width() > 120 && on.height() > 120)
            return true;
    }
    return QGuiApplication::screens().isEmpty();
}

TSPWatch *AttachStatementPage(TStatementPageHost *host, QMenu *menu)
{
    // The first call wins; later ones get the same watcher and their arguments are ignored. The
    // review window owns it, so once that is deleted the slot reads null and the next call makes a
    // new watcher.
    if (!WatchSlot()) {
        QObject *owner = host && host->ReviewWindow() ? static_cast<QObject *>(host->ReviewWindow()) : nullptr;
        WatchSlot() = new TSPWatch(host, menu, owner);
    }
    return WatchSlot();
}

void DetachStatementPage()
{
    if (PageSlot())
        PageSlot()->HideNow();
    if (WatchSlot()) {
        WatchSlot()->Bind(false);
        WatchSlot()->SetUid({});
    }
}

QString SentFromFor(const QString &uid)
{
    if (LookupSlot())
        return LookupSlot()(uid);
    if (!DataModule1 || uid.isEmpty())
        return {};
    try {
        TMemTable *all = DataModule1->Table_Send2Server_NoFilter;
        if (!all->Active())
            all->Open();
        // Try, refresh, try again: a row added since the table was read can be found on the second
        // pass, and an unknown uid costs one refresh.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (all->Locate(QStringLiteral("UNIQUE_ID"), uid))
                return all->FieldByName(QStringLiteral("PDF_FILE")).AsString().trimmed();
            if (attempt == 0)
                all->Refresh();
        }
    } catch (const std::exception &e) {
        qWarning("statement page: the sent file of %s is not known: %s", qPrintable(uid), e.what());
    }
    return {};
}

void SetSentFromLookupForTests(std::function<QString(const QString &)> lookup) { LookupSlot() = std::move(lookup); }

QString StatementFileFor(const QString &uid, QString &sentFrom)
{
    // Filled even when the remembered file wins, because the note and the file picker use it too.
    sentFrom = SentFromFor(uid);
    const QString remembered = SPRememberedFile(uid);
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile())
        return remembered;
    if (!sentFrom.isEmpty() && QFileInfo(sentFrom).isFile())
        return sentFrom;
    return {};
}

void ShowStatementPage()
{
    TSPWatch *watch = WatchSlot();
    TStatementPageHost *host = watch ? watch->Host() : nullptr;
    QWidget *review = host ? host->ReviewWindow() : nullptr;
    if (!review || !ReviewOnScreen(review))
        return;
    const QString uid = host->CurrentTaskUid().trimmed();
    QString sentFrom;
    const QString file = StatementFileFor(uid, sentFrom);
    if (!PageSlot() && !(BrowserPagesReady() && StatementPageWeb().MakePage)) {
        // Without the browser windows nothing shows the page here: the page's own note says so, and
        // its Open the file hands the statement to its own program.
        const TSPNote note = SPNoteFor(TSPState::spsNoBrowser, uid, sentFrom);
        if (file.isEmpty())
            InformCard(note.Title, QString(), note.Text, QStringLiteral("OK"), {}, {}, {}, review);
        else if (AskCardOwned(note.Title, QString(), note.Text, QStringLiteral("Open the file"), QStringLiteral("Close"),
                              {}, {}, review, {}))
            OpenInOwnProgram(file);
        return;
    }
    if (!PageSlot()) {
        PageSlot() = StatementPageWeb().MakePage(review);
        // Asks the slot instead of capturing watch, since the page may outlive the watcher.
        PageSlot()->OnFileFound = [] {
            if (WatchSlot())
                WatchSlot()->FollowNow();
        };
    } else if (PageSlot()->Review() != review) {
        PageSlot()->SetReview(review);
    }
    const QString title = SPTitleOf(host->ClientText(), host->AccountText());
    PageSlot()->ShowFor(uid, file, sentFrom, title);
    // The uid must be set before the next Tick, which would otherwise take the opened statement
    // for a change and hide the page again.
    watch->SetUid(uid);
    watch->Bind(true);
    watch->FollowNow();
    ActLog(QStringLiteral("STATEMENT"), QStringLiteral("statement_page_open"), title,
           ActDetails("file", !file.isEmpty(), "sent_here", !sentFrom.isEmpty()),
           file.isEmpty() ? QStringLiteral("no_file") : QStringLiteral("ok"), -1);
}

TStatementPageView *StatementPageWindow() { return PageSlot(); }

void ResetStatementPageForTests()
{
    delete WatchSlot().data();
    WatchSlot() = nullptr;
    delete PageSlot().data();
    PageSlot() = nullptr;
    LookupSlot() = {};
}
