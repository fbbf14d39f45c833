// The rule change log: category and action from the text, facts turned into the event's details,
// the current client switched, secrets masked, the RULE_SAVED and QB_CREATE rows on the stand-in's
// log (none without a firm key), and the explanation of QuickBooks refusals.
#include "rules/uRuleChangeLog.h"

#include "activity/uActivity.h"
#include "bridge/uServerLog.h"

#include "RuleCloud.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace rulecloud;

namespace {

// The guard lives until the function returns, so the queue stays locked for as long as
// ActTakeQueueLocked is moving events into the vector. The count of dropped events is received
// because the call wants a place for it, and is not used.
std::vector<TActRec> TakeEvents()
{
    std::vector<TActRec> taken;
    int dropped = 0;
    const std::lock_guard<std::mutex> guard(ActQueueLock());
    ActTakeQueueLocked(taken, dropped);
    return taken;
}

// The one event of a kind (the CLIENT switch events are left out).
TActRec RuleEvent(const std::vector<TActRec> &events)
{
    for (const TActRec &e : events)
        if (e.Cat != QLatin1String("CLIENT"))
            return e;
    // A missing event comes back as a default record, so the caller sees failed field comparisons
    // instead of reading past the end of the vector.
    return {};
}

QJsonArray LogRows()
{
    return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array();
}

// Waits (in real time, for the server log's worker) until the stand-in holds n rows.
bool WaitForLogRows(int n)
{
    QElapsedTimer timer;
    timer.start();
    // The loop ends at the first poll that sees n rows or more, and gives up with false after 15
    // seconds. A larger number also satisfies it, so a test that needs an exact count has to check
    // that itself.
    while (LogRows().size() < n) {
        if (timer.elapsed() > 15000)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

} // namespace

TEST(RuleChangeLog, CategoryAndActionFromTheText)
{
    struct Case
    {
        const char *text;
        const char *category;
        const char *action;
    };
    // The same word leads to different actions depending on the category: "undone" in a SMART text
    // gives undone, while "Session undone" is a RULES event with the action undo. The first two
    // rows also differ in letter case and must still land in the same category.
    const Case cases[] = {
        {"Revaz Odizuzidud applied to March", "SMART", "applied"},
        {"revaz odizuzidud undone", "SMART", "undone"},
        {"Session undone", "RULES", "undo"},
        {"Undo of one change", "RULES", "undo"},
        {"Rule used first: AMAZON", "RULES", "use_first"},
        {"Rules copied from Harbor", "RULES", "copy"},
        {"Rules file imported", "RULES", "import"},
        {"Rule deleted", "RULES", "deleted"},
        {"Spelling removed", "RULES", "deleted"},
        {"Missing names created", "RULES", "names"},
        {"Rule saved: Fuel", "RULES", "saved"},
    };
    for (const Case &c : cases) {
        const TRuleEventKind kind = RuleEventOf(QString::fromLatin1(c.text));
        EXPECT_EQ(kind.Category, QString::fromLatin1(c.category)) << c.text;
        EXPECT_EQ(kind.Action, QString::fromLatin1(c.action)) << c.text;
    }
}

TEST(RuleChangeLog, FactsBecomeTheEventsDetailsAndSwitchTheClient)
{
    // The queue and the current client are read through free functions that all tests share, so
    // the test starts from a reset state and leaves one behind.
    ResetActivityForTests();
    // The facts hold one piece of each shape. The client piece splits into the number 12 and the
    // name, word becomes a detail and also the event's target, the bare "first" turns into true,
    // the blank piece between two semicolons vanishes, and the token's value is masked.
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rule used first"),
                  QStringLiteral("client=12 ACME Corp; word=AMAZON; first;  ; token=abc"));
    const TActRec e = RuleEvent(TakeEvents());
    EXPECT_EQ(e.Cat, QStringLiteral("RULES"));
    EXPECT_EQ(e.Act, QStringLiteral("use_first"));
    EXPECT_EQ(e.Target, QStringLiteral("AMAZON"));
    EXPECT_EQ(e.Result, QStringLiteral("ok"));
    EXPECT_EQ(e.Ms, -1);
    EXPECT_EQ(e.Details, QStringLiteral(R"({"msg":"rule used first","client":"ACME Corp","client_id":12,)"
                                        R"("word":"AMAZON","first":true,"token":"***"})"));
    EXPECT_EQ(ActCurrentClientId(), 12);

    // A client fact that is just a number gives client_id and no client name. Without facts the
    // message alone remains.
    const TRuleFacts idOnly = ParseRuleFacts(QStringLiteral("Rule saved"), QStringLiteral("client=7"));
    EXPECT_EQ(idOnly.DetailsJson, QStringLiteral(R"({"msg":"Rule saved","client_id":7})"));
    EXPECT_EQ(ParseRuleFacts(QStringLiteral("x"), {}).DetailsJson, QStringLiteral(R"({"msg":"x"})"));
    // Here the facts stay text: the value of the secret key is replaced, and the other pieces, the
    // bare flag included, keep their form and order.
    EXPECT_EQ(MaskedRuleFacts(QStringLiteral("where=rules_window; api_key=k1; flag")),
              QStringLiteral("where=rules_window; api_key=***; flag"));
    ResetActivityForTests();
}

TEST(RuleChangeLog, TrackedLinesRecordOnlyOutcomesWorthKeeping)
{
    struct Case
    {
        const char *level;
        const char *text;
        const char *result;   // "" = nothing recorded
    };
    // A WARN line counts when it tells of a refusal and is then recorded as a failure; a WARN
    // about a rule that was saved leaves no event. The level arrives as "info" in one row and
    // "ERROR" in another, so both spellings have to be recognised.
    const Case cases[] = {{"info", "Rule saved", "ok"},
                          {"ERROR", "Rule not saved", "fail"},
                          {"WARN", "QuickBooks refused the name", "fail"},
                          {"WARN", "Rule saved with notes", ""}};
    for (const Case &c : cases) {
        // Each row begins with a reset queue; otherwise the event of the row before could upset
        // the check for an empty one.
        ResetActivityForTests();
        TrackRuleLogLine(QString::fromLatin1(c.level), QString::fromLatin1(c.text), {});
        const std::vector<TActRec> events = TakeEvents();
        // The expected result is a C string, so its first character tells whether it is empty.
        // Comparing the pointer with "" would compare addresses.
        if (*c.result == 0)
            EXPECT_TRUE(events.empty()) << c.text;
        else
            EXPECT_EQ(RuleEvent(events).Result, QString::fromLatin1(c.result)) << c.text;
    }
    ResetActivityForTests();
}

TEST(RuleChangeLog, AlreadyExistsErrors)
{
    // The first text lacks both phrases, so the code 3100 alone has to be enough. The second has
    // the phrase in mixed case.
    for (const char *yes : {"Error 3100: the name is in use", "The name is Already In Use", "already exists"})
        EXPECT_TRUE(IsAlreadyExistsError(QString::fromLatin1(yes))) << yes;
    // Near misses: half of a phrase does not count, and neither does another number, 3180.
    for (const char *no : {"already there", "exists", "3180 when saving"})
        EXPECT_FALSE(IsAlreadyExistsError(QString::fromLatin1(no))) << no;
}

TEST(RuleChangeLog, RefusalReasonsAndAdvice)
{
    struct Case
    {
        const char *what;
        const char *error;
        const char *title;
        const char *contains;
    };
    // The kind of record shapes the advice as much as the error does. A text that is too long
    // gives 41 letters for a vendor and 31 for an income account, and a permission refusal speaks
    // of names for a customer but of accounts for an account. The last row's error fits no known
    // reason and gets the general advice.
    const Case cases[] = {
        {"vendor", "code 3100", "Already in QuickBooks", "QuickBooks already has the name \"Acme\""},
        {"expense account", "name already in use", "Already in QuickBooks", "Choose \"Acme\" in the account list."},
        {"vendor", "string too long", "The vendor was not created", "41 letters or fewer"},
        {"income account", "Maximum length exceeded", "The income account was not created", "31 letters or fewer"},
        {"customer", "3260", "The customer was not created", "not allowed to add names."},
        {"account", "no permission", "The account was not created", "not allowed to add accounts."},
        {"vendor", "QuickBooks is busy", "The vendor was not created", "Close any open window in QuickBooks."},
        {"vendor", "odd", "The vendor was not created", "contact Tavrel support."},
    };
    for (const Case &c : cases) {
        const TQBRefusal r = QBCreateRefusal(QString::fromLatin1(c.what), QStringLiteral("Acme"), QString::fromLatin1(c.error));
        EXPECT_EQ(r.Title, QString::fromLatin1(c.title)) << c.error;
        EXPECT_TRUE(r.Body.contains(QString::fromLatin1(c.contains))) << r.Body.toStdString();
        // A name that is already there is shown as information, since the user can go on with it;
        // the other refusals are warnings.
        EXPECT_EQ(r.Icon, r.AlreadyExists ? QStringLiteral("TVINFO") : QStringLiteral("TVWARN"));
    }
    const TQBRefusal refused = QBCreateRefusal(QStringLiteral("vendor"), QStringLiteral("Acme"), QStringLiteral("odd"));
    // The body has three blocks parted by blank lines: what was not created, the reason, and what
    // to do. The error "odd" fits no known reason, so the middle block is the general sentence.
    EXPECT_TRUE(refused.Body.startsWith(QStringLiteral("QuickBooks did not create the vendor \"Acme\".\r\n\r\n"
                                                       "QuickBooks said no to this name.\r\n\r\nWhat to do: ")));
    // The message names the kind of record but not the record itself. The name reaches the log
    // through the separate argument of LogQBCreateRefused, as the cloud test shows with name=Acme.
    EXPECT_EQ(refused.LogMessage, QStringLiteral("vendor not created: QuickBooks refused it"));
}

class RuleChangeLogCloudTest : public RuleCloudTest
{
protected:
    void SetUp() override
    {
        RuleCloudTest::SetUp();
        ResetServerLogForTests();
        StartServerLog();
    }
    void TearDown() override
    {
        ResetServerLogForTests();
        ResetActivityForTests();
        RuleCloudTest::TearDown();
    }
};

TEST_F(RuleChangeLogCloudTest, RowsReachTheServerLogOnlyWithAFirmKey)
{
    // Both calls under the empty key must leave no row. Their texts ("no key" and X) differ from
    // the later ones, so a row that did get through would show up in the comparisons below.
    SetBridgeApiKey(QString());
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("Rule saved: no key"), QStringLiteral("client=4"));
    LogQBCreateRefused(QBCreateRefusal(QStringLiteral("vendor"), QStringLiteral("X"), QStringLiteral("3100")),
                       QStringLiteral("X"), QStringLiteral("quick_rule"), QStringLiteral("3100"));
    SetBridgeApiKey(kKey);
    LogRuleChange(QStringLiteral("WARN"), QStringLiteral("Rule saved: Fuel"), QStringLiteral("client=4 Harbor; password=p"));
    const QString error = QStringLiteral("string too long");
    LogQBCreateRefused(QBCreateRefusal(QStringLiteral("vendor"), QStringLiteral("Acme"), error), QStringLiteral("Acme"),
                       QStringLiteral("quick_rule"), error);
    ASSERT_TRUE(WaitForLogRows(2));
    // A row the log sent again after a slow answer on a loaded machine arrives twice; what matters
    // is which rows arrived, so repeats count once.
    QJsonArray rows;
    for (const QJsonValue &row : LogRows())
        if (!rows.contains(row.toObject().value("row")))
            rows.append(row.toObject().value("row"));
    // Puts the wrapper back, so the checks below read each entry in the shape the log has. Writing
    // through QJsonValueRef changes the array itself.
    for (QJsonValueRef row : rows)
        row = QJsonObject{{"row", row}};
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject saved = rows.at(0).toObject().value("row").toObject();
    EXPECT_EQ(saved.value("level").toString(), QStringLiteral("WARN"));
    // The server row has the single category RULE_SAVED, where the activity event for the same
    // text would have RULES and the action saved.
    EXPECT_EQ(saved.value("category").toString(), QStringLiteral("RULE_SAVED"));
    EXPECT_EQ(saved.value("msg").toString(), QStringLiteral("Rule saved: Fuel"));
    // The comparison covers the start of the details, so text that the log adds after the facts
    // does not matter. The password is masked here as the token is in the activity event.
    EXPECT_TRUE(saved.value("details").toString().startsWith(QStringLiteral("client=4 Harbor; password=***")));
    const QJsonObject refused = rows.at(1).toObject().value("row").toObject();
    EXPECT_EQ(refused.value("category").toString(), QStringLiteral("QB_CREATE"));
    EXPECT_EQ(refused.value("msg").toString(), QStringLiteral("vendor not created: QuickBooks refused it"));
    EXPECT_TRUE(refused.value("details").toString().startsWith(
        QStringLiteral("name=Acme; where=quick_rule; quickbooks=string too long")));
}
