// Ctrl+U on a line that an advanced rule took opens the advanced rule editor over the review: the
// editor belongs to the review window (which stays on top of the others), so it is never opened
// behind it, also when no window of the program is active the moment the lists are read.
#include "ProgramJourney.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace journey;

namespace {

const QString kCafe = QStringLiteral("Blue Fern Cafe");

class RuleEditorOverReview : public ProgramJourney
{
};

TEST_F(RuleEditorOverReview, CtrlUOnALineOfAnAdvancedRuleOpensTheEditorOverTheReview)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QJsonObject rule{{"CLIENT_ID", ClientId(kCafe)}, {"SIDE", "P"}, {"PRIORITY", 10}, {"ACTIVE", true},
                           {"KEYWORD", "REFUND"}, {"NAME", "REFUND"},
                           {"DEF", R"({"v":1,"match":"all","when":[{"f":"desc","op":"contains","v":"REFUND"}],)"
                                   R"("then":{"acc":"Office Supplies"},"else":null})"}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + Partner(),
               QString::fromUtf8(QJsonDocument(rule).toJson(QJsonDocument::Compact)));
    const QString file = CsvStatement(QStringLiteral("Checking.csv"),
                                      {QStringLiteral("03/20/2024,75.00,BIG REFUND"), QStringLiteral("03/21/2024,-12.00,PAPER CO")});

    // The editor card: whose window it is, then Cancel.
    bool editorSeen = false;
    bool ownedByReview = false;
    AnswerCard = [&](const TCardShowing &card) -> std::optional<int> {
        if (card.Key == QLatin1String("adv_rule_editor")) {
            editorSeen = true;
            const QWidget *owner = card.Window->parentWidget() ? card.Window->parentWidget()->window() : nullptr;
            ownedByReview = owner && owner == fReviewTransactions;
            return 0;
        }
        return LookFirstThenSend(card);
    };
    QPointer<TfReviewTransactions> review;
    std::vector<TStep> steps = StepsToReview(kCafe, file, review);
    steps.push_back({QStringLiteral("the refund taken by the advanced rule"),
                     [&review] {
                         return review && RowWith(review->Grid_Quickbooks, QStringLiteral("BIG REFUND")) >= 0;
                     },
                     [&review] {
                         QTableView *grid = review->Grid_Quickbooks;
                         ClickRow(grid, RowWith(grid, QStringLiteral("BIG REFUND")), DescriptionColumn());
                         // Nothing of the program is active when the editor is built, as after a card
                         // that just closed and before the window manager hands the review the focus.
                         QApplication::setActiveWindow(nullptr);
                         QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
                     }});
    steps.push_back({QStringLiteral("the advanced rule editor"), [&editorSeen] { return editorSeen; }, [] {}});
    steps.push_back({QStringLiteral("the review again"), [&review] { return QApplication::activeModalWidget() == review; },
                     [&review] { Click(review->B_Continue); }});
    steps.push_back({QStringLiteral("the send to end"),
                     [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
                     [] {}});
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_TRUE(editorSeen);
    EXPECT_TRUE(ownedByReview) << "the editor is not the review's own window, so it opens behind it";
}

} // namespace
