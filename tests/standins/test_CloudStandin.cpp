// The cloud stand-in as the program meets it: over loopback HTTP, started by the fixture on a free
// port with two firms, checked through its REST paths and its test controls.
#include "StandinProcess.h"
#include "StatementReader.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Each key goes with one partner in the firms.json that SetUpTestSuite writes: kKeyA with P-100,
// kKeyB with P-200. kKeyA is what firm() sends by default; kKeyB serves the checks that one firm
// can neither see nor change the other's rows.
const QByteArray kKeyA = "key-firm-a-7f3c";
const QByteArray kKeyB = "key-firm-b-91d2";

// The answer as plain values, copied out of the QNetworkReply before finish() schedules that
// object for deletion, so a Reply can be kept as long as a test needs it. A status of 0 means that
// no HTTP answer arrived, for instance because the wait ran out.
struct Reply
{
    int status = 0;
    QByteArray body;
    QNetworkReply *raw = nullptr;

    // A body that is not a JSON object gives an empty object here, and value() on it gives
    // undefined, so a check on a member fails with a readable difference instead of crashing.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    // An error body is an object and therefore reads as an empty array. Where an empty list is
    // expected, the status is what tells an empty answer from a refusal.
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString error() const { return object().value(QStringLiteral("error")).toString(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The manager is created at the first call, not during static initialisation, because Qt's network
// classes expect an application object to exist. Sharing it lets requests reuse connections.
QNetworkAccessManager &network()
{
    static QNetworkAccessManager manager;
    return manager;
}

// Starts a request and returns at once, without waiting for the answer. Tests use it directly when
// something else must happen while the request is open, or when they need a response header. The
// caller owns the reply and hands it to finish() or calls deleteLater() itself.
QNetworkReply *send(const QByteArray &verb, const QString &url, const QByteArray &body,
                    const Headers &headers)
{
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Set after the caller's headers, so for a request with a body this replaces a Content-Type
    // given there. Requests without a body carry no type.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
    return network().sendCustomRequest(request, verb, body);
}

// Waits for the reply in a nested event loop, because Qt moves network data and delivers signals
// only while a loop runs. Other open requests of the same manager progress during that wait too.
// The reply must not be used after this call.
Reply finish(QNetworkReply *reply, int timeoutMs = 15000)
{
    // A reply that has already finished does not emit the signal again; entering the loop for it
    // would wait out the whole timeout.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so a shot still pending when the loop goes out
        // of scope is dropped. Running out of time raises no error here: the caller gets status 0
        // and whatever body had arrived.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

Reply call(const QByteArray &verb, const QString &url, const QByteArray &body = {},
           const Headers &headers = {})
{
    return finish(send(verb, url, body, headers));
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Keeps the order of the rows, so comparing the result with an expected list checks the order of
// the answer as well as its content. A row without a numeric ID counts as 0.
QList<qint64> ids(const QJsonArray &rows)
{
    QList<qint64> out;
    for (const QJsonValue &row : rows)
        out << row.toObject().value(QStringLiteral("ID")).toInteger();
    return out;
}

class CloudStandin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The data directory is available as soon as the object exists, before the program runs.
        // That gap is used to put firms.json in place, so the firms are there when the program
        // starts.
        s_cloud = new StandinProcess(QStringLiteral("tavrel-cloud"));
        QFile firms(QDir(s_cloud->dataDir()).filePath(QStringLiteral("firms.json")));
        ASSERT_TRUE(firms.open(QIODevice::WriteOnly));
        firms.write("[{\"partner\":\"P-100\",\"key\":\"" + kKeyA + "\",\"name\":\"Firm A\"},"
                    " {\"partner\":\"P-200\",\"key\":\"" + kKeyB + "\",\"name\":\"Firm B\"}]");
        // Closing writes out what QFile still buffers; the program must find the complete file
        // when it starts on the next line.
        firms.close();
        ASSERT_TRUE(s_cloud->start()) << s_cloud->errorText().toStdString();
    }

    static void TearDownTestSuite()
    {
        delete s_cloud;
        s_cloud = nullptr;
    }

    void SetUp() override
    {
        // A failed assertion in SetUpTestSuite only leaves that function, and the tests would
        // still run. This check stops each of them before url() uses a null pointer or a request
        // goes to a program that is not there.
        ASSERT_TRUE(s_cloud && s_cloud->isRunning());
        ASSERT_EQ(call("POST", url("/__test/reset")).status, 200);
    }

    // Asks for the base address at each call instead of keeping it, so the result stays right
    // after a restart. The path may bring its own query.
    static QString url(const QString &path) { return s_cloud->baseUrl() + path; }

    // A call of firm A (or the given key) with the identity headers the program sends.
    static Reply firm(const QByteArray &verb, const QString &path, const QByteArray &body = {},
                      const QByteArray &key = kKeyA, const Headers &extra = {})
    {
        Headers headers{{"X-Api-Key", key}, {"X-App-Version", "2.26.12.100"},
                        {"X-Workstation", "3"}, {"X-User", "alice"}};
        // The extra headers come last, and send() sets headers in order with setRawHeader, which
        // replaces an earlier value of the same name. An extra header can therefore also override
        // one of the four defaults.
        headers += extra;
        return call(verb, url(path), body, headers);
    }

    // Stores a row for firm A and returns the ID the service gave it. The check inside is not
    // fatal: after a refusal the test goes on with ID 0, which no stored row has, and fails again
    // where the ID is compared.
    static qint64 insert(const QString &resource, const QJsonObject &row)
    {
        const Reply r = firm("POST", QStringLiteral("/v1/data/%1?partner=P-100").arg(resource), json(row));
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.object().value(QStringLiteral("ID")).toInteger();
    }

    // Reads the logged requests in the order they came. The path is matched without its query, and
    // a trailing asterisk matches any continuation, so /v1/data/TV_RULES* also finds requests for
    // a single row. Reading the log does not add to it.
    static QJsonArray requestLog(const QString &path)
    {
        return call("GET", url(QStringLiteral("/__test/requests?path=") + path)).array();
    }

    static StandinProcess *s_cloud;
};

StandinProcess *CloudStandin::s_cloud = nullptr;

TEST_F(CloudStandin, PingAnswersStatusWithoutAKey)
{
    // Uses call() and not firm(), because firm() would add the key this test must do without.
    const Reply r = call("GET", url("/v1/ping"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.object().value("status").toString(), "ok");
}

TEST_F(CloudStandin, RowIsInsertedReadUpdatedAndDeleted)
{
    // The insert body carries only the set members; the answer is the stored row with its new ID.
    const Reply inserted = firm("POST", "/v1/data/TV_RULES?partner=P-100",
                                R"({"CLIENT_ID":5,"WORD":"ACME"})");
    ASSERT_EQ(inserted.status, 200) << inserted.body.toStdString();
    const QJsonObject row = inserted.object();
    const qint64 id = row.value("ID").toInteger();
    EXPECT_GT(id, 0);
    EXPECT_EQ(row.value("CLIENT_ID").toInteger(), 5);
    EXPECT_EQ(row.value("WORD").toString(), "ACME");
    // The column was not sent and must still be in the answer. A missing member would be
    // undefined, for which isNull() is false, so this proves that the row lists its unset columns
    // as null.
    EXPECT_TRUE(row.value("RULE_TYPE").isNull());

    Reply listed = firm("GET", "/v1/data/TV_RULES?partner=P-100");
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(ids(listed.array()), QList<qint64>{id});

    // An edit sends every member; null clears a column, the others take the sent values.
    const QString rowPath = QStringLiteral("/v1/data/TV_RULES/%1?partner=P-100").arg(id);
    const Reply updated = firm("PUT", rowPath,
                               R"({"CLIENT_ID":5,"WORD":"ACME","RULE_TYPE":null,"ACCOUNT":"Supplies",)"
                               R"("EMPTY_VENDOR_ACC":true,"SRC_AT":"2024-05-01T10:00:00.000-04:00"})");
    ASSERT_EQ(updated.status, 200) << updated.body.toStdString();
    EXPECT_EQ(updated.object().value("ACCOUNT").toString(), "Supplies");
    // Comparing with a QJsonValue checks the kind as well: a flag that came back as the number 1
    // would not be equal to true.
    EXPECT_EQ(updated.object().value("EMPTY_VENDOR_ACC"), QJsonValue(true));
    // The time comes back with the offset it was sent with; a service that turned it into UTC
    // would fail here.
    EXPECT_EQ(updated.object().value("SRC_AT").toString(), "2024-05-01T10:00:00.000-04:00");
    EXPECT_EQ(firm("GET", "/v1/data/TV_RULES?partner=P-100").array().first().toObject().value("ACCOUNT"),
              QJsonValue("Supplies"));

    EXPECT_EQ(firm("DELETE", rowPath).status, 200);
    EXPECT_TRUE(firm("GET", "/v1/data/TV_RULES?partner=P-100").array().isEmpty());
    // The row is gone, so a second delete finds nothing. The PUT that follows must also answer
    // 404: an update never creates the row it names.
    EXPECT_EQ(firm("DELETE", rowPath).status, 404);
    EXPECT_EQ(firm("PUT", rowPath, R"({"WORD":"X"})").status, 404);
}

TEST_F(CloudStandin, ValuesKeepTheirJsonKinds)
{
    // Amounts, flags, memos with line breaks and base64 blobs come back as they were sent.
    const QString blob = QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\r\nMjM0");
    const qint64 id = insert("TASKS", {{"CLIENT_ID", 7}, {"STARTING_BALANCE", 1234.56},
                                       {"ENDING_BALANCE", -0.05}, {"SUMMARY", "line one\r\nline \"two\""},
                                       {"TRANSACTIONS_TABLE", blob}, {"PAYEE_PAYER", "Café Ünïcode"},
                                       {"FILE_RECEIVED", "2024-05-01T10:00:00.000-04:00"}});
    const QJsonObject row = firm("GET", "/v1/data/TASKS?partner=P-100").array().first().toObject();
    EXPECT_EQ(row.value("ID").toInteger(), id);
    // Exact comparison of doubles is right here: if the amount is stored and written without loss,
    // the text is parsed back to the same double, and any rounding on the way shows up.
    EXPECT_EQ(row.value("STARTING_BALANCE").toDouble(), 1234.56);
    EXPECT_EQ(row.value("ENDING_BALANCE").toDouble(), -0.05);
    EXPECT_EQ(row.value("SUMMARY").toString(), "line one\r\nline \"two\"");
    EXPECT_EQ(row.value("TRANSACTIONS_TABLE").toString(), blob);
    EXPECT_EQ(row.value("PAYEE_PAYER").toString(), "Café Ünïcode");
    EXPECT_EQ(row.value("FILE_RECEIVED").toString(), "2024-05-01T10:00:00.000-04:00");
    EXPECT_TRUE(row.value("FILE_CONVERTED").isNull());
}

TEST_F(CloudStandin, RefusesWhatTheServiceRefuses)
{
    // Gives the last two cases a row that really exists but belongs to firm A, so their 404 comes
    // from the ownership and not from a missing ID.
    const qint64 rowOfA = insert("TV_RULES", {{"CLIENT_ID", 1}, {"WORD", "A"}});
    const QString rowOfAPath = QStringLiteral("/v1/data/TV_RULES/%1").arg(rowOfA);
    // One refused request with its expected answer. An empty key means that no X-Api-Key header is
    // sent; an empty error means that the wording is left open but some text must be there.
    struct Case
    {
        const char *what;
        QByteArray verb;
        QString path;
        QByteArray body;
        QByteArray key;
        int status;
        QString error;
    };
    // A partner of another firm gives 403, while a row of another firm gives 404, the same answer
    // as for a row that does not exist. Names of resources and columns that contain quotes or SQL
    // are refused like other unknown names. The watch case uses timeout=0, so that a service which
    // let the key pass would answer at once and not hold the request.
    const Case cases[] = {
        {"no key", "GET", "/v1/data/TV_RULES?partner=P-100", {}, {}, 401, "missing firm key"},
        {"unknown key", "GET", "/v1/data/TV_RULES?partner=P-100", {}, "wrong", 401, "invalid firm key"},
        {"key checked on the watch", "GET", "/v1/tasks/watch?since=0&timeout=0", {}, "wrong", 401, "invalid firm key"},
        {"key checked on the log", "POST", "/v1/log", R"({"msg":"x"})", "wrong", 401, "invalid firm key"},
        {"partner of another firm", "GET", "/v1/data/TV_RULES?partner=P-200", {}, kKeyA, 403,
         "partner does not belong to this firm key"},
        {"unknown filter", "GET", "/v1/data/TV_RULES?partner=P-100&filter=nosuch", {}, kKeyA, 400, "unknown filter"},
        {"filter of another resource", "GET", "/v1/data/TV_RULES?partner=P-100&filter=queue", {}, kKeyA, 400,
         "unknown filter"},
        {"newid without a number", "GET", "/v1/data/TV_RULES?partner=P-100&filter=newid&arg=x", {}, kKeyA, 400,
         "filter newid needs a whole number argument"},
        {"unknown resource", "GET", "/v1/data/TV_NOSUCH?partner=P-100", {}, kKeyA, 404, "unknown resource"},
        {"resource name as SQL", "GET", "/v1/data/TV_RULES%22%3B%20DROP%20TABLE%20firms--", {}, kKeyA, 404,
         "unknown resource"},
        {"unknown column", "POST", "/v1/data/TV_RULES?partner=P-100", R"({"WORD":"x","NOPE":1})", kKeyA, 400,
         "unknown column NOPE of TV_RULES"},
        {"column name as SQL", "POST", "/v1/data/TV_RULES?partner=P-100", R"({"WORD\" = 1; --":1})", kKeyA, 400,
         {}},
        {"wrong kind of value", "POST", "/v1/data/TV_RULES?partner=P-100", R"({"CLIENT_ID":"five"})", kKeyA, 400,
         "CLIENT_ID must be a whole number"},
        {"body not an object", "POST", "/v1/data/TV_RULES?partner=P-100", "[1,2]", kKeyA, 400,
         "body is not a JSON object"},
        {"row of another firm", "PUT", rowOfAPath + "?partner=P-200", R"({"WORD":"B"})", kKeyB, 404, {}},
        {"delete of another firm's row", "DELETE", rowOfAPath, {}, kKeyB, 404, {}},
    };
    for (const Case &c : cases) {
        // The headers are built here because firm() would send an X-Api-Key header even for an
        // empty key, and the first case needs the header to be absent.
        Headers headers;
        if (!c.key.isEmpty())
            headers << qMakePair(QByteArray("X-Api-Key"), c.key);
        const Reply r = call(c.verb, url(c.path), c.body, headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.toStdString();
        if (!c.error.isEmpty())
            EXPECT_EQ(r.error(), c.error) << c.what;
        else
            EXPECT_FALSE(r.error().isEmpty()) << c.what << ": every refusal says why";
    }
    // Nothing of the above changed firm A's row, and firm B sees none of A's rows.
    EXPECT_EQ(firm("GET", "/v1/data/TV_RULES?partner=P-100").array().first().toObject().value("WORD"),
              QJsonValue("A"));
    EXPECT_TRUE(firm("GET", "/v1/data/TV_RULES?partner=P-200", {}, kKeyB).array().isEmpty());
    // The connection test reads VERSION without a partner: the key's own firm is meant.
    EXPECT_EQ(firm("GET", "/v1/data/VERSION").status, 200);
}

// Stores a small set of rows that differ in the columns the filters look at, then compares the
// exact list of IDs for each filter. A filter that takes one row too many or too few, or answers
// in another order, fails.
TEST_F(CloudStandin, NamedFiltersSelectTheirRows)
{
    const QString received = QStringLiteral("2024-05-01T10:00:00.000Z");
    const qint64 readingWs1 = insert("TASKS", {{"WORKSTATION", 1}});
    const qint64 readWs1 = insert("TASKS", {{"WORKSTATION", 1}, {"FILE_CONVERTED", received}});
    const qint64 readWs2 = insert("TASKS", {{"WORKSTATION", 2}, {"FILE_CONVERTED", received}});
    // The only task with PARTNER_RECEIVED_FILE set. It must be missing from the queue filters, yet
    // appear in the unfiltered list and among the IDs above readWs2.
    const qint64 doneWs1 = insert("TASKS", {{"WORKSTATION", 1}, {"FILE_CONVERTED", received},
                                            {"PARTNER_RECEIVED_FILE", received}});
    const qint64 readingWs2 = insert("TASKS", {{"WORKSTATION", 2}});
    // The workstation is text in this table and a whole number in TASKS. The two rows also differ
    // in SENT, which the ws filter must ignore: each is found by its workstation alone.
    const qint64 unsentWs1 = insert("TV_SEND_QUEUE", {{"WORKSTATION", "1"}, {"SENT", false}});
    const qint64 sentWs2 = insert("TV_SEND_QUEUE", {{"WORKSTATION", "2"}, {"SENT", true}});
    const qint64 shown = insert("MESSAGES", {{"READ", 1}, {"TITLE", "shown"}});
    insert("MESSAGES", {{"READ", 0}, {"TITLE", "hidden"}});
    // With its offset this time is 04:00 UTC on 1 January 2024, yet since=2024-01-01 must leave it
    // out. The filter goes by the date as written in the row, not by the moment in UTC.
    insert("TV_TRANSACTION_LOG", {{"DATETIME", "2023-12-31T23:00:00.000-05:00"}});
    const qint64 thisYear = insert("TV_TRANSACTION_LOG", {{"DATETIME", "2024-01-01T08:00:00.000-05:00"}});

    struct Case
    {
        // Resource and filter only; the loop adds the partner.
        QString query;
        QList<qint64> expected;
    };
    // The rows are expected in ascending ID, which is the order they were inserted in. Examples:
    // arg=01 means workstation 1, as the argument is read as a number for TASKS, and newid with
    // the ID of readWs2 leaves out that row itself and gives only the two stored after it.
    const Case cases[] = {
        {"TASKS?filter=queue", {readingWs1, readWs1, readWs2, readingWs2}},
        {"TASKS?filter=queuews&arg=1", {readingWs1, readWs1}},
        {"TASKS?filter=queuews&arg=01", {readingWs1, readWs1}},
        {"TASKS?filter=unconverted", {readingWs1, readingWs2}},
        {"TASKS?filter=unconvertedws&arg=2", {readingWs2}},
        {"TASKS?filter=queuews", {}},   // an unknown workstation has no statements
        {QStringLiteral("TASKS?filter=newid&arg=%1").arg(readWs2), {doneWs1, readingWs2}},
        {"TV_SEND_QUEUE?filter=ws&arg=2", {sentWs2}},
        {"TV_SEND_QUEUE?filter=ws&arg=1", {unsentWs1}},
        {"MESSAGES?filter=read1", {shown}},
        {"TV_TRANSACTION_LOG?filter=since&arg=2024-01-01", {thisYear}},
        {"TASKS", {readingWs1, readWs1, readWs2, doneWs1, readingWs2}},
    };
    for (const Case &c : cases) {
        // A query with a filter already has its question mark, so the partner joins with an
        // ampersand; the plain TASKS case needs the question mark itself.
        const QString separator = c.query.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
        const Reply r = firm("GET", "/v1/data/" + c.query + separator + "partner=P-100");
        // Fatal, because an error body would read as an empty list and could match the case that
        // expects no rows.
        ASSERT_EQ(r.status, 200) << c.query.toStdString() << ": " << r.body.toStdString();
        EXPECT_EQ(ids(r.array()), c.expected) << c.query.toStdString();
    }
}

TEST_F(CloudStandin, TaskRowsStoredInOneTransaction)
{
    // Many rows at once, one with its statement lines; the filters find them.
    QJsonArray tasks;
    // 1 + i % 3 spreads the 300 rows evenly over workstations 1 to 3, 100 each. The extra row
    // below is also for workstation 1 but already converted, so that unconvertedws finds 100 rows
    // there and queuews finds 101.
    for (int i = 0; i < 300; ++i)
        tasks << QJsonObject{{"UNIQUE_ID", QStringLiteral("bulk-%1").arg(i)}, {"WORKSTATION", 1 + i % 3}};
    // The member named lines holds statement lines, not a column value. The control turns it into
    // the TRANSACTIONS count and the TRANSACTIONS_TABLE content that are checked below.
    tasks << QJsonObject{{"UNIQUE_ID", "bulk-read"}, {"WORKSTATION", 1}, {"FILE_CONVERTED", "2024-05-01T10:00:00.000Z"},
                         {"lines", QJsonArray{QJsonObject{{"Date", "05/01/2024"}, {"Description", "FEE"}, {"Total", "-1.00"}}}}};
    Reply r = call("POST", url("/__test/tasks"), json(QJsonObject{{"partner", "P-100"}, {"tasks", tasks}}));
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.object().value("inserted").toInt(), 301);
    EXPECT_EQ(firm("GET", "/v1/data/TASKS?filter=unconvertedws&arg=1&partner=P-100").array().size(), 100);
    const QJsonArray queue = firm("GET", "/v1/data/TASKS?filter=queuews&arg=1&partner=P-100").array();
    ASSERT_EQ(queue.size(), 101);
    // The converted task was added last and has the highest ID, so it ends the list.
    EXPECT_EQ(queue.last().toObject().value("TRANSACTIONS").toInt(), 1);
    EXPECT_FALSE(queue.last().toObject().value("TRANSACTIONS_TABLE").toString().isEmpty());

    // A bad row stores none of them.
    const QJsonArray bad{QJsonObject{{"UNIQUE_ID", "ok-1"}}, QJsonObject{{"WORKSTATION", QJsonArray{1}}}};
    r = call("POST", url("/__test/tasks"), json(QJsonObject{{"partner", "P-100"}, {"tasks", bad}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(firm("GET", "/v1/data/TASKS?partner=P-100").array().size(), 301);
}

TEST_F(CloudStandin, ScriptedAnswersComeFirstThenTheRealOne)
{
    // Gives the real handler something recognisable to return, so a later check can tell its
    // answer from a scripted one.
    insert("VERSION", {{"VERSION", 2261117}});
    ASSERT_EQ(call("POST", url("/__test/script"),
                   R"({"path":"/v1/data/VERSION","method":"GET","count":2,"status":429,"retry_after":"3"})")
                  .status,
              200);
    for (int i = 0; i < 2; ++i) {
        // Sent without the helpers because Reply carries no response headers, and Retry-After is
        // part of what is checked. Connecting after sending is early enough: the reply cannot
        // finish before the loop runs.
        QNetworkReply *raw = send("GET", url("/v1/data/VERSION"), {}, {{"X-Api-Key", kKeyA}});
        QEventLoop loop;
        QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 429);
        EXPECT_EQ(raw->rawHeader("Retry-After"), "3");
        raw->deleteLater();
    }
    // Two scripted answers were asked for and two were used, so the third request must reach the
    // real handler.
    EXPECT_EQ(firm("GET", "/v1/data/VERSION").status, 200);

    // A raw, non-JSON error body; then the real handler's answer, delayed and gzip-compressed.
    call("POST", url("/__test/script"),
         R"({"path":"/v1/data/*","method":"GET","answers":[)"
         R"({"status":502,"body":"<html>bad gateway</html>","content_type":"text/html"},)"
         R"({"gzip":true,"delay_ms":50}]})");
    // The list gives one answer per request, in order. The first replaces the handler's answer
    // completely; the second has neither status nor body, so it only changes how the real answer
    // is delivered.
    const Reply gateway = firm("GET", "/v1/data/VERSION");
    EXPECT_EQ(gateway.status, 502);
    EXPECT_EQ(gateway.body, "<html>bad gateway</html>");
    // Qt unpacks gzip by itself as long as the request sets no Accept-Encoding of its own, which
    // send() does not do. The body can therefore be read like any other.
    EXPECT_EQ(firm("GET", "/v1/data/VERSION").array().first().toObject().value("VERSION").toInteger(), 2261117);

    QList<int> statuses;
    for (const QJsonValue &entry : requestLog("/v1/data/VERSION")) {
        // The row inserted at the start was a POST to the same path and is in the log too, so only
        // the GET requests are counted.
        if (entry.toObject().value("method").toString() == "GET")
            statuses << entry.toObject().value("status").toInt();
    }
    // Scripted answers are logged with the status that was sent: two 429 from the first script,
    // the real 200 after it, then the scripted 502 and the compressed real answer.
    EXPECT_EQ(statuses, (QList<int>{429, 429, 200, 502, 200}));
    // Scripts that cannot be queued are refused, and the stand-in answers on as before.
    for (const char *bad : {R"({"path":"no-slash"})", R"({"path":"/v1/ping","status":"soon"})",
                            R"({"path":"/v1/data/VERSION","method":"GET","answers":[]})",
                            R"({"path":"/v1/data/VERSION","method":"GET","answers":{"status":500}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(call("POST", url("/__test/script"), bad).status, 400);
        EXPECT_EQ(firm("GET", "/v1/data/VERSION").status, 200);
    }
}

TEST_F(CloudStandin, RequestLogKeepsWhatTheProgramSent)
{
    const qint64 id = insert("TV_RULES", {{"CLIENT_ID", 5}, {"WORD", "ACME"}});
    // The deletion is sent with an extra header, to show that the log keeps headers beyond the
    // usual four.
    firm("DELETE", QStringLiteral("/v1/data/TV_RULES/%1?partner=P-100").arg(id), {}, kKeyA,
         {{"X-Withdraw-Reason", "deleted-all-pending"}});

    const QJsonArray log = requestLog("/v1/data/TV_RULES*");
    // Fatal, since the entries are read by index below. Two is the exact number: the insert and
    // the deletion of this test, with nothing left from earlier tests.
    ASSERT_EQ(log.size(), 2);
    const QJsonObject post = log.at(0).toObject();
    EXPECT_EQ(post.value("method").toString(), "POST");
    EXPECT_EQ(post.value("query").toString(), "partner=P-100");
    // The body is logged as text. It is parsed before the comparison, so spacing and the order of
    // members do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(post.value("body").toString().toUtf8()).object(),
              (QJsonObject{{"CLIENT_ID", 5}, {"WORD", "ACME"}}));
    // QJsonObject looks names up by exact case, so the log has to give the header names as the
    // program spells them.
    const QJsonObject headers = post.value("headers").toObject();
    EXPECT_EQ(headers.value("X-Workstation").toString(), "3");
    EXPECT_EQ(headers.value("X-User").toString(), "alice");
    EXPECT_EQ(headers.value("X-App-Version").toString(), "2.26.12.100");
    const QJsonObject del = log.at(1).toObject();
    EXPECT_EQ(del.value("method").toString(), "DELETE");
    EXPECT_EQ(del.value("headers").toObject().value("X-Withdraw-Reason").toString(), "deleted-all-pending");
    // Test-control calls are not part of the log.
    EXPECT_TRUE(requestLog("/__test/*").isEmpty());
}

TEST_F(CloudStandin, TaskDeleteKeepsTheWithdrawalAndItsReason)
{
    const qint64 task = insert("TASKS", {{"CLIENT_ID", 12}, {"UNIQUE_ID", "U-77"}, {"ACCOUNT_NAME", "Checking"}});
    // Deleting a task does more than remove the row. It leaves an entry in TV_TASKS_WITHDRAWN,
    // with the reason taken from this header and the user and workstation from the identity
    // headers that firm() adds.
    const Reply deleted = firm("DELETE", QStringLiteral("/v1/data/TASKS/%1?partner=P-100").arg(task), {}, kKeyA,
                               {{"X-Withdraw-Reason", "removed-in-review"}});
    ASSERT_EQ(deleted.status, 200) << deleted.body.toStdString();
    EXPECT_TRUE(firm("GET", "/v1/data/TASKS?partner=P-100").array().isEmpty());

    const QJsonArray withdrawn = firm("GET", "/v1/data/TV_TASKS_WITHDRAWN?partner=P-100").array();
    ASSERT_EQ(withdrawn.size(), 1);
    const QJsonObject row = withdrawn.first().toObject();
    EXPECT_EQ(row.value("UNIQUE_ID").toString(), "U-77");
    EXPECT_EQ(row.value("CLIENT_ID").toInteger(), 12);
    EXPECT_EQ(row.value("REASON").toString(), "removed-in-review");
    EXPECT_EQ(row.value("WITHDRAWN_BY_USER").toString(), "alice");
    EXPECT_EQ(row.value("WITHDRAWN_BY_WS").toString(), "3");
    // Only its presence is checked, because the service sets the time of the withdrawal itself.
    EXPECT_FALSE(row.value("WITHDRAWN_AT").toString().isEmpty());
}

TEST_F(CloudStandin, ServesTheFirmsCheckPhrases)
{
    insert("TV_CHECK_WORDS", {{"PHRASE", "CHECK IMAGE FEE"}, {"ACTIVE", true}});
    const QJsonArray rows = firm("GET", "/v1/data/TV_CHECK_WORDS?partner=P-100").array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toObject().value("PHRASE").toString(), "CHECK IMAGE FEE");
    // toBool() gives false for anything but a JSON boolean, so this also fails if the flag comes
    // back as a number.
    EXPECT_TRUE(rows.first().toObject().value("ACTIVE").toBool());
}

TEST_F(CloudStandin, TaskWatchAnswersAChangeAndTimesOut)
{
    // With timeout=0 the watch answers without holding the request, which makes it a way to read
    // the current sequence number. The rest of the test measures changes from here.
    const qint64 seq = firm("GET", "/v1/tasks/watch?since=0&timeout=0").object().value("seq").toInteger();

    // Nothing changed since seq: the poll is held for its timeout and says so.
    const Reply quiet = firm("GET", QStringLiteral("/v1/tasks/watch?since=%1&timeout=1").arg(seq));
    // Compares the whole object: the sequence number must not move while nothing changes. The
    // timeout is in seconds, so this poll ends well within the 15 seconds that finish() allows.
    EXPECT_EQ(quiet.object(), (QJsonObject{{"seq", seq}, {"changed", false}}));

    // A held poll returns as soon as a task row changes (another client's insert).
    QNetworkReply *held = send("GET", url(QStringLiteral("/v1/tasks/watch?since=%1&timeout=60").arg(seq)), {},
                               {{"X-Api-Key", kKeyA}});
    // Once the stand-in holds the poll, another client inserts a task.
    ASSERT_TRUE(QTest::qWaitFor([] { return call("GET", url("/__test/watchers")).object().value("waiting").toInt() == 1; }, 30000));
    insert("TASKS", {{"CLIENT_ID", 1}});
    // Waits half as long as the poll's own 60 seconds, so a poll that is not woken by the insert
    // cannot pass by running to its end.
    const Reply changed = finish(held, 30000);
    EXPECT_EQ(changed.status, 200);
    EXPECT_TRUE(changed.object().value("changed").toBool()) << changed.body.toStdString();
    EXPECT_GT(changed.object().value("seq").toInteger(), seq);

    // An older sequence number is answered at once; other resources do not count as task changes.
    const qint64 now = changed.object().value("seq").toInteger();
    // The poll may last 30 seconds but finish() gives up after 15. If the change were not reported
    // at once, the empty reply would read as unchanged and fail the check.
    EXPECT_TRUE(firm("GET", QStringLiteral("/v1/tasks/watch?since=%1&timeout=30").arg(seq)).object()
                    .value("changed").toBool());
    insert("TV_RULES", {{"WORD", "x"}});
    // Asks from the number reached after the task insert, so only the rule inserted since then
    // could count as a change, and it must not.
    EXPECT_FALSE(firm("GET", QStringLiteral("/v1/tasks/watch?since=%1&timeout=0").arg(now)).object()
                     .value("changed").toBool());
    EXPECT_EQ(firm("GET", "/v1/tasks/watch?since=abc&timeout=1").status, 400);
}

TEST_F(CloudStandin, LogRowsAreStoredWithTheirSender)
{
    const QByteArray row = R"({"app":"TAVREL","version":"2.26.12.100","level":"WARN","category":"LOG",)"
                           R"("msg":"3 log rows were not kept","details":"sess=abc","machine":"PC1","username":"alice"})";
    const Reply r = firm("POST", "/v1/log", row);
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_GT(r.object().value("id").toInteger(), 0);
    // A refused body must store nothing either; the log is read afterwards and has to hold exactly
    // one row.
    EXPECT_EQ(firm("POST", "/v1/log", "not json").status, 400);

    const QJsonArray stored = call("GET", url("/__test/log")).array();
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject entry = stored.first().toObject();
    // The partner is not in the body or the path: the service finds it through the key. The
    // workstation likewise comes from the header, not from the machine named in the row.
    EXPECT_EQ(entry.value("partner").toString(), "P-100");
    EXPECT_EQ(entry.value("workstation").toString(), "3");
    EXPECT_EQ(entry.value("row").toObject(), QJsonDocument::fromJson(row).object());
}

TEST_F(CloudStandin, ActivityBatchCountsDuplicatesAndCarriesTheConfiguration)
{
    // One session for the whole test. Duplicates are recognised by sequence number within a
    // session, so a new uid for each batch would make them all count as new.
    const QString uid = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Builds a batch body from sequence numbers. An empty list is a valid batch that adds nothing
    // and still gets the configuration back.
    const auto batch = [&](QList<int> seqs) {
        QJsonArray events;
        for (int seq : seqs)
            events.append(QJsonObject{{"seq", seq}, {"at", "2024-05-01T10:00:00.000"}, {"cat", "NAV"}});
        return json({{"session", QJsonObject{{"uid", uid}, {"level", "full"}, {"dropped", 0}}},
                     {"events", events}});
    };
    const Reply first = firm("POST", "/v1/activity/batch", batch({1, 2, 3}));
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.object().value("accepted").toInt(), 3);
    EXPECT_EQ(first.object().value("duplicates").toInt(), 0);
    // The comparison covers the whole object, so a setting added to or dropped from the default
    // configuration has to be changed here too.
    EXPECT_EQ(first.object().value("cfg").toObject(),
              (QJsonObject{{"enabled", true}, {"level", "full"}, {"flush_s", 15}, {"beat_s", 60}, {"max_batch", 200}}));

    // Event 3 was in the first batch, so only 4 is new. A program that sends a batch again after a
    // lost answer therefore does not store its events twice.
    const Reply again = firm("POST", "/v1/activity/batch", batch({3, 4}));
    EXPECT_EQ(again.object().value("accepted").toInt(), 1);
    EXPECT_EQ(again.object().value("duplicates").toInt(), 1);

    // The configuration the service hands out is set by the test control.
    call("POST", url("/__test/activity-cfg"), R"({"enabled":false,"level":"standard","flush_s":30})");
    EXPECT_EQ(firm("POST", "/v1/activity/batch", batch({})).object().value("cfg").toObject().value("enabled"),
              QJsonValue(false));
    // Counts stored events, not sent ones: five were sent, and 1, 2, 3 and 4 remain.
    EXPECT_EQ(call("GET", url("/__test/activity")).object().value("events").toArray().size(), 4);

    QList<int> tooMany;
    // The numbers 0 to 500 make 501 events, and such a batch is refused as too large with 413.
    for (int i = 0; i < 501; ++i)
        tooMany << i;
    EXPECT_EQ(firm("POST", "/v1/activity/batch", batch(tooMany)).status, 413);
    EXPECT_EQ(firm("POST", "/v1/activity/batch", R"({"session":{"uid":"short"},"events":[]})").status, 400);
    // The session is valid here, unlike in the check before, so the refusal is caused by the event
    // without members.
    EXPECT_EQ(firm("POST", "/v1/activity/batch", R"({"session":{"uid":")" + uid.toUtf8() + R"("},"events":[{}]})")
                  .status,
              400);
}

TEST_F(CloudStandin, RowsSurviveARestart)
{
    const qint64 id = insert("TV_USERS", {{"USERNAME", "alice"}, {"WORKSTATION", "3"}, {"IS_ADMIN", true}});
    ASSERT_TRUE(s_cloud->restart()) << s_cloud->errorText().toStdString();
    const QJsonArray users = firm("GET", "/v1/data/TV_USERS?partner=P-100").array();
    // The ID has to survive along with the row, because other rows and the program refer to it.
    ASSERT_EQ(ids(users), QList<qint64>{id});
    EXPECT_EQ(users.first().toObject().value("IS_ADMIN"), QJsonValue(true));
}

TEST(CloudStandinProgram, SeedsTheDemoFirmOnceAndKeepsItsKeyPrivate)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo")}, false);
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    QFile keyFile(QDir(cloud.dataDir()).filePath(QStringLiteral("demo-firm.json")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // The file holds the firm's key, so neither the group nor others may have the right to read
    // it. The expected value is the empty set of permissions.
    EXPECT_EQ(keyFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const QJsonObject demo = QJsonDocument::fromJson(keyFile.readAll()).object();
    const QByteArray key = demo.value("key").toString().toUtf8();
    ASSERT_GE(key.size(), 32);
    const QString clients = cloud.baseUrl() + "/v1/data/TV_QUICKBOOKS?partner=" + demo.value("partner").toString();

    const Reply first = call("GET", clients, {}, {{"X-Api-Key", key}});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.array().size(), 5);
    // No partner is given, so the service takes the firm from the key. These resources must have
    // at least one row after seeding.
    for (const char *resource : {"TV_RULES", "TV_DEPOSIT_RULES", "TV_DEBIT_RULES", "TV_USERS", "TV_SETTINGS", "VERSION"}) {
        EXPECT_FALSE(call("GET", cloud.baseUrl() + "/v1/data/" + resource, {}, {{"X-Api-Key", key}}).array().isEmpty())
            << resource;
    }
    // Without --test-controls there are no test controls.
    EXPECT_EQ(call("POST", cloud.baseUrl() + "/__test/reset").status, 404);

    ASSERT_TRUE(cloud.restart());
    // Still five and not ten: starting again over existing data must not seed a second time.
    EXPECT_EQ(call("GET", clients, {}, {{"X-Api-Key", key}}).array().size(), 5);
}

// The demo firm's key file as the stand-in wrote it ({"partner", "key", "name"}); empty when unread.
QJsonObject DemoFirmFile(const StandinProcess &cloud)
{
    QFile file(QDir(cloud.dataDir()).filePath(QStringLiteral("demo-firm.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Every statement file the demo offers is one the service reads: the cafe's to send, and the
// colleague's statements the service has read already (two-digit years), which a user may send again.
TEST(CloudStandinProgram, EveryDemoStatementFileIsRead)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--demo-statements")},
                         false);
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    const QDir statements(QDir(cloud.dataDir()).filePath(QStringLiteral("statements")));
    const QStringList files = statements.entryList(QDir::Files);
    // The loop below checks nothing when there are no files, so an empty directory has to fail
    // here.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        // Reads the file in the test process with the reader's own function, without going through
        // HTTP. Finding text and finding transaction lines are checked apart, which shows at which
        // of the two steps a file fails.
        const cloud::StatementRead read = cloud::readStatementFile(statements.filePath(name));
        EXPECT_TRUE(read.hasText) << name.toStdString();
        EXPECT_FALSE(read.lines.isEmpty()) << name.toStdString();
    }
}

// Every statement the demo firm's service has read has the send-queue row it came from, with its
// file on disk: the posting looks the statement up there and stops the whole export without it.
TEST(CloudStandinProgram, EveryReadDemoStatementHasItsSendQueueRowAndFile)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--demo-statements")},
                         false);
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    const QJsonObject demo = DemoFirmFile(cloud);
    const QByteArray key = demo.value("key").toString().toUtf8();
    const QString partner = demo.value("partner").toString();
    ASSERT_FALSE(key.isEmpty());
    // Reads a whole resource of the demo firm. A refusal gives an empty list, which the checks on
    // the number of tasks and on the queued IDs then catch.
    const auto rows = [&](const char *resource) {
        return call("GET", cloud.baseUrl() + "/v1/data/" + resource + "?partner=" + partner, {}, {{"X-Api-Key", key}})
            .array();
    };
    QHash<QString, QString> queued;   // unique id -> file
    for (const QJsonValue &row : rows("TV_SEND_QUEUE"))
        queued.insert(row["UNIQUE_ID"].toString(), row["PDF_FILE"].toString());
    const QJsonArray tasks = rows("TASKS");
    // Makes sure the loop has something to check.
    ASSERT_GE(tasks.size(), 3);
    for (const QJsonValue &task : tasks) {
        const QString uid = task["UNIQUE_ID"].toString();
        // Fatal, because looking up an unknown ID would give an empty file name and hide the real
        // cause.
        ASSERT_TRUE(queued.contains(uid)) << uid.toStdString();
        EXPECT_TRUE(QFile::exists(queued.value(uid))) << queued.value(uid).toStdString();
    }
}

// The demo scripts/run opens (statement files): workstation 1 starts with an empty queue, each
// statement file to send is named after an account its client's QuickBooks has a link for, and
// the firm is set up for QuickBooks Online with an app in its integration settings that tavrel-qbo,
// given the app file as scripts/run gives it, knows; a restart keeps the same app.
TEST(CloudStandinProgram, TheDemoWithStatementsSendsStraightAwayAndConnectsToOnline)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--demo-statements")},
                         false);
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    const QJsonObject demo = DemoFirmFile(cloud);
    const QByteArray key = demo.value("key").toString().toUtf8();
    const QString partner = demo.value("partner").toString();
    ASSERT_FALSE(key.isEmpty());
    const auto get = [&](const QString &path) { return call("GET", cloud.baseUrl() + path, {}, {{"X-Api-Key", key}}); };
    const auto rows = [&](const QString &resource) {
        // The resource may already bring a filter, and then the partner is added with an
        // ampersand.
        return get("/v1/data/" + resource + (resource.contains('?') ? "&partner=" : "?partner=") + partner).array();
    };

    // The demo's tasks belong to workstation 2, the colleague's, so both sides are checked: an
    // empty queue for workstation 1 must not simply mean that no tasks were seeded.
    EXPECT_TRUE(rows(QStringLiteral("TASKS?filter=queuews&arg=1")).isEmpty());
    EXPECT_FALSE(rows(QStringLiteral("TASKS?filter=queuews&arg=2")).isEmpty());

    QHash<QString, QString> clients;   // id -> name
    for (const QJsonValue &row : rows(QStringLiteral("TV_QUICKBOOKS")))
        clients.insert(QString::number(row["ID"].toInteger()), row["CLIENT_NAME"].toString());
    QSet<QString> linked;   // statement names that have a link
    for (const QJsonValue &row : rows(QStringLiteral("TV_ACCOUNT_ALIASES")))
        linked.insert(row["FILE_ACCOUNT"].toString());
    // File names of statements that are already in the send queue. The directory holds these next
    // to the ones still to send, and only the latter are examined below.
    QSet<QString> read;
    for (const QJsonValue &row : rows(QStringLiteral("TV_SEND_QUEUE")))
        read.insert(QFileInfo(row["PDF_FILE"].toString()).fileName());
    int toSend = 0;
    for (const QString &file : QDir(QDir(cloud.dataDir()).filePath(QStringLiteral("statements"))).entryList(QDir::Files)) {
        if (read.contains(file))
            continue;
        ++toSend;
        // The account name is the part before the first caret: a file named X^Y belongs to account
        // X. Without a caret, section() would return the whole name, so that case is stopped
        // first.
        ASSERT_TRUE(file.contains(QLatin1Char('^'))) << file.toStdString();
        EXPECT_TRUE(linked.contains(file.section(QLatin1Char('^'), 0, 0))) << file.toStdString();
    }
    // Counts only the files that passed through the checks, so the demo cannot quietly run out of
    // statements to send.
    EXPECT_GE(toSend, 4);

    const QJsonObject settings = rows(QStringLiteral("TV_SETTINGS")).at(0).toObject();
    EXPECT_TRUE(settings["QBO_ENABLED"].toBool());
    EXPECT_FALSE(settings["QBO_USETESTENVIRONMENT"].toBool());
    const QString appFile = QDir(cloud.dataDir()).filePath(QStringLiteral("demo-qbo-app.json"));
    EXPECT_EQ(QFile(appFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // Taken from the service as the program would read it, not from the app file, so that the
    // later check compares the two sources with each other.
    const QJsonObject qbo = get(QStringLiteral("/v1/integrations")).object().value("qbo").toObject();
    ASSERT_FALSE(qbo["client_id"].toString().isEmpty());
    ASSERT_FALSE(qbo["client_secret"].toString().isEmpty());
    EXPECT_EQ(qbo["redirect_url"].toString(), QStringLiteral("http://localhost:8765/qbo-callback"));

    StandinProcess online(QStringLiteral("tavrel-qbo"), {QStringLiteral("--seed-demo"), QStringLiteral("--app-file"), appFile},
                          false);
    ASSERT_TRUE(online.start()) << online.errorText().toStdString() << online.stderrText().toStdString();
    // Uses the revoke call to find out whether the app's credentials are accepted. They go in a
    // Basic header, as the base64 of id, colon and secret, and the token named in the body does
    // not exist.
    const auto revoke = [&](const QString &id, const QString &secret) {
        return call("POST", online.baseUrl() + "/v2/oauth2/tokens/revoke", R"({"token":"none"})",
                    {{"Authorization", "Basic " + (id + ':' + secret).toUtf8().toBase64()},
                     {"Content-Type", "application/json"}})
            .status;
    };
    // 400 is the good result: the credentials were accepted and only the made-up token was
    // refused. With a wrong secret the request stops earlier, with 401.
    EXPECT_EQ(revoke(qbo["client_id"].toString(), qbo["client_secret"].toString()), 400);   // the app is known
    EXPECT_EQ(revoke(qbo["client_id"].toString(), QStringLiteral("wrong")), 401);

    ASSERT_TRUE(cloud.restart());
    // The whole object must be equal. A new ID or secret after the restart would no longer match
    // what tavrel-qbo read from the app file.
    EXPECT_EQ(get(QStringLiteral("/v1/integrations")).object().value("qbo").toObject(), qbo);
}

TEST(CloudStandinProgram, CommandLineRefusals)
{
    struct Case
    {
        QStringList args;
        QString message;
    };
    // Each command line is wrong in one way: an address open to other machines, a missing data
    // directory, a port above 65535 and an argument that does not exist. Port 0 is valid and asks
    // for a free port.
    const Case cases[] = {
        {{"--host", "0.0.0.0", "--port", "0", "--data", "/tmp"}, "loopback"},
        {{"--host", "127.0.0.1", "--port", "0"}, "--data is required"},
        {{"--host", "127.0.0.1", "--port", "70000", "--data", "/tmp"}, "bad port"},
        {{"--host", "127.0.0.1", "--port", "0", "--data", "/tmp", "--nope"}, "unknown argument --nope"},
    };
    for (const Case &c : cases) {
        QProcess process;
        process.start(QDir(StandinProcess::binDir()).filePath("tavrel-cloud"), c.args);
        // Also fails when the program accepts the arguments, because it would then keep serving
        // instead of ending.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(c.message))
            << c.args.join(' ').toStdString();
        // A starter waits for the ready line on standard output, so a refused start must print
        // nothing there.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

// Drives the program with QProcess directly, because the test is about the exit status after a
// termination request.
TEST(CloudStandinProgram, EndsCleanlyOnSigterm)
{
    QTemporaryDir data;
    QFile firms(QDir(data.path()).filePath(QStringLiteral("firms.json")));
    ASSERT_TRUE(firms.open(QIODevice::WriteOnly));
    firms.write("[{\"partner\":\"P-1\",\"key\":\"" + kKeyA + "\"}]");
    firms.close();
    QProcess process;
    process.start(QDir(StandinProcess::binDir()).filePath("tavrel-cloud"),
                  {"--host", "127.0.0.1", "--port", "0", "--data", data.path()});
    // The ready line comes once the program is listening. With port 0 it is also the only way to
    // learn which port was chosen.
    ASSERT_TRUE(process.waitForReadyRead(10000));
    const QByteArray ready = process.readLine();
    ASSERT_TRUE(ready.startsWith("ready http://127.0.0.1:")) << ready.toStdString();

    // A poll held open (for a minute) must not keep the program from ending.
    const QString base = QString::fromUtf8(ready.mid(6).trimmed());
    QNetworkReply *held = send("GET", base + "/v1/tasks/watch?since=0&timeout=60", {}, {{"X-Api-Key", kKeyA}});
    QNetworkReply *seq = send("GET", base + "/v1/tasks/watch?since=0&timeout=0", {}, {{"X-Api-Key", kKeyA}});
    finish(seq);   // the server has taken both requests by now
    // On Unix this sends SIGTERM, which a program can handle, unlike kill().
    process.terminate();
    // Ten seconds is far less than the minute the held poll asked for, so a program that waited
    // for the poll to end would fail here.
    ASSERT_TRUE(process.waitForFinished(10000));
    // A process ended by the signal itself is reported as a crash. A normal exit with code 0 shows
    // that the program handled the signal and shut down by its own route.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    finish(held, 5000);
}

} // namespace

// The data upgrade's side: batches keep their IDs and may add administrators only while the firm's
// upgrade runs; clearing and finishing are refused otherwise; a taken ID refuses the whole batch;
// new IDs continue above the imported ones.
TEST_F(CloudStandin, UpgradeBatchesKeepTheirIdsOnlyWhileTheUpgradeRuns)
{
    const QString batch = QStringLiteral("/v1/batch/TV_USERS?partner=P-100");
    // Two administrators with IDs chosen by the sender, as an upgrade brings them. OLD_COLUMN must
    // not stop the batch once the upgrade runs.
    const QJsonArray users{QJsonObject{{"ID", 500}, {"USERNAME", "ANN"}, {"IS_ADMIN", true}, {"OLD_COLUMN", 1}},
                           QJsonObject{{"ID", 501}, {"USERNAME", "BOB"}, {"IS_ADMIN", true}}};
    // Firms start upgraded: the service gives the IDs, and a second administrator needs one.
    Reply r = firm("POST", "/v1/migrate/cleartable?partner=P-100&table=TV_USERS");
    EXPECT_EQ(r.status, 409);
    r = firm("POST", "/v1/migrate/finalize?partner=P-100");
    EXPECT_EQ(r.status, 409);
    r = firm("POST", batch, QJsonDocument(users).toJson());
    EXPECT_EQ(r.status, 403) << "the second administrator is refused outside an upgrade";
    EXPECT_EQ(firm("GET", "/v1/data/TV_USERS?partner=P-100").array().size(), 0) << "all rows or none";

    // The control puts the firm back to before its upgrade. Acquiring the upgrade is then what
    // opens it for the same batch that was refused above.
    ASSERT_EQ(call("POST", url("/__test/upgrade"), json({{"partner", "P-100"}, {"state", "not_started"}})).status, 200);
    r = firm("POST", "/v1/migrate/acquire?partner=P-100&workstation=WS-1&user=ann&appver=2.0");
    EXPECT_EQ(r.object().value("result").toString(), QStringLiteral("acquired"));
    r = firm("POST", batch, QJsonDocument(users).toJson());
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.object().value("inserted").toInt(), 2);
    EXPECT_EQ(ids(firm("GET", "/v1/data/TV_USERS?partner=P-100").array()), (QList<qint64>{500, 501}));

    // Firm B cannot take ID 500 of the same resource; its batch stores nothing.
    ASSERT_EQ(call("POST", url("/__test/upgrade"), json({{"partner", "P-200"}, {"state", "in_progress"}})).status, 200);
    // ID 502 is free and comes first. It would be left behind if the rows were stored one at a
    // time, which is why the count afterwards must be 0.
    r = firm("POST", "/v1/batch/TV_USERS?partner=P-200",
             QJsonDocument(QJsonArray{QJsonObject{{"ID", 502}, {"USERNAME", "CY"}},
                                      QJsonObject{{"ID", 500}, {"USERNAME", "DI"}}})
                 .toJson(),
             kKeyB);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(firm("GET", "/v1/data/TV_USERS?partner=P-200", {}, kKeyB).array().size(), 0);

    EXPECT_EQ(firm("GET", "/v1/count/TV_USERS?partner=P-100").object().value("count").toInt(), 2);
    EXPECT_EQ(firm("POST", "/v1/migrate/finalize?partner=P-100").status, 200);
    EXPECT_EQ(firm("POST", "/v1/migrate/complete?partner=P-100").status, 200);
    // New users (added by an administrator) take IDs after the ones the upgrade brought.
    const Reply eve = call("POST", url(QStringLiteral("/v1/data/TV_USERS?partner=P-100")), json({{"USERNAME", "EVE"}}),
                           Headers{{"X-Api-Key", kKeyA}, {"X-App-Version", "2.26.12.100"}, {"X-Workstation", "3"},
                                   {"X-User", "BOB"}});
    ASSERT_EQ(eve.status, 200) << eve.body.toStdString();
    // 501 is the highest ID imported. A counter that had not moved past it would sooner or later
    // give out an ID already in use.
    EXPECT_GT(eve.object().value(QStringLiteral("ID")).toInteger(), 501);
    r = firm("GET", "/v1/migrate/status?partner=P-100");
    // The answer carries the text true and not a JSON boolean, so it is compared as a string.
    EXPECT_EQ(r.object().value("migrated").toString(), QStringLiteral("true"));
    // WS-2 asks for an upgrade that is already finished. The answer names WS-1, which shows that
    // the late request did not take it over.
    EXPECT_EQ(firm("POST", "/v1/migrate/acquire?partner=P-100&workstation=WS-2&user=bob&appver=2.0")
                  .object()
                  .value("workstation")
                  .toString(),
              QStringLiteral("WS-1"))
        << "done, by the workstation that finished";
}

// With --part-paths-only the stand-in is the service the program is given and nothing more: the
// interface's calls answer as before; a row read by its ID, a query member the interface does not
// list, a method a path does not take and the stand-in's own extras answer 404; the presence
// entries carry only the interface's members. Test controls stay.
TEST(CloudStandinProgram, PartPathsOnlyAnswers404OutsideTheInterface)
{
    // The last argument is left at its default, unlike in the other demo tests, because the test
    // controls must be present here.
    StandinProcess cloud(QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo"), QStringLiteral("--part-paths-only")});
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    QFile keyFile(QDir(cloud.dataDir()).filePath(QStringLiteral("demo-firm.json")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QJsonObject demo = QJsonDocument::fromJson(keyFile.readAll()).object();
    const QByteArray key = demo.value("key").toString().toUtf8();
    const QString partner = demo.value("partner").toString();
    // Sent with the calls to paths outside the interface too, so that a 404 there is about the
    // path or method and cannot be confused with a refused key.
    const Headers headers{{"X-Api-Key", key}, {"X-Workstation", "1"}, {"X-User", "ann"}};
    const auto at = [&](const QString &path) { return cloud.baseUrl() + path; };

    const Reply rows = call("GET", at("/v1/data/TASKS?partner=" + partner + "&filter=queuews&arg=1"), {}, headers);
    ASSERT_EQ(200, rows.status) << rows.body.toStdString();
    const Reply inserted = call("POST", at("/v1/data/TV_RULES?partner=" + partner), R"({"CLIENT_ID":5,"WORD":"ACME"})", headers);
    ASSERT_EQ(200, inserted.status) << inserted.body.toStdString();
    const qint64 id = inserted.object().value("ID").toInteger();
    EXPECT_EQ(200, call("PUT", at(QStringLiteral("/v1/data/TV_RULES/%1?partner=%2").arg(id).arg(partner)), R"({"WORD":"ACME INC"})", headers).status);
    EXPECT_EQ(200, call("GET", at("/v1/ping")).status);
    EXPECT_EQ(200, call("GET", at("/v1/presence"), {}, headers).status);
    EXPECT_EQ(200, call("POST", at("/__test/reset")).status) << "test controls are not the service's";

    const struct
    {
        const char *verb;
        QString path;
    } outside[] = {
        {"GET", QStringLiteral("/v1/data/TV_RULES/%1?partner=%2").arg(id).arg(partner)},
        {"GET", "/v1/data/TASKS?partner=" + partner + "&since=3"},
        {"GET", "/v1/rules/history?partner=" + partner + "&limit=5&before=9"},
        {"POST", "/v1/ping"},
        {"GET", "/health"},
        {"GET", "/v1/ip"},
        {"GET", "/v1/banks/supported.pdf"},
        {"POST", "/v1/support/code"},
        {"GET", "/v1/nowhere"},
    };
    for (const auto &o : outside) {
        const Reply r = call(o.verb, at(o.path), {}, headers);
        EXPECT_EQ(404, r.status) << o.verb << ' ' << o.path.toStdString() << ": " << r.body.toStdString();
    }

    // A beat with members the stand-in keeps; the entry read back carries only the interface's.
    ASSERT_EQ(200, call("POST", at("/v1/presence/beat"),
                        R"({"user":"ann","workstation":"1","activity":"In Tavrel","computer":"DESK-1","install":"i-1"})", headers)
                       .status);
    const QJsonArray entries = call("GET", at("/v1/presence"), {}, headers).object().value("entries").toArray();
    ASSERT_FALSE(entries.isEmpty());
    // The names allowed in an answer. They differ from those sent in a beat: the workstation is
    // sent as workstation and comes back as ws. The check goes one way, so an extra member such as
    // computer or install fails while a missing one does not.
    const QSet<QString> given{"user", "ws", "activity", "since_mins", "seen_secs"};
    for (const QJsonValue &entry : entries) {
        for (const QString &member : entry.toObject().keys())
            EXPECT_TRUE(given.contains(member)) << member.toStdString();
    }
}
