// The whole send loop (bQuickbooksClick) against tavrel-cloud and tavrel-qbd: the statement rows of
// this workstation and the send queue on the service, the review answered by its hook (the lines the user left ticked, the account, a
// split into parts), the posting, the done stamp and the chaining of a split statement's parts.
#include "SendLoopFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

using namespace sendloop;

namespace {

// The review splits the statement into two parts: the first run posts the part under review, the
// chained run only the other part, to its own account; both are stamped done and the three lists
// end empty.
TEST_F(SendLoopRunTest, SplitStatementChainsItsSecondPart)
{
    OnReview[QStringLiteral("U-41")] = [this] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "BANK FEE", "-4.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        SendNextParts() = QStringList{QStringLiteral("U-41--P2")};
        NextPartAccounts() = QStringList{QStringLiteral("U-41--P2=Savings")};
        AddTask(QStringLiteral("U-41--P2"), QStringLiteral("Savings"));
    };
    OnReview[QStringLiteral("U-41--P2")] = [this] {
        EXPECT_EQ("U-41--P2", SendingNextParts().join(',').toStdString()) << "the chained run is for the part alone";
        EXPECT_TRUE(SendNextParts().isEmpty());
        Lines({{"03/05/2024", "TRANSFER IN", "250.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Savings");
    };

    bQuickbooksClick(Window->Posting);

    EXPECT_EQ("U-41,U-41--P2", Reviewed.join(',').toStdString()) << "each part reviewed once";
    EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(2, posted[QStringLiteral("Checking")].size()) << posted[QStringLiteral("Checking")].join(", ").toStdString();
    EXPECT_EQ("deposit 2024-03-05", posted[QStringLiteral("Savings")].join(", ").toStdString());
    EXPECT_EQ(3, Qbd.Transactions().size()) << "nothing sent twice";
    const QJsonObject first = TaskRow(QStringLiteral("U-41")), second = TaskRow(QStringLiteral("U-41--P2"));
    EXPECT_TRUE(Done(first));
    EXPECT_EQ("Checking", first.value("ACCOUNT_NAME").toString());
    EXPECT_TRUE(Done(second));
    EXPECT_EQ("Savings", second.value("ACCOUNT_NAME").toString());
    EXPECT_EQ("Checking 2, Savings 1", LogRows().toStdString()) << "a transaction-log row per part";
    EXPECT_TRUE(SendNextUIDs().isEmpty());
    EXPECT_TRUE(ThisRunUIDs().isEmpty());
    EXPECT_TRUE(PartAccountByUID().isEmpty());
}

// A chained run that stops still empties the three lists, and the part it did not reach stays
// queued.
TEST_F(SendLoopRunTest, ChainedRunThatStopsStillEmptiesTheLists)
{
    OnReview[QStringLiteral("U-41")] = [this] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        SendNextParts() = QStringList{QStringLiteral("U-41--P2")};
        NextPartAccounts() = QStringList{QStringLiteral("U-41--P2=Savings")};
        AddTask(QStringLiteral("U-41--P2"), QStringLiteral("Savings"));
    };
    OnReview[QStringLiteral("U-41--P2")] = [this] {
        Lines({{"03/05/2024", "TRANSFER IN", "250.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Savings");
        Qbd.FailNextAdds(3180);
    };

    bool raised = false;
    try {
        bQuickbooksClick(Window->Posting);
    } catch (...) {
        raised = true;
    }
    EXPECT_TRUE(raised) << "the refused add stops the chained run";
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41--P2")))) << "the refused part stays queued";
    EXPECT_EQ(1, Qbd.Transactions().size());
    EXPECT_TRUE(SendNextUIDs().isEmpty());
    EXPECT_TRUE(ThisRunUIDs().isEmpty());
    EXPECT_TRUE(PartAccountByUID().isEmpty());
}

// Two statements in one run: while the second is reviewed, the first, posted, is gone from the
// Processing Center's list and the steps show the export under way, not the first one's tick; the
// second's post is refused and it stays listed.
TEST_F(SendLoopRunTest, APostedStatementLeavesTheListBeforeTheNextIsSent)
{
    Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", "U-42"},
                                             {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
    AddTask(QStringLiteral("U-42"), QStringLiteral("Savings"));
    for (TTVBridgeTable *t : {Module->Table_Queue, Module->Table_Completed, Module->Table_Send2Server_NoFilter})
        t->Refresh();
    const auto listed = [this](const char *uid) {
        TMemTable clone;
        clone.CloneCursor(*Module->Table_Queue, true);
        return clone.Locate(QStringLiteral("UNIQUE_ID"), QString::fromLatin1(uid));
    };
    OnReview[QStringLiteral("U-41")] = [this] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Checking");
    };
    bool firstListed = true;
    int step = -2;
    OnReview[QStringLiteral("U-42")] = [&] {
        firstListed = listed("U-41");
        step = Window->StepIndex;
        Lines({{"03/05/2024", "TRANSFER IN", "250.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Savings");
        Qbd.FailNextAdds(3180);
    };
    try {
        bQuickbooksClick(Window->Posting);
    } catch (...) {
    }
    ASSERT_EQ("U-41,U-42", Reviewed.join(',').toStdString());
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
    EXPECT_FALSE(firstListed) << "the posted statement is still listed while the next is sent";
    EXPECT_EQ(step, 3) << "the steps while the second statement is reviewed";
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-42"))));
    EXPECT_TRUE(listed("U-42")) << "the refused statement stays listed";
}

// The done stamp keeps the first 250 characters of a longer account name (a QuickBooks Online
// statement, whose posting the hook stands in for: the stamp is the loop's own).
TEST_F(SendLoopRunTest, TheRulePreflightStopsTheSendBeforeAnythingIsSent)
{
    WireRulePreflight();
    const auto unhook = qScopeGuard([] {
        SendLoopHooks().PreflightRules = nullptr;
        ClientListsState().ListsClientID.clear();
    });
    ClientListsState().ListsClientID = QStringLiteral("7");
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT")).SetAsString(QStringLiteral("Postage"));
    Module->Table_Settings->Post();
    OnReview[QStringLiteral("U-41")] = [this] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "COFFEE SHOP", "-4.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Checking");
    };
    bool aborted = false;
    try {
        bQuickbooksClick(Window->Posting);
    } catch (const EAbort &) {
        aborted = true;
    }
    EXPECT_TRUE(aborted) << "the quiet stop";
    EXPECT_EQ(Titles, QStringList({"QuickBooks needs one thing before sending"})) << Titles.join(" / ").toStdString();
    EXPECT_TRUE(Qbd.Transactions().isEmpty());
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41")))) << "the statement stays queued";
    EXPECT_TRUE(Window->Posting.Run.StopNote.startsWith("Posting stopped before anything was sent")) << Window->Posting.Run.StopNote.toStdString();
}

TEST_F(SendLoopRunTest, DoneStampKeepsTheFirst250CharactersOfTheAccount)
{
    LoadClient(true);
    Module->Table_Settings->LoadFromJson(QStringLiteral(R"([{"ID":1,"QBO_ENABLED":true}])"));
    int posts = 0;
    SendLoopHooks().PostCurrentTaskToQBO = [&posts](TPostingSession &) {
        ++posts;
        return true;
    };
    const QString account = QStringLiteral("Operating ") + QString(290, QLatin1Char('x'));
    ASSERT_EQ(300, account.size());
    OnReview[QStringLiteral("U-41")] = [this, &account] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
        Window->Posting.Statement.Account = QStringLiteral("  ") + account + QStringLiteral(" ");
    };

    bQuickbooksClick(Window->Posting);

    EXPECT_EQ(1, posts);
    EXPECT_EQ(1, Rows(QStringLiteral("TV_TRANSACTION_LOG")).size()) << "a QuickBooks Online statement gets its log row too";
    const QJsonObject row = TaskRow(QStringLiteral("U-41"));
    EXPECT_TRUE(Done(row)) << Titles.join(" / ").toStdString();
    EXPECT_EQ(account.left(250).toStdString(), row.value("ACCOUNT_NAME").toString().toStdString());
    EXPECT_TRUE(Qbd.Transactions().isEmpty()) << "nothing went to the Desktop company";
}

// QuickBooks Online took the lines but the transaction log cannot be written: the user is told, as
// for QuickBooks Desktop, and the statement is done all the same.
TEST_F(SendLoopRunTest, OnlineRecordsFailingAfterTheLinesWentInAreToldAndTheStatementIsDone)
{
    LoadClient(true);
    Module->Table_Settings->LoadFromJson(QStringLiteral(R"([{"ID":1,"QBO_ENABLED":true}])"));
    SendLoopHooks().PostCurrentTaskToQBO = [](TPostingSession &) { return true; };
    OnReview[QStringLiteral("U-41")] = [this] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        // The service refuses the transaction log's row.
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QStringLiteral(R"({"path":"/v1/data/TV_TRANSACTION_LOG","method":"POST","status":500,"count":5})"));
    };

    bQuickbooksClick(Window->Posting);

    EXPECT_EQ(Titles, QStringList({"The transactions are in QuickBooks"})) << Titles.join(" / ").toStdString();
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
}

// A QuickBooks Online statement with a refused line stops with its text and keeps no done stamp;
// a run of the resume countdown leaves the list cache as it is, a user's run marks it stale.
TEST_F(SendLoopRunTest, RefusedOnlineLineStopsAndOnlyAUsersRunMarksTheListsStale)
{
    LoadClient(true);
    Module->Table_Settings->LoadFromJson(QStringLiteral(R"([{"ID":1,"QBO_ENABLED":true}])"));
    SendLoopHooks().PostCurrentTaskToQBO = [](TPostingSession &session) {
        session.Run.OnlineRefused = 1;
        return true;
    };
    OnReview[QStringLiteral("U-41")] = [this] {
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "BANK FEE", "-4.00"}});
        Window->Posting.Statement.Account = QStringLiteral("Checking");
    };
    const struct
    {
        const char *What;
        bool ByResumeTimer;
        bool Stale;
    } runs[] = {{"a user's run", false, true}, {"the resume countdown's run", true, false}};
    for (const auto &r : runs) {
        SCOPED_TRACE(r.What);
        Window->Posting.AutoResume.ResumedSend = r.ByResumeTimer;
        const int generation = ListGeneration();
        bool stopped = false;
        try {
            bQuickbooksClick(Window->Posting, r.ByResumeTimer);
        } catch (const EAbort &) {
            stopped = true;
        }
        EXPECT_TRUE(stopped) << "the silent abort";
        EXPECT_TRUE(Window->Posting.Run.StopNote.contains(QStringLiteral("QuickBooks Online did not accept everything")))
            << Window->Posting.Run.StopNote.toStdString();
        EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));
        EXPECT_EQ(r.Stale, ListGeneration() != generation);
    }
    Window->Posting.AutoResume.ResumedSend = false;
}

// --- a send killed mid-statement, resumed through the whole loop ------------------------------------
// Child bodies (kept out of the test list; the parent starts them).
class SendLoopCrashChild : public SendLoopCrashTest
{
};

TEST_F(SendLoopCrashChild, Sends)
{
    bQuickbooksClick(Window->Posting);
}

TEST_F(SendLoopCrashChild, DiesBeforeTheSecondMark)
{
    int marks = 0;
    SetPostMarkAppendProbeForTests([&marks](const QString &) {
        if (++marks == 2)
            ::raise(SIGKILL);
    });
    bQuickbooksClick(Window->Posting);
}

// Dies at its n-th mark (TAVREL_QBD_DIE_AT_MARK): that add is in QuickBooks and answered, its
// record not yet written.
TEST_F(SendLoopCrashChild, SendsAndDiesAtAMark)
{
    const int dieAt = qEnvironmentVariableIntValue("TAVREL_QBD_DIE_AT_MARK");
    int marks = 0;
    SetPostMarkAppendProbeForTests([&marks, dieAt](const QString &) {
        if (++marks == dieAt)
            ::raise(SIGKILL);
    });
    bQuickbooksClick(Window->Posting);
}

// Dies inside its n-th mark's durable append: half of the record's line is on disk, its line end
// is not (a kill or a power cut between the two halves of the write).
TEST_F(SendLoopCrashChild, SendsAndDiesInsideAMark)
{
    const int dieAt = qEnvironmentVariableIntValue("TAVREL_QBD_DIE_AT_MARK");
    int marks = 0;
    SetPostMarkAppendProbeForTests([&marks, dieAt](const QString &key) {
        if (++marks != dieAt)
            return;
        const QByteArray line = key.toUtf8();
        QFile state(CurrentPostMarks().StateFile());
        if (state.open(QIODevice::WriteOnly | QIODevice::Append)) {
            state.write(line.left(std::max<qsizetype>(1, line.size() / 2)));
            state.flush();
        }
        ::raise(SIGKILL);
    });
    bQuickbooksClick(Window->Posting);
}

TEST_F(SendLoopCrashTest, KilledAfterAnAddAnsweredButUnmarkedResumesThroughTheLoop)
{
    QProcess child;
    StartChild(child, "DiesBeforeTheSecondMark");
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(QProcess::CrashExit, child.exitStatus());
    ASSERT_EQ(2, Qbd.Transactions().size()) << "two adds went in";
    ASSERT_EQ(1, SavedKeys()) << "only the first was recorded";
    ExpectLeftStarted();

    bQuickbooksClick(Window->Posting);

    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    ExpectSentOnceAndDone();
}

// The other awkward moments, each killed by the parent: the run again from the start finds every
// line in QuickBooks once and finishes the statement.
TEST_F(SendLoopCrashTest, KilledAfterAMarkBeforeTheNextAdd)
{
    // The third add is held before QuickBooks runs it, and never runs.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    KillAndResume([this] { return SavedKeys() == 2; });
}

TEST_F(SendLoopCrashTest, KilledWithAnAddHeld)
{
    // The third add is carried out and its answer never reaches the child.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", true}}));
    KillAndResume([this] { return Qbd.Transactions().size() == 3; });
}

TEST_F(SendLoopCrashTest, KilledInTheWaitAfterA699)
{
    Qbd.FailNextAdds(699, 1, true);
    KillAndResume([this] { return Qbd.Transactions().size() == 1; });
}

TEST_F(SendLoopCrashTest, KilledWithTheJournalEntryHeld)
{
    Journal = true;
    LoadClient(false, true);
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"carry_out", true}}));
    KillAndResume([this] { return Qbd.Transactions().size() == 1; });
    EXPECT_EQ(1, Qbd.Transactions().size()) << "the entry is not added again";
}

// A send that QuickBooks stops between two identical lines (it refuses the second one's add):
// the next send finds the first one's deposit as the first one's own and sends the second.
TEST_F(SendLoopCrashTest, ASendStoppedBetweenIdenticalLinesSendsTheSecondNextTime)
{
    Statement = kTwinLines;
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", 3180}, {"count", 1}, {"after", 1}, {"kind", "Deposit"}}));
    bool stopped = false;
    try {
        bQuickbooksClick(Window->Posting);
    } catch (...) {
        stopped = true;   // the refused add ends the send; what matters is what the next one does
    }
    ASSERT_TRUE(stopped) << "the refused add stops the send";
    ASSERT_EQ(1, Qbd.Transactions().size()) << "the first of the twins went in";
    Titles.clear();
    fCommunication()->MemoCommunication()->SetLines({});

    bQuickbooksClick(Window->Posting);

    ExpectSentOnceAndDone();
    EXPECT_FALSE(Memo().contains(QStringLiteral("went to QuickBooks before"))) << Memo().toStdString();
}

// A send of identical lines killed at random moments, again and again, each time resumed by the
// next run of the loop (saved ticks, the guard's look in QuickBooks, the rest sent): in the end
// every line is in QuickBooks once and the statement is done.
TEST_F(SendLoopCrashTest, IdenticalLinesKilledAtRandomMomentsEachGoInOnce)
{
    Statement = kTwinLines;
    KillAtRandomMoments([this](std::mt19937 &random) {
        // The moment: 0 the child dies at its n-th mark (answered, not recorded), 5 inside its
        // durable append (half of the record written); 1 the parent
        // kills it once n more adds are in; 2 the n-th add is carried out and its answer held,
        // killed once it is in; 3 the n-th add goes in but is answered 699 (the child waits to try
        // again), killed once it is in; 4 the add after the n-th is held unrun, killed once the
        // n-th is recorded (between two lines).
        const int moment = int(random() % 6);
        const int n = 1 + int(random() % 3);
        const int in = int(Qbd.Transactions().size());
        const int recorded = SavedKeys();
        if (moment == 2 || moment == 4) {
            EXPECT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", moment == 2 ? n - 1 : n}, {"carry_out", moment == 2}}));
        } else if (moment == 3) {
            Qbd.FailNextAdds(699, 1, true, n - 1);
        }
        QProcess child;
        const char *body = moment == 0 ? "SendsAndDiesAtAMark" : moment == 5 ? "SendsAndDiesInsideAMark" : "Sends";
        StartChild(child, body, {{"TAVREL_QBD_DIE_AT_MARK", QString::number(n)}});
        QElapsedTimer waited;
        waited.start();
        KillWhen(child, [&] {
            const bool diesByItself = moment == 0 || moment == 5;
            return moment == 4 ? SavedKeys() >= recorded + n : !diesByItself && int(Qbd.Transactions().size()) >= in + n;
        });
        EXPECT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", 0}})) << "a failure not reached is dropped";
        return EndedByItself(child, waited);
    });

    bQuickbooksClick(Window->Posting);

    ExpectSentOnceAndDone();
}

TEST_F(SendLoopCrashTest, KilledBetweenJournalParts)
{
    // 1,100 lines go as two entries; the second is carried out and its answer held.
    Statement = LongStatement();
    Journal = true;
    LoadClient(false, true);
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 1}, {"carry_out", true}}));
    KillAndResume([this] { return Qbd.Transactions().size() == 2; });
    EXPECT_EQ(2, Qbd.Transactions().size()) << "the part in is not added again";
}

} // namespace
