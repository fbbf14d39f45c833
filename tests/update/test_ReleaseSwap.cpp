// The folder swap: a release put in place of an installed folder with its backup, what the old
// folder holds carried over, refusals that leave the folder as it was, leftovers of an interrupted
// swap, backups pruned without following links, and a swap killed after every step.
#include "ReleaseFolders.h"

#include "release/uReleaseSwap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

constexpr char kOld[] = "1.0.0.1";
constexpr char kNew[] = "1.0.0.2";

// An installation at kOld in "app" with a packed release at kNew beside it, all under one root
// that the test's temporary folder removes.
struct TSwapFixture
{
    QString Root;
    QString Folder;
    QString Archive;

    bool Make(const QString &root, QString *error)
    {
        Root = root;
        Folder = QDir(root).filePath("app");
        Archive = QDir(root).filePath("tavrel-1.0.0.2.tar");
        if (!MakeFakeInstall(Folder, kOld, error))
            return false;
        // This file, the nested one and the link are the installation's own additions. The tests
        // look for them after a swap to see that they were carried over.
        WriteBytes(QDir(Folder).filePath("path.txt"), "/srv/tavrel/data/\n", QFile::ReadOwner | QFile::WriteOwner);
        WriteBytes(QDir(Folder).filePath("kept/notes.txt"), "the firm's notes\n", QFile::ReadOwner | QFile::WriteOwner);
        QFile::link("/etc/hostname", QDir(Folder).filePath("hostname-link"));
        return PackRelease(Folder, kNew, Archive, error);
    }

    QStringList Beside() const
    {
        // System makes the listing include links whose target is missing. The names come sorted,
        // so they can be compared with a written list.
        QStringList names = QDir(Root).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll("tavrel-1.0.0.2.tar");
        return names;
    }
};

} // namespace

TEST(ReleaseSwap, PutsTheReleaseInPlaceCarriesTheInstallationsFilesAndKeepsTheOldAsBackup)
{
    QTemporaryDir dir;
    TSwapFixture f;
    QString error;
    ASSERT_TRUE(f.Make(dir.path(), &error)) << error.toStdString();

    const TSwapOutcome out = SwapExecutable(f.Folder, f.Archive, kNew);
    ASSERT_TRUE(out.Ok) << out.Error.toStdString();
    EXPECT_EQ(out.BackupPath, BackupPath(f.Folder, kOld));
    EXPECT_EQ(WholeReleaseThatStarts(f.Folder), kNew);
    EXPECT_EQ(WholeReleaseThatStarts(out.BackupPath), kOld);
    // Nothing else may remain beside the folder, such as the unpacked release or a partial
    // download.
    EXPECT_EQ(QStringList({"app", "app.bak-1.0.0.1"}), f.Beside());

    // Carried over: a file, a folder, and a link kept as a link.
    EXPECT_EQ(ReadTestBytes(QDir(f.Folder).filePath("path.txt")), "/srv/tavrel/data/\n");
    EXPECT_EQ(ReadTestBytes(QDir(f.Folder).filePath("kept/notes.txt")), "the firm's notes\n");
    // Had the link been followed, a copy of the target's content would stand here and
    // symLinkTarget would be empty.
    EXPECT_EQ(QFileInfo(QDir(f.Folder).filePath("hostname-link")).symLinkTarget(), "/etc/hostname");
}

TEST(ReleaseSwap, RefusesWithoutTouchingTheFolder)
{
    struct TCase
    {
        const char *What;
        // Applied after Make, so each case starts from a sound installation and archive and
        // differs in one thing.
        std::function<void(TSwapFixture &)> Spoil;
        const char *Version;
        const char *ErrorPart;
    };
    const TCase cases[] = {
        {"a folder without a manifest (a build tree)",
         [](TSwapFixture &f) { QFile::remove(QDir(f.Folder).filePath(kReleaseManifestName)); }, kNew,
         "holds no release manifest"},
        {"a release at another version than was checked", [](TSwapFixture &) {}, "1.0.0.3", "not 1.0.0.3"},
        {"an archive cut short",
         [](TSwapFixture &f) { QFile(f.Archive).resize(QFileInfo(f.Archive).size() / 2); }, kNew,
         "could not be unpacked"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        TSwapFixture f;
        QString error;
        ASSERT_TRUE(f.Make(dir.path(), &error)) << error.toStdString();
        c.Spoil(f);
        // Read after Spoil, so the comparison covers only what the swap itself does.
        const QByteArray before = ReadTestBytes(QDir(f.Folder).filePath("tavrel"));

        const TSwapOutcome out = SwapExecutable(f.Folder, f.Archive, c.Version);
        EXPECT_FALSE(out.Ok);
        EXPECT_TRUE(out.Error.contains(c.ErrorPart)) << out.Error.toStdString();
        EXPECT_EQ(ReadTestBytes(QDir(f.Folder).filePath("tavrel")), before);
        // A refusal may come after unpacking has begun, as with the shortened archive, so the
        // half-made folder must be gone as well.
        EXPECT_EQ(QStringList({"app"}), f.Beside());
    }
}

TEST(ReleaseSwap, AFailedCheckAfterTheExchangeTradesTheFoldersBack)
{
    QTemporaryDir dir;
    TSwapFixture f;
    QString error;
    ASSERT_TRUE(f.Make(dir.path(), &error)) << error.toStdString();
    // Something rewrites the program between the exchange and the check that follows it.
    SetSwapStepHook([&f](const QString &step) {
        // At this step the folder already holds the new release. The added bytes make its program
        // differ from the one that was packed, so the check that follows fails.
        if (step == "backed-up")
            WriteBytes(QDir(f.Folder).filePath("tavrel"), FakeProgramBytes(kNew) + "tampered", ProgramPermissions());
    });
    const TSwapOutcome out = SwapExecutable(f.Folder, f.Archive, kNew);
    // The hook stays set for the process and refers to f, so it must be cleared before f goes out
    // of scope or a later swap would call into a dead object.
    SetSwapStepHook({});

    EXPECT_FALSE(out.Ok);
    EXPECT_TRUE(out.Error.endsWith("the previous one was restored")) << out.Error.toStdString();
    EXPECT_EQ(WholeReleaseThatStarts(f.Folder), kOld);
    EXPECT_EQ(ReadTestBytes(QDir(f.Folder).filePath("path.txt")), "/srv/tavrel/data/\n");
    // The rejected release is not kept, and the old one is back under its own name, no longer as a
    // backup.
    EXPECT_EQ(QStringList({"app"}), f.Beside());
}

TEST(ReleaseSwap, LeftoversOfAnInterruptedSwapAreAdoptedOrCleared)
{
    QTemporaryDir dir;
    TSwapFixture f;
    QString error;
    ASSERT_TRUE(f.Make(dir.path(), &error)) << error.toStdString();
    // The folder already holds the new release; ".new" the whole old one (killed after the exchange).
    const QString fresh = SwapNewPath(f.Folder);
    // Sets up by hand the state after the exchange: the old release moves to the ".new" path and
    // the archive is unpacked where it stood.
    ASSERT_TRUE(QDir().rename(f.Folder, fresh));
    QString unpackError;
    TReleaseManifest manifest;
    ASSERT_TRUE(UnpackRelease(f.Archive, f.Folder, manifest, &unpackError)) << unpackError.toStdString();
    // The swap refuses a folder without a manifest, so the unpacked folder needs one to pass for a
    // whole release.
    WriteBytes(QDir(f.Folder).filePath(kReleaseManifestName), ManifestText(manifest), QFile::ReadOwner | QFile::WriteOwner);
    // A half-written failed folder and a partial download have nothing worth keeping; both must be
    // cleared.
    WriteBytes(SwapFailedPath(f.Folder) + "/tavrel", "half", QFile::ReadOwner | QFile::WriteOwner);
    WriteBytes(SwapDownloadPath(f.Folder), "part of a download", QFile::ReadOwner | QFile::WriteOwner);

    const QStringList notes = ClearSwapLeftovers(f.Folder);
    EXPECT_EQ(QStringList({"app", "app.bak-1.0.0.1"}), f.Beside()) << notes.join('\n').toStdString();
    EXPECT_EQ(WholeReleaseThatStarts(BackupPath(f.Folder, kOld)), kOld);

    // A ".new" of the release being put in place (killed before the exchange) is not a backup.
    ASSERT_TRUE(RemoveTree(BackupPath(f.Folder, kOld)));
    ASSERT_TRUE(UnpackRelease(f.Archive, fresh, manifest, &unpackError)) << unpackError.toStdString();
    WriteBytes(QDir(fresh).filePath(kReleaseManifestName), ManifestText(manifest), QFile::ReadOwner | QFile::WriteOwner);
    ClearSwapLeftovers(f.Folder);
    EXPECT_EQ(QStringList({"app"}), f.Beside());
}

TEST(ReleaseSwap, PruneBackupsKeepsOneAndNeverFollowsALink)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath("app");
    const QString outside = QDir(dir.path()).filePath("outside/precious.txt");
    WriteBytes(outside, "keep me", QFile::ReadOwner | QFile::WriteOwner);
    // A name counts as a backup when a four-part version follows "app.bak-", alone or with a
    // 14-digit suffix. "old", the three-part 1.0.0, the suffix 2026 and the other base name "appx"
    // do not fit, so those folders must stay.
    for (const char *name : {"app.bak-1.0.0.1", "app.bak-1.0.0.1-20261218040000", "app.bak-1.0.0.2", "app.bak-old",
                             "app.bak-1.0.0", "app.bak-1.0.0.1-2026", "appx.bak-1.0.0.1"})
        WriteBytes(QDir(dir.path()).filePath(QString::fromLatin1(name) + "/tavrel"), "x", QFile::ReadOwner | QFile::WriteOwner);
    // A backup that is a plain file is pruned like a folder.
    WriteBytes(QDir(dir.path()).filePath("app.bak-0.9.0.1"), "a file backup", QFile::ReadOwner | QFile::WriteOwner);
    // Named like a backup, the link itself is removed, but the folder it points to must keep its
    // content.
    QFile::link(QDir(dir.path()).filePath("outside"), QDir(dir.path()).filePath("app.bak-1.0.0.9"));

    PruneBackups(folder, QDir(dir.path()).filePath("app.bak-1.0.0.2"));

    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(QStringList({"app.bak-1.0.0", "app.bak-1.0.0.1-2026", "app.bak-1.0.0.2", "app.bak-old", "appx.bak-1.0.0.1",
                           "outside"}),
              left);
    EXPECT_EQ(ReadTestBytes(outside), "keep me");
}

// --- a swap killed after each of its steps ----------------------------------------------------------

namespace {
constexpr char kChildRoot[] = "TAVREL_SWAP_CHILD_ROOT";
constexpr char kChildStep[] = "TAVREL_SWAP_CHILD_STEP";
} // namespace

TEST(ReleaseSwapCrashChild, SwapsUntilKilled)
{
    const QString root = qEnvironmentVariable(kChildRoot);
    // In a normal run of the suite the variable is unset, and the test must not swap anything.
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child of ReleaseSwapCrash";
    const QString killAt = qEnvironmentVariable(kChildStep);
    SetSwapStepHook([killAt](const QString &step) {
        if (step == killAt)
            std::raise(SIGKILL);   // no clean-up of any kind, as a killed process
    });
    const TSwapOutcome out = SwapExecutable(QDir(root).filePath("app"), QDir(root).filePath("tavrel-1.0.0.2.tar"), kNew);
    // Reached only if the swap never reported the step. The process then exits normally, which the
    // parent's CrashExit check catches.
    ADD_FAILURE() << "not killed; the swap answered " << out.Ok << " " << out.Error.toStdString();
}

TEST(ReleaseSwapCrash, AKilledSwapLeavesOneWholeReleaseAndTheNextOneFinishes)
{
    // Each step gets a fresh installation, so one kill does not build on the remains of another.
    for (const char *step : kSwapSteps) {
        SCOPED_TRACE(step);
        QTemporaryDir dir;
        TSwapFixture f;
        QString error;
        ASSERT_TRUE(f.Make(dir.path(), &error)) << error.toStdString();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildRoot, dir.path());
        env.insert(kChildStep, QString::fromLatin1(step));
        child.setProcessEnvironment(env);
        // The child's errors go straight to this run's error output, while its standard output is
        // kept for the message below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ReleaseSwapCrashChild.SwapsUntilKilled"});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

        // Killed before the exchange the folder holds the old release, after it the new one. A
        // folder that is neither reads as no whole release and fails.
        const QString standing = WholeReleaseThatStarts(f.Folder);
        EXPECT_TRUE(standing == kOld || standing == kNew) << standing.toStdString();

        // The same archive must go in from either state, even where "app" already holds the new
        // release, with no clean-up by hand in between.
        const TSwapOutcome next = SwapExecutable(f.Folder, f.Archive, kNew);
        ASSERT_TRUE(next.Ok) << next.Error.toStdString();
        PruneBackups(f.Folder, next.BackupPath);
        EXPECT_EQ(WholeReleaseThatStarts(f.Folder), kNew);
        // The end state is the same for every step: one backup, and it holds the old release
        // rather than a second copy of the new one.
        EXPECT_EQ(QStringList({"app", "app.bak-1.0.0.1"}), f.Beside());
        EXPECT_EQ(WholeReleaseThatStarts(BackupPath(f.Folder, kOld)), kOld);
        EXPECT_EQ(ReadTestBytes(QDir(f.Folder).filePath("path.txt")), "/srv/tavrel/data/\n");
    }
}
