// The rule service client's features, consent, industries and advanced rules table against the
// cloud stand-in: a server without the path, a transport failure after a good read, consent
// versions and withdrawal, station versions, industries refused as similar, the client-industry
// refresh on a worker, and the advanced rules table retried a minute after a failed opening.
#include "rules/uAdvPosting.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uIndustryService.h"
#include "rules/uRulesFeatures.h"

#include "bridge/uBridgeTable.h"

#include "platform/uClock.h"
#include "platform/uFolders.h"
#include "platform/uSystemInfo.h"

#include "AdvPostingFixture.h"
#include "RuleCloud.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace rulecloud;

namespace {

class RuleFeaturesTest : public RuleCloudTest
{
};

void SetFeatures(const QJsonObject &features)
{
    Control(QStringLiteral("/__test/features"), QJsonObject{{"partner", kPartner}, {"features", features}});
}

void SetStations(const QJsonArray &stations)
{
    Control(QStringLiteral("/__test/stations"), QJsonObject{{"partner", kPartner}, {"stations", stations}});
}

// Runs the GUI thread's queued calls until the client-industry refresh has handed over.
void WaitForRefresh()
{
    // The handover arrives as a queued call on this thread, so the loop has to process events; a
    // plain sleep would keep it from ever being delivered. There is no time limit here, so a
    // refresh that never ends hangs the test.
    while (ClientIndustryRefreshRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

TEST_F(RuleFeaturesTest, AServerWithoutThePathOffersNothingAndIsAskedAgain)
{
    Script(QStringLiteral("/v1/features"), QStringLiteral("GET"),
           QJsonArray{QJsonObject{{"status", 404}, {"body", R"({"error":"not found"})"}}});
    const TRulesFeatures none = GetRulesFeatures(false);
    EXPECT_FALSE(none.Loaded);
    // A 404 is still an answer from a live server, so it must not be reported as unreachable; that
    // flag is kept for transport failures.
    EXPECT_FALSE(none.Unreachable);
    EXPECT_FALSE(none.AdvRules || none.Smart || none.Copy || none.History || none.HistoryRecording);
    EXPECT_FALSE(LastServerCallUnreachable());

    const TRulesFeatures later = GetRulesFeatures(false);   // not loaded: read again
    EXPECT_TRUE(later.Loaded);
    EXPECT_TRUE(later.AdvRules && later.Smart && later.Copy && later.History && later.HistoryRecording);
    // Both calls passed false, yet there are two requests: a result that was not loaded does not
    // count as cached.
    EXPECT_EQ(Requests(QStringLiteral("/v1/features")).size(), 2);
}

TEST_F(RuleFeaturesTest, ATransportFailureKeepsWhatWasKnownUntilTheNextGoodRead)
{
    // Smart and copy are switched off so that the values kept after the failure can be told from
    // plain defaults: AdvRules must stay true while Smart stays false.
    SetFeatures(QJsonObject{{"smart", false}, {"copy", false}});
    const TRulesFeatures first = GetRulesFeatures(false);
    ASSERT_TRUE(first.Loaded);
    EXPECT_TRUE(first.AdvRules);
    EXPECT_FALSE(first.Smart);
    EXPECT_EQ(Requests(QStringLiteral("/v1/features")).size(), 1);
    GetRulesFeatures(false);   // cached
    EXPECT_EQ(Requests(QStringLiteral("/v1/features")).size(), 1);

    // A free port has no listener, so the forced read below fails in transport rather than with an
    // HTTP status.
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(StandinProcess::freePort()));
    const TRulesFeatures cut = GetRulesFeatures(true);
    EXPECT_TRUE(cut.Unreachable);
    // Loaded and Unreachable are both true here: the first says that some good read exists, the
    // second that the latest attempt failed.
    EXPECT_TRUE(cut.Loaded);
    EXPECT_TRUE(cut.AdvRules);
    EXPECT_FALSE(cut.Smart);

    PointBridgeAtCloud();
    const TRulesFeatures back = GetRulesFeatures(true);
    EXPECT_FALSE(back.Unreachable);
    EXPECT_TRUE(back.AdvRules);
}

TEST_F(RuleFeaturesTest, ConsentCountsOnlyForTheCurrentTermsAndCanBeWithdrawn)
{
    struct Case
    {
        const char *answer;
        bool agreed;
        bool off;
    };
    // Agreement needs both a true flag and the current version, so the 2025-01-01 consent counts
    // as not agreed, but not as switched off either. SmartOff comes with the withdrawal fields, as
    // in the fourth case, where agreed is the text "0" and must read as false. A consent that is
    // not an object gives false for both.
    const Case cases[] = {
        {R"({"consent":{"smart":{"agreed":true,"version":"2026-10-22","by":"anna","at":"t1"}}})", true, false},
        {R"({"consent":{"smart":{"agreed":true,"version":"2025-01-01"}}})", false, false},
        {R"({"consent":{"smart":{"agreed":false}}})", false, false},
        {R"({"consent":{"smart":{"agreed":"0","withdrawn_at":"t2","withdrawn_by":"ben"}}})", false, true},
        {R"({"consent":"none"})", false, false},
    };
    for (const Case &c : cases) {
        Script(QStringLiteral("/v1/features"), QStringLiteral("GET"), QJsonArray{QJsonObject{{"body", c.answer}, {"status", 200}}});
        // Passing true forces a read for each case; with false the first case's cached answer
        // would be returned for the rest.
        const TRulesFeatures f = GetRulesFeatures(true);
        EXPECT_EQ(f.SmartAgreed, c.agreed) << c.answer;
        EXPECT_EQ(f.SmartOff, c.off) << c.answer;
    }

    QString error;
    ASSERT_TRUE(AgreeSmartTerms(error)) << error.toStdString();
    TRulesFeatures f = GetRulesFeatures(false);   // re-read by the consent call
    EXPECT_TRUE(f.SmartAgreed);
    EXPECT_EQ(f.SmartVersion, QStringLiteral("2026-10-22"));
    EXPECT_EQ(f.SmartBy, OsUserName());   // the station identity is refreshed before each call
    // Only an administrator may turn Smart off for the firm.
    EXPECT_FALSE(WithdrawSmartTerms(error));
    // Gives the current user an administrator row on the server; the same withdrawal that was just
    // refused then succeeds.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
               QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"1","IS_ADMIN":true})").arg(OsUserName()));
    ASSERT_TRUE(WithdrawSmartTerms(error)) << error.toStdString();
    f = GetRulesFeatures(false);
    EXPECT_FALSE(f.SmartAgreed);
    EXPECT_TRUE(f.SmartOff);
    EXPECT_EQ(f.SmartOffBy, OsUserName());
    // Withdrawing uses the same path as agreeing, with agree set to false and the version of the
    // terms still sent.
    EXPECT_EQ(LastBody(QStringLiteral("/v1/consent")),
              (QJsonObject{{"feature", "SMART"}, {"version", "2026-10-22"}, {"agree", false}}));
}

TEST_F(RuleFeaturesTest, StationsOlderThanAdvancedRulesAreListedInOrder)
{
    const QString recent = QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate);
    SetStations(QJsonArray{QJsonObject{{"ws", "21"}, {"ver", "2.26.10.25"}, {"last", recent}},
                           QJsonObject{{"ws", "22"}, {"ver", "2.26.9.99"}, {"last", recent}},
                           QJsonObject{{"ws", "23"}, {"last", recent}},
                           QJsonObject{{"ws", "24"}, {"ver", "2.26.11.1"}, {"last", recent}},
                           QJsonObject{{"ws", "25"}, {"ver", "2.26.9"}, {"last", recent}},
                           QJsonObject{{"ws", "26"}, {"ver", "1.0"},
                                       {"last", QDateTime::currentDateTimeUtc().addDays(-40).toString(Qt::ISODate)}}});
    QStringList older;
    for (const TStationVer &s : StationsWithoutAdvRules())
        older << s.Ws;
    EXPECT_EQ(older, (QStringList{"22", "23", "25"}));   // 26 sent nothing for 40 days
    EXPECT_TRUE(GetRulesFeatures(false).Stations.first().LastAt.isValid());
}

TEST_F(RuleFeaturesTest, AStationReportsTheVersionOfItsLastCallOnceItSentAStatement)
{
    // The posted row names workstation 3 but carries no version, so the version checked below can
    // only come from the call itself.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=") + kPartner,
               QStringLiteral(R"({"PDF_FILE":"a.pdf","WORKSTATION":"3"})"));
    const QList<TStationVer> stations = GetRulesFeatures(true).Stations;
    ASSERT_EQ(stations.size(), 1);
    EXPECT_EQ(stations.first().Ws, QStringLiteral("3"));
    EXPECT_EQ(stations.first().Ver, QStringLiteral("2.26.12.100"));
    EXPECT_TRUE(StationsWithoutAdvRules().isEmpty());
}

TEST(RuleVersions, CompareNumberByNumber)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected;
    };
    const Case cases[] = {{"2.26.10", "2.26.10.25", -1}, {"2.26.10.0", "2.26.10", 0}, {"2.26.11.1", "2.26.10.25", 1},
                          {"2.x.1", "2.0.1", 0},          {"", "0", 0},              {"10.0", "9.9", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " " << c.b;
}

TEST_F(RuleFeaturesTest, SmartTermsAreRememberedPerFirmOnThisComputer)
{
    QTemporaryDir dir;
    // The override must be in place before the first call, or the remembered terms would be read
    // from and written to the real user's folder.
    OverrideFolderForTests(TFolder::RoamingAppData, dir.path());
    EXPECT_FALSE(SmartTermsAcceptedHere());
    RememberSmartTermsHere();
    EXPECT_TRUE(SmartTermsAcceptedHere());
    EXPECT_TRUE(SmartTermsIniPath().startsWith(dir.path() + QStringLiteral("/Tavrel/")));
    // Same folder, other partner: the acceptance stored for the first firm must not carry over.
    SetBridgePartnerId(QStringLiteral("9999"));
    EXPECT_FALSE(SmartTermsAcceptedHere());
    ResetFolderOverrides();
}

TEST_F(RuleFeaturesTest, IndustriesReadAddAndRefuseSimilarNames)
{
    const QList<TIndustry> list = GetIndustries(false);
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(list.first().Shared);

    QStringList similar;
    QString error;
    QString stored;
    // With false the server may refuse a near match. A refusal is not an error: the call returns
    // false, lists the similar names and leaves the error empty, so callers have to look at the
    // list to tell the two apart.
    EXPECT_FALSE(AddIndustry(QStringLiteral("Restaurant"), false, similar, error, stored));
    EXPECT_EQ(similar, QStringList{QStringLiteral("Restaurants")});
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(stored.isEmpty());

    // Passing true adds the name in spite of the similar one already there.
    EXPECT_TRUE(AddIndustry(QStringLiteral("Restaurant"), true, similar, error, stored)) << error.toStdString();
    EXPECT_EQ(stored, QStringLiteral("Restaurant"));
    EXPECT_EQ(GetIndustries(false).size(), list.size() + 1);   // read again after the add

    // A 409 that names no similar industries still returns false, with all three outputs empty.
    // The stored name was filled by the previous add, so this also shows that outputs are cleared
    // on each call.
    Script(QStringLiteral("/v1/industries"), QStringLiteral("POST"),
           QJsonArray{QJsonObject{{"status", 409}, {"body", R"({"error":"similar"})"}}});
    EXPECT_FALSE(AddIndustry(QStringLiteral("Bakery"), false, similar, error, stored));
    EXPECT_TRUE(similar.isEmpty() && error.isEmpty() && stored.isEmpty());
}

TEST_F(RuleFeaturesTest, ClientIndustriesAreSavedAndRefreshedOneWorkerAtATime)
{
    TTestClockScope clock;
    QString error;
    ASSERT_TRUE(SaveClientIndustry(12, QStringLiteral("Trucking"), error)) << error.toStdString();
    // Drops what the save left in the client, so that the value has to come back from the server
    // through the worker.
    ResetRuleServiceForTests();

    int fresh = 0;
    EXPECT_TRUE(ClientIndustryNoWait(12, [&] { ++fresh; }).isEmpty());   // nothing cached yet
    EXPECT_TRUE(ClientIndustryNoWait(12, [&] { ++fresh; }).isEmpty());   // the first refresh still runs
    WaitForRefresh();
    // Two calls were made but only one callback ran: the one passed while a refresh was already
    // running is not called.
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(Requests(QStringLiteral("/v1/clients/industry")).size(), 2);   // the PUT and one GET
    EXPECT_EQ(ClientIndustryNoWait(12, {}), QStringLiteral("Trucking"));

    // A failed refresh is stamped too: the next one waits a minute.
    clock.Clock().Advance(kClientIndustryMaxAgeMs + 1);
    // The cached value is now one millisecond past its maximum age, so the next call starts a
    // refresh, and that refresh cannot reach a server.
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(StandinProcess::freePort()));
    ClientIndustryNoWait(12, [&] { ++fresh; });
    WaitForRefresh();
    // The callback runs only after a successful refresh, so the count stays at 1.
    EXPECT_EQ(fresh, 1);
    PointBridgeAtCloud();
    // The old value survives the failure. Although the server is back, this call starts no new
    // refresh, because the failed attempt was stamped at the present clock time.
    EXPECT_EQ(ClientIndustryNoWait(12, {}), QStringLiteral("Trucking"));
    EXPECT_FALSE(ClientIndustryRefreshRunning());
    clock.Clock().Advance(kClientIndustryMaxAgeMs + 1);
    ClientIndustryNoWait(12, [&] { ++fresh; });
    WaitForRefresh();
    EXPECT_EQ(fresh, 2);
    EXPECT_EQ(ClientIndustry(12, false), QStringLiteral("Trucking"));
    EXPECT_EQ(ClientIndustry(99, false), QString());
}

TEST_F(RuleFeaturesTest, TheAdvancedRulesTableOpensOnlyWhereTheServerKeepsThem)
{
    SetFeatures(QJsonObject{{"adv_rules", false}});
    EXPECT_EQ(AdvRulesTable(), nullptr);
    EXPECT_EQ(RulesTableByName(QStringLiteral("tv_adv_rules")), nullptr);
    // The feature flag is checked before the table is opened, so no request for it goes out at
    // all.
    EXPECT_TRUE(Requests(QStringLiteral("/v1/data/TV_ADV_RULES")).isEmpty());
    EXPECT_EQ(RulesTableByName(QStringLiteral("TV_NOTHING")), nullptr);
}

TEST_F(RuleFeaturesTest, AFailedOpeningIsTriedAgainAMinuteLater)
{
    TTestClockScope clock;
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + kPartner,
               QStringLiteral(R"({"CLIENT_ID":4,"SIDE":"D","NAME":"Fuel","PRIORITY":10,"ACTIVE":true})"));
    // Only GET is scripted, and only once: the first load fails with 503 and the one after the
    // wait gets the real row.
    Script(QStringLiteral("/v1/data/TV_ADV_RULES"), QStringLiteral("GET"),
           QJsonArray{QJsonObject{{"status", 503}, {"body", R"({"error":"busy"})"}}});
    EXPECT_EQ(AdvRulesTable(), nullptr);
    // One millisecond short of the retry interval the call returns null without asking the server;
    // the further millisecond below reaches the interval exactly, and that is enough to try again.
    clock.Clock().Advance(kAdvRulesRetryMs - 1);
    EXPECT_EQ(AdvRulesTable(), nullptr);
    EXPECT_EQ(Requests(QStringLiteral("/v1/data/TV_ADV_RULES")).size(), 2);   // the POST and the failed load

    clock.Clock().Advance(1);
    TTVBridgeTable *table = AdvRulesTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Fuel"));
    // Table names are matched without regard to case, and the lookup returns the same open table
    // rather than a second copy.
    EXPECT_EQ(RulesTableByName(QStringLiteral("Tv_Adv_Rules")), table);
}

// The posting reads a client's advanced rules from the service's table once and keeps them for
// every line and statement of that client; only ResetAdvancedPosting (or another client) reads the
// table again. A rule switched off in the open table meanwhile is still applied until then.
TEST_F(RuleFeaturesTest, PostingReadsTheClientsAdvancedRulesOnceUntilReset)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_ADV_RULES?partner=") + kPartner,
               QString::fromUtf8(QJsonDocument(QJsonObject{{"CLIENT_ID", 7}, {"SIDE", "D"}, {"NAME", "Phone"},
                                                           {"PRIORITY", 10}, {"ACTIVE", true}, {"KEYWORD", "phone"},
                                                           {"DEF", SplitRuleDef(QStringLiteral("PHONE"),
                                                                                QStringLiteral("Telephone Expense"))}})
                                     .toJson()));
    // The three keyword tables are given no rules, so a match below can only come from the
    // advanced rule.
    auto journal = KeywordTable(TRuleSide::rsJournal, {});
    auto deposit = KeywordTable(TRuleSide::rsDeposit, {});
    auto debit = KeywordTable(TRuleSide::rsDebit, {});
    auto clients = OneRowTable({{QStringLiteral("ID"), ftInteger}, {QStringLiteral("GENERAL_JOURNAL"), ftBoolean}}, {7, false});
    auto lines = LineTable();
    AddLine(*lines, QStringLiteral("PHONE CO"), "-50");
    AddLine(*lines, QStringLiteral("PHONE BILL MARCH"), "-20");
    SetAdvPostingTables(TAdvPostingTables{journal.get(), deposit.get(), debit.get(), clients.get(), nullptr, nullptr});
    int reads = 0;
    // Counts how often the posting asks for the table. This is kept apart from the server loads
    // counted further down, since asking again for an open table need not cause a request.
    SetPostingAdvRulesSource([&reads]() -> TMemTable * {
        ++reads;
        return AdvRulesTable();
    });
    // Comes after the tables and the source are set, so that no rules held from before are used.
    ResetAdvancedPosting();

    const auto matchesEveryLine = [&] {
        bool all = true;
        for (lines->First(); !lines->Eof(); lines->Next()) {
            TRuleMatch match;
            // Once a line fails, matching is skipped for the rest, but the loop still walks the
            // cursor to the end.
            all = all && MatchAdvancedForLine(lines.get(), false, QString(), match)
                  && match.Account == QLatin1String("Telephone Expense");
        }
        return all;
    };
    const auto serviceLoads = [] {
        int n = 0;
        // The row was posted to the same path, so the requests are filtered by method; each GET
        // adds one.
        for (const QJsonValue &r : Requests(QStringLiteral("/v1/data/TV_ADV_RULES")))
            n += r.toObject().value(QStringLiteral("method")).toString() == QLatin1String("GET");
        return n;
    };

    EXPECT_TRUE(matchesEveryLine());
    EXPECT_TRUE(matchesEveryLine());   // a second statement of the same client
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(serviceLoads(), 1);

    // Switched off in the open table: the rules in hand still apply until the reset.
    TTVBridgeTable *table = AdvRulesTable();
    ASSERT_NE(table, nullptr);
    // The table is fetched directly and not through the counting source, so this edit leaves the
    // number of reads untouched.
    for (table->First(); !table->Eof(); table->Next()) {
        table->Edit();
        table->FieldByName(QStringLiteral("ACTIVE")).SetAsBoolean(false);
        table->Post();
    }
    EXPECT_TRUE(matchesEveryLine());
    EXPECT_EQ(reads, 1);

    ResetAdvancedPosting();
    // The last pass left the cursor past the final line, so it has to be moved back to a row
    // before matching.
    lines->First();
    TRuleMatch match;
    EXPECT_FALSE(MatchAdvancedForLine(lines.get(), false, QString(), match));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(serviceLoads(), 1);   // the table itself stays open; only the client's rules are read again

    // The posting holds raw pointers to tables owned by this test, and the source refers to a
    // local counter; both are detached before those go out of scope.
    ResetAdvancedPosting();
    SetAdvPostingTables(std::nullopt);
    SetPostingAdvRulesSource({});
}
