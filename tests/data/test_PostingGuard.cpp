#include "test_StatementTableFixture.h"

#include "data/uPostingGuard.h"
#include "data/uInstallation.h"
#include "data/uPostingMarker.h"
#include "platform/uClock.h"
#include "platform/uSystemInfo.h"

using namespace stfix;

namespace {

constexpr qint64 kStale = 60000;

// A task table that counts its writes to the service and can refuse them, as the server table
// does when the service answers with an error.
class TTaskTable : public TMemTable
{
public:
    int Writes = 0;
    bool Refuse = false;

protected:
    void InternalPost() override
    {
        if (Refuse)
            throw EDatabaseError("The service refused the row.");
        ++Writes;
        TMemTable::InternalPost();
    }
};

class PostingGuard : public StatementTest
{
protected:
    void SetUp() override
    {
        StatementTest::SetUp();
        DefineTaskTable(Tasks);
        AddTask(Tasks, 1, 42, "STMT-1");
        Tasks.Writes = 0;
        Ctx.Completed = &Tasks;
    }
    QString TaskLog() { return Tasks.FieldByName("TRANSACTIONS_LOG").AsString(); }
    void SetTaskLog(const QString &log)
    {
        Tasks.Edit();
        Tasks.FieldByName("TRANSACTIONS_LOG").SetAsString(log);
        Tasks.Post();
        Tasks.Writes = 0;
    }
    QString MarkerFileText(const QString &uid)
    {
        return ReadStateFile(Guard.PostingMarkerFile(uid)).value_or(QStringList{"<missing>"}).join("\n");
    }

    TTaskTable Tasks;
    TPostingGuard Guard{Ctx};
};

} // namespace

TEST_F(PostingGuard, TheSwitchIsOnUnlessTheIniTurnsItOff)
{
    struct Case
    {
        const char *ini;   // nullptr: no file
        bool on;
    };
    const Case cases[] = {{nullptr, true},
                          {"[Bridge]\nBaseURL=x\n", true},
                          {"[Posting]\nDuplicateGuard=0\n", false},
                          {"[posting]\nduplicateguard=false\n", false},
                          {"[Posting]\nDuplicateGuard=1\n", true},
                          {"[Posting]\nDuplicateGuard=maybe\n", true}};
    for (const Case &c : cases) {
        QFile::remove(DataDir() + "tavrel.ini");
        if (c.ini)
            WriteIni(c.ini);
        EXPECT_EQ(Guard.DupGuardOn(), c.on) << (c.ini ? c.ini : "no file");
    }
    QFile::remove(DataDir() + "tavrel.ini");
    QDir().mkpath(DataDir() + "tavrel.ini");   // cannot be read as a file
    EXPECT_TRUE(Guard.DupGuardOn());
}

TEST_F(PostingGuard, NewMarkerGoesToTheFileAndTheTask)
{
    (void)Guard.MarkPostingStarted(kStale);
    const TGuardMarker marker = ParsePostingMarker(TaskLog());
    EXPECT_TRUE(marker.Valid);
    EXPECT_FALSE(marker.Done);
    EXPECT_EQ(marker.User, OsUserName());
    EXPECT_EQ(marker.Machine, ComputerName());
    EXPECT_EQ(marker.Ws, "3");
    EXPECT_EQ(Tasks.Writes, 1);
    EXPECT_EQ(MarkerFileText("STMT-1"), TaskLog());
    EXPECT_TRUE(QFile::exists(DataDir() + "posting/STMT-1.txt"));
}

// An unfinished marker from another computer is a posting that began and never ended. Until this
// computer has seen it unchanged for the stale time, by its own clock, that computer may still be
// posting: nothing is written and the claim is held, however far its claimed time lies from this
// computer's clock. Seen so for the stale time, or a marker of a release without claims seen so,
// it is taken over: the claim names this run and keeps the first start, so the duplicate guard
// reads QuickBooks since then.
TEST_F(PostingGuard, AnotherComputersClaimIsHeldUntilSeenStaleThenTakenOverKeepingItsStart)
{
    TTestClockScope clock;
    const QDateTime now = clock.Clock().NowUtc();
    const QDateTime firstStart(QDate(2024, 3, 1), QTime(9, 0));
    const QString aheadOfUs = MakePostingMarker("bob", "desk-9", "7", "2.26.1.1", firstStart, "inst-of-desk-9", "r9",
                                                now.addSecs(-600));
    SetTaskLog("  " + aheadOfUs + "  ");
    TPostingClaim claim = Guard.MarkPostingStarted(kStale);
    EXPECT_EQ(claim.State, TClaimState::Held) << "a claim ten minutes old by this clock is only just seen";
    EXPECT_FALSE(claim.PostHere());
    EXPECT_EQ(claim.Holder.Machine, "desk-9");
    EXPECT_EQ(TaskLog(), "  " + aheadOfUs + "  ");
    EXPECT_EQ(Tasks.Writes, 0);
    EXPECT_EQ(MarkerFileText("STMT-1"), "<missing>");

    const struct
    {
        const char *What;
        QString Log;
    } stale[] = {
        {"a claim seen unchanged for the stale time",
         MakePostingMarker("bob", "desk-9", "7", "2.26.1.1", firstStart, "inst-of-desk-9", "r9", now.addSecs(600))},
        {"a marker of a release without claims", MakePostingMarker("bob", "desk-9", "7", "2.26.1.1", firstStart)},
    };
    for (const auto &c : stale) {
        SCOPED_TRACE(c.What);
        SetTaskLog(c.Log);
        EXPECT_EQ(Guard.MarkPostingStarted(kStale).State, TClaimState::Held) << "first seen";
        clock.Clock().Advance(kStale - 1);
        EXPECT_EQ(Guard.MarkPostingStarted(kStale).State, TClaimState::Held) << "not yet the stale time";
        clock.Clock().Advance(1);
        claim = Guard.MarkPostingStarted(kStale);
        EXPECT_EQ(claim.State, TClaimState::Stale);
        EXPECT_TRUE(claim.PostHere());
        EXPECT_TRUE(claim.LoadedUnfinished);
        const TGuardMarker taken = ParsePostingMarker(TaskLog());
        EXPECT_TRUE(taken.Valid && !taken.Done);
        EXPECT_EQ(taken.Started, firstStart);
        EXPECT_EQ(taken.Machine, ComputerName());
        EXPECT_EQ(taken.Ws, "3");
        EXPECT_EQ(taken.Inst, InstallationId(DataDir()));
        EXPECT_EQ(taken.Run, RunId());
        EXPECT_EQ(taken.Claimed, clock.Clock().NowUtc());
        EXPECT_EQ(Tasks.Writes, 1);
        EXPECT_EQ(MarkerFileText("STMT-1"), TaskLog());
    }

    // A finished marker: a new posting with a new start.
    SetTaskLog(AppendPostingDone(aheadOfUs, QDateTime(QDate(2024, 3, 1), QTime(9, 5))));
    claim = Guard.MarkPostingStarted(kStale);
    EXPECT_EQ(claim.State, TClaimState::Free);
    const TGuardMarker renewed = ParsePostingMarker(TaskLog());
    EXPECT_TRUE(renewed.Valid && !renewed.Done);
    EXPECT_EQ(renewed.Ws, "3");
    EXPECT_NE(renewed.Started, firstStart);
    EXPECT_EQ(Tasks.Writes, 1);
}

TEST_F(PostingGuard, GuardOffWritesAndClearsNothing)
{
    WriteIni("[Posting]\nDuplicateGuard=0\n");
    (void)Guard.MarkPostingStarted(kStale);
    EXPECT_TRUE(TaskLog().isEmpty());
    EXPECT_EQ(Tasks.Writes, 0);
    EXPECT_FALSE(QDir(DataDir() + "posting").exists());

    QDir().mkpath(DataDir() + "posting");
    QFile marker(DataDir() + "posting/STMT-1.txt");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    Guard.ClearPostingMarker();
    EXPECT_TRUE(marker.exists());
}

TEST_F(PostingGuard, RefusedTaskWriteIsLoggedAndPostingGoesOn)
{
    Tasks.Refuse = true;
    EXPECT_NO_THROW(Guard.MarkPostingStarted(kStale));
    EXPECT_EQ(Tasks.State(), dsBrowse);
    EXPECT_TRUE(TaskLog().isEmpty());
    ASSERT_EQ(Logged.size(), 1);
    EXPECT_EQ(Logged.first(), "WARN DUPGUARD posting marker not saved on the task: EDatabaseError: "
                              "The service refused the row. [STMT-1]");
    EXPECT_TRUE(QFile::exists(DataDir() + "posting/STMT-1.txt"));
}

// The marker's copy on this computer cannot be written (a file stands where its folder goes): the
// task still takes the claim, and the log says the copy is missing.
TEST_F(PostingGuard, AMarkerFileThatCannotBeWrittenIsLogged)
{
    QFile blocker(DataDir() + "posting");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    (void)Guard.MarkPostingStarted(kStale);
    EXPECT_TRUE(ParsePostingMarker(TaskLog()).Valid);
    ASSERT_EQ(Logged.size(), 1);
    EXPECT_TRUE(Logged.first().startsWith("WARN DUPGUARD posting marker not saved on this computer: "))
        << Logged.first().toStdString();
    EXPECT_TRUE(Logged.first().endsWith("[STMT-1]")) << Logged.first().toStdString();
}

// Unique ids are cut down to safe characters; one made only of other characters is named from
// a hash of itself, so two such statements never share a marker.
TEST_F(PostingGuard, MarkerFileNames)
{
    EXPECT_EQ(QFileInfo(Guard.PostingMarkerFile(" A/B:c_d-1 ")).fileName(), "ABc_d-1.txt");
    const QString one = QFileInfo(Guard.PostingMarkerFile("///")).fileName();
    const QString two = QFileInfo(Guard.PostingMarkerFile("***")).fileName();
    EXPECT_NE(one, ".txt");
    EXPECT_NE(one, two);
    EXPECT_TRUE(Guard.PostingMarkerFile("../../etc/x").startsWith(DataDir() + "posting/"));
}

TEST_F(PostingGuard, ClearRemovesTheMarkerAndThePrePostCopy)
{
    (void)Guard.MarkPostingStarted(kStale);
    Load({{"3/7/24", "COFFEE", "-4.50"}});
    TWorkState work(Ctx);
    work.PreSaveAllAsUnchecked();
    ASSERT_TRUE(QFile::exists(work.PrePostStateFile()));
    Guard.ClearPostingMarker();
    EXPECT_FALSE(QFile::exists(DataDir() + "posting/STMT-1.txt"));
    EXPECT_FALSE(QFile::exists(work.PrePostStateFile()));
}
