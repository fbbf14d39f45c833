// The in-program update of the real program on a real X server (the UpdateXvfb cases, run by the
// CTest entry update_xvfb): the built program installed in a folder of its own as the install step
// lays it out, tavrel-cloud publishing the next version, every card answered with its default
// button (the program logs the title and key of each card it was shown). An accepted release closes
// the program, swaps the folder and brings the new version back, which reports once and shows its
// updated note; a copy open under another account blocks the swap until it ends; a broker that
// refuses leaves the not-approved card; a release file changed after the check is refused; an
// interrupt during the swap lets it end. A picture of the screen with the updated note after each
// journey that updates goes to artifacts/update/.
#include "UpdateCloud.h"
#include "UpdateTestFiles.h"

#include "uUpdateWindows.h"
#include "release/uReleaseSwap.h"

#include "platform/uAppVersion.h"

#include "Artifacts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

constexpr uint kOtherAccount = 65534;   // nobody: the account of the other copy and of a standard user
constexpr qint64 kWaitMs = 180000;      // the longest a step of the flow is waited for

QString CardLine(const char *title, const char *key)
{
    return QStringLiteral("card answered for the test: %1 [%2]").arg(QString::fromUtf8(title), QString::fromLatin1(key));
}

QString NextVersion(const QString &version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    parts[3] = QString::number(parts.value(3).toInt() + 1);
    return parts.join(QLatin1Char('.'));
}

// The state letter of a process ('T' stopped, 'Z' ended), 0 when it is gone.
char ProcessState(qint64 pid)
{
    const QByteArray stat = ReadTestFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

bool WaitUntil(const std::function<bool()> &done, qint64 limitMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The program installed in a temporary prefix and trusting the cloud's release key, and the homes of
// the accounts that run it. Every process started from the prefix is ended with it.
class TDesktopInstall
{
public:
    // Another account reaches the program and its own home through the temporary folder.
    TDesktopInstall()
    {
        QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ~TDesktopInstall() { EndPrefixProcesses(); }

    bool Make(TUpdateCloud &cloud, QString *error)
    {
        Cloud = &cloud;
        Folder = Dir.filePath(QStringLiteral("inst/bin"));
        Program = QDir(Folder).filePath(QStringLiteral("tavrel"));
        if (!InstallProgramFolder(Folder, error))
            return false;
        Version = ReadFileVersionMarker(Program);
        NewVersion = NextVersion(Version);
        const QString marker = QDir(Folder).filePath(QString::fromLatin1(kUpdateTestMarkerName));
        WriteTestFile(marker, "pubkey=" + cloud.PublicKey.toBase64() + "\n");
        QFile::setPermissions(marker, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return true;
    }

    // An account's folders (configuration with the office's connection, data, cache, runtime), its own.
    QString MakeHome(const QString &name, uint uid)
    {
        const QString home = Dir.filePath(QStringLiteral("home-") + name);
        for (const char *sub : {"config/Tavrel", "data", "cache", "runtime"})
            QDir().mkpath(QDir(home).filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(QDir(home).filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteTestFile(QDir(home).filePath(QStringLiteral("config/Tavrel/tavrel.ini")),
                      "[Bridge]\r\nBaseURL=" + Cloud->Process->baseUrl().toUtf8() + "\r\nApiKey=" + TUpdateCloud::kKey +
                          "\r\n[Workstation]\r\nNumber=1\r\n");
        WriteTestFile(QDir(home).filePath(QStringLiteral("config/Tavrel/identification.ini")),
                      QByteArray("[Identification]\r\nRegistration_ID=") + TUpdateCloud::kPartner + "\r\n");
        // Another account reaches the display with a copy of this run's X cookie.
        const QString cookie = qEnvironmentVariable("XAUTHORITY");
        if (!cookie.isEmpty())
            QFile::copy(cookie, QDir(home).filePath(QStringLiteral(".Xauthority")));
        if (uid != ::getuid()) {
            QDirIterator walk(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (walk.hasNext())
                (void)::chown(QFile::encodeName(walk.next()).constData(), uid, uid);
            (void)::chown(QFile::encodeName(home).constData(), uid, uid);
        }
        return home;
    }

    // Starts the program as the account, its standard error (and that of the steps and the programs
    // it becomes) appended to the log.
    void Start(QProcess &process, uint uid, const QString &home, const QString &log, const QString &platform,
               const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home).filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("TAVREL_TEST_CARD_ANSWER"), QStringLiteral("1"));
        // The maker's news pages, as the stand-in serves them: the window that carries the updated note.
        env.insert(QStringLiteral("TV_WHATSNEW_URL"), Cloud->Process->baseUrl() + QStringLiteral("/whats-new/manifest.json"));
        if (env.contains(QStringLiteral("XAUTHORITY")))
            env.insert(QStringLiteral("XAUTHORITY"), QDir(home).filePath(QStringLiteral(".Xauthority")));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(log, QIODevice::Append);
        if (uid == ::getuid())
            process.start(Program, {});
        else
            process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                                      QStringLiteral("--clear-groups"), QStringLiteral("--"), Program});
    }

    QString UpdateFolder(const QString &home) const { return QDir(home).filePath(QStringLiteral("cache/Tavrel/update")); }
    QString Settings(const QString &home) const { return QDir(home).filePath(QStringLiteral("config/Tavrel/tavrel.ini")); }

    QStringList Backups() const
    {
        return QDir(Dir.filePath(QStringLiteral("inst"))).entryList({QStringLiteral("bin.bak-*")}, QDir::AllEntries | QDir::System);
    }
    // What a swap may leave beside the folder: none of it once a swap has ended.
    QStringList SwapLeftovers() const
    {
        QStringList left;
        for (const QString &path : {SwapNewPath(Folder), SwapFailedPath(Folder), SwapDownloadPath(Folder)})
            if (QFileInfo::exists(path))
                left << path;
        return left;
    }
    // The folder holds one whole release; its version, or empty.
    QString WholeRelease() const
    {
        TReleaseManifest manifest;
        QString error;
        if (!ReadFolderManifest(Folder, manifest, &error) || !CheckReleaseFolder(Folder, manifest, &error))
            return QString();
        return ReadFileVersionMarker(Program) == manifest.Version ? manifest.Version : QString();
    }

    // The processes whose program lies under the prefix (the program, its steps, the programs they
    // became, a step whose folder was traded away by its own swap), this test aside.
    std::vector<qint64> PrefixProcesses() const
    {
        const QString prefix = Dir.path() + QLatin1Char('/');
        std::vector<qint64> pids;
        for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const qint64 pid = name.toLongLong();
            if (pid > 0 && pid != ::getpid() &&
                QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).startsWith(prefix))
                pids.push_back(pid);
        }
        return pids;
    }
    // The running apply step; 0 when there is none.
    qint64 ApplyStep() const
    {
        for (const qint64 pid : PrefixProcesses())
            if (ReadTestFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("--apply-update="))
                return pid;
        return 0;
    }
    void EndPrefixProcesses() const
    {
        for (int round = 0; round < 3; ++round) {
            for (const qint64 pid : PrefixProcesses())
                ::kill(pid_t(pid), SIGKILL);
            QThread::msleep(100);
        }
    }

    QTemporaryDir Dir;
    TUpdateCloud *Cloud = nullptr;
    QString Folder;
    QString Program;
    QString Version;
    QString NewVersion;
};

// A log that the program and everything it starts append to.
class TProgramLog
{
public:
    explicit TProgramLog(QString path) : Path(std::move(path)) {}
    QString Text() const { return QString::fromUtf8(ReadTestFile(Path)); }
    // Waits until the text stands in the log `count` times.
    bool WaitFor(const QString &text, int count = 1) const
    {
        return WaitUntil([&] { return Text().count(text) >= count; });
    }
    QString Path;
};

class UpdateXvfb : public UpdateCloudSuite
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: the CTest entry update_xvfb runs it under Xvfb";
        UpdateCloudSuite::SetUp();
        QString error;
        ASSERT_TRUE(Install.Make(*Cloud(), &error)) << error.toStdString();
    }
    void TearDown() override
    {
        Install.EndPrefixProcesses();
        for (QProcess *process : {&Program, &Other})
            process->waitForFinished(5000);
    }

    void Publish()
    {
        Cloud()->Publish(Install.NewVersion,
                         QJsonObject{{"whats_new", QStringLiteral("# Tavrel %1\n- A smoother review").arg(Install.NewVersion)}});
    }

    // Starts the program at the desktop as the account (this one, or a standard account that cannot
    // write the program folder).
    void StartAtDesktop(uint uid = ::getuid(), const QProcessEnvironment &extra = {})
    {
        Home = Install.MakeHome(QStringLiteral("desktop"), uid);
        Install.Start(Program, uid, Home, Log.Path, QStringLiteral("xcb"), extra);
        ASSERT_TRUE(Program.waitForStarted(10000));
    }

    // Accepts the offer and waits for the restart card.
    void AcceptTheOffer()
    {
        ASSERT_TRUE(Log.WaitFor(CardLine("A new version of Tavrel is ready", kUpdateOfferKey))) << Failure();
        ASSERT_TRUE(Log.WaitFor(CardLine("Tavrel is ready to update", kRestartCardKey))) << Failure();
    }

    // The new version came back by itself, reported the update once and showed its What's new window
    // with the updated note (the window is made after the report set the note's version).
    void ExpectTheNewVersionBackAndReported(const QString &picture)
    {
        ASSERT_TRUE(WaitUntil([&] { return WhatsNewShownBy(Install.NewVersion); })) << Failure();
        const QJsonArray reports = Cloud()->Reports();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports.at(0).toObject().value("from").toString(), Install.Version);
        EXPECT_EQ(reports.at(0).toObject().value("to").toString(), Install.NewVersion);
        EXPECT_EQ(reports.at(0).toObject().value("workstation").toString(), "1") << "the office's setting";
        Picture(picture);

        EXPECT_EQ(Install.WholeRelease(), Install.NewVersion);
        EXPECT_EQ(Install.Backups(), QStringList{QStringLiteral("bin.bak-") + Install.Version});
        EXPECT_EQ(Install.SwapLeftovers(), QStringList{});
        EXPECT_TRUE(QFileInfo::exists(QDir(Install.Folder).filePath(QString::fromLatin1(kUpdateTestMarkerName))))
            << "carried into the new release";
        EXPECT_FALSE(QFileInfo::exists(BlockedMarker()));
        EXPECT_FALSE(ReadTestFile(Install.Settings(Home)).contains("PendingTo")) << "the pending update is done";
    }

    // The folder as it was installed, nothing beside it.
    void ExpectTheFolderUntouched()
    {
        EXPECT_EQ(Install.WholeRelease(), Install.Version);
        EXPECT_EQ(Install.Backups(), QStringList{});
        EXPECT_EQ(Install.SwapLeftovers(), QStringList{});
    }

    bool WhatsNewShownBy(const QString &version)
    {
        for (const QJsonValue &request : Cloud()->Logged(QStringLiteral("/v1/log"))) {
            const QJsonObject row = QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
            if (row.value("category").toString() == QLatin1String("WHATSNEW") &&
                row.value("msg").toString().startsWith(QLatin1String("shown ")) && row.value("version").toString() == version)
                return true;
        }
        return false;
    }

    QString BlockedMarker() const { return QDir(Install.UpdateFolder(Home)).filePath(QStringLiteral("swap-blocked.txt")); }

    // The screen once the program has painted what it shows: grabbed until two grabs in a row are
    // the same and show more than the bare desktop's one colour (the window may still be loading
    // its page when the program says it is shown).
    void Picture(const QString &name)
    {
        const QString path = ArtifactPng(QStringLiteral("update"), name);
        QDir().mkpath(QFileInfo(path).path());
        QImage last, now;
        const bool settled = WaitUntil([&] {
            now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const bool same = !last.isNull() && now == last && !OneColour(now);
            last = now;
            return same;
        });
        EXPECT_TRUE(settled) << "the screen kept changing";
        EXPECT_TRUE(now.save(path)) << path.toStdString();
    }
    static bool OneColour(const QImage &image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                if (image.pixel(x, y) != first)
                    return false;
        return true;
    }

    std::string Failure() const { return Log.Text().right(6000).toStdString(); }

    TDesktopInstall Install;
    TProgramLog Log{Install.Dir.filePath(QStringLiteral("program.log"))};
    QString Home;
    QProcess Program;
    QProcess Other;
};

} // namespace

TEST_F(UpdateXvfb, AnAcceptedReleaseSwapsTheFolderRestartsReportsOnceAndShowsTheNote)
{
    Publish();
    StartAtDesktop();
    AcceptTheOffer();
    ASSERT_TRUE(Program.waitForFinished(60000)) << "the program closes for the swap";
    ExpectTheNewVersionBackAndReported(QStringLiteral("updated_whats_new"));
    EXPECT_EQ(Log.Text().count(CardLine("A new version of Tavrel is ready", kUpdateOfferKey)), 1)
        << "the new version is not offered again";
    EXPECT_FALSE(Log.Text().contains(QStringLiteral("card answered for the test: One more step")));
}

TEST_F(UpdateXvfb, ACopyOpenUnderAnotherAccountHoldsTheSwapUntilItEndsThenTryAgainUpdates)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "runs a copy as another account, which needs root";
    // The other account's copy is open before the release is published, so it is offered nothing.
    const QString otherHome = Install.MakeHome(QStringLiteral("other"), kOtherAccount);
    const TProgramLog otherLog(Install.Dir.filePath(QStringLiteral("other.log")));
    Install.Start(Other, kOtherAccount, otherHome, otherLog.Path, QStringLiteral("offscreen"));
    ASSERT_TRUE(Other.waitForStarted(10000));
    ASSERT_TRUE(otherLog.WaitFor(QStringLiteral("start-up flow: done"))) << otherLog.Text().toStdString();
    Publish();
    StartAtDesktop();
    AcceptTheOffer();
    ASSERT_TRUE(Program.waitForFinished(60000)) << "the program closes for the swap";

    // The apply step gives up while the copy stays open; the folder is the old release.
    ASSERT_TRUE(Log.WaitFor(QStringLiteral("Tavrel is still open in another session"))) << Failure();
    ExpectTheFolderUntouched();
    ASSERT_EQ(Other.state(), QProcess::Running) << "the copy held the swap";
    Other.kill();
    ASSERT_TRUE(Other.waitForFinished(10000));

    // The program comes back as it was and explains; "Try again" swaps now that the copy has ended.
    ASSERT_TRUE(Log.WaitFor(CardLine("One more step to finish the update", "update_swap_blocked"))) << Failure();
    ASSERT_TRUE(Log.WaitFor(CardLine("Tavrel is ready to update", kRestartCardKey), 2)) << Failure();
    ExpectTheNewVersionBackAndReported(QStringLiteral("updated_after_try_again"));
}

TEST_F(UpdateXvfb, ABrokerThatRefusesLeavesTheNotApprovedCardAndTheProgramRunning)
{
    // A standard account: the program folder is root's, so the swap asks for rights through the
    // broker, which answers as pkexec does when its prompt is dismissed.
    if (::getuid() != 0)
        GTEST_SKIP() << "runs the program as another account, which needs root";
    const QString broker = Install.Dir.filePath(QStringLiteral("broker-refuses"));
    const QString asked = Install.Dir.filePath(QStringLiteral("home-desktop/broker-asked"));
    WriteTestFile(broker, "#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(asked) + "'\nexit 126\n");
    QFile::setPermissions(broker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("TAVREL_ELEVATION_BROKER"), broker);
    Publish();
    StartAtDesktop(kOtherAccount, extra);
    ASSERT_TRUE(Log.WaitFor(CardLine("A new version of Tavrel is ready", kUpdateOfferKey))) << Failure();
    ASSERT_TRUE(Log.WaitFor(CardLine("Tavrel was not updated", "update_not_approved"))) << Failure();

    EXPECT_TRUE(ReadTestFile(asked).contains("--apply-update=")) << "the broker was asked to run the apply step";
    EXPECT_FALSE(Log.Text().contains(QStringLiteral("Tavrel is ready to update")));
    EXPECT_EQ(Program.state(), QProcess::Running) << "the program keeps working on the old version";
    ExpectTheFolderUntouched();
    EXPECT_FALSE(ReadTestFile(Install.Settings(Home)).contains("PendingTo")) << "offered again at the next start";
    EXPECT_TRUE(Cloud()->Reports().isEmpty());
}

TEST_F(UpdateXvfb, AReleaseFileChangedAfterTheCheckIsRefused)
{
    Publish();
    StartAtDesktop();
    AcceptTheOffer();
    // The program has checked the file and is closing: it is held there while the file changes (in
    // place, so the apply step's descriptor sees it) and the release is taken off the service.
    ASSERT_EQ(::kill(pid_t(Program.processId()), SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(Program.processId()) == 'T'; }, 10000)) << "held before it ended";
    const QString release = QDir(Install.UpdateFolder(Home)).filePath(QStringLiteral("tavrel-%1.tar").arg(Install.NewVersion));
    {
        QFile file(release);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << release.toStdString();
        file.seek(file.size() - 1);
        file.write("x");
    }
    Cloud()->Control("/__test/update/unpublish", {});
    ASSERT_EQ(::kill(pid_t(Program.processId()), SIGCONT), 0);
    ASSERT_TRUE(Program.waitForFinished(60000)) << "the program closes for the swap";

    ASSERT_TRUE(Log.WaitFor(QStringLiteral("changed after it was checked"))) << Failure();
    // The program comes back as it was; "Try again" finds the saved file spoilt and applies nothing.
    ASSERT_TRUE(Log.WaitFor(CardLine("One more step to finish the update", "update_swap_blocked"))) << Failure();
    ASSERT_TRUE(Log.WaitFor(CardLine("The saved update file was incomplete", "update_saved_file_incomplete"))) << Failure();
    ExpectTheFolderUntouched();
    EXPECT_EQ(Log.Text().count(QStringLiteral("Tavrel is ready to update")), 1);
    EXPECT_TRUE(Cloud()->Reports().isEmpty());
}

TEST_F(UpdateXvfb, AnInterruptDuringTheSwapLetsItEndAndTheNewVersionComesBack)
{
    // The marker holds the swap right after the folders were traded, until the interrupt.
    QFile marker(QDir(Install.Folder).filePath(QString::fromLatin1(kUpdateTestMarkerName)));
    ASSERT_TRUE(marker.open(QIODevice::Append));
    marker.write("swap-pause=exchanged\n");
    marker.close();
    Publish();
    StartAtDesktop();
    AcceptTheOffer();
    ASSERT_TRUE(Log.WaitFor(QStringLiteral("pauses the swap after \"exchanged\""))) << Failure();

    const qint64 apply = Install.ApplyStep();
    ASSERT_NE(apply, 0) << Failure();
    ASSERT_EQ(::kill(pid_t(apply), SIGINT), 0);

    ASSERT_TRUE(Log.WaitFor(QStringLiteral("stopped by signal %1").arg(SIGINT))) << Failure();
    ExpectTheNewVersionBackAndReported(QStringLiteral("updated_after_interrupt"));
    EXPECT_FALSE(Log.Text().contains(QStringLiteral("card answered for the test: One more step")))
        << "the swap had ended: the new version runs and has nothing to explain";
}
