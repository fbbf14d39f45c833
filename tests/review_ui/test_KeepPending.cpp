// Keeping the statement pending: in a child process (this test program) the command releases
// QuickBooks, ends the activity session as "killed" / "exit_keep_pending" and ends the process at
// once with code 0; the next session finds that end recorded and reports no crash.
#include "uLeaveReview.h"

#include "activity/uActivity.h"
#include "activity/uActivitySession.h"
#include "activity/uActivitySpool.h"
#include "platform/uFolders.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char *const kChildDir = "TAVREL_KEEP_PENDING_CHILD_DIR";

QJsonObject ObjectOf(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

TEST(KeepPending, ReleasesEndsTheSessionAndExitsWithZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDir), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KeepPendingChild.Run")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    const qsizetype released = out.indexOf(QLatin1String("released"));
    const qsizetype uidAt = out.indexOf(QLatin1String("child-uid="));
    ASSERT_GE(released, 0) << out.toStdString();
    ASSERT_GE(uidAt, 0);
    EXPECT_FALSE(out.contains(QLatin1String("after-exit")));   // nothing runs after the end
    const QString uid = out.mid(uidAt + 10, 32);

    OverrideFolderForTests(TFolder::LocalAppData, dir.path());
    ResetActivitySessionForTests();
    ActSessionStart();
    ActBindUser(QStringLiteral("ann"), QStringLiteral("7"));
    std::vector<TPend> pending;
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        FlushQueueToSpool();
        pending = ActSpool().Pending;
    }
    bool ended = false;
    for (const TPend &p : pending) {
        const QJsonObject event = ObjectOf(p.Json);
        if (p.Uid != uid || event.value(QLatin1String("cat")).toString() != QLatin1String("SESSION")
            || event.value(QLatin1String("act")).toString() != QLatin1String("end"))
            continue;
        const QJsonObject d = event.value(QLatin1String("d")).toObject();
        EXPECT_EQ(d.value(QLatin1String("reason")).toString(), QStringLiteral("killed"));
        EXPECT_EQ(d.value(QLatin1String("why")).toString(), QStringLiteral("exit_keep_pending"));
        ended = true;
    }
    EXPECT_TRUE(ended);
    ResetActivitySessionForTests();
    ResetFolderOverrides();
}

// The child of the test above: runs only when started by it (CTest does not list it).
TEST(KeepPendingChild, Run)
{
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as the child of the keep-pending test";
    OverrideFolderForTests(TFolder::LocalAppData, dir);
    ResetActivitySessionForTests();
    ActSessionStart();
    ActBindUser(QStringLiteral("ann"), QStringLiteral("7"));
    std::printf("child-uid=%s\n", qPrintable(ActSessionId()));
    LeaveReviewHooks().ReleaseQuickBooks = [] { std::printf("released\n"); };
    KeepPendingNow();
    std::printf("after-exit\n");
}

} // namespace
