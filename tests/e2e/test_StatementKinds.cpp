// A statement's kind is its own file's: a PDF sent in Advanced Read Mode goes up marked as the
// advanced login marks every file (CSV "1", VERSION 2), its review tells it by its version and
// takes no CSV figures, and the period the cloud read from its lines stays as read after the
// review. Then into QuickBooks Desktop, every line once.
#include "ProgramJourney.h"

#include "ui/uCommunication.h"

using namespace journey;

namespace {

class StatementKinds : public ProgramJourney
{
};

TEST_F(StatementKinds, APdfReadTheAdvancedWayIsReviewedAsAPdfAndKeepsThePeriodTheCloudRead)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    // February's lines start on the 1st and end on the 9th.
    const QString file = PdfStatement(QStringLiteral("Checking.pdf"),
                                      {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 0042"),
                                       QStringLiteral("Account type: Checking"), QStringLiteral("Period: 02/01/2024 to 02/29/2024"),
                                       QStringLiteral("Opening balance: 1,000.00"), QStringLiteral("Closing balance: 1,071.50"),
                                       QStringLiteral("02/01/2024 COFFEE SHOP -4.50"), QStringLiteral("02/05/2024 DEPOSIT 100.00"),
                                       QStringLiteral("02/09/2024 OFFICE DEPOT -24.00")});
    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
    QPointer<TfReviewTransactions> review;
    QStringList activity;
    QJsonObject taskInReview;
    std::vector<TStep> steps = StepsToReview(QStringLiteral("Blue Fern Cafe"), file, review);
    steps.push_back({QStringLiteral("the user looks at the review, then sends the lines"), [] { return true; },
                     [&, this] {
                         activity = fCommunication()->MemoCommunication()->Lines();
                         const QJsonArray tasks = FirmRows(QStringLiteral("TASKS"));
                         if (tasks.size() == 1)
                             taskInReview = tasks.first().toObject();
                         Click(review->B_Continue);
                     }});
    steps.push_back(StepSendEnds());
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // Sent with the advanced login, and reviewed as the PDF it is.
    ASSERT_FALSE(taskInReview.isEmpty());
    EXPECT_EQ(taskInReview.value(QStringLiteral("CSV")).toVariant().toString(), QStringLiteral("1"));
    EXPECT_EQ(taskInReview.value(QStringLiteral("VERSION")).toVariant().toInt(), 2);
    EXPECT_FALSE(activity.contains(QStringLiteral("CSV file detected."))) << activity.join(QLatin1Char('\n')).toStdString();
    // The period the cloud read from the lines, during the review and after it.
    EXPECT_EQ(taskInReview.value(QStringLiteral("TRANSACTIONS_DATED_FROM")).toString(), QStringLiteral("02/01/2024"));
    EXPECT_EQ(taskInReview.value(QStringLiteral("TRANSACTIONS_DATED_TO")).toString(), QStringLiteral("02/09/2024"));
    const QJsonObject task = TaskRow(taskInReview.value(QStringLiteral("UNIQUE_ID")).toString().trimmed());
    EXPECT_EQ(task.value(QStringLiteral("TRANSACTIONS_DATED_FROM")).toString(), QStringLiteral("02/01/2024"));
    EXPECT_EQ(task.value(QStringLiteral("TRANSACTIONS_DATED_TO")).toString(), QStringLiteral("02/09/2024"));

    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(),
              "2024-02-01 -4.5 COFFEE SHOP\n2024-02-05 100 DEPOSIT\n2024-02-09 -24 OFFICE DEPOT");
}

} // namespace
