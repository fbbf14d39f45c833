// A statement taken out before it is posted, from each place that offers it, as a user does it with
// the mouse: the Processing Center queue's right-click "Remove this statement...", the Advanced
// View's "Ask the service to remove it", and in the review the line menu's "Delete this statement and
// all pending transactions" with its "Delete pending transactions?" card, which ends the program.
// After each, the service no longer holds that statement, it keeps the reason the place gave, and
// every other statement is still there; a colleague's statement on another workstation outlives
// them all, and nothing reaches QuickBooks.
#include "ProgramJourney.h"

#include "processing/uAdvancedViewPanel.h"
#include "ui/uMessageCard.h"

using namespace journey;

namespace {

class Removal : public ProgramJourney
{
protected:
    // The unique ids of the firm's read statements on the service.
    QStringList TaskIds() const
    {
        QStringList ids;
        for (const QJsonValue &row : FirmRows(QStringLiteral("TASKS")))
            ids << row.toObject().value(QStringLiteral("UNIQUE_ID")).toString().trimmed();
        ids.sort();
        return ids;
    }
    // The reason the service keeps for the withdrawn statement (empty when it was not withdrawn).
    QString WithdrawReason(const QString &uniqueId) const
    {
        for (const QJsonValue &row : FirmRows(QStringLiteral("TV_TASKS_WITHDRAWN")))
            if (row.toObject().value(QStringLiteral("UNIQUE_ID")).toString().trimmed() == uniqueId)
                return row.toObject().value(QStringLiteral("REASON")).toString();
        return {};
    }
    // The Advanced View's action button with that caption (nullptr when it shows none).
    static QAbstractButton *AdvancedAction(const QString &caption)
    {
        TAdvancedView *view = fDashboard->AdvancedView();
        for (int i = 0; view && i < 3; ++i)
            if (QAbstractButton *button = view->ActionButton(i); button && button->isVisible() && button->text() == caption)
                return button;
        return nullptr;
    }
};

TEST_F(Removal, EachPlaceRemovesItsStatementFromTheServiceAndNothingElse)
{
    const QString bakery = QStringLiteral("DEMO-HARBORBAKERY-2611");
    const QString brokerage = QStringLiteral("DEMO-NORTHWIND-BROKERAGE-2403");
    const QString cafe = QStringLiteral("DEMO-BLUEFERN-2402");
    const QString colleague = QStringLiteral("DEMO-CEDARRIDGE-COLLEAGUE");
    // The cafe's statement came from a file this workstation sent (its send-queue row names it), as
    // the review's send needs; a colleague's read statement waits on workstation 2.
    const QString file = PdfStatement(QStringLiteral("BlueFern-2024-02.pdf"),
                                      {QStringLiteral("Account: 0042"), QStringLiteral("02/01/2024 SQUARE INC DEPOSIT 1,250.00")});
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=") + Partner(),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"REGISTRATION_ID", Partner()},
                                                           {"CLIENT_ID", QString::number(ClientId(QStringLiteral("Blue Fern Cafe")))},
                                                           {"PDF_FILE", file}, {"SENT", true}, {"RECEIVED", true},
                                                           {"UNIQUE_ID", cafe}, {"ACCOUNT_NAME", "Checking 0042"},
                                                           {"WORKSTATION", "1"}, {"CREDITCARD", false}})
                                     .toJson(QJsonDocument::Compact)));
    QJsonObject other = TaskRow(bakery);
    ASSERT_FALSE(other.isEmpty());
    other.remove(QStringLiteral("ID"));
    other.insert(QStringLiteral("UNIQUE_ID"), colleague);
    other.insert(QStringLiteral("WORKSTATION"), 2);
    other.insert(QStringLiteral("CLIENT_ID"), ClientId(QStringLiteral("Cedar Ridge Dental")));
    other.insert(QStringLiteral("CLIENT_ID_NAME"), QStringLiteral("Cedar Ridge Dental"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=") + Partner(),
               QString::fromUtf8(QJsonDocument(other).toJson(QJsonDocument::Compact)));
    ASSERT_EQ(TaskIds(), (QStringList{cafe, colleague, bakery, brokerage}));

    // The user confirms each removal.
    AnswerCard = [](const TCardShowing &card) -> std::optional<int> {
        if (card.Title == QLatin1String("Remove this statement?") || card.Title == QLatin1String("Delete pending transactions?"))
            return CardResult::Yes;
        return std::nullopt;
    };
    QStringList afterQueue;   // the service's statements after each removal
    QStringList afterAdvanced;
    QTableView *queue = nullptr;
    QPointer<TfReviewTransactions> review;
    RunProgram({
        {QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); },
         [] { ClickDockTile(DockProcessing); }},
        {QStringLiteral("the Processing Center with this workstation's three statements"),
         [&queue] {
             queue = fDashboard ? fDashboard->Grid_Total_Trans_Dashboard : nullptr;
             return Showing(fDashboard) && queue->model() && queue->model()->rowCount() == 3;
         },
         [&queue] { RightClickRow(queue, RowWith(queue, QStringLiteral("Harbor Bakery Inc"))); }},
        {QStringLiteral("the queue's menu"), [] { return OpenMenuItem(QStringLiteral("Remove this statement...")); },
         [] { ClickMenuItem(QStringLiteral("Remove this statement...")); }},
        {QStringLiteral("the bakery's statement gone from the queue"),
         [&] { return queue->model()->rowCount() == 2 && RowWith(queue, QStringLiteral("Harbor Bakery Inc")) < 0; },
         [&] {
             afterQueue = TaskIds();
             ClickTab(fDashboard->AdvSmoothTabPager1, 1);
         }},
        {QStringLiteral("the Advanced View's ready statements"),
         [] {
             TAdvancedView *view = fDashboard->AdvancedView();
             return view && view->isVisible() && view->Stage() == avReady && view->Grid()->model()->rowCount() == 2
                    && RowWith(view->Grid(), QStringLiteral("Northwind Hardware")) >= 0;
         },
         [] {
             QTableView *grid = fDashboard->AdvancedView()->Grid();
             ClickRow(grid, RowWith(grid, QStringLiteral("Northwind Hardware")));
         }},
        {QStringLiteral("the selected statement's removal"),
         [] {
             TAdvancedView *view = fDashboard->AdvancedView();
             const QAbstractButton *remove = AdvancedAction(QStringLiteral("Ask the service to remove it"));
             return remove && remove->isEnabled() && view->State().Sel >= 0
                    && view->State().Snap.Items.at(view->State().Sel).Title == QLatin1String("Northwind Hardware");
         },
         [] { Click(AdvancedAction(QStringLiteral("Ask the service to remove it"))); }},
        {QStringLiteral("the brokerage statement gone from the service"),
         [&] { return TaskRow(brokerage).isEmpty() && !QApplication::activeModalWidget(); },
         [&] {
             afterAdvanced = TaskIds();
             ClickTab(fDashboard->AdvSmoothTabPager1, 0);
         }},
        {QStringLiteral("the Processing Center with the cafe's statement"),
         [&queue] { return queue->isVisible() && queue->model()->rowCount() == 1; },
         [] { Click(fDashboard->bSend2Server2); }},
        {QStringLiteral("the review with the statement's lines"),
         [&review] {
             review = fReviewTransactions.data();
             return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                    && QApplication::activeModalWidget() == review;
         },
         [&review] { RightClickRow(review->Grid_Quickbooks, 0, 4); }},
        {QStringLiteral("the review's line menu"),
         [] { return OpenMenuItem(QStringLiteral("Delete this statement and all pending transactions")); },
         [] { ClickMenuItem(QStringLiteral("Delete this statement and all pending transactions")); }},
        // "Delete everything" ends the program once the statements are deleted.
        {QStringLiteral("the program's end"), [] { return false; }, [] {}},
    });
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    ASSERT_EQ(Done.size(), 10) << "done: " << Done.join(QStringLiteral(" > ")).toStdString();

    EXPECT_TRUE(Cards.contains(QStringLiteral("Remove this statement?"))) << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Cards.contains(QStringLiteral("Delete pending transactions?"))) << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(afterQueue, (QStringList{cafe, colleague, brokerage}));
    EXPECT_EQ(afterAdvanced, (QStringList{cafe, colleague}));
    EXPECT_EQ(TaskIds(), QStringList{colleague});
    EXPECT_EQ(WithdrawReason(bakery), QStringLiteral("removed-from-dashboard"));
    EXPECT_EQ(WithdrawReason(brokerage), QStringLiteral("removed-in-advanced-view"));
    EXPECT_EQ(WithdrawReason(cafe), QStringLiteral("deleted-all-pending"));
    EXPECT_EQ(WithdrawReason(colleague), QString());
    EXPECT_EQ(QbdTransactions().size(), 0) << "a removed statement sends nothing to QuickBooks";
}

} // namespace
