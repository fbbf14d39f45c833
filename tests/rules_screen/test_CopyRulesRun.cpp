// The copy of another client's rules end to end, against tavrel-cloud and tavrel-qbd: the source's
// rules and this client's chart read, a new account created, one COPY session stored and adopted,
// its undo, and nothing half-copied when the service fails, cannot be reached or has nothing to take;
// a lost answer sent again is stored once; a refused account leaves its rules out; a failed undo
// keeps the copy; an unread chart says so.
#include "CopyRulesFixture.h"

using namespace rulecloud;
using namespace copyrules;

namespace {
using CopyRulesRun = CopyRulesFixture;
} // namespace

TEST_F(CopyRulesRun, PickToDoneAsOneSessionThenUndone)
{
    QList<TCopyClient> clients;
    QHash<qint64, int> counts;
    clients = LoadCopyClients(kDest, counts);
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(clients[0].Name, "Maple Bakery");
    // The count covers keyword rules only. The state prepared below holds 4 rules because the
    // advanced rule is read as well.
    EXPECT_EQ(counts.value(kSource), 3);

    StartLog();
    TCopyState state = Prepared();
    ASSERT_EQ(state.Rules.size(), 4);
    // Six counts, of which the last three grow by the same amounts as the first three: 2, 1 and 1,
    // together the 4 rules sent.
    const QList<int> before = DestRows();
    QStringList progress;
    const TCopyOutcome outcome = RunCopy(state, [&progress](const QString &status, int done, int total) {
        progress << QStringLiteral("%1 %2/%3").arg(status).arg(done).arg(total);
    });
    ASSERT_TRUE(outcome.Copied) << outcome.Status.toStdString();
    // The callback comes before each step with the number already finished. One account to create
    // plus the saving makes a total of 2, so the steps report 0/2 and 1/2.
    EXPECT_EQ(progress, (QStringList{"Creating the account \"Utilities:Water\" in QuickBooks 0/2", "Saving the rules 1/2"}));
    EXPECT_TRUE(Accounts().contains("Utilities:Water"));
    EXPECT_EQ(Checked, QStringList{"copy_rules"});
    EXPECT_EQ(NamesAsked, (QStringList{"Stripe", "Shell", "City", "State of Ohio"}));
    EXPECT_EQ(outcome.Created, 1);
    EXPECT_EQ(outcome.RulesSent, 4);
    EXPECT_EQ(outcome.Lines.first(), "New account in QuickBooks:  Utilities:Water  (Expense)");
    EXPECT_TRUE(outcome.Lines.contains("SHELL  \u2192  Fuel  (Expense),  vendor Shell Oil Co"));
    EXPECT_TRUE(state.Session.startsWith('C'));

    // On the service: one COPY session with its title and created account, its rows in the history.
    EXPECT_EQ(DestRows(), (QList<int>{before[0] + 2, before[1] + 1, 1, before[3] + 2, before[4] + 1, 1}));
    QString error;
    const std::optional<QJsonArray> sessions = ReadRulesSessions(kDest, error);
    ASSERT_TRUE(sessions);
    // The copy's session is expected at the head of the list, and its id must equal the one in the
    // state, which the undo below relies on.
    const QJsonObject session = sessions->at(0).toObject();
    EXPECT_EQ(session.value("SESSION_ID").toString(), state.Session);
    EXPECT_EQ(session.value("KIND").toString(), "COPY");
    EXPECT_EQ(session.value("TITLE").toString(), "Copied from Maple Bakery");
    EXPECT_EQ(session.value("ACCOUNTS_CREATED").toArray(),
              (QJsonArray{QJsonObject{{"name", "Utilities:Water"}, {"type", "Expense"}}}));
    EXPECT_EQ(ReadRulesHistory(kDest, state.Session, 50, error)->size(), 4);
    const QJsonObject copied = LastBody("/v1/rules/apply");
    // The advanced rule is the last of the four items in the request, hence index 3.
    const QJsonObject advRow = copied.value("add").toArray().at(3).toObject().value("row").toObject();
    EXPECT_EQ(advRow.value("PRIORITY").toInt(), 10);
    EXPECT_EQ(advRow.value("SIDE").toString(), "P");

    // The undo is given nothing but the state, so it finds the copy by the session id that RunCopy
    // left there.
    const TUndoOutcome undone = RunUndoCopy(state);
    EXPECT_TRUE(undone.Undone);
    EXPECT_EQ(undone.Count, 4);
    EXPECT_EQ(DestRows(), before);
    EXPECT_TRUE(LogMessageArrives("INFO", "rules copied"));
    EXPECT_TRUE(LogMessageArrives("INFO", "rules copy undone"));
}

TEST_F(CopyRulesRun, NothingHalfCopied)
{
    // Each arrange runs after Prepared and after the first count, so only the copy itself meets
    // the failure and not the reading that leads up to it.
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        const char *status;
    };
    const QString deadUrl = QStringLiteral("http://127.0.0.1:9");
    const QList<Case> cases{
        {"fails after one row", [] { Control("/__test/rules/apply-fail", {{"partner", kPartner}, {"after", 1}}); },
         "Nothing was copied: "},
        {"answers 500", [] { Script("/v1/rules/apply", "POST", {QJsonObject{{"status", 500}, {"body", "{\"error\":\"down\"}"}}}); },
         "Nothing was copied: "},
        {"unreachable, Try again declined", [&] { SetBridgeBaseURL(deadUrl); }, "Nothing was copied: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TCopyState state = Prepared();
        const QList<int> before = DestRows();
        c.arrange();
        const TCopyOutcome outcome = RunCopy(state);
        // Put back in every round, before the rows are counted again and before the next Prepared
        // needs the service.
        SetBridgeBaseURL(Cloud()->baseUrl());
        EXPECT_FALSE(outcome.Copied);
        EXPECT_TRUE(outcome.Status.startsWith(QLatin1String(c.status))) << outcome.Status.toStdString();
        EXPECT_EQ(DestRows(), before);
    }
    // Only the unreachable case shows the card. A service that answers with an error ends the copy
    // without asking to try again.
    EXPECT_EQ(Cards.Titles.count("Can't reach the Tavrel cloud"), 1);

    // Every account left out: no request at all.
    TCopyState state = Prepared();
    for (int i = 0; i < state.Maps.size(); ++i)
        DestPicked(state, i, false, kLeaveRulesOut);
    // Compared with a count taken here and not with zero, because the cases above have already
    // sent apply requests.
    const int calls = int(Requests("/v1/rules/apply").size());
    const TCopyOutcome outcome = RunCopy(state);
    EXPECT_FALSE(outcome.Copied);
    EXPECT_EQ(outcome.Status, kNothingLeftText);
    EXPECT_EQ(Requests("/v1/rules/apply").size(), calls);
}

TEST_F(CopyRulesRun, LostAnswerTriedAgainStoresEachRuleOnce)
{
    TCopyState state = Prepared();
    // With Water left out no account has to be created, so the apply request is the only thing
    // this copy sends that changes data. It also explains the debit count of 2 below: CITY WATER
    // is not among the copied rules.
    DestPicked(state, FindMap(state.Maps, "Water"), false, kLeaveRulesOut);
    Control("/__test/apply-drop", {{"count", 1}});
    // Ok on the card means try again, so the copy sends a second request after the first answer is
    // lost.
    Cards.Answer("Can't reach the Tavrel cloud", {CardResult::Ok});
    const TCopyOutcome outcome = RunCopy(state);
    ASSERT_TRUE(outcome.Copied) << outcome.Status.toStdString();
    const QJsonArray calls = Requests("/v1/rules/apply");
    // The last two requests must have equal bodies, session id included. A new id on the second
    // try would make the repeat look like another copy.
    EXPECT_EQ(calls.at(calls.size() - 1).toObject().value("body"), calls.at(calls.size() - 2).toObject().value("body"));
    EXPECT_EQ(ServerRows("TV_DEBIT_RULES", kDest), 2);   // AMAZON and SHELL, once
    EXPECT_EQ(ServerRows("TV_ADV_RULES", kDest), 1);
}

TEST_F(CopyRulesRun, RefusedAccountLeavesItsRulesOutAndAFailedUndoKeepsTheCopy)
{
    TCopyState state = Prepared();
    // The refusal is set for the last segment, Water, although the account's full name is
    // Utilities:Water.
    ASSERT_EQ(200, Qbd.Control("fail", {{"code", 3180}, {"kind", "Account"}, {"name", "Water"},
                                        {"message", "There was an error when saving an account."}}));
    const TCopyOutcome outcome = RunCopy(state);
    // One refused account does not stop the copy: the 4 rules less the one for Water leave 3 to
    // send. FailedSrc names the source's account, not the one that was to be created.
    ASSERT_TRUE(outcome.Copied);
    EXPECT_EQ(outcome.FailedSrc, QStringList{"Water"});
    EXPECT_EQ(outcome.Created, 0);
    EXPECT_EQ(outcome.RulesSent, 3);
    const QJsonObject body = LastBody("/v1/rules/apply");
    // The session must not record an account that QuickBooks refused, or its history would list
    // one that was never created.
    EXPECT_TRUE(body.value("accounts_created").toArray().isEmpty());
    for (const QJsonValue &item : body.value("add").toArray())
        EXPECT_NE(item.toObject().value("row").toObject().value("WORD").toString(), "CITY WATER");
    EXPECT_TRUE(CopyDoneNote(outcome.FailedSrc).startsWith("QuickBooks did not add the account Water."));

    // Counted after the copy and before the failing undo, so equal counts afterwards show that the
    // copied rules are all still there.
    const QList<int> copied = DestRows();
    Script("/v1/rules/undo", "POST", {QJsonObject{{"status", 500}, {"body", "{\"error\":\"down\"}"}}});
    EXPECT_FALSE(RunUndoCopy(state).Undone);
    EXPECT_TRUE(Cards.Titles.contains("Nothing was undone"));
    EXPECT_EQ(DestRows(), copied);
}

TEST_F(CopyRulesRun, UnreadChartSaysSo)
{
    StartLog();
    ASSERT_EQ(200, Qbd.Control("state", {{"running", false}}));
    // Reading the chart needs only the client's id and name here, so no source rules are loaded.
    TCopyState state;
    state.ClientID = kDest;
    state.ClientName = QStringLiteral("Harbor Dental");
    QString error;
    EXPECT_FALSE(ReadCopyChart(state, error));
    EXPECT_FALSE(error.isEmpty());
    // A failed read leaves the chart empty, so there is no partial list for the source's accounts
    // to be matched against.
    EXPECT_TRUE(state.ChartNames.isEmpty());
    EXPECT_TRUE(LogMessageArrives("WARN", "Copy rules: chart of accounts not read: "));
    EXPECT_EQ(ChartNotReadBody("Harbor Dental"),
              "Copying rules needs Harbor Dental's chart of accounts.\n\nMake sure QuickBooks is open with this "
              "client's company file, then try again.");
}
