// The activity spool on disk: header and event lines, earlier sessions kept through a rewrite, the
// state file's configuration, crash detection (also of a real process killed after a flush),
// corrupt lines, pruning by size and by age, and the header written again after a failed append.
#include "uActivity.h"
#include "uActivitySpool.h"

#include "platform/uClock.h"
#include "platform/uFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// By convention in these tests A is the earlier session and B the one that finds its files. Both
// have the 32 lower-case hex digits that the line parser expects.
const QString kUidA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kUidB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const char *kChildEnv = "TAVREL_SPOOL_CHILD_DIR";

QJsonObject Object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// One run of the program: a fresh activity state bound to the same user, workstation and firm.
void NewRun(const QString &uid)
{
    // The resets clear only what is in memory; the files stay. A second call in the same test
    // therefore acts as a restart of the program on the same machine.
    ResetActivityForTests();
    ResetActivitySpoolForTests();
    ActSetSessionIdentity({uid, QStringLiteral("2025-01-15T10:30:00.000"), QStringLiteral("anna"),
                           QStringLiteral("PC-7"), QStringLiteral("Linux"), QStringLiteral("2.26.7.144")});
    // Only the uid differs between runs. As user, workstation and firm stay the same, each run is
    // led to the same spool and state files.
    ActSpoolBind(QStringLiteral("anna"), QStringLiteral("3"), QStringLiteral("firm-key"));
}

void Flush()
{
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    // The first flush after a bind also reads the files of earlier runs. Tests that plant old
    // files therefore do it between NewRun, which makes the paths known, and Flush.
    FlushQueueToSpool();
}

void Log(const QString &act, const QString &details = QString())
{
    ActLog(QStringLiteral("NAV"), act, QString(), details, QString(), -1);
}

QString SpoolFile()
{
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    return ActSpool().SpoolFile;
}

QString StateFile()
{
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    return ActSpool().StateFile;
}

// A file that cannot be opened gives an empty list, so a missing spool shows up as a wrong line
// count.
QStringList FileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // The last line is closed by its own line end, so the split leaves an empty piece:
    // "a\r\nb\r\n" gives "a", "b" and "". Dropping it makes the size equal to the number of lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void WriteFile(const QString &path, const QString &text)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it. The file is opened
    // without text translation, so the "\r\n" in the text reaches the disk unchanged on every
    // platform.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Builds one spool line: tag, uid and JSON, separated by tabs. The extra text goes in just before
// the closing brace, so it must begin with a comma, as in ,"d":{...}.
QString EventLine(const QString &uid, qint64 seq, const QString &at, const QString &extra = QString())
{
    return QStringLiteral("E\t%1\t{\"seq\":%2,\"at\":\"%3\",\"cat\":\"NAV\",\"act\":\"x\",\"result\":\"info\"%4}\r\n")
        .arg(uid)
        .arg(seq)
        .arg(at, extra);
}

// Returns a copy made under the lock, so a test can inspect it at leisure and even change it, as
// the size test does.
std::vector<TPend> Pending()
{
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    return ActSpool().Pending;
}

// The pending events (uid, parsed object) whose action is act.
std::vector<std::pair<QString, QJsonObject>> PendingActs(const QString &act)
{
    std::vector<std::pair<QString, QJsonObject>> out;
    for (const TPend &p : Pending()) {
        const QJsonObject event = Object(p.Json);
        if (event.value("act").toString() == act)
            out.emplace_back(p.Uid, event);
    }
    return out;
}

class ActivitySpoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        OverrideFolderForTests(TFolder::LocalAppData, FDir.path());
    }
    // The activity state is reset before the folder override goes, so nothing still bound to the
    // temporary files outlives it.
    void TearDown() override
    {
        ResetActivityForTests();
        ResetActivitySpoolForTests();
        ResetFolderOverrides();
    }

    QTemporaryDir FDir;
    // Keeps the time fixed while the fixture lives. With the real clock the events dated January
    // 2025 would count as too old and be pruned.
    TTestClockScope FClock;
};

} // namespace

TEST_F(ActivitySpoolTest, FilesAreNamedAfterUserWorkstationAndFirm)
{
    EXPECT_EQ(ActFileNamePart(QStringLiteral(" anna.b ")), QStringLiteral("ANNA_B"));
    EXPECT_EQ(ActFileNamePart(QString()), QStringLiteral("USER"));
    NewRun(kUidA);
    const QString base = QDir(FDir.path()).filePath(QStringLiteral("Tavrel/activity/ANNA-3-"));
    EXPECT_TRUE(SpoolFile().startsWith(base)) << SpoolFile().toStdString();
    EXPECT_TRUE(SpoolFile().endsWith(QStringLiteral(".jsonl")));
    // The 6 is the length of ".jsonl".
    EXPECT_EQ(SpoolFile().size(), base.size() + 8 + 6);   // 8 hex digits of the firm key's print
    EXPECT_TRUE(StateFile().endsWith(QStringLiteral(".state")));
}

TEST_F(ActivitySpoolTest, AppendsHeaderOnceAndKeepsEarlierSessionsThroughARewrite)
{
    NewRun(kUidA);
    Log(QStringLiteral("one"));
    Log(QStringLiteral("two"));
    Flush();
    Log(QStringLiteral("three"));
    Flush();
    QStringList lines = FileLines(SpoolFile());
    // One header and three events: the second flush added only its event, not another header.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("H\t") + kUidA + QLatin1Char('\t')));
    // The JSON begins at offset 35: one character for the tag, a tab, 32 for the uid and another
    // tab.
    EXPECT_EQ(Object(lines[0].mid(35)).value("win_user").toString(), QStringLiteral("anna"));
    EXPECT_EQ(Object(lines[3].mid(35)).value("seq").toInt(), 3);
    EXPECT_EQ(Object(lines[3].mid(35)).value("act").toString(), QStringLiteral("three"));
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        // Marks session A as ended. Without this the next run would take A for crashed and add an
        // "end" and a "crash_detected" event, and the counts below would be off.
        WriteSpoolState(true);
    }

    // The next run reads the file back, rewrites it, and appends its own session after it.
    NewRun(kUidB);
    Log(QStringLiteral("four"));
    Flush();
    lines = FileLines(SpoolFile());
    // A's header with its three events, then B's header with its one event. A's lines keep their
    // place ahead of the new session.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("H\t") + kUidA));
    EXPECT_EQ(Object(lines[0].mid(35)).value("started").toString(), QStringLiteral("2025-01-15T10:30:00.000"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("H\t") + kUidB));
    EXPECT_EQ(Object(lines[5].mid(35)).value("seq").toInt(), 1);   // a new run counts from 1
    EXPECT_EQ(Pending().size(), 4u);   // A ended normally: no crash events

    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        WriteSpoolState(false);
    }
    const QJsonObject state = Object(QString::fromUtf8([&] {
        QFile f(StateFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }()));
    EXPECT_EQ(state.value("uid").toString(), kUidB);
    // Comparing with a JSON false tells it from a missing member, which toBool would also read as
    // false. The difference matters, since a state without "ended" is not treated as a crash.
    EXPECT_EQ(state.value("ended"), QJsonValue(false));
    EXPECT_EQ(state.value("seq").toInt(), 1);
    EXPECT_EQ(state.value("header").toObject().value("uid").toString(), kUidB);
}

TEST_F(ActivitySpoolTest, StateFileDecidesCrashAndConfiguration)
{
    struct Case
    {
        const char *why;
        QString state;
        bool crash;
        bool enabled;
        QString level;
    };
    // A crash needs all of this: "ended" is present and false, and the uid is not the current one.
    // Settings missing from the state file fall back to enabled and level "full".
    const Case cases[] = {
        {"not ended", QStringLiteral(R"({"uid":"%1","seq":5,"ended":false,"started":"2025-01-14T08:00:00.000"})").arg(kUidA),
         true, true, QStringLiteral("full")},
        {"no ended member", QStringLiteral(R"({"uid":"%1","seq":5})").arg(kUidA), false, true, QStringLiteral("full")},
        {"ended", QStringLiteral(R"({"uid":"%1","ended":true,"cfg_level":"standard"})").arg(kUidA), false, true,
         QStringLiteral("standard")},
        {"switched off", QStringLiteral(R"({"uid":"%1","ended":true,"cfg_enabled":false})").arg(kUidA), false, false,
         QStringLiteral("full")},
        {"not ended, same uid", QStringLiteral(R"({"uid":"%1","ended":false})").arg(kUidB), false, true,
         QStringLiteral("full")},
    };
    for (const Case &c : cases) {
        NewRun(kUidB);
        QDir().mkpath(QFileInfo(SpoolFile()).absolutePath());
        // The spool reaches sequence number 7 while the state file of the first case says 5, as
        // when events were written after the state was last saved. The higher number must win.
        WriteFile(SpoolFile(), EventLine(kUidA, 6, QStringLiteral("2025-01-14T09:00:00.000"))
                                   + EventLine(kUidA, 7, QStringLiteral("2025-01-14T09:05:00.000")));
        // Each pass binds to the same paths, so both files are overwritten here; otherwise the
        // events of the previous case would leak into this one.
        WriteFile(StateFile(), c.state);
        Flush();

        const auto ends = PendingActs(QStringLiteral("end"));
        const auto detected = PendingActs(QStringLiteral("crash_detected"));
        EXPECT_EQ(ends.size(), c.crash ? 1u : 0u) << c.why;
        EXPECT_EQ(detected.size(), c.crash ? 1u : 0u) << c.why;
        EXPECT_EQ(ActEnabledSetting(), c.enabled) << c.why;
        EXPECT_EQ(ActLevelSetting(), c.level) << c.why;
        if (!c.crash)
            continue;
        // The previous session ends after its highest sequence number, at its last known time; the
        // current one notes the crash it found.
        const auto &[endUid, end] = ends.front();
        EXPECT_EQ(endUid, kUidA);
        // The highest known number is 7, from the spool and not the 5 of the state file, so the
        // added event gets 8. Its last known time likewise comes from the later of the two lines,
        // 09:05.
        EXPECT_EQ(end.value("seq").toInt(), 8);
        EXPECT_EQ(end.value("d").toObject().value("reason").toString(), QStringLiteral("crashed"));
        EXPECT_EQ(end.value("d").toObject().value("detected_by").toString(), kUidB);
        EXPECT_EQ(end.value("d").toObject().value("last_client_at").toString(), QStringLiteral("2025-01-14T09:05:00.000"));
        const auto &[crashUid, crash] = detected.front();
        EXPECT_EQ(crashUid, kUidB);
        EXPECT_EQ(crash.value("result").toString(), QStringLiteral("fail"));
        // The whole object is compared, so an unexpected extra member fails too. The start time
        // can come only from the state file, the last number only from the spool.
        EXPECT_EQ(crash.value("d").toObject(),
                  Object(QStringLiteral(R"({"previous_uid":"%1","previous_started":"2025-01-14T08:00:00.000",)"
                                        R"("last_seq":7})").arg(kUidA)));
    }
}

TEST_F(ActivitySpoolTest, CorruptLinesAreDroppedAndReported)
{
    NewRun(kUidB);
    QDir().mkpath(QFileInfo(SpoolFile()).absolutePath());
    const QString at = QStringLiteral("2025-01-15T09:00:00.000");
    // One file holds every kind of line the reader has to judge. No state file is written, so no
    // crash events mix with the result.
    WriteFile(SpoolFile(),
              QStringLiteral("H\t%1\t{\"uid\":\"%1\",\"win_user\":\"old\"}\r\n").arg(kUidA)
                  + EventLine(kUidA, 1, at)
                  + QStringLiteral("\r\n   \r\n")                                             // blank: fine
                  + QStringLiteral("X\t%1\t{\"seq\":2}\r\n").arg(kUidA)                        // unknown tag
                  + EventLine(kUidA.left(31), 3, at)                                           // 31-digit uid
                  + QStringLiteral("E\t%1\t{\"act\":\"no seq\"}\r\n").arg(kUidA)               // no "seq"
                  + QStringLiteral("E\t%1\t{\"seq\":4,\r\n").arg(kUidA)                        // no JSON
                  + QStringLiteral("E\t%1\t{\"seq\":\"5\"}\r\n").arg(kUidA)                    // seq not a number
                  + EventLine(kUidA.toUpper(), 6, at));                                        // upper-case uid: fine
    Flush();
    const std::vector<TPend> pending = Pending();
    // Events 1 and 6 of the old session and the current session's note about the dropped lines.
    ASSERT_EQ(pending.size(), 3u);
    // The line with the upper-case uid is stored under the lower-case form, so it belongs to the
    // same session as the others.
    EXPECT_EQ(pending[1].Uid, kUidA);
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        // Five lines count as corrupt: the unknown tag, the short uid, the missing number, the
        // cut-off JSON and the number given as text. Blank lines are skipped without being
        // counted.
        EXPECT_EQ(ActSpool().Dropped, 5);
        EXPECT_EQ(Object(SessionHeaderJson(kUidA)).value("win_user").toString(), QStringLiteral("old"));
        // The count is reported twice: in the header of the current session and in the "dropped"
        // event checked below.
        EXPECT_EQ(Object(SessionHeaderJson(kUidB)).value("dropped").toInt(), 5);
    }
    const auto dropped = PendingActs(QStringLiteral("dropped"));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, kUidB);
    EXPECT_EQ(dropped[0].second.value("d").toObject(), Object(R"({"count":5,"reason":"corrupt_spool_line"})"));
    // The rewritten file holds only good lines, then the current session's.
    EXPECT_EQ(FileLines(SpoolFile()).size(), 5);
}

TEST_F(ActivitySpoolTest, PruneBySizeKeepsTheNewestFourFifths)
{
    NewRun(kUidB);
    QDir().mkpath(QFileInfo(SpoolFile()).absolutePath());
    // The padding alone makes 11000 * 2000 = 22,000,000 bytes, already above 20 MiB (20,971,520).
    const QString padding = QStringLiteral(",\"d\":{\"text\":\"%1\"}").arg(QString(2000, QLatin1Char('p')));
    QString text;
    const int events = 11000;   // about 22 MB: above the 20 MiB cap
    for (int seq = 1; seq <= events; ++seq)
        text += EventLine(kUidA, seq, QStringLiteral("2025-01-15T09:00:00.000"), padding);
    WriteFile(SpoolFile(), text);
    // Makes sure that the cap is really exceeded; a smaller file would not be pruned and the test
    // would prove nothing.
    ASSERT_GT(QFileInfo(SpoolFile()).size(), kSpoolCapBytes);

    Flush();
    std::vector<TPend> pending = Pending();
    ASSERT_FALSE(pending.empty());
    const auto dropped = PendingActs(QStringLiteral("dropped"));
    ASSERT_EQ(dropped.size(), 1u);
    pending.pop_back();   // the dropped note of the current session comes last
    qint64 estimate = 0;
    for (const TPend &p : pending)
        estimate += p.Json.size() + 40;
    EXPECT_LE(estimate, kSpoolKeepBytes);
    // The planted events are nearly equal in size, so the oldest one kept stands for the last one
    // removed: putting it back would exceed the limit.
    EXPECT_GT(estimate + pending.front().Json.size() + 40, kSpoolKeepBytes);   // no more was removed than needed
    // Pruning takes events from the old end, so the newest, number 11000, must still be there.
    EXPECT_EQ(Object(pending.back().Json).value("seq").toInt(), events);
    EXPECT_LE(QFileInfo(SpoolFile()).size(), kSpoolCapBytes);
    // Worked out from what is left and not written as a fixed number, since it depends on the size
    // of each line.
    const qint64 removed = events - qint64(pending.size());
    EXPECT_EQ(dropped[0].second.value("d").toObject(),
              Object(QStringLiteral(R"({"count":%1,"reason":"spool_cap"})").arg(removed)));
}

TEST_F(ActivitySpoolTest, PruneByAgeDropsEventsOlderThanFourteenDays)
{
    // The test clock reads 2025-01-15 09:30 UTC.
    NewRun(kUidB);
    QDir().mkpath(QFileInfo(SpoolFile()).absolutePath());
    // With the clock at 15 January the limit of 14 days falls on 1 January: the events of 1 and 30
    // December go, the one of 10 January stays.
    WriteFile(SpoolFile(), EventLine(kUidA, 1, QStringLiteral("2024-12-01T09:00:00.000"))
                               + EventLine(kUidA, 2, QStringLiteral("2024-12-30T09:00:00.000"))
                               + EventLine(kUidA, 3, QStringLiteral("2025-01-10T09:00:00.000")));
    Flush();
    const std::vector<TPend> pending = Pending();
    // Event 3 and the note that two were dropped for their age.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(Object(pending[0].Json).value("seq").toInt(), 3);
    const auto dropped = PendingActs(QStringLiteral("dropped"));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].second.value("d").toObject(), Object(R"({"count":2,"reason":"age"})"));
}

TEST_F(ActivitySpoolTest, FailedAppendWritesTheHeaderAgainNextTime)
{
    NewRun(kUidA);
    Log(QStringLiteral("one"));
    Flush();
    ASSERT_EQ(FileLines(SpoolFile()).size(), 2);

    // A folder where the file should be makes the append fail.
    ASSERT_TRUE(QFile::remove(SpoolFile()));
    // Opening a directory for writing fails on every platform, which makes this a simpler way to
    // force the error than changing permissions.
    ASSERT_TRUE(QDir().mkdir(SpoolFile()));
    Log(QStringLiteral("two"));
    Flush();
    // A failed write does not take the event out of memory, so "one" and "two" are both still
    // pending.
    EXPECT_EQ(Pending().size(), 2u);   // still kept for the upload

    ASSERT_TRUE(QDir().rmdir(SpoolFile()));
    Log(QStringLiteral("three"));
    Flush();
    const QStringList lines = FileLines(SpoolFile());
    // The new file has a header although this session had already written one, because the failure
    // cancelled that. Event "two" is not written later: it remains in memory only, so the file and
    // the pending list can differ.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("H\t") + kUidA));
    EXPECT_EQ(Object(lines[1].mid(35)).value("act").toString(), QStringLiteral("three"));
}

// Run by CrashedProcessIsDetectedAndNothingFlushedIsLost in a child process of this test program
// (CTest does not list it).
class ActivitySpoolChild : public ActivitySpoolTest
{
};

TEST_F(ActivitySpoolChild, WritesThenIsKilled)
{
    const QString dir = qEnvironmentVariable(kChildEnv);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    // Replaces the folder that SetUp has just chosen, so that the child writes where the parent
    // will look.
    OverrideFolderForTests(TFolder::LocalAppData, dir);
    NewRun(kUidA);
    for (int i = 1; i <= 3; ++i)
        Log(QStringLiteral("flushed-%1").arg(i));
    Flush();
    // Stays in the memory queue and is lost with the process; the parent's count of events relies
    // on that.
    Log(QStringLiteral("never-flushed"));
    std::printf("flushed\n");
    // Without this the word could sit in the pipe's output buffer, and the parent would wait for
    // it in vain.
    std::fflush(stdout);
    // 600 waits of 100 ms, about a minute in all: long enough to be killed in, yet the child still
    // ends by itself if the parent is gone.
    for (int i = 0; i < 600; ++i)
        QThread::msleep(100);   // the parent kills us long before this ends
}

TEST_F(ActivitySpoolTest, CrashedProcessIsDetectedAndNothingFlushedIsLost)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildEnv), FDir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ActivitySpoolChild.WritesThenIsKilled")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // Output may arrive in pieces, so it is collected until the word appears. If nothing new comes
    // for 30 seconds the loop ends and the check below shows what was received.
    while (!out.contains("flushed") && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("flushed")) << out.toStdString();
    // Killing only after the word has been seen guarantees that the flush is complete, so the
    // outcome does not depend on timing.
    child.kill();
    // The child must be gone before its files are read by the run below.
    ASSERT_TRUE(child.waitForFinished(10000));

    NewRun(kUidB);
    Flush();
    const std::vector<TPend> pending = Pending();
    // The three flushed events, then "end" for A and "crash_detected" for B. The child never saved
    // a state itself, so its flush must have left one that says "not ended".
    ASSERT_EQ(pending.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pending[size_t(i)].Uid, kUidA);
        EXPECT_EQ(Object(pending[size_t(i)].Json).value("act").toString(), QStringLiteral("flushed-%1").arg(i + 1));
    }
    const QJsonObject end = Object(pending[3].Json);
    EXPECT_EQ(pending[3].Uid, kUidA);
    EXPECT_EQ(end.value("act").toString(), QStringLiteral("end"));
    // The highest number on disk is 3, so the added end gets 4. The event that was never flushed
    // left no trace that could push it higher.
    EXPECT_EQ(end.value("seq").toInt(), 4);
    EXPECT_EQ(end.value("d").toObject().value("reason").toString(), QStringLiteral("crashed"));
    EXPECT_EQ(pending[4].Uid, kUidB);
    EXPECT_EQ(Object(pending[4].Json).value("act").toString(), QStringLiteral("crash_detected"));
}
