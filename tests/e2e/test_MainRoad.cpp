// The main road, as a user walks it with the mouse: the dock opens the send window, a client and a
// statement file are picked and sent, the Processing Center sends it up and the cloud reads it, the
// review shows the lines and its Continue posts them to QuickBooks Desktop. Afterwards the
// stand-in holds every line once, identical lines included, and the totals equal the lines.
#include "ProgramJourney.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "data/uData.h"
#include "intake/uSendFiles.h"
#include "processing/uDashboard.h"
#include "review_ui/uReviewTransactions.h"
#include "bridge/uBridgeTable.h"
#include "platform/uCurrency.h"
#include "ui/uCardWidgets.h"

#include <QPushButton>
#include <QTableView>

using namespace journey;

namespace {

class MainRoad : public ProgramJourney
{
protected:
    // The road from the dock to QuickBooks Desktop for one statement file of Blue Fern Cafe: the
    // user picks the client and the file, sends, continues in the Processing Center, looks at the
    // lines in the review and sends them.
    void WalkTheMainRoad(const QString &file)
    {
        // The demo firm's own pending statements stay out of the journey.
        ClearFirmRows(QStringLiteral("TASKS"));
        ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
        // The user looks at the lines first, and sends them once the review is done.
        AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
        QPointer<TfReviewTransactions> review;
        std::vector<TStep> steps = StepsToReview(QStringLiteral("Blue Fern Cafe"), file, review);
        // The grid has the keys from the start: the line menu's shortcuts work before any click.
        steps.push_back({QStringLiteral("the grid to have the focus"), [] { return true; },
                         [&review] { EXPECT_EQ(review->focusWidget(), review->Grid_Quickbooks); }});
        steps.push_back({QStringLiteral("the user sends the lines"), [] { return true; }, [&review] { Click(review->B_Continue); }});
        steps.push_back({QStringLiteral("the send to end"),
                         [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
                         [] {}});
        RunProgram(steps);
        AnswerCard = nullptr;
    }

    // An advanced rule of Blue Fern Cafe on the service (side "P" deposits, "D" debits).
    void AddAdvancedRule(const QString &side, const QString &keyword, const QString &definition)
    {
        const QJsonObject row{{"CLIENT_ID", ClientId(QStringLiteral("Blue Fern Cafe"))}, {"SIDE", side}, {"PRIORITY", 10}, {"ACTIVE", true},
                              {"KEYWORD", keyword}, {"NAME", keyword}, {"DEF", definition}};
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + Partner(),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
};

TEST_F(MainRoad, ASentStatementGoesThroughTheReviewIntoQuickBooksDesktopOnce)
{
    WalkTheMainRoad(CsvStatement(QStringLiteral("Checking.csv"),
                                 {QStringLiteral("03/05/2024,-4.50,COFFEE SHOP"), QStringLiteral("03/05/2024,-4.50,COFFEE SHOP"),
                                  QStringLiteral("03/09/2024,100.00,DEPOSIT"), QStringLiteral("03/12/2024,-61.20,OFFICE DEPOT")}));
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // Every line once, the identical coffees both, and nothing else.
    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(),
              "2024-03-05 -4.5 COFFEE SHOP\n2024-03-05 -4.5 COFFEE SHOP\n2024-03-09 100 DEPOSIT\n2024-03-12 -61.2 OFFICE DEPOT");
}

// A rule whose conditions must all hold: a refund over $50 goes to Office Supplies; a smaller
// refund meets only the description and goes where the firm's defaults send money in.
// The program starts once per process: each journey is a suite of its own, which CTest runs alone.
class MainRoadRules : public MainRoad
{
};

TEST_F(MainRoadRules, AnAdvancedRuleWhoseConditionsMustAllHoldTakesOnlyTheLinesThatMeetThemAll)
{
    AddAdvancedRule(QStringLiteral("P"), QStringLiteral("REFUND"),
                    QStringLiteral(R"({"v":1,"match":"all","when":[{"f":"desc","op":"contains","v":"REFUND"},)"
                                   R"({"f":"amount","op":"gt","v":50}],"then":{"acc":"Office Supplies"},"else":null})"));
    WalkTheMainRoad(CsvStatement(QStringLiteral("Checking.csv"),
                                 {QStringLiteral("03/20/2024,75.00,BIG REFUND"), QStringLiteral("03/21/2024,20.00,SMALL REFUND")}));
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    const QStringList accounts = QbdPostedAccounts();
    ASSERT_EQ(accounts.size(), 2) << accounts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(accounts.at(0), QStringLiteral("BIG REFUND: Office Supplies"));
    EXPECT_NE(accounts.at(1), QStringLiteral("SMALL REFUND: Office Supplies")) << "one condition of two is not enough";
}

} // namespace
