// The advanced rule editor against the cloud stand-in, its cards answered by the hook: a new rule
// saved with its done card and activity line, a server error that keeps the dialog as typed, an
// answer lost after the service stored the rule and Save pressed again (stored once), a rule
// removed elsewhere that cannot be opened, deleting with its question, and Esc in a strip's edit.

#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uSpellingStrip.h"

#include "rules/uAdvRulesTable.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSessions.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"

#include "../rules/PostingDecides.h"
#include "../rules/RuleCloud.h"
#include "ServerTables.h"
#include "Artifacts.h"
#include <QLabel>

#include <QApplication>
#include <QKeyEvent>

using namespace rulecloud;

namespace {

// Runs the editor against the test service with no user present. Every card shown passes through
// the hook set in SetUp, which records its title, lets the test look at it and then returns the
// answer. A test therefore sets EditorAnswer, OnCard and Answers before the call that brings up
// the card.
class AdvRuleEditorTest : public RuleCloudTest
{
protected:
    void SetUp() override
    {
        RuleCloudTest::SetUp();
        // The two resets come before the tables open, so rules adopted by an earlier test do not
        // show up in the counts of this one.
        ResetAdvRulesTableForTests();
        ResetOlderStationsForTests();
        CreateDataModule1();
        DataModule1->Table_Quickbooks->Open();
        DataModule1->Table_Debit_Rules->Open();
        ASSERT_NE(AdvRulesTable(), nullptr);
        // The order matters: the title is recorded and OnCard sees the card before an answer is
        // chosen. The editor is recognised by its key, other cards by their title. A card with no
        // prepared answer gets 2, which the tests use as the declining answer.
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            if (OnCard)
                OnCard(card);
            if (card.Key == QLatin1String("adv_rule_editor"))
                return EditorAnswer ? EditorAnswer(card) : 2;
            return Answers.value(card.Title, 2);
        });
    }
    void TearDown() override
    {
        // The hook goes first because its lambda captures this fixture; a card shown later in the
        // teardown would otherwise reach into it.
        SetCardAnswerHook({});
        ResetAdvRulesTableForTests();
        FreeDataModule1();
        RuleCloudTest::TearDown();
    }
    static TAdvEditContext Context()
    {
        TAdvEditContext ctx;
        ctx.ClientID = 4;
        ctx.ClientName = QStringLiteral("Acme Bakery");
        ctx.Side = TRuleSide::rsDebit;
        ctx.Accounts = {QStringLiteral("Fuel"), QStringLiteral("Travel")};
        return ctx;
    }
    // A new rule with a test: always an advanced rule.
    static void FillTestedRule(TfAdvRuleEditor &editor) { FillTestedForm(editor.Form()); }
    // Fills the form's fields directly instead of typing into widgets. The rule reads: SHELL in
    // the description, tested against 100, goes to Fuel, otherwise to Travel. The operator of the
    // test row stays as the form sets it up. It takes the form and not the editor, so it can also
    // be assigned to a fill step.
    static void FillTestedForm(TAdvRuleForm &form)
    {
        form.WhenRows[0].Field = TCondField::cfDesc;
        form.WhenRows[0].OpItem = 0;
        form.WhenRows[0].Ed1 = QStringLiteral("SHELL");
        form.Account = QStringLiteral("Fuel");
        form.SetUseTest(true);
        form.IfRows[0].Ed1 = QStringLiteral("100");
        form.ElseAccount = QStringLiteral("Travel");
    }
    // Counts the advanced rules on the service, not in the local table. An answer that is not a
    // JSON array also counts as 0.
    static int AdvRows()
    {
        return int(QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + kPartner).toUtf8()).array().size());
    }
    // Titles of the cards in the order shown, the editor's own included, so a comparison with the
    // whole list also proves that no other card came up.
    QStringList Titles;
    // Card title to answer. The title must match exactly, otherwise the card gets 2.
    QHash<QString, int> Answers;
    // Plays the user in an editor opened through EditAdvRule. Left empty, the editor is answered
    // with 2.
    std::function<std::optional<int>(const TCardShowing &)> EditorAnswer;
    // Looks at a card while its window still exists; it does not affect the answer.
    std::function<void(const TCardShowing &)> OnCard;
};

} // namespace

TEST_F(AdvRuleEditorTest, ANewRuleIsSavedWithItsDoneCardAndActivityLine)
{
    EditorAnswer = [](const TCardShowing &card) -> std::optional<int> {
        // The cast holds because the hook calls EditorAnswer only for the card whose key is
        // adv_rule_editor.
        auto *editor = static_cast<TfAdvRuleEditor *>(card.Window);
        FillTestedRule(*editor);
        editor->SaveClick();
        // SaveClick has already decided the outcome, so the hook hands back the dialog's own
        // result and not a fixed number.
        return editor->result();
    };
    // The done card is the rule card: its chips, the box of what the rule does, no card key.
    bool doneCard = false;
    // The expectations in this lambda run only if the card appears, so doneCard is checked at the
    // end; without it a missing card would pass unnoticed.
    OnCard = [&doneCard](const TCardShowing &card) {
        if (card.Title != QLatin1String("Advanced rule saved"))
            return;
        doneCard = true;
        EXPECT_EQ(card.Window->objectName(), QStringLiteral("RuleCard"));
        EXPECT_TRUE(card.Key.isEmpty()) << qPrintable(card.Key);
        EXPECT_NE(card.Window->findChild<QWidget *>(QStringLiteral("RuleCardChips")), nullptr);
        QStringList texts;
        for (const QLabel *label : card.Window->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("WHAT THE RULE DOES")) || texts.contains(QStringLiteral("What the rule does")))
            << qPrintable(texts.join(QStringLiteral(" | ")));
        // The filter keeps labels that contain the text, so this asks for exactly one such label,
        // not merely for one or more.
        EXPECT_TRUE(texts.filter(QStringLiteral("When the description has SHELL")).size() == 1)
            << qPrintable(texts.join(QStringLiteral(" | ")));
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rule_cards"), QStringLiteral("advanced_rule_saved")));
    };
    TAdvEditContext ctx = Context();
    EXPECT_TRUE(EditAdvRule(ctx, 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString())));
    EXPECT_EQ(AdvRows(), 1);
    EXPECT_TRUE(Titles.contains(QStringLiteral("Advanced rule saved")));
    EXPECT_TRUE(doneCard);
    // The session value in the request that was sent picks out the history rows written by this
    // save.
    const QJsonObject body = LastBody(QStringLiteral("/v1/rules/apply"));
    QString error;
    EXPECT_EQ(ReadRulesHistory(4, body.value("session").toString(), 10, error)->size(), 1);
    TMemTable all;
    all.CloneCursor(*AdvRulesTable());
    EXPECT_EQ(all.RecordCount(), 1);   // adopted
}

// A rule saved in the editor is what the next posting goes by, also when the posting read the
// client's advanced rules before (the preflight card opens the editor in the middle of a send).
TEST_F(AdvRuleEditorTest, APostingAfterTheSaveGoesByTheSavedRule)
{
    const TPostingDecides posting(4, QStringLiteral("SHELL 1234"), "-150.00");
    // This question has to come before the save: it makes the posting look for a rule while there
    // is none. The same object is asked again below, so an answer kept from here would show up as
    // an empty account.
    EXPECT_EQ(posting.Account(), QString());
    EditorAnswer = [](const TCardShowing &card) -> std::optional<int> {
        auto *editor = static_cast<TfAdvRuleEditor *>(card.Window);
        FillTestedRule(*editor);
        editor->SaveClick();
        return editor->result();
    };
    TAdvEditContext ctx = Context();
    ASSERT_TRUE(EditAdvRule(ctx, 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString())));
    // The amount of -150.00 passes the test against 100, so the account is Fuel; Travel would mean
    // the rule was found but its test failed.
    EXPECT_EQ(posting.Account(), QStringLiteral("Fuel"));
}

TEST_F(AdvRuleEditorTest, AServerErrorKeepsTheDialogAsTyped)
{
    // The array holds one scripted answer, a 500 for the apply request.
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{{"status", 500}, {"body", "{\"error\":\"database is locked\"}"}}});
    // Built directly and not through EditAdvRule, so the form can still be read after the failed
    // save.
    TfAdvRuleEditor editor(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    FillTestedRule(editor);
    editor.SaveClick();
    EXPECT_FALSE(editor.Saved());
    EXPECT_EQ(editor.result(), 0);
    EXPECT_EQ(editor.Form().WhenRows[0].Ed1, QStringLiteral("SHELL"));
    EXPECT_EQ(editor.Form().ElseAccount, QStringLiteral("Travel"));
    EXPECT_EQ(AdvRows(), 0);
}

// An answer lost after the service stored the rule: "Try again" on the card, or the card declined
// and Save pressed again, sends the same request, and the rule is stored once.
TEST_F(AdvRuleEditorTest, ALostAnswerTriedAgainOrSavedAgainStoresTheRuleOnce)
{
    // Both rounds must end the same way: one stored rule after two equal requests. They differ
    // only in who sends the second request.
    for (const bool tryAgain : {false, true}) {
        SCOPED_TRACE(tryAgain ? "Try again" : "declined, then Save again");
        // Rows and requests are counted in total, so each round starts from a reset service, and
        // the firm is registered again before the round's first save.
        Control(QStringLiteral("/__test/reset"));
        Control(QStringLiteral("/__test/firms"), QJsonObject{{"partner", kPartner}, {"key", kKey}, {"name", "Rule firm"}});
        // Only one answer is dropped, so the second request gets its reply.
        Control(QStringLiteral("/__test/apply-drop"), QJsonObject{{"count", 1}});
        // The insert replaces the answer of the round before: 2 declines the card in the first
        // round, 1 tries again in the second.
        Answers.insert(QStringLiteral("Can't reach the Tavrel cloud"), tryAgain ? 1 : 2);
        TfAdvRuleEditor editor(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
        FillTestedRule(editor);
        editor.SaveClick();
        // With "Try again" the second request is sent inside the one SaveClick above. When the
        // card is declined, the save ends unsaved and needs another click.
        if (!tryAgain) {
            EXPECT_FALSE(editor.Saved());
            EXPECT_EQ(AdvRows(), 1);   // the service stored it meanwhile
            editor.SaveClick();
        }
        EXPECT_TRUE(editor.Saved());
        EXPECT_EQ(AdvRows(), 1);
        const QJsonArray calls = Requests(QStringLiteral("/v1/rules/apply"));
        ASSERT_EQ(calls.size(), 2);
        // Equal bodies mean the repeat carries the session of the first request and not a new one.
        EXPECT_EQ(calls.at(0).toObject().value("body"), calls.at(1).toObject().value("body"));
        QString error;
        // An empty session reads the client's history across sessions, so a second copy stored
        // under another session would be counted too.
        EXPECT_EQ(ReadRulesHistory(4, QString(), 50, error)->size(), 1) << "stored once";
    }
}

TEST_F(AdvRuleEditorTest, ARuleRemovedElsewhereCannotBeOpenedAndDeletingAsksFirst)
{
    TfAdvRuleEditor maker(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    FillTestedRule(maker);
    maker.SaveClick();
    ASSERT_TRUE(maker.Saved());
    TMemTable all;
    all.CloneCursor(*AdvRulesTable());
    all.First();
    // The ID is taken from the local table, which the save has already filled; the rule just made
    // is its only row.
    const qint64 id = all.FieldByName(QStringLiteral("ID")).AsLargeInt();

    TAdvRule stored;
    ASSERT_TRUE(ReadAdvRule(id, stored));
    TfAdvRuleEditor editor(Context(), id, stored);
    // The editor is never shown here, so isVisible would be false whatever the button's state;
    // isVisibleTo tells whether it would show along with the editor.
    EXPECT_TRUE(editor.DeleteButton()->isVisibleTo(&editor));
    editor.DeleteClick();   // "Keep it"
    EXPECT_FALSE(editor.Saved());
    EXPECT_EQ(AdvRows(), 1);
    // 6 is the answer that goes through with the delete; the click before it had no entry and so
    // got 2.
    Answers.insert(QStringLiteral("Delete this advanced rule?"), 6);
    editor.DeleteClick();
    EXPECT_EQ(editor.Outcome().Done, 2);
    EXPECT_EQ(AdvRows(), 0);

    // Cleared so that the comparison below covers this one attempt. A list with a single title
    // also shows that the editor itself never came up, as its title would have been recorded.
    Titles.clear();
    EXPECT_FALSE(EditAdvRuleByID(4, QStringLiteral("Acme Bakery"), id));
    EXPECT_EQ(Titles, QStringList{QStringLiteral("This rule could not be opened")});
}

TEST_F(AdvRuleEditorTest, EscInAStripsEditClosesTheEditNotTheDialog)
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL"));
    rule.ThenA.Account = QStringLiteral("Fuel");
    TfAdvRuleEditor editor(Context(), 0, rule);
    // The editor has to be shown, since isVisible on the strip's edit is false while its window is
    // hidden.
    editor.show();
    TSpellingStrip *strip = editor.StripOfRow(0);
    ASSERT_NE(strip, nullptr);
    strip->StartAdd();
    ASSERT_TRUE(strip->InlineEdit()->isVisible());
    // Qt gives keyboard focus only within the active window, so the editor is made active before
    // setFocus.
    QApplication::setActiveWindow(&editor);
    strip->InlineEdit()->Edit()->setFocus();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Qt passes a key event the edit does not accept on to its parent widgets, so an Esc left
    // unhandled here could reach the dialog and close it as well.
    QApplication::sendEvent(strip->InlineEdit()->Edit(), &esc);
    EXPECT_FALSE(strip->InlineEdit()->isVisible());
    EXPECT_TRUE(editor.isVisible());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // With the inline edit gone, Esc sent to the dialog itself closes it.
    QApplication::sendEvent(&editor, &again);
    EXPECT_FALSE(editor.isVisible());
}

namespace {

// What one save through the editor left behind: its request, the history rows of its session,
// and whether the session's rows are all the history that grew.
struct TSaveTrace
{
    QJsonObject Request;
    // Rows found under the request's own session, or -1 if they could not be read.
    int SessionRows = 0;
    // Growth of the client's whole history during the save. If it is larger than SessionRows,
    // something was written under another session.
    int NewHistory = 0;
    bool Logged = false;
};

// The client's history rows across sessions. A failed read gives -1 and so differs from an empty
// history. The read stops at 500, so differences between two calls hold only below that.
int HistoryRows()
{
    QString error;
    const std::optional<QJsonArray> rows = ReadRulesHistory(4, QString(), 500, error);
    return rows ? int(rows->size()) : -1;
}

// Reads the table from the service each time, so a check sees what was stored and not what the
// screen holds. A reply that is not a JSON array gives an empty list.
QJsonArray ServerRows(const QString &table)
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/") + table + QStringLiteral("?partner=") + kPartner).toUtf8()).array();
}

// Counts the rows held locally through a clone, leaving the cursor of the open table where it is.
// Compared with ServerRows, it shows whether a save was adopted.
int LocalRows(TMemTable *table)
{
    TMemTable all;
    all.CloneCursor(*table);
    return all.RecordCount();
}

} // namespace

// A rule's life through the editor: new keyword rows with two alternatives, turned into an
// advanced rule, changed, back to keyword rows; then a new advanced rule, deleted. Each save is one request whose rows are on the
// service under one history session, adopted into the open tables, with its RULE_SAVED line.
TEST_F(AdvRuleEditorTest, EachSaveIsOneSessionWithItsRowsAdoptedAndLogged)
{
    std::function<void(TAdvRuleForm &)> fill;
    bool deleting = false;
    // One answer serves all the steps below: fill and deleting are captured by reference, so each
    // step only changes them before it calls save.
    EditorAnswer = [&fill, &deleting](const TCardShowing &card) -> std::optional<int> {
        auto *editor = static_cast<TfAdvRuleEditor *>(card.Window);
        if (deleting) {
            editor->DeleteClick();
            return editor->result();
        }
        fill(editor->Form());
        editor->SaveClick();
        return editor->result();
    };
    // Runs one save and measures it. The history and log counts must be taken before EditAdvRule,
    // because the trace is built from what was added after them.
    const auto save = [&](qint64 advId, const TAdvRule &seed, TAdvEditContext ctx) {
        TSaveTrace trace;
        const int before = HistoryRows();
        const int logsBefore = int(Requests(QStringLiteral("/v1/log")).size());
        EXPECT_TRUE(EditAdvRule(ctx, advId, seed));
        trace.Request = LastBody(QStringLiteral("/v1/rules/apply"));
        QString error;
        const std::optional<QJsonArray> session = ReadRulesHistory(4, trace.Request.value("session").toString(), 500, error);
        trace.SessionRows = session ? int(session->size()) : -1;
        trace.NewHistory = HistoryRows() - before;
        const QJsonArray logs = Requests(QStringLiteral("/v1/log"));
        // Starts at the first new log request, so the RULE_SAVED line of an earlier step cannot
        // count for this one.
        for (int i = logsBefore; i < logs.size(); ++i)
            trace.Logged = trace.Logged || QJsonDocument(logs.at(i).toObject()).toJson().contains("RULE_SAVED");
        return trace;
    };

    // New keyword rows: the word and its two alternatives.
    fill = [](TAdvRuleForm &form) {
        form.WhenRows[0].Field = TCondField::cfDesc;
        form.WhenRows[0].OpItem = 0;
        form.WhenRows[0].Ed1 = QStringLiteral("WAL MART");
        // Each alternative becomes a keyword row of its own: WAL MART plus these two gives the 3
        // rows expected below, both on the service and in the local table.
        form.WhenRows[0].Pending = {QStringLiteral("WALMRT"), QStringLiteral("WM SUPERCENTER")};
        form.Account = QStringLiteral("Fuel");
    };
    TSaveTrace t = save(0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()), Context());
    EXPECT_EQ(ServerRows(QStringLiteral("TV_DEBIT_RULES")).size(), 3);
    EXPECT_EQ(LocalRows(DataModule1->Table_Debit_Rules), 3);
    EXPECT_EQ(t.SessionRows, 3);
    EXPECT_EQ(t.NewHistory, 3);
    EXPECT_TRUE(t.Logged);
    EXPECT_TRUE(Titles.contains(QStringLiteral("Rule saved"))) << qPrintable(Titles.join(", "));

    // Converted: the keyword rows opened in the editor gain a test and become one advanced rule.
    TAdvEditContext ctx = Context();
    // The table and IDs name the keyword rows that this save replaces. They are read from the
    // service, so they are the IDs it gave those rows.
    ctx.ConvertTable = QStringLiteral("TV_DEBIT_RULES");
    for (const QJsonValue &row : ServerRows(QStringLiteral("TV_DEBIT_RULES")))
        ctx.ConvertIDs << row.toObject().value("ID").toInteger();
    // Rebuilds by hand the rule that the three keyword rows stand for, with one word, two
    // alternatives and their account, as the seed for the editor.
    TAdvRule keyword = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("WAL MART"));
    AddCondAlt(keyword.WhenC[0], QStringLiteral("WALMRT"));
    AddCondAlt(keyword.WhenC[0], QStringLiteral("WM SUPERCENTER"));
    keyword.ThenA.Account = QStringLiteral("Fuel");
    fill = [](TAdvRuleForm &form) {
        form.SetUseTest(true);
        form.IfRows[0].Ed1 = QStringLiteral("100");
        form.ElseAccount = QStringLiteral("Travel");
    };
    ResetOlderStationsForTests();
    t = save(0, keyword, ctx);
    EXPECT_TRUE(ServerRows(QStringLiteral("TV_DEBIT_RULES")).isEmpty());
    ASSERT_EQ(ServerRows(QStringLiteral("TV_ADV_RULES")).size(), 1);
    EXPECT_EQ(LocalRows(DataModule1->Table_Debit_Rules), 0);
    EXPECT_EQ(LocalRows(AdvRulesTable()), 1);
    EXPECT_EQ(t.SessionRows, 4) << "three keyword rows removed, one advanced row added";
    EXPECT_EQ(t.NewHistory, 4);
    EXPECT_TRUE(t.Logged);
    const qint64 id = ServerRows(QStringLiteral("TV_ADV_RULES")).at(0).toObject().value("ID").toInteger();

    // Changed: the otherwise account.
    fill = [](TAdvRuleForm &form) { form.ElseAccount = QStringLiteral("Fuel"); };
    // The seed is empty because the ID names a stored rule. The three keyword rows that come back
    // in the next step show that its words were loaded and kept.
    t = save(id, {}, Context());
    const QJsonArray adv = ServerRows(QStringLiteral("TV_ADV_RULES"));
    ASSERT_EQ(adv.size(), 1);
    EXPECT_EQ(adv.at(0).toObject().value("ELSE_ACCOUNT").toString(), QStringLiteral("Fuel"));
    // A change to an existing rule is a single history row, not a removal and an addition.
    EXPECT_EQ(t.SessionRows, 1);
    EXPECT_EQ(t.NewHistory, 1);
    EXPECT_TRUE(t.Logged);

    // Back to keyword rows: without the test the rule fits as keyword rows again.
    fill = [](TAdvRuleForm &form) { form.SetUseTest(false); };
    t = save(id, {}, Context());
    EXPECT_TRUE(ServerRows(QStringLiteral("TV_ADV_RULES")).isEmpty());
    EXPECT_EQ(ServerRows(QStringLiteral("TV_DEBIT_RULES")).size(), 3);
    EXPECT_EQ(LocalRows(AdvRulesTable()), 0);
    EXPECT_EQ(LocalRows(DataModule1->Table_Debit_Rules), 3);
    // One advanced row removed and three keyword rows added make 4, the conversion above in
    // reverse.
    EXPECT_EQ(t.SessionRows, 4);
    EXPECT_EQ(t.NewHistory, 4);
    EXPECT_TRUE(t.Logged);

    // A new advanced rule, then deleted.
    fill = FillTestedForm;
    // The three keyword rows of the step before are still in the debit rules, so the checks from
    // here on count only the advanced table.
    t = save(0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()), Context());
    ASSERT_EQ(ServerRows(QStringLiteral("TV_ADV_RULES")).size(), 1);
    EXPECT_EQ(LocalRows(AdvRulesTable()), 1);
    EXPECT_EQ(t.SessionRows, 1);
    EXPECT_EQ(t.NewHistory, 1);
    EXPECT_TRUE(t.Logged);
    // From here the editor answer clicks Delete and no longer calls fill.
    deleting = true;
    Answers.insert(QStringLiteral("Delete this advanced rule?"), 6);
    // After a delete: the undo note and no box of what the rule does.
    bool deletedCard = false;
    OnCard = [&deletedCard](const TCardShowing &card) {
        if (card.Title != QLatin1String("Rule deleted"))
            return;
        deletedCard = true;
        EXPECT_EQ(card.Window->findChild<QWidget *>(QStringLiteral("RuleCardBox")), nullptr);
        bool undoNote = false;
        for (const QLabel *label : card.Window->findChildren<QLabel *>())
            undoNote = undoNote || label->text() == QLatin1String("To undo this, open the Rules window. Click History, then click Undo.");
        EXPECT_TRUE(undoNote);
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rule_cards"), QStringLiteral("rule_deleted")));
    };
    // The ID is read from the service before save starts, while the rule still exists.
    t = save(ServerRows(QStringLiteral("TV_ADV_RULES")).at(0).toObject().value("ID").toInteger(), {}, Context());
    EXPECT_TRUE(ServerRows(QStringLiteral("TV_ADV_RULES")).isEmpty());
    EXPECT_EQ(LocalRows(AdvRulesTable()), 0);
    EXPECT_EQ(t.SessionRows, 1);
    EXPECT_EQ(t.NewHistory, 1);
    // A delete is logged with the same RULE_SAVED text as a save.
    EXPECT_TRUE(t.Logged);
    EXPECT_TRUE(Titles.contains(QStringLiteral("Rule deleted")));
    EXPECT_TRUE(deletedCard);
}

// The strip bound to the open debit rules: a typed spelling, a removed one and two similar rules
// combined, each written on the service.
TEST_F(AdvRuleEditorTest, TheBoundStripAddsRemovesAndCombinesOnTheService)
{
    // The rule table as the service keeps it, without the screen's client link.
    TTVBridgeTable rules;
    rules.SetResource(QStringLiteral("TV_DEBIT_RULES"));
    AddTestFields(rules, {{"ID", ftInteger}, {"CLIENT_ID", ftInteger}, {"RULE_NAME", ftString, 80}, {"WORD", ftString, 80},
                          {"ACCOUNT", ftString, 80}, {"VENDOR_ACCOUNT", ftString, 80}, {"EMPTY_VENDOR_ACC", ftBoolean}});
    rules.Open();
    // The two rules share account and vendor account and differ in word and name. That is enough
    // for the strip to offer the second as similar to the first further down.
    for (const auto &[word, name] : {std::pair{"STAPLES", "Staples"}, std::pair{"STPLS", "Stpls"}}) {
        rules.Append();
        rules.FieldByName(QStringLiteral("CLIENT_ID")).SetAsInteger(4);
        rules.FieldByName(QStringLiteral("WORD")).SetAsString(QString::fromLatin1(word));
        rules.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QString::fromLatin1(name));
        rules.FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Supplies"));
        rules.FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(QStringLiteral("Staples"));
        rules.FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
        rules.Post();
    }
    // The appends leave the table on STPLS, so it is moved back to STAPLES before the strip is
    // bound; the strip works on the row the table stands on.
    ASSERT_TRUE(rules.Locate(QStringLiteral("WORD"), QStringLiteral("STAPLES")));
    QWidget host;
    host.resize(420, 40);
    auto *strip = new TSpellingStrip(&host);
    strip->setGeometry(10, 6, 400, 28);
    strip->BindTo(&rules);
    host.show();
    // Lists the service's rows as name/word, sorted so that the order in which the service returns
    // them does not matter.
    const auto words = [] {
        QStringList out;
        for (const QJsonValue &row : ServerRows(QStringLiteral("TV_DEBIT_RULES")))
            out << row.toObject().value("RULE_NAME").toString() + QLatin1Char('/') + row.toObject().value("WORD").toString();
        out.sort();
        return out;
    };

    strip->StartAdd();
    // The spaces around the word are there to be dropped: the row below is expected as
    // STAPLES.COM.
    strip->InlineEdit()->SetText(QStringLiteral(" STAPLES.COM "));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(strip->InlineEdit()->Edit(), &enter);
    // A spelling is stored as another row under the same rule name, so the rule Staples now has
    // two rows.
    EXPECT_EQ(words(), QStringList({QStringLiteral("Staples/STAPLES"), QStringLiteral("Staples/STAPLES.COM"), QStringLiteral("Stpls/STPLS")}));
    // Two rows give one chip, because the rule's own word STAPLES is not shown as a spelling.
    ASSERT_EQ(strip->Chips().size(), 1);

    Answers.insert(QStringLiteral("Remove this spelling?"), 1);
    // The index counts chips, not table rows, so 0 is STAPLES.COM and the rule's own word stays.
    strip->RemoveSpellingAt(0);
    EXPECT_EQ(words(), QStringList({QStringLiteral("Staples/STAPLES"), QStringLiteral("Stpls/STPLS")}));
    EXPECT_TRUE(strip->Chips().isEmpty());

    ASSERT_EQ(strip->Similar().size(), 1);
    Answers.insert(QStringLiteral("Combine into one rule?"), 1);
    const int applies = int(Requests(QStringLiteral("/v1/rules/apply")).size());
    strip->CombineSimilar();
    // Combining keeps both words: the STPLS row only takes over the name Staples, and its word
    // then shows as the one chip.
    EXPECT_EQ(words(), QStringList({QStringLiteral("Staples/STAPLES"), QStringLiteral("Staples/STPLS")}));
    EXPECT_EQ(Requests(QStringLiteral("/v1/rules/apply")).size(), applies + 1) << "one request";
    EXPECT_EQ(strip->Chips().size(), 1);
}
