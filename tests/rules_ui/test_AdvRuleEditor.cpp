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

#include "../rules/RuleCloud.h"

#include <QApplication>
#include <QKeyEvent>

using namespace rulecloud;

namespace {

class AdvRuleEditorTest : public RuleCloudTest
{
protected:
    void SetUp() override
    {
        RuleCloudTest::SetUp();
        ResetAdvRulesTableForTests();
        ResetOlderStationsForTests();
        CreateDataModule1();
        DataModule1->Table_Quickbooks->Open();
        DataModule1->Table_Debit_Rules->Open();
        ASSERT_NE(AdvRulesTable(), nullptr);
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            if (card.Key == QLatin1String("adv_rule_editor"))
                return EditorAnswer ? EditorAnswer(card) : 2;
            return Answers.value(card.Title, 2);
        });
    }
    void TearDown() override
    {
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
    static void FillTestedRule(TfAdvRuleEditor &editor)
    {
        TAdvRuleForm &form = editor.Form();
        form.WhenRows[0].Field = TCondField::cfDesc;
        form.WhenRows[0].OpItem = 0;
        form.WhenRows[0].Ed1 = QStringLiteral("SHELL");
        form.Account = QStringLiteral("Fuel");
        form.SetUseTest(true);
        form.IfRows[0].Ed1 = QStringLiteral("100");
        form.ElseAccount = QStringLiteral("Travel");
    }
    static int AdvRows()
    {
        return int(QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + kPartner).toUtf8()).array().size());
    }
    QStringList Titles;
    QHash<QString, int> Answers;
    std::function<std::optional<int>(const TCardShowing &)> EditorAnswer;
};

} // namespace

TEST_F(AdvRuleEditorTest, ANewRuleIsSavedWithItsDoneCardAndActivityLine)
{
    EditorAnswer = [](const TCardShowing &card) -> std::optional<int> {
        auto *editor = static_cast<TfAdvRuleEditor *>(card.Window);
        FillTestedRule(*editor);
        editor->SaveClick();
        return editor->result();
    };
    TAdvEditContext ctx = Context();
    EXPECT_TRUE(EditAdvRule(ctx, 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString())));
    EXPECT_EQ(AdvRows(), 1);
    EXPECT_TRUE(Titles.contains(QStringLiteral("Advanced rule saved")));
    const QJsonObject body = LastBody(QStringLiteral("/v1/rules/apply"));
    QString error;
    EXPECT_EQ(ReadRulesHistory(4, body.value("session").toString(), 10, error)->size(), 1);
    TMemTable all;
    all.CloneCursor(*AdvRulesTable());
    EXPECT_EQ(all.RecordCount(), 1);   // adopted
}

TEST_F(AdvRuleEditorTest, AServerErrorKeepsTheDialogAsTyped)
{
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{{"status", 500}, {"body", "{\"error\":\"database is locked\"}"}}});
    TfAdvRuleEditor editor(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    FillTestedRule(editor);
    editor.SaveClick();
    EXPECT_FALSE(editor.Saved());
    EXPECT_EQ(editor.result(), 0);
    EXPECT_EQ(editor.Form().WhenRows[0].Ed1, QStringLiteral("SHELL"));
    EXPECT_EQ(editor.Form().ElseAccount, QStringLiteral("Travel"));
    EXPECT_EQ(AdvRows(), 0);
}

TEST_F(AdvRuleEditorTest, ALostAnswerThenSaveAgainStoresTheRuleOnce)
{
    Control(QStringLiteral("/__test/apply-drop"), QJsonObject{{"count", 1}});
    TfAdvRuleEditor editor(Context(), 0, NewKeywordAdvRule(TRuleSide::rsDebit, QString()));
    FillTestedRule(editor);
    editor.SaveClick();   // the answer is lost; "Try again" declined
    EXPECT_FALSE(editor.Saved());
    EXPECT_EQ(AdvRows(), 1);   // the service stored it meanwhile
    editor.SaveClick();
    EXPECT_TRUE(editor.Saved());
    EXPECT_EQ(AdvRows(), 1);
    const QJsonArray calls = Requests(QStringLiteral("/v1/rules/apply"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(0).toObject().value("body"), calls.at(1).toObject().value("body"));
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
    const qint64 id = all.FieldByName(QStringLiteral("ID")).AsLargeInt();

    TAdvRule stored;
    ASSERT_TRUE(ReadAdvRule(id, stored));
    TfAdvRuleEditor editor(Context(), id, stored);
    EXPECT_TRUE(editor.DeleteButton()->isVisibleTo(&editor));
    editor.DeleteClick();   // "Keep it"
    EXPECT_FALSE(editor.Saved());
    EXPECT_EQ(AdvRows(), 1);
    Answers.insert(QStringLiteral("Delete this advanced rule?"), 6);
    editor.DeleteClick();
    EXPECT_EQ(editor.Outcome().Done, 2);
    EXPECT_EQ(AdvRows(), 0);

    Titles.clear();
    EXPECT_FALSE(EditAdvRuleByID(4, QStringLiteral("Acme Bakery"), id));
    EXPECT_EQ(Titles, QStringList{QStringLiteral("This rule could not be opened")});
}

TEST_F(AdvRuleEditorTest, EscInAStripsEditClosesTheEditNotTheDialog)
{
    TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, QStringLiteral("SHELL"));
    rule.ThenA.Account = QStringLiteral("Fuel");
    TfAdvRuleEditor editor(Context(), 0, rule);
    editor.show();
    TSpellingStrip *strip = editor.StripOfRow(0);
    ASSERT_NE(strip, nullptr);
    strip->StartAdd();
    ASSERT_TRUE(strip->InlineEdit()->isVisible());
    QApplication::setActiveWindow(&editor);
    strip->InlineEdit()->Edit()->setFocus();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(strip->InlineEdit()->Edit(), &esc);
    EXPECT_FALSE(strip->InlineEdit()->isVisible());
    EXPECT_TRUE(editor.isVisible());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&editor, &again);
    EXPECT_FALSE(editor.isVisible());
}
