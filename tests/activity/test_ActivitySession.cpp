// Activity sessions: the end of a session that was killed without ending is reported as a crash by
// the next session of the same account and workstation (the first session runs in a child process
// that ends without any clean-up); a session ended through ActSessionEnd is not; the normal end
// takes the first exit reason and marks the state ended; withdrawn and re-sent statements; the
// operating-system text.
#include "uActivity.h"
#include "uActivitySession.h"
#include "uActivitySpool.h"
#include "uBridgeClient.h"

#include "platform/uFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The parent passes the mode and its temporary folder to the child through these two variables.
// ActivitySessionChild.Run reads the same names, so a change on one side alone makes the child
// skip or work in another folder.
const char *const kChildMode = "TAVREL_SESSION_CHILD";
const char *const kChildDir = "TAVREL_SESSION_CHILD_DIR";

// Text that does not parse, or that holds no object, gives an empty object. A later lookup then
// returns an undefined value and the check on it fails, with no crash in the helper.
QJsonObject ObjectOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The spooled events (after moving the memory queue into the spool).
std::vector<TPend> Spooled()
{
    // The lock covers both the flushing and the copying. The caller gets its own copy and can
    // search it without holding the lock.
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    FlushQueueToSpool();
    FlushQueueToSpool();
    return ActSpool().Pending;
}

// Matches uid, category and action together, since several sessions share one spool and each may
// have its own "end". The pointer leads into the vector passed in, so it is good only as long as
// that vector.
const TPend *FindEvent(const std::vector<TPend> &pending, const QString &uid, const QString &cat, const QString &act)
{
    for (const TPend &p : pending) {
        const QJsonObject event = ObjectOf(p.Json);
        if (p.Uid == uid && event.value(QLatin1String("cat")).toString() == cat
            && event.value(QLatin1String("act")).toString() == act)
            return &p;
    }
    return nullptr;
}

class ActivitySessionTest : public ::testing::Test
{
protected:
    // The folder is redirected before anything else, so the session files of a test land in its
    // own temporary directory and not in the real profile.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OverrideFolderForTests(TFolder::LocalAppData, Dir.path());
        ResetActivitySessionForTests();
    }
    // Undoes SetUp in reverse: the session state is reset while the folder override still holds.
    void TearDown() override
    {
        ResetActivitySessionForTests();
        ResetFolderOverrides();
    }

    // Runs one session in a child process (this test program) that ends as the mode says and then
    // leaves at once; answers the child's session uid.
    QString RunChildSession(const QString &mode)
    {
        QProcess child;
        // Starts from the parent's environment because the child still needs things like library
        // paths; a bare environment with only the two variables could keep it from starting.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMode), mode);
        env.insert(QString::fromLatin1(kChildDir), Dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ActivitySessionChild.Run")});
        // EXPECT and not ASSERT, because the fatal checks of GoogleTest return without a value and
        // so work only in void functions.
        EXPECT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The test framework writes its own lines to the same output, so the uid is found by its
        // marker and not by position.
        const qsizetype at = out.indexOf(QLatin1String("child-uid="));
        EXPECT_GE(at, 0) << out.toStdString() << child.readAllStandardError().toStdString();
        // 10 is the length of "child-uid=" and 32 the length of a uid. Without the marker the
        // answer is empty, which the callers catch through IsUidText before they go on.
        return at < 0 ? QString() : out.mid(at + 10, 32);
    }

    // Shared by parent and child through kChildDir, which is how the second session finds the
    // files of the first. Each test has a new fixture object and so a new directory.
    QTemporaryDir Dir;
};

TEST_F(ActivitySessionTest, KilledSessionIsReportedAsCrashedByTheNextOne)
{
    const QString previous = RunChildSession(QStringLiteral("kill"));
    ASSERT_TRUE(IsUidText(previous));

    ActSessionStart();
    // The same account and workstation as in the child. Another pair would not be compared with
    // the child's session, and no crash would be found.
    ActBindUser(QStringLiteral("ann"), QStringLiteral("7"));
    const std::vector<TPend> pending = Spooled();

    const TPend *end = FindEvent(pending, previous, QStringLiteral("SESSION"), QStringLiteral("end"));
    ASSERT_NE(end, nullptr);
    const QJsonObject details = ObjectOf(end->Json).value(QLatin1String("d")).toObject();
    EXPECT_EQ(details.value(QLatin1String("reason")).toString(), QStringLiteral("crashed"));
    // The two events are filed under different sessions: the late "end" belongs to the dead one
    // and names its finder, while "crash_detected" belongs to the current one.
    EXPECT_EQ(details.value(QLatin1String("detected_by")).toString(), ActSessionId());
    EXPECT_NE(FindEvent(pending, ActSessionId(), QStringLiteral("SESSION"), QStringLiteral("crash_detected")), nullptr);
}

TEST_F(ActivitySessionTest, SessionEndedBeforeTheKillIsNoCrash)
{
    const QString previous = RunChildSession(QStringLiteral("end"));
    ASSERT_TRUE(IsUidText(previous));

    ActSessionStart();
    ActBindUser(QStringLiteral("ann"), QStringLiteral("7"));
    const std::vector<TPend> pending = Spooled();

    const TPend *end = FindEvent(pending, previous, QStringLiteral("SESSION"), QStringLiteral("end"));
    ASSERT_NE(end, nullptr);
    const QJsonObject details = ObjectOf(end->Json).value(QLatin1String("d")).toObject();
    // The child leaves right after ActSessionEnd, so finding its own reason here also shows that
    // the call had brought the event to disk by itself.
    EXPECT_EQ(details.value(QLatin1String("reason")).toString(), QStringLiteral("killed"));
    EXPECT_EQ(details.value(QLatin1String("why")).toString(), QStringLiteral("force_quit"));
    EXPECT_EQ(FindEvent(pending, ActSessionId(), QStringLiteral("SESSION"), QStringLiteral("crash_detected")), nullptr);
}

TEST_F(ActivitySessionTest, NormalEndUsesTheFirstExitReasonAndMarksTheStateEnded)
{
    ActSessionStart();
    ASSERT_TRUE(IsUidText(ActSessionId()));
    EXPECT_EQ(BridgeSessionId(), ActSessionId());
    ActBindUser(QStringLiteral("ann"), QStringLiteral("7"));
    ActSetExitReason(QStringLiteral("update"));
    ActSetExitReason(QStringLiteral("restart"));
    // The uid and the state file's path are taken before ActShutdown, so the checks do not depend
    // on what it leaves in memory.
    const QString uid = ActSessionId();
    QString stateFile;
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        stateFile = ActSpool().StateFile;
    }
    ActShutdown();

    const TPend *end = FindEvent(Spooled(), uid, QStringLiteral("SESSION"), QStringLiteral("end"));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(ObjectOf(end->Json).value(QLatin1String("d")).toObject().value(QLatin1String("reason")).toString(),
              QStringLiteral("update"));
    QFile state(stateFile);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    // Compared as a JSON value: a missing member or the text "true" would not pass.
    EXPECT_EQ(QJsonDocument::fromJson(state.readAll()).object().value(QLatin1String("ended")), QJsonValue(true));

    // Nothing is logged once the session has ended.
    ActLog(QStringLiteral("NAV"), QStringLiteral("screen_open"), QStringLiteral("Clients"), QString(), QString(), -1);
    EXPECT_EQ(ActQueuedCountForTests(), 0);
}

TEST_F(ActivitySessionTest, WithdrawnAndResentStatements)
{
    struct TCase
    {
        const char *Reason;
        const char *Act;
    };
    // The capital R in the second reason shows that the resend prefix is matched without regard to
    // case.
    for (const TCase &c : {TCase{"resend-as-card", "resent"}, TCase{"Resend-as-bank", "resent"},
                           TCase{"deleted-all-pending", "withdrawn"}}) {
        SCOPED_TRACE(c.Reason);
        LogTaskWithdrawn(41, 7, QLatin1String(c.Reason));
        std::vector<TActRec> taken;
        int dropped = 0;
        {
            const std::lock_guard<std::mutex> guard(ActQueueLock());
            // Taking the records empties the queue, so the count of 1 below concerns this pass
            // alone.
            ActTakeQueueLocked(taken, dropped);
        }
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].Cat, QStringLiteral("STATEMENT"));
        EXPECT_EQ(taken[0].Act, QLatin1String(c.Act));
        EXPECT_EQ(taken[0].Target, QLatin1String(c.Reason));
        const QJsonObject d = ObjectOf(taken[0].Details);
        EXPECT_EQ(d.value(QLatin1String("task_id")).toInt(), 41);
        EXPECT_EQ(d.value(QLatin1String("client_id")).toInt(), 7);
    }
}

TEST(ActivitySessionOs, OsTextJoinsSystemScaleScreenAndRemote)
{
    // The third value is the screen's DPI, with 96 as 100%: 144 / 96 gives 150%. In the second
    // case 72 / 96 would give 75%, but the text does not go below 100%.
    EXPECT_EQ(ActOsText(QStringLiteral("Windows 11 22631"), 144, 2560, 1440, false),
              QStringLiteral("Windows 11 22631 \u00B7 150% \u00B7 2560x1440 \u00B7 RDP no"));
    EXPECT_EQ(ActOsText(QStringLiteral("Debian"), 72, 800, 600, true),
              QStringLiteral("Debian \u00B7 100% \u00B7 800x600 \u00B7 RDP yes"));
}

// The child session of the tests above: runs only when started by them (CTest does not list it).
TEST(ActivitySessionChild, Run)
{
    const QString mode = qEnvironmentVariable(kChildMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of the session tests";
    // This test has no fixture, so it must redirect the folder itself, to the parent's directory.
    OverrideFolderForTests(TFolder::LocalAppData, qEnvironmentVariable(kChildDir));
    ResetActivitySessionForTests();
    ActSessionStart();
    ActBindUser(QStringLiteral("ann"), QStringLiteral("7"));
    ActLog(QStringLiteral("NAV"), QStringLiteral("screen_open"), QStringLiteral("Clients"), QString(), QString(), -1);
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        // The explicit flush puts the session on disk; nothing after it would do so in "kill"
        // mode.
        FlushQueueToSpool();
    }
    if (mode == QLatin1String("end"))
        ActSessionEnd(QStringLiteral("killed"), QStringLiteral("force_quit"));
    std::printf("child-uid=%s\n", qPrintable(ActSessionId()));
    // Needed because _Exit does not flush stdio buffers, and output to a pipe is normally
    // buffered: the uid would never reach the parent.
    std::fflush(stdout);
    std::_Exit(0);   // as a killed process: nothing is cleaned up or flushed
}

} // namespace
