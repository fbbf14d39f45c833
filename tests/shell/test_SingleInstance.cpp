// One copy per account: the lock and the wake-up socket in the account's private folder.
#include "shell/uSingleInstance.h"
#include "app/uProgramStart.h"
#include "app/uProgramWiring.h"
#include "shell/uMain.h"
#include "ui/uWorkCard.h"

#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRuntime.isValid());
        SetSingleInstanceFolderForTests(FRuntime.path());
        SetActivateHandler({});   // none that an earlier case's main form left
    }
    void TearDown() override
    {
        ReleaseSingleInstance();
        SetActivateHandler({});
        SetSingleInstanceFolderForTests({});
    }

    QTemporaryDir FRuntime;   // created 0700, as the runtime folder is
};

// A second copy's wake-up from another thread, answered by this one's event loop: whether the copy
// got the acknowledgement.
bool WakeTheFirstCopy()
{
    std::atomic<bool> acknowledged{false};
    std::atomic<bool> ended{false};
    std::thread client([&acknowledged, &ended] {
        acknowledged = SignalFirstInstance();
        ended = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && !ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();
    return acknowledged;
}

} // namespace

TEST(SingleInstanceKey, MakesTheAccountNameSafeForAFileName)
{
    const struct
    {
        const char *Name;
        const char *Key;
    } cases[] = {
        {"anna.b", "anna_b"},
        {"anna b", "anna_b"},   // both colleagues' spellings map to one lock
        {"", "user"},
        {"   ", "user"},
        {" jsmith ", "jsmith"},
        {"J\xC3\xB6rg-2_x", "J_rg-2_x"},
        {"../etc", "___etc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SingleInstanceUserKey(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Key)) << c.Name;
}

TEST_F(SingleInstance, ASecondCopyOfTheAccountShowsTheCardWakesTheFirstAndEndsWithZero)
{
    ASSERT_TRUE(AcquireSingleInstance());
    int woken = 0;
    SetActivateHandler([&woken] { ++woken; });

    QTemporaryDir config;
    QTemporaryDir data;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVREL_TEST_CARD_ANSWER"), QStringLiteral("1"));
    second.setProcessEnvironment(env);
    second.start(StandinProcess::binDir() + QStringLiteral("/tavrel"), {});
    ASSERT_TRUE(second.waitForStarted(10000));

    // The first copy answers the wake-up from its event loop while the second one runs.
    QElapsedTimer clock;
    clock.start();
    while (second.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        second.waitForFinished(20);
    }
    const QString log = QString::fromUtf8(second.readAllStandardError());
    ASSERT_EQ(second.state(), QProcess::NotRunning) << log.toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("card answered for the test: Tavrel is already open"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Connecting to the Tavrel cloud")));   // no screen, no connection
    EXPECT_EQ(woken, 1);
}

TEST_F(SingleInstance, TheWakeUpIsAcknowledgedAndTheLockIsFreeAgainOnceTheFirstCopyEnds)
{
    ASSERT_TRUE(AcquireSingleInstance());
    EXPECT_TRUE(WakeTheFirstCopy());

    ReleaseSingleInstance();
    EXPECT_TRUE(AcquireSingleInstance());   // the next start is a first copy again
}

TEST_F(SingleInstance, AWakeUpAfterTheMainFormIsGoneIsStillAcknowledged)
{
    // The program's start makes the main form, which shows its dock and which the wake-up brings
    // forward; then it is freed.
    WireShell();
    MainFormHooks().FormShow = [] {};   // the dock without the start-up flow behind it
    CreateStartForm(QStringLiteral("TfTavrel"));
    ASSERT_NE(fTavrel, nullptr);
    fTavrel->FormShow();
    FreeMainForm();
    ASSERT_TRUE(AcquireSingleInstance());
    EXPECT_TRUE(WakeTheFirstCopy());
    SetWorkCardMainForm(nullptr);
    MainFormHooks() = {};
    ClearStartFormFactories();
}

TEST_F(SingleInstance, ALockThatCannotBeCreatedLetsTheProgramStart)
{
    // A plain file where the lock's folder should be: nothing can be created below it, not even by
    // root, so the lock fails for another reason than a running copy.
    QFile inTheWay(FRuntime.filePath(QStringLiteral("in-the-way")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    SetSingleInstanceFolderForTests(FRuntime.filePath(QStringLiteral("in-the-way/lock-folder")));
    EXPECT_TRUE(AcquireSingleInstance());   // not claimed to be a second copy
}

TEST(SingleInstanceFolder, IsPrivateToTheAccount)
{
    const QString folder = SingleInstanceFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}
