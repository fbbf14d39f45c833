#include "uContinueRun.h"

#include "uCloserLook.h"
#include "uDashboard.h"
#include "uKeptLines.h"
#include "uLinesCover.h"
#include "uSecondRead.h"
#include "uUpload.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "posting/uAutoResume.h"
#include "posting/uPostingStop.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "platform/qbd/uQBCompany.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "platform/uUniversalName.h"
#include "quickbooks/uQBDTiming.h"
#include "services/uShutdown.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uQBCards.h"
#include "ui/uQBDetect.h"
#include "ui/uStepControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTableView>

#include <algorithm>

namespace {

constexpr int kSliceMs = 250;
constexpr qint64 kSleepMs = 7500;

void Skipped(const char *what)
{
    qInfo("Continue: %s is not connected yet, skipped", what);
}

void Memo(std::initializer_list<QString> lines)
{
    for (const QString &line : lines)
        CommAddLine(line);
}

void ShowActivityWindow()
{
    if (fCommunication())
        fCommunication()->show();
}

void RefreshQuietly(TMemTable *t)
{
    try {
        if (t && t->Active())
            t->Refresh();
    } catch (const std::exception &e) {
        qWarning("Continue: refresh of %s failed: %s", qPrintable(t->objectName()), e.what());
    }
}

void DockEnabled(bool on)
{
    if (ContinueHooks().DockItemsEnabled)
        ContinueHooks().DockItemsEnabled(on);
    else
        Skipped("the dock");
}

// Each client id of the rows' field, with its USE_QBO and name; found false when a client is missing.
struct TClientOf
{
    bool Found = false;
    bool UsesQBO = false;
    QString Name;
};

TClientOf ClientOf(TDataModule1 &dm, qint64 id)
{
    TClientOf c;
    TMemTable cursor;
    cursor.CloneCursor(*dm.Table_Quickbooks, false);
    if (!cursor.Locate(QStringLiteral("ID"), id))
        return c;
    c.Found = true;
    const TField *qbo = cursor.FindField(QStringLiteral("USE_QBO"));
    c.UsesQBO = qbo && !qbo->IsNull() && qbo->AsBoolean();
    c.Name = cursor.FieldByName(QStringLiteral("Client_Name")).AsString().trimmed();
    return c;
}

QList<qint64> ClientIds(TMemTable *table, const char *field)
{
    QList<qint64> ids;
    if (!table || !table->Active())
        return ids;
    TMemTable cursor;
    cursor.CloneCursor(*table, true);
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        ids << cursor.FieldByName(QString::fromLatin1(field)).AsString().trimmed().toLongLong();
    return ids;
}

QString SortedLines(QSet<QString> names)
{
    QStringList list(names.begin(), names.end());
    list.removeAll(QString());
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list.join(QLatin1Char('\n'));
}

int LabelInt(const QString &label, int previous)
{
    bool ok = false;
    const int value = label.trimmed().toInt(&ok);
    return ok ? value : previous;
}

bool NotDoneCountIsOne(TDataModule1 &dm)
{
    const int queued = dm.Table_Send2Server->Active() ? dm.Table_Send2Server->RecordCount() : 0;
    const int read = dm.Table_Completed->Active() ? dm.Table_Completed->RecordCount() : 0;
    return queued + read == 1;
}

} // namespace

TContinueHooks &ContinueHooks()
{
    static TContinueHooks hooks;
    return hooks;
}

QString &ContinueSettingsIni()
{
    static QString path;
    return path;
}

bool AnythingWaiting(TfDashboard &dash) { return AnythingWaiting(*dash.Data()); }

bool AllWaitingAreQBO(TfDashboard &dash)
{
    TDataModule1 &dm = *dash.Data();
    try {
        QList<qint64> ids = ClientIds(dm.Table_Send2Server, "CLIENT_ID");
        ids << ClientIds(dm.Table_Completed, "CLIENT_ID");
        if (ids.isEmpty())
            return false;
        for (qint64 id : ids) {
            const TClientOf c = ClientOf(dm, id);
            if (!c.Found || !c.UsesQBO)
                return false;
        }
        return true;
    } catch (const std::exception &e) {
        qWarning("Continue: the clients of the waiting statements were not read: %s", e.what());
        return false;
    }
}

QString WaitingDesktopClients(TfDashboard &dash, bool &someAreQBO)
{
    someAreQBO = false;
    TDataModule1 &dm = *dash.Data();
    try {
        QSet<QString> names;
        QList<qint64> ids = ClientIds(dm.Table_Completed, "CLIENT_ID");
        ids << ClientIds(dm.Table_Send2Server, "CLIENT_ID");
        for (qint64 id : ids) {
            const TClientOf c = ClientOf(dm, id);
            if (c.UsesQBO)
                someAreQBO = true;
            else if (c.Found)
                names.insert(c.Name);
        }
        return SortedLines(names);
    } catch (const std::exception &e) {
        qWarning("Continue: the Desktop clients were not read: %s", e.what());
        someAreQBO = false;
        return {};
    }
}

QString QBOClientsWhileQBOOff(TfDashboard &dash)
{
    TDataModule1 &dm = *dash.Data();
    if (dm.QBOFeatureEnabled() || !dm.Table_Send2Server->Active() || dm.Table_Send2Server->IsEmpty())
        return {};
    QSet<QString> names;
    for (qint64 id : ClientIds(dm.Table_Send2Server, "CLIENT_ID")) {
        const TClientOf c = ClientOf(dm, id);
        if (c.UsesQBO)
            names.insert(c.Name);
    }
    return SortedLines(names);
}

QString ReadingLiveText(bool closerLook, int processing, int most)
{
    if (closerLook)
        return QStringLiteral("Taking a closer look, a few more minutes");
    if (processing <= 0)
        return {};
    if (processing < most)
        return FormatCounts(QStringLiteral("%s of %s statements read"), {most - processing, most});
    if (processing == 1)
        return QStringLiteral("Reading your statement");
    return FormatCounts(QStringLiteral("Reading %s statements"), {processing});
}

namespace {

// The program is on its way out: the main window was closed for good, or the application was told
// to end (its event loop may not turn again), or is being destroyed.
bool ProgramLeaving()
{
    return ProgramClosing() || ApplicationTerminating() || QCoreApplication::closingDown();
}

} // namespace

TContinueRun::TContinueRun(TfDashboard &dash) : QObject(&dash), D(dash)
{
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(kSliceMs);
    FTimer->OnTimer = [this] { SleepTick(); };
    // An event loop that ends during the wait runs no further slice: the row is written as it ends.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (FInWait)
                LeftWhileWaiting();
        });
}

TContinueRun::~TContinueRun() = default;

qint64 TContinueRun::MinutesSinceChange() const
{
    return (TClock::TickCount() - FLastChange) / 60000;
}

void TContinueRun::Start(bool resume)
{
    if (FRunning)
        return;
    FRunning = true;
    if (!StartChecks(resume))
        return;
    // 13. The upload; a failure ends the run in the upload-failure report.
    try {
        UploadQueuedFiles(D, ContinueSettingsIni());
    } catch (...) {
        ReportUploadFailure(D, std::current_exception());
        End();
        return;
    }
    BeginWait();
}

// 1-2. A run the user starts begins the automatic tries afresh; every run its own notes.
void TContinueRun::ResetForTheRun(bool resume)
{
    if (!resume) {
        StopResumeCountdown(D.Posting);
        D.Posting.AutoResume.StartAfresh();
    }
    D.Posting.AutoResume.ResumedSend = resume;
    D.Posting.AutoResume.GoOnAfterRemove = false;
    DropStaleSnapshots(D);
    D.Posting.Run.Busy = false;
    D.FReReadUIDs.clear();
    D.FReReadOutNames.clear();
    D.FReReadOutCount = 0;
    D.FEmptySettled = 0;
}

// 3. Nothing waiting: the card that says how to add statements.
bool TContinueRun::NothingWaiting()
{
    if (AnythingWaiting(D))
        return false;
    InformCard(QStringLiteral("Nothing to send yet"), QStringLiteral("Your cloud queue is empty"),
               QStringLiteral("There are no bank statements waiting to be processed.\r\n\r\nClick \"Send Bank Statements...\" "
                              "(step 1) to add statement files for a client, then come back here and send them to the cloud."),
               QStringLiteral("Got it"), QStringLiteral("TVEMPTY"));
    return true;
}

// 4. Statements for QuickBooks Online while the firm has it off: nothing is sent.
bool TContinueRun::QBOOffForTheFirm()
{
    const QString qboOff = QBOClientsWhileQBOOff(D);
    if (qboOff.isEmpty())
        return false;
    const QStringList names = qboOff.split(QLatin1Char('\n'));
    ShowActivityWindow();
    Memo({QString(), QStringLiteral("Send cancelled, QuickBooks Online is not currently enabled for your firm."),
          QStringLiteral("Affected client(s): %1").arg(names.join(QStringLiteral(", ")))});
    const QString support = ContinueHooks().SupportAddress ? ContinueHooks().SupportAddress() : QString();
    InformCard(QStringLiteral("QuickBooks Online is off for your firm"), QStringLiteral("No statements were sent"),
               QStringLiteral("%1 set up for QuickBooks Online, which is not turned on for your firm yet.\r\n\r\nTo turn it on, "
                              "contact %2.")
                   .arg(names.size() == 1 ? QStringLiteral("This client is") : QStringLiteral("These clients are"), support),
               QStringLiteral("Got it"), QStringLiteral("TVWARN"), qboOff);
    return true;
}

// 5. QuickBooks is ready: asked for Online, for the Desktop clients by name, or in general.
bool TContinueRun::AskQuickBooksReady()
{
    if (FAllQBO)
        return AskCard(QStringLiteral("QuickBooks Online ready?"), QStringLiteral("One quick check before Tavrel talks to QuickBooks Online"),
                       QStringLiteral("These statements post to QuickBooks Online. Tavrel signs in with the connection saved for "
                                      "each client.\r\n\r\nIf a client needs you to sign in again, Tavrel will ask."),
                       QStringLiteral("Continue"), QStringLiteral("Not yet"));
    bool someQBO = false;
    const QString desktop = WaitingDesktopClients(D, someQBO);
    if (!desktop.isEmpty() && ContinueHooks().AskQBDesktopReady)
        return ContinueHooks().AskQBDesktopReady(desktop, someQBO);
    if (!desktop.isEmpty())
        Skipped("the QuickBooks Desktop readiness question");
    return AskCard(QStringLiteral("QuickBooks ready?"), QStringLiteral("One quick check before Tavrel talks to QuickBooks"),
                   QStringLiteral("Make sure QuickBooks Desktop is open with the right company file (or the client is connected "
                                  "to QuickBooks Online) before continuing."),
                   QStringLiteral("Continue"), QStringLiteral("Not yet"));
}

// 6. With the firm's autopilot allowed, whether this run sends each statement by itself.
void TContinueRun::AskAutopilot()
{
    TMemTable &settings = *D.Data()->Table_Settings;
    const bool allowed = settings.Active() && !settings.IsEmpty() && settings.FindField(QStringLiteral("AUTO_PILOT"))
                         && settings.FieldByName(QStringLiteral("AUTO_PILOT")).AsBoolean();
    D.Autopilot = QStringLiteral("False");
    if (allowed
        && AskCard(QStringLiteral("Turn on Vizi Duviz?"), QStringLiteral("Statements go to QuickBooks on their own"),
                   QStringLiteral("With Vizi Duviz on, Tavrel waits 15 seconds on each statement, then sends it to QuickBooks by "
                                  "itself, with no clicks needed in between.\r\n\r\nYou can still stop and review any statement "
                                  "during the wait."),
                   QStringLiteral("Turn on Vizi Duviz"), QStringLiteral("Stay manual")))
        D.Autopilot = QStringLiteral("True");
}

// 7. The run's controls: the send button and the Advanced Read box held, the read mode noted.
void TContinueRun::TakeTheControls()
{
    TDataModule1 &dm = *D.Data();
    ShowActivityWindow();
    D.bSend2Server2->setEnabled(false);
    D.Chk_Beta->setEnabled(false);
    if (!D.Chk_Beta->isChecked() && ContinueHooks().HasAdvancedReadModeInStateFile && ContinueHooks().HasAdvancedReadModeInStateFile())
        D.SetAdvancedReadBox(true);
    dm.AdvancedReadMode = D.Chk_Beta->isChecked();
    if (dm.AdvancedReadMode && ContinueHooks().AdvancedReadModeFlag)
        ContinueHooks().AdvancedReadModeFlag(true);
}

// 8. QuickBooks Desktop looked for on the desktop, unless everything goes Online.
void TContinueRun::LookForQuickBooksDesktop()
{
    if (FAllQBO) {
        CommAddLine(QStringLiteral("Everything waiting is for QuickBooks Online, no need to look for QuickBooks Desktop."));
        return;
    }
    D.ProgressBar->setValue(0);
    DetectQuickBooksLoop(QStringLiteral("Detecting Quickbooks..."), &D.ListBoxPrograms);
}

// 9-10. The task list read afresh; statements already read are worked on first.
void TContinueRun::UpdateTheTaskList()
{
    TDataModule1 &dm = *D.Data();
    Memo({QString(), QStringLiteral("Updating Task List...")});
    RefreshQuietly(dm.Table_Queue);
    RefreshQuietly(dm.Table_Tasks);
    RefreshQuietly(dm.Table_Send2Server);
    ReadCounts();
    CommAddLine(QStringLiteral("Task List Updated."));
    DockEnabled(false);
    if (dm.Table_Queue->Active() && !dm.Table_Queue->IsEmpty()) {
        ShowNoClientInHand(QStringLiteral("Active: ---  /  Account: ---"));
        Memo({QString(), QStringLiteral("Pending Tasks Detected!"), QString(), QStringLiteral("Working on Pending Tasks..."), QString()});
    }
}

// 11. Nothing to upload and nothing read: QuickBooks released and the all-caught-up card.
bool TContinueRun::NothingToDo()
{
    TDataModule1 &dm = *D.Data();
    if (D.Label_LocalTasks != QLatin1String("0") || !dm.Table_Completed->IsEmpty() || !dm.Table_Tasks->IsEmpty())
        return false;
    if (ContinueHooks().ReleaseQuickBooks)
        ContinueHooks().ReleaseQuickBooks();
    InformCard(QStringLiteral("We couldn't find any local or pending tasks."), QString(),
               QStringLiteral("Looks like you're all caught up. Good Job! \r\n\r\nHappy   Data Entry. The V.A.R.O.  Team."),
               QStringLiteral("OK"), QStringLiteral("TVEMPTY"));
    return true;
}

// No client in hand yet: the panel's line, the review's caption and no "Posts to" badge.
void TContinueRun::ShowNoClientInHand(const QString &panelLine)
{
    D.Panel_WorkingOn->setText(panelLine);
    if (UploadHooks().SetWorkingOnCaption)
        UploadHooks().SetWorkingOnCaption(TfDashboard::IdleClientLine());
    D.ShowPostsTo(false, false);
}

// 12. The working look.
void TContinueRun::ShowTheWorkingLook()
{
    ShowNoClientInHand(TfDashboard::IdleClientLine());
    D.Grid_Client_Trans_Dashboard->setEnabled(false);
    D.SetActiveStep(0);
    // The hourglass from here until the run gives the window back (End).
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

bool TContinueRun::StartChecks(bool resume)
{
    ResetForTheRun(resume);
    if (NothingWaiting() || QBOOffForTheFirm()) {
        End();
        return false;
    }
    FAllQBO = AllWaitingAreQBO(D);
    if (!resume) {
        if (!AskQuickBooksReady()) {
            Finish();
            return false;
        }
        AskAutopilot();
    }
    TakeTheControls();
    LookForQuickBooksDesktop();
    UpdateTheTaskList();
    if (NothingToDo()) {
        Finish();
        return false;
    }
    ShowTheWorkingLook();
    return true;
}

void TContinueRun::ReadCounts()
{
    D.ShowCounts();
}

void TContinueRun::BeginWait()
{
    FQueued = LabelInt(D.Label_LocalTasks, 0);
    FProcessing = LabelInt(D.Label_RemoteTasks, 0);
    FWaitStart = FLastChange = FMinuteMark = TClock::TickCount();
    FMost = FProcessing;
    FInWait = true;
    if (D.StepIndex < 1)
        D.SetActiveStep(1);
    WaitPass();
}

void TContinueRun::WaitPass()
{
    // 2. Done waiting: the second read runs when both counts are 0; then the empty ones settle.
    if (FQueued <= 0 && FProcessing <= 0) {
        const int again = SecondReadPass(D, ContinueSettingsIni());
        if (again > 0) {
            FQueued = LabelInt(D.Label_LocalTasks, FQueued);
            FProcessing = LabelInt(D.Label_RemoteTasks, FProcessing);
            FLastChange = TClock::TickCount();
        } else {
            FInWait = false;
            SettleEmptyStatements(D);
            Posting();
            return;
        }
    }
    // 3.1-3.2 Leaving the program.
    if (D.ExitLoop == QLatin1String("YES") && DashboardHooks().CloseMainWindow)
        DashboardHooks().CloseMainWindow();
    if (ProgramLeaving()) {
        LeftWhileWaiting();
        return;
    }
    // 3.3-3.5 The counts, the closer look and the live text.
    const int queued = LabelInt(D.Label_LocalTasks, FQueued);
    const int processing = LabelInt(D.Label_RemoteTasks, FProcessing);
    if (queued != FQueued || processing != FProcessing)
        FLastChange = TClock::TickCount();
    FQueued = queued;
    FProcessing = processing;
    D.CheckCloserLook();
    FMost = std::max(FMost, FProcessing);
    const bool closer = HasCloserItems();
    const QString live = ReadingLiveText(closer, FProcessing, FMost);
    if (!live.isEmpty())
        SetStepsLiveText(live);
    // 3.6 A line a minute.
    const qint64 now = TClock::TickCount();
    if ((now - FMinuteMark) / 60000 >= 1) {
        FMinuteMark = now;
        CommAddLine(closer ? QStringLiteral("Still taking a closer look, %1 min so far. The statements are safe in the queue.")
                                 .arg(LongestCloserMinutes())
                           : QStringLiteral("Still reading, %1 min so far. The statements are safe in the queue.")
                                 .arg((now - FWaitStart) / 60000));
    }
    // 3.7 Taking longer than usual.
    if (MinutesSinceChange() >= (closer ? 25 : 15) && !AskLongWait())
        return;
    // 3.8 Sleep in slices on the main loop.
    D.FCloudWaiting = true;
    FSleepStart = TClock::TickCount();
    FSleepWithWork = FQueued > 0 || FProcessing > 0;
    FTimer->Start();
}

void TContinueRun::SleepTick()
{
    const bool bothZero = D.Label_LocalTasks == QLatin1String("0") && D.Label_RemoteTasks == QLatin1String("0");
    const bool slept = TClock::TickCount() - FSleepStart >= kSleepMs;
    if (!slept && !ProgramLeaving() && !(FSleepWithWork && bothZero))
        return;
    FTimer->Stop();
    D.FCloudWaiting = false;
    if (FSleepWithWork) {
        FQueued = LabelInt(D.Label_LocalTasks, FQueued);
        FProcessing = LabelInt(D.Label_RemoteTasks, FProcessing);
    }
    WaitPass();
}

bool TContinueRun::AskLongWait()
{
    const bool keep =
        AskCard(QStringLiteral("Taking longer than usual"), QStringLiteral("The statement is still being read"),
                QStringLiteral("The reading service is taking longer than usual.\r\n\r\nTavrel can keep waiting, or you can stop "
                               "for now: the statement stays in the queue, the server finishes it by itself, and Send to Cloud "
                               "(Continue) collects it whenever you come back."),
                QStringLiteral("Keep waiting"), QStringLiteral("Stop for now"), QStringLiteral("TVWAIT"));
    if (keep) {
        FLastChange = TClock::TickCount();
        return true;
    }
    StopWaiting();
    return false;
}

void TContinueRun::LeftWhileWaiting()
{
    ServerLog(QStringLiteral("INFO"), QStringLiteral("CLOUDWAIT"),
              QStringLiteral("Tavrel closed while waiting, after %1 min (processing=%2 queued=%3)")
                  .arg((TClock::TickCount() - FWaitStart) / 60000)
                  .arg(FProcessing)
                  .arg(FQueued));
    DismissCloserLook();
    End();
}

void TContinueRun::StopWaiting()
{
    Memo({QString(), QStringLiteral("Stopped waiting. The statement stays queued; use Send to Cloud (Continue) to collect it later.")});
    ServerLog(QStringLiteral("INFO"), QStringLiteral("CLOUDWAIT"),
              QStringLiteral("user stopped waiting after %1 min (processing=%2 queued=%3)")
                  .arg((TClock::TickCount() - FWaitStart) / 60000)
                  .arg(FProcessing)
                  .arg(FQueued));
    D.SetActiveStep(-1);
    DockEnabled(true);
    D.bSend2Server2->setEnabled(true);
    D.Chk_Beta->setEnabled(true);
    D.Grid_Client_Trans_Dashboard->setEnabled(true);
    if (UploadHooks().MessagesTimer)
        UploadHooks().MessagesTimer(true);
    End();
}

// 1. Only empty statements, now settled, or nothing read at all (a failed re-upload, statements
// taken out): the closing note, and the run finishes.
bool TContinueRun::NothingToPost()
{
    TDataModule1 &dm = *D.Data();
    if (!dm.Table_Completed->IsEmpty())
        return false;
    if (D.FEmptySettled > 0) {
        DismissCloserLook();
        D.Timer_UpdateDatabase->Stop();
        D.SetActiveStep(-1);
        D.Grid_Client_Trans_Dashboard->setEnabled(true);
        D.Panel_WorkingOn->setText(TfDashboard::IdleClientLine());
        D.ShowPostsTo(false, false);
        ReadCounts();
        CommAddLine(QString());
        CommAddLine(!D.Posting.Run.TailNote.isEmpty() ? D.Posting.Run.TailNote
                                                         : QStringLiteral("Nothing to send to QuickBooks this time. The queue is empty."));
        D.Posting.Run.TailNote.clear();
        CommAddLine(QString());
        return true;
    }
    D.SetActiveStep(-1);
    D.Grid_Client_Trans_Dashboard->setEnabled(true);
    if (!D.Posting.Run.TailNote.isEmpty()) {
        Memo({QString(), D.Posting.Run.TailNote, QString()});
        D.Posting.Run.TailNote.clear();
    }
    return true;
}

// 2. The closer look is over once posting begins; false when the program is on its way out, which
// posts nothing more.
bool TContinueRun::CloserLookClosedAndStaying()
{
    if (HasCloserItems())
        D.CheckCloserLook();
    DismissCloserLook();
    return !ProgramLeaving();
}

// 3-4. Picking up: the posting starts at the first read statement, so the company file, the lines
// count and the lines loaded are that statement's, not the row clicked last. Its client.
qint64 TContinueRun::PickUp()
{
    TDataModule1 &dm = *D.Data();
    D.Posting.Run.Busy = true;
    D.Posting.Run.StopNote.clear();
    ActLog(QStringLiteral("POSTING"), QStringLiteral("batch_start"), QString(),
           QString::fromUtf8(QJsonDocument(QJsonObject{{"queued", dm.Table_Queue->RecordCount()}}).toJson(QJsonDocument::Compact)),
           QStringLiteral("info"), 0);
    D.Timer_UpdateDatabase->Stop();
    D.SetActiveStep(2);
    SetStepsLiveText(NotDoneCountIsOne(dm) || dm.Table_Completed->RecordCount() < 2 ? QStringLiteral("Picking up your statement")
                                                                                   : QStringLiteral("Picking up your statements"));
    dm.Table_Queue->First();
    dm.Table_Completed->First();
    return dm.Table_Queue->FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
}

// The company file QuickBooks has open (upper case; empty when it does not say).
QString TContinueRun::OpenCompanyFile()
{
    // The first connection is what brings up QuickBooks' approval prompt; a company read that fails
    // still leaves the open file to be asked, so the check below is not passed over for it.
    QBDTimeBegin(QStringLiteral("uDashboard:2899 iqbCompany1.Get (FIRST QBD CONNECT)"));
    try {
        D.Posting.iqbCompany1->Get();
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("iqbCompany1.Get failed: ") + QString::fromUtf8(e.what()));
    }
    QBDTimeEnd();
    try {
        return D.Posting.iqbCompany1->Config(QStringLiteral("QBOpencompanyFile")).toUpper();
    } catch (const std::exception &e) {
        qWarning("Continue: the open company file was not read: %s", e.what());
    }
    return QString();
}

// The client's company file (upper case; empty when it is not known).
QString TContinueRun::ClientsCompanyFile(qint64 clientId)
{
    try {
        TMemTable cursor;
        cursor.CloneCursor(*D.Data()->Table_Quickbooks, false);
        if (cursor.Locate(QStringLiteral("ID"), clientId))
            return (cursor.FieldByName(QStringLiteral("QB_FILE_PATH")).AsString() + cursor.FieldByName(QStringLiteral("QB_FILE_NAME")).AsString())
                .toUpper();
    } catch (const std::exception &e) {
        qWarning("Continue: the client's company file was not read: %s", e.what());
    }
    return QString();
}

// 5.1 QuickBooks Desktop has the client's company file open, or the user switches to it ("Try
// again"); false when they chose "Stop for now". Always true when every statement goes Online.
bool TContinueRun::CompanyFileIsTheClients(qint64 clientId)
{
    while (!FAllQBO) {
        SetStepsLiveText(QStringLiteral("Checking the QuickBooks company file"));
        const QString open = OpenCompanyFile();
        const QString needed = ClientsCompanyFile(clientId);
        if (open.isEmpty() || needed.isEmpty() || SameCompanyFile(open, needed))
            return true;
        if (SendWrongCompanyFileCard(open, needed, NotDoneCountIsOne(*D.Data())))
            return false;
    }
    return true;
}

// 6. Stop for now: the statements stay queued and the window is given back.
void TContinueRun::PauseAtTheWrongCompanyFile()
{
    Memo({QString(), QStringLiteral("Posting paused, %1.")
                         .arg(NotDoneCountIsOne(*D.Data()) ? QStringLiteral("the statement is still queued")
                                                           : QStringLiteral("the statements are still queued"))});
    D.Posting.Run.Busy = false;
    D.SetActiveStep(-1);
    DockEnabled(true);
    D.bSend2Server2->setEnabled(true);
    D.Chk_Beta->setEnabled(true);
    End();
}

// 5.2-5.5 The resume's busy card says what comes, the first statement's lines are loaded, then the
// send loop runs, with the lines still meanwhile. The send's error, or none.
std::exception_ptr TContinueRun::SendTheStatements()
{
    if (D.Posting.AutoResume.Work)
        D.Posting.Cards().StepWork(QStringLiteral("Getting the statement ready"), 0, 0);
    TField *count = D.Data()->Table_Queue->FindField(QStringLiteral("TRANSACTIONS"));
    SetStepsLiveText(count && count->AsInteger() > 0 ? FormatCounts(QStringLiteral("Loading %s lines"), {count->AsInteger()})
                                                     : QStringLiteral("Loading the lines"));
    D.Posting.AutoResume.SendPosting = true;
    LinesFreeze(D);
    std::exception_ptr failure;
    try {
        D.bReadTransactionsClick();
        PumpPaintMessages();
        bQuickbooksClick(D.Posting, D.Posting.AutoResume.ResumedSend);
    } catch (...) {
        failure = std::current_exception();
    }
    D.Posting.AutoResume.SendPosting = false;
    QBDTimeNote(QStringLiteral("Tail: posting returned, the lines cover comes off"));
    RemoveCover(D);
    QBDTimeNote(QStringLiteral("Tail: the lines grid is live again"));
    return failure;
}

// The send stopped: it goes on by itself when it may, else the stop is explained.
void TContinueRun::StopAfter(const std::exception_ptr &failure)
{
    if (!TryAutoResume(D.Posting, failure)) {
        AbortPosting(D.Posting, failure);
        if (D.Posting.AutoResume.GoOnAfterRemove)
            GoOnAfterRemove(D.Posting);
    }
    End();
}

// 5.7 Automatic tries that went well are noted.
void TContinueRun::NoteTheAutomaticTriesDone()
{
    const int tries = D.Posting.AutoResume.Try;
    if (tries < 1)
        return;
    if (ContinueHooks().ShowRuleNote)
        ContinueHooks().ShowRuleNote(QStringLiteral("All transactions are in QuickBooks"),
                                     QStringLiteral("Tavrel went on by itself. Nothing was sent twice."));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("POSTING"),
              QStringLiteral("everything is in QuickBooks after %1 automatic %2")
                  .arg(tries)
                  .arg(tries == 1 ? QStringLiteral("try") : QStringLiteral("tries")),
              D.Posting.AutoResume.Uid);
    D.Posting.AutoResume.Try = 0;
}

// 5.8 Wrap-up: the idle look, QuickBooks released, and the closing lines.
void TContinueRun::WrapUp()
{
    PumpPaintMessages();
    D.Panel_WorkingOn->setText(TfDashboard::IdleClientLine());
    D.ShowPostsTo(false, false);
    ReadCounts();
    D.SetActiveStep(-1);
    if (ContinueHooks().ReleaseQuickBooks)
        ContinueHooks().ReleaseQuickBooks();
    if (!D.Posting.Run.TailNote.isEmpty()) {
        Memo({QString(), D.Posting.Run.TailNote, QString()});
        D.Posting.Run.TailNote.clear();
        return;
    }
    TellWhatIsLeft();
}

// The read statements still waiting, read again from the service, and the queue showing them: a
// part that went in on this run is gone from it, a part this run split off is in it. -1 when the
// service could not be asked.
int TContinueRun::ReadWhatIsLeft()
{
    TDataModule1 &dm = *D.Data();
    try {
        dm.Table_Completed->Refresh();
        dm.Table_Queue->AdoptRows(dm.Table_Completed);
        return dm.Table_Completed->RecordCount();
    } catch (const std::exception &e) {
        qWarning("Continue: the read statements were not counted: %s", e.what());
    }
    return -1;
}

// "All caught up", or how many statements are still queued.
void TContinueRun::TellWhatIsLeft()
{
    const int left = ReadWhatIsLeft();
    CommAddLine(QString());
    if (left < 1) {
        ActLog(QStringLiteral("POSTING"), QStringLiteral("batch_done"), QString(), QString(), QStringLiteral("ok"), 0);
        CommAddBoldLine(QStringLiteral("Tavrel completed all tasks!"));
        Memo({QString(), QStringLiteral("Looks like you're all caught up."), QStringLiteral("Good Job!"), QString()});
        QBDTimeNote(QStringLiteral("Tail: Good Job written"));
        return;
    }
    ActLog(QStringLiteral("POSTING"), QStringLiteral("batch_stopped"), QString(),
           QString::fromUtf8(QJsonDocument(QJsonObject{{"still_queued", left}, {"note", D.Posting.Run.StopNote}})
                                 .toJson(QJsonDocument::Compact)),
           QStringLiteral("cancel"), 0);
    CommAddBoldLine(left == 1 ? QStringLiteral("Tavrel stopped. 1 statement is still queued.")
                              : QStringLiteral("Tavrel stopped. %1 statements are still queued.").arg(left));
    Memo({QString(),
          left == 1 ? QStringLiteral("Nothing was lost. Send to Cloud (Continue) picks it up when you are ready.")
                    : QStringLiteral("Nothing was lost. Send to Cloud (Continue) picks them up when you are ready."),
          QString()});
}

void TContinueRun::Posting()
{
    D.FCloudWaiting = false;
    if (NothingToPost()) {
        Finish();
        return;
    }
    if (!CloserLookClosedAndStaying()) {
        End();
        return;
    }
    const qint64 clientId = PickUp();
    if (!CompanyFileIsTheClients(clientId)) {
        PauseAtTheWrongCompanyFile();
        return;
    }
    if (const std::exception_ptr failure = SendTheStatements()) {
        StopAfter(failure);
        return;
    }
    NoteTheAutomaticTriesDone();
    WrapUp();
    Finish();
}

void TContinueRun::Finish()
{
    TDataModule1 &dm = *D.Data();
    D.Posting.Run.Busy = false;
    DockEnabled(true);
    D.bSend2Server2->setEnabled(true);
    D.Chk_Beta->setEnabled(true);
    if (ContinueHooks().AdvancedReadModeFlag)
        ContinueHooks().AdvancedReadModeFlag(false);
    dm.AdvancedReadMode = false;
    D.SetAdvancedReadBox(true);   // Advanced Read Mode is on at the start of every run
    EndSendWork(D.Posting);
    QBDTimeNote(QStringLiteral("Tail: send settled, control back to the screen"));
    End();
}

void TContinueRun::End()
{
    FInWait = false;
    FTimer->Stop();
    D.FCloudWaiting = false;
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    FRunning = false;
    emit Finished();
}

TContinueRun &ContinueRun(TfDashboard &dash)
{
    auto *run = dash.findChild<TContinueRun *>(QString(), Qt::FindDirectChildrenOnly);
    if (!run)
        run = new TContinueRun(dash);
    return *run;
}
