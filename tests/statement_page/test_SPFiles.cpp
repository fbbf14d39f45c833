// The statement page's files: an owner-only page folder (a private temporary one when it cannot be
// made), data scripts made new and owner-only, the 50 MiB limit, the hourly sweep, remembered files.
#include "statement_page/uSPFiles.h"

#include "platform/uFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Only the nine permission bits are kept, so the result compares directly with an octal literal
// such as 0600. The stat result is not checked; st starts zeroed, so a missing path shows up as
// mode 0 and fails the comparison.
int ModeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

// Creates or truncates the file and hands the path back, so a call can sit inside a declaration.
// The QFile closes when it goes out of scope, so the bytes are on file before the caller uses the
// path.
QString Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

class SPFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OverrideFolderForTests(TFolder::LocalAppData, Dir.filePath(QStringLiteral("local")));
        OverrideFolderForTests(TFolder::RoamingAppData, Dir.filePath(QStringLiteral("roaming")));
        // Comes after the overrides, so the next SPPageFolder call chooses its folder under this
        // test's own directory.
        SPResetPageFolderForTests();
    }
    void TearDown() override
    {
        SPResetPageFolderForTests();
        ResetFolderOverrides();
    }
    QTemporaryDir Dir;
};

TEST_F(SPFilesTest, ThePageFolderIsTheUsersOwn)
{
    // An existing folder others could read is narrowed to its owner.
    const QString wanted = Dir.filePath(QStringLiteral("local/Tavrel/statementpage"));
    // The mode is set with chmod because the one mkpath gives depends on the umask. 0755 lets
    // group and others read and enter; the check below expects 0700.
    QDir().mkpath(wanted);
    ::chmod(QFile::encodeName(wanted).constData(), 0755);
    EXPECT_EQ(SPPageFolder(), QDir::cleanPath(wanted));
    EXPECT_EQ(ModeOf(wanted), 0700);
    QString error;
    ASSERT_TRUE(SPPrepareAssetFolder(wanted, &error)) << error.toStdString();
    for (const char *asset : {"statementpage.html", "pdf.min.js", "pdf.worker.min.js", "qwebchannel.js"}) {
        // A missing file has size 0, so this one check covers both an absent asset and an empty
        // one.
        EXPECT_TRUE(QFileInfo(QDir(wanted).filePath(QString::fromLatin1(asset))).size() > 100) << asset;
        EXPECT_EQ(ModeOf(QDir(wanted).filePath(QString::fromLatin1(asset))), 0600) << asset;
    }

    // Where the folder cannot be made (a file stands in its way), a private temporary folder serves.
    SPResetPageFolderForTests();
    OverrideFolderForTests(TFolder::LocalAppData, Dir.filePath(QStringLiteral("blocked")));
    QDir().mkpath(Dir.filePath(QStringLiteral("blocked/Tavrel")));
    // A plain file under the folder's own name makes creating the folder fail whatever rights the
    // user running the test has, which a read-only parent would not do for root.
    Write(Dir.filePath(QStringLiteral("blocked/Tavrel/statementpage")), "in the way");
    const QString fallback = SPPageFolder();
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_TRUE(QFileInfo(fallback).fileName().startsWith(QStringLiteral("TavrelSP_")));
    EXPECT_EQ(ModeOf(fallback), 0700);
}

TEST_F(SPFilesTest, DataScriptsAreNewOwnerOnlyAndLimited)
{
    const QString folder = SPPageFolder();
    const QString pdf = Write(Dir.filePath(QStringLiteral("a.pdf")), "%PDF-1.4 body");
    const QString script = SPDataScriptPath(folder, 1);
    EXPECT_TRUE(QFileInfo(script).fileName().startsWith(QStringLiteral("sp-")));
    QString error;
    ASSERT_TRUE(SPWriteDataScript(pdf, script, &error)) << error.toStdString();
    EXPECT_EQ(ModeOf(script), 0600);
    QFile made(script);
    made.open(QIODevice::ReadOnly);
    // The script is a single call with the whole PDF as base64, whose alphabet has no quote or
    // backslash, so the string needs no escaping. The 13 bytes here become 20 characters, ending
    // in two padding signs.
    EXPECT_EQ(made.readAll(), QByteArray("tv.data(\"") + QByteArray("%PDF-1.4 body").toBase64() + "\");\n");
    // An existing file (or a link someone placed) is never written through.
    EXPECT_FALSE(SPWriteDataScript(pdf, script, &error));
    const QString target = Write(Dir.filePath(QStringLiteral("victim.txt")), "keep");
    // Relies on the same folder and number giving the same path again: the link is put where the
    // next call will try to write.
    QFile::link(target, SPDataScriptPath(folder, 2));
    EXPECT_FALSE(SPWriteDataScript(pdf, SPDataScriptPath(folder, 2), &error));
    QFile victim(target);
    victim.open(QIODevice::ReadOnly);
    EXPECT_EQ(victim.readAll(), QByteArray("keep"));
    // Over 50 MiB: refused before reading, nothing left behind.
    QFile big(Dir.filePath(QStringLiteral("big.pdf")));
    big.open(QIODevice::WriteOnly);
    // Resizing gives the file its length without writing the data: 62,914,560 bytes against a
    // limit of 52,428,800.
    big.resize(60LL * 1024 * 1024);
    big.close();
    EXPECT_FALSE(SPWriteDataScript(big.fileName(), SPDataScriptPath(folder, 3), &error));
    EXPECT_FALSE(QFileInfo::exists(SPDataScriptPath(folder, 3)));
    EXPECT_FALSE(SPWriteDataScript(Dir.filePath(QStringLiteral("gone.pdf")), SPDataScriptPath(folder, 4), &error));
    EXPECT_FALSE(QFileInfo::exists(SPDataScriptPath(folder, 4)));
}

TEST_F(SPFilesTest, OldDataScriptsAreSweptAndPicksRemembered)
{
    const QString folder = SPPageFolder();
    const QString old = Write(QDir(folder).filePath(QStringLiteral("sp-1-1.js")), "x");
    const QString fresh = Write(QDir(folder).filePath(QStringLiteral("sp-1-2.js")), "x");
    const QString other = Write(QDir(folder).filePath(QStringLiteral("notes.js")), "x");
    QFile f(old);
    f.open(QIODevice::ReadWrite);
    // 3700 seconds is 100 past the hour, enough to make this file old without waiting. The file
    // has to be open for its time to be set, and nothing is written afterwards that would renew
    // it.
    f.setFileTime(QDateTime::currentDateTime().addSecs(-3700), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_EQ(SPSweepOldDataScripts(folder), 1);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(other));

    // Nothing has stored a width yet in this test, so 600 is what a reader gets by default.
    EXPECT_EQ(SPIniWidth(), 600);
    SPWriteIniWidth(520);
    EXPECT_EQ(SPIniWidth(), 520);
    SPRememberFile(QStringLiteral("15-01-26--14-05-09-123--ANA--77--ID--X"), QStringLiteral("/home/ana/März.pdf"));
    EXPECT_EQ(SPRememberedFile(QStringLiteral("15-01-26--14-05-09-123--ANA--77--ID--X")), QStringLiteral("/home/ana/März.pdf"));
    // A key that was never remembered gives an empty string, not the last file stored.
    EXPECT_TRUE(SPRememberedFile(QStringLiteral("other")).isEmpty());
}

} // namespace
