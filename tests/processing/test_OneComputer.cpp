// One statement, one computer: two computers that carry one workstation number (two data folders,
// so two installations) on one cloud stand-in and one QuickBooks Desktop stand-in. The child
// process is the first computer, running the whole send loop; the test's own process is the
// second. While the first posts, the second refuses the statement with a card that names the
// first; once the first was killed and its claim went stale, the second takes the statement over,
// its duplicate guard finds what the first put in, and every line is in QuickBooks once.
#include "SendLoopFixture.h"

#include "data/uInstallation.h"
#include "posting/uStatementClaim.h"
#include "ui/uCardWidgets.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
            return CardResult::Ok;
        });
    }
    void TearDown() override
    {
        SetClaimStaleMsForTests(-1);
        SendLoopCrashTest::TearDown();
    }

    // The first computer: the send loop in a child process with a data folder of its own.
    void StartFirstComputer(QProcess &child)
    {
        ASSERT_TRUE(OtherComputer.isValid());
        StartChild(child, "Sends", {{"TAVREL_QBD_DATA", OtherComputer.path()}});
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
            bQuickbooksClick(*Window);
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
    bQuickbooksClick(*Window);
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

    // The same statement started here: refused with the card naming the first computer, nothing sent.
    EXPECT_TRUE(SendStops());
    ASSERT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles) << Titles.join(" / ").toStdString();
    EXPECT_TRUE(CardTexts.first().contains(ClaimHolderText(claim))) << CardTexts.first().toStdString();
    EXPECT_TRUE(Window->PostingStopNote.contains(ClaimHolderText(claim))) << Window->PostingStopNote.toStdString();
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
    bQuickbooksClick(*Window);
    ExpectSentOnceAndDone();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    EXPECT_EQ(InstallationId(DataPath), TaskMarker().Inst) << "the second computer finished it";
    EXPECT_EQ(claim.Started, TaskMarker().Started) << "the first start survives the take-over";
}

} // namespace
