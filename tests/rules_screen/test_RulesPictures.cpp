// Pictures of the rules window for a person to look at, under build/artifacts/rules/: the debit
// page with badges, a warning keyword and a flashed row, a search, a search without a match, the
// journal client, an edit in progress, the not-in-QuickBooks marks, and the cards of deleting and
// of the names check.
#include "Artifacts.h"
#include "RulesFixture.h"

#include "platform/uClock.h"
#include "rules_screen/uAcctDrop.h"
#include "rules_screen/uNameService.h"
#include "rules_screen/uRuleNameMarks.h"
#include "rules_screen/uRuleNames.h"
#include "rules_screen/uRules.h"
#include "rules_ui/uRuleNote.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

#include "ui/uPickBox.h"

namespace {

// Puts the rules window into chosen states and saves each as a PNG, with a few checks of its own
// on the way. The fixture fills the debit table with six rules, opens the window on page 2 and
// hooks the cards so that a card shown during a test is saved too. A test then moves the table,
// the search box or the client into a state and calls Shot, which finishes the window's deferred
// work before rendering. The steps inside a test share one window, so a state has to be undone
// before the next one is built.
class RulesPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseBlueFernLists(Module);
        TDataModule1 &dm = Module.Module();
        for (TTVBridgeTable *t : {dm.Table_Rules, dm.Table_Deposit_Rules, dm.Table_Debit_Rules}) {
            t->SetResource(QString());
            t->OpenForAppend();
        }
        AddNameToList(dm.Table_Vendors, QStringLiteral("Comcast"));
        AddNameToList(dm.Table_Vendors, QStringLiteral("Sysco"));
        // The cells are ID, rule name, keyword, account and vendor. Rules 1 to 3 share one rule
        // name under three keywords, rule 5 has a euro sign in its keyword and no vendor, and
        // PageStates uses rules 5 and 6 for its first pictures.
        const QList<QStringList> rows = {{"1", "COMCAST", "COMCAST", "Utilities:Internet", "Comcast"},
                                         {"2", "COMCAST", "CMCST", "Utilities:Internet", "Comcast"},
                                         {"3", "COMCAST", "XFINITY", "Utilities:Internet", "Comcast"},
                                         {"4", "SYSCO", "SYSCO FOODS", "Food", "Sysco"},
                                         {"5", "Staples", QStringLiteral("STAPLES \u20AC"), "Office Supplies", ""},
                                         {"6", "Pacific Gas", "PG&E", "Utilities:Electric", "PG&E Company"}};
        QJsonArray json;
        // EMPTY_VENDOR_ACC is derived from the vendor cell, so the two cannot disagree: true for
        // rule 5, false for the other five.
        for (const QStringList &r : rows)
            json.append(QJsonObject{{"ID", r[0].toInt()}, {"CLIENT_ID", 41}, {"RULE_NAME", r[1]}, {"WORD", r[2]}, {"ACCOUNT", r[3]},
                                    {"VENDOR_ACCOUNT", r[4]}, {"EMPTY_VENDOR_ACC", r[4].isEmpty()}});
        dm.Table_Debit_Rules->LoadFromJson(QJsonDocument(json).toJson(QJsonDocument::Compact));
        Window = std::make_unique<TfRules>();
        // fRules only points at the window; Window keeps the ownership.
        fRules = Window.get();
        Window->show();
        // Index 2 is the debit page, and the same number selects its search box, grid and
        // drop-downs in the tests.
        Window->Tabs()->setCurrentIndex(2);
        // The file name comes from the card's title: lower case, with each run of other characters
        // turned into one underscore. "Edit this rule?" becomes card_edit_this_rule_, and two
        // cards with the same title share one file name.
        Cards.OnCard = [](const TCardShowing &card) {
            QString name = card.Title.toLower();
            name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_") + name));
        };
    }
    void TearDown() override
    {
        Window->done(0);
        Window.reset();
    }
    void Shot(const QString &name)
    {
        // Work the window has put off, such as a queued note, would be absent from the picture
        // without these two calls. The check after them covers only that a picture was written,
        // not how it looks.
        Window->RunDeferredNow();
        QApplication::processEvents();
        EXPECT_TRUE(RenderWidgetToPng(Window.get(), ArtifactPng(QStringLiteral("rules"), name)));
    }

    TClientsModule Module;
    TCardScript Cards;
    // Declared after Module, so it is destroyed before the tables it shows, even if TearDown did
    // not get to release it.
    std::unique_ptr<TfRules> Window;
};

TEST_F(RulesPictures, PageStates)
{
    TMemTable &debit = *Module.Module().Table_Debit_Rules;
    debit.Locate(QStringLiteral("ID"), 6, {});
    Shot(QStringLiteral("debit_page_marks"));
    debit.Locate(QStringLiteral("ID"), 5, {});
    Shot(QStringLiteral("debit_page_warning_keyword"));

    Window->SearchEdit(2)->setText(QStringLiteral("comcast"));
    // The handler of the search timer is called directly, so the filter applies at once and the
    // test does not wait for the timer.
    Window->SearchTimerTick();
    Shot(QStringLiteral("search_comcast"));
    Window->SearchEdit(2)->setText(QStringLiteral("nothing like it"));
    Window->SearchTimerTick();
    Shot(QStringLiteral("search_no_match"));
    // The search is emptied and applied again, so that rule 4 is back in view for the edit that
    // follows.
    Window->SearchEdit(2)->clear();
    Window->SearchTimerTick();

    // The answer is scripted before Edit() is called, so a card raised by the edit finds it
    // waiting.
    Cards.Answer(QStringLiteral("Edit this rule?"), {1});
    debit.Locate(QStringLiteral("ID"), 4, {});
    debit.Edit();
    // The new account is set but not posted, which is the state the picture is meant to show.
    // Cancel then drops it, and rule 4 keeps the account Food.
    debit.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Office Supplies"));
    Shot(QStringLiteral("editing"));
    debit.Cancel();

    // A pair of QChar(1) encloses the keyword and another pair the account; the words between and
    // the full stop stay outside. No rule is changed here: the note is queued by hand with a
    // made-up text.
    Window->QueueNote(QStringLiteral("Rule changed"),
                      QChar(1) + QStringLiteral("SYSCO FOODS") + QChar(1) + QStringLiteral(": The account is now ") + QChar(1)
                          + QStringLiteral("Food") + QChar(1) + QStringLiteral("."),
                      false, QString(), QString());
    Shot(QStringLiteral("flash_and_note"));
}

// The note of a changed rule leaves the table's column headers in sight, with the search box
// showing and without it; it once stood over them.
TEST_F(RulesPictures, TheNoteOfAChangedRuleLeavesTheHeadersInSight)
{
    QApplication::setActiveWindow(Window.get());
    Module.Module().Table_Debit_Rules->Locate(QStringLiteral("ID"), 1, {});
    QTableView *grid = Window->Grid(2);
    QLineEdit *search = Window->SearchEdit(2);
    // Hiding the search box can move the grid, so the header's position is measured afresh in each
    // pass.
    for (const bool searchShown : {true, false}) {
        SCOPED_TRACE(searchShown ? "search box shown" : "no search box");
        search->setVisible(searchShown);
        Window->QueueNote(QStringLiteral("Rule changed"),
                          QChar(1) + QStringLiteral("COMCAST") + QChar(1) + QStringLiteral(": The account is now ") + QChar(1)
                              + QStringLiteral("Utilities:Internet") + QChar(1) + QStringLiteral("."),
                          false, QString(), QString());
        // QueueNote only queues; the note has to be brought up here before its place can be
        // checked.
        Window->RunDeferredNow();
        QApplication::processEvents();
        const TRuleToast *note = RuleNoteWidget();
        ASSERT_TRUE(note && note->Showing());
        const QHeaderView *header = grid->horizontalHeader();
        // Both rectangles are compared in screen coordinates, because the header's own start at
        // its parent widget.
        const QRect headers(header->mapToGlobal(QPoint(0, 0)), header->size());
        EXPECT_FALSE(note->Placed().intersects(headers)) << "the note stands over the column headers";
        // The point tested lies one pixel left of the note's top right corner. With a grid
        // covering x from 100 to 499, a note whose last column is 500 is tested at 499 and still
        // passes.
        EXPECT_TRUE(QRect(grid->mapToGlobal(QPoint(0, 0)), grid->size()).contains(note->Placed().topRight() - QPoint(1, 0)))
            << "the note stands at the grid's right";
        // Taken away so that the second pass judges a newly placed note and not the one from the
        // first.
        DismissRuleNote();
    }
    search->show();
}

TEST_F(RulesPictures, JournalClient)
{
    TTVBridgeTable &clients = *Module.Module().Table_Quickbooks;
    Module.Module().SuppressQuickbooksEditPrompt = true;
    clients.Edit();
    clients.FieldByName(QStringLiteral("GENERAL_JOURNAL")).SetAsBoolean(true);
    clients.Post();
    // The client's journal flag changes while the window is open, so the window is closed and
    // shown again before its picture is taken.
    Window->done(0);
    Window->show();
    Shot(QStringLiteral("journal_client"));
}

// The account and vendor drop-downs of the debit page, open: the page's side first, the other
// accounts apart; and the list after a first typed letter.
TEST_F(RulesPictures, DropDowns)
{
    Module.Module().Table_Debit_Rules->Locate(QStringLiteral("ID"), 4, {});
    // A failed ASSERT returns from this lambda only, so one drop-down that does not open still
    // leaves the others to be tried.
    const auto shot = [](TAcctDrop *drop, const QString &initial, const QString &name) {
        ASSERT_NE(drop, nullptr);
        ASSERT_TRUE(drop->OpenList(initial)) << qPrintable(name);
        QApplication::processEvents();
        QWidget *popup = drop->PickBox()->Popup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(RenderWidgetToPng(popup, ArtifactPng(QStringLiteral("rules"), name)));
        // Closed before the next call, which opens the same account drop-down again with a typed
        // letter.
        drop->PickBox()->CloseUp();
    };
    shot(Window->AccountCombo(2)->findChild<TAcctDrop *>(), QString(), QStringLiteral("dropdown_account_debit"));
    shot(Window->AccountCombo(2)->findChild<TAcctDrop *>(), QStringLiteral("u"), QStringLiteral("dropdown_account_typed_u"));
    shot(Window->PartyCombo(2)->findChild<TAcctDrop *>(), QString(), QStringLiteral("dropdown_vendor_debit"));
}

TEST_F(RulesPictures, Cards)
{
    Cards.OnCard = [](const TCardShowing &card) {
        QString name = card.Title.toLower();
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_") + name));
    };
    TMemTable &debit = *Module.Module().Table_Debit_Rules;
    debit.Locate(QStringLiteral("ID"), 1, {});
    Window->DeleteRuleClick();   // answered "Keep it"
    Window->D1Click();

    TRuleNameList names;
    // A misspelling of the account Utilities:Internet that the rules use. The second check passes
    // two names of different kinds, so the card is pictured with a longer list as well.
    AddRuleName(names, QStringLiteral("Utilitys:Internet"), TRuleNameKind::rnExpense);
    CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("rules_window"), names, false);
    TRuleNameList two;
    AddRuleName(two, QStringLiteral("Postage"), TRuleNameKind::rnExpense);
    AddRuleName(two, QStringLiteral("Harbor Paper Co"), TRuleNameKind::rnVendor);
    CheckRuleNamesNow(41, QStringLiteral("Blue Fern Cafe"), QStringLiteral("rules_window"), two, false);
    // The two spellings differ in letter case alone.
    TellAlreadyInQuickBooks(QStringLiteral("vendor"), QStringLiteral("acme supply"), QStringLiteral("Acme Supply"));
    // Five calls above can raise a card, from DeleteRuleClick to this last one, so one card for
    // each reaches the count.
    EXPECT_GE(Cards.Titles.size(), 5);
}

} // namespace
