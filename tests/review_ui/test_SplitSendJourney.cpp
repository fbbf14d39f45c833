// A statement of two accounts from the send to tavrel-qbd (and to tavrel-qbo for an Online client),
// with the real review window: the send
// loop reads it, the review shows it with its accounts banner, the user ticks both accounts and gives
// savings its QuickBooks account, and closing the review sends it. The statement is split on the
// cloud stand-in; checking is posted first, then the savings part in the same send without a
// question, each to its own account, nothing twice. Also: savings left out waits as a statement of
// its own and is posted by a later send; a refused split posts nothing; the cards of one bill that
// go to one QuickBooks account are posted whole without a split call.
#include "../posting/QBDPostingFixture.h"
#include "../posting/QBOPostingFixture.h"
#include "ReviewWindowFixture.h"

#include "CloudFirm.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "posting/uSendLoop.h"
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
const QString kMissing = QStringLiteral("This bank account isn't in QuickBooks yet");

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

// The send loop over statements of several accounts, on the cloud stand-in's demo firm, with the
// real review window answering the user's steps; shared by the Desktop and the Online journeys.
struct TSplitJourney
{
    const StandinProcess *Cloud = nullptr;
    QString Partner;
    TDataModule1 *Module = nullptr;
    TfDashboard *Window = nullptr;
    qint64 ClientId = 0;
    std::map<QString, TReviewStep> Steps;
    QStringList Reviewed;
    QStringList Titles;

    void Install()
    {
        SendLoopHooks().ValidateRules = [] {};
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Titles.append(card.Title);
            if (card.Title == QLatin1String("Ready to send?"))
                return 102;
            return CardResult::Ok;
        });
        // The review's parts as the program fills them.
        WireReviewForTest();
        ResetAcctMapForTests();
        SendNextParts().clear();
        NextPartAccounts().clear();
        Module->Workstation = QStringLiteral("1");
        for (const char *resource : {"TASKS", "TV_SEND_QUEUE", "TV_TRANSACTION_LOG"})
            ClearFirmRows(Partner, QLatin1String(resource));
        // The review: the program's own hand-off to the real window over this Processing Center,
        // with the user's steps once the window is up.
        fDashboard = Window;
        WireReviewHandOff();
        ReviewHandOffHooks().ShowReview = [this, showReview = ReviewHandOffHooks().ShowReview](TReviewOutcome &outcome) {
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
            showReview(outcome);
        };
    }
    void Uninstall()
    {
        ReviewHandOffHooks().ShowReview = nullptr;
        SendLoopHooks().ValidateRules = nullptr;
        SendLoopHooks().PostCurrentTaskToQBO = nullptr;
        delete fReviewTransactions.data();
        UnwireReviewForTest();
        fDashboard = nullptr;
        ResetAcctMapForTests();
        ThisRunUIDs().clear();
        SendNextUIDs().clear();
        SendNextParts().clear();
        NextPartAccounts().clear();
        PartAccountByUID().clear();
    }

    void Insert(const QString &resource, const QJsonObject &row) const
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/%1?partner=%2").arg(resource, Partner),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
    void QueueRow(const QString &uid, bool card) const
    {
        Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner}, {"CLIENT_ID", QString::number(ClientId)},
                                                 {"UNIQUE_ID", uid}, {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", card}});
    }
    // A read statement of several accounts, queued for this workstation, with its accounts map.
    void Queue(const QString &uid, const QString &account, const QString &note, const QString &map, bool card,
               const QString &credits, const QString &debits, const QList<TLine> &lines, const QJsonObject &more = {}) const
    {
        QueueRow(uid, card);
        // The task with its lines in its stored table, as the service keeps a read statement.
        QJsonArray rows;
        for (const TLine &line : lines)
            rows.append(QJsonObject{{"Date", QLatin1String(line.Date)}, {"Description", QLatin1String(line.Desc)},
                                    {"Total", QLatin1String(line.Total)}});
        QJsonObject task{{"UNIQUE_ID", uid}, {"CLIENT_ID", ClientId}, {"ACCOUNT_NAME", account}, {"WORKSTATION", 1},
                               {"STARTED", "1"}, {"COMPLETED", "1"}, {"SCANNED_DOC", 0}, {"CREDITCARD", card ? 1 : 0},
                               {"ACCOUNTS_NOTE", note}, {"ACCOUNT_NUMBER", "XXXX1234"}, {"BANK", "Harbor Savings"},
                               {"VERSION", 2}, {"CSV", 0}, {"CREDITS_TOTAL", credits.toDouble()}, {"DEBITS_TOTAL", debits.toDouble()},
                               {"TRANSACTIONS_DATED_FROM", "03/01/2024"}, {"TRANSACTIONS_DATED_TO", "03/28/2024"},
                               {"FILE_RECEIVED", "2024-03-29T08:00:00"}, {"FILE_CONVERTED", "2024-03-29T08:01:00"}};
        for (auto it = more.begin(); it != more.end(); ++it)
            task.insert(it.key(), it.value());
        const QJsonDocument stored = CloudControl(*Cloud, "/__test/statement", {{"partner", Partner}, {"task", task}, {"lines", rows}});
        EXPECT_TRUE(stored.isObject()) << "the stand-in took the statement";
        AcctMapPut(uid, map);
    }
    void QueueTwoAccounts() const
    {
        Queue(kUid, QStringLiteral("Checking 1234"), QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"),
              TwoAccountMap(), false, QStringLiteral("1550.42"), QStringLiteral("82.25"), kTwoAccountLines);
    }
    // The send loop's tables as the Processing Center opens them, then a send of everything queued.
    void Send()
    {
        TDataModule1 &dm = *Module;
        for (TTVBridgeTable *t : {dm.Table_Queue, dm.Table_Completed}) {
            t->Close();
            t->SetResource(QStringLiteral("TASKS"));
            t->SetFilterName(QStringLiteral("queuews"));
            t->SetFilterArg(QStringLiteral("1"));
            t->Open();
        }
        dm.Table_Send2Server_NoFilter->Close();
        dm.Table_Send2Server_NoFilter->Open();
        bQuickbooksClick(Window->Posting);
    }
    QJsonObject TaskRow(const QString &uid) const
    {
        for (const QJsonValue &row : FirmRows(Partner, QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString() == uid)
                return row.toObject();
        return {};
    }
    bool Done(const QString &uid) const
    {
        const QJsonValue stamp = TaskRow(uid).value("PARTNER_RECEIVED_FILE");
        return !stamp.isNull() && !stamp.isUndefined() && !stamp.toString().isEmpty();
    }
    // "Show all accounts" in the banner, and each account's QuickBooks account.
    static void TickBothAndGiveEachItsAccount(TfReviewTransactions &w, const QString &checking, const QString &savings)
    {
        ApplyReviewDestination(w, checking, false, true);
        TAccountsBanner &banner = AccountsBannerOf(w);
        ASSERT_TRUE(banner.FState.HasMap());
        ASSERT_FALSE(banner.FLayout.AllPill.isEmpty()) << "the first showing keeps the sent account alone";
        QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
        banner.FState.Dest[1] = savings;
    }
};

class SplitSendJourney : public QBDPostingTest
{
protected:
    bool WithWindow() const override { return true; }
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite() { StopDemoCloud(Cloud); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        QBDPostingTest::SetUp();
        const QString openFile = Qbd.Describe().value(QStringLiteral("open_file")).toString();
        Local(Module->Table_Quickbooks);
        Module->Table_Quickbooks->LoadFromJson(QString::fromUtf8(
            QJsonDocument(QJsonArray{QJsonObject{{"ID", 7}, {"CLIENT_NAME", "Acme"}, {"QB_FILE_PATH", ""}, {"QB_FILE_NAME", openFile},
                                                 {"GENERAL_JOURNAL", false}, {"USE_QBO", false}}})
                .toJson(QJsonDocument::Compact)));
        Module->Table_Quickbooks->First();
        J.Cloud = Cloud;
        J.Partner = Firm.value(QStringLiteral("partner")).toString();
        J.Module = Module.get();
        J.Window = Window.get();
        J.ClientId = 7;
        J.Install();
    }
    void TearDown() override
    {
        J.Uninstall();
        QBDPostingTest::TearDown();
    }

    // The transactions in the stand-in's company by account, each as its date.
    std::map<QString, QStringList> PostedByAccount()
    {
        std::map<QString, QStringList> posted;
        for (const QJsonValue &v : Qbd.Transactions()) {
            const QJsonObject t = v.toObject();
            posted[t.value("account").toString()].append(t.value("date").toString());
        }
        return posted;
    }

    // Asked which QuickBooks account the statement goes to, the user leaves the review without
    // sending (the send stops).
    void LeaveWhenAskedForTheAccount()
    {
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            J.Titles.append(card.Title);
            if (card.Title == kMissing)
                QTimer::singleShot(0, [] {
                    if (TfReviewTransactions *w = fReviewTransactions.data()) {
                        w->Restart = QStringLiteral("Yes");
                        w->close();
                    }
                });
            return card.Title == QLatin1String("Ready to send?") ? 102 : CardResult::Ok;
        });
    }

    // QuickBooks refuses the first add of the kind named (after that many of it went in) in the
    // chained run of savings, which was given a new account; accountAdds counts the refused add.
    void ChainedRunStopsThenThePartIsSent(const char *refused, int after, int accountAdds)
    {
        const QString reserve = QStringLiteral("Savings Reserve");
        J.QueueTwoAccounts();
        J.Steps[kUid] = [&](TfReviewTransactions &w) {
            TSplitJourney::TickBothAndGiveEachItsAccount(w, QStringLiteral("Checking"), reserve);
            GiveSavingsANewAccount(w, reserve);
            ASSERT_EQ(200, Qbd.Control(QStringLiteral("fail"), {{"code", 3180}, {"kind", refused}, {"after", after}}));
        };

        try {
            J.Send();
        } catch (...) {
        }

        EXPECT_EQ(J.Reviewed, (QStringList{kUid, kPart}));
        EXPECT_TRUE(J.Done(kUid));
        ASSERT_FALSE(J.Done(kPart)) << "the refused part waits";
        EXPECT_EQ(Qbd.Transactions().size(), 2);

        SendTheWaitingPart(reserve, accountAdds);
    }

    // Savings waits; the user sends it as it stands (asked for its account, the user would leave the
    // review without sending). It goes to account without a question, its lines once, the account
    // added accountAdds times (a refused add counts).
    void SendTheWaitingPart(const QString &account, int accountAdds)
    {
        J.QueueRow(kPart, false);
        J.Reviewed.clear();
        J.Titles.clear();
        LeaveWhenAskedForTheAccount();
        EXPECT_NO_THROW(J.Send()) << "left without sending, the send stops";

        EXPECT_EQ(J.Reviewed, QStringList{kPart});
        EXPECT_EQ(J.Titles.count(kMissing), 0) << J.Titles.join(" / ").toStdString();
        std::map<QString, QStringList> posted = PostedByAccount();
        EXPECT_EQ(posted[account], (QStringList{"2024-03-09", "2024-03-28"}));
        EXPECT_EQ(Qbd.Transactions().size(), 4) << "nothing sent twice";
        EXPECT_TRUE(J.Done(kPart));
        int adds = 0;
        for (const QByteArray &body : Qbd.RequestBodies())
            adds += body.contains("AccountAddRq") && body.contains(account.toUtf8()) ? 1 : 0;
        EXPECT_EQ(adds, accountAdds) << "the account is made once";
    }
    // Savings goes to an account the user chose to create.
    static void GiveSavingsANewAccount(TfReviewTransactions &w, const QString &account)
    {
        TAcctState &state = AccountsBannerOf(w).FState;
        ASSERT_TRUE(state.HasMap());
        state.Dest[1] = account;
        state.DestNew.resize(size_t(state.N()));
        state.DestNew[1] = true;
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    TSplitJourney J;
};

// The same statement for a QuickBooks Online client, against tavrel-qbo.
class SplitSendJourneyOnline : public QBOPostingTest
{
protected:
    bool WithWindow() const override { return true; }
    void SetUp() override
    {
        QBOPostingTest::SetUp();
        if (HasFatalFailure())
            return;
        Savings = AddAccount("Business Savings", "Bank");
        // The firm has QuickBooks Online turned on.
        Module->Table_Settings->Edit();
        Module->Table_Settings->FieldByName(QStringLiteral("QBO_ENABLED")).SetAsBoolean(true);
        Module->Table_Settings->Post();
        J.Cloud = Cloud.get();
        J.Partner = Firm.value(QStringLiteral("partner")).toString();
        J.Module = Module.get();
        J.Window = Window.get();
        J.ClientId = Module->Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
        J.Install();
        WireQBOSend();
    }
    void TearDown() override
    {
        J.Uninstall();
        QBOPostingTest::TearDown();
    }

    // The deposits and purchases in the stand-in's company by account id, each as its date.
    std::map<QString, QStringList> PostedByAccount()
    {
        std::map<QString, QStringList> posted;
        for (const char *entity : {"Deposit", "Purchase"}) {
            for (const QJsonValue &v : Entities(entity)) {
                const QJsonObject t = v.toObject();
                const QJsonObject ref = t.value(t.contains("DepositToAccountRef") ? "DepositToAccountRef" : "AccountRef").toObject();
                posted[ref.value("value").toString()].append(t.value("TxnDate").toString());
            }
        }
        for (auto &[account, dates] : posted)
            dates.sort();
        return posted;
    }

    QString Savings;
    TSplitJourney J;
};

} // namespace

TEST_F(SplitSendJourney, BothAccountsTickedEachGoesToItsOwnAccountInOneSend)
{
    J.QueueTwoAccounts();
    J.Steps[kUid] = [](TfReviewTransactions &w) { TSplitJourney::TickBothAndGiveEachItsAccount(w, QStringLiteral("Checking"), QStringLiteral("Savings")); };

    J.Send();

    EXPECT_EQ(J.Reviewed, (QStringList{kUid, kPart})) << "each part reviewed once";
    EXPECT_EQ(J.Titles.count(kPlan), 1) << J.Titles.join(" / ").toStdString();
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(Qbd.Transactions().size(), 4) << "nothing sent twice";
    EXPECT_TRUE(J.Done(kUid));
    EXPECT_TRUE(J.Done(kPart));
    EXPECT_EQ(J.TaskRow(kPart).value("ACCOUNT_NAME").toString(), QStringLiteral("Savings"));
}

// The button of the account the statement was sent for shows the statement's own destination: it is
// painted again when the header's destination changes.
TEST_F(SplitSendJourney, TheSentAccountsButtonFollowsTheStatementsDestination)
{
    J.QueueTwoAccounts();
    int paints = -1;
    QString shown;
    J.Steps[kUid] = [&](TfReviewTransactions &w) {
        TAccountsBanner &banner = AccountsBannerOf(w);
        ASSERT_EQ(banner.FState.Own, 0);
        struct TPaints : QObject
        {
            int Count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                Count += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        banner.installEventFilter(&counter);
        ApplyReviewDestination(w, QStringLiteral("Checking"), false, true);
        QApplication::processEvents();
        banner.removeEventFilter(&counter);
        paints = counter.Count;
        shown = w.Host() ? w.Host()->DestinationAccount().trimmed() : QString();
    };
    J.Send();
    EXPECT_GT(paints, 0) << "the banner is painted again";
    EXPECT_EQ(shown, QStringLiteral("Checking"));
}

// Savings left out: checking is posted, savings waits as a statement of its own, and a later send of
// that statement posts it to the account the user gives it.
TEST_F(SplitSendJourney, ALeftOutAccountWaitsAndIsPostedByALaterSend)
{
    J.QueueTwoAccounts();
    J.Steps[kUid] = [](TfReviewTransactions &w) { ApplyReviewDestination(w, QStringLiteral("Checking"), false, true); };

    J.Send();

    EXPECT_EQ(J.Reviewed, QStringList{kUid});
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(Qbd.Transactions().size(), 2);
    EXPECT_TRUE(J.Done(kUid));
    ASSERT_FALSE(J.TaskRow(kPart).isEmpty()) << "savings waits in the Processing Center";
    EXPECT_FALSE(J.Done(kPart));
    EXPECT_EQ(J.TaskRow(kPart).value("TRANSACTIONS").toInt(), 2);

    // Later the user sends the waiting statement and gives it its account.
    J.QueueRow(kPart, false);
    J.Reviewed.clear();
    J.Steps[kPart] = [](TfReviewTransactions &w) { ApplyReviewDestination(w, QStringLiteral("Savings"), false, true); };

    J.Send();

    EXPECT_EQ(J.Reviewed, QStringList{kPart});
    posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(posted[QStringLiteral("Checking")].size(), 2) << "checking's lines are not sent again";
    EXPECT_EQ(Qbd.Transactions().size(), 4);
    EXPECT_TRUE(J.Done(kPart));
}

// Savings left out and given a new QuickBooks account at the split: the waiting statement keeps
// that choice, so its later send creates the account once and posts there without asking which
// account it goes to.
TEST_F(SplitSendJourney, ALeftOutAccountKeepsTheNewAccountItWasGivenAtTheSplit)
{
    const QString reserve = QStringLiteral("Savings Reserve");
    J.QueueTwoAccounts();
    J.Steps[kUid] = [&reserve](TfReviewTransactions &w) {
        ApplyReviewDestination(w, QStringLiteral("Checking"), false, true);
        GiveSavingsANewAccount(w, reserve);
    };

    J.Send();

    EXPECT_EQ(J.Reviewed, QStringList{kUid});
    ASSERT_FALSE(J.TaskRow(kPart).isEmpty()) << "savings waits in the Processing Center";
    EXPECT_EQ(J.TaskRow(kPart).value("ACCOUNT_NAME").toString(), reserve);
    SendTheWaitingPart(reserve, 1);
}

// Both accounts ticked and savings given a new QuickBooks account; the chained run of savings stops,
// either before its account is made (QuickBooks refuses the account) or after (it refuses savings'
// first deposit). The next send of the waiting part makes the account when it is still missing, or
// uses the one made, and posts there without asking which account it goes to.
TEST_F(SplitSendJourney, APartWhoseChainedRunStoppedBeforeItsAccountWasMadeMakesIt)
{
    ChainedRunStopsThenThePartIsSent("Account", 0, 2);
}

TEST_F(SplitSendJourney, APartWhoseChainedRunStoppedAfterItsAccountWasMadeUsesIt)
{
    ChainedRunStopsThenThePartIsSent("Deposit", 1, 1);
}

// A split the service refuses keeps the review open with nothing posted; sent again once the
// service takes it, each account gets its lines.
TEST_F(SplitSendJourney, ARefusedSplitPostsNothingAndTheNextSendSplits)
{
    J.QueueTwoAccounts();
    J.Steps[kUid] = [this](TfReviewTransactions &w) {
        TSplitJourney::TickBothAndGiveEachItsAccount(w, QStringLiteral("Checking"), QStringLiteral("Savings"));
        CloudControl(*Cloud, "/__test/script", {{"path", "/v1/tasks/split"}, {"method", "POST"}, {"status", 500}});
        w.close();
        EXPECT_TRUE(w.isVisible()) << "the review stays";
        EXPECT_EQ(J.Titles.count(QStringLiteral("The accounts could not be kept apart")), 1);
        EXPECT_EQ(Qbd.Transactions().size(), 0) << "nothing is posted";
        EXPECT_TRUE(J.TaskRow(kPart).isEmpty());
    };

    J.Send();

    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(Qbd.Transactions().size(), 4);
}

// The proof of each account holds at one cent: savings' printed figures a cent below its lines
// hold the send on the totals card with nothing posted (a comparison that let a cent pass would
// send at once); sent anyway, each account gets its lines once.
TEST_F(SplitSendJourney, AnAccountOneCentOffItsPrintedFiguresHoldsTheSend)
{
    // Checking's printed figures agree with its lines; savings' say a cent less. The service's check
    // of the whole statement failed (its totals add up both accounts), so the proof of each account
    // decides.
    const QString exact = TwoAccountMap();
    QString centOff = QString(exact).replace(QStringLiteral(R"("close":"1300.42","dep":"300.42")"),
                                             QStringLiteral(R"("close":"1300.41","dep":"300.41")"));
    centOff.replace(QStringLiteral(R"("summary":[)"),
                    QStringLiteral(R"("summary":[{"a":0,"open":"500.00","close":"1667.75","dep":"1250.00","deb":"82.25"},)"));
    ASSERT_NE(centOff, exact);
    J.Queue(kUid, QStringLiteral("Checking 1234"), QStringLiteral("2 accounts: Checking ending 1234; Savings ending 5678"), centOff,
            false, QStringLiteral("1550.42"), QStringLiteral("82.25"), kTwoAccountLines,
            {{"VALIDATION", "Failed"},
             {"VALIDATION_SUMMARY", "Deposits: Original $1,550.41 / Extracted $1,550.42 (mismatch); Debits: Original $82.25 / "
                                    "Extracted $82.25 (matched)"}});
    const QString totals = QStringLiteral("The totals don't agree with the bank");
    int totalsCards = 0;
    SetCardAnswerHook([this, &totals, &totalsCards](const TCardShowing &card) -> std::optional<int> {
        J.Titles.append(card.Title);
        if (card.Title == totals)   // Review the first time, then Send anyway
            return ++totalsCards == 1 ? CardResult::Cancel : CardResult::Yes;
        if (card.Title == QLatin1String("Ready to send?"))
            return 102;
        return CardResult::Ok;
    });
    J.Steps[kUid] = [this, &totalsCards](TfReviewTransactions &w) {
        TSplitJourney::TickBothAndGiveEachItsAccount(w, QStringLiteral("Checking"), QStringLiteral("Savings"));
        w.close();
        EXPECT_TRUE(w.isVisible()) << "the send is held and the review stays";
        EXPECT_EQ(totalsCards, 1) << J.Titles.join(" / ").toStdString();
        EXPECT_EQ(Qbd.Transactions().size(), 0) << "nothing is posted";
    };

    J.Send();

    EXPECT_GE(totalsCards, 2) << "sent anyway at the second close";
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[QStringLiteral("Checking")], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(posted[QStringLiteral("Savings")], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(Qbd.Transactions().size(), 4) << "nothing sent twice";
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
    J.Queue(kUid, QStringLiteral("Visa 1111"), QStringLiteral("3 cards: Visa ending 1111; Visa ending 2222; Visa ending 3333"),
          map, true, QStringLiteral("25.00"), QStringLiteral("352.50"),
          {{"03/02/2024", "CAFE ONE", "-40.00"}, {"03/04/2024", "BOOKSHOP", "-12.50"},
           {"03/09/2024", "HARDWARE", "-300.00"}, {"03/28/2024", "REFUND", "25.00"}});
    const auto splitCalls = [] {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/tasks/split")).toUtf8()).array().size();
    };
    const qsizetype callsBefore = splitCalls();
    J.Steps[kUid] = [](TfReviewTransactions &w) {
        ApplyReviewDestination(w, QStringLiteral("Visa"), false, true);
        TAccountsBanner &banner = AccountsBannerOf(w);
        ASSERT_TRUE(banner.FState.HasMap());
        ASSERT_EQ(banner.FState.BillMain, 0) << "read as one bill";
        if (!banner.FLayout.AllPill.isEmpty())
            QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.FLayout.AllPill.center());
        for (int i = 1; i < 3; ++i)
            banner.FState.Dest[size_t(i)] = QStringLiteral("Visa");
    };

    J.Send();

    EXPECT_EQ(J.Reviewed, QStringList{kUid});
    EXPECT_EQ(J.Titles.count(kPlan), 0) << J.Titles.join(" / ").toStdString();
    EXPECT_EQ(PostedByAccount()[QStringLiteral("Visa")].size(), 4) << "the whole bill";
    EXPECT_EQ(Qbd.Transactions().size(), 4);
    EXPECT_TRUE(J.Done(kUid));
    EXPECT_TRUE(J.TaskRow(kPart).isEmpty());
    EXPECT_EQ(splitCalls(), callsBefore) << "no split call";
}

TEST_F(SplitSendJourneyOnline, BothAccountsTickedEachGoesToItsOwnAccountInOneSend)
{
    J.QueueTwoAccounts();
    J.Steps[kUid] = [](TfReviewTransactions &w) {
        TSplitJourney::TickBothAndGiveEachItsAccount(w, QStringLiteral("Business Checking"), QStringLiteral("Business Savings"));
    };

    J.Send();

    EXPECT_EQ(J.Reviewed, (QStringList{kUid, kPart})) << "each part reviewed once";
    EXPECT_EQ(J.Titles.count(kPlan), 1) << J.Titles.join(" / ").toStdString();
    std::map<QString, QStringList> posted = PostedByAccount();
    EXPECT_EQ(posted[Checking], (QStringList{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(posted[Savings], (QStringList{"2024-03-09", "2024-03-28"}));
    EXPECT_EQ(posted.size(), 2u) << "nothing anywhere else";
    EXPECT_TRUE(J.Done(kUid));
    EXPECT_TRUE(J.Done(kPart));
    EXPECT_EQ(J.TaskRow(kPart).value("ACCOUNT_NAME").toString(), QStringLiteral("Business Savings"));
}

// A statement of identical lines, and two checks of one day and amount, sent to QuickBooks Online
// through the review: every line goes in once, each post with a request id of its own.
TEST_F(SplitSendJourneyOnline, IdenticalLinesEachGoInOnceWithTheirOwnRequestIds)
{
    QList<TLine> lines;
    for (const TQBOTestLine &l : ::kTwinLines)
        lines.append({l.Date, l.Desc, l.Total});
    J.Queue(kUid, QStringLiteral("Business Checking"), QString(), QString(), false, QStringLiteral("700.24"),
            QStringLiteral("1932.68"), lines);
    J.Steps[kUid] = [](TfReviewTransactions &w) { ApplyReviewDestination(w, QStringLiteral("Business Checking"), false, true); };

    J.Send();

    EXPECT_EQ(J.Reviewed, QStringList{kUid});
    ExpectEachLineOnce(::kTwinLines);
    ExpectOneLineARequestId();
    EXPECT_TRUE(J.Done(kUid)) << J.Titles.join(" / ").toStdString();
}
