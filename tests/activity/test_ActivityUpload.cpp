// The activity upload against the cloud stand-in over loopback, on the test clock: batches per
// session, the reply table (accepted, duplicates, no count, a page that is no JSON, 400/413 halving,
// 409, 503 with Retry-After, 404, other failures with their backoff), the service's configuration
// with the hourly ping while switched off, and the wake at 100 queued events.
#include "uActivity.h"
#include "uActivitySpool.h"
#include "uActivityUpload.h"
#include "uBridgeClient.h"

#include "platform/uClock.h"
#include "platform/uFolders.h"

#include "LogCloud.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace logcloud;

namespace {

const QString kUidOld = QStringLiteral("0123456789abcdef0123456789abcdef");
// The session that NewRun sets up. The other uid belongs to the spool written by EarlierSession,
// so the uid in a batch tells which of the two it came from.
const QString kUidNow = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kBatchPath = QStringLiteral("/v1/activity/batch");

QJsonObject Object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Takes the spool lock itself, so it must not be called by code that already holds it: a
// std::mutex cannot be locked twice by one thread.
size_t PendingCount()
{
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    return ActSpool().Pending.size();
}

qint64 Dropped()
{
    const std::lock_guard<std::mutex> guard(ActSpoolLock());
    return ActSpool().Dropped;
}

// The events each logged batch request carried, oldest request first; -1 for a request that got a
// scripted answer (the stand-in logs no body for those).
std::vector<int> BatchSizes()
{
    std::vector<int> sizes;
    for (const QJsonValue &request : Requests(kBatchPath)) {
        const QString body = request.toObject().value("body").toString();
        sizes.push_back(body.isEmpty() ? -1 : int(Object(body).value("events").toArray().size()));
    }
    return sizes;
}

class ActivityUploadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Start(); }
    static void TearDownTestSuite() { Stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(Cloud() && Cloud()->isRunning()) << (Cloud() ? Cloud()->errorText().toStdString() : "");
        Reset();
        ResetBridgeForTests();
        SetBridgeBaseURL(Url());
        SetBridgeApiKey(kKey);
        NewRun();
    }
    void TearDown() override
    {
        ResetActivityUploadForTests();
        ResetActivityForTests();
        ResetActivitySpoolForTests();
        ResetBridgeForTests();
        ResetFolderOverrides();
    }

    // A fresh run of the current session, bound to a fresh spool, with the upload settings reset.
    void NewRun()
    {
        // The new directory is made before the old one is deleted, so a second run within a test
        // gets another path and finds no files of the first.
        FDir = std::make_unique<QTemporaryDir>();
        // Redirected before the spool is bound below, so that its files land in the temporary
        // directory and not in the user's own folder.
        OverrideFolderForTests(TFolder::LocalAppData, FDir->path());
        ResetActivityUploadForTests();
        ResetActivityForTests();
        ResetActivitySpoolForTests();
        ActSetSessionIdentity({kUidNow, QStringLiteral("2025-01-15T10:30:00.000"), QStringLiteral("anna"),
                               QStringLiteral("PC-7"), QStringLiteral("Linux"), QStringLiteral("2.26.7.144")});
        // The user and workstation given here are the ones the first test expects in the X-User
        // and X-Workstation headers.
        ActSpoolBind(QStringLiteral("anna"), QStringLiteral("3"), kKey);
    }

    // A spool left by an earlier session that ended normally.
    void EarlierSession(int events)
    {
        // One H line describes the session and each E line holds one event, with kind, uid and
        // JSON separated by tabs. A single arg call fills both places marked %1.
        QString text = QStringLiteral("H\t%1\t{\"uid\":\"%1\",\"win_user\":\"bob\",\"level\":\"full\",\"dropped\":0}\r\n")
                           .arg(kUidOld);
        for (int seq = 1; seq <= events; ++seq)
            text += QStringLiteral("E\t%1\t{\"seq\":%2,\"at\":\"2025-01-15T08:00:00.000\",\"cat\":\"NAV\",\"act\":\"old\","
                                   "\"result\":\"info\"}\r\n")
                        .arg(kUidOld)
                        .arg(seq);
        QString spool;
        {
            // Only the path is read under the lock. It exists once NewRun has bound the spool, and
            // the file has to be written before the first Tick, which picks these events up.
            const std::lock_guard<std::mutex> guard(ActSpoolLock());
            spool = ActSpool().SpoolFile;
        }
        QFile file(spool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    static void Log(int count)
    {
        for (int i = 0; i < count; ++i)
            ActLog(QStringLiteral("NAV"), QStringLiteral("e%1").arg(i), QString(), QString(), QString(), -1);
    }

    // Zero means that an upload is due now. The clock stands still between calls, so the result is
    // the exact wait the worker chose.
    qint64 WaitLeft() const { return ActUploadState().NextTry - TClock::TickCount(); }

    std::unique_ptr<QTemporaryDir> FDir;
    // Declared before the worker, so it is installed first and removed last, and the worker never
    // sees the real clock.
    TTestClockScope FClock;
    TActWorker FWorker;   // driven pass by pass; its thread is never started
};

} // namespace

TEST_F(ActivityUploadTest, EachSessionGoesInItsOwnBatchOldestFirst)
{
    EarlierSession(3);
    Log(2);
    // One pass empties the queue into the spool and sends everything pending, both sessions
    // included.
    FWorker.Tick(false);

    EXPECT_EQ(PendingCount(), 0u);
    const QJsonArray requests = Requests(kBatchPath);
    // Five events would fit in one batch, but a batch describes a single session, so the 3 old
    // ones and the 2 new ones travel separately.
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject first = Object(requests[0].toObject().value("body").toString());
    const QJsonObject second = Object(requests[1].toObject().value("body").toString());
    EXPECT_EQ(first.value("session").toObject().value("uid").toString(), kUidOld);
    // This name comes from the H line of the spool file and not from the current session.
    EXPECT_EQ(first.value("session").toObject().value("win_user").toString(), QStringLiteral("bob"));
    EXPECT_EQ(first.value("events").toArray().size(), 3);
    EXPECT_EQ(second.value("session").toObject().value("uid").toString(), kUidNow);
    EXPECT_EQ(second.value("events").toArray().size(), 2);
    const QJsonObject headers = requests[1].toObject().value("headers").toObject();
    EXPECT_EQ(headers.value("X-Workstation").toString(), QStringLiteral("3"));
    EXPECT_EQ(headers.value("X-User").toString(), QStringLiteral("anna"));
    EXPECT_EQ(Activity().value("events").toArray().size(), 5);

    // What the service took is gone from the file as well.
    QString spool;
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        spool = ActSpool().SpoolFile;
    }
    // A file that no longer exists also has size 0 here, so either way of clearing the spool
    // passes.
    EXPECT_EQ(QFileInfo(spool).size(), 0);
}

TEST_F(ActivityUploadTest, ReplyCountsDecideWhatIsRemoved)
{
    struct Case
    {
        const char *why;
        QString answer;
        bool removed;
    };
    // Each case sends 5 events. 3 accepted and 2 duplicates cover them, 4 accepted do not, and an
    // object without a count is taken as success. A page or an array is no answer from the
    // service, so the events stay.
    const Case cases[] = {
        {"accepted and duplicates cover it", QStringLiteral(R"({"status":200,"body":"{\"accepted\":3,\"duplicates\":2}"})"), true},
        {"accepted alone falls short", QStringLiteral(R"({"status":200,"body":"{\"accepted\":4}"})"), false},
        {"an object without accepted", QStringLiteral(R"({"status":200,"body":"{}"})"), true},
        {"a proxy's page", QStringLiteral(R"({"status":200,"body":"<html>sign in</html>"})"), false},
        {"an array", QStringLiteral(R"({"status":200,"body":"[5]"})"), false},
    };
    for (const Case &c : cases) {
        Reset();
        // Starts each case with an empty spool and no earlier failures, so a kept batch waits for
        // the first backoff step of 15 seconds.
        NewRun();
        Script(QStringLiteral(R"({"path":"/v1/activity/batch","answers":[%1]})").arg(c.answer));
        Log(5);
        FWorker.Tick(false);
        EXPECT_EQ(PendingCount(), c.removed ? 0u : 5u) << c.why;
        EXPECT_EQ(Requests(kBatchPath).size(), 1) << c.why;
        EXPECT_EQ(WaitLeft(), c.removed ? 0 : 15000) << c.why;
    }
}

TEST_F(ActivityUploadTest, RefusedBatchesAreHalvedAndTheLimitStays)
{
    Script(R"({"path":"/v1/activity/batch","count":2,"status":413})");
    Log(200);
    FWorker.Tick(false);
    EXPECT_EQ(PendingCount(), 0u);
    // 200 and 100 refused, then 50 at a time.
    EXPECT_EQ(BatchSizes(), (std::vector<int>{-1, -1, 50, 50, 50, 50}));
    EXPECT_EQ(ActUploadState().ReducedLimit, 50);

    // A later upload keeps the reduced limit.
    Reset();
    // No NewRun before this, so the limit of 50 still applies and 60 events go as 50 and 10.
    Log(60);
    FWorker.Tick(false);
    EXPECT_EQ(BatchSizes(), (std::vector<int>{50, 10}));

    // A single event the service refuses is dropped and counted; the rest goes on.
    Reset();
    Script(R"({"path":"/v1/activity/batch","count":1,"status":400})");
    // Resets only the client's side, so the answer scripted just above is still waiting for the
    // next request.
    NewRun();
    Log(1);
    FWorker.Tick(false);
    EXPECT_EQ(PendingCount(), 0u);
    // A batch of one cannot be halved any further. Keeping its event would block those behind it
    // for good.
    EXPECT_EQ(Dropped(), 1);
    EXPECT_EQ(BatchSizes(), (std::vector<int>{-1}));
}

TEST_F(ActivityUploadTest, ConflictDropsTheRefusedSession)
{
    // An earlier session the service refuses: its events go, the current session's follow.
    EarlierSession(2);
    Script(R"({"path":"/v1/activity/batch","count":1,"status":409})");
    Log(2);
    FWorker.Tick(false);
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_EQ(Dropped(), 2);
    // The first request is the earlier session's. Its refusal does not end the pass, and the
    // current session's 2 events follow at once.
    EXPECT_EQ(BatchSizes(), (std::vector<int>{-1, 2}));
    EXPECT_EQ(Activity().value("events").toArray().size(), 2);

    // The current session refused: its events go and nothing more is sent in this pass.
    Reset();
    // Also sets the drop count back to zero, so the 3 expected below are this run's alone and not
    // added to the 2 from before.
    NewRun();
    Script(R"({"path":"/v1/activity/batch","count":1,"status":409})");
    Log(3);
    FWorker.Tick(false);
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_EQ(Dropped(), 3);
    EXPECT_EQ(BatchSizes(), (std::vector<int>{-1}));
}

TEST_F(ActivityUploadTest, WaitsAfterFailures)
{
    struct Case
    {
        const char *why;
        QString answer;
        qint64 waitMs;
    };
    // A requested wait is capped at 900 seconds, so 2000 becomes 900000 ms while 20 is taken as it
    // is. A 503 that names no time waits one minute, a 404 one hour, and a 500 takes the first
    // backoff step.
    const Case cases[] = {
        {"503 asks for too long", QStringLiteral(R"({"status":503,"retry_after":"2000"})"), 900000},
        {"503 asks for 20 s", QStringLiteral(R"({"status":503,"retry_after":"20"})"), 20000},
        {"503 without Retry-After", QStringLiteral(R"({"status":503})"), 60000},
        {"404", QStringLiteral(R"({"status":404})"), 3600000},
        {"500 backs off", QStringLiteral(R"({"status":500})"), 15000},
    };
    for (const Case &c : cases) {
        Reset();
        NewRun();
        Script(QStringLiteral(R"({"path":"/v1/activity/batch","answers":[%1]})").arg(c.answer));
        Log(2);
        FWorker.Tick(false);
        EXPECT_EQ(PendingCount(), 2u) << c.why;
        EXPECT_EQ(WaitLeft(), c.waitMs) << c.why;
        // Nothing is sent before the time has come.
        FWorker.Tick(false);
        // The clock has not moved since the failure, so the second Tick must leave the count at
        // one request.
        EXPECT_EQ(Requests(kBatchPath).size(), 1) << c.why;
    }
}

TEST_F(ActivityUploadTest, BackoffGrowsToFifteenMinutesAndASuccessResetsIt)
{
    Script(R"({"path":"/v1/activity/batch","count":8,"status":500})");
    Log(1);
    // The wait doubles from 15 seconds. After 480 it would be 960, which is cut to 900 and stays
    // there.
    const qint64 expected[] = {15, 30, 60, 120, 240, 480, 900, 900};
    for (const qint64 seconds : expected) {
        FWorker.Tick(false);
        EXPECT_EQ(WaitLeft(), seconds * 1000);
        // Moves exactly to the due time and no further, so the next Tick also shows that the
        // upload runs when the time is reached, not only once it has passed.
        FClock.Clock().Advance(WaitLeft());
    }
    FWorker.Tick(false);   // the stand-in answers for real now
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_EQ(ActUploadState().BackoffStep, 0);

    Script(R"({"path":"/v1/activity/batch","count":1,"status":500})");
    Log(1);
    FWorker.Tick(false);
    // Starts at 15 seconds again instead of 900, because the success in between cleared the step.
    EXPECT_EQ(WaitLeft(), 15000);
}

TEST_F(ActivityUploadTest, ServiceConfigurationIsClampedAndApplied)
{
    struct Case
    {
        const char *cfg;
        bool enabled;
        const char *level;
        int flush;
        int beat;
        int batch;
    };
    // The rows build on each other because nothing is reset between them. Row two leaves 300, 30
    // and 500, which the later rows keep. Row four names no level and keeps "off" from row three.
    // A missing "enabled" means on, as the last row shows, but the text "yes" does not switch it
    // on. The number sent as text in the last row is ignored.
    const Case cases[] = {
        {R"({"level":"LOUD","flush_s":2,"beat_s":1000,"max_batch":0})", true, "full", 5, 600, 1},
        {R"({"level":"Standard","flush_s":400,"beat_s":1,"max_batch":900})", true, "standard", 300, 30, 500},
        {R"({"enabled":true,"level":"off"})", false, "off", 300, 30, 500},
        {R"({"enabled":false})", false, "off", 300, 30, 500},
        {R"({"enabled":"yes","level":"full"})", false, "full", 300, 30, 500},
        {R"({"flush_s":"10"})", true, "full", 300, 30, 500},
    };
    for (const Case &c : cases) {
        // The settings are read from the "cfg" member of the object, so each case is wrapped in
        // one.
        ApplyActivityCfg(QByteArray(R"({"cfg":)") + c.cfg + "}");
        EXPECT_EQ(ActEnabledSetting(), c.enabled) << c.cfg;
        EXPECT_EQ(ActLevelSetting(), QString::fromLatin1(c.level)) << c.cfg;
        EXPECT_EQ(ActUploadState().FlushSeconds, c.flush) << c.cfg;
        EXPECT_EQ(ActBeatSeconds(), c.beat) << c.cfg;
        EXPECT_EQ(ActUploadState().BatchLimit, c.batch) << c.cfg;
    }
}

TEST_F(ActivityUploadTest, SwitchedOffThenOnAgainByTheHourlyPing)
{
    Call("POST", QStringLiteral("/__test/activity-cfg"), R"({"enabled":false,"level":"full"})");
    Log(2);
    FWorker.Tick(false);
    EXPECT_FALSE(ActEnabledSetting());
    EXPECT_EQ(PendingCount(), 0u);   // the batch itself was taken
    EXPECT_EQ(ActUploadState().NextCfgPing - TClock::TickCount(), 3600000);
    ActLog(QStringLiteral("NAV"), QStringLiteral("ignored"), QString(), QString(), QString(), -1);
    // While switched off, an event is not even queued, so nothing piles up for the time it is
    // switched on again.
    EXPECT_EQ(ActQueuedCountForTests(), 0);

    // Within the hour nothing is asked; then one empty batch.
    FClock.Clock().Advance(3599000);
    FWorker.Tick(false);
    EXPECT_EQ(Requests(kBatchPath).size(), 1);
    Call("POST", QStringLiteral("/__test/activity-cfg"), R"({"enabled":true,"level":"standard"})");
    FClock.Clock().Advance(1000);
    FWorker.Tick(false);
    const QJsonArray requests = Requests(kBatchPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(Object(requests[1].toObject().value("body").toString()).value("events").toArray().isEmpty());
    EXPECT_TRUE(ActEnabledSetting());
    EXPECT_EQ(ActLevel(), QStringLiteral("standard"));

    // The state file keeps the configuration for the next run.
    QString stateFile;
    {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        stateFile = ActSpool().StateFile;
    }
    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    // Compared as a JSON value, so it has to be stored as a real boolean and not as text.
    EXPECT_EQ(state.value("cfg_enabled"), QJsonValue(true));
    EXPECT_EQ(state.value("cfg_level").toString(), QStringLiteral("standard"));
}

TEST_F(ActivityUploadTest, HundredQueuedEventsWakeTheWorkerBeforeTheFlushPeriod)
{
    ActStartWorker();
    ASSERT_TRUE(WaitFor([] {
        const std::lock_guard<std::mutex> guard(ActSpoolLock());
        return ActSpool().Loaded;
    }));
    // Lets the thread finish its first pass before anything is logged. Otherwise that pass could
    // pick up the events and the test would pass without the wake.
    ASSERT_TRUE(WaitFor([] { return !ActWorker()->Posting(); }));
    // The test clock stands still: the 15-second flush period never comes.
    Log(150);
    // Asks for 100 and not 150, because events logged after the wake may stay behind for a flush
    // that does not come while the clock stands still.
    EXPECT_TRUE(WaitFor([] { return Activity().value("events").toArray().size() >= 100; }));
}

TEST_F(ActivityUploadTest, FinalUploadAtShutdown)
{
    RefreshBridgeConfig();   // done when the session is bound
    ActStartWorker();
    Log(3);
    EXPECT_TRUE(ActStopWorker(true, 10000));
    EXPECT_EQ(ActWorker(), nullptr);
    EXPECT_EQ(Activity().value("events").toArray().size(), 3);
    const QJsonArray requests = Requests(kBatchPath);
    // The number of requests is not fixed: the running thread may have sent some of the 3 events
    // before the stop. Only their total is exact.
    ASSERT_GE(requests.size(), 1);
}
