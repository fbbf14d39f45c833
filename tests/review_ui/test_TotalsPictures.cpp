// Pictures of the statement totals' cards, as the review window's card kit shows them, for a person
// to look at: build/artifacts/review/.
#include "ReviewFixture.h"

#include "Artifacts.h"

#include "platform/uLocale.h"
#include "review_ui/uKitReviewView.h"
#include "ui/uCardTestHook.h"

#include <QDialog>
#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(TotalsPictures, CardsOfTheTotals)
{
    // Pinned to US so that "1,250.75" and the amounts on the cards are read and shown with the
    // same separators on any machine.
    TLocaleService::PinForTests(TPinnedLocale::US);
    InitReviewResources();
    TModelFixture f;
    FillLines(*f.Lines, {{"01/02/2026", "DEPOSIT", "1200.10"}, {"01/03/2026", "RENT", "-1234.50"}});
    f.Tasks->Edit();
    f.Tasks->FieldByName(QStringLiteral("CREDITS")).SetAsInteger(1);
    f.Tasks->FieldByName(QStringLiteral("DEBITS")).SetAsInteger(2);
    f.Tasks->FieldByName(QStringLiteral("CREDITS_TOTAL")).SetAsCurrency(Money("1200.1"));
    f.Tasks->Post();
    TKitReviewView cards;
    f.Model->SetView(&cards, &f.View);
    TStatementTotals totals(*f.Model);
    totals.Recalculate(TCalcStart::Forced);

    QStringList written;
    QString typed = QStringLiteral("1,250.75");
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        // Each run of other characters becomes one underscore, so a title "Update the totals?"
        // gives "update_the_totals_", and the loop then drops the underscore left by the question
        // mark.
        QString name = card.Title.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
        while (name.endsWith(QLatin1Char('_')))
            name.chop(1);
        if (auto *edit = card.Window->findChild<QLineEdit *>())
            edit->setText(typed);
        const QString path = ArtifactPng(QStringLiteral("review"), QStringLiteral("card_") + name);
        // Only a picture that was really written adds its name, so a failed one shows up as a gap
        // in the comparison at the end.
        if (RenderWidgetToPng(card.Window, path))
            written << name;
        return name == QLatin1String("update_the_totals") ? 0 : 1;
    });
    totals.CorrectPrintedTotal(false);   // input card, then "Update the totals?"
    // The hook holds typed by reference, so this text goes into the next card that has an edit
    // field.
    typed = QStringLiteral("about twelve");
    totals.CorrectPrintedTotal(true);    // "Numbers only, please"
    totals.CopyListTotal(false);
    totals.TransactionCountCheck();
    // The hook refers to locals of this test and has to be gone before they are.
    SetCardAnswerHook({});
    TLocaleService::Reset();
    EXPECT_EQ(written.join(QLatin1Char(' ')).toStdString(),
              "total_debits update_the_totals total_credits numbers_only_please copied_to_clipboard transaction_count_check");
}

} // namespace
