// Rule-change sessions and smart jobs against the cloud stand-in: an apply adopted into the open
// advanced rules table, a replayed apply, odd answers (empty, a removed item with a row, no JSON),
// undo by session and by history ids, the history and sessions query strings, a smart job from
// start to cancel, and session ids on the test clock.
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleSessions.h"
#include "rules/uSmartJobs.h"

#include "bridge/uBridgeTable.h"

#include "platform/uClock.h"

#include "RuleCloud.h"

#include <QRegularExpression>

using namespace rulecloud;

namespace {

class RuleSessionsTest : public RuleCloudTest
{
protected:
    // KEYWORD is the name in capitals, so "Shell" is stored with the word SHELL, which the undo
    // test later expects in a skipped item.
    static QJsonObject AdvRow(const QString &name, int priority)
    {
        return QJsonObject{{"CLIENT_ID", 4}, {"SIDE", "D"},        {"NAME", name},     {"PRIORITY", priority},
                           {"ACTIVE", true}, {"KEYWORD", name.toUpper()}, {"ACCOUNT", "Fuel"}, {"ELSE_ACCOUNT", QJsonValue::Null},
                           {"DEF", "{}"},    {"ORIGIN", "M"}};
    }
    // Wraps each row in an item that names its table. The session id is passed in, because several
    // tests apply or undo by that id.
    static QJsonObject AddRequest(const QString &session, const QJsonArray &rows)
    {
        QJsonArray add;
        for (const QJsonValue &row : rows)
            add.append(QJsonObject{{"table", "TV_ADV_RULES"}, {"row", row}});
        return QJsonObject{{"session", session}, {"kind", "MANUAL"}, {"client_id", 4},
                           {"title", "Advanced rule added: Fuel"}, {"add", add}};
    }
    // Asks the server directly and not the local table, so a test can tell what was stored from
    // what was adopted locally.
    static int ServerRows()
    {
        return int(QJsonDocument::fromJson(
                       BridgeGet(QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + kPartner).toUtf8())
                       .array()
                       .size());
    }
    // Locate also moves the table to the row it finds, and tests rely on that to read more fields
    // right after the call. A name that is not found gives 0.
    static qint64 LocalId(TTVBridgeTable *table, const QString &name)
    {
        if (!table->Locate(QStringLiteral("NAME"), name, {}))
            return 0;
        return table->FieldByName(QStringLiteral("ID")).AsLargeInt();
    }
};

} // namespace

// Sends the same request twice, as a client would after losing the first answer. The session id
// marks it as a repeat.
TEST_F(RuleSessionsTest, AnApplyIsAdoptedLocallyAndARepeatStoresNothingTwice)
{
    TTVBridgeTable *table = AdvRulesTable();
    ASSERT_NE(table, nullptr);
    // The request, with its session id, is built once and reused. A new id for the second call
    // would make it a new change.
    const QJsonObject request =
        AddRequest(NewSessionId(QStringLiteral("M")), QJsonArray{AdvRow("Shell", 10), AdvRow("Exxon", 20)});
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(request, answer, error)) << error.toStdString();
    ASSERT_EQ(answer.value("added").toArray().size(), 2);
    // The rows reach the open table through the apply itself; the test does not reload it.
    EXPECT_EQ(table->RecordCount(), 2);
    const qint64 shell = LocalId(table, QStringLiteral("Shell"));
    EXPECT_GT(shell, 0);
    EXPECT_TRUE(table->OwnIds().count(shell));
    // Reads from the row that LocalId has just moved to, so the order of these lines matters.
    EXPECT_EQ(table->FieldByName(QStringLiteral("SESSION_ID")).AsString(), request.value("session").toString());

    QJsonObject again;
    ASSERT_TRUE(ApplyRulesOnServer(request, again, error)) << error.toStdString();
    // The repeat returns the first answer in full, with the same ids, so a caller can treat both
    // calls alike.
    EXPECT_EQ(again, answer);
    EXPECT_EQ(ServerRows(), 2);
    QString historyError;
    // -1 leaves the client out of the query, so the session alone filters. Two entries mean that
    // the repeat wrote no history either.
    EXPECT_EQ(ReadRulesHistory(-1, request.value("session").toString(), 50, historyError)->size(), 2);
    EXPECT_EQ(table->RecordCount(), 2);
}

TEST_F(RuleSessionsTest, OddAnswersOfAnApply)
{
    TTVBridgeTable *table = AdvRulesTable();
    ASSERT_NE(table, nullptr);
    QJsonObject answer;
    QString error;
    // One real row is stored first, so that the scripted answers below have something to leave
    // alone or to replace.
    ASSERT_TRUE(ApplyRulesOnServer(AddRequest(QStringLiteral("M1"), QJsonArray{AdvRow("Shell", 10)}), answer, error));
    const qint64 id = LocalId(table, QStringLiteral("Shell"));

    // {}: nothing to adopt.
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"), QJsonArray{QJsonObject{{"status", 200}, {"body", "{}"}}});
    EXPECT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", "M2"}}, answer, error));
    EXPECT_EQ(table->RecordCount(), 1);

    // A removed item that carries its row is adopted, not forgotten.
    QJsonObject row = AdvRow("Shell station", 10);
    // The row needs the existing ID, since that is what ties it to the local record. The new name
    // then shows that the record was updated, not added a second time.
    row.insert("ID", id);
    const QJsonObject removed{{"removed_rows", QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"id", id}, {"row", row}}}}};
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{{"status", 200}, {"body", QString::fromUtf8(QJsonDocument(removed).toJson())}}});
    EXPECT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", "M3"}}, answer, error));
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(LocalId(table, QStringLiteral("Shell station")), id);

    // An answer that is no JSON: reached, but failed.
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{{"status", 200}, {"body", "<html>gateway</html>"}}});
    // The status is 200, so the unreadable body alone makes the call fail.
    // LastServerCallUnreachable stays false, which separates a bad answer from no connection.
    EXPECT_FALSE(ApplyRulesOnServer(QJsonObject{{"session", "M4"}}, answer, error));
    EXPECT_EQ(error, QStringLiteral("The server sent an answer Tavrel could not read."));
    EXPECT_FALSE(LastServerCallUnreachable());

    // Nothing is expected to listen on this free port, so the call gets no answer at all. This
    // comes last, because later calls in the test would go to the same port.
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(StandinProcess::freePort()));
    EXPECT_FALSE(ApplyRulesOnServer(QJsonObject{{"session", "M5"}}, answer, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(LastServerCallUnreachable());
}

TEST_F(RuleSessionsTest, AnApplyNamingAnUnknownTableChangesNothing)
{
    QJsonObject request = AddRequest(QStringLiteral("M9"), QJsonArray{AdvRow("Shell", 10)});
    // toArray() returns a copy, so the extended list must be put back into the request below.
    QJsonArray add = request.value("add").toArray();
    add.append(QJsonObject{{"table", "TV_USERS"}, {"row", QJsonObject{{"USERNAME", "x"}}}});
    request.insert("add", add);
    QJsonObject answer;
    QString error;
    EXPECT_FALSE(ApplyRulesOnServer(request, answer, error));
    EXPECT_EQ(error, QStringLiteral("unknown rule table TV_USERS"));
    // The first item was valid, yet no row was stored: one unknown table refuses the whole request
    // instead of skipping its item.
    EXPECT_EQ(ServerRows(), 0);
}

// Session MA inserts a row and MB then changes it. MA cannot be undone while MB's change stands,
// so the undo has to go from the newest session back.
TEST_F(RuleSessionsTest, UndoBySessionOrHistoryIdsPutsRowsBack)
{
    TTVBridgeTable *table = AdvRulesTable();
    ASSERT_NE(table, nullptr);
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(AddRequest(QStringLiteral("MA"), QJsonArray{AdvRow("Shell", 10)}), answer, error));
    const qint64 id = LocalId(table, QStringLiteral("Shell"));
    // A change names the row by id and sends just the columns that differ, here PRIORITY from 10
    // to 5.
    const QJsonObject change{{"session", "MB"}, {"kind", "MANUAL"}, {"client_id", 4}, {"title", "Advanced rules reordered"},
                             {"change", QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"id", id}, {"row", QJsonObject{{"PRIORITY", 5}}}}}}};
    ASSERT_TRUE(ApplyRulesOnServer(change, answer, error)) << error.toStdString();
    ASSERT_EQ(LocalId(table, QStringLiteral("Shell")), id);
    EXPECT_EQ(table->FieldByName(QStringLiteral("PRIORITY")).AsInteger(), 5);

    // The older session's insert was changed since: it is skipped, with its word.
    ASSERT_TRUE(UndoRulesOnServer(QStringLiteral("MA"), {1, 2, 3}, answer, error)) << error.toStdString();
    EXPECT_EQ(LastBody(QStringLiteral("/v1/rules/undo")), (QJsonObject{{"session", "MA"}}));
    // The call returns true although nothing was undone, so a caller must look at the counts and
    // the skipped list, not just the return value.
    EXPECT_EQ(answer.value("undone").toInt(), 0);
    const QJsonObject skipped = answer.value("skipped").toArray().first().toObject();
    EXPECT_EQ(skipped.value("why").toString(), QStringLiteral("changed since"));
    EXPECT_EQ(skipped.value("word").toString(), QStringLiteral("SHELL"));

    ASSERT_TRUE(UndoRulesOnServer(QStringLiteral("MB"), {}, answer, error));
    EXPECT_EQ(answer.value("undone").toInt(), 1);
    // Called to move the table back to the row; its return value is not needed.
    LocalId(table, QStringLiteral("Shell"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("PRIORITY")).AsInteger(), 10);

    // With MB undone, the row is as MA left it, so the same request that was skipped before now
    // removes it.
    ASSERT_TRUE(UndoRulesOnServer(QStringLiteral("MA"), {}, answer, error));
    EXPECT_EQ(answer.value("undone").toInt(), 1);
    EXPECT_EQ(table->RecordCount(), 0);   // the insert undone: forgotten locally
    EXPECT_EQ(ServerRows(), 0);

    // With neither a session nor ids, the call still goes out with an empty history list, and it
    // succeeds.
    ASSERT_TRUE(UndoRulesOnServer(QString(), {}, answer, error));
    EXPECT_EQ(LastBody(QStringLiteral("/v1/rules/undo")), (QJsonObject{{"history", QJsonArray()}}));
}

// The row is written and deleted through the plain data path, without an apply or a session, and
// still leaves history entries that can be undone.
TEST_F(RuleSessionsTest, DataPathWritesEnterTheHistoryToo)
{
    const QString rows = QStringLiteral("/v1/data/TV_RULES?partner=") + kPartner;
    // The id is taken from the server's answer, because the delete and the final check both need
    // it.
    const QJsonObject row = QJsonDocument::fromJson(
        BridgeCall(QStringLiteral("POST"), rows, QStringLiteral(R"({"CLIENT_ID":4,"WORD":"AMAZON","ACCOUNT":"Supplies"})")).toUtf8()).object();
    const qint64 id = row.value("ID").toInteger();
    BridgeCall(QStringLiteral("DELETE"), QStringLiteral("/v1/data/TV_RULES/%1?partner=%2").arg(id).arg(kPartner), {});
    QString error;
    const QJsonArray history = *ReadRulesHistory(4, {}, 400, error);
    // One entry for the insert and one for the delete.
    ASSERT_EQ(history.size(), 2);
    const QJsonObject deleted = history.first().toObject();   // newest first
    EXPECT_EQ(deleted.value("ACTION").toString(), QStringLiteral("D"));
    EXPECT_EQ(deleted.value("OLD_WORD").toString(), QStringLiteral("AMAZON"));
    EXPECT_EQ(deleted.value("WS").toString(), QStringLiteral("3"));
    EXPECT_EQ(deleted.value("USERNAME").toString(), QStringLiteral("anna"));

    QJsonObject answer;
    // These entries have no session chosen by the test, so the undo names the history id instead.
    ASSERT_TRUE(UndoRulesOnServer({}, {deleted.value("ID").toInteger()}, answer, error)) << error.toStdString();
    const QJsonArray back = QJsonDocument::fromJson(BridgeGet(rows).toUtf8()).array();
    ASSERT_EQ(back.size(), 1);
    // The row comes back under its old ID and not as a new one, so anything that refers to it by
    // ID still matches.
    EXPECT_EQ(back.first().toObject().value("ID").toInteger(), id);
}

TEST_F(RuleSessionsTest, HistoryAndSessionsQueryStrings)
{
    QString error;
    struct Case
    {
        qint64 client;
        const char *session;
        int limit;
        const char *query;
    };
    // A client of -1 leaves the parameter out, while 0 is a real value and is sent as client=0. An
    // empty session is left out too. The space and the "&" are percent-encoded; a bare "&" would
    // end the session value early.
    const Case cases[] = {{-1, "", 50, "partner=7301&limit=50"},
                          {4, "", 400, "partner=7301&limit=400&client=4"},
                          {0, "M 1&2", 2000, "partner=7301&limit=2000&client=0&session=M%201%262"}};
    for (const Case &c : cases) {
        EXPECT_TRUE(ReadRulesHistory(c.client, QString::fromLatin1(c.session), c.limit, error).has_value());
        EXPECT_EQ(LastQuery(QStringLiteral("/v1/rules/history")), QString::fromLatin1(c.query));
    }
    EXPECT_TRUE(ReadRulesSessions(-1, error).has_value());
    EXPECT_EQ(LastQuery(QStringLiteral("/v1/rules/sessions")), QStringLiteral("partner=7301"));
    EXPECT_TRUE(ReadRulesSessions(7, error).has_value());
    EXPECT_EQ(LastQuery(QStringLiteral("/v1/rules/sessions")), QStringLiteral("partner=7301&client=7"));

    // The body is valid JSON but an object instead of a list. The result has no value while the
    // error text stays empty, so callers must test the result and not the text.
    Script(QStringLiteral("/v1/rules/history"), QStringLiteral("GET"), QJsonArray{QJsonObject{{"status", 200}, {"body", "{}"}}});
    EXPECT_FALSE(ReadRulesHistory(-1, {}, 5, error).has_value());
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(RuleSessionsTest, ASmartJobRunsToReadyTakesDecisionsAndIsCancelled)
{
    // Three rows for two groups: the SHELL rows differ in case and number but belong together, and
    // PAYROLL stands alone. The chart has a single Expense account, which suits the first group
    // and not the second.
    const QJsonObject job{{"kind", "SMART"}, {"client_id", 4}, {"title", "Revaz Odizuzidud: March"},
                          {"chart", QJsonArray{QJsonObject{{"name", "Fuel and Shell cards"}, {"type", "Expense"}, {"active", true}}}},
                          {"rows", QJsonArray{QJsonObject{{"k", "a"}, {"d", "SHELL 123"}, {"a", -40.5}, {"s", "D"}},
                                              QJsonObject{{"k", "b"}, {"d", "Shell 456"}, {"a", -10}, {"s", "D"}},
                                              QJsonObject{{"k", "c"}, {"d", "PAYROLL"}, {"a", 900}, {"s", "P"}}}}};
    Control(QStringLiteral("/__test/smart-step"), QJsonObject{{"partner", kPartner}, {"ms", 0}});   // every step due at once
    QString session;
    QString error;
    ASSERT_TRUE(StartSmartJob(job, session, error)) << error.toStdString();
    EXPECT_TRUE(session.startsWith(QLatin1Char('S')));

    QStringList statuses;
    std::optional<QJsonObject> state;
    // The poll count is limited so that a job that never gets ready fails the test instead of
    // hanging it.
    for (int poll = 0; poll < 5 && !statuses.contains(QStringLiteral("READY")); ++poll) {
        state = ReadSmartSession(session, error);
        ASSERT_TRUE(state.has_value()) << error.toStdString();
        statuses << state->value("STATUS").toString();
    }
    // With no delay between steps the first poll already finds READY, so exactly one status is
    // collected.
    EXPECT_EQ(statuses, (QStringList{"READY"}));
    const QJsonArray items = state->value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).toObject().value("ACCOUNT").toString(), QStringLiteral("Fuel and Shell cards"));
    // 2 rows are covered by the first item, so the grouping ignored the case of SHELL. The payroll
    // item proposes a new account name instead.
    EXPECT_EQ(items.at(0).toObject().value("N_ROWS").toInt(), 2);
    EXPECT_EQ(items.at(1).toObject().value("NEW_NAME").toString(), QStringLiteral("Payroll Income"));

    const QJsonArray decisions{QJsonObject{{"id", 1}, {"decision", "A"}, {"final", QJsonObject{{"acc", "Fuel and Shell cards"}}}}};
    ASSERT_TRUE(SaveSmartDecisions(session, decisions, error)) << error.toStdString();
    // Read again from the server, because SaveSmartDecisions reports success but not the stored
    // items.
    state = ReadSmartSession(session, error);
    EXPECT_EQ(state->value("items").toArray().at(0).toObject().value("DECISION").toString(), QStringLiteral("A"));

    EXPECT_TRUE(CancelSmartJob(session));
    // The cancelled job can still be read and still appears in the sessions list; cancelling
    // changes its status and does not delete it.
    EXPECT_EQ(ReadSmartSession(session, error)->value("STATUS").toString(), QStringLiteral("CANCELLED"));
    const QJsonArray sessions = *ReadRulesSessions(4, error);
    EXPECT_EQ(sessions.first().toObject().value("STATUS").toString(), QStringLiteral("CANCELLED"));

    // An unknown session gives false, so the return value tells whether a job was really
    // cancelled.
    EXPECT_FALSE(CancelSmartJob(QStringLiteral("S-unknown")));
    // The status is 200 but the answer names no session, and without one the job could not be
    // polled or cancelled. It therefore counts as not started.
    Script(QStringLiteral("/v1/smart/start"), QStringLiteral("POST"), QJsonArray{QJsonObject{{"status", 200}, {"body", "{}"}}});
    EXPECT_FALSE(StartSmartJob(job, session, error));
    EXPECT_EQ(error, QStringLiteral("The server did not start the work."));
}

TEST_F(RuleSessionsTest, ATestCanDriveAJobToAFailure)
{
    QString session;
    QString error;
    ASSERT_TRUE(StartSmartJob(QJsonObject{{"kind", "START"}, {"client_id", 4}, {"title", "Ridir Idezi: Trucking"}}, session, error));
    Control(QStringLiteral("/__test/smart"), QJsonObject{{"partner", kPartner}, {"session", session}, {"error", "no chart"}});
    // Reading a failed job succeeds: the failure is in STATUS and ERROR of the result, apart from
    // the error text, which is for the call itself.
    const auto state = ReadSmartSession(session, error);
    EXPECT_EQ(state->value("STATUS").toString(), QStringLiteral("FAILED"));
    EXPECT_EQ(state->value("ERROR").toString(), QStringLiteral("no chart"));
}

TEST(RuleSessionIds, TimeAndEightRandomHexDigits)
{
    TTestClockScope clock;
    // The time is part of the id, so the clock is fixed: 2027-03-03 14:05:09 becomes 270303140509.
    clock.Clock().SetNow(QDateTime(QDate(2027, 3, 3), QTime(14, 5, 9)));
    const QString a = NewSessionId(QStringLiteral("M"));
    const QString b = NewSessionId(QStringLiteral("M"));
    static const QRegularExpression form(QStringLiteral("^M270303140509[0-9A-F]{8}$"));
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // 1 letter, 12 digits of time and 8 hex digits make 21.
    EXPECT_EQ(a.size(), 21);
    // Both ids are made at the same clock time with the same letter, so the random digits are all
    // that keeps them apart.
    EXPECT_NE(a, b);
    EXPECT_TRUE(NewSessionId(QStringLiteral("C")).startsWith(QStringLiteral("C270303140509")));
}
