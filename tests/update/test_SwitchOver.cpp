// The older installation: its folder setting, finding it, adopting and mirroring the firm key, and
// the setup notes.
#include "uRunAsDesktop.h"
#include "uSwitchOver.h"

#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how the older installation is found, how its key is taken over and written back, and what
// a setup note contains. Data is the folder handed to the calls; Legacy counts once a test names
// it through SaveLegacyFolder or path.txt, while Program, Root and Common are reached through
// folder overrides. Adopting a key changes both the bridge settings in memory and tavrel.ini in
// Data, so the tests look at both. The settings, overrides and activity callback are shared by the
// whole process and are reset around each test.
class SwitchOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A key left over from an earlier test would make AdoptLegacyAccessKey answer false,
        // because it takes nothing while a key is in place.
        ResetBridgeForTests();
        OverrideFolderForTests(TFolder::Program, Program.path());
        OverrideFolderForTests(TFolder::DefaultDataRoot, Root.path());
        OverrideFolderForTests(TFolder::CommonAppData, Common.path());
        SetSwitchOverActivityLine([this](const QString &line) { ActivityLines << line; });
    }
    void TearDown() override
    {
        // The callback writes into this fixture, so it is removed before ActivityLines is
        // destroyed.
        SetSwitchOverActivityLine(nullptr);
        ResetFolderOverrides();
        ResetBridgeForTests();
    }

    // QTemporaryDir gives its path without a separator at the end; the folders compared in these
    // tests carry one.
    QString DataDir() const { return Data.path() + QLatin1Char('/'); }

    // Sets the permissions explicitly after writing, so the umask does not decide whether the file
    // counts as writable by others. A failed ASSERT leaves just this helper, not the test that
    // called it.
    static void WriteIni(const QString &folder, const QByteArray &content,
                         QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
    {
        QFile f(QDir(folder).filePath(QStringLiteral("tavrel.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ASSERT_TRUE(f.setPermissions(permissions));
    }
    // An empty file is enough, since the tests that use it depend on the name being present.
    static void Touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    static QString Read(const QString &folder, const char *key)
    {
        return TIniFile(QDir(folder).filePath(QStringLiteral("tavrel.ini")))
            .ReadString(QStringLiteral("Bridge"), QString::fromLatin1(key));
    }

    QTemporaryDir Data, Legacy, Program, Root, Common;
    QStringList ActivityLines;
};

} // namespace

TEST_F(SwitchOverTest, KeepsTheLegacyFolderWithATrailingSeparator)
{
    EXPECT_EQ(ReadLegacyFolder(DataDir()), QString());   // no file
    // Blanks count as no folder: nothing is saved, and not even the ini file is created.
    SaveLegacyFolder(DataDir(), QStringLiteral("   "));
    EXPECT_FALSE(QFileInfo::exists(DataDir() + QStringLiteral("tavrel.ini")));
    SaveLegacyFolder(DataDir(), Legacy.path());
    EXPECT_EQ(ReadLegacyFolder(DataDir()), Legacy.path() + QLatin1Char('/'));
}

TEST_F(SwitchOverTest, AdoptsTheKeyOfTheNamedLegacyFolderIntoBothPlaces)
{
    SaveLegacyFolder(DataDir(), Legacy.path());
    // The blanks around the key are deliberate; " K-legacy " has to arrive as "K-legacy" in memory
    // and in the file.
    WriteIni(Legacy.path(), "[Bridge]\r\nApiKey= K-legacy \r\nBaseURL=https://svc.example\r\n");

    EXPECT_TRUE(AdoptLegacyAccessKey(DataDir()));
    EXPECT_EQ(BridgeConfig().ApiKey, QStringLiteral("K-legacy"));
    EXPECT_EQ(BridgeConfig().BaseURL, QStringLiteral("https://svc.example"));
    // Read from the file in Data, not from memory: a key held by the bridge alone would be gone at
    // the next start.
    EXPECT_EQ(Read(Data.path(), "ApiKey"), QStringLiteral("K-legacy"));
    EXPECT_EQ(Read(Data.path(), "BaseURL"), QStringLiteral("https://svc.example"));
    // The file that holds the key is readable by its owner only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The mask joins four group and other bits, so a single one of them being set fails the check.
    EXPECT_FALSE(QFileInfo(DataDir() + QStringLiteral("tavrel.ini")).permissions() & others);
    EXPECT_EQ(ActivityLines, QStringList{QStringLiteral("Linked this computer to your firm's Tavrel account.")});

    // With a key in place nothing is taken again.
    WriteIni(Legacy.path(), "[Bridge]\r\nApiKey=K-other\r\n");
    EXPECT_FALSE(AdoptLegacyAccessKey(DataDir()));
    EXPECT_EQ(BridgeConfig().ApiKey, QStringLiteral("K-legacy"));
}

TEST_F(SwitchOverTest, RefusesKeysFromFilesOthersCanWriteAndPlainRemoteAddresses)
{
    SaveLegacyFolder(DataDir(), Legacy.path());
    // The content is well formed and the owner is right; the write permission for others alone is
    // the ground for refusing it.
    WriteIni(Legacy.path(), "[Bridge]\r\nApiKey=K-planted\r\n",
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther);
    EXPECT_FALSE(AdoptLegacyAccessKey(DataDir()));
    // Also the condition for the second half: with a key in place the next call would take
    // nothing.
    EXPECT_EQ(BridgeConfig().ApiKey, QString());

    // The key is taken, the plain http address to another computer is not.
    WriteIni(Legacy.path(), "[Bridge]\r\nApiKey=K-legacy\r\nBaseURL=http://svc.example\r\n");
    EXPECT_TRUE(AdoptLegacyAccessKey(DataDir()));
    EXPECT_EQ(BridgeConfig().ApiKey, QStringLiteral("K-legacy"));
    // Rules out that one address and leaves open which one stays in force, so the test does not
    // depend on the default.
    EXPECT_NE(BridgeConfig().BaseURL, QStringLiteral("http://svc.example"));
    EXPECT_NE(Read(Data.path(), "BaseURL"), QStringLiteral("http://svc.example"));
}

TEST_F(SwitchOverTest, LooksForAKeyInTheDefaultRootButNeverInAFolderFoundByScanning)
{
    // A legacy installation in the program's folder is found for the data upgrade...
    Touch(Program.filePath(QStringLiteral("Tavrel.ABS")));
    // This key stays in its file for the rest of the test, so the K-root expected at the end also
    // shows which of the two files was used.
    WriteIni(Program.path(), "[Bridge]\r\nApiKey=K-scanned\r\n");
    QString found;
    EXPECT_TRUE(FindLegacyDataFolder(found));
    EXPECT_EQ(found, Program.path() + QLatin1Char('/'));
    // ...but its key is not adopted.
    EXPECT_FALSE(AdoptLegacyAccessKey(DataDir()));

    // The default root (the fixed system folder) holding the older database is trusted.
    Touch(Root.filePath(QStringLiteral("Tavrel.ABS")));
    WriteIni(Root.path(), "[Bridge]\r\nApiKey=K-root\r\n");
    EXPECT_TRUE(AdoptLegacyAccessKey(DataDir()));
    EXPECT_EQ(BridgeConfig().ApiKey, QStringLiteral("K-root"));
}

TEST_F(SwitchOverTest, FindsTheLegacyFolderInItsOrder)
{
    // Starts with a value in it to show that a search without a result empties the variable
    // instead of leaving the caller an old path.
    QString found = QStringLiteral("stale");
    EXPECT_FALSE(FindLegacyDataFolder(found));
    EXPECT_EQ(found, QString());

    // path.txt beside the program comes before the program's own folder.
    Touch(Program.filePath(QStringLiteral("Tavrel.ABS")));
    // Both folders hold the database, so either would do on its own and the order alone decides.
    Touch(Legacy.filePath(QStringLiteral("Tavrel.ABS")));
    QFile pathTxt(Program.filePath(QStringLiteral("path.txt")));
    ASSERT_TRUE(pathTxt.open(QIODevice::WriteOnly));
    // The first line counts, with the blanks around it cut off; the second shows that further
    // lines are passed over.
    pathTxt.write((QStringLiteral("  ") + Legacy.path() + QStringLiteral("  \r\nignored\r\n")).toUtf8());
    pathTxt.close();
    EXPECT_TRUE(FindLegacyDataFolder(found));
    EXPECT_EQ(found, Legacy.path() + QLatin1Char('/'));
}

TEST_F(SwitchOverTest, MirrorsTheKeyIntoTheOlderInstallationOnly)
{
    // The mirror takes key and address from the bridge settings, so they are set before the call.
    SetBridgeApiKey(QStringLiteral("K-new"));
    SetBridgeBaseURL(QStringLiteral("https://svc.example"));
    SaveLegacyFolder(DataDir(), Legacy.path());
    WriteIni(Legacy.path(), "; kept\r\n[Bridge]\r\nApiKey=K-old\r\n");
    MirrorAccessKeyToLegacy(DataDir());
    EXPECT_EQ(Read(Legacy.path(), "ApiKey"), QStringLiteral("K-new"));
    EXPECT_EQ(Read(Legacy.path(), "BaseURL"), QStringLiteral("https://svc.example"));

    // The legacy folder being the data folder itself: nothing is written.
    SaveLegacyFolder(DataDir(), Data.path());
    MirrorAccessKeyToLegacy(DataDir());
    // Data's ini holds the saved folder but no key; a mirror that wrote to its own folder would
    // have put K-new here.
    EXPECT_EQ(Read(Data.path(), "ApiKey"), QString());
}

TEST_F(SwitchOverTest, WritesASetupNoteWithItsFields)
{
    WriteIni(Data.path(), "[Bridge]\r\n");
    // Both notes are written at the same instant: neither may overwrite the other.
    TTestClockScope clock;
    // Both notes get the same time, so without something more in the name the second would land on
    // the first.
    clock.Clock().SetNow(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 400)));
    WriteSetupNote(QStringLiteral("open-from-desktop card"), Data.path(), QStringLiteral("desktop user anna"));
    // Called without a detail, so that the loop below can check that the line is left out rather
    // than written empty.
    WriteSetupNote(QStringLiteral("second"), QString());
    const QString folder = SetupNotesFolder();
    EXPECT_TRUE(folder.startsWith(Common.path()));
    const QStringList notes = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    ASSERT_EQ(notes.size(), 2);
    // A note written in the same millisecond as the one before gets a counter.
    const QRegularExpression name(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}-\\d+(-\\d+)?\\.txt$"));
    EXPECT_TRUE(name.match(notes.at(0)).hasMatch()) << notes.at(0).toStdString();

    QStringList withDetail;
    for (const QString &note : notes) {
        // Joined without a separator, which relies on SetupNotesFolder() ending in one.
        QFile f(folder + note);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The order of the names does not say which note is which, so the first line decides.
        if (text.startsWith(QStringLiteral("what=open-from-desktop card\r\n")))
            withDetail = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        else
            EXPECT_FALSE(text.contains(QStringLiteral("detail=")));
    }
    QStringList keys;
    // Takes the part before the first equals sign, so a value that contains one does no harm.
    // Order and number of the fields are compared as well.
    for (const QString &line : withDetail)
        keys << line.section(QLatin1Char('='), 0, 0);
    EXPECT_EQ(keys, (QStringList{"what", "when", "version", "user", "machine", "exe", "appdata", "datadir",
                                 "identity_file", "account", "args", "detail"}));
    EXPECT_TRUE(withDetail.contains(QStringLiteral("identity_file=True")));
    EXPECT_TRUE(withDetail.contains(QStringLiteral("detail=desktop user anna")));
    // The folder was passed without a separator at the end; the note shows it with one.
    EXPECT_TRUE(withDetail.contains(QStringLiteral("datadir=") + DataDir()));
}
