/*
 * Runs the year fetch against a local test service and looks at both ends: the requests the
 * service logged and the lists that YearLists() holds afterwards. StartYearFetch works on a thread
 * of its own and hands its answer to the main thread, so the tests wait with RunUntil before they
 * look. The lists, the pause and the workers are shared by the whole program, which is why the
 * fixture resets the module before and after each test. The last test needs no service and feeds
 * JSON text straight to the readers.
 */
#include "YearCloud.h"

#include "dashboards/uYearFetch.h"
#include "dashboards/uYgJson.h"

#include "platform/uClock.h"
#include "platform/uMainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// True means that no fetch is running any more, not that one took place. A start held back by the
// pause leaves FetchRunning false and also gives true, so tests that care count the requests with
// Gets.
bool FetchOnce(bool force)
{
    StartYearFetch(force);
    return RunUntil([] { return !YearLists().FetchRunning; });
}

int Gets(const QString &path)
{
    return int(LoggedRequests(path).size());
}

class YearFetch : public ::testing::Test
{
protected:
    // One service serves the whole suite; Fresh() in SetUp prepares it again for each test.
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }
    void SetUp() override
    {
        // The reset comes first so that it also happens when the service is not available and the
        // test is skipped. A skip in SetUp leaves out the test body, but TearDown still runs.
        ResetYearModuleForTests();
        if (!Cloud.Fresh())
            GTEST_SKIP() << Cloud.Error().toStdString();
    }
    void TearDown() override { ResetYearModuleForTests(); }

    // Two clients' posted year, a link, a withdrawn statement and a month status on the service.
    static void FillService()
    {
        // Makes clients 5 and 6. Their year comes to 48 rows together, the number the tests below
        // compare with, while the other three lists get one entry each.
        Control(QStringLiteral("/__test/posted-year"), {{"clients", 2}, {"year", 2025}, {"first_client", 5}});
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES?partner=") + kYearPartner,
                   QStringLiteral(R"({"CLIENT_ID":5,"FILE_ACCOUNT":"Visa 4242","QB_ACCOUNT":"Visa Card","IS_CC":true})"));
        Control(QStringLiteral("/__test/withdrawn"),
                {{"rows", QJsonArray{QJsonObject{{"UNIQUE_ID", "01-02-25--10-00-00-000--ANN--P--ID--A"},
                                                 {"CLIENT_ID", 5},
                                                 {"ACCOUNT_NAME", "Operating Checking"},
                                                 {"REASON", "removed-in-review"},
                                                 {"REPLACED_BY_UID", "01-02-25--11-00-00-000--ANN--P--ID--B"}}}}});
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_MONTH_STATUS?partner=") + kYearPartner,
                   QStringLiteral(R"({"CLIENT_ID":5,"ACCOUNT":"Savings","IS_CC":0,"YEAR_MONTH":"2025-06","STATUS":"CLOSED"})"));
    }

    static inline TSuiteCloud Cloud{kYearPartner, kYearKey, QStringLiteral("Year firm")};
};

// The four parts are asked for in a fixed order: rows, account links, withdrawn statements, month
// statuses. The test pins that order through the indexes of paths.
TEST_F(YearFetch, FourGetsWithOnlyTheFirmKey)
{
    FillService();
    ASSERT_TRUE(FetchOnce(false));
    const TYearLists &lists = YearLists();
    EXPECT_EQ(lists.DashRows.size(), 48);
    EXPECT_EQ(lists.AccountLinks.size(), 1);
    EXPECT_EQ(lists.WithdrawnRows.size(), 1);
    EXPECT_EQ(lists.WithdrawnRows.at(0).ReplacedBy, "01-02-25--11-00-00-000--ANN--P--ID--B");
    ASSERT_EQ(lists.MonthMarks.size(), 1);
    EXPECT_TRUE(lists.MarksLoaded);
    EXPECT_TRUE(lists.LastFetchOk);
    EXPECT_EQ(YearFetchState(), 1);

    // The stand-in's clock times come back as written, with "Z".
    const TYGDash &row = lists.DashRows.at(0);
    EXPECT_EQ(row.ClientId, 5);
    EXPECT_EQ(row.Lines, 21);
    EXPECT_EQ(row.DToS, "2025-01-31");
    // The time must arrive without a shift to the local zone, down to the milliseconds, or the
    // test would depend on where it runs.
    EXPECT_EQ(row.Sent.time(), QTime(10, 15, 30, 123));

    const QJsonArray log = LoggedRequests(QStringLiteral("/v1/*"));
    QStringList paths;
    for (const QJsonValue &value : log) {
        const QJsonObject request = value.toObject();
        // FillService has sent POSTs to the same service, and they are in the log too.
        if (request.value("method").toString() != "GET")
            continue;
        paths << request.value("path").toString() + QLatin1Char('?') + request.value("query").toString();
        const QStringList headers = HeaderNames(request);
        EXPECT_TRUE(headers.contains("x-api-key"));
        // Any other header starting with "x-" fails here, so nothing besides the firm's key goes
        // out in a custom header.
        for (const QString &name : headers)
            EXPECT_TRUE(!name.startsWith("x-") || name == "x-api-key") << name.toStdString();
        EXPECT_TRUE(request.value("headers").toObject().value("Accept-Encoding").toString().contains("gzip"));
    }
    ASSERT_EQ(paths.size(), 4);
    EXPECT_TRUE(paths[0].startsWith("/v1/dash/rows?")) << paths[0].toStdString();
    EXPECT_TRUE(paths[0].contains("dates=1"));
    EXPECT_TRUE(paths[1].startsWith("/v1/data/TV_ACCOUNT_ALIASES?partner=TV-YEAR-1"));
    EXPECT_TRUE(paths[2].startsWith("/v1/data/TV_TASKS_WITHDRAWN?partner=TV-YEAR-1"));
    EXPECT_TRUE(paths[3].startsWith("/v1/data/TV_MONTH_STATUS?partner=TV-YEAR-1"));
}

// Each part failing alone keeps its own list; the others take the new answers.
TEST_F(YearFetch, APartThatFailsKeepsItsList)
{
    FillService();
    ASSERT_TRUE(FetchOnce(false));
    const QStringList parts{"/v1/dash/rows", "/v1/data/TV_ACCOUNT_ALIASES", "/v1/data/TV_TASKS_WITHDRAWN",
                            "/v1/data/TV_MONTH_STATUS"};
    // Three ways to fail: an error status, a body that does not parse, and valid JSON of the wrong
    // shape, an object where an array is expected.
    const QList<QJsonObject> failures{{{"status", 500}, {"body", "{\"error\":\"down\"}"}},
                                      {{"status", 200}, {"body", "not JSON"}},
                                      {{"status", 200}, {"body", "{\"rows\":[]}"}}};
    for (const QString &part : parts) {
        for (const QJsonObject &failure : failures) {
            // Empty every list so that a part that was read shows as refilled.
            TYearLists &lists = YearLists();
            // One row fewer is enough to tell the cases apart. While the rows fail, the three
            // rounds go from 48 to 47, 46 and 45, because nothing refills them; the next part
            // starts at 44 and must be back at 48. So rowsBefore is read anew in each round.
            lists.DashRows.removeLast();
            lists.AccountLinks.clear();
            lists.WithdrawnRows.clear();
            lists.MonthMarks.clear();
            const int rowsBefore = int(lists.DashRows.size());
            QJsonObject script = failure;
            script.insert("path", part);
            // A script answers a single request, so the next round starts with a healthy service
            // again.
            Script(script);
            // Forced, because the good fetch just before would otherwise hold this one back.
            ASSERT_TRUE(FetchOnce(true));
            const bool rowsFailed = part == parts[0];
            EXPECT_EQ(lists.DashRows.size(), rowsFailed ? rowsBefore : 48) << part.toStdString();
            // Only the rows decide whether the fetch counts as good. A failure in one of the other
            // three parts leaves LastFetchOk true.
            EXPECT_EQ(lists.LastFetchOk, !rowsFailed);
            EXPECT_EQ(lists.AccountLinks.size(), part == parts[1] ? 0 : 1) << part.toStdString();
            EXPECT_EQ(lists.WithdrawnRows.size(), part == parts[2] ? 0 : 1) << part.toStdString();
            EXPECT_EQ(lists.MonthMarks.size(), part == parts[3] ? 0 : 1) << part.toStdString();
            EXPECT_TRUE(lists.MarksLoaded);
        }
    }
}

// A service that does not offer month statuses differs from one whose answer fails: here the old
// marks are dropped and MarksLoaded turns false, whereas a failed answer keeps both.
TEST_F(YearFetch, AServiceWithoutMonthStatusesEmptiesTheMarks)
{
    FillService();
    ASSERT_TRUE(FetchOnce(false));
    ASSERT_EQ(YearLists().MonthMarks.size(), 1);
    Control(QStringLiteral("/__test/month-status"), {{"offered", false}});
    ASSERT_TRUE(FetchOnce(true));
    EXPECT_TRUE(YearLists().MonthMarks.isEmpty());
    EXPECT_FALSE(YearLists().MarksLoaded);
    EXPECT_EQ(YearLists().DashRows.size(), 48);
}

TEST_F(YearFetch, TheThreeMinutePauseCountsFromAGoodFetchOnly)
{
    TTestClockScope clock;
    FillService();
    ASSERT_TRUE(FetchOnce(false));
    // 100 seconds lie within the pause of 180, so the start is skipped. The later step of 81
    // seconds makes 181 since the good fetch and a request goes out. Had the skipped start renewed
    // the pause, only 81 seconds would have passed and the count would stay at 1.
    clock.Clock().Advance(100 * 1000);
    ASSERT_TRUE(FetchOnce(false));
    EXPECT_EQ(Gets(QStringLiteral("/v1/dash/rows")), 1);
    clock.Clock().Advance(81 * 1000);
    ASSERT_TRUE(FetchOnce(false));
    EXPECT_EQ(Gets(QStringLiteral("/v1/dash/rows")), 2);
    // A forced start ignores the pause.
    ASSERT_TRUE(FetchOnce(true));
    EXPECT_EQ(Gets(QStringLiteral("/v1/dash/rows")), 3);

    // A start while one runs does nothing.
    StartYearFetch(true);
    StartYearFetch(true);
    ASSERT_TRUE(RunUntil([] { return !YearLists().FetchRunning; }));
    EXPECT_EQ(Gets(QStringLiteral("/v1/dash/rows")), 4);

    // A failed read of the rows starts no pause.
    Script({{"path", "/v1/dash/rows"}, {"status", 500}, {"body", "down"}});
    // This is request 5 and it fails. The unforced start that follows, with the clock not moved
    // on, still makes request 6, so a failure also lifts the pause left by the good fetch before
    // it.
    ASSERT_TRUE(FetchOnce(true));
    EXPECT_EQ(YearFetchState(), 2);
    ASSERT_TRUE(FetchOnce(false));
    EXPECT_EQ(Gets(QStringLiteral("/v1/dash/rows")), 6);
    EXPECT_EQ(YearFetchState(), 1);
}

// Without a partner id no worker starts. The state is already 2 when StartYearFetch returns, so
// there is nothing to wait for.
TEST_F(YearFetch, NoServerNoFetch)
{
    SetBridgePartnerId(QString());
    StartYearFetch(true);
    EXPECT_FALSE(YearLists().FetchRunning);
    EXPECT_EQ(YearFetchState(), 2);
}

TEST_F(YearFetch, LegacyFiguresOncePerClientAndAgainAfterAFailure)
{
    Control(QStringLiteral("/__test/legacy"),
            {{"rows", QJsonArray{QJsonObject{{"LEGACY_ID", 11}, {"CLIENT_ID", 5}, {"DATED_FROM", "2023-01-01"},
                                             {"DATED_TO", "2023-01-31"}, {"ACCOUNT", "Checking 1111"},
                                             {"CREDITCARD", 0}, {"TOTAL_TRANSACTIONS", 30}, {"USERNAME", "ann"},
                                             {"DATETIME", "2023-02-03T08:00:00-05:00"}},
                                 QJsonObject{{"LEGACY_ID", 12}, {"CLIENT_ID", 6}, {"DATED_TO", "2023-02-28"}},
                                 QJsonObject{{"LEGACY_ID", 13}, {"CLIENT_ID", 5}, {"DATED_TO", ""}}}}});
    // The second start finds client 5 already asked for and sends nothing; the third one, after
    // the answer is in, does the same. The log therefore holds one request.
    StartLegacyFetch(5, false);
    StartLegacyFetch(5, false);
    ASSERT_TRUE(RunUntil([] { return YearLists().LegacyRows.contains(5); }));
    StartLegacyFetch(5, false);
    // Client 5 has two rows on the service, but the one with an empty DATED_TO is left out.
    ASSERT_EQ(YearLists().LegacyRows.value(5).size(), 1);
    const TYGLegacy row = YearLists().LegacyRows.value(5).at(0);
    EXPECT_EQ(row.Received.time(), QTime(8, 0));   // the clock as written
    EXPECT_EQ(row.Lines, 30);
    const QJsonArray log = LoggedRequests(QStringLiteral("/v1/dash/legacy"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0).toObject().value("query").toString().contains("client=5"), true);

    Script({{"path", "/v1/dash/legacy"}, {"status", 500}, {"body", "down"}});
    StartLegacyFetch(6, false);
    // Waits for client 6 to leave LegacyAsked, which is how a failure shows. That works because
    // the start puts the client there before it returns.
    ASSERT_TRUE(RunUntil([] { return !YearLists().LegacyAsked.contains(6); }));
    EXPECT_FALSE(YearLists().LegacyRows.contains(6));
    StartLegacyFetch(6, false);
    ASSERT_TRUE(RunUntil([] { return YearLists().LegacyRows.contains(6); }));
    // One request for client 5 and two for client 6, the failed one and its repeat.
    EXPECT_EQ(LoggedRequests(QStringLiteral("/v1/dash/legacy")).size(), 3);
    StartLegacyFetch(5, true);   // forced: asked again
    // LegacyRows already contains client 5, so waiting for that would end at once; the request
    // count shows that the forced start really asked again.
    ASSERT_TRUE(RunUntil([] { return LoggedRequests(QStringLiteral("/v1/dash/legacy")).size() == 4; }));
}

// Ending the module must not leave a worker behind or let a late answer reach the lists. The delay
// of 4000 ms is far longer than the 400 ms waited, so the request is still open when YearModuleEnd
// is called.
TEST_F(YearFetch, ASlowAnswerAtProgramEndIsDroppedAndItsThreadJoined)
{
    FillService();
    Script({{"path", "/v1/dash/rows"}, {"delay_ms", 4000}});
    StartYearFetch(true);
    // Give the worker time to have its request held by the stand-in.
    QElapsedTimer held;
    held.start();
    RunUntil([&held] { return held.elapsed() > 400; });
    YearModuleEnd();
    EXPECT_EQ(YearWorkersForTests(), 0);
    EXPECT_TRUE(YearShutdown());
    // Runs whatever might still be queued for the main thread, so that the empty list below proves
    // the answer was dropped and not merely late.
    DrainMainThreadQueueForTests();
    QCoreApplication::processEvents();
    EXPECT_TRUE(YearLists().DashRows.isEmpty());
    EXPECT_TRUE(YearLists().FetchRunning);   // nothing was handed over

    // After the end nothing starts.
    StartLegacyFetch(5, true);
    EXPECT_FALSE(YearLists().LegacyAsked.contains(5));
}

TEST(YearFetchRead, RowsOfEachList)
{
    // Shows what the reader puts up with: a client number sent as the text "4.0", a workstation
    // sent as a number, and a TRANSACTIONS of 0, for which ENTRIES_FOUND is used. The 7 is no
    // object and is skipped, but the empty object still makes a row, which gives 2.
    const QList<TYGDash> dash = ReadDashRows(R"([{"UNIQUE_ID":"U1","CLIENT_ID":"4.0","TRANSACTIONS":0,"ENTRIES_FOUND":12,
        "WORKSTATION":3,"CREDITCARD":1,"PARTNER_RECEIVED_FILE":"2025-02-01T10:00:00Z"}, 7, {}])");
    ASSERT_EQ(dash.size(), 2);
    EXPECT_EQ(dash[0].Lines, 12);
    EXPECT_EQ(dash[0].Ws, "3");
    EXPECT_EQ(dash[0].ClientId, 4);
    EXPECT_TRUE(dash[0].IsCC);
    // The same pair of names stays twice when only the card flag differs. A blank QB_ACCOUNT or a
    // client of 0 drops the link.
    const QList<TYGLink> links = ReadAccountLinks(R"([{"CLIENT_ID":1,"FILE_ACCOUNT":"A","QB_ACCOUNT":"B","IS_CC":"TRUE"},
        {"CLIENT_ID":1,"FILE_ACCOUNT":"A","QB_ACCOUNT":"B","IS_CC":0},{"CLIENT_ID":1,"QB_ACCOUNT":" "},
        {"CLIENT_ID":0,"QB_ACCOUNT":"B"}])");
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[0].IsCC);
    EXPECT_FALSE(links[1].IsCC);
    const QList<TYGWd> withdrawn = ReadWithdrawnRows(R"([{"UNIQUE_ID":"U","CLIENT_ID":2},{"UNIQUE_ID":"","CLIENT_ID":2}])");
    EXPECT_EQ(withdrawn.size(), 1);
    // Text that is not a JSON array throws instead of giving an empty list, so a bad answer cannot
    // pass for an account without rows.
    EXPECT_THROW(ReadLegacyRows("{}"), EYearRead);
    EXPECT_THROW(ReadDashRows("<html>"), EYearRead);
}

} // namespace
