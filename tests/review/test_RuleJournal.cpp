// Office rule changes against the cloud stand-in: the catch-up from the client's mark in one read
// (the rules reloaded whole past a page, also on a service that answers only the interface), what is
// adopted and what skipped, advanced changes counted once, a failing page changing nothing; the
// review's event log reaching the server log; the statement-client check.

#include "../rules/RuleCloud.h"

#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "platform/uMemTable.h"
#include "rules/uRuleSessions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace rulecloud;

// The client of the recorded entries and the seeded rules. The history carries it as a number,
// while the table's CLIENT_ID is a text field, so DebitRules writes it with QString::number.
const qint64 kClient = 5;

// Builds the office's keyword table with rules 1 to 3 (WORD1 to WORD3), each with the account
// Office. An account other than Office on one of these rows therefore shows that a change was
// adopted.
std::unique_ptr<TTVBridgeTable> DebitRules()
{
    auto t = std::make_unique<TTVBridgeTable>();
    t->SetResource(QStringLiteral("TV_DEBIT_RULES"));
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("CLIENT_ID"), ftString, 20);
    t->AddField(QStringLiteral("RULE_NAME"), ftString, 80);
    t->AddField(QStringLiteral("WORD"), ftString, 80);
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("VENDOR_ACCOUNT"), ftString, 80);
    t->AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    t->OpenForAppend();
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(t->AdoptServerRow(QJsonObject{{"ID", id},
                                                  {"CLIENT_ID", QString::number(kClient)},
                                                  {"WORD", QStringLiteral("WORD%1").arg(id)},
                                                  {"ACCOUNT", "Office"}},
                                      false));
    return t;
}

// One history entry in the form the control route takes. The session decides the fate of inserts:
// the tests expect "U-" to be adopted and "M-" to be skipped, while updates and deletes with "M-"
// are applied. Deletes and advanced changes can leave the row empty, as the rule ID is enough for
// them.
QJsonObject Entry(const char *action, const char *table, qint64 ruleId, const QString &session,
                  const QJsonObject &row = {})
{
    return QJsonObject{{"action", action}, {"table", table},      {"rule_id", ruleId},
                       {"client_id", kClient}, {"session", session}, {"new_row", row}};
}

// The order in the array is the order of age: a later entry counts as newer. The test with two
// updates of rule 1 depends on this.
void Record(const QJsonArray &entries)
{
    Control(QStringLiteral("/__test/rules/history"), QJsonObject{{"partner", kPartner}, {"entries", entries}});
}

// Counts the history requests the service has seen so far. The number includes earlier pulls, so
// tests take it before a step and compare the difference.
int HistoryCalls()
{
    return int(Requests(QStringLiteral("/v1/rules/history")).size());
}

class RuleJournalCloud : public RuleCloudTest
{
protected:
    // The base class comes first, then the journal is reset, and the hooks are set last. The test
    // that resets the journal midway sets both hooks again in the same order.
    void SetUp() override
    {
        RuleCloudTest::SetUp();
        ResetRuleJournalForTests();
        ASSERT_TRUE(FTrace.isValid());
        SetRulesTraceFolderForTests(FTrace.path());
        FDebit = DebitRules();
        // Hands out a plain pointer; the fixture keeps ownership of the table. Any other table
        // name gets nullptr, so just the debit rules exist for the journal here.
        RuleJournalHooks().KeywordTable = [this](const QString &name) {
            return name == QLatin1String("TV_DEBIT_RULES") ? FDebit.get() : nullptr;
        };
        // The reload of the advanced rules is counted, not done, so a test can tell one reload for
        // several changes from one reload for each.
        RuleJournalHooks().ReloadAdvRules = [this] { ++FAdvReloads; };
    }
    // The hooks hold this fixture's pointer, so the journal is reset while the fixture still
    // lives. The trace folder is unset before FTrace deletes its directory.
    void TearDown() override
    {
        ResetRuleJournalForTests();
        SetRulesTraceFolderForTests({});
        RuleCloudTest::TearDown();
    }
    // Gives "(none)" for a rule that is not in the table, which keeps a deleted or skipped rule
    // apart from one with an empty account. Locate moves the table's cursor when it finds the row.
    QString Account(qint64 id)
    {
        return FDebit->Locate(QStringLiteral("ID"), id) ? FDebit->FieldByName(QStringLiteral("ACCOUNT")).AsString()
                                                        : QStringLiteral("(none)");
    }

    QTemporaryDir FTrace;
    std::unique_ptr<TTVBridgeTable> FDebit;
    int FAdvReloads = 0;
};

// Every history read asks with the members the interface gives it: the partner, the limit, the client.
void ExpectOnlyTheInterfacesMembers()
{
    // Checks that no other member is sent, not that the three are present: a request with an empty
    // query would pass, because empty parts are skipped.
    for (const QJsonValue &r : Requests(QStringLiteral("/v1/rules/history"))) {
        const QString query = r.toObject().value("query").toString();
        for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            EXPECT_TRUE(name == QLatin1String("partner") || name == QLatin1String("limit") || name == QLatin1String("client"))
                << query.toStdString();
        }
    }
}

// The first pull sets the client's mark; the next one applies what came since, oldest first, in
// one read: "M" inserts skipped, "U" inserts adopted, the newer update winning, advanced changes
// counted once.
TEST_F(RuleJournalCloud, OneReadAppliesTheChangesSinceTheMark)
{
    // This entry repeats the account rule 3 already has, so the table looks the same after the
    // first pull. It is there to give that pull something to set the mark from.
    Record({Entry("U", "TV_DEBIT_RULES", 3, QStringLiteral("M-by-hand"), {{"WORD", "WORD3"}, {"ACCOUNT", "Office"}})});
    PullRuleJournal(kClient);   // the client's first pull of the run: its mark
    const qint64 mark = RuleJournalMark(kClient);
    EXPECT_GT(mark, 0);
    const int before = HistoryCalls();
    QJsonArray entries;
    // Inserts rules 100 to 243. With the six entries added below there are 150 changes since the
    // mark, which fits in one page of 200, so the rules need no whole reload.
    for (int i = 0; i < 144; ++i)
        entries.append(Entry("I", "TV_DEBIT_RULES", 100 + i, QStringLiteral("U-smart-1"),
                             {{"WORD", QStringLiteral("NEW%1").arg(i)}, {"ACCOUNT", "Fuel"}}));
    entries.append(Entry("I", "TV_DEBIT_RULES", 900, QStringLiteral("M-by-hand"), {{"WORD", "MANUAL"}, {"ACCOUNT", "X"}}));
    // Two updates of the same rule, the newer one last. Both are applied in turn and both are
    // counted, so the order of applying decides whether Meals or Travel stays.
    entries.append(Entry("U", "TV_DEBIT_RULES", 1, QStringLiteral("M-by-hand"), {{"WORD", "WORD1"}, {"ACCOUNT", "Meals"}}));
    entries.append(Entry("U", "TV_DEBIT_RULES", 1, QStringLiteral("M-by-hand"), {{"WORD", "WORD1"}, {"ACCOUNT", "Travel"}}));
    entries.append(Entry("D", "TV_DEBIT_RULES", 2, QStringLiteral("M-by-hand")));
    entries.append(Entry("U", "TV_ADV_RULES", 7, QStringLiteral("M-adv")));
    entries.append(Entry("U", "TV_ADV_RULES", 8, QStringLiteral("M-adv")));
    Record(entries);

    // 144 inserts, two updates of rule 1, one delete and one for the two advanced changes together
    // make 148. The insert with the "M" session adds nothing to the count.
    EXPECT_EQ(PullRuleJournal(kClient), 144 + 2 + 1 + 1);
    EXPECT_EQ(HistoryCalls() - before, 1);
    EXPECT_EQ(Account(1), QStringLiteral("Travel")) << "the newer update wins";
    EXPECT_EQ(Account(2), QStringLiteral("(none)"));
    EXPECT_EQ(Account(900), QStringLiteral("(none)"));
    // Rule 243 is the last of the 144 inserts (100 + 143), so the batch was applied to its end.
    EXPECT_EQ(Account(243), QStringLiteral("Fuel"));
    EXPECT_EQ(FAdvReloads, 1);
    EXPECT_GT(RuleJournalMark(kClient), mark);

    // Nothing newer: one read, nothing applied.
    EXPECT_EQ(PullRuleJournal(kClient), 0);
    // Still measured from the first count: one read for the pull with changes and one for the pull
    // without.
    EXPECT_EQ(HistoryCalls() - before, 2);
    ExpectOnlyTheInterfacesMembers();
}

// The entries are for rules 100 to 349, and one page holds 200. Without a mark the pull takes the
// newest page, rules 150 to 349, so rule 100 stays out and no whole reload follows. A pull for
// client 0 applies nothing.
TEST_F(RuleJournalCloud, WithoutAMarkOnlyTheNewestPage)
{
    QJsonArray entries;
    for (int i = 0; i < 250; ++i)
        entries.append(Entry("I", "TV_DEBIT_RULES", 100 + i, QStringLiteral("U-1"), {{"WORD", "W"}, {"ACCOUNT", "Fuel"}}));
    Record(entries);
    EXPECT_EQ(PullRuleJournal(kClient), 200);
    EXPECT_EQ(Account(100), QStringLiteral("(none)"));
    EXPECT_EQ(Account(349), QStringLiteral("Fuel"));
    EXPECT_EQ(PullRuleJournal(0), 0);
}

// More changes since the mark than one read brings (the history is read by its limit alone): the
// rules are loaded again as a whole, in one read, on our stand-in and on a service that answers
// only the interface; and the next pull reads the history again.
TEST_F(RuleJournalCloud, MoreChangesThanOnePageHoldsReloadTheRulesWhole)
{
    for (const bool interfaceOnly : {false, true}) {
        SCOPED_TRACE(interfaceOnly ? "a service that answers only the interface" : "the stand-in as it is");
        std::unique_ptr<StandinProcess> own;
        // The second round talks to a service process of its own, so the bridge gets its key,
        // partner, workstation and user again before anything is recorded there.
        if (interfaceOnly) {
            own.reset(StartCloudWithFirm(kPartner, kKey, QStringLiteral("Rule firm"), CloudInterfaceOnly()));
            ASSERT_TRUE(own->isRunning()) << own->errorText().toStdString();
            SetBridgeApiKey(kKey);
            SetBridgePartnerId(kPartner);
            SetBridgeWorkstation(QStringLiteral("3"));
            SetBridgeUser(QStringLiteral("anna"));
        }
        // The second round must not start with the mark of the first, which belongs to another
        // service. The hooks are set again after the reset, and the counter goes back to 0 so that
        // one reload is expected in each round.
        ResetRuleJournalForTests();
        RuleJournalHooks().KeywordTable = [this](const QString &name) {
            return name == QLatin1String("TV_DEBIT_RULES") ? FDebit.get() : nullptr;
        };
        RuleJournalHooks().ReloadAdvRules = [this] { ++FAdvReloads; };
        FAdvReloads = 0;
        Record({Entry("U", "TV_DEBIT_RULES", 3, QStringLiteral("M-1"), {{"WORD", "WORD3"}, {"ACCOUNT", "Office"}})});
        PullRuleJournal(kClient);   // the mark
        QJsonArray entries;
        // 260 changes since the mark do not fit in a page of 200. Applying just the newest 200
        // would silently lose 60 of them, which is why the whole reload is expected.
        for (int i = 0; i < 260; ++i)
            entries.append(Entry("I", "TV_DEBIT_RULES", 100 + i, QStringLiteral("U-1"), {{"WORD", "W"}, {"ACCOUNT", "Fuel"}}));
        Record(entries);
        const int before = HistoryCalls();
        EXPECT_EQ(PullRuleJournal(kClient), 1) << "the whole reload counts as one change";
        EXPECT_EQ(HistoryCalls() - before, 1);
        // None of the recorded entries concerns an advanced rule, yet the whole reload includes
        // the advanced rules too.
        EXPECT_EQ(FAdvReloads, 1);
        Record({Entry("U", "TV_DEBIT_RULES", 3, QStringLiteral("M-1"), {{"WORD", "WORD3"}, {"ACCOUNT", "Meals"}})});
        // Puts rule 3 into the table with the account Office after the whole reload, so the Meals
        // expected below has to come from the pull. The count alone would not show it, since a
        // whole reload also returns 1.
        EXPECT_TRUE(FDebit->AdoptServerRow(QJsonObject{{"ID", 3}, {"CLIENT_ID", QString::number(kClient)}, {"WORD", "WORD3"},
                                                       {"ACCOUNT", "Office"}},
                                           false));
        EXPECT_EQ(PullRuleJournal(kClient), 1) << "the history is still read";
        EXPECT_EQ(Account(3), QStringLiteral("Meals"));
        ExpectOnlyTheInterfacesMembers();
        if (own) {
            // The own service is stopped first, then the bridge is pointed back at the shared one,
            // so that later tests do not call a process that has ended.
            own.reset();
            PointBridgeAtCloud();
        }
    }
}

TEST_F(RuleJournalCloud, AFailingReadChangesNothing)
{
    Record({Entry("U", "TV_DEBIT_RULES", 3, QStringLiteral("M-1"), {{"WORD", "WORD3"}, {"ACCOUNT", "Office"}})});
    PullRuleJournal(kClient);   // the mark
    Record({Entry("U", "TV_DEBIT_RULES", 1, QStringLiteral("M-1"), {{"WORD", "WORD1"}, {"ACCOUNT", "Meals"}})});
    // An optional without a value means the read failed; an array with no entries would mean that
    // nothing changed. The hook replaces the request to the service, so the entry recorded above
    // is not delivered.
    RuleJournalHooks().ReadHistory = [](qint64, int, QString &error) {
        error = QStringLiteral("The server did not answer.");
        return std::optional<QJsonArray>();
    };
    const qint64 mark = RuleJournalMark(kClient);
    EXPECT_EQ(PullRuleJournal(kClient), 0);
    EXPECT_EQ(Account(1), QStringLiteral("Office"));
    // The mark must stay where it was. If it moved on a failed read, the update of rule 1 would
    // count as seen and later pulls would pass over it.
    EXPECT_EQ(RuleJournalMark(kClient), mark);
}

TEST_F(RuleJournalCloud, ReviewEventsReachTheServerLog)
{
    ResetServerLogForTests();
    StartServerLog();
    // The details contain a tab on purpose. Tabs separate the four parts of a pending line, so the
    // one inside the details becomes a space; otherwise the line would seem to have a fifth part.
    LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("RULES_CHECK"), QStringLiteral("statement client not read"),
                   QStringLiteral("statement_client=5\tcursor_client=4"));
    EXPECT_EQ(PendingReviewLog().size(), 1);
    EXPECT_EQ(PendingReviewLog().first(),
              QStringLiteral("WARN\tRULES_CHECK\tstatement client not read\tstatement_client=5 cursor_client=4"));
    FlushReviewLog();
    EXPECT_TRUE(PendingReviewLog().isEmpty());
    QElapsedTimer timer;
    timer.start();
    QJsonArray rows;
    // The flush empties the pending list before the row is known to be on the server, so the log
    // is polled for up to 60 seconds. An answer that is not a JSON array counts as empty and is
    // asked for again. Processing events lets queued Qt work of this thread run between the tries.
    while ((rows = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array()).isEmpty() &&
           timer.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // Stops the test here when nothing arrived, because the next line takes the first row and
    // needs one to exist.
    ASSERT_FALSE(rows.isEmpty());
    const QJsonObject row = rows.first().toObject().value("row").toObject();
    EXPECT_EQ(row.value("category").toString(), QStringLiteral("RULES_CHECK"));
    EXPECT_EQ(row.value("msg").toString(), QStringLiteral("statement client not read"));
    ResetServerLogForTests();
}

// --- the statement's client (no service) ---------------------------------------------------------------

std::unique_ptr<TMemTable> Clients()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("Client_Name"), ftString, 80);
    t->CreateDataSet();
    for (int id : {4, 5}) {
        t->Append();
        t->FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        t->FieldByName(QStringLiteral("Client_Name")).SetAsString(QStringLiteral("Client %1").arg(id));
        t->Post();
    }
    // Leaves the cursor on client 4. The tests use statements of client 5, client 9 or no client,
    // so the cursor starts on a client that is not the statement's.
    t->First();
    return t;
}

// A queue with one row, which stays the current one after Post. The client is text here but an
// integer in the clients table, and an empty string stands for a statement without a client.
std::unique_ptr<TMemTable> Queue(const QString &clientId)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("CLIENT_ID"), ftString, 20);
    t->CreateDataSet();
    t->Append();
    t->FieldByName(QStringLiteral("CLIENT_ID")).SetAsString(clientId);
    t->Post();
    return t;
}

TEST(StatementClient, MovesTheCursorAndLogsIt)
{
    ResetRuleJournalForTests();
    QTemporaryDir trace;
    SetRulesTraceFolderForTests(trace.path());
    const auto clients = Clients();
    const auto queue = Queue(QStringLiteral("5"));
    int relinks = 0;
    // The members are the queue, the clients, then the callbacks to read the clients again, to
    // relink and to pause. Reading again and pausing are left empty, since client 5 is already in
    // the table and a move of the cursor is enough.
    TStatementClientTables t{queue.get(), clients.get(), {}, [&relinks] { ++relinks; }, {}};
    EXPECT_FALSE(CursorOnStatementClient(queue.get(), clients.get()));
    EXPECT_TRUE(EnsureStatementClient(QStringLiteral("quick rule panel"), t));
    EXPECT_TRUE(CursorOnStatementClient(queue.get(), clients.get()));
    EXPECT_EQ(relinks, 1);
    // The move is logged as a warning although it worked. The details keep the client before the
    // move, the one wanted and the one reached: 4, 5 and 5.
    EXPECT_EQ(PendingReviewLog(),
              QStringList{QStringLiteral("WARN\tRULE_CLIENT_MOVED\tquick rule panel: the client cursor was on another "
                                         "client\twas=4 wanted=5 now=5")});
    EXPECT_EQ(ClientCheckFacts(queue.get(), clients.get()),
              QStringLiteral("statement_client=5 cursor_client=5 Client 5 clients=2"));

    // No client in the queue row: no move, nothing logged.
    ResetRuleJournalForTests();
    const auto none = Queue(QString());
    // Puts the cursor back on client 4. A queue row without a client still gives true, so a rule
    // save is not held up by it.
    clients->First();
    EXPECT_TRUE(EnsureStatementClient(QStringLiteral("rule save"), {none.get(), clients.get(), {}, {}, {}}));
    EXPECT_TRUE(PendingReviewLog().isEmpty());
    SetRulesTraceFolderForTests({});
}

// A client the clients table lacks: the table is read again, once more after the pause when that
// read fails; two failed reads leave the statement's client not found, logged as ERROR.
TEST(StatementClient, AClientTheTableLacksIsReadAgainOnceMoreAtMost)
{
    // FailedReads is how many reads throw before one works. With 0 the first read finds the
    // client; with 1 the second does; with 2 both reads fail and there is no third.
    const struct
    {
        int FailedReads;
        bool Found;
        const char *Level;
    } cases[] = {{0, true, "WARN"}, {1, true, "WARN"}, {2, false, "ERROR"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.FailedReads);
        ResetRuleJournalForTests();
        const auto clients = Clients();
        const auto queue = Queue(QStringLiteral("9"));
        int reads = 0, relinks = 0;
        QList<int> pauses;
        // The read is counted before it can throw, so failed reads are in the total. The exception
        // has to be caught inside EnsureStatementClient: one that got out would fail the test.
        // Client 9 appears just when a read works.
        TStatementClientTables t{queue.get(), clients.get(),
                                 [&] {
                                     // The service has the client added on another computer.
                                     if (++reads <= c.FailedReads)
                                         throw EDatabaseError(QStringLiteral("database unavailable"));
                                     clients->Append();
                                     clients->FieldByName(QStringLiteral("ID")).SetAsInteger(9);
                                     clients->Post();
                                 },
                                 [&relinks] { ++relinks; }, [&pauses](int ms) { pauses << ms; }};
        EXPECT_EQ(EnsureStatementClient(QStringLiteral("rule save"), t), c.Found);
        // One read more than the failures, but two at most: 0, 1 and 2 failures give 1, 2 and 2
        // reads.
        EXPECT_EQ(reads, std::min(c.FailedReads + 1, 2));
        // The pause lies between the two reads, so two failures still give one pause, with none
        // after the last read. The callback notes the length and does not wait.
        EXPECT_EQ(pauses, c.FailedReads > 0 ? QList<int>{kClientsReopenRetryMs} : QList<int>{});
        EXPECT_EQ(relinks, c.Found ? 1 : 0);
        ASSERT_EQ(PendingReviewLog().size(), 1);
        EXPECT_TRUE(PendingReviewLog().first().startsWith(QLatin1String(c.Level) + QStringLiteral("\tRULE_CLIENT_MOVED\trule save")))
            << PendingReviewLog().first().toStdString();
    }
}

TEST(StatementClient, RuleActivityAndProblemTexts)
{
    ResetRuleJournalForTests();
    QStringList activity;
    // The hook refers to the local list, so it must not be called after this test ends. Of the two
    // events below, the saved rule reaches it and the rules check does not.
    ReviewRuleActivityHook() = [&activity](const QString &level, const QString &message, const QString &) {
        activity << level + QLatin1Char(' ') + message;
    };
    LogReviewEvent(QStringLiteral("INFO"), QStringLiteral("RULE_SAVED"), QStringLiteral("saved"), {});
    LogReviewEvent(QStringLiteral("INFO"), QStringLiteral("RULES_CHECK"), QStringLiteral("other"), {});
    EXPECT_EQ(activity, QStringList{QStringLiteral("INFO saved")});
    // The first flag stands for the client that could not be read, the second for the advanced
    // rules. When both are set, the text opens with the client.
    EXPECT_TRUE(RuleCheckProblemText(true, true).startsWith(
        QStringLiteral("Tavrel could not read the client of this statement. Tavrel tried two times.")));
    EXPECT_TRUE(RuleCheckProblemText(false, true).contains(QStringLiteral("So only the keyword rules were used")));
    EXPECT_TRUE(RuleCheckProblemText(false, false).isEmpty());
    const QJsonObject o{{"a", QJsonValue::Null}, {"b", true}, {"c", 12}, {"d", "x"}};
    // A null field and a missing one both give an invalid variant, so a caller cannot tell them
    // apart. A boolean keeps its type.
    EXPECT_FALSE(JsonFieldAsVariant(o, QStringLiteral("a")).isValid());
    EXPECT_FALSE(JsonFieldAsVariant(o, QStringLiteral("missing")).isValid());
    EXPECT_EQ(JsonFieldAsVariant(o, QStringLiteral("b")).typeId(), QMetaType::Bool);
    EXPECT_EQ(JsonFieldAsVariant(o, QStringLiteral("c")).toString(), QStringLiteral("12"));
    ResetRuleJournalForTests();
}

}   // namespace

// A change that was undone since is no change any more: a rule deleted here and brought back by an
// undo from the History tab is in the table when the review's rule check pulls the office's
// changes, and an undone edit does not overwrite the values the undo put back.
TEST_F(RuleJournalCloud, AnUndoneChangeIsNotReplayed)
{
    // A row as the history read returns it, with other member names than Entry uses for recording.
    // An empty UNDONE_BY means the change still stands.
    const auto entry = [](qint64 id, const char *action, qint64 ruleId, const char *account, const char *undoneBy) {
        return QJsonObject{{"ID", id},          {"ACTION", action},     {"TABLE_NAME", "TV_DEBIT_RULES"},
                           {"RULE_ID", ruleId}, {"CLIENT_ID", kClient}, {"NEW_WORD", QStringLiteral("WORD%1").arg(ruleId)},
                           {"NEW_ACCOUNT", account}, {"SESSION_ID", ""}, {"UNDONE_BY", undoneBy}};
    };
    // Newest first, by falling ID. Entry 52 still stands; 51 and 50 were undone, so the pull
    // returns 1, rule 3 keeps Office and rule 2 is not deleted.
    const QJsonArray history{entry(52, "U", 1, "Travel", ""), entry(51, "U", 3, "Fuel", "UNDO"),
                             entry(50, "D", 2, "", "UNDO")};
    RuleJournalHooks().ReadHistory = [&](qint64, int, QString &) -> std::optional<QJsonArray> { return history; };
    EXPECT_EQ(PullRuleJournal(kClient), 1);
    EXPECT_EQ(Account(1), QStringLiteral("Travel"));
    EXPECT_EQ(Account(2), QStringLiteral("Office")) << "the undone delete leaves the rule where the undo put it";
    EXPECT_EQ(Account(3), QStringLiteral("Office")) << "the undone edit is not applied again";
    EXPECT_EQ(RuleJournalMark(kClient), 52);
}
