#pragma once

// The whole send loop (bQuickbooksClick) against tavrel-cloud and tavrel-qbd: one read statement of
// workstation 1 on the service with its send-queue row, the review answered by its hook (the lines
// the user left ticked, the account), and the crash tests' child that runs the loop against the
// parent's stand-ins.
#include "posting/uReviewHandOff.h"
#include "posting/uRulePreflight.h"
#include "posting/uSendLoop.h"
#include "clients/uClientLists.h"
#include "KillLoop.h"
#include "app/uProgramWiring.h"
#include "QBDPostingFixture.h"
#include "DemoFirm.h"
#include "bridge/uBridgeClient.h"
#include "ui/uMessageCard.h"
#include "posting/uPostMarks.h"
#include "data/claim/uClaimKeeper.h"
#include "data/claim/uClaimTimes.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"
#include "posting/uGuardCheck.h"
#include "posting/uStatementClaim.h"
#include "quickbooks/uQBListCache.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QJsonDocument>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <utility>

namespace sendloop {

using namespace qbdposting;

class SendLoopRunTest : public QBDPostingTest
{
protected:
    // The send loop runs through the Processing Center, as in the program.
    bool WithWindow() const override { return true; }
    static void SetUpTestSuite()
    {
        // A crash test's child works on its parent's service.
        if (!IsChild())
            Cloud = StartDemoCloud(Firm);
    }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    void SetUp() override
    {
        if (IsChild()) {
            ResetBridgeForTests();
            SetBridgeBaseURL(qEnvironmentVariable("TAVREL_CLOUD_URL"));
            SetBridgeApiKey(qEnvironmentVariable("TAVREL_CLOUD_KEY"));
            SetBridgePartnerId(qEnvironmentVariable("TAVREL_CLOUD_PARTNER"));
        } else {
            ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        }
        QBDPostingTest::SetUp();
        SendLoopHooks().ValidateRules = [] {};
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            return CardResult::Ok;
        });
        // The client, with the company file the stand-in has open (a crash test's child: its
        // parent's stand-in).
        OpenFile = IsChild() ? qEnvironmentVariable("TAVREL_QBD_FILE")
                             : Qbd.Describe().value(QStringLiteral("open_file")).toString();
        LoadClient(false, qEnvironmentVariable("TAVREL_QBD_JOURNAL") == QLatin1String("1"));
        // One read statement of workstation 1 on the service, with its send-queue row.
        TDataModule1 &dm = *Module;
        dm.Workstation = QStringLiteral("1");
        if (!IsChild()) {
            Clear(QStringLiteral("TASKS"));
            Clear(QStringLiteral("TV_SEND_QUEUE"));
            Clear(QStringLiteral("TV_TRANSACTION_LOG"));
            Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", "U-41"},
                                                     {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
            AddTask(QStringLiteral("U-41"), QStringLiteral("Checking"));
        }
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed}) {
            t->Close();
            t->SetFilterName(QStringLiteral("queuews"));
            t->SetFilterArg(QStringLiteral("1"));
            t->Open();
        }
        dm.Table_Send2Server_NoFilter->Close();
        dm.Table_Send2Server_NoFilter->Open();
        // The review: the lines of the statement under review as the user left them.
        ReviewHandOffHooks().ShowReview = [this](TReviewOutcome &) {
            const QString uid = Module->Table_Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString();
            Reviewed.append(uid);
            if (const auto at = OnReview.find(uid); at != OnReview.end())
                at->second();
        };
    }
    void TearDown() override
    {
        ReviewHandOffHooks().ShowReview = nullptr;
        SendLoopHooks().ValidateRules = nullptr;
        SendLoopHooks().PostCurrentTaskToQBO = nullptr;
        ThisRunUIDs().clear();
        SendNextUIDs().clear();
        PartAccountByUID().clear();
        QBDPostingTest::TearDown();
    }

    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }
    static QJsonArray Rows(const QString &resource) { return FirmRows(Partner(), resource); }
    static void Clear(const QString &resource) { ClearFirmRows(Partner(), resource); }
    static void Insert(const QString &resource, const QJsonObject &row)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/%1?partner=%2").arg(resource, Partner()),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    // A read statement (or a part of one) of workstation 1 on the service.
    static void AddTask(const QString &uid, const QString &account)
    {
        Insert(QStringLiteral("TASKS"), {{"UNIQUE_ID", uid}, {"CLIENT_ID", 7}, {"ACCOUNT_NAME", account}, {"WORKSTATION", 1},
                                        {"STARTED", "1"}, {"COMPLETED", "1"}, {"SCANNED_DOC", 0}, {"CREDITCARD", 0},
                                        {"TRANSACTIONS_DATED_TO", "03/28/2024"}, {"FILE_RECEIVED", "2024-03-29T08:00:00"},
                                        {"FILE_CONVERTED", "2024-03-29T08:01:00"}});
    }
    // Read statements of workstation 1 under uids, each with its send-queue row, in place of those
    // on the service, read into the queue as the Processing Center reads it.
    void QueueStatements(std::initializer_list<const char *> uids)
    {
        Clear(QStringLiteral("TASKS"));
        Clear(QStringLiteral("TV_SEND_QUEUE"));
        for (const char *uid : uids) {
            Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", uid},
                                                     {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
            AddTask(QString::fromLatin1(uid), QStringLiteral("Checking"));
        }
        for (TTVBridgeTable *t : {Module->Table_Queue, Module->Table_Completed, Module->Table_Send2Server_NoFilter})
            t->Refresh();
    }
    void LoadClient(bool qbo, bool journal = false)
    {
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QString::fromUtf8(
            QJsonDocument(QJsonArray{QJsonObject{{"ID", 7}, {"CLIENT_NAME", "Acme"}, {"QB_FILE_PATH", ""}, {"QB_FILE_NAME", OpenFile},
                                                 {"GENERAL_JOURNAL", journal}, {"USE_QBO", qbo}}})
                .toJson(QJsonDocument::Compact)));
        Module->Table_Quickbooks->First();
    }
    // The statement's row as the service holds it.
    static QJsonObject TaskRow(const QString &uid)
    {
        for (const QJsonValue &row : Rows(QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject();
        return {};
    }
    // The transaction log's rows on the service, each as "account lines".
    static QString LogRows()
    {
        QStringList rows;
        for (const QJsonValue &v : Rows(QStringLiteral("TV_TRANSACTION_LOG")))
            rows << v.toObject().value("ACCOUNT").toString() + QLatin1Char(' ')
                        + QString::number(v.toObject().value("TOTAL_TRANSACTIONS").toInt());
        return rows.join(QStringLiteral(", "));
    }
    // This computer's run of Continue: true when it stopped (the silent abort).
    bool SendStops()
    {
        try {
            bQuickbooksClick(Window->Posting);
        } catch (const EAbort &) {
            return true;
        }
        return false;
    }
    static bool Done(const QJsonObject &task)
    {
        const QJsonValue stamp = task.value("PARTNER_RECEIVED_FILE");
        return !stamp.isNull() && !stamp.isUndefined() && !stamp.toString().isEmpty();
    }
    // The transactions in the stand-in's company by account, each as "kind date amount".
    std::map<QString, QStringList> PostedByAccount()
    {
        std::map<QString, QStringList> posted;
        for (const QJsonValue &v : Qbd.Transactions()) {
            const QJsonObject t = v.toObject();
            posted[t.value("account").toString()].append(t.value("kind").toString() + QLatin1Char(' ')
                                                         + t.value("date").toString());
        }
        return posted;
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QString OpenFile;
    std::map<QString, std::function<void()>> OnReview;
    QStringList Reviewed;
    QStringList Titles;
};


// The send loop with the duplicate guard on and short claim times in the program's proportions:
// the stale time Stale (a fixture sets its own in its constructor), the keeper renewing every fifth
// of it; a claim write may take 0.3 s and settles in 0.6 s.
class SendLoopClaimTest : public SendLoopRunTest
{
protected:
    void SetUp() override
    {
        SendLoopRunTest::SetUp();
        WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=1\r\n"));
        SetClaimStaleMsForTests(Stale);
        ASSERT_TRUE(SetClaimWriteTimesForTests(300, 600)) << "the settling time outlasts the write limit";
    }
    void TearDown() override
    {
        SetClaimStepHookForTests({});
        StopClaimKeeper();
        SetClaimStaleMsForTests(-1);
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        SendLoopRunTest::TearDown();
    }

    qint64 Stale = 5000;
};

// The child runs the send loop with the duplicate guard on and is killed; the parent's next run of
// the loop loads the lines with their saved ticks, lets the guard look in QuickBooks and sends the
// rest.
class SendLoopCrashTest : public SendLoopRunTest
{
protected:
    void SetUp() override
    {
        SendLoopRunTest::SetUp();
        WriteIni(QStringLiteral("[Posting]\r\nDuplicateGuard=1\r\n"));
        // A killed run's claim is another run's: the run that resumes (the parent, or the next
        // child) takes it over at once instead of after watching it for the stale time. The claim
        // settles briefly.
        SetClaimStaleMsForTests(0);
        ASSERT_TRUE(SetClaimWriteTimesForTests(1000, 1200)) << "the settling time outlasts the write limit";
        // The review of a loaded statement: the lines with the ticks saved by the last send, checked
        // by the guard against what QuickBooks has.
        const QString lines = qEnvironmentVariable("TAVREL_QBD_LINES");
        if (lines == QLatin1String("long"))
            Statement = LongStatement();
        else if (lines == QLatin1String("twins"))
            Statement = kTwinLines;
        OnReview[QStringLiteral("U-41")] = [this] {
            Lines(Statement);
            TStatementContext context = StatementContextOf(Window->Posting);
            TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
            EXPECT_NE(2, GuardReconcile(Window->Posting, false)) << "the guard could look in QuickBooks";
            Window->Posting.Statement.Account = QStringLiteral("Checking");
        };
    }
    void TearDown() override
    {
        SetClaimStaleMsForTests(-1);
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        SendLoopRunTest::TearDown();
    }
    bool Journal = false;
    QList<TLine> Statement = kCrashLines;
    // The suite of the child's bodies.
    QString ChildSuite = QStringLiteral("SendLoopCrashChild");

    void StartChild(QProcess &child, const char *body, const QList<std::pair<QString, QString>> &moreEnv = {})
    {
        const char *lines = Statement.size() > kTwinLines.size() ? "long" : Statement.size() == kTwinLines.size() ? "twins" : "";
        QList<std::pair<QString, QString>> env = {{"TAVREL_CLOUD_URL", Cloud->baseUrl()},
                                                  {"TAVREL_CLOUD_KEY", Firm.value(QStringLiteral("key")).toString()},
                                                  {"TAVREL_CLOUD_PARTNER", Partner()},
                                                  {"TAVREL_QBD_JOURNAL", Journal ? "1" : "0"},
                                                  {"TAVREL_QBD_LINES", lines}};
        env += moreEnv;
        QBDPostingTest::StartChild(child, ChildSuite + QLatin1Char('.') + QLatin1String(body), OpenFile, env);
    }
    QString Memo() { return fCommunication()->MemoCommunication()->Lines().join(QLatin1Char('\n')); }
    // What a killed send leaves: the marker file and a marker saying started, not done.
    void ExpectLeftStarted()
    {
        TStatementContext context = StatementContextOf(Window->Posting);
        EXPECT_TRUE(QFile::exists(TPostingGuard(context).PostingMarkerFile(QStringLiteral("U-41"))));
        const TGuardMarker marker = ParsePostingMarker(TaskRow(QStringLiteral("U-41")).value("TRANSACTIONS_LOG").toString());
        EXPECT_TRUE(marker.Valid && !marker.Done);
        EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));
    }
    // The child runs the loop and is killed at the moment; the parent's run sends the rest.
    void KillAndResume(const std::function<bool()> &moment)
    {
        QProcess child;
        StartChild(child, "Sends");
        ASSERT_TRUE(KillWhen(child, moment));
        ExpectLeftStarted();
        bQuickbooksClick(Window->Posting);
        ExpectSentOnceAndDone();
    }
    // Every line once in QuickBooks, the statement stamped done with its marker done, and neither
    // the saved ticks nor the marker file left behind.
    void ExpectSentOnceAndDone()
    {
        ExpectEachLineInOnce(Statement);
        const QJsonObject task = TaskRow(QStringLiteral("U-41"));
        EXPECT_TRUE(Done(task)) << "stamped done";
        const QString log = task.value("TRANSACTIONS_LOG").toString();
        const TGuardMarker marker = ParsePostingMarker(log);
        EXPECT_TRUE(marker.Valid && marker.Done) << log.toStdString();
        TStatementContext context = StatementContextOf(Window->Posting);
        EXPECT_FALSE(QFile::exists(TWorkState(context).GetTransactionStateFile())) << "saved ticks gone";
        EXPECT_FALSE(QFile::exists(TPostingGuard(context).PostingMarkerFile(QStringLiteral("U-41")))) << "marker file gone";
        EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    }
};

} // namespace sendloop
