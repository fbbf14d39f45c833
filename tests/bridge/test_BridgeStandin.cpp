// The bridge transport against the cloud stand-in over loopback: a ping, key and filter errors,
// a scripted 429, a compressed answer, and the withdraw reason on a task delete. (The exact header
// order and the empty reason on other calls are checked byte by byte in test_BridgeClient.cpp.)
#include "uBridgeClient.h"

#include "platform/uClock.h"

#include "StandinProcess.h"
#include "CloudFirm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString kPartner = QStringLiteral("7001");
const QString kKey = QStringLiteral("standin-firm-key-9c41");

// One service process runs for the whole suite, while the client's process-wide settings are reset
// and set again before each test, so a key changed in one test does not reach the next. The
// service's rows and request log are not cleared between tests here, so a test must not expect an
// empty log.
class BridgeStandinTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Test firm"));
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs against a
        // missing process. The error text is read only when there is an object to ask.
        ASSERT_TRUE(Cloud && Cloud->isRunning()) << (Cloud ? Cloud->errorText().toStdString() : "");
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        SetBridgeWorkstation(QStringLiteral("2"));
        SetBridgeUser(QStringLiteral("anna"));
    }

    // Goes out through the bridge client itself, so it needs the base URL and key that SetUp()
    // puts in place.
    static void Script(const QString &json) { BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), json); }

    // The logged requests of a path, oldest first.
    static QJsonArray Logged(const QString &path)
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=") + path).toUtf8()).array();
    }

    static StandinProcess *Cloud;
};

StandinProcess *BridgeStandinTest::Cloud = nullptr;

// Turns a call's outcome into values to compare: the error text, with the HTTP status and
// optionally the raw body. A call that succeeds gives status 0 and an empty text and leaves body
// untouched. Exceptions of other types pass through and fail the test.
QString ErrorOf(const std::function<void()> &call, int *status, QString *body = nullptr)
{
    try {
        call();
    } catch (const EBridgeHTTP &e) {
        *status = e.Status;
        if (body)
            *body = e.Body;
        return e.Message();
    }
    *status = 0;
    return {};
}

} // namespace

TEST_F(BridgeStandinTest, PingsAndReadsRowsWithTheFirmKey)
{
    EXPECT_TRUE(BridgeGet(QStringLiteral("/v1/ping")).contains(QStringLiteral("\"status\"")));
    const QString rows = BridgeGet(QStringLiteral("/v1/data/TV_QUICKBOOKS?partner=") + kPartner);
    EXPECT_TRUE(QJsonDocument::fromJson(rows.toUtf8()).isArray()) << rows.toStdString();
}

TEST_F(BridgeStandinTest, KeyAndFilterErrorsCarryTheServicesText)
{
    int status = 0;
    QString body;
    const QString unknownFilter = ErrorOf(
        [] { BridgeGet(QStringLiteral("/v1/data/TV_QUICKBOOKS?partner=%1&filter=nosuch").arg(kPartner)); }, &status,
        &body);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(unknownFilter, QStringLiteral("unknown filter"));
    EXPECT_TRUE(body.contains(QStringLiteral("unknown filter")));

    // Replaces the key for the rest of this test only; the next SetUp() puts the right one back.
    SetBridgeApiKey(QStringLiteral("not-the-firm-key"));
    const QString refused = ErrorOf([] { BridgeGet(QStringLiteral("/v1/data/TV_RULES?partner=") + kPartner); }, &status);
    EXPECT_EQ(status, 401);
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_NE(refused, QStringLiteral("bridge HTTP 401"));   // the service's own words
    EXPECT_FALSE(refused.contains(QStringLiteral("not-the-firm-key")));
}

TEST_F(BridgeStandinTest, WaitsOutAScripted429AndReadsACompressedAnswer)
{
    TTestClockScope clock;
    // Two answers for one path, used in turn: the first GET gets the 429, its repeat the
    // compressed answer. The test makes one BridgeGet() call, so the repeat has to come from the
    // client.
    Script(QStringLiteral(R"({"path":"/v1/ping","method":"GET","answers":[)"
                          R"({"status":429,"retry_after":"abc","body":"{\"error\":\"slow down\"}"},)"
                          R"({"gzip":true}]})"));
    const QString answer = BridgeGet(QStringLiteral("/v1/ping"));
    EXPECT_TRUE(QJsonDocument::fromJson(answer.toUtf8()).object().contains(QStringLiteral("status")))
        << answer.toStdString();
    // "abc" is no usable number of seconds, so the wait expected here is 20000 ms and not one
    // taken from the answer. The clock scope has to be in place before the call whose wait it
    // counts.
    EXPECT_EQ(clock.Clock().SleptMs(), 20000);
    const QJsonArray pings = Logged(QStringLiteral("/v1/ping"));
    // Other tests may have logged pings before, so the two of this test are counted from the end.
    // With one earlier ping the log holds three, and the 429 is at index 1.
    ASSERT_GE(pings.size(), 2);
    EXPECT_EQ(pings.at(pings.size() - 2).toObject().value(QStringLiteral("status")).toInt(), 429);
}

TEST_F(BridgeStandinTest, ATaskDeleteCarriesTheWithdrawReason)
{
    const QString path = QStringLiteral("/v1/data/TASKS?partner=") + kPartner;
    const QJsonObject row = QJsonDocument::fromJson(
        BridgeCall(QStringLiteral("POST"), path, QStringLiteral(R"({"UNIQUE_ID":"u-1","CLIENT_ID":4})")).toUtf8()).object();
    // The row is created first because the service gives the ID, and the ID is part of the path to
    // delete.
    const qint64 id = row.value(QStringLiteral("ID")).toInteger();
    ASSERT_GT(id, 0) << QJsonDocument(row).toJson().toStdString();

    SetBridgeWithdrawReason(QStringLiteral("removed-in-review"));
    BridgeCall(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(id).arg(kPartner), QString());
    // The reason is a setting that outlives the call, so it is cleared before the log is read.
    SetBridgeWithdrawReason(QString());

    // Header names are matched in either case. "(absent)" keeps a header that was not sent apart
    // from one sent empty.
    auto reasonOf = [](const QJsonObject &request) {
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.key().compare(QStringLiteral("X-Withdraw-Reason"), Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QStringLiteral("(absent)");
    };
    const QJsonArray deletes = Logged(QStringLiteral("/v1/data/TASKS/%1").arg(id));
    // The path holds the new row's ID, so earlier tests cannot add to this count.
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(reasonOf(deletes.at(0).toObject()), QStringLiteral("removed-in-review"));
}
