// One statement, one computer: two computers that carry one workstation number (two data folders,
// so two installations) on one cloud stand-in and one QuickBooks Desktop stand-in. The child
// process is the first computer, running the whole send loop; the test's own process is the
// second. While the first posts, the second refuses the statement with a card that names the
// first; once the first was killed and its claim went stale, the second takes the statement over,
// its duplicate guard finds what the first put in, and every line is in QuickBooks once.
#include "SendLoopFixture.h"

#include "Artifacts.h"

#include "data/uInstallation.h"
#include "platform/uClock.h"
#include "posting/uStatementClaim.h"
#include "ui/uCardWidgets.h"

#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace sendloop;

namespace {

class OneComputerTest : public SendLoopCrashTest
{
protected:
    void SetUp() override
    {
        SendLoopCrashTest::SetUp();
        ChildSuite = QStringLiteral("OneComputerChild");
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
        SendLoopCrashTest::TearDown();
    }

    // The first computer: the send loop in a child process with a data folder of its own (and a
    // stale time of its own: it renews its claim every fifth of it).
    void StartFirstComputer(QProcess &child, qint64 staleMs = -1)
    {
        ASSERT_TRUE(OtherComputer.isValid());
        QList<std::pair<QString, QString>> env = {{"TAVREL_QBD_DATA", OtherComputer.path()}};
        if (staleMs >= 0)
            env.append({QStringLiteral("TAVREL_CLAIM_STALE_MS"), QString::number(staleMs)});
        StartChild(child, "Sends", env);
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
    // The reads of the task's row on the service since the request with that id.
    static int TaskReadsSince(qint64 mark)
    {
        const qint64 id = TaskRow(QStringLiteral("U-41")).value("ID").toInteger();
        const QJsonArray log = QJsonDocument::fromJson(
                                   BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/TASKS/%1&since=%2").arg(id).arg(mark)).toUtf8())
                                   .array();
        return int(std::count_if(log.begin(), log.end(), [](const QJsonValue &r) { return r.toObject().value("method").toString() == QLatin1String("GET"); }));
    }
    // Waits, while the child runs, until what it has put in QuickBooks reaches count.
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
    TGuardMarker TaskMarker() { return ParsePostingMarker(TaskRow(QStringLiteral("U-41")).value("TRANSACTIONS_LOG").toString()); }

    QTemporaryDir OtherComputer;
    QStringList CardTexts;
};

// The child's body (kept out of the test list; the parent starts it).
class OneComputerChild : public SendLoopCrashTest
{
};

TEST_F(OneComputerChild, Sends)
{
    if (qEnvironmentVariableIsSet("TAVREL_CLAIM_STALE_MS"))
        SetClaimStaleMsForTests(qEnvironmentVariableIntValue("TAVREL_CLAIM_STALE_MS"));
    bQuickbooksClick(Window->Posting);
}

TEST_F(OneComputerTest, TheSecondComputerRefusesWhileTheFirstPostsAndTakesOverOnlyOnceItsClaimIsStale)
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
    EXPECT_TRUE(Window->Posting.PostingStopNote.contains(ClaimHolderText(claim))) << Window->Posting.PostingStopNote.toStdString();
    EXPECT_EQ(2, Qbd.Transactions().size()) << "nothing sent from this computer";
    EXPECT_EQ(claim.Inst, TaskMarker().Inst) << "the first computer's claim is left as it was";
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));

    // The first computer is killed mid-statement (its held add never runs). Its claim is fresh
    // still: the second computer does not take it over yet.
    ASSERT_TRUE(KillWhen(first, [] { return true; }));
    Titles.clear();
    CardTexts.clear();
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles);
    EXPECT_EQ(2, Qbd.Transactions().size());

    // Once the claim is stale, the second computer takes the statement over: the guard unticks
    // what the first put in and the rest goes in once.
    SetClaimStaleMsForTests(0);
    Titles.clear();
    bQuickbooksClick(Window->Posting);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(InstallationId(DataPath), TaskMarker().Inst) << "the second computer finished it";
    EXPECT_EQ(claim.Started, TaskMarker().Started) << "the first start survives the take-over";
}

} // namespace

namespace {

// While one QuickBooks call holds the first computer, its claim's time moves on: the keeper renews
// it from a thread of its own, so a long call is never taken for a computer that stopped.
TEST_F(OneComputerTest, TheClaimIsRenewedWhileAQuickBooksCallHoldsThePosting)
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
TEST_F(OneComputerTest, AComputerWhoseClaimWasTakenOverStopsAtItsNextLine)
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
    const QString taken = MakePostingMarker("bob", "DESK-9", "1", "2.26.1.1", before.Started, "inst-of-desk-9", TClock::NowUtc());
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

} // namespace
