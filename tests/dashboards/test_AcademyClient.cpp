// The Academy's service client without a window: the endpoint order and its fallback flag, the
// request body, the readings of an answer, the badge values and their file, the join card's texts
// and decisions, and the web dashboard's relay. The service is a scripted poster here; the real
// exchange with tavrel-cloud is in test_AcademyCloud.cpp.

#include "dashboards/uAcademy.h"
#include "dashboards/uAcademyCard.h"
#include "dashboards/uAcademyClient.h"

#include "bridge/uBridgeClient.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Neither address is contacted, because the poster is replaced in each test that makes a call.
// Script tells the endpoints apart by comparing the URL with kService, so the two strings must
// differ.
const QString kService = QStringLiteral("https://academy.test/api/fn/academy-app");
const QString kFallback = QStringLiteral("https://functions.test/functions/v1/academy-app");

// How the scripted service answers one endpoint.
enum class TReply { Ok, NoOk, NotJson, Refused, TimedOut };

// Builds what the poster hands back to AcademyCall. The first flag is set where some body came
// back, whatever its status; the second is set for a time-out alone. Refused and TimedOut differ
// in that second flag and nothing else, and it decides whether the call goes on to the next
// endpoint or gives up.
TAcademyPostResult Reply(TReply reply)
{
    switch (reply) {
    case TReply::Ok:
        return {true, false, 200, R"({"ok":true,"state":"ready"})"};
    case TReply::NoOk:
        // Well-formed JSON with status 200 but no "ok" member: the client does not take it as an
        // answer and asks the next endpoint.
        return {true, false, 200, R"({"state":"ready"})"};
    case TReply::NotJson:
        return {true, false, 500, "<html>down</html>"};
    case TReply::Refused:
        return {false, false, 0, {}};
    case TReply::TimedOut:
        return {false, true, 0, {}};
    }
    // No enumerator gets here; the line gives the function a result on the path after the switch.
    return {};
}

// Gives each test a client with no memory of the one before, a scripted poster and a temporary
// roaming folder, so that the badge file is not written to the real user's profile.
class AcademyClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The client holds its fallback flag and badge values for the whole process, so they are
        // cleared before the folder and the settings of this test are put in place.
        ResetAcademyClientForTests();
        OverrideFolderForTests(TFolder::RoamingAppData, Folder.path());
        SetAcademySettingsForTests(TAcademySettings{kService, kFallback, QStringLiteral("https://academy.test/academy/"), 6000, 15000});
        Identity = {QStringLiteral("firm-key"), QStringLiteral("ANN"), QStringLiteral("3"), QStringLiteral("2.26.1.7"), QStringLiteral("Bright Ledger")};
    }
    void TearDown() override
    {
        // The order matters. A relay worker may still be calling the scripted poster, which uses
        // this fixture's members, so the workers are joined first. Answers they queued for the
        // main thread are run next, and after that the client state, the folder and the key are
        // put back.
        JoinAcademyWorkersForTests();
        DrainMainThreadQueueForTests();
        ResetAcademyClientForTests();
        ResetFolderOverrides();
        SetBridgeApiKey(QString());
    }

    // Each endpoint answers as scripted; the URLs asked are noted in order.
    void Script(TReply service, TReply fallback)
    {
        // The poster can run on a worker thread in the relay tests, so both lists are filled under
        // Lock. Any URL other than kService is noted as "fallback", and the result depends on the
        // endpoint alone, not on the body.
        SetAcademyPosterForTests([this, service, fallback](const QString &url, const QByteArray &body, const QString &) {
            std::lock_guard hold(Lock);
            Asked.append(url == kService ? QStringLiteral("service") : QStringLiteral("fallback"));
            Bodies.append(body);
            return Reply(url == kService ? service : fallback);
        });
    }

    // Returns the endpoints asked since the last call and empties the list, so each check sees the
    // requests of its own step. A step that does not care about earlier requests calls it and
    // drops the result.
    QStringList TakeAsked()
    {
        std::lock_guard hold(Lock);
        return std::exchange(Asked, {});
    }

    QTemporaryDir Folder;
    TAcademyIdentity Identity;
    // Guards Asked and Bodies, which the poster fills while the test thread may be reading.
    std::mutex Lock;
    QStringList Asked;
    QList<QByteArray> Bodies;
};

// The fallback endpoint is there without a line in tavrel.ini; a line there replaces each default.
TEST_F(AcademyClient, AddressesByDefaultAndFromTheSettingsFile)
{
    // Removes the fixed settings from SetUp; otherwise AcademySettings would return those and not
    // look at tavrel.ini.
    SetAcademySettingsForTests(std::nullopt);
    QTemporaryDir data;
    TIniFile ini(QDir(data.path()).filePath(QStringLiteral("tavrel.ini")));
    ini.WriteString(QStringLiteral("Bridge"), QStringLiteral("BaseURL"), QStringLiteral("https://bridge.test/"));
    // The line has to be on disk before LoadBridgeConfig reads the folder.
    ini.UpdateFile();
    LoadBridgeConfig(data.path());
    TAcademySettings settings = AcademySettings();
    EXPECT_EQ(settings.ServiceUrl, QStringLiteral("https://bridge.test/api/fn/academy-app"));
    EXPECT_EQ(settings.FallbackUrl, QStringLiteral("https://bridge.test/functions/v1/academy-app"));
    EXPECT_EQ(settings.PageUrl, QStringLiteral("https://bridge.test/academy/"));

    // The bridge configuration is not loaded again after this write, yet the next AcademySettings
    // call must show the new line. The service address stays derived from the base address, as a
    // line replaces its own default and no other.
    ini.WriteString(QStringLiteral("Academy"), QStringLiteral("FallbackUrl"), kFallback);
    ini.UpdateFile();
    settings = AcademySettings();
    EXPECT_EQ(settings.ServiceUrl, QStringLiteral("https://bridge.test/api/fn/academy-app"));
    EXPECT_EQ(settings.FallbackUrl, kFallback);
    // Drops the configuration loaded from the temporary folder, which later tests in this process
    // would otherwise inherit.
    ResetBridgeForTests();
}

// Checks which results let AcademyCall move on. A refusal, a body that is no JSON and an object
// without "ok" lead to the next endpoint; a time-out ends the call at once, even if the fallback
// would have answered.
TEST_F(AcademyClient, EndpointOrderAndTheFallbackFlag)
{
    // One scripted pair of endpoints, with the expected result, the order of requests and the
    // state of the flag afterwards.
    struct TCase
    {
        const char *name;
        TReply service;
        TReply fallback;
        bool answered;
        QStringList asked;
        bool fallbackFirstAfter;
    };
    // The flag turns on when the fallback gives a usable answer in second place. With Refused and
    // Ok, both are asked and the flag becomes true; with Refused twice, both are asked as well,
    // but nothing was answered and it stays false.
    const TCase cases[] = {
        {"service answers", TReply::Ok, TReply::Ok, true, {"service"}, false},
        {"service refused, fallback answers", TReply::Refused, TReply::Ok, true, {"service", "fallback"}, true},
        {"service timed out: fallback untried", TReply::TimedOut, TReply::Ok, false, {"service"}, false},
        {"service without ok: the next", TReply::NoOk, TReply::Ok, true, {"service", "fallback"}, true},
        {"service not JSON: the next", TReply::NotJson, TReply::Ok, true, {"service", "fallback"}, true},
        {"both refused", TReply::Refused, TReply::Refused, false, {"service", "fallback"}, false},
        {"fallback times out second", TReply::Refused, TReply::TimedOut, false, {"service", "fallback"}, false},
    };
    for (const TCase &c : cases) {
        // Without this reset the second row would leave the flag on, and the third would ask the
        // fallback first and fail its expected order.
        ResetAcademyClientForTests();
        SetAcademySettingsForTests(TAcademySettings{kService, kFallback, QString(), 6000, 15000});
        Script(c.service, c.fallback);
        const std::optional<QJsonObject> answer = AcademyCall("{}", QStringLiteral("2.26.1.7"));
        EXPECT_EQ(answer.has_value(), c.answered) << c.name;
        EXPECT_EQ(TakeAsked(), c.asked) << c.name;
        EXPECT_EQ(AcademyFallbackFirst(), c.fallbackFirstAfter) << c.name;
    }

    // Once the fallback answered second, it is asked first for the rest of the run; a refusal there
    // falls back to the service without clearing the flag.
    ResetAcademyClientForTests();
    SetAcademySettingsForTests(TAcademySettings{kService, kFallback, QString(), 6000, 15000});
    Script(TReply::Refused, TReply::Ok);
    ASSERT_TRUE(AcademyCall("{}", QString()));
    // Throws away the two requests of the call that set the flag, so the next check sees one call
    // alone.
    TakeAsked();
    Script(TReply::Ok, TReply::Ok);
    ASSERT_TRUE(AcademyCall("{}", QString()));
    EXPECT_EQ(TakeAsked(), QStringList{"fallback"});
    // The service would answer, but the flag still sends the first request to the fallback. Its
    // refusal moves the call on to the service, which shows that the flag changes the order and
    // does not remove an endpoint.
    Script(TReply::Ok, TReply::Refused);
    ASSERT_TRUE(AcademyCall("{}", QString()));
    EXPECT_EQ(TakeAsked(), (QStringList{"fallback", "service"}));
    EXPECT_TRUE(AcademyFallbackFirst());

    // Without a fallback address only the service is asked.
    ResetAcademyClientForTests();
    // The fallback is scripted to answer, so a failed call proves that the empty address was
    // skipped.
    SetAcademySettingsForTests(TAcademySettings{kService, QString(), QString(), 6000, 15000});
    Script(TReply::Refused, TReply::Ok);
    EXPECT_FALSE(AcademyCall("{}", QString()));
    EXPECT_EQ(TakeAsked(), QStringList{"service"});
}

TEST_F(AcademyClient, BodyOrderAndMembersThatCannotBeReplaced)
{
    // The extra members try to replace "key", "user" and "app_version". The body must hold the
    // identity's values for these, placed first in a fixed order, with the remaining extras after
    // them in the order given and with their JSON types kept.
    const QByteArray body = BuildAcademyBody(QStringLiteral("join"),
                                             {{"key", "page-key"}, {"name", "Ann Lee"}, {"user", "MALLORY"}, {"email", "ann@x.com"},
                                              {"app_version", "9"}, {"count", 3}, {"flag", true}, {"ids", QJsonArray{"a1.1"}}},
                                             Identity);
    // Compared as bytes, since a parsed QJsonObject sorts its keys and would hide a wrong order.
    EXPECT_EQ(body, QByteArray(R"({"action":"join","key":"firm-key","user":"ANN","workstation":"3","app_version":"2.26.1.7",)"
                               R"("firm_name":"Bright Ledger","name":"Ann Lee","email":"ann@x.com","count":3,"flag":true,"ids":["a1.1"]})"));

    // A page's message keeps its members' order, escapes included.
    const std::optional<TAcademyMembers> members = OrderedObjectMembers(R"({"zeta":1,"academy":"team","a\"b":"x","rid":7})");
    // Sorted keys would begin with the escaped name and end with "zeta"; here "zeta" must stay
    // first. The same reader returns nullopt for an array or broken text, so a caller has to test
    // the result before using it.
    ASSERT_TRUE(members);
    QStringList names;
    for (const auto &m : *members)
        names << m.first;
    EXPECT_EQ(names, (QStringList{"zeta", "academy", "a\"b", "rid"}));
    EXPECT_FALSE(OrderedObjectMembers("[1,2]"));
    EXPECT_FALSE(OrderedObjectMembers("{broken"));
}

TEST_F(AcademyClient, ReadingsOfAnAnswer)
{
    // AcademyOk accepts the boolean true and the texts "TRUE" and "1". The number 1, the text
    // "yes", null and a missing member all count as not ok.
    const struct
    {
        const char *json;
        bool ok;
    } oks[] = {{R"({"ok":true})", true},   {R"({"ok":"TRUE"})", true}, {R"({"ok":"1"})", true},   {R"({"ok":false})", false},
               {R"({"ok":"yes"})", false}, {R"({"ok":1})", false},     {R"({"ok":null})", false}, {R"({})", false}};
    for (const auto &c : oks)
        EXPECT_EQ(AcademyOk(QJsonDocument::fromJson(c.json).object()), c.ok) << c.json;

    // Numbers may arrive as texts: "12" reads as 12, while "x" and a missing member both read as
    // 0, so a caller cannot tell those two from a real zero. With both link members present,
    // "link" wins over "action_link".
    const QJsonObject answer = QJsonDocument::fromJson(R"({"a":"12","b":4,"c":"x","link":"https://l","action_link":"https://a"})").object();
    EXPECT_EQ(AcademyInt(answer, "a"), 12);
    EXPECT_EQ(AcademyInt(answer, "b"), 4);
    EXPECT_EQ(AcademyInt(answer, "c"), 0);
    EXPECT_EQ(AcademyInt(answer, "missing"), 0);
    EXPECT_EQ(AcademyLinkOf(answer), QStringLiteral("https://l"));
    // Everything from the question mark on is cut, so the shortened link no longer carries the
    // token.
    EXPECT_EQ(LinkWithoutQuery(QStringLiteral("https://a.test/start?token=secret&x=1")), QStringLiteral("https://a.test/start"));
}

TEST_F(AcademyClient, BadgeValuesAndTheirFile)
{
    int redraws = 0;
    // Counting the redraws shows that the second MarkAcademyFirstClick below has no effect at all,
    // which the stored value alone could not show.
    SetAcademyBadgeRedraw([&redraws] { ++redraws; });
    // The login becomes part of a file name: it is trimmed and upper-cased, and the dot and the
    // apostrophe turn into underscores while the hyphen stays. An empty login gives "USER", so the
    // file name is never left without that part.
    EXPECT_EQ(AcademyIniUserPart(QStringLiteral(" ann.lee ")), QStringLiteral("ANN_LEE"));
    EXPECT_EQ(AcademyIniUserPart(QStringLiteral("")), QStringLiteral("USER"));
    EXPECT_EQ(AcademyIniUserPart(QStringLiteral("o'neil-2")), QStringLiteral("O_NEIL-2"));
    EXPECT_TRUE(AcademyIniPath().endsWith(QStringLiteral("/Tavrel/Academy-") + AcademyIniUserPart(OsUserName()) + ".ini"));

    EXPECT_FALSE(AcademyFirstClickDone());
    MarkAcademyFirstClick();
    EXPECT_TRUE(AcademyFirstClickDone());
    EXPECT_EQ(redraws, 1);
    MarkAcademyFirstClick();   // once only
    EXPECT_EQ(redraws, 1);

    // The -3 is raised to 0, which is what the counter already held, so that counter has not
    // changed. The overdue value goes from 0 to 2 and is written.
    SetAcademyBadgeValues(-3, 2);
    EXPECT_EQ(AcademyAssignedOpen(), 0);
    EXPECT_EQ(AcademyOverdue(), 2);
    // Opened separately to see what reached the disk. The default of -1 sets a missing entry apart
    // from a stored 0.
    TIniFile ini(AcademyIniPath());
    EXPECT_EQ(ini.ReadInteger("Academy", "FirstClick", -1), 1);
    EXPECT_EQ(ini.ReadInteger("Academy", "Overdue", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Academy", "AssignedOpen", -1), -1);   // unchanged: never written

    // Hello answers: ready sets the counters (numbers or texts), another state clears them, no "ok"
    // changes nothing.
    const struct
    {
        // The rows build on each other, so their order matters. The first sets 4 and 1, and the
        // second has "ok" false and must leave them. The third is ready but has no readable
        // number, so both become 0. The fourth sets 5 and 2, which gives the fifth something to
        // clear.
        const char *json;
        int open;
        int overdue;
    } hellos[] = {{R"({"ok":true,"state":"ready","assigned_open":4,"overdue":"1"})", 4, 1},
                  {R"({"ok":false,"state":"ready","assigned_open":9,"overdue":9})", 4, 1},
                  {R"({"ok":true,"state":"ready","assigned_open":"x"})", 0, 0},
                  {R"({"ok":true,"state":"ready","assigned_open":5,"overdue":2})", 5, 2},
                  {R"({"ok":true,"state":"pending","assigned_open":5,"overdue":2})", 0, 0}};
    for (const auto &h : hellos) {
        ApplyHelloToBadge(QJsonDocument::fromJson(h.json).object());
        EXPECT_EQ(AcademyAssignedOpen(), h.open) << h.json;
        EXPECT_EQ(AcademyOverdue(), h.overdue) << h.json;
    }

    // A stored negative counts as 0; the values are read once per run.
    ResetAcademyClientForTests();
    // Written after the reset and before the first read, since that read loads the file.
    TIniFile(AcademyIniPath()).WriteInteger("Academy", "AssignedOpen", -4);
    EXPECT_EQ(AcademyAssignedOpen(), 0);
    // The new 6 must not show, because the value was loaded two lines above and is kept until the
    // client is reset.
    TIniFile(AcademyIniPath()).WriteInteger("Academy", "AssignedOpen", 6);
    EXPECT_EQ(AcademyAssignedOpen(), 0);
}

TEST_F(AcademyClient, JoinCardTexts)
{
    const struct
    {
        // The first letter is kept and three stars follow whatever the length, so "jo" becomes
        // "j***" and the mask does not give away how long the name is. Without an "@", or with
        // nothing before it, the text comes back unchanged.
        const char *address;
        const char *masked;
    } masks[] = {{"ann@firm.com", "a***@firm.com"}, {"jo@x.io", "j***@x.io"}, {"@firm.com", "@firm.com"}, {"nobody", "nobody"}};
    for (const auto &m : masks)
        EXPECT_EQ(MaskEmail(QString::fromUtf8(m.address)), QString::fromUtf8(m.masked)) << m.address;

    const struct
    {
        // An address needs one "@" with something before it, no space, and a dotted domain whose
        // last part has more than one letter: "firm.co.uk" style endings pass, "firm.c" and plain
        // "firm" do not.
        const char *address;
        bool ok;
    } emails[] = {{"ann@firm.com", true}, {"a.b@c.co.uk", true}, {"ann@firm.c", false}, {"@firm.com", false},
                  {"ann@@firm.com", false}, {"ann lee@firm.com", false}, {"ann@firm", false}, {"", false}};
    for (const auto &e : emails)
        EXPECT_EQ(LooksLikeWorkEmail(QString::fromUtf8(e.address)), e.ok) << e.address;

    const struct
    {
        // A usable full name is taken as it is, accents and hyphens included. One that is blank or
        // holds markup is dropped, and the login is used: split at dots, underscores and hyphens,
        // empty pieces skipped, each piece capitalised. So "first_last-x" gives "First Last X" and
        // "..x__" gives "X".
        const char *login;
        const char *full;
        const char *shown;
    } names[] = {{"first_last-x", "", "First Last X"},
                 {"ann.LEE", "", "Ann Lee"},
                 {"..x__", "", "X"},
                 {"jdoe", "Jane Doe", "Jane Doe"},
                 {"jdoe", "José Núñez-Ortiz", "José Núñez-Ortiz"},
                 {"jdoe", "<b>Jane</b>", "Jdoe"},
                 {"jdoe", "   ", "Jdoe"}};
    for (const auto &n : names)
        EXPECT_EQ(GuessDisplayName(QString::fromUtf8(n.login), QString::fromUtf8(n.full)), QString::fromUtf8(n.shown)) << n.login;

    // The domain suggested by the service is trimmed and wins over the one passed in, which is
    // used when the answer has none. With neither, the field stays empty instead of showing a lone
    // "@".
    const QJsonObject hello = QJsonDocument::fromJson(R"({"suggest_email_domain":" @brightledger.com "})").object();
    EXPECT_EQ(AcademyEmailPrefill(hello, QStringLiteral("other.com")), QStringLiteral("@brightledger.com"));
    EXPECT_EQ(AcademyEmailPrefill(QJsonObject{}, QStringLiteral("other.com")), QStringLiteral("@other.com"));
    EXPECT_EQ(AcademyEmailPrefill(QJsonObject{}, QString()), QString());
    EXPECT_EQ(DomainOfMasked(QStringLiteral("a***@firm.com")), QStringLiteral("firm.com"));
}

TEST_F(AcademyClient, WhatTheCardDoesWithAnAnswer)
{
    // Wraps the parsed text in an optional, because nullopt has its own meaning in these
    // functions: no endpoint answered.
    const auto json = [](const char *text) { return std::optional<QJsonObject>(QJsonDocument::fromJson(text).object()); };
    const struct
    {
        // No answer makes the card fall back, while an answer with "ok" false keeps it open with a
        // message: the service's own if there is one, otherwise a standard sentence.
        const char *name;
        std::optional<QJsonObject> answer;
        TCardStep step;
        QString text;
    } joins[] = {
        {"no answer", std::nullopt, TCardStep::FallBack, {}},
        {"refused with a message", json(R"({"ok":false,"message":"Use your work address."})"), TCardStep::Message, "Use your work address."},
        {"refused without one", json(R"({"ok":false})"), TCardStep::Message,
         "That did not go through. Please check the details and try again."},
        {"ready", json(R"({"ok":true,"state":"ready"})"), TCardStep::Ready, {}},
        {"sent, masked by the service", json(R"({"ok":true,"state":"pending","email_masked":"a***@s.com"})"), TCardStep::Sent, "a***@s.com"},
        {"sent, default address", json(R"({"ok":"1","state":"pending"})"), TCardStep::Sent, "t***@typed.com"},
    };
    for (const auto &c : joins) {
        // The second argument is the mask of the address that was typed. It is shown when a
        // pending answer has no "email_masked"; the row with "a***@s.com" shows that the service's
        // mask takes precedence.
        const TCardOutcome outcome = JoinAnswerOutcome(c.answer, QStringLiteral("t***@typed.com"));
        EXPECT_EQ(outcome.Step, c.step) << c.name;
        EXPECT_EQ(outcome.Text, c.text) << c.name;
    }
    // The code "rate_limited" sets a flag beside the message, so the card can tell this refusal
    // from others without reading the text.
    const TCardOutcome limited = ResendAnswerOutcome(json(R"({"ok":false,"code":"rate_limited","message":"Twice already."})"), "x");
    EXPECT_EQ(limited.Step, TCardStep::Message);
    EXPECT_TRUE(limited.RateLimited);
    EXPECT_EQ(limited.Text, QStringLiteral("Twice already."));
    EXPECT_EQ(ResendAnswerOutcome(json(R"({"ok":false})"), "x").Text, QStringLiteral("That did not go through. Please try again in a moment."));
    // Unlike a join, a resend needs no "state" in the answer: "ok" alone leads to the text with
    // the masked address.
    EXPECT_EQ(ResendAnswerOutcome(json(R"({"ok":true})"), "k***@x.com").Text, QStringLiteral("k***@x.com"));
    EXPECT_EQ(ResendAnswerOutcome(std::nullopt, "x").Step, TCardStep::FallBack);
}

// --- the web dashboard's relay ---------------------------------------------------------------------

class AcademyRelay : public AcademyClient
{
protected:
    // Sends one message through the relay and waits for its answer (nullopt: none came).
    std::optional<QJsonObject> Relay(const QString &message, int waitMs = 3000)
    {
        std::optional<QJsonObject> answer;
        AcademyDashRequest(message, [&answer](const QString &text) { answer = QJsonDocument::fromJson(text.toUtf8()).object(); });
        QElapsedTimer timer;
        timer.start();
        // The answer is delivered on this thread, so a plain wait would block the callback it is
        // waiting for. Each round runs Qt's events and the main-thread queue until the answer is
        // there or waitMs has passed.
        while (!answer && timer.elapsed() < waitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            DrainMainThreadQueueForTests();
        }
        return answer;
    }
};

TEST_F(AcademyRelay, RequestNumbersActionsAndTheFirmsOwnMembers)
{
    // The relay needs a firm key before it asks the service; without one it replies offline.
    SetBridgeApiKey(QStringLiteral("firm-key"));
    Script(TReply::Ok, TReply::Ok);
    std::optional<QJsonObject> answer = Relay(R"({"academy":"team","rid":7})");
    ASSERT_TRUE(answer);
    // The number must come back as a JSON number and not as text, which toInt alone would not make
    // clear on failure.
    EXPECT_TRUE(answer->value("rid").isDouble());
    EXPECT_EQ(answer->value("rid").toInt(), 7);
    EXPECT_EQ(answer->value("action").toString(), QStringLiteral("team"));
    EXPECT_TRUE(answer->value("ok").toBool());

    answer = Relay(R"({"academy":"remove","rid":"abc","member_id":"m4"})");
    ASSERT_TRUE(answer);
    // The text "abc" is answered with rid 0. The default of -1 makes the check fail if the member
    // were missing or not a number.
    EXPECT_EQ(answer->value("rid").toInt(-1), 0);

    // The page cannot replace the firm's key or the user; its own fields follow in its order.
    Bodies.clear();
    answer = Relay(R"({"academy":"invite","rid":3,"key":"stolen","user":"BOSS","email":"a@b.co","name":"A"})");
    ASSERT_TRUE(answer);
    // One body means that the service's answer was accepted and the fallback was not asked.
    ASSERT_EQ(Bodies.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(Bodies[0]).object();
    EXPECT_EQ(sent.value("key").toString(), QStringLiteral("firm-key"));
    EXPECT_EQ(sent.value("user").toString(), OsUserName().trimmed().toUpper());
    EXPECT_EQ(sent.value("action").toString(), QStringLiteral("invite"));
    // "rid" and "academy" belong to the exchange between page and relay. They are taken out before
    // the body is built, and the action travels as "action" instead.
    EXPECT_FALSE(Bodies[0].contains("\"rid\""));
    EXPECT_FALSE(Bodies[0].contains("\"academy\""));
    // Positions are compared in the raw bytes, since the parsed object has lost the page's order.
    EXPECT_LT(Bodies[0].indexOf("\"email\""), Bodies[0].indexOf("\"name\":\"A\""));

    // Actions outside the table and malformed messages: no call and no answer.
    TakeAsked();
    // "hello" is an action the client itself sends, but the page may not ask for it. These checks
    // expect silence, so each runs its full wait, which is kept to 300 ms.
    EXPECT_FALSE(Relay(R"({"academy":"hello","rid":1})", 300));
    EXPECT_FALSE(Relay(R"({"academy":"delete_firm","rid":1})", 300));
    EXPECT_FALSE(Relay(R"(["academy"])", 300));
    EXPECT_FALSE(Relay(R"(not json academy)", 300));
    EXPECT_TRUE(TakeAsked().isEmpty());
}

TEST_F(AcademyRelay, OfflineAnswerCarriesTheRequestNumber)
{
    SetBridgeApiKey(QStringLiteral("firm-key"));
    Script(TReply::Refused, TReply::Refused);
    // With both endpoints refusing, the relay makes up the answer itself, so the page still gets
    // its rid and action back and can match the reply to its request.
    std::optional<QJsonObject> answer = Relay(R"({"academy":"assign","rid":12,"lesson_ids":["s1.1"]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("code").toString(), QStringLiteral("offline"));
    EXPECT_EQ(answer->value("rid").toInt(), 12);
    EXPECT_EQ(answer->value("action").toString(), QStringLiteral("assign"));
    // The default of true makes a missing "ok" fail here as well.
    EXPECT_FALSE(answer->value("ok").toBool(true));

    // A service answer with "ok" false passes unchanged apart from rid and action.
    SetAcademyPosterForTests([](const QString &, const QByteArray &, const QString &) {
        // The service's own rid of 99 must be replaced by the page's 4, while code and message
        // pass through.
        return TAcademyPostResult{true, false, 200, R"({"ok":false,"code":"not_admin","message":"Admins only.","rid":99})"};
    });
    answer = Relay(R"({"academy":"set_role","rid":4})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("code").toString(), QStringLiteral("not_admin"));
    EXPECT_EQ(answer->value("message").toString(), QStringLiteral("Admins only."));
    EXPECT_EQ(answer->value("rid").toInt(), 4);

    // Without a firm key: the offline answer, no call.
    TakeAsked();
    // Both endpoints are then scripted to answer, so an offline reply can come from nothing but
    // the empty key.
    SetBridgeApiKey(QString());
    Script(TReply::Ok, TReply::Ok);
    answer = Relay(R"({"academy":"team","rid":5})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("code").toString(), QStringLiteral("offline"));
    EXPECT_TRUE(TakeAsked().isEmpty());
}

} // namespace
