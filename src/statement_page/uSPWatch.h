#pragma once
// TSPWatch: ties the statement page to the review. It adds "Show on the statement" (Ctrl+P) and the
// investment item at the end of the review grid's menu, follows the grid's current line into the page
// (200 ms after the last move), keeps the page beside the review (every 250 ms) and hides it when
// another statement is opened or the review goes.
//
// The review window and the grid are reached only through TStatementPageHost, which the review
// window's side implements; the investment suggestions through StatementPageHooks(). GUI thread.

#include "platform/uCurrency.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class TMemTable;
class TProgramTimer;
struct TWNEntry;

// What the page needs of the review window and its grid.
class TStatementPageHost
{
public:
    virtual ~TStatementPageHost() = default;
    // The review window (its top-level widget).
    virtual QWidget *ReviewWindow() = 0;
    // The trimmed UNIQUE_ID of the task under review; "" when none.
    virtual QString CurrentTaskUid() = 0;
    // The header's client and account texts.
    virtual QString ClientText() = 0;
    virtual QString AccountText() = 0;
    // The statement's lines table (its current row is the grid's current line).
    virtual TMemTable *LinesTable() = 0;
};

// Where the page reaches the smart categorization. Set by the program's wiring; GUI thread.
struct TStatementPageHooks
{
    // True when the statement under review is a brokerage or investment account. Unset: false (the
    // investment item stays hidden).
    std::function<bool()> IsInvestmentStatement;
    // Opens the investment suggestions for the review window. Unset: logged, nothing opens.
    std::function<void(QWidget *review)> OpenInvestSuggest;
};
TStatementPageHooks &StatementPageHooks();

// The page window as the watcher drives it. The window (TfStatementPage) shows the browser and is
// built into the browser module (web/); the watcher makes it through StatementPageWeb().
class TStatementPageView : public QWidget
{
public:
    using QWidget::QWidget;
    ~TStatementPageView() override;

    // The review the window sits beside (nullptr once it is gone).
    virtual QWidget *Review() const = 0;
    virtual void SetReview(QWidget *review) = 0;
    virtual void PlaceBeside(bool force) = 0;
    virtual void HideNow() = 0;
    virtual void ShowFor(const QString &uid, const QString &file, const QString &sentFrom, const QString &title) = 0;
    virtual void Follow(const QString &date, const QString &description, Currency amount) = 0;

    // Called after "Find the file..." loaded the picked file, so the watcher follows the line again.
    std::function<void()> OnFileFound;
};

// What the browser module gives this library once it has started (uBrowserModule.h); empty before.
struct TStatementPageWeb
{
    // Makes the page window beside the review.
    std::function<TStatementPageView *(QWidget *review)> MakePage;
    // Opens the What's new window modally and returns when it is closed (uWhatsNewWindow.h).
    std::function<void(const TWNEntry &entry, const QString &base, bool automatic)> ShowWhatsNew;
};
TStatementPageWeb &StatementPageWeb();

class TSPWatch : public QObject
{
    Q_OBJECT

public:
    TSPWatch(TStatementPageHost *host, QMenu *menu, QObject *owner);
    ~TSPWatch() override;

    // Follows the lines table (on) or lets go of it (off).
    void Bind(bool on);
    bool Bound() const { return FBound; }
    // Sends the current line to the page, kQuietMs after the last move of the lines.
    static constexpr int kQuietMs = 200;
    void FollowNow();
    // The 250 ms watch: another statement or a review gone hides the page; else the page follows the review.
    void Tick();

    TStatementPageHost *Host() const { return FHost; }
    QAction *PageItem() const { return FItemPage; }
    QAction *InvestItem() const { return FItemInvest; }   // for tests
    QString Uid() const { return FUID; }
    void SetUid(const QString &uid) { FUID = uid; }

private:
    class TObserver;
    void MenuAboutToShow();
    void LineMoved();

    TStatementPageHost *FHost;
    QPointer<QMenu> FMenu;
    QAction *FItemPage = nullptr;
    QAction *FItemInvest = nullptr;
    TProgramTimer *FTimer = nullptr;
    TProgramTimer *FDebounce = nullptr;
    std::unique_ptr<TObserver> FObserver;
    TMemTable *FBoundTable = nullptr;
    bool FBound = false;
    QString FUID;
};

// The review window made the watcher with its grid's menu (once); its close hides the page and unbinds.
TSPWatch *AttachStatementPage(TStatementPageHost *host, QMenu *menu);
void DetachStatementPage();
// Opens the page for the task under review (the grid's pill and the menu item).
void ShowStatementPage();

// For tests: the one page window of the program (nullptr before first use).
TStatementPageView *StatementPageWindow();
// Whether the review is on screen: visible, not minimised, and more than 120 x 120 pixels of it on the
// desktop.
bool ReviewOnScreen(QWidget *review);

// The path the statement was sent from: PDF_FILE of the send-queue row whose UNIQUE_ID is the uid,
// looked up again after a refresh when not found; "" when none. Tests may answer instead.
QString SentFromFor(const QString &uid);
void SetSentFromLookupForTests(std::function<QString(const QString &uid)> lookup);
// The file shown for a statement: the remembered file when it exists, else the sent path when it
// exists, else "".
QString StatementFileFor(const QString &uid, QString &sentFrom);

// Tests: frees the page window and the watcher.
void ResetStatementPageForTests();
