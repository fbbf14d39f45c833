// The QuickBooks name picker and the account type dialog as shown: nothing shown without
// candidates, typing and the arrow keys choose, a header click, Esc, the check box, and their
// pictures under artifacts/rules/.

#include "rules_ui/uNamePickDialog.h"

#include "ui/uCardTestHook.h"
#include "ui/uFlatEdit.h"
#include "ui/uMessageCard.h"

#include "Artifacts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// The tests drive two modal dialogs, the name picker and the account type choice, from inside the
// calls that show them. Answer installs a card hook that records the dialog's key and title in
// Shown and then runs the test's function on the window; what that function returns becomes the
// dialog's result. The function thus plays the user, typing, moving and choosing, and the test
// afterwards checks the returned flag, the name or type written back, and what was shown. Accounts
// supplies the candidates for the picker, and Key sends single key presses.
TNamePickArgs Accounts()
{
    TNamePickArgs args;
    args.KindWord = QStringLiteral("account");
    args.Missing = QStringLiteral("Office Supply");
    args.ClientName = QStringLiteral("Blue Fern Cafe");
    args.HasTypes = true;
    // The types are keyed by the account's name in capitals, while the candidates below keep their
    // normal spelling.
    args.Types = {{QStringLiteral("OFFICE SUPPLIES"), QStringLiteral("Expense")},
                  {QStringLiteral("CHECKING"), QStringLiteral("Bank")},
                  {QStringLiteral("OFFICE EXPENSE"), QStringLiteral("Expense")},
                  {QStringLiteral("SALES"), QStringLiteral("Income")},
                  {QStringLiteral("VENDORS OWED"), QStringLiteral("Accounts Payable")}};
    // The last candidate has no entry in Types, so an account of unknown type is covered. Its long
    // name with a parent before the colon also tests how a wide row is drawn.
    args.Candidates = {QStringLiteral("Office Supplies"), QStringLiteral("Checking"), QStringLiteral("Office Expense"),
                       QStringLiteral("Sales"), QStringLiteral("Vendors Owed"),
                       QStringLiteral("Travel and Entertainment:Meals with Clients and Staff Outings")};
    // With these settings the list gains a NOT FOR THIS LINE header, and the first row under it is
    // Checking, the statement's own account.
    args.RefuseARAP = true;
    args.MoneyIn = true;
    args.StatementAccount = QStringLiteral("Checking");
    return args;
}

// sendEvent delivers the key before it returns, so the caller can read the new selection or result
// at once. It does not take ownership, which is why the event can live on the stack.
void Key(QWidget *to, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

class NamePickDialogTest : public ::testing::Test
{
protected:
    // The installed hook holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { SetCardAnswerHook({}); }
    // Replaces the earlier hook, so a test can call it again before each dialog. The function is
    // copied into the hook, while Shown keeps growing over all the dialogs of one test.
    void Answer(std::function<int(QDialog *)> answer)
    {
        SetCardAnswerHook([this, answer](const TCardShowing &card) -> std::optional<int> {
            Shown << card.Key + QLatin1Char(':') + card.Title;
            return answer(card.Window);
        });
    }
    QStringList Shown;
};

TEST_F(NamePickDialogTest, NothingToChooseShowsNothing)
{
    Answer([](QDialog *) { return CardResult::Ok; });
    TNamePickArgs args = Accounts();
    // A name of blanks alone counts as no candidate. The hook would have answered Ok, so the empty
    // Shown proves that no dialog came up, and the old value in chosen must be cleared rather than
    // left for the caller to use.
    args.Candidates = {QStringLiteral("  ")};
    QString chosen = QStringLiteral("old");
    EXPECT_FALSE(PickQuickBooksName(args, chosen));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_F(NamePickDialogTest, TypingAndArrowKeysChooseAndEscCancels)
{
    Answer([](QDialog *window) {
        // Controls are found by object name, so renaming PickSearch in the dialog would give a
        // null pointer here.
        auto *search = window->findChild<TFlatEdit *>(QStringLiteral("PickSearch"));
        search->SetText(QStringLiteral("office"));   // Office Expense, Office Supplies
        // The keys go to the search edit, not to the list, because the focus stays there while
        // typing. The first match, Office Expense, is already selected, so one press reaches
        // Office Supplies.
        Key(search->Edit(), Qt::Key_Down);
        Key(search->Edit(), Qt::Key_Down);            // stays on the last row
        return CardResult::Ok;
    });
    QString chosen;
    EXPECT_TRUE(PickQuickBooksName(Accounts(), chosen));
    EXPECT_EQ(chosen, QStringLiteral("Office Supplies"));
    // Comparing the whole list also shows that exactly one dialog appeared.
    EXPECT_EQ(Shown, QStringList{QStringLiteral("name_pick:Choose an account")});

    Answer([](QDialog *window) {
        auto *search = window->findChild<TFlatEdit *>(QStringLiteral("PickSearch"));
        search->SetText(QStringLiteral("zzz"));
        return CardResult::Ok;   // nothing selected: no choice
    });
    // Ok alone is not enough: with no row matching the search the call must still return false.
    EXPECT_FALSE(PickQuickBooksName(Accounts(), chosen));

    Answer([](QDialog *window) {
        auto *search = window->findChild<TFlatEdit *>(QStringLiteral("PickSearch"));
        Key(search->Edit(), Qt::Key_Escape);
        // Returns the dialog's own result instead of a fixed value, so the outcome depends on how
        // the dialog handled Esc.
        return window->result();
    });
    EXPECT_FALSE(PickQuickBooksName(Accounts(), chosen));
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(NamePickDialogTest, AHeaderClickSelectsTheRowUnderItAndTheCheckBoxIsKept)
{
    Answer([](QDialog *window) {
        auto *list = window->findChild<QListWidget *>(QStringLiteral("PickList"));
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text() == QLatin1String("NOT FOR THIS LINE")) {
                // Selects the header row itself, as a click on it would. The dialog must move the
                // selection on to the row below, which is why Checking is expected.
                list->setCurrentRow(row);
                break;
            }
        window->findChild<QCheckBox *>(QStringLiteral("PickCheck"))->setChecked(false);
        return CardResult::Ok;
    });
    QString chosen;
    // Starts as true so that the false found afterwards can only have come from the cleared check
    // box.
    bool remember = true;
    EXPECT_TRUE(PickQuickBooksName(Accounts(), chosen, &remember, QStringLiteral("Use it for every line like this")));
    EXPECT_EQ(chosen, QStringLiteral("Checking")) << "refused rows can be chosen; they are only listed apart";
    EXPECT_FALSE(remember);
}

TEST_F(NamePickDialogTest, AccountTypeDialog)
{
    Answer([](QDialog *window) {
        auto *list = window->findChild<QListWidget *>(QStringLiteral("TypeList"));
        // The dialog opens with Income selected when its flag is true. Row 2 is Expense, so the
        // answer differs from this default and proves that the choice is passed back.
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Income"));
        list->setCurrentRow(2);
        return CardResult::Ok;
    });
    QString type;
    EXPECT_TRUE(ChooseNewAccountType(QStringLiteral("Catering"), QStringLiteral("Blue Fern Cafe"), QStringLiteral("QuickBooks Desktop"),
                                     true, type));
    EXPECT_EQ(type, QStringLiteral("Expense"));
    EXPECT_EQ(Shown.last(), QStringLiteral("account_type:Create the account in QuickBooks Desktop"));

    Answer([](QDialog *window) {
        // This dialog is driven through its list, so Esc is sent there.
        Key(window->findChild<QListWidget *>(QStringLiteral("TypeList")), Qt::Key_Escape);
        return window->result();
    });
    EXPECT_FALSE(ChooseNewAccountType(QStringLiteral("Catering"), QStringLiteral("Blue Fern Cafe"), QStringLiteral("QuickBooks Online"),
                                      false, type));
    // type still held Expense from the first dialog, so cancelling must clear it.
    EXPECT_TRUE(type.isEmpty());
}

// Apart from successful rendering nothing is checked here; each dialog is cancelled after its
// pictures, so the names and types passed in are never filled with a choice.
TEST_F(NamePickDialogTest, Pictures)
{
    const auto save = [](QDialog *window, const QString &name) {
        // The window is shown and its events are processed before rendering, so a picture taken
        // after a change of the search text shows the updated list. This also allows several
        // pictures of one dialog within a single answer.
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(window, ArtifactPng(QStringLiteral("rules"), name)));
    };
    Answer([save](QDialog *window) {
        save(window, QStringLiteral("name_picker_accounts"));
        return CardResult::Cancel;
    });
    QString chosen;
    TNamePickArgs args = Accounts();
    // Turned off for the first picture; the next call uses Accounts unchanged, with MoneyIn on, so
    // the two can be compared.
    args.MoneyIn = false;
    args.Missing = QStringLiteral("Office Supply");
    PickQuickBooksName(args, chosen, nullptr, QStringLiteral("Use it for every line like this"));
    Answer([save](QDialog *window) {
        save(window, QStringLiteral("name_picker_refused_for_money_in"));
        window->findChild<TFlatEdit *>(QStringLiteral("PickSearch"))->SetText(QStringLiteral("zzz"));
        save(window, QStringLiteral("name_picker_no_match"));
        return CardResult::Cancel;
    });
    PickQuickBooksName(Accounts(), chosen);
    // QuickBooks refused the account for these lines: the wrong-type wording, and a search typed.
    Answer([save](QDialog *window) {
        save(window, QStringLiteral("name_picker_wrong_type"));
        window->findChild<TFlatEdit *>(QStringLiteral("PickSearch"))->SetText(QStringLiteral("off"));
        save(window, QStringLiteral("name_picker_search"));
        return CardResult::Cancel;
    });
    TNamePickArgs refused = Accounts();
    // The name is now one that exists among the candidates, since the wrong-type case is about an
    // account that was found but not accepted.
    refused.Missing = QStringLiteral("Checking");
    refused.WrongType = true;
    PickQuickBooksName(refused, chosen);
    Answer([save](QDialog *window) {
        save(window, QStringLiteral("account_type_dialog"));
        return CardResult::Cancel;
    });
    QString type;
    ChooseNewAccountType(QStringLiteral("Catering"), QStringLiteral("Blue Fern Cafe"), QStringLiteral("QuickBooks Desktop"), true, type);
    Answer([save](QDialog *window) {
        save(window, QStringLiteral("account_type_dialog_money_out"));
        return CardResult::Cancel;
    });
    // The same dialog with the flag false, for comparison with the picture before it.
    ChooseNewAccountType(QStringLiteral("Catering"), QStringLiteral("Blue Fern Cafe"), QStringLiteral("QuickBooks Desktop"), false, type);
}

} // namespace
