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

#include "ProcessTables.h"
#include "TwoWorkstations.h"

#include "data/uInstallation.h"
#include "data/uPostingGuard.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uClock.h"
#include "platform/uHttpClient.h"
#include "platform/uProcessTable.h"
#include "platform/uSystemInfo.h"
#include "posting/uStatementClaim.h"
#include "ui/uCardWidgets.h"

#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QSet>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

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

// The QuickBooks Desktop stand-in's held adds released, from any thread (a client of its own).
void ReleaseQuickBooks()
{
    THttpClient http;
    THttpRequest r;
    r.Verb = "POST";
    r.Url = QBDesktopAddress() + QStringLiteral("/__test/qbd/release");
    r.Headers = {{"Content-Type", "application/json"}};
    r.Body = "{}";
    http.Send(r);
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
            // "Try again" while the service still fails would ask again: the test stops for now.
            return card.Key == QLatin1String("claim-unsure") && !TryAgain ? CardResult::Cancel : CardResult::Ok;
        });
    }
    void TearDown() override
    {
        SetClaimStaleMsForTests(-1);
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        SetClaimClockAheadForTests(0);
        SetClaimStepHookForTests({});
        SetClaimTriesForTests(-1, -1);
        ClearScripts();
        SendLoopCrashTest::TearDown();
    }
    static void ClearScripts() { BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}")); }
    static void Script(const QJsonObject &script)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(script).toJson()));
    }
    // The lines of the statement in hand that are still ticked for sending.
    int TickedHere()
    {
        TMemTable &lines = *Module->Table_Client_Transactions;
        int ticked = 0;
        for (lines.First(); !lines.Eof(); lines.Next())
            ticked += lines.FieldByName(QStringLiteral("SEND")).AsBoolean() ? 1 : 0;
        return ticked;
    }

    // The first computer: the send loop in a child process with a data folder of its own (and a
    // stale time of its own: it renews its claim every fifth of it), with these tests' claim times.
    void StartFirstComputer(QProcess &child, qint64 staleMs = -1, const char *body = "Sends",
                            QList<std::pair<QString, QString>> env = {}, bool ownFolder = true)
    {
        ASSERT_TRUE(OtherComputer.isValid());
        if (ownFolder)
            env.append({QStringLiteral("TAVREL_QBD_DATA"), OtherComputer.path()});
        const bool programsTimes = ClaimWriteLimitMs() != kWriteLimitMs;   // this test put the program's back
        env.append({QStringLiteral("TAVREL_CLAIM_TIMES"),
                    programsTimes ? QStringLiteral("-1,-1") : QStringLiteral("%1,%2").arg(kWriteLimitMs).arg(kSettleMs)});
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
    void TwoComputersClaimingAtOnce(bool copies);
    void TwoComputersSendingOneRunAtOnce();
    void ClocksApart(bool firstAhead);
    void CopiesOfOneDataFolder();
    void AFailedReadBesideTheHolder();
    void AClaimWriteTheServiceRefused();
    void HeldToJustUnderTheWriteLimit(int rounds);
    void AClaimWriteWhoseAnswerFailed(int status, int delayMs);
    void ARowWithoutTheClaimsMember();
    void AHungRenewal();
    void ALeaseRunOut(bool tryAgain);
    // Both computers on the program's claim times; the first posts the statement and is held with
    // its add number "adds" carried out and its answer kept back (the test releases it).
    void FirstComputerMidStatement(QProcess &first, int adds)
    {
        ASSERT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", adds - 1}, {"carry_out", true}}));
        StartFirstComputer(first, -1, "SendsTheStatement", {{QStringLiteral("TAVREL_UID"), QStringLiteral("U-41")}});
        ASSERT_TRUE(WaitForAdds(first, adds)) << "the first computer is posting";
    }
    void AStaleReadBesideTheHolder();
    void ACrashHereResumesAtOnceBesideALiveCopy();
    void AStaleRunNoteBesideALiveRun();
    void ACopyInAContainerHere(bool copyPosts);
    void AnEarlierRunHereIsJudgedByItsProcessStartTime();
    void TheClaimIsWrittenBeforeTheWorkBeforeTheFirstLine();
    void AnEarlierClaimOfThisComputerIsWaitedOutAndTakenOver();
    // A claim of this installation by the run named, on the task of U-41, as that run wrote it when it
    // began posting at started; the claim's text.
    QString PlantClaimOfThisInstallation(const QString &run, const QDateTime &started)
    {
        const QString claim = MakePostingMarker(OsUserName(), ComputerName(), "1", "2.26.1.1", started,
                                                InstallationId(DataPath + QLatin1Char('/')), run, TClock::NowUtc());
        const qint64 id = TaskRow(QStringLiteral("U-41")).value("ID").toInteger();
        BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(id).arg(Partner()),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_LOG", claim}}).toJson(QJsonDocument::Compact)));
        return claim;
    }
    // The name the claim's judge knows the task row of uid by.
    QString TaskRowKey(const QString &uid = QStringLiteral("U-41"))
    {
        return QStringLiteral("TASKS/%1").arg(TaskRow(uid).value("ID").toInteger());
    }
    // This computer's data folder copied to the first computer's: one installation id on both.
    void CopyTheDataFolder()
    {
        QFile::remove(QDir(OtherComputer.path()).filePath(QStringLiteral("installation.id")));
        InstallationId(DataPath + QLatin1Char('/'));
        ASSERT_TRUE(QFile::copy(QDir(DataPath).filePath(QStringLiteral("installation.id")),
                                QDir(OtherComputer.path()).filePath(QStringLiteral("installation.id"))));
    }

    QTemporaryDir OtherComputer;
    QStringList CardTexts;
    bool TryAgain = false;   // the card of a claim not made sure of is answered "Try again"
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

// The statement the parent names (TAVREL_UID), sent once; the card of a claim not made sure of is
// answered "Stop for now".
TEST_F(OneComputerChild, SendsTheStatement)
{
    const QString uid = qEnvironmentVariable("TAVREL_UID");
    OnReview[uid] = OnReview[QStringLiteral("U-41")];
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        return card.Key == QLatin1String("claim-unsure") ? CardResult::Cancel : CardResult::Ok;
    });
    try {
        bQuickbooksClick(Window->Posting);
    } catch (const EAbort &) {
        // refused or stopped: the parent looks at what was sent
    }
}

// Claims the statement the parent names (TAVREL_UID) as a posting computer does, says so, and holds
// it until the parent's word: a live claimant that sends nothing.
TEST_F(OneComputerChild, ClaimsAndHolds)
{
    TMemTable &completed = *Module->Table_Completed;
    ASSERT_TRUE(completed.Locate(QStringLiteral("UNIQUE_ID"), qEnvironmentVariable("TAVREL_UID")));
    TStatementContext context = StatementContextOf(Window->Posting);
    ASSERT_TRUE(TPostingGuard(context).MarkPostingStarted(ClaimStaleMs()).Confirmed);
    TellParent(QStringLiteral("claimed"));
    AwaitParent();
}

// Round after round: the run of the statements the parent names is loaded and, at the parent's
// word, sent; refused or stopped, the run ends there.
TEST_F(OneComputerChild, SendsRunsAtTheWord)
{
    for (;;) {
        const QString uids = AwaitParent();
        if (uids.isEmpty())
            break;
        for (const QString &uid : uids.split(QLatin1Char(',')))
            OnReview[uid] = OnReview[QStringLiteral("U-41")];
        TDataModule1 &dm = *Module;
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed}) {
            t->Close();
            t->Open();
        }
        dm.Table_Send2Server_NoFilter->Close();
        dm.Table_Send2Server_NoFilter->Open();
        TellParent(QStringLiteral("ready"));
        AwaitParent();
        try {
            bQuickbooksClick(Window->Posting);
        } catch (const EAbort &) {
            // refused or stopped: the other computer posts the rest
        }
        TellParent(QStringLiteral("done"));
    }
}

// Round after round as Races, the claim write held back after the parent's word until just under
// the write limit since this computer's read.
TEST_F(OneComputerChild, RacesHeldToTheLimit)
{
    static qint64 readAt = 0;
    const qint64 hold = qEnvironmentVariable("TAVREL_CLAIM_HOLD_MS").toLongLong();
    SetClaimStepHookForTests([hold](TClaimStep step) {
        if (step == TClaimStep::Read)
            readAt = ClaimTicks();
        if (step != TClaimStep::Write)
            return;
        TellParent(QStringLiteral("read"));
        AwaitParent();
        TClock::SleepMs(qMax<qint64>(0, readAt + hold - ClaimTicks()));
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
void OneComputerTest::TwoComputersClaimingAtOnce(bool copies)
{
    if (copies)
        CopyTheDataFolder();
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
        if (copies) {
            for (const QString &writer : ClaimWritersSince(mark, uid))
                EXPECT_TRUE(writer.startsWith(InstallationId(DataPath + QLatin1Char('/')))) << "one installation id on both";
        }
        EXPECT_EQ(before + kCrashLines.size(), Qbd.Transactions().size()) << "one computer posted";
        ExpectEachLineOnceSince(before);
        EXPECT_TRUE(Done(TaskRow(uid)));
        if (HasFailure())
            break;
    }
}

// Two computers send one run of the same three statements at the same moment, round after round:
// both claim the first, and while its claim settles each writes the claims of the two after it, over
// the other's; the one refused lets go of what it wrote ahead as the other's claims land. Whatever
// each sends, refuses or stops at, nothing goes in twice: once both runs have ended, a send here
// finishes what neither did, and every statement is in QuickBooks once, its lines once.
void OneComputerTest::TwoComputersSendingOneRunAtOnce()
{
    QProcess first;
    StartFirstComputer(first, -1, "SendsRunsAtTheWord");
    const auto endFirst = qScopeGuard([&first] {
        first.closeWriteChannel();
        if (!first.waitForFinished(20000))
            first.kill();
        first.waitForFinished();
    });
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QStringList uids;
        Clear(QStringLiteral("TASKS"));
        Clear(QStringLiteral("TV_SEND_QUEUE"));
        for (int i = 1; i <= 3; ++i) {
            uids << QStringLiteral("U-41-%1-%2").arg(round).arg(i);
            Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", uids.last()},
                                                     {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
            AddTask(uids.last(), QStringLiteral("Checking"));
        }
        for (const QString &uid : uids)
            LoadStatement(uid);
        const qsizetype before = Qbd.Transactions().size();
        Tell(first, uids.join(QLatin1Char(',')));
        ASSERT_TRUE(WaitForStep(first, QStringLiteral("ready"))) << "the first computer loaded the run";
        Tell(first, QStringLiteral("go"));
        Titles.clear();
        SendStops();
        ASSERT_TRUE(WaitForStep(first, QStringLiteral("done"))) << "the first computer's run ended";
        // What neither finished: its claims let go or their lease run out meanwhile.
        AdvanceClaimTicksForTests(ClaimStaleMs());
        for (const QString &uid : uids)
            LoadStatement(uid);
        Titles.clear();
        SendStops();
        EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
        EXPECT_EQ(before + 3 * kCrashLines.size(), Qbd.Transactions().size()) << "each statement posted once";
        for (const QString &uid : uids)
            EXPECT_TRUE(Done(TaskRow(uid))) << uid.toStdString();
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

    // The copy runs on this computer: this computer waits for its claim to stand still, sees it
    // renewed, and leaves the statement to the copy, with a card that names no other computer.
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another copy of Tavrel on this computer is posting this statement")}, Titles);
    ASSERT_FALSE(CardTexts.isEmpty());
    EXPECT_TRUE(CardTexts.first().contains(QStringLiteral("another copy of this data folder on this computer"))) << CardTexts.first().toStdString();
    EXPECT_FALSE(CardTexts.first().contains(QStringLiteral("Another computer"))) << CardTexts.first().toStdString();
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent beside the copy";

    // Killed, its claim stands still: once seen so for the stale time it is taken over.
    ASSERT_TRUE(KillWhen(first, [] { return true; }));
    TStatementContext context = StatementContextOf(Window->Posting);
    (void)TPostingGuard(context).LookAtClaim(ClaimStaleMs());   // its last text seen here
    AdvanceClaimTicksForTests(ClaimStaleMs());
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(RunId(), TaskMarker().Run) << "this run finished it";
}

// The first computer claims the statement just as this computer claims it for its review (this
// computer's look before the review found it free); from then on this computer's fresh reads of
// the task are answered with a failure. Nothing goes out from here: once a try reads the row the
// first computer's claim holds; when none does the card says Tavrel could not make sure, and the
// lines stay ticked, the statement unstamped. Round after round, one failure of each kind.
void OneComputerTest::AFailedReadBesideTheHolder()
{
    const QJsonObject html{{"status", 200}, {"content_type", "text/html"}, {"body", "<html><body>Sign in to the network</body></html>"}};
    const struct
    {
        const char *What;
        QJsonObject Answer;
        int Count;
        const char *Card;
    } cases[] = {
        {"500 once", QJsonObject{{"status", 500}}, 1, "Another computer is posting this statement"},
        {"a burst of 500s", QJsonObject{{"status", 500}}, 4, "Another computer is posting this statement"},
        {"502", QJsonObject{{"status", 502}}, 2, "Another computer is posting this statement"},
        {"503", QJsonObject{{"status", 503}}, 2, "Another computer is posting this statement"},
        {"a 200 that is no list of rows", html, 2, "Another computer is posting this statement"},
        {"500 on every try", QJsonObject{{"status", 500}}, 100000, "Tavrel could not make sure this statement is free"},
        {"a 200 that is no list on every try", html, 100000, "Tavrel could not make sure this statement is free"},
    };
    SetClaimTriesForTests(3000, 100);
    int round = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const QString uid = UidOf(++round);
        NewStatement(uid);
        const int before = int(Qbd.Transactions().size());
        QProcess first;
        const auto endFirst = qScopeGuard([&first] {
            first.closeWriteChannel();
            if (!first.waitForFinished(20000))
                first.kill();
            first.waitForFinished();
        });
        bool started = false;
        SetClaimStepHookForTests([&](TClaimStep step) {
            if (step != TClaimStep::Read || started)
                return;
            started = true;
            StartFirstComputer(first, -1, "ClaimsAndHolds", {{QStringLiteral("TAVREL_UID"), uid}});
            ASSERT_TRUE(WaitForStep(first, QStringLiteral("claimed"))) << "the first computer claimed it";
            QJsonArray answers;
            if (c.Count < 50) {
                for (int i = 0; i < c.Count; ++i)
                    answers.append(c.Answer);
                Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"answers", answers}});
            } else {
                QJsonObject always = c.Answer;
                always.insert("path", "/v1/data/TASKS");
                always.insert("method", "GET");
                always.insert("count", c.Count);
                Script(always);
            }
        });
        Titles.clear();
        CardTexts.clear();
        EXPECT_TRUE(SendStops());
        SetClaimStepHookForTests({});
        ClearScripts();
        EXPECT_EQ(QStringList{QString::fromLatin1(c.Card)}, Titles);
        EXPECT_EQ(before, Qbd.Transactions().size()) << "nothing sent from this computer";
        EXPECT_EQ(kCrashLines.size(), TickedHere()) << "every line still ticked here";
        EXPECT_EQ(InstallationId(OtherComputer.path()), TaskMarker(uid).Inst) << "the first computer's claim stands";
        EXPECT_FALSE(Done(TaskRow(uid))) << "nothing stamped";
        if (HasFailure())
            break;
    }
}

// This computer's claim write fails. Refused on every try, not carried out: nothing goes out, the
// card says Tavrel could not make sure, and a computer started later posts the whole statement
// once. Refused once, or answered blank without being kept: tried again, made sure of, and posted
// once here; the later computer finds it finished.
void OneComputerTest::AClaimWriteTheServiceRefused()
{
    const struct
    {
        const char *What;
        int Status;
        bool CarriedOut;
        int Count;
        bool PostsHere;
        const char *Card;        // this computer's card, if any
        const char *LaterCard;   // the later computer's
    } cases[] = {
        {"500 on every try, not carried out", 500, false, 100000, false, "Tavrel could not make sure this statement is free", nullptr},
        {"502 on every try, not carried out", 502, false, 100000, false, "Tavrel could not make sure this statement is free", nullptr},
        {"500 once, not carried out", 500, false, 1, true, nullptr, nullptr},
        {"a blank 200, not kept", 200, false, 1, true, nullptr, nullptr},
    };
    SetClaimTriesForTests(2000, 100);
    int round = 200;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const QString uid = UidOf(++round);
        NewStatement(uid);
        const int before = int(Qbd.Transactions().size());
        const qint64 id = TaskRow(uid).value("ID").toInteger();
        Script({{"path", QStringLiteral("/v1/data/TASKS/%1").arg(id)}, {"method", "PUT"}, {"status", c.Status},
                {"carried_out", c.CarriedOut}, {"count", c.Count}, {"body", ""}});
        Titles.clear();
        const bool stopped = SendStops();
        ClearScripts();
        EXPECT_EQ(!c.PostsHere, stopped);
        EXPECT_EQ(c.Card ? QStringList{QString::fromLatin1(c.Card)} : QStringList(), Titles);
        EXPECT_EQ(before + (c.PostsHere ? int(kCrashLines.size()) : 0), Qbd.Transactions().size());
        EXPECT_EQ(c.PostsHere, Done(TaskRow(uid))) << "stamped only when posted";
        if (!c.PostsHere) {
            EXPECT_EQ(kCrashLines.size(), TickedHere()) << "every line still ticked here";
        }

        // The other computer, started later.
        QProcess later;
        StartFirstComputer(later, -1, "SendsTheStatement", {{QStringLiteral("TAVREL_UID"), uid}});
        ASSERT_TRUE(later.waitForFinished(60000));
        const bool laterPosts = !c.PostsHere && !c.LaterCard;
        EXPECT_EQ(before + int(kCrashLines.size()) * ((c.PostsHere || laterPosts) ? 1 : 0), Qbd.Transactions().size());
        if (c.PostsHere || laterPosts)
            ExpectEachLineOnceSince(before);
        EXPECT_EQ(c.PostsHere || laterPosts, Done(TaskRow(uid)));
        if (HasFailure())
            break;
    }
}

// The first computer's claim write is held back after its read to just under the write limit; this
// computer reads the row free just behind it and holds its own write back as long. The first's
// write reaches the service first, this one's after it: the first reads back, after the settling
// time, this computer's claim and leaves the statement; this computer posts it. A read back that
// waited only the rest of the write limit would find each its own claim, and both would post.
void OneComputerTest::HeldToJustUnderTheWriteLimit(int rounds)
{
    // The first computer's write is answered 0.1 s within the limit, this one's 0.05 s; this computer
    // reads a second before the first one's write goes out (room for its read on a busy machine),
    // and its write lands nearly a write limit after that read: after the first computer's work
    // before its first line (a few hundred ms), so after a read back that waited only the rest of
    // the limit, or did not wait, and before one that waited the settling time.
    const qint64 kFirstHold = ClaimWriteLimitMs() - 100;
    const qint64 kHold = ClaimWriteLimitMs() - 50;
    const qint64 kBehind = kFirstHold - 1000;
    QProcess first;
    StartFirstComputer(first, -1, "RacesHeldToTheLimit", {{QStringLiteral("TAVREL_CLAIM_HOLD_MS"), QString::number(kFirstHold)}});
    const auto endFirst = qScopeGuard([&first] {
        first.closeWriteChannel();
        if (!first.waitForFinished(20000))
            first.kill();
        first.waitForFinished();
    });
    qint64 readAt = 0;
    // The round's first add is carried out and its answer held until two seconds after this
    // computer's read back: a computer that took a claim it never made sure of is still posting
    // when this one posts.
    std::thread releaser;
    const auto release = [&releaser] {
        if (releaser.joinable())
            releaser.join();
    };
    const auto joinReleaser = qScopeGuard(release);
    SetClaimStepHookForTests([&first, &readAt, &releaser, kHold, kBehind](TClaimStep step) {
        if (step == TClaimStep::Read) {
            EXPECT_TRUE(WaitForStep(first, QStringLiteral("read"))) << "the first computer read the row";
            Tell(first, QStringLiteral("write"));
            TClock::SleepMs(kBehind);
            readAt = ClaimTicks();
        }
        if (step == TClaimStep::Write)
            TClock::SleepMs(qMax<qint64>(0, readAt + kHold - ClaimTicks()));
        // The read back: by the send, or by the keeper when the work before the accept outlasted the settle.
        if ((step == TClaimStep::ReadBack || step == TClaimStep::KeeperRead) && !releaser.joinable()) {
            releaser = std::thread([] {
                TClock::SleepMs(2000);
                ReleaseQuickBooks();
            });
        }
    });
    for (int round = 1; round <= rounds; ++round) {
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 0}, {"carry_out", true}}));
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QString uid = UidOf(300 + round);
        NewStatement(uid);
        const int before = int(Qbd.Transactions().size());
        const qint64 mark = LastRequestId();
        Tell(first, uid);
        Titles.clear();
        SendStops();
        ASSERT_TRUE(WaitForStep(first, QStringLiteral("done ") + uid)) << "the first computer's send of the round ended";
        release();
        EXPECT_EQ(2, ClaimWritersSince(mark, uid).size()) << "both computers read the row free and claimed it";
        EXPECT_EQ(before + kCrashLines.size(), Qbd.Transactions().size()) << "one computer posted";
        ExpectEachLineOnceSince(before);
        EXPECT_EQ(InstallationId(DataPath + QLatin1Char('/')), TaskMarker(uid).Inst) << "the later write is the one kept";
        EXPECT_TRUE(Done(TaskRow(uid)));
        if (HasFailure())
            break;
    }
}

// This computer's program killed mid-statement and started again (the same data folder, the same
// computer): its earlier run's claim is taken over at once, with no card and no wait, and every line
// goes in once. A copy of this data folder that runs on this computer still holds its statement: it
// is refused with a card that names no other computer.
void OneComputerTest::ACrashHereResumesAtOnceBesideALiveCopy()
{
    SetClaimStaleMsForTests(-1);   // the program's stale time: no waiting it out here
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    {
        QProcess before;
        StartFirstComputer(before, -1, "Sends", {}, false);   // this computer's own data folder
        ASSERT_TRUE(WaitForAdds(before, 2)) << "posting before the crash";
        ASSERT_EQ(InstallationId(DataPath + QLatin1Char('/')), TaskMarker().Inst);
        ASSERT_NE(RunId(), TaskMarker().Run);
        ASSERT_TRUE(KillWhen(before, [] { return true; }));
        ASSERT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
    }
    // The first Continue after the restart: no card, no wait for the stale time (it would say
    // "Another computer is posting this statement" until then).
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(RunId(), TaskMarker().Run) << "taken over by the run after the crash";

    // A live copy of this data folder on this computer posts another statement.
    CopyTheDataFolder();
    const QString uid = UidOf(400);
    NewStatement(uid);
    const int before = int(Qbd.Transactions().size());
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    QProcess copy;
    StartFirstComputer(copy, 5000, "SendsTheStatement", {{QStringLiteral("TAVREL_UID"), uid}});
    const auto killCopy = qScopeGuard([&copy] {
        copy.kill();
        copy.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(copy, before + 2)) << "the copy is posting";
    ASSERT_EQ(InstallationId(DataPath + QLatin1Char('/')), TaskMarker(uid).Inst);
    Titles.clear();
    CardTexts.clear();
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another copy of Tavrel on this computer is posting this statement")}, Titles);
    for (const QString &text : CardTexts)
        EXPECT_FALSE(text.contains(QStringLiteral("Another computer"))) << text.toStdString();
    EXPECT_EQ(before + 2, Qbd.Transactions().size()) << "nothing sent beside the live copy";
    EXPECT_FALSE(Done(TaskRow(uid)));
    ASSERT_TRUE(KillWhen(copy, [] { return true; }));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
}

// With the program's times: a copy of this data folder whose note of the run that posts here was
// edited by hand to name a process that is gone, beside that run posting. The claim on the row was
// renewed after the copy's note of its last text, so the copy takes it for a live program's and waits
// it out: it sends nothing and the statement is left to the run. Killed for real (kill -9) after its
// renewals, that run is resumed by the next run of this data folder at once, well within one renewal's
// time, and every line goes in once.
void OneComputerTest::AStaleRunNoteBesideALiveRun()
{
    ASSERT_TRUE(SetClaimWriteTimesForTests(-1, -1));
    // The run's third add waits in QuickBooks, not carried out: what a copy sends beside it goes in
    // twice once the add is let go.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", false}}));
    QProcess live;
    StartFirstComputer(live, -1, "Sends", {}, false);   // this computer's own data folder
    const auto killLive = qScopeGuard([&live] {
        live.kill();
        live.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(live, 2)) << "the run is posting";
    const TGuardMarker claim = TaskMarker();
    ASSERT_TRUE(claim.Valid && !claim.Done);
    ASSERT_NE(RunId(), claim.Run);

    // The copy of the folder, its note of the run edited to name a process that is gone.
    CopyTheDataFolder();
    QFile notes(QDir(DataPath).filePath(QStringLiteral("posting/runs.txt")));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    QByteArray edited;
    for (const QByteArray &line : notes.readAll().split('\n')) {
        QList<QByteArray> items = line.split(' ');
        if (items.size() == 5 && items.at(0) == claim.Run.toLatin1())
            items[2] = QByteArray::number(EndedProcessId());
        if (!line.isEmpty())
            edited += items.join(' ') + '\n';
    }
    ASSERT_TRUE(edited.contains(claim.Run.toLatin1())) << "the run noted itself";
    const QDir copy(OtherComputer.path());
    ASSERT_TRUE(copy.mkpath(QStringLiteral("posting/runs")));
    QFile copiedNotes(copy.filePath(QStringLiteral("posting/runs.txt")));
    ASSERT_TRUE(copiedNotes.open(QIODevice::WriteOnly) && copiedNotes.write(edited) == edited.size());
    copiedNotes.close();
    const QString claims = QStringLiteral("posting/runs/%1.txt").arg(claim.Run);
    QFile::remove(copy.filePath(claims));
    if (QFile::exists(QDir(DataPath).filePath(claims))) {
        ASSERT_TRUE(QFile::copy(QDir(DataPath).filePath(claims), copy.filePath(claims)));
    }
    // The run renews its claim after the copy was made.
    ASSERT_TRUE(WaitForTask(live, [&claim](const TGuardMarker &m) { return m.Claimed > claim.Claimed; })) << "renewed";

    // The copy sends the statement: nothing goes in beside the run, its claim stands.
    QProcess second;
    StartFirstComputer(second, -1, "SendsTheStatement", {{QStringLiteral("TAVREL_UID"), QStringLiteral("U-41")}});
    EXPECT_TRUE(second.waitForFinished(90000));
    EXPECT_EQ(0, second.exitCode());
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent by the copy";
    EXPECT_EQ(claim.Run, TaskMarker().Run) << "the run's claim left to it";
    ASSERT_EQ(QProcess::Running, live.state()) << "the run still posts";

    // The run renews once more and is killed; the next run of this folder resumes it at once.
    const TGuardMarker renewed = TaskMarker();
    ASSERT_TRUE(WaitForTask(live, [&renewed](const TGuardMarker &m) { return m.Claimed > renewed.Claimed; })) << "renewed";
    ASSERT_TRUE(KillWhen(live, [] { return true; }));
    Titles.clear();
    const qint64 from = ClaimTicks();
    bQuickbooksClick(Window->Posting);
    const qint64 took = ClaimTicks() - from;
    EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    EXPECT_LT(took, ClaimRenewMs(ClaimStaleMs())) << "resumed at once, not after the stale time";
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(RunId(), TaskMarker().Run) << "resumed by the run after the crash";
}

// A claim of this installation that names this computer but whose run this data folder has no note
// of (Tavrel here before a restart of the system, or a copy of the folder that does not renew it):
// nothing tells the two apart until it has stood unchanged for the stale time, so this computer
// waits for that, the time left on the working card, and goes on by itself: no card, every line
// once, the first start kept.
void OneComputerTest::AnEarlierClaimOfThisComputerIsWaitedOutAndTakenOver()
{
    SetClaimStaleMsForTests(-1);
    const QDateTime firstStart = TClock::Now().addSecs(-3600);
    PlantClaimOfThisInstallation(QStringLiteral("run-before-the-restart"), firstStart);
    // Its note names another boot of this computer, whose process of that pid may run unseen.
    ASSERT_TRUE(AddRunNote(DataPath, QStringLiteral("run-before-the-restart"), QStringLiteral("00000000-0000-4000-8000-000000000001"),
                           EndedProcessId(), 4711, ProcessTableId()));
    // The wait reads the row again and again; the second time this computer's clock has moved on by
    // the stale time (the test's stand-in for the time waited).
    int reads = 0;
    SetClaimStepHookForTests([&reads](TClaimStep step) {
        if (step == TClaimStep::Read && ++reads == 2)
            AdvanceClaimTicksForTests(ClaimStaleMs());
    });
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_GE(reads, 2) << "it waited, reading the row";
    EXPECT_EQ(RunId(), TaskMarker().Run);
    EXPECT_EQ(firstStart.toString(Qt::ISODate), TaskMarker().Started.toString(Qt::ISODate)) << "the first start kept";
}

// A claim of this installation whose run's note names this boot and this process table is decided
// at once by the noted process: while a process of its pid and start time runs, the statement is
// left to it; once its pid names a process started at another time (the id was given anew since a
// crash), it is this computer's own run that ended and is taken over, without waiting.
void OneComputerTest::AnEarlierRunHereIsJudgedByItsProcessStartTime()
{
    SetClaimStaleMsForTests(-1);
    const TLiveProcess holder;
    const qint64 started = ProcessStartTicks(holder.Pid());
    ASSERT_GE(started, 0);
    int reads = 0;
    SetClaimStepHookForTests([&reads](TClaimStep step) { reads += step == TClaimStep::Read ? 1 : 0; });

    PlantClaimOfThisInstallation(QStringLiteral("run-of-a-live-process"), TClock::Now().addSecs(-60));
    ASSERT_TRUE(AddRunNote(DataPath, QStringLiteral("run-of-a-live-process"), ComputerBootId(), holder.Pid(), started,
                           ProcessTableId()));
    Titles.clear();
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another copy of Tavrel on this computer is posting this statement")}, Titles)
        << Titles.join(" / ").toStdString();
    EXPECT_EQ(0, Qbd.Transactions().size()) << "nothing sent beside it";
    EXPECT_EQ(QStringLiteral("run-of-a-live-process"), TaskMarker().Run);

    const QDateTime firstStart = TClock::Now().addSecs(-30);
    const QString left = PlantClaimOfThisInstallation(QStringLiteral("run-before-the-crash"), firstStart);
    ASSERT_TRUE(AddRunNote(DataPath, QStringLiteral("run-before-the-crash"), ComputerBootId(), holder.Pid(), started + 1,
                           ProcessTableId()));
    ASSERT_TRUE(AddRunClaimNote(DataPath, QStringLiteral("run-before-the-crash"), TaskRowKey(), left));
    Titles.clear();
    reads = 0;
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(1, reads) << "taken over at once, no wait for the stale time";
    EXPECT_EQ(RunId(), TaskMarker().Run);
    EXPECT_EQ(firstStart.toString(Qt::ISODate), TaskMarker().Started.toString(Qt::ISODate)) << "the first start kept";
}

// A copy of this data folder in a container on this computer: one boot, one folder, one machine
// name, another process table, where the pids of the one name no process (or another one) in the
// other. Whichever of the two posts, the other leaves the statement to it, and every line goes in
// once.
void OneComputerTest::ACopyInAContainerHere(bool copyPosts)
{
    const QStringList container = OwnProcessTableLauncher();
    if (container.isEmpty())
        GTEST_SKIP() << "this system does not let the tests make a process table of their own (unshare needs root)";
    // The poster's third add is carried out and its answer held: it is mid-statement, three lines in.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 2}, {"carry_out", true}}));
    QProcess poster;
    ChildLauncher = copyPosts ? container : QStringList{};
    StartFirstComputer(poster, 5000, "Sends", {}, false);   // this computer's own data folder
    ChildLauncher.clear();
    const auto killPoster = qScopeGuard([&poster] {
        poster.kill();
        poster.waitForFinished();
    });
    ASSERT_TRUE(WaitForAdds(poster, 3)) << "posting";
    const TGuardMarker claim = TaskMarker();
    ASSERT_EQ(InstallationId(DataPath + QLatin1Char('/')), claim.Inst);
    ASSERT_NE(RunId(), claim.Run);

    if (copyPosts) {
        EXPECT_TRUE(SendStops());
        EXPECT_EQ(QStringList{QStringLiteral("Another copy of Tavrel on this computer is posting this statement")}, Titles)
            << Titles.join(" / ").toStdString();
    } else {
        QProcess copy;
        ChildLauncher = container;
        StartFirstComputer(copy, 5000, "SendsTheStatement", {{QStringLiteral("TAVREL_UID"), QStringLiteral("U-41")}}, false);
        ChildLauncher.clear();
        EXPECT_TRUE(copy.waitForFinished(60000));
        EXPECT_EQ(0, copy.exitCode());
    }
    EXPECT_EQ(3, Qbd.Transactions().size()) << "nothing sent beside the poster";
    EXPECT_EQ(claim.Run, TaskMarker().Run) << "its claim left to it";

    ASSERT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
    EXPECT_TRUE(poster.waitForFinished(60000));
    EXPECT_EQ(0, poster.exitCode()) << "the poster finished";
    ExpectEachLineInOnce(Statement);
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
}

// The claim goes to the service before the work that comes before the first line (the company file
// check, the account, the lists) and is read back after it, so the settling time passes meanwhile.
void OneComputerTest::TheClaimIsWrittenBeforeTheWorkBeforeTheFirstLine()
{
    QStringList atWrite;
    QStringList atReadBack;
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (step == TClaimStep::Write)
            atWrite << Memo();
        if (step == TClaimStep::ReadBack)
            atReadBack << Memo();
        if (step == TClaimStep::Written || step == TClaimStep::ReadBack) {
            EXPECT_EQ(0, Qbd.Transactions().size()) << "nothing in QuickBooks before the claim is read back";
        }
    });
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    ASSERT_EQ(1, atWrite.size());
    EXPECT_FALSE(atWrite.first().contains(QStringLiteral("Checking Chart of Accounts"))) << atWrite.first().toStdString();
    EXPECT_FALSE(atWrite.first().contains(QStringLiteral("Starting Quickbooks"))) << atWrite.first().toStdString();
    ASSERT_EQ(1, atReadBack.size());
    EXPECT_TRUE(atReadBack.first().contains(QStringLiteral("Checking Chart of Accounts"))) << "the work came between";
}

// This computer's claim write is carried out but its answer fails: answered with a status (503),
// after the write limit, or not within the call's bound (the write lands later still). The write may
// have landed over another's claim, so it counts as not made: the claim is made again, read back,
// and QuickBooks looked in first; the statement posts once here with no card and no wait for the
// stale time, and a computer started later finds it finished.
void OneComputerTest::AClaimWriteWhoseAnswerFailed(int status, int delayMs)
{
    const qint64 id = TaskRow(QStringLiteral("U-41")).value("ID").toInteger();
    QJsonObject script{{"path", QStringLiteral("/v1/data/TASKS/%1").arg(id)}, {"method", "PUT"}, {"count", 1}, {"delay_ms", delayMs}};
    if (status != 0) {
        script.insert("status", status);
        script.insert("carried_out", true);
    }
    const qint64 mark = LastRequestId();
    Script(script);
    Titles.clear();
    QElapsedTimer took;
    took.start();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_LT(took.elapsed(), ClaimStaleMs()) << "no wait for the stale time";
    // The write held back lands meanwhile, or after the finish: the stand-in logs it once it has
    // carried it out, held as long as it was told. The statement still shows done.
    const auto landed = [&] {
        const QJsonArray log = QJsonDocument::fromJson(
                                   BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/TASKS/%1&since=%2").arg(id).arg(mark)).toUtf8())
                                   .array();
        return std::any_of(log.begin(), log.end(), [delayMs](const QJsonValue &r) {
            return r.toObject().value("method").toString() == QLatin1String("PUT") && r.toObject().value("ms").toInteger() >= delayMs;
        });
    };
    QElapsedTimer waited;
    waited.start();
    while (!landed() && waited.elapsed() < 60000)
        QThread::msleep(50);
    ASSERT_TRUE(landed()) << "the write held back was carried out";
    QProcess later;
    StartFirstComputer(later, -1, "SendsTheStatement", {{QStringLiteral("TAVREL_UID"), QStringLiteral("U-41")}});
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size()) << "nothing twice";
    ClearScripts();
}

// A service that leaves null members out of its rows: the task's row, read well, has no
// TRANSACTIONS_LOG before the claim is written. That row has no marker: the statement posts.
void OneComputerTest::ARowWithoutTheClaimsMember()
{
    QJsonObject row = TaskRow(QStringLiteral("U-41"));
    row.remove(QStringLiteral("TRANSACTIONS_LOG"));
    const QString rows = QString::fromUtf8(QJsonDocument(QJsonArray{row}).toJson());
    int reads = 0;
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (step == TClaimStep::Read || step == TClaimStep::ReadAgain) {
            ++reads;
            Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"count", 1}, {"status", 200},
                    {"content_type", "application/json"}, {"body", rows}});
        }
    });
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    SetClaimStepHookForTests({});
    EXPECT_GE(reads, 1);
    ExpectSentOnceAndDone();
}

// The first computer's keeper finds one read of the task held by the service far longer than the
// stale time (a proxy holding it 110 s), with the program's own claim times. Its calls are bounded:
// the next read renews the claim, so this computer, which watches the claim for the stale time
// meanwhile, finds it renewed and leaves the statement; nothing goes in twice, and the first
// computer's finish does not wait for the held read.
void OneComputerTest::AHungRenewal()
{
    QProcess first;
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    FirstComputerMidStatement(first, 3);
    if (HasFatalFailure())
        return;
    // The first computer's next read of the task is held 110 s; its renewals come after it.
    Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"delay_ms", 110000}, {"count", 1}});
    first.waitForFinished(ClaimRenewMs(ClaimStaleMs()) + 2000);
    // This computer watches the claim for the stale time.
    Titles.clear();
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles);
    first.waitForFinished(int(ClaimStaleMs()) + 1000);
    Titles.clear();
    SendStops();
    const int here = int(Qbd.Transactions().size());
    QElapsedTimer finish;
    finish.start();
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
    EXPECT_TRUE(first.waitForFinished(60000));
    EXPECT_LT(finish.elapsed(), 20000) << "the first computer's finish waited for its held read";
    EXPECT_GE(here, 3);
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size()) << "every line once";
    ExpectEachLineOnceSince(0);
    ClearScripts();
}

// This computer's clock passes the claim's lease while its second line is in QuickBooks (the keeper
// was not heard from in time): the posting stops before the next line with the card that offers
// "Try again"; stopped for now, the lines not sent stay ticked and nothing is stamped. Tried again
// while the claim on the row is still this computer's own, the rest goes in once.
void OneComputerTest::ALeaseRunOut(bool tryAgain)
{
    TryAgain = tryAgain;
    ASSERT_TRUE(SetClaimWriteTimesForTests(-1, -1));
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 1}, {"carry_out", true}}));
    std::atomic<bool> passed{false};
    SetClaimStepHookForTests([&passed](TClaimStep step) {
        if (step != TClaimStep::KeeperRead || passed.exchange(true))
            return;
        AdvanceClaimTicksForTests(ClaimLeaseMs(ClaimStaleMs()) + 1);
        ReleaseQuickBooks();
    });
    Titles.clear();
    const bool stopped = SendStops();
    SetClaimStepHookForTests({});
    ASSERT_FALSE(Titles.isEmpty());
    EXPECT_EQ(QStringLiteral("Tavrel could not make sure this statement is free"), Titles.first());
    if (!tryAgain) {
        EXPECT_TRUE(stopped);
        EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent after the line in hand";
        EXPECT_EQ(kCrashLines.size() - 2, TickedHere()) << "the rest still ticked";
        EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41")))) << "nothing stamped";
        return;
    }
    EXPECT_FALSE(stopped);
    EXPECT_EQ(1, Titles.size()) << Titles.join(" / ").toStdString();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    ExpectEachLineOnceSince(0);
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
}

// This computer opened the statement's review before the first computer claimed it; while the first
// posts, this computer's claim read is answered 200 with the task's row as it was before that claim
// (a caching proxy, a replica behind the service). The second fresh read finds the live claim:
// nothing is written over it and nothing is sent here.
void OneComputerTest::AStaleReadBesideTheHolder()
{
    const QString before = QString::fromUtf8(QJsonDocument(QJsonArray{TaskRow(QStringLiteral("U-41"))}).toJson());
    QProcess first;
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    TGuardMarker claim;
    bool stale = false;
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (step != TClaimStep::Read || stale)
            return;
        stale = true;
        FirstComputerMidStatement(first, 2);
        claim = TaskMarker();
        Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"count", 1}, {"status", 200},
                {"content_type", "application/json"}, {"body", before}});
    });
    Titles.clear();
    EXPECT_TRUE(SendStops());
    SetClaimStepHookForTests({});
    ASSERT_TRUE(claim.Valid && !claim.Done) << "the first computer claimed it";
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles) << Titles.join(" / ").toStdString();
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent from this computer";
    EXPECT_EQ(claim.Inst, TaskMarker().Inst) << "nothing written over the live claim";
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("release"), {}));
    EXPECT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    ExpectEachLineOnceSince(0);
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
}

} // namespace

#define ONE_COMPUTER_TESTS(Suite)                                                                                       \
    TEST_F(Suite, TheSecondComputerRefusesWhileTheFirstPostsAndTakesOverOnlyOnceItsClaimIsSeenStale)                   \
    {                                                                                                                  \
        RefusedWhileTheFirstPostsThenTakenOver();                                                                      \
    }                                                                                                                  \
    TEST_F(Suite, TheClaimIsRenewedWhileAQuickBooksCallHoldsThePosting) { RenewedWhileAQuickBooksCallHoldsThePosting(); } \
    TEST_F(Suite, AComputerWhoseClaimWasTakenOverStopsAtItsNextLine) { TakenOverStopsAtTheNextLine(); }                \
    TEST_F(Suite, TwoComputersClaimingAtOncePostEveryLineOnceTwentyTimesOver) { TwoComputersClaimingAtOnce(false); }   \
    TEST_F(Suite, TwoCopiesOfOneDataFolderClaimingAtOncePostEveryLineOnce) { TwoComputersClaimingAtOnce(true); }      \
    TEST_F(Suite, TwoComputersSendingOneRunAtOncePostEveryStatementOnce) { TwoComputersSendingOneRunAtOnce(); }       \
    TEST_F(Suite, AFailedReadOfTheClaimBesideTheHolderSendsNothing) { AFailedReadBesideTheHolder(); }                 \
    TEST_F(Suite, AClaimWriteTheServiceRefusedSendsNothingUnclaimed) { AClaimWriteTheServiceRefused(); }              \
    TEST_F(Suite, AClaimWriteHeldToJustUnderTheLimitWithTheOtherJustBehindPostsOnce) { HeldToJustUnderTheWriteLimit(10); } \
    TEST_F(Suite, ARowReadWithoutTheClaimsMemberHasNoMarkerAndTheStatementPosts) { ARowWithoutTheClaimsMember(); }  \
    TEST_F(Suite, AClaimWriteKeptButAnswered503IsMadeAgainAndPostsOnce) { AClaimWriteWhoseAnswerFailed(503, 0); }     \
    TEST_F(Suite, AClaimWriteAnsweredAfterTheWriteLimitIsMadeAgainAndPostsOnce)                                      \
    {                                                                                                                  \
        AClaimWriteWhoseAnswerFailed(0, int(kWriteLimitMs) + 300);                                                     \
    }                                                                                                                  \
    TEST_F(Suite, AClaimWriteNotAnsweredWithinItsBoundIsMadeAgainAndPostsOnce) { AClaimWriteWhoseAnswerFailed(0, 12000); } \
    TEST_F(Suite, ACrashHereResumesAtOnceAndALiveCopyHereIsStillRefused) { ACrashHereResumesAtOnceBesideALiveCopy(); } \
    TEST_F(Suite, AnEarlierRunHereIsLeftWhileItsProcessRunsAndTakenOverAtOnceWhenItsPidWasReused)                     \
    {                                                                                                                  \
        AnEarlierRunHereIsJudgedByItsProcessStartTime();                                                               \
    }                                                                                                                  \
    TEST_F(Suite, ACopyPostingInAContainerHereIsLeftToItNotTakenOverAtOnce) { ACopyInAContainerHere(true); }          \
    TEST_F(Suite, ACopyInAContainerHereLeavesTheStatementToTheProgramPostingOutside) { ACopyInAContainerHere(false); } \
    TEST_F(Suite, AClaimOfThisComputerBeforeARestartIsWaitedOutAndGoesOnByItself)                                  \
    {                                                                                                                  \
        AnEarlierClaimOfThisComputerIsWaitedOutAndTakenOver();                                                         \
    }                                                                                                                  \
    TEST_F(Suite, TheClaimIsWrittenBeforeTheWorkBeforeTheFirstLineAndReadBackAfterIt)                                \
    {                                                                                                                  \
        TheClaimIsWrittenBeforeTheWorkBeforeTheFirstLine();                                                            \
    }                                                                                                                  \
    TEST_F(Suite, TheFirstComputersClockTenMinutesAhead) { ClocksApart(true); }                                        \
    TEST_F(Suite, TheSecondComputersClockTenMinutesAhead) { ClocksApart(false); }                                      \
    TEST_F(Suite, CopiesOfOneDataFolderAreTwoClaimants) { CopiesOfOneDataFolder(); }

ONE_COMPUTER_TESTS(OneComputerTest)
ONE_COMPUTER_TESTS(OneComputerInterfaceOnly)

// With the program's own claim times (stale 50 s, write limit 3 s, settling 4 s), once each.
TEST_F(OneComputerTest, WithTheProgramsTimesAClaimWriteHeldToJustUnderTheLimitPostsOnce)
{
    ASSERT_TRUE(SetClaimWriteTimesForTests(-1, -1));
    HeldToJustUnderTheWriteLimit(4);
}
TEST_F(OneComputerTest, WithTheProgramsTimesARenewalHeldLongerThanTheStaleTimePostsNothingTwice) { AHungRenewal(); }
TEST_F(OneComputerTest, WithTheProgramsTimesAStaleAnswerToTheClaimReadBesideTheHolderSendsNothing) { AStaleReadBesideTheHolder(); }
TEST_F(OneComputerTest, WithTheProgramsTimesAClaimPastItsLeaseStopsBeforeTheNextLine) { ALeaseRunOut(false); }
TEST_F(OneComputerTest, WithTheProgramsTimesAClaimPastItsLeaseGoesOnWhenTriedAgainAndStillOwn) { ALeaseRunOut(true); }
TEST_F(OneComputerTest, WithTheProgramsTimesACopyWithAStaleRunNoteBesideALiveRunSendsNothingAndACrashStillResumesAtOnce)
{
    AStaleRunNoteBesideALiveRun();
}
