/*
 * Gives each Smart window test a known start. One tavrel-cloud process serves a whole suite, while
 * SetUp clears its state and enters the firm again for each test, resets the client-side feature
 * and industry state, and loads three clients through UseClientFile. Tests then install a card
 * hook and open a window; the hook gets the window, drives it and returns its answer. TearDown
 * removes the hook and the overrides before the base class shuts down, so nothing set by one test
 * reaches the next.
 */
#pragma once

// Shared by the Smart window tests: tavrel-qbd with the client's company file, tavrel-cloud with the
// firm (statement jobs stepping every 60 ms), the clients table with Harbor Bakery Inc (21) current,
// and the terms file in a folder of the test's own. Every card and Smart window is answered through
// the card hook the test installs.
#include "../clients/ClientsFixture.h"
#include "../quickbooks/test_QBDFixture.h"
#include "../rules/RuleCloud.h"

#include "smart/uIndustries.h"
#include "smart/uIndustryPick.h"
#include "smart/uSmartCategorize.h"
#include "smart/uSmartKit.h"

#include "Artifacts.h"

#include "clients/uQBDLink.h"
#include "platform/uFolders.h"
#include "rules/uIndustryService.h"
#include "rules/uRuleSessions.h"
#include "rules/uRulesFeatures.h"
#include "rules/uSmartJobs.h"
#include "ui/uCardTestHook.h"

#include <QTemporaryDir>
#include <QTest>

namespace smarttest {

using namespace rulecloud;

constexpr qint64 kClient = 21;
inline const QString kClientName = QStringLiteral("Harbor Bakery Inc");
inline const QString kTitle = QStringLiteral("Harbor Checking 0042, November 2026");

class SmartFixture : public QBDTest
{
protected:
    // Starts the process only when none is running, because Cloud() is shared state that outlives
    // a single test.
    static void SetUpTestSuite()
    {
        if (!Cloud())
            Cloud() = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Rule firm"));
    }
    static void TearDownTestSuite()
    {
        // The pointer must go back to null after the delete: SetUpTestSuite tests it, and a stale
        // one would keep the next suite from starting its own process.
        delete Cloud();
        Cloud() = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        // The base goes first because UseClientFile, at the end, asks Qbd which company file is
        // open.
        QBDTest::SetUp();
        ASSERT_TRUE(Cloud() && Cloud()->isRunning());
        ASSERT_TRUE(Home.isValid());
        // Home is a new folder for each test, so terms remembered by one test do not count as
        // accepted in the next.
        OverrideFolderForTests(TFolder::RoamingAppData, Home.path());
        PointBridgeAtCloud();
        Control(QStringLiteral("/__test/reset"));
        Control(QStringLiteral("/__test/firms"), QJsonObject{{"partner", kPartner}, {"key", kKey}, {"name", "Rule firm"}});
        Control(QStringLiteral("/__test/smart-step"), QJsonObject{{"partner", kPartner}, {"ms", 60}});
        ResetRulesFeaturesForTests();
        ResetIndustryServiceForTests();
        SetSmartAdminForTests(false);
        UseClientFile(QString());
    }
    void TearDown() override
    {
        // The hooks capture locals of the test body by reference, and those are gone by now, so
        // the hook is dropped before anything else runs.
        SetCardAnswerHook({});
        SetSmartAdminForTests(std::nullopt);
        ResetIndustryServiceForTests();
        ResetRulesFeaturesForTests();
        ResetFolderOverrides();
        QBDTest::TearDown();
    }

    // The client's row with the stand-in's open company file, or another file name.
    void UseClientFile(const QString &otherFile)
    {
        const QString file = Qbd.Describe().value(QStringLiteral("main_file")).toString();
        QString folder, name;
        SplitCompanyFile(file, folder, name);
        // Only client 21 takes the other file name; 22 and 23 keep the open file. An empty name
        // gives all three the open file.
        Module.Clients({TClientsModule::DesktopRow(kClient, kClientName, folder, otherFile.isEmpty() ? name : otherFile),
                        TClientsModule::DesktopRow(22, QStringLiteral("Lakeside Dentistry LLC"), folder, name),
                        TClientsModule::DesktopRow(23, QStringLiteral("Northwind Holdings"), folder, name)});
    }
    void AddChart()
    {
        AddAccount(QStringLiteral("Meals"), atExpense);
        AddAccount(QStringLiteral("Sales"), atIncome);
        AddAccount(QStringLiteral("Supplies"), atExpense);
    }
    static void AcceptTermsHere()
    {
        QString error;
        // A failed assertion leaves only this helper, before the local acceptance is written; the
        // calling test goes on.
        ASSERT_TRUE(AgreeSmartTerms(error)) << error.toStdString();
        RememberSmartTermsHere();
    }
    static QList<TSmartRow> Lines()
    {
        auto line = [](const char *key, const char *desc, const char *amount, QChar side, bool white) {
            TSmartRow r;
            r.Key = QString::fromLatin1(key);
            r.Desc = QString::fromLatin1(desc);
            // The day is the key's last digit, so r3 is dated 2026-11-03. A key ending in 0 would
            // give day 00, which is no date.
            r.Date = QStringLiteral("2026-11-0") + r.Key.right(1);
            r.Amount = Currency::FromText(QString::fromLatin1(amount));
            r.Side = side;
            r.White = white;
            // A line that is not white carries the account and the rule that gave it; white lines
            // leave these fields at their defaults.
            if (!white) {
                r.Acc = QStringLiteral("Meals");
                r.RuleID = 5;
                r.RuleTable = QStringLiteral("TV_DEBIT_RULES");
            }
            return r;
        };
        return {line("r1", "KING ARTHUR FLOUR 2231", "-412.5", QLatin1Char('D'), true),
                line("r2", "SQUARE DEPOSIT 1104", "1280.0", QLatin1Char('P'), true),
                line("r3", "STARBUCKS 88", "-12.75", QLatin1Char('D'), false)};
    }
    static int Calls(const QString &path) { return int(Requests(path).size()); }
    static QString SessionStatus(const QString &session)
    {
        QString error;
        const auto s = ReadSmartSession(session, error);
        // A failed read gives an empty status, so a comparison with an expected status fails
        // instead of reading an empty optional.
        return s ? s->value("STATUS").toString() : QString();
    }
    static void Snap(QWidget *w, const QString &name)
    {
        // A widget that was never shown may not have its style applied yet, so it is polished
        // before it is drawn.
        w->ensurePolished();
        EXPECT_TRUE(RenderWidgetToPng(w, ArtifactPng(QStringLiteral("smart"), name)));
    }
    // Runs the event loop while it waits, so timers and network answers keep arriving; false means
    // the time ran out.
    static bool WaitFor(const std::function<bool()> &done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

    QTemporaryDir Home;
    TClientsModule Module;
};

} // namespace smarttest
