// The task watch against the cloud stand-in over loopback: how answers and failures are read, a
// held poll answered at once by a task change and ended by its timeout, and the Processing Center's
// loop that refreshes after a change and pauses after a failure (on the test clock).
#include "uTaskWatch.h"

#include "uBridgeClient.h"

#include "platform/uClock.h"

#include "LogCloud.h"

#include <QObject>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace logcloud;

namespace {

class TaskWatchTest : public ::testing::Test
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
        SetBridgeWorkstation(QStringLiteral("4"));
    }
    void TearDown() override
    {
        ReleaseHeldPolls();
        ResetBridgeForTests();
    }

    // A poll the program gave up on (its watch stopped) is still held by the service, which notes
    // it only when it answers: a task change answers it now, so that it is noted in this case and
    // not in the next one's requests.
    static void ReleaseHeldPolls()
    {
        const int held = Call("GET", QStringLiteral("/__test/watchers")).object().value("waiting").toInt();
        if (held == 0)
            return;
        const qsizetype noted = Requests(QStringLiteral("/v1/tasks/watch")).size();
        AddTask();
        EXPECT_TRUE(WaitFor([&] { return Requests(QStringLiteral("/v1/tasks/watch")).size() >= noted + held; }))
            << "a held poll was not answered by the change";
    }

    static void AddTask(const QByteArray &uid = "watch-test")
    {
        THttpClient client;
        THttpRequest request;
        request.Verb = "POST";
        request.Url = Url() + QStringLiteral("/v1/data/TASKS");
        request.Headers = {{"X-Api-Key", kKey.toUtf8()}, {"Content-Type", "application/json"}};
        request.Body = R"({"CLIENT_ID":1,"UNIQUE_ID":")" + uid + R"("})";
        ASSERT_EQ(client.Send(request).Status, 200);
    }
};

} // namespace

TEST_F(TaskWatchTest, AnswersAndFailuresAreRead)
{
    struct Case
    {
        const char *why;
        QString answer;
        bool changed;
        qint64 seq;      // the sequence afterwards (it starts at 7)
        QString error;   // empty: no failure
    };
    const Case cases[] = {
        {"a change", QStringLiteral(R"({"status":200,"body":"{\"seq\": 41, \"changed\": true}"})"), true, 41, {}},
        {"no changed member", QStringLiteral(R"({"status":200,"body":"{\"seq\": 41}"})"), false, 41, {}},
        {"texts", QStringLiteral(R"({"status":200,"body":"{\"changed\": \"TRUE\", \"seq\": \"x\"}"})"), true, 7, {}},
        {"a numeric text", QStringLiteral(R"({"status":200,"body":"{\"seq\": \"42\", \"changed\": false}"})"), false, 42, {}},
        {"a big sequence", QStringLiteral(R"({"status":200,"body":"{\"seq\": 9007199254740993}"})"), false,
         9007199254740993LL, {}},
        {"a refused key", QStringLiteral(R"({"status":401,"body":"{\"error\":\"invalid firm key\"}"})"), false, 7,
         QStringLiteral("invalid firm key")},
        {"a proxy's page", QStringLiteral(R"({"status":502,"body":"<html>bad gateway</html>"})"), false, 7,
         QStringLiteral("bridge HTTP 502")},
        {"not an object", QStringLiteral(R"({"status":200,"body":"[1]"})"), false, 7,
         QStringLiteral("unexpected watch answer")},
        {"no seq", QStringLiteral(R"({"status":200,"body":"{\"changed\":true}"})"), false, 7,
         QStringLiteral("unexpected watch answer")},
    };
    for (const Case &c : cases) {
        Script(QStringLiteral(R"({"path":"/v1/tasks/watch","answers":[%1]})").arg(c.answer));
        qint64 seq = 7;
        QString error;
        bool changed = false;
        try {
            changed = WatchTasks(3, seq);
        } catch (const ETaskWatch &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error) << c.why;
        EXPECT_EQ(changed, c.changed) << c.why;
        EXPECT_EQ(seq, c.seq) << c.why;
    }
    const QJsonObject request = Requests(QStringLiteral("/v1/tasks/watch")).at(0).toObject();
    EXPECT_EQ(request.value("query").toString(), QStringLiteral("since=7&timeout=3"));
    const QJsonObject headers = request.value("headers").toObject();
    EXPECT_EQ(headers.value("X-Api-Key").toString(), kKey);
    EXPECT_FALSE(headers.contains("X-Workstation"));
}

TEST_F(TaskWatchTest, ChangeAnswersAtOnceAndQuietTimesOut)
{
    qint64 seq = 0;
    WatchTasks(0, seq);   // the service's current number
    const qint64 before = seq;

    // A quiet service holds the poll for its time and answers "no change".
    EXPECT_FALSE(WatchTasks(1, seq));
    EXPECT_EQ(seq, before);

    // A task change ends a held poll at once.
    bool changed = false;
    QString error;
    QThread *poll = QThread::create([&] {
        try {
            changed = WatchTasks(25, seq);
        } catch (const ETaskWatch &e) {
            error = e.Message();
        }
    });
    poll->start();
    EXPECT_TRUE(WaitFor([] { return Call("GET", QStringLiteral("/__test/watchers")).object().value("waiting").toInt() == 1; }))
        << "the poll did not reach the service";
    AddTask();
    EXPECT_TRUE(poll->wait(10000)) << "the poll was not answered by the change";
    delete poll;
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(changed);
    EXPECT_EQ(seq, before + 1);
}

TEST_F(TaskWatchTest, LoopRefreshesAfterAChangeAndPausesAfterAFailure)
{
    TTestClockScope clock;
    Script(R"({"path":"/v1/tasks/watch","answers":[{"status":500},{"status":200,"body":"{\"seq\":5,\"changed\":true}"},)"
           R"({"status":200,"body":"{\"seq\":5,\"changed\":false}"}]})");
    QObject guard;
    int refreshed = 0;
    auto watch = StartTasksWatch(&guard, [&refreshed] { ++refreshed; });
    ASSERT_TRUE(WaitFor([&refreshed] { return refreshed >= 1; }))
        << QJsonDocument(Requests(QStringLiteral("/v1/tasks/watch"))).toJson().toStdString();
    // Then the answer without a change; the next poll carries the sequence of the last good answer.
    ASSERT_TRUE(WaitFor([] { return Requests(QStringLiteral("/v1/tasks/watch")).size() >= 3; }));
    EXPECT_TRUE(watch->Stop(5000));

    const QJsonArray requests = Requests(QStringLiteral("/v1/tasks/watch"));
    EXPECT_EQ(requests.at(0).toObject().value("query").toString(), QStringLiteral("since=0&timeout=25"));
    EXPECT_EQ(requests.at(1).toObject().value("query").toString(), QStringLiteral("since=0&timeout=25"));
    EXPECT_EQ(requests.at(2).toObject().value("query").toString(), QStringLiteral("since=5&timeout=25"));
    EXPECT_EQ(clock.Clock().SleptMs(), 10000);   // one pause after the failure, in 100 ms steps
}

// Changes made while the GUI thread has not taken the refresh yet (an upload writes a task a file
// while the wait loop holds the queue) make one more refresh once it has, not one a change: the
// watch polls again only after its refresh has begun, with the sequence from before it.
TEST_F(TaskWatchTest, ChangesWhileTheRefreshWaitsMakeOneRefreshAfterIt)
{
    QObject guard;
    int refreshed = 0;
    auto watch = StartTasksWatch(&guard, [&refreshed] { ++refreshed; });
    const auto held = [] { return Call("GET", QStringLiteral("/__test/watchers")).object().value("waiting").toInt() == 1; };
    ASSERT_TRUE(WaitFor(held)) << "the watch did not settle on a held poll";
    const int refreshedBefore = refreshed;
    const qsizetype answeredBefore = Requests(QStringLiteral("/v1/tasks/watch")).size();

    for (const QByteArray uid : {"watch-a", "watch-b", "watch-c"})
        AddTask(uid);   // the GUI thread takes nothing meanwhile
    // The poll held before the changes may still count as waiting until the service has answered
    // it: the watch is settled again once two polls followed it and the last of them is held.
    const auto settledAgain = [&] {
        return Requests(QStringLiteral("/v1/tasks/watch")).size() - answeredBefore >= 2 && held();
    };
    ASSERT_TRUE(WaitFor(settledAgain)) << "the watch did not poll again once its refresh had begun";
    EXPECT_EQ(refreshed - refreshedBefore, 2) << "the first change's refresh, then one for the two after it";
    // The poll the first change answered, and the next one, answered at once by the two after it.
    EXPECT_EQ(Requests(QStringLiteral("/v1/tasks/watch")).size() - answeredBefore, 2);
    EXPECT_TRUE(watch->Stop(5000));
}
