// Finding the installation: the data folder and the firm key in their order, a folder that does
// not answer, and the update lock between two processes.
#include "uInstallDiscovery.h"

#include "bridge/uBridgeClient.h"
#include "platform/uFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include <sys/stat.h>
#include <iostream>
#include <mutex>

namespace {

// HeldAcrossTwoProcesses puts the program path and the lock folder into its child's environment
// under these names. In an ordinary run the first one is unset, so the child test skips itself.
constexpr const char *kLockProgram = "TAVREL_TEST_LOCK_PROGRAM";
constexpr const char *kLockFolder = "TAVREL_TEST_LOCK_FOLDER";

// A folder look that hangs until released, as a share that does not answer.
struct THangingShare
{
    // Guards Open, which the test thread sets and a probe thread reads.
    std::mutex Lock;
    std::condition_variable Released;
    bool Open = false;
    void Release()
    {
        // Open changes under the lock, so a waiter cannot find it false and then miss the
        // notification before it sleeps. notify_all wakes however many probes are held.
        std::lock_guard<std::mutex> guard(Lock);
        Open = true;
        Released.notify_all();
    }
};

// Points the program folder and the roaming folder at temporary ones, so that an installation on
// the developer's machine does not decide the results.
class InstallDiscoveryTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        OverrideFolderForTests(TFolder::Program, Program.path());
        OverrideFolderForTests(TFolder::RoamingAppData, Roaming.path());
    }
    void TearDown() override
    {
        // A probe thread may still be blocked in the hanging look, and nothing else wakes it.
        // Share is null in the tests that hang nothing.
        if (Share)
            Share->Release();
        SetProbeForTests(10000, {});
        ResetFolderOverrides();
    }
    QString P(const char *name) const { return Program.filePath(QLatin1String(name)); }
    // Ends in a slash because file names are appended to it directly, and because the resolved
    // data folder is compared with it as text.
    QString Profile() const { return Roaming.path() + QStringLiteral("/Tavrel/"); }
    QString Other(const char *name) const { return Elsewhere.filePath(QLatin1String(name)); }

    // Elsewhere holds folders that are neither the program's nor the profile's, so they can be
    // found only through something that names them.
    QTemporaryDir Program, Roaming, Elsewhere;
    // Shared with the look function, so the mutex and the condition outlive this fixture if a held
    // thread ends late.
    std::shared_ptr<THangingShare> Share;
};

} // namespace

TEST_F(InstallDiscoveryTest, FindsTheDataFolderAndKeyInTheirOrder)
{
    struct Case
    {
        const char *Why;
        std::function<void(InstallDiscoveryTest &)> Arrange;
        QString DataFolder;
        QString Key;
        QString BaseURL;
        QString Note;   // one note expected among the notes
    };
    const QString key1 = QStringLiteral("[Bridge]\nApiKey=K1\nBaseURL=https://one.example\n");
    // Built inside the test because the expected values contain this run's temporary paths. The
    // lambdas hold key1 by reference, which lives as long as the table.
    const std::vector<Case> cases = {
        {"path.txt names a folder that answers",
         [&](InstallDiscoveryTest &t) {
             // The blank line and the spaces around the path must be dropped and a slash added:
             // the text comes out as the data folder "data/" under Elsewhere.
             WriteTestFile(t.P("path.txt"), ("\n  " + t.Other("data") + "  \n").toUtf8());
             WriteTestFile(t.Other("data/tavrel.ini"), key1.toUtf8());
             WriteTestFile(t.P("Tavrel.ABS"), "db");   // path.txt comes first
         },
         Other("data/"), "K1", "https://one.example", "key from " + Other("data/tavrel.ini") + " (data folder)"},
        {"path.txt names a folder that cannot be reached: the key from the program folder",
         [&](InstallDiscoveryTest &t) {
             // The folder "gone" is never created. The data folder then stays empty, yet the key
             // is still taken from the program folder, and the missing BaseURL gives the default
             // address.
             WriteTestFile(t.P("path.txt"), t.Other("gone").toUtf8());
             WriteTestFile(t.P("tavrel.ini"), "[Bridge]\nApiKey=K-exe\n");
         },
         QString(), "K-exe", QString::fromLatin1(kDefaultBridgeBaseURL), "path.txt names " + Other("gone/") + ", which cannot be reached"},
        {"the program folder with the older database",
         [&](InstallDiscoveryTest &t) {
             // The database file alone makes the program folder the data folder. It has no
             // tavrel.ini, so the search for the key goes on to the profile.
             WriteTestFile(t.P("Tavrel.ABS"), "db");
             WriteTestFile(t.Profile() + QStringLiteral("tavrel.ini"), "[Bridge]\nApiKey=K-profile\n");
         },
         Program.path() + QStringLiteral("/"), "K-profile", QString::fromLatin1(kDefaultBridgeBaseURL),
         "key from " + Profile() + "tavrel.ini (this account's profile)"},
        {"this account's profile",
         [&](InstallDiscoveryTest &t) { WriteTestFile(t.Profile() + QStringLiteral("tavrel.ini"), key1.toUtf8()); },
         Profile(), "K1", "https://one.example", "data folder " + Profile()},
        {"the older folder the data folder records",
         [&](InstallDiscoveryTest &t) {
             // This file has no key but still makes the profile the data folder. Its Legacy entry
             // leads to v1, where K-v1 is found; the entry has no closing slash, while the note
             // shows one.
             WriteTestFile(t.Profile() + QStringLiteral("tavrel.ini"), ("[Legacy]\nFolder=" + t.Other("v1") + "\n").toUtf8());
             WriteTestFile(t.Other("v1/tavrel.ini"), "[Bridge]\nApiKey=K-v1\n");
         },
         Profile(), "K-v1", QString::fromLatin1(kDefaultBridgeBaseURL), "key from " + Other("v1/") + "tavrel.ini (recorded legacy folder)"},
        {"bridgeclient.ini beside a tavrel.ini without a key, its address without both trailing slashes",
         [&](InstallDiscoveryTest &t) {
             // A key of blanks counts as none, and the address beside it is passed over too: the
             // address comes from the file that gave the key. In the next file " K-bc " becomes
             // "K-bc".
             WriteTestFile(t.Profile() + QStringLiteral("tavrel.ini"), "[Bridge]\nApiKey=  \nBaseURL=https://ignored.example\n");
             WriteTestFile(t.Profile() + QStringLiteral("bridgeclient.ini"), "[Bridge]\nApiKey= K-bc \nBaseURL=https://bc.example//\n");
         },
         Profile(), "K-bc", "https://bc.example", "key from " + Profile() + "bridgeclient.ini (data folder)"},
        {"nothing anywhere", [](InstallDiscoveryTest &) {}, QString(), QString(), QString::fromLatin1(kDefaultBridgeBaseURL), QString()},
    };
    for (const Case &c : cases) {
        // The cases share one fixture, so a path.txt from an earlier case would decide the later
        // ones. Elsewhere need not be emptied, as its folders are reached only through files
        // removed here.
        for (const QString &entry : QDir(Program.path()).entryList(QDir::Files))
            QFile::remove(Program.filePath(entry));
        QDir(Roaming.path() + QStringLiteral("/Tavrel")).removeRecursively();
        c.Arrange(*this);
        const TInstallFacts facts = ResolveInstall();
        EXPECT_EQ(facts.DataFolder, c.DataFolder) << c.Why;
        EXPECT_EQ(facts.FirmKey, c.Key) << c.Why;
        EXPECT_EQ(facts.BaseURL, c.BaseURL) << c.Why;
        // Without a data folder the log path must be empty too, not a bare file name that would
        // land in the working directory.
        EXPECT_EQ(facts.DataLog, c.DataFolder.isEmpty() ? QString() : c.DataFolder + QStringLiteral("tavrel-update.log")) << c.Why;
        // An empty Note means that no note is checked for this case. The list's contains compares
        // whole entries, so the wording must match exactly.
        if (!c.Note.isEmpty()) {
            EXPECT_TRUE(facts.Notes.contains(c.Note)) << c.Why << "\n" << facts.Notes.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(InstallDiscoveryTest, AFolderThatDoesNotAnswerLeavesTheDataFolderEmpty)
{
    Share = std::make_shared<THangingShare>();
    // The look function captures this local copy rather than the fixture, which may be gone when a
    // held thread wakes.
    const std::shared_ptr<THangingShare> share = Share;
    const QString hanging = Other("share") + QLatin1Char('/');
    // A second for each probe: the hanging one ends by it, and the others answer well within it
    // on a loaded machine too.
    SetProbeForTests(1000, [share, hanging](const QString &folder) {
        // Only the one folder hangs. The others get a plain look, so the search can go on to the
        // program folder for the key.
        if (folder != hanging)
            return QFileInfo(folder).isDir();
        std::unique_lock<std::mutex> lock(share->Lock);
        // Has no time limit of its own: the wait ends only when TearDown calls Release. The
        // predicate also covers a wake-up without a notification.
        share->Released.wait(lock, [&share] { return share->Open; });
        return true;
    });
    WriteTestFile(P("path.txt"), hanging.toUtf8());
    WriteTestFile(P("tavrel.ini"), "[Bridge]\nApiKey=K-exe\n");
    // Probed directly first, to show that a timeout is reported apart from a folder that is simply
    // not there.
    const TProbeResult probe = ProbeFolder(hanging);
    EXPECT_FALSE(probe.Found);
    EXPECT_TRUE(probe.TimedOut);

    const TInstallFacts facts = ResolveInstall();
    EXPECT_EQ(facts.DataFolder, QString());
    // The note says 10 seconds although the limit here is 1000 milliseconds, so its number does
    // not follow the test's limit.
    EXPECT_TRUE(facts.Notes.contains(QStringLiteral("path.txt names %1, which did not answer within 10 seconds").arg(hanging)));
    EXPECT_EQ(facts.FirmKey, QStringLiteral("K-exe"));
    // The hanging probe's thread is still held: the next probe, with the real look and limit, answers.
    SetProbeForTests(10000, {});
    EXPECT_EQ(ProbeFolder(Program.path()).Found, true);
}

TEST_F(InstallDiscoveryTest, AnotherAccountsProfileIsNeverSearched)
{
    // Where the older release looked for other users' keys, and another home's settings: none is read.
    qputenv("PUBLIC", Other("Users/Public").toUtf8());
    WriteTestFile(Other("Users/ann/AppData/Roaming/Tavrel/tavrel.ini"), "[Bridge]\nApiKey=K-ann\n");
    WriteTestFile(Other("home/ann/.config/Tavrel/tavrel.ini"), "[Bridge]\nApiKey=K-ann\n");
    const TInstallFacts facts = ResolveInstall();
    // The variable belongs to the whole process and would otherwise still point into this test's
    // folder during later tests.
    qunsetenv("PUBLIC");
    EXPECT_EQ(facts.FirmKey, QString());
    EXPECT_TRUE(facts.Notes.filter(QStringLiteral("profile")).isEmpty()) << facts.Notes.join(QLatin1Char('\n')).toStdString();
}

TEST(UpdateLock, NamesTheLockAfterTheProgramsPath)
{
    const QString name = UpdateLockName(QStringLiteral("/opt/Tavrel/tavrel"));
    EXPECT_EQ(name, UpdateLockName(QStringLiteral("/opt/tavrel/TAVREL")));   // the path in lower case
    EXPECT_NE(name, UpdateLockName(QStringLiteral("/opt/other/tavrel")));
    EXPECT_TRUE(name.startsWith(QStringLiteral("Tavrel_Update_")));
    // 14 characters for the prefix "Tavrel_Update_" and 24 after it.
    EXPECT_EQ(name.size(), 14 + 24);
}

// Two processes of one program folder: the second does not get the lock while the first holds it.
TEST(UpdateLock, HeldAcrossTwoProcesses)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("tavrel"));
    SetUpdateLockForTests(program, folder.path());
    EXPECT_EQ(QFileInfo(UpdateLockPath(program)).absolutePath(), folder.path());

    QProcess child;
    // Starts from the present environment because setProcessEnvironment replaces the whole of it,
    // and the child is this same test program with the same needs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kLockProgram), program);
    env.insert(QString::fromLatin1(kLockFolder), folder.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UpdateLockChild.HoldsUntilTold")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    // The output can arrive in pieces and mixed with the test framework's own lines, so it is
    // gathered until the word appears. The loop also ends when the child exits or says nothing for
    // 30 seconds; the assertion then reports it.
    while (!said.contains("held") && child.waitForReadyRead(30000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held")) << said.toStdString();

    EXPECT_FALSE(AcquireUpdateMutex());
    child.write("end\n");
    child.closeWriteChannel();
    // The child never releases the lock itself, so the next acquisition also shows that the lock
    // goes with the process that held it.
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_TRUE(AcquireUpdateMutex());
    EXPECT_TRUE(AcquireUpdateMutex());   // this process holds it already
    // One release undoes both acquisitions. If the lock were still held, the attempts below would
    // answer true.
    ReleaseUpdateMutex();

    // A link or a pipe put in the lock's place is refused at once, not followed or waited on.
    const QString lock = UpdateLockPath(program);
    // mkfifo fails on a name that exists, so a lock file left from the acquisition has to go
    // first.
    QFile::remove(lock);
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0666), 0);
    EXPECT_FALSE(AcquireUpdateMutex());
    QFile::remove(lock);
    // The link's target does not exist. Opening the lock through the link with creation allowed
    // would make that file, which is why its absence is checked afterwards.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("elsewhere")), lock));
    EXPECT_FALSE(AcquireUpdateMutex());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("elsewhere"))));
    SetUpdateLockForTests({}, {});
}

// The child of HeldAcrossTwoProcesses: takes the lock, says so, and keeps it until told to end.
TEST(UpdateLockChild, HoldsUntilTold)
{
    if (qEnvironmentVariableIsEmpty(kLockProgram))
        GTEST_SKIP();
    SetUpdateLockForTests(qEnvironmentVariable(kLockProgram), qEnvironmentVariable(kLockFolder));
    ASSERT_TRUE(AcquireUpdateMutex());
    // endl flushes. Output to a pipe is buffered, and without the flush the parent would wait in
    // vain for the word.
    std::cout << "held" << std::endl;
    std::string line;
    // Returns on the parent's line or when its end of the pipe closes, so the child does not
    // outlive a parent that died.
    std::getline(std::cin, line);
}
