// The activity log as callers see it: gating by level and session, the memory queue's cap with the
// CLICK eviction, the worker wake at exactly 100 events, the event's JSON form, details objects,
// escaping, which field names are masked and which secrets are scrubbed from free text.
#include "uActivity.h"

#include "uBridgeClient.h"

#include "platform/uClock.h"
#include "platform/uCurrency.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The wake hook carries no state of its own, so the count lives here. SetUp sets it back to zero,
// otherwise wakes from one test would show up in the next.
std::atomic<int> gWakes{0};
void CountWake()
{
    ++gWakes;
}

// Empties the queue and hands back the events in queue order, with the number lost since the last
// take. Taking also restarts both, so a test can call this between steps and see only what that
// step logged.
std::vector<TActRec> TakeQueue(int *dropped = nullptr)
{
    std::vector<TActRec> taken;
    int d = 0;
    {
        // ActTakeQueueLocked expects its caller to hold this lock. The inner block releases it
        // before the result is handed out.
        const std::lock_guard<std::mutex> guard(ActQueueLock());
        ActTakeQueueLocked(taken, d);
    }
    if (dropped)
        *dropped = d;
    return taken;
}

// Uses EXPECT because ASSERT needs a function that returns void. After a failed parse the object
// is empty, so the caller's own checks go on and fail on missing members.
QJsonObject Parsed(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return doc.object();
}

class ActivityLogTest : public ::testing::Test
{
protected:
    // The log and the bridge keep state for the whole process, for example the level, the session
    // end and the API key one test sets, so each test starts from a reset.
    void SetUp() override
    {
        ResetActivityForTests();
        ResetBridgeForTests();
        gWakes = 0;
    }
    void TearDown() override
    {
        // Without this, a later test that fills the queue would still call CountWake.
        SetActWakeHook(nullptr);
        ResetActivityForTests();
    }

    static void Log(const QString &cat, const QString &act = QStringLiteral("a"))
    {
        ActLog(cat, act, QString(), QString(), QString(), -1);
    }
    // The action of each event is its index, "0", "1" and so on, so the events of one fill can be
    // told apart.
    static void Fill(int count, const QString &cat)
    {
        for (int i = 0; i < count; ++i)
            Log(cat, QString::number(i));
    }
};

} // namespace

// Walks the gates in turn: the level, the enabled switch, then the end of the session. The queue
// is taken between steps so that each count covers one step.
TEST_F(ActivityLogTest, GatingByLevelEnabledAndEnd)
{
    ActSetLevel(QStringLiteral("standard"));
    Log(QStringLiteral("CLICK"));
    Log(QStringLiteral("click"));   // only the exact category is suppressed
    Log(QStringLiteral("NAV"));
    // Of the three events, only the exact "CLICK" is held back at the standard level, which leaves
    // "click" and "NAV".
    std::vector<TActRec> taken = TakeQueue();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Cat, QStringLiteral("click"));
    EXPECT_EQ(ActLevel(), QStringLiteral("standard"));

    ActSetLevel(QStringLiteral("full"));
    Log(QStringLiteral("CLICK"));
    EXPECT_EQ(TakeQueue().size(), 1u);

    ActSetEnabled(false);
    Log(QStringLiteral("NAV"));
    // The level reads "off" while the log is disabled, although "full" was set just before.
    EXPECT_EQ(ActLevel(), QStringLiteral("off"));
    // Enabled again before the end, so the last check shows that an ended session alone keeps the
    // log closed.
    ActSetEnabled(true);
    ActSetEnded();
    Log(QStringLiteral("NAV"));
    EXPECT_TRUE(TakeQueue().empty());
    EXPECT_FALSE(ActEnabled());
}

TEST_F(ActivityLogTest, EventTakesTheCurrentScreenAndClient)
{
    ActSetCurrentScreen(QStringLiteral("TfRules"));
    ActClientSwitched(42, QStringLiteral("Acme"));
    ActClientSwitched(42, QStringLiteral("Acme"));   // the same client again: no second event
    ActClientSwitched(0, QString());                 // 0 never clears the client
    Log(QStringLiteral("NAV"));
    const std::vector<TActRec> taken = TakeQueue();
    // One event comes from the first switch and one from Log. The repeated switch and the switch
    // to 0 add nothing, and the client stays 42.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Cat, QStringLiteral("CLIENT"));
    EXPECT_EQ(taken[0].Act, QStringLiteral("switched"));
    EXPECT_EQ(taken[0].Details, QStringLiteral(R"({"name":"Acme","id":42})"));
    EXPECT_EQ(taken[1].Screen, QStringLiteral("TfRules"));
    EXPECT_EQ(taken[1].ClientId, 42);
    EXPECT_EQ(ActCurrentClientId(), 42);
}

TEST_F(ActivityLogTest, FullQueueEvictsTheOldestClickOrDrops)
{
    // No CLICK among the queued events: the new event is lost and counted.
    Fill(kActQueueCap, QStringLiteral("NAV"));
    // This is event kActQueueCap + 1, and the queue holds no CLICK that could make room.
    Log(QStringLiteral("CHANGE"));
    int dropped = 0;
    std::vector<TActRec> taken = TakeQueue(&dropped);
    EXPECT_EQ(taken.size(), size_t(kActQueueCap));
    EXPECT_EQ(taken.back().Cat, QStringLiteral("NAV"));
    EXPECT_EQ(dropped, 1);

    // Two CLICKs among them: the older one makes room, the new event goes to the end.
    Log(QStringLiteral("NAV"), QStringLiteral("first"));
    // This part needs CLICK events to be let in at the level that the reset leaves, since no level
    // is set here.
    Log(QStringLiteral("CLICK"), QStringLiteral("old-click"));
    Log(QStringLiteral("CLICK"), QStringLiteral("new-click"));
    // Three events are already queued, so this brings the queue to exactly the cap.
    Fill(kActQueueCap - 3, QStringLiteral("NAV"));
    Log(QStringLiteral("CHANGE"), QStringLiteral("kept"));
    Log(QStringLiteral("CLICK"), QStringLiteral("never"));   // a CLICK is never kept at the cap
    taken = TakeQueue(&dropped);
    ASSERT_EQ(taken.size(), size_t(kActQueueCap));
    EXPECT_EQ(taken[0].Act, QStringLiteral("first"));
    EXPECT_EQ(taken[1].Act, QStringLiteral("new-click"));
    EXPECT_EQ(taken.back().Act, QStringLiteral("kept"));
    // The count started again at zero with the take above. The two are "old-click", pushed out by
    // "kept", and "never", which is refused although "new-click" is still queued.
    EXPECT_EQ(dropped, 2);
}

// The wake belongs to the step from 99 to 100 events, not to every event from 100 on: with 150
// queued and nothing taken, the count is still one.
TEST_F(ActivityLogTest, WorkerIsWokenAtExactlyOneHundredEvents)
{
    SetActWakeHook(&CountWake);
    Fill(99, QStringLiteral("NAV"));
    EXPECT_EQ(gWakes.load(), 0);
    Log(QStringLiteral("NAV"));
    EXPECT_EQ(gWakes.load(), 1);
    Fill(50, QStringLiteral("NAV"));
    EXPECT_EQ(gWakes.load(), 1);
}

TEST_F(ActivityLogTest, EventLineJsonMembersAndLimits)
{
    TTestClockScope clock;
    TActRec rec;
    rec.Cat = QStringLiteral("ABCDEFGHIJKLMNOPQRST");   // 20 characters
    rec.Act = QStringLiteral("screen_open");
    rec.At = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 8), Qt::LocalTime);
    // The category is cut to 16 characters plus "...". Target, screen, client and details were not
    // set, so they have no member at all, and the result reads "info". The time is local, with
    // milliseconds and no offset.
    const QString json = EventLineJson(rec, 7);
    EXPECT_EQ(json, QStringLiteral(R"({"seq":7,"at":"2025-03-04T05:06:07.008","cat":"ABCDEFGHIJKLMNOP...",)"
                                   R"("act":"screen_open","result":"info"})"));

    rec.Target = QStringLiteral("Acme");
    rec.Screen = QStringLiteral("TfDashboard");
    rec.ClientId = 9;
    rec.Result = QStringLiteral("ok");
    rec.Ms = 0;
    // The spaces around the braces are deliberate: details padded like this still count as an
    // object and go out nested, not as text.
    rec.Details = QStringLiteral(R"( {"a":1} )");
    const QJsonObject full = Parsed(EventLineJson(rec, 8));
    EXPECT_EQ(full.value("target").toString(), QStringLiteral("Acme"));
    EXPECT_EQ(full.value("screen").toString(), QStringLiteral("TfDashboard"));
    EXPECT_EQ(full.value("client_id").toInt(), 9);
    EXPECT_EQ(full.value("ms").toInt(), 0);
    EXPECT_EQ(full.value("d").toObject().value("a").toInt(), 1);
}

TEST_F(ActivityLogTest, DetailsThatAreNoObjectAreSentAsText)
{
    struct Case
    {
        const char *why;
        QString details;
        QString wantText;     // the "text" member, when the details become one
        bool truncated;
        // Only read for the truncated case; the other rows leave it at 0.
        qsizetype wantLen;
    };
    // The wrapping {"x":" and "} takes 8 characters, so 7892 letters make exactly 7900, the
    // longest details this test expects to go through whole. The next one has 7992 letters and
    // 8000 characters.
    const QString exact = QStringLiteral("{\"x\":\"") + QString(7900 - 8, QLatin1Char('y')) + QStringLiteral("\"}");
    const QString big = QStringLiteral("{\"x\":\"") + QString(8000 - 8, QLatin1Char('y')) + QStringLiteral("\"}");
    ASSERT_EQ(exact.size(), 7900);
    const Case cases[] = {
        {"plain words", QStringLiteral("saved the rule"), QStringLiteral("saved the rule"), false, 0},
        {"braces that do not parse", QStringLiteral("{not json}"), QStringLiteral("{not json}"), false, 0},
        {"an unclosed object", QStringLiteral("{\"a\":1"), QStringLiteral("{\"a\":1"), false, 0},
        {"exactly 7900 characters", exact, QString(), false, 0},
        {"8000 characters", big, QString(), true, 8000},
    };
    for (const Case &c : cases) {
        TActRec rec;
        rec.Cat = QStringLiteral("NAV");
        rec.Act = QStringLiteral("x");
        rec.At = QDateTime::currentDateTimeUtc();
        rec.Details = c.details;
        // Parsed also checks that the whole line is valid JSON, so details with broken braces must
        // not spoil the event around them.
        const QJsonObject d = Parsed(EventLineJson(rec, 1)).value("d").toObject();
        if (!c.wantText.isEmpty()) {
            EXPECT_EQ(d.value("text").toString(), c.wantText) << c.why;
        } else if (c.truncated) {
            EXPECT_TRUE(d.value("truncated").toBool()) << c.why;
            EXPECT_EQ(d.value("len").toInteger(), c.wantLen) << c.why;
            // The head is sent as a string, because the first 2000 characters of a cut object no
            // longer parse.
            EXPECT_EQ(d.value("head").toString(), c.details.left(2000)) << c.why;
        } else {
            EXPECT_EQ(d.value("x").toString().size(), 7900 - 8) << c.why;
        }
    }
}

TEST_F(ActivityLogTest, ActDetailsValueKinds)
{
    int object = 0;
    // Arguments are name and value pairs, written in the order given. 1 << 40 is 1099511627776,
    // which does not fit in 32 bits, so it shows that the value is not narrowed.
    EXPECT_EQ(ActDetails("ok", true, "n", 12, "big", qint64(1) << 40, "t", "a\"b\tc"),
              QStringLiteral(R"({"ok":true,"n":12,"big":1099511627776,"t":"a\"b\tc"})"));
    // JSON has no way to write NaN or infinity, so both become 0 and the object stays valid.
    EXPECT_EQ(ActDetails("f", 0.1, "nan", std::nan(""), "inf", std::numeric_limits<double>::infinity()),
              QStringLiteral(R"({"f":0.1,"nan":0,"inf":0})"));
    // 1250 cents come out as the number 12.5, without a trailing zero. A pointer gives an empty
    // text, so no address reaches the log.
    EXPECT_EQ(ActDetails("amount", Currency::FromCents(1250), "c", QChar(u'x'), "p", &object),
              QStringLiteral(R"({"amount":12.5,"c":"x","p":""})"));
    // Raw JSON and arrays are nested without quotes. The last name, "odd", has no value and is
    // left out.
    EXPECT_EQ(ActDetails("raw", ActRawJson(QStringLiteral("{\"a\":[1,2]}")), "list",
                         ActJsonArray({QStringLiteral("x"), QStringLiteral("y\"z")}), "odd"),
              QStringLiteral(R"({"raw":{"a":[1,2]},"list":["x","y\"z"]})"));
    // A raw value that is no JSON is quoted as text, so one bad caller cannot break the event.
    EXPECT_EQ(ActDetails("raw", ActRawJson(QStringLiteral("{oops"))), QStringLiteral(R"({"raw":"{oops"})"));
    // A text of 1200 characters keeps its first 1000 and gets "...", 1003 in all.
    const QString cut = ActDetails("long", QString(1200, QLatin1Char('a')));
    EXPECT_EQ(Parsed(cut).value("long").toString(), QString(1000, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(ActDetails(), QStringLiteral("{}"));
}

TEST_F(ActivityLogTest, JsonEscapeAndCut)
{
    EXPECT_EQ(JsonEscape(QStringLiteral("plain é")), QStringLiteral("plain é"));
    EXPECT_EQ(JsonEscape(QString(QChar(1)) + QStringLiteral("\t\n\r\b\f\\\"") + QChar(0x1f)),
              QStringLiteral(R"(\u0001\t\n\r\b\f\\\"\u001F)"));
    EXPECT_EQ(ActCut(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    // The limit counts the kept characters only, so a cut text is three longer than the limit: 7
    // characters cut at 6 give 9.
    EXPECT_EQ(ActCut(QStringLiteral("abcdefg"), 6), QStringLiteral("abcdef..."));
}

// Case does not matter. "KEY" counts when it stands as a part of its own or closes the name, also
// with a digit after it, but not inside a longer word such as KEYWORD or MONKEYS. KEYS_KEY is
// masked for its last part.
TEST_F(ActivityLogTest, SensitiveFieldNames)
{
    const struct
    {
        const char *name;
        bool sensitive;
    } cases[] = {
        {"PASSWORD", true},   {"user_pwd", true},  {"QBO_REFRESHTOKEN", true}, {"client_secret", true},
        {"CardNumber", true}, {"cvv", true},       {"SSN", true},              {"API_KEY", true},
        {"APIKEY", true},     {"KEY2", true},      {"DKM_APIKEY", true},       {"key", true},
        {"KEYWORD", false},   {"MONKEYS", false},  {"Client_Name", false},     {"KEYS_KEY", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsSensitiveFieldName(QString::fromLatin1(c.name)), c.sensitive) << c.name;
}

TEST_F(ActivityLogTest, SecretsAreScrubbedFromFreeText)
{
    // The scrubber also knows the configured bridge key by value. The row "key firm-key-0123456789
    // was sent" has no label such as "password=" to go by, so it depends on this call.
    SetBridgeApiKey(QStringLiteral("firm-key-0123456789"));
    const struct
    {
        const char *text;
        const char *want;
    } cases[] = {
        {"Authorization: Bearer eyJhbGciOi.J9abc", "Authorization: Bearer ***"},
        {"got bearer abcdefghijklmnop back", "got bearer *** back"},
        {"GET /cb?code=1&access_token=abc123&x=1", "GET /cb?code=1&access_token=***&x=1"},
        {"X-Api-Key: k-77777777", "X-Api-Key: ***"},
        {R"({"client_secret":"s3cr\"et","n":1})", R"({"client_secret":"***\"et","n":1})"},
        {"password=hunter2 user=anna", "password=*** user=anna"},
        {"key firm-key-0123456789 was sent", "key *** was sent"},
        {"refresh tokens: 3 rules saved", "refresh tokens: 3 rules saved"},
        {"keyword Walmart moved", "keyword Walmart moved"},
        {"the bearer of the card", "the bearer of the card"},
    };
    // The last three rows must come back unchanged: words such as "refresh tokens", "keyword" and
    // "bearer" in ordinary sentences do not make the next word a secret.
    for (const auto &c : cases)
        EXPECT_EQ(ScrubSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.want)) << c.text;

    // The event form scrubs target and details; a scrubbed object stays an object.
    TActRec rec;
    rec.Cat = QStringLiteral("ERROR");
    rec.Act = QStringLiteral("exception");
    rec.Target = QStringLiteral("refresh_token=abcdef");
    // The value is only three characters long, so it is masked because of its member name and not
    // its shape.
    rec.Details = ActDetails("access_token", "abc", "msg", "ok");
    rec.At = QDateTime::currentDateTimeUtc();
    const QJsonObject event = Parsed(EventLineJson(rec, 1));
    EXPECT_EQ(event.value("target").toString(), QStringLiteral("refresh_token=***"));
    EXPECT_EQ(event.value("d").toObject().value("access_token").toString(), QStringLiteral("***"));
}

TEST_F(ActivityLogTest, UidText)
{
    const QString uid = ActNewUid();
    EXPECT_TRUE(IsUidText(uid));
    EXPECT_EQ(uid, uid.toLower());
    EXPECT_NE(uid, ActNewUid());
    // Uppercase hex digits are accepted here although ActNewUid gives lowercase. The two refused
    // texts are one digit short, 31, and 32 long with a "g" at the end.
    EXPECT_TRUE(IsUidText(QStringLiteral("0123456789ABCDEFabcdef0123456789")));
    EXPECT_FALSE(IsUidText(QStringLiteral("0123456789abcdef0123456789abcde")));
    EXPECT_FALSE(IsUidText(QStringLiteral("0123456789abcdef0123456789abcdeg")));
}
