// The set-account dialog as the review shows it: the QuickBooks name picker with the texts for one
// line and for several, pictured under build/artifacts/review_rules/.

#include "review_ui/uSetAccountUi.h"

#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"

#include "Artifacts.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

// Takes the dialog's texts for one and for three lines, fills in the rest by hand and opens the
// picker under a hook that stands in for the user: it notes the title, saves a picture and
// cancels. The picker must then return false and leave the account empty.
TEST(SetAccountDialog, OneLineAndSeveralLinesPictured)
{
    struct Case
    {
        int Lines;
        const char *Title;
        const char *Picture;
    } cases[] = {{1, "Choose the account for this line", "set_account_dialog_one_line"},
                 {3, "Choose the account for 3 lines", "set_account_dialog_three_lines"}};
    for (const Case &c : cases) {
        TSetAccountDialog d = SetAccountDialogTexts(c.Lines);
        EXPECT_EQ(d.Title, QString::fromLatin1(c.Title));
        d.Client = QStringLiteral("Blue Fern Cafe");
        d.StmtAcct = QStringLiteral("Checking");
        d.Suggested = QStringLiteral("Meals and Entertainment");
        d.BankNotJournal = true;
        // The part before the equals sign repeats a name from Names, so the two lists are kept in
        // step.
        d.Types = {QStringLiteral("Meals and Entertainment=Expense"), QStringLiteral("Office Supplies=Expense"),
                   QStringLiteral("Sales=Income")};
        d.Names = {QStringLiteral("Meals and Entertainment"), QStringLiteral("Office Supplies"), QStringLiteral("Sales")};
        QStringList shown;
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            shown << card.Title;
            card.Window->show();
            // Lets the window lay out and paint before it is rendered.
            QApplication::processEvents();
            EXPECT_TRUE(RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review_rules"), QString::fromLatin1(c.Picture))));
            return CardResult::Cancel;
        });
        QString account;
        EXPECT_FALSE(PickAccountWithNamePicker(d, account)) << "cancelled";
        EXPECT_TRUE(account.isEmpty());
        EXPECT_EQ(shown.size(), 1);
        // The hook refers to shown and c, which end with this turn, so it must be removed first.
        SetCardAnswerHook({});
    }
}
