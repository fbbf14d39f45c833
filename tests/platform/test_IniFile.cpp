/*
 * Tests TIniFile on real files in a temporary folder, checking raw bytes, permission bits and
 * inode numbers as well as the values read back. The fixture's helpers put a starting file on
 * disk, a test drives one or more TIniFile objects over its path, and the helpers then inspect the
 * disk without going through TIniFile. Three tests share the kSettings sample and compare against
 * its exact lines, so a change to it has to be carried into their expected texts. The file modes
 * and inodes come from stat, which ties the tests to a POSIX system.
 */
#include "platform/uIniFile.h"

#include "platform/uClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// GoogleTest builds a new fixture object for each test, so each has its own empty folder and names
// such as a.ini can recur without clashing.
class IniFileTest : public ::testing::Test
{
protected:
    // Only joins the name to the folder. The file need not exist, which the tests for missing and
    // newly created files rely on.
    QString PathOf(const QString &name) const { return FDir.filePath(name); }

    // Without QIODevice::Text no line end is translated, so samples with \r\n and with \n reach
    // the disk as written. The QFile closes on return, which flushes the bytes before a TIniFile
    // opens the path.
    QString Write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(PathOf(name));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is
        // recorded and the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return PathOf(name);
    }

    // Reads from disk again on each call, so it shows what a save really wrote and not what a
    // TIniFile holds in memory.
    static QByteArray Contents(const QString &path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The mask keeps the permission bits and drops the file type. If stat fails, the zeroed struct
    // gives 0, which matches no mode expected below.
    static unsigned ModeOf(const QString &path)
    {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    }

    // The inode belongs to the file and not to its name: writing in place keeps it, while renaming
    // another file onto the path changes it.
    static quint64 InodeOf(const QString &path)
    {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    }

    // Deletes the folder and its contents when the fixture is destroyed, so no test has to clean
    // up after itself.
    QTemporaryDir FDir;
};

// Holds the awkward cases in one text: padded names and values, a value containing "=", a line
// without "=", a repeated key and a section that returns in another letter case. The \r\n ends let
// the write test see that added lines take the line end already used.
const QByteArray kSettings =
    "ignored=before any section\r\n"
    "; the program's settings\r\n"
    "[Bridge]\r\n"
    "  Url = http://127.0.0.1:8080/v1  \r\n"
    "ApiKey=abc=def\r\n"
    "Unknown=kept\r\n"
    "not a key line\r\n"
    "url=second, never read\r\n"
    "\r\n"
    "# trailing comment of Bridge\r\n"
    "[ Window ]\r\n"
    "Left=10\r\n"
    "[bridge]\r\n"
    "Extra=from a second Bridge section\r\n";

}   // namespace

TEST_F(IniFileTest, ReadsLikeWindowsDoes)
{
    const TIniFile ini(Write(QStringLiteral("a.ini"), kSettings));
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"Bridge", "Url", "http://127.0.0.1:8080/v1"},   // spaces around name and value dropped
        {"BRIDGE", "url", "http://127.0.0.1:8080/v1"},   // letter case ignored; the first key wins
        {"bridge", "ApiKey", "abc=def"},                 // only the first "=" splits
        {"Window", "LEFT", "10"},                        // "[ Window ]" names "Window"
        {"Bridge", "Extra", "<default>"},                // the second Bridge section is never read
        {"", "ignored", "<default>"},                    // lines before the first section
        {"Bridge", "not a key line", "<default>"},
        {"Missing", "Url", "<default>"},
    };
    // The default occurs nowhere in the sample, so a miss cannot be mistaken for a value that was
    // found.
    for (const auto &[section, key, expected] : cases)
        EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("<default>")), QLatin1String(expected))
            << section << "/" << key;
    // [bridge] adds no second entry, and the list shows the first header's spelling without the
    // inner spaces of "[ Window ]".
    EXPECT_EQ(ini.ReadSections(), QStringList({"Bridge", "Window"}));
    // The list matches what ReadString can reach: the repeated url and the later section's Extra
    // are absent.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("bridge")), QStringList({"Url", "ApiKey", "Unknown"}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("WINDOW")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("window"), QStringLiteral("left")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("window"), QStringLiteral("Top")));
}

TEST_F(IniFileTest, WritingKeepsEverythingElseInPlace)
{
    const QString path = Write(QStringLiteral("a.ini"), kSettings);
    TIniFile ini(path);
    // Matches the padded "  Url = " line despite the letter case. The line is rewritten without
    // its spaces, and the later url line stays as it is.
    ini.WriteString(QStringLiteral("BRIDGE"), QStringLiteral("URL"), QStringLiteral("http://10.0.0.1"));
    ini.WriteString(QStringLiteral("Bridge"), QStringLiteral("Timeout"), QStringLiteral("30"));
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 20);
    // No such section exists yet, so its header and key go to the end of the file. The value true
    // is stored as 1.
    ini.WriteBool(QStringLiteral("New Section"), QStringLiteral("Flag"), true);
    // ini is still alive and UpdateFile was not called, so a match also shows that the writes
    // reached the disk by themselves.
    EXPECT_EQ(Contents(path),
              "ignored=before any section\r\n"
              "; the program's settings\r\n"
              "[Bridge]\r\n"
              "Url=http://10.0.0.1\r\n"          // the key keeps its spelling and place
              "ApiKey=abc=def\r\n"
              "Unknown=kept\r\n"
              "not a key line\r\n"
              "url=second, never read\r\n"
              "Timeout=30\r\n"                   // after the section's last key, before its comment
              "\r\n"
              "# trailing comment of Bridge\r\n"
              "[ Window ]\r\n"
              "Left=10\r\n"
              "Top=20\r\n"
              "[bridge]\r\n"
              "Extra=from a second Bridge section\r\n"
              "[New Section]\r\n"
              "Flag=1\r\n");
    // A fresh reader sees the same values.
    const TIniFile again(path);
    EXPECT_EQ(again.ReadString(QStringLiteral("bridge"), QStringLiteral("url")), QStringLiteral("http://10.0.0.1"));
    EXPECT_TRUE(again.ReadBool(QStringLiteral("new section"), QStringLiteral("flag")));
}

// Deleting reaches further than reading: reads stop at the first match, but removal has to take
// the repeats too, or a line hidden until then would become the value.
TEST_F(IniFileTest, EraseAndDeleteRemoveOnlyTheirLines)
{
    const QString path = Write(QStringLiteral("a.ini"), kSettings);
    TIniFile ini(path);
    ini.DeleteKey(QStringLiteral("bridge"), QStringLiteral("URL"));   // both Url lines go
    // Had only the first line gone, "url=second, never read" would now be the first match and the
    // key would still exist.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Bridge"), QStringLiteral("Url")));
    ini.EraseSection(QStringLiteral("BRIDGE"));                        // both Bridge sections go
    ini.DeleteKey(QStringLiteral("Nowhere"), QStringLiteral("x"));     // nothing to do, no error
    // The comment and blank line inside Bridge go with it, while the comment above its header
    // belongs to what comes before and stays.
    EXPECT_EQ(Contents(path),
              "ignored=before any section\r\n"
              "; the program's settings\r\n"
              "[ Window ]\r\n"
              "Left=10\r\n");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Window"}));
}

TEST_F(IniFileTest, TypedReadsFallBackToTheDefault)
{
    const QString path = Write(QStringLiteral("t.ini"),
                               "[T]\nint=42\nneg=-7\nhex1=$FF\nhex2=0x10\nbad=12abc\nbig=99999999999\n"
                               "yes=Yes\noff=off\nzero=0\nseven=7\nword=maybe\n"
                               "f1=1.5\nf2=2,25\nf3=x\n");
    const TIniFile ini(path);
    const QString t = QStringLiteral("T");
    // Both hex spellings count: $FF is 15*16+15 = 255 and 0x10 is 16. A bad tail spoils the whole
    // value, so 12abc gives -1 and not 12. 99999999999 is beyond an int's 2147483647 and gives the
    // default instead of a truncated number.
    const std::pair<const char *, int> integers[] = {
        {"int", 42}, {"neg", -7}, {"hex1", 255}, {"hex2", 16}, {"bad", -1}, {"big", -1}, {"none", -1},
    };
    for (const auto &[key, expected] : integers)
        EXPECT_EQ(ini.ReadInteger(t, key, -1), expected) << key;
    EXPECT_EQ(ini.ReadInt64(t, QStringLiteral("big"), -1), 99999999999LL);

    const std::pair<const char *, int> bools[] = {
        {"yes", 1}, {"off", 0}, {"zero", 0}, {"seven", 1}, {"word", 2}, {"none", 2},
    };
    for (const auto &[key, expected] : bools) {
        // 2: the default comes back, whichever it is.
        if (expected == 2) {
            // Both defaults are tried, because a read that gave one fixed answer would agree with
            // one of them.
            EXPECT_TRUE(ini.ReadBool(t, key, true)) << key;
            EXPECT_FALSE(ini.ReadBool(t, key, false)) << key;
        } else {
            // The default passed is the opposite of the expected value, so falling back would
            // fail. For off, expected is 0, the default is true and the read must give false.
            EXPECT_EQ(ini.ReadBool(t, key, expected == 0), expected == 1) << key;
        }
    }
    EXPECT_DOUBLE_EQ(ini.ReadFloat(t, QStringLiteral("f1"), -1), 1.5);
    // A comma is taken as the decimal mark as well as a point.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(t, QStringLiteral("f2"), -1), 2.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(t, QStringLiteral("f3"), -1), -1);
}

TEST_F(IniFileTest, WrittenValuesReadBackTheSame)
{
    TIniFile ini(PathOf(QStringLiteral("sub/folder/new.ini")));   // folders are created
    const QString s = QStringLiteral("S");
    // 5000000000 is above 4294967296, the range of 32 bits, so a narrowing anywhere on the way out
    // or back would show.
    ini.WriteInteger(s, QStringLiteral("Id"), 5000000000LL);
    ini.WriteString(s, QStringLiteral("Name"), QStringLiteral("  Zoë & Co  "));
    // A second object has to take the values from disk, where the first could answer from memory.
    const TIniFile again(PathOf(QStringLiteral("sub/folder/new.ini")));
    EXPECT_EQ(again.ReadInt64(s, QStringLiteral("Id")), 5000000000LL);
    EXPECT_EQ(again.ReadString(s, QStringLiteral("Name")), QStringLiteral("Zoë & Co"));   // trimmed, as Windows does
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsNotCreatedByReading)
{
    const TIniFile ini(PathOf(QStringLiteral("none.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Checked after the reads, so an open that creates the file would be noticed.
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("none.ini"))));
}

// Each case would alter the file's structure or could not be read back. A line break in a value
// starts new lines, here even a new section; "=" in a key moves the split; "]" ends a header
// early; a key starting with "[" or ";" reads as a header or comment.
TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile)
{
    const QString path = Write(QStringLiteral("a.ini"), "[A]\nKey=1\n");
    TIniFile ini(path);
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"A", "Key", "1\n[Evil]\nInjected=1"}, {"A", "Key", "carriage\rreturn"}, {"A", "K=ey", "v"},
        {"A", "", "v"}, {"A]x", "Key", "v"}, {"", "Key", "v"}, {"A", "[B]", "v"}, {"A", "; c", "v"},
    };
    for (const auto &[section, key, value] : cases)
        EXPECT_THROW(ini.WriteString(section, key, value), EIniFileException) << section << "/" << key;
    // One comparison after the loop covers all the cases: a refused write must leave the file as
    // it was.
    EXPECT_EQ(Contents(path), "[A]\nKey=1\n");
}

TEST_F(IniFileTest, WritesReplaceTheFileWhole)
{
    const QString path = Write(QStringLiteral("a.ini"), "[A]\nKey=1\n");
    TIniFile ini(path);
    const quint64 before = InodeOf(path);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("Key"), QStringLiteral("2"));
    // A new file took the old one's name: a reader never sees a half-written file.
    EXPECT_NE(InodeOf(path), before);
    // QDir::Hidden makes dot files count too, so a leftover temporary file would show under either
    // kind of name.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.ini"}));
}

TEST_F(IniFileTest, AFailedWriteRaisesKeepsTheFileAndIsSavedLater)
{
    const QString path = Write(QStringLiteral("a.ini"), "[A]\nKey=1\n");
    TIniFile ini(path);
    // Reads while the file is still in place, so the object has seen its lines before the path
    // turns into a folder.
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("Key")), QStringLiteral("1"));
    // Replace the file by a folder of the same name: the rename cannot succeed.
    QFile::rename(path, PathOf(QStringLiteral("a.bak")));
    // mkpath makes a.ini itself a folder with another one inside, so it is not empty either.
    QDir().mkpath(path + QStringLiteral("/blocker"));
    EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("Key"), QStringLiteral("2")), EIniFileException);
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("Key")), QStringLiteral("2"));   // not lost
    // The folder has to go first, or the retry would meet the same obstacle.
    EXPECT_TRUE(QDir(path).removeRecursively());
    // Saves the change still held in memory, with no second WriteString.
    ini.UpdateFile();
    EXPECT_EQ(Contents(path), "[A]\nKey=2\n");
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    const QString path = PathOf(QStringLiteral("shared.ini"));
    TIniFile first(path);
    TIniFile second(path);
    // Reads before the file exists, so the next read through first succeeds only if it notices
    // what second has written since.
    EXPECT_EQ(first.ReadString(QStringLiteral("S"), QStringLiteral("A")), QString());
    second.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("from second"));
    EXPECT_EQ(first.ReadString(QStringLiteral("S"), QStringLiteral("A")), QStringLiteral("from second"));
    first.WriteString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("from first"));
    second.WriteString(QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("from second"));
    // Each write has to build on the other object's latest lines. Had either saved an outdated
    // copy of its own, one of the three keys would be missing.
    EXPECT_EQ(Contents(path), "[S]\nA=from second\nB=from first\nC=from second\n");
}

TEST_F(IniFileTest, SecretFilesAreOwnerOnly)
{
    // With this mask a new file would normally get 0644, so the 0600 below has to come from the
    // Secret mode. The mask applies to the whole process and is therefore put back at the end.
    const mode_t oldMask = ::umask(022);
    const QString secret = PathOf(QStringLiteral("token.ini"));
    TIniFile created(secret, TIniFileMode::Secret);
    created.WriteString(QStringLiteral("QBO"), QStringLiteral("RefreshToken"), QStringLiteral("r-123"));
    EXPECT_EQ(ModeOf(secret), 0600u);

    // An existing file that was readable by others is narrowed as soon as it is known to hold a secret.
    const QString older = Write(QStringLiteral("older.ini"), "[K]\nKey=v\n");
    ::chmod(QFile::encodeName(older).constData(), 0644);
    TIniFile marked(older);
    marked.MarkSecret();
    EXPECT_EQ(ModeOf(older), 0600u);
    marked.WriteString(QStringLiteral("K"), QStringLiteral("Key"), QStringLiteral("w"));
    // A save puts a new file under the name, so the narrowed mode must be carried over to it.
    EXPECT_EQ(ModeOf(older), 0600u);

    // An ordinary file keeps the mode it had.
    const QString plain = Write(QStringLiteral("plain.ini"), "[P]\n");
    ::chmod(QFile::encodeName(plain).constData(), 0640);
    TIniFile(plain).WriteString(QStringLiteral("P"), QStringLiteral("Key"), QStringLiteral("v"));
    // 0640 is neither the 0600 of a secret file nor the 0644 this mask would give a new one, so a
    // match means the old file's mode was taken over.
    EXPECT_EQ(ModeOf(plain), 0640u);
    ::umask(oldMask);
}

TEST_F(IniFileTest, KeepsAByteOrderMarkAndAMissingLastLineEnd)
{
    // The first three bytes are the UTF-8 byte order mark; taken as part of the header line, they
    // would hide section A. The last escape ends at "[" because that is no hex digit; a letter
    // from A to F there would be read into it.
    const QString path = Write(QStringLiteral("bom.ini"), "\xEF\xBB\xBF[A]\nKey=ä");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("Key")), QStringLiteral("ä"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("Other"), QStringLiteral("ö"));
    // The old last line gets the line end it lacked, or Other would run into its value. The new
    // last line again has none.
    EXPECT_EQ(Contents(path), "\xEF\xBB\xBF[A]\nKey=ä\nOther=ö");
}
