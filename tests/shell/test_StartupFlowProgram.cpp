// The start-up flow of the real program against the cloud stand-in: the operating-system user is
// signed in on the workstation of their users row, the views are filtered to it, the login is
// recorded and presence beats; a user without a row stays unlinked and never beats.
#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"

#include "ProgramProcess.h"
#include "StandinProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("startup-flow-key-8830");
const QString kPartner = QStringLiteral("7300");

class StartupFlowProgram : public ::testing::Test, protected TProgramProcess
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Cloud.start()) << Cloud.errorText().toStdString();
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud.baseUrl());
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
                   QStringLiteral(R"({"partner":"%1","key":"%2","name":"Flow firm"})").arg(kPartner, kKey));
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        WriteSettings(Cloud.baseUrl(), kKey, kPartner);
    }
    void TearDown() override
    {
        Stop();
        ResetBridgeForTests();
    }

    // The first user is added as that user (the service takes only the first administrator's own
    // row while the firm has none); later ones by that administrator.
    void AddUser(const QString &name, const QString &workstation, bool admin)
    {
        if (BridgeUser().isEmpty())
            SetBridgeUser(name);
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
                   QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"%2","IS_ADMIN":%3})")
                       .arg(name, workstation, admin ? QStringLiteral("true") : QStringLiteral("false")));
    }

    QJsonArray Requests(const QString &path)
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=") + path).toUtf8()).array();
    }

    StandinProcess Cloud{QStringLiteral("tavrel-cloud")};
};

bool AnyQueryContains(const QJsonArray &requests, const QString &text)
{
    for (const QJsonValue &request : requests)
        if (request.toObject().value(QStringLiteral("query")).toString().contains(text))
            return true;
    return false;
}

} // namespace

TEST_F(StartupFlowProgram, SignsTheUserInOnTheirWorkstationRecordsTheLoginAndBeats)
{
    AddUser(OsUserName().toUpper(), QStringLiteral(" 4 "), true);   // found whatever the case
    AddUser(QStringLiteral("frontdesk"), QStringLiteral("2"), false);
    Start();
    ASSERT_TRUE(WaitForLog(QStringLiteral("start-up flow: done"))) << Log.toStdString();

    // The first beat goes out from a thread of its own: polled with a deadline a loaded machine meets.
    QJsonArray beats;
    QElapsedTimer beating;
    beating.start();
    while (beats.isEmpty() && beating.elapsed() < 60000) {
        beats = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/presence")).toUtf8()).object().value("entries").toArray();
        if (beats.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_EQ(beats.size(), 1) << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("presence: the heartbeat starts")));
    EXPECT_EQ(beats.at(0).toObject().value("workstation").toString(), QStringLiteral("4"));
    EXPECT_EQ(beats.at(0).toObject().value("user").toString(), OsUserName());

    const QJsonArray tasks = Requests(QStringLiteral("/v1/data/TASKS"));
    EXPECT_TRUE(AnyQueryContains(tasks, QStringLiteral("filter=queuews"))) << Log.toStdString();
    EXPECT_TRUE(AnyQueryContains(tasks, QStringLiteral("filter=unconvertedws")));
    EXPECT_TRUE(AnyQueryContains(tasks, QStringLiteral("arg=4")));
    EXPECT_TRUE(AnyQueryContains(Requests(QStringLiteral("/v1/data/TV_SEND_QUEUE")), QStringLiteral("filter=ws")));

    const QJsonArray logins = QJsonDocument::fromJson(
        BridgeGet(QStringLiteral("/v1/data/PARTNERS_LOG?partner=") + kPartner).toUtf8()).array();
    ASSERT_EQ(logins.size(), 1);
    const QJsonObject login = logins.at(0).toObject();
    EXPECT_EQ(login.value("LAST_LOGIN_USER").toString(), OsUserName().toUpper());
    EXPECT_EQ(login.value("LAST_LOGIN_WORKSTATION").toString(), QStringLiteral("4"));
    // No echo service is set: the cloud service is not asked for one, and the address stays empty.
    EXPECT_EQ(login.value("LAST_IP").toString(), QString());
    EXPECT_TRUE(Requests(QStringLiteral("/v1/ip")).isEmpty());
    EXPECT_EQ(login.value("REGISTRATION_ID").toString(), kPartner);
    EXPECT_FALSE(Log.contains(kKey));

    // Signed in, the program names its user to the service as the system writes the name.
    QStringList users;
    for (const QJsonValue &request : Requests(QStringLiteral("/v1/data/PARTNERS_LOG")))
        if (request.toObject().value("method").toString() == QLatin1String("POST"))
            users << request.toObject().value("headers").toObject().value("X-User").toString();
    EXPECT_EQ(users, QStringList{OsUserName()});
}

TEST_F(StartupFlowProgram, AUserWithoutARowIsToldAndNeverBeats)
{
    AddUser(QStringLiteral("frontdesk"), QStringLiteral("2"), true);
    Start();
    ASSERT_TRUE(WaitForLog(QStringLiteral("start-up flow: done"))) << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("card answered for the test: User not linked to a workstation")));
    EXPECT_TRUE(AnyQueryContains(Requests(QStringLiteral("/v1/data/TASKS")), QStringLiteral("filter=queuews")));
    // The heartbeat only ever starts during the flow, and says so before its first beat goes out.
    EXPECT_FALSE(Log.contains(QStringLiteral("presence: the heartbeat starts"))) << Log.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/presence")).toUtf8()).object().value("entries").toArray().isEmpty());
}

TEST_F(StartupFlowProgram, WithNoUserTheFirstPersonBecomesTheAdministrator)
{
    Start();
    ASSERT_TRUE(WaitForLog(QStringLiteral("start-up flow: done"))) << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("card answered for the test: Welcome to Tavrel")));
    EXPECT_FALSE(Log.contains(QStringLiteral("Tavrel needs an account first")));
    const QJsonArray users = QJsonDocument::fromJson(
        BridgeGet(QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner).toUtf8()).array();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.at(0).toObject().value("USERNAME").toString(), OsUserName().toUpper());
    EXPECT_TRUE(users.at(0).toObject().value("IS_ADMIN").toBool());
}

// The service, not the program, decides who may change the users: the first administrator's own
// row while the firm has none, afterwards administrators only; and no change may leave the firm
// without an administrator, with a name twice or with a workstation number held twice.
TEST(CloudUsers, OnlyTheFirstUserOrAnAdministratorChangesTheUsers)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"));
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud.baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"7301","key":"%1","name":"Admin firm"})").arg(kKey));
    SetBridgeApiKey(kKey);
    const QString path = QStringLiteral("/v1/data/TV_USERS?partner=7301");
    const auto status = [](const std::function<void()> &call) {
        try {
            call();
            return 200;
        } catch (const EBridgeHTTP &e) {
            return e.Status;
        }
    };
    const auto add = [&](const char *by, const char *name, int ws, bool admin) {
        SetBridgeUser(QString::fromLatin1(by));
        return status([&] {
            BridgeCall(QStringLiteral("POST"), path,
                       QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"%2","IS_ADMIN":%3})")
                           .arg(QString::fromLatin1(name)).arg(ws)
                           .arg(admin ? QStringLiteral("true") : QStringLiteral("false")));
        });
    };
    EXPECT_EQ(add("BOB", "alice", 1, true), 403);    // nobody yet, but not one's own row
    EXPECT_EQ(add("ALICE", "alice", 1, false), 403); // one's own row, but no administrator
    EXPECT_EQ(add("ALICE", "alice", 1, true), 200);  // the first administrator, whatever the case
    EXPECT_EQ(add("BOB", "bob", 2, false), 403);     // not an administrator
    EXPECT_EQ(add("", "carol", 2, true), 403);
    EXPECT_EQ(add("alice", "bob", 2, false), 200);   // an administrator, whatever the case
    EXPECT_EQ(add("alice", "Bob", 3, false), 409);   // a second row for a name
    EXPECT_EQ(add("alice", "dave", 2, true), 409);   // a number another user holds
    EXPECT_EQ(add("alice", "dave", 4, true), 200);
    const QJsonArray users = QJsonDocument::fromJson(BridgeGet(path).toUtf8()).array();
    ASSERT_EQ(users.size(), 3);
    qint64 alice = 0;
    for (const QJsonValue &u : users)
        if (u.toObject().value(QStringLiteral("USERNAME")).toString() == QLatin1String("alice"))
            alice = u.toObject().value(QStringLiteral("ID")).toInteger();
    const QString row = QStringLiteral("/v1/data/TV_USERS/%1?partner=7301").arg(alice);
    SetBridgeUser(QStringLiteral("bob"));
    EXPECT_EQ(status([&] { BridgeCall(QStringLiteral("DELETE"), row, QString()); }), 403);
    SetBridgeUser(QStringLiteral("DAVE"));
    EXPECT_EQ(status([&] { BridgeCall(QStringLiteral("PUT"), row, QStringLiteral(R"({"IS_ADMIN":false})")); }), 200);
    SetBridgeUser(QStringLiteral("dave"));
    const QJsonArray after = QJsonDocument::fromJson(BridgeGet(path).toUtf8()).array();
    for (const QJsonValue &u : after)
        if (u.toObject().value(QStringLiteral("USERNAME")).toString() == QLatin1String("dave")) {
            const QString own = QStringLiteral("/v1/data/TV_USERS/%1?partner=7301")
                                    .arg(u.toObject().value(QStringLiteral("ID")).toInteger());
            // the last administrator cannot step down nor be removed
            EXPECT_EQ(status([&] { BridgeCall(QStringLiteral("PUT"), own, QStringLiteral(R"({"IS_ADMIN":false})")); }),
                      409);
            EXPECT_EQ(status([&] { BridgeCall(QStringLiteral("DELETE"), own, QString()); }), 409);
        }
    // The settings row: anyone adds it while there is none, afterwards administrators only.
    const QString settings = QStringLiteral("/v1/data/TV_SETTINGS?partner=7301");
    SetBridgeUser(QStringLiteral("bob"));
    EXPECT_EQ(status([&] { BridgeCall(QStringLiteral("POST"), settings, QStringLiteral(R"({"VENDOR_NAME":"V"})")); }),
              200);
    EXPECT_EQ(status([&] { BridgeCall(QStringLiteral("POST"), settings, QStringLiteral(R"({"VENDOR_NAME":"W"})")); }),
              403);
    ResetBridgeForTests();
}
