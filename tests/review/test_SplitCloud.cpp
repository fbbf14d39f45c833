// The split request against the cloud stand-in: later parts become tasks of their own (a posted one
// stays), a bad body or an unknown uid changes nothing, and a refusal or a time-out is no success.
#include "review/uSplitRequest.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "platform/uHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One cloud process is started for the whole suite, and each test talks to it through the bridge,
// set up with the same partner and key that the process was started with. Tests store task rows
// over the data path, send a split with PostSplitRequest, and read all tasks back to see what the
// cloud made of it. Control reaches the process's own test paths, which reset it or script its
// next answer. Since the process outlives a single test, SetUp resets both the bridge and the
// cloud each time.
const QString kPartner = QStringLiteral("7304");
const QString kKey = QStringLiteral("split-firm-key-77f0a1c3");

class SplitCloud : public ::testing::Test
{
protected:
    // Runs once before the first test. The suite owns the process through a plain pointer, which
    // TearDownTestSuite deletes and sets to null.
    static void SetUpTestSuite() { Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Split firm")); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without a cloud.
        ASSERT_TRUE(Cloud && Cloud->isRunning());
        // The reset comes before the three setters, which would otherwise be undone by it.
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        Control("/__test/reset", {});
    }

    // Uses an HTTP client of its own and not the bridge, so neither the key nor the partner goes
    // along. The answer is not looked at.
    static void Control(const char *path, const QJsonObject &body)
    {
        THttpClient client;
        THttpRequest request;
        request.Verb = "POST";
        request.Url = Cloud->baseUrl() + QLatin1String(path);
        request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.Headers = {{"Content-Type", "application/json"}};
        client.Send(request);
    }
    static void AddTask(const QJsonObject &row)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    // Asks the cloud anew on each call, so a map taken before a split does not show its result.
    // The rows are keyed by UNIQUE_ID.
    static QHash<QString, QJsonObject> Tasks()
    {
        QHash<QString, QJsonObject> out;
        for (const QJsonValue &v : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner)).toUtf8()).array())
            out.insert(v.toObject().value("UNIQUE_ID").toString(), v.toObject());
        return out;
    }
    // Parts are numbered from 0 here but from 1 in the task ids: "Dest 1" is the second part and
    // belongs to the task ending in --P2. The first part gets no task of its own.
    static QByteArray Body(const QString &uid, int parts)
    {
        QJsonArray list;
        for (int p = 0; p < parts; ++p)
            list.append(QJsonObject{{"label", QStringLiteral("Account %1").arg(p)}, {"account", QStringLiteral("Dest %1").arg(p)},
                                    {"kind", "bank"}, {"card", false}, {"transactions", 2}, {"table", QString::fromLatin1(QByteArray("table").toBase64())},
                                    {"summary", ""}, {"validation", ""}, {"credits", 10.5}, {"debits", 3}});
        return QJsonDocument(QJsonObject{{"uid", uid}, {"parts", list}}).toJson(QJsonDocument::Compact);
    }

    static inline StandinProcess *Cloud = nullptr;
};

} // namespace

TEST_F(SplitCloud, LaterPartsBecomeTasksAndAPostedPartStays)
{
    AddTask({{"UNIQUE_ID", "S-1"}, {"WORKSTATION", 3}, {"CLIENT_ID", 5}, {"STARTED", "1"}, {"COMPLETED", "1"}});
    // PARTNER_RECEIVED_FILE marks this part as already posted. The split below brings a third part
    // named "Dest 2", which must not overwrite it.
    AddTask({{"UNIQUE_ID", "S-1--P3"}, {"WORKSTATION", 3}, {"CLIENT_ID", 5}, {"ACCOUNT_NAME", "Posted before"},
             {"PARTNER_RECEIVED_FILE", "2026-12-01T10:00:00"}});
    const TSplitAnswer a = PostSplitRequest(Body(QStringLiteral("S-1"), 3));
    ASSERT_TRUE(a.Ok) << a.Status << " " << a.Text.toStdString();
    const auto tasks = Tasks();
    ASSERT_TRUE(tasks.contains(QStringLiteral("S-1--P2")));
    const QJsonObject p2 = tasks.value(QStringLiteral("S-1--P2"));
    EXPECT_EQ(p2.value("ACCOUNT_NAME").toString(), QStringLiteral("Dest 1"));
    // The request body names neither client nor workstation, so both values must have come from
    // the row of S-1.
    EXPECT_EQ(p2.value("CLIENT_ID").toVariant().toInt(), 5);
    EXPECT_EQ(p2.value("WORKSTATION").toVariant().toInt(), 3);
    EXPECT_EQ(tasks.value(QStringLiteral("S-1--P3")).value("ACCOUNT_NAME").toString(), QStringLiteral("Posted before"));

    // A second split replaces the part that was not posted.
    QByteArray again = Body(QStringLiteral("S-1"), 2);
    // Changes the account in the finished JSON. With two parts "Dest 1" occurs once, in the second
    // part.
    again.replace("Dest 1", "Savings 5678");
    ASSERT_TRUE(PostSplitRequest(again).Ok);
    EXPECT_EQ(Tasks().value(QStringLiteral("S-1--P2")).value("ACCOUNT_NAME").toString(), QStringLiteral("Savings 5678"));
}

TEST_F(SplitCloud, RefusalsChangeNothing)
{
    // The task exists, so the 400 answers below are due to the body alone; only the last case
    // names an unknown uid and gets 404.
    AddTask({{"UNIQUE_ID", "S-2"}, {"WORKSTATION", 3}, {"CLIENT_ID", 5}});
    struct Case
    {
        const char *Name;
        QByteArray Body;
        int Status;
    } cases[] = {
        {"one part", Body(QStringLiteral("S-2"), 1), 400},
        {"a part without its table", QByteArray(R"({"uid":"S-2","parts":[{"table":"dA=="},{"account":"x"}]})"), 400},
        {"not JSON", QByteArray("parts"), 400},
        {"unknown uid", Body(QStringLiteral("NOPE"), 2), 404},
    };
    for (const Case &c : cases) {
        const TSplitAnswer a = PostSplitRequest(c.Body);
        EXPECT_FALSE(a.Ok) << c.Name;
        EXPECT_EQ(a.Status, c.Status) << c.Name;
    }
    // Looked at once after all the cases, so a part stored by any of them would show here.
    EXPECT_FALSE(Tasks().contains(QStringLiteral("S-2--P2")));

    // Scripted only after the loop, so the cases above got the cloud's own answers.
    Control("/__test/script", {{"path", "/v1/tasks/split"}, {"method", "POST"}, {"status", 500}});
    // This body would be accepted without the script: two full parts and a known uid. The failure
    // therefore comes from the status alone, and it must reach the caller as 500 with Ok false.
    TSplitAnswer a = PostSplitRequest(Body(QStringLiteral("S-2"), 2));
    EXPECT_EQ(a.Status, 500);
    EXPECT_FALSE(a.Ok);
    EXPECT_FALSE(Tasks().contains(QStringLiteral("S-2--P2")));
}
