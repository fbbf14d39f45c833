// Opening a picked file once: which links lead to the user's own files, what never opens, and that
// the open file stays what was opened when its path is swapped for a link.
#include "platform/uOwnFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

TEST(OwnFile, TheUsersOwnFoldersAreTheHomeFolderWithoutItsHiddenParts)
{
    const struct { const char *target; const char *home; bool inside; } cases[] = {
        {"/home/ann/Statements/march.pdf", "/home/ann", true},
        {"/home/ann/march.pdf", "/home/ann/", true},
        {"/home/ann/.ssh/id_rsa", "/home/ann", false},
        {"/home/ann/Statements/.hidden.csv", "/home/ann", false},
        {"/home/anna/march.pdf", "/home/ann", false},   // a neighbour whose name begins the same
        {"/home/ann", "/home/ann", false},
        {"/etc/passwd", "/home/ann", false},
        {"/etc/passwd", "/", false},                    // an account whose home is the root folder
        {"/home/ann/march.pdf", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsInsideOwnFolders(QString::fromLatin1(c.target), QString::fromLatin1(c.home)), c.inside)
            << c.target << " in " << c.home;
}

TEST(OwnFile, FoldersPipesAndMissingFilesDoNotOpen)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct { QString path; TOwnFileOpen outcome; } cases[] = {
        {fifo, TOwnFileOpen::NotAFile},   // and does not wait for a writer
        {dir.path(), TOwnFileOpen::NotAFile},
        {dir.filePath(QStringLiteral("missing.csv")), TOwnFileOpen::Missing},
        {QString(), TOwnFileOpen::Missing},
    };
    for (const auto &c : cases) {
        QFile file;
        EXPECT_EQ(int(OpenOwnFile(c.path, file).Outcome), int(c.outcome)) << c.path.toStdString();
        EXPECT_FALSE(file.isOpen());
    }
}

// What was opened is what is read: a path swapped for a link to a system file after the open
// leaves the open file as it was.
TEST(OwnFile, TheOpenFileStaysTheFileThatWasOpened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("march.csv"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Date,Amount,Description\n");
    }
    QFile file;
    ASSERT_EQ(int(OpenOwnFile(path, file).Outcome), int(TOwnFileOpen::Opened));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), path));
    EXPECT_EQ(file.readAll(), QByteArray("Date,Amount,Description\n"));

    QFile again;
    const TOwnFileResult swapped = OpenOwnFile(path, again);
    EXPECT_EQ(int(swapped.Outcome), int(TOwnFileOpen::LinkOutside));
    EXPECT_EQ(swapped.Target, QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(again.isOpen());
}

} // namespace
