/*
 * Checks how the year memory is stored as tab-separated text, where it lies on disk and how a
 * timed watch fills it from the task rows. The first tests only turn text into rows keyed by id
 * and rows back into bytes; the fixture then drives MemLoad, Tick and MemSave against a temporary
 * folder. Rows, path, Loaded and Dirty sit in the one object that YearMemory() returns, so tests
 * share them and must reset them. The last two tests work as a pair: one starts this executable
 * again to run the other and kills it during its saves.
 */
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Written by hand from the format: byte-order mark, CRLF, tabs; rows oldest Seen first.
const QByteArray kFixture = "\xEF\xBB\xBF"
                            "TVYEARMEM1\r\n"
                            "03-01-25--09-00-00-000--ANN--TV--ID--A\t5\t24300\t20250101\t20250131\t21\t4242\t20250203\t202502031015\t1\tVisa 4242\r\n"
                            "04-02-25--09-00-00-000--BOB--TV--ID--B\t5\t24301\t\t\t-1\t\t20250210\t\t0\tOperating Checking\r\n"
                            "05-03-25--09-00-00-000--ANN--TV--ID--C\t6\t24302\t20250301\t20250331\t0\t6789\t20250402\t202504021200\t0\tSavings \xC3\xA9t\xC3\xA9\r\n";

// The rows pass through a hash, which keeps no order, so equal bytes at the end mean that the
// writer sorts them and restores the mark, the CRLF ends and the blank fields by itself.
TEST(YearMemoryFile, AHandWrittenFileIsReadAndWrittenBackByteForByte)
{
    const QHash<QString, TYGMemRow> rows = ParseYearMemory(kFixture);
    ASSERT_EQ(rows.size(), 3);
    const TYGMemRow a = rows.value("03-01-25--09-00-00-000--ANN--TV--ID--A");
    EXPECT_EQ(a.ClientId, 5);
    // Month numbers count from year 0: 2025 * 12 + 0 = 24300 is January 2025. The month is a
    // column of its own, so row B has one although its dates are blank.
    EXPECT_EQ(a.MonthNo, 24300);
    EXPECT_EQ(a.DFrom, QDate(2025, 1, 1));
    EXPECT_EQ(a.Lines, 21);
    EXPECT_EQ(a.Last4, "4242");
    EXPECT_EQ(a.Seen, QDate(2025, 2, 3));
    EXPECT_EQ(a.Sent, QDateTime(QDate(2025, 2, 3), QTime(10, 15), Qt::UTC));
    EXPECT_TRUE(a.IsCC);
    const TYGMemRow b = rows.value("04-02-25--09-00-00-000--BOB--TV--ID--B");
    EXPECT_FALSE(b.DFrom.isValid());
    // -1 stands for an unknown line count and stays apart from 0, which row C holds as a real
    // count.
    EXPECT_EQ(b.Lines, -1);
    EXPECT_FALSE(b.Sent.isValid());
    EXPECT_EQ(rows.value("05-03-25--09-00-00-000--ANN--TV--ID--C").Account, QString::fromUtf8("Savings été"));
    EXPECT_EQ(YearMemoryBytes(rows), kFixture);
}

TEST(YearMemoryFile, ShortLinesOddMonthsAndRepeats)
{
    // This text has no byte-order mark, and two of its lines end in a bare LF, so the parser has
    // to accept both forms.
    const QByteArray text = "TVYEARMEM1\n"
                            "U1\t5\t24300\t20250101\t20250131\t3\t1111\t20250203\n"          // the earlier 8-field form
                            "U2\t5\t-1\t20250101\t20250131\t3\t1111\t20250203\t\t0\tX\r\n"  // no month
                            "U3\t5\tmarch\t\t\t3\t\t20250203\t\t0\tX\r\n"                    // not a number
                            "U4\t5\t24300\t\t\t3\r\n"                                        // too few fields
                            "\t5\t24300\t\t\t3\t\t20250203\r\n"                              // no id
                            "U5\tx\t24301\t2025013\t\tmany\t\t20250203\t20250203\t1\tOld\r\n"
                            "U5\t7\t24302\t\t\t4\t\t20250204\t202502042561\t1\tNew\r\n";    // a later line wins
    const QHash<QString, TYGMemRow> rows = ParseYearMemory(text);
    // Seven data lines leave two rows, U1 and U5. A bad line is skipped without stopping the lines
    // after it.
    EXPECT_EQ(rows.size(), 2);
    const TYGMemRow u1 = rows.value("U1");
    // The three columns after Seen do not exist in the short form, so they take defaults: no sent
    // time, not a card, no account name.
    EXPECT_FALSE(u1.Sent.isValid());
    EXPECT_FALSE(u1.IsCC);
    EXPECT_TRUE(u1.Account.isEmpty());
    const TYGMemRow u5 = rows.value("U5");
    EXPECT_EQ(u5.ClientId, 7);
    EXPECT_EQ(u5.Account, "New");
    EXPECT_EQ(u5.Sent, QDateTime(QDate(2025, 2, 4), QTime(0, 0), Qt::UTC));   // a bad clock keeps the day
    // Seven digits are one short of yyyyMMdd and give no date at all, not a guessed one.
    EXPECT_EQ(MemDay("2025013"), QDate());
    EXPECT_EQ(MemMinute("202502041015"), QDateTime(QDate(2025, 2, 4), QTime(10, 15), Qt::UTC));
    // February 30 makes the whole value invalid. A bad clock falls back to midnight, but a bad day
    // has nothing to fall back on.
    EXPECT_FALSE(MemMinute("202502301015").isValid());
}

TEST(YearMemoryFile, TheFileKeepsTheNewestRows)
{
    QHash<QString, TYGMemRow> rows;
    const QDate start(2020, 1, 1);
    // One row more than the cap, each with its own Seen day, so exactly one row is the oldest and
    // there is no tie about which one goes.
    for (int i = 0; i < kYearMemoryMaxRows + 1; ++i) {
        TYGMemRow row;
        row.ClientId = 1;
        row.MonthNo = 24300;
        row.Seen = start.addDays(i);
        rows.insert(QStringLiteral("U%1").arg(i, 6, 10, QLatin1Char('0')), row);
    }
    // The rows go out and back in, so the limit is checked on the result of both steps together.
    const QHash<QString, TYGMemRow> back = ParseYearMemory(YearMemoryBytes(rows));
    EXPECT_EQ(back.size(), kYearMemoryMaxRows);
    EXPECT_FALSE(back.contains("U000000"));
    EXPECT_TRUE(back.contains("U000001"));
    EXPECT_TRUE(back.contains(QStringLiteral("U%1").arg(kYearMemoryMaxRows, 6, 10, QLatin1Char('0'))));
}

TEST(YearMemoryFile, FileNameParts)
{
    EXPECT_EQ(MemNamePart("TV 00-1"), "TV001");
    // Nothing usable is left of this text, and X takes its place so that the file name has no
    // empty part.
    EXPECT_EQ(MemNamePart("- ."), "X");
    EXPECT_EQ(MemNamePart("ann_b"), "ann_b");
}

// Gives each test its own folder, data module and three completed tasks. The module is owned by
// the unique_ptr, while the global DataModule1 is a plain pointer to it.
class YearMemoryWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetYearMemoryForTests();
        ResetYearModuleForTests();
        ResetBridgeForTests();
        SetBridgePartnerId(QStringLiteral("TV 00-1"));
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->FDataDir = Dir.path() + QLatin1Char('/');
        Module->Table_Completed->OpenForAppend();
        // Each row is a different case: row 1 has a tab in its account name and TRANSACTIONS 0
        // beside ENTRIES_FOUND 12, row 2 has transaction dates only, row 3 has neither dates nor
        // counts.
        Module->Table_Completed->LoadFromJson(QStringLiteral(R"([
            {"ID":1,"STARTED":"1","COMPLETED":"1","SCANNED_DOC":0,"UNIQUE_ID":"03-01-25--09-00-00-000--ANN--TV--ID--A","CLIENT_ID":5,"ACCOUNT_NAME":"Visa\t4242",
             "CREDITCARD":1,"STATEMENT_FROM":"2025-01-01","STATEMENT_TO":"2025-01-31","ACCOUNT_NUMBER":"xxxx-4242",
             "FILE_CONVERTED":"2025-02-03T09:05:00","TRANSACTIONS":0,"ENTRIES_FOUND":12},
            {"ID":2,"STARTED":"1","COMPLETED":"1","SCANNED_DOC":0,"UNIQUE_ID":"04-02-25--09-00-00-000--BOB--TV--ID--B","CLIENT_ID":5,"ACCOUNT_NAME":"Checking",
             "TRANSACTIONS_DATED_FROM":"02/01/2025","TRANSACTIONS_DATED_TO":"02/27/2025"},
            {"ID":3,"STARTED":"1","COMPLETED":"1","SCANNED_DOC":0,"UNIQUE_ID":"05-03-25--09-00-00-000--ANN--TV--ID--C","CLIENT_ID":6,"ACCOUNT_NAME":"Savings"}
        ])"));
        Module->Table_Completed->First();
    }
    void TearDown() override
    {
        ResetYearMemoryForTests();
        // Cleared before the module is destroyed, so the global never points at a dead object.
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
    }
    QString FilePath() const
    {
        // The partner id "TV 00-1" from SetUp appears here as TV001, reduced by the same rule as
        // the user name.
        return Dir.filePath(QStringLiteral("Tavrel-YearMemory-TV001-") + MemNamePart(OsUserName()) + ".txt");
    }

    QTemporaryDir Dir;
    std::unique_ptr<TDataModule1> Module;
};

TEST_F(YearMemoryWatch, ATickNotesTheTaskRowsAndWritesOnlyAfterAChange)
{
    TTestClockScope clock;
    StartYearWatch();
    ASSERT_NE(YearWatch(), nullptr);
    // The interval is 15 seconds in milliseconds. The test calls Tick itself and does not wait for
    // the timer.
    EXPECT_EQ(YearWatch()->Timer()->Interval(), 15000);
    EXPECT_TRUE(YearWatch()->Timer()->Enabled());
    YearWatch()->Tick();
    EXPECT_EQ(MemPath(), FilePath());
    ASSERT_TRUE(QFile::exists(FilePath()));
    // The mask picks the read bits of group and others; both must be off, since the file holds
    // account names.
    EXPECT_EQ(QFile(FilePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    TYGMemRow row;
    ASSERT_TRUE(MemFind("03-01-25--09-00-00-000--ANN--TV--ID--A", row));
    EXPECT_EQ(row.Lines, 12);
    // The tab became a space. Left in, it would split the name into two columns of the file.
    EXPECT_EQ(row.Account, "Visa 4242");
    EXPECT_EQ(row.Last4, "4242");
    EXPECT_EQ(row.Seen, TClock::Today());
    ASSERT_TRUE(MemFind("04-02-25--09-00-00-000--BOB--TV--ID--B", row));
    EXPECT_EQ(row.MonthNo, 24301);
    EXPECT_EQ(row.Lines, -1);
    // No dates and no lines to read: not noted, tried again once the task rows change.
    EXPECT_FALSE(MemFind("05-03-25--09-00-00-000--ANN--TV--ID--C", row));

    // Nothing changed: the file is not written again.
    ASSERT_TRUE(QFile::remove(FilePath()));
    // One day in milliseconds. A new date alone does not count as a change, although Seen would
    // differ.
    clock.Clock().Advance(24 * 3600 * 1000);
    YearWatch()->Tick();
    EXPECT_FALSE(QFile::exists(FilePath()));

    // While a row is edited the tick does nothing; the next one notes the change.
    TTVBridgeTable &tasks = *Module->Table_Completed;
    tasks.Edit();
    YearWatch()->Tick();
    EXPECT_FALSE(QFile::exists(FilePath()));
    tasks.Cancel();
    // Only the received time of task 1 is new. Its 16:20:45 comes back as 16:20 because the memory
    // keeps minutes.
    ASSERT_TRUE(tasks.AdoptServerRow(QJsonObject{{"ID", 1}, {"PARTNER_RECEIVED_FILE", "2025-02-04T16:20:45"}}, false));
    YearWatch()->Tick();
    ASSERT_TRUE(QFile::exists(FilePath()));
    ASSERT_TRUE(MemFind("03-01-25--09-00-00-000--ANN--TV--ID--A", row));
    EXPECT_EQ(row.Sent, QDateTime(QDate(2025, 2, 4), QTime(16, 20), Qt::UTC));
    EXPECT_EQ(row.Seen, TClock::Today());

    // A restart reads the file back.
    ResetYearMemoryForTests();
    MemLoad();
    ASSERT_TRUE(MemFind("03-01-25--09-00-00-000--ANN--TV--ID--A", row));
    EXPECT_EQ(row.Sent.time(), QTime(16, 20));
    EXPECT_EQ(YearMemory().Rows.size(), 2);
}

TEST_F(YearMemoryWatch, TheFileOnDiskIsWrittenBackByteForByte)
{
    QFile file(FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kFixture);
    file.close();
    MemLoad();
    EXPECT_EQ(YearMemory().Rows.size(), 3);
    // Loading changes no row, so the test marks the memory as changed by hand before it asks for a
    // save.
    YearMemory().Dirty = true;
    MemSave();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kFixture);
}

TEST_F(YearMemoryWatch, NoPartnerOrNoDataFolderNoFile)
{
    Module->FDataDir.clear();
    EXPECT_TRUE(MemPath().isEmpty());
    MemFeed();
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::Files).isEmpty());
    Module->FDataDir = Dir.path() + QLatin1Char('/');
    SetBridgePartnerId(QString());
    EXPECT_TRUE(MemPath().isEmpty());
}

TEST_F(YearMemoryWatch, NothingAtShutdown)
{
    StartYearWatch();
    YearModuleEnd();
    YearWatch()->Tick();
    EXPECT_FALSE(QFile::exists(FilePath()));
    // The ended state is global and this fixture's TearDown leaves the year module alone, so the
    // test resets it here.
    ResetYearModuleForTests();
}

const char *kCrashFile = "TAVREL_YEARMEM_CRASH_FILE";

// Both variants have the same ids, numbers and dates and differ only in the last letter of the
// account, so a file mixed from two saves shows up by its letters.
QHash<QString, TYGMemRow> CrashRows(int variant)
{
    QHash<QString, TYGMemRow> rows;
    for (int i = 0; i < kYearMemoryMaxRows; ++i) {
        TYGMemRow row;
        row.ClientId = i % 1000;
        row.MonthNo = 24300 + i % 12;
        row.Lines = i % 40;
        row.Seen = QDate(2024, 1, 1).addDays(i % 400);
        row.Account = QStringLiteral("Account %1 %2").arg(i % 3).arg(variant ? "B" : "A");
        rows.insert(QStringLiteral("U%1").arg(i), row);
    }
    return rows;
}

TEST(YearMemoryCrashChild, SavesUntilKilled)
{
    const QString path = qEnvironmentVariable(kCrashFile);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of YearMemoryCrash";
    TYearMemory &memory = YearMemory();
    // Loaded and Path are set by hand, so the child needs no data module and no partner id.
    memory.Loaded = true;
    memory.Path = path;
    // Built before the loop, so the child spends its time saving and a kill is likely to fall into
    // a write.
    const QHash<QString, TYGMemRow> variants[] = {CrashRows(0), CrashRows(1)};
    for (int round = 0;; ++round) {
        memory.Rows = variants[round % 2];
        memory.Dirty = true;
        MemSave();
        if (round == 0) {
            printf("ready\n");
            // Output to a pipe is buffered; without the flush the parent would go on waiting for
            // "ready".
            fflush(stdout);
        }
    }
}

// A child killed while it writes the file leaves a whole file: the one before or the one after.
TEST(YearMemoryCrash, AKillMidWriteLeavesAWholeFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Tavrel-YearMemory-TV-X.txt");
    for (const int delayMs : {15, 60, 140}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kCrashFile, path);
        child.setProcessEnvironment(env);
        // The filter limits the child to the saving test, so it does not start children of its
        // own.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=YearMemoryCrashChild.SavesUntilKilled"});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Google Test writes its own lines first; the child's "ready" follows its first whole file.
        QByteArray out;
        while (!out.contains("ready\n") && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready\n"));
        // Used as a pause: the child never ends by itself, so this returns after the delay and its
        // result does not matter.
        child.waitForFinished(delayMs);   // the child keeps writing meanwhile
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Whole: every row there, all of one version (rows of a day may come in another order).
        const QByteArray bytes = file.readAll();
        const QHash<QString, TYGMemRow> rows = ParseYearMemory(bytes);
        EXPECT_EQ(rows.size(), kYearMemoryMaxRows) << "a torn file of " << bytes.size() << " bytes";
        // A last line cut inside the account name could still parse as a row, so the line end is
        // checked as well.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const QString version = rows.value("U0").Account.right(1);
        EXPECT_TRUE(std::all_of(rows.cbegin(), rows.cend(),
                                [&version](const TYGMemRow &row) { return row.Account.endsWith(version); }));
    }
}

} // namespace
