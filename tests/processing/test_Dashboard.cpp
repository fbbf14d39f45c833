// The Processing Center against the cloud stand-in: tasks stored and changed through the service's
// endpoints, the status refresh through the timer and the task watch, the queue's live texts, the
// lines clean-up, the check phrases, and pictures of the window for a person to look at.
#include "DemoFirm.h"
#include "processing/uCloserLook.h"
#include "processing/uCloserLookCard.h"
#include "processing/uAdvancedViewPanel.h"
#include "processing/uDashboard.h"
#include "posting/uPostingRoutines.h"

#include "Artifacts.h"
#include "FocusSigns.h"
#include "StandinProcess.h"
#include "WorkstationViews.h"
#include "app/uProgramWiring.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uClock.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "rules/uCheckWords.h"
#include "services/uMainWindow.h"
#include "ui/uAskCards.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"
#include "ui/uStepsState.h"
#include "ui/uTabChain.h"

#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

class DashboardTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm);
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        TLocaleService::PinForTests(TLocaleFormats::US());
        ClearTasks();
        Module = WorkstationOneModule(Data.path());
        OpenWorkstationOneViews(*Module);
        if (!fCommunication())
            CreateCommunicationWindow(false);
        fCommunication()->MemoCommunication()->SetLines({});
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            CardTitles << card.Title;
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("processing"), CardFile(card.Title)));
            return 1;
        });
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->show();
    }

    void TearDown() override
    {
        Window.reset();
        ResetCloserLook();
        SetCardAnswerHook({});
        DashboardHooks() = TDashboardHooks();
        DataModule1 = nullptr;
        Module.reset();
        ClearTasks();
        TLocaleService::Reset();
        ResetBridgeForTests();
    }

    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }

    static QString CardFile(QString title)
    {
        return QStringLiteral("card_") + title.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    }

    static QJsonArray Rows(const QString &resource)
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(resource, Partner())).toUtf8())
            .array();
    }

    static void ClearTasks()
    {
        for (const QJsonValue &row : Rows(QStringLiteral("TASKS")))
            BridgeCall(QStringLiteral("DELETE"),
                       QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(row.toObject().value("ID").toInteger()).arg(Partner()),
                       QString());
    }

    // A task of workstation 1: read (with lines and a statement end) or still being read.
    static QJsonObject Task(const QString &uid, const QString &client, bool read, const QString &subcategory = {})
    {
        QJsonObject task{{"UNIQUE_ID", uid},        {"CLIENT_ID_NAME", client}, {"ACCOUNT_NAME", "Checking"},
                         {"WORKSTATION", 1},        {"STARTED", "x"},           {"COMPLETED", "x"},
                         {"SCANNED_DOC", 0},        {"FILE_RECEIVED", "2024-04-02T09:00:00Z"}};
        if (!subcategory.isEmpty())
            task.insert("SUBCATEGORY", subcategory);
        if (read) {
            task.insert("FILE_CONVERTED", "2024-04-02T09:05:00Z");
            task.insert("STATEMENT_TO", "03/31/2024");
            task.insert("lines", QJsonArray{QJsonObject{{"Date", "03/05/2024"}, {"Description", "COFFEE"}, {"Total", "-4.50"}},
                                            QJsonObject{{"Date", "03/09/2024"}, {"Description", "DEPOSIT"}, {"Total", "100.00"}}});
        }
        return task;
    }

    static void StoreTasks(const QJsonArray &tasks)
    {
        const QString answer = BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/tasks"),
                                          QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", Partner()}, {"tasks", tasks}})
                                                                .toJson(QJsonDocument::Compact)));
        ASSERT_EQ(QJsonDocument::fromJson(answer.toUtf8()).object().value("inserted").toInt(), tasks.size());
    }

    static qint64 TaskId(const QString &uid)
    {
        for (const QJsonValue &row : Rows(QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject().value("ID").toInteger();
        return 0;
    }

    static void ChangeTask(const QString &uid, const QJsonObject &members)
    {
        BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskId(uid)).arg(Partner()),
                   QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
    }

    int RowOf(const QString &uid) const
    {
        for (int r = 0; r < Module->Table_Queue->RecordCount(); ++r)
            if (Window->QueueCell(r, Window->QueueCol(QStringLiteral("UNIQUE_ID"))).trimmed() == uid)
                return r;
        return -1;
    }

    QString Statement(const QString &uid) { return Window->QueueGridGetDisplText(RowOf(uid), 3); }

    QStringList Memo() const { return fCommunication()->MemoCommunication()->Lines(); }

    void Picture(const QString &name)
    {
        QApplication::processEvents();
        RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("processing"), name));
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QTemporaryDir Data;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QStringList CardTitles;
};

} // namespace

TEST_F(DashboardTest, IdleLook)
{
    EXPECT_EQ(Window->Panel_WorkingOn->text(), QStringLiteral("Active Client: ---  /  Account: ---"));
    EXPECT_EQ(Window->Panel_LocalTasks->text(), QStringLiteral("Statements Queued: 0"));
    EXPECT_EQ(Window->Panel_Remote_Tasks->text(), QStringLiteral("Statements Processing: 0"));
    EXPECT_TRUE(Window->Chk_Beta->isChecked());
    EXPECT_TRUE(Window->FAdvReadWanted);
    EXPECT_TRUE(CardTitles.isEmpty());   // ticked by the program: no card
    EXPECT_TRUE(Window->TasksWatchRunning());
    EXPECT_EQ(Window->StepIndex, -1);
    // The two grids' column titles: the queue's, and the lines', whose Total is the line's amount.
    const auto titles = [](QTableView *grid) {
        QStringList shown;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                shown << grid->model()->headerData(c, Qt::Horizontal).toString();
        return shown;
    };
    EXPECT_EQ(titles(Window->Grid_Total_Trans_Dashboard), (QStringList{"#", "Client Name", "Account", "Statement", "Trans."}));
    EXPECT_EQ(titles(Window->Grid_Client_Trans_Dashboard), (QStringList{"Date", "Amount", "Description"}));
    EXPECT_TRUE(Window->windowTitle().contains(QStringLiteral("|  Processing Center  |  Workstation: 1  |  Version: ")));
    Module->Workstation.clear();
    EXPECT_FALSE(Window->CaptionText().contains(QStringLiteral("Workstation:")));
    EXPECT_FALSE(Window->CaptionText().contains(QStringLiteral("User:")));
    Picture(QStringLiteral("idle"));
}

// The Continue button pointed out by the send window keeps its highlight only while it has the
// focus: leaving it takes the highlight away.
TEST_F(DashboardTest, LeavingContinueTakesItsHighlightAway)
{
    Window->HighlightSend(true);
    ASSERT_FALSE(Window->bSend2Server2->styleSheet().isEmpty());
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(Window->bSend2Server2, &in);
    EXPECT_FALSE(Window->bSend2Server2->styleSheet().isEmpty());
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(Window->bSend2Server2, &out);
    EXPECT_TRUE(Window->bSend2Server2->styleSheet().isEmpty());
}

// The send button's flash ends with the Processing Center in front, also when the user opened it
// from the dock and the dock took the keyboard meanwhile; a window the user turned to keeps it.
TEST_F(DashboardTest, TheFlashEndsInFrontOfTheDockButNotOfAWindowTheUserTurnedTo)
{
    QWidget main, dock, other;
    for (QWidget *w : {&dock, &other}) {
        w->resize(200, 100);
        w->show();
    }
    TMainWindowCalls calls;
    calls.Dock = [&dock]() -> const QWidget * { return &dock; };
    SetMainWindow(&main, calls);
    const auto forget = qScopeGuard([&main] { ForgetMainWindow(&main); });
    Window->show();
    for (QWidget *turnedTo : {&dock, &other}) {
        Window->FlashSendButton();
        turnedTo->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(turnedTo));
        // The flash's last blink is at 1.5 s; its highlight goes with it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Window->bSend2Server2->styleSheet().isEmpty(); }, 5000));
        // The window system hands the activation over as an event of its own.
        QCoreApplication::processEvents();
        if (turnedTo == &dock)
            EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == Window.get(); }, 2000))
                << "the dock kept the front";
        else
            EXPECT_EQ(QApplication::activeWindow(), turnedTo) << "the window the user turned to lost the front";
    }
}

TEST_F(DashboardTest, BadgesAndCardArea)
{
    const struct
    {
        bool show, qbo;
        const char *name, *step, *picture;
    } cases[] = {
        {true, false, "QuickBooks Desktop", "Syncing with QuickBooks Desktop", "badge_desktop"},
        {true, true, "QuickBooks Online", "Syncing with QuickBooks Online", "badge_online"},
        {false, false, nullptr, "Syncing with QuickBooks", nullptr},
    };
    for (const auto &c : cases) {
        Window->ShowPostsTo(c.show, c.qbo);
        EXPECT_EQ(Window->FDestChip->isVisible(), c.show);
        EXPECT_EQ(Window->StepDescriptions[3], QString::fromUtf8(c.step));
        EXPECT_EQ(ReadyCardShowDest, c.show);
        EXPECT_EQ(ReadyCardDestIsQBO, c.qbo);
        if (c.show) {
            Window->Panel_WorkingOn->setText(TfDashboard::ClientLineText(QStringLiteral("Acme Bakery"), QStringLiteral("Checking"), false));
            EXPECT_EQ(Window->FDestName->text(), QString::fromUtf8(c.name));
            EXPECT_EQ(Window->Panel_WorkingOn->geometry().right() + 1 + 6, Window->FDestChip->x());
            Picture(QString::fromUtf8(c.picture));
        } else {
            EXPECT_EQ(Window->Panel_WorkingOn->width(), 978);
        }
    }

    // The working card's area: from 16 below the steps to the grids' bottom; none on another page.
    Window->UpdateCardArea();
    const QRect area = Window->CardArea();
    EXPECT_EQ(area.top(), Window->StepHost->mapTo(Window.get(), QPoint(0, 130)).y() + 16);
    EXPECT_GE(area.height(), 60);
    Window->StepHost->hide();
    Window->UpdateCardArea();
    EXPECT_TRUE(Window->CardArea().isEmpty());
}

TEST_F(DashboardTest, QueueRowsGoFromReadingToTheirMonth)
{
    StoreTasks({Task(QStringLiteral("u-read"), QStringLiteral("Acme Bakery"), true),
                Task(QStringLiteral("u-reading"), QStringLiteral("Beta Florist"), false),
                Task(QStringLiteral("u-closer"), QStringLiteral("Cobalt Dental"), false, QStringLiteral("DEEP_READ"))});
    Window->Timer_UpdateDatabase->Start();
    Window->Timer_UpdateDatabaseTimer();

    EXPECT_EQ(Window->RemoteTasks, 2);
    EXPECT_EQ(Window->Panel_Remote_Tasks->text(), QStringLiteral("Statements Processing: 2"));
    EXPECT_EQ(Statement(QStringLiteral("u-read")), QStringLiteral("Mar 2024"));
    EXPECT_EQ(Statement(QStringLiteral("u-reading")), QStringLiteral("Reading"));
    EXPECT_EQ(Statement(QStringLiteral("u-closer")), QStringLiteral("Closer look"));
    EXPECT_EQ(Window->QueueGridGetDisplText(RowOf(QStringLiteral("u-read")), 0), QString::number(RowOf(QStringLiteral("u-read")) + 1));
    EXPECT_EQ(Window->QueueGridGetDisplText(RowOf(QStringLiteral("u-reading")), 4), QString());

    QAbstractItemModel *model = Window->Grid_Total_Trans_Dashboard->model();
    const QModelIndex closer = model->index(RowOf(QStringLiteral("u-closer")), 3);
    const QModelIndex reading = model->index(RowOf(QStringLiteral("u-reading")), 3);
    EXPECT_TRUE(model->data(closer, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->data(closer, Qt::ForegroundRole).value<QColor>(), QColor(0x00, 0x2D, 0xA5));
    EXPECT_FALSE(model->data(reading, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->data(reading, Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
    Picture(QStringLiteral("queue_reading_and_closer_look"));
    EXPECT_TRUE(Window->SpinTimerOn());
    ASSERT_NE(CloserLookCardWidget(), nullptr);
    EXPECT_EQ(Window->StepDescriptions[1], QStringLiteral("Taking a closer look"));
    EXPECT_TRUE(Memo().contains(QStringLiteral("  Taking a closer look at 1 of 2, a few extra minutes")));

    // The spinner tick repaints only the two reading cells.
    QApplication::processEvents();
    Window->QueueSpinTick();
    const QList<QRect> spun = Window->LastSpinRects();
    ASSERT_EQ(spun.size(), 2);
    for (const QRect &r : spun)
        EXPECT_EQ(r, Window->Grid_Total_Trans_Dashboard->visualRect(model->index(Window->Grid_Total_Trans_Dashboard->rowAt(r.center().y()), 4)));
    Picture(QStringLiteral("queue_read_reading_closer"));

    for (const QString &uid : {QStringLiteral("u-reading"), QStringLiteral("u-closer")})
        ChangeTask(uid, {{"FILE_CONVERTED", "2024-04-02T09:30:00Z"}, {"TRANSACTIONS", 12}, {"STATEMENT_TO", "04/30/2024"}});
    // Continue waits for the reading: its end is told on the working step's live line, while the
    // reading step goes back to saying what it does.
    Window->FCloudWaiting = true;
    Window->Timer_UpdateDatabaseTimer();
    Window->FCloudWaiting = false;
    EXPECT_EQ(Window->StepDescriptions[1], QStringLiteral("Analyzing bank statement data"));
    {
        std::lock_guard<std::mutex> guard(StepsLock());
        EXPECT_EQ(StepsState().Live, QStringLiteral("Picking up your statements"));
    }
    EXPECT_EQ(Statement(QStringLiteral("u-reading")), QStringLiteral("Apr 2024"));
    EXPECT_EQ(Statement(QStringLiteral("u-closer")), QStringLiteral("Apr 2024"));
    EXPECT_EQ(CloserLookCardWidget(), nullptr);
    EXPECT_FALSE(Window->Timer_UpdateDatabase->Enabled());   // the reading is over
    EXPECT_EQ(Window->StepIndex, 2);
    EXPECT_TRUE(Memo().contains(QStringLiteral("The Tavrel cloud completed all tasks!")));
    Window->QueueSpinTick();
    EXPECT_FALSE(Window->SpinTimerOn());   // no row is being read: the spinner stops itself
}

TEST_F(DashboardTest, RefreshMemoCountsFinished)
{
    // queue rows stored, of them being read -> the finished line
    const struct
    {
        int queue, reading;
        const char *finished;
    } cases[] = {{3, 3, "  0 finished"}, {5, 3, "  2 finished"}};
    for (const auto &c : cases) {
        ClearTasks();
        QJsonArray tasks;
        for (int i = 0; i < c.queue; ++i)
            tasks << Task(QStringLiteral("m%1").arg(i), QStringLiteral("Client %1").arg(i), i >= c.reading);
        StoreTasks(tasks);
        fCommunication()->MemoCommunication()->SetLines({});
        Window->Timer_UpdateDatabaseTimer();
        EXPECT_TRUE(Memo().contains(QString::fromUtf8(c.finished))) << c.queue << " " << c.reading;
        EXPECT_TRUE(Memo().contains(QStringLiteral("  %1 statements still to go").arg(c.reading)));
    }
}

TEST_F(DashboardTest, TotalTransactionsFollowTheQueue)
{
    QJsonObject first = Task(QStringLiteral("t-1"), QStringLiteral("Acme Bakery"), true);
    first.insert("TRANSACTIONS", 12);
    QJsonObject second = Task(QStringLiteral("t-2"), QStringLiteral("Beta Florist"), true);
    second.insert("TRANSACTIONS", 5);
    StoreTasks({first, second});
    Window->Timer_UpdateDatabaseTimer();
    EXPECT_EQ(Window->Label_PendingTrans->text(), QStringLiteral("17"));

    // A send refreshes the queue on its own, without the window's counts: the label follows all the same.
    BridgeCall(QStringLiteral("DELETE"),
               QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskId(QStringLiteral("t-1"))).arg(Partner()), QString());
    Module->Table_Queue->Refresh();
    EXPECT_EQ(Window->Label_PendingTrans->text(), QStringLiteral("5"));
    ClearTasks();
    Module->Table_Queue->Refresh();
    EXPECT_EQ(Window->Label_PendingTrans->text(), QStringLiteral("0"));
}

// The two counters are worked out from the rows they count whenever those rows change, whichever
// road changed them: rows the send queue gains from the service, one deleted, one marked sent by
// the upload, statements the service starts reading; and after a restart the counts are those of
// the rows the views load. Queued counts what waits for Send to Cloud (Continue): the files to go
// up and the statements read; Processing the statements being read.
TEST_F(DashboardTest, TheCountersFollowTheRowsTheyCount)
{
    ClearFirmRows(Partner(), QStringLiteral("TV_SEND_QUEUE"));
    const auto queued = [this] { return Window->Panel_LocalTasks->text(); };
    const auto processing = [this] { return Window->Panel_Remote_Tasks->text(); };
    for (const char *account : {"Checking", "Savings", "Visa"})
        QueueStatementFile(Partner(), Data.filePath(QString::fromLatin1(account) + QStringLiteral(".pdf")),
                           QString::fromLatin1(account));
    Module->Table_Send2Server->Refresh();
    EXPECT_EQ(queued(), QStringLiteral("Statements Queued: 3"));

    Module->Table_Send2Server->First();
    Module->Table_Send2Server->Delete();
    EXPECT_EQ(queued(), QStringLiteral("Statements Queued: 2"));

    // The upload marks a row sent: it leaves the view of the rows still to go up.
    TMemTable &send = *Module->Table_Send2Server;
    send.First();
    send.Edit();
    send.FieldByName(QStringLiteral("SENT")).SetAsBoolean(true);
    send.Post();
    EXPECT_EQ(send.RecordCount(), 1);
    EXPECT_EQ(queued(), QStringLiteral("Statements Queued: 1"));

    StoreTasks({Task(QStringLiteral("t-1"), QStringLiteral("Acme Bakery"), false),
                Task(QStringLiteral("t-2"), QStringLiteral("Beta Florist"), false)});
    Module->Table_Tasks->Refresh();
    EXPECT_EQ(processing(), QStringLiteral("Statements Processing: 2"));
    ChangeTask(QStringLiteral("t-1"), {{"FILE_CONVERTED", "2024-04-02T09:05:00Z"}});
    Module->Table_Tasks->Refresh();
    EXPECT_EQ(processing(), QStringLiteral("Statements Processing: 1"));

    // A restart: the views load what the service holds, and the window shows their counts.
    Window.reset();
    Module = WorkstationOneModule(Data.path());
    OpenWorkstationOneViews(*Module);
    Window = std::make_unique<TfDashboard>(Module.get());
    Window->show();
    // The file still to go up and the statement read wait for Send to Cloud (Continue); the one
    // being read is processing.
    EXPECT_EQ(queued(), QStringLiteral("Statements Queued: 2"));
    EXPECT_EQ(processing(), QStringLiteral("Statements Processing: 1"));
    ClearFirmRows(Partner(), QStringLiteral("TV_SEND_QUEUE"));
    Module->Table_Send2Server->Refresh();
    EXPECT_EQ(queued(), QStringLiteral("Statements Queued: 1"));
}

// Every counter, its legacy label and the rows beside it agree on every road that changes those
// rows: a file queued while the window is open, the status refresh while statements are read and
// once they are read, a restart over statements read without a transactions count, and one taken
// out of the list.
TEST_F(DashboardTest, EveryCounterAgreesWithItsRowsOnEachRoad)
{
    ClearFirmRows(Partner(), QStringLiteral("TV_SEND_QUEUE"));
    struct TLook
    {
        QString Queued, Processing, QueuedLabel, ProcessingLabel;
        int ReadingRows = 0, Rows = 0;
    };
    const auto look = [this] {
        TLook l{Window->Panel_LocalTasks->text(), Window->Panel_Remote_Tasks->text(), Window->Label_LocalTasks,
                Window->Label_RemoteTasks};
        l.Rows = Module->Table_Queue->RecordCount();
        for (int r = 0; r < l.Rows; ++r)
            l.ReadingRows += Window->QueueRowReading(r) ? 1 : 0;
        return l;
    };
    const auto restart = [this] {
        Window.reset();
        Module = WorkstationOneModule(Data.path());
        OpenWorkstationOneViews(*Module);
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->show();
    };
    const auto refresh = [this] {
        Window->Timer_UpdateDatabase->Start();
        Window->Timer_UpdateDatabaseTimer();
        Window->Timer_UpdateDatabase->Stop();
    };
    // Read by the service, but the row carries no transactions count.
    const auto readWithoutCount = [](const char *uid) {
        QJsonObject task = Task(QString::fromLatin1(uid), QStringLiteral("Acme Bakery"), true);
        task.remove(QStringLiteral("lines"));
        return task;
    };
    const struct
    {
        const char *road;
        std::function<void()> go;
        int queued, processing, reading, rows, filesToGoUp;
    } roads[] = {
        {"a file queued while the window is open",
         [&] {
             QueueStatementFile(Partner(), Data.filePath(QStringLiteral("Checking.pdf")), QStringLiteral("Checking"));
             Module->Table_Send2Server->Refresh();
         },
         1, 0, 0, 0, 1},
        {"the refresh while a statement is read",
         [&] {
             StoreTasks({Task(QStringLiteral("r-1"), QStringLiteral("Beta Florist"), false)});
             refresh();
         },
         1, 1, 1, 1, 1},
        {"the refresh once it is read",
         [&] {
             ChangeTask(QStringLiteral("r-1"), {{"FILE_CONVERTED", "2024-04-02T09:05:00Z"}, {"TRANSACTIONS", 2}});
             refresh();
         },
         2, 0, 0, 1, 1},
        {"a restart over statements read without a count",
         [&] {
             ClearTasks();
             ClearFirmRows(Partner(), QStringLiteral("TV_SEND_QUEUE"));
             StoreTasks({readWithoutCount("n-1"), readWithoutCount("n-2")});
             restart();
         },
         2, 0, 0, 2, 0},
        {"a statement taken out of the list",
         [&] {
             ClearTasks();
             Module->Table_Queue->Refresh();
             Module->Table_Tasks->Refresh();
         },
         0, 0, 0, 0, 0},
    };
    for (const auto &road : roads) {
        road.go();
        const TLook l = look();
        SCOPED_TRACE(road.road);
        EXPECT_EQ(l.Queued, QStringLiteral("Statements Queued: %1").arg(road.queued));
        EXPECT_EQ(l.Processing, QStringLiteral("Statements Processing: %1").arg(road.processing));
        EXPECT_EQ(l.QueuedLabel, QString::number(road.filesToGoUp));
        EXPECT_EQ(l.ProcessingLabel, QString::number(road.processing));
        EXPECT_EQ(l.ReadingRows, road.reading);
        EXPECT_EQ(l.Rows, road.rows);
    }
}

TEST_F(DashboardTest, StopNoteWhenTheReadingIsOver)
{
    StoreTasks({Task(QStringLiteral("s1"), QStringLiteral("Acme Bakery"), true)});
    const struct
    {
        const char *note;
        bool picksUp;
    } cases[] = {{"The send stopped: QuickBooks was closed.", true},
                 {"The send stopped. Nothing else is waiting.", false}};
    for (const auto &c : cases) {
        Window->Posting.Run.StopNote = QString::fromUtf8(c.note);
        Window->SetActiveStep(1);
        Window->Timer_UpdateDatabase->Start();
        Window->Timer_UpdateDatabaseTimer();
        const QStringList memo = Memo();
        EXPECT_TRUE(memo.contains(QString::fromUtf8(c.note)));
        EXPECT_EQ(memo.contains(QStringLiteral("Send to Cloud (Continue) picks it up whenever you are ready.")), c.picksUp);
        EXPECT_FALSE(memo.contains(QStringLiteral("The Tavrel cloud completed all tasks!")));
        EXPECT_EQ(Window->StepIndex, -1);
        EXPECT_FALSE(Window->Timer_UpdateDatabase->Enabled());
    }
}

// A refresh the service does not answer says so and keeps waiting: neither the old counts reported
// as fresh, nor an unopened tasks table read as "nothing left to read".
TEST_F(DashboardTest, AFailedRefreshSaysSoAndKeepsWaiting)
{
    StoreTasks({Task(QStringLiteral("f1"), QStringLiteral("Acme Bakery"), false),
                Task(QStringLiteral("f2"), QStringLiteral("Beta Florist"), true)});
    Window->SetActiveStep(1);
    Window->Timer_UpdateDatabase->Start();
    Window->Timer_UpdateDatabaseTimer();
    ASSERT_EQ(Window->Label_RemoteTasks, QStringLiteral("1"));
    const QString cloud = BridgeConfig().BaseURL;
    const auto back = qScopeGuard([&] { SetBridgeBaseURL(cloud); });
    for (const bool tasksOpen : {true, false}) {
        if (!tasksOpen)
            Module->Table_Tasks->Close();
        SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));   // nothing listens there
        fCommunication()->MemoCommunication()->SetLines({});
        Window->Timer_UpdateDatabaseTimer();
        EXPECT_EQ(Window->StatusBar_Completed, QStringLiteral("Status not updated.")) << tasksOpen;
        EXPECT_TRUE(Memo().contains(QStringLiteral("Status not updated."))) << tasksOpen;
        EXPECT_FALSE(Memo().contains(QStringLiteral("Status Updated."))) << tasksOpen;
        EXPECT_FALSE(Memo().contains(QStringLiteral("The Tavrel cloud completed all tasks!"))) << tasksOpen;
        EXPECT_EQ(Window->Label_RemoteTasks.toStdString(), "1") << tasksOpen;
        EXPECT_EQ(Window->StepIndex, 1) << tasksOpen;
        EXPECT_TRUE(Window->Timer_UpdateDatabase->Enabled()) << tasksOpen;
    }
    RenderWidgetToPng(fCommunication(), ArtifactPng(QStringLiteral("processing"), QStringLiteral("refresh_failed_memo")));
    // The service answers again: the next refresh takes it from there.
    SetBridgeBaseURL(cloud);
    Window->Timer_UpdateDatabaseTimer();
    EXPECT_EQ(Window->StatusBar_Completed, QStringLiteral("Status Updated."));
    EXPECT_EQ(Window->Label_RemoteTasks, QStringLiteral("1"));
    Window->Timer_UpdateDatabase->Stop();
}

TEST_F(DashboardTest, TaskWatchRefreshesOnlyWhileTheTimerIsOn)
{
    StoreTasks({Task(QStringLiteral("w1"), QStringLiteral("Acme Bakery"), false)});
    Window->Timer_UpdateDatabase->Start();
    const int before = Window->RefreshCount();
    ChangeTask(QStringLiteral("w1"), {{"SUBCATEGORY", "DEEP_READ"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->RefreshCount() > before; }, 20000));
    EXPECT_TRUE(Memo().contains(QStringLiteral("Taking a closer look")));

    Window->Timer_UpdateDatabase->Stop();
    // Every change so far has reached the window once the watch's poll waits on the service's
    // current sequence: it polls again only after the refresh of the change before has begun.
    EXPECT_TRUE(QTest::qWaitFor([] {
        const QString held = BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/watchers"), QString());
        return QJsonDocument::fromJson(held.toUtf8()).object().value("current").toInt() >= 1;
    }, 20000));
    const int count = Window->RefreshCount();
    const int calls = Window->WatchSignals();
    ChangeTask(QStringLiteral("w1"), {{"SUBCATEGORY", ""}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->WatchSignals() > calls; }, 20000));
    EXPECT_EQ(Window->RefreshCount(), count);   // the watch said so, but the timer is off

    Window->StopTasksWatch();
    EXPECT_FALSE(Window->TasksWatchRunning());
}

TEST_F(DashboardTest, LinesLoadAndClearOnlyOnceTheQueueIsEmpty)
{
    StoreTasks({Task(QStringLiteral("l1"), QStringLiteral("Acme Bakery"), true)});
    Window->bRefreshDBClick();
    Window->sDBGrid3DblClick(true);
    TMemTable &lines = *Module->Table_Client_Transactions;
    EXPECT_EQ(lines.RecordCount(), 2);
    EXPECT_EQ(Window->FLinesUID, QStringLiteral("l1"));
    Picture(QStringLiteral("queue_with_lines"));

    // The queue empties; the lines go only once nothing holds them, within 20 s.
    ClearTasks();
    Window->bRefreshDBClick();
    TTestClockScope clock;
    bool review = true;
    DashboardHooks().ReviewVisible = [&review] { return review; };
    Window->ClearLinesWhenQueueEmpty();
    clock.Clock().Advance(500);
    Window->ClearLinesTick();
    EXPECT_EQ(lines.RecordCount(), 2);   // not under the review
    EXPECT_TRUE(Window->ClearLinesPending());
    clock.Clock().Advance(20000);
    review = false;
    Window->ClearLinesTick();
    EXPECT_EQ(lines.RecordCount(), 2);   // not after 20 s
    EXPECT_FALSE(Window->ClearLinesPending());
    Window->ClearLinesWhenQueueEmpty();
    clock.Clock().Advance(500);
    Window->ClearLinesTick();
    EXPECT_EQ(lines.RecordCount(), 0);
    EXPECT_FALSE(Window->ClearLinesPending());

    // Selecting or opening a row while a statement is read leaves the lines alone.
    StoreTasks({Task(QStringLiteral("l1"), QStringLiteral("Acme Bakery"), true),
                Task(QStringLiteral("l2"), QStringLiteral("Beta Florist"), false)});
    Window->bRefreshDBClick();
    Window->Grid_Total_Trans_DashboardScrollData();
    EXPECT_EQ(lines.RecordCount(), 0);
    Window->sDBGrid3DblClick(true);
    EXPECT_EQ(lines.RecordCount(), 0);
}

TEST_F(DashboardTest, NoPendingTasksAndAdvancedReadCards)
{
    Window->sDBGrid3DblClick(false);
    EXPECT_EQ(CardTitles, QStringList{QStringLiteral("No pending tasks")});
    EXPECT_TRUE(Memo().contains(QStringLiteral("or the Bank Statement was blank.")));

    Window->SetAdvancedReadBox(false);
    Window->SetAdvancedReadBox(true);
    EXPECT_EQ(CardTitles.size(), 1);   // the program's own ticks show nothing
    Window->Chk_Beta->setChecked(false);
    EXPECT_FALSE(Window->FAdvReadWanted);
    EXPECT_EQ(CardTitles.size(), 1);   // unticking by hand shows nothing
    Window->Chk_Beta->setChecked(true);
    EXPECT_EQ(CardTitles.value(1), QStringLiteral("Advanced Read is on"));
    EXPECT_TRUE(Window->FAdvReadWanted);
}

TEST_F(DashboardTest, CheckPhrasesFromTheServiceAndTheirCache)
{
    for (const QString &phrase : {QStringLiteral("CHECK IMAGE FEE"), QStringLiteral("CHECK ORDER")})
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_CHECK_WORDS?partner=%1").arg(Partner()),
                   QStringLiteral(R"({"PHRASE":"%1","ACTIVE":true})").arg(phrase));
    ResetCheckWordsForTests();
    ResetLoggedCheckPhrasesForTests();
    SetCheckWordsDataDir(Data.path());
    WireCheckWords();
    RefreshCheckWords(true);
    EXPECT_TRUE(CheckWords().contains(QStringLiteral("CHECK IMAGE FEE")));
    EXPECT_TRUE(QFile::exists(CheckWordsCacheFile()));
    EXPECT_TRUE(NotCheckByServerList(QStringLiteral("MONTHLY CHECK IMAGE FEE")));
    EXPECT_FALSE(NotCheckByServerList(QStringLiteral("CHECK 1234")));

    // A fresh run without the service reads the cache file.
    ResetCheckWordsForTests();
    SetCheckWordsDataDir(Data.path());
    SetCheckWordsSource([]() -> QString { throw std::runtime_error("offline"); });
    RefreshCheckWords(false);
    EXPECT_TRUE(CheckWords().contains(QStringLiteral("CHECK ORDER")));
    ResetCheckWordsForTests();
    for (const QJsonValue &row : Rows(QStringLiteral("TV_CHECK_WORDS")))
        BridgeCall(QStringLiteral("DELETE"),
                   QStringLiteral("/v1/data/TV_CHECK_WORDS/%1?partner=%2").arg(row.toObject().value("ID").toInteger()).arg(Partner()),
                   QString());
}

TEST_F(DashboardTest, EscAsksBeforeLeaving)
{
    bool closed = false;
    DashboardHooks().CloseMainWindow = [&closed] { closed = true; };
    QTest::keyClick(Window.get(), Qt::Key_Escape);
    EXPECT_EQ(Window->ExitLoop, QStringLiteral("YES"));
    EXPECT_TRUE(closed);
}

TEST_F(DashboardTest, KitObjectsAndMinimising)
{
    EXPECT_EQ(Window->Posting.iqbObjSearch1->AccountType(), atBank);
    EXPECT_EQ(Window->Posting.iqbObjSearch2->AccountType(), atExpense);
    EXPECT_EQ(Window->Posting.iqbObjSearch3->AccountType(), atCreditCard);
    for (TiqbObjSearch *s : {Window->Posting.iqbObjSearch1.get(), Window->Posting.iqbObjSearch2.get(), Window->Posting.iqbObjSearch3.get()})
        EXPECT_EQ(s->ActiveStatus(), asAll);
    EXPECT_EQ(Window->Posting.iqbAccount1->AccountType(), atBank);
    EXPECT_EQ(Window->Posting.iqbAccount3->AccountType(), atCreditCard);
    EXPECT_TRUE(Window->Posting.iqbCheck0->Address().startsWith(QStringLiteral("<Addr1></Addr1>")));
    EXPECT_TRUE(Window->Posting.iqbCheck1->Address().endsWith(QStringLiteral("<Country></Country>")));
    for (TiqbComponent *c : std::initializer_list<TiqbComponent *>{Window->Posting.iqbJournalEntry1.get(), Window->Posting.iqbCompany1.get(),
                                                                   Window->Posting.iqbDeposit1.get(), Window->Posting.iqbAccount2.get()})
        EXPECT_EQ(c->QBConnectionString(), QStringLiteral("ApplicationName=\"Tavrel\""));

    // Minimising the Processing Center takes the program's other windows down with it, and
    // restoring it brings them back.
    QWidget other;
    other.resize(200, 100);
    other.show();
    Window->setWindowState(Window->windowState() | Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(other.windowState() & Qt::WindowMinimized);
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(other.windowState() & Qt::WindowMinimized);
}

TEST_F(DashboardTest, QueueMenuOnlyOverRows)
{
    StoreTasks({Task(QStringLiteral("p1"), QStringLiteral("Acme Bakery"), true)});
    Window->bRefreshDBClick();
    QApplication::processEvents();
    QTableView *grid = Window->Grid_Total_Trans_Dashboard;
    const QPoint onRow = grid->visualRect(grid->model()->index(0, 1)).center();
    const QPoint below(onRow.x(), grid->viewport()->height() - 5);
    EXPECT_TRUE(Window->QueueContextMenuAllowed(onRow));
    EXPECT_FALSE(Window->QueueContextMenuAllowed(below));
    EXPECT_TRUE(Window->QueueContextMenuAllowed(below, true));   // the menu key
    ClearTasks();
    Window->bRefreshDBClick();
    EXPECT_FALSE(Window->QueueContextMenuAllowed(onRow));

    // Esc pressed in a control goes to the window's exit question.
    bool closed = false;
    DashboardHooks().CloseMainWindow = [&closed] { closed = true; };
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_TRUE(closed);
}

namespace {

// The Processing Center and its Advanced View, keyboard alone: every control Tab reaches shows the
// focus plainly, the queue among them with a row in it; Tab past the last control (Shift+Tab before
// the first) goes on to the desktop dock, on its first item (its last).
// The send window's pointing out of Continue leaves the keyboard on the button, and the button
// shows it once the highlight is gone, also when the keyboard came by the program, not by Tab
// (the style draws its own focus frame only after a Tab).
TEST_F(DashboardTest, ContinuePointedOutShowsTheFocusAfterItsHighlight)
{
    QApplication::setActiveWindow(Window.get());
    Window->setAttribute(Qt::WA_KeyboardFocusChange, false);   // as after a click
    Window->FlashSendButton();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->bSend2Server2->styleSheet().isEmpty(); }, 5000));
    ASSERT_EQ(QApplication::focusWidget(), Window->bSend2Server2);
    // The focus taken away and given back by the program, not by a key.
    EXPECT_GE(PlainFocusPixels(Window.get(), Window->bSend2Server2, nullptr), PlainFocusFloor(Window->bSend2Server2));
}

// In every state of both pages, Tab goes from the window's first control through every stop to the
// dock, and each stop shows the focus plainly. The Advanced View's list of statements read, and its
// lines of the open statement, once kept Tab walking from cell to cell of the selected row (nothing
// changed on screen) and never let it leave.
TEST_F(DashboardTest, TabReachesTheDockAndEveryStopShowsTheFocus)
{
    StoreTasks({Task(QStringLiteral("k1"), QStringLiteral("Acme Bakery"), true),
                Task(QStringLiteral("k2"), QStringLiteral("Beta Florist"), true)});
    Window->bRefreshDBClick();
    QWidget main;
    QList<bool> dockAsked;
    TMainWindowCalls calls;
    calls.FocusDock = [&dockAsked](bool firstItem) {
        dockAsked << firstItem;
        return true;
    };
    SetMainWindow(&main, calls);
    const auto forget = qScopeGuard([&main] { ForgetMainWindow(&main); });
    QWidget *list = Window->AdvancedView()->findChild<QTableView *>(QStringLiteral("AdvancedViewList"));
    ASSERT_NE(list, nullptr);

    const struct
    {
        const char *Name;
        int Page;
        std::optional<TAVStage> Stage;   // the Advanced View's stage the user picks
        bool LinesOpen;
        bool ListIsAStop;
    } cases[] = {
        {"Processing Center", 0, {}, false, false},
        {"Processing Center, lines open", 0, {}, true, false},
        {"Advanced View, waiting to upload", 1, avUpload, false, false},
        {"Advanced View, being read", 1, avServer, false, false},
        {"Advanced View, ready to review and send", 1, avReady, false, true},
        {"Advanced View, the open statement", 1, avOpen, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.LinesOpen)
            Window->sDBGrid3DblClick(true);
        Window->AdvSmoothTabPager1->setCurrentIndex(c.Page);
        if (c.Stage)
            Window->AdvancedView()->PickStage(*c.Stage);
        // The queued statements brought the messages window forward ("Pending Tasks Detected!").
        Window->activateWindow();
        QApplication::setActiveWindow(Window.get());
        QApplication::processEvents();
        // As the dock hands the keyboard back: the first control. From there forward to the last
        // one, where Tab leaves the window.
        ASSERT_TRUE(FocusTabEnd(Window.get(), true));
        dockAsked.clear();
        QList<QWidget *> stops;
        for (int i = 0; i < 30 && dockAsked.isEmpty(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (!stops.contains(focus))
                stops << focus;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        ASSERT_EQ(dockAsked, QList<bool>{true}) << "Tab never left the window for the dock";
        ASSERT_GE(stops.size(), 2);
        EXPECT_TRUE(stops.contains(Window->AdvSmoothTabPager1->tabBar()));
        if (c.Page == 0) {
            EXPECT_TRUE(stops.contains(Window->bSend2Server2));
            EXPECT_TRUE(stops.contains(Window->Grid_Total_Trans_Dashboard));
        }
        EXPECT_EQ(stops.contains(list), c.ListIsAStop);
        for (QWidget *stop : stops) {
            QWidget *other = stop == Window->AdvSmoothTabPager1->tabBar() ? stops.last() : Window->AdvSmoothTabPager1->tabBar();
            EXPECT_GE(PlainFocusPixels(Window.get(), stop, other), PlainFocusFloor(stop))
                << "no plain sign of the focus on " << ControlName(stop);
        }
        // Backwards from the first stop.
        dockAsked.clear();
        stops.first()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stops.first(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(dockAsked, QList<bool>{false});
    }
}

} // namespace

