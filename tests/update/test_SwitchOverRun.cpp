// The switch-over in a temporary home: shortcuts (.desktop files) repointed to this program, the
// older program set aside and the forwarder put in its place, and what a second start leaves alone.
#include "uSwitchOver.h"

#include "bridge/uBridgeClient.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

qint64 Inode(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_ino) : -1;
}

// Builds the input as well as the expected text, so files can be compared byte for byte. Both
// values go in with one arg call, so a place marker inside exec would not be filled by extra.
QByteArray Entry(const QString &exec, const QString &extra = {})
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Tavrel\nExec=%1\n%2").arg(exec, extra).toUtf8();
}

class SwitchOverRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps whether the variable was set next to its value, because qgetenv gives an empty
        // value for an unset variable and for an empty one.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            Saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // With the two XDG variables gone, the user's folders fall back to their places below
        // HOME, and so the real desktop is left out of it.
        qputenv("HOME", Home.path().toUtf8());
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        ResetBridgeForTests();
        OverrideFolderForTests(TFolder::Program, Program.path());
        OverrideFolderForTests(TFolder::DefaultDataRoot, Home.filePath(QStringLiteral("root")));
        SetSystemShortcutFoldersForTests(QList<TShortcutFolder>{{System.path(), 2}});
        SetForwarderResourceForTests(QByteArray("FORWARDER-1"));
        // The running program is really the test binary; shortcuts have to be pointed to a path
        // the tests know.
        SetRunningExecutableForTests(NewExe());
        SetSwitchOverActivityLine([this](const QString &line) { Activity << line; });
        WriteTestFile(NewExe(), "new program");
    }
    void TearDown() override
    {
        SetSwitchOverActivityLine(nullptr);
        SetSystemShortcutFoldersForTests(std::nullopt);
        SetForwarderResourceForTests(std::nullopt);
        SetRunningExecutableForTests(std::nullopt);
        ResetFolderOverrides();
        ResetBridgeForTests();
        // A variable that was unset before is removed again rather than set to an empty value.
        for (const auto &[name, value, set] : Saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

    QString DataDir() const { return Data.path() + QLatin1Char('/'); }
    QString NewExe() const { return Program.filePath(QStringLiteral("tavrel")); }
    QString LegacyDir() const { return Home.filePath(QStringLiteral("Tavrel1")); }
    QString OldExe() const { return LegacyDir() + QStringLiteral("/tavrel"); }
    QString Desktop() const { return Home.filePath(QStringLiteral("Desktop")); }
    QString Applications() const { return Home.filePath(QStringLiteral(".local/share/applications")); }
    // The summary of the latest run, read from the file; a later run replaces it.
    QString ShortcutFix() const
    {
        return TIniFile(DataDir() + QStringLiteral("tavrel.ini")).ReadString(QStringLiteral("Migration"), QStringLiteral("ShortcutFix"));
    }

    // The older installation, recorded in the data folder, with its shortcuts.
    void MakeOlderInstallation()
    {
        WriteTestFile(OldExe(), "older program");
        WriteTestFile(LegacyDir() + QStringLiteral("/Tavrel.ABS"), "db");
        // Without this record in Data the older folder would not be known to the switch-over.
        SaveLegacyFolder(DataDir(), LegacyDir());
        WriteTestFile(Desktop() + QStringLiteral("/tavrel.desktop"),
              Entry(OldExe() + QStringLiteral(" %f"), QStringLiteral("Path=%1\nIcon=%1/tavrel.png\n").arg(LegacyDir())));
        // Lies in the older folder but starts another program, whose name merely begins like the
        // older one's; it is to be counted and left as it is.
        WriteTestFile(Desktop() + QStringLiteral("/report.desktop"), Entry(LegacyDir() + QStringLiteral("/tavrel-report")));
        // a/b is two levels below the applications folder and still searched; a/b/c in the next
        // line is the third and is not.
        WriteTestFile(Applications() + QStringLiteral("/a/b/deep.desktop"), Entry(OldExe()));
        WriteTestFile(Applications() + QStringLiteral("/a/b/c/too-deep.desktop"), Entry(OldExe()));
        // The quoted form with an argument: the program has to be recognised without its quotes
        // and the argument kept.
        WriteTestFile(System.filePath(QStringLiteral("tavrel-system.desktop")), Entry(QLatin1Char('"') + OldExe() + QStringLiteral("\" --sys")));
    }

    std::vector<std::tuple<const char *, QByteArray, bool>> Saved;
    QTemporaryDir Home, Data, Program, System;
    QStringList Activity;
};

} // namespace

TEST_F(SwitchOverRunTest, NoOlderInstallationWritesZerosAndTouchesNothing)
{
    // Names a program called tavrel, yet without an older folder to compare with it is not even
    // counted.
    WriteTestFile(Desktop() + QStringLiteral("/tavrel.desktop"), Entry(QStringLiteral("/somewhere/tavrel")));
    SwitchOverV1Install(DataDir());
    EXPECT_EQ(ShortcutFix(), QStringLiteral("last fixed=0 scanned=0"));
    EXPECT_EQ(ReadTestFile(Desktop() + QStringLiteral("/tavrel.desktop")), Entry(QStringLiteral("/somewhere/tavrel")));
    EXPECT_TRUE(Activity.isEmpty());
}

TEST_F(SwitchOverRunTest, RepointsShortcutsAndPutsTheForwarderInPlace)
{
    MakeOlderInstallation();
    SwitchOverV1Install(DataDir());

    // Desktop (depth 0), applications down to depth 2, and the machine-wide folder; too deep is not seen.
    EXPECT_EQ(ShortcutFix(), QStringLiteral("last fixed=3 scanned=4"));
    // The three are tavrel, deep and tavrel-system; report.desktop is the fourth one scanned,
    // which gives fixed=3 scanned=4.
    EXPECT_EQ(Activity, QStringList{QStringLiteral("Updated 3 Tavrel shortcut(s) to Tavrel 2.0.")});
    // The field code after the program is kept, Path becomes the new program's folder, and the
    // icon file of the older folder becomes the plain name tavrel.
    EXPECT_EQ(ReadTestFile(Desktop() + QStringLiteral("/tavrel.desktop")),
              Entry(NewExe() + QStringLiteral(" %f"), QStringLiteral("Path=%1\nIcon=tavrel\n").arg(Program.path())));
    EXPECT_EQ(ReadTestFile(Applications() + QStringLiteral("/a/b/deep.desktop")), Entry(NewExe()));
    // The quotes are gone because the new path has no character that needs them.
    EXPECT_EQ(ReadTestFile(System.filePath(QStringLiteral("tavrel-system.desktop"))), Entry(NewExe() + QStringLiteral(" --sys")));
    // Another program of the older folder is counted, not changed; one too deep is not even read.
    EXPECT_EQ(ReadTestFile(Desktop() + QStringLiteral("/report.desktop")), Entry(LegacyDir() + QStringLiteral("/tavrel-report")));
    EXPECT_EQ(ReadTestFile(Applications() + QStringLiteral("/a/b/c/too-deep.desktop")), Entry(OldExe()));

    // The older program set aside, the forwarder (a program) in its place, the pointer beside it.
    EXPECT_EQ(ReadTestFile(LegacyDir() + QStringLiteral("/tavrel_v1_backup")), QByteArray("older program"));
    EXPECT_EQ(ReadTestFile(OldExe()), QByteArray("FORWARDER-1"));
    // Older shortcuts and habits still start this path, so the bytes written there need the
    // permission to run.
    EXPECT_TRUE(QFileInfo(OldExe()).isExecutable());
    EXPECT_EQ(ReadTestFile(LegacyDir() + QStringLiteral("/v2path.txt")).trimmed(), NewExe().toUtf8());

    // A second start changes nothing: the shortcuts are only counted, the forwarder only compared.
    Activity.clear();
    // Content alone could not tell a file left in place from an equal one put there anew; the
    // inode can.
    const qint64 inode = Inode(OldExe());
    SwitchOverV1Install(DataDir());
    EXPECT_EQ(ShortcutFix(), QStringLiteral("last fixed=0 scanned=4"));
    EXPECT_TRUE(Activity.isEmpty());
    EXPECT_EQ(Inode(OldExe()), inode);

    // A release that carries a newer forwarder replaces it through the ".new" file.
    SetForwarderResourceForTests(QByteArray("FORWARDER-2, a newer build"));
    SwitchOverV1Install(DataDir());
    EXPECT_EQ(ReadTestFile(OldExe()), QByteArray("FORWARDER-2, a newer build"));
    // A different inode shows that a new file took the name, instead of the old one being
    // overwritten in place.
    EXPECT_NE(Inode(OldExe()), inode);
    EXPECT_FALSE(QFileInfo::exists(OldExe() + QStringLiteral(".new")));
    // Must still be the older program: setting aside the file at the old path a second time would
    // put a forwarder over the sole copy of it.
    EXPECT_EQ(ReadTestFile(LegacyDir() + QStringLiteral("/tavrel_v1_backup")), QByteArray("older program"));
}

TEST_F(SwitchOverRunTest, RunFromTheOlderFolderChangesNothing)
{
    MakeOlderInstallation();
    // Now the older program is itself the running one; repointing would lead back to the same
    // file, and setting it aside would move the program in use.
    SetRunningExecutableForTests(OldExe());
    SwitchOverV1Install(DataDir());
    EXPECT_EQ(ShortcutFix(), QStringLiteral("last fixed=0 scanned=0"));
    // Compares the beginning, as the file goes on with a field code, Path and Icon that the short
    // entry lacks. The 60 bytes cover the first three lines, "Exec=" and ten bytes of the path.
    EXPECT_EQ(ReadTestFile(Desktop() + QStringLiteral("/tavrel.desktop")).left(60), Entry(OldExe()).left(60));
    EXPECT_EQ(ReadTestFile(OldExe()), QByteArray("older program"));
    EXPECT_FALSE(QFileInfo::exists(LegacyDir() + QStringLiteral("/v2path.txt")));
}

TEST_F(SwitchOverRunTest, AFileOver8MiBIsNoForwarderAndStays)
{
    MakeOlderInstallation();
    // With the backup present, the file at the old path is in the position of a forwarder placed
    // earlier.
    WriteTestFile(LegacyDir() + QStringLiteral("/tavrel_v1_backup"), "older program");
    // 8 * 1024 * 1024 is 8388608, so this is 8388609 bytes, one more than is accepted.
    const QByteArray big(8 * 1024 * 1024 + 1, 'x');
    WriteTestFile(OldExe(), big);
    EXPECT_FALSE(RefreshForwarder(OldExe()));
    EXPECT_EQ(QFileInfo(OldExe()).size(), big.size());
    // The refusal comes before anything is written, so no half-finished file stays behind.
    EXPECT_FALSE(QFileInfo::exists(OldExe() + QStringLiteral(".new")));
    // Exactly 8 MiB is still looked at, and replaced.
    WriteTestFile(OldExe(), QByteArray(8 * 1024 * 1024, 'x'));
    EXPECT_TRUE(RefreshForwarder(OldExe()));
    EXPECT_EQ(ReadTestFile(OldExe()), QByteArray("FORWARDER-1"));
}

TEST_F(SwitchOverRunTest, AnOlderProgramThatCannotBeSetAsideStays)
{
    MakeOlderInstallation();
    // The backup name is taken by a folder: the rename is refused and the older program stays.
    ASSERT_TRUE(QDir().mkpath(LegacyDir() + QStringLiteral("/tavrel_v1_backup/x")));
    PlaceForwarder(LegacyDir(), NewExe());
    // Writing the forwarder here anyway would destroy the older program, as no backup of it could
    // be made.
    EXPECT_EQ(ReadTestFile(OldExe()), QByteArray("older program"));
    // The pointer to the new program is written even though the swap did not take place.
    EXPECT_EQ(ReadTestFile(LegacyDir() + QStringLiteral("/v2path.txt")).trimmed(), NewExe().toUtf8());
}

// Calls the text functions directly. An entry is repointed when its main group starts the older
// program; then the Exec lines of its actions follow, while an action alone in another program's
// entry changes nothing.
TEST(DesktopEntry, RepointsOnlyTheLinesThatNameTheOlderProgram)
{
    const QString old = QStringLiteral("/opt/Tavrel 1/tavrel");
    // The quotes in the new path are there to test escaping: in an Exec line each becomes two
    // backslashes and a quote, in a Path line it stays as it is.
    const QString fresh = QStringLiteral("/opt/new \"place\"/tavrel");
    const QString folder = QStringLiteral("/opt/Tavrel 1");
    struct Case
    {
        const char *Why;
        QByteArray In;
        QByteArray Out;   // empty: not this program, nothing written
    } cases[] = {
        {"quoted old program, arguments and field codes kept",
         "[Desktop Entry]\nExec=\"/opt/Tavrel 1/tavrel\" --x %U\nName[de]=Tavrel\n",
         "[Desktop Entry]\nExec=\"/opt/new \\\\\"place\\\\\"/tavrel\" --x %U\nName[de]=Tavrel\n"},
        {"an unquoted blank ends the program: /opt/Tavrel is another program",
         "[Desktop Entry]\nExec=/opt/Tavrel\\s1/tavrel\n", ""},
        {"CR LF lines, a comment and an action group",
         "# made by Tavrel 1\r\n[Desktop Entry]\r\nExec=\"/opt/Tavrel 1/tavrel\"\r\nPath=/opt/Tavrel 1\r\nIcon=/opt/Tavrel 1/t.png\r\n"
         "[Desktop Action Update]\r\nExec=\"/opt/Tavrel 1/tavrel\" /update\r\nIcon=/usr/share/icons/x.png\r\n",
         "# made by Tavrel 1\r\n[Desktop Entry]\r\nExec=\"/opt/new \\\\\"place\\\\\"/tavrel\"\r\nPath=/opt/new \"place\"\r\nIcon=tavrel\r\n"
         "[Desktop Action Update]\r\nExec=\"/opt/new \\\\\"place\\\\\"/tavrel\" /update\r\nIcon=/usr/share/icons/x.png\r\n"},
        {"another program of the older folder", "[Desktop Entry]\nExec=\"/opt/Tavrel 1/tavrel-report\"\n", ""},
        {"an action of the older program in another program's entry",
         "[Desktop Entry]\nExec=/usr/bin/other\n[Desktop Action T]\nExec=\"/opt/Tavrel 1/tavrel\"\n", ""},
        {"no Exec at all", "[Desktop Entry]\nName=Tavrel\n", ""},
    };
    for (const Case &c : cases) {
        QByteArray out;
        const bool repointed = RepointDesktopEntryText(c.In, old, fresh, folder, out);
        // An empty Out stands for the answer false, and the text is then not compared.
        EXPECT_EQ(repointed, !c.Out.isEmpty()) << c.Why;
        if (repointed) {
            EXPECT_EQ(out, c.Out) << c.Why << "\n" << out.toStdString();
        }
    }
    EXPECT_EQ(DesktopExecArgument(QStringLiteral("/usr/bin/tavrel")), QStringLiteral("/usr/bin/tavrel"));
    // Two layers of escaping: quoting puts a backslash before $, the backtick and the backslash,
    // and the rules for string values then double each backslash. So $ gains two in front, and a
    // single backslash ends up as four.
    EXPECT_EQ(DesktopExecArgument(QStringLiteral("/a b/$x`\\")), QStringLiteral("\"/a b/\\\\$x\\\\`\\\\\\\\\""));
    // The way back: both layers are undone, and what follows the closing quote is not part of the
    // program.
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("\"/a b/\\\\$x\\\\`\\\\\\\\\" --y")), QStringLiteral("/a b/$x`\\"));
}
