// Pictures of the advanced rule editor, the spelling strip and their cards for a person to look
// at, under artifacts/rules/.

#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uRuleCards.h"
#include "rules_ui/uSpellingStrip.h"

#include "rules/uAdvRuleDone.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSpellings.h"

#include "platform/uMemTable.h"
#include "ui/uBigHint.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uFlatEdit.h"
#include "ui/uPickBox.h"

#include "Artifacts.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// These tests put the rule editor, the spelling strip and the question cards into chosen states
// and write each one to a PNG; the few expectations cover what a picture cannot show, such as a
// refused delete leaving nothing saved. Context and ShellRule supply the common input, and Save
// settles and renders a widget. A card is handled by the hook given to SetCardAnswerHook: it
// renders the card's window and returns a button number, so a test runs on without a person. The
// fixture installs a default hook, and the Cards test replaces it before each group to choose its
// own file names.
Currency Money(const char *text)
{
    return Currency::FromText(QString::fromLatin1(text));
}

// Builds the editing context for a debit rule of client 4. With samples false the loop never runs,
// so Samples stays empty and lines has no effect.
TAdvEditContext Context(bool samples, int lines = 6)
{
    TAdvEditContext ctx;
    ctx.ClientID = 4;
    ctx.ClientName = QStringLiteral("Acme Bakery");
    ctx.Side = TRuleSide::rsDebit;
    ctx.BankAccount = QStringLiteral("Checking 1234");
    ctx.Accounts = {QStringLiteral("Fuel"), QStringLiteral("Travel"), QStringLiteral("Meals"), QStringLiteral("Tips"),
                    QStringLiteral("Accounts Receivable"), QStringLiteral("Sales")};
    ctx.Entities = {QStringLiteral("Shell"), QStringLiteral("Chevron")};
    for (int i = 0; samples && i < lines; ++i) {
        TAdvSample s;
        // The loop index is appended to 5744, so six lines run from 57440 to 57445 and every
        // description differs while still holding SHELL OIL.
        s.Txn.Description = QStringLiteral("SHELL OIL 5744%1 HOUSTON TX").arg(i);
        // Even lines get -38.75 and odd ones -145.20, so the default six lines split three and
        // three around the amount of 100 that some rules here test for.
        s.Txn.Total = Money(i % 2 ? "-145.20" : "-38.75");
        s.Side = TRuleSide::rsDebit;
        ctx.Samples.append(s);
    }
    return ctx;
}

// A rule whose first condition accepts any of three spellings. It indexes WhenC[0] straight away,
// so it relies on NewKeywordAdvRule having made that condition from the keyword.
TAdvRule ShellRule()
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL"));
    AddCondAlt(rule.WhenC[0], QStringLiteral("SHELL OIL"));
    AddCondAlt(rule.WhenC[0], QStringLiteral("SHELL SERVICE"));
    rule.ThenA.Account = QStringLiteral("Fuel");
    rule.ThenA.Entity = QStringLiteral("Shell");
    return rule;
}

// Pending events are processed first so that layout and painting queued by show or by a state
// change are done before the widget is rendered. A failed render is reported with the picture's
// name, and because it is an expectation and not an assertion, the remaining pictures are still
// made.
void Save(QWidget *widget, const QString &name)
{
    QApplication::processEvents();
    EXPECT_TRUE(RenderWidgetToPng(widget, ArtifactPng(QStringLiteral("rules"), name))) << qPrintable(name);
}

class AdvRuleEditorPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetOlderStationsForTests();
        // Default answer for cards in this fixture. The file name comes from the card's title:
        // each run of characters other than letters and digits becomes one underscore, and the
        // result is cut to 60 characters, the card_ prefix included. Two cards with the same title
        // therefore write to the same file. The title is copied first because replace changes the
        // string in place.
        SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
            const QString name = QStringLiteral("card_") + QString(card.Title).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), name.left(60)));
            return 2;
        });
    }
    // The hook outlives a single test, so it is cleared here to keep it from answering cards in
    // tests that run later.
    void TearDown() override { SetCardAnswerHook({}); }
};

} // namespace

// Each block builds its own editor on the stack, so one state is destroyed before the next is
// shown and nothing carries over between pictures.
TEST_F(AdvRuleEditorPictures, EditorStates)
{
    {
        // An empty keyword and no sample lines: the editor as it looks before anything has been
        // typed.
        TfAdvRuleEditor editor(Context(false), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
        editor.show();
        Save(&editor, QStringLiteral("editor_new"));
    }
    {
        TfAdvRuleEditor editor(Context(true), 0, ShellRule());
        editor.show();
        Save(&editor, QStringLiteral("editor_samples"));
    }
    {
        TAdvRule rule = ShellRule();
        // Five conditions are added to the one ShellRule already has, which makes the six in the
        // picture's name. They differ in field and operator, so a range, a direction, a bank text,
        // a check test and a negated text appear together.
        rule.WhenC.append(MakeRuleCond(TCondField::cfAmount, TCondOp::coBetween, QString(), Money("20"), Money("150")));
        rule.WhenC.append(MakeRuleCond(TCondField::cfDir, TCondOp::coIs, QStringLiteral("out"), {}, {}, true));
        rule.WhenC.append(MakeRuleCond(TCondField::cfBank, TCondOp::coContains, QStringLiteral("1234")));
        rule.WhenC.append(MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, QString(), {}, {}, false));
        rule.WhenC.append(MakeRuleCond(TCondField::cfDesc, TCondOp::coNotContains, QStringLiteral("REFUND")));
        // The four splits cover both ways of giving a share: with the flag true the number after
        // it is used (25 and 10), with it false the amount at the end is (10 and 2.50).
        rule.ThenA.Splits = {TSplitLine{QStringLiteral("Meals"), {}, true, 25, {}}, TSplitLine{QStringLiteral("Tips"), {}, false, 0, Money("10")},
                             TSplitLine{QStringLiteral("Travel"), {}, true, 10, {}}, TSplitLine{QStringLiteral("Fuel Tax"), {}, false, 0, Money("2.5")}};
        rule.IfC = {MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString(), Money("100"))};
        rule.ElseA.Present = true;
        rule.ElseA.Account = QStringLiteral("Travel");
        rule.First = true;
        // The id is 12 here and 0 for the other editors in this test; this is also the block that
        // goes on to delete.
        TfAdvRuleEditor editor(Context(true), 12, rule);
        editor.show();
        Save(&editor, QStringLiteral("editor_six_conditions_between_four_splits_test_use_first_delete"));
        // The fixture's hook answers with 2 during this call, so it returns without waiting for a
        // click. A declined delete must not make the editor report a saved result.
        editor.DeleteClick();   // its question, answered "Keep it"
        EXPECT_FALSE(editor.Saved());
    }
    {
        TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsJournal, QStringLiteral("PAYROLL"));
        rule.ThenA.Account = QStringLiteral("Wages");
        TAdvEditContext ctx = Context(false);
        // Context presets the debit side, so it is changed here to agree with the side the rule
        // was created for.
        ctx.Side = TRuleSide::rsJournal;
        TfAdvRuleEditor editor(ctx, 0, rule);
        editor.show();
        Save(&editor, QStringLiteral("editor_journal"));
    }
    {
        TAdvRule rule = ShellRule();
        // Only the account is removed; the conditions and the entity stay, so the missing account
        // is what sets this state apart from the editor_samples picture.
        rule.ThenA.Account.clear();
        TfAdvRuleEditor editor(Context(true), 0, rule);
        editor.show();
        Save(&editor, QStringLiteral("editor_preview_error"));
    }
    {
        // Twenty times the usual number of samples, to show how the editor looks when the list is
        // long.
        TfAdvRuleEditor editor(Context(true, 120), 0, ShellRule());
        editor.show();
        Save(&editor, QStringLiteral("editor_120_lines"));
        editor.AccountBox()->setFocus();
        editor.AccountBox()->DropDown();
        QApplication::processEvents();
        // Popup may return null, in which case the editor itself is rendered, so Save is never
        // handed a null widget.
        Save(editor.AccountBox()->Popup() ? editor.AccountBox()->Popup() : &editor, QStringLiteral("editor_account_box_open"));
        // Closes the list before the editor that owns the box goes out of scope.
        editor.AccountBox()->CloseUp();
    }
}

TEST_F(AdvRuleEditorPictures, StripStates)
{
    QWidget window;
    window.resize(420, 40);
    // The window is the parent, so Qt deletes the strip together with it. At 400 by 28 the strip
    // has one row's worth of space for the nine words set below.
    auto *strip = new TSpellingStrip(&window);
    strip->setGeometry(10, 6, 400, 28);
    window.show();
    strip->SetWords({QStringLiteral("WAL MART"), QStringLiteral("WALMRT"), QStringLiteral("WM SUPERCENTER"), QStringLiteral("WAL-MART #1234"),
                     QStringLiteral("WALMART.COM"), QStringLiteral("WM SUPERC"), QStringLiteral("WAL MRT"), QStringLiteral("WLMRT"),
                     QStringLiteral("WAL & MART")});
    Save(&window, QStringLiteral("strip_chips_more"));
    // The menu is rendered without being opened by a click, so it has to be filled explicitly
    // first.
    strip->FillMoreMenu();
    Save(strip->MoreMenu(), QStringLiteral("strip_more_menu"));
    strip->SetWords({QStringLiteral("WALMRT")});
    // StartAdd has to come before InlineEdit is used: the text is typed into the edit that it
    // opens. A single chip leaves room for that edit beside it.
    strip->StartAdd();
    strip->InlineEdit()->SetText(QStringLiteral("WM SUPER"));
    Save(&window, QStringLiteral("strip_inline_edit"));
    // An empty list must also give a strip that can be drawn.
    strip->SetWords({});
    Save(&window, QStringLiteral("strip_empty"));

    TMemTable rules;
    // The fields are defined before CreateDataSet, and the rows can be appended only after it.
    rules.AddField(QStringLiteral("ID"), ftInteger);
    rules.AddField(QStringLiteral("CLIENT_ID"), ftInteger);
    rules.AddField(QStringLiteral("WORD"), ftString, 80);
    rules.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    rules.AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    rules.AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    rules.CreateDataSet();
    int id = 0;
    // The rows get IDs 1 to 3. STAPLES and STPLS share the rule name Staples, while OFFICE DEPOT
    // has the name Depot; account and vendor are the same in all three. That gives the strip a
    // second spelling to offer for combining.
    for (const auto &[word, name] : {std::pair{"STAPLES", "Staples"}, std::pair{"STPLS", "Staples"}, std::pair{"OFFICE DEPOT", "Depot"}}) {
        rules.Append();
        rules.FieldByName(QStringLiteral("ID")).SetAsInteger(++id);
        rules.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(4);
        rules.FieldByName(QStringLiteral("WORD")).SetAsString(QString::fromLatin1(word));
        rules.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QString::fromLatin1(name));
        rules.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Supplies"));
        rules.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(QStringLiteral("Staples"));
        rules.Post();
    }
    // Moves to the STAPLES row before binding, because the strip shows the spelling of the table's
    // current row.
    rules.First();
    strip->BindTo(&rules);
    Save(&window, QStringLiteral("strip_bound_combine_link"));
    // The link's rectangle must exist before its centre and corner are used to look up and place
    // the hint. It is read after Save, when the strip has been laid out and drawn.
    EXPECT_FALSE(strip->CombineRect().isNull());
    EXPECT_FALSE(strip->HintAt(strip->CombineRect().center()).isEmpty());
    {
        TBigHintWindow hint;
        // The hint is a window of its own, so the link's bottom left corner is converted from
        // strip to screen coordinates.
        hint.ShowHint(strip->HintAt(strip->CombineRect().center()), strip->mapToGlobal(strip->CombineRect().bottomLeft()));
        Save(&hint, QStringLiteral("strip_hint_combine"));
        hint.hide();
    }
    strip->RemoveSpellingAt(0);   // its question, answered "Keep it"
    strip->CombineSimilar();      // its question, answered "Keep separate"
    // Still one chip: the declined removal kept STAPLES, and the declined combining did not bring
    // in STPLS.
    EXPECT_EQ(strip->Chips().size(), 1);
    // The appended row is left unposted so that Reload meets a table in the middle of an insert,
    // which is the state the note is pictured in. Cancel then drops the row.
    rules.Append();
    strip->Reload();
    Save(&window, QStringLiteral("strip_note"));
    rules.Cancel();
}

TEST_F(AdvRuleEditorPictures, Cards)
{
    const QList<TStationVer> stations = {TStationVer{QStringLiteral("WS3"), QStringLiteral("2.26.10.30"), {}},
                                         TStationVer{QStringLiteral("WS7"), QString(), {}}};
    // Three cases: both stations with spellings, the first alone with spellings, and the second
    // alone without. The files become warning_2_spellings, warning_1_spellings and
    // warning_1_plain; the last two have the same count, so the flag is needed in the name to keep
    // them apart.
    for (const auto &[list, spellings] : {std::pair{stations, true}, std::pair{QList<TStationVer>{stations[0]}, true},
                                          std::pair{QList<TStationVer>{stations[1]}, false}}) {
        const TOlderStationsQuestion q = OlderStationsQuestionForRule(list, spellings);
        // The hook refers to the loop's variables by reference. That holds because AskCard runs it
        // within the same pass, and a new hook is set before another card is asked.
        SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"),
                                                       QStringLiteral("warning_%1_%2").arg(list.size()).arg(spellings ? "spellings" : "plain")));
            return 2;
        });
        AskCard(q.Title, q.Subtitle, q.Body, QStringLiteral("Save the rule"), QStringLiteral("Cancel"), QStringLiteral("TVRULES"), q.Details);
    }
    // The general question takes just the stations, with no flag for spellings, so one picture is
    // enough.
    const TOlderStationsQuestion general = OlderStationsQuestion(stations);
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("warning_general")));
        return 2;
    });
    AskCard(general.Title, general.Subtitle, general.Body, QStringLiteral("Save the rule"), QStringLiteral("Cancel"), QStringLiteral("TVRULES"),
            general.Details);

    // Differs from ShellRule only by an added test on the amount, which gives the cases below a
    // rule with a test to set against a plain one.
    TAdvRule tested = ShellRule();
    tested.IfC = {MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString(), Money("100"))};
    struct TCase { const char *Name; int Done; TAdvRule Rule; bool AsKeyword; qint64 AdvID; const char *Convert; };
    // Each row is one mix of the outcome's values. For example, done_grown has a test, id 0 and a
    // table to convert from, while done_new_advanced has the same rule and id but no table;
    // done_changed differs from that one only by id 12. The deleted case is the one with Done 2.
    const TCase cases[] = {
        {"done_deleted", 2, ShellRule(), false, 12, ""},       {"done_grown", 1, tested, false, 0, "TV_DEBIT_RULES"},
        {"done_shrunk", 1, ShellRule(), true, 12, ""},         {"done_converted_keyword", 1, ShellRule(), true, 0, "TV_DEBIT_RULES"},
        {"done_new_keyword", 1, ShellRule(), true, 0, ""},     {"done_new_advanced", 1, tested, false, 0, ""},
        {"done_changed", 1, tested, false, 12, ""},
    };
    for (const TCase &c : cases) {
        TAdvRuleOutcome o;
        o.Done = c.Done;
        o.Rule = c.Rule;
        // Seed equals Rule in every case, so these cards show outcomes in which the two do not
        // differ.
        o.Seed = c.Rule;
        o.AsKeyword = c.AsKeyword;
        o.AdvID = c.AdvID;
        o.ClientID = 4;
        o.ClientName = QStringLiteral("Acme Bakery");
        o.ConvertTable = QString::fromLatin1(c.Convert);
        const QString name = QString::fromLatin1(c.Name);
        // The name is captured by value, so the hook keeps its own copy. It answers 1, unlike the
        // other hooks here, which answer 2.
        SetCardAnswerHook([name](const TCardShowing &card) -> std::optional<int> {
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), name));
            return 1;
        });
        ShowRuleDoneCard(o);
    }
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        // Here the title is cut to 24 characters and only spaces become underscores. left returns
        // a new string, so replace works on that and not on the card's title.
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), QStringLiteral("card_") + card.Title.left(24).replace(QLatin1Char(' '), QLatin1Char('_'))));
        return 2;
    });
    TellRuleNotOpened();
    TellRuleNotComplete(QStringLiteral("Type the words the description should have."));
    // The clash is filled in by hand instead of being found by a search, so the card can be
    // pictured without any rules. Its word STAPLES occurs inside the typed text THE STAPLES STORE.
    TSpellingClash clash;
    clash.Found = true;
    clash.Word = QStringLiteral("STAPLES");
    clash.RuleName = QStringLiteral("Staples");
    clash.Account = QStringLiteral("Supplies");
    clash.Party = QStringLiteral("Staples");
    // This table has one field definition and no rows.
    TMemTable empty;
    empty.AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    TellSpellingClash(empty, QStringLiteral("THE STAPLES STORE"), clash);
}
