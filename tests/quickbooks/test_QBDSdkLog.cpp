// The excerpt of QuickBooks' SDK log and the QuickBooks Desktop timing log.
#include "platform/uClock.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBSdkLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Whole seconds, so 14:28:00 on 5 March 2024 becomes 20240305.142800. The expected excerpts are
// built with it too, which ties the stamp printed there to the one in the log.
QString Stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyyMMdd.HHmmss"));
}

// One entry as five tab-separated fields (stamp, level, a fixed 4321, component, message) ended by
// CRLF. Tabs inside the message are left in, so such an entry splits into more than five pieces.
QByteArray Line(const QDateTime &t, const char *level, const char *component, const QString &message)
{
    return (Stamp(t) + QLatin1Char('\t') + QLatin1String(level) + QStringLiteral("\t4321\t")
            + QLatin1String(component) + QLatin1Char('\t') + message + QStringLiteral("\r\n"))
        .toLocal8Bit();
}

class SdkLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is set before Now is taken, so entry ages computed from Now match the time
        // TClock gives.
        Clock.Clock().SetNow(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        Now = TClock::Now();
        // This sets a path and creates no file: until Write runs, there is no log there.
        SetQBSdkLogPathForTests(Dir.filePath(QStringLiteral("qbsdklog.txt")));
    }
    void TearDown() override { SetQBSdkLogPathForTests({}); }

    void Write(const QByteArray &data)
    {
        // WriteOnly truncates, so each call replaces the whole log. Without the Text flag the CRLF
        // endings reach the disk unchanged.
        QFile f(QBSdkLogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    TTestClockScope Clock;
    QDateTime Now;
    QTemporaryDir Dir;
};

} // namespace

TEST_F(SdkLogTest, FiveMegabyteLogGivesOnlyRecentWarningsFromItsTail)
{
    QByteArray log;
    // A recent error at the very start: more than 192 KiB before the end, so never read.
    log += Line(Now.addSecs(-60), "E", "QBXMLRP2", QStringLiteral("head of the file"));
    // Filler is 30 seconds old, well inside the time window, so its level alone must keep it out.
    // At 245 bytes a line, about 800 of them fill 192 KiB.
    const QByteArray filler = Line(Now.addSecs(-30), "I", "QBSDKProcessRequest", QString(200, QLatin1Char('x')));
    while (log.size() < 5 * 1024 * 1024)
        log += filler;
    // Stamped 14:10, while a window of 10 minutes before 14:30 starts at 14:20.
    log += Line(Now.addSecs(-20 * 60), "E", "QBXMLRP2", QStringLiteral("too old"));
    // A malformed line must be skipped without ending the scan, since the entries after it are
    // still expected.
    log += QByteArray("not\ta\tlog line\r\n");
    // Covers the tidying of fields: the component loses its outer spaces, tabs in the message
    // become spaces and the trailing blanks go.
    log += Line(Now.addSecs(-120), "W", " QBSDK ", QStringLiteral("first\twith\ttabs  "));
    log += Line(Now.addSecs(-60), "E", "QBXMLRP2", QString(500, QLatin1Char('y')));
    log += Line(Now.addSecs(-30), "i", "QBSDK", QStringLiteral("information, lower case"));
    // An entry 90 seconds in the future is accepted and the next one, 300 seconds ahead, is
    // dropped, so the tolerance lies between the two.
    log += Line(Now.addSecs(90), "E", "QBSDK", QStringLiteral("a clock slightly ahead"));
    log += Line(Now.addSecs(300), "E", "QBSDK", QStringLiteral("too far ahead"));
    Write(log);

    const QString excerpt = ReadSdkLogExcerpt(10, 2000);
    const QString stamp = Stamp(Now.addSecs(-120));
    EXPECT_TRUE(excerpt.startsWith(QStringLiteral("; qbsdklog: ") + stamp + QStringLiteral(" W QBSDK: first with tabs | ")))
        << qPrintable(excerpt.left(200));
    // The 400-character cap on an entry includes its stamp, level and component: that prefix takes
    // 28, leaving 372 of the 500 y's before the dots.
    const QString cut = Stamp(Now.addSecs(-60)) + QStringLiteral(" E QBXMLRP2: ");
    EXPECT_TRUE(excerpt.contains(cut + QString(400 - cut.size(), QLatin1Char('y')) + QStringLiteral("... | ")));
    // Entries keep the log's order, newest last, with no separator after the final one.
    EXPECT_TRUE(excerpt.endsWith(QLatin1String("a clock slightly ahead")));
    for (const char *absent : {"head of the file", "too old", "information", "too far ahead", "log line"})
        EXPECT_FALSE(excerpt.contains(QLatin1String(absent))) << absent;

    // Short of room, the oldest lines go first, and what is left is cut to the limit.
    const QString small = ReadSdkLogExcerpt(10, 100);
    EXPECT_TRUE(small.endsWith(QLatin1String("a clock slightly ahead")));
    EXPECT_FALSE(small.contains(QLatin1String("first with tabs")));
    // The newest entry alone has 47 characters, so it is cut as well. The limit does not count the
    // 12-character heading: 12 + 30 = 42 in all.
    const QString tiny = ReadSdkLogExcerpt(10, 30);
    EXPECT_EQ(QStringLiteral("; qbsdklog: ").size() + 30, tiny.size());
}

TEST_F(SdkLogTest, NoLogOrNoEntryGivesNothing)
{
    EXPECT_EQ(QString(), ReadSdkLogExcerpt(10, 2000));
    // A readable log without warnings must give an empty string too, not a bare heading.
    Write(Line(Now.addSecs(-30), "I", "QBSDK", QStringLiteral("all fine")));
    EXPECT_EQ(QString(), ReadSdkLogExcerpt(10, 2000));
}

TEST(QBDTiming, FramesAndNotesAreWrittenInTheLogFormat)
{
    QTemporaryDir dir;
    SetQBDTimingDir(dir.path());
    QBDTimingResetForTests();
    TTestClockScope clock;
    clock.Clock().SetNow(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7, 89)));

    QBDTimeEnd();   // no open frame: nothing
    QBDTimeNote(QStringLiteral("bRulesClick ENTER (user clicked)"));
    QBDTimeBegin(QStringLiteral("uDashboard iqbCompany1.Get (company file check per statement)"));
    // Frames nest, and QBDTimeEnd closes the innermost one. A frame's line is written when it
    // ends, so this inner one comes before the outer one in the log.
    QBDTimeBegin(QStringLiteral("uClients:447 iqbObjSearch1.Search"));
    clock.Clock().Advance(250);
    QBDTimeEnd();
    // The outer frame includes the inner one's time: 250 + 1000 = 1250 ms.
    clock.Clock().Advance(1000);
    QBDTimeEnd();
    SetQBDTimingDir({});

    QFile f(QDir(dir.path()).filePath(QStringLiteral("qbd_timing.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Must hold before lines[0] to lines[2] are indexed; it also shows that the stray QBDTimeEnd
    // wrote nothing.
    ASSERT_EQ(3, lines.size());
    // The note was written before both advances, so its time is 1250 ms back: 09:05:07.089.
    const QString time = TClock::Now().addMSecs(-1250).toString(QStringLiteral("HH:mm:ss.zzz"));
    EXPECT_EQ(time + QStringLiteral("  --- bRulesClick ENTER (user clicked)"), lines[0]);
    // The 33-character text is padded to 58, then the milliseconds are right-aligned in 7 places.
    // mid(14) skips the 12-character time and two spaces.
    EXPECT_EQ(QStringLiteral("uClients:447 iqbObjSearch1.Search").leftJustified(58)
                  + QStringLiteral("    250 ms"),
              lines[1].mid(14));
    // A text longer than the column is written whole.
    EXPECT_EQ(QStringLiteral("uDashboard iqbCompany1.Get (company file check per statement)")
                  + QStringLiteral("   1250 ms"),
              lines[2].mid(14));
}

// Each line's clock is the local time it was written at, to the millisecond, also when lines of the
// same second follow each other and when the second or the day turns between two lines.
TEST(QBDTiming, EachLineCarriesTheLocalTimeOfItsWriting)
{
    QTemporaryDir dir;
    SetQBDTimingDir(dir.path());
    TTestClockScope clock;
    clock.Clock().SetNow(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 998)));
    QStringList expected;
    // From 23:59:58.998 the steps give .998, .999, 59.000, 59.999, then midnight exactly,
    // 00:00:01.000, .005, .100 and finally 01:00:01.100.
    for (const qint64 step : {0, 1, 1, 999, 1, 1000, 5, 95, 3600 * 1000}) {
        clock.Clock().Advance(step);
        expected << TClock::Now().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  --- step");
        QBDTimeNote(QStringLiteral("step"));
    }
    SetQBDTimingDir({});
    QFile f(QDir(dir.path()).filePath(QStringLiteral("qbd_timing.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(expected, QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

// The log is kept open between lines: a log removed or moved aside while the program runs is
// started again at its path by the next line, and a new folder gets the lines after the change.
TEST(QBDTiming, ALogRemovedOrMovedAsideIsStartedAgainAndAFolderChangeIsFollowed)
{
    QTemporaryDir dir, other;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("qbd_timing.log"));
    // A missing file gives an empty list. The time column is cut off because this test runs
    // without a fixed clock.
    const auto linesOf = [](const QString &file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList();
        QStringList lines;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.mid(14);
        return lines;
    };
    SetQBDTimingDir(dir.path());
    QBDTimeNote(QStringLiteral("one"));
    ASSERT_TRUE(QFile::remove(path));
    QBDTimeNote(QStringLiteral("two"));
    EXPECT_EQ(QStringList{QStringLiteral("--- two")}, linesOf(path)) << "removed: started again";

    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".old")));
    QBDTimeNote(QStringLiteral("three"));
    // The moved file must not gain "three": writing on through the handle already open would put
    // it here.
    EXPECT_EQ(QStringList{QStringLiteral("--- two")}, linesOf(path + QStringLiteral(".old")));
    EXPECT_EQ(QStringList{QStringLiteral("--- three")}, linesOf(path)) << "moved aside: started again";

    SetQBDTimingDir(other.path());
    QBDTimeNote(QStringLiteral("four"));
    // Going back to a folder that already has a log must append to it, so "three" is still there
    // ahead of "five".
    SetQBDTimingDir(dir.path());
    QBDTimeNote(QStringLiteral("five"));
    SetQBDTimingDir({});
    EXPECT_EQ(QStringList{QStringLiteral("--- four")}, linesOf(QDir(other.path()).filePath(QStringLiteral("qbd_timing.log"))));
    EXPECT_EQ((QStringList{QStringLiteral("--- three"), QStringLiteral("--- five")}), linesOf(path));
}
