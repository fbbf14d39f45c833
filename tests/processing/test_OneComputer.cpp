// One statement, one computer: two computers that carry one workstation number (two data folders,
// or two copies of one) on one cloud stand-in and one QuickBooks Desktop stand-in, each suite once
// on the stand-in as it is and once on one that answers only the service's interface. The child
// process is the first computer, running the whole send loop; the test's own process is the
// second. While the first posts, the second refuses the statement with a card that names the
// first, whatever the two clocks say; once the first was killed and the second has seen its claim
// unchanged for the stale time, the second takes the statement over, its duplicate guard finds
// what the first put in, and every line is in QuickBooks once. Two computers that claim at once,
// forced to (the first's claim write held back, the second just behind), post every line once.
#include "SendLoopFixture.h"

#include "Artifacts.h"

#include "TwoWorkstations.h"

#include "data/uInstallation.h"
#include "data/uPostingGuard.h"
#include "platform/uClock.h"
#include "posting/uStatementClaim.h"
#include "ui/uCardWidgets.h"

#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QSet>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace sendloop;

namespace {

// The claim's times of these tests, on both computers: a write may take 1.2 s, the settling 1.5 s.
constexpr qint64 kWriteLimitMs = 1200;
constexpr qint64 kSettleMs = 1500;
// The first computer's claim write is held back this long after its read (the race).
constexpr qint64 kHoldMs = 300;
// Ten minutes.
constexpr qint64 kTenMinutes = 600000;

// Reads the child's lines until it said it reached the step; false when it ended (or hung) first.
bool WaitForStep(QProcess &child, const QString &step)
{
    const QByteArray wanted = QByteArray(TOtherWorkstation::kStepMark) + step.toUtf8();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        while (child.canReadLine()) {
            if (child.readLine().trimmed() == wanted)
                return true;
        }
        if (child.state() != QProcess::Running || waited.elapsed() > 60000)
            return false;
        child.waitForReadyRead(100);
    }
}

void Tell(QProcess &child, const QString &word)
{
    child.write(word.toUtf8() + '\n');
    child.waitForBytesWritten();
}

class OneComputerTest : public SendLoopCrashTest
{
protected:
    void SetUp() override
    {
        SendLoopCrashTest::SetUp();
        ChildSuite = QStringLiteral("OneComputerChild");
        SetClaimStaleMsForTests(-1);   // the program's stale time: a live claim holds
        ASSERT_TRUE(SetClaimWriteTimesForTests(kWriteLimitMs, kSettleMs)) << "the settling time outlasts the write limit";
        // The card's texts as the user reads them.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            QStringList texts;
            for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                texts << label->Caption();
            CardTexts.append(texts.join(QLatin1Char('\n')));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("processing"), QStringLiteral("one_computer_card_%1").arg(CardTexts.size())));
            return CardResult::Ok;
        });
    }
    void TearDown() override
    {
        SetClaimStaleMsForTests(-1);
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        SetClaimClockAheadForTests(0);
        SetClaimStepHookForTests({});
        SendLoopCrashTest::TearDown();
    }

    // The first computer: the send loop in a child process with a data folder of its own (and a
    // stale time of its own: it renews its claim every fifth of it), with these tests' claim times.
    void StartFirstComputer(QProcess &child, qint64 staleMs = -1, const char *body = "Sends",
                            QList<std::pair<QString, QString>> env = {})
    {
        ASSERT_TRUE(OtherComputer.isValid());
        env.append({QStringLiteral("TAVREL_QBD_DATA"), OtherComputer.path()});
        env.append({QStringLiteral("TAVREL_CLAIM_TIMES"), QStringLiteral("%1,%2").arg(kWriteLimitMs).arg(kSettleMs)});
        if (staleMs >= 0)
            env.append({QStringLiteral("TAVREL_CLAIM_STALE_MS"), QString::number(staleMs)});
        StartChild(child, body, env);
    }
    static QString UidOf(int round) { return round == 0 ? QStringLiteral("U-41") : QStringLiteral("U-41-%1").arg(round); }
    // A fresh statement of workstation 1 on the service under uid, loaded here (the other computer
    // loads it when told).
    void NewStatement(const QString &uid)
    {
        Clear(QStringLiteral("TASKS"));
        Clear(QStringLiteral("TV_SEND_QUEUE"));
        Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", uid},
                                                 {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
        AddTask(uid, QStringLiteral("Checking"));
        LoadStatement(uid);
    }
    // The queue loaded again from the service, with the review of the statement under uid.
    void LoadStatement(const QString &uid)
    {
        OnReview[uid] = OnReview[QStringLiteral("U-41")];
        TDataModule1 &dm = *Module;
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed}) {
            t->Close();
            t->Open();
        }
        dm.Table_Send2Server_NoFilter->Close();
        dm.Table_Send2Server_NoFilter->Open();
    }
    // Waits, while the child runs, until the task row on the service meets done.
    bool WaitForTask(QProcess &child, const std::function<bool(const TGuardMarker &)> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done(TaskMarker()) && waited.elapsed() < 60000 && child.state() == QProcess::Running)
            child.waitForFinished(50);
        return done(TaskMarker());
    }
    // The id of the newest request the cloud stand-in logged.
    static qint64 LastRequestId()
    {
        const QJsonArray log = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests")).toUtf8()).array();
        return log.isEmpty() ? 0 : log.last().toObject().value("id").toInteger();
    }
    // The send loop's fresh reads of the tasks (the task table's own read) since the request with that id.
    static int TaskReadsSince(qint64 mark)
    {
        const QJsonArray log =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/TASKS&since=%1").arg(mark)).toUtf8()).array();
        return int(std::count_if(log.begin(), log.end(), [](const QJsonValue &r) {
            return r.toObject().value("method").toString() == QLatin1String("GET")
                   && r.toObject().value("query").toString().contains(QLatin1String("filter=queuews"));
        }));
    }
    // The installations whose claims were written to the task's row since the request with that id.
    QSet<QString> ClaimWritersSince(qint64 mark, const QString &uid)
    {
        const qint64 id = TaskRow(uid).value("ID").toInteger();
        const QJsonArray log = QJsonDocument::fromJson(
                                   BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/TASKS/%1&since=%2").arg(id).arg(mark)).toUtf8())
                                   .array();
        QSet<QString> writers;
        for (const QJsonValue &r : log) {
            const QJsonObject body = QJsonDocument::fromJson(r.toObject().value("body").toString().toUtf8()).object();
            const TGuardMarker claim = ParsePostingMarker(body.value("TRANSACTIONS_LOG").toString());
            if (r.toObject().value("method").toString() == QLatin1String("PUT") && claim.Valid && !claim.Done)
                writers << claim.Inst + QLatin1Char('/') + claim.Run;
        }
        return writers;
    }
    // Waits, while the child runs, until what is in QuickBooks reaches count.
    bool WaitForAdds(QProcess &child, int count)
    {
        QElapsedTimer waited;
        waited.start();
        while (int(Qbd.Transactions().size()) < count && waited.elapsed() < 60000 && child.state() == QProcess::Running)
            child.waitForFinished(50);
        return int(Qbd.Transactions().size()) >= count;
    }
    // This computer's run of Continue: true when it stopped (the silent abort).
    bool SendStops()
    {
        try {
            bQuickbooksClick(Window->Posting);
        } catch (const EAbort &) {
            return true;
        }
        return false;
    }
    // Every line of the statement in QuickBooks once among the transactions from the index on.
    void ExpectEachLineOnceSince(int from)
    {
        const QJsonArray all = Qbd.Transactions();
        QStringList memos;
        for (int i = from; i < all.size(); ++i)
            for (const QJsonValue &line : all.at(i).toObject().value(QStringLiteral("lines")).toArray())
                memos << line.toObject().value(QStringLiteral("memo")).toString();
        for (const TLine &l : Statement) {
            const QString desc = QString::fromLatin1(l.Desc);
            EXPECT_EQ(1, std::count_if(memos.begin(), memos.end(), [&](const QString &m) { return m.contains(desc, Qt::CaseInsensitive); }))
                << desc.toStdString() << " in " << memos.join(" | ").toStdString();
        }
    }
    TGuardMarker TaskMarker(const QString &uid = QStringLiteral("U-41"))
    {
        return ParsePostingMarker(TaskRow(uid).value("TRANSACTIONS_LOG").toString());
    }

    void RefusedWhileTheFirstPostsThenTakenOver();
    void RenewedWhileAQuickBooksCallHoldsThePosting();
    void TakenOverStopsAtTheNextLine();
    void TwoComputersClaimingAtOnce();
    void ClocksApart(bool firstAhead);
    void CopiesOfOneDataFolder();

    QTemporaryDir OtherComputer;
    QStringList CardTexts;
};

// The same on a service that answers only its interface (404 to every other path and member).
class OneComputerInterfaceOnly : public OneComputerTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!IsChild())
            Cloud = StartDemoCloud(Firm, CloudInterfaceOnly());
    }
};

// The child's bodies (kept out of the test list; the parent starts them).
class OneComputerChild : public SendLoopCrashTest
{
protected:
    void SetUp() override
    {
        SendLoopCrashTest::SetUp();
        SetClaimStaleMsForTests(-1);
        if (qEnvironmentVariableIsSet("TAVREL_CLAIM_STALE_MS"))
            SetClaimStaleMsForTests(qEnvironmentVariableIntValue("TAVREL_CLAIM_STALE_MS"));
        const QStringList times = qEnvironmentVariable("TAVREL_CLAIM_TIMES").split(QLatin1Char(','));
        if (times.size() == 2) {
            ASSERT_TRUE(SetClaimWriteTimesForTests(times.at(0).toLongLong(), times.at(1).toLongLong()))
                << "the settling time outlasts the write limit";
        }
        SetClaimClockAheadForTests(qEnvironmentVariable("TAVREL_CLAIM_CLOCK_AHEAD_MS").toLongLong());
    }
};

TEST_F(OneComputerChild, Sends)
{
    bQuickbooksClick(Window->Posting);
}

// Round after round: the statement the parent names is loaded and sent; its claim write waits for
// the parent's word after the read, then is held back a little more; the parent claims meanwhile.
TEST_F(OneComputerChild, Races)
{
    SetClaimStepHookForTests([](TClaimStep step) {
        if (step != TClaimStep::Write)
            return;
        TellParent(QStringLiteral("read"));
        AwaitParent();
        TClock::SleepMs(kHoldMs);
    });
    for (;;) {
        const QString uid = AwaitParent();
        if (uid.isEmpty())
            break;
        OnReview[uid] = OnReview[QStringLiteral("U-41")];
        TDataModule1 &dm = *Module;
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed}) {
            t->Close();
            t->Open();
        }
        dm.Table_Send2Server_NoFilter->Close();
        dm.Table_Send2Server_NoFilter->Open();
        try {
            bQuickbooksClick(Window->Posting);
        } catch (const EAbort &) {
            // refused: the other computer posts it
        }
        TellParent(QStringLiteral("done ") + uid);
    }
    SetClaimStepHookForTests({});
}

void OneComputerTest::RefusedWhileTheFirstPostsThenTakenOver()
{
    // The first computer's third add waits in QuickBooks: it is mid-statement, two lines in.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    QProcess first;
    StartFirstComputer(first);
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(first, 2)) << "the first computer is posting";
    const TGuardMarker claim = TaskMarker();
    ASSERT_TRUE(claim.Valid && !claim.Done);
    ASSERT_EQ(InstallationId(OtherComputer.path()), claim.Inst) << "the task is claimed by the first computer";

    // The same statement started here: refused with the card naming the first computer, before its
    // review opens; nothing sent.
    EXPECT_TRUE(SendStops());
    EXPECT_TRUE(Reviewed.isEmpty()) << Reviewed.join(",").toStdString();
    ASSERT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles) << Titles.join(" / ").toStdString();
    EXPECT_TRUE(CardTexts.first().contains(ClaimHolderText(claim))) << CardTexts.first().toStdString();
    EXPECT_TRUE(Window->Posting.Run.StopNote.contains(ClaimHolderText(claim))) << Window->Posting.Run.StopNote.toStdString();
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent from this computer";
    EXPECT_EQ(claim.Inst, TaskMarker().Inst) << "the first computer's claim is left as it was";
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));

    // The first computer is killed mid-statement (its held add never runs). This computer has not
    // seen its claim unchanged for the stale time yet: it does not take it over.
    ASSERT_TRUE(KillWhen(first, [] { return true; }));
    Titles.clear();
    CardTexts.clear();
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles);
    EXPECT_EQ(2, Qbd.Transactions().size());

    // Seen unchanged for the stale time (this computer's clock moved on for the test), the claim is
    // taken over: the guard unticks what the first put in and the rest goes in once.
    AdvanceClaimTicksForTests(ClaimStaleMs());
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(InstallationId(DataPath), TaskMarker().Inst) << "the second computer finished it";
    EXPECT_EQ(claim.Started, TaskMarker().Started) << "the first start survives the take-over";
}

// While one QuickBooks call holds the first computer, its claim moves on: the keeper renews it from
// a thread of its own, so a long call is never taken for a computer that stopped.
void OneComputerTest::RenewedWhileAQuickBooksCallHoldsThePosting()
{
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 1}, {"carry_out", false}}));
    QProcess first;
    StartFirstComputer(first, 5000);
    ASSERT_TRUE(WaitForAdds(first, 1));
    ASSERT_TRUE(WaitForTask(first, [](const TGuardMarker &m) { return m.Claimed.isValid(); }));
    const QDateTime claimed = TaskMarker().Claimed;
    EXPECT_TRUE(WaitForTask(first, [&claimed](const TGuardMarker &m) { return m.Claimed > claimed; }))
        << "renewed while the add is held";
    EXPECT_EQ(1, Qbd.Transactions().size()) << "the first computer is still held in its second add";
    ASSERT_TRUE(KillWhen(first, [] { return true; }));
}

// A computer whose claim another took over (it was not heard from for the stale time: a laptop
// asleep, a network gone) stops at its next line instead of sending on beside the other.
void OneComputerTest::TakenOverStopsAtTheNextLine()
{
    // The first computer's second add is carried out and its answer held.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 1}, {"carry_out", true}}));
    QProcess first;
    StartFirstComputer(first, 5000);
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(first, 2));
    ASSERT_TRUE(WaitForTask(first, [](const TGuardMarker &m) { return m.Claimed.isValid(); }));
    // Another computer's claim on the row, as a take-over writes it; the keeper reads it.
    const TGuardMarker before = TaskMarker();
    const QString taken = MakePostingMarker("bob", "DESK-9", "1", "2.26.1.1", before.Started, "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    const qint64 id = TaskRow(QStringLiteral("U-41")).value("ID").toInteger();
    BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(id).arg(Partner()),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_LOG", taken}}).toJson(QJsonDocument::Compact)));
    const qint64 mark = LastRequestId();
    QElapsedTimer waited;
    waited.start();
    while (TaskReadsSince(mark) == 0 && waited.elapsed() < 60000 && first.state() == QProcess::Running)
        first.waitForFinished(50);
    ASSERT_GT(TaskReadsSince(mark), 0) << "the first computer's keeper read the row";

    ASSERT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent after the line in hand";
    EXPECT_EQ(taken, TaskRow(QStringLiteral("U-41")).value("TRANSACTIONS_LOG").toString()) << "the other computer's claim stands";
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));
}

// Two computers claim one statement at once, forced to: both read the row free, the first's claim
// write is held back and the second claims just behind. Twenty times over, each statement's lines
// are in QuickBooks once, from one computer.
void OneComputerTest::TwoComputersClaimingAtOnce()
{
    QProcess first;
    StartFirstComputer(first, -1, "Races");
    const auto endFirst = qScopeGuard([&first] {
        first.closeWriteChannel();
        if (!first.waitForFinished(20000))
            first.kill();
        first.waitForFinished();
    });
    // This computer reads the row just behind the first one's read, while its write is held back.
    SetClaimStepHookForTests([&first](TClaimStep step) {
        if (step == TClaimStep::Read) {
            EXPECT_TRUE(WaitForStep(first, QStringLiteral("read"))) << "the first computer read the row";
            Tell(first, QStringLiteral("write"));
        }
    });
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QString uid = UidOf(round);
        NewStatement(uid);
        const int before = int(Qbd.Transactions().size());
        const qint64 mark = LastRequestId();
        Tell(first, uid);
        Titles.clear();
        SendStops();
        ASSERT_TRUE(WaitForStep(first, QStringLiteral("done ") + uid)) << "the first computer's send of the round ended";
        EXPECT_EQ(2, ClaimWritersSince(mark, uid).size()) << "both computers read the row free and claimed it";
        EXPECT_EQ(before + kCrashLines.size(), Qbd.Transactions().size()) << "one computer posted";
        ExpectEachLineOnceSince(before);
        EXPECT_TRUE(Done(TaskRow(uid)));
        if (HasFailure())
            break;
    }
}

// The two computers' clocks ten minutes apart, either ahead: a live claim is refused, and one left
// by a computer killed mid-statement is taken over once this computer has seen it unchanged for
// the stale time, with every line once. The claim's own time is never compared with this clock.
void OneComputerTest::ClocksApart(bool firstAhead)
{
    if (!firstAhead)
        SetClaimClockAheadForTests(kTenMinutes);
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    QProcess first;
    StartFirstComputer(first, -1, "Sends",
                       {{QStringLiteral("TAVREL_CLAIM_CLOCK_AHEAD_MS"), QString::number(firstAhead ? kTenMinutes : 0)}});
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(first, 2)) << "the first computer is posting";
    ASSERT_EQ(InstallationId(OtherComputer.path()), TaskMarker().Inst);

    // Alive: refused, nothing sent.
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles);
    EXPECT_EQ(2, Qbd.Transactions().size()) << "the live computer's statement is left to it";

    // Killed: held until seen unchanged for the stale time, then taken over.
    ASSERT_TRUE(KillWhen(first, [] { return true; }));
    Titles.clear();
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles);
    AdvanceClaimTicksForTests(ClaimStaleMs());
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(InstallationId(DataPath), TaskMarker().Inst) << "taken over no later than the stale time";
}

// A data folder copied to a second computer (one installation id on both): the two are two runs,
// so the second refuses the statement the first posts, and takes it over only once it is left.
void OneComputerTest::CopiesOfOneDataFolder()
{
    const QString mine = InstallationId(DataPath + QLatin1Char('/'));
    QFile::remove(QDir(OtherComputer.path()).filePath(QStringLiteral("installation.id")));
    ASSERT_TRUE(QFile::copy(QDir(DataPath).filePath(QStringLiteral("installation.id")),
                            QDir(OtherComputer.path()).filePath(QStringLiteral("installation.id"))));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    QProcess first;
    StartFirstComputer(first);
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(first, 2)) << "the first computer is posting";
    const TGuardMarker claim = TaskMarker();
    ASSERT_EQ(mine, claim.Inst) << "the copy carries this folder's installation id";
    ASSERT_NE(RunId(), claim.Run);

    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles);
    ASSERT_FALSE(CardTexts.isEmpty());
    EXPECT_TRUE(CardTexts.first().contains(QStringLiteral("carries this computer's data folder"))) << CardTexts.first().toStdString();
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent beside the copy";

    ASSERT_TRUE(KillWhen(first, [] { return true; }));
    Titles.clear();
    EXPECT_TRUE(SendStops());
    AdvanceClaimTicksForTests(ClaimStaleMs());
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(RunId(), TaskMarker().Run) << "this run finished it";
}

} // namespace

#define ONE_COMPUTER_TESTS(Suite)                                                                                       \
    TEST_F(Suite, TheSecondComputerRefusesWhileTheFirstPostsAndTakesOverOnlyOnceItsClaimIsSeenStale)                   \
    {                                                                                                                  \
        RefusedWhileTheFirstPostsThenTakenOver();                                                                      \
    }                                                                                                                  \
    TEST_F(Suite, TheClaimIsRenewedWhileAQuickBooksCallHoldsThePosting) { RenewedWhileAQuickBooksCallHoldsThePosting(); } \
    TEST_F(Suite, AComputerWhoseClaimWasTakenOverStopsAtItsNextLine) { TakenOverStopsAtTheNextLine(); }                \
    TEST_F(Suite, TwoComputersClaimingAtOncePostEveryLineOnceTwentyTimesOver) { TwoComputersClaimingAtOnce(); }        \
    TEST_F(Suite, TheFirstComputersClockTenMinutesAhead) { ClocksApart(true); }                                        \
    TEST_F(Suite, TheSecondComputersClockTenMinutesAhead) { ClocksApart(false); }                                      \
    TEST_F(Suite, CopiesOfOneDataFolderAreTwoClaimants) { CopiesOfOneDataFolder(); }

ONE_COMPUTER_TESTS(OneComputerTest)
ONE_COMPUTER_TESTS(OneComputerInterfaceOnly)
