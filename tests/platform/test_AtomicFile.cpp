#include "platform/uAtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

unsigned ModeOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Sets the file creation mask for a test and puts it back.
class TUmask
{
public:
    explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~TUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

}   // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep/er/state.json"));
    QString error;
    ASSERT_TRUE(AtomicWriteText(path, u"{\"v\": \"é\"}", {}, &error)) << error.toStdString();
    EXPECT_EQ(Contents(path), "{\"v\": \"\xC3\xA9\"}");
    ASSERT_TRUE(AtomicWriteBytes(path, "second", {.Durable = true}));
    EXPECT_EQ(Contents(path), "second");
    ASSERT_TRUE(AtomicWriteBytes(path, QByteArrayView()));   // empty is a valid content
    EXPECT_EQ(Contents(path), "");
    ASSERT_TRUE(AtomicWriteBytes(path, "unflushed", {.Flush = false}));   // replaced whole all the same
    EXPECT_EQ(Contents(path), "unflushed");
    EXPECT_EQ(FilesIn(dir.filePath(QStringLiteral("deep/er"))), QStringList({"state.json"}));
}

TEST(AtomicFile, ModesFollowTheOwnerOnlyFlagOrTheExistingFile)
{
    QTemporaryDir dir;
    const TUmask mask(0);   // even with nothing masked, a secret is never readable by others
    const QString secret = dir.filePath(QStringLiteral("key.ini"));
    ASSERT_TRUE(AtomicWriteBytes(secret, "k", {.OwnerOnly = true}));
    EXPECT_EQ(ModeOf(secret), 0600u);

    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    ASSERT_TRUE(AtomicWriteBytes(fresh, "a"));
    EXPECT_EQ(ModeOf(fresh), 0666u);   // as open() would have made it under this mask

    ::chmod(QFile::encodeName(fresh).constData(), 0640);
    ASSERT_TRUE(AtomicWriteBytes(fresh, "b"));
    EXPECT_EQ(ModeOf(fresh), 0640u);
    ASSERT_TRUE(AtomicWriteBytes(fresh, "c", {.OwnerOnly = true}));
    EXPECT_EQ(ModeOf(fresh), 0600u);
}

TEST(AtomicFile, FollowsALinkAndKeepsIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.ini"));
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(AtomicWriteBytes(target, "old"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(AtomicWriteBytes(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Contents(target), "new");
}

TEST(AtomicFile, AFailureLeavesTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/child")));   // a folder cannot be replaced by a file
    QString error;
    EXPECT_FALSE(AtomicWriteBytes(path, "data", {}, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(FilesIn(dir.path()), QStringList());   // the temporary file is gone

    EXPECT_FALSE(AtomicWriteBytes(QString(), "data", {}, &error));
    EXPECT_FALSE(RestrictToOwner(dir.filePath(QStringLiteral("missing"))));
}

// An append creates a missing file, adds to one that is there, and with ownerOnly leaves the file
// 0600 whatever its mode was; without it the existing mode stays.
TEST(AtomicFile, AnAppendCreatesOrAddsAndKeepsASecretFileOwnerOnly)
{
    QTemporaryDir dir;
    const TUmask mask(0);
    const struct
    {
        const char *Case;
        int ModeBefore;   // -1: no file
        bool OwnerOnly;
        unsigned ModeAfter;
    } cases[] = {
        {"a new secret file", -1, true, 0600},
        {"a new plain file", -1, false, 0666},
        {"a secret file readable by others", 0644, true, 0600},
        {"a secret file its owner may only read", 0400, true, 0600},
        {"a secret file already owner-only", 0600, true, 0600},
        {"a plain file", 0640, false, 0640},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        const QString path = dir.filePath(QStringLiteral("marks-%1.txt").arg(++n));
        if (c.ModeBefore >= 0) {
            ASSERT_TRUE(AtomicWriteBytes(path, "first\r\n"));
            ::chmod(QFile::encodeName(path).constData(), mode_t(c.ModeBefore));
        }
        QString error;
        TAppendFile file;
        ASSERT_TRUE(file.AppendDurable(path, "line\r\n", &error, c.OwnerOnly)) << error.toStdString();
        EXPECT_EQ(Contents(path), c.ModeBefore >= 0 ? QByteArray("first\r\nline\r\n") : QByteArray("line\r\n"));
        EXPECT_EQ(ModeOf(path), c.ModeAfter);
    }

    // A file that cannot be made says why.
    QString error;
    TAppendFile missing;
    EXPECT_FALSE(missing.AppendDurable(dir.filePath(QStringLiteral("no/such/folder/marks.txt")), "line\r\n", &error, true));
    EXPECT_TRUE(error.contains(QStringLiteral("marks.txt"))) << error.toStdString();

    // Kept open from one append to the next, the file goes on where the path is: one written whole
    // or removed in between gets the next append in the file the path now names.
    const QString kept = dir.filePath(QStringLiteral("kept.txt"));
    TAppendFile file;
    ASSERT_TRUE(file.AppendDurable(kept, "one\r\n", &error, true));
    ASSERT_TRUE(file.AppendDurable(kept, "two\r\n", &error, true));
    EXPECT_EQ(Contents(kept), QByteArray("one\r\ntwo\r\n"));
    ASSERT_TRUE(AtomicWriteBytes(kept, "whole\r\n"));
    ASSERT_TRUE(file.AppendDurable(kept, "three\r\n", &error, true));
    EXPECT_EQ(Contents(kept), QByteArray("whole\r\nthree\r\n"));
    ASSERT_TRUE(QFile::remove(kept));
    ASSERT_TRUE(file.AppendDurable(kept, "four\r\n", &error, true));
    EXPECT_EQ(Contents(kept), QByteArray("four\r\n"));
    EXPECT_EQ(ModeOf(kept), 0600u);
}
