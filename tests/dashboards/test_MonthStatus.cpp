/*
 * Checks how month status marks are read from a JSON list, how status numbers map to codes, texts
 * and colours, and how one mark is saved over HTTP. The reading and mapping tests call plain
 * functions, while the saving tests share one test cloud that is started once for the suite and
 * asked for a fresh state before each test. A saving test may first script an answer or change the
 * bridge address. It then saves the same oversized mark and looks at the result flag, the returned
 * mark, the error text or the request log.
 */
#include "YearCloud.h"

#include "dashboards/uMonthStatus.h"
#include "dashboards/uYgJson.h"

#include "platform/uAppVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(MonthStatusRead, RowsAndTheirChecks)
{
    // Ten entries go in and three come out. A short or impossible month, a zero client, an empty
    // account, a null ID or an entry that is no object drops just that entry; the rest of the list
    // is still read.
    const QByteArray json = R"([
        {"ID": 7, "CLIENT_ID": 3, "ACCOUNT": " Checking ", "IS_CC": 0, "YEAR_MONTH": "2025-03",
         "STATUS": " closed ", "NOTE": " gone ", "SET_BY": "ann", "SET_BY_WS": "2", "SET_AT": "2025-04-01T09:15:00Z"},
        {"ID": "8.0", "CLIENT_ID": 3.9, "ACCOUNT": "Visa", "IS_CC": 1, "YEAR_MONTH": "2025-04", "STATUS": "DONE"},
        {"ID": 9, "CLIENT_ID": 3, "ACCOUNT": "Visa", "YEAR_MONTH": "2025-3", "STATUS": "WAITING"},
        {"ID": 10, "CLIENT_ID": 3, "ACCOUNT": "Visa", "YEAR_MONTH": "2025-13", "STATUS": "WAITING"},
        {"ID": 11, "CLIENT_ID": 0, "ACCOUNT": "Visa", "YEAR_MONTH": "2025-05"},
        {"ID": 12, "CLIENT_ID": 3, "ACCOUNT": "", "YEAR_MONTH": "2025-05"},
        {"ID": null, "CLIENT_ID": 3, "ACCOUNT": "Visa", "YEAR_MONTH": "2025-05"},
        "not an object", 5,
        {"ID": 13, "CLIENT_ID": 3, "ACCOUNT": "Savings", "IS_CC": 0, "YEAR_MONTH": "2025-05", "STATUS": "outside",
         "SET_AT": "not a time"}
    ])";
    const QList<TMonthMark> marks = ReadMonthMarks(json);
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0].Id, 7);
    EXPECT_EQ(marks[0].Account, "Checking");
    // The month number is year * 12 + (month - 1), so March 2025 gives 2025 * 12 + 2 = 24302.
    EXPECT_EQ(marks[0].MonthNo, 24302);
    EXPECT_EQ(marks[0].Status, 2);
    EXPECT_EQ(marks[0].Note, "gone");
    EXPECT_EQ(marks[0].SetAt.time(), QTime(9, 15));
    // Numbers may arrive as text or with a fraction: "8.0" reads as 8, and the client 3.9 is cut
    // to 3, not rounded to 4.
    EXPECT_EQ(marks[1].Id, 8);
    EXPECT_EQ(marks[1].ClientId, 3);
    EXPECT_TRUE(marks[1].IsCC);
    EXPECT_EQ(marks[1].Status, 0);     // DONE is no status
    EXPECT_EQ(marks[2].Status, 4);
    // An unreadable time leaves SetAt invalid but keeps the row, unlike a bad month or client.
    EXPECT_FALSE(marks[2].SetAt.isValid());

    // Input that is no list as a whole throws instead of giving an empty result. Only the object
    // parses as JSON, so it alone gets "not a list"; the empty and the truncated text count as
    // "not JSON".
    for (const char *bad : {"not JSON", "{\"ID\": 1}", "", "[1, 2"}) {
        try {
            ReadMonthMarks(QByteArray(bad));
            ADD_FAILURE() << bad;
        } catch (const EYearRead &e) {
            EXPECT_STREQ(e.what(), QByteArray(bad).startsWith('{') ? "not a list" : "not JSON") << bad;
        }
    }
}

TEST(MonthStatusRead, CodesTextsAndColours)
{
    EXPECT_EQ(MonthStatusCode(1), "NO_ACTIVITY");
    EXPECT_EQ(MonthStatusCode(4), "OUTSIDE");
    // A number outside the known statuses falls back to the code of status 0, and that code reads
    // back as 0 two lines below.
    EXPECT_EQ(MonthStatusCode(9), "CLEARED");
    EXPECT_EQ(MonthStatusOf("  waiting "), 3);
    EXPECT_EQ(MonthStatusOf("CLEARED"), 0);
    EXPECT_EQ(MonthStatusCaption(7), "No status");
    EXPECT_EQ(MonthStatusChip(4), "Elsewhere");
    EXPECT_EQ(MonthStatusChip(0), "");
    EXPECT_EQ(MonthStatusColours(3).Ink, QColor(0x78, 0x4A, 0x90));
    EXPECT_TRUE(MonthStatusColours(4).Border.isValid());
    EXPECT_FALSE(MonthStatusColours(2).Border.isValid());
    // December 1999 would be 23999 by the formula but is refused with -1, while January 2000 is
    // accepted as 2000 * 12 = 24000.
    EXPECT_EQ(YearMonthToNo("1999-12"), -1);
    EXPECT_EQ(YearMonthToNo("2000-01"), 24000);
}

// Runs the saving tests against one shared cloud. When Fresh() fails, the skip in SetUp keeps the
// test body from running, so an unavailable cloud shows as skipped tests, not failed ones.
class MonthStatusSave : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }
    void SetUp() override
    {
        if (!Cloud.Fresh())
            GTEST_SKIP() << Cloud.Error().toStdString();
    }

    // Each text is longer than what may be sent: 260 characters against 250 for the account, 510
    // against 500 for the note, 70 against 60 and 30 against 20 for the two setter fields.
    // Changing a length here must keep it above its limit, or the cutting is no longer tested.
    static TMonthMark Mark()
    {
        TMonthMark mark;
        mark.ClientId = 42;
        mark.Account = QString(260, QLatin1Char('A'));
        mark.IsCC = true;
        mark.MonthNo = MonthNumber(2025, 3);
        mark.Status = 3;
        mark.Note = QString(510, QLatin1Char('n'));
        mark.SetBy = QString(70, QLatin1Char('u'));
        mark.SetByWs = QString(30, QLatin1Char('7'));
        return mark;
    }

    static inline TSuiteCloud Cloud{kYearPartner, kYearKey, QStringLiteral("Year firm")};
};

TEST_F(MonthStatusSave, SendsTheMembersInOrderCutAndTwoHeaders)
{
    TMonthMark saved;
    QString error;
    ASSERT_TRUE(SaveMonthMark(Mark(), saved, error)) << error.toStdString();
    EXPECT_GT(saved.Id, 0);
    EXPECT_TRUE(saved.SetAt.isValid());
    EXPECT_EQ(saved.Status, 3);

    const QJsonArray log = LoggedRequests(QStringLiteral("/v1/data/TV_MONTH_STATUS"));
    ASSERT_EQ(log.size(), 1);
    const QJsonObject request = log.at(0).toObject();
    EXPECT_EQ(request.value("method").toString(), "POST");
    // The body is compared as text, not as parsed JSON, because the order of the members is part
    // of what is tested. The call with several arguments fills all placeholders in one pass, so
    // inserted text is not searched for further ones.
    const QString expected = QStringLiteral(R"({"CLIENT_ID":42,"ACCOUNT":"%1","IS_CC":1,"YEAR_MONTH":"2025-03",)"
                                            R"("STATUS":"WAITING","NOTE":"%2","SET_BY":"%3","SET_BY_WS":"%4",)"
                                            R"("SET_BY_VERSION":"%5"})")
                                 .arg(QString(250, QLatin1Char('A')), QString(500, QLatin1Char('n')),
                                      QString(60, QLatin1Char('u')), QString(20, QLatin1Char('7')),
                                      AppFileVersion().left(24));
    EXPECT_EQ(request.value("body").toString(), expected);
    const QStringList headers = HeaderNames(request);
    EXPECT_TRUE(headers.contains("x-api-key"));
    EXPECT_TRUE(headers.contains("content-type"));
    // Besides the API key, no other header starting with "x-" may go out.
    for (const QString &name : headers)
        EXPECT_TRUE(!name.startsWith("x-") || name == "x-api-key") << name.toStdString();
    EXPECT_EQ(request.value("headers").toObject().value("Content-Type").toString(), "application/json");
}

TEST_F(MonthStatusSave, AnAnswerWithoutBodyStillCountsAndCarriesTheLocalTime)
{
    // With an empty body there is no ID to take over, so Id stays 0, yet the save succeeds. The
    // time must then lie within a minute of the local clock.
    Script({{"path", "/v1/data/TV_MONTH_STATUS"}, {"method", "POST"}, {"status", 201}, {"body", ""}});
    TMonthMark saved;
    QString error;
    ASSERT_TRUE(SaveMonthMark(Mark(), saved, error));
    EXPECT_EQ(saved.Id, 0);
    EXPECT_TRUE(saved.SetAt.isValid());
    EXPECT_LE(qAbs(saved.SetAt.secsTo(ClockNow())), 60);
}

TEST_F(MonthStatusSave, AServerErrorGivesTheStatusAndTheStartOfThePage)
{
    const QString page = QStringLiteral("<html>") + QString(1000, QLatin1Char('e'));
    Script({{"path", "/v1/data/TV_MONTH_STATUS"}, {"method", "POST"}, {"status", 500}, {"body", page}});
    TMonthMark saved;
    QString error;
    EXPECT_FALSE(SaveMonthMark(Mark(), saved, error));
    // The page is 1006 characters long; its first 300, "<html>" and 294 letters, follow the status
    // in the message.
    EXPECT_EQ(error, QStringLiteral("HTTP 500 ") + page.left(300));
}

TEST_F(MonthStatusSave, WithoutAServerNothingIsSent)
{
    // The address is put back before the log is read, and the empty log shows that the save gave
    // up before sending.
    const QString base = BridgeConfig().BaseURL;
    SetBridgeBaseURL(QString());
    TMonthMark saved;
    QString error;
    EXPECT_FALSE(SaveMonthMark(Mark(), saved, error));
    EXPECT_EQ(error, "no server");
    SetBridgeBaseURL(base);
    EXPECT_EQ(LoggedRequests(QStringLiteral("/v1/data/TV_MONTH_STATUS")).size(), 0);
}

TEST_F(MonthStatusSave, AnUnreachableServerGivesTheTransportsMessage)
{
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:1"));
    TMonthMark saved;
    QString error;
    EXPECT_FALSE(SaveMonthMark(Mark(), saved, error));
    // The wording comes from the transport, so only its presence is checked.
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
