// Saving an advanced rule on the cloud stand-in: keyword rows with two alternatives, an advanced
// rule when a keyword of the client would take its lines (KeywordCaughtBy either way), a change, back to keyword rows in one request, the next priority,
// and a save whose answer was lost after the service stored it, sent again and stored once.

#include "rules/uAdvRuleSave.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSessions.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"

#include "RuleCloud.h"

using namespace rulecloud;

namespace {

// Saves rules against the test cloud and checks both sides of the exchange: the request that was
// sent and the rows the service then holds. SaveAdvRule decides whether a rule is stored as
// keyword rows or as one advanced row, and the tests steer that choice by first adding a keyword
// that clashes. The fixture starts the cloud before it opens the tables and takes them down in
// reverse order. ServerRows reads from the service itself, so a result does not rest on the
// program's own tables.
class AdvRuleSaveTest : public RuleCloudTest
{
protected:
    void SetUp() override
    {
        RuleCloudTest::SetUp();
        // The advanced rules table is kept outside the fixture, so it is reset on both ends to
        // keep rows of one test out of the next.
        ResetAdvRulesTableForTests();
        CreateDataModule1();
        DataModule1->Table_Quickbooks->Open();
        DataModule1->Table_Debit_Rules->Open();
        ASSERT_NE(AdvRulesTable(), nullptr);
    }
    void TearDown() override
    {
        ResetAdvRulesTableForTests();
        FreeDataModule1();
        RuleCloudTest::TearDown();
    }
    static TAdvRule KeywordRule(const QString &word, const QStringList &alts = {})
    {
        TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, word);
        for (const QString &alt : alts)
            AddCondAlt(rule.WhenC[0], alt);
        rule.ThenA.Account = QStringLiteral("Fuel");
        rule.ThenA.Present = true;
        rule.ThenA.NoEntity = true;
        return rule;
    }
    static QJsonArray ServerRows(const QString &table)
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(table, kPartner)).toUtf8()).array();
    }
    // Puts a keyword row on the service directly, without SaveAdvRule and its choice of kind. A
    // failed ASSERT leaves only this helper; the calling test would run on.
    static void AddKeywordRow(const QString &word)
    {
        QJsonObject answer;
        QString error;
        const QJsonObject request{{"session", NewSessionId(QStringLiteral("M"))}, {"kind", "MANUAL"}, {"client_id", 4},
                                  {"title", "Rule saved: x"},
                                  {"add", QJsonArray{QJsonObject{{"table", "TV_DEBIT_RULES"},
                                                                 {"row", QJsonObject{{"CLIENT_ID", 4}, {"RULE_NAME", word}, {"WORD", word},
                                                                                     {"ACCOUNT", "Auto"}}}}}}};
        ASSERT_TRUE(ApplyRulesOnServer(request, answer, error)) << error.toStdString();
    }
};

} // namespace

TEST_F(AdvRuleSaveTest, AKeywordShapedRuleBecomesOneRowPerSpelling)
{
    QString error;
    // Starts with the opposite of the expected result, so the check below proves that the save set
    // it.
    bool asKeyword = false;
    ASSERT_TRUE(SaveAdvRule(KeywordRule(QStringLiteral("WAL MART"), {QStringLiteral("WALMRT"), QStringLiteral("WM SUPERCENTER")}), 4, 0,
                            error, asKeyword, {}, {}, QLatin1Char('M')))
        << error.toStdString();
    EXPECT_TRUE(asKeyword);
    const QJsonObject request = LastBody(QStringLiteral("/v1/rules/apply"));
    EXPECT_EQ(request.value("title").toString(), QStringLiteral("Rule saved: WAL MART"));
    // A new rule replaces nothing, so the request must not carry a remove list.
    EXPECT_FALSE(request.contains("remove"));
    const QJsonArray rows = ServerRows(QStringLiteral("TV_DEBIT_RULES"));
    // One row for WAL MART and one for each of the two other spellings. All share the rule name,
    // which is what holds them together as one rule.
    ASSERT_EQ(rows.size(), 3);
    for (const QJsonValue &row : rows) {
        EXPECT_EQ(row.toObject().value("RULE_NAME").toString(), QStringLiteral("WAL MART"));
        // NoEntity of the action arrives as this column.
        EXPECT_TRUE(row.toObject().value("EMPTY_VENDOR_ACC").toBool());
    }
    TMemTable all;
    // The clone has its own cursor over the rows of the open table, so counting does not move that
    // table's position.
    all.CloneCursor(*DataModule1->Table_Debit_Rules);
    EXPECT_EQ(all.RecordCount(), 3);   // adopted into the open table
    QString historyError;
    // The history is read by the session of the request and holds one entry per added row.
    EXPECT_EQ(ReadRulesHistory(4, request.value("session").toString(), 50, historyError)->size(), 3);
}

TEST_F(AdvRuleSaveTest, AClashingKeywordMakesAnAdvancedRuleThatCanGoBackToKeywordRows)
{
    AddKeywordRow(QStringLiteral("ACME SHELL"));   // SHELL starts a word inside it
    QString error;
    bool asKeyword = true;
    ASSERT_TRUE(SaveAdvRule(KeywordRule(QStringLiteral("SHELL")), 4, 0, error, asKeyword, {}, {}, QLatin1Char('M')));
    EXPECT_FALSE(asKeyword);
    QJsonObject request = LastBody(QStringLiteral("/v1/rules/apply"));
    EXPECT_EQ(request.value("title").toString(), QStringLiteral("Advanced rule added: SHELL"));
    const QJsonObject row = request.value("add").toArray().at(0).toObject().value("row").toObject();
    // The first rule of a client and side gets 10, and the following ones go up in steps of 10.
    EXPECT_EQ(row.value("PRIORITY").toInt(), 10);
    EXPECT_EQ(row.value("ORIGIN").toString(), QStringLiteral("M"));
    EXPECT_EQ(row.value("SIDE").toString(), QStringLiteral("D"));
    // The rule has no otherwise action, which is stored as null.
    EXPECT_TRUE(row.value("ELSE_ACCOUNT").isNull());
    ASSERT_EQ(ServerRows(QStringLiteral("TV_ADV_RULES")).size(), 1);
    const qint64 id = ServerRows(QStringLiteral("TV_ADV_RULES")).at(0).toObject().value("ID").toInteger();
    // Priorities are counted per client and per side: the stored rule moves only client 4 debits
    // on to 20.
    EXPECT_EQ(NextAdvRulePriority(4, TRuleSide::rsDebit), 20);
    EXPECT_EQ(NextAdvRulePriority(4, TRuleSide::rsDeposit), 10);
    EXPECT_EQ(NextAdvRulePriority(5, TRuleSide::rsDebit), 10);

    TAdvRule stored;
    ASSERT_TRUE(ReadAdvRule(id, stored));
    EXPECT_EQ(stored.Keyword, QStringLiteral("SHELL"));

    // The clashing keyword row goes: the same rule is plain again and the change is one request
    // that removes the advanced row and adds the keyword row.
    const QJsonObject clash = ServerRows(QStringLiteral("TV_DEBIT_RULES")).at(0).toObject();
    // The clashing row is handed over as one of the rows being replaced, so it no longer counts as
    // a clash and the rule can be stored as a keyword.
    ASSERT_TRUE(SaveAdvRule(stored, 4, id, error, asKeyword, {clash.value("ID").toInteger()}, QStringLiteral("TV_DEBIT_RULES"),
                            QLatin1Char('M')));
    EXPECT_TRUE(asKeyword);
    request = LastBody(QStringLiteral("/v1/rules/apply"));
    // Array comparison respects order: the advanced row is listed first, then the replaced keyword
    // row.
    EXPECT_EQ(request.value("remove").toArray(),
              (QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"id", id}},
                          QJsonObject{{"table", "TV_DEBIT_RULES"}, {"id", clash.value("ID").toInteger()}}}));
    EXPECT_TRUE(ServerRows(QStringLiteral("TV_ADV_RULES")).isEmpty());
    EXPECT_FALSE(ReadAdvRule(id, stored));   // removed: it cannot be opened
}

TEST_F(AdvRuleSaveTest, ALostAnswerSentAgainIsStoredOnce)
{
    AddKeywordRow(QStringLiteral("ACME SHELL"));   // SHELL starts a word inside it
    // Must follow AddKeywordRow, which posts to the same apply address and would otherwise use up
    // the single dropped answer.
    Control(QStringLiteral("/__test/apply-drop"), QJsonObject{{"count", 1}});
    QString error;
    bool asKeyword = true;
    QStringList errors;
    const bool saved = SaveAdvRule(KeywordRule(QStringLiteral("SHELL")), 4, 0, error, asKeyword, {}, {}, QLatin1Char('M'),
                                   [&](const QString &e) {
                                       errors.append(e);
                                       // True asks for another try. The limit ends the test after
                                       // the third error if the service never answers.
                                       return errors.size() < 3;
                                   });
    EXPECT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(LastServerCallUnreachable() || saved);
    const QJsonArray calls = Requests(QStringLiteral("/v1/rules/apply"));
    ASSERT_EQ(calls.size(), 3);   // the keyword row, the lost answer, the repeat
    // The repeat has to be the same body, session included. A new session would make it look like
    // a second save, and the rule could be stored twice.
    EXPECT_EQ(calls.at(1).toObject().value("body").toString(), calls.at(2).toObject().value("body").toString());
    EXPECT_EQ(ServerRows(QStringLiteral("TV_ADV_RULES")).size(), 1);
    const QString session = QJsonDocument::fromJson(calls.at(2).toObject().value("body").toString().toUtf8()).object().value("session").toString();
    QString historyError;
    // One history entry confirms that the repeat was not recorded as a further change.
    EXPECT_EQ(ReadRulesHistory(4, session, 50, historyError)->size(), 1);
}

TEST_F(AdvRuleSaveTest, PrioritiesFollowTheLargestOfTheSide)
{
    QJsonArray add;
    // The rows are sent as inactive, and they still count when the next priority is worked out.
    for (const auto &[side, priority] : {std::pair{"D", 5}, std::pair{"D", 40}, std::pair{"P", 90}})
        add.append(QJsonObject{{"table", "TV_ADV_RULES"},
                               {"row", QJsonObject{{"CLIENT_ID", 4}, {"SIDE", side}, {"NAME", "r"}, {"PRIORITY", priority},
                                                   {"ACTIVE", false}, {"DEF", "{}"}}}});
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", "MP"}, {"kind", "MANUAL"}, {"client_id", 4}, {"add", add}}, answer, error));
    // The next priority builds on the largest of the side: 40 + 10 for debits despite the row with
    // 5, 90 + 10 for deposits stored as P, and 10 for the journal side, which has no rows.
    EXPECT_EQ(NextAdvRulePriority(4, TRuleSide::rsDebit), 50);
    EXPECT_EQ(NextAdvRulePriority(4, TRuleSide::rsDeposit), 100);
    EXPECT_EQ(NextAdvRulePriority(4, TRuleSide::rsJournal), 10);
}
