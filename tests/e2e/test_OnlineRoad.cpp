// The main road into QuickBooks Online, as a user walks it with the mouse: the clients screen's
// "Connect to QuickBooks Online" signs the firm's Online client in (the browser played by the
// test), then the dock's send window sends its statement, the Processing Center continues, the
// review sends. tavrel-qbo then holds every line once: two identical lines both, two checks of the
// same day and amount both, and the amounts equal the statement's lines.
#include "OnlineJourney.h"

using namespace journey;

namespace {

const QString kStudio = QStringLiteral("Harbor Light Studio");

class OnlineRoad : public OnlineJourney
{
};

TEST_F(OnlineRoad, AStatementGoesThroughTheReviewIntoQuickBooksOnlineEveryLineOnce)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    ASSERT_NO_FATAL_FAILURE(UseOnlineApp());

    // Two identical lines, and two checks of the same day and amount.
    const QString file = PdfStatement(QStringLiteral("Business Checking 2210^HarborLight-2024-07.pdf"),
                                      {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 2210"),
                                       QStringLiteral("Account type: Checking"), QStringLiteral("Period: 07/01/2024 to 07/31/2024"),
                                       QStringLiteral("Opening balance: 2,000.00"), QStringLiteral("Closing balance: 2,455.00"),
                                       QStringLiteral("07/02/2024 CLIENT PAYMENT DEPOSIT 800.00"),
                                       QStringLiteral("07/08/2024 FIGMA SUBSCRIPTION -15.00"),
                                       QStringLiteral("07/08/2024 FIGMA SUBSCRIPTION -15.00"),
                                       QStringLiteral("07/15/2024 CHECK 2001 -157.50"),
                                       QStringLiteral("07/15/2024 CHECK 2002 -157.50")});

    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
    QPointer<TfReviewTransactions> review;
    std::vector<TStep> steps = StepsToConnect(kStudio);
    for (TStep &step : StepsToReview(kStudio, file, review))
        steps.push_back(std::move(step));
    steps.push_back({QStringLiteral("the user sends the lines"), [] { return true; }, [&review] { Click(review->B_Continue); }});
    steps.push_back({QStringLiteral("the send to end"),
                     [] { return Showing(fDashboard) && !fDashboard->SendRunning() && !QApplication::activeModalWidget(); },
                     [] {}});
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // Every line once, the twins and the two checks both, nothing else; the amounts are the lines'.
    EXPECT_EQ(OnlineLines().join(QLatin1Char('\n')).toStdString(),
              "2024-07-02 800 CLIENT PAYMENT DEPOSIT\n2024-07-08 -15 FIGMA SUBSCRIPTION\n2024-07-08 -15 FIGMA SUBSCRIPTION\n"
              "2024-07-15 -157.5 CHECK 2001\n2024-07-15 -157.5 CHECK 2002")
        << Cards.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
