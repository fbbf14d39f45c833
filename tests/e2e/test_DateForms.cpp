// Dates in one form along the road of a card statement whose PDF prints two-digit years
// ("11/02/26"), read the advanced way (its dates are kept as printed): the send window's hint of
// the file gives its saved time in the form of the program's own times, and the review's lines, to
// read and to edit, show the statement's dates in the user's short date form, the US form the
// tests pin (11/2/2026), as the firm dashboard shows statement dates.
#include "ProgramJourney.h"

#include "intake/uFileInfo.h"

#include <QRegularExpression>

using namespace journey;

namespace {

class DateForms : public ProgramJourney
{
protected:
    // The texts a grid shows in its column titled title, row by row.
    static QStringList ColumnTexts(const QTableView *grid, const QString &title, int role = Qt::DisplayRole)
    {
        QStringList texts;
        const QAbstractItemModel *model = grid ? grid->model() : nullptr;
        for (int column = 0; model && column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString().trimmed() != title)
                continue;
            for (int row = 0; row < model->rowCount(); ++row)
                texts << model->index(row, column).data(role).toString();
        }
        return texts;
    }
};

TEST_F(DateForms, ACardStatementPrintedWithTwoDigitYearsShowsItsDatesInTheShortDateForm)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ACCOUNT_ALIASES?partner=") + Partner(),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", ClientId(QStringLiteral("Blue Fern Cafe"))},
                                                           {"FILE_ACCOUNT", "Visa Card 7781"}, {"QB_ACCOUNT", "Visa Card"},
                                                           {"IS_CC", true}, {"SRC_WORKSTATION", "1"}, {"SRC_USER", "seed"}})
                                     .toJson(QJsonDocument::Compact)));
    const QString file = PdfStatement(QStringLiteral("Visa Card 7781^BlueFern-2026-11.pdf"),
                                      {QStringLiteral("Bank: Harbor Savings"), QStringLiteral("Account: 7781"),
                                       QStringLiteral("Account type: Credit Card"), QStringLiteral("11/02/26 CITY PARKING 0077 12.00"),
                                       QStringLiteral("11/09/26 STAPLES 0042 23.10")});
    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };
    QPointer<TfReviewTransactions> review;
    QString fileHint;
    QStringList reviewDates, editedDates;
    std::vector<TStep> steps = StepsToReview(QStringLiteral("Blue Fern Cafe"), file, review);
    steps.insert(steps.begin() + 2, {QStringLiteral("the file's hint in the send window"), [] { return true; },
                                     [&] { fileHint = FileInfoLine(file, 1); }});
    steps.push_back({QStringLiteral("the user reads the dates"), [] { return true; },
                     [&] {
                         reviewDates = ColumnTexts(review->Grid_Quickbooks, QStringLiteral("Date"));
                         editedDates = ColumnTexts(review->Grid_Quickbooks, QStringLiteral("Date"), Qt::EditRole);
                         EndProgram();
                     }});
    RunProgram(steps);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    // The program's own time: two-digit month and day, four-digit year, the short time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" saved \\d\\d/\\d\\d/\\d{4} \\d{1,2}:\\d\\d [AP]M$")).match(fileHint).hasMatch())
        << fileHint.toStdString();
    // The statement's dates, the same on every screen.
    reviewDates.sort();
    EXPECT_EQ(reviewDates, (QStringList{QStringLiteral("11/2/2026"), QStringLiteral("11/9/2026")}));
    // A date cell opened to edit holds the date as it shows.
    editedDates.sort();
    EXPECT_EQ(editedDates, reviewDates);
}

} // namespace
