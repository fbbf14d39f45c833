// The review's rule check against the cloud stand-in's demo firm (Blue Fern Cafe): a statement of
// a client the service does not have is read a second time, its lines keep what they had, and the
// "Some rules were not read" notice comes once the review is the active window; the statement of
// the client the service has gets its rule and no notice; advanced rules the service fails to give
// twice leave the keyword rules alone at work, with the same notice (pictured under
// build/artifacts/review_rules/) and the events in the server log.

#include "ReviewWindowFixture.h"

#include "Artifacts.h"
#include "DemoRuleClient.h"

#include "DemoFirm.h"
#include "TimerSentinel.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "rules/uAdvRulesTable.h"
#include "review_ui/uRuleCheckUi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RuleCheckCloud : public DemoRuleTest
{
protected:
    void SetUp() override
    {
        DemoRuleTest::SetUp();
        ResetAdvRulesTableForTests();
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Shown << card.Title;
            if (card.Window && ReviewRuleState().AdvFailed)   // the client's own form is pictured elsewhere
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"), QStringLiteral("rules_not_read_advanced")));
            return 1;
        });
    }
    void TearDown() override
    {
        Window.reset();
        ResetAdvRulesTableForTests();
        DemoRuleTest::TearDown();
    }
    // The statement of that client, one line with the demo rule's keyword, checked as an opening checks it.
    void OpenAndCheck(qint64 clientId)
    {
        Stmt.Lines = MakeRuleLines({{"02/03/2026", Demo.Word + QStringLiteral(" 0042"), "-89.99", ""}});
        Stmt.AddRow(QStringLiteral("RC-1"), false, "0.00", "89.99");
        Stmt.Task->Edit();
        Stmt.Task->FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(clientId);
        Stmt.Task->Post();
        Window = ShowReviewWindow(Host, Stmt, 1100, 700);
        Window->SetTables({Stmt.Lines.get(), Stmt.Task.get(), Stmt.Task.get()});   // the task row as the queue row too
        RunReviewRuleCheck(*Window);
    }
    // The review made active: the watch's own timer shows the notice once, and stops.
    void ExpectNoticeOnceActive()
    {
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Shown.isEmpty(); }, 5000));
        // Stopped: a tick still to come would fall due before a timer of one tick started now.
        const int tries = RuleCheckNoticeTries();
        ASSERT_TRUE(TTimerSentinel(CoarseDueMs(kRuleCheckNoticeMs)).Wait());
        EXPECT_EQ(RuleCheckNoticeTries(), tries);
        EXPECT_EQ(Shown, QStringList{QStringLiteral("Some rules were not read")});
    }
    void ExpectNoNoticeOnceActive()
    {
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        // A watch that ran would tick, with the review active, before a timer of one tick started now.
        ASSERT_TRUE(TTimerSentinel(CoarseDueMs(kRuleCheckNoticeMs)).Wait());
        EXPECT_TRUE(Shown.isEmpty()) << Shown.join(QStringLiteral(", ")).toStdString();
    }
    static int ClientReads() { return ServiceRequests(QStringLiteral("/v1/data/TV_QUICKBOOKS")); }
    QString Account() const { return Field(QStringLiteral("Account"), Demo.Word); }
    // A field of the first line whose description starts with the word.
    QString Field(const QString &name, const QString &word) const
    {
        for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next())
            if (Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString().startsWith(word))
                return Stmt.Lines->FieldByName(name).AsString().trimmed();
        return {};
    }
    static void FailAdvancedRuleReads(int count) { FailServiceReads(QStringLiteral("/v1/data/TV_ADV_RULES"), count); }
    static int AdvancedRuleReads() { return ServiceRequests(QStringLiteral("/v1/data/TV_ADV_RULES")); }
    // The messages of the server log's RULES_CHECK rows, in the order they arrived.
    static QStringList RuleCheckLogRows()
    {
        QStringList out;
        const QJsonArray rows = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array();
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject().value(QStringLiteral("row")).toObject();
            if (row.value(QStringLiteral("category")).toString() == QLatin1String("RULES_CHECK"))
                out << row.value(QStringLiteral("level")).toString() + QLatin1Char(' ') + row.value(QStringLiteral("msg")).toString();
        }
        return out;
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
    QStringList Shown;
};

TEST_F(RuleCheckCloud, AClientTheServiceLacksIsReadAgainAndNoticedOnceTheReviewIsActive)
{
    const int reads = ClientReads();
    OpenAndCheck(987654321);
    EXPECT_TRUE(ReviewRuleState().ClientMissing);
    EXPECT_EQ(ClientReads() - reads, 1) << "the clients read a second time";
    EXPECT_TRUE(Account().isEmpty()) << "the lines keep what they had: " << Account().toStdString();
    EXPECT_TRUE(Module->Table_Quickbooks->Active()) << "the clients were read again from the service";
    EXPECT_GT(Module->Table_Quickbooks->RecordCount(), 0);
    EXPECT_TRUE(Shown.isEmpty()) << "no card before the review is active";
    ExpectNoticeOnceActive();
}

TEST_F(RuleCheckCloud, TheStatementsClientGetsItsRuleAndNoNotice)
{
    const int reads = ClientReads();
    OpenAndCheck(Demo.ClientID);
    EXPECT_FALSE(ReviewRuleState().ClientMissing);
    EXPECT_EQ(ClientReads(), reads) << "the clients are not read again";
    EXPECT_EQ(Account().compare(Demo.Account, Qt::CaseInsensitive), 0) << Account().toStdString();
    ExpectNoNoticeOnceActive();
}

TEST_F(RuleCheckCloud, AdvancedRulesReadAgainWhenTheFirstReadFails)
{
    const int reads = AdvancedRuleReads();
    FailAdvancedRuleReads(1);
    OpenAndCheck(Demo.ClientID);
    EXPECT_EQ(AdvancedRuleReads() - reads, 2);
    EXPECT_FALSE(ReviewRuleState().AdvFailed);
    EXPECT_EQ(Account().compare(Demo.Account, Qt::CaseInsensitive), 0) << Account().toStdString();
    ExpectNoNoticeOnceActive();
}

TEST_F(RuleCheckCloud, AdvancedRulesFailingTwiceLeaveTheKeywordRulesAndAreNoticed)
{
    ResetServerLogForTests();
    StartServerLog();
    const int reads = AdvancedRuleReads();
    const QStringList logBefore = RuleCheckLogRows();
    FailAdvancedRuleReads(2);
    OpenAndCheck(Demo.ClientID);

    EXPECT_EQ(AdvancedRuleReads() - reads, 2) << "read, then read once more";
    EXPECT_TRUE(ReviewRuleState().AdvFailed);
    EXPECT_FALSE(ReviewRuleState().ClientMissing);
    EXPECT_EQ(Account().compare(Demo.Account, Qt::CaseInsensitive), 0) << "the keyword rules still apply";
    EXPECT_TRUE(RuleCheckProblemText(false, true).startsWith(
        QStringLiteral("Tavrel could not read the advanced rules. Tavrel tried two times.")));

    // Both events reach the server log.
    const QStringList expected{QStringLiteral("WARN advanced rules not read, reading them again"),
                               QStringLiteral("ERROR advanced rules could not be read")};
    QStringList added;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        added = RuleCheckLogRows().mid(logBefore.size());
        return added.size() >= expected.size();
    }, 15000));
    EXPECT_EQ(added, expected);
    ResetServerLogForTests();

    EXPECT_TRUE(Shown.isEmpty()) << "no card before the review is active";
    ExpectNoticeOnceActive();
}

} // namespace
