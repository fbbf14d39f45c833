// Continue in the Processing Center takes the read statements in the queue's own order, whichever
// row the user clicked last: the user clicks the second of two read statements (its lines show),
// then Send to Cloud (Continue). The company file is checked for the first statement, the one the
// send takes first; neither statement has its send-queue row any more, so the send stops at that
// statement, on the card that names it.
#include "ProgramJourney.h"

#include "shell/uDock.h"
#include "shell/uMain.h"
#include "data/uData.h"
#include "processing/uDashboard.h"
#include "bridge/uBridgeTable.h"

#include <QPushButton>
#include <QTableView>

using namespace journey;

namespace {

class ContinueOrder : public ProgramJourney
{
};

TEST_F(ContinueOrder, ContinueStartsFromTheFirstReadStatementNotTheClickedRow)
{
    // Two of the demo's read statements on this workstation: Blue Fern Cafe's, whose company file
    // QuickBooks has open, then Harbor Bakery's, whose file is another.
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    for (const QJsonValue &row : FirmRows(QStringLiteral("TASKS"))) {
        const QString uid = row.toObject().value(QStringLiteral("UNIQUE_ID")).toString();
        if (uid != QLatin1String("DEMO-BLUEFERN-2402") && uid != QLatin1String("DEMO-HARBORBAKERY-2611"))
            BridgeCall(QStringLiteral("DELETE"),
                       QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(row.toObject().value("ID").toInteger()).arg(Partner()),
                       QString());
    }
    ASSERT_EQ(FirmRows(QStringLiteral("TASKS")).size(), 2);

    QString stoppedOn;
    AnswerCard = [&stoppedOn](const TCardShowing &card) -> std::optional<int> {
        // The card names the unique id of the statement the send holds.
        if (card.Title == QLatin1String("Task not found in the send queue"))
            stoppedOn = fDashboard->Data()->Table_Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        return std::nullopt;
    };
    RunProgram({
        {QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); },
         [] { ClickDockTile(DockProcessing); }},
        {QStringLiteral("the Processing Center with both statements"),
         [] {
             return Showing(fDashboard) && fDashboard->Grid_Total_Trans_Dashboard->model()
                    && fDashboard->Grid_Total_Trans_Dashboard->model()->rowCount() == 2;
         },
         [] { ClickRow(fDashboard->Grid_Total_Trans_Dashboard, 1); }},
        {QStringLiteral("the clicked statement's lines"),
         [] { return fDashboard->FLinesUID == QLatin1String("DEMO-HARBORBAKERY-2611"); },
         [] { Click(fDashboard->bSend2Server2); }},
        {QStringLiteral("the send to stop"),
         [&stoppedOn] { return !stoppedOn.isEmpty() && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
         [] {}, 30000},
    });
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    EXPECT_FALSE(Cards.contains(QStringLiteral("Wrong company file open"))) << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(stoppedOn.toStdString(), "DEMO-BLUEFERN-2402");
}

} // namespace
