// How the program ends: the restart's arguments and the new copy's wait for the old one, the close
// that marks the program as closing, and the quiet end of a fault once it closes.
#include "services/uShutdown.h"

#include "services/uCrashProbe.h"
#include "shell/uMain.h"
#include "activity/uActivitySession.h"
#include "platform/uProcessList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

TEST(Restart, TheNewCopyGetsTheOldArgumentsAndWhomToWaitFor)
{
    const struct
    {
        QStringList Own;
        qint64 Pid;
        QStringList Expected;
    } cases[] = {
        {{}, 41, {QStringLiteral("/restart-after=41")}},
        {{QStringLiteral("/restoreprogress")}, 7, {QStringLiteral("/restoreprogress"), QStringLiteral("/restart-after=7")}},
        // An earlier restart's argument is replaced, not piled up.
        {{QStringLiteral("/restart-after=3"), QStringLiteral("-x")}, 9, {QStringLiteral("-x"), QStringLiteral("/restart-after=9")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RestartArguments(c.Own, c.Pid), c.Expected) << c.Own.join(' ').toStdString();

    const struct
    {
        QStringList Arguments;
        qint64 Pid;
    } pids[] = {
        {{QStringLiteral("/restart-after=1234")}, 1234},
        {{QStringLiteral("-a"), QStringLiteral("/RESTART-AFTER=77")}, 77},
        {{QStringLiteral("/restart-after=")}, 0},
        {{QStringLiteral("/restart-after=12;rm")}, 0},
        {{QStringLiteral("/restart-after=-5")}, 0},
        {{}, 0},
    };
    for (const auto &c : pids)
        EXPECT_EQ(RestartAfterPid(c.Arguments), c.Pid) << c.Arguments.join(' ').toStdString();
}

TEST(Restart, StartsTheCopyWithArgumentsAndNamesTheExitReason)
{
    ResetShutdownForTests();
    QString program;
    QStringList arguments;
    SetStartCopyForTests([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    EXPECT_TRUE(RestartApp());
    SetStartCopyForTests({});
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(arguments.last(), QStringLiteral("/restart-after=%1").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(ActExitReason(), QStringLiteral("restart"));
}

// Two processes: a copy of this program's file stands in for the old copy; the new one waits until
// it has ended, and never for a process of another program.
TEST(Restart, TheRestartedCopyStartsAfterTheOldOneEnds)
{
    QTemporaryDir dir;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString old = dir.filePath(own);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), old));
    QFile::setPermissions(old, QFile::permissions(old) | QFile::ExeOwner);

    QProcess oldCopy;
    oldCopy.start(old, {QStringLiteral("3")});   // long enough to be alive when the wait begins, under load too
    ASSERT_TRUE(oldCopy.waitForStarted(30000));
    // Waited for (it was alive when the wait began) until it had ended.
    EXPECT_TRUE(WaitForRestartAfter({QStringLiteral("/restart-after=%1").arg(oldCopy.processId())}));
    EXPECT_FALSE(ProcessAlive(oldCopy.processId()));
    oldCopy.waitForFinished(5000);

    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("900")});
    ASSERT_TRUE(other.waitForStarted(30000));
    QElapsedTimer waited;
    waited.start();
    // Not waited for: a wait would last the whole minute, as the other program never ends first.
    EXPECT_FALSE(WaitForRestartAfter({QStringLiteral("/restart-after=%1").arg(other.processId())}));
    EXPECT_LT(waited.elapsed(), 30000);
    other.kill();
    other.waitForFinished(5000);
    EXPECT_FALSE(WaitForRestartAfter({}));
}

TEST(Close, CloseProgramMarksClosingClosesTheMainFormAndQuits)
{
    ResetShutdownForTests();
    int quits = 0;
    SetQuitApplicationForTests([&quits] { ++quits; });
    MainFormHooks() = {};
    int closes = 0;
    MainFormHooks().FormClose = [&closes] { ++closes; };
    CreateMainForm();
    CloseProgram();
    EXPECT_TRUE(ProgramClosing());
    EXPECT_TRUE(ApplicationTerminating());
    EXPECT_TRUE(CrashProbeQuietExit());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(quits, 1);
    FreeMainForm();
    MainFormHooks() = {};
    SetQuitApplicationForTests({});
    ResetShutdownForTests();
}

TEST(Close, AFaultAfterTheMarkEndsQuietly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallCrashProbe();
            SetCrashProbeQuietExit(true);
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(0), "ended quietly");
    EXPECT_EXIT(
        {
            ResetShutdownForTests();
            InstallExitFaultGuard();
            CloseProgram();
            // Nobody catches it: the last-chance handler gets it.
            const std::function<void()> fault = [] { throw std::runtime_error("late fault"); };
            [&fault]() noexcept { fault(); }();
        },
        // The note names the place of the throw and the frames of its stack.
        ::testing::ExitedWithCode(0), "late fault at [0-9A-F]{8}; frames \\$[0-9A-F]+");
}
