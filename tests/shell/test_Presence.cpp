// The presence beat (what it says, one in flight at a time, the service's interval), the
// integration settings and the public-address lookup, against the cloud stand-in where it matters.
#include "shell/uPresence.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"

#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace {

const QString kKey = QStringLiteral("presence-test-key-5521");

// The wait has to pump the main thread itself: results handed to its queue are delivered only
// while that queue is drained, so a plain sleep here would run into the time limit.
bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        // The 20 ms caps one round of event handling and is not a sleep; with nothing pending the
        // call returns at once and the loop polls again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        DrainMainThreadQueueForTests();
    }
    // Asked once more after the loop, so a condition met in the round that used up the time still
    // counts; false means a real timeout.
    return done();
}

class Presence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetBridgeForTests();
        ResetActivityForTests();
        PresenceScreens() = {};
        SetPresenceSender({});
        SetPresenceWorkstation(QStringLiteral("3"));
        // No values fetched by an earlier case, nor a fetch of one still on its way.
        WaitFor([] { return IntegrationFetchesInFlightForTests() == 0; });
        // A finished fetch may have left its result in the queue. It is delivered now, before the
        // settings are emptied, or it could put old values back in the middle of the case.
        DrainMainThreadQueueForTests();
        SetIntegrationConfig({});
    }
    void TearDown() override
    {
        // A case may end with a beat still out, as the failed-send one does, so it is joined
        // before the sender and the bridge are reset under it. By now the case's local variables
        // are gone: a sender that captures them by reference must be joined inside the case.
        JoinPresenceBeat();
        SetPresenceSender({});
        PresenceScreens() = {};
        SetIntegrationConfig({});
        ResetBridgeForTests();
        ResetActivityForTests();
    }
};

} // namespace

// Each row fills only the callbacks it needs; those left empty count as a screen that is not in
// use, which is why the first row ends at the default text.
TEST_F(Presence, TheActivityFollowsTheScreenTheUserWorksIn)
{
    struct TCase
    {
        const char *What;
        std::function<void(TPresenceScreens &)> Arrange;
        const char *Activity;
        const char *Client;
        const char *Account;
    };
    const TCase cases[] = {
        {"nothing open", [](TPresenceScreens &) {}, "In Tavrel", "", ""},
        {"reviewing with an account",
         [](TPresenceScreens &s) {
             // The two references are outputs and the return value says whether a review is open.
             // The text is built from both: client, " / ", account.
             s.Reviewing = [](QString &c, QString &a) { c = QStringLiteral("Acme Dental"); a = QStringLiteral("Chase 4411"); return true; };
         },
         "Reviewing Acme Dental / Chase 4411", "Acme Dental", "Chase 4411"},
        {"reviewing without an account",
         [](TPresenceScreens &s) {
             // The account stays empty, and the " / " before it must go with it.
             s.Reviewing = [](QString &c, QString &) { c = QStringLiteral("Acme Dental"); return true; };
         },
         "Reviewing Acme Dental", "Acme Dental", ""},
        {"the review screen wins over the rules screen",
         [](TPresenceScreens &s) {
             s.Reviewing = [](QString &c, QString &) { c = QStringLiteral("A"); return true; };
             s.RulesScreenVisible = [] { return true; };
         },
         "Reviewing A", "A", ""},
        {"rules", [](TPresenceScreens &s) { s.RulesScreenVisible = [] { return true; }; }, "Editing transaction rules", "", ""},
        {"sending for a client",
         [](TPresenceScreens &s) {
             s.SendFilesVisible = [] { return true; };
             s.CurrentClientName = [] { return QStringLiteral("Blue Oak LLC"); };
         },
         "Sending statements \u00B7 Blue Oak LLC", "Blue Oak LLC", ""},
        {"sending while the clients table fails",
         [](TPresenceScreens &s) {
             s.SendFilesVisible = [] { return true; };
             // The error must not leave CurrentPresenceActivity: the client counts as empty, and
             // the text ends at the middle dot without a space after it.
             s.CurrentClientName = []() -> QString { throw std::runtime_error("closed"); };
         },
         "Sending statements \u00B7", "", ""},
        {"the dashboard, even hidden", [](TPresenceScreens &s) { s.WebDashboardExists = [] { return true; }; },
         "Watching the dashboard", "", ""},
        {"processing center working",
         [](TPresenceScreens &s) {
             // The blanks around the text are there to be trimmed from the activity.
             s.ProcessingCenterWorkingOn = [] { return std::optional<QString>(QStringLiteral(" Posting Acme ")); };
         },
         "Posting Acme", "", ""},
        {"processing center idle ('---')",
         [](TPresenceScreens &s) {
             s.ProcessingCenterWorkingOn = [] { return std::optional<QString>(QStringLiteral("--- idle ---")); };
         },
         "In Tavrel", "", ""},
    };
    for (const TCase &c : cases) {
        // Emptied for each row, or a callback of an earlier row, such as an open review, would win
        // over the one under test.
        PresenceScreens() = {};
        c.Arrange(PresenceScreens());
        const TPresenceActivity activity = CurrentPresenceActivity();
        // Decoded as UTF-8 because the middle dot takes two bytes in the table; read as Latin-1 it
        // would become two characters.
        EXPECT_EQ(activity.Activity, QString::fromUtf8(c.Activity)) << c.What;
        EXPECT_EQ(activity.Client, QString::fromUtf8(c.Client)) << c.What;
        EXPECT_EQ(activity.Account, QString::fromUtf8(c.Account)) << c.What;
    }
}

// Values are checked on the parsed object, the order on the raw bytes, since QJsonObject sorts its
// keys and forgets the order they were sent in.
TEST_F(Presence, TheBeatNamesItsMembersInTheServicesOrder)
{
    // The screen is no argument of PresenceBeatBody; it is taken from the activity state, so it
    // must be set before the body is built.
    ActSetCurrentScreen(QStringLiteral("TfReviewTransactions"));
    TPresenceActivity activity;
    // The quotes test the escaping: left bare they would break the JSON, and the parsed object
    // below would be empty.
    activity.Activity = QStringLiteral("Reviewing \"Quote\" Co");
    activity.Client = QStringLiteral("\"Quote\" Co");
    const QByteArray body = PresenceBeatBody(activity, QStringLiteral("jsmith"), QStringLiteral("3"));
    const QJsonObject beat = QJsonDocument::fromJson(body).object();
    ASSERT_FALSE(beat.isEmpty()) << body.toStdString();
    EXPECT_EQ(beat.value("user").toString(), QStringLiteral("jsmith"));   // not upper-cased
    EXPECT_EQ(beat.value("activity").toString(), activity.Activity);
    EXPECT_EQ(beat.value("screen").toString(), QStringLiteral("TfReviewTransactions"));
    EXPECT_TRUE(beat.value("idle_s").isDouble());
    EXPECT_TRUE(beat.value("client_id").isDouble());
    int at = -1;
    for (const char *name : {"user", "workstation", "activity", "client", "account", "ver", "session", "screen",
                             "idle_s", "client_id", "level"}) {
        // Quotes and colon belong to the search, so "client" does not match "client_id". A missing
        // name gives -1, which is never greater than the last position, so absence fails as wrong
        // order does. The first name sits at 1, after the brace, and passes against the initial
        // -1.
        const int next = int(body.indexOf(QByteArray("\"") + name + "\":"));
        EXPECT_GT(next, at) << name;
        at = next;
    }
}

TEST_F(Presence, ABeatDueWhileThePreviousOneWaitsIsDroppedNotQueued)
{
    // Without a key BeatPresence refuses at once, and the refusal expected further down would
    // prove nothing.
    SetBridgeApiKey(kKey);
    std::promise<void> release;
    // A shared future stays ready once released, so the third beat's wait returns at once while
    // the first is really held.
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the sender runs on another thread than the test.
    std::atomic<int> sent{0};
    SetPresenceSender([&sent, released](const QByteArray &) {
        ++sent;
        released.wait();
    });
    EXPECT_TRUE(BeatPresence());
    EXPECT_FALSE(BeatPresence());   // the first still waits for a slow service
    // Must come before the join: the sender waits for this release, and joining first would hang
    // the test.
    release.set_value();
    JoinPresenceBeat();
    EXPECT_FALSE(PresenceBeatInFlight());
    EXPECT_TRUE(BeatPresence());    // the third, after the first finished, goes out
    JoinPresenceBeat();
    // Three beats were asked for and two sent; the refused one was not kept for later.
    EXPECT_EQ(sent.load(), 2);

    // A failed send releases the flag as well.
    SetPresenceSender([](const QByteArray &) { throw std::runtime_error("service down"); });
    // The sender's exception has to be caught on the beat's own side. If the in-flight flag stayed
    // set, the next beat would be refused and presence would stop for the rest of the run.
    EXPECT_TRUE(BeatPresence());
    JoinPresenceBeat();
    EXPECT_TRUE(BeatPresence());
}

TEST_F(Presence, WithoutAFirmKeyNoBeatIsSent)
{
    std::atomic<int> sent{0};
    SetPresenceSender([&sent](const QByteArray &) { ++sent; });
    EXPECT_FALSE(BeatPresence());
    // Joining must also return when no beat was started. It comes before the count is read and
    // before the captured counter goes out of scope.
    JoinPresenceBeat();
    EXPECT_EQ(sent.load(), 0);
}

TEST_F(Presence, TheTickFollowsTheIntervalTheServiceAsksFor)
{
    SetPresenceSender([](const QByteArray &) {});
    TProgramTimer timer;
    // Starts at the value the second half returns to, so both a longer and a shorter interval must
    // take effect. The service speaks in seconds and the timer in milliseconds: 300 becomes
    // 300000.
    timer.SetInterval(60000);
    ActSetBeatSeconds(300);
    PresenceTick(&timer);
    EXPECT_EQ(timer.Interval(), 300000);
    ActSetBeatSeconds(60);
    PresenceTick(&timer);
    EXPECT_EQ(timer.Interval(), 60000);
}

TEST(IntegrationSettings, AreReadFromTheServicesAnswer)
{
    const auto full = ParseIntegrationConfig(
        R"({"qbo":{"client_id":" ABC ","client_secret":"s3","redirect_url":"https://x/cb"},"dkm":{"api_key":" k1 "}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->QboClientId, QStringLiteral("ABC"));
    EXPECT_EQ(full->QboClientSecret, QStringLiteral("s3"));
    EXPECT_EQ(full->QboRedirectUrl, QStringLiteral("https://x/cb"));
    EXPECT_EQ(full->DkmApiKey, QStringLiteral("k1"));

    // An object that lacks members is still a valid answer and gives empty strings, unlike the
    // texts below, which give no result at all. The caller needs the difference: the first clears
    // values, the second must leave them alone.
    const auto noPortal = ParseIntegrationConfig(R"({"qbo":{"client_id":"A"}})");
    ASSERT_TRUE(noPortal);
    EXPECT_EQ(noPortal->DkmApiKey, QString());   // clears the fetched portal key
    EXPECT_EQ(noPortal->QboClientSecret, QString());

    // The array and the quoted text are well-formed JSON but no objects; the last one is cut off
    // in the middle.
    for (const char *notObject : {"", "not json", "[1,2]", "\"text\"", "{\"qbo\":"})
        EXPECT_FALSE(ParseIntegrationConfig(notObject)) << notObject;
}

TEST_F(Presence, AgainstTheServiceBeatsAreSeenFetchedSettingsArriveAndTheAddressIsEchoed)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"));
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    SetBridgeBaseURL(cloud.baseUrl());
    // The firm must exist at the service, under this key, before requests that carry the key are
    // made.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"7101","key":"%1","name":"Presence firm"})").arg(kKey));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/integrations"),
               QStringLiteral(R"({"partner":"7101","qbo":{"client_id":"prod-id"},"dkm":{"api_key":"dkm-key"}})"));
    SetBridgeApiKey(kKey);

    ASSERT_TRUE(BeatPresence());
    JoinPresenceBeat();
    const QJsonArray beats = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/presence")).toUtf8()).object().value("entries").toArray();
    ASSERT_EQ(beats.size(), 1);
    EXPECT_EQ(beats.at(0).toObject().value("user").toString(), OsUserName());
    EXPECT_EQ(beats.at(0).toObject().value("workstation").toString(), QStringLiteral("3"));

    FetchIntegrationConfig();
    // The fetch returns before its answer is in, so the case waits for the key to appear.
    ASSERT_TRUE(WaitFor([] { return !DKMFetchedKey().isEmpty(); }));
    EXPECT_EQ(DKMFetchedKey(), QStringLiteral("dkm-key"));
    EXPECT_EQ(IntegrationConfig().QboClientId, QStringLiteral("prod-id"));

    // An answer that is no JSON object changes nothing.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/integrations"),
               QStringLiteral(R"({"partner":"7101","answer":"<html>maintenance</html>"})"));
    FetchIntegrationConfig();
    // Here the expected outcome is no change, so there is no value to wait for; the count of
    // fetches under way tells when the answer has been handled.
    ASSERT_TRUE(WaitFor([] { return IntegrationFetchesInFlightForTests() == 0; }));
    QCoreApplication::processEvents();
    DrainMainThreadQueueForTests();   // what the fetch may have queued
    EXPECT_EQ(DKMFetchedKey(), QStringLiteral("dkm-key"));

    // No echo service set: nothing is asked (the cloud service gives no echo), the address is empty.
    ResetPublicIPForTests();
    EXPECT_EQ(LookupPublicIP(), QString());
    // The echo service the setting names (the stand-in plays one): its answer, asked once per run.
    QTemporaryDir folder;
    TIniFile ini(QDir(folder.path()).filePath(QStringLiteral("tavrel.ini")));
    ini.WriteString(QStringLiteral("Bridge"), QStringLiteral("BaseURL"), cloud.baseUrl());
    ini.WriteString(QStringLiteral("Bridge"), QStringLiteral("ApiKey"), kKey);
    ini.WriteString(QStringLiteral("Network"), QStringLiteral("IpEchoURL"), cloud.baseUrl() + QStringLiteral("/v1/ip"));
    LoadBridgeConfig(folder.path());
    // Forgets the empty result of the lookup above, so the next one asks the service now named.
    ResetPublicIPForTests();
    EXPECT_EQ(LookupPublicIP(), QStringLiteral("127.0.0.1"));
    // With the service gone a second request could not succeed, so the same address afterwards can
    // only be the remembered one.
    cloud.stop();
    EXPECT_EQ(LookupPublicIP(), QStringLiteral("127.0.0.1"));   // asked once per run
    // An echo service that does not answer: an empty address.
    ResetPublicIPForTests();
    EXPECT_EQ(LookupPublicIP(), QString());
    ResetPublicIPForTests();
}
