// The rules-that-fit dialog: what a click, a key and closing answer, the scrolling list from six
// rows, and pictures of each state, six rows and the hot look under artifacts/quick_rules/.

#include "rules_ui/uRuleFits.h"

#include "Artifacts.h"

#include "platform/uCurrency.h"
#include "ui/uCardTestHook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the rule list dialog from hand-made rows and drives it in two ways. The click and scroll
// tests own the dialog and send events to it directly, while the loop over cases goes through
// ShowRuleFits and acts on the dialog from inside the card answer hook. EveryState supplies the
// same five rows in a fixed order, and the tests address them by index, so reordering them changes
// what the assertions mean. The hook is shared by the whole program and is cleared after each
// test.
TRuleFitRow Row(TRuleKind kind, const char *word, const char *account, bool wins, int lines, bool passes = true,
                bool inside = false, const char *entity = "")
{
    TRuleFitRow row;
    row.Fit.Kind = kind;
    row.Fit.Word = QString::fromLatin1(word);
    // The id follows the line count, so rows with equal counts get the same id: a count of 4 gives
    // 104.
    row.Fit.RuleID = lines + 100;
    row.Fit.Account = QString::fromLatin1(account);
    row.Fit.Entity = QString::fromLatin1(entity);
    row.Fit.Wins = wins;
    row.Fit.Passes = passes;
    row.Fit.Inside = inside;
    row.LinesHere = lines;
    return row;
}

const TRuleKind Kw = TRuleKind::rkKeyword;
const TRuleKind Adv = TRuleKind::rkAdvanced;

// Row 0 wins. Row 1 names the winner's account in other case and with blanks around it, row 2
// matches inside SHELL, row 3 fails its test and has no account, and row 4 posts elsewhere under a
// long name.
QList<TRuleFitRow> EveryState()
{
    TRuleFitRow advanced = Row(Adv, "SHELL", "Auto:Fuel", true, 4, true, false, "Shell Oil");
    advanced.Fit.RuleName = QStringLiteral("Fuel over $100");
    return {advanced, Row(Kw, "SHELL OIL", " auto:fuel ", false, 3), Row(Kw, "HELL", "Other", false, 1, true, true),
            Row(Adv, "SHELL", "", false, 2, false), Row(Kw, "OIL", "Meals and Entertainment (50% deductible)", false, 7)};
}

const QString Desc = QStringLiteral("POS PURCHASE NONPIN 4471 SHELL OIL 57442 SEATTLE WA 98101 CARD 0042 REF 88412");
const QStringList Types = {QStringLiteral("AUTO:FUEL=Expense")};

// The form is shown and its events are run before rendering, so the picture is taken after layout.
// The form stays open, which lets a caller change its state and save again.
void Save(QWidget *form, const QString &name)
{
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(RenderWidgetToPng(form, ArtifactPng(QStringLiteral("quick_rules"), name)));
}

class RuleFitsDialog : public ::testing::Test
{
protected:
    // The hook set in the cases loop refers to a loop variable, so it must not outlive the test.
    void TearDown() override { SetCardAnswerHook({}); }
};

TEST_F(RuleFitsDialog, ClicksKeysAndClosing)
{
    auto form = std::make_unique<TfRuleFits>(Desc, EveryState(), Currency::FromText(u"-57.40"), Types);
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(form->Selected(), 0);
    EXPECT_FALSE(form->Scrolls());
    // Five cards of 76 make 380, and the fixed parts add 272, so the height is 652.
    EXPECT_EQ(form->height(), 84 + 110 + 5 * 76 + 10 + 68);
    EXPECT_TRUE(form->FirstRect(0).isEmpty());    // the winner offers nothing
    EXPECT_FALSE(form->FirstRect(1).isEmpty());
    EXPECT_TRUE(form->FirstRect(2).isEmpty());    // only inside a word
    EXPECT_TRUE(form->FirstRect(3).isEmpty());    // its test fails

    QTest::keyClick(form.get(), Qt::Key_Down);
    QTest::keyClick(form.get(), Qt::Key_Down);
    EXPECT_EQ(form->Selected(), 2);
    QTest::keyClick(form.get(), Qt::Key_Up);
    EXPECT_EQ(form->Selected(), 1);
    // A press on a card (not its link or button) selects it.
    QTest::mouseClick(form->List(), Qt::LeftButton, {}, QPoint(60, 4 * 76 + 30));
    // The press was at y = 4 * 76 + 30 = 334, inside the fifth card, which covers 304 to 379.
    EXPECT_EQ(form->Selected(), 4);
    // Selecting a card is not an answer: nothing is picked until a link, a button or Enter is
    // used.
    EXPECT_EQ(form->Picked(), -1);
    // The button's rectangle is in the coordinates of the list, so the click goes to the list and
    // not to the form.
    QTest::mouseClick(form->List(), Qt::LeftButton, {}, form->FirstRect(1).center());
    EXPECT_EQ(form->Picked(), 1);
    EXPECT_EQ(form->Action(), TRuleFitAction::rfaFirst);
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // The first dialog has already been accepted, so the edit link is tried on a fresh one.
    auto again = std::make_unique<TfRuleFits>(Desc, EveryState(), Currency(), Types);
    again->show();
    QApplication::processEvents();
    // Row 3 has no use-first button, yet its edit link still works.
    QTest::mouseClick(again->List(), Qt::LeftButton, {}, again->EditRect(3).center());
    EXPECT_EQ(again->Picked(), 3);
    EXPECT_EQ(again->Action(), TRuleFitAction::rfaEdit);

    // Through ShowRuleFits: Enter edits the selected row; Esc and closing answer -1.
    const struct
    {
        const char *Name;
        std::function<void(TfRuleFits &)> Do;
        int Result;
        int Picked;
    } cases[] = {
        {"Enter", [](TfRuleFits &f) { QTest::keyClick(&f, Qt::Key_Return); }, QDialog::Accepted, 0},
        {"Esc", [](TfRuleFits &f) { QTest::keyClick(&f, Qt::Key_Escape); }, QDialog::Rejected, -1},
        {"Close", [](TfRuleFits &f) { f.close(); }, QDialog::Rejected, -1},
        {"use first, out of range", [](TfRuleFits &f) { f.PickRow(9, TRuleFitAction::rfaFirst); }, QDialog::Rejected, -1},
    };
    for (const auto &c : cases) {
        // The hook runs while ShowRuleFits is waiting for its card. It acts on the live dialog and
        // hands back the result that the key or the close left there.
        SetCardAnswerHook([&c](const TCardShowing &card) -> std::optional<int> {
            EXPECT_EQ(card.Key, QStringLiteral("rule_fits"));
            auto *form = qobject_cast<TfRuleFits *>(card.Window);
            c.Do(*form);
            return form->result();
        });
        // Starts at the value Enter must not give, so finding rfaEdit afterwards proves that the
        // call wrote it.
        TRuleFitAction action = TRuleFitAction::rfaFirst;
        EXPECT_EQ(ShowRuleFits(Desc, EveryState(), action, Currency()), c.Picked) << c.Name;
        if (c.Picked >= 0) {
            EXPECT_EQ(action, TRuleFitAction::rfaEdit) << c.Name;
        }
    }
}

TEST_F(RuleFitsDialog, SixRowsScrollAndShowFiveCardsHigh)
{
    QList<TRuleFitRow> rows = EveryState();
    rows << Row(Kw, "SHELL 57442", "Auto:Fuel", false, 1);
    auto form = std::make_unique<TfRuleFits>(Desc, rows, Currency::FromText(u"-57.40"), Types);
    EXPECT_TRUE(form->Scrolls());
    // The sixth row adds no height: the total is still 652, as with five rows.
    EXPECT_EQ(form->height(), 84 + 110 + 5 * 76 + 10 + 68);
    Save(form.get(), QStringLiteral("fits_six_rows"));
    form->SetSelected(5);   // scrolled into view
    Save(form.get(), QStringLiteral("fits_six_rows_last_selected"));
}

TEST_F(RuleFitsDialog, Pictures)
{
    auto every = std::make_unique<TfRuleFits>(Desc, EveryState(), Currency::FromText(u"-57.40"), Types);
    Save(every.get(), QStringLiteral("fits_every_state"));
    // Row 1 is used because it is a row that has a use-first button to light up.
    every->SetHot(1, -1, 1);
    Save(every.get(), QStringLiteral("fits_hot_button"));
    every->SetHot(4, 4, -1);
    Save(every.get(), QStringLiteral("fits_hot_edit"));

    auto one = std::make_unique<TfRuleFits>(QStringLiteral("DEPOSIT ACME PAYROLL"), QList<TRuleFitRow>{Row(Kw, "ACME", "Sales", true, 2)},
                                            Currency::FromText(u"1250.00"), QStringList());
    // One card instead of five, and 92 where the dialogs with the long description have 110: 330
    // in all.
    EXPECT_EQ(one->height(), 84 + 92 + 76 + 10 + 68);
    Save(one.get(), QStringLiteral("fits_one_rule"));

    auto agree = std::make_unique<TfRuleFits>(Desc, QList<TRuleFitRow>{Row(Kw, "SHELL", "Fuel", true, 4), Row(Kw, "SHELL OIL", "FUEL ", false, 3)},
                                              Currency::FromText(u"-57.40"), QStringList());
    // "FUEL " and "Fuel" count as the same account, so case and a trailing blank do not make a
    // conflict.
    EXPECT_EQ(agree->States().value(1), TFitState::fsSame);
    Save(agree.get(), QStringLiteral("fits_all_agree"));
}

} // namespace
