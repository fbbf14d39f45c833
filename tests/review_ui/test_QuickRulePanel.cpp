// The quick rule panel on the review window, against the cloud stand-in's demo firm (Blue Fern Cafe)
// with the client's QuickBooks lists held in memory: opened on a line without a rule, filled and
// saved through its own Save button (the rule stored on the service, the panel closed); opened on a
// line's rule and on another line (the two hints, a missing account added), the "+ New rule" link;
// the condition box and its live count; a condition save whose answer was lost, tried again and
// stored once; the busy overlay; a double-click on the send tick.
// Pictures under build/artifacts/quick_rules/.

#include "ReviewWindowFixture.h"

#include "DemoRuleClient.h"

#include "Artifacts.h"
#include "DemoFirm.h"
#include "FocusSigns.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "rules/uAdvRulesTable.h"
#include "review/uRuleCheck.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uRuleCheckUi.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleAskCard.h"
#include "rules_ui/uRuleNote.h"
#include "rules_ui/uSpellingStrip.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uDataSetModel.h"
#include "ui/uFlatEdit.h"
#include "ui/uMessageCard.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void Picture(QWidget *panel, const char *name)
{
    QApplication::processEvents();
    RenderWidgetToPng(panel, ArtifactPng(QStringLiteral("quick_rules"), QString::fromLatin1(name)));
}

QStringList Items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

class QuickRulePanel : public DemoRuleTest
{
protected:
    void SetUp() override
    {
        DemoRuleTest::SetUp();
        if (HasFatalFailure())
            return;
        // The advanced rules are read afresh: the table an earlier case opened holds the rows of
        // that case's service.
        ResetAdvRulesTableForTests();
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TV_ADV_RULES")))
            AdvRulesBefore << row.toObject().value(QStringLiteral("ID")).toInteger();
        // The review's parts as the program fills them; the rule check only counts.
        WireReviewForTest();
        ProgramRuleCheck = ReviewExtensions().RuleCheck;
        ReviewExtensions().RuleCheck = [this](TfReviewTransactions &) { ++Checks; };
        TDataModule1 &dm = *Module;
        const TDemoRuleClient &demo = Demo;
        ClientID = demo.ClientID;
        RuleID = demo.RuleID;
        Word = demo.Word;
        RuleAccount = demo.Account;

        // The client's lists as the review holds them: the same account twice in another case.
        ResetClientListsForTests();
        ClientListsState().ListsClientID = QString::number(ClientID);
        const auto add = [](TMemTable &table, const QString &name) {
            table.Append();
            table.FieldByName(QStringLiteral("Account_Name")).SetAsString(name);
            table.Post();
        };
        for (const char *name : {"Supplies", "Office Expense", "SUPPLIES", "Bank Charges"})
            add(*dm.Table_ChartofAccounts, QString::fromLatin1(name));
        for (const char *name : {"Bakery Supply Co", "Harbor Electric", "bakery supply co"})
            add(*dm.Table_Vendors, QString::fromLatin1(name));

        Stmt.AddRow(QStringLiteral("QR-1"), false, "0.00", "0.00");
        Stmt.Lines = StatementLines();
        Window = ShowReviewWindow(Host, Stmt, 1300, 820);
        Panel = &BuildQuickRuleChrome(*Window);
    }
    void TearDown() override
    {
        Window.reset();
        ResetClientListsForTests();
        UnwireReviewForTest();
        RemoveAddedAdvancedRules();
        ResetAdvRulesTableForTests();
        DemoRuleTest::TearDown();
    }
    // The demo rule's line and two bakery lines without a rule.
    virtual std::unique_ptr<TMemTable> StatementLines() const
    {
        return MakeRuleLines({{"02/03/2026", Word + QStringLiteral(" 0042"), "-89.99", QString::number(RuleID)},
                              {"02/04/2026", QStringLiteral("BAKERY SUPPLY #12 PORTLAND"), "-212.50", ""},
                              {"02/05/2026", QStringLiteral("BAKERY SUPPLY #13 PORTLAND"), "-40.00", ""}});
    }
    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }
    // The suite's cases share the service: an advanced rule a case saved for the bakery's lines
    // would take them from the next case's new rule, so it goes at the case's end.
    void RemoveAddedAdvancedRules()
    {
        UseDemoFirm(Cloud, Firm);   // the case may have pointed the bridge elsewhere
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TV_ADV_RULES"))) {
            const qint64 id = row.toObject().value(QStringLiteral("ID")).toInteger();
            if (!AdvRulesBefore.contains(id))
                BridgeCall(QStringLiteral("DELETE"),
                           QStringLiteral("/v1/data/TV_ADV_RULES/%1?partner=%2").arg(id).arg(Partner()), QString());
        }
    }
    QList<qint64> AdvRulesBefore;
    QLineEdit *WordEdit() const { return Panel->Edit_QuickRule_Word->Edit(); }
    // The statement checked for real after a save; every card answered with its first button and
    // its title kept in Titles.
    void CheckForRealAnsweringOk()
    {
        ReviewExtensions().RuleCheck = [this](TfReviewTransactions &w) {
            ++Checks;
            ProgramRuleCheck(w);
        };
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles << card.Title;
            Texts << CardTexts(card);
            return 1;
        });
    }
    void GotoLine(int n)
    {
        Stmt.Lines->First();
        for (int i = 1; i < n; ++i)
            Stmt.Lines->Next();
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
    TQuickRulePanel *Panel = nullptr;
    qint64 ClientID = 0;
    qint64 RuleID = 0;
    QString Word, RuleAccount;
    int Checks = 0;
    std::function<void(TfReviewTransactions &)> ProgramRuleCheck;   // the rule check the program wires
    QStringList Titles;
    QStringList Texts;   // every text of each card answered, one a card
};

TEST_F(QuickRulePanel, NewRuleFilledFromTheLineAndSavedThroughThePanel)
{
    CheckForRealAnsweringOk();
    QStringList &titles = Titles;
    GotoLine(2);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    EXPECT_EQ(Panel->Caption, QStringLiteral("Create a quick rule"));
    EXPECT_EQ(Panel->B_QuickRule_Save->text(), QStringLiteral("Save rule"));
    EXPECT_FALSE(Panel->FQuickRuleEditMode);
    EXPECT_FALSE(Panel->FQRNewLink->isVisible());
    EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY #12 PORTLAND"));
    EXPECT_EQ(Panel->L_QuickRule_Desc->text(), QStringLiteral("BAKERY SUPPLY #12 PORTLAND   •   -$212.50"))
        << Panel->L_QuickRule_Desc->text().toStdString();
    EXPECT_EQ(Panel->L_QuickRule_VendorCustomer->text(), QStringLiteral("VENDOR"));
    EXPECT_EQ(Panel->B_QuickRule_NewVC->text(), QStringLiteral("New Vendor"));
    // Distinct without regard to case, the first spelling kept, sorted.
    EXPECT_EQ(Items(Panel->Combo_QuickRule_Account),
              QStringList({QStringLiteral("Bank Charges"), QStringLiteral("Office Expense"), QStringLiteral("Supplies")}));
    EXPECT_EQ(Items(Panel->Combo_QuickRule_VendorCustomer),
              QStringList({QStringLiteral("Bakery Supply Co"), QStringLiteral("Harbor Electric")}));
    EXPECT_EQ(Panel->Combo_QuickRule_VendorCustomer->currentIndex(), -1);
    EXPECT_TRUE(Panel->FQRSpell->IsPending());
    EXPECT_LT(Panel->geometry().bottom(), Window->Panel2->geometry().top()) << "docked above the bottom panel";
    Picture(Panel, "panel_new");

    WordEdit()->setText(QStringLiteral("BAKERY SUPPLY"));
    Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Supplies"));
    Panel->Combo_QuickRule_VendorCustomer->setCurrentText(QStringLiteral("Bakery Supply Co"));
    ASSERT_TRUE(Panel->FQRSpell->AddPendingWord(QStringLiteral("BAKERY SUPPLIES")));
    Panel->B_QuickRule_Save->click();
    EXPECT_TRUE(titles.contains(QStringLiteral("Rule saved"))) << titles.join(QStringLiteral(" / ")).toStdString();
    QStringList words;
    for (const QJsonValue &row : FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_DEBIT_RULES"))) {
        const QJsonObject o = row.toObject();
        if (o.value(QStringLiteral("CLIENT_ID")).toInteger() != ClientID)
            continue;
        words << o.value(QStringLiteral("WORD")).toString();
        if (o.value(QStringLiteral("WORD")).toString() == QLatin1String("BAKERY SUPPLY")) {
            EXPECT_EQ(o.value(QStringLiteral("ACCOUNT")).toString(), QStringLiteral("Supplies"));
            EXPECT_EQ(o.value(QStringLiteral("VENDOR_ACCOUNT")).toString(), QStringLiteral("Bakery Supply Co"));
        }
    }
    EXPECT_EQ(words.count(QStringLiteral("BAKERY SUPPLY")), 1);
    EXPECT_EQ(words.count(QStringLiteral("BAKERY SUPPLIES")), 1);
    EXPECT_EQ(Checks, 1) << "the statement was checked again";
    EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Account")).AsString().trimmed(), QStringLiteral("Supplies"));
    EXPECT_FALSE(Panel->isVisible()) << "the panel closes after the save";

    // The other line with the keyword now has the rule: the panel opens on it in edit mode.
    GotoLine(3);
    QuickRule1Click(*Window);
    EXPECT_TRUE(Panel->FQuickRuleEditMode);
    EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY"));
    EXPECT_EQ(Panel->B_QuickRule_Save->text(), QStringLiteral("Update rule"));
}

TEST_F(QuickRulePanel, EditingTheLinesRuleAndAnotherLinesRule)
{
    // The rule's account is no longer among the client's accounts: it is added and selected.
    GotoLine(1);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    EXPECT_TRUE(Panel->FQuickRuleEditMode);
    EXPECT_EQ(Panel->FQuickRuleEditID, QString::number(RuleID));
    EXPECT_EQ(Panel->Caption, QStringLiteral("Edit quick rule"));
    EXPECT_EQ(Panel->B_QuickRule_Save->text(), QStringLiteral("Update rule"));
    EXPECT_EQ(WordEdit()->text(), Word);
    EXPECT_EQ(Panel->L_QuickRule_Hint->text(),
              QStringLiteral("This transaction already has a rule, adjust it here and click Update rule."));
    EXPECT_EQ(Panel->Combo_QuickRule_Account->currentText().compare(RuleAccount, Qt::CaseInsensitive), 0)
        << Panel->Combo_QuickRule_Account->currentText().toStdString();
    EXPECT_TRUE(Panel->FQRNewLink->isVisible());
    EXPECT_FALSE(Panel->FQRSpell->IsPending()) << "the strip shows the rule's own spellings";
    Picture(Panel, "panel_edit");

    // The same rule from a line that has none ("Rules that fit this line").
    GotoLine(2);
    EditQuickRule(*Window, QString::number(RuleID));
    EXPECT_EQ(Panel->L_QuickRule_Hint->text(),
              QStringLiteral("Another rule that fits this line. Adjust it here and click Update rule."));

    // "+ New rule for this line" goes back to a new rule from the current line.
    NewRuleLinkClick(*Window);
    EXPECT_FALSE(Panel->FQuickRuleEditMode);
    EXPECT_EQ(Panel->B_QuickRule_Save->text(), QStringLiteral("Save rule"));
    EXPECT_EQ(Panel->L_QuickRule_Hint->text(), QStringLiteral("A new rule for this line. Type its words and pick the account."));
    EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY #12 PORTLAND"));

    // A keyword rule that is gone opens the panel for a new rule.
    EditQuickRule(*Window, QStringLiteral("987654321"));
    EXPECT_FALSE(Panel->FQuickRuleEditMode);

    // Closing hides the panel.
    Panel->B_QuickRule_Cancel->click();
    EXPECT_FALSE(Panel->isVisible());
}

TEST_F(QuickRulePanel, ConditionBoxCountsTheStatementsLines)
{
    GotoLine(2);
    FillQuickRulePanel(*Window);
    ASSERT_TRUE(Panel->isVisible());
    EXPECT_FALSE(Panel->FQRCondOn);
    EXPECT_FALSE(Panel->FQRCondBox->isVisible());
    const int baseHeight = Panel->height();
    const int saveTop = Panel->B_QuickRule_Save->y();

    Panel->ConditionLinkClick();
    ASSERT_TRUE(Panel->FQRCondOn);
    EXPECT_TRUE(Panel->FQRCondBox->isVisible());
    EXPECT_EQ(Panel->height(), baseHeight + 96);
    EXPECT_EQ(Panel->B_QuickRule_Save->y(), saveTop + 96);
    EXPECT_EQ(Panel->FQRCondLink->text(), QStringLiteral("Remove condition"));
    EXPECT_EQ(Panel->L_QuickRule_Hint->text(),
              QStringLiteral("With a condition this is an advanced rule, checked before the keyword rules."));
    // "Otherwise post to": the other rules first, then the accounts.
    EXPECT_EQ(Items(Panel->FQRCondElse),
              QStringList({QStringLiteral("Check the other rules"), QStringLiteral("Bank Charges"),
                           QStringLiteral("Office Expense"), QStringLiteral("Supplies")}));

    struct
    {
        const char *Keyword;
        int Op;
        const char *Amount1, *Amount2;
        const char *Count;
        bool Between;
    } cases[] = {
        {"BAKERY SUPPLY", 0, "150", "", "This statement: 2 with this keyword, 1 is over $150.00", false},
        {"BAKERY SUPPLY", 0, "x", "", "This statement: 2 with this keyword", false},
        {"BAKERY SUPPLY", 2, "10", "50", "This statement: 2 with this keyword, 1 is between $10.00 and $50.00", true},
        {"BAKERY SUPPLY", 1, "$1,000", "", "This statement: 2 with this keyword, 2 are under $1,000.00", false},
        {"NO SUCH WORDS", 0, "150", "", "No transaction of this statement has this keyword", false},
        {"", 0, "150", "", "", false},
    };
    for (const auto &c : cases) {
        WordEdit()->setText(QString::fromUtf8(c.Keyword));
        Panel->FQRCondOp->setCurrentIndex(c.Op);
        Panel->FQRCondAmt->setText(QString::fromLatin1(c.Amount1));
        Panel->FQRCondAmt2->setText(QString::fromLatin1(c.Amount2));
        EXPECT_EQ(Panel->FQRCondCount->text(), QString::fromUtf8(c.Count)) << c.Keyword << " " << c.Amount1;
        EXPECT_EQ(Panel->FQRCondAmt2->isVisibleTo(Panel), c.Between);
        EXPECT_EQ(Panel->FQRCondAnd->isVisibleTo(Panel), c.Between);
    }
    WordEdit()->setText(QStringLiteral("BAKERY SUPPLY"));
    Panel->FQRCondOp->setCurrentIndex(0);
    Panel->FQRCondAmt->setText(QStringLiteral("150.00"));
    Picture(Panel, "panel_condition");

    // Off again: the hint from before comes back and the panel takes its height again; a new fill
    // switches the condition off.
    Panel->ConditionLinkClick();
    EXPECT_EQ(Panel->height(), baseHeight);
    EXPECT_EQ(Panel->L_QuickRule_Hint->text(), QStringLiteral("Tip: trim the keyword down to the part that repeats on every statement."));
    Panel->ConditionLinkClick();
    FillQuickRulePanel(*Window);
    EXPECT_FALSE(Panel->FQRCondOn);
    EXPECT_EQ(Panel->FQRCondAmt->text(), QString());
}

TEST_F(QuickRulePanel, ConditionSaveWhoseAnswerWasLostIsTriedAgainAndStoredOnce)
{
    CheckForRealAnsweringOk();   // "Try again", and OK on the rest
    QStringList &titles = Titles;
    GotoLine(2);
    FillQuickRulePanel(*Window);
    ASSERT_TRUE(Panel->isVisible());
    WordEdit()->setText(QStringLiteral("BAKERY SUPPLY"));
    Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Supplies"));
    Panel->ConditionLinkClick();
    ASSERT_TRUE(Panel->FQRCondOn);
    Panel->FQRCondOp->setCurrentIndex(0);
    Panel->FQRCondAmt->setText(QStringLiteral("150.00"));

    // The service stores the next apply and drops the connection before it answers.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/apply-drop"), QStringLiteral(R"({"count":1})"));
    Panel->B_QuickRule_Save->click();
    EXPECT_EQ(titles.count(QStringLiteral("Can't reach the Tavrel cloud")), 1) << titles.join(QStringLiteral(" / ")).toStdString();
    int stored = 0;
    for (const QJsonValue &row : FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_ADV_RULES"))) {
        const QJsonObject o = row.toObject();
        stored += o.value(QStringLiteral("CLIENT_ID")).toInteger() == ClientID
                  && o.value(QStringLiteral("KEYWORD")).toString() == QLatin1String("BAKERY SUPPLY");
        if (o.value(QStringLiteral("KEYWORD")).toString() == QLatin1String("BAKERY SUPPLY")) {
            EXPECT_EQ(o.value(QStringLiteral("ORIGIN")).toString(), QStringLiteral("Q"));
        }
    }
    EXPECT_EQ(stored, 1) << "the request sent again is the same session: stored once";
    EXPECT_EQ(Checks, 1) << "the statement was checked once, after the save";
    EXPECT_FALSE(Panel->isVisible());
}

TEST_F(QuickRulePanel, BusyOverlayCoversThePanelWithTheWorkingCard)
{
    GotoLine(2);
    FillQuickRulePanel(*Window);
    ASSERT_TRUE(Panel->isVisible());
    ShowQuickRuleBusy(*Window, QStringLiteral("Talking to QuickBooks..."),
                      QStringLiteral("Reading the Chart of Accounts, vendors and customers for this client, one moment."));
    EXPECT_TRUE(Panel->FQRLoading->isVisible());
    EXPECT_TRUE(WorkCardOpen());
    Picture(Panel, "panel_busy");
    // The working card over the bare overlay, with the texts the panel gave it.
    RenderWorkCard({QStringLiteral("Talking to QuickBooks"),
                    QStringLiteral("Reading the Chart of Accounts, vendors and customers for this client. One moment."),
                    Window->WorkingOnClient(), Window->WorkingOnAccount(), {}},
                   0, 0, 120)
        .save(ArtifactPng(QStringLiteral("quick_rules"), QStringLiteral("panel_busy_card")));
    HideQuickRuleBusy(*Window);
    EXPECT_FALSE(Panel->FQRLoading->isVisible());
    EXPECT_FALSE(WorkCardOpen());

    // Not shown while the panel is closed.
    QuickPanelClosed(*Window);
    ShowQuickRuleBusy(*Window, QStringLiteral("Talking to QuickBooks..."), QString());
    EXPECT_FALSE(WorkCardOpen());
}

// From the Save button on, the panel is covered by "Saving the rule..." with its working card
// until the save is over, also when the save ends at a card.
TEST_F(QuickRulePanel, SavingCoversThePanelUntilTheSaveIsOver)
{
    QStringList seen;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        seen << card.Title + (Panel->FQRLoading->isVisible() && WorkCardOpen() ? QStringLiteral(" (covered)") : QString());
        return 1;
    });
    GotoLine(2);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    WordEdit()->setText(Word);   // the client's rule has this keyword already
    Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Supplies"));
    Panel->B_QuickRule_Save->click();
    EXPECT_TRUE(seen.contains(QStringLiteral("Keyword already covered (covered)"))) << seen.join(QStringLiteral(" / ")).toStdString();
    EXPECT_FALSE(Panel->FQRLoading->isVisible());
    EXPECT_FALSE(WorkCardOpen());
}

TEST_F(QuickRulePanel, DoubleClickOnTheSendTickOpensNothing)
{
    GotoLine(2);
    Grid_QuickbooksDblClick(*Window, 0);
    EXPECT_FALSE(Panel->isVisible());
    Grid_QuickbooksDblClick(*Window, 3);
    EXPECT_TRUE(Panel->isVisible());
    EXPECT_FALSE(Panel->FQuickRuleEditMode);
}

TEST_F(QuickRulePanel, EveryMonthRuleOfACardPaymentOpensOnTheWordsAndAccount)
{
    GotoLine(2);
    ASSERT_TRUE(OpenEveryMonthRule(*Window, QStringLiteral(" BAKERY SUPPLY #12 "), QStringLiteral("office expense")));
    EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY #12"));
    EXPECT_EQ(Panel->Combo_QuickRule_Account->currentText(), QStringLiteral("Office Expense"));
    // An account the client does not have leaves the list as the fill made it.
    ASSERT_TRUE(OpenEveryMonthRule(*Window, QStringLiteral("BAKERY"), QStringLiteral("Visa 4321")));
    EXPECT_EQ(Panel->Combo_QuickRule_Account->findText(QStringLiteral("Visa 4321")), -1);
}

// A statement of its own (the suite's service keeps the rules its cases save): the demo rule's
// line, two merchants' lines without a rule and a third whose words no other line has.
class QuickRuleOwnLine : public QuickRulePanel
{
protected:
    std::unique_ptr<TMemTable> StatementLines() const override
    {
        return MakeRuleLines({{"03/02/2026", Word + QStringLiteral(" 0042"), "-89.99", QString::number(RuleID)},
                              {"03/03/2026", QStringLiteral("SYSCO FOODS 4471"), "-212.50", ""},
                              {"03/04/2026", QStringLiteral("STARBUCKS STORE 1123"), "-5.75", ""},
                              {"03/05/2026", QStringLiteral("GLACIER ELECTRIC MARCH"), "-88.00", ""}});
    }
    QString Current() const { return Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString(); }
    // The line with that description made current (the rule check reorders the lines).
    void GotoLine(const QString &description)
    {
        ASSERT_TRUE(Stmt.Lines->Locate(QStringLiteral("Description"), description, {})) << description.toStdString();
        RefreshGridKeepPlace(Window->Grid_Quickbooks, Stmt.Lines.get());
    }
    QString AccountOf(const QString &description)
    {
        GotoLine(description);
        return Stmt.Lines->FieldByName(QStringLiteral("Account")).AsString().trimmed();
    }
    const QString Sysco = QStringLiteral("SYSCO FOODS 4471");
    const QString Starbucks = QStringLiteral("STARBUCKS STORE 1123");
    const QString Glacier = QStringLiteral("GLACIER ELECTRIC MARCH");
};

// The panel, its save and the check after it belong to the line the panel was opened for: the
// grid's current line moved by the keyboard or the mouse while the panel is open changes none of
// them, and the check's "Edit the rule" opens the rule for that line and tells which other lines
// the edit changes.
TEST_F(QuickRuleOwnLine, TheSaveAndItsCheckAreTheLineThePanelWasOpenedFor)
{
    CheckForRealAnsweringOk();
    // The check's advice is followed: "Edit the rule" where the card offers it.
    SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
        Titles << card.Title;
        Texts << CardTexts(card);
        return card.Title == QLatin1String("This line did not get the rule") ? kRuleCardFirstResult : 1;
    });
    QTableView *grid = Window->Grid_Quickbooks;

    // A rule for the SYSCO line, saved after the arrow moved the grid to the STARBUCKS line.
    GotoLine(Sysco);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    WordEdit()->setText(QStringLiteral("SYSCO"));
    Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Supplies"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(Current(), Starbucks) << "the arrow moved the grid's line";
    Panel->B_QuickRule_Save->click();
    EXPECT_EQ(Titles, QStringList{QStringLiteral("Rule saved")});
    EXPECT_FALSE(Panel->isVisible()) << "no rule opened again for another line";
    EXPECT_EQ(Current(), Sysco) << "the check shows the rule's own line";
    EXPECT_EQ(AccountOf(Sysco), QStringLiteral("Supplies"));
    EXPECT_NE(AccountOf(Starbucks), QStringLiteral("Supplies"));

    // A keyword the STARBUCKS line lacks (another line has it), saved after a click moved the grid
    // to another line: the check tells of the STARBUCKS line and that the edit changes the other
    // line's rule, and "Edit the rule" opens the rule on the STARBUCKS line.
    Titles.clear();
    Texts.clear();
    GotoLine(Starbucks);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    WordEdit()->setText(QStringLiteral("GLACIER"));
    Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Office Expense"));
    const int other = Stmt.Lines->DisplayRow() == 0 ? 1 : 0;
    const QRect first = grid->visualRect(grid->model()->index(other, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    ASSERT_NE(Current(), Starbucks) << "the click moved the grid's line";
    Panel->B_QuickRule_Save->click();
    ASSERT_EQ(Titles, QStringList{QStringLiteral("This line did not get the rule")});
    EXPECT_TRUE(Texts.first().contains(QStringLiteral("Another line of this statement uses this rule now: editing the "
                                                      "rule changes it for that line too.")))
        << Texts.first().toStdString();
    ASSERT_TRUE(Panel->isVisible());
    EXPECT_TRUE(Panel->FQuickRuleEditMode);
    EXPECT_EQ(WordEdit()->text(), QStringLiteral("GLACIER"));
    EXPECT_EQ(Panel->L_QuickRule_Desc->toolTip(), Starbucks);
    EXPECT_EQ(Current(), Starbucks);
    Panel->B_QuickRule_Cancel->click();
    EXPECT_EQ(AccountOf(Sysco), QStringLiteral("Supplies")) << "the SYSCO line keeps its rule";
    EXPECT_EQ(AccountOf(Glacier), QStringLiteral("Office Expense"));
}

} // namespace

// Every control of the open panel that Tab reaches shows that it has the focus, the lists among
// them, with the condition box open too.
TEST_F(QuickRulePanel, EveryControlTabReachesShowsTheFocus)
{
    GotoLine(2);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    QApplication::setActiveWindow(Window.get());
    const auto check = [this](const char *when) {
        int stops = 0;
        for (QWidget *control : Panel->findChildren<QWidget *>()) {
            if (!control->isVisible() || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus)
                || control->focusProxy())
                continue;
            ++stops;
            EXPECT_GE(PlainFocusPixels(Window.get(), control, Window->Grid_Quickbooks), PlainFocusFloor(control))
                << when << ": no plain sign of the focus on " << ControlName(control);
        }
        EXPECT_GE(stops, 6) << when;
    };
    check("new rule");
    // Tab goes on from the panel's last control into the window, to a control that shows it too.
    Panel->B_QuickRule_Save->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Panel->B_QuickRule_Save, Qt::Key_Tab);
    QWidget *after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after, Panel->B_QuickRule_Save);
    EXPECT_GE(PlainFocusPixels(Window.get(), after, Window->Grid_Quickbooks), PlainFocusFloor(after))
        << "no plain sign of the focus after Save rule, on " << ControlName(after);
    Panel->ConditionLinkClick();
    ASSERT_TRUE(Panel->FQRCondBox->isVisible());
    check("with a condition");
}

// The line is edited while its panel is open: the TRANSACTION line shows the amount as it is now,
// after one edit and after another, and the panel's save still finds its line.
TEST_F(QuickRulePanel, TheTransactionLineFollowsEditsOfItsLine)
{
    GotoLine(2);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    WordEdit()->setText(QStringLiteral("BAKERY SUPPLY"));
    const auto *model = static_cast<const TDataSetModel *>(Window->Grid_Quickbooks->model());
    int amount = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (const TField *f = model->ColumnField(c); f && f->FieldName() == QLatin1String("Total"))
            amount = c;
    ASSERT_GE(amount, 0);
    const struct
    {
        const char *Typed, *Shown;
    } edits[] = {{"-310", "BAKERY SUPPLY #12 PORTLAND   \u2022   -$310.00"},
                 {"-300", "BAKERY SUPPLY #12 PORTLAND   \u2022   -$300.00"}};
    for (const auto &e : edits) {
        const QModelIndex at = Window->Grid_Quickbooks->model()->index(Stmt.Lines->DisplayRow(), amount);
        ASSERT_TRUE(Window->Grid_Quickbooks->model()->setData(at, QString::fromLatin1(e.Typed)));
        Stmt.Lines->Post();   // as leaving the line does
        QCoreApplication::processEvents();
        EXPECT_EQ(Panel->L_QuickRule_Desc->text(), QString::fromUtf8(e.Shown)) << e.Typed;
    }
    EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY")) << "the keyword stays as typed";
    Stmt.Lines->First();
    EXPECT_TRUE(Panel->GotoPanelLine());
    EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Total")).AsCurrency(), Currency::FromText(QStringLiteral("-300")));
}

// Esc on the panel: untouched, it closes at once; with a keyword typed and an account picked it
// asks first, and "Keep editing" keeps both in the open panel; Discard closes it.
TEST_F(QuickRulePanel, EscAsksBeforeDiscardingWhatWasTyped)
{
    QStringList asked;
    int answer = CardResult::Cancel;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        asked << card.Title;
        return answer;
    });
    GotoLine(2);
    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    QTest::keyClick(WordEdit(), Qt::Key_Escape);
    EXPECT_FALSE(Panel->isVisible()) << "an untouched panel closes at once";
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QStringLiteral(" / ")).toStdString();

    QuickRule1Click(*Window);
    ASSERT_TRUE(Panel->isVisible());
    WordEdit()->setText(QStringLiteral("BAKERY SUPPLY"));
    Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Supplies"));
    for (QWidget *from : {static_cast<QWidget *>(WordEdit()), static_cast<QWidget *>(Panel->Combo_QuickRule_Account),
                          static_cast<QWidget *>(Window->Grid_Quickbooks)}) {
        asked.clear();
        QTest::keyClick(from, Qt::Key_Escape);
        EXPECT_EQ(asked, QStringList{QStringLiteral("Discard this rule?")}) << ControlName(from);
        EXPECT_TRUE(Panel->isVisible()) << "Keep editing closed the panel, Esc from " << ControlName(from);
        EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY"));
        EXPECT_EQ(Panel->Combo_QuickRule_Account->currentText(), QStringLiteral("Supplies"));
    }
    answer = CardResult::Yes;   // Discard
    QTest::keyClick(WordEdit(), Qt::Key_Escape);
    EXPECT_FALSE(Panel->isVisible());
    EXPECT_TRUE(Window->Grid_Quickbooks->hasFocus() || QApplication::focusWidget() == nullptr);
    SetCardAnswerHook({});
}

// A client added on another computer after this one read its clients: the statement of that client
// is reviewed here, the quick rule panel opens on it and its rule is saved for it. The panel reads
// the clients again from the service (once more after a pause when that read fails), and the rule
// goes to that client.
class QuickRuleClientFromElsewhere : public QuickRulePanel
{
protected:
    void TearDown() override
    {
        if (NewClientID > 0)
            BridgeCall(QStringLiteral("DELETE"),
                       QStringLiteral("/v1/data/TV_QUICKBOOKS/%1?partner=%2").arg(NewClientID).arg(Partner()), QString());
        QuickRulePanel::TearDown();
    }
    // The second workstation's own data module writes the client through to the service.
    qint64 AddClientOnAnotherComputer(const QString &name)
    {
        TDataModule1 other;
        EXPECT_EQ(DataModule1, Module.get()) << "this computer's data module stays the program's";
        other.Table_Quickbooks->Open();
        other.Table_Quickbooks->Append();
        other.Table_Quickbooks->FieldByName(QStringLiteral("CLIENT_NAME")).SetAsString(name);
        other.Table_Quickbooks->FieldByName(QStringLiteral("QB_FILE_NAME")).SetAsString(name.simplified().remove(QLatin1Char(' ')) + QStringLiteral(".QBW"));
        other.Table_Quickbooks->FieldByName(QStringLiteral("USE_QBO")).SetAsBoolean(false);
        other.Table_Quickbooks->FieldByName(QStringLiteral("GENERAL_JOURNAL")).SetAsBoolean(false);
        other.Table_Quickbooks->Post();
        return other.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
    }
    // The statement's queue row names the client; the review holds that client's lists. The bakery
    // lines have no rule yet.
    void ReviewTheClientsStatement(qint64 clientId)
    {
        for (Stmt.Lines->First(); !Stmt.Lines->Eof(); Stmt.Lines->Next()) {
            if (!Stmt.Lines->FieldByName(QStringLiteral("Description")).AsString().startsWith(QLatin1String("BAKERY")))
                continue;
            Stmt.Lines->Edit();
            Stmt.Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QString());
            Stmt.Lines->FieldByName(QStringLiteral("Account")).SetAsString(QString());
            Stmt.Lines->Post();
        }
        Stmt.Task->Edit();
        Stmt.Task->FieldByName(QStringLiteral("CLIENT_ID")).SetAsLargeInt(clientId);
        Stmt.Task->Post();
        Window->SetTables({Stmt.Lines.get(), Stmt.Task.get(), Stmt.Task.get()});
        ClientListsState().ListsClientID = QString::number(clientId);
    }
    static void FailClientReads(int count) { FailServiceReads(QStringLiteral("/v1/data/TV_QUICKBOOKS"), count); }
    static int ClientReads() { return ServiceRequests(QStringLiteral("/v1/data/TV_QUICKBOOKS")); }
    QStringList ClientRuleWords(qint64 clientId) const
    {
        QStringList words;
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TV_DEBIT_RULES")))
            if (row.toObject().value(QStringLiteral("CLIENT_ID")).toInteger() == clientId)
                words << row.toObject().value(QStringLiteral("WORD")).toString();
        return words;
    }
    qint64 NewClientID = 0;
};

TEST_F(QuickRuleClientFromElsewhere, TheClientsAreReadAgainAndTheRuleIsSavedForIt)
{
    const struct
    {
        const char *Name;
        int FailedReads;   // reads of the clients the service answers with an error first
    } cases[] = {{"Sunrise Bakery", 0}, {"Sunset Bakery", 1}};
    CheckForRealAnsweringOk();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        if (NewClientID > 0)
            BridgeCall(QStringLiteral("DELETE"),
                       QStringLiteral("/v1/data/TV_QUICKBOOKS/%1?partner=%2").arg(NewClientID).arg(Partner()), QString());
        NewClientID = AddClientOnAnotherComputer(name);
        ASSERT_GT(NewClientID, 0);
        ASSERT_FALSE(Module->Table_Quickbooks->Locate(QStringLiteral("ID"), QString::number(NewClientID)))
            << "this computer read its clients before the client was added";
        ReviewTheClientsStatement(NewClientID);
        if (c.FailedReads > 0)
            FailClientReads(c.FailedReads);
        Titles.clear();
        const int reads = ClientReads();

        GotoLine(2);
        QuickRule1Click(*Window);
        ASSERT_TRUE(Panel->isVisible());
        EXPECT_EQ(ClientReads() - reads, 1 + c.FailedReads);
        EXPECT_EQ(Module->Table_Quickbooks->FieldByName(QStringLiteral("CLIENT_NAME")).AsString(), name)
            << "the clients were read again and stand on the statement's client";
        WordEdit()->setText(QStringLiteral("BAKERY SUPPLY"));
        Panel->Combo_QuickRule_Account->setCurrentText(QStringLiteral("Supplies"));
        Panel->B_QuickRule_Save->click();

        EXPECT_FALSE(Titles.contains(QStringLiteral("The rule was not saved"))) << Titles.join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(Titles.contains(QStringLiteral("Rule saved"))) << Titles.join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(ClientRuleWords(NewClientID), QStringList{QStringLiteral("BAKERY SUPPLY")});
        EXPECT_FALSE(ClientRuleWords(ClientID).contains(QStringLiteral("BAKERY SUPPLY"))) << "nothing for the other client";

        // The other bakery line has the client's rule now: the panel opens on it.
        GotoLine(3);
        QuickRule1Click(*Window);
        EXPECT_TRUE(Panel->FQuickRuleEditMode);
        EXPECT_EQ(WordEdit()->text(), QStringLiteral("BAKERY SUPPLY"));
        QuickPanelClosed(*Window);
    }
}
