// A statement of two accounts from the send to tavrel-qbd, with the real review window: the send
// loop reads it, the review shows it with its accounts banner, the user ticks both accounts and gives
// savings its QuickBooks account, and closing the review sends it. The statement is split on the
// cloud stand-in; checking is posted first, then the savings part in the same send without a
// question, each to its own account, nothing twice. Also: savings left out waits as a statement of
// its own and is posted by a later send; a refused split posts nothing; the cards of one bill that
// go to one QuickBooks account are posted whole without a split call.
#include "../processing/QBDPostingFixture.h"

#include "CloudFirm.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "processing/uSendLoop.h"
#include "review/uAcctMap.h"
#include "review_ui/uAccountsBanner.h"
#include "review_ui/uDestinationUi.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "review_ui/uSendChecks.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>

using namespace qbdposting;

namespace {

const QString kUid = QStringLiteral("U-2A");
const QString kPart = QStringLiteral("U-2A--P2");
const QString kPlan = QStringLiteral("Each account goes to its own QuickBooks account");

const QList<TLine> kTwoAccountLines = {{"03/02/2024", "PAYROLL ACME", "1250.00"},
                                       {"03/04/2024", "STAPLES STORE", "-82.25"},
                                       {"03/09/2024", "TRANSFER FROM CHECKING", "300.00"},
                                       {"03/28/2024", "INTEREST PAID", "0.42"}};

QString TwoAccountMap()
{
    return QStringLiteral(R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[)"
                          R"([0,"2024-03-02","1250.00","PAYROLL ACME"],[0,"2024-03-04","-82.25","STAPLES STORE"],)"
                          R"([1,"2024-03-09","300.00","TRANSFER FROM CHECKING"],[1,"2024-03-28","0.42","INTEREST PAID"]],)"
                          R"("summary":[{"a":1,"open":"1000.00","close":"1300.42","dep":"300.42","deb":"0"}]})");
}

// What the user does in the review window, once it is up; the window then closes as a send.
using TReviewStep = std::function<void(TfReviewTransactions &)>;

class SplitSendJourney : public QBDPostingTest
{
protected:
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        QBDPostingTest::SetUp();
        SendLoopHooks().ValidateRules = [] {};
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            if (card.Title == QLatin1String("Ready to send?"))
                return 102;
            return CardResult::Ok;
        });
        ReviewExtensions() = {};
        ReviewExtensions().AccountsBanner = [](TfReviewTransactions &w) { UpdateAccountsBanner(w); };
        InstallSendChecks();
        ResetAcctMapForTests();
        SendNextParts().clear();
        NextPartAccounts().clear();
        OpenFile = Qbd.Describe().value(QStringLiteral("open_file")).toString();
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QString::fromUtf8(
            QJsonDocument(QJsonArray{QJsonObject{{"ID", 7}, {"CLIENT_NAME", "Acme"}, {"QB_FILE_PATH", ""}, {"QB_FILE_NAME", OpenFile},
                                                 {"GENERAL_JOURNAL", false}, {"USE_QBO", false}}})
                .toJson(QJsonDocument::Compact)));
        Module->Table_Quickbooks->First();
        Module->Workstation = QStringLiteral("1");
        for (const char *resource : {"TASKS", "TV_SEND_QUEUE", "TV_TRANSACTION_LOG"})
            ClearFirmRows(Partner(), QLatin1String(resource));
        // The review: the real window over the Processing Center, with the user's steps.
        ReviewHandOffHooks().ShowReview = [this](TReviewOutcome &outcome) {
            const QString uid = Module->Table_Completed->FieldByName(QStringLiteral("UNIQUE_ID")).AsString();
            Reviewed.append(uid);
            const TReviewStep step = Steps.count(uid) ? Steps[uid] : TReviewStep();
            QTimer poll;
            poll.setInterval(20);
            QObject::connect(&poll, &QTimer::timeout, [&poll, step] {
                TfReviewTransactions *w = fReviewTransactions.data();
                // The user acts once the window has loaded and stands on the screen.
                if (!w || !w->isVisible() || QApplication::activeModalWidget() != w || !w->FLoadedThisOpen || w->FOpenHeld
                    || !w->windowHandle() || !w->windowHandle()->isExposed())
                    return;
                poll.stop();
                if (step)
                    step(*w);
                w->close();
            });
            poll.start();
            ShowReviewFor(*Window, {Module->Table_Client_Transactions, Module->Table_Completed, Module->Table_Queue}, outcome);
        };
    }
    void TearDown() override
    {
        ReviewHandOffHooks().ShowReview = nullptr;
        SendLoopHooks().ValidateRules = nullptr;
        delete fReviewTransactions.data();
        ReviewExtensions() = {};
        ResetAcctMapForTests();
        ThisRunUIDs().clear();
        SendNextUIDs().clear();
        SendNextParts().clear();
        NextPartAccounts().clear();
        PartAccountByUID().clear();
        QBDPostingTest::TearDown();
    }

    static QString Partner() { return Firm.value(QStringLiteral("partner")).toString(); }
    static void Insert(const QString &resource, const QJsonObject &row)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/%1?partner=%2").arg(resource, Partner()),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    // A read statement of several accounts, queued for this workstation, with its accounts map.
    void Queue(const QString &uid, const QString &account, const QString &note, const QString &map, bool card,
               const QString &credits, const QString &debits, const QList<TLine> &lines)
    {
        Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", uid},
                                                 {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", card}});
        // The task with its lines in its stored table, as the service keeps a read statement.
        QJsonArray rows;
        for (const TLine &line : lines)
            rows.append(QJsonObject{{"Date", QLatin1String(line.Date)}, {"Description", QLatin1String(line.Desc)},
                                    {"Total", QLatin1String(line.Total)}});
        const QJsonObject task{{"UNIQUE_ID", uid}, {"CLIENT_ID", 7}, {"ACCOUNT_NAME", account}, {"WORKSTATION", 1},
                               {"STARTED", "1"}, {"COMPLETED", "1"}, {"SCANNED_DOC", 0}, {"CREDITCARD", card ? 1 : 0},
                               {"ACCOUNTS_NOTE", note}, {"ACCOUNT_NUMBER", "XXXX1234"}, {"BANK", "Harbor Savings"},
                               {"VERSION", 2}, {"CSV", 0}, {"CREDITS_TOTAL", credits.toDouble()}, {"DEBITS_TOTAL", debits.toDouble()},
                               {"TRANSACTIONS_DATED_FROM", "03/01/2024"}, {"TRANSACTIONS_DATED_TO", "03/28/2024"},
                               {"FILE_RECEIVED", "2024-03-29T08:00:00"}, {"FILE_CONVERTED", "2024-03-29T08:01:00"}};
        const QJsonDocument stored = CloudControl(*Cloud, "/__test/statement", {{"partner", Partner()}, {"task", task}, {"lines", rows}});
        ASSERT_TRUE(stored.isObject()) << "the stand-in took the statement";
        AcctMapPut(uid, map);
    }
    // The send loop's tables as the Processing Center opens them, then a send of everything queued.
    void Send()
    {
        TDataModule1 &dm = *Module;
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed}) {
            t->Close();
            t->SetFilterName(QStringLiteral("queuews"));
            t->SetFilterArg(QStringLiteral("1"));
            t->Open();
        }
        dm.Table_Send2Server_NoFilter->Close();
        dm.Table_Send2Server_NoFilter->Open();
        bQuickbooksClick(*Window);
    }
    static QJsonObject TaskRow(const QString &uid)
    {
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject();
        return {};
    }
    static bool Done(const QString &uid)
    {
        const QJsonValue stamp = TaskRow(uid).value("PARTNER_RECEIVED_FILE");
        return !stamp.isNull() && !stamp.isUndefined() && !stamp.toString().isEmpty();
    }
    // The transactions in the stand-in's company by account, each as "date amount".
    std::map<QString, QStringList> PostedByAccount()
    {
        std::map<QString, QStringList> posted;
        for (const QJsonValue &v : Qbd.Transactions()) {
            const QJsonObject t = v.toObject();
            posted[t.value("account").toString()].append(t.value("date").toString());
        }
        return posted;
    }
    // "Show all accounts" in the banner, and each account's QuickBooks account.
    static void TickBothAndGiveSavingsItsAccount(TfReviewTransactions &w)
    {
        ApplyReviewDestination(w, QStringLiteral("Checking"), false, true);
        TAccountsBanner &banner = AccountsBannerOf(w);
        ASSERT_TRUE(banner.FState.HasMap());
        ASSERT_FALSE(banner.FLayout.AllPill.isEmpty()) << "the first showing keeps the sent account alone";
        QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
        banner.FState.Dest[1] = QStringLiteral("Savings");
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    QString OpenFile;
    std::map<QString, TReviewStep> Steps;
    QStringList Reviewed;
    QStringList Titles;
};

} // namespace

TEST_F(SplitSendJourney, BothAccountsTickedEachGoesToItsOwnAccountInOneSend)
{
    Queue(kUid, QStringLiteral("Checking 1234"), QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"),
          TwoAccountMap(), false, QStringLiteral("1550.42"), QStringLiteral("82.25"), kTwoAccountLines);
    Steps[kUid] = [](TfReviewTransactions &w) { TickBothAndGiveSavingsItsAccount(w); };

    Send();

    EXPECT_EQ(Reviewed, (QStringList{kUid, kPart})) << "each part reviewed once";
    EXPECT_EQ(Titles.count(kPlan), 1) << Titles.join(" / ").toStdString();
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(Qbd.Transactions().size(), 4) << "nothing sent twice";
    EXPECT_TRUE(Done(kUid));
    EXPECT_TRUE(Done(kPart));
    EXPECT_EQ(TaskRow(kPart).value("ACCOUNT_NAME").toString(), QStringLiteral("Savings"));
}

// Savings left out: checking is posted, savings waits as a statement of its own, and a later send of
// that statement posts it to the account the user gives it.
TEST_F(SplitSendJourney, ALeftOutAccountWaitsAndIsPostedByALaterSend)
{
    Queue(kUid, QStringLiteral("Checking 1234"), QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"),
          TwoAccountMap(), false, QStringLiteral("1550.42"), QStringLiteral("82.25"), kTwoAccountLines);
    Steps[kUid] = [](TfReviewTransactions &w) { ApplyReviewDestination(w, QStringLiteral("Checking"), false, true); };

    Send();

    EXPECT_EQ(Reviewed, QStringList{kUid});
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(Qbd.Transactions().size(), 2);
    EXPECT_TRUE(Done(kUid));
    ASSERT_FALSE(TaskRow(kPart).isEmpty()) << "savings waits in the Processing Center";
    EXPECT_FALSE(Done(kPart));
    EXPECT_EQ(TaskRow(kPart).value("TRANSACTIONS").toInt(), 2);

    // Later the user sends the waiting statement and gives it its account.
    Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", kPart},
                                             {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
    Reviewed.clear();
    Steps[kPart] = [](TfReviewTransactions &w) { ApplyReviewDestination(w, QStringLiteral("Savings"), false, true); };

    Send();

    EXPECT_EQ(Reviewed, QStringList{kPart});
    posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(posted[QStringLiteral("Checking")].size(), 2) << "checking's lines are not sent again";
    EXPECT_EQ(Qbd.Transactions().size(), 4);
    EXPECT_TRUE(Done(kPart));
}

// A split the service refuses keeps the review open with nothing posted; sent again once the
// service takes it, each account gets its lines.
TEST_F(SplitSendJourney, ARefusedSplitPostsNothingAndTheNextSendSplits)
{
    Queue(kUid, QStringLiteral("Checking 1234"), QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"),
          TwoAccountMap(), false, QStringLiteral("1550.42"), QStringLiteral("82.25"), kTwoAccountLines);
    Steps[kUid] = [this](TfReviewTransactions &w) {
        TickBothAndGiveSavingsItsAccount(w);
        CloudControl(*Cloud, "/__test/script", {{"path", "/v1/tasks/split"}, {"method", "POST"}, {"status", 500}});
        w.close();
        EXPECT_TRUE(w.isVisible()) << "the review stays";
        EXPECT_EQ(Titles.count(QStringLiteral("The accounts could not be kept apart")), 1);
        EXPECT_EQ(Qbd.Transactions().size(), 0) << "nothing is posted";
        EXPECT_TRUE(TaskRow(kPart).isEmpty());
    };

    Send();

    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(Qbd.Transactions().size(), 4);
}

// One bill of three cards, every card going to the one QuickBooks card account: posted whole, with
// no split call.
TEST_F(SplitSendJourney, OneBillOfThreeCardsToOneAccountGoesWholeWithoutASplit)
{
    const QString map = QStringLiteral(
        R"({"accounts":["Visa ending 1111","Visa ending 2222","Visa ending 3333"],"kinds":["card","card","card"],"tx":[)"
        R"([0,"2024-03-02","-40.00","CAFE ONE"],[1,"2024-03-04","-12.50","BOOKSHOP"],)"
        R"([2,"2024-03-09","-300.00","HARDWARE"],[2,"2024-03-28","25.00","REFUND"]],)"
        R"("summary":[{"a":0,"open":"0.00","close":"327.50"}]})");
    Queue(kUid, QStringLiteral("Visa 1111"), QStringLiteral("3 cards: Visa ending 1111; Visa ending 2222; Visa ending 3333"),
          map, true, QStringLiteral("25.00"), QStringLiteral("352.50"),
          {{"03/02/2024", "CAFE ONE", "-40.00"}, {"03/04/2024", "BOOKSHOP", "-12.50"},
           {"03/09/2024", "HARDWARE", "-300.00"}, {"03/28/2024", "REFUND", "25.00"}});
    const auto splitCalls = [] {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/tasks/split")).toUtf8()).array().size();
    };
    const qsizetype callsBefore = splitCalls();
    Steps[kUid] = [](TfReviewTransactions &w) {
        ApplyReviewDestination(w, QStringLiteral("Visa"), false, true);
        TAccountsBanner &banner = AccountsBannerOf(w);
        ASSERT_TRUE(banner.FState.HasMap());
        ASSERT_EQ(banner.FState.BillMain, 0) << "read as one bill";
        if (!banner.FLayout.AllPill.isEmpty())
            QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
        for (int i = 1; i < 3; ++i)
            banner.FState.Dest[size_t(i)] = QStringLiteral("Visa");
    };

    Send();

    EXPECT_EQ(Reviewed, QStringList{kUid});
    EXPECT_EQ(Titles.count(kPlan), 0) << Titles.join(" / ").toStdString();
    EXPECT_EQ(PostedByAccount()[QStringLiteral("Visa")].size(), 4) << "the whole bill";
    EXPECT_EQ(Qbd.Transactions().size(), 4);
    EXPECT_TRUE(Done(kUid));
    EXPECT_TRUE(TaskRow(kPart).isEmpty());
    EXPECT_EQ(splitCalls(), callsBefore) << "no split call";
}
