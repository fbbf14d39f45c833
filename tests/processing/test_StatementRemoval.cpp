// Statements leaving the Processing Center before they are posted, against the cloud stand-in: the
// results of a withdrawal with the reasons the service records, the cards and notes, the removal in
// the review and "Delete all pending" from the review.
#include "DemoFirm.h"
#include "../posting/PostingWiring.h"
#include "processing/uDashboard.h"
#include "posting/uPostingStop.h"
#include "posting/uReviewHandOff.h"
#include "processing/uStatementRemoval.h"

#include "Artifacts.h"
#include "StandinProcess.h"
#include "WorkstationViews.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class StatementRemovalTest : public ::testing::Test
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
        // A fatal failure here ends SetUp, and the test body is then skipped; TearDown still runs,
        // so it has to cope with a null Module and Window.
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        TLocaleService::PinForTests(TLocaleFormats::US());
        ClearTasks();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->Workstation = QStringLiteral("1");
        Module->FDataDir = Data.path() + QLatin1Char('/');
        if (!fCommunication())
            CreateCommunicationWindow(false);
        WirePostingForTests();
        // The communication window is created once and outlives the test, so lines of an earlier
        // test would otherwise show up in Memo().
        fCommunication()->MemoCommunication()->SetLines({});
        // Runs for each card shown. The title also names the picture: "Not while sending" becomes
        // card_not_while_sending, as each run of other characters turns into one underscore.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            RenderWidgetToPng(card.Window, ArtifactPng("processing", "card_" + card.Title.toLower().replace(
                                                                          QRegularExpression("[^a-z0-9]+"), "_")));
            // Read when the card appears, not when the hook is set, so a test can change Answer
            // between two triggers.
            return Answer;
        });
        SetPostingNoteHook([this](QWidget *, const QString &title, const QString &line) { Notes << title + ": " + line; });
    }
    void TearDown() override
    {
        // Both hooks capture this fixture, so they go before anything else is torn down.
        SetPostingNoteHook({});
        SetCardAnswerHook({});
        // The window was built on the module's pointer and must be destroyed before it.
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        // Needs the bridge, so it comes before the bridge is reset.
        ClearTasks();
        TLocaleService::Reset();
        ResetBridgeForTests();
    }

    // Call it after StoreTask. Tasks stored later need a Refresh of the tables, as in the last
    // test.
    void OpenViews()
    {
        OpenWorkstationOneViews(*Module);
        Window = std::make_unique<TfDashboard>(Module.get());
    }

    static QString Partner() { return Firm.value("partner").toString(); }
    // A reply that isn't a JSON array gives an empty array, the same as a table without rows.
    static QJsonArray Rows(const QString &resource)
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(resource, Partner())).toUtf8()).array();
    }
    static void ClearTasks()
    {
        // The rows are fetched once before the loop, so deleting them doesn't disturb the
        // iteration.
        for (const QJsonValue &row : Rows("TASKS"))
            BridgeCall("DELETE", QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(row.toObject().value("ID").toInteger()).arg(Partner()),
                       QString());
    }
    static void StoreTask(const QString &uid, bool read, const QString &account = "Checking")
    {
        QJsonObject task{{"UNIQUE_ID", uid},  {"CLIENT_ID_NAME", "Acme"}, {"ACCOUNT_NAME", account}, {"WORKSTATION", 1},
                         {"STARTED", "x"},    {"COMPLETED", "x"},         {"SCANNED_DOC", 0},
                         {"FILE_RECEIVED", "2024-04-02T09:00:00Z"}};
        // FILE_CONVERTED is what separates a read statement from one still being read: the first
        // is deleted at once, the second only gets a delete request.
        if (read)
            task.insert("FILE_CONVERTED", "2024-04-02T09:05:00Z");
        BridgeCall("POST", "/__test/tasks",
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"partner", Partner()}, {"tasks", QJsonArray{task}}})
                                         .toJson(QJsonDocument::Compact)));
    }
    static QJsonObject TaskRow(const QString &uid)
    {
        for (const QJsonValue &row : Rows("TASKS"))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject();
        // An empty object means the task is gone; its ID would then read as 0.
        return {};
    }
    // The reason of the statement's latest withdrawal (the service keeps every one, and the cases
    // of this suite share the stand-in).
    static QString ReasonOf(const QString &uid)
    {
        // Each match overwrites the last, so the final row in the service's order wins. U-1 is
        // withdrawn in two tests, and the later one must see its own "removed-in-review".
        QString reason;
        for (const QJsonValue &row : Rows("TV_TASKS_WITHDRAWN"))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                reason = row.toObject().value("REASON").toString();
        return reason;
    }
    QStringList Memo() const { return fCommunication()->MemoCommunication()->Lines(); }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QTemporaryDir Data;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QStringList Cards;
    QStringList Notes;
    int Answer = CardResult::Yes;
};

TEST_F(StatementRemovalTest, WithdrawalResultsAndTheirReasons)
{
    StoreTask("U-READ", true);
    StoreTask("U-READING", false);
    StoreTask("U-GONE", true);
    OpenViews();
    // The IDs are taken up front because a deleted row can no longer be looked up by its unique
    // id.
    const qint64 read = TaskRow("U-READ").value("ID").toInteger();
    const qint64 reading = TaskRow("U-READING").value("ID").toInteger();
    const qint64 gone = TaskRow("U-GONE").value("ID").toInteger();

    // While a send is running the withdrawal is refused with a card, and the task stays.
    Window->Posting.Run.Busy = true;
    EXPECT_EQ(wrNotRemoved, WithdrawQueuedStatement(*Window, read, "from-dashboard"));
    EXPECT_EQ(QStringList{"Not while sending"}, Cards);
    EXPECT_FALSE(TaskRow("U-READ").isEmpty());
    Window->Posting.Run.Busy = false;

    EXPECT_EQ(wrDeleted, WithdrawQueuedStatement(*Window, read, "from-dashboard"));
    EXPECT_TRUE(TaskRow("U-READ").isEmpty());
    EXPECT_EQ("removed-from-dashboard", ReasonOf("U-READ"));
    // The reason must not stay set after the call, or it could reach a later delete.
    EXPECT_TRUE(BridgeWithdrawReason().isEmpty());

    EXPECT_EQ(wrRequested, WithdrawQueuedStatement(*Window, reading, "in-advanced-view"));
    EXPECT_EQ(1, TaskRow("U-READING").value("DELETE_REQUEST").toInt());

    // Deleted directly at the service, not through the window, so the withdrawal finds nothing
    // left to remove.
    BridgeCall("DELETE", QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(gone).arg(Partner()), QString());
    EXPECT_EQ(wrAlreadyGone, WithdrawQueuedStatement(*Window, gone, "from-dashboard"));
}

// "Remove this statement..." as the user picks it from the queue grid's menu.
TEST_F(StatementRemovalTest, RemoveThisStatementAsksAndLeavesANote)
{
    StoreTask("U-1", true, "");
    OpenViews();
    const QList<QAction *> items = Window->Popup_DeleteRequest->actions();
    ASSERT_EQ(1, items.size());
    QAction *remove = items.first();
    EXPECT_EQ("Remove this statement...", remove->text());
    Module->Table_Queue->First();
    Answer = CardResult::Cancel;
    remove->trigger();
    EXPECT_EQ(QStringList{"Remove this statement?"}, Cards);
    EXPECT_FALSE(TaskRow("U-1").isEmpty()) << "\"Keep it\" keeps it";

    Answer = CardResult::Yes;
    Module->Table_Queue->First();
    remove->trigger();
    EXPECT_TRUE(TaskRow("U-1").isEmpty());
    EXPECT_EQ("removed-from-dashboard", ReasonOf("U-1"));
    EXPECT_EQ(QStringList{"Statement removed: Nothing from it was sent to QuickBooks."}, Notes);

    // Cards holds the titles of both earlier triggers by now. With the queue empty, the same menu
    // item tells the user so instead of asking.
    Cards.clear();
    remove->trigger();
    EXPECT_EQ(QStringList{"No pending tasks"}, Cards);
}

TEST_F(StatementRemovalTest, RemovedInTheReviewAndDeleteAllPending)
{
    StoreTask("U-1", true);
    OpenViews();
    EXPECT_FALSE(RemoveStatementInReview(*Window, "U-NONE"));
    EXPECT_TRUE(Memo().contains("The statement was not found in the queue, nothing was removed."));

    EXPECT_TRUE(RemoveStatementInReview(*Window, "U-1"));
    EXPECT_EQ("removed-in-review", ReasonOf("U-1"));
    // U-1 was the only task, hence the wording that nothing else is waiting.
    EXPECT_EQ("The statement was removed from the queue. Nothing else is waiting to be sent.", Window->Posting.Run.StopNote);

    StoreTask("U-2", true);
    // Still unread, yet "Delete all pending" removes it outright, where a single withdrawal would
    // only set DELETE_REQUEST.
    StoreTask("U-3", false);
    // Both tasks were stored behind the open tables, which don't list them until refreshed.
    Module->Table_Queue->Refresh();
    Module->Table_Completed->Refresh();
    DeleteAllPendingFromReview(Window->Posting);
    EXPECT_TRUE(Rows("TASKS").isEmpty());
    EXPECT_EQ("deleted-all-pending", ReasonOf("U-2"));
    EXPECT_EQ("deleted-all-pending", ReasonOf("U-3"));
    EXPECT_TRUE(BridgeWithdrawReason().isEmpty());
    // The send then stops as after every "Delete everything": its last word is that the tasks are
    // gone, never that they are still queued.
    AbortPosting(Window->Posting, std::make_exception_ptr(EAbort()));
    const QStringList memo = Memo();
    ASSERT_FALSE(memo.isEmpty());
    EXPECT_EQ(memo.last(), QStringLiteral("Tasks deleted.")) << memo.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(memo.count(QStringLiteral("Tasks deleted.")), 1);
    EXPECT_FALSE(memo.join(QLatin1Char('\n')).contains(QStringLiteral("still queued"))) << memo.join(QLatin1Char('\n')).toStdString();
}

} // namespace
