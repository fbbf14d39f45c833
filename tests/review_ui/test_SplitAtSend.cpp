// The split at send on a review window over a two-account statement, against the cloud stand-in:
// the first showing keeps the sent account alone; sent so, the other account waits as a statement
// of its own; with both ticked the savings part goes right after in the same send; a refused split
// changes nothing.

#include "ReviewWindowFixture.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"
#include "platform/uTableStream.h"
#include "posting/uSendLoop.h"
#include "review/uAcctMap.h"
#include "review_ui/uAccountsBanner.h"
#include "review/uSplitRequest.h"
#include "review_ui/uSendChecks.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test starts from one statement of four lines, two for each account, described three times:
// in the account map, in the task row and in the review's lines. ConfirmAccountsAtSend takes the
// ticks and destinations, shows its cards and asks the service for the split. The tests then
// compare the service's tasks, the local row, the ticks and the lists of parts to send next. One
// service process is shared by the suite, so SetUp has to reset it.
const QString kPartner = QStringLiteral("7311");
const QString kKey = QStringLiteral("split-window-key-5c2e90aa");
// The second part made by a split is stored under this id with --P2 added, which is how the tests
// look for it.
const QString kUid = QStringLiteral("SW-1");
// As the plan card's title this is both a key for scripted answers and the sign that a split was
// offered.
const QString kPlan = QStringLiteral("Each account goes to its own QuickBooks account");

// The service process belongs to the suite, while the statement, cards and window belong to a
// single test. The window is made in Open and not in SetUp, so a test can still change the map or
// the task row before the review reads them.
class SplitAtSendCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Split window firm")); }
    // Deletes the process owned through the raw pointer and then resets the bridge, so its
    // settings no longer point to a service that has stopped.
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // A failure here keeps the test body from running, but TearDown still runs; it copes
        // because the window is then null.
        ASSERT_TRUE(Cloud && Cloud->isRunning());
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        // The process outlives each test, so a --P2 task left by one would upset the checks of the
        // next. The reset comes before the task is posted below.
        Control("/__test/reset", {});
        // The service needs its own record of the statement, since the split is asked for by this
        // id. The address, key and partner must be set before this call.
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"UNIQUE_ID", kUid}, {"WORKSTATION", 1}, {"CLIENT_ID", 5},
                                                               {"STARTED", "1"}, {"COMPLETED", "1"}})
                                         .toJson(QJsonDocument::Compact)));
        TLocaleService::PinForTests(TPinnedLocale::US);
        OverrideFolderForTests(TFolder::RoamingAppData, StateDir.path());
        Cards.PicturePrefix = QStringLiteral("card_split_");
        Cards.Install();
        // The review's parts as the program fills them.
        WireReviewForTest();
        ResetAcctMapForTests();
        // The pieces join into one JSON text. Each tx entry gives the position of its account, the
        // date, the amount and the description. The savings summary agrees with its lines: 300.00
        // + 0.42 = 300.42, and 1000.00 + 300.42 = 1300.42.
        AcctMapPut(kUid, QStringLiteral(
                             R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[)"
                             R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE"],)"
                             R"([1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],[1,"2026-02-28","0.42","INTEREST PAID"]],)"
                             R"("summary":[{"a":1,"open":"1000.00","close":"1300.42","dep":"300.42","deb":"0"}]})"));
        // Both lists live outside the window and are filled by a send, so they are emptied before
        // and after each test.
        SendNextParts().clear();
        NextPartAccounts().clear();
        Host.Destination = QStringLiteral("Checking");
        MakeStatement();
    }
    // The window is destroyed before the hook, wiring and map are taken away, because it works
    // with them and holds pointers to the tables and the host.
    void TearDown() override
    {
        Window.reset();
        SetCardAnswerHook({});
        UnwireReviewForTest();
        ResetAcctMapForTests();
        SendNextParts().clear();
        NextPartAccounts().clear();
        ResetFolderOverrides();
        TLocaleService::Reset();
    }

    static void Control(const char *path, const QJsonObject &body) { CloudControl(*Cloud, path, body); }
    // Asks the service anew at each call, so the result shows what is stored there now, keyed by
    // UNIQUE_ID. A reply that is not a JSON array gives an empty hash.
    static QHash<QString, QJsonObject> Tasks()
    {
        QHash<QString, QJsonObject> out;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner)).toUtf8()).array())
            out.insert(v.toObject().value("UNIQUE_ID").toString(), v.toObject());
        return out;
    }

    // The task row as the Processing Center holds it, with the stored table the parts are cut from.
    void MakeStatement()
    {
        Task = std::make_unique<TMemTable>();
        for (const char *name : {"UNIQUE_ID", "ACCOUNT_NAME", "ACCOUNTS_NOTE", "VALIDATION", "VALIDATION_SUMMARY", "BANK",
                                 "ACCOUNT_NUMBER", "TRANSACTIONS_DATED_FROM", "TRANSACTIONS_DATED_TO"})
            Task->AddField(QLatin1String(name), ftString, 250);
        for (const char *name : {"VERSION", "CSV", "TRANSACTIONS", "CLIENT_ID"})
            Task->AddField(QLatin1String(name), ftInteger);
        for (const char *name : {"CREDITS_TOTAL", "DEBITS_TOTAL"})
            Task->AddField(QLatin1String(name), ftBCD);
        Task->AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
        Task->CreateDataSet();
        // The table gets its columns and no rows. Its presence is what the split asks for: a test
        // below clears the field and no part can be made.
        TMemTable stored;
        stored.AddField(QStringLiteral("Date"), ftString, 20);
        stored.AddField(QStringLiteral("Description"), ftString, 100);
        stored.AddField(QStringLiteral("Total"), ftString, 20);
        stored.CreateDataSet();
        Task->Append();
        Task->FieldByName(QStringLiteral("UNIQUE_ID")).SetAsString(kUid);
        // The digits tie the statement to the first account of the map, which is why Own is 0 once
        // the review opens.
        Task->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(QStringLiteral("Checking 1234"));
        Task->FieldByName(QStringLiteral("ACCOUNT_NUMBER")).SetAsString(QStringLiteral("XXXX1234"));
        Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"));
        Task->FieldByName(QStringLiteral("BANK")).SetAsString(QStringLiteral("Harbor Savings"));
        Task->FieldByName(QStringLiteral("VERSION")).SetAsInteger(2);
        Task->FieldByName(QStringLiteral("CSV")).SetAsInteger(0);
        Task->FieldByName(QStringLiteral("TRANSACTIONS")).SetAsInteger(4);
        // 1250.00 + 300.00 + 0.42 = 1550.42 over both accounts; the single debit is 82.25. Setting
        // them from text keeps the cents exact.
        Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsCurrency(Currency::FromText(u"1550.42"));
        Task->FieldByName(QStringLiteral("DEBITS_TOTAL")).SetAsCurrency(Currency::FromText(u"82.25"));
        Task->FieldByName(QStringLiteral("TRANSACTIONS_DATED_FROM")).SetAsString(QStringLiteral("02/01/2026"));
        Task->FieldByName(QStringLiteral("TRANSACTIONS_DATED_TO")).SetAsString(QStringLiteral("02/28/2026"));
        Task->FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).SetAsBytes(WriteTableStream(TableStreamFromTable(stored)));
        Task->Post();
        // The same four lines as in the account map and in the same order, with the dates in US
        // form. A change to a date, amount or description must be made in both places.
        FillLines(*Stmt.Lines, {{"02/01/2026", "PAYROLL ACME", "1250.00"},
                                {"02/03/2026", "STAPLES STORE", "-82.25"},
                                {"02/09/2026", "TRANSFER FROM CHECKING", "300.00"},
                                {"02/28/2026", "INTEREST PAID", "0.42"}});
    }
    // Call it after changes to the map, task row or host. A failed assertion leaves this helper
    // and not the test that called it.
    void Open()
    {
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Window->SetTables({Stmt.Lines.get(), Task.get(), nullptr});
        ReviewHidesDashboard = true;
        Window->FormShow();
        Window->FormActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // Lets pending events run before the tests read the banner's pill rectangles and click in
        // them.
        QApplication::processEvents();
        Cards.Shown.clear();
    }
    // Shared by the tests where the service lets the split down. It checks that one failure card
    // came up, that no part exists at the service, and that the local row still holds four lines
    // and its note.
    void ExpectTheSplitFailsAndNothingChanges()
    {
        // Both cards are answered so that the send goes on. A stop can then come from the split
        // and not from a card left at its default.
        Cards.Answers = {{kPlan, CardResult::Ok}, {QStringLiteral("Ready to send?"), 102}};
        EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0)) << "the send stops";
        EXPECT_EQ(Cards.Count(QStringLiteral("The accounts could not be kept apart")), 1) << Cards.Shown.join(" / ").toStdString();
        EXPECT_FALSE(Tasks().contains(kUid + QStringLiteral("--P2")));
        Task->First();
        EXPECT_EQ(Task->FieldByName(QStringLiteral("TRANSACTIONS")).AsInteger(), 4);
        EXPECT_FALSE(Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).AsString().isEmpty());
        EXPECT_TRUE(SendNextParts().isEmpty());
    }
    // Gives the Send ticks in line order: the first two belong to the first account, the last two
    // to the second. The walk moves the cursor and ends back on the first line.
    QList<bool> Ticks()
    {
        QList<bool> out;
        for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next())
            out << Stmt.Lines->FieldByName(QStringLiteral("Send")).AsBoolean();
        Stmt.Lines->First();
        return out;
    }

    static inline StandinProcess *Cloud = nullptr;
    QTemporaryDir StateDir;
    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TMemTable> Task;
    TCardScript Cards;
    std::unique_ptr<TfReviewTransactions> Window;
};

} // namespace

// The split is made even though just one account is sent: the lines left out become a statement at
// the service, and the one under review shrinks to its own two lines.
TEST_F(SplitAtSendCloud, TheSentAccountGoesNowAndTheOtherWaitsAsAStatementOfItsOwn)
{
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    ASSERT_TRUE(banner.FState.HasMap());
    EXPECT_EQ(banner.FState.Own, 0) << "the statement was sent as Checking 1234";
    EXPECT_EQ(Ticks(), (QList<bool>{true, true, false, false})) << "the first showing keeps the sent account alone";

    Cards.Answers = {{kPlan, CardResult::Ok}, {QStringLiteral("Ready to send?"), 102}};
    EXPECT_FALSE(ConfirmAccountsAtSend(*Window, 0)) << "the send goes on";
    // The order matters: the ready card comes first and the plan second, so the service is asked
    // after both were accepted.
    EXPECT_EQ(Cards.Shown, (QStringList{QStringLiteral("Ready to send?"), kPlan}));
    EXPECT_TRUE(SendNextParts().isEmpty()) << "nothing of savings was ticked";
    const QHash<QString, QJsonObject> tasks = Tasks();
    ASSERT_TRUE(tasks.contains(kUid + QStringLiteral("--P2")));
    const QJsonObject part = tasks.value(kUid + QStringLiteral("--P2"));
    // No destination was chosen for savings, so the name comes from the label "Savings ending
    // 5678" without the word "ending".
    EXPECT_EQ(part.value("ACCOUNT_NAME").toString(), QStringLiteral("Savings 5678")) << "it waits under its own name, not checking's";
    EXPECT_EQ(part.value("ACCOUNT_TYPE").toString(), QStringLiteral("Bank Account"));
    EXPECT_EQ(part.value("TRANSACTIONS").toInt(), 2);
    // The statement under review is its first part now.
    Task->First();
    EXPECT_EQ(Task->FieldByName(QStringLiteral("TRANSACTIONS")).AsInteger(), 2);
    // One account remains in this statement, so the note naming two must go.
    EXPECT_TRUE(Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).AsString().isEmpty());
    // The host's destination has replaced the earlier "Checking 1234".
    EXPECT_EQ(Task->FieldByName(QStringLiteral("ACCOUNT_NAME")).AsString(), QStringLiteral("Checking"));
}

// With both accounts ticked, the split must also queue the second part and give its destination,
// while the current window keeps just the first part's lines ticked.
TEST_F(SplitAtSendCloud, BothTickedTheSavingsPartGoesRightAfterInTheSameSend)
{
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    ASSERT_FALSE(banner.FLayout.AllPill.isEmpty());
    // The pill's rectangle is in the banner's own coordinates, so its centre can be clicked as it
    // is. An empty rectangle would send the click elsewhere, hence the assertion before.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
    ASSERT_EQ(Ticks(), (QList<bool>{true, true, true, true}));
    // Set directly in place of a choice by the user, since no QuickBooks answers in these tests to
    // offer a list.
    banner.FState.Dest[1] = QStringLiteral("Savings");

    Cards.Answers = {{kPlan, CardResult::Ok}, {QStringLiteral("Ready to send?"), 102}};
    EXPECT_FALSE(ConfirmAccountsAtSend(*Window, 0));
    EXPECT_EQ(SendNextParts(), QStringList{kUid + QStringLiteral("--P2")});
    // An entry is the part's id, an equals sign and the destination, then a tab and a further
    // value.
    EXPECT_EQ(NextPartAccounts(), QStringList{kUid + QStringLiteral("--P2=Savings\t0")});
    EXPECT_EQ(Ticks(), (QList<bool>{true, true, false, false})) << "only the first part's lines are posted from here";
    const QJsonObject part = Tasks().value(kUid + QStringLiteral("--P2"));
    EXPECT_EQ(part.value("ACCOUNT_NAME").toString(), QStringLiteral("Savings"));
    // 300.00 + 0.42, compared as floating point because the total comes back as a JSON number.
    EXPECT_DOUBLE_EQ(part.value("CREDITS_TOTAL").toDouble(), 300.42);
}

TEST_F(SplitAtSendCloud, ARefusedSplitChangesNothingAndTheReviewStays)
{
    Open();
    // Scripts an error for this one path and method, so the other calls to the service still work
    // and Tasks() can be read afterwards.
    Control("/__test/script", {{"path", "/v1/tasks/split"}, {"method", "POST"}, {"status", 500}});
    ExpectTheSplitFailsAndNothingChanges();
}

TEST_F(SplitAtSendCloud, AnUnansweredSplitChangesNothingAndTheReviewStays)
{
    // The second limit, 500, is shorter than the 1500 ms the service is told to wait, so the call
    // gives up before the answer comes.
    SetSplitTimeoutsForTests(2000, 500);
    // The limits outlive the test. The guard puts them back on any way out, an early return by an
    // assertion included.
    const auto restore = qScopeGuard([] { SetSplitTimeoutsForTests(0, 0); });
    Open();
    // The service answers only after the call gave up waiting.
    Control("/__test/script", {{"path", "/v1/tasks/split"}, {"method", "POST"}, {"status", 500}, {"delay_ms", 1500}});
    ExpectTheSplitFailsAndNothingChanges();
}

// Without the statement's stored table no part can be made: sent whole, savings' lines would go to
// checking. Nothing is sent and the service is not asked.
TEST_F(SplitAtSendCloud, WithoutAStoredTableNothingIsSent)
{
    // Cleared before Open, so the review has no stored table from the start.
    Task->Edit();
    Task->FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).Clear();
    Task->Post();
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    ASSERT_FALSE(banner.FLayout.AllPill.isEmpty());
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
    banner.FState.Dest[1] = QStringLiteral("Savings");
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0)) << "the send stops";
    EXPECT_EQ(Cards.Count(QStringLiteral("The accounts could not be kept apart")), 1) << Cards.Shown.join(" / ").toStdString();
    // The failure comes before the plan card, so the user is not asked to agree to a split that
    // cannot be made. That is why the plan has no scripted answer here.
    EXPECT_EQ(Cards.Count(kPlan), 0);
    EXPECT_FALSE(Tasks().contains(kUid + QStringLiteral("--P2")));
    EXPECT_EQ(Ticks(), (QList<bool>{true, true, true, true})) << "the ticks stay as the user left them";
    EXPECT_TRUE(SendNextParts().isEmpty());
}

// Ticked savings lines have no destination. The check asks for one, fails to get the list, and
// must leave the destination, the ticks and the service as they were.
TEST_F(SplitAtSendCloud, TickedLinesWithoutAQuickBooksAccountAskWhereTheyGoAndNothingIsSent)
{
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    ASSERT_FALSE(banner.FLayout.AllPill.isEmpty());
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
    ASSERT_TRUE(banner.FState.Dest[1].isEmpty());

    // The user chooses the account, but no QuickBooks answers here: its list cannot be read.
    const QString choose = QStringLiteral("Choose where these lines go");
    const QString noAnswer = QStringLiteral("QuickBooks did not answer");
    Cards.Answers = {{choose, CardResult::Ok}, {QStringLiteral("Ready to send?"), 102}};
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0)) << "the send stops";
    // The stop comes from the third card. The plan card is not reached, since it would have no
    // destination to show for savings.
    EXPECT_EQ(Cards.Shown, (QStringList{QStringLiteral("Ready to send?"), choose, noAnswer}));
    EXPECT_TRUE(banner.FState.Dest[1].isEmpty());
    EXPECT_FALSE(Tasks().contains(kUid + QStringLiteral("--P2")));
    EXPECT_EQ(Ticks(), (QList<bool>{true, true, true, true})) << "the ticks stay as the user left them";
}

// The first account stays the statement's own, but its lines are left out, so what is ticked
// belongs to a card while the statement is a bank's.
TEST_F(SplitAtSendCloud, OnlyCardLinesTickedOnABankStatementSendNothing)
{
    ResetAcctMapForTests();
    // Here kinds stands beside accounts, position by position, and marks the second account as a
    // card. The earlier map entry is dropped first.
    AcctMapPut(kUid, QStringLiteral(
                         R"({"accounts":["Checking ending 1234","Visa card ending 5678"],"kinds":["bank","card"],"tx":[)"
                         R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE"],)"
                         R"([1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],[1,"2026-02-28","0.42","INTEREST PAID"]]})"));
    Task->Edit();
    Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QStringLiteral("2 accounts: Checking ending 1234; Visa card ending 5678"));
    Task->Post();
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    // Both pills are indexed below, so their number is made sure of first.
    ASSERT_EQ(banner.FLayout.Pills.size(), 2u);
    ASSERT_TRUE(banner.FState.AcctSelected(0)) << "the sent account is kept alone at first";
    // The card is picked and the checking account left out.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.Pills[1].center());
    // A click turns a pill over. Adding the card before removing checking means that at least one
    // account stays selected all the while.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.Pills[0].center());
    ASSERT_EQ(Ticks(), (QList<bool>{false, false, true, true}));
    // With a destination given, the stop cannot come from the question where the lines go.
    banner.FState.Dest[1] = QStringLiteral("Harbor Visa");

    Cards.Answers = {{kPlan, CardResult::Ok}, {QStringLiteral("Ready to send?"), 102}};
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0)) << "the send stops";
    EXPECT_EQ(Cards.Count(QStringLiteral("Only credit card lines are ticked")), 1);
    EXPECT_EQ(Cards.Count(kPlan), 0);
    EXPECT_FALSE(Tasks().contains(kUid + QStringLiteral("--P2")));
}

// The plain send of the first account again, but the part left behind is of kind card, and this
// must reach its name, type and card flag at the service.
TEST_F(SplitAtSendCloud, ALeftOutCardWaitsUnderItsOwnNameAsACard)
{
    ResetAcctMapForTests();
    AcctMapPut(kUid, QStringLiteral(
                         R"({"accounts":["Checking ending 1234","Visa card ending 5678"],"kinds":["bank","card"],"tx":[)"
                         R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE"],)"
                         R"([1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],[1,"2026-02-28","0.42","INTEREST PAID"]]})"));
    Task->Edit();
    Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QStringLiteral("2 accounts: Checking ending 1234; Visa card ending 5678"));
    Task->Post();
    Open();
    ASSERT_EQ(Ticks(), (QList<bool>{true, true, false, false})) << "the sent account is kept alone at first";

    Cards.Answers = {{kPlan, CardResult::Ok}, {QStringLiteral("Ready to send?"), 102}};
    EXPECT_FALSE(ConfirmAccountsAtSend(*Window, 0)) << "the send goes on";
    const QJsonObject part = Tasks().value(kUid + QStringLiteral("--P2"));
    // A missing task comes back as an empty object, so this tells a part that was not made from
    // one with wrong values.
    ASSERT_FALSE(part.isEmpty());
    EXPECT_EQ(part.value("ACCOUNT_NAME").toString(), QStringLiteral("Visa card 5678"));
    EXPECT_EQ(part.value("ACCOUNT_TYPE").toString(), QStringLiteral("Credit Card"));
    EXPECT_EQ(part.value("CREDITCARD").toInt(), 1);
}

TEST_F(SplitAtSendCloud, TheCardsOfOneBillToTwoAccountsAskFirstAndReviewSendsNothing)
{
    // One bill: the first card's printed balances move by all four lines, not by its own two.
    ResetAcctMapForTests();
    // The first card's own lines give 1250.00 - 82.25 = 1167.75; with the second card's 300.42
    // that makes 1468.17, the printed closing balance. So the first card's balances cover the
    // whole bill.
    AcctMapPut(kUid, QStringLiteral(
                         R"({"accounts":["Visa ending 1111","Visa ending 2222"],"kinds":["card","card"],"tx":[)"
                         R"([0,"2026-02-01","1250.00","PAYROLL ACME"],[0,"2026-02-03","-82.25","STAPLES STORE"],)"
                         R"([1,"2026-02-09","300.00","TRANSFER FROM CHECKING"],[1,"2026-02-28","0.42","INTEREST PAID"]],)"
                         R"("summary":[{"a":0,"open":"0.00","close":"1468.17"}]})"));
    Task->Edit();
    Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QStringLiteral("2 cards: Visa ending 1111; Visa ending 2222"));
    Task->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(QStringLiteral("Visa 1111"));
    Task->Post();
    Host.Card = QStringLiteral("Yes");
    Host.Destination = QStringLiteral("Harbor Visa 1111");
    Open();
    TAccountsBanner &banner = AccountsBannerOf(*Window);
    // The bill is recognised by its balances, and its main card is the first account.
    ASSERT_EQ(banner.FState.BillMain, 0);
    // The pill may be missing here. The ticks asserted next must be all on either way, clicked or
    // not.
    if (!banner.FLayout.AllPill.isEmpty())
        QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
    ASSERT_EQ(Ticks(), (QList<bool>{true, true, true, true}));
    banner.FState.Dest[1] = QStringLiteral("Harbor Visa 2222");

    // A bill of cards gets another title than kPlan, so the shared constant would not find this
    // card.
    const QString plan = QStringLiteral("The cards go to different QuickBooks accounts");
    // The plan card is left without an answer on purpose: its default must stop the send before
    // the service is asked to split.
    Cards.Answers = {{QStringLiteral("Ready to send?"), 102}};
    EXPECT_TRUE(ConfirmAccountsAtSend(*Window, 0)) << "Review keeps the bill in the review";
    EXPECT_EQ(Cards.Count(plan), 1);
    EXPECT_FALSE(Tasks().contains(kUid + QStringLiteral("--P2")));
}
