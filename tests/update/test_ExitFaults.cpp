// The exit note: a fault after the closing mark, in a child process, leaves a note and ends with
// exit code 0 and nothing shown; the next check reports it once to the server log and the activity
// stream and erases it; a fault while the program runs leaves none.
#include "CloudFirm.h"

#include "uExitFaults.h"

#include "services/uCrashProbe.h"
#include "services/uExitNote.h"
#include "services/uShutdown.h"
#include "services/uTavrelApplication.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace {

// Destructors are noexcept by default. With noexcept(false) the exception can leave this one, so
// it is the noexcept lambda around the object that turns it into std::terminate.
struct TThrowsWhenDestroyed
{
    ~TThrowsWhenDestroyed() noexcept(false) { throw std::runtime_error("late fault in a destructor"); }
};

// Puts the folders and the quit action under the test's control, in the parent and in the child
// alike, so that the parent can read from disk the note its child left.
class ExitFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The threadsafe style starts the test program anew for the child instead of only forking,
        // so SetUp runs there too and makes the same overrides.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The parent and its child (which runs this body again) share one folder.
        Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/exit-note-test/") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Both processes derive this path from the program's folder and the test's name. A random
        // temporary folder would differ between them, and the parent would not find the note.
        OverrideFolderForTests(TFolder::RoamingAppData, Folder + QStringLiteral("/roaming"));
        SetCrashFolderForTests(Folder + QStringLiteral("/local"));
        ResetBridgeForTests();
        ResetShutdownForTests();
        // An empty quit action, so that a request to quit has no effect and the child goes on to
        // the fault.
        SetQuitApplicationForTests([] {});
    }
    void TearDown() override
    {
        SetQuitApplicationForTests({});
        ResetShutdownForTests();
        ResetFolderOverrides();
        SetCrashFolderForTests({});
    }
    // The parent's fresh start: no note of an earlier run.
    void Clean() { QDir(Folder).removeRecursively(); }

    QString NoteFault() const
    {
        // Opens the file again on each call, as the note is written by another process and later
        // erased. No note reads as an empty string.
        return TIniFile(OldPlaceExitIniPath()).ReadString(QStringLiteral("Exit"), QStringLiteral("Fault"));
    }

    QString Folder;
};

TEST(ExitNote, FileWordsKeepOnlySafeCharacters)
{
    EXPECT_EQ(SafeFileWord(QStringLiteral("Ann Lee")), QStringLiteral("Ann_Lee"));
    // The umlaut and both slashes each become an underscore while the dots stay, so the result is
    // one file name and no longer a path.
    EXPECT_EQ(SafeFileWord(QStringLiteral("jörg/../x")), QStringLiteral("j_rg_.._x"));
    EXPECT_EQ(SafeFileWord(QStringLiteral("PC-7.office_1")), QStringLiteral("PC-7.office_1"));
    // An empty word still gives one character, so a name built from it has no empty part.
    EXPECT_EQ(SafeFileWord(QString()), QStringLiteral("x"));
}

TEST_F(ExitFaults, AnExceptionInADestructorAfterTheMarkLeavesANoteAndTheNextCheckReportsItOnce)
{
    // Only the parent cleans, before it starts the child, so a note found afterwards comes from
    // this run.
    if (!::testing::internal::InDeathTestChild())
        Clean();
    // The exception leaving the noexcept lambda calls std::terminate, which by default aborts with
    // a signal. The exit code 0 therefore shows that the guard took over, and the text is matched
    // against the child's standard error.
    EXPECT_EXIT(
        {
            InstallExitFaultGuard();
            CloseProgram();
            [] () noexcept { TThrowsWhenDestroyed fault; }();
        },
        ::testing::ExitedWithCode(0), "late fault in a destructor");
    // Before the data folder is known the note takes the old place, never tavrel.ini.
    EXPECT_TRUE(NoteFault().startsWith(QStringLiteral("std::runtime_error: late fault in a destructor at ")))
        << NoteFault().toStdString();
    EXPECT_FALSE(QFile::exists(Folder + QStringLiteral("/roaming/Tavrel/tavrel.ini")));

    // The next start's check: the row goes to the service's log, the event to the activity queue.
    std::unique_ptr<StandinProcess> cloud(StartCloudWithFirm(QStringLiteral("EXIT-1"), QStringLiteral("exit-key"),
                                                             QStringLiteral("Exit firm")));
    ASSERT_TRUE(cloud->isRunning()) << cloud->errorText().toStdString();
    SetBridgeApiKey(QStringLiteral("exit-key"));
    SetBridgePartnerId(QStringLiteral("EXIT-1"));
    // Counts all EXIT rows the service has logged so far and checks the wording of each. The count
    // is cumulative, so a second answer of 1 means that no row was added.
    const auto exitRows = [&cloud] {
        THttpClient client;
        THttpRequest request;
        request.Url = cloud->baseUrl() + QStringLiteral("/__test/log");
        int count = 0;
        for (const QJsonValue &logged : QJsonDocument::fromJson(client.Send(request).Body).array()) {
            const QJsonObject row = logged.toObject().value("row").toObject();
            if (row.value("category").toString() == QLatin1String("EXIT")) {
                EXPECT_EQ(row.value("level").toString(), QStringLiteral("WARN"));
                EXPECT_EQ(row.value("msg").toString(), QStringLiteral("Tavrel faulted while it closed last time"));
                // The version here is the one passed to CheckExitFaults, that of the start that
                // reports the fault.
                EXPECT_TRUE(row.value("details").toString().contains(
                    QStringLiteral("; now 2.26.12.100; note from the old shared place")));
                ++count;
            }
        }
        return count;
    };
    // Empties the activity state first, so that the single event expected below can only come from
    // the check.
    ResetActivityForTests();
    CheckExitFaults(QStringLiteral("2.26.12.100"));
    EXPECT_EQ(exitRows(), 1);
    std::vector<TActRec> events;
    int dropped = 0;
    {
        // ActTakeQueueLocked is called with the queue's lock held. The block releases it before
        // CheckExitFaults runs again.
        std::lock_guard<std::mutex> hold(ActQueueLock());
        ActTakeQueueLocked(events, dropped);
    }
    // An assertion that ends the test, because the lines below read events[0], which an empty list
    // does not have.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Cat, QStringLiteral("SESSION"));
    EXPECT_EQ(events[0].Act, QStringLiteral("exit_fault"));
    EXPECT_EQ(events[0].Result, QStringLiteral("fail"));
    EXPECT_TRUE(events[0].Details.contains(QStringLiteral("late fault in a destructor")));
    EXPECT_TRUE(NoteFault().isEmpty());
    CheckExitFaults(QStringLiteral("2.26.12.100"));   // erased: nothing more
    EXPECT_EQ(exitRows(), 1);
    ResetBridgeForTests();
}

TEST_F(ExitFaults, AnExceptionReachingTheEventLoopAfterTheMarkEndsQuietlyToo)
{
    if (!::testing::internal::InDeathTestChild())
        Clean();
    // Neither the guard nor the crash probe is installed here. The exception is handed over as a
    // pointer, without a running event loop, and never reaches std::terminate by leaving a
    // function.
    EXPECT_EXIT(
        {
            CloseProgram();
            DeliverApplicationException(std::make_exception_ptr(std::logic_error("a late paint")));
        },
        ::testing::ExitedWithCode(0), "a late paint");
    EXPECT_TRUE(NoteFault().contains(QStringLiteral("a late paint")));
}

TEST_F(ExitFaults, ASegmentationFaultAfterTheMarkIsNotedWithItsSignal)
{
    if (!::testing::internal::InDeathTestChild())
        Clean();
    // The raised signal reaches the probe's handler before std::raise returns. ExitedWithCode(0)
    // would not accept a child killed by the signal, so the handler has to end the process itself.
    EXPECT_EXIT(
        {
            InstallCrashProbe();
            CloseProgram();
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(0), "ended quietly");
    EXPECT_TRUE(NoteFault().startsWith(QStringLiteral("Tavrel ended by signal 11 at "))) << NoteFault().toStdString();
}

TEST_F(ExitFaults, AFaultWhileTheProgramRunsLeavesNoNote)
{
    if (!::testing::internal::InDeathTestChild())
        Clean();
    // The same fault as in the first test but without CloseProgram, so there is no closing mark.
    // EXPECT_DEATH accepts a signal or any exit code except 0, and the empty pattern matches
    // whatever the child prints.
    EXPECT_DEATH(
        {
            InstallExitFaultGuard();
            [] () noexcept { TThrowsWhenDestroyed fault; }();
        },
        "");
    EXPECT_FALSE(QFile::exists(OldPlaceExitIniPath()));
}

} // namespace
