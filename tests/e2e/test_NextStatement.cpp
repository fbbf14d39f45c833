// Each review shows its own statement only. Blue Fern Cafe's statement holds two accounts (its
// review names them and their figures) and goes to QuickBooks Desktop; then, in the same run,
// Harbor Light Studio's statement of one account goes to QuickBooks Online. The second review
// names no second account, its Balance column runs from the studio's printed opening balance to
// its closing balance, and its footer compares the studio's lines with the studio's own totals:
// nothing is off, also after Recalculate.
#include "OnlineJourney.h"

#include "review/uReviewModel.h"
#include "review_ui/uReviewPanels.h"
#include "processing/uDashboard.h"
#include "intake/uSendFiles.h"
#include "shell/uDock.h"
#include "shell/uMain.h"

#include <QTableView>

using namespace journey;

namespace {

const QString kCafe = QStringLiteral("Blue Fern Cafe");
const QString kStudio = QStringLiteral("Harbor Light Studio");

// The firm's two clients of these journeys: the cafe, whose statement of a month holds two accounts
// (its Checking 1111 and Savings 2222, linked to its Checking and Savings), and the studio.
class CafeAndStudio : public OnlineJourney
{
protected:
    // Links the cafe's two accounts and writes its statement of that month of 2024.
    QString CafeTwoAccounts(int month)
    {
        for (const auto &[file, account] : {std::pair{"Harbor Savings 1111", "Checking"}, std::pair{"Harbor Savings 2222", "Savings"}})
            BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES?partner=") + Partner(),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", ClientId(kCafe)}, {"FILE_ACCOUNT", file}, {"QB_ACCOUNT", account},
                                                                   {"IS_CC", false}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}})
                                             .toJson(QJsonDocument::Compact)));
        const QDate first(2024, month, 1);
        const auto day = [&first](int d) { return first.addDays(d - 1).toString(QStringLiteral("MM/dd/yyyy")); };
        return PdfStatement(QStringLiteral("Checking^BlueFern-%1.pdf").arg(first.toString(QStringLiteral("yyyy-MM"))),
                            {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 1111"), QStringLiteral("Account type: Checking"),
                             QStringLiteral("Period: %1 to %2").arg(day(1), day(first.daysInMonth())),
                             QStringLiteral("Business Checking ending 1111"), QStringLiteral("Opening balance: 1,000.00"),
                             QStringLiteral("Closing balance: 1,050.00"), QStringLiteral("Deposits: 100.00"), QStringLiteral("Debits: 50.00"),
                             day(4) + QStringLiteral(" WESTLAKE DEPOSIT 100.00"), day(8) + QStringLiteral(" HARBOR ELECTRIC -50.00"),
                             QStringLiteral("Business Savings ending 2222"), QStringLiteral("Opening balance: 5,000.00"),
                             QStringLiteral("Closing balance: 5,020.00"), QStringLiteral("Deposits: 20.00"), QStringLiteral("Debits: 0.00"),
                             day(29) + QStringLiteral(" INTEREST PAID 20.00")});
    }
};

class NextStatement : public CafeAndStudio
{
protected:
    // What the review shows of its statement: the info box's title and subtitle, the footer's
    // cards, and the Balance column in the grid's order.
    struct TShown
    {
        QString Info;
        QStringList Footer;
        QStringList Balances;
    };
    static TShown Shown()
    {
        TShown shown;
        TfReviewTransactions *review = fReviewTransactions;
        const TInfoBoxFace face = BuildInfoFace(review->FInfoBox->Input, {}, 200);
        shown.Info = face.Title + QStringLiteral(" | ") + face.Subtitle + QStringLiteral(" | ") + face.Verdict.Text;
        for (const TFootCard &card : review->FFootBox->Cards())
            shown.Footer << card.Title + QLatin1Char(' ') + card.Value + QStringLiteral(": ") + card.Sub;
        const QAbstractItemModel *model = review->Grid_Quickbooks->model();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Balance"))
                for (int row = 0; row < model->rowCount(); ++row)
                    shown.Balances << model->index(row, column).data().toString();
        return shown;
    }
};

TEST_F(NextStatement, TheReviewAfterATwoAccountStatementShowsOnlyItsOwnStatement)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    ASSERT_NO_FATAL_FAILURE(UseOnlineApp());
    // The cafe's two accounts post to its Checking and Savings.
    const QString cafe = CafeTwoAccounts(3);
    const QString studio = PdfStatement(QStringLiteral("Business Checking 2210^HarborLight-2024-07.pdf"),
                                        {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 2210"),
                                         QStringLiteral("Account type: Checking"), QStringLiteral("Period: 07/01/2024 to 07/31/2024"),
                                         QStringLiteral("Opening balance: 2,000.00"), QStringLiteral("Closing balance: 2,627.50"),
                                         QStringLiteral("07/02/2024 CLIENT PAYMENT DEPOSIT 800.00"),
                                         QStringLiteral("07/08/2024 FIGMA SUBSCRIPTION -15.00"),
                                         QStringLiteral("07/15/2024 CHECK 2001 -157.50")});
    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };

    QPointer<TfReviewTransactions> review;
    TShown first, second, recalculated;
    std::vector<TStep> steps = StepsToConnect(kStudio);
    for (TStep &step : StepsToReview(kCafe, cafe, review))
        steps.push_back(std::move(step));
    steps.push_back({QStringLiteral("the cafe's two accounts"), [] { return fReviewTransactions->Model().Multi.Several(); },
                     [&first] { first = Shown(); }});
    for (TStep &step : StepsToSend(review))
        steps.push_back(std::move(step));
    for (TStep &step : StepsToReview(kStudio, studio, review))
        steps.push_back(std::move(step));
    steps.push_back({QStringLiteral("the studio's review asked once"), [this] { return ReadyAsked == 2; },
                     [&] {
                         second = Shown();
                         Click(review->B_Calcute);
                         recalculated = Shown();
                     }});
    for (TStep &step : StepsToSend(review))
        steps.push_back(std::move(step));
    RunProgram(steps, 360000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // The cafe's review knew its two accounts.
    EXPECT_TRUE(first.Info.contains(QLatin1String("in this PDF"))) << first.Info.toStdString();

    for (const TShown &shown : {second, recalculated}) {
        EXPECT_FALSE(shown.Info.contains(QLatin1String("in this PDF"))) << shown.Info.toStdString();
        EXPECT_FALSE(shown.Info.contains(QLatin1String("accounts"))) << shown.Info.toStdString();
        EXPECT_FALSE(shown.Footer.join(QLatin1Char('\n')).contains(QLatin1String("off by"), Qt::CaseInsensitive))
            << shown.Footer.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(shown.Footer.join(QLatin1Char('\n')).contains(QLatin1String("every account")))
            << shown.Footer.join(QLatin1Char('\n')).toStdString();
        // From the printed 2,000.00 to the printed 2,627.50, line by line in date order.
        EXPECT_EQ(shown.Balances.join(QLatin1Char(' ')).toStdString(), "$2,800.00 $2,785.00 $2,627.50")
            << shown.Footer.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(OnlineLines().join(QLatin1Char('\n')).toStdString(),
              "2024-07-02 800 CLIENT PAYMENT DEPOSIT\n2024-07-08 -15 FIGMA SUBSCRIPTION\n2024-07-15 -157.5 CHECK 2001")
        << Cards.join(QStringLiteral(" | ")).toStdString();
}

// What the Processing Center's queue shows, a row a text: client and account.
QStringList QueueRows()
{
    QStringList rows;
    const QAbstractItemModel *model = fDashboard->Grid_Total_Trans_Dashboard->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        rows << model->index(row, 1).data().toString().trimmed() + QStringLiteral(" / ") + model->index(row, 2).data().toString().trimmed();
    return rows;
}

// Two statements in one run: the cafe's two-account statement is split, its Checking goes to
// QuickBooks Desktop, then the studio's statement stops the send. The queue the user is left with
// shows what waits (the cafe's Savings and the studio's statement), not the cafe's part that went
// in: after a stop on "Not connected yet" (the studio's client is not connected yet) and after a
// stop on a failure (QuickBooks Online refuses the studio's deposit). Each a suite of its own, so
// that each starts the program once in its process, as the user does.
class QueueAfterAStop : public CafeAndStudio
{
protected:
    void Run(bool connectStudio)
    {
        ClearFirmRows(QStringLiteral("TASKS"));
        ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
        const QString cafe = CafeTwoAccounts(4);
        const QString studio = PdfStatement(QStringLiteral("Business Checking 2210^HarborLight-2024-08.pdf"),
                                            {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 2210"),
                                             QStringLiteral("Account type: Checking"), QStringLiteral("Period: 08/01/2024 to 08/31/2024"),
                                             QStringLiteral("Opening balance: 2,000.00"), QStringLiteral("Closing balance: 2,785.00"),
                                             QStringLiteral("08/02/2024 CLIENT PAYMENT DEPOSIT 800.00"),
                                             QStringLiteral("08/08/2024 FIGMA SUBSCRIPTION -15.00")});
        AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
        const QString stopCard = connectStudio ? QStringLiteral("A transaction was not sent") : QStringLiteral("Not connected yet");
        if (connectStudio) {
            ASSERT_NO_FATAL_FAILURE(UseOnlineApp());
            THttpClient http;
            THttpRequest fault;
            fault.Verb = "POST";
            fault.Url = Qbo.baseUrl() + QStringLiteral("/__test/qbo/post-fault");
            fault.Headers = {{"Content-Type", "application/json"}};
            fault.Body = R"({"entity": "deposit", "status": 400, "count": 50})";
            ASSERT_EQ(http.Send(fault).Status, 200);
        }

        // Each statement through the send window, both read in one Send to Cloud (Continue).
        const auto queueFile = [](const QString &client, const QString &file) -> std::vector<TStep> {
            return {
                {QStringLiteral("the dock for ") + client, [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible() && !QApplication::activeModalWidget(); },
                 [] { ClickDockTile(DockSendFiles); }},
                {QStringLiteral("the send window with ") + client,
                 [client] { return Showing(fSendFiles) && RowWith(fSendFiles->Grid_Quickbooks, client) >= 0; },
                 [client, file] {
                     const QModelIndex cell = CellWith(fSendFiles->Grid_Quickbooks, client);
                     ClickRow(fSendFiles->Grid_Quickbooks, cell.row(), cell.column());
                     fSendFiles->DropFiles({file});
                 }},
                {QStringLiteral("the file of ") + client + QStringLiteral(" in the send list"),
                 [] { return fSendFiles->ListedFiles().size() == 1 && fSendFiles->ClientChosen(); }, [] { Click(fSendFiles->bSend); }},
                {QStringLiteral("the Processing Center after ") + client, [] { return Showing(fDashboard) && !fSendFiles->isVisible(); }, [] {}},
            };
        };
        QPointer<TfReviewTransactions> review;
        QStringList queueLeft;
        std::vector<TStep> steps = connectStudio ? StepsToConnect(kStudio) : std::vector<TStep>{};
        for (TStep &step : queueFile(kCafe, cafe))
            steps.push_back(std::move(step));
        for (TStep &step : queueFile(kStudio, studio))
            steps.push_back(std::move(step));
        steps.push_back({QStringLiteral("Send to Cloud (Continue)"), [] { return Showing(fDashboard); },
                         [] { Click(fDashboard->bSend2Server2); }});
        steps.push_back({QStringLiteral("the cafe's review"),
                         [&review] {
                             review = fReviewTransactions.data();
                             return review && review->isVisible() && review->FLoadedThisOpen && !review->FOpenHeld
                                    && QApplication::activeModalWidget() == review && review->Model().Multi.Several();
                         },
                         [&review] { Click(review->B_Continue); }});
        steps.push_back({QStringLiteral("the studio's review"),
                         [this] {
                             return ReadyAsked == 2 && fReviewTransactions && fReviewTransactions->isVisible()
                                    && fReviewTransactions->FLoadedThisOpen && !fReviewTransactions->FOpenHeld
                                    && QApplication::activeModalWidget() == fReviewTransactions.data();
                         },
                         [] { Click(fReviewTransactions->B_Continue); }, 180000});
        steps.push_back({QStringLiteral("the send to stop on the studio"),
                         [this, stopCard] {
                             return Cards.contains(stopCard) && Showing(fDashboard) && !fDashboard->SendRunning()
                                    && !QApplication::activeModalWidget();
                         },
                         [&queueLeft] { queueLeft = QueueRows(); }});
        RunProgram(steps, 360000);
        AnswerCard = nullptr;
        ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString()
                                       << "\ncards: " << Cards.join(QStringLiteral(" | ")).toStdString();

        // The cafe's Checking went in; its Savings, split off on this run, waits with the studio's
        // statement, and the queue shows those two, not the part that went in.
        EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(), "2024-04-04 100 WESTLAKE DEPOSIT\n2024-04-08 -50 HARBOR ELECTRIC");
        queueLeft.sort();
        // (Once connected, the studio's statement names the account its lines were to go to.)
        EXPECT_EQ(queueLeft.join(QLatin1Char('\n')).toStdString(),
                  connectStudio ? "Blue Fern Cafe / Savings\nHarbor Light Studio / Business Checking"
                                : "Blue Fern Cafe / Savings\nHarbor Light Studio / Business Checking 2210");
    }
};

class QueueAfterAFailedPost : public QueueAfterAStop
{
};

TEST_F(QueueAfterAStop, AfterASendStopsOnTheNextStatementTheQueueShowsWhatIsLeft)
{
    Run(false);
}

TEST_F(QueueAfterAFailedPost, AfterAPostFailsOnTheNextStatementTheQueueShowsWhatIsLeft)
{
    Run(true);
}

} // namespace
