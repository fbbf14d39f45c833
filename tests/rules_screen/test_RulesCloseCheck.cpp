// The rules window opened from the clients hub, with a statement's review made but not on the
// screen (the review lives from start-up; the user went to the clients meanwhile): closing the
// rules window runs the review's rule check all the same, so the review's lines carry the rules as
// they are now when it comes back. Through the program's own wiring of the hub's "rules" command
// and the review's rule check, against the cloud stand-in's demo firm (Blue Fern Cafe).
#include "DemoRuleClient.h"
#include "ReviewWindowFixture.h"

#include "app/uProgramWiring.h"
#include "app/wiring/uWiring.h"
#include "clients/uClientsHooks.h"
#include "data/uDataHooks.h"
#include "review_ui/uReviewTransactions.h"
#include "rules_screen/uRules.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

class RulesCloseFromClients : public DemoRuleTest
{
protected:
    void TearDown() override
    {
        delete fRules.data();
        Review.reset();
        ClientsHubHooks() = {};
        RulesScreenExtensions() = {};
        ResetDataHooks();
        DemoRuleTest::TearDown();
    }
    // The first line's account, trimmed.
    QString Account() const
    {
        Stmt.Lines->First();
        return Stmt.Lines->FieldByName(QStringLiteral("Account")).AsString().trimmed();
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Review;
};

TEST_F(RulesCloseFromClients, ClosingRunsTheRuleCheckOfAReviewNotOnTheScreen)
{
    WireKeywordChecks();
    WireRulesWindow();
    WireRulesScreen();
    WireReviewCategorising();

    // A statement of the demo client, one line with the rule's keyword, not checked yet.
    Stmt.Lines = MakeRuleLines({{"02/03/2026", Demo.Word + QStringLiteral(" 0042"), "-89.99", ""}});
    Stmt.AddRow(QStringLiteral("RC-CLOSE"), false, "0.00", "89.99");
    Stmt.Task->Edit();
    Stmt.Task->FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(Demo.ClientID);
    Stmt.Task->Post();
    Review = std::make_unique<TfReviewTransactions>();
    Review->SetHost(&Host);
    Review->SetTables({Stmt.Lines.get(), Stmt.Task.get(), Stmt.Task.get()});
    fReviewTransactions = Review.get();
    ASSERT_FALSE(Review->isVisible());
    ASSERT_TRUE(Account().isEmpty());

    // The hub's command opens the window modally; it is closed once it shows.
    bool shown = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (fRules && fRules->isVisible()) {
            shown = true;
            closer.stop();
            fRules->done(0);
        }
    });
    closer.start();
    ASSERT_TRUE(ClientsHubHooks().ShowRulesScreen);
    ClientsHubHooks().ShowRulesScreen();
    ASSERT_TRUE(shown);

    EXPECT_EQ(Account(), Demo.Account) << "the review's lines were checked when the rules window closed";
}

} // namespace
