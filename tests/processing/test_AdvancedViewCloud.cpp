// The Advanced View on the Processing Center against the cloud stand-in: statements stored on the
// service (tasks through its test control, a file read by its reader after a real upload, send-queue
// rows), the panel fed by TDashAVSource, its actions answered through the card hook. Pictures of the
// stages, the cards and the states go to artifacts/processing/advanced/.
#include "DemoFirm.h"
#include "processing/uAdvancedViewPanel.h"
#include "processing/uDashAVSource.h"
#include "processing/uDashboard.h"
#include "processing/uStatementRemoval.h"
#include "processing/uUpload.h"

#include "Artifacts.h"
#include "StandinProcess.h"
#include "WorkstationViews.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uFileManager.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs the panel inside a real Processing Center window against one cloud process shared by the
// suite. Each test starts from emptied rows, a new data module and a new window, while the hooks
// stand in for the person: cards are answered with Answer, and cards, notes and file manager calls
// are collected in Cards, CardKeys, Notes and Shown. A test stores rows on the service, calls
// RefreshViews() and then ShowTab(), and only then reads Panel()->State() or runs an action.
class AdvancedViewCloudTest : public ::testing::Test
{
protected:
    // Firm is handed to StartDemoCloud before anything else uses it, because Partner() reads its
    // "partner" value and nearly each helper here addresses the service with that value.
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm, {QStringLiteral("--ftp-port"), QStringLiteral("0"), QStringLiteral("--read-delay-ms"),
                                      QStringLiteral("50")});
    }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    // The order matters: the firm comes before any call to the service, the rows are cleared
    // before the module is made, and the hooks are in place before the window exists, so a card
    // raised while the window is being built is answered too.
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper. The wrapper makes SetUp stop
        // as well, and googletest then skips the test body but still runs TearDown.
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        TLocaleService::PinForTests(TLocaleFormats::US());
        ResetActivityForTests();
        // The cloud process outlives a single test, so rows left by the previous one would still
        // be there and would upset exact counts such as the 2, 1, 2, 0 checked below.
        for (const char *resource : {"TASKS", "TV_SEND_QUEUE", "TV_TASKS_WITHDRAWN"})
            ClearFirmRows(Partner(), QString::fromLatin1(resource));
        Module = ProcessingCenterModule(Data.path(), Partner());
        // Created only when there is none yet. TearDown does not remove it, so the later tests of
        // the run find it and go on with the same one.
        if (!fCommunication())
            CreateCommunicationWindow(false);
        // Answer is read when the card appears, not when the hook is set, since the lambda
        // captures the fixture. A test can therefore change Answer between two actions and get
        // Cancel first and Yes after.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            CardKeys << card.Key;
            // Indexed by the number of the stage, so the order of these names has to follow the
            // values of TAVStage. A new stage needs its entry here, or the lookup runs past the
            // end.
            static const char *const stages[] = {"upload_", "server_", "ready_", "open_"};
            // Window is still null while the constructor of TfDashboard runs, and Panel() would go
            // through that null pointer. A card shown that early gets the plain prefix "card_".
            const QString prefix = QStringLiteral("card_") + QLatin1String(Window ? stages[Panel()->Stage()] : "");
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("processing/advanced"), CardPictureName(prefix, card.Title)));
            return Answer;
        });
        SetPostingNoteHook([this](QWidget *, const QString &title, const QString &line) { Notes << title + ": " + line; });
        // Returning true reports the request as handled, and the path is kept with "file " or
        // "folder " in front, so a test can tell which of the two was asked for.
        SetFileManagerHookForTests([this](const QString &path, bool folder) {
            Shown << (folder ? QStringLiteral("folder ") : QStringLiteral("file ")) + path;
            return true;
        });
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->show();
        Panel()->resize(1000, 480);
    }

    // Takes things down in the reverse of their use: the window goes before the module it was
    // built on. The hooks stay until the window is gone and must be cleared here, because their
    // lambdas hold a pointer to this fixture, which googletest destroys after each test.
    void TearDown() override
    {
        DashboardFtp().Disconnect();
        Window.reset();
        SetFileManagerHookForTests({});
        SetPostingNoteHook({});
        SetCardAnswerHook({});
        // Cleared ahead of the module, so the global pointer cannot be left referring to a
        // destroyed object.
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
        ResetBridgeForTests();
    }

    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }
    static QJsonArray Rows(const QString &resource) { return FirmRows(Partner(), resource); }

    TAdvancedView *Panel() const { return Window->AdvancedView(); }

    // Tasks of workstation 1 stored on the service; read ones carry two lines.
    static QJsonObject Task(const QString &uid, const QString &client, const QString &account, bool read,
                            const QString &validation = QStringLiteral("Passed"))
    {
        // STARTED is "1" for each task, and COMPLETED alone separates the two kinds: "0" puts the
        // task among those being read on the server, "1" among the ready ones. The file name
        // follows from the unique id, as in U-1.pdf.
        QJsonObject task{{"UNIQUE_ID", uid},   {"CLIENT_ID_NAME", client}, {"ACCOUNT_NAME", account}, {"WORKSTATION", 1},
                         {"STARTED", "1"},     {"COMPLETED", read ? "1" : "0"}, {"SCANNED_DOC", 0},
                         {"FILE_RECEIVED", "2026-03-02T14:07:00Z"}, {"FILENAME", uid + ".pdf"}, {"PDF_PAGES", 3}};
        if (read) {
            task.insert("FILE_CONVERTED", "2026-03-02T14:09:00Z");
            task.insert("VALIDATION", validation);
            task.insert("STATEMENT_FROM", "02/01/2026");
            task.insert("STATEMENT_TO", "02/28/2026");
            task.insert("PROCESSING_TIME", "75");
            // Two lines, one out and one in. Tests rely on that number: once the lines are loaded
            // the open stage has 2 items, and the copy note says "2 lines".
            task.insert("lines", QJsonArray{QJsonObject{{"Date", "02/05/2026"}, {"Description", "COFFEE SHOP"}, {"Total", "-4.50"}},
                                            QJsonObject{{"Date", "02/09/2026"}, {"Description", "PAYROLL DEPOSIT"}, {"Total", "1200.00"}}});
        }
        return task;
    }
    // Sends the whole list in one call to the test control. The window knows nothing of it until
    // RefreshViews() has run.
    static void StoreTasks(const QJsonArray &tasks)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/tasks"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", Partner()}, {"tasks", tasks}}).toJson(QJsonDocument::Compact)));
    }
    // Asks the service afresh on each call and gives 0 when no task has this unique id. The
    // removal tests read 0 as "the task is gone", so it works both as a lookup and as the
    // condition of a waiting loop.
    static qint64 TaskId(const QString &uid)
    {
        for (const QJsonValue &row : Rows(QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject().value("ID").toInteger();
        return 0;
    }
    // Looks among the withdrawn tasks, not the live ones. An empty result means that no withdrawal
    // was recorded for this unique id.
    static QString ReasonOf(const QString &uid)
    {
        for (const QJsonValue &row : Rows(QStringLiteral("TV_TASKS_WITHDRAWN")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject().value("REASON").toString();
        return {};
    }
    // The file lands in the fixture's own temporary folder and is closed when f goes out of scope,
    // so its content is complete by the time the caller queues the path.
    QString MakeFile(const QString &name)
    {
        const QString path = Files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split after the byte order mark on purpose. A hex escape takes in as many
        // hex digits as follow, so "\xBF" joined to "Date" would swallow the D and the a.
        f.write("\xEF\xBB\xBF" "Date,Amount,Description\n03/05/2024,-4.50,COFFEE\n03/09/2024,100.00,DEPOSIT\n");
        return path;
    }
    // A send-queue row of workstation 1 for the file; its unique id.
    QString Queue(const QString &path, const QString &account) { return QueueStatementFile(Partner(), path, account); }
    // Needed after each change made directly on the service, because neither the module's table
    // nor the window hears of it by itself. The send queue table is refreshed on its own, the rest
    // through the window's refresh button.
    void RefreshViews()
    {
        Module->Table_Send2Server->Refresh();
        Window->bRefreshDBClick();
    }
    void ShowTab()
    {
        // QTabWidget reports a change only when the index really changes. Going through tab 0
        // first makes the step to tab 1 count as showing it, even if it was the current tab
        // already.
        Window->AdvSmoothTabPager1->setCurrentIndex(0);
        Window->AdvSmoothTabPager1->setCurrentIndex(1);
        QApplication::processEvents();
        // The panel's timer reloads once it sees itself shown in the active window; here at once.
        Panel()->Reload();
    }
    void Picture(const QString &name)
    {
        // Pending layout and paint work is finished first, so the picture shows the state the test
        // has just produced.
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(Panel(), ArtifactPng(QStringLiteral("processing/advanced"), name))) << name.toStdString();
    }
    // Translates an ID of the service into a row of the current list, or -1 when it is not listed.
    // Rows can move with a reload, so tests keep the key and ask for the index again.
    int IndexOfKey(qint64 key) const
    {
        const QList<TAVItem> &items = Panel()->State().Snap.Items;
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).Key == key)
                return i;
        return -1;
    }
    // The button of the action in the current plan; -1 when the stage has none.
    int ButtonOf(TAVAction action) const
    {
        // The index belongs to the plan of the stage shown now. Ask for it right before use, since
        // picking another stage brings another set of buttons.
        const TAVActionPlan &plan = Panel()->Plan();
        for (int i = 0; i < plan.Buttons.size(); ++i)
            if (plan.Buttons.at(i).Action == action)
                return i;
        return -1;
    }
    void UseAdmin(bool admin)
    {
        // The panel owns its source; the source is reached through the Processing Center's panel.
        auto *source = dynamic_cast<TDashAVSource *>(Panel()->Source());
        // The assertion returns from this helper only, so the calling test goes on after a
        // failure, with the failure recorded.
        ASSERT_NE(source, nullptr);
        // The flag is copied into the function, so nothing refers to the parameter after the call.
        // When the tab is already on screen, a reload is needed before the plan is checked, as the
        // first test does.
        source->IsAdmin = [admin] { return admin; };
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QTemporaryDir Data;
    // Both folders are declared before the module and the window. Members are destroyed in reverse
    // order, so the folders are deleted last even when TearDown did not get that far.
    QTemporaryDir Files;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QStringList Cards, CardKeys, Notes, Shown;
    int Answer = CardResult::Yes;
};

TEST_F(AdvancedViewCloudTest, EveryStagePicturedAndAUserSeesTheNote)
{
    // Two finished tasks, one still being read and two queued files give one list of each kind: 2
    // to upload, 1 on the server, 2 ready and none open, which is what Counts must hold.
    StoreTasks({Task("U-READY-1", "Acme Corp", "Checking 1234", true, "Passed"),
                Task("U-READY-2", "Blue Harbor Dental", "Visa Business", true, "Unchecked"),
                Task("U-READING", "Acme Corp", "Savings 9876", false)});
    Queue(MakeFile("march.csv"), "Checking 1234");
    Queue(MakeFile("april.csv"), "Savings 9876");
    RefreshViews();
    UseAdmin(false);

    ShowTab();
    EXPECT_EQ(avReady, Panel()->Stage()) << "ready statements come first";
    // Kept as a reference on purpose: the checks further down read the same object again after
    // reloads and selections and expect its new content.
    const TAVListState &state = Panel()->State();
    EXPECT_EQ((std::array<int, 4>{2, 1, 2, 0}), state.Snap.Counts);
    ASSERT_EQ(2, state.Snap.Items.size());
    // The row is looked up by key because the order of the list is not taken for granted. The
    // stored value "Unchecked" has to appear in the wording of the panel.
    EXPECT_EQ("Not checked", state.Snap.Items.at(IndexOfKey(TaskId("U-READY-2"))).Cells.value(4));
    EXPECT_TRUE(Panel()->Plan().AdminNote);
    // The button stays in the plan and is merely marked as not visible, so ButtonOf() still finds
    // it for a user without admin rights.
    EXPECT_FALSE(Panel()->Plan().Buttons.at(ButtonOf(aaRemoveServer)).Visible) << "a user gets no remove button";
    EXPECT_FALSE(Panel()->ActionButton(ButtonOf(aaRemoveServer))->isVisible());
    EXPECT_TRUE(Panel()->State().Snap.Diag.contains("Workstation 1")) << Panel()->State().Snap.Diag.toStdString();
    Picture("ready_user_note");

    UseAdmin(true);
    // The stages are read through copies of the views' cursors: the Processing Center's rows stay put.
    Module->Table_Completed->Last();
    Module->Table_Send2Server->Last();
    // Both tables hold two rows here and stand on the last one. A reload that walked the real
    // cursor would leave a different record number behind, which a start on the first row might
    // not reveal.
    const int completedAt = Module->Table_Completed->RecNo(), sendAt = Module->Table_Send2Server->RecNo();
    Panel()->Reload();
    Panel()->PickStage(avUpload);
    Panel()->PickStage(avReady);
    EXPECT_EQ(completedAt, Module->Table_Completed->RecNo());
    EXPECT_EQ(sendAt, Module->Table_Send2Server->RecNo());
    EXPECT_FALSE(Panel()->Plan().AdminNote);
    // A task's details are read for the one shown: the other row has none until it is selected.
    ASSERT_GE(state.Sel, 0);
    // With exactly two rows this gives the one not selected: Sel 0 leads to 1, and Sel 1 to 0.
    const int other = 1 - state.Sel;
    EXPECT_TRUE(state.Snap.Items.at(other).Facts.isEmpty());
    Panel()->SelectRow(other);
    const QString otherUid = state.Snap.Items.at(other).UID;
    EXPECT_TRUE(state.Snap.Items.at(other).Facts.contains(FactOf("UNIQUE ID", otherUid)));
    EXPECT_TRUE(SupportDetails(QDateTime::currentDateTime(), state).contains(otherUid));
    Panel()->Reload();
    // Joining the facts into one text lets the check look for the label and its tab alone,
    // whatever value follows it.
    EXPECT_TRUE(state.Snap.Items.at(other).Facts.join('\n').contains("CHECK\t")) << "a reload reads them again";
    Picture("ready_items");
    EXPECT_TRUE(RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("processing/advanced"), QStringLiteral("window_tab"))));
    for (TAVStage stage : {avUpload, avServer}) {
        Panel()->PickStage(stage);
        EXPECT_FALSE(Panel()->State().Snap.Items.isEmpty());
        Picture(stage == avUpload ? "upload_items" : "server_items");
    }
    // The loop above ended on avServer, so this reads the task still being read. Changing the
    // order of the stages in that loop would change what is checked here.
    EXPECT_TRUE(Panel()->State().Snap.Items.first().Facts.join('\n').contains("TASK\t")) << "being read: task fact";
    Panel()->PickStage(avOpen);
    Picture("open_empty");

    // Everything gone: the empty texts, and the tab stays where the user put it.
    for (const char *resource : {"TASKS", "TV_SEND_QUEUE"})
        ClearFirmRows(Partner(), QString::fromLatin1(resource));
    RefreshViews();
    for (TAVStage stage : {avUpload, avServer, avReady}) {
        Panel()->PickStage(stage);
        EXPECT_TRUE(Panel()->State().Snap.Items.isEmpty());
        EXPECT_FALSE(Panel()->Grid()->isVisible());
        Picture(stage == avUpload ? "upload_empty" : stage == avServer ? "server_empty" : "ready_empty");
    }
    ShowTab();
    EXPECT_EQ(avReady, Panel()->Stage()) << "picked: stays";
}

// Nothing is picked by hand here, so the panel chooses the stage each time the tab is shown. The
// first choice must not count as a pick: once the queue is emptied, the same panel moves from
// avUpload to avReady.
TEST_F(AdvancedViewCloudTest, TheStageShownFirst)
{
    Queue(MakeFile("a.csv"), "A");
    Queue(MakeFile("b.csv"), "B");
    Queue(MakeFile("c.csv"), "C");
    RefreshViews();
    ShowTab();
    EXPECT_EQ(avUpload, Panel()->Stage()) << "three uploads only";

    ClearFirmRows(Partner(), QStringLiteral("TV_SEND_QUEUE"));
    RefreshViews();
    ShowTab();
    EXPECT_EQ(avReady, Panel()->Stage()) << "nothing anywhere";
}

TEST_F(AdvancedViewCloudTest, RemovingATaskBeingReadWaitsForTheReader)
{
    // A file uploaded for real, which the reader takes up and holds.
    const QString ini = Data.filePath(QStringLiteral("tavrel.ini"));
    ASSERT_TRUE(WriteUploadSettings(*Cloud, ini));
    const QString uid = Queue(MakeFile("may.csv"), "Checking 1234");
    // The "stall" outcome is arranged before the upload. Set afterwards, it could come too late,
    // with the reader already finished and no task left in the reading state.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reader"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"uid", uid}, {"outcomes", QJsonArray{"stall"}}}).toJson(QJsonDocument::Compact)));
    Module->Table_Send2Server->Refresh();
    UploadQueuedFiles(*Window, ini);
    // Taken up by the reader: STARTED "1".
    QElapsedTimer taken;
    taken.start();
    // The empty check comes first, as at(0) needs a row. An uploaded file may have no task yet, or
    // one whose STARTED is not "1", and both mean waiting on.
    while (Rows(QStringLiteral("TASKS")).isEmpty() || Rows(QStringLiteral("TASKS")).at(0).toObject().value("STARTED").toString() != "1") {
        // A fatal check inside the loop ends the test after 60 seconds instead of letting it wait
        // forever.
        ASSERT_LT(taken.elapsed(), 60000) << "the reader did not take the file up";
        QThread::msleep(50);
    }
    // The reader waits while the panel asks, so the grey row can be looked at before it goes.
    const auto hold = [](bool on) {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reader"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"hold", on}}).toJson(QJsonDocument::Compact)));
    };
    // Held from here until the pending state has been checked. Otherwise the reader could withdraw
    // the task between the click and the checks, and the row would be gone before it was seen.
    hold(true);
    RefreshViews();
    UseAdmin(true);
    ShowTab();
    ASSERT_EQ(avServer, Panel()->Stage()) << Cards.join(", ").toStdString();
    const qint64 id = TaskId(uid);
    ASSERT_EQ(0, IndexOfKey(id)) << Cards.join(", ").toStdString();

    Panel()->RunAction(ButtonOf(aaRemoveServer));
    EXPECT_EQ(QStringList{"Remove this statement?"}, Cards);
    EXPECT_EQ(QStringList{"adv_remove_statement"}, CardKeys);
    EXPECT_EQ(QStringList{"Removal requested: The Tavrel service takes Checking 1234 out of the queue in a few moments."}, Notes);
    // The removal is only requested at this point. The id stays in Pending, which keeps the button
    // disabled against a second request, until a refresh no longer finds the task.
    EXPECT_TRUE(Panel()->State().Pending.contains(id));
    EXPECT_FALSE(Panel()->ActionButton(ButtonOf(aaRemoveServer))->isEnabled()) << "asked once";
    Picture("server_pending_removal");
    Panel()->RefreshClick();
    EXPECT_EQ(0, IndexOfKey(id)) << "still there until the reader withdraws it";
    EXPECT_TRUE(Panel()->State().Pending.contains(id));
    hold(false);

    // The reader withdraws it on its next pass; the row leaves and the key with it.
    QElapsedTimer gone;
    gone.start();
    // Waits on the service and not on the panel, so the refresh below is the first one after the
    // task has gone and must drop both the row and its pending key.
    while (TaskId(uid) != 0) {
        ASSERT_LT(gone.elapsed(), 60000) << "the reader did not withdraw it";
        QThread::msleep(50);
    }
    EXPECT_EQ("delete-requested", ReasonOf(uid));
    Panel()->RefreshClick();
    EXPECT_EQ(-1, IndexOfKey(id));
    EXPECT_TRUE(Panel()->State().Pending.isEmpty());
}

// A finished task needs no help from the reader: it is gone as soon as the action returns, with
// the reason "removed-in-advanced-view" where a task being read gets "delete-requested". The
// action runs twice, first declined and then confirmed, to show that the card decides.
TEST_F(AdvancedViewCloudTest, AReadyTaskRemovedCarriesItsReason)
{
    StoreTasks({Task("U-1", "Acme Corp", "Checking 1234", true)});
    RefreshViews();
    UseAdmin(true);
    ShowTab();
    ASSERT_EQ(1, Panel()->State().Snap.Items.size());

    Answer = CardResult::Cancel;
    Panel()->RunAction(ButtonOf(aaRemoveServer));
    EXPECT_NE(0, TaskId("U-1")) << "Keep it keeps it";
    EXPECT_TRUE(Notes.isEmpty());

    Answer = CardResult::Yes;
    Panel()->RunAction(ButtonOf(aaRemoveServer));
    EXPECT_EQ(0, TaskId("U-1"));
    EXPECT_EQ("removed-in-advanced-view", ReasonOf("U-1"));
    EXPECT_EQ(QStringList{"Statement removed: Checking 1234 left the queue. Nothing from it was sent to QuickBooks."}, Notes);
    EXPECT_TRUE(Panel()->State().Snap.Items.isEmpty());
    EXPECT_TRUE(Window->ClearLinesPending());
}

TEST_F(AdvancedViewCloudTest, AnUploadRemovedAndOneAlreadyGone)
{
    Queue(MakeFile("march.csv"), "Checking 1234");
    Queue(MakeFile("april.csv"), "Savings 9876");
    RefreshViews();
    UseAdmin(true);
    ShowTab();
    ASSERT_EQ(avUpload, Panel()->Stage());
    ASSERT_EQ(2, Panel()->State().Snap.Items.size());
    Panel()->SelectRow(1);
    // A copy, not a reference, because the action below rebuilds the list and the key and path of
    // the removed row are still needed afterwards.
    const TAVItem second = Panel()->State().Snap.Items.at(1);

    Panel()->RunAction(ButtonOf(aaRemoveUpload));
    EXPECT_EQ(QStringList{"Remove it from the upload queue?"}, Cards);
    EXPECT_EQ(QStringList{"adv_remove_upload"}, CardKeys);
    const QJsonArray left = Rows(QStringLiteral("TV_SEND_QUEUE"));
    ASSERT_EQ(1, left.size());
    EXPECT_NE(second.Key, left.at(0).toObject().value("ID").toInteger()) << "the selected row went, not the current one";
    EXPECT_TRUE(QFile::exists(second.Path)) << "the file stays";
    std::vector<TActRec> events;
    int dropped = 0;
    {
        // ActTakeQueueLocked works on the shared queue and leaves the locking to its caller. The
        // braces release the lock before the checks start.
        const std::lock_guard<std::mutex> lock(ActQueueLock());
        ActTakeQueueLocked(events, dropped);
    }
    const auto removed = std::find_if(events.begin(), events.end(), [](const TActRec &e) { return e.Act == "upload_removed"; });
    // Must be fatal: the lines below dereference the iterator, which would be past the end if no
    // such event was written.
    ASSERT_NE(removed, events.end());
    EXPECT_EQ("STATEMENT", removed->Cat);
    EXPECT_EQ("Savings 9876", removed->Target);
    EXPECT_EQ("advanced_view", QJsonDocument::fromJson(removed->Details.toUtf8()).object().value("from").toString());
    EXPECT_EQ(1, Panel()->State().Snap.Items.size());
    EXPECT_EQ(Window->Panel_LocalTasks->text(), QStringLiteral("Statements Queued: 1"));

    // Gone from the service behind the list's back: no card, the list and the counter follow.
    Cards.clear();
    // Deletes the remaining row directly and leaves out RefreshViews(), so the panel still lists
    // it and the next action runs into a row that no longer exists.
    BridgeCall(QStringLiteral("DELETE"),
               QStringLiteral("/v1/data/TV_SEND_QUEUE/%1?partner=%2").arg(left.at(0).toObject().value("ID").toInteger()).arg(Partner()),
               QString());
    Panel()->RunAction(ButtonOf(aaRemoveUpload));
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_TRUE(Panel()->State().Snap.Items.isEmpty());
    EXPECT_EQ(Window->Panel_LocalTasks->text(), QStringLiteral("Statements Queued: 0"));
}

TEST_F(AdvancedViewCloudTest, ShowTheFileAndTheDataFolder)
{
    const QString path = MakeFile("march.csv");
    Queue(path, "Checking 1234");
    // This path is queued without MakeFile(), so the row points to a file that does not exist on
    // disk.
    Queue(Files.filePath("moved.csv"), "Savings 9876");
    RefreshViews();
    ShowTab();
    ASSERT_EQ(2, Panel()->State().Snap.Items.size());
    // Finds the row of the missing file without assuming an order: if row 0 is the existing file,
    // moved is 1 and 1 - moved is 0, and the other way round.
    const int moved = Panel()->State().Snap.Items.at(0).Path == path ? 1 : 0;

    Panel()->SelectRow(1 - moved);
    Panel()->RunFirstPrimary();
    EXPECT_EQ(QStringList{"file " + path}, Shown) << "shown selected in its folder, never opened";
    EXPECT_TRUE(Cards.isEmpty());

    Panel()->SelectRow(moved);
    Panel()->RunAction(ButtonOf(aaOpenFolder));
    EXPECT_EQ(QStringList{"The file is not in its folder"}, Cards);
    // Still one entry: for the missing file the card took the place of the call to the file
    // manager.
    EXPECT_EQ(1, Shown.size());

    Panel()->OpenDataFolderClick();
    EXPECT_EQ("folder " + Module->FDataDir, Shown.value(1));

    // Ctrl+C in the list copies the support details, not the cell.
    Panel()->Grid()->setFocus();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // sendEvent delivers the key before it returns, so the clipboard can be read on the next line.
    QApplication::sendEvent(Panel()->Grid(), &copy);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Tavrel support details (")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Looking at: Waiting to upload"));
}

TEST_F(AdvancedViewCloudTest, LoadingLines)
{
    // The third task is there to block loading: while it is being read, no lines may be opened,
    // although the two others are ready.
    StoreTasks({Task("U-1", "Acme Corp", "Checking 1234", true), Task("U-2", "Blue Harbor Dental", "Visa Business", true),
                Task("U-R", "Acme Corp", "Savings 9876", false)});
    RefreshViews();
    UseAdmin(true);
    ShowTab();
    ASSERT_EQ(avReady, Panel()->Stage());
    // No lines open yet: the open statement's facts say so rather than being left out.
    Panel()->PickStage(avOpen);
    EXPECT_TRUE(Panel()->State().Snap.OpenFacts.contains(FactOf("LINES", "0, 0 ticked to send")))
        << Panel()->State().Snap.OpenFacts.join('\n').toStdString();
    EXPECT_TRUE(Panel()->State().Snap.OpenFacts.contains(FactOf("MONEY", "$0.00 out, $0.00 in")));
    Panel()->PickStage(avReady);
    Panel()->SelectRow(IndexOfKey(TaskId("U-1")));

    // A statement of this workstation is being read: its card, nothing changes.
    Panel()->RunFirstPrimary();
    EXPECT_EQ(QStringList{"Lines open when nothing is being read"}, Cards);
    EXPECT_EQ(avReady, Panel()->Stage());
    EXPECT_TRUE(Window->FLinesUID.isEmpty());

    // Takes away the task that blocked loading. The same action on the same statement must then go
    // through.
    BridgeCall(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskId("U-R")).arg(Partner()), QString());
    RefreshViews();
    Cards.clear();
    CardKeys.clear();
    Panel()->Reload();
    Panel()->SelectRow(IndexOfKey(TaskId("U-1")));
    Panel()->RunFirstPrimary();
    EXPECT_TRUE(Cards.isEmpty()) << "nothing open: no question";
    EXPECT_EQ(avOpen, Panel()->Stage());
    EXPECT_EQ("U-1", Window->FLinesUID);
    EXPECT_EQ(2, Panel()->State().Snap.Items.size());
    // Loading moved the panel to avOpen by itself, and that counts as a choice of stage, so a
    // later reload does not send the person back to another one.
    EXPECT_TRUE(Panel()->Picked());
    Panel()->SelectRow(1);
    Picture("open_line_selected");
    EXPECT_TRUE(Panel()->State().Snap.OpenFacts.join('\n').contains("Acme Corp, Checking 1234"));

    // Lines of another statement are open: the question first.
    Panel()->PickStage(avReady);
    Panel()->SelectRow(IndexOfKey(TaskId("U-2")));
    Answer = CardResult::Cancel;
    Panel()->RunFirstPrimary();
    EXPECT_EQ(QStringList{"Open this statement's lines?"}, Cards);
    EXPECT_EQ(QStringList{"adv_load_lines"}, CardKeys);
    EXPECT_EQ("U-1", Window->FLinesUID) << "Not now";
    Answer = CardResult::Ok;
    Panel()->RunFirstPrimary();
    EXPECT_EQ("U-2", Window->FLinesUID);
    EXPECT_EQ(avOpen, Panel()->Stage());

    // Copy all lines.
    Panel()->RunAction(ButtonOf(aaCopyLines));
    // Three pieces for two statement lines: the copied text has one more row than the note counts.
    EXPECT_EQ(3, QApplication::clipboard()->text().split('\n').size());
    EXPECT_EQ("Lines copied: 2 lines, ready to paste in a spreadsheet or a message.", Notes.value(0));
}

TEST_F(AdvancedViewCloudTest, ASendRunningLeavesTheCopiesOnly)
{
    StoreTasks({Task("U-1", "Acme Corp", "Checking 1234", true)});
    RefreshViews();
    UseAdmin(true);
    ShowTab();
    ASSERT_EQ(1, Panel()->State().Snap.Items.size());
    const QString linesUid = Window->FLinesUID;
    // The busy flag is set by hand, without a real send. The reload then marks the snapshot as not
    // valid but keeps its items, so the person still sees the list and can copy from it.
    Window->Posting.Run.Busy = true;
    Panel()->Reload();
    EXPECT_FALSE(Panel()->State().Snap.Valid);
    EXPECT_EQ(1, Panel()->State().Snap.Items.size()) << "the list keeps its last state";
    EXPECT_FALSE(Panel()->ActionButton(ButtonOf(aaLoad))->isEnabled());
    EXPECT_FALSE(Panel()->ActionButton(ButtonOf(aaRemoveServer))->isEnabled());
    EXPECT_TRUE(Panel()->ActionButton(ButtonOf(aaCopyUID))->isEnabled());
    Picture("ready_send_running");

    // Runs the action directly, past the disabled button. It has to refuse on its own: no card,
    // the same open lines, the same stage.
    Panel()->RunAction(ButtonOf(aaLoad));
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_EQ(linesUid, Window->FLinesUID);
    EXPECT_EQ(avReady, Panel()->Stage());
    Panel()->RunAction(ButtonOf(aaCopyUID));
    EXPECT_EQ("U-1", QApplication::clipboard()->text());
    EXPECT_EQ(QStringList{"Unique ID copied: U-1"}, Notes);
    // Put back before TearDown destroys the window, so that it does not close as if a send were
    // still under way.
    Window->Posting.Run.Busy = false;
}

} // namespace
