/*
 * Sets up a firm's server, a QuickBooks double and the clients' tables, so that tests can run a
 * rule copy from end to end and count what arrived. The server is started once for the suite and
 * emptied before each test, which then registers the firm, opens the rule tables and seeds the
 * rules through the same call that applies rule sessions. A test takes a ready copy state from
 * Prepared, runs the copy and compares DestRows, Accounts or the server log with what it expects.
 * The hook for names writes into members of the fixture, so it has to be removed before the
 * fixture goes.
 */
#pragma once

// Shared by the copy rules tests: tavrel-qbd with this client's company (Fuel, Sales, Utilities) and
// tavrel-cloud with the firm's rules: the source Maple Bakery (7) with three keyword rules (one whose
// account Water this client lacks) and an advanced deposit rule, this client Harbor Dental (12,
// deposit and debit rules) with one keyword rule. The names check hook records what it is asked
// and settles Shell as "Shell Oil Co".
#include "../clients/ClientsFixture.h"
#include "../quickbooks/test_QBDFixture.h"
#include "../rules/RuleCloud.h"

#include "rules_screen/uCopyRulesRun.h"

#include "clients/uQBDLink.h"

#include "rules/uAdvRulesTable.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleNameList.h"
#include "rules/uRuleSessions.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uMemTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace copyrules {

using namespace rulecloud;

// Client IDs of the two ends of a copy. The counting helpers tell the rows apart by them alone, so
// they must differ.
constexpr qint64 kDest = 12;
constexpr qint64 kSource = 7;

class CopyRulesFixture : public QBDTest
{
protected:
    static void SetUpTestSuite()
    {
        // Started only when none is there yet. The single tests share it and clear its data in
        // SetUp.
        if (!Cloud())
            Cloud() = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Rule firm"));
    }
    static void TearDownTestSuite()
    {
        delete Cloud();
        // Set to null so that the next suite starts a server of its own and does not use the
        // deleted one.
        Cloud() = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // The base class goes first, as the company file asked for below comes from the QuickBooks
        // double it sets up.
        QBDTest::SetUp();
        ASSERT_TRUE(Cloud() && Cloud()->isRunning());
        PointBridgeAtCloud();
        Control(QStringLiteral("/__test/reset"));
        // The reset comes first and the firm is registered again after it, before anything is sent
        // with its key.
        Control(QStringLiteral("/__test/firms"), QJsonObject{{"partner", kPartner}, {"key", kKey}, {"name", "Rule firm"}});
        ResetRuleServiceForTests();
        ResetAdvRulesTableForTests();
        // The client's row is built with the folder and name of the file the double has open, so
        // the client and the company belong together.
        const QString file = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        QString folder, name;
        SplitCompanyFile(file, folder, name);
        DestRow = TClientsModule::DesktopRow(kDest, QStringLiteral("Harbor Dental"), folder, name);
        // Makes this client one with deposit and debit rules, which decides the tables that copied
        // rules go to.
        DestRow.insert("GENERAL_JOURNAL", false);
        SourceRow = TClientsModule::DesktopRow(kSource, QStringLiteral("Maple Bakery"), folder, QStringLiteral("Maple.qbw"));
        Module.Clients({DestRow, SourceRow});
        TDataModule1 &dm = Module.Module();
        for (TTVBridgeTable *t : {dm.Table_Rules, dm.Table_Deposit_Rules, dm.Table_Debit_Rules})
            t->Open();
        ASSERT_NE(AdvRulesTable(), nullptr);
        AddAccount(QStringLiteral("Fuel"), atExpense);
        AddAccount(QStringLiteral("Sales"), atIncome);
        AddAccount(QStringLiteral("Utilities"), atExpense);

        // The advanced rule is built as an object and stored through BuildRuleDef, so its DEF text
        // has the form that reading it back expects.
        TAdvRule grant = NewKeywordAdvRule(TRuleSide::rsDeposit, QStringLiteral("GRANT"));
        grant.ThenA.Present = true;
        grant.ThenA.Account = QStringLiteral("Sales");
        grant.ThenA.Entity = QStringLiteral("State of Ohio");
        Seed({KwRow("TV_DEBIT_RULES", kSource, "SHELL", "Fuel", "Shell"),
              KwRow("TV_DEBIT_RULES", kSource, "CITY WATER", "Water", "City"),
              KwRow("TV_DEPOSIT_RULES", kSource, "STRIPE", "Sales", "Stripe"),
              KwRow("TV_DEBIT_RULES", kDest, "AMAZON", "Supplies", ""),
              QJsonObject{{"table", "TV_ADV_RULES"},
                          {"row", QJsonObject{{"CLIENT_ID", kSource}, {"SIDE", "P"}, {"NAME", "Grants"}, {"PRIORITY", 10},
                                              {"ACTIVE", true}, {"KEYWORD", "GRANT"}, {"ACCOUNT", "Sales"},
                                              {"DEF", BuildRuleDef(grant)}}}}});
        // Stands in for the window that asks about names. It notes the caller and the names,
        // changes one of them and reports that nothing had to be asked. It captures this, which is
        // why TearDown puts an empty hook in its place.
        SetCheckRuleNamesHook([this](int, const QString &, const QString &where, TRuleNameList &names, bool createNow) {
            Checked << where;
            EXPECT_TRUE(createNow);
            for (TRuleName &n : names) {
                NamesAsked << n.Name;
                if (n.Name == QLatin1String("Shell"))
                    n.Use = QStringLiteral("Shell Oil Co");
            }
            return int(rncNothingAsked);
        });
    }
    // The log and the activity are reset first and the base class comes last, as it takes down
    // what the others were set up on.
    void TearDown() override
    {
        ResetServerLogForTests();
        ResetActivityForTests();
        SetCheckRuleNamesHook({});
        ResetAdvRulesTableForTests();
        ResetRuleServiceForTests();
        QBDTest::TearDown();
    }

    static QJsonObject KwRow(const char *table, qint64 client, const char *word, const char *account, const char *party)
    {
        // Deposit rules keep their party in the customer column, the other keyword tables in the
        // vendor column.
        const QString partyField = QLatin1String(table) == QLatin1String("TV_DEPOSIT_RULES") ? "CUSTOMER_ACCOUNT" : "VENDOR_ACCOUNT";
        return {{"table", table},
                {"row", QJsonObject{{"CLIENT_ID", client}, {"RULE_NAME", word}, {"WORD", word}, {"ACCOUNT", account},
                                    {partyField, party}}}};
    }
    // Sends the rows as one MANUAL session. The ASSERT leaves only this helper, so its message is
    // the place to look when later counts are off.
    static void Seed(const QJsonArray &add)
    {
        QJsonObject answer;
        QString error;
        ASSERT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", NewSessionId("M")}, {"kind", "MANUAL"}, {"client_id", kSource},
                                                   {"title", "seed"}, {"add", add}},
                                       answer, error))
            << error.toStdString();
    }
    static int ServerRows(const QString &table, qint64 client)
    {
        int n = 0;
        const QJsonArray rows =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(table, kPartner)).toUtf8()).array();
        // The request names table and partner but no client, so the client is picked out here. The
        // comparison adds 1 or 0.
        for (const QJsonValue &row : rows)
            n += row.toObject().value("CLIENT_ID").toInteger() == client;
        return n;
    }
    // Walks a clone, so counting does not move the cursor of the table the code under test works
    // with.
    static int LocalRows(TMemTable *table, qint64 client)
    {
        TMemTable walk;
        walk.CloneCursor(*table);
        int n = 0;
        for (walk.First(); !walk.Eof(); walk.Next())
            n += walk.FieldByName("CLIENT_ID").AsLargeInt() == client;
        return n;
    }
    // Rows of this client on the service and in memory, per table.
    QList<int> DestRows()
    {
        TDataModule1 &dm = Module.Module();
        return {ServerRows("TV_DEBIT_RULES", kDest), ServerRows("TV_DEPOSIT_RULES", kDest), ServerRows("TV_ADV_RULES", kDest),
                LocalRows(dm.Table_Debit_Rules, kDest), LocalRows(dm.Table_Deposit_Rules, kDest),
                LocalRows(AdvRulesTable(), kDest)};
    }
    // The source read, this client's chart read and the maps built, Water to be created.
    TCopyState Prepared()
    {
        TCopyState state;
        state.ClientID = kDest;
        state.ClientName = QStringLiteral("Harbor Dental");
        state.IsJournal = CurrentClientUsesJournal();
        state.SrcID = kSource;
        state.SrcName = QStringLiteral("Maple Bakery");
        ReadCopySourceRules(state, true);
        QString error;
        EXPECT_TRUE(ReadCopyChart(state, error)) << error.toStdString();
        // Needs both the rules and the chart read above: the first give the accounts to map, the
        // second what they can go to.
        BuildMaps(state);
        // The chart has Utilities but no such account below it, so this pick asks for a new one.
        EXPECT_TRUE(DestPicked(state, FindMap(state.Maps, "Water"), false, "Utilities:Water"));
        return state;
    }
    QStringList Accounts()
    {
        QStringList names;
        TiqbObjSearch s;
        s.SetQBConnectionString(kTavrelApp);
        s.SetQueryType(qtAccountSearch);
        s.Search();
        for (int i = 0; i < s.ResultCount(); ++i)
            names << s.ResultName(i);
        return names;
    }

    // Starts the server log; LogMessageArrives then waits (in real time, for its worker) for a row.
    static void StartLog()
    {
        ResetServerLogForTests();
        StartServerLog();
    }
    // Asks the server again every 20 ms for up to 60 seconds and gives false when time runs out.
    // Events are processed between the requests, so work queued for this thread can go on while
    // the test waits.
    static bool LogMessageArrives(const QString &level, const QString &msgStart)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const QJsonArray rows = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/log")).toUtf8()).array();
            for (const QJsonValue &row : rows) {
                const QJsonObject r = row.toObject().value("row").toObject();
                if (r.value("level").toString() == level && r.value("msg").toString().startsWith(msgStart))
                    return true;
            }
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return false;
    }

    TClientsModule Module;
    QJsonObject DestRow, SourceRow;   // the clients table's rows of this client and of the source
    TCardScript Cards;
    // One entry for each call of the names hook, and NamesAsked has one for each name in those
    // calls.
    QStringList Checked;
    QStringList NamesAsked;
};

} // namespace
