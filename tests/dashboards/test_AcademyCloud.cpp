// The Academy client against tavrel-cloud's Academy: the real POST, the firm key in the body, the
// states hello answers, claiming, sending the link again until the service refuses, the
// administrators' team actions, and the endpoint rules with a stalled, failing and refused primary
// (time-outs shortened by the settings).

#include "YearCloud.h"

#include "dashboards/uAcademy.h"
#include "dashboards/uAcademyClient.h"

#include "platform/uAppVersion.h"
#include "platform/uSystemInfo.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// The same partner and key go to TSuiteCloud, and the partner is also added to the control calls,
// so the seeded data belongs to the firm whose key the client sends.
const QString kPartner = QStringLiteral("TV-ACAD-1");
const QString kKey = QStringLiteral("academy-key-0123456789abcdef");

// Sends one instruction to the service's test controls. Endpoint modes and clearing the log carry
// no partner; every other instruction, such as seeding or setting a user's state, gets the test
// firm's partner added.
void AcademyControl(const QJsonObject &body)
{
    QJsonObject withPartner = body;
    if (!withPartner.contains("path") && !withPartner.contains("clear_log"))
        withPartner.insert("partner", kPartner);
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/academy"),
               QString::fromUtf8(QJsonDocument(withPartner).toJson(QJsonDocument::Compact)));
}

// Returns the requests the service has logged, in its order, as "primary:hello" or
// "fallback:hello". A request that did not reach the service leaves no entry.
QStringList LoggedPaths()
{
    QStringList paths;
    const QJsonArray log =
        QJsonDocument::fromJson(BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/academy/log"), QString()).toUtf8()).array();
    for (const QJsonValue &entry : log)
        paths << entry.toObject().value("path").toString() + ":" + entry.toObject().value("action").toString();
    return paths;
}

// A loopback port nobody listens on.
int ClosedPort()
{
    // Port 0 lets the system pick a free port. The server is destroyed on return, which closes
    // that port again, so a later connection is refused at once and does not run into a time-out.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// One service runs for the whole suite, and SetUp brings it and the client back to a known state
// before each test.
class AcademyCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }
    void SetUp() override
    {
        ResetAcademyClientForTests();
        // If the service cannot be made ready, the test is skipped with its error text, and the
        // rest of SetUp does not run. TearDown still does.
        if (!Cloud.Fresh())
            GTEST_SKIP() << Cloud.Error().toStdString();
        Base = BridgeConfig().BaseURL;
        // The time-outs of 1000 and 1500 are well under the 4000 ms stall used below, so the
        // stalled call ends by time-out and not by a late answer.
        Settings = TAcademySettings{Base + "/api/fn/academy-app", Base + "/functions/v1/academy-app", Base + "/academy/", 1000, 1500};
        SetAcademySettingsForTests(Settings);
        // Both modes are set back because a test may have left an endpoint stalling or failing,
        // which would change the requests of the next one.
        AcademyControl({{"path", "primary"}, {"mode", "ok"}});
        AcademyControl({{"path", "fallback"}, {"mode", "ok"}});
        AcademyControl({{"clear_log", true}});
        // Seeds two claimable members, the two that hello must offer below.
        AcademyControl({{"seed", true}, {"claimable", 2}});
        Identity = CurrentAcademyIdentity();
    }
    void TearDown() override { ResetAcademyClientForTests(); }

    // Makes a real request with the current identity and hands back the result of AcademyCall, so
    // nullopt means that no endpoint gave a usable answer.
    std::optional<QJsonObject> Call(const QString &action, const TAcademyMembers &extra = {})
    {
        return AcademyCall(BuildAcademyBody(action, extra, Identity), AppFileVersion());
    }

    static inline TSuiteCloud Cloud{kPartner, kKey, QStringLiteral("Academy firm")};
    QString Base;
    TAcademySettings Settings;
    TAcademyIdentity Identity;
};

TEST_F(AcademyCloud, HelloClaimResendAndOpen)
{
    EXPECT_EQ(Identity.Key, kKey);
    EXPECT_EQ(Identity.User, OsUserName().trimmed().toUpper());

    std::optional<QJsonObject> hello = Call("hello");
    ASSERT_TRUE(hello);
    EXPECT_TRUE(AcademyOk(*hello));
    EXPECT_EQ(AcademyText(*hello, "state"), QStringLiteral("join"));
    const QJsonArray claimable = hello->value("claimable").toArray();
    ASSERT_EQ(claimable.size(), 2);
    EXPECT_EQ(claimable[0].toObject().value("email_masked").toString(), QStringLiteral("d***@brightledger.com"));

    // Takes the member id from hello's own list, as the page would. The hello after it shows that
    // the service has stored the pending state and did not just report it once.
    std::optional<QJsonObject> claim = Call("claim", {{"member_id", claimable[1].toObject().value("member_id")}});
    ASSERT_TRUE(claim);
    EXPECT_EQ(AcademyText(*claim, "state"), QStringLiteral("pending"));
    EXPECT_EQ(AcademyText(*Call("hello"), "state"), QStringLiteral("pending"));

    EXPECT_TRUE(AcademyOk(*Call("resend")));
    EXPECT_TRUE(AcademyOk(*Call("resend")));
    // Two resends go through and the third is refused. The refusal still has an "ok" member, so it
    // comes back as an answer to read, not as nullopt.
    const std::optional<QJsonObject> third = Call("resend");
    ASSERT_TRUE(third);
    EXPECT_FALSE(AcademyOk(*third));
    EXPECT_EQ(AcademyText(*third, "code"), QStringLiteral("rate_limited"));

    // Puts the user straight into the ready state, without the link from the e-mail being opened.
    AcademyControl({{"user", Identity.User}, {"state", "ready"}});
    hello = Call("hello");
    EXPECT_EQ(AcademyText(*hello, "state"), QStringLiteral("ready"));
    EXPECT_EQ(AcademyInt(*hello, "assigned_open"), 3);   // the seeded assignment's three lessons
    const std::optional<QJsonObject> open = Call("open");
    ASSERT_TRUE(open);
    // The token differs from run to run, so the test looks at the form of the link and not at its
    // full text.
    EXPECT_TRUE(AcademyLinkOf(*open).startsWith("https://"));
    EXPECT_TRUE(AcademyLinkOf(*open).contains("token="));

    // Another firm's key is refused with an answer the program reads.
    TAcademyIdentity stranger = Identity;
    stranger.Key = QStringLiteral("nobody");
    const std::optional<QJsonObject> refused = AcademyCall(BuildAcademyBody("hello", {}, stranger), AppFileVersion());
    ASSERT_TRUE(refused);
    EXPECT_FALSE(AcademyOk(*refused));
    EXPECT_EQ(AcademyText(*refused, "code"), QStringLiteral("unknown_key"));
}

// The first user of a firm is the administrator signing in.
void MakeAdministrator(const QString &user)
{
    // The bridge user is set before the call, so the row is created by the same user it names.
    SetBridgeUser(user);
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
               QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"1","IS_ADMIN":true})").arg(user));
}

TEST_F(AcademyCloud, TeamActionsNeedATavrelAdministrator)
{
    // The team list too: it carries every member's address.
    for (const char *action : {"team", "invite"}) {
        // This has to run before MakeAdministrator. Both actions get the same extra members, and
        // the missing "seats" shows that the refusal leaks no part of the list.
        const std::optional<QJsonObject> refused = Call(action, {{"email", "new@brightledger.com"}, {"name", "New Person"}, {"role", "user"}});
        ASSERT_TRUE(refused) << action;
        EXPECT_FALSE(AcademyOk(*refused)) << action;
        EXPECT_EQ(AcademyText(*refused, "code"), QStringLiteral("not_admin")) << action;
        EXPECT_FALSE(refused->contains("seats")) << action;
    }

    MakeAdministrator(Identity.User);
    const std::optional<QJsonObject> team = Call("team");
    ASSERT_TRUE(team);
    EXPECT_TRUE(AcademyOk(*team));
    EXPECT_EQ(team->value("catalogue").toArray().size(), 8);
    EXPECT_TRUE(AcademyOk(*Call("invite", {{"email", "new@brightledger.com"}, {"name", "New Person"}, {"role", "user"}})));
    const QJsonObject after = *Call("team");
    // One user is the administrator created above. The three seats are the two seeded in SetUp and
    // the one just invited.
    EXPECT_EQ(after.value("users").toArray().size(), 1);
    EXPECT_EQ(after.value("seats").toArray().size(), 3);
}

TEST_F(AcademyCloud, EndpointRulesAgainstTheService)
{
    // A stalled primary: the call gives up after the time-out and does not try the fallback.
    AcademyControl({{"path", "primary"}, {"mode", "stall"}, {"stall_ms", 4000}});
    // The fallback is in mode "ok" and would have answered, so the empty result and the single log
    // entry together show that the time-out ended the call.
    EXPECT_FALSE(Call("hello"));
    EXPECT_EQ(LoggedPaths(), QStringList{"primary:hello"});

    // A failing primary (500, or a page that is no JSON): the fallback answers.
    for (const char *mode : {"500", "nonjson"}) {
        // The first round leaves the fallback flag on. Without this reset the "nonjson" round
        // would ask the fallback first, and the log would lack "primary:hello".
        ResetAcademyClientForTests();
        SetAcademySettingsForTests(Settings);
        AcademyControl({{"clear_log", true}});
        AcademyControl({{"path", "primary"}, {"mode", mode}});
        ASSERT_TRUE(Call("hello")) << mode;
        EXPECT_EQ(LoggedPaths(), (QStringList{"primary:hello", "fallback:hello"})) << mode;
        EXPECT_TRUE(AcademyFallbackFirst());
    }

    // A refused primary: the fallback answers and is asked first for the rest of the run.
    ResetAcademyClientForTests();
    TAcademySettings refused = Settings;
    // Requests to the closed port do not reach the service, so the first call's failed attempt is
    // missing from the log. Both calls therefore log just the fallback.
    refused.ServiceUrl = QStringLiteral("http://127.0.0.1:%1/api/fn/academy-app").arg(ClosedPort());
    SetAcademySettingsForTests(refused);
    AcademyControl({{"clear_log", true}});
    AcademyControl({{"path", "primary"}, {"mode", "ok"}});
    ASSERT_TRUE(Call("hello"));
    ASSERT_TRUE(Call("hello"));
    EXPECT_EQ(LoggedPaths(), (QStringList{"fallback:hello", "fallback:hello"}));
    // The two log entries would look the same if the closed port were tried each time, so the flag
    // is checked as well.
    EXPECT_TRUE(AcademyFallbackFirst());
}

// Sends one page message through the relay and waits for its answer.
QJsonObject Relay(const QJsonObject &message)
{
    std::optional<QJsonObject> answer;
    AcademyDashRequest(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)),
                       [&answer](const QString &text) { answer = QJsonDocument::fromJson(text.toUtf8()).object(); });
    // Keeps the main thread running until the callback has stored the answer. If none comes, the
    // empty object returned below makes the caller's checks fail on missing values.
    RunUntil([&answer] { return answer.has_value(); });
    return answer.value_or(QJsonObject{});
}

TEST_F(AcademyCloud, EveryTeamActionThroughTheRelay)
{
    // Not an administrator of the firm: the service refuses the administrators' actions.
    QJsonObject refused = Relay({{"academy", "invite"}, {"rid", 1}, {"email", "x@brightledger.com"}, {"name", "X"}, {"role", "user"}});
    EXPECT_EQ(refused.value("code").toString(), QStringLiteral("not_admin"));
    EXPECT_EQ(refused.value("rid").toInt(), 1);

    MakeAdministrator(Identity.User);
    const QJsonObject invite = Relay({{"academy", "invite"}, {"rid", 2}, {"email", "new@brightledger.com"}, {"name", "New Person"},
                                      {"role", "user"}, {"lang", "en"}});
    // The steps after this need the member id from the answer, so a failed invitation stops the
    // test and prints what came back.
    ASSERT_TRUE(invite.value("ok").toBool()) << QJsonDocument(invite).toJson().toStdString();
    const QString member = invite.value("member_id").toString();
    // Runs in order on the invited member, while the seat still exists. These messages carry no
    // rid, and the relay must answer them all the same.
    for (const QJsonObject &message : {QJsonObject{{"academy", "resend"}, {"member_id", member}},
                                       QJsonObject{{"academy", "set_role"}, {"member_id", member}, {"role", "admin"}},
                                       QJsonObject{{"academy", "assign"}, {"title", "Rules"}, {"lesson_ids", QJsonArray{"s2.1", "s2.2"}},
                                                   {"member_ids", QJsonArray{member}}, {"due_on", "2026-12-31"}}}) {
        const QJsonObject answer = Relay(message);
        EXPECT_TRUE(answer.value("ok").toBool()) << message.value("academy").toString().toStdString();
    }
    QJsonObject team = Relay({{"academy", "team"}, {"rid", 9}});
    QJsonArray assignments = team.value("assignments").toArray();
    // One assignment comes from the seed and one from the "assign" message above. The second entry
    // is withdrawn, so one must be left in the next team answer.
    ASSERT_EQ(assignments.size(), 2);
    EXPECT_TRUE(Relay({{"academy", "unassign"}, {"assignment_id", assignments[1].toObject().value("id")}}).value("ok").toBool());
    EXPECT_TRUE(Relay({{"academy", "remove"}, {"member_id", member}}).value("ok").toBool());
    team = Relay({{"academy", "team"}, {"rid", 10}});
    EXPECT_EQ(team.value("assignments").toArray().size(), 1);
    bool removed = false;
    // A removed member stays in the seat list with the status "removed", so the test looks for
    // that entry and not for its absence.
    for (const QJsonValue &seat : team.value("seats").toArray())
        removed = removed || (seat.toObject().value("member_id").toString() == member && seat.toObject().value("status").toString() == "removed");
    EXPECT_TRUE(removed);
    // Waits for the relay's workers before the fixture resets the client they use.
    JoinAcademyWorkersForTests();
}

TEST_F(AcademyCloud, RelayAnswersTheTeamWithItsRequestNumber)
{
    MakeAdministrator(Identity.User);
    std::optional<QJsonObject> answer;
    AcademyDashRequest(R"({"academy":"team","rid":7})", [&answer](const QString &text) {
        answer = QJsonDocument::fromJson(text.toUtf8()).object();
    });
    // A hard stop, because the lines below read the optional and need it to hold a value.
    ASSERT_TRUE(RunUntil([&answer] { return answer.has_value(); }));
    EXPECT_EQ(answer->value("rid").toInt(), 7);
    EXPECT_EQ(answer->value("action").toString(), QStringLiteral("team"));
    EXPECT_TRUE(answer->value("catalogue").isArray());
    JoinAcademyWorkersForTests();
}

} // namespace
