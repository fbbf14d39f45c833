// The server log against the cloud stand-in over loopback, on the test clock: direct posts before
// the queue starts and after it is flushed, the back-off schedule, refused rows set aside, 429
// pauses, rows kept in the queue file across a restart and marked sent late, the 5000-row cap with
// its drop note, one queue file per firm key, FlushServerLog's bound and secrets scrubbed.
#include "uServerLog.h"

#include "uBridgeClient.h"

#include "platform/uClock.h"

#include "LogCloud.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace logcloud;

namespace {

const QString kOtherKey = QStringLiteral("second-firm-key-0b9e");

// Rows end in CRLF, so splitting leaves an empty last element that is removed: two rows give a
// size of 2. A file that cannot be opened gives an empty list, so a size check also proves that
// the file is there.
QStringList FileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The log keeps each row under "row", beside the workstation and user it came with. An index past
// the end gives an empty object, which is why the cases check the number of rows first.
QJsonObject RowAt(int index)
{
    return LogRows().at(index).toObject().value("row").toObject();
}

class ServerLogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Start(); }
    static void TearDownTestSuite() { Stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(Cloud() && Cloud()->isRunning()) << (Cloud() ? Cloud()->errorText().toStdString() : "");
        Reset();
        ResetServerLogForTests();
        // The reset comes before the settings below, which would otherwise not be the ones the
        // case runs with. The key set here is also QueueFile()'s default, so a case that changes
        // the key must pass its own to QueueFile().
        ResetBridgeForTests();
        LoadBridgeConfig(FDir.path());
        SetBridgeBaseURL(Url());
        SetBridgeApiKey(kKey);
        SetBridgeWorkstation(QStringLiteral("4"));
        SetBridgeUser(QStringLiteral("anna"));
    }
    // This runs before FClock and FDir are destroyed, so the log is reset while the test clock and
    // the folder of its queue files still exist.
    void TearDown() override
    {
        ResetServerLogForTests();
        ResetBridgeForTests();
    }

    // Passes are counted on the worker's side, so the test waits for "at least" this many: a count
    // that moved on between two looks still ends the wait. It gives false when the wait runs out.
    static bool WaitPasses(int passes)
    {
        return WaitFor([passes] { return ServerLogStateForTests().Passes >= passes; });
    }
    // Milliseconds until the worker may try again, on the test clock. That clock does not run by
    // itself, so cases can compare the pause exactly. After a success NextAttempt is 0 and this is
    // no longer positive.
    qint64 PauseLeft() { return ServerLogStateForTests().NextAttempt - TClock::TickCount(); }
    static QString QueueFile(const QString &key = kKey) { return LogQueueFileName(key, QStringLiteral(".txt")); }

    QTemporaryDir FDir;
    TTestClockScope FClock;
};

} // namespace

TEST_F(ServerLogTest, RowJsonCarriesTheSessionInItsDetails)
{
    // The raw text is compared because a parsed QJsonObject sorts its keys and would hide the
    // order: "app" and "version" must come first in the row as written.
    const QString head = QStringLiteral(R"({"app":"TAVREL","version":")");
    EXPECT_TRUE(ServerLogRowJson(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("m"), QString())
                    .startsWith(head));
    // The session follows the details after "; ". Details of blanks alone count as none, so "abc"
    // with two blanks gives "sess=abc" and not "  ; sess=abc". Without a session the details stay
    // as they are.
    const struct
    {
        const char *session;
        const char *details;
        const char *want;
    } cases[] = {
        {"", "x", "x"}, {"", "", ""}, {"abc", "", "sess=abc"}, {"abc", "  ", "sess=abc"}, {"abc", "x", "x; sess=abc"},
    };
    for (const auto &c : cases) {
        SetBridgeSessionId(QString::fromLatin1(c.session));
        const QJsonObject row = QJsonDocument::fromJson(
            ServerLogRowJson(QStringLiteral("WARN"), QStringLiteral("LOG"), QStringLiteral("m"), QString::fromLatin1(c.details))
                .toUtf8()).object();
        EXPECT_EQ(row.value("details").toString(), QString::fromLatin1(c.want)) << c.session << "/" << c.details;
        EXPECT_EQ(row.value("level").toString(), QStringLiteral("WARN"));
        // The number of members is the same in every case, so empty details still have their
        // member in the row.
        EXPECT_EQ(row.keys().size(), 8);
    }
    // A category is an upper-case word on the service, whatever a caller wrote.
    const QJsonObject row = QJsonDocument::fromJson(
        ServerLogRowJson(QStringLiteral("WARN"), QStringLiteral("startup"), QStringLiteral("m"), QString()).toUtf8()).object();
    EXPECT_EQ(row.value("category").toString(), QStringLiteral("STARTUP"));
}

TEST_F(ServerLogTest, MarkSentLateMovesDetailsLast)
{
    const QDateTime written(QDate(2025, 1, 15), QTime(9, 30, 5), Qt::LocalTime);
    // The nested object holds the text ",}" and the last member an escaped quote, so a plain
    // search for commas, braces or quotes would cut the row in the wrong place. Only "details"
    // moves; the other members keep their order and spelling.
    EXPECT_EQ(MarkSentLate(QStringLiteral(R"({"a":1,"details":"x","b":[1,{"c":",}"}],"e":"q\"d"})"), written),
              QStringLiteral(R"({"a":1,"b":[1,{"c":",}"}],"e":"q\"d","details":"x; sent late, written 2025-01-15 09:30:05"})"));
    // A row without details gets the member, and its text then starts with the separator because
    // nothing stands before it.
    EXPECT_EQ(MarkSentLate(QStringLiteral(R"({"msg":"m"})"), written),
              QStringLiteral(R"({"msg":"m","details":"; sent late, written 2025-01-15 09:30:05"})"));
    EXPECT_EQ(MarkSentLate(QStringLiteral("not json"), written), QStringLiteral("not json"));
}

TEST_F(ServerLogTest, BlankFirmKeySendsAndQueuesNothing)
{
    // The key is two blanks, not an empty text, so it has to be trimmed to count as missing. The
    // rows on either side of StartServerLog() try both ways out, the direct post and the queue.
    SetBridgeApiKey(QStringLiteral("  "));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("direct"));
    StartServerLog();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("queued"));
    const TServerLogState state = ServerLogStateForTests();
    EXPECT_EQ(state.Queued, 0);
    EXPECT_FALSE(state.WorkerRunning);
    EXPECT_TRUE(Requests(QStringLiteral("/v1/log")).isEmpty());
}

TEST_F(ServerLogTest, PostsDirectlyBeforeStartQueuesThenPostsDirectlyAfterFlush)
{
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("before start"),
              QStringLiteral("Authorization: Bearer abcdefghijkl; access_token=xyz"));
    ASSERT_EQ(LogRows().size(), 1);   // posted during the call
    // Only the secret values are replaced; the names before them stay, so the row still tells what
    // was there.
    EXPECT_EQ(RowAt(0).value("details").toString(), QStringLiteral("Authorization: Bearer ***; access_token=***"));

    StartServerLog();
    ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"), QStringLiteral("queued"), QStringLiteral("x"));
    // From here the worker posts the row on its own time, so the test has to wait, unlike after
    // the direct post above.
    ASSERT_TRUE(WaitFor([] { return LogRows().size() == 2; }));
    const QJsonObject queued = LogRows().at(1).toObject();
    EXPECT_EQ(queued.value("row").toObject().value("msg").toString(), QStringLiteral("queued"));
    EXPECT_EQ(queued.value("workstation").toString(), QStringLiteral("4"));
    EXPECT_EQ(queued.value("user").toString(), QStringLiteral("anna"));

    FlushServerLog(1500);
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("after flush"));
    EXPECT_EQ(LogRows().size(), 3);   // posted during the call, not queued
    EXPECT_EQ(ServerLogStateForTests().Queued, 0);
}

TEST_F(ServerLogTest, BackOffScheduleThenSuccessDeletesTheQueueFile)
{
    Script(R"({"path":"/v1/log","answers":[{"status":408},{"status":503},{"status":502},{"status":500},)"
           R"({"status":503},{"status":503},{"status":503}]})");
    StartServerLog();
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("SEND"), QStringLiteral("upload failed"));
    // Seconds to wait after each failure in a row; the repeated 120 shows that the pause stops
    // growing there.
    const qint64 schedule[] = {2, 5, 15, 30, 60, 120, 120};
    int passes = 0;
    for (const qint64 seconds : schedule) {
        ASSERT_TRUE(WaitPasses(++passes));
        EXPECT_EQ(PauseLeft(), seconds * 1000) << "after failure " << passes;
        // Saved after every failure, so a crash loses nothing.
        EXPECT_EQ(FileLines(QueueFile()).size(), 1);
        // The clock moves by exactly what is left of the pause, and the worker is then woken to
        // look at it again. Waiting for the pass first matters, as PauseLeft() would otherwise
        // still read the previous attempt's pause.
        FClock.Clock().Advance(PauseLeft());
        WakeServerLogForTests();
    }
    ASSERT_TRUE(WaitPasses(++passes));
    EXPECT_EQ(LogRows().size(), 1);
    // Success clears both the step and the pause, so a later failure starts again at 2 seconds.
    EXPECT_EQ(ServerLogStateForTests().BackoffStep, 0);
    EXPECT_EQ(ServerLogStateForTests().NextAttempt, 0);
    EXPECT_FALSE(QFileInfo::exists(QueueFile()));
}

// A redirect, or a 200 whose body is a page or a word that is not the service's (a proxy's sign-in
// page, a captive portal), is no delivery: the row stays in the queue file. Then any 2xx the
// service carried out delivers it, a 204 too.
TEST_F(ServerLogTest, ARedirectOrAPageThatIsNotTheServicesIsNoDeliveryAndAnyTwoHundredIs)
{
    Script(R"({"path":"/v1/log","answers":[{"status":302,"headers":{"Location":"https://elsewhere.example/"}},)"
           R"({"status":200,"body":"<html><body>Sign in to the network</body></html>","content_type":"text/html"},)"
           R"({"status":200,"body":"ok","content_type":"text/plain"},)"
           R"({"status":204,"carried_out":true}]})");
    StartServerLog();
    ServerLog(QStringLiteral("ERROR"), QStringLiteral("SEND"), QStringLiteral("upload failed"));
    const qint64 schedule[] = {2, 5, 15};
    int passes = 0;
    for (const qint64 seconds : schedule) {
        ASSERT_TRUE(WaitPasses(++passes));
        EXPECT_EQ(PauseLeft(), seconds * 1000) << "after answer " << passes;
        EXPECT_EQ(FileLines(QueueFile()).size(), 1) << "the row stays queued";
        // These answers say nothing about the row itself, so it must not be set aside as refused,
        // which would end the attempts to send it.
        EXPECT_FALSE(QFileInfo::exists(LogQueueFileName(kKey, QStringLiteral("-refused.txt"))));
        FClock.Clock().Advance(PauseLeft());
        WakeServerLogForTests();
    }
    ASSERT_TRUE(WaitPasses(++passes));
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_EQ(RowAt(0).value("msg").toString(), QStringLiteral("upload failed"));
    EXPECT_EQ(ServerLogStateForTests().Queued, 0);
    EXPECT_FALSE(QFileInfo::exists(QueueFile()));
}

TEST_F(ServerLogTest, RefusedRowsAreSetAsideAndTooManyRequestsPauses)
{
    // The 400 goes to the first row and both 429s to the second, so four passes are needed:
    // refused, paused 7 seconds, paused 1 second, delivered.
    Script(R"({"path":"/v1/log","answers":[{"status":400,"body":"{\"error\":\"bad row\"}"},)"
           R"({"status":429,"retry_after":"7"},{"status":429}]})");
    StartServerLog();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("refused"));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("slowed down"));
    ASSERT_TRUE(WaitPasses(2));

    const QStringList refused = FileLines(LogQueueFileName(kKey, QStringLiteral("-refused.txt")));
    ASSERT_EQ(refused.size(), 1);
    // A refused row is kept as time, status and the row's JSON, parted by tabs. The time can be
    // compared to the second because the test clock has not moved.
    const QStringList parts = refused[0].split(QLatin1Char('\t'));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], TClock::Now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    EXPECT_EQ(parts[1], QStringLiteral("400"));
    EXPECT_TRUE(parts[2].contains(QStringLiteral("\"msg\":\"refused\"")));

    // The second row was tried at once and got 429 with Retry-After 7: a pause without a save.
    EXPECT_EQ(PauseLeft(), 7000);
    EXPECT_EQ(ServerLogStateForTests().BackoffStep, 0);
    // No queue file is known, which shows that a 429 neither saves the queue nor moves the
    // back-off.
    EXPECT_EQ(ServerLogStateForTests().KnownFiles, 0);
    FClock.Clock().Advance(7000);
    WakeServerLogForTests();
    ASSERT_TRUE(WaitPasses(3));
    EXPECT_EQ(PauseLeft(), 1000);   // no Retry-After: one second
    FClock.Clock().Advance(1000);
    WakeServerLogForTests();
    ASSERT_TRUE(WaitPasses(4));
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_EQ(RowAt(0).value("msg").toString(), QStringLiteral("slowed down"));
}

TEST_F(ServerLogTest, RowsKeptAcrossARestartAreMarkedSentLate)
{
    // One case on each side of a minute: a row 61 seconds old is marked as late, one 59 seconds
    // old is sent as it was written.
    const struct
    {
        qint64 restartAfterMs;
        bool late;
    } cases[] = {{61000, true}, {59000, false}};
    for (const auto &c : cases) {
        Reset();
        ResetServerLogForTests();
        // A single 503 stops the first run from sending; the run after the restart meets normal
        // answers.
        Script(R"({"path":"/v1/log","count":1,"status":503})");
        // Taken before the rows are logged. The clock stands still in between, so it equals the
        // time kept with them and can be expected in the late mark.
        const QDateTime written = TClock::Now();
        StartServerLog();
        ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("first"), QStringLiteral("d"));
        ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("second"));
        ASSERT_TRUE(WaitPasses(1));
        FlushServerLog(1500);   // the worker is pausing: the queue is saved at once
        EXPECT_EQ(FileLines(QueueFile()).size(), 2);

        // The next run of the program.
        ResetServerLogForTests();
        FClock.Clock().Advance(c.restartAfterMs);
        StartServerLog();
        ASSERT_TRUE(WaitFor([] { return LogRows().size() == 2; }));
        const QString first = RowAt(0).value("details").toString();
        const QString late = QStringLiteral("; sent late, written ") + written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_EQ(first, c.late ? QStringLiteral("d") + late : QStringLiteral("d")) << c.restartAfterMs;
        EXPECT_EQ(RowAt(1).value("msg").toString(), QStringLiteral("second"));
        // The file may go a moment after the last row arrives. Waiting for it keeps old rows from
        // being loaded into the next case.
        ASSERT_TRUE(WaitFor([this] { return !QFileInfo::exists(QueueFile()); }));
        FClock.Clock().Advance(-c.restartAfterMs);
    }
}

TEST_F(ServerLogTest, QueueKeepsAtMost5000Rows)
{
    // One failure puts the worker into a pause that cannot end, as nobody moves the clock, so none
    // of the rows added below leaves the queue by being sent.
    Script(R"({"path":"/v1/log","count":1,"status":503})");
    StartServerLog();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("first"));
    ASSERT_TRUE(WaitPasses(1));
    for (int i = 0; i < 5001; ++i)
        ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("row %1").arg(i));
    const TServerLogState state = ServerLogStateForTests();
    // 1 + 5001 rows make 5002, two over the limit of 5000, and those two are counted as dropped.
    EXPECT_EQ(state.Queued, 5000);
    EXPECT_EQ(state.Dropped, 2);
}

TEST_F(ServerLogTest, OversizedQueueFileLoadsTheNewestRowsAndReportsTheRest)
{
    QString text;
    const QString time = TClock::Now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    for (int i = 0; i < 6000; ++i)
        text += time + QStringLiteral("\t{\"msg\":\"old %1\"}\r\n").arg(i);
    // Three lines that are not rows, each for its own reason: no tab, no time before the tab, and
    // text after the tab that is not JSON.
    text += QStringLiteral("no tab here\r\n\t{\"msg\":\"tab first\"}\r\n") + time + QStringLiteral("\tnot json\r\n");
    QDir().mkpath(QFileInfo(QueueFile()).absolutePath());
    QFile file(QueueFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();

    // 6003 lines: the oldest 1003 are skipped, 3 of the rest are not rows: 4997 rows, 1006 lost.
    // The note is added once fewer than 2500 rows wait, after 2498 rows were sent.
    Script(R"({"path":"/v1/log","count":2498,"status":200,"body":"{}"})");
    Script(R"({"path":"/v1/log","count":1,"status":503})");
    StartServerLog();
    // Thousands of real posts over loopback come first, hence the long limit. A positive pause
    // means that the 503 has been reached.
    ASSERT_TRUE(WaitFor([this] { return PauseLeft() > 0; }, 120000));
    FlushServerLog(0);
    const QStringList lines = FileLines(QueueFile());
    // 4997 rows less 2498 sent leave 2499, and the note makes 2500. Loading began at "old 1003",
    // so the first row left is 1003 + 2498 = "old 3501".
    ASSERT_EQ(lines.size(), 2500);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\"old 3501\"")));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("1006 log rows were not kept while the server could not be reached")))
        << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("\"category\":\"LOG\"")));
}

TEST_F(ServerLogTest, EachFirmKeyHasItsOwnQueueFile)
{
    Script(R"({"path":"/v1/log","count":1,"status":503})");
    StartServerLog();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("first firm"));
    ASSERT_TRUE(WaitPasses(1));
    // The key changes while the first row still waits. Each row has to stay with the key it was
    // logged under, or the first firm's row would end up in the second firm's file.
    SetBridgeApiKey(kOtherKey);
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("second firm"));
    FlushServerLog(1500);

    ASSERT_NE(QueueFile(), QueueFile(kOtherKey));
    EXPECT_TRUE(QFileInfo(QueueFile()).fileName().startsWith(QStringLiteral("Tavrel-LogQueue-")));
    EXPECT_EQ(QFileInfo(QueueFile()).absolutePath(), QDir(FDir.path()).absolutePath());
    const QStringList first = FileLines(QueueFile());
    const QStringList second = FileLines(QueueFile(kOtherKey));
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(first[0].contains(QStringLiteral("first firm")));
    EXPECT_TRUE(second[0].contains(QStringLiteral("second firm")));
}

TEST_F(ServerLogTest, FlushWaitsNoLongerThanItsBound)
{
    // The answer takes 3000 ms, twice the bound given to FlushServerLog() below.
    Script(R"({"path":"/v1/log","count":1,"delay_ms":3000})");
    StartServerLog();
    ServerLog(QStringLiteral("INFO"), QStringLiteral("SEND"), QStringLiteral("slow"));
    // The flush must meet a post already under way; without this wait it could run before the
    // worker had taken the row.
    ASSERT_TRUE(WaitFor([] { return ServerLogStateForTests().InFlight; }));
    const qint64 before = TClock::TickCount();
    FlushServerLog(1500);
    const qint64 waited = TClock::TickCount() - before;
    // Time is read on the test clock, which the flush's own waiting moves forward. It uses its
    // whole bound for the post under way and may overrun it by less than 100 ms.
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 1600);
    // What could not be sent in time is on disk for the next run.
    const QStringList lines = FileLines(QueueFile());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"msg\":\"slow\"")));
}
