// The Revaz Odizuzidud job without a window: the request per kind and option, the stage texts, the
// poll's failures and progress, and the open-session lookup.

#include "smart/uSmartProgress.h"
#include "smart/uSmartRequest.h"
#include "smart/uSmartSessions.h"

#include "platform/uMemTable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A white line has no rule, so the account, rule ID and table are filled for the other lines
// alone. The key is repeated in the description to tell the rows apart.
TSmartRow Line(const char *key, bool white, const char *amount = "-12.5")
{
    TSmartRow r;
    r.Key = QString::fromLatin1(key);
    r.Desc = QStringLiteral("COFFEE ") + r.Key;
    r.Date = QStringLiteral("2026-11-03");
    r.Amount = Currency::FromText(QString::fromLatin1(amount));
    r.Side = QLatin1Char('D');
    r.White = white;
    if (!white) {
        r.Acc = QStringLiteral("Meals");
        r.RuleID = 17;
        r.RuleTable = QStringLiteral("TV_DEBIT_RULES");
    }
    return r;
}

// Keeps the order of the request, so a comparison also catches rows sent in the wrong order. A
// request without rows gives an empty list.
QStringList SentKeys(const QJsonObject &request)
{
    QStringList keys;
    for (const QJsonValue &v : request.value("rows").toArray())
        keys << v.toObject().value("k").toString();
    return keys;
}

// A null progress leaves the member out altogether, as opposed to sending a zero. It is a
// QJsonValue so that a test can also send text where a number belongs.
QJsonObject Session(const char *status, const char *stage = "", QJsonValue progress = QJsonValue())
{
    QJsonObject s{{"STATUS", status}, {"STAGE", stage}};
    if (!progress.isUndefined() && !progress.isNull())
        s.insert("PROGRESS", progress);
    return s;
}

} // namespace

// The two kinds split the lines between them: an ordinary session sends the white ones and adds
// the others on request, a second opinion sends just the ones that have a rule, whatever OptBlue
// says.
TEST(SmartRequest, SendsTheLinesTheKindAndOptionAskFor)
{
    const QList<TSmartRow> rows{Line("r1", true), Line("r2", false), Line("r3", true)};
    const QList<TChartAcct> chart{{"Meals", "Expense", true}, {"Old Rent", "Expense", false}};
    struct Case
    {
        TSmartKind Kind;
        bool OptBlue;
        QStringList Keys;
        // Expected for both include_blue and include_same, which go together. It is true for a
        // second opinion even with OptBlue off, because its rows are all of that sort.
        bool IncludeBlue;
    } cases[] = {
        {skSmart, false, {"r1", "r3"}, false},
        {skSmart, true, {"r1", "r2", "r3"}, true},
        {skSecond, false, {"r2"}, true},   // a second opinion never sends a white line
        {skSecond, true, {"r2"}, true},
    };
    for (const Case &c : cases) {
        TSmartRequestInput in;
        in.Kind = c.Kind;
        in.OptBlue = c.OptBlue;
        // The input holds pointers, so both lists must outlive the call that builds the request.
        in.Rows = &rows;
        in.Chart = &chart;
        const QJsonObject request = BuildSmartRequestJson(in);
        EXPECT_EQ(SentKeys(request), c.Keys) << c.Kind << c.OptBlue;
        EXPECT_EQ(request.value("kind").toString(), c.Kind == skSecond ? "SECOND" : "SMART");
        const QJsonObject options = request.value("options").toObject();
        EXPECT_EQ(options.value("include_blue").toBool(), c.IncludeBlue);
        EXPECT_EQ(options.value("include_same").toBool(), c.IncludeBlue);
        EXPECT_EQ(options.value("max_new").toInt(), 10);
    }
}

TEST(SmartRequest, CarriesTheChartWithInactiveAccountsAndEveryRowMember)
{
    const QList<TSmartRow> rows{Line("r2", false, "-1234.56")};
    const QList<TChartAcct> chart{{"Meals", "Expense", true}, {"Old Rent", "Expense", false}};
    TSmartRequestInput in;
    in.Kind = skSecond;
    in.ClientID = 42;
    in.Title = "Checking 1234, November 2026";
    in.IsQBO = true;
    in.IsCard = true;
    in.OptNew = false;
    in.OptFirm = true;
    in.Rows = &rows;
    in.Chart = &chart;
    QJsonObject request = BuildSmartRequestJson(in);
    // An empty holder is left out, while an empty industry is still sent as an empty text.
    EXPECT_FALSE(request.contains("holder"));
    EXPECT_EQ(request.value("client_id").toInteger(), 42);
    EXPECT_EQ(request.value("industry").toString(), "");
    EXPECT_EQ(request.value("qb").toString(), "QBO");
    EXPECT_TRUE(request.value("is_card").toBool());
    EXPECT_FALSE(request.value("options").toObject().value("new_accounts").toBool());
    EXPECT_TRUE(request.value("options").toObject().value("double_check_firm").toBool());
    ASSERT_EQ(request.value("chart").toArray().size(), 2);
    // The default of true makes a missing "active" fail here, so the flag has to be sent for an
    // inactive account.
    EXPECT_FALSE(request.value("chart").toArray().at(1).toObject().value("active").toBool(true));
    const QJsonObject row = request.value("rows").toArray().at(0).toObject();
    // The whole object is compared, so an extra member fails the test just as a missing one does.
    EXPECT_EQ(row, (QJsonObject{{"k", "r2"}, {"d", "COFFEE r2"}, {"a", -1234.56}, {"s", "D"}, {"dt", "2026-11-03"},
                                {"acc", "Meals"}, {"rule", 17}, {"rt", "TV_DEBIT_RULES"}}));
    // Checked in the text, since a comparison of numbers would not show extra digits. The comma
    // holds because QJsonObject sorts its keys and "acc" follows "a".
    EXPECT_TRUE(QJsonDocument(request).toJson(QJsonDocument::Compact).contains(R"("a":-1234.56,)")) << "the amount's own digits";
    // The outer blanks are removed before the holder is sent.
    in.Holder = QStringLiteral("  Harbor Bakery Inc ");
    request = BuildSmartRequestJson(in);
    EXPECT_EQ(request.value("holder").toString(), "Harbor Bakery Inc");
}

// The text is matched by its wording without regard to case, and several texts share a step. An
// unknown or empty one keeps the current step, but from -1 it gives 0, so a working session always
// has a step. The result may be lower than the current step, as with "Looking up payees" at 2;
// holding the step is up to ApplySmartPoll.
TEST(SmartProgress, StageTextsMapToStepsInAnyCase)
{
    struct Case
    {
        const char *Stage;
        int Current;
        int Step;
    } cases[] = {
        {"Grouping the transactions by payee", -1, 0}, {"Looking up payees", 2, 0},
        {"matching names", -1, 0},                     {"READING the rules", -1, 0},
        {"Checking your firm's own rules", 0, 1},      {"Checking what most businesses use", 1, 2},
        {"asking AI about the rest", 2, 3},            {"checking every answer against the chart", 3, 4},
        {"Saving the suggestions", 0, 4},              {"Something new", 3, 3},
        {"Something new", -1, 0},                      {"", 2, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmartStageStep(QString::fromLatin1(c.Stage), c.Current), c.Step) << c.Stage;
}

// One state goes through six polls, and each expectation depends on the polls before it.
TEST(SmartProgress, StepAndProgressNeverGoBackAndReadyFillsTheBar)
{
    TSmartPollState s;
    EXPECT_EQ(ApplySmartPoll(s, Session("QUEUED")).Action, TSmartPollAction::PollAgain);
    EXPECT_EQ(s.WorkText, kSmartQueuedText);
    // Waiting in the queue is before the first step, so the index is still -1.
    EXPECT_EQ(s.StageIdx, -1);
    ApplySmartPoll(s, Session("WORKING", "Asking AI about the rest", 70));
    EXPECT_EQ(s.StageIdx, 3);
    EXPECT_EQ(s.Progress, 70);
    // Both the step and the percentage would fall back, to 0 and 20. They are held at 3 and 70
    // while the text still follows the server.
    ApplySmartPoll(s, Session("working", "Grouping the transactions by payee", 20));
    EXPECT_EQ(s.StageIdx, 3) << "the step never goes back";
    EXPECT_EQ(s.Progress, 70) << "a lower PROGRESS never lowers the bar";
    EXPECT_EQ(s.WorkText, "Grouping the transactions by payee");
    // A progress that is no number is ignored, but the stage in the same answer still moves the
    // step on to 4.
    ApplySmartPoll(s, Session("WORKING", "Checking every answer", "not a number"));
    EXPECT_EQ(s.Progress, 70);
    EXPECT_EQ(s.StageIdx, 4);
    // READY overrules the 40 it came with: the bar goes to 100 and the index to 5, one past the
    // last step, so that all steps show as done.
    EXPECT_EQ(ApplySmartPoll(s, Session("READY", "", 40)).Action, TSmartPollAction::Ready);
    EXPECT_EQ(s.Progress, 100);
    EXPECT_EQ(s.StageIdx, 5);
    EXPECT_EQ(s.LastStatus, "READY");
}

// The status is compared without regard to case, and an unknown one such as PAUSED keeps the
// polling going instead of ending the job.
TEST(SmartProgress, EndsOnFailedAndClosedSessions)
{
    struct Case
    {
        QJsonObject Answer;
        TSmartPollAction Action;
    } cases[] = {
        {Session("FAILED"), TSmartPollAction::Failed},     {Session("CANCELLED"), TSmartPollAction::Closed},
        {Session("applied"), TSmartPollAction::Closed},    {Session("UNDONE"), TSmartPollAction::Closed},
        {Session("PAUSED"), TSmartPollAction::PollAgain},
    };
    for (const Case &c : cases) {
        // A new state for each answer, so an ended session does not influence the next case.
        TSmartPollState s;
        EXPECT_EQ(ApplySmartPoll(s, c.Answer).Action, c.Action) << c.Answer.value("STATUS").toString().toStdString();
    }
    TSmartPollState s;
    QJsonObject failed = Session("FAILED");
    EXPECT_EQ(ApplySmartPoll(s, failed).Body,
              "Something went wrong on Tavrel's server.\r\n\r\nNothing was changed. You can try again now or later.");
    // The server's own reason takes the place of the general first paragraph, and the blank line
    // after it stays.
    failed.insert("ERROR", "The chart had no expense accounts.");
    EXPECT_TRUE(ApplySmartPoll(s, failed).Body.startsWith("The chart had no expense accounts.\r\n\r\n"));
}

// The state counts the failures in a row. Polls 1 and 2 leave the text alone, the third shows the
// reconnect text, 4 to 7 go on quietly, and the eighth asks the user and sets the count back to 0.
TEST(SmartProgress, FailedPollsAreSilentTwiceReconnectFromTheThirdAndAskAtTheEighth)
{
    // nullopt stands for a poll that brought no answer, as opposed to an answer with a bad status.
    TSmartPollState s;
    s.WorkText = "Asking AI about the rest";
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(ApplySmartPoll(s, std::nullopt).Action, TSmartPollAction::PollAgain);
    EXPECT_EQ(s.WorkText, "Asking AI about the rest") << "two failed polls change nothing visible";
    EXPECT_EQ(ApplySmartPoll(s, std::nullopt).Action, TSmartPollAction::PollAgain);
    EXPECT_EQ(s.WorkText, kSmartReconnectText);
    for (int i = 4; i <= 7; ++i)
        EXPECT_EQ(ApplySmartPoll(s, std::nullopt).Action, TSmartPollAction::PollAgain) << i;
    EXPECT_EQ(ApplySmartPoll(s, std::nullopt).Action, TSmartPollAction::AskUser);
    EXPECT_EQ(s.Fails, 0) << "waiting on starts the count again";
    // One failure brings the count to 1, so the 0 after the next answer comes from that answer and
    // not from the question above.
    ApplySmartPoll(s, std::nullopt);
    ApplySmartPoll(s, Session("WORKING", "Asking AI"));
    EXPECT_EQ(s.Fails, 0) << "an answer ends the run of failures";
}

// The bar covers part of the way in each step: from 0 towards 50 it moves by 6. Close to the
// target it lands on it exactly, so it does not creep for ever, and from above it drops to the
// target at once.
TEST(SmartProgress, BarEasesAndTheElapsedLineReads)
{
    EXPECT_DOUBLE_EQ(EaseSmartBar(0, 50), 6.0);
    EXPECT_DOUBLE_EQ(EaseSmartBar(49.9, 50), 50.0);
    EXPECT_DOUBLE_EQ(EaseSmartBar(80, 50), 50.0);
    // 65 seconds read as one minute and five seconds, with the seconds padded to two digits.
    EXPECT_EQ(SmartElapsedLine(42, 65), QStringLiteral("42% done  \u00B7  1:05"));
    // The index may be -1 while queued and 5 when ready; both ends are pulled back to the nearest
    // step that has a picture.
    EXPECT_EQ(SmartStepPicture(-1), "TVSTAGEGROUP");
    EXPECT_EQ(SmartStepPicture(5), "TVSTAGECHECK");
}

// The age limit is exclusive: a session created exactly four days before now is too old, and one
// second later it is still offered. Entries that do not fit or cannot be read are skipped, so a
// good one behind them is still found.
TEST(SmartSessions, FindsTheOpenSessionOfTheKindAndTitleUnderFourDaysOld)
{
    // A fixed time in UTC makes the ages exact. In the offset case, 21:00:01 at -04:00 is 01:00:01
    // UTC on the next day, one second inside the limit.
    const QDateTime now(QDate(2026, 12, 18), QTime(1, 0), QTimeZone::utc());
    auto s = [](const char *id, const char *kind, const char *status, const char *title, const char *created) {
        return QJsonObject{{"SESSION_ID", id}, {"KIND", kind}, {"STATUS", status}, {"TITLE", title}, {"CREATED_AT", created}};
    };
    const QString title = "Checking 1234, November 2026";
    struct Case
    {
        const char *What;
        QJsonArray List;
        // Empty when no session is to be offered; the status is then empty too.
        const char *Session;
        const char *Status;
    } cases[] = {
        {"the other kind is not offered", {s("A", "SECOND", "READY", "Checking 1234, November 2026", "2026-12-17T10:00:00Z")}, "", ""},
        {"title without case, status upper-cased",
         {s("B", "smart", "working", "CHECKING 1234, NOVEMBER 2026", "2026-12-17T10:00:00Z")}, "B", "WORKING"},
        {"closed sessions are passed over",
         {s("C", "SMART", "APPLIED", "Checking 1234, November 2026", "2026-12-17T10:00:00Z"),
          s("D", "SMART", "QUEUED", "Checking 1234, November 2026", "2026-12-17T10:00:00Z")}, "D", "QUEUED"},
        {"four whole days is too old", {s("E", "SMART", "READY", "Checking 1234, November 2026", "2026-12-14T01:00:00Z")}, "", ""},
        {"just under four days", {s("F", "SMART", "READY", "Checking 1234, November 2026", "2026-12-14T01:00:01Z")}, "F", "READY"},
        {"an offset is the same instant",
         {s("G", "SMART", "READY", "Checking 1234, November 2026", "2026-12-13T21:00:01-04:00")}, "G", "READY"},
        {"an unreadable time is skipped",
         {s("H", "SMART", "READY", "Checking 1234, November 2026", "yesterday"),
          s("I", "SMART", "READY", "Checking 1234, November 2026", "2026-12-17T23:59:00Z")}, "I", "READY"},
        {"not an object", {QJsonValue("x"), s("J", "SMART", "READY", "Checking 1234, November 2026", "2026-12-17T00:00:00Z")}, "J", "READY"},
    };
    for (const Case &c : cases) {
        const TOpenSmartSession found = FindOpenSmartSessionIn(c.List, title, skSmart, now);
        EXPECT_EQ(found.Session, c.Session) << c.What;
        EXPECT_EQ(found.Status, c.Status) << c.What;
    }
}

// The rules are turned into rows as if they were bank lines, with the debit rules first, then
// deposit and journal. The key is "u", a letter for the table and the rule's ID, so equal IDs in
// different tables cannot clash.
TEST(SmartSessions, AllRulesRowsListDebitDepositJournalOfTheClientOnly)
{
    auto table = [](std::initializer_list<std::tuple<int, int, const char *, const char *>> rows) {
        auto t = std::make_unique<TMemTable>();
        t->AddField("ID", ftInteger);
        t->AddField("CLIENT_ID", ftInteger);
        t->AddField("WORD", ftString, 100);
        t->AddField("ACCOUNT", ftString, 100);
        t->CreateDataSet();
        for (const auto &[id, client, word, account] : rows) {
            t->Append();
            t->FieldByName("ID").SetAsInteger(id);
            t->FieldByName("CLIENT_ID").SetAsInteger(client);
            t->FieldByName("WORD").SetAsString(word);
            t->FieldByName("ACCOUNT").SetAsString(account);
            t->Post();
        }
        // Leaves the table on its first record, so the one Next() below puts the debit table on
        // record 2.
        t->First();
        return t;
    };
    auto journal = table({{5, 7, "TRANSFER", "Savings"}});
    auto deposit = table({{3, 7, "STRIPE ", " Sales "}, {4, 8, "OTHER CLIENT", "Sales"}});
    // Rule 18 has a blank word and gives no row; rule 4 above falls away because it belongs to
    // client 8.
    auto debit = table({{17, 7, "COFFEE", "Meals"}, {18, 7, "   ", "Meals"}, {19, 7, "RENT", "Rent"}});
    // Moved off the first record, since a walk that merely ended on the first one would otherwise
    // pass as restoring the position.
    debit->Next();
    const QList<TSmartRow> rows = AllRulesRowsFrom(7, debit.get(), deposit.get(), journal.get());
    QStringList keys;
    for (const TSmartRow &r : rows)
        keys << r.Key;
    EXPECT_EQ(keys, (QStringList{"uD17", "uD19", "uP3", "uJ5"}));
    EXPECT_EQ(debit->RecNo(), 2) << "the walk keeps the current record";
    // The third row, uP3, comes after the two debit rules that were kept. Its word and account
    // lose their outer blanks.
    const TSmartRow &stripe = rows.at(2);
    EXPECT_EQ(stripe.Desc, "STRIPE");
    EXPECT_EQ(stripe.Acc, "Sales");
    // A rule has no amount of its own, so it gets a token one whose sign shows the direction: plus
    // for a deposit, minus for a debit.
    EXPECT_EQ(stripe.Amount, Currency::FromUnits(1));
    EXPECT_EQ(stripe.RuleTable, "TV_DEPOSIT_RULES");
    EXPECT_FALSE(stripe.White);
    EXPECT_EQ(rows.at(0).Amount, Currency::FromUnits(-1));
    journal->Close();
    // The debit table is null and the journal is closed, so what remains is the one deposit rule
    // of client 7.
    EXPECT_EQ(AllRulesRowsFrom(7, nullptr, deposit.get(), journal.get()).size(), 1) << "a closed copy adds nothing";
}
