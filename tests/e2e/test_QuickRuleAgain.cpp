// The quick rule panel opens filled every time, not only the first time of a run: on Blue Fern
// Cafe's first statement the user makes a quick rule with Ctrl+U, then one with a double-click on
// another line, and sends; on the second statement the line menu's "Quick rule" opens the panel,
// Esc closes it, the menu opens it again and the third rule is saved. Each opening shows the
// client's accounts with no "talking to QuickBooks" cover left over it, each rule takes its line,
// and the service holds the three rules.
#include "ProgramJourney.h"

#include "review_ui/uQuickRulePanel.h"

#include <QComboBox>
#include <QLineEdit>

using namespace journey;

namespace {

const QString kCafe = QStringLiteral("Blue Fern Cafe");
const QString kAccount = QStringLiteral("Office Supplies");

class QuickRuleAgain : public ProgramJourney
{
protected:
    static TQuickRulePanel *Panel() { return fReviewTransactions ? QuickRulePanelOf(*fReviewTransactions) : nullptr; }
    static QLineEdit *Word()
    {
        QWidget *edit = Panel() ? Panel()->findChild<QWidget *>(QStringLiteral("Edit_QuickRule_Word")) : nullptr;
        return edit ? edit->findChild<QLineEdit *>() : nullptr;
    }
    // The panel as the user can use it: on the screen with the line's words and the client's
    // accounts, nothing covering it.
    static bool PanelReady(const QString &line)
    {
        TQuickRulePanel *panel = Panel();
        return panel && panel->isVisible() && panel->FQRLoading->isHidden() && Word() && Word()->text() == line
               && panel->Combo_QuickRule_Account->findText(kAccount) >= 0 && !QApplication::activePopupWidget();
    }
    static bool PanelClosed() { return !Panel() || !Panel()->isVisible(); }
    // The text of a row's cell in the column with that heading.
    static QString GridText(const QString &line, const QString &heading)
    {
        QTableView *grid = fReviewTransactions->Grid_Quickbooks;
        const int row = RowWith(grid, line);
        const QAbstractItemModel *model = grid->model();
        for (int column = 0; row >= 0 && column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == heading)
                return model->index(row, column).data().toString().trimmed();
        return {};
    }
    // The user makes the line's words the keyword, picks the account and saves.
    static void SaveRule(const QString &keyword)
    {
        QLineEdit *word = Word();
        word->setFocus();
        QTest::keyClick(word, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(word, keyword);
        QComboBox *account = Panel()->Combo_QuickRule_Account;
        account->setCurrentIndex(account->findText(kAccount));
        Click(Panel()->B_QuickRule_Save);
    }
    static TStep RuleTaken(const QString &line)
    {
        return {QStringLiteral("the rule's account on ") + line + QStringLiteral(" and the panel closed"),
                [line] {
                    return QApplication::activeModalWidget() == fReviewTransactions && PanelClosed()
                           && GridText(line, QStringLiteral("QB Account")) == kAccount;
                },
                [] {}};
    }
};

TEST_F(QuickRuleAgain, EveryOpeningOfTheQuickRulePanelFillsAndEscClosesIt)
{
    ClearFirmRows(QStringLiteral("TASKS"));
    ClearFirmRows(QStringLiteral("TV_SEND_QUEUE"));
    const QStringList rulesBefore = KeywordRules(kCafe);
    const QString march = CsvStatement(QStringLiteral("Checking.csv"),
                                       {QStringLiteral("03/05/2024,-4.50,ZEPHYR ROASTERS"), QStringLiteral("03/09/2024,-61.20,QUILLON PAPER"),
                                        QStringLiteral("03/12/2024,100.00,DEPOSIT")});
    // April's file of the same account, from another folder.
    ASSERT_TRUE(QDir(Files.path()).mkpath(QStringLiteral("april")));
    const QString april = CsvStatement(QStringLiteral("april/Checking.csv"),
                                       {QStringLiteral("04/02/2024,-30.00,MARLOW FUEL"), QStringLiteral("04/03/2024,-7.25,TALLOW BAKERY")});
    AnswerCard = [this](const TCardShowing &card) { return LookFirstThenSend(card); };

    QPointer<TfReviewTransactions> review;
    std::vector<TStep> steps = StepsToReview(kCafe, march, review);
    // 1. Ctrl+U on a line of the grid.
    steps.push_back({QStringLiteral("the grid"), [] { return true; },
                     [&review] {
                         ClickRow(review->Grid_Quickbooks, RowWith(review->Grid_Quickbooks, QStringLiteral("ZEPHYR ROASTERS")), DescriptionColumn());
                         QTest::keyClick(review->Grid_Quickbooks, Qt::Key_U, Qt::ControlModifier);
                     }});
    steps.push_back({QStringLiteral("the panel filled after Ctrl+U"), [] { return PanelReady(QStringLiteral("ZEPHYR ROASTERS")); },
                     [] { SaveRule(QStringLiteral("ZEPHYR")); }});
    steps.push_back(RuleTaken(QStringLiteral("ZEPHYR ROASTERS")));
    // 2. A double-click on another line, right after the saved rule.
    steps.push_back({QStringLiteral("the grid again"), [] { return true; },
                     [&review] {
                         QTableView *grid = review->Grid_Quickbooks;
                         const QPoint at = CellCenter(grid, RowWith(grid, QStringLiteral("QUILLON PAPER")), DescriptionColumn());
                         QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                         QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                     }});
    steps.push_back({QStringLiteral("the panel filled after the double-click"), [] { return PanelReady(QStringLiteral("QUILLON PAPER")); },
                     [] { SaveRule(QStringLiteral("QUILLON")); }});
    steps.push_back(RuleTaken(QStringLiteral("QUILLON PAPER")));
    for (TStep &step : StepsToSend(review))
        steps.push_back(std::move(step));
    // 3. The second statement: the line menu's Quick rule, Esc, the menu again.
    for (TStep &step : StepsToReview(kCafe, april, review))
        steps.push_back(std::move(step));
    const auto menuOnFuel = [&review] {
        QTableView *grid = review->Grid_Quickbooks;
        RightClickRow(grid, RowWith(grid, QStringLiteral("MARLOW FUEL")), DescriptionColumn());
    };
    steps.push_back({QStringLiteral("the second review"), [] { return true; }, menuOnFuel});
    steps.push_back({QStringLiteral("the line menu"), [] { return OpenMenuItem(QStringLiteral("Quick rule")); },
                     [] { ClickMenuItem(QStringLiteral("Quick rule")); }});
    steps.push_back({QStringLiteral("the panel filled from the menu"), [] { return PanelReady(QStringLiteral("MARLOW FUEL")); },
                     [] { QTest::keyClick(Word(), Qt::Key_Escape); }});
    steps.push_back({QStringLiteral("the panel closed by Esc"), [] { return PanelClosed() && QApplication::activeModalWidget() == fReviewTransactions; },
                     menuOnFuel});
    steps.push_back({QStringLiteral("the line menu again"), [] { return OpenMenuItem(QStringLiteral("Quick rule")); },
                     [] { ClickMenuItem(QStringLiteral("Quick rule")); }});
    steps.push_back({QStringLiteral("the panel filled from the menu again"), [] { return PanelReady(QStringLiteral("MARLOW FUEL")); },
                     [] { SaveRule(QStringLiteral("MARLOW")); }});
    steps.push_back(RuleTaken(QStringLiteral("MARLOW FUEL")));
    for (TStep &step : StepsToSend(review))
        steps.push_back(std::move(step));
    RunProgram(steps, 360000);
    AnswerCard = nullptr;
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();

    QStringList rulesAfter = rulesBefore;
    rulesAfter << QStringLiteral("MARLOW: Office Supplies") << QStringLiteral("QUILLON: Office Supplies")
               << QStringLiteral("ZEPHYR: Office Supplies");
    rulesAfter.sort();
    EXPECT_EQ(KeywordRules(kCafe), rulesAfter);
    const QStringList accounts = QbdPostedAccounts();
    for (const QString &line : {QStringLiteral("ZEPHYR ROASTERS"), QStringLiteral("QUILLON PAPER"), QStringLiteral("MARLOW FUEL")})
        EXPECT_TRUE(accounts.contains(line + QStringLiteral(": ") + kAccount)) << accounts.join(QLatin1Char('\n')).toStdString();
}

} // namespace
