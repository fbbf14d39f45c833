#pragma once
// TfStatementPage: the window beside the review that shows the statement file in an embedded browser
// and marks the line selected in the review. The browser shows our own page (statementpage.html with
// pdf.js) from the page folder; the program drives it by running scripts (uSPTexts.h), and the page
// sends back only reports (ready, place found, note, failure) through a web channel object that
// offers it nothing to read.
//
// The page is contained: its requests reach nothing outside the page folder, it cannot navigate away,
// open windows or show dialogs, and has no developer tools. A page process that dies leaves the
// `spsOther` note; the next statement loads the page again.
//
// Made once on the first showing and kept until the program ends; closing only hides it. GUI thread.

#include "uSPTexts.h"
#include "uSPWatch.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QQuickWindow;
class QWebEngineView;
class TCardButton;
class TProgramTimer;
class TSPReports;

class TfStatementPage : public TStatementPageView
{
    Q_OBJECT

public:
    explicit TfStatementPage(QWidget *review);
    ~TfStatementPage() override;

    // The review the window sits beside (nullptr once it is gone).
    void SetReview(QWidget *review) override;
    QWidget *Review() const override { return FReview; }

    void PlaceBeside(bool force) override;
    void ShowQuiet();
    void HideNow() override;
    void ShowFor(const QString &uid, const QString &file, const QString &sentFrom, const QString &title) override;
    // The line's text goes into the head and the line to the page; with the page ready the head is drawn
    // with the page's frame that marks the line, at most kHeadWaitsForPageMs after the follow.
    void Follow(const QString &date, const QString &description, Currency amount) override;
    static constexpr int kHeadWaitsForPageMs = 100;
    void LoadFile(const QString &uid, const QString &file, const QString &sentFrom);

    TSPState State() const { return FState; }
    QString Uid() const { return FUID; }
    QString File() const { return FFile; }
    QString LineText() const { return FLineText; }
    QString DataFile() const { return FDataFile; }   // for tests
    bool PageReady() const { return FReady; }
    bool UserPlaced() const { return FUserPlaced; }
    bool HeadRepaintPending() const { return FHeadPending; }   // for tests
    QRect PlacedBounds() const { return FPlaced; }   // for tests
    QWebEngineView *Browser() const { return FWB; }
    TCardButton *FindButton() const { return FBtnFind; }   // for tests
    TCardButton *OpenButton() const { return FBtnOpen; }   // for tests

    // "Find the file...": asks for the file, remembers it for the statement and shows it.
    void FindFileClick();
    // "Open the file": hands an openable statement file to its own program, else says why not.
    void OpenFileClick();

signals:
    // The page's reports: "ready", "place", "note", "failure" with their JSON or text.
    void PageReported(const QString &kind, const QString &text);
    void StateChanged();
    // A line was handed to the page (or kept for it until it is ready).
    void Followed(const QString &lineText);

protected:
    bool event(QEvent *event) override;
    void KeepOverReview();
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Build();
    void LayoutParts();
    void SetState(TSPState state);
    void AttachBrowser();
    void NavigateComplete(bool ok);
    void RunScript(const QString &script);
    void PageProcessEnded(bool crashed);
    void UserPlacementEnded();
    void DeleteDataFile();
    bool ReviewOnScreenForPlacing() const;
    void RepaintHeadWithPage();
    void RepaintHeadNow();
    void WatchPageFrames();

    QPointer<QWidget> FReview;
    QWidget *FHead = nullptr;
    QWidget *FFoot = nullptr;
    QWidget *FHost = nullptr;
    QWidget *FNote = nullptr;
    TCardButton *FBtnClose = nullptr;
    TCardButton *FBtnOpen = nullptr;
    TCardButton *FBtnFind = nullptr;
    QWebEngineView *FWB = nullptr;
    TSPReports *FReports = nullptr;
    TProgramTimer *FAttach = nullptr;
    TProgramTimer *FMoveEnd = nullptr;
    TProgramTimer *FHeadLate = nullptr;
    QPointer<QQuickWindow> FPageFrames;   // where the browser's frames are drawn, once known
    bool FHeadPending = false;
    bool FReady = false;
    bool FNoBrowser = false;
    bool FPageDied = false;
    TSPState FState = TSPState::spsNone;
    QString FUID;
    QString FFile;
    QString FSentFrom;
    QString FTitle;
    QString FLineText;
    QString FPendOpen;
    QString FPendFollow;
    QString FDataFile;
    QString FAssetDir;
    int FSeq = 0;
    QString FLastFollow;
    QRect FPlaced;
    QPoint FOffset;
    QSize FUserSize;
    bool FUserPlaced = false;
    bool FPlacing = false;
    QRect FLastReview;
};

// --- test seams and switches ---------------------------------------------------------------------------

// Whether the embedded browser may be used here: not on the offscreen platform, not as root with the
// browser's sandbox on, and not while a test asks for `spsNoBrowser`.
bool SPBrowserUsable();
void SetSPBrowserUsableForTests(std::optional<bool> usable);
// The file dialog of "Find the file..."; tests answer it. Empty function: the system dialog.
using TSPFilePicker = std::function<QString(QWidget *owner, const QString &title, const QString &startAt)>;
void SetSPFilePickerForTests(TSPFilePicker picker);
// The work area of the review's screen; tests pin it. Empty: the screen's available geometry.
void SetSPWorkAreaForTests(std::function<QRect(QWidget *review)> area);
// For tests: lets the browser run without its sandbox; only for test runs as root, where Chromium
// refuses it.
void AllowUnsandboxedStatementPageForRootTests();
// The browser's requests that were refused (newest last), for tests.
QStringList SPRefusedRequests();
