#pragma once

// TfDashboard (global fDashboard): the Processing Center. It shows this workstation's statements on
// their way from the send queue to QuickBooks: the queue counts, the client line with the "Posts
// to:" badge, the send steps strip, the statement queue grid and the lines of the open statement.
// It owns the 15-second status refresh and the task watch that runs the same refresh at once when
// the service reports a change, lends an area of itself to the QuickBooks working card, and holds
// the state the posting routines share. The older advanced pages are plain state here. GUI
// thread only.

#include "uQueueView.h"
#include "uReviewHost.h"

#include "uDashboardCards.h"

#include "posting/uPostingSession.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QFrame;
class TAdvancedView;
class TDataModule1;
struct TStatementContext;
class TDataSetModel;
class TMemTable;
class TProgramTimer;
class TRowsWatch;
class TTasksWatch;
class TQueueModel;

// Where the Processing Center reaches parts built elsewhere; each is set once by the program's
// wiring and may be unset (the step is skipped with a log line).
class TfDashboard;

struct TDashboardHooks
{
    // The strip of send steps: the active step (-1 none) and the description of a step in all its
    // looks. Filled by InstallSendSteps.
    std::function<void(int step)> SetActiveStep;
    std::function<void(int step, const QString &description)> SetStepDescription;
    // Send to Cloud (Continue): the upload and the wait for the reading. Pending for the Continue
    // flow; while unset the button opens the send window when no statement file waits to go up.
    std::function<void()> SendToCloudContinue;
    // Starts the accounts-map prefetch of a statement holding several accounts. Pending for the
    // review's accounts map.
    std::function<void(const QString &uniqueId)> AcctMapPrefetch;
    // Loads a task's transactions table into the lines table (the lines loader with the kept lines
    // comes later); unset: the statement lines loader of the data module.
    std::function<void(const QByteArray &table)> LoadStatementLines;
    // Whether the review window shows. Pending for the review.
    std::function<bool()> ReviewVisible;
    // The main window's refresh of server messages, switched off while the status refreshes.
    std::function<void()> StopMessagesTimer;
    // Closes the main window (the program ends) after the user confirmed leaving with Esc.
    std::function<void()> CloseMainWindow;
    // The dock items and the send button enabled again after "No pending tasks".
    std::function<void()> EnableDockItems;
};
TDashboardHooks &DashboardHooks();

class TfDashboard : public QWidget,
                    public TReviewWindowHost,
                    public TPostingProgressView,
                    public TKitPostingView,
                    public TPostingWindowView
{
    Q_OBJECT

public:
    explicit TfDashboard(TDataModule1 *data, QWidget *parent = nullptr);
    ~TfDashboard() override;

    // --- controls ------------------------------------------------------------------------------
    QTabWidget *AdvSmoothTabPager1 = nullptr;
    QWidget *AdvSmoothTabPage1 = nullptr;
    QWidget *AdvSmoothTabPage2 = nullptr;
    QLabel *Panel_LocalTasks = nullptr;
    QLabel *Panel_Remote_Tasks = nullptr;
    QPushButton *bSend2Server2 = nullptr;
    // The hidden legacy send button: its click runs the send loop guarded (busy flag, refresh
    // timer, the stop card).
    QPushButton *bQuickbooks = nullptr;
    QLabel *Panel_WorkingOn = nullptr;
    QWidget *StepHost = nullptr;   // where the send steps strip goes (InstallSendSteps)
    QTableView *Grid_Total_Trans_Dashboard = nullptr;
    QTableView *Grid_Client_Trans_Dashboard = nullptr;
    QLabel *sLabel7 = nullptr;
    QLabel *Label_PendingTrans = nullptr;
    QLabel *Label_Progress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QCheckBox *Chk_Beta = nullptr;
    QMenu *Popup_DeleteRequest = nullptr;
    TProgramTimer *Timer_UpdateDatabase = nullptr;

    // The posting this window shows: its kit objects, journal, guard, statement and resume state.
    // The window is the session's view.
    TPostingSession Posting;

    // The badge (built on first use by ShowPostsTo).
    QFrame *FDestChip = nullptr;
    QLabel *FDestLogo = nullptr;
    QLabel *FDestPrefix = nullptr;
    QLabel *FDestName = nullptr;

    // --- the older pages as plain state -------------------------------------------------------------
    int LocalTasks = 0;           // statement files queued to go up
    int StatementsQueued = 0;     // every statement waiting for Send to Cloud (Continue), as the panel shows it
    int RemoteTasks = 0;          // statements the service is still reading
    QString Label_LocalTasks;     // the two counts as the labels show them
    QString Label_RemoteTasks;
    QString StatusBar_Completed;  // the refresh's status text
    QStringList ListBoxPrograms;  // the visible windows (QuickBooks detection)
    int StepIndex = -1;           // the active send step (-1 none)
    // The line under each step's caption; the reading and posting steps change theirs as they go.
    QString StepDescriptions[4] = {QStringLiteral("Upload statements for processing"),
                                   QStringLiteral("Analyzing bank statement data"),
                                   QStringLiteral("Structuring data for QuickBooks"),
                                   QStringLiteral("Syncing with QuickBooks")};

    // --- the window's own state around the posting (the posting's is in Posting) -------------------
    QString ExitLoop;
    QString Autopilot = QStringLiteral("False");
    bool CurrentBatchHasCSV = false;
    bool FCloudWaiting = false;
    bool FBetaSettingProgrammatically = false;
    bool FAdvReadWanted = false;
    QString FLinesUID;
    qint64 FLinesBlobSize = 0;
    bool FLinesKept = false;
    QString FReReadUIDs, FReReadOutNames;
    int FReReadOutCount = 0, FEmptySettled = 0;

    // --- window -----------------------------------------------------------------------------------
    void FormShow();
    // The idle client line and "Pending Tasks Detected!" while statements wait and no send runs.
    void NotePendingTasks();
    // The caption of the window (workstation, version, user, firm).
    QString CaptionText() const;
    // The client line while idle.
    static QString IdleClientLine();
    // "Active Client: <client>  /  Bank Account: <account>" (or Credit Card).
    static QString ClientLineText(const QString &client, const QString &account, bool creditCard);
    void ShowIdle();

    // The send steps strip goes into StepHost and is brought to the window's step and texts; the
    // hooks that drive it (DashboardHooks().SetActiveStep, SetStepDescription) are the wiring's.
    void InstallSendSteps(QWidget *strip);
    void SetActiveStep(int step) override;
    void SetStepDescription(int step, const QString &description);
    void SetReadStepText(const QString &text);

    void ShowPostsTo(bool show, bool qbo) override;
    void UpdateCardArea();
    void ReleaseCardArea();
    // For tests: the area last handed to the working card (empty when none).
    QRect CardArea() const { return FCardArea; }

    // --- counts and the status refresh ----------------------------------------------------------
    // The send window's Continue: the counts, the batch's CSV flag, the beta switch enabled.
    void ShowQueued(bool batchHasCsv);
    void HighlightSend(bool on);
    void ShowInFront();
    // Points out Send to Cloud (Continue): the window comes forward, the button takes the focus and
    // its highlight blinks (on 500 ms, off 250, on 500, off 250), then the window comes forward once
    // more (unless the user turned to another window) and the highlight goes. A window hidden
    // meanwhile, or a dialog opened, ends the blinking.
    void FlashSendButton();
    void Timer_UpdateDatabaseTimer();
    // The task watch's call on the GUI thread: the refresh at once while the timer is on.
    void TasksWatchChanged();
    void StartTasksWatch();
    void StopTasksWatch();
    bool TasksWatchRunning() const { return FTasksWatch != nullptr; }   // for tests
    // For tests: how many status refreshes ran (each refresh re-reads the task views once).
    int RefreshCount() const { return FRefreshCount; }
    // For tests: how many times the task watch reported a change.
    int WatchSignals() const { return FWatchSignals; }
    void CheckCloserLook();
    void bRefreshDBClick();
    // Every counter of the window worked out from the rows it counts, in this one place: the
    // statements queued to go up (the send queue's unsent rows), the statements being read (the task
    // view) with their legacy labels, and the pending transactions of the queue. Run whenever those
    // rows change, whichever road changed them.
    void ShowCounts();
    // "Total Transactions:": the queue's sum of transactions, kept current as the queue changes.
    void ShowPendingTransactions();

    // --- the queue grid ------------------------------------------------------------------------------
    int QueueCol(const QString &fieldName) const;
    QString QueueCell(int row, int column) const;
    bool QueueRowReading(int row);
    bool QueueRowInCloserLook(int row) const;
    QString QueueGridGetDisplText(int row, int column);
    QString QueueLinesMonth(const QString &uniqueId, bool quick);
    void QueueSpinTick();
    void QueueSpinWake();
    int SpinStep() const { return FSpinStep; }
    bool SpinTimerOn() const;   // for tests
    // For tests: the grid's viewport rectangles repainted by the last spinner tick.
    QList<QRect> LastSpinRects() const { return FLastSpinRects; }
    void ClearLinesWhenQueueEmpty();
    bool ClearLinesPending() const;   // for tests
    void ClearLinesTick();

    // --- lines of the selected statement ---------------------------------------------------------
    void DashQueueSelectCell(int row);
    void Grid_Total_Trans_DashboardScrollData();
    void sDBGrid3DblClick(bool fromQueueGrid);

    // --- Advanced Read Mode -----------------------------------------------------------------------
    void SetAdvancedReadBox(bool ticked);
    void Chk_BetaClick();

    // --- legacy buttons and hints -----------------------------------------------------------------
    void bReadTransactionsClick() { sDBGrid3DblClick(false); }
    // Whether the queue's context menu may show for a click at pos (viewport coordinates); the
    // keyboard's menu key always shows it.
    bool QueueContextMenuAllowed(const QPoint &pos, bool fromKeyboard = false) const;

    TDataModule1 *Data() const { return FData; }
    // For tests: the Advanced View panel on the second tab (owns its data source).
    TAdvancedView *AdvancedView() const { return FAdvancedView; }

    // --- the review window's host (uReviewHost.cpp) ---------------------------------------------------
    QWidget *HostWindow() override;
    QWidget *MainWindow() override;
    QString CreditCardMark() const override;
    QString AutopilotMark() const override;
    QString AskToCheckSign() const override;
    void SetAskToCheckSign(const QString &value) override;
    bool ReviewOpenedBySend() const override;
    bool SendRunning() const override;
    bool RefreshTimerEnabled() const override;
    void SetRefreshTimerEnabled(bool enabled) override;
    QString WorkingOnText() const override;
    QString DestinationAccount() const override;
    void SetDataControls(bool enabled) override;
    bool ResumeConfirmedFor(const QString &uniqueId, QString &account, bool &create) override;
    void ResumeReviewDone() override;
    bool LinesKept() override;
    void BeginSendWork() override;
    void EndSendWork() override;
    void EndReviewWork() override;
    void ComeBackWhole() override;
    void DeleteAllClick() override;

    // --- the posting's view (uDashboard.cpp) -------------------------------------------------------
    void SetProgressHeading(const QString &heading) override;
    void SetProgressTotal(int total) override;
    int ProgressTotal() const override;
    void SetProgressDone(int done) override;
    int ProgressDone() const override;
    void ShowProgress(bool shown) override;
    void ShowProgressHeading() override;
    void SetWorkingOn(const QString &text) override;
    void ShowClientLine(const QString &client, const QString &account, bool creditCard) override;
    void ShowWorkingOnStatement(const QString &base) override;
    void ShowStopped() override;
    void EnableSendControls() override;
    void SetDockItemsEnabled(bool enabled) override;
    void ReleaseQuickBooks() override;
    void DisableLinesGrid() override;
    void OpenStatementLines() override;
    void CoverShowFirstLines() override;
    void KeepLinesAtStop() override;
    void NoteAtLines(const QString &title, const QString &line) override;
    void ComeForward() override;
    void ShowWindow() override;
    std::unique_ptr<TStopControlsScope> HoldStopKey(std::function<void()> onStop) override;
    void KeepForWindowLife(QObject *timer) override;
    bool ModalOpen() const override;
    void SetWaitCursor(bool waiting) override;
    bool RefreshTimerOn() const override;
    void StartRefreshTimer() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Sets the session's hand-offs: the run decisions of a posting are this window's run.
    void HandPostingDecisionsBack();
    void BuildControls();
    void RegisterKitObjects();
    void ApplyChrome();
    void StyleQueueGrid(QTableView *grid);
    void UpdateTabLook();
    void AddMemo(const QList<TMemoLine> &lines);
    void ClearMemo();
    bool ReviewVisible() const;
    void LoadLinesFrom(TMemTable &completed);

    TDataModule1 *FData = nullptr;
    TAdvancedView *FAdvancedView = nullptr;
    TDataSetModel *FLinesModel = nullptr;
    TQueueModel *FQueueModel = nullptr;
    std::unique_ptr<TTasksWatch> FTasksWatch;
    std::unique_ptr<TRowsWatch> FQueuedRows;    // the send queue's rows still to go up
    std::unique_ptr<TRowsWatch> FReadingRows;   // the statements the service is reading
    std::unique_ptr<TRowsWatch> FQueueRows;     // the statement queue the grid shows
    bool FPendingNoted = false;                 // this showing said the statements wait
    TProgramTimer *FSpinTimer = nullptr;
    TProgramTimer *FQueueMonthTimer = nullptr;
    TProgramTimer *FClearLinesTimer = nullptr;
    qint64 FClearLinesUntil = 0;
    int FSpinStep = 0;
    bool FQueueDisplBusy = false;
    bool FRefreshing = false;
    int FRefreshCount = 0;
    int FFlashRun = 0;   // the send-button flash that runs (FlashSendButton)
    int FWatchSignals = 0;
    TQueueReadCache FReadCache;
    TQueueMonthMemory FQueueMonth;
    QWidget *FStepStrip = nullptr;
    QWidget *FCardAreaWnd = nullptr;
    QRect FCardArea;
    QList<QRect> FLastSpinRects;
    bool FMinimizingAll = false;
    QList<QPointer<QWidget>> FMinimizedWith;   // the windows that went down with this one
    bool FPostsToShown = false;
    bool FPostsToQBO = false;
};

extern QPointer<TfDashboard> fDashboard;
// Makes the window once (the program start); later calls answer the same window.
TfDashboard *CreateDashboard();
