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
    // The dock's tile of a screen, clicked where it is painted.
    static void ClickDockTile(int index)
    {
        TDesktopDock *dock = fTavrel->AdvSmoothDock1;
        const QPoint at = dock->ItemRect(index).center();
        QTest::mouseClick(dock, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Clicks the send window's client row whose name is given.
    static void ClickClientRow(TfSendFiles &window, const QString &client)
    {
        QTableView *grid = window.Grid_Quickbooks;
        QAbstractItemModel *model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                if (model->index(row, column).data().toString() == client) {
                    const QRect cell = grid->visualRect(model->index(row, column));
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
                    return;
                }
        ADD_FAILURE() << "no row of " << client.toStdString() << " in the send window";
    }

    // The lines of the open company's transactions on the stand-in, as "date amount memo" texts
    // (a deposit's lines are money in; a check's and a charge's money out).
    QStringList PostedLines() const
    {
        QStringList lines;
        for (const QJsonValue &value : QbdTransactions()) {
            const QJsonObject txn = value.toObject();
            for (const QJsonValue &line : txn.value(QStringLiteral("lines")).toArray()) {
                const QJsonObject l = line.toObject();
                Currency amount = Currency::FromText(l.value(QStringLiteral("amount")).toString());
                if (txn.value(QStringLiteral("kind")).toString().compare(QLatin1String("deposit"), Qt::CaseInsensitive) != 0)
                    amount = -amount;
                lines << QStringLiteral("%1 %2 %3").arg(txn.value(QStringLiteral("date")).toString(), amount.ToString(),
                                                     l.value(QStringLiteral("memo")).toString());
            }
        }
        lines.sort();
        return lines;
    }
};

TEST_F(MainRoad, ASentStatementGoesThroughTheReviewIntoQuickBooksDesktopOnce)
{
    // The demo firm's own pending statements stay out of this journey.
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QString file = CsvStatement(QStringLiteral("Checking.csv"),
                                      {QStringLiteral("03/05/2024,-4.50,COFFEE SHOP"),
                                       QStringLiteral("03/05/2024,-4.50,COFFEE SHOP"),
                                       QStringLiteral("03/09/2024,100.00,DEPOSIT"),
                                       QStringLiteral("03/12/2024,-61.20,OFFICE DEPOT")});
    QPointer<TfReviewTransactions> review;
    // The user looks at the lines first, and sends them once the review is done.
    bool reviewed = false;
    AnswerCard = [&reviewed](const TCardShowing &card) -> std::optional<int> {
        if (card.Title != QLatin1String("Ready to send?"))
            return std::nullopt;
        if (reviewed)
            return 102;   // Send to QuickBooks
        reviewed = true;
        return 101;   // Review transactions
    };
    RunProgram({
        {QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); },
         [] { ClickDockTile(DockSendFiles); }},
        {QStringLiteral("the send window"), [] { return Showing(fSendFiles); },
         [file] {
             ClickClientRow(*fSendFiles, QStringLiteral("Blue Fern Cafe"));
             fSendFiles->DropFiles({file});
         }},
        {QStringLiteral("the file in the send list"), [] { return fSendFiles->ListedFiles().size() == 1 && fSendFiles->ClientChosen(); },
         [] { Click(fSendFiles->bSend); }},
        {QStringLiteral("the Processing Center"), [] { return Showing(fDashboard) && !fSendFiles->isVisible(); },
         [] { Click(fDashboard->bSend2Server2); }},
        {QStringLiteral("the review with the statement's lines"),
         [&review] {
             review = fReviewTransactions.data();
             return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                    && QApplication::activeModalWidget() == review;
         },
         [&review] { Click(review->B_Continue); }},
        {QStringLiteral("the send to end"), [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
         [] {}},
    });
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // Every line once, the identical coffees both, and nothing else.
    EXPECT_EQ(PostedLines().join(QLatin1Char('\n')).toStdString(),
              "2024-03-05 -4.5 COFFEE SHOP\n2024-03-05 -4.5 COFFEE SHOP\n2024-03-09 100 DEPOSIT\n2024-03-12 -61.2 OFFICE DEPOT");
}

} // namespace
