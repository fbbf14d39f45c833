// The review hand-off: descriptions cleaned, ticked lines sorted into checks, withdrawals and
// deposits, and the hand-off around the review (its hook, the shared flags, the end of the send).
#include "processing/uDashboard.h"
#include "posting/uReviewHandOff.h"

#include "Artifacts.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "ui/uCommunication.h"
#include "services/uMainWindow.h"
#include "ui/uWorkCard.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A server table filled locally, as the service would answer.
void Local(TTVBridgeTable *table)
{
    // Leaves a table that is already open alone, so a test can call this without knowing its
    // state.
    if (!table->Active())
        table->OpenForAppend();
}

// Gives each test its own data module, published through the global DataModule1. The window is
// built only by the tests that run the hand-off; the sorting and cleaning tests work on the
// module's tables alone.
class ReviewHandOffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        // Dates and amounts are written into the tables as US text, such as 03/02/2024, so the
        // formats are pinned before the module exists and do not depend on the machine.
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Data.path() + QLatin1Char('/');
        // Created once and kept: TearDown does not destroy it, so later tests find it and skip
        // this.
        if (!fCommunication())
            CreateCommunicationWindow(false);
    }
    void TearDown() override
    {
        // The order matters. The hooks hold references to locals of the finished test, so they go
        // first. The window was built on the module and goes before it, and the global is cleared
        // before the module it points to is destroyed.
        ReviewHandOffHooks() = TReviewHandOffHooks();
        ResetWorkCardForTests();
        Window.reset();
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
    }

    // An empty total leaves the field unset, which is not the same as "0": the sorting files a
    // zero amount but leaves out a line without one.
    void Line(const QString &desc, const QString &total, bool send = true)
    {
        TMemTable &t = *Module->Table_Client_Transactions;
        t.Append();
        t.FieldByName("Send").SetAsBoolean(send);
        t.FieldByName("Date").SetAsString("03/02/2024");
        t.FieldByName("Description").SetAsString(desc);
        if (!total.isEmpty())
            t.FieldByName("Total").SetAsCurrency(Currency::FromText(total));
        t.Post();
    }
    // Gives "description=amount" texts in sorted order, so the expectations do not depend on the
    // order of the rows. It leaves the table's cursor at the end.
    static QStringList Rows(TMemTable &t)
    {
        QStringList rows;
        for (t.First(); !t.Eof(); t.Next())
            rows << t.FieldByName("Description").AsString() + "=" + t.FieldByName("Total").AsCurrency().ToFixed(2);
        rows.sort();
        return rows;
    }
    // Statement U-41 of the Desktop client Acme, queued and read, and the Processing Center.
    void QueueTheStatement()
    {
        TDataModule1 &dm = *Module;
        Local(dm.Table_Quickbooks);
        dm.Table_Quickbooks->LoadFromJson(QStringLiteral(R"([{"ID":7,"CLIENT_NAME":"Acme","USE_QBO":false}])"));
        // The same row goes into both the completed and the queue table. CLIENT_ID 7 ties it to
        // the Acme row above, and the 0 for CREDITCARD is what the hand-off later turns into "No".
        const QString task = QStringLiteral(R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":7,"CREDITCARD":"0","ACCOUNTS_NOTE":""}])");
        Local(dm.Table_Completed);
        dm.Table_Completed->LoadFromJson(task);
        Local(dm.Table_Queue);
        dm.Table_Queue->LoadFromJson(task);
        Window = std::make_unique<TfDashboard>(Module.get());
    }
    // Returns how many ticked lines found no table. The three targets are given in the order
    // checks, withdrawals, deposits.
    int Sort(bool card, bool advanced = false)
    {
        TDataModule1 &dm = *Module;
        return SortTickedLines(*dm.Table_Client_Transactions,
                               {dm.Table_Client_Checks, dm.Table_Client_Withdraws, dm.Table_Client_Deposits}, card, advanced);
    }

    QTemporaryDir Data;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
};

TEST_F(ReviewHandOffTest, TickedLinesAreSortedByKind)
{
    // Only this line is a check: the word comes first and a number follows. It is filed as "Check
    // 123", without the leading zeros. The next three contain the word but stay withdrawals with
    // their text unchanged.
    Line("CHECK 000123", "-40");
    Line("CHECK CARD PURCHASE", "-10");
    Line("POS CHECK 55", "-11");
    Line("ECHECK 12", "-12");
    Line("PAYCHECK", "900");
    Line("ATM CHECK DEPOSIT", "50");
    // Zero counts as money out, so only an amount above zero becomes a deposit.
    Line("ZERO LINE", "0");
    Line("UNTICKED", "-3", false);
    Line("NO AMOUNT", QString());
    // Of the nine lines, one is a check, four are withdrawals and two are deposits. The unticked
    // line is passed over without being counted, which leaves one.
    EXPECT_EQ(1, Sort(false)) << "the line without an amount went nowhere";
    EXPECT_EQ(QStringList{"Check 123=-40.00"}, Rows(*Module->Table_Client_Checks));
    EXPECT_EQ((QStringList{"CHECK CARD PURCHASE=-10.00", "ECHECK 12=-12.00", "POS CHECK 55=-11.00", "ZERO LINE=0.00"}),
              Rows(*Module->Table_Client_Withdraws));
    EXPECT_EQ((QStringList{"ATM CHECK DEPOSIT=50.00", "PAYCHECK=900.00"}), Rows(*Module->Table_Client_Deposits));
}

TEST_F(ReviewHandOffTest, CardAndAdvancedReadChecks)
{
    Line("CHECK 1001 ", "-20");
    Line("CHECK 1002", "20");
    // With both flags on, the check keeps its wording instead of being rewritten as "Check 1001".
    Sort(true, true);
    EXPECT_EQ(QStringList{"CHECK 1001=-20.00"}, Rows(*Module->Table_Client_Checks)) << "kept as read, trailing blank gone";
    EXPECT_EQ(QStringList{"CHECK 1002=20.00"}, Rows(*Module->Table_Client_Deposits)) << "money in on a card is no check";
}

TEST_F(ReviewHandOffTest, DescriptionsAreCleanedOnEveryRow)
{
    // The (DB) mark makes the amount negative: 5 becomes -5, while the -6 of the next line stays
    // -6, so the sign is set and not flipped. The mark itself leaves the description.
    Line("(DB) ZULU FEE", "5");
    Line("(DB) ALPHA FEE", "-6");
    Line("(CR) REFUND", "7");
    Line("STAR***SHOP", "-8");
    CleanLineDescriptions(*Module->Table_Client_Transactions, true);
    EXPECT_EQ((QStringList{"ALPHA FEE=-6.00", "REFUND=7.00", "STAR SHOP=-8.00", "ZULU FEE=-5.00"}),
              Rows(*Module->Table_Client_Transactions));
}

TEST_F(ReviewHandOffTest, HandOffShowsTheReviewAndSortsOrEndsTheSend)
{
    TDataModule1 &dm = *Module;
    QueueTheStatement();
    Window->Posting.Statement.Account = QStringLiteral("Checking");
    Line("CHECK 12", "-5");
    Line("DEPOSIT", "5");

    // No ShowReview hook is set yet. The checks that follow show that the abort also puts the
    // shared flag back and sorts nothing.
    EXPECT_THROW(OpenReviewAndSort(Window->Posting), EAbort) << "no review: the send ends before anything is posted";
    EXPECT_FALSE(ReviewHidesDashboard);
    EXPECT_TRUE(dm.Table_Client_Deposits->IsEmpty());

    // The user minimized the program while the send went on: it comes back before the review opens.
    QWidget main;
    QStringList order;
    TMainWindowCalls calls;
    calls.ComeBackWhole = [&order] { order << QStringLiteral("come back"); };
    SetMainWindow(&main, calls);
    // The main window is a local of this test, so it has to be forgotten before it is destroyed.
    // The guard is declared after it and therefore runs first, also when an assertion leaves
    // early.
    const auto forget = qScopeGuard([&main] { ForgetMainWindow(&main); });

    bool hiddenDuring = false;
    qint64 taskDuring = 0;
    QString guarded;
    ReviewHandOffHooks().GuardReconcile = [&](TPostingSession &, const QString &uid) { guarded = uid; };
    ReviewHandOffHooks().ShowReview = [&](TReviewOutcome &) {
        order << QStringLiteral("review");
        // These values hold only while the review is open, so they are copied here and compared
        // after the hand-off has returned and put the flags back.
        hiddenDuring = ReviewHidesDashboard && Window->Posting.Run.CloseReview;
        taskDuring = ReviewTaskID;
        QImage card = RenderWorkCard({"Getting the review ready", "Opening the review, 2 transactions", "Acme", "Checking",
                                      "QuickBooks Desktop"},
                                     -1, -1, 3);
        card.save(ArtifactPng("processing", "work_card_review_ready"));
    };
    order.clear();
    OpenReviewAndSort(Window->Posting);
    EXPECT_EQ((QStringList{"come back", "review"}), order) << "the review opened with the program still minimized";
    EXPECT_EQ("U-41", guarded);
    EXPECT_TRUE(hiddenDuring);
    // 41 is the row's ID, a number; "U-41" is its UNIQUE_ID. The review goes by the first, the
    // duplicate guard and LastSentUid by the second.
    EXPECT_EQ(41, taskDuring);
    EXPECT_FALSE(ReviewHidesDashboard);
    EXPECT_FALSE(Window->Posting.Run.CloseReview);
    EXPECT_EQ("U-41", Window->Posting.Run.LastSentUid);
    EXPECT_EQ("No", Window->Posting.Statement.CreditCard);
    EXPECT_EQ(1, dm.Table_Client_Checks->RecordCount());
    EXPECT_EQ(1, dm.Table_Client_Deposits->RecordCount());
    EXPECT_FALSE(Window->Posting.Journal.ReviewWork) << "the review's card level is closed";
}

// A duplicate guard that fails before the review with an error of its own leaves the statement
// marked as not checked, so the send looks in QuickBooks again before anything of it goes.
TEST_F(ReviewHandOffTest, AGuardThatRaisesBeforeTheReviewIsCheckedAgainAtTheSend)
{
    QueueTheStatement();
    Line("DEPOSIT", "5");
    ReviewHandOffHooks().GuardReconcile = [](TPostingSession &, const QString &) {
        throw std::runtime_error("QuickBooks is busy");
    };
    // An empty hook is enough for the review to count as shown. Without one the hand-off would end
    // in EAbort and hide what became of the guard's error.
    ReviewHandOffHooks().ShowReview = [](TReviewOutcome &) {};
    OpenReviewAndSort(Window->Posting);
    EXPECT_EQ(QStringLiteral("U-41"), Window->Posting.Guard.BlockedUid);
    EXPECT_EQ(1, Window->Posting.Guard.Fails);
}

// The review's working card names where the statement goes: QuickBooks Online for an Online client.
TEST_F(ReviewHandOffTest, TheReviewCardNamesTheClientsQuickBooks)
{
    TDataModule1 &dm = *Module;
    Local(dm.Table_Quickbooks);
    dm.Table_Quickbooks->LoadFromJson(QStringLiteral(
        R"([{"ID":7,"CLIENT_NAME":"Acme","USE_QBO":false},{"ID":8,"CLIENT_NAME":"Birch Books","USE_QBO":true}])"));
    Local(dm.Table_Completed);
    Local(dm.Table_Queue);
    Window = std::make_unique<TfDashboard>(Module.get());
    Window->Posting.Statement.Account = QStringLiteral("Checking");
    const struct
    {
        int Client;
        const char *Where;
    } cases[] = {{7, "QuickBooks Desktop"}, {8, "QuickBooks Online"}};
    for (const auto &c : cases) {
        const QString task = QStringLiteral(R"([{"ID":41,"UNIQUE_ID":"U-41","CLIENT_ID":%1,"CREDITCARD":"0","ACCOUNTS_NOTE":""}])")
                                 .arg(c.Client);
        dm.Table_Completed->LoadFromJson(task);
        dm.Table_Queue->LoadFromJson(task);
        // The module is shared by both passes, so the deposit of the first client is removed
        // before the second one is handed off.
        dm.Table_Client_Transactions->EmptyDataSet();
        Line("DEPOSIT", "5");
        QString where;
        // The card is read from inside the review, while it is still up for this client.
        ReviewHandOffHooks().ShowReview = [&](TReviewOutcome &) { where = WorkCardProbe().Where; };
        OpenReviewAndSort(Window->Posting);
        EXPECT_EQ(c.Where, where) << "client " << c.Client;
    }
}

} // namespace
