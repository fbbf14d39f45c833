// The bridge transport against a scripted loopback server: headers, verbs, the 429 waits, error
// answers, transport failures, the configuration files and the text helpers.
#include "test_BridgeServer.h"

#include "uBridgeClient.h"
#include "uBridgeStats.h"
#include "uMainThreadWait.h"

#include "platform/uAppVersion.h"
#include "platform/uClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Calls the bridge client against a loopback server that plays scripted answers and keeps the raw
// requests. A test queues answers with Script, makes a call, then looks at the returned text or
// the exception and at what the server received. A call from the GUI thread waits in a loop while
// the exchange goes on elsewhere, whereas a call from a background thread runs in place. The
// client's address, key, identity and counters are global, so tests start from ResetBridgeForTests
// or reset the part they use. With a test clock installed, the waits for a 429 take no real time.
const QString kFirmKey = QStringLiteral("firm-key-5f1e2d");

class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because it clears the settings that the lines below fill in.
        ResetBridgeForTests();
        SetBridgeBaseURL(Server.BaseUrl());
        SetBridgeApiKey(kFirmKey);
        SetBridgeWorkstation(QStringLiteral("3"));
        SetBridgeUser(QStringLiteral("anna"));
    }
    void TearDown() override { ResetBridgeForTests(); }

    // A member, so every test gets a server with no recorded requests and no answers left over.
    TBridgeTestServer Server;
};

// Keeps the order in which the headers were sent and leaves out the ones the network library adds
// by itself, so that the result can be compared with a fixed list.
QList<QByteArray> OurHeaderNames(const TRawRequest &r)
{
    QList<QByteArray> names;
    for (const QByteArray &n : r.HeaderNames())
        if (n.startsWith("X-"))
            names << n;
    return names;
}

// A failed ASSERT leaves only this helper, not the calling test. The file is closed on return, so
// its content is complete before the caller loads it.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST_F(BridgeTest, SendsTheIdentityHeadersInOrderAndTheWithdrawReasonOnlyOnADelete)
{
    // The reason stays set until it is cleared, so the POST that follows is sent while one is in
    // force and has to leave it out.
    SetBridgeWithdrawReason(QStringLiteral("removed-in-review"));
    BridgeCall(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TASKS/17?partner=5"), QString());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=5"), QStringLiteral(R"({"A":1})"));
    SetBridgeWithdrawReason(QString());
    BridgeCall(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TASKS/18?partner=5"), QString());

    const QList<TRawRequest> r = Server.Requests();
    ASSERT_EQ(r.size(), 3);
    // All three requests must carry all five names in this order. The reason header is sent empty
    // when it does not apply, not omitted.
    const QList<QByteArray> order{"X-Api-Key", "X-App-Version", "X-Workstation", "X-User", "X-Withdraw-Reason"};
    for (const TRawRequest &request : r)
        EXPECT_EQ(OurHeaderNames(request), order);
    EXPECT_EQ(r[0].Target, "/v1/data/TASKS/17?partner=5");
    EXPECT_EQ(r[0].Header("X-Api-Key"), kFirmKey.toUtf8());
    EXPECT_EQ(r[0].Header("X-App-Version"), AppFileVersion().toUtf8());
    EXPECT_EQ(r[0].Header("X-Workstation"), "3");
    EXPECT_EQ(r[0].Header("X-User"), "anna");
    EXPECT_EQ(r[0].Header("X-Withdraw-Reason"), "removed-in-review");
    EXPECT_EQ(r[1].Header("X-Withdraw-Reason"), "");   // set, but not a DELETE
    EXPECT_EQ(r[2].Header("X-Withdraw-Reason"), "");   // a DELETE without a reason
    EXPECT_TRUE(r[2].HasHeader("X-Withdraw-Reason"));
}

TEST_F(BridgeTest, SendsABodyForPostAndPutOnlyAndTurnsOtherVerbsIntoPut)
{
    struct TCase
    {
        const char *Verb;
        QByteArray Method;
        bool Body;
    };
    // A verb other than these four goes out as PUT with its body, as the PATCH row shows.
    const TCase cases[] = {
        {"GET", "GET", false},   {"DELETE", "DELETE", false}, {"POST", "POST", true},
        {"PUT", "PUT", true},    {"PATCH", "PUT", true},
    };
    // The accented letters take two bytes each in UTF-8, so a body sent in another encoding would
    // not match.
    const QString body = QStringLiteral(R"({"CLIENT_NAME":"Café Lumière"})");
    // The body is handed over for every verb, so GET and DELETE have to drop it themselves.
    for (const TCase &c : cases)
        BridgeCall(QString::fromLatin1(c.Verb), QStringLiteral("/v1/data/TV_QUICKBOOKS/4"), body);

    const QList<TRawRequest> r = Server.Requests();
    // An ASSERT, because the loop below uses the request's position as an index into cases.
    ASSERT_EQ(r.size(), int(std::size(cases)));
    for (int i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(cases[i].Verb);
        EXPECT_EQ(r[i].Method, cases[i].Method);
        if (cases[i].Body) {
            EXPECT_EQ(r[i].Body, body.toUtf8());   // UTF-8, no byte-order mark
            EXPECT_EQ(r[i].Header("Content-Type"), "application/json; charset=utf-8");
        } else {
            EXPECT_TRUE(r[i].Body.isEmpty());
            EXPECT_FALSE(r[i].HasHeader("Content-Type"));
        }
    }
}

TEST(BridgeRetryAfter, ClampsToOneToSeventyFiveSecondsAndWaitsTwentyWhenUnreadable)
{
    // 0 and -5 are raised to one second and 500 is cut to 75. Blanks around a number are accepted,
    // a fraction is not. The long number does not fit 64 bits but still counts as a very long
    // wait, so it gives 75 seconds and not the 20 for unreadable text.
    const std::pair<const char *, qint64> cases[] = {
        {"0", 1000},      {"-5", 1000},  {"500", 75000},  {"abc", 20000},
        {"", 20000},      {" 7 ", 7000}, {"1.5", 20000},  {"99999999999999999999999", 75000},
    };
    for (const auto &[header, ms] : cases)
        EXPECT_EQ(BridgeRetryAfterMs(header), ms) << header;
}

TEST_F(BridgeTest, WaitsAsTheServiceAsksThenReturnsTheNextAnswer)
{
    // Sleeps are added up instead of waited for, so the 75 seconds checked below cost the test
    // nothing.
    TTestClockScope clock;
    Server.Script(429, R"({"error":"slow down"})", {{"Retry-After", "500"}});
    Server.Script(200, R"([{"ID":1}])");
    EXPECT_EQ(BridgeGet(QStringLiteral("/v1/data/TV_RULES?partner=5")), QStringLiteral(R"([{"ID":1}])"));
    EXPECT_EQ(clock.Clock().SleptMs(), 75000);
    EXPECT_EQ(Server.RequestCount(), 2);
    // Back to 0 once the call has its answer, so no later call takes the service to be still
    // asking for a pause.
    EXPECT_EQ(BridgeSlowDownDeadline(), 0);
    // The headers go out again with the retry.
    EXPECT_EQ(Server.Requests().at(1).Header("X-Api-Key"), kFirmKey.toUtf8());
}

TEST_F(BridgeTest, GivesUpWithTheFourth429AfterThreeWaits)
{
    TTestClockScope clock;
    // Each "0" is raised to one second. Three waits make the 3000 ms checked below, and the fourth
    // 429 is raised without another wait.
    for (int i = 0; i < 4; ++i)
        Server.Script(429, "busy", {{"Retry-After", "0"}});
    try {
        BridgeGet(QStringLiteral("/v1/ping"));
        FAIL() << "no error";
    } catch (const EBridgeHTTP &e) {
        EXPECT_EQ(e.Status, 429);
        EXPECT_EQ(e.Message(), QStringLiteral("bridge HTTP 429"));
    }
    EXPECT_EQ(Server.RequestCount(), 4);
    EXPECT_EQ(clock.Clock().SleptMs(), 3000);
}

TEST_F(BridgeTest, ErrorAnswersCarryTheServicesTextOrTheStatus)
{
    struct TCase
    {
        int Status;
        QByteArray Body;
        QString Message;
    };
    // The message is the "error" member of a JSON body. A "message" member, a page or an empty
    // body gives the status text instead, while the exception's Body keeps the raw answer in every
    // case.
    const TCase cases[] = {
        {400, R"({"error":"unknown filter"})", QStringLiteral("unknown filter")},
        {400, "<html>Bad request</html>", QStringLiteral("bridge HTTP 400")},
        {401, R"({"error":"invalid api key"})", QStringLiteral("invalid api key")},
        {403, R"({"message":"not yours"})", QStringLiteral("bridge HTTP 403")},
        {503, "", QStringLiteral("bridge HTTP 503")},
    };
    for (const TCase &c : cases) {
        Server.Script(c.Status, c.Body);
        try {
            BridgeGet(QStringLiteral("/v1/data/TV_RULES?partner=5&filter=nope"));
            // Notes the failure without leaving the test, so the remaining statuses are still
            // tried.
            ADD_FAILURE() << "no error for " << c.Status;
        } catch (const EBridgeHTTP &e) {
            EXPECT_EQ(e.Status, c.Status);
            EXPECT_EQ(e.Message(), c.Message);
            EXPECT_EQ(e.Body, QString::fromUtf8(c.Body));
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
        }
    }
    EXPECT_EQ(Server.RequestCount(), int(std::size(cases)));   // no retries
}

// A read is answered with its rows: 200 or 201. A write is done on any 2xx ("204 No Content" is the
// service's ordinary "done") whose body is blank or the service's JSON: a proxy's or a captive
// portal's page, or a word of plain text, means the service never saw the write. One rule for
// every write, a server table's row or any other.
TEST_F(BridgeTest, ReadsTakeTwoHundredOrTwoHundredOneAndWritesAnyTwoHundredWithTheServicesAnswer)
{
    struct TCase
    {
        int Status;
        QByteArray Body;
        QByteArray Location;   // empty: none
        bool ReadOk;
        bool WriteOk;
    };
    // Each row runs once as a read and three times as a write, 68 requests for the 17 rows. Status
    // and body are judged together: a page with status 200 is returned as it is to a read but
    // fails a write, and 204 is good for a write yet fails a read, which has no rows to return.
    const TCase cases[] = {
        {200, R"({"ID":4})", {}, true, true},
        {200, "", {}, true, true},                  // a write the service answers without a row
        {200, " \r\n", {}, true, true},
        {200, "[]", {}, true, true},
        {200, "<html><body>Sign in to the network</body></html>", {}, true, false},
        {200, "ok", {}, true, false},
        {201, R"({"ID":5})", {}, true, true},
        {201, "", {}, true, true},
        {202, R"({"queued":true})", {}, false, true},
        {202, "accepted", {}, false, false},
        {204, "", {}, false, true},
        {301, "", "https://elsewhere.example/v1/data/TV_QUICKBOOKS/4", false, false},
        {302, "<html>Sign in</html>", "http://127.0.0.1:1/login", false, false},
        {302, "", {}, false, false},
        {304, "", {}, false, false},
        {404, R"({"error":"no row 4 in TV_QUICKBOOKS"})", {}, false, false},
        {500, "", {}, false, false},
    };
    // Counted on the calling side and compared with the server's own count at the end, so a hidden
    // retry would show.
    int requests = 0;
    const auto call = [&](const char *verb, const TCase &c, bool ok) {
        // Names the verb, status and body in a failure message, which matters because one lambda
        // serves every combination.
        SCOPED_TRACE(std::string(verb) + " answered " + std::to_string(c.Status) + " " + c.Body.toStdString());
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!c.Location.isEmpty())
            headers.append({"Location", c.Location});
        Server.Script(c.Status, c.Body, headers);
        ++requests;
        const QString path = QStringLiteral("/v1/data/TV_QUICKBOOKS/4");
        const QString body = QStringLiteral(R"({"CLIENT_NAME":"A"})");
        try {
            const QString answer = BridgeCall(QString::fromLatin1(verb), path, body);
            EXPECT_TRUE(ok) << "taken for an answer";
            EXPECT_EQ(answer, QString::fromUtf8(c.Body));
        } catch (const EBridgeHTTP &e) {
            EXPECT_FALSE(ok) << e.what();
            EXPECT_EQ(e.Status, c.Status);
            EXPECT_EQ(e.Body, QString::fromUtf8(c.Body));
            // The 404 row is the one failing answer with an "error" text, so its message is that
            // text and not the status.
            if (c.Status != 404) {
                EXPECT_EQ(e.Message(), QStringLiteral("bridge HTTP %1").arg(c.Status));
            }
        }
    };
    for (const TCase &c : cases) {
        call("GET", c, c.ReadOk);
        for (const char *verb : {"POST", "PUT", "DELETE"})
            call(verb, c, c.WriteOk);
    }
    EXPECT_EQ(Server.RequestCount(), requests) << "a redirect is not followed, nothing is retried";
}

TEST_F(BridgeTest, ABrokenExchangeRaisesOnceAndTheNextCallBuildsAFreshClient)
{
    // Makes sure that a client exists before the count is taken, so the difference at the end is
    // due to the broken exchange alone.
    BridgeGet(QStringLiteral("/v1/ping"));
    const int built = BridgeClientsBuiltForTests();

    TScriptedAnswer drop;
    // The server closes the connection instead of answering, which gives a transport error without
    // any HTTP status.
    drop.DropConnection = true;
    Server.Script(drop);
    try {
        BridgeGet(QStringLiteral("/v1/ping"));
        FAIL() << "no error";
    } catch (const EBridgeTransport &e) {
        EXPECT_FALSE(e.Message().isEmpty());
        // The message may end up on a screen or in a log, so the firm's key must not be part of
        // it.
        EXPECT_FALSE(e.Message().contains(kFirmKey));
    }
    // The good ping and the dropped one. Repeating a call whose answer was lost could carry out a
    // write twice.
    EXPECT_EQ(Server.RequestCount(), 2);   // not retried

    // Nothing is scripted any more, so this is the server's standard answer.
    EXPECT_EQ(BridgeGet(QStringLiteral("/v1/ping")), QStringLiteral(R"({"status":"ok"})"));
    // One more than before: the client whose connection broke is not used again, and a single new
    // one takes its place.
    EXPECT_EQ(BridgeClientsBuiltForTests(), built + 1);
}

TEST_F(BridgeTest, RefusesPlainHttpToAnotherComputer)
{
    SetBridgeBaseURL(QStringLiteral("http://bridge.example.com"));
    try {
        BridgeGet(QStringLiteral("/v1/ping"));
        FAIL() << "no error";
    } catch (const EBridgeTransport &e) {
        // Looks for "https" in the text to tell the refusal from an ordinary failure to find or
        // reach that host.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("https"))) << e.Message().toStdString();
    }
}

TEST_F(BridgeTest, BackgroundCallsRunInPlaceAndAreNotCounted)
{
    ResetBridgeCallStats();
    std::thread::id ranOn;
    QString answer;
    std::thread worker([&] {
        ranOn = std::this_thread::get_id();
        answer = BridgeGet(QStringLiteral("/v1/ping"));
    });
    // The answer is written by the other thread, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(answer, QStringLiteral(R"({"status":"ok"})"));
    // The count covers time the screen had to wait, so a call made on another thread leaves it at
    // zero.
    EXPECT_EQ(BridgeCallStatsText(QStringLiteral("x")), QStringLiteral("0 calls, 0 ms on the screen's thread x"));
}

TEST_F(BridgeTest, CountsScreenCallsByKeyWithTheirTime)
{
    TTestClockScope clock;
    ResetBridgeCallStats();
    TScriptedAnswer slow40;
    // Moves the clock while the call is still waiting for its answer, so the call is measured as
    // exactly 40 ms. With the second call's 60 ms this gives the 100 in the text.
    slow40.BeforeAnswer = [&] { clock.Clock().Advance(40); };
    TScriptedAnswer slow60;
    slow60.BeforeAnswer = [&] { clock.Clock().Advance(60); };
    Server.Script(slow40);
    Server.Script(slow60);
    BridgeGet(QStringLiteral("/v1/ping"));
    BridgeGet(QStringLiteral("/v1/ping"));
    EXPECT_EQ(BridgeCallStatsText(QStringLiteral("during send")),
              QStringLiteral("2 calls, 100 ms on the screen's thread during send (GET ping x2)"));

    NoteQueuedLogRow();
    NoteQueuedLogRow();
    // Queued log rows appear as a separate note at the end and do not raise the number of calls,
    // because the screen does not wait for them.
    EXPECT_TRUE(BridgeCallStatsText(QStringLiteral("during send")).endsWith(QStringLiteral("; 2 log rows queued, not waited for")));
    ResetBridgeCallStats();
    EXPECT_EQ(BridgeCallStatsText(QStringLiteral("y")), QStringLiteral("0 calls, 0 ms on the screen's thread y"));
}

TEST(BridgeCallKey, NamesTheResourceOrTheFirstTwoSegments)
{
    // Under /v1/data the key is the resource, without the row's number or the query, so calls for
    // different rows of a table count as one kind. Elsewhere it is up to two segments after /v1,
    // and the rest of the path is cut off.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"DELETE", "/v1/data/TASKS/17?partner=5", "DELETE TASKS"},
        {"GET", "/v1/data/TV_RULES?partner=5&filter=newid&arg=9", "GET TV_RULES"},
        {"POST", "/v1/log", "POST log"},
        {"POST", "/v1/migrate/acquire?partner=5", "POST migrate/acquire"},
        {"GET", "/v1/ping", "GET ping"},
        {"GET", "/v1/rules/history/list/all", "GET rules/history"},
    };
    for (const auto &[verb, path, key] : cases)
        EXPECT_EQ(BridgeCallKey(QString::fromLatin1(verb), QString::fromLatin1(path)), QString::fromLatin1(key));
}

TEST(UnwrapBase64Text, PeelsUpToFourLayersOfPrintableText)
{
    const QByteArray plain = "sk_live-Token.42";
    // layers[n] is the plain text encoded n times, with the plain text itself at position 0.
    QByteArray layered = plain;
    QList<QByteArray> layers{plain};
    for (int i = 0; i < 5; ++i)
        layers << (layered = layered.toBase64());
    auto text = [](const QByteArray &b) { return QString::fromLatin1(b); };

    // Unwrapping stops after four layers, so five layers leave one. It also stops when the decoded
    // bytes are not printable text, as with "abcd", and a tab counts as unprintable, so that input
    // comes back still encoded. Blanks and line ends around the text are removed.
    const std::pair<QString, QString> cases[] = {
        {text(plain), text(plain)},
        {text(layers[1]), text(plain)},
        {text(layers[2]), text(plain)},
        {text(layers[4]), text(plain)},
        {text(layers[5]), text(layers[1])},   // a fifth layer stays
        {QStringLiteral("abcd"), QStringLiteral("abcd")},   // decodes to unprintable bytes
        {QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral("  c2VjcmV0\r\n"), QStringLiteral("secret")},
        {text(QByteArray("a\tb").toBase64()), text(QByteArray("a\tb").toBase64())},
        {QString(), QString()},
        {QStringLiteral("not base64!"), QStringLiteral("not base64!")},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(UnwrapBase64Text(input), expected) << input.toStdString();

    // Line breaks between base64 groups are dropped before decoding.
    const QString longPlain = QStringLiteral("a token that is long enough to be wrapped by a mail program, really");
    QString wrapped = QString::fromLatin1(longPlain.toLatin1().toBase64());
    // The later position is filled first, so that inserting there does not shift the earlier one.
    // Both 20 and 40 are multiples of 4 and so fall between base64 groups.
    wrapped.insert(40, QStringLiteral("\r\n"));
    wrapped.insert(20, QStringLiteral("\n"));
    EXPECT_EQ(UnwrapBase64Text(wrapped), longPlain);
}

TEST(BridgeConfig, ReadsTavrelIniElseBridgeclientIniElseTheDefaults)
{
    struct TCase
    {
        const char *Name;
        QByteArray TavrelIni;         // empty: no file
        QByteArray BridgeClientIni;   // empty: no file
        QString BaseURL;
        QString ApiKey;
    };
    const QString fallback = QString::fromLatin1(kDefaultBridgeBaseURL);
    // The files are not merged. In the "both" row tavrel.ini has no address, and the default is
    // used instead of the one in bridgeclient.ini. Section and key names match in any case, as the
    // lower-case row shows.
    const TCase cases[] = {
        {"tavrel.ini", "[Bridge]\r\nBaseURL=https://a.example\r\nApiKey=K1\r\n", "", "https://a.example", "K1"},
        {"bridgeclient.ini", "", "[bridge]\nbaseurl=https://b.example\napikey=K2\n", "https://b.example", "K2"},
        {"both", "[Bridge]\nApiKey=K1\n", "[Bridge]\nBaseURL=https://b.example\nApiKey=K2\n", fallback, "K1"},
        {"neither", "", "", fallback, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Values from the row before would otherwise survive and could pass for the defaults.
        ResetBridgeForTests();
        QTemporaryDir dir;
        if (!c.TavrelIni.isEmpty())
            WriteFile(dir.filePath(QStringLiteral("tavrel.ini")), c.TavrelIni);
        if (!c.BridgeClientIni.isEmpty())
            WriteFile(dir.filePath(QStringLiteral("bridgeclient.ini")), c.BridgeClientIni);
        LoadBridgeConfig(dir.path());
        EXPECT_EQ(BridgeConfig().BaseURL, c.BaseURL);
        EXPECT_EQ(BridgeConfig().ApiKey, c.ApiKey);
        // The folder is kept with a slash at its end, so a file name can be appended directly.
        EXPECT_EQ(BridgeDataFolder(), dir.path() + QLatin1Char('/'));
    }
    ResetBridgeForTests();
}

TEST(BridgeConfig, ASettingsFileHoldingTheFirmKeyIsNarrowedToItsOwnerWhenRead)
{
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct TCase
    {
        const char *Name;
        QByteArray Ini;
        QFileDevice::Permissions After;
    };
    // Only a file that holds a key is narrowed. One without a key keeps its wider permissions,
    // since others may have reason to read it and nothing in it identifies the firm.
    const TCase cases[] = {
        {"with a key", "[Bridge]\nBaseURL=https://a.example\nApiKey=K1\n", owner},
        {"without a key", "[Bridge]\nBaseURL=https://a.example\n", everyone},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ResetBridgeForTests();
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("tavrel.ini"));
        WriteFile(ini, c.Ini);
        // Set explicitly, because the permissions of a newly written file depend on the system's
        // mask.
        ASSERT_TRUE(QFile::setPermissions(ini, everyone));
        LoadBridgeConfig(dir.path());
        // Limits the comparison to the owner, group and other bits. Qt can also report flags for
        // the current user, which would make an exact match fail.
        const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_EQ(QFile::permissions(ini) & all, c.After);
    }
    ResetBridgeForTests();
}

TEST(BridgeIdentity, TakesTheAccountNameFromTheSystemNotTheEnvironment)
{
    ResetBridgeForTests();
    const QByteArray oldUser = qgetenv("USER");
    const QByteArray oldUserName = qgetenv("USERNAME");
    // A wrong name in both variables makes any use of the environment visible in the check below.
    qputenv("USER", "someone-else");
    qputenv("USERNAME", "someone-else");
    // Supplies the workstation number from a function, so the test does not depend on how this
    // computer is set up.
    SetBridgeWorkstationSource([] { return QStringLiteral("7"); });
    LoadStationIdentity();
    EXPECT_EQ(BridgeWorkstation(), QStringLiteral("7"));
    // EXPECT and not ASSERT, so that a failure still reaches the lines that put the environment
    // back.
    EXPECT_FALSE(BridgeUser().isEmpty());
    EXPECT_NE(BridgeUser(), QStringLiteral("someone-else"));
    qputenv("USER", oldUser);
    qputenv("USERNAME", oldUserName);
    ResetBridgeForTests();
}

TEST(BridgeHooks, RunsTheTaskWithdrawnHookWhenSet)
{
    ResetBridgeForTests();
    // Called before any hook is set, which has to be harmless.
    NotifyTaskWithdrawn(1, 2, QStringLiteral("unset: nothing happens"));
    qint64 task = 0;
    qint64 client = 0;
    QString reason;
    // The hook writes to local variables of this test by reference, so it must not be called after
    // the test has returned.
    SetOnTaskWithdrawn([&](qint64 t, qint64 c, const QString &r) {
        task = t;
        client = c;
        reason = r;
    });
    NotifyTaskWithdrawn(17, 4, QStringLiteral("removed-in-review"));
    EXPECT_EQ(task, 17);
    EXPECT_EQ(client, 4);
    EXPECT_EQ(reason, QStringLiteral("removed-in-review"));
    ResetBridgeForTests();
}

namespace {

// A clock whose sleeps advance in half-second steps, each step waiting for the GUI thread's wait
// loop to make two passes, so the test can see what the toast says during a 429 wait.
class TSteppingClock : public IClockSource
{
public:
    // Atomic because the sleeping thread and the server's callback move it while the GUI thread
    // reads it.
    std::atomic<qint64> Ticks{1000};
    // Has to point to a counter before the first SleepMs, which reads it without checking. The
    // counter must outlive the clock's use.
    std::atomic<int> *Passes = nullptr;

    // The date stays fixed. Only the tick count moves, and the waits are measured with that.
    QDateTime NowUtc() const override { return QDateTime(QDate(2025, 1, 15), QTime(9, 30), Qt::UTC); }
    qint64 TickCount() const override { return Ticks.load(); }
    void SleepMs(qint64 ms) override
    {
        while (ms > 0) {
            // The last step covers what is left, so a wait of 1200 ms goes as 500, 500 and 200 and
            // adds up exactly.
            const qint64 step = std::min<qint64>(ms, 500);
            Ticks += step;
            ms -= step;
            // Read after the ticks have moved. The first pass to end may have begun with the old
            // time, but the second one begins later and sees the new one. Without a running wait
            // loop the count would not rise and this would not return.
            const int seen = Passes->load();
            while (Passes->load() < seen + 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

} // namespace

TEST_F(BridgeTest, TheSlowNoticeCountsDownTheServicesWaitThenReturnsToTheSlowText)
{
    auto clock = std::make_shared<TSteppingClock>();
    std::atomic<int> passes{0};
    clock->Passes = &passes;
    TClock::Install(clock);
    QStringList texts;   // GUI thread only: the notices the wait loop hands the screen
    // The loop reports its text on each pass, so only changes are kept and the list shows the
    // order of the notices.
    WaitLoopHooks().ShowSlowNetwork = [&](const QString &text) {
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
    };
    SetWaitPassObserverForTests([&](qint64) { ++passes; });
    TScriptedAnswer tooMany;
    tooMany.Status = 429;
    tooMany.Headers = {{"Retry-After", "3"}};
    tooMany.BeforeAnswer = [&] { clock->Ticks += 7000; };   // the call is already slow
    Server.Script(tooMany);
    BridgeGet(QStringLiteral("/v1/ping"));
    // Removed before the test returns, because both hooks refer to its local variables and a later
    // call would use them after their end.
    SetWaitPassObserverForTests(nullptr);
    WaitLoopHooks().ShowSlowNetwork = nullptr;
    TClock::Reset();

    const QString wait = QStringLiteral("The server asked this office to slow down, another computer here is sending "
                                        "a lot of data. Resuming in %1s...");
    // Three seconds pass in six half-second steps, each of them seen by the loop. With half a
    // second left the notice must still say 1, which is why 0 may not appear.
    EXPECT_TRUE(texts.contains(wait.arg(3))) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts.contains(wait.arg(2)));
    EXPECT_TRUE(texts.contains(wait.arg(1)));
    EXPECT_FALSE(texts.contains(wait.arg(0)));
    // After the wait the repeated request is still under way and the call has been running for
    // about ten seconds, so the notice goes back to the general text.
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Slow connection, still working on it... (")))
        << texts.last().toStdString();
}
