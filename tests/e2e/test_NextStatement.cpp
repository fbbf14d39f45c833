// Each review shows its own statement only. Blue Fern Cafe's statement holds two accounts (its
// review names them and their figures) and goes to QuickBooks Desktop; then, in the same run,
// Harbor Light Studio's statement of one account goes to QuickBooks Online. The second review
// names no second account, its Balance column runs from the studio's printed opening balance to
// its closing balance, and its footer compares the studio's lines with the studio's own totals:
// nothing is off, also after Recalculate.
#include "OnlineJourney.h"

#include "review/uReviewModel.h"
#include "review_ui/uReviewPanels.h"

using namespace journey;

namespace {

const QString kCafe = QStringLiteral("Blue Fern Cafe");
const QString kStudio = QStringLiteral("Harbor Light Studio");

class NextStatement : public OnlineJourney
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
    for (const auto &[file, account] : {std::pair{"Harbor Savings 1111", "Checking"}, std::pair{"Harbor Savings 2222", "Savings"}})
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES?partner=") + Partner(),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", ClientId(kCafe)}, {"FILE_ACCOUNT", file}, {"QB_ACCOUNT", account},
                                                               {"IS_CC", false}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}})
                                         .toJson(QJsonDocument::Compact)));
    const QString cafe = PdfStatement(QStringLiteral("Checking^BlueFern-2024-03.pdf"),
                                      {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 1111"),
                                       QStringLiteral("Account type: Checking"), QStringLiteral("Period: 03/01/2024 to 03/31/2024"),
                                       QStringLiteral("Business Checking ending 1111"), QStringLiteral("Opening balance: 1,000.00"),
                                       QStringLiteral("Closing balance: 1,050.00"), QStringLiteral("Deposits: 100.00"),
                                       QStringLiteral("Debits: 50.00"), QStringLiteral("03/04/2024 WESTLAKE DEPOSIT 100.00"),
                                       QStringLiteral("03/08/2024 HARBOR ELECTRIC -50.00"),
                                       QStringLiteral("Business Savings ending 2222"), QStringLiteral("Opening balance: 5,000.00"),
                                       QStringLiteral("Closing balance: 5,020.00"), QStringLiteral("Deposits: 20.00"),
                                       QStringLiteral("Debits: 0.00"), QStringLiteral("03/29/2024 INTEREST PAID 20.00")});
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
    steps.push_back({QStringLiteral("the studio's review asked once"), [this] { return ReadyAsked % 2 == 1; },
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

} // namespace
