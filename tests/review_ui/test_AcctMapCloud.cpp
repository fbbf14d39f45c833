// The review's own fetch of the accounts map against the cloud stand-in, for a two-account statement
// that the prefetch's cache does not hold: the map comes late and lights the banner up; a refused,
// slow, unreadable or "tx"-less answer leaves the banner as it was before a map; an answer that comes
// after the user moved to another statement is dropped. A statement reopened after the program and
// the service were restarted shows what it showed before.

#include "ReviewWindowFixture.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "data/uWorkState.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "review/uAcctMap.h"
#include "review_ui/uAccountsBanner.h"
#include "review_ui/uReviewPanels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kPartner = QStringLiteral("7312");
const QString kKey = QStringLiteral("acct-map-window-key-81d0c3");
const char *kNote = "2 accounts: Checking ending 1234; Savings ending 5678";

QJsonObject MapOf(const QString &savingsLabel)
{
    return QJsonObject{
        {"accounts", QJsonArray{QStringLiteral("Checking ending 1234"), savingsLabel}},
        {"tx", QJsonArray{QJsonArray{0, "2026-02-01", "1250.00", "PAYROLL ACME"}, QJsonArray{0, "2026-02-03", "-82.25", "STAPLES STORE"},
                          QJsonArray{1, "2026-02-09", "300.00", "TRANSFER FROM CHECKING"}}}};
}

class AcctMapFetchCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite()
    {
        AcctMapJoinFetches();
        Cloud.Stop();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud.Fresh()) << Cloud.Error().toStdString();
        TLocaleService::PinForTests(TPinnedLocale::US);
        Cards.Install();
        // The review's parts as the program fills them.
        WireReviewForTest();
        ResetAcctMapForTests();
    }
    void TearDown() override
    {
        Window.reset();
        AcctMapJoinFetches();
        QApplication::processEvents();
        SetCardAnswerHook({});
        UnwireReviewForTest();
        ResetAcctMapForTests();
        TLocaleService::Reset();
    }

    static void Control(const char *path, const QJsonObject &body) { CloudControl(*Cloud.Process(), path, body); }
    static void ServeMap(const QString &uid, const QJsonObject &map)
    {
        Control("/__test/accounts-map", {{"partner", kPartner}, {"uid", uid}, {"map", map}});
    }
    static void Script(const QJsonObject &answer)
    {
        QJsonObject body = answer;
        body.insert("path", "/v1/tasks/accounts-map");
        body.insert("method", "GET");
        Control("/__test/script", body);
    }
    // The map requests the stand-in has answered.
    static int MapRequests()
    {
        THttpClient client;
        THttpRequest request;
        request.Url = Cloud.Process()->baseUrl() + QStringLiteral("/__test/requests?path=/v1/tasks/accounts-map");
        return int(QJsonDocument::fromJson(client.Send(request).Body).array().size());
    }

    void Statement(TReviewStatement &s, const QString &uid)
    {
        s.AddRow(uid, false, "1550.00", "82.25");
        s.Task->Last();
        s.Task->Edit();
        s.Task->FieldByName(QStringLiteral("ACCOUNTS_NOTE")).SetAsString(QString::fromLatin1(kNote));
        s.Task->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(QStringLiteral("Checking 1234"));
        s.Task->Post();
        FillLines(*s.Lines, {{"02/01/2026", "PAYROLL ACME", "1250.00"},
                             {"02/03/2026", "STAPLES STORE", "-82.25"},
                             {"02/09/2026", "TRANSFER FROM CHECKING", "300.00"}});
    }
    void Open(TReviewStatement &s)
    {
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Window->SetTables(s.Tables());
        ReviewHidesDashboard = true;
        Window->FormShow();
        Window->FormActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        QApplication::processEvents();
    }
    TAccountsBanner &Banner() { return AccountsBannerOf(*Window); }
    // Waits for the fetches to end and for their answers to be handed back: each ended fetch has
    // queued its answer to the GUI thread, so a call queued after them runs once they have.
    void Settle()
    {
        AcctMapJoinFetches();
        bool handedBack = false;
        QueueOnMainThread(nullptr, [&handedBack] { handedBack = true; });
        EXPECT_TRUE(QTest::qWaitFor([&handedBack] { return handedBack; }, 5000));
    }

    static inline TSuiteCloud Cloud{kPartner, kKey, QStringLiteral("Accounts map firm")};
    TFakeReviewHost Host;
    TCardScript Cards;
    std::unique_ptr<TfReviewTransactions> Window;
};

} // namespace

TEST_F(AcctMapFetchCloud, TheMapComesLateAndLightsTheBannerUp)
{
    ServeMap(QStringLiteral("AM-1"), MapOf(QStringLiteral("Savings ending 5678")));
    TReviewStatement s;
    Statement(s, QStringLiteral("AM-1"));
    Open(s);
    ASSERT_TRUE(Banner().isVisible()) << "the note shows the banner before the map";
    ASSERT_TRUE(QTest::qWaitFor([this] { return Banner().FState.HasMap(); }, 8000));
    EXPECT_EQ(Banner().FState.Count, (std::vector<int>{2, 1}));
    EXPECT_EQ(Banner().FLayout.Pills.size(), 2u);
    QString cached;
    EXPECT_TRUE(AcctMapGet(QStringLiteral("AM-1"), cached)) << "the answer is kept for the next showing";
    EXPECT_EQ(MapRequests(), 1);
}

TEST_F(AcctMapFetchCloud, AnswersWithoutAMapLeaveTheBannerAsItWas)
{
    struct Case
    {
        const char *Name;
        QJsonObject Answer;
    };
    const QByteArray noTx = QJsonDocument(QJsonObject{{"accounts", QJsonArray{"Checking ending 1234", "Savings ending 5678"}}})
                                .toJson(QJsonDocument::Compact);
    const Case cases[] = {
        {"refused", {{"status", 500}, {"body", R"({"error":"down"})"}}},
        {"not JSON", {{"status", 200}, {"body", "<html>maintenance</html>"}, {"content_type", "text/html"}}},
        {"without tx", {{"status", 200}, {"body", QString::fromUtf8(noTx)}, {"content_type", "application/json"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ResetAcctMapForTests();
        Control("/__test/reset", {});
        ServeMap(QStringLiteral("AM-2"), MapOf(QStringLiteral("Savings ending 5678")));
        Script(c.Answer);
        TReviewStatement s;
        Statement(s, QStringLiteral("AM-2"));
        Open(s);
        Settle();
        EXPECT_EQ(MapRequests(), 1) << "asked once, no retry";
        EXPECT_TRUE(Banner().isVisible());
        EXPECT_FALSE(Banner().FState.HasMap());
        EXPECT_TRUE(Banner().FLayout.Pills.empty());
        QString cached;
        EXPECT_FALSE(AcctMapGet(QStringLiteral("AM-2"), cached));
        int ticked = 0;
        for (s.Lines->First(); !s.Lines->Eof(); s.Lines->Next())
            ticked += s.Lines->FieldByName(QStringLiteral("Send")).AsBoolean() ? 1 : 0;
        EXPECT_EQ(ticked, 3) << "no line was unticked";
        Window.reset();
    }
}

TEST_F(AcctMapFetchCloud, ASlowAnswerLeavesTheWindowFreeAndStillCounts)
{
    ServeMap(QStringLiteral("AM-3"), MapOf(QStringLiteral("Savings ending 5678")));
    Script({{"delay_ms", 1500}});
    TReviewStatement s;
    Statement(s, QStringLiteral("AM-3"));
    QElapsedTimer shown;
    shown.start();
    Open(s);
    EXPECT_LT(shown.elapsed(), 1400) << "the window does not wait for the map";
    EXPECT_FALSE(Banner().FState.HasMap());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Banner().FState.HasMap(); }, 8000));
    EXPECT_GE(shown.elapsed(), 1400);
}

TEST_F(AcctMapFetchCloud, ALateAnswerForAnotherStatementIsDropped)
{
    ServeMap(QStringLiteral("AM-A"), MapOf(QStringLiteral("Savings ending 5678")));
    ServeMap(QStringLiteral("AM-B"), MapOf(QStringLiteral("Reserve ending 9999")));
    // The first statement's answer is slow; the second's comes at once.
    Control("/__test/script", {{"path", "/v1/tasks/accounts-map"},
                               {"method", "GET"},
                               {"answers", QJsonArray{QJsonObject{{"delay_ms", 1200}}, QJsonObject{}}}});
    TReviewStatement s;
    Statement(s, QStringLiteral("AM-A"));
    Open(s);
    ASSERT_EQ(Banner().FState.MapUid, QStringLiteral("AM-A"));

    // The user moves on to the next statement before the first map arrives.
    Statement(s, QStringLiteral("AM-B"));
    UpdateAccountsBanner(*Window);
    ASSERT_EQ(Banner().FState.MapUid, QStringLiteral("AM-B"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Banner().FState.HasMap(); }, 8000));
    EXPECT_EQ(Banner().FState.Labels.value(1), QStringLiteral("Reserve ending 9999"));

    Settle();
    EXPECT_EQ(Banner().FState.MapUid, QStringLiteral("AM-B"));
    EXPECT_EQ(Banner().FState.Labels.value(1), QStringLiteral("Reserve ending 9999")) << "the first statement's late map is dropped";
    QString cached;
    EXPECT_TRUE(AcctMapGet(QStringLiteral("AM-A"), cached)) << "it is kept for when that statement is shown";
}

namespace {

// What the review shows of a statement of two accounts: its ticks, the account picked in the
// banner and the accounts to pick from, the footer's total card and the Balance column.
struct TTwoAccountView
{
    QStringList Ticks;
    std::vector<bool> Picked;
    int SentFor = -1;   // the account the statement was sent for (its destination is the statement's own)
    size_t Pills = 0;
    QString Total;
    QStringList Balances;
};

TTwoAccountView ViewOf(TfReviewTransactions &window)
{
    TTwoAccountView view;
    TMemTable &lines = *window.Tables().Lines;
    for (lines.First(); !lines.Eof(); lines.Next())
        view.Ticks << lines.FieldByName(QStringLiteral("Description")).AsString() + QStringLiteral(": ")
                          + (lines.FieldByName(QStringLiteral("Send")).AsBoolean() ? QStringLiteral("ticked") : QStringLiteral("unticked"));
    lines.First();
    const TAccountsBanner &banner = AccountsBannerOf(window);
    view.Picked = banner.FState.Sel;
    view.SentFor = banner.FState.Own;
    view.Pills = banner.FLayout.Pills.size();
    const QList<TFootCard> cards = window.FFootBox->Cards();
    if (cards.size() == 3)
        view.Total = cards[2].Value + QStringLiteral(", ") + cards[2].Sub;
    const QAbstractItemModel *model = window.Grid_Quickbooks->model();
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Balance"))
            for (int row = 0; row < model->rowCount(); ++row)
                view.Balances << model->index(row, column).data().toString();
    return view;
}

} // namespace

TEST_F(AcctMapFetchCloud, AStatementReopenedAfterARestartShowsWhatItShowedBefore)
{
    // The map as the reader stores it, with each account's printed figures.
    QJsonObject map = MapOf(QStringLiteral("Savings ending 5678"));
    map.insert("summary", QJsonArray{QJsonObject{{"a", 0}, {"open", "1000.00"}, {"close", "2167.75"}, {"dep", "1250.00"}, {"deb", "82.25"}},
                                     QJsonObject{{"a", 1}, {"open", "5000.00"}, {"close", "5300.00"}, {"dep", "300.00"}, {"deb", "0.00"}}});
    ServeMap(QStringLiteral("AM-R"), map);
    TReviewStatement first;
    Statement(first, QStringLiteral("AM-R"));
    Open(first);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Banner().FState.HasMap(); }, 8000));
    const TTwoAccountView before = ViewOf(*Window);
    // The statement was sent for its checking account: only that account stays ticked.
    ASSERT_EQ(before.Ticks.join(QStringLiteral(" | ")).toStdString(),
              "PAYROLL ACME: ticked | STAPLES STORE: ticked | TRANSFER FROM CHECKING: unticked");
    ASSERT_EQ(before.Picked, (std::vector<bool>{true, false}));
    ASSERT_EQ(before.SentFor, 0);
    ASSERT_EQ(before.Total.toStdString(), "$1,167.75, 2 of 3 transactions");
    Window->close();
    Window.reset();

    // The program ends and the service restarts; the next start reads the statement as it was read,
    // with this user's saved ticks, and with the account it posts to in its ACCOUNT_NAME (the name
    // the file gave kept in QB_ACCOUNT), as the service holds it once the statement was linked.
    ResetAcctMapForTests();
    ASSERT_TRUE(Cloud.Restart()) << Cloud.Error().toStdString();
    TReviewStatement again;
    Statement(again, QStringLiteral("AM-R"));
    again.Task->Edit();
    again.Task->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(QStringLiteral("Checking"));
    again.Task->FieldByName(QStringLiteral("QB_ACCOUNT")).SetAsString(QStringLiteral("Checking 1234"));
    again.Task->Post();
    TStatementContext context;
    context.Lines = again.Lines.get();
    context.Completed = again.Task.get();
    TWorkState work(context);
    work.ApplyStateFile(work.GetTransactionStateFile());
    Open(again);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Banner().FState.HasMap(); }, 8000)) << "the map is the service's to keep";
    Settle();
    const TTwoAccountView after = ViewOf(*Window);
    EXPECT_EQ(after.Ticks, before.Ticks);
    EXPECT_EQ(after.Picked, before.Picked) << "the account picked before";
    EXPECT_EQ(after.SentFor, before.SentFor) << "the account the statement was sent for";
    EXPECT_EQ(after.Pills, before.Pills) << "the accounts to pick from";
    EXPECT_EQ(after.Total.toStdString(), before.Total.toStdString());
    EXPECT_EQ(after.Balances.join(QLatin1Char(' ')).toStdString(), before.Balances.join(QLatin1Char(' ')).toStdString());
}
