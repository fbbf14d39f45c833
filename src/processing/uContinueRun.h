#pragma once

// Send to Cloud (Continue): the one action that carries this workstation's statements from the send
// queue to QuickBooks. One run asks whether QuickBooks is ready, uploads the queued files, waits on
// the main event loop while the service reads them (a 250 ms program timer: the status refresh and
// the task watch run meanwhile), sends statements that came back without transactions for a second
// read, settles statements that truly have none, then checks the QuickBooks Desktop company file,
// loads the first statement's lines and hands on to the QuickBooks Desktop send loop.
// GUI thread.

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

class TfDashboard;
class TProgramTimer;

// Where the run reaches parts built elsewhere; each is set once by the program's wiring and may be
// unset (the step is skipped with a log line, or the run stops where the part would take over).
struct TContinueHooks
{
    // The QuickBooks Desktop readiness question naming the Desktop clients (names one a line; some
    // clients use QuickBooks Online); true to go on. Pending for the QuickBooks link; unset, the
    // general "QuickBooks ready?" question is asked.
    std::function<bool(const QString &names, bool someAreQBO)> AskQBDesktopReady;
    // The rule note over the lines grid (title, text). Filled by the wiring.
    std::function<void(const QString &title, const QString &text)> ShowRuleNote;
    // Every dock item enabled or disabled. Filled by the shell.
    std::function<void(bool enabled)> DockItemsEnabled;
    // Every QuickBooks Desktop connection closed and the company file released. Filled by the shell.
    std::function<void()> ReleaseQuickBooks;
    // The firm's support address for the QuickBooks Online card. Filled by the shell's settings.
    std::function<QString()> SupportAddress;
    // The user's statement state carries the Advanced Read Mode marker / the marker set or cleared.
    // Filled by the data module's work state.
    std::function<bool()> HasAdvancedReadModeInStateFile;
    std::function<void(bool set)> AdvancedReadModeFlag;
};
TContinueHooks &ContinueHooks();

// The data folder's tavrel.ini, where the upload settings are (set by the wiring; tests set theirs).
QString &ContinueSettingsIni();

// Names of the queued rows' QuickBooks Online clients while the firm's QuickBooks Online is off
// (sorted, one a line); empty otherwise.
QString QBOClientsWhileQBOOff(TfDashboard &dash);
// True when at least one statement waits and every waiting statement's client uses QuickBooks Online.
bool AllWaitingAreQBO(TfDashboard &dash);
// The Desktop clients of the waiting statements (sorted, one a line), and whether some waiting client
// uses QuickBooks Online.
QString WaitingDesktopClients(TfDashboard &dash, bool &someAreQBO);
bool AnythingWaiting(TfDashboard &dash);
// The live text of the wait: closer look, "%s of %s statements read", "Reading your statement"...
QString ReadingLiveText(bool closerLook, int processing, int most);

class TContinueRun : public QObject
{
    Q_OBJECT

public:
    explicit TContinueRun(TfDashboard &dash);
    ~TContinueRun() override;

    // Starts a run (bSend2Server2Click); resume: started by the automatic resume's timer.
    void Start(bool resume);
    bool Running() const { return FRunning; }
    // The whole minutes since the last change of the counts (the wait card comes at 15, or 25 during a
    // closer look).
    qint64 MinutesSinceChange() const;

signals:
    // The run ended (finished, stopped, or handed on).
    void Finished();

private:
    // The checks before a run, in their steps (uContinueRun.cpp says what each does).
    bool StartChecks(bool resume);
    void ResetForTheRun(bool resume);
    bool NothingWaiting();
    bool QBOOffForTheFirm();
    bool AskQuickBooksReady();
    void AskAutopilot();
    void TakeTheControls();
    void LookForQuickBooksDesktop();
    void UpdateTheTaskList();
    bool NothingToDo();
    void ShowNoClientInHand(const QString &panelLine);
    void ShowTheWorkingLook();
    void BeginWait();
    void WaitPass();
    void SleepTick();
    bool AskLongWait();
    // Posting the statements read, in its steps (uContinueRun.cpp says what each does).
    void Posting();
    bool NothingToPost();
    bool CloserLookClosedAndStaying();
    qint64 PickUp();
    QString OpenCompanyFile();
    QString ClientsCompanyFile(qint64 clientId);
    bool CompanyFileIsTheClients(qint64 clientId);
    void PauseAtTheWrongCompanyFile();
    std::exception_ptr SendTheStatements();
    void StopAfter(const std::exception_ptr &failure);
    void NoteTheAutomaticTriesDone();
    void WrapUp();
    void TellWhatIsLeft();
    int ReadWhatIsLeft();
    void StopWaiting();
    // The program is being left during the cloud wait: the server log says so and the run ends.
    void LeftWhileWaiting();
    void Finish();
    void End();
    void ReadCounts();

    TfDashboard &D;
    TProgramTimer *FTimer = nullptr;
    bool FRunning = false;
    int FQueued = 0, FProcessing = 0, FMost = 0;
    qint64 FWaitStart = 0, FLastChange = 0, FMinuteMark = 0, FSleepStart = 0;
    bool FSleepWithWork = false;
    bool FInWait = false;   // from the start of the cloud wait until it hands on or ends
    bool FAllQBO = false;
};

// The one run of the Processing Center (made on first use).
TContinueRun &ContinueRun(TfDashboard &dash);
