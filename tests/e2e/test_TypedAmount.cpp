// A user types an amount in the review and continues. The list is held to the statement's totals
// only when the statement printed them, as the cloud read it: the cafe's March prints only its
// balances, so its lines go to QuickBooks Desktop with the typed amount; May's file (two accounts)
// prints each account's deposits and debits, so "Transactions don't balance" holds the send until
// the amount is typed back (then the checking account goes first, as a file of two accounts does). Each a suite of its own, so that each starts the program once in its
// process, as the user does.
#include "ProgramJourney.h"

#include "review/uReviewModel.h"

using namespace journey;

namespace {

const QString kCafe = QStringLiteral("Blue Fern Cafe");
const QString kNotInBalance = QStringLiteral("Transactions don't balance");

class TypedAmount : public ProgramJourney
{
protected:
    void SetUp() override
    {
        ProgramJourney::SetUp();
        // The demo firm's own pending statements stay out of the journey.
        ClearFirmRows(QStringLiteral("TASKS"));
        ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
        AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
    }

    // The user types the amount over the line's own, with the keyboard: the line's amount cell
    // clicked, F2, the amount, Enter.
    static TStep StepTypeAmount(const QString &description, const QString &amount)
    {
        return {QStringLiteral("the user types ") + amount + QStringLiteral(" as the amount of ") + description,
                [description] { return RowWith(fReviewTransactions->Grid_Quickbooks, description) >= 0; },
                [description, amount] {
                    QTableView *grid = fReviewTransactions->Grid_Quickbooks;
                    const int row = RowWith(grid, description);
                    ClickRow(grid, row, AmountColumn());
                    QTest::keyClick(grid, Qt::Key_F2);
                    auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
                    ASSERT_NE(edit, nullptr) << "F2 opens the amount's editor";
                    edit->selectAll();
                    QTest::keyClicks(edit, amount);
                    QTest::keyClick(edit, Qt::Key_Return);
                }};
    }
    // The list's debits once the typed amount is in them.
    static TStep StepDebitsShow(const QString &debits, std::function<void()> act)
    {
        return {QStringLiteral("the list's debits at ") + debits,
                [debits] { return fReviewTransactions->L_Total_Debits->text() == debits; }, std::move(act)};
    }
    static int AmountColumn()
    {
        const QAbstractItemModel *model = fReviewTransactions->Grid_Quickbooks->model();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Amount"))
                return column;
        return 2;
    }
};

// The demo's March: sent with the standard login, read as the newer reading reads it.
class TypedAmountBalancesOnly : public TypedAmount
{
};

TEST_F(TypedAmountBalancesOnly, AStatementThatPrintedNoTotalsIsNotHeldToTheReadingsSums)
{
    const QString march = PdfStatement(
        QStringLiteral("Checking 0042^BlueFern-2024-03.pdf"),
        {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 0042"), QStringLiteral("Account type: Checking"),
         QStringLiteral("Period: 03/01/2024 to 03/31/2024"), QStringLiteral("Opening balance: 4,412.76"),
         QStringLiteral("Closing balance: 5,044.61"), QStringLiteral("03/01/2024 SQUARE INC DEPOSIT 1,480.25 5,893.01"),
         QStringLiteral("03/04/2024 SYSCO FOODS -538.10 5,354.91"), QStringLiteral("03/08/2024 PG&E UTILITY -211.30 5,143.61"),
         QStringLiteral("03/15/2024 CHECK 1042 -275.00 4,868.61"), QStringLiteral("03/22/2024 SQUARE INC DEPOSIT 176.00 5,044.61")});
    QPointer<TfReviewTransactions> review;
    std::vector<TStep> steps = StepsToReview(kCafe, march, review, false);
    steps.push_back(StepTypeAmount(QStringLiteral("PG&E UTILITY"), QStringLiteral("-211.50")));
    steps.push_back(StepDebitsShow(QStringLiteral("-1,024.60"), [&review] { Click(review->B_Continue); }));
    steps.push_back(StepSendEnds());
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    EXPECT_FALSE(Cards.contains(kNotInBalance)) << Cards.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(),
              "2024-03-01 1480.25 SQUARE INC DEPOSIT\n2024-03-04 -538.1 SYSCO FOODS\n2024-03-08 -211.5 PG&E UTILITY\n"
              "2024-03-15 -275 CHECK 1042\n2024-03-22 176 SQUARE INC DEPOSIT");
}

// The demo's May: two accounts, each with its printed deposits and debits.
class TypedAmountPrintedTotals : public TypedAmount
{
};

TEST_F(TypedAmountPrintedTotals, AStatementThatPrintedItsTotalsIsHeldToThem)
{
    // The file's two accounts post to the cafe's Checking and Savings.
    for (const auto &[file, account] : {std::pair{"Harbor Savings 0042", "Checking"}, std::pair{"Harbor Savings 5678", "Savings"}})
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES?partner=") + Partner(),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", ClientId(kCafe)}, {"FILE_ACCOUNT", file}, {"QB_ACCOUNT", account},
                                                               {"IS_CC", false}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}})
                                         .toJson(QJsonDocument::Compact)));
    const QString may = PdfStatement(
        QStringLiteral("Checking 0042^BlueFern-2024-05-two-accounts.pdf"),
        {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 0042"), QStringLiteral("Account type: Checking"),
         QStringLiteral("Period: 05/01/2024 to 05/31/2024"), QStringLiteral("Checking ending 0042"),
         QStringLiteral("Opening balance: 5,044.61"), QStringLiteral("Closing balance: 5,700.11"), QStringLiteral("Deposits: 1,210.00"),
         QStringLiteral("Debits: 554.50"), QStringLiteral("05/02/2024 SQUARE INC DEPOSIT 1,210.00 6,254.61"),
         QStringLiteral("05/06/2024 SYSCO FOODS -554.50 5,700.11"), QStringLiteral("Savings ending 5678"),
         QStringLiteral("Opening balance: 10,000.00"), QStringLiteral("Closing balance: 10,012.50"), QStringLiteral("Deposits: 12.50"),
         QStringLiteral("Debits: 0.00"), QStringLiteral("05/31/2024 INTEREST PAID 12.50 10,012.50")});
    QPointer<TfReviewTransactions> review;
    qsizetype held = -1;   // the card's place among the cards
    std::vector<TStep> steps = StepsToReview(kCafe, may, review);
    steps.push_back(StepTypeAmount(QStringLiteral("SYSCO FOODS"), QStringLiteral("-555.50")));
    steps.push_back(StepDebitsShow(QStringLiteral("-555.50"), [&review] { Click(review->B_Continue); }));
    steps.push_back({QStringLiteral("the card that the totals disagree"), [this] { return Cards.contains(kNotInBalance); },
                     [&, this] { held = Cards.indexOf(kNotInBalance); }});
    // The user types the printed amount back, and the lines go.
    steps.push_back(StepTypeAmount(QStringLiteral("SYSCO FOODS"), QStringLiteral("-554.50")));
    steps.push_back(StepDebitsShow(QStringLiteral("-554.50"), [&review] { Click(review->B_Continue); }));
    steps.push_back(StepSendEnds());
    RunProgram(steps, 360000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    EXPECT_GE(held, 0);
    EXPECT_EQ(Cards.count(kNotInBalance), 1) << Cards.join(QStringLiteral(" | ")).toStdString();
    // The checking account goes first, with its printed amount; the savings account waits its turn.
    EXPECT_EQ(QbdPostedLines().join(QLatin1Char('\n')).toStdString(), "2024-05-02 1210 SQUARE INC DEPOSIT\n2024-05-06 -554.5 SYSCO FOODS")
        << Cards.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
