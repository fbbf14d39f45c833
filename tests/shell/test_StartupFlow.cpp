// The start-up flow's decisions: the workstation number, the version check and the texts.
#include "app/uStartupFlow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Opening with WriteOnly empties an existing file, so a second Write to the same path replaces the
// text. The file is closed on return, before the caller reads it. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void Write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(StartupWorkstation, ComesFromTheIniElseTheLastLineOfWorkstationTxt)
{
    QTemporaryDir data;
    QTemporaryDir current;
    // With neither file there, the result is an empty string.
    EXPECT_EQ(ReadWorkstationNumber(data.path(), current.path()), QString());

    // The newline at the end does not count as an empty last line: 5 is read, not a blank.
    Write(current.filePath(QStringLiteral("workstation.txt")), "2\n5\n");
    EXPECT_EQ(ReadWorkstationNumber(data.path(), current.path()), QStringLiteral("5"));

    Write(data.filePath(QStringLiteral("tavrel.ini")), "[Bridge]\r\nBaseURL=x\r\n[Workstation]\r\nNumber=\r\n");
    EXPECT_EQ(ReadWorkstationNumber(data.path(), current.path()), QStringLiteral("5"));   // empty key

    // Section and key match in any case and the blanks around 3 are dropped. The ini wins although
    // workstation.txt still ends in 5.
    Write(data.filePath(QStringLiteral("tavrel.ini")), "[workstation]\r\nnumber=  3  \r\n");
    EXPECT_EQ(ReadWorkstationNumber(data.path(), current.path()), QStringLiteral("3"));
}

// Blanks around the number are accepted, but any other extra character gives nullopt. That differs
// from 0, which is a number here, as is -1.
TEST(StartupWorkstation, ReadsAsAnIntegerOrLeavesTheUserUnlinked)
{
    const struct
    {
        const char *Text;
        std::optional<qint64> Number;
    } cases[] = {
        {"3", 3}, {" 12 ", 12}, {"0", 0}, {"", std::nullopt}, {"3a", std::nullopt},
        {"1' or '1'='1", std::nullopt}, {"-1", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WorkstationNumber(QString::fromLatin1(c.Text)), c.Number) << c.Text;
}

TEST(StartupVersion, ANewerReleaseIsFoundPartByPart)
{
    const struct
    {
        const char *Service;
        const char *Own;
        bool Newer;
    } cases[] = {
        {"2.26.11.17", "2.26.07.144", true},    // the older digits form would say otherwise
        {"2.26.07.144", "2.26.11.17", false},
        {"2.26.11.17", "2.26.11.17", false},
        {"2.26.11.17.1", "2.26.11.17", true},
        {"3.0", "2.26.11.17", true},
        {"2261118", "2.26.11.17", true},         // the version row's digits
        {"2261117", "2.26.11.17", false},
        {"2261118.0", "2.26.11.17", true},
        {"", "2.26.11.17", false},
        {"soon", "2.26.11.17", false},           // unreadable: never stops start-up
        {"2.x.1", "2.26.11.17", false},
        {"2.26.11.18", "not a version", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServiceVersionIsNewer(QString::fromLatin1(c.Service), QString::fromLatin1(c.Own)), c.Newer)
            << c.Service << " vs " << c.Own;
    // Only the dots go; the zero of 07 stays.
    EXPECT_EQ(VersionDigits(QStringLiteral("2.26.07.144")), QStringLiteral("22607144"));
}

TEST(StartupTexts, TheNotLinkedCardNamesTheUser)
{
    EXPECT_EQ(NotLinkedBody(QStringLiteral("JSMITH")),
              QStringLiteral("The Windows user \"JSMITH\" is not linked to any workstation number.\r\n\r\nAn "
                             "administrator can link it in Users & Workstations (Processing Center menu)."));
}
