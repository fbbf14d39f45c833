// The review's model against the cloud stand-in on loopback: the accounts-map prefetch (requests
// counted in the stand-in's log), and the totals of a statement written through to its TASKS row.
#include "ReviewFixture.h"

#include "review/uAcctMap.h"

#include "CloudFirm.h"
#include "LogCloud.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uLocale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kPartner = QStringLiteral("7303");
const QString kKey = QStringLiteral("review-firm-key-0c51e9aa");

class ReviewCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Review firm")); }
    static void TearDownTestSuite()
    {
        ResetAcctMapForTests();
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }

    void SetUp() override
    {
        // The null test comes first in the condition and again in the message, because both go on
        // to use the pointer.
        ASSERT_TRUE(Cloud && Cloud->isRunning()) << (Cloud ? Cloud->errorText().toStdString() : "");
        TLocaleService::PinForTests(TPinnedLocale::US);
        // The reset comes before the settings, so that a test runs with exactly the address, key,
        // partner, workstation and user given below.
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        SetBridgeWorkstation(QStringLiteral("3"));
        SetBridgeUser(QStringLiteral("anna"));
        ResetAcctMapForTests();
        Control("/__test/reset", {});
    }
    void TearDown() override
    {
        ResetAcctMapForTests();
        TLocaleService::Reset();
    }

    // Uses an HTTP client of its own and not the bridge, so it does not depend on the firm key,
    // which one test clears. An answer that is not JSON comes back as a null document.
    static QJsonDocument Control(const char *path, const QJsonObject &body)
    {
        THttpClient client;
        THttpRequest request;
        request.Verb = "POST";
        request.Url = Cloud->baseUrl() + QLatin1String(path);
        request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.Headers = {{"Content-Type", "application/json"}};
        return QJsonDocument::fromJson(client.Send(request).Body);
    }

    // The path in the query limits the log to accounts-map requests. An answer that does not parse
    // gives an empty array, which a caller sees as no requests.
    static QJsonArray MapRequests()
    {
        THttpClient client;
        THttpRequest request;
        request.Url = Cloud->baseUrl() + QStringLiteral("/__test/requests?path=/v1/tasks/accounts-map");
        return QJsonDocument::fromJson(client.Send(request).Body).array();
    }

    static void StoreMap(const QString &uid)
    {
        const QJsonObject map{{"accounts", QJsonArray{"Checking ending 1111", "Savings ending 2222"}},
                              {"tx", QJsonArray{QJsonArray{0, "2026-01-02", "12.50", "DEPOSIT"}}}};
        Control("/__test/accounts-map", {{"partner", kPartner}, {"uid", uid}, {"map", map}});
    }

    // Asks the cache again and again, since the prefetch returns before its answer is in. False
    // means that the map did not arrive within the limit.
    static bool WaitCached(const QString &uid)
    {
        QString json;
        return logcloud::WaitFor([&] { return AcctMapGet(uid, json); }, 10000);
    }

    static inline StandinProcess *Cloud = nullptr;
};

TEST_F(ReviewCloud, PrefetchAsksOnceAndKeepsTheAnswer)
{
    const QString uid = QStringLiteral("U 1/&?x");   // spaces and special characters go URL-encoded
    StoreMap(uid);
    // A slow answer keeps the first fetch running while the second prefetch comes.
    THttpClient client;
    THttpRequest script;
    script.Verb = "POST";
    script.Url = Cloud->baseUrl() + QStringLiteral("/__test/script");
    script.Body = R"({"path":"/v1/tasks/accounts-map","method":"GET","delay_ms":400})";
    client.Send(script);
    AcctMapPrefetch(uid);
    AcctMapPrefetch(uid);
    ASSERT_TRUE(WaitCached(uid));
    AcctMapPrefetch(uid);   // cached: no request
    // Waits for any fetch still running, so that a needless extra request would be in the log
    // before it is counted.
    AcctMapJoinFetches();

    const QJsonArray requests = MapRequests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject r = requests.at(0).toObject();
    // The value is compared after decoding. Sent without encoding, the "&" in the uid would end
    // the value early at "U 1/".
    EXPECT_EQ(QUrlQuery(r.value("query").toString()).queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded), uid);
    const QJsonObject headers = r.value("headers").toObject();
    EXPECT_EQ(headers.value("X-Api-Key").toString(), kKey);
    EXPECT_EQ(headers.value("X-Workstation").toString(), QStringLiteral("3"));
    EXPECT_EQ(headers.value("X-User").toString(), QStringLiteral("anna"));
    EXPECT_FALSE(headers.value("X-App-Version").toString().isEmpty());
    QString json;
    ASSERT_TRUE(AcctMapGet(uid, json));
    EXPECT_TRUE(json.contains(QLatin1String("\"tx\"")));
}

TEST_F(ReviewCloud, AnswersWithoutTheMapAreNotKeptAndAskedAgain)
{
    // The cases show that status and content both count: the 500 answer has a "tx" in its body and
    // is still refused, and the 200 answer is refused because it holds an error object.
    struct Case
    {
        const char *Name;
        const char *Script;   // nullptr: the real handler (404, no map stored)
    } cases[] = {
        {"no map stored", nullptr},
        {"server error", R"({"path":"/v1/tasks/accounts-map","status":500,"body":"{\"tx\":[]}"})"},
        {"an error object", R"({"path":"/v1/tasks/accounts-map","status":200,"body":"{\"error\":\"busy\"}"})"},
    };
    // The log is not cleared between the cases, so the expected count grows with them to 1, 2 and
    // 3.
    int asked = 0;
    for (const Case &c : cases) {
        const QString uid = QStringLiteral("U-NOMAP");
        if (c.Script)
            Control("/__test/script", QJsonDocument::fromJson(c.Script).object());
        AcctMapPrefetch(uid);
        // Without this wait the cache would be empty simply because the answer was still on its
        // way, and the check below would prove nothing.
        AcctMapJoinFetches();
        ++asked;
        QString json;
        EXPECT_FALSE(AcctMapGet(uid, json)) << c.Name;
        EXPECT_EQ(MapRequests().size(), asked) << c.Name;   // each prefetch asked again
    }
    // No firm key: nothing is asked.
    SetBridgeApiKey(QString());
    AcctMapPrefetch(QStringLiteral("U-NOKEY"));
    AcctMapJoinFetches();
    EXPECT_EQ(MapRequests().size(), asked);
}

TEST_F(ReviewCloud, CacheKeepsTheLast64Stored)
{
    // One more than the cache holds: storing T65 pushes out T1, the oldest, and T2 to T65 stay.
    for (int i = 1; i <= 65; ++i)
        AcctMapPut(QStringLiteral("T%1").arg(i), QStringLiteral("{\"tx\":[%1]}").arg(i));
    QString json;
    EXPECT_FALSE(AcctMapGet(QStringLiteral("T1"), json));
    EXPECT_TRUE(AcctMapGet(QStringLiteral("T2"), json));
    // Storing again replaces the text without making it younger.
    AcctMapPut(QStringLiteral("T2"), QStringLiteral("{\"tx\":[\"again\"]}"));
    // T2 is still the oldest in spite of its new text, so T66 pushes it out. Had storing again
    // renewed its place, T3 would have gone instead.
    AcctMapPut(QStringLiteral("T66"), QStringLiteral("{\"tx\":[]}"));
    EXPECT_FALSE(AcctMapGet(QStringLiteral("T2"), json));
    EXPECT_TRUE(AcctMapGet(QStringLiteral("T3"), json));
    // An empty uid or an empty text is not stored, so T3 keeps the text it got in the loop.
    AcctMapPut(QString(), QStringLiteral("x"));
    AcctMapPut(QStringLiteral("T3"), QString());
    ASSERT_TRUE(AcctMapGet(QStringLiteral("T3"), json));
    EXPECT_EQ(json, QStringLiteral("{\"tx\":[3]}"));
}

// The statement's row of the data module's task table, opened on the stand-in.
class ReviewCloudTotals : public ReviewCloud
{
protected:
    void SetUp() override
    {
        ReviewCloud::SetUp();
        Module = std::make_unique<TDataModule1>();
        // The global only borrows the module; the unique_ptr owns it.
        DataModule1 = Module.get();
        Module->Workstation = QStringLiteral("3");
    }
    void TearDown() override
    {
        // Cleared before the module is destroyed, so the global never points at a deleted object.
        DataModule1 = nullptr;
        Module.reset();
        ReviewCloud::TearDown();
    }

    // Stores a statement and opens the task table on it with its lines loaded.
    void OpenStatement(const QString &uid, const QJsonObject &task, const QJsonArray &lines)
    {
        QJsonObject row = task;
        row.insert("UNIQUE_ID", uid);
        row.insert("CLIENT_ID", 1);
        // Has to agree with the filter argument "3" below, or the opened table would not hold the
        // row that Locate looks for.
        row.insert("WORKSTATION", 3);
        row.insert("STARTED", "x");
        row.insert("COMPLETED", "x");
        row.insert("SCANNED_DOC", 0);
        const QJsonDocument stored = Control("/__test/statement", {{"partner", kPartner}, {"task", row}, {"lines", lines}});
        ASSERT_TRUE(stored.object().contains("ID")) << stored.toJson().toStdString();
        TTVBridgeTable &t = *Module->Table_Completed;
        t.SetFilterName(QStringLiteral("queuews"));
        t.SetFilterArg(QStringLiteral("3"));
        t.Open();
        // Puts the table on the stored row. TRANSACTIONS_TABLE is read from the current row next,
        // so a failed Locate must stop here.
        ASSERT_TRUE(t.Locate(QStringLiteral("UNIQUE_ID"), uid));
        Ctx.Lines = Module->Table_Client_Transactions;
        Ctx.Completed = Module->Table_Completed;
        // State files go to a temporary directory that is removed with the fixture, so tests leave
        // nothing for each other.
        Ctx.StateDir = State.path();
        LoadTransactionsFromBytes(Ctx, t.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes(), false);
        Model = std::make_unique<TReviewModel>(TReviewTables{Module->Table_Client_Transactions, &t, nullptr}, &Host);
        Model->SetView(&View, &View);
        Totals = std::make_unique<TStatementTotals>(*Model);
    }

    // The stand-in's copy of the row.
    QJsonObject ServerRow(const QString &uid) const
    {
        // Fetches all of the partner's tasks and picks the row by uid. If none fits, the empty
        // object makes the callers' comparisons fail and does not crash them.
        const QJsonArray rows =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner)).toUtf8()).array();
        for (const QJsonValue &v : rows)
            if (v.toObject().value("UNIQUE_ID").toString() == uid)
                return v.toObject();
        return {};
    }

    std::unique_ptr<TDataModule1> Module;
    QTemporaryDir State;
    TStatementContext Ctx;
    TPlainReviewHost Host;
    TRecordingReviewView View;
    std::unique_ptr<TReviewModel> Model;
    std::unique_ptr<TStatementTotals> Totals;
};

TEST_F(ReviewCloudTotals, CsvStatementGetsItsPeriodAndTotalsOnTheTaskRow)
{
    // The stored totals are zero and are replaced by sums of the lines: 1200.10 in credits, and
    // 700.25 + 4.50 = 704.75 in debits, kept as a positive figure. The period expected below
    // starts on 03/14/2026, the date of the last line, and ends with that month.
    OpenStatement(QStringLiteral("CSV-1"), {{"CSV", 1}, {"CREDITS_TOTAL", 0}, {"DEBITS_TOTAL", 0}},
                  {QJsonObject{{"Date", "03/02/2026"}, {"Description", "DEPOSIT"}, {"Total", "1200.10"}},
                   QJsonObject{{"Date", "03/09/2026"}, {"Description", "RENT"}, {"Total", "-700.25"}},
                   QJsonObject{{"Date", "03/14/2026"}, {"Description", "FEE"}, {"Total", "-4.5"}}});
    ASSERT_EQ(Module->Table_Client_Transactions->RecordCount(), 3);
    ASSERT_TRUE(Totals->Recalculate(TCalcStart::Forced));
    const QJsonObject row = ServerRow(QStringLiteral("CSV-1"));
    EXPECT_EQ(row.value("TRANSACTIONS_DATED_FROM").toString(), QStringLiteral("03/14/2026"));
    EXPECT_EQ(row.value("TRANSACTIONS_DATED_TO").toString(), QStringLiteral("03/31/2026"));
    EXPECT_EQ(Currency::FromJson(row.value("CREDITS_TOTAL")), Money("1200.1"));
    EXPECT_EQ(Currency::FromJson(row.value("DEBITS_TOTAL")), Money("704.75"));
    EXPECT_TRUE(Totals->InBalance);
}

TEST_F(ReviewCloudTotals, ACorrectedPrintedTotalIsWrittenThrough)
{
    // The printed debits of 4.50 agree with the FEE line, so only the credits, 100 against
    // 1200.10, keep the statement out of balance.
    OpenStatement(QStringLiteral("PDF-1"), {{"CSV", 0}, {"CREDITS_TOTAL", 100}, {"DEBITS_TOTAL", 4.5}},
                  {QJsonObject{{"Date", "03/02/2026"}, {"Description", "DEPOSIT"}, {"Total", "1200.10"}},
                   QJsonObject{{"Date", "03/14/2026"}, {"Description", "FEE"}, {"Total", "-4.5"}}});
    ASSERT_TRUE(Totals->Recalculate(TCalcStart::Forced));
    EXPECT_FALSE(Totals->InBalance);
    View.Typed = QStringLiteral("1,200.10");   // OK, then "Update totals"
    // The argument picks the credits, as the title of the first card shows. The typed text is read
    // with its thousands separator, and the balance is renewed without another call to
    // Recalculate.
    Totals->CorrectPrintedTotal(true);
    EXPECT_EQ(View.Cards, (QStringList{"Total credits", "Update the totals?"}));
    EXPECT_EQ(Currency::FromJson(ServerRow(QStringLiteral("PDF-1")).value("CREDITS_TOTAL")), Money("1200.1"));
    EXPECT_TRUE(Totals->InBalance);
}

} // namespace
