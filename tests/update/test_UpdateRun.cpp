// The real command-line updater, installed in a folder of its own as the install step lays it out,
// against tavrel-cloud: its exit codes and the one line a script reads, what it leaves (backup,
// installer entry, report, log rows), its limits, two updaters at once, a copy of the program
// running, a run killed halfway, the forwarder's update mode and the hand-over through the broker.
#include "UpdateCloud.h"
#include "UpdateTestFiles.h"

#include "uUpdateLog.h"
#include "release/uReleaseSigning.h"
#include "release/uReleaseSwap.h"

#include "platform/uAppVersion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// What one finished run left behind. A code of -1 means there was no normal exit: the process was
// killed, by the time limit or by a signal.
struct TRunResult
{
    // Kept because the updater puts its process id into the name of its download, which a test
    // looks for after the run.
    qint64 Pid = 0;
    int Code = -1;
    QString Out;
    QByteArray Err;
};

// One installed program folder with its marker (the cloud's release key, logs in a folder of the
// test's own, the account's test installer entry), the office's key in the account's profile and
// the installer entry of the folder.
class TUpdaterInstall
{
public:
    // Lays out all that a run reads: the program, its marker, the account's settings and the
    // installer entry. It returns false, with the error set, when the program cannot be installed;
    // the other files are written without a check.
    bool Make(TUpdateCloud &cloud, const QByteArray &extraMarker, const QString &key, QString *error)
    {
        // The folder sits one level down because an update puts its backup and its new folder
        // beside it, and these must stay within the temporary folder too.
        Folder = Dir.filePath(QStringLiteral("inst/bin"));
        Program = QDir(Folder).filePath(QStringLiteral("tavrel"));
        if (!InstallProgramFolder(Folder, error))
            return false;
        Version = ReadFileVersionMarker(Program);
        const QStringList parts = Version.split(QLatin1Char('.'));
        NewVersion = QStringList{parts.value(0), parts.value(1), parts.value(2), QString::number(parts.value(3).toInt() + 1)}
                         .join(QLatin1Char('.'));
        OlderVersion = QStringList{parts.value(0), parts.value(1), parts.value(2), QString::number(parts.value(3).toInt() - 1)}
                           .join(QLatin1Char('.'));
        const QString marker = QDir(Folder).filePath(QString::fromLatin1(kUpdateTestMarkerName));
        // The extra lines go at the end as they are, so each must bring its own line end.
        WriteTestFile(marker, "pubkey=" + cloud.PublicKey.toBase64() + "\nlogdir=" + QFile::encodeName(Shared()) +
                                  "\nregroot=hkcu\n" + extraMarker);
        // A marker that the group may write is not accepted, and a loose umask would create it
        // that way; the mode is therefore set to 0644 by hand.
        QFile::setPermissions(marker, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // Any other word, such as "none", leaves the profile folder without a tavrel.ini.
        if (key == QLatin1String("ok") || key == QLatin1String("wrong") || key == QLatin1String("unreachable")) {
            // Port 9 of this computer is meant to have nobody listening, so the connection fails
            // at once and not after a time limit.
            const QString base = key == QLatin1String("unreachable") ? QStringLiteral("http://127.0.0.1:9")
                                                                     : cloud.Process->baseUrl();
            const QByteArray apiKey = key == QLatin1String("wrong") ? QByteArray("not-the-firm-key") : QByteArray(TUpdateCloud::kKey);
            WriteTestFile(Profile() + QStringLiteral("tavrel.ini"),
                          "[Bridge]\nApiKey=" + apiKey + "\nBaseURL=" + base.toUtf8() + "\n[Workstation]\nNumber=7\n");
        } else {
            QDir().mkpath(Profile());
        }
        // The entry starts with the installed version in both DisplayVersion and DisplayName, so a
        // test can see that an update rewrites the two.
        WriteTestFile(Entry(), "[Uninstall]\nInstallLocation=" + QFile::encodeName(Folder) + "/\nDisplayVersion=" +
                                   Version.toLatin1() + "\nDisplayName=Tavrel " + Version.toLatin1() + "\n");
        return true;
    }

    QString Shared() const { return Dir.filePath(QStringLiteral("shared")); }
    // Has to match XDG_CONFIG_HOME in Environment, or the updater would look for its settings
    // elsewhere. It ends in a slash because callers add a file name straight to it.
    QString Profile() const { return Dir.filePath(QStringLiteral("config/Tavrel/")); }
    QString Entry() const { return Dir.filePath(QStringLiteral("config/TavrelUpdateTest/uninstall.ini")); }
    QString Log() const { return Shared() + QStringLiteral("/tavrel-update.log"); }
    QString LogText() const { return QString::fromUtf8(ReadTestFile(Log())); }
    QStringList Backups() const
    {
        // QDir::System also lists things such as broken links, so a leftover of an unusual kind is
        // still counted.
        return QDir(Dir.filePath(QStringLiteral("inst"))).entryList({QStringLiteral("bin.bak-*")}, QDir::AllEntries | QDir::System);
    }

    // Settings and data are led into the temporary folder, which keeps the account's real ones out
    // of the test. The offscreen platform lets the program start without a display, and a
    // TAVREL_TEST_VERSION set outside does not reach it.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("TAVREL_TEST_VERSION"));
        return env;
    }

    // Returns without waiting, so a test can act while the program runs; the caller keeps the
    // process object and ends with Finish. With no program given, the installed one is started.
    void Start(QProcess &process, const QStringList &arguments, const QString &program = QString()) const
    {
        process.setProcessEnvironment(Environment());
        process.start(program.isEmpty() ? Program : program, arguments);
    }

    TRunResult Run(const QStringList &arguments, const QString &program = QString(), int timeoutMs = 120000) const
    {
        QProcess process;
        Start(process, arguments, program);
        return Finish(process, timeoutMs);
    }

    static TRunResult Finish(QProcess &process, int timeoutMs = 120000)
    {
        TRunResult run;
        // Read before the wait because Qt reports 0 once the process has ended.
        run.Pid = process.processId();
        if (!process.waitForFinished(timeoutMs)) {
            // After the time limit the process is killed and waited for again, so no updater is
            // left running into the next test; the kill is no normal exit, so the code becomes -1.
            process.kill();
            process.waitForFinished();
        }
        run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Out = QString::fromUtf8(process.readAllStandardOutput());
        run.Err = process.readAllStandardError();
        return run;
    }

    // Waits until the log holds the text; false after the time.
    bool WaitForLog(const QString &text, int ms = 60000) const
    {
        QElapsedTimer timer;
        timer.start();
        // The log is written by another process, so it is read again in full every 50 ms. Tests
        // use this in place of fixed pauses to act at a known point of a run.
        while (timer.elapsed() < ms) {
            if (LogText().contains(text))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    QTemporaryDir Dir;
    QString Folder;
    QString Program;
    QString Version;
    QString NewVersion;
    QString OlderVersion;
};

class UpdateRun : public UpdateCloudSuite
{
protected:
    std::unique_ptr<TUpdaterInstall> Install(const QByteArray &marker = {}, const QString &key = QStringLiteral("ok"))
    {
        auto install = std::make_unique<TUpdaterInstall>();
        QString error;
        // An EXPECT because an ASSERT, which returns without a value, cannot stand in a function
        // that returns something. A test goes on after a failure here, with the error already
        // printed.
        EXPECT_TRUE(install->Make(*Cloud(), marker, key, &error)) << error.toStdString();
        return install;
    }

    void Publish(const QString &version, const QJsonObject &extra = {}) { Cloud()->Publish(version, extra); }
    // The first word is how the next download goes and the second how the one after it goes: "cut"
    // then "whole" fails the first try and lets the second through. The delay is sent only when
    // above 0, which leaves the server's own setting alone otherwise.
    void Downloads(const QString &mode, const QString &then = QString(), int trickleMs = 0)
    {
        QJsonObject body{{"mode", mode}, {"then", then}};
        if (trickleMs > 0)
            body.insert("trickle_ms", trickleMs);
        Cloud()->Control("/__test/update/download", body);
    }

    // The server log rows of the updater.
    QJsonArray UpdateLogRows()
    {
        THttpClient client;
        THttpRequest request;
        request.Url = Cloud()->Process->baseUrl() + QStringLiteral("/__test/log");
        // Each entry wraps the posted row in an object under "row". The inner rows of the category
        // UPDATE are returned, in the server's order.
        const QJsonArray all = QJsonDocument::fromJson(client.Send(request).Body).array();
        QJsonArray rows;
        for (const QJsonValue &row : all)
            if (row.toObject().value("row").toObject().value("category").toString() == QLatin1String("UPDATE"))
                rows.append(row.toObject().value("row"));
        return rows;
    }
};

// A text of a table with %1 the installed version and %2 the newer one.
QString Versions(const char *text, const TUpdaterInstall &install)
{
    // Replaced by name and not with arg(), which fills the lowest number present: in a text with
    // %2 alone it would put the installed version there. A %3 is left for the caller.
    return QString::fromLatin1(text)
        .replace(QStringLiteral("%1"), install.Version)
        .replace(QStringLiteral("%2"), install.NewVersion);
}

// The result a script sees: the code and exactly one line on a redirected output.
void ExpectResult(const TRunResult &run, int code, const QString &line)
{
    EXPECT_EQ(run.Code, code) << run.Out.toStdString() << run.Err.toStdString();
    // One line end, and that at the very end, means one line and nothing after it.
    EXPECT_TRUE(run.Out.endsWith(QLatin1Char('\n')) && run.Out.count(QLatin1Char('\n')) == 1) << run.Out.toStdString();
    // The table's text is a beginning. Where it ends in a line end itself, it fixes the whole
    // line, since the check above allows no second one.
    EXPECT_TRUE(run.Out.startsWith(line)) << run.Out.toStdString() << " does not begin with " << line.toStdString();
}

} // namespace

TEST_F(UpdateRun, AnswersWithoutADownloadEndWithTheirCodes)
{
    struct TCase
    {
        const char *What;
        const char *Publish;   // "", "newer" or "older"
        const char *Broken;
        const char *Marker;
        const char *Key;       // "ok", "wrong", "none", "unreachable"
        // Options may begin with a slash or a dash and be in capitals: "/check" and "-CHECK" both
        // lead to code 10.
        QStringList Arguments;
        // Scripts depend on these: 0 for up to date, 10 for an update that is available, 1 when
        // the service cannot be reached and 2 when the update is refused or cannot be done here.
        int Code;
        const char *Line;      // %1 the installed version, %2 the newer one
    };
    const TCase cases[] = {
        {"nothing published", "", "", "", "ok", {}, 0, "Tavrel %1 is up to date"},
        {"an older release offered", "older", "", "", "ok", {}, 0, "Tavrel %1 is up to date"},
        {"check", "newer", "", "", "ok", {"/check"}, 10, "Update available: Tavrel %2 (installed %1)\n"},
        {"check in a folder this account cannot change", "newer", "", "nowrite=first\n", "ok", {"-CHECK"}, 10,
         "Update available: Tavrel %2 (installed %1); this account cannot install it ("},
        {"a key the service refuses", "newer", "", "", "wrong", {}, 2,
         "Update failed: the Tavrel server did not accept the firm key in "},
        {"no service", "newer", "", "", "unreachable", {}, 1,
         "Update failed: could not reach the Tavrel update service at http://127.0.0.1:9"},
        {"no key", "newer", "", "", "none", {}, 2, "Update failed: no Tavrel firm key on this computer (tavrel.ini)."},
        {"no rights in the folder", "newer", "", "nowrite=first\n", "ok", {}, 2, "Update failed: no permission to write in "},
        {"a signature of another release", "newer", "signature", "", "ok", {}, 2,
         "Update failed: the release %2 is not signed by a key this Tavrel trusts, nothing was changed\n"},
        {"no SHA-256", "newer", "sha256", "", "ok", {}, 2,
         "Update failed: the release %2 carries no file name or SHA-256 on the server, not installed\n"},
        {"a folder no installer made", "newer", "", "no-manifest", "ok", {}, 2,
         "Update failed: %3 holds no release manifest; only a folder Tavrel's installer made is updated, nothing was "
         "changed\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        // The server lives on through the cases, so what the last one published and posted must be
        // cleared first.
        Cloud()->Fresh();
        // This word is no marker line. It asks for an ordinary folder whose manifest is then
        // removed, so the marker is written without it.
        const bool noManifest = QByteArray(c.Marker) == "no-manifest";
        const auto install = Install(noManifest ? QByteArray() : QByteArray(c.Marker), QString::fromLatin1(c.Key));
        if (noManifest) {
            ASSERT_TRUE(QFile::remove(QDir(install->Folder).filePath(QString::fromLatin1(kReleaseManifestName))));
            // Has the name an update would use for its new folder. The run must refuse before it
            // clears that place, and the file is looked for again afterwards.
            WriteTestFile(install->Folder + QStringLiteral(".new"), "not ours to remove");
        }
        const QString publish = QString::fromLatin1(c.Publish);
        // An empty "broken" publishes a sound release; otherwise it names the part the server
        // spoils.
        if (publish == QLatin1String("newer"))
            Publish(install->NewVersion, {{"broken", c.Broken}});
        else if (publish == QLatin1String("older"))
            Publish(install->OlderVersion, {{"offer_always", true}});
        // The program is installed before anything is published, because the versions to publish
        // are worked out from the installed one.
        const TRunResult run = install->Run(QStringList{QStringLiteral("/update")} + c.Arguments);
        ExpectResult(run, c.Code, Versions(c.Line, *install).replace(QStringLiteral("%3"), install->Folder));
        if (noManifest) {
            EXPECT_TRUE(QFileInfo::exists(install->Folder + QStringLiteral(".new")));
        }
        // None of these runs may come as far as the swap, and a backup would show that one did.
        EXPECT_TRUE(install->Backups().isEmpty());
        // The code must be in the log as well as in the exit status, so a run can be understood
        // later from the log alone.
        EXPECT_TRUE(install->LogText().contains(QStringLiteral("  [exit %1 | ").arg(c.Code))) << install->LogText().toStdString();
        if (publish == QLatin1String("older")) {
            EXPECT_TRUE(install->LogText().contains(
                QStringLiteral("the server offered %1, which is not newer; Tavrel never goes back to an older version")
                    .arg(install->OlderVersion)));
        }
        if (QString::fromLatin1(c.Key) == QLatin1String("wrong")) {
            EXPECT_TRUE(UpdateLogRows().isEmpty()) << "nothing is posted once the key was refused";
        }
    }
}

// Follows one good update through everything it leaves: the folder, the backup, the marker, the
// installer entry, the report and the server's log row. A second run then shows that the new
// version is the one now seen as installed.
TEST_F(UpdateRun, ANewerReleaseIsDownloadedCheckedAndSwappedIn)
{
    const auto install = Install();
    Publish(install->NewVersion);
    const TRunResult run = install->Run({QStringLiteral("/update")});
    ExpectResult(run, 0, QStringLiteral("Updated from %1 to %2\n").arg(install->Version, install->NewVersion));
    TReleaseManifest manifest;
    QString error;
    ASSERT_TRUE(ReadFolderManifest(install->Folder, manifest, &error));
    EXPECT_EQ(manifest.Version, install->NewVersion);
    // The manifest alone would pass with old files beside it, so the files themselves are checked
    // against it.
    EXPECT_TRUE(CheckReleaseFolder(install->Folder, manifest, &error)) << error.toStdString();
    EXPECT_EQ(ReadFileVersionMarker(install->Program), install->NewVersion);
    // The backup carries the version it holds, the old one, and the list must have no second
    // entry.
    EXPECT_EQ(install->Backups(), QStringList{QStringLiteral("bin.bak-") + install->Version});
    EXPECT_TRUE(QFileInfo(QDir(install->Folder).filePath(QString::fromLatin1(kUpdateTestMarkerName))).isFile())
        << "the marker is carried over";
    const QByteArray entry = ReadTestFile(install->Entry());
    EXPECT_TRUE(entry.contains("DisplayVersion=" + install->NewVersion.toLatin1())) << entry.toStdString();
    EXPECT_TRUE(entry.contains("DisplayName=Tavrel " + install->NewVersion.toLatin1())) << entry.toStdString();
    const QJsonArray reports = Cloud()->Reports();
    // An ASSERT, because the lines below read the first report and must not do so on an empty
    // list.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).toObject().value("from").toString(), install->Version);
    EXPECT_EQ(reports.at(0).toObject().value("to").toString(), install->NewVersion);
    // Comes from the Number=7 that Make wrote to tavrel.ini, which shows that the report uses the
    // account's settings.
    EXPECT_EQ(reports.at(0).toObject().value("workstation").toString(), QStringLiteral("7"));
    const QJsonArray rows = UpdateLogRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value("msg").toString(),
              QStringLiteral("Updated from %1 to %2").arg(install->Version, install->NewVersion));
    EXPECT_TRUE(rows.at(0).toObject().value("details").toString().contains(QStringLiteral("backup ")));
    // Nothing newer now: the next run is up to date and leaves the one backup.
    const TRunResult again = install->Run({QStringLiteral("/update")});
    EXPECT_EQ(again.Code, 0) << again.Out.toStdString();
    EXPECT_EQ(install->Backups().size(), 1);
}

// When the first download fails, a second one is made and its outcome is the run's outcome. After
// a wrong digest followed by a cut connection the code is 1, for the network, and not 2, for the
// digest.
TEST_F(UpdateRun, DownloadFailuresEndAsTheSecondTryDecides)
{
    struct TCase
    {
        const char *What;
        // Spoils the release as it is published, while Mode and Then say how its file is sent. The
        // two are apart so that a case can join them.
        const char *Broken;
        const char *Mode;
        const char *Then;
        int TrickleMs;
        const char *Marker;
        int Code;
        const char *Line;
        const char *Logged;   // a text the log holds
    };
    const TCase cases[] = {
        {"a cut download is tried again", "", "cut", "whole", 0, "", 0, "Updated from %1 to %2\n",
         "/download/tavrel-%2.tar), second try"},
        {"a wrong digest twice", "digest", "whole", "", 0, "", 2,
         "Update failed: the downloaded file failed its SHA-256 check (expected 000000000000, got ", ", second try"},
        {"a wrong digest, then the network", "digest", "whole", "cut", 0, "", 1, "Update failed: the download stopped early (",
         ", second try"},
        {"a program that names another version", "file_version", "whole", "", 0, "", 2,
         "Update failed: the downloaded file says it is version ", "Download complete ("},
        {"the download's own limit", "", "trickle", "", 50, "download-seconds=2\n", 1,
         "Update failed: the download did not finish within 2 seconds (", "Downloading Tavrel %2"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        Cloud()->Fresh();
        const auto install = Install(c.Marker);
        Publish(install->NewVersion, {{"broken", c.Broken}});
        // Must come after Fresh and before the run, which asks for its file straight away.
        Downloads(QString::fromLatin1(c.Mode), QString::fromLatin1(c.Then), c.TrickleMs);
        const TRunResult run = install->Run({QStringLiteral("/update")});
        ExpectResult(run, c.Code, Versions(c.Line, *install));
        EXPECT_TRUE(install->LogText().contains(Versions(c.Logged, *install)))
            << install->LogText().toStdString();
        // Only a run that ended with 0 has swapped, so one backup is expected there and none after
        // a failure.
        EXPECT_EQ(install->Backups().size(), c.Code == 0 ? 1 : 0);
        // The temporary folder is shared with other runs; the process id in the name narrows the
        // search to this run's own file.
        EXPECT_TRUE(QDir(UpdateTempFolder()).entryList({QStringLiteral("unattended-%1-*").arg(run.Pid)}, QDir::Files).isEmpty())
            << "the download is deleted however the run ends";
    }
}

TEST_F(UpdateRun, TwoUpdatersAtOnceLeaveOneBusy)
{
    const auto install = Install();
    Publish(install->NewVersion);
    // Slows the first download so that it is still under way when the second updater starts.
    Downloads(QStringLiteral("trickle"), QString(), 10);
    QProcess first;
    install->Start(first, {QStringLiteral("/update")});
    // From this line on the first run is known to be at work; a second one started earlier might
    // win the folder itself.
    ASSERT_TRUE(install->WaitForLog(QStringLiteral("Downloading Tavrel ") + install->NewVersion));
    const TRunResult second = install->Run({QStringLiteral("/update")});
    ExpectResult(second, 3, QStringLiteral("Another Tavrel update is already running for this folder; try again later\n"));
    Downloads(QStringLiteral("whole"));
    // Being asked in between must not disturb the first run, which still ends with its update.
    const TRunResult done = TUpdaterInstall::Finish(first);
    ExpectResult(done, 0, QStringLiteral("Updated from "));
}

TEST_F(UpdateRun, ARunningCopyKeepsTheFolderUntilItEnds)
{
    const auto install = Install();
    Publish(install->NewVersion);
    // A copy of the program: the in-program update's apply step, waiting for a process to end.
    // The copy waits for the sleeper, which the test ends once the waiting run is waiting.
    QProcess sleeper;
    // Fifteen minutes is far beyond any wait in this test, so the sleeper ends when the test kills
    // it and not before.
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("900")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString held = install->Dir.filePath(QStringLiteral("held.tar"));
    // One letter is enough: the copy is there to hold the program open, and its file need not be a
    // real release.
    WriteTestFile(held, "x");
    QProcess copy;
    install->Start(copy, {QStringLiteral("--apply-update=") + held, QStringLiteral("--after-pid=%1").arg(sleeper.processId())});
    // Output from the copy shows that it is up and running. Without this wait the updater could
    // look for open copies too early and find none.
    ASSERT_TRUE(copy.waitForReadyRead(60000));

    const TRunResult busy = install->Run({QStringLiteral("/update")});
    ExpectResult(busy, 3, QStringLiteral("Tavrel is in use by 1 session(s): "));
    // The offered version may be followed by another detail or be the last one in the brackets, so
    // both endings are accepted.
    EXPECT_TRUE(install->LogText().contains(QStringLiteral("offered %1 | ").arg(install->NewVersion)) ||
                install->LogText().contains(QStringLiteral("offered %1]").arg(install->NewVersion)));

    // With a wait, the run goes on once the copy has ended.
    QProcess waiting;
    install->Start(waiting, {QStringLiteral("/update"), QStringLiteral("/wait=1")});
    // The sleeper may be killed only after this line. Earlier, the copy could be gone before the
    // run looks, and it would never have to wait.
    ASSERT_TRUE(install->WaitForLog(QStringLiteral("waiting up to 1 minute(s) for it to close")));
    // Frees the folder in two steps: the copy sees that its process has ended and then ends too,
    // which the waiting run notices.
    sleeper.kill();
    const TRunResult waited = TUpdaterInstall::Finish(waiting);
    ExpectResult(waited, 0, QStringLiteral("Updated from "));
    EXPECT_TRUE(install->LogText().contains(QStringLiteral("Tavrel was closed; going on")));
    copy.waitForFinished(10000);
    sleeper.waitForFinished(10000);
}

TEST_F(UpdateRun, ACopyOpenedDuringTheDownloadStopsTheSwap)
{
    const auto install = Install();
    Publish(install->NewVersion);
    // The copy waits for the sleeper, which outlives any download (a build with full debug
    // information makes a large release): it is the one held open until the test ends.
    Downloads(QStringLiteral("trickle"), QString(), 5);
    QProcess updater;
    install->Start(updater, {QStringLiteral("/update")});
    // By now the check at the start has passed with nobody in the program, so the refusal below
    // can only come from the later look, just before the swap.
    ASSERT_TRUE(install->WaitForLog(QStringLiteral("Downloading Tavrel ") + install->NewVersion));
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("900")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString held = install->Dir.filePath(QStringLiteral("held.tar"));
    WriteTestFile(held, "x");
    QProcess copy;
    install->Start(copy, {QStringLiteral("--apply-update=") + held, QStringLiteral("--after-pid=%1").arg(sleeper.processId())});
    ASSERT_TRUE(copy.waitForStarted());
    const TRunResult run = TUpdaterInstall::Finish(updater);
    ExpectResult(run, 3, QStringLiteral("Tavrel is in use by 1 session(s): "));
    EXPECT_TRUE(install->LogText().contains(QStringLiteral("offered %1, opened during the download").arg(install->NewVersion)));
    // The new release was downloaded but the folder must be as it was.
    EXPECT_TRUE(install->Backups().isEmpty());
    // The sleeper goes first because the copy ends only after it.
    sleeper.kill();
    sleeper.waitForFinished();
    copy.waitForFinished(10000);
}

TEST_F(UpdateRun, AKilledRunIsNamedByTheNextOneWhichIsSent)
{
    const auto install = Install();
    Publish(install->NewVersion);
    Downloads(QStringLiteral("trickle"), QString(), 20);
    QProcess killed;
    install->Start(killed, {QStringLiteral("/update")});
    ASSERT_TRUE(install->WaitForLog(QStringLiteral("Downloading Tavrel ") + install->NewVersion));
    // Noted before the kill, since the process object gives 0 once the process has ended.
    const qint64 pid = killed.processId();
    ::kill(pid_t(pid), SIGKILL);
    killed.waitForFinished();

    // With the release withdrawn, the next run has nothing to install and ends as up to date. What
    // it says about the killed run then stands by itself.
    Cloud()->Control("/__test/update/unpublish", {});
    const TRunResult next = install->Run({QStringLiteral("/update")});
    ExpectResult(next, 0, QStringLiteral("Tavrel %1 is up to date").arg(install->Version));
    EXPECT_TRUE(install->LogText().contains(QStringLiteral("the previous run (pid %1, started ").arg(pid)))
        << install->LogText().toStdString();
    const QJsonArray rows = UpdateLogRows();
    ASSERT_FALSE(rows.isEmpty());
    // The lost run could not post anything, so the server learns of it from the details of the
    // next run's row.
    EXPECT_TRUE(rows.last().toObject().value("details").toString().contains(QStringLiteral("the previous run (pid %1").arg(pid)));
}

TEST_F(UpdateRun, TheForwardersUpdateModeReturnsTheUpdatersCodeAndLine)
{
    const auto install = Install();
    Publish(install->NewVersion);
    // The older release's folder: the forwarder with the pointer to the installed program.
    const QString old = install->Dir.filePath(QStringLiteral("old"));
    QDir().mkpath(old);
    const QString forwarder = QDir(old).filePath(QStringLiteral("tavrelfwd"));
    ASSERT_TRUE(QFile::copy(QDir(install->Folder).filePath(QStringLiteral("tavrelfwd")), forwarder));
    // One line with the full path of the installed program, which the forwarder reads to find it.
    WriteTestFile(QDir(old).filePath(QStringLiteral("v2path.txt")), QFile::encodeName(install->Program) + "\n");
    // The forwarder is started from the other folder, and its code 10 and its line must be those
    // the updater gives when called directly.
    const TRunResult run = install->Run({QStringLiteral("-update"), QStringLiteral("/check")}, forwarder);
    ExpectResult(run, 10, QStringLiteral("Update available: Tavrel %1 (installed %2)\n").arg(install->NewVersion, install->Version));
}

namespace {

// The elevation broker of the tests: runs the command, or refuses as pkexec does.
QString WriteBroker(const QString &folder, const char *body)
{
    const QString path = QDir(folder).filePath(QStringLiteral("broker.sh"));
    WriteTestFile(path, QByteArray("#!/bin/sh\n") + body + "\n");
    // The owner's right to execute is needed, as the updater starts the script as a program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST_F(UpdateRun, AnAdministratorWithoutRightsHandsOverThroughTheBroker)
{
    struct TCase
    {
        const char *What;
        // With exec the shell is replaced by the command it was given, so the command's exit code
        // comes back unchanged. The other body starts nothing and ends with 126, the code for a
        // refused request.
        const char *Broker;
        const char *Broken;
        QStringList Arguments;
        int Code;
        // An empty text means that no output at all is expected, which is the quiet case.
        const char *Line;
    };
    const TCase cases[] = {
        {"the copy with rights updates", "exec \"$@\"", "", {}, 0, "Updated from %1 to %2\n"},
        {"the copy's failure comes back", "exec \"$@\"", "signature", {}, 2,
         "Update failed: the release %2 is not signed by a key this Tavrel trusts, nothing was changed\n"},
        {"the request is refused", "exit 126", "", {}, 2,
         "Update failed: the prompt for administrator rights was answered No; nothing was changed\n"},
        {"quiet never asks", "exit 126", "", {"/quiet"}, 2, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        Cloud()->Fresh();
        // The first copy cannot change the folder; the copy with rights can.
        const auto install = Install("nowrite=first\nrights=admin-not-elevated\n");
        Publish(install->NewVersion, {{"broken", c.Broken}});
        QProcess process;
        QProcessEnvironment env = install->Environment();
        // Set by hand here and not through Start, which would replace the environment with one
        // that lacks the broker.
        env.insert(QStringLiteral("TAVREL_ELEVATION_BROKER"), WriteBroker(install->Dir.path(), c.Broker));
        process.setProcessEnvironment(env);
        process.start(install->Program, QStringList{QStringLiteral("/update")} + c.Arguments);
        const TRunResult run = TUpdaterInstall::Finish(process);
        const QString line = Versions(c.Line, *install);
        if (line.isEmpty()) {
            EXPECT_EQ(run.Code, c.Code);
            EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
            // In the quiet case no request may be made, so the log must not speak of a handover
            // even though the broker would have refused it.
            EXPECT_FALSE(install->LogText().contains(QStringLiteral("handed over")));
            continue;
        }
        ExpectResult(run, c.Code, line);
        if (QString::fromLatin1(c.Broker).startsWith(QLatin1String("exec"))) {
            // Both copies write to the same log: this row is from the one that asked and the next
            // from the one that did the work.
            EXPECT_TRUE(install->LogText().contains(QStringLiteral("handed over to a copy with administrator rights (pid ")));
            EXPECT_TRUE(install->LogText().contains(QStringLiteral("done by a copy with administrator rights")));
        }
    }
}

namespace {

// The folder holds one whole release: its manifest's files as the manifest names them.
QString WholeReleaseIn(const QString &folder)
{
    TReleaseManifest manifest;
    QString error;
    // The files are checked only if the manifest could be read. On a failure the text returned
    // cannot equal a version, so the comparison in the test fails and prints the reason.
    if (!ReadFolderManifest(folder, manifest, &error) || !CheckReleaseFolder(folder, manifest, &error))
        return QStringLiteral("not whole: ") + error;
    return manifest.Version;
}

// The folder's marker without its swap pause, which holds a swap until a stop signal: the next run
// goes through.
void DropSwapPause(const QString &folder)
{
    const QString marker = QDir(folder).filePath(QString::fromLatin1(kUpdateTestMarkerName));
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray kept;
    // The text ends in a line end, so the split gives an empty last part; it is dropped, and each
    // line that is kept gets its line end back.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith("swap-pause="))
            kept += line + '\n';
    file.close();
    WriteTestFile(marker, kept);
    // The same 0644 as in Make: a marker with looser rights would be ignored, and the next run
    // would miss its key.
    QFile::setPermissions(marker, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

TEST_F(UpdateRun, AKilledSwapLeavesOneWholeReleaseAndTheNextRunFinishes)
{
    // Goes through all the steps of the swap, each with a new installation, so that a kill is
    // tried after every one.
    for (const char *step : kSwapSteps) {
        SCOPED_TRACE(step);
        Cloud()->Fresh();
        const auto install = Install(QByteArray("swap-pause=") + step + "\n");
        Publish(install->NewVersion);
        QProcess updater;
        install->Start(updater, {QStringLiteral("/update")});
        // The pause holds the updater exactly after the step, and its log line says it has got
        // there; a kill before that would test an earlier state.
        ASSERT_TRUE(install->WaitForLog(QStringLiteral("pauses the swap after \"%1\"").arg(QString::fromLatin1(step))));
        ::kill(pid_t(updater.processId()), SIGKILL);
        updater.waitForFinished();
        const QString version = WholeReleaseIn(install->Folder);
        // Either version will do, depending on the step, but the files must all belong to one
        // release; a mixture comes back as "not whole".
        EXPECT_TRUE(version == install->Version || version == install->NewVersion) << version.toStdString();
        DropSwapPause(install->Folder);

        const TRunResult next = install->Run({QStringLiteral("/update")});
        EXPECT_EQ(next.Code, 0) << next.Out.toStdString();
        EXPECT_EQ(WholeReleaseIn(install->Folder), install->NewVersion);
        // Whether the killed run had already exchanged the folders or not, the end must be the
        // same: the new release in place, one backup of the old one and no new folder left over.
        EXPECT_EQ(install->Backups(), QStringList{QStringLiteral("bin.bak-") + install->Version});
        EXPECT_FALSE(QFileInfo::exists(SwapNewPath(install->Folder)));
    }
}

TEST_F(UpdateRun, AnInterruptDuringTheSwapWaitsForIt)
{
    const auto install = Install("swap-pause=exchanged\n");
    Publish(install->NewVersion);
    QProcess updater;
    install->Start(updater, {QStringLiteral("/update")});
    // At this point the folders have been exchanged but the swap is not over, so stopping here
    // would leave its last steps undone.
    ASSERT_TRUE(install->WaitForLog(QStringLiteral("pauses the swap after \"exchanged\"")));
    ::kill(pid_t(updater.processId()), SIGINT);
    const TRunResult run = TUpdaterInstall::Finish(updater);
    // SIGINT is 2, so the code is 130. Finish gives -1 for a process that dies of the signal, so
    // this also shows that the updater caught it and ended by itself.
    EXPECT_EQ(run.Code, 128 + SIGINT);
    EXPECT_EQ(WholeReleaseIn(install->Folder), install->NewVersion) << "the swap was finished first";
    EXPECT_FALSE(QFileInfo::exists(SwapNewPath(install->Folder)));
    EXPECT_EQ(install->Backups(), QStringList{QStringLiteral("bin.bak-") + install->Version});
}
