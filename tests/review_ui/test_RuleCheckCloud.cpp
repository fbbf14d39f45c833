// The review's rule check against the cloud stand-in's demo firm (Blue Fern Cafe): a statement of
// a client the service does not have is read a second time, its lines keep what they had, and the
// "Some rules were not read" notice comes once the review is the active window; the statement of
// the client the service has gets its rule and no notice.

#include "ReviewWindowFixture.h"

#include "DemoRuleClient.h"

#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "review/uRuleCheck.h"
#include "review_ui/uRuleCheckUi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RuleCheckCloud : public DemoRuleTest
{
protected:
    void SetUp() override
    {
        DemoRuleTest::SetUp();
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Shown << card.Title;
            return 1;
        });
    }
    void TearDown() override
    {
        Window.reset();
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
    // The reads of the clients table the service has answered so far.
    static int ClientReads()
    {
        const QString log = BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/requests?path=/v1/data/TV_QUICKBOOKS"), QString());
        return int(QJsonDocument::fromJson(log.toUtf8()).array().size());
    }
    QString Account() const
    {
        Stmt.Lines->First();
        return Stmt.Lines->FieldByName(QStringLiteral("Account")).AsString().trimmed();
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

    // The watch's own timer shows the card once the review is active, and stops.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Shown.isEmpty(); }, 5000));
    QTest::qWait(1600);
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Some rules were not read")});
}

TEST_F(RuleCheckCloud, TheStatementsClientGetsItsRuleAndNoNotice)
{
    const int reads = ClientReads();
    OpenAndCheck(Demo.ClientID);
    EXPECT_FALSE(ReviewRuleState().ClientMissing);
    EXPECT_EQ(ClientReads(), reads) << "the clients are not read again";
    EXPECT_EQ(Account().compare(Demo.Account, Qt::CaseInsensitive), 0) << Account().toStdString();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QTest::qWait(1600);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join(QStringLiteral(", ")).toStdString();
}

} // namespace
