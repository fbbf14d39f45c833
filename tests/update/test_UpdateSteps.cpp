// The apply and restart steps of an accepted update, run as the real program from an installed
// folder: the apply step checks the release again from what it holds and swaps the folder it runs
// from; the restart step starts it through the elevation broker (a fake here), passes on
// "started", marks a blocked swap and becomes the program again.
#include "InstallProgram.h"
#include "ReleaseKeys.h"
#include "UpdateTestFiles.h"

#include "release/uReleaseArchive.h"
#include "release/uReleaseSigning.h"
#include "release/uReleaseSwap.h"

#include "platform/uAppVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Builds a throwaway installation with a signed archive of the next version, runs the installed
// program as a child process and judges it from outside: by exit code, output lines, version
// marker and the folders left beside it. Make must succeed before the other members are used; the
// argument helpers then turn its values into switches. RunStep serves runs that only need their
// final result, while tests that act in the middle of a run drive a QProcess themselves.
// Everything lies below one temporary folder, so installations share no files.
struct TInstalled
{
    QTemporaryDir Dir;
    QString Folder;     // the installed program folder
    QString Program;
    QString OldVersion;
    QString NewVersion;
    QString Archive;
    QString Sha256;
    QString Signature;

    // Each stage uses the one before: the installed program gives the old version, from which the
    // new one is derived, and the archive must exist before it can be hashed and signed. Returns
    // false as soon as a checked stage fails, so callers assert on it and print the error.
    bool Make(QString *error)
    {
        Folder = Dir.filePath("inst/bin");
        Program = QDir(Folder).filePath("tavrel");
        if (!InstallProgramFolder(Folder, error))
            return false;
        OldVersion = ReadFileVersionMarker(Program);
        const QStringList parts = OldVersion.split('.');
        NewVersion = QStringList{parts.value(0), parts.value(1), parts.value(2), QString::number(parts.value(3).toInt() + 1)}
                         .join('.');
        const QString key = MakeReleaseKey(Dir.path());
        const QString pub = ReleasePublicKeyOfPem(key, error);
        if (pub.isEmpty())
            return false;
        // The folder trusts the test key through its marker (the folder and marker are this account's).
        WriteTestFile(QDir(Folder).filePath(kUpdateTestMarkerName), "pubkey=" + pub.toLatin1() + "\n");
        // Set explicitly so that the umask of the test run does not decide them: only the owner
        // may write the marker, and the same holds for the folder below.
        QFile::setPermissions(QDir(Folder).filePath(kUpdateTestMarkerName),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QDir().mkpath(Dir.filePath("cache/Tavrel/update"));
        // This lies inside the cache that Environment hands to the program, and the file name
        // carries the new version.
        Archive = Dir.filePath("cache/Tavrel/update/tavrel-" + NewVersion + ".tar");
        // The new release is packed from the installed folder itself, under the raised version
        // number.
        if (!PackRelease(Folder, NewVersion, Archive, error))
            return false;
        Sha256 = FileSha256(Archive);
        // The signed text binds version, file name and hash together, so a signature does not fit
        // once one of them differs.
        Signature = OpensslSign(key, ReleaseSignedText(NewVersion, QFileInfo(Archive).fileName(), Sha256));
        return !Signature.isEmpty();
    }

    // Points cache, configuration and data into the temporary folder, so a run leaves the user's
    // own files alone. The offscreen platform lets the program start without a display.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", Dir.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        env.insert("XDG_DATA_HOME", Dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QStringList Backups() const
    {
        // The System filter also lists broken links and special files, so odd leftovers count as
        // backups too.
        return QDir(Dir.filePath("inst")).entryList({"bin.bak-*"}, QDir::AllEntries | QDir::System);
    }
};

struct TRun
{
    // Stays -1 for a run that did not exit normally, which no test expects as a result.
    int Code = -1;
    QByteArray Out;
    QByteArray Err;
};

TRun RunStep(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    TRun run;
    // A run that hangs is killed after 60 s. The second wait lets the process end, so that its
    // status and remaining output can be read; the kill then shows as -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

// Hash and signature are parameters so that a test can pass wrong ones. The position of the
// process id matters: the waiting test replaces element 1. An id of 0 means there is no process to
// wait for.
QStringList ApplyArguments(const TInstalled &in, const QString &sha, const QString &signature)
{
    return {"--apply-update=" + in.Archive, "--after-pid=0", "--version=" + in.NewVersion, "--sha256=" + sha,
            "--signature=" + signature};
}

} // namespace

TEST(UpdateSteps, TheApplyStepSwapsItsOwnFolderOnlyForTheReleaseThatWasChecked)
{
    struct TCase
    {
        const char *What;
        int Spoil;   // 0 none, 1 the file changed after the check, 2 a signature of another release, 3 no manifest
        int Code;
        const char *Out;
    };
    // "started" comes out in every case, also when the release is then rejected, so the outcome
    // shows only in the second line and the exit code.
    const TCase cases[] = {
        {"the release as checked", 0, 0, "started\ndone\n"},
        {"the file changed after the check", 1, 2, "started\nblocked\n"},
        {"a signature that is not the release's", 2, 2, "started\nblocked\n"},
        {"a folder without a release manifest", 3, 2, "started\nblocked\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        // Every case gets a fresh installation, because both the spoiling and a successful swap
        // change the folder.
        TInstalled in;
        QString error;
        ASSERT_TRUE(in.Make(&error)) << error.toStdString();
        QString signature = in.Signature;
        if (c.Spoil == 1) {
            QFile file(in.Archive);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Overwriting the last byte keeps the file size, so the size cannot give the change
            // away. The switches still carry the hash taken before it. Leaving this block closes
            // the file, which writes the byte out before the step runs.
            file.seek(file.size() - 1);
            file.write("x");
        } else if (c.Spoil == 2) {
            // Replaces the character at index 10 by a different one and keeps the length, so the
            // signature is still complete but no longer matches.
            signature = in.Signature.left(10) + (in.Signature.at(10) == 'A' ? "B" : "A") + in.Signature.mid(11);
        } else if (c.Spoil == 3) {
            QFile::remove(QDir(in.Folder).filePath(kReleaseManifestName));
        }

        const TRun run = RunStep(in.Program, ApplyArguments(in, in.Sha256, signature), in.Environment());
        EXPECT_EQ(run.Code, c.Code) << run.Err.toStdString();
        EXPECT_EQ(run.Out, QByteArray(c.Out)) << run.Err.toStdString();
        const QString expected = c.Code == 0 ? in.NewVersion : in.OldVersion;
        EXPECT_EQ(ReadFileVersionMarker(in.Program), expected);
        // A swap leaves exactly one backup, named after the version it replaced. A blocked one
        // leaves none.
        EXPECT_EQ(in.Backups(), c.Code == 0 ? QStringList{"bin.bak-" + in.OldVersion} : QStringList{});
        // Neither working folder of the swap may remain, whatever the outcome.
        EXPECT_FALSE(QFileInfo::exists(SwapDownloadPath(in.Folder)));
        EXPECT_FALSE(QFileInfo::exists(SwapNewPath(in.Folder)));
        if (c.Code == 0) {
            EXPECT_TRUE(QFileInfo::exists(QDir(in.Folder).filePath(kUpdateTestMarkerName))) << "carried over";
            TReleaseManifest manifest;
            ASSERT_TRUE(ReadFolderManifest(in.Folder, manifest, &error));
            EXPECT_TRUE(CheckReleaseFolder(in.Folder, manifest, &error)) << error.toStdString();
        }
    }
}

TEST(UpdateSteps, TheApplyStepWaitsForTheProgramToEnd)
{
    TInstalled in;
    QString error;
    ASSERT_TRUE(in.Make(&error)) << error.toStdString();
    QProcess program;   // stands for the closing program
    program.start("sleep", {"2"});
    ASSERT_TRUE(program.waitForStarted());
    QProcess apply;
    apply.setProcessEnvironment(in.Environment());
    QStringList arguments = ApplyArguments(in, in.Sha256, in.Signature);
    // Replaces the 0 from ApplyArguments with a live process id, so the step has something to wait
    // for.
    arguments[1] = QStringLiteral("--after-pid=%1").arg(program.processId());
    apply.start(in.Program, arguments);
    // The first line must arrive while the other process still runs, so "started" does not depend
    // on its end.
    ASSERT_TRUE(apply.waitForReadyRead(30000));
    EXPECT_EQ(apply.readLine(), "started\n");
    // Still the old release while the program runs.
    EXPECT_FALSE(apply.waitForFinished(1000));
    EXPECT_EQ(ReadFileVersionMarker(in.Program), in.OldVersion);
    // Waiting here also reaps the child. Until then an ended process keeps its id and could still
    // look alive to the apply step.
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(apply.waitForFinished(30000));
    EXPECT_EQ(apply.readAll(), "done\n");
    EXPECT_EQ(ReadFileVersionMarker(in.Program), in.NewVersion);
}

namespace {

// A fake broker: runs the command, or refuses as pkexec does when the prompt is dismissed.
QString WriteBroker(const QTemporaryDir &dir, bool runs)
{
    const QString path = dir.filePath(runs ? "broker-runs" : "broker-refuses");
    // With exec the command takes the shell's place, so its output and exit code pass through
    // unchanged, and the quoted "$@" keeps arguments with spaces whole.
    WriteTestFile(path, runs ? "#!/bin/sh\nexec \"$@\"\n" : "#!/bin/sh\nexit 126\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Only the hash can be varied; the signature is the right one. The 0 again means no process to
// wait for.
QStringList RestartArguments(const TInstalled &in, const QString &sha)
{
    return {"--restart-after-update=0", "--update-file=" + in.Archive, "--update-version=" + in.NewVersion,
            "--update-sha256=" + sha, "--update-signature=" + in.Signature, "--update-rights"};
}

// Waits until the process has become the program itself (its command line without switches).
bool BecameTheProgram(qint64 pid, const QString &program)
{
    // 600 rounds of 50 ms give the process about 30 seconds.
    for (int i = 0; i < 600; ++i) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The kernel ends each argument with a null byte, so the path followed by a single null
        // means a command line without switches.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == QFile::encodeName(program) + '\0')
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

TEST(UpdateSteps, TheRestartStepAnswersTheBrokersRefusal)
{
    TInstalled in;
    QString error;
    ASSERT_TRUE(in.Make(&error)) << error.toStdString();
    QProcessEnvironment env = in.Environment();
    env.insert("TAVREL_ELEVATION_BROKER", WriteBroker(in.Dir, false));
    const TRun run = RunStep(in.Program, RestartArguments(in, in.Sha256), env);
    // The 126 is the fake broker's own exit code passed on, while the step itself exits with 2.
    EXPECT_EQ(run.Out, "refused 126 1\n");
    EXPECT_EQ(run.Code, 2);
    EXPECT_EQ(ReadFileVersionMarker(in.Program), in.OldVersion);
}

TEST(UpdateSteps, TheRestartStepPassesStartedOnMarksABlockedSwapAndBecomesTheProgram)
{
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "swapped" : "blocked");
        TInstalled in;
        QString error;
        ASSERT_TRUE(in.Make(&error)) << error.toStdString();
        QProcessEnvironment env = in.Environment();
        env.insert("TAVREL_ELEVATION_BROKER", WriteBroker(in.Dir, true));
        QProcess restart;
        restart.setProcessEnvironment(env);
        // The wrong hash has the proper length of 64 characters, so it fails by its value and not
        // by its form.
        restart.start(in.Program, RestartArguments(in, good ? in.Sha256 : QString(64, 'a')));
        ASSERT_TRUE(restart.waitForReadyRead(30000));
        EXPECT_EQ(restart.readLine(), "started\n");
        // The process id is still that of the restart step, so the program has to take over the
        // same process and not start as a child.
        EXPECT_TRUE(BecameTheProgram(restart.processId(), in.Program));
        // The program would stay open, so it is ended here, before the temporary folder is
        // removed.
        restart.kill();
        restart.waitForFinished();
        EXPECT_EQ(ReadFileVersionMarker(in.Program), good ? in.NewVersion : in.OldVersion);
        // The note in the cache exists only after a blocked swap.
        EXPECT_EQ(QFileInfo::exists(in.Dir.filePath("cache/Tavrel/update/swap-blocked.txt")), !good);
    }
}

TEST(UpdateSteps, AnInterruptDuringTheSwapWaitsForIt)
{
    TInstalled in;
    QString error;
    ASSERT_TRUE(in.Make(&error)) << error.toStdString();
    // The marker holds the swap right after the folders were traded, until the interrupt.
    QFile marker(QDir(in.Folder).filePath(kUpdateTestMarkerName));
    // Appending keeps the public key line, without which the folder would not trust the test
    // release. That line ends with a newline, so the pause gets a line of its own.
    ASSERT_TRUE(marker.open(QIODevice::Append));
    marker.write("swap-pause=exchanged\n");
    marker.close();

    QProcess apply;
    apply.setProcessEnvironment(in.Environment());
    apply.start(in.Program, ApplyArguments(in, in.Sha256, in.Signature));
    ASSERT_TRUE(apply.waitForReadyRead(30000));
    EXPECT_EQ(apply.readLine(), "started\n");
    // Interrupted in the pause, once the folder holds the new release: the pause holds until the signal.
    QByteArray notes;
    // waitForReadyRead watches only the current read channel, so it is switched to the error
    // output for the pause message and back afterwards for the last line.
    apply.setReadChannel(QProcess::StandardError);
    // The message may arrive in pieces, so they are gathered until it is complete. The loop also
    // ends when nothing more comes within 120 s or the process ends.
    while (!notes.contains("pauses the swap after \"exchanged\"") && apply.waitForReadyRead(120000))
        notes += apply.readAll();
    apply.setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(notes.contains("pauses the swap after \"exchanged\"")) << notes.toStdString();
    // At this point the folders are traded but the old one is not yet a backup: both exist, and
    // the program folder already holds the new version.
    ASSERT_TRUE(QFileInfo::exists(SwapNewPath(in.Folder)));
    ASSERT_EQ(ReadFileVersionMarker(in.Program), in.NewVersion);
    ::kill(pid_t(apply.processId()), SIGINT);
    ASSERT_TRUE(apply.waitForFinished(30000));
    EXPECT_EQ(apply.exitStatus(), QProcess::NormalExit);
    // SIGINT is 2, so the code is 130, as shells report it. The normal exit shows that the program
    // handled the signal and was not killed by it.
    EXPECT_EQ(apply.exitCode(), 128 + SIGINT);
    EXPECT_EQ(apply.readAll(), "") << "stopped before it could say done";

    // The swap ended before the process did: the new release whole, the old one as the backup.
    TReleaseManifest manifest;
    ASSERT_TRUE(ReadFolderManifest(in.Folder, manifest, &error));
    EXPECT_EQ(manifest.Version, in.NewVersion);
    EXPECT_TRUE(CheckReleaseFolder(in.Folder, manifest, &error)) << error.toStdString();
    EXPECT_EQ(in.Backups(), QStringList{"bin.bak-" + in.OldVersion});
    EXPECT_FALSE(QFileInfo::exists(SwapNewPath(in.Folder)));
}

TEST(UpdateSteps, ACopyThatStaysOpenBlocksTheSwap)
{
    TInstalled in;
    QString error;
    ASSERT_TRUE(in.Make(&error)) << error.toStdString();
    QProcess copy;   // the program open in another session
    copy.setProcessEnvironment(in.Environment());
    copy.start(in.Program, {});
    ASSERT_TRUE(copy.waitForStarted());

    const TRun run = RunStep(in.Program, ApplyArguments(in, in.Sha256, in.Signature), in.Environment());
    // Noted before the kill, because the result means something only if the copy was still open
    // during the step.
    const bool copyRan = copy.state() == QProcess::Running;
    copy.kill();
    copy.waitForFinished();
    ASSERT_TRUE(copyRan) << "the copy ended by itself; it could not hold the swap";
    // A program still in use gives 3, apart from the 2 of a release that fails its check, though
    // both print "blocked".
    EXPECT_EQ(run.Code, 3) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "started\nblocked\n");
    EXPECT_EQ(ReadFileVersionMarker(in.Program), in.OldVersion);
    EXPECT_EQ(in.Backups(), QStringList{});
}
