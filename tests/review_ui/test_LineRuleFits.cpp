// The rules behind a line on the review, against the cloud stand-in's demo firm (Blue Fern Cafe):
// the rules-that-fit dialog with use-first declined (the dialog comes back, nothing is sent), a
// keyword rule losing its lines to an advanced rule put first (one rule change on the service, the
// statement checked again, the note), the same with the answer lost and "Try again" (stored once),
// and the card of a line whose advanced rule is gone.

#include "ReviewWindowFixture.h"

#include "DemoRuleClient.h"

#include "Artifacts.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uLocale.h"
#include "review/uRuleCheck.h"
#include "review/uReviewModel.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uLineRuleFits.h"
#include "review_ui/uReviewGrid.h"
#include "review_ui/uReviewGridDelegate.h"
#include "review_ui/uQuickRulePanel.h"
#include "review_ui/uQuickRuleSave.h"
#include "review_ui/uRuleCheckUi.h"
#include "review_ui/uRuleSaveCheckUi.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSpellings.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleAskCard.h"
#include "rules_ui/uRuleFits.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uCardWidgets.h"
#include "ui/uWorkCard.h"
#include "app/uProgramWiring.h"

#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The n-th button (1-based) of the card shown: the rule card answers 100 + i, a message card 1 for
// its first button and 2 for its second.
int Button(const TCardShowing &card, int n)
{
    if (card.Window->objectName() == QLatin1String("RuleCard"))
        return kRuleCardFirstResult + n - 1;
    return n;
}

const TRuleSide Debit = TRuleSide::rsDebit;

// Each card once as a picture under artifacts/quick_rules/, named after its title.
void Picture(const TCardShowing &card)
{
    QString name = card.Title.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("quick_rules"), QStringLiteral("card_") + name));
}

// Pixels of one colour in the card's chips as drawn: a chip's tone shows in its fill.
int ChipPixels(const TCardShowing &card, const QColor &color)
{
    auto *chips = card.Window->findChild<QWidget *>(QStringLiteral("RuleCardChips"));
    if (!chips)
        return 0;
    const QImage image = chips->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)) == color ? 1 : 0;
    return count;
}

class LineRuleFits : public DemoRuleTest
{
protected:
    void SetUp() override
    {
        DemoRuleTest::SetUp();
        if (HasFatalFailure())
            return;
        ReviewExtensions().RuleCheck = [this](TfReviewTransactions &) { ++Checks; };
        TDataModule1 &dm = *Module;
        const TDemoRuleClient &demo = Demo;
        ClientID = demo.ClientID;
        RuleID = demo.RuleID;
        Word = demo.Word;
        Stmt.AddRow(QStringLiteral("LF-1"), false, "0.00", "0.00");
        Stmt.Lines = MakeRuleLines({{"02/03/2026", Word + QStringLiteral(" 0042"), "-89.99", QString::number(RuleID)},
                                    {"02/04/2026", Word + QStringLiteral(" 0043"), "-20.00", QString::number(RuleID)},
                                    {"02/05/2026", "BAKERY SUPPLY", "-12.00", ""}});
        Window = std::make_unique<TfReviewTransactions>();
        Window->SetHost(&Host);
        Window->SetTables(Stmt.Tables());
        Window->SetWorkingOnCaption(Host.WorkingOn);

        // The rules of the last check: the client's keyword rules and an advanced rule on the same word
        // that takes the lines, stored on the service first (a priority change names a stored rule).
        auto set = std::make_unique<TRuleSet>();
        set->LoadKeyword(Debit, dm.Table_Debit_Rules);
        TAdvRule adv = NewKeywordAdvRule(Debit, Word.split(QLatin1Char(' ')).first());
        adv.ClientID = ClientID;
        adv.Name = QStringLiteral("Cafe bills");
        adv.ThenA.Present = true;
        adv.ThenA.Account = QStringLiteral("Office Expense");
        adv.ThenA.NoEntity = true;
        adv.Active = true;
        adv.Valid = true;
        QString error;
        bool asKeyword = true;
        ASSERT_TRUE(SaveAdvRule(adv, ClientID, 0, error, asKeyword, {}, {}, QLatin1Char('M'))) << error.toStdString();
        ASSERT_FALSE(asKeyword);
        for (const QJsonValue &row : FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_ADV_RULES")))
            if (row.toObject().value(QStringLiteral("NAME")).toString() == adv.Name) {
                adv.ID = row.toObject().value(QStringLiteral("ID")).toInteger();
                adv.Priority = row.toObject().value(QStringLiteral("PRIORITY")).toInt();
            }
        ASSERT_GT(adv.ID, 0);
        AdvID = adv.ID;
        set->AddAdvanced(adv);
        ReviewRuleState().RuleSet = std::move(set);
    }
    void TearDown() override
    {
        Window.reset();
        ReviewRuleState().RuleSet.reset();
        DemoRuleTest::TearDown();
    }
    bool KeywordRowThere() const
    {
        return Module->Table_Debit_Rules->Locate(QStringLiteral("ID"), RuleID);
    }

    TFakeReviewHost Host;
    TReviewStatement Stmt;
    std::unique_ptr<TfReviewTransactions> Window;
    qint64 ClientID = 0;
    qint64 RuleID = 0;
    qint64 AdvID = 0;
    QString Word;
    int Checks = 0;
};

TEST_F(LineRuleFits, UseFirstDeclinedShowsTheDialogAgainAndSendsNothing)
{
    QStringList shown;
    int fitsShown = 0;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        shown << card.Key;
        if (auto *fits = qobject_cast<TfRuleFits *>(card.Window)) {
            if (++fitsShown == 1) {
                EXPECT_EQ(fits->States().value(0), TFitState::fsUsed);       // the advanced rule decides
                EXPECT_EQ(fits->States().value(1), TFitState::fsDifferent);  // the keyword rule says otherwise
                fits->PickRow(1, TRuleFitAction::rfaFirst);
                return fits->result();
            }
            return int(QDialog::Rejected);
        }
        return Button(card, 2);   // "Cancel" on the use-first card
    });
    EXPECT_FALSE(ShowLineRuleFits(*Window));
    EXPECT_EQ(shown, QStringList({QStringLiteral("rule_fits"), QStringLiteral("rule_first_confirm"),
                                  QStringLiteral("rule_fits")}));
    EXPECT_EQ(Checks, 0);
    EXPECT_TRUE(KeywordRowThere());
}

// The rules tag of a line that several rules fit, clicked on the grid of the review as the program
// wires it, shows the rules that fit that line.
TEST_F(LineRuleFits, ARulesTagClickOnTheGridShowsTheRulesThatFit)
{
    WireReviewForTest();
    const auto unwire = qScopeGuard([] { UnwireReviewForTest(); });
    ReviewExtensions().RuleCheck = {};   // the fixture's rule set stands as the last check's
    // The grid's painter joins a window when it is built.
    Window = std::make_unique<TfReviewTransactions>();
    Window->SetHost(&Host);
    Window->SetTables(Stmt.Tables());
    Window->SetWorkingOnCaption(Host.WorkingOn);
    QStringList shown;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        shown << card.Key;
        return int(QDialog::Rejected);
    });
    Window->resize(1018, 648);
    Window->FormShow();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    TReviewGridState &state = ReviewGridOf(*Window);
    Stmt.Lines->First();
    state.Maps.RuleMulti.insert(TReviewModel::LineKey(*Stmt.Lines), 2);
    state.Repaint();
    QApplication::processEvents();
    QTableView *grid = Window->Grid_Quickbooks;
    int account = -1;
    for (int c = 0; c < grid->model()->columnCount() && account < 0; ++c)
        if (state.Delegate->ColumnKind(c) == TGridCol::Account)
            account = c;
    ASSERT_GE(account, 0);
    const QRect tag = state.Delegate->MultiPillRect(grid->visualRect(grid->model()->index(0, account)), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tag.center());
    QApplication::processEvents();
    EXPECT_EQ(shown, QStringList{QStringLiteral("rule_fits")});
}

TEST_F(LineRuleFits, KeywordRuleLosingToAnAdvancedRuleIsPutFirst)
{
    QStringList titles;
    int chosenPixels = 0, currentPixels = 0;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        Picture(card);
        if (card.Title == QLatin1String("Your rule is saved")) {
            // The chosen rule's chip is green, the rule used now muted.
            chosenPixels = ChipPixels(card, QColor(0xEC, 0xF6, 0xEA));
            currentPixels = ChipPixels(card, QColor(0xF1, 0xF1, 0xF1));
        }
        return Button(card, 1);   // "Use my new rule first", and saving goes on past any warning
    });
    ASSERT_TRUE(UseRuleFirstForLine(*Window, TRuleKind::rkKeyword, RuleID, TFirstEntry::feQuickRule))
        << titles.join(QStringLiteral(" / ")).toStdString();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_GT(chosenPixels, 1000);
    EXPECT_GT(currentPixels, 1000);
    EXPECT_EQ(titles.first(), QStringLiteral("Your rule is saved"));
    EXPECT_EQ(Checks, 1);                  // the statement is checked again once
    EXPECT_FALSE(KeywordRowThere());       // the keyword rows went with the same change
    const QJsonArray adv = FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_ADV_RULES"));
    bool found = false;
    for (const QJsonValue &row : adv) {
        const QJsonObject o = row.toObject();
        if (o.value(QStringLiteral("CLIENT_ID")).toInteger() != ClientID || o.value(QStringLiteral("KEYWORD")).toString() != Word
            || o.value(QStringLiteral("NAME")).toString() == QStringLiteral("Cafe bills"))
            continue;
        found = true;
        EXPECT_EQ(o.value(QStringLiteral("ORIGIN")).toString(), QStringLiteral("Q"));
        TAdvRule stored;
        ASSERT_TRUE(ParseRuleDef(o.value(QStringLiteral("DEF")).toString(), stored));
        EXPECT_TRUE(stored.First);
    }
    EXPECT_TRUE(found) << "one advanced rule for " << Word.toStdString();
    ASSERT_NE(RuleNoteWidget(), nullptr);
    EXPECT_EQ(RuleNoteWidget()->Title(), QStringLiteral("Rule used first"));
    EXPECT_TRUE(RuleNoteWidget()->Line().contains(QStringLiteral(" 2 lines changed.")))
        << RuleNoteWidget()->Line().toStdString();
}

// The line put first is scrolled back into view, however far the user had scrolled away.
TEST_F(LineRuleFits, TheLinePutFirstIsScrolledIntoView)
{
    TMemTable &lines = *Stmt.Lines;
    for (int i = 0; i < 60; ++i) {
        lines.Append();
        lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
        lines.FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("02/06/2026"));
        lines.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("BAKERY SUPPLY %1").arg(i));
        lines.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(u"-1.00"));
        lines.FieldByName(QStringLiteral("Order")).SetAsInteger(lines.RecordCount() + 1);
        lines.Post();
    }
    Window->SetTables(Stmt.Tables());
    Window->resize(1018, 648);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    lines.First();
    QTableView *grid = Window->Grid_Quickbooks;
    const int row = lines.DisplayRow();
    // The statement's check refreshes the grid and leaves it scrolled elsewhere.
    ReviewExtensions().RuleCheck = [this, grid](TfReviewTransactions &) {
        ++Checks;
        grid->scrollToBottom();
    };

    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> { return Button(card, 1); });
    ASSERT_TRUE(UseRuleFirstForLine(*Window, TRuleKind::rkKeyword, RuleID, TFirstEntry::feQuickRule));
    QApplication::processEvents();
    EXPECT_EQ(Checks, 1);
    EXPECT_EQ(lines.DisplayRow(), row);
    EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(row, 0))));
}

TEST_F(LineRuleFits, AnswerLostAndTriedAgainStoresTheRuleOnce)
{
    QStringList titles;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        Picture(card);
        return Button(card, 1);   // "Use my new rule first", past any warning, and "Try again"
    });
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/apply-drop"), QStringLiteral(R"({"count":1})"));
    ASSERT_TRUE(UseRuleFirstForLine(*Window, TRuleKind::rkKeyword, RuleID, TFirstEntry::feQuickRule))
        << titles.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Can't reach the Tavrel cloud"))) << titles.join(QStringLiteral(" / ")).toStdString();
    int stored = 0;
    for (const QJsonValue &row : FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_ADV_RULES")))
        stored += row.toObject().value(QStringLiteral("KEYWORD")).toString() == Word
            && row.toObject().value(QStringLiteral("NAME")).toString() != QStringLiteral("Cafe bills");
    EXPECT_EQ(stored, 1) << "the resent request is the same session, stored once";
    EXPECT_EQ(Checks, 1);
}

TEST_F(LineRuleFits, CheckAfterAKeywordRuleWasSaved)
{
    QStringList titles, bodies;
    int answer = 2;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        Picture(card);
        bodies << CardTexts(card);
        return Button(card, answer);
    });
    TRuleSaveFacts facts;
    facts.RuleID = RuleID;
    facts.Side = Debit;
    facts.ClientID = ClientID;
    facts.Keyword = Word;
    facts.Account = QStringLiteral("Utilities");
    facts.Words = {Word};
    facts.RowIDs = QString::number(RuleID);
    TMemTable &lines = *Stmt.Lines;

    // The line carries the rule: "Rule saved" with the two lines that use it.
    lines.First();
    facts.LineKey = TReviewModel::LineKey(lines);
    answer = 1;
    RecheckAfterRuleSave(*Window, facts);
    EXPECT_EQ(Checks, 1);
    ASSERT_EQ(titles, QStringList({QStringLiteral("Rule saved")}));
    EXPECT_TRUE(bodies.last().contains(QStringLiteral("2 lines on this statement now use this rule."))) << bodies.last().toStdString();

    // A line without the keyword: why, and "Edit the rule" offered.
    lines.Last();
    facts.LineKey = TReviewModel::LineKey(lines);
    answer = 2;
    RecheckAfterRuleSave(*Window, facts);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles.last(), QStringLiteral("This line did not get the rule"));
    EXPECT_TRUE(bodies.last().contains(QStringLiteral("This description does not have "))) << bodies.last().toStdString();
    EXPECT_TRUE(bodies.last().contains(QStringLiteral("for example BAKERY."))) << bodies.last().toStdString();
    EXPECT_EQ(Checks, 2) << "a reason was found: no second check";

    // The advanced rule still takes the line: the offer to use the new rule first, kept as it is.
    lines.First();
    lines.Edit();
    lines.FieldByName(QStringLiteral("Rule_ID")).SetAsString(QStringLiteral("-") + QString::number(AdvID));
    lines.Post();
    facts.LineKey = TReviewModel::LineKey(lines);
    RecheckAfterRuleSave(*Window, facts);
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles.last(), QStringLiteral("Your rule is saved"));
    EXPECT_TRUE(KeywordRowThere());
}

// While the statement is checked again after a save, the panel's busy card says so; "Edit the rule"
// on a line that did not get the rule leaves the panel with the hint of what to do.
TEST_F(LineRuleFits, TheCheckAfterASaveShowsItselfAndEditTheRuleSaysWhatToDo)
{
    TQuickRulePanel &panel = BuildQuickRuleChrome(*Window);
    Window->resize(1018, 648);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    panel.show();
    QStringList busy;
    ReviewExtensions().RuleCheck = [&](TfReviewTransactions &w) {
        ++Checks;
        if (panel.FQRLoading->isVisible()) {
            const TWorkCardProbe card = WorkCardProbe();
            busy << card.Title + QStringLiteral(" | ") + card.Step;
            RenderWorkCard({card.Title, card.Step, w.WorkingOnClient(), w.WorkingOnAccount(), {}}, 0, 0, 0)
                .save(ArtifactPng(QStringLiteral("quick_rules"), QStringLiteral("checking_again")));
        }
    };
    const auto editHook = QuickRuleHooks().EditQuickRule;
    const auto restore = qScopeGuard([editHook] { QuickRuleHooks().EditQuickRule = editHook; });
    QString edited;
    QuickRuleHooks().EditQuickRule = [&](TfReviewTransactions &, const QString &ruleId) {
        edited = ruleId;
        panel.show();
    };
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> { return Button(card, 1); });   // "Edit the rule"
    TRuleSaveFacts facts;
    facts.RuleID = RuleID;
    facts.Side = Debit;
    facts.ClientID = ClientID;
    facts.Keyword = Word;
    facts.Account = QStringLiteral("Utilities");
    facts.Words = {Word};
    facts.RowIDs = QString::number(RuleID);
    Stmt.Lines->Last();   // BAKERY SUPPLY: no keyword of the rule
    facts.LineKey = TReviewModel::LineKey(*Stmt.Lines);
    RecheckAfterRuleSave(*Window, facts);

    // The panel's busy card words the note as its own ("... again. One moment.").
    EXPECT_EQ(busy, QStringList{QStringLiteral("Checking this statement again | Every line of this statement is checked with "
                                               "the rules again. One moment.")});
    EXPECT_FALSE(panel.FQRLoading->isVisible());
    EXPECT_EQ(edited, QString::number(RuleID));
    EXPECT_EQ(panel.L_QuickRule_Hint->text(), QStringLiteral("Use a word from this line as the keyword. Then click Update rule."));
}

TEST_F(LineRuleFits, NewQuickRuleWithTwoSpellingsOneOfThemAnotherRules)
{
    ReviewExtensions().RuleCheck = [this](TfReviewTransactions &w) {
        ++Checks;
        RunReviewRuleCheck(w);
    };
    QStringList titles, bodies;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        Picture(card);
        bodies << CardTexts(card);
        return Button(card, 1);
    });
    Stmt.Lines->Last();   // BAKERY SUPPLY
    TQuickRuleInput in;
    in.Keyword = QStringLiteral(" BAKERY SUPPLY ");
    in.Account = QStringLiteral("Supplies");
    in.Party = QStringLiteral("Bakery Supply Co");
    in.Pending = {QStringLiteral("BAKERY SUPPLIES"), Word};
    ASSERT_TRUE(SaveQuickRule(*Window, in)) << titles.join(QStringLiteral(" / ")).toStdString();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last(), QStringLiteral("Rule saved")) << titles.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(bodies.last().contains(QStringLiteral("1 line on this statement now uses this rule."))) << bodies.last().toStdString();
    EXPECT_TRUE(bodies.last().contains(QStringLiteral("Spellings not saved"), Qt::CaseInsensitive)) << bodies.last().toStdString();
    EXPECT_TRUE(bodies.last().contains(Word.toUpper())) << bodies.last().toStdString();
    QStringList words;
    for (const QJsonValue &row : FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_DEBIT_RULES")))
        if (row.toObject().value(QStringLiteral("CLIENT_ID")).toInteger() == ClientID)
            words << row.toObject().value(QStringLiteral("WORD")).toString();
    EXPECT_EQ(words.count(QStringLiteral("BAKERY SUPPLY")), 1);
    EXPECT_EQ(words.count(QStringLiteral("BAKERY SUPPLIES")), 1);
    EXPECT_EQ(words.count(Word), 1) << "the other rule's word was not added again";
    EXPECT_EQ(Stmt.Lines->FieldByName(QStringLiteral("Account")).AsString().trimmed(), QStringLiteral("Supplies"));

    // The same keyword again is refused before anything is written.
    titles.clear();
    EXPECT_FALSE(SaveQuickRule(*Window, in));
    EXPECT_EQ(titles, QStringList({QStringLiteral("Keyword already covered")}));
    // Blank keyword and blank account.
    titles.clear();
    bool focused = false;
    in.FocusAccount = [&focused] { focused = true; };
    in.Keyword = QStringLiteral("  ");
    EXPECT_FALSE(SaveQuickRule(*Window, in));
    in.Keyword = QStringLiteral("ACME");
    in.Account = QStringLiteral("  ");
    EXPECT_FALSE(SaveQuickRule(*Window, in));
    EXPECT_EQ(titles, QStringList({QStringLiteral("Add a keyword first"), QStringLiteral("Choose an account")}));
    EXPECT_TRUE(focused);
}

// An edit whose other spellings cannot be carried along (the service refuses that change): the rule
// row is saved, the save goes on to its check, and the card says which spellings were not saved.
TEST_F(LineRuleFits, OtherSpellingsNotSavedAreSaidAndTheSaveGoesOn)
{
    QStringList titles, bodies;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        bodies << CardTexts(card);
        return Button(card, 1);
    });
    TMemTable &debit = *Module->Table_Debit_Rules;
    ASSERT_TRUE(debit.Locate(QStringLiteral("ID"), RuleID));
    const QString otherAccount = debit.FieldByName(QStringLiteral("ACCOUNT")).AsString().trimmed();
    ASSERT_NE(otherAccount.toUpper(), QStringLiteral("SUPPLIES"));
    Stmt.Lines->Last();   // BAKERY SUPPLY
    TQuickRuleInput in;
    in.Keyword = QStringLiteral("BAKERY SUPPLY");
    in.Account = QStringLiteral("Supplies");
    in.Pending = {QStringLiteral("BAKERY SUPPLIES")};
    ASSERT_TRUE(SaveQuickRule(*Window, in)) << titles.join(QStringLiteral(" / ")).toStdString();
    ASSERT_TRUE(debit.Locate(QStringLiteral("WORD"), QStringLiteral("BAKERY SUPPLY")));
    const qint64 edited = debit.FieldByName(QStringLiteral("ID")).AsLargeInt();

    const QJsonObject script{{"path", "/v1/rules/apply"}, {"method", "POST"}, {"status", 500},
                             {"body", "{\"error\":\"database unavailable\"}"}, {"count", 1}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
    titles.clear();
    bodies.clear();
    in = {};
    in.EditMode = true;
    in.EditID = QString::number(edited);
    in.SpellKey = CurrentRuleKey(debit);
    in.Keyword = QStringLiteral("BAKERY SUPPLY");
    in.Account = otherAccount;
    bool saved = false;
    EXPECT_NO_THROW(saved = SaveQuickRule(*Window, in));
    EXPECT_TRUE(saved);
    ASSERT_FALSE(bodies.isEmpty());
    EXPECT_TRUE(bodies.last().contains(QStringLiteral("its other spellings"), Qt::CaseInsensitive))
        << titles.last().toStdString() << ": " << bodies.last().toStdString();
    ASSERT_TRUE(debit.Locate(QStringLiteral("ID"), edited));
    EXPECT_EQ(debit.FieldByName(QStringLiteral("ACCOUNT")).AsString().trimmed(), otherAccount) << "the rule row is saved";
}

TEST_F(LineRuleFits, QuickRuleWithAConditionIsAnAdvancedRule)
{
    QStringList titles;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        Picture(card);
        return Button(card, 1);
    });
    Stmt.Lines->Last();
    TQuickRuleInput in;
    in.Keyword = QStringLiteral("BAKERY");
    in.Account = QStringLiteral("Supplies");
    in.ConditionOn = true;
    in.ConditionOp = 0;
    in.Amount1 = QStringLiteral("x");
    EXPECT_FALSE(SaveQuickRule(*Window, in));
    EXPECT_EQ(titles, QStringList({QStringLiteral("The condition is not complete")}));
    in.Amount1 = QStringLiteral("$150.00");
    in.ElseAccount = QStringLiteral("Check the other rules");
    ASSERT_TRUE(SaveQuickRule(*Window, in)) << titles.join(QStringLiteral(" / ")).toStdString();
    bool found = false;
    for (const QJsonValue &row : FirmRows(Firm.value(QStringLiteral("partner")).toString(), QStringLiteral("TV_ADV_RULES"))) {
        const QJsonObject o = row.toObject();
        if (o.value(QStringLiteral("KEYWORD")).toString() != QStringLiteral("BAKERY"))
            continue;
        found = true;
        EXPECT_EQ(o.value(QStringLiteral("ORIGIN")).toString(), QStringLiteral("Q"));
        TAdvRule stored;
        ASSERT_TRUE(ParseRuleDef(o.value(QStringLiteral("DEF")).toString(), stored));
        ASSERT_EQ(stored.IfC.size(), 1);
        EXPECT_EQ(stored.IfC[0].Op, TCondOp::coGt);
        EXPECT_FALSE(stored.ElseA.Present) << "\"Check the other rules\" leaves no otherwise action";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Checks, 1);
}

TEST_F(LineRuleFits, EditingARuleThenGivingItAConditionReplacesItsKeywordRows)
{
    QStringList titles;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        return Button(card, 1);
    });
    const QString partner = Firm.value(QStringLiteral("partner")).toString();
    const auto clientWords = [&] {
        QStringList words;
        for (const QJsonValue &row : FirmRows(partner, QStringLiteral("TV_DEBIT_RULES")))
            if (row.toObject().value(QStringLiteral("CLIENT_ID")).toInteger() == ClientID)
                words << row.toObject().value(QStringLiteral("WORD")).toString();
        return words;
    };
    Stmt.Lines->First();
    TMemTable &debit = *Module->Table_Debit_Rules;
    ASSERT_TRUE(debit.Locate(QStringLiteral("ID"), RuleID));
    TQuickRuleInput in;
    in.EditMode = true;
    in.EditID = QString::number(RuleID);
    in.SpellKey = CurrentRuleKey(debit);
    in.Keyword = Word + QStringLiteral(" 00");   // the edit is written to the same row
    in.Account = debit.FieldByName(QStringLiteral("ACCOUNT")).AsString().toUpper();   // only the case differs
    ASSERT_TRUE(SaveQuickRule(*Window, in)) << titles.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(clientWords().contains(Word + QStringLiteral(" 00")));
    EXPECT_FALSE(clientWords().contains(Word));
    ASSERT_TRUE(debit.Locate(QStringLiteral("ID"), RuleID));
    EXPECT_NE(debit.FieldByName(QStringLiteral("ACCOUNT")).AsString(), in.Account) << "the stored spelling stays";

    // Now with a condition over 150.00: one advanced rule takes the place of the keyword rows.
    in.Keyword = Word;
    in.ConditionOn = true;
    in.Amount1 = QStringLiteral("150.00");
    ASSERT_TRUE(SaveQuickRule(*Window, in)) << titles.join(QStringLiteral(" / ")).toStdString();
    EXPECT_FALSE(debit.Locate(QStringLiteral("ID"), RuleID)) << "the replaced row left the table";
    EXPECT_FALSE(clientWords().contains(Word + QStringLiteral(" 00")));
    int advanced = 0;
    for (const QJsonValue &row : FirmRows(partner, QStringLiteral("TV_ADV_RULES")))
        advanced += row.toObject().value(QStringLiteral("KEYWORD")).toString() == Word
            && row.toObject().value(QStringLiteral("ORIGIN")).toString() == QStringLiteral("Q");
    EXPECT_EQ(advanced, 1);
}

TEST_F(LineRuleFits, VanishedAdvancedRuleSaysItWasChanged)
{
    QStringList titles, subtitles;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        Picture(card);
        const auto *subtitle = card.Window->findChild<TCardLabel *>(QStringLiteral("CardSubtitle"));
        subtitles << (subtitle ? subtitle->Caption() : QString());
        return Button(card, 1);
    });
    ShowAdvancedRuleInfo(*Window, 987654321);
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0], QStringLiteral("This rule was changed"));
}

} // namespace
