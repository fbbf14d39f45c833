// The desktop-user start guard: which copies go on, which re-open the program as the desktop user,
// the card, the test modes of TAVREL_QA_RUNAS and the setup notes; and, as root, one real re-open
// as the account nobody.
#include "uRunAsDesktop.h"
#include "uRunIdentity.h"
#include "uUpdateSwitch.h"

#include "Artifacts.h"
#include "platform/uFolders.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the start guard with a made-up identity and checks what it decides: go on, start the
// program again under another uid, or show a card and end. The fixture's hooks take the place of
// the launch, the end of the process and the click on the card, and record each in a list that the
// tests read after EnsureDesktopUser or ReopenAsDesktopUser. Identity, arguments, hooks and folder
// overrides belong to the whole process, so SetUp installs them, TearDown takes them back, and a
// test sets its identity before it calls the guard. The last two tests work with a real account
// and skip themselves without root.
TRunIdentity Identity(qint64 euid, qint64 loginUid, qint64 displayOwner = kNoUid)
{
    TRunIdentity identity;
    identity.EffectiveUid = euid;
    identity.LoginUid = loginUid;
    // Derived from the owner, so the two fields cannot disagree: Identity(0, 1000) is root with
    // login uid 1000 and no display, Identity(0, kNoUid, 1002) has a display owned by 1002.
    identity.HasDisplay = displayOwner != kNoUid;
    identity.DisplayOwnerUid = displayOwner;
    return identity;
}

// One start the guard asked for, kept in the order of the calls; the Launch hook fills it whether
// or not the start is made to fail.
struct TLaunch
{
    qint64 Uid = 0;
    QString Program;
    QStringList Arguments;
};

// Every test gets a fresh object, so the records start empty; the hooks write into them through
// the captured this.
class StartGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Notes go below the first folder and the probe text into the second, so Notes() and
        // Probe() find just what the running test wrote.
        OverrideFolderForTests(TFolder::CommonAppData, Common.path());
        OverrideFolderForTests(TFolder::Cache, Cache.path());
        SetProgramArguments({});
        // A value inherited from the shell would put the guard into one of its test modes and
        // change the outcome of the ordinary cases.
        qunsetenv("TAVREL_QA_RUNAS");
        TStartGuardTestHooks hooks;
        // Records the request before it answers, so a refused start also leaves an entry.
        // LaunchError 0 means started; another value is handed back as the error with the answer
        // false.
        hooks.Launch = [this](qint64 uid, const QString &program, const QStringList &arguments, int &error) {
            Launches.push_back({uid, program, arguments});
            error = LaunchError;
            return LaunchError == 0;
        };
        // Stores the exit code and returns, which lets the test go on and look at the results
        // after the guard has asked for the end.
        hooks.EndProcess = [this](int code) { Ends << code; };
        hooks.Program = QStringLiteral("/opt/tavrel/tavrel");
        SetStartGuardHooksForTests(hooks);
        // Answers the card with 1 at once, so no one has to click. The captions are read here,
        // while the card's window is at hand, and Shown is emptied first so that it holds one
        // card's text.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Key;
            Shown.clear();
            for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                Shown += label->Caption() + QLatin1Char('\n');
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("update"), QStringLiteral("open-from-desktop")));
            return 1;
        });
    }
    void TearDown() override
    {
        // The hooks hold a pointer to this fixture and have to be gone before it is destroyed, or
        // a later card or launch would reach a dead object.
        SetCardAnswerHook({});
        SetStartGuardHooksForTests({});
        SetIdentityForTests(std::nullopt);
        SetProgramArguments({});
        qunsetenv("TAVREL_QA_RUNAS");
        ResetFolderOverrides();
    }

    // Builds the path from Common itself instead of asking SetupNotesFolder(), so the place of the
    // notes is checked along with their text. A folder that does not exist gives an empty list.
    QStringList Notes() const
    {
        QStringList texts;
        const QDir folder(Common.filePath(QStringLiteral("Tavrel/SetupNotes")));
        for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                texts << QString::fromUtf8(file.readAll());
        }
        return texts;
    }
    // A missing file and an empty one both come back as an empty string.
    QString Probe() const
    {
        QFile file(Cache.filePath(QStringLiteral("tavrel_runas_probe.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir Common, Cache;
    std::vector<TLaunch> Launches;
    QList<int> Ends;
    QStringList Cards;
    QString Shown;   // the texts of the last card shown
    int LaunchError = 0;
};

} // namespace

// The login user outranks the display owner: with 0, 1000, 1002 the launch goes to 1000, and 1002
// is used when there is no login uid. Root logged in as root goes on, even on a display owned by
// 1000.
TEST_F(StartGuardTest, GoesOnOrReopensAsTheDesktopUser)
{
    struct Case
    {
        const char *Why;
        TRunIdentity Identity;
        bool Ends;
        qint64 LaunchedAs;   // kNoUid: nothing started
    } cases[] = {
        {"not root, whatever the account", Identity(1000, 1001, 1002), false, kNoUid},
        {"root as the login user", Identity(0, 0, 1000), false, kNoUid},
        {"root raised by another login user", Identity(0, 1000, 1002), true, 1000},
        {"a display owner only", Identity(0, kNoUid, 1002), true, 1002},
        {"root with neither a login user nor a display", Identity(0, kNoUid), false, kNoUid},
    };
    for (const Case &c : cases) {
        // All cases share one fixture, so the launches are cleared for each; cards and notes are
        // left to add up, and the checks after the loop cover every case.
        Launches.clear();
        SetIdentityForTests(c.Identity);
        EXPECT_EQ(EnsureDesktopUser(), c.Ends) << c.Why;
        if (c.LaunchedAs == kNoUid) {
            EXPECT_TRUE(Launches.empty()) << c.Why;
            continue;
        }
        // Has to stop the test on failure, since the next lines read element 0.
        ASSERT_EQ(Launches.size(), 1u) << c.Why;
        EXPECT_EQ(Launches[0].Uid, c.LaunchedAs) << c.Why;
        EXPECT_EQ(Launches[0].Program, QStringLiteral("/opt/tavrel/tavrel")) << c.Why;
        // The list is compared whole: SetUp left the program without arguments, so the flag naming
        // the account left behind is the single one passed on.
        EXPECT_EQ(Launches[0].Arguments, QStringList{QStringLiteral("/reopened-as-user=") + AccountNameOfUid(0)}) << c.Why;
    }
    EXPECT_TRUE(Cards.isEmpty());
    EXPECT_TRUE(Notes().isEmpty());
}

// The same identity without the flag is re-opened as 1000 in the table above; the flag is what
// keeps a re-opened copy from starting another, and so on without end.
TEST_F(StartGuardTest, ACopyWithTheFlagNeverRunsTheGuardAgain)
{
    SetIdentityForTests(Identity(0, 1000));
    // Written in capitals to show that the flag is matched without regard to case, while its value
    // comes back as it was given.
    SetProgramArguments({QStringLiteral("/REOPENED-AS-USER=root")});
    EXPECT_TRUE(WasReopenedAsUser());
    EXPECT_EQ(ReopenedAsUserName(), QStringLiteral("root"));
    EXPECT_FALSE(EnsureDesktopUser());
    EXPECT_TRUE(Launches.empty());
}

TEST_F(StartGuardTest, AFailedReopenShowsTheCardWritesANoteAndStillEnds)
{
    SetIdentityForTests(Identity(0, 1000));
    // Any error but 0 makes the Launch hook refuse; this number must turn up again in the first
    // line of the note.
    LaunchError = 13;
    // True although nothing was started: a copy under the wrong account must not go on just
    // because the re-open failed.
    EXPECT_TRUE(EnsureDesktopUser());
    EXPECT_EQ(Cards, QStringList{QStringLiteral("runas_other_account")});
    EXPECT_TRUE(Shown.contains(QStringLiteral("Tavrel was opened as another account"))) << Shown.toStdString();
    EXPECT_FALSE(Shown.contains(QStringLiteral("Windows"))) << Shown.toStdString();
    const QStringList notes = Notes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("what=open-from-desktop card (start guard, reopen failed: 13)\r\n")))
        << notes[0].toStdString();
    // With effective uid 0 and login uid 1000, me is the first account's name and both shell and
    // session are the second's. The names are looked up because they depend on the machine.
    EXPECT_TRUE(notes[0].contains(QStringLiteral("account=elevated=True uac_split=True me=%1 shell=%2 session=%2 reopened=False")
                                      .arg(AccountNameOfUid(0), AccountNameOfUid(1000))))
        << notes[0].toStdString();
}

TEST_F(StartGuardTest, WithoutANotesFolderNoNoteIsWrittenAndTheGuardActsTheSame)
{
    // An empty override stands for a system without such a folder, and SetupNotesFolder() then
    // answers with an empty path.
    OverrideFolderForTests(TFolder::CommonAppData, QString());
    EXPECT_EQ(SetupNotesFolder(), QString());
    SetIdentityForTests(Identity(0, 1000));
    LaunchError = 13;
    EXPECT_TRUE(EnsureDesktopUser());
    EXPECT_EQ(Cards.size(), 1);
    EXPECT_TRUE(Notes().isEmpty());
    // Common is no longer the override, so anything found in it would have been written through a
    // path remembered from before.
    EXPECT_TRUE(QDir(Common.path()).isEmpty());
}

// The modes run one after another in one fixture, and identity, variable and records carry over
// from step to step, so the counts below depend on this order. "Probe" and "CARD" also show that
// the case of the value does not matter.
TEST_F(StartGuardTest, TestModesProbeAndCard)
{
    // probe: the description lands in the cache folder and the program goes on.
    qputenv("TAVREL_QA_RUNAS", "Probe");
    SetIdentityForTests(Identity(1000, 1000));
    EXPECT_FALSE(EnsureDesktopUser());
    EXPECT_TRUE(Probe().startsWith(QStringLiteral("elevated=False uac_split=False me=%1").arg(AccountNameOfUid(1000))))
        << Probe().toStdString();
    // The plain probe asks for no end; that is what sets it apart from probe-exit.
    EXPECT_TRUE(Ends.isEmpty());

    // probe-exit as the desktop user: "stayed", and the copy ends.
    qputenv("TAVREL_QA_RUNAS", "probe-exit");
    EXPECT_TRUE(EnsureDesktopUser());
    EXPECT_TRUE(Probe().endsWith(QStringLiteral("\r\nstayed\r\n"))) << Probe().toStdString();
    EXPECT_EQ(Ends, QList<int>{0});

    // probe-exit as root for another user: re-opened as that user with the step named, a note, the end.
    Ends.clear();
    // The mode is still probe-exit; the changed identity alone turns "stayed" into a re-open.
    SetIdentityForTests(Identity(0, 1000));
    EXPECT_TRUE(EnsureDesktopUser());
    // The step before left "stayed" in this same file, so its absence shows that the old text does
    // not survive a new run.
    EXPECT_FALSE(Probe().contains(QStringLiteral("stayed")));
    ASSERT_EQ(Launches.size(), 1u);
    EXPECT_EQ(Launches[0].Arguments, QStringList{QStringLiteral("/reopened-as-user=%1 at the QA probe").arg(AccountNameOfUid(0))});
    EXPECT_EQ(Ends, QList<int>{0});
    // One note over all steps so far: neither the plain probe nor the copy that stayed wrote any.
    ASSERT_EQ(Notes().size(), 1);
    EXPECT_TRUE(Notes()[0].startsWith(QStringLiteral("what=reopened as the desktop user instead of the QA probe\r\n")));
    EXPECT_TRUE(Notes()[0].contains(QStringLiteral("\r\ndetail=desktop user %1\r\n").arg(AccountNameOfUid(1000))));

    // card: the card names the account after the backslash, and the copy ends.
    qputenv("TAVREL_QA_RUNAS", "CARD");
    // The identity is still root raised by 1000, and no earlier step showed a card, so the list
    // holds this one alone.
    EXPECT_TRUE(EnsureDesktopUser());
    EXPECT_EQ(Cards, QStringList{QStringLiteral("runas_other_account")});
}

TEST_F(StartGuardTest, ReopenForTheQuickBooksFixWaitsForThisCopy)
{
    // The old restart-after value 1 must not be what the new copy relies on: the check below wants
    // this process's own id, so that it waits for the copy running now.
    SetProgramArguments({QStringLiteral("--restart-after=1"), QStringLiteral("/x")});
    SetIdentityForTests(Identity(0, 1000));
    EXPECT_TRUE(ReopenAsDesktopUser());
    ASSERT_EQ(Launches.size(), 1u);
    EXPECT_EQ(Launches[0].Uid, 1000);
    EXPECT_TRUE(Launches[0].Arguments.contains(
        QStringLiteral("/restart-after=%1").arg(QCoreApplication::applicationPid())));
    // Other arguments are carried over; the checks look for contained entries and leave the order
    // open.
    EXPECT_TRUE(Launches[0].Arguments.contains(QStringLiteral("/x")));

    // A copy that is not root cannot start one as another account.
    Launches.clear();
    SetIdentityForTests(Identity(1001, 1000));
    EXPECT_FALSE(ReopenAsDesktopUser());
    EXPECT_TRUE(Launches.empty());
}

// As root (CI): the guard of a copy raised for the account nobody starts one real process as nobody,
// with the flag and nobody's own environment, and answers that this copy ends.
TEST_F(StartGuardTest, AsRootReopensOneRealProcessAsNobody)
{
    struct passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    const qint64 nobodyUid = qint64(nobody->pw_uid);
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    // QTemporaryDir makes its folder for the owner alone; nobody has to be able to enter it to run
    // the script.
    QFile::setPermissions(place.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                             | QFileDevice::ExeOther);
    const QString out = place.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Set with chmod because the umask would take bits away from mkpath's folder, and the script,
    // running as nobody, creates its files here.
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0777), 0);
    const QString script = place.filePath(QStringLiteral("tavrel"));
    {
        // The inner block closes the file before it is started; Linux refuses to execute a file
        // that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Prints uid, groups, arguments and environment in that order, which the indexes below
        // rely on. Writing to r.tmp and renaming means that result appears complete or not at all.
        file.write("#!/bin/sh\nd=$(dirname \"$0\")/out\n{ id -u; id -G; printf 'arg:%s\\n' \"$@\"; env; } > \"$d/r.tmp\" && mv \"$d/r.tmp\" \"$d/result\"\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);

    TStartGuardTestHooks hooks;
    hooks.Program = script;   // started for real
    int launchError = 0;
    // Passes the call on to the real LaunchAsUser and keeps its error, because EnsureDesktopUser
    // answers true for a failed start as well.
    hooks.Launch = [&launchError](qint64 uid, const QString &program, const QStringList &arguments, int &error) {
        const bool started = LaunchAsUser(uid, program, arguments, error);
        launchError = error;
        return started;
    };
    SetStartGuardHooksForTests(hooks);
    SetIdentityForTests(Identity(0, nobodyUid));
    // Planted in this process's environment just for the launch, to see whether it reaches the new
    // one.
    qputenv("TAVREL_GUARD_MARKER", "ours");
    EXPECT_TRUE(EnsureDesktopUser());
    qunsetenv("TAVREL_GUARD_MARKER");
    // Comes before the other checks because a container may refuse the change of ids, which says
    // nothing about the guard.
    if (launchError == EPERM)
        GTEST_SKIP() << "this system does not let root change its ids (a user namespace without them)";
    EXPECT_EQ(launchError, 0) << std::strerror(launchError);
    EXPECT_TRUE(Cards.isEmpty());

    QFile result(out + QStringLiteral("/result"));
    // The new process runs on its own, so the file is polled every 20 ms for up to 60 s; it is
    // whole once it exists.
    for (QDeadlineTimer deadline(60000); !result.exists() && !deadline.hasExpired();)
        QThread::msleep(20);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << "the re-opened program did not run";
    const QStringList lines = QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::number(nobodyUid));
    // Changing the uid alone would leave root's supplementary groups in place; group 0 in this
    // list would mean that they were kept.
    EXPECT_FALSE(lines[1].split(QLatin1Char(' ')).contains(QStringLiteral("0"))) << "root's group kept: " << lines[1].toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("arg:")), QStringList{QStringLiteral("arg:/reopened-as-user=root")});
    EXPECT_TRUE(lines.contains(QStringLiteral("USER=nobody")));
    EXPECT_TRUE(lines.contains(QStringLiteral("LOGNAME=nobody")));
    EXPECT_TRUE(lines.contains(QStringLiteral("HOME=") + QString::fromLocal8Bit(nobody->pw_dir)));
    EXPECT_TRUE(lines.contains(QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin")));
    EXPECT_TRUE(lines.filter(QStringLiteral("TAVREL_GUARD_MARKER")).isEmpty()) << "our environment leaked";
}

// The display's authority file goes along only when it is the desktop user's own.
TEST_F(StartGuardTest, TheDisplaysAuthorityGoesAlongOnlyWhenItIsTheUsersOwn)
{
    struct passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    QTemporaryDir place;
    const QString authority = place.filePath(QStringLiteral("Xauthority"));
    // Created by root and so owned by root, which is the case where the file must be left out; the
    // chown below turns it into the user's own.
    QFile(authority).open(QIODevice::WriteOnly);
    const QByteArray saved = qgetenv("XAUTHORITY");
    qputenv("XAUTHORITY", authority.toUtf8());
    EXPECT_TRUE(DesktopUserEnvironment(nobody->pw_uid).filter(QStringLiteral("XAUTHORITY=")).isEmpty()) << "root's file";
    ASSERT_EQ(::chown(QFile::encodeName(authority).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(DesktopUserEnvironment(nobody->pw_uid).filter(QStringLiteral("XAUTHORITY=")),
              QStringList{QStringLiteral("XAUTHORITY=") + authority});
    // Puts back what was there before, as the variable belongs to the whole test process.
    if (saved.isEmpty())
        qunsetenv("XAUTHORITY");
    else
        qputenv("XAUTHORITY", saved);
    EXPECT_TRUE(DesktopUserEnvironment(999999).isEmpty()) << "an id without an account";
}
