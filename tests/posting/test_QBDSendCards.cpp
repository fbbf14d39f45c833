// The cards of one statement's send to tavrel-qbd that end it without a stop from QuickBooks'
// answers alone: a journal entry QuickBooks refuses, the statement's own records failing after
// QuickBooks took the lines, and a task whose row is missing from the send queue. Each card is
// checked and pictured (offscreen) as the user sees it. And the runs of the send loop that find
// nothing to send: nothing read, or a run for other statements only.
#include "posting/uQBDSend.h"
#include "posting/uReviewHandOff.h"
#include "posting/uSendLoop.h"
#include "QBDPostingFixture.h"
#include "Artifacts.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uMessageCard.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qbdposting;

namespace {

class QBDSendCardsTest : public QBDPostingTest
{
protected:
    void SetUp() override
    {
        QBDPostingTest::SetUp();
        SendLoopHooks().ValidateRules = [] {};
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            QString text;
            for (TCardLabel *label : card.Window->findChildren<TCardLabel *>())
                text += label->Caption() + QLatin1Char('\n');
            Bodies.append(text);
            // A card asking again (a wrong company file) would loop: stop it.
            if (Titles.size() > 3)
                return CardResult::Yes;
            if (!Picture.isEmpty()) {
                EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng("processing", Picture)));
            }
            return CardResult::Ok;
        });
    }
    void TearDown() override
    {
        SendLoopHooks().ValidateRules = nullptr;
        QBDPostingTest::TearDown();
    }

    QString Picture;
    QStringList Titles, Bodies;
};

TEST_F(QBDSendCardsTest, JournalEntryQuickBooksRefusesIsExplainedAndNothingIsPosted)
{
    ClientWithFile(true);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "CHECK 77", "-40.00"}});
    Picture = QStringLiteral("send_journal_refused");
    Qbd.FailNextAdds(3180);
    const std::exception_ptr error = Send();
    ASSERT_TRUE(error) << "the send stops";
    EXPECT_TRUE(Qbd.Transactions().isEmpty());
    ASSERT_EQ(QStringList{QStringLiteral("QuickBooks reported a problem")}, Titles);
    EXPECT_TRUE(Bodies.at(0).contains(QStringLiteral("The journal entry was not saved"))) << Bodies.at(0).toStdString();
    EXPECT_TRUE(Bodies.at(0).contains(QStringLiteral("The statement stays in the queue")));
    EXPECT_EQ(2, Ticked()) << "every line stays ticked for the next send";
}

TEST_F(QBDSendCardsTest, RecordsFailingAfterQuickBooksTookTheLinesStillEndTheStatementDone)
{
    ClientWithFile(false);
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "CHECK 77", "-40.00"}});
    Picture = QStringLiteral("send_in_quickbooks_records_failed");
    // The transaction log cannot be written: the service behind it does not answer.
    Module->Table_Transaction_Log->Close();
    TQBDSendResult result = qsLinesLeft;
    const std::exception_ptr error = Send(&result);
    EXPECT_FALSE(error) << "the lines are in: no stop";
    EXPECT_EQ(qsDone, result);
    EXPECT_EQ(2, Qbd.Transactions().size());
    ASSERT_EQ(QStringList{QStringLiteral("The transactions are in QuickBooks")}, Titles);
    EXPECT_TRUE(Bodies.at(0).contains(QStringLiteral("so it is marked as done and nothing is sent twice")));
}

TEST_F(QBDSendCardsTest, TaskMissingFromTheSendQueueEndsTheRunWithItsCard)
{
    Local(Module->Table_Send2Server_NoFilter);
    Module->Table_Send2Server_NoFilter->LoadFromJson(QStringLiteral(R"([{"ID":5,"UNIQUE_ID":"U-OTHER","CLIENT_ID":7}])"));
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
    Picture = QStringLiteral("send_task_not_in_queue");
    bQuickbooksClick(Posting());
    ASSERT_EQ(QStringList{QStringLiteral("Task not found in the send queue")}, Titles);
    EXPECT_TRUE(Bodies.at(0).contains(QStringLiteral("U-41")));
    EXPECT_TRUE(Qbd.Transactions().isEmpty());
    EXPECT_TRUE(Module->Table_Completed->FieldByName(QStringLiteral("PARTNER_RECEIVED_FILE")).IsNull())
        << "the statement is not stamped done";
}

// A statement account QuickBooks does not have yet, created from the pick dialog during the send,
// is created as the statement's kind of account: the send resets its kit objects first, and the
// account object must not fall back to an expense account.
TEST_F(QBDSendCardsTest, StatementAccountCreatedDuringTheSendHasTheStatementsKind)
{
    ClientWithFile(false);
    const struct
    {
        const char *Account;
        const char *CreditCard;
        TiqbAccountTypes Kind;
    } cases[] = {{"Individual Brokerage 5521", "No", atBank}, {"Amex 1009", "Yes", atCreditCard}};
    SetPickDestinationHook([](const QString &account, int, QWidget *, const QStringList &, TDestinationChoice &choice) {
        choice.Chosen = account;
        choice.CreateNew = true;
        return true;
    });
    const auto unhook = qScopeGuard([] { SetPickDestinationHook({}); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Account);
        Posting().Statement.Account = QLatin1String(c.Account);
        Posting().Statement.CreditCard = QLatin1String(c.CreditCard);
        Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "CHECK 77", "-40.00"}});
        EXPECT_FALSE(Send());
        for (const TiqbAccountTypes type : {atBank, atCreditCard, atExpense}) {
            TiqbObjSearch search;
            search.SetQBConnectionString(kTavrelApp);
            search.SetQueryType(qtAccountSearch);
            search.SetAccountType(type);
            search.SetActiveStatus(asAll);
            search.SetNameContains(QLatin1String(c.Account));
            search.Search();
            EXPECT_EQ(type == c.Kind ? 1 : 0, search.ResultCount()) << "type " << int(type);
        }
    }
}

TEST_F(QBDSendCardsTest, RunWithNothingToSendEndsQuietly)
{
    Local(Module->Table_Send2Server_NoFilter);
    Module->Table_Send2Server_NoFilter->LoadFromJson(QStringLiteral(R"([{"ID":5,"UNIQUE_ID":"U-41","CLIENT_ID":7}])"));
    Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}});
    const struct
    {
        const char *What;
        std::function<void()> Arrange;
    } cases[] = {
        {"nothing read on this workstation", [this] { Module->Table_Completed->EmptyDataSet(); }},
        {"a run for other statements only", [] { ThisRunUIDs() = QStringList{QStringLiteral("U-99")}; }},
    };
    const auto clear = qScopeGuard([] { ThisRunUIDs().clear(); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        c.Arrange();
        bQuickbooksClick(Posting());
        EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
        EXPECT_TRUE(Qbd.Transactions().isEmpty());
        EXPECT_FALSE(Posting().Run.StopRequested);
        EXPECT_TRUE(SendNextUIDs().isEmpty()) << "no parts to chain";
        if (!Module->Table_Completed->IsEmpty()) {
            EXPECT_TRUE(Module->Table_Completed->FieldByName(QStringLiteral("PARTNER_RECEIVED_FILE")).IsNull())
                << "the other statement is not stamped";
        }
    }
}

} // namespace
