// The rules window over the cloud stand-in's demo firm (Blue Fern Cafe), its cards answered by the
// test hook: the pages a client's posting uses, a search with its count line and the fix's exact
// search, a new rule saved with its note and log line, an edit handed to the other spellings, a
// keyword that overlaps another rule refused with a note, and a rule of three spellings deleted —
// each seen as data-path calls and rule history on the stand-in.
#include "../clients/ClientsFixture.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "rules/uMatchText.h"
#include "rules/uRuleSessions.h"
#include "rules_screen/uRules.h"

#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QTabWidget>

namespace {

class RulesWindowTest : public ::testing::Test
{
protected:
    // Each case on a fresh demo firm: the cases add and delete rules.
    void SetUp() override
    {
        Cloud.reset(StartDemoCloud(Firm));
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud.get(), Firm));
        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        TDataModule1 &dm = *Module;
        dm.Table_Settings->Open();
        dm.Table_Quickbooks->Open();
        dm.Table_Rules->Open();
        dm.Table_Deposit_Rules->Open();
        dm.Table_Debit_Rules->Open();
        ASSERT_TRUE(dm.Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Blue Fern Cafe")));
        ClientId = dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
        TClientsModule::UseCardsForDataHooks();
        DataHooks().KeywordCaughtBy = [](const QString &word, const QString &other) { return KeywordCaughtBy(word, other); };
        Window = std::make_unique<TfRules>();
        fRules = Window.get();
        DataHooks().RulesScreen.Exists = [] { return true; };
        DataHooks().RulesScreen.Showing = [this] { return Window->isVisible(); };
        DataHooks().RulesScreen.NoteFromEdit = [this](TMemTable &t, int kind, const QString &line, const QString &title) {
            return Window->NoteFromEdit(t, kind, title, line);
        };
        DataHooks().RulesScreen.NoteKeywordClash = [this](TMemTable &t, const QString &w, const QString &acc, const QString &o) {
            return Window->NoteKeywordClash(t, w, acc, o);
        };
        DataHooks().RulesScreen.RulePosted = [this](TMemTable &t) { Window->RulePosted(t); };
        DataHooks().RulesScreen.RuleCancelled = [this](TMemTable &t) { Window->RuleCancelled(t); };
        DataHooks().RulesScreen.CheckNamesBeforePost = [this](TMemTable &t) { Window->CheckNamesBeforePost(t); };
        Window->show();
    }
    void TearDown() override
    {
        Window->done(0);
        Window.reset();
        ResetDataHooks();
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
        Cloud.reset();
    }
    TMemTable &Debit() { return *Module->Table_Debit_Rules; }
    // The data-path calls on a rule resource since the mark, as "VERB".
    QStringList DataCalls(const QString &resource)
    {
        QStringList verbs;
        const QJsonArray rows = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/") + resource + QStringLiteral("*")).toUtf8()).array();
        for (qsizetype i = FMark.value(resource); i < rows.size(); ++i)
            verbs << rows[i].toObject().value(QStringLiteral("method")).toString();
        return verbs;
    }
    void Mark(const QString &resource)
    {
        FMark[resource] = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/") + resource + QStringLiteral("*")).toUtf8()).array().size();
    }
    QStringList HistoryActions()
    {
        QString error;
        const std::optional<QJsonArray> rows = ReadRulesHistory(ClientId, QString(), 50, error);
        QStringList actions;
        if (rows)
            for (const QJsonValue &v : *rows)
                actions << v.toObject().value(QStringLiteral("ACTION")).toString() + QLatin1Char(' ')
                               + v.toObject().value(QStringLiteral("NEW_WORD")).toString()
                               + v.toObject().value(QStringLiteral("OLD_WORD")).toString();
        return actions;
    }
    void AddSpelling(const QString &word)
    {
        Debit().Append();
        Debit().FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("COMCAST"));
        Debit().FieldByName(QStringLiteral("WORD")).SetAsString(word);
        Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Internet"));
        Debit().FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(QStringLiteral("Comcast"));
        Debit().FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
        Debit().Post();
    }

    std::unique_ptr<StandinProcess> Cloud;
    QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfRules> Window;
    TCardScript Cards;
    qint64 ClientId = 0;
    QHash<QString, qsizetype> FMark;
};

TEST_F(RulesWindowTest, PagesSearchAndTheFixSearch)
{
    EXPECT_FALSE(Window->Tabs()->isTabEnabled(0)) << "a client that posts deposits and debits";
    EXPECT_EQ(Window->Tabs()->currentIndex(), 2);
    Window->UpdateRuleCounts();
    EXPECT_EQ(Window->CountLabel(2)->text(), QStringLiteral("1 rule  \u00B7  type to filter by name, keyword, account or vendor"));

    Window->SearchEdit(2)->setText(QStringLiteral("internet"));
    Window->SearchEdit(1)->setText(QStringLiteral("zz"));   // another page within 300 ms: the first applies at once
    EXPECT_EQ(Window->CountLabel(2)->text(), QStringLiteral("1 of 1 rules"));
    Window->SearchTimerTick();
    EXPECT_EQ(Window->CountLabel(1)->text(), QStringLiteral("no rules match"));
    EXPECT_FALSE(Window->ClearLink(1)->isHidden());

    Window->done(0);
    EXPECT_FALSE(Debit().Filtered()) << "closing leaves every table unfiltered";
    Window->PrepareFix(2, QStringLiteral("utilities:internet"));
    Window->show();
    EXPECT_EQ(Window->ExactText(2), QStringLiteral("utilities:internet"));
    EXPECT_EQ(Debit().RecordCount(), 1);
    Window->SearchEdit(2)->setText(QStringLiteral("utilities"));
    Window->SearchTimerTick();
    EXPECT_TRUE(Window->ExactText(2).isEmpty()) << "typing turns the search back into a contains search";
}

TEST_F(RulesWindowTest, NewRuleSavedWithItsNoteAndLogLine)
{
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    Window->Tabs()->setCurrentIndex(2);
    Window->NewRuleClick();
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("SYSCO"));
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Food"));
    Window->SaveRuleClick();
    ASSERT_EQ(Debit().State(), dsBrowse);
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Rule saved"));
    EXPECT_TRUE(Window->NoteLine().startsWith(QStringLiteral("Lines with ") + QChar(1) + QStringLiteral("SYSCO")));
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_TRUE(Window->NoteLogs()[0].startsWith(QStringLiteral("rule saved\tclient=%1 Blue Fern Cafe; side=debit; kind=keyword; new;").arg(ClientId)))
        << qPrintable(Window->NoteLogs()[0]);
    EXPECT_TRUE(Window->NoteLogs()[0].contains(QStringLiteral("changed=new")));
    Window->RunDeferredNow();
    EXPECT_TRUE(Window->NoteLogs().isEmpty()) << "written to the rule activity log";
    EXPECT_EQ(DataCalls(QStringLiteral("TV_DEBIT_RULES")), QStringList({QStringLiteral("POST")}));
    EXPECT_TRUE(HistoryActions().join(QLatin1Char('|')).contains(QStringLiteral("SYSCO"))) << qPrintable(HistoryActions().join('|'));
}

TEST_F(RulesWindowTest, AnEditGoesToTheOtherSpellings)
{
    AddSpelling(QStringLiteral("CMCST"));
    AddSpelling(QStringLiteral("XFINITY"));
    Window->RunDeferredNow();
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    Window->Tabs()->setCurrentIndex(2);
    Cards.Answer(QStringLiteral("Edit this rule?"), {1});
    Debit().Edit();
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Cable"));
    Window->SaveRuleClick();
    Window->RunDeferredNow();
    EXPECT_EQ(Window->SpellCaption(2), QStringLiteral("OTHER SPELLINGS OF THIS RULE  \u00B7  2 UPDATED WITH IT"));
    for (const char *word : {"CMCST", "XFINITY"}) {
        ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QLatin1String(word), {})) << word;
        EXPECT_EQ(Debit().FieldByName(QStringLiteral("ACCOUNT")).AsString(), QStringLiteral("Utilities:Cable")) << word;
    }
}

TEST_F(RulesWindowTest, AKeywordThatOverlapsIsRefusedWithANote)
{
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    Window->Tabs()->setCurrentIndex(2);
    Window->NewRuleClick();
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("XFINITY COMCAST"));
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Cable"));
    Window->SaveRuleClick();
    EXPECT_EQ(Debit().State(), dsInsert) << "the row stays unsaved";
    EXPECT_FALSE(Cards.Titles.contains(QStringLiteral("Keyword already covered"))) << "the window's note, not the card";
    EXPECT_TRUE(DataCalls(QStringLiteral("TV_DEBIT_RULES")).isEmpty());
    Window->CancelRuleClick();
}

TEST_F(RulesWindowTest, ARuleOfThreeSpellingsIsDeleted)
{
    AddSpelling(QStringLiteral("CMCST"));
    AddSpelling(QStringLiteral("XFINITY"));
    Window->RunDeferredNow();
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    Window->Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    Cards.Answer(QStringLiteral("Delete this rule?"), {CardResult::Yes});
    Window->DeleteRuleClick();
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("Delete this rule?")}));
    EXPECT_EQ(Debit().RecordCount(), 0);
    EXPECT_EQ(DataCalls(QStringLiteral("TV_DEBIT_RULES")),
              QStringList({QStringLiteral("DELETE"), QStringLiteral("DELETE"), QStringLiteral("DELETE")}));
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Rule deleted"));
    EXPECT_EQ(Window->NoteLine(), QStringLiteral("The rule ") + QChar(1) + "COMCAST" + QChar(1) + " and its 2 other spellings are deleted.");
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_TRUE(Window->NoteLogs()[0].contains(QStringLiteral("spellings=COMCAST, CMCST, XFINITY")));
    const QStringList deleted = HistoryActions().filter(QRegularExpression(QStringLiteral("^D ")));
    EXPECT_EQ(deleted.size(), 3) << qPrintable(HistoryActions().join('|'));

    // "Keep it" changes nothing.
    Cards.Titles.clear();
    Window->Tabs()->setCurrentIndex(1);
    const int deposits = Module->Table_Deposit_Rules->RecordCount();
    Cards.Answer(QStringLiteral("Delete every rule on this tab?"), {2});
    Window->D1Click();
    EXPECT_EQ(Module->Table_Deposit_Rules->RecordCount(), deposits);
}

} // namespace
