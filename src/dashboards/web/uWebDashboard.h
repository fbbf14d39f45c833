#pragma once

// TfWebDashboard: the firm dashboard, our own page (dashboard.html with ECharts) in the embedded
// browser. The window writes the page files into a folder only this user can read, shows a native
// loading screen until the page has loaded, fetches the firm's rows on a worker and pushes them into
// the page in slices, polls the live strip every 20 seconds, answers the page's messages (the Year
// view; Academy requests go to the Academy relay), and offers Refresh, ROI assumptions, the theme
// switch, Export PDF and Close. At most one is open (WebDashboardForm). GUI thread only.
//
// The page is contained: it loads from a scheme of ours that serves only the files of its folder; navigation away, new windows and
// network requests are refused; the channel to the program offers only postMessage and drops
// messages unless dashboard.html is what the browser shows; there are no developer tools.

#include "dashboards/uWebDashboardHooks.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;
class QWebEngineView;
class TCardButton;
class TCardPanel;
class TDashBoot;
class TDashPage;
class TProgramTimer;


// The offline answer of the Academy relay for a request, with its rid and action (used while the
// relay is not wired). Empty when the message is no Academy request.
QString OfflineAcademyAnswer(const QString &message);

// Registers the scheme the page is served from. Must run before the browser makes its first object
// (the module's start and the tests' set-up call it).
void RegisterDashScheme();

// Copies the page's files (dashboard.html, its scripts and ECharts) into the folder; false when one
// could not be written. The window does this for its own folder; benchmarks load the page from one
// (for tests and benchmarks).
[[nodiscard]] bool WriteDashPageFiles(const QString &folder);

// Shows the dashboard (focused on the client when above 0), or the native one when the embedded
// browser cannot be used or does not start.
void ShowFirmDashboard(qint64 clientId);

// Whether the embedded browser can be used: QtWebEngineProcess is found, the platform can draw it
// and no test switch forbids it. Tests may answer for it.
bool DashBrowserUsable();
void SetDashBrowserUsableForTests(std::optional<bool> usable);

// How the save dialog and the opening of the saved PDF are done; tests replace them. The dialog
// gets the proposed file name and answers the chosen path (empty: cancelled).
struct TDashFileHooks
{
    std::function<QString(QWidget *owner, const QString &proposedName)> SaveAs;
    std::function<void(const QString &path)> Open;
};
void SetDashFileHooksForTests(TDashFileHooks hooks);

class TfWebDashboard : public QWidget
{
    Q_OBJECT
public:
    explicit TfWebDashboard(qint64 clientId);
    ~TfWebDashboard() override;

    // Creates the browser and loads the page; false when the page files could not be written.
    bool CreateBrowser();
    bool BrowserAlive() const;
    void ExecJS(const QString &script);
    // Starts a data fetch when the page is ready and no fetch runs.
    void RefreshData();
    void WebMessage(const QString &text);
    void FocusClient(qint64 clientId);

    // Toolbar actions (the buttons call these).
    void RefreshClick();
    void ThemeClick();
    void RoiClick();
    void PdfClick();

    bool Ready() const { return FReady; }
    bool ThemeDark() const { return FThemeDark; }   // for tests
    bool FetchBusy() const { return FFetchBusy; }   // for tests
    qint64 ClientID() const { return FClientID; }
    QWebEngineView *Browser() const { return FWB; }
    TCardButton *ThemeButton() const { return FBtnTheme; }   // for tests
    TCardButton *RefreshButton() const { return FBtnRefresh; }
    // The newest live poll whose result was applied (for tests).
    int LivePollApplied() const { return FLiveApplied; }
    void PushLive();

signals:
    void PageReady();
    void DataPushed();
    void LivePushed();
    void PdfDone(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Build();
    void PlaceBand();
    [[nodiscard]] bool WritePageFiles();
    void LoadFinished(bool ok);
    void RenderGone();
    void StartFetch();
    void FetchDone(bool rowsOk, const QByteArray &rows, const QByteArray &legacy);
    void PushData(const QByteArray &rows, const QByteArray &legacy);
    void LiveDone(int seq, int queued, int todaySt, qint64 todayTx, bool available, const QString &reason,
                  const QByteArray &answer);
    void PdfTimerTick();
    void PdfArrived(const QByteArray &pdf);
    void SavePdf(const QByteArray &pdf);
    bool IsCurrent() const;

    QWebEngineView *FWB = nullptr;
    TDashPage *FPage = nullptr;
    QWidget *FHost = nullptr;
    TCardPanel *FBand = nullptr;
    TCardButton *FBtnRefresh = nullptr;
    TCardButton *FBtnPdf = nullptr;
    TCardButton *FBtnRoi = nullptr;
    TCardButton *FBtnTheme = nullptr;
    TCardButton *FBtnClose = nullptr;
    TProgramTimer *FLiveTimer = nullptr;
    TProgramTimer *FPdfTimer = nullptr;
    qint64 FClientID = 0;
    bool FReady = false;
    bool FThemeDark = true;
    bool FPdfBusy = false;
    bool FFetchBusy = false;
    QString FDashDir;
    std::unique_ptr<QTemporaryDir> FPrivateDir;   // the fallback folder of the page files
    QWidget *FWebHolder = nullptr;
    TDashBoot *FBoot = nullptr;
    int FLiveSeq = 0;
    int FLiveApplied = 0;
};

// The open dashboard, or nullptr.
TfWebDashboard *WebDashboardForm();

// Program end: aborts the running requests and joins the dashboard's workers (GUI thread).
void WebDashboardModuleEnd();
// How many dashboard workers have not been joined yet (tests).
int WebDashboardWorkersForTests();
