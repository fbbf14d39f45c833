// The claim on a statement made while its review is open: written as the review opens, read back by
// the keeper once it has settled and kept renewed while the user reviews, so that the accept sends
// the first line without waiting again; let go however the review is left; and a claim another
// computer took over meanwhile sends nothing. The whole send loop against tavrel-cloud and
// tavrel-qbd, the review answered by its hook.
#include "SendLoopFixture.h"

#include "app/uProgramWiring.h"
#include "data/claim/uClaimJudge.h"
#include "data/claim/uClaimKeeper.h"
#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"
#include "platform/uClock.h"
#include "processing/uDashboard.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uReviewExtensions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace sendloop;

namespace {

// Short times, in the program's proportions: the keeper renews every second and reads the row every
// quarter second.
class ClaimAtReviewTest : public SendLoopClaimTest
{
protected:
    // The review waits, as a user reads, until the keeper has read the claim back (and renewed it
    // once, when renewed is asked for); the row carries this run's claim meanwhile.
    void ReviewUntilTheKeeperHoldsIt(bool renewed = false)
    {
        QElapsedTimer waited;
        waited.start();
        const QString first = RowLog();
        while (waited.elapsed() < 15000
               && !(KeptClaimNow() == TKeptClaim::Held && (!renewed || RowLog() != first)))
            QThread::msleep(20);
        ASSERT_EQ(TKeptClaim::Held, KeptClaimNow()) << "read back by the keeper while the review is open";
        ASSERT_TRUE(OursOnTheRow()) << RowLog().toStdString();
        if (renewed) {
            ASSERT_NE(first, RowLog()) << "renewed while the review is open";
        }
    }
    static QString RowLog(const QString &uid = QStringLiteral("U-41")) { return TaskRow(uid).value("TRANSACTIONS_LOG").toString(); }
    // Three read statements of workstation 1, U-41 to U-43, each with its send-queue row, read into
    // the queue as the Processing Center reads it.
    void ThreeStatements() { QueueStatements({"U-41", "U-42", "U-43"}); }
    // The row names an unfinished claim of this run.
    bool OursOnTheRow()
    {
        const TGuardMarker marker = ParsePostingMarker(RowLog());
        return marker.Valid && !marker.Done && ClaimOfRun(marker, InstallationId(DataDir()), RunId());
    }
    QString DataDir() const { return Module->FDataDir; }
    // What a let-go gives back over before: as the program ends, with the record of this run's end.
    QString LetGoText(const QString &before, bool programEnds) const
    {
        return programEnds ? RecordRunEnded(before, InstallationId(DataDir()), RunId()) : before;
    }
    // The TRANSACTIONS_LOG member of the last write to the row of uid, as it went to the service.
    static QJsonValue LastWrittenLog(const QString &uid)
    {
        const QString path = QStringLiteral("/v1/data/TASKS/%1").arg(TaskRow(uid).value("ID").toInteger());
        const QJsonArray log = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=") + path).toUtf8()).array();
        for (qsizetype i = log.size() - 1; i >= 0; --i)
            if (log.at(i).toObject().value("method").toString() == QLatin1String("PUT"))
                return QJsonDocument::fromJson(log.at(i).toObject().value("body").toString().toUtf8()).object().value("TRANSACTIONS_LOG");
        return QJsonValue(QJsonValue::Undefined);
    }
};

// However the review is left before a line went out, the claim made as it opened is let go: the
// row holds again what it held before (a row that held nothing is written null, as the task table
// writes a cleared value), and no other computer waits for it. Left by exiting with the statement
// kept pending (the program ends at once: the claim goes before it does, with the record of the
// program's end), by removing the statement (last: the send ends the statement's work for the run),
// and by a send the rule preflight stops after the review.
TEST_F(ClaimAtReviewTest, AReviewLeftBeforeALineWentOutLeavesNoClaimOnTheRow)
{
    fDashboard = Window.get();
    WireReviewGrid();
    WireRulePreflight();
    const auto unwire = qScopeGuard([] {
        fDashboard = nullptr;
        ReviewExtensions() = {};
        LeaveReviewHooks() = {};
        SendLoopHooks().PreflightRules = nullptr;
        ClientListsState().ListsClientID.clear();
    });
    QString atTheEnd;
    bool ended = false;
    LeaveReviewHooks().ReleaseQuickBooks = [] {};
    // The program's end: what the row holds as the process would end.
    LeaveReviewHooks().EndProcess = [&](int) {
        ended = true;
        atTheEnd = RowLog();
        // A program that recorded its end claims nothing more, should it go on.
        TStatementContext context = StatementContextOf(Window->Posting);
        const TPostingClaim after = TPostingGuard(context).BeginPostingClaim(ClaimStaleMs());
        EXPECT_EQ(TClaimState::Unsure, after.State);
        EXPECT_EQ(atTheEnd, RowLog()) << "nothing written after the record";
        // The test goes on as the next program would.
        ForgetThisRunEndsForTests();
        throw EAbort();
    };
    enum TWay { KeepPending, Remove, Preflight };
    TWay way = KeepPending;
    ReviewHandOffHooks().ShowReview = [&](TReviewOutcome &outcome) {
        ReviewUntilTheKeeperHoldsIt(true);
        switch (way) {
        case KeepPending: KeepPendingNow(); break;
        case Remove: outcome.RemoveThisStatement = true; break;
        case Preflight:
            Lines({{"03/02/2024", "CLIENT PAYMENT", "100.00"}, {"03/03/2024", "COFFEE SHOP", "-4.00"}});
            Window->Posting.Statement.Account = QStringLiteral("Checking");
            break;
        }
    };
    const struct
    {
        const char *How;
        TWay Way;
        const char *Card;
    } ways[] = {
        {"the preflight stops the send after the review", Preflight, "QuickBooks needs one thing before sending"},
        {"exit and keep pending", KeepPending, nullptr},
        {"the statement removed", Remove, nullptr},
    };
    // An expense account the rules need and the client's lists do not have: the preflight stops.
    ClientListsState().ListsClientID = QStringLiteral("7");
    Module->Table_Settings->Edit();
    Module->Table_Settings->FieldByName(QStringLiteral("EXPENSE_ACCOUNT")).SetAsString(QStringLiteral("Postage"));
    Module->Table_Settings->Post();
    for (const auto &w : ways) {
        SCOPED_TRACE(w.How);
        way = w.Way;
        const QString before = RowLog();
        Titles.clear();
        EXPECT_TRUE(SendStops());
        const QString given = LetGoText(before, w.Way == KeepPending);
        if (w.Way == KeepPending) {
            ASSERT_TRUE(ended);
            EXPECT_EQ(given, atTheEnd) << "let go before the program ends";
            EXPECT_FALSE(ParsePostingMarker(atTheEnd).Valid) << "the record of the end is no marker";
        }
        EXPECT_EQ(w.Card ? QStringList{QString::fromLatin1(w.Card)} : QStringList(), Titles) << Titles.join(" / ").toStdString();
        if (w.Way == Remove) {
            EXPECT_TRUE(TaskRow(QStringLiteral("U-41")).isEmpty()) << "the statement's task withdrawn";
        } else {
            EXPECT_EQ(given.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(given), LastWrittenLog(QStringLiteral("U-41")))
                << "what the let-go wrote";
            EXPECT_EQ(given, RowLog()) << "no claim left on the row";
        }
        EXPECT_EQ(TKeptClaim::None, KeptClaimNow()) << "the keeper stopped";
        EXPECT_TRUE(Qbd.Transactions().isEmpty());
        EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));
        if (HasFailure())
            break;
    }
}

// A review that took longer than the settling time: the keeper read the claim back and renewed it
// while the review was open, and at the accept the first line goes with no claim step of the GUI
// thread between (no write, no settling, no read back), the statement posted once and stamped done.
TEST_F(ClaimAtReviewTest, AReviewAcceptedAfterTheSettlingTimeSendsItsFirstLineWithoutAnotherSettle)
{
    std::mutex lock;
    QStringList steps;
    std::atomic<bool> accepted{false};
    const Qt::HANDLE gui = QThread::currentThreadId();
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (!accepted || QThread::currentThreadId() != gui)
            return;
        std::lock_guard guard(lock);
        steps << QString::number(int(step));
    });
    OnReview[QStringLiteral("U-41")] = [&] {
        Lines(kCrashLines);
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        ReviewUntilTheKeeperHoldsIt(true);
        accepted = true;
    };
    bQuickbooksClick(Window->Posting);
    SetClaimStepHookForTests({});
    EXPECT_TRUE(steps.isEmpty()) << "claim steps on the GUI thread after the accept: " << steps.join(',').toStdString();
    EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size());
    ExpectEachLineInOnce(kCrashLines);
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
    const TGuardMarker marker = ParsePostingMarker(RowLog());
    EXPECT_TRUE(marker.Valid && marker.Done && marker.Run == RunId()) << RowLog().toStdString();
}

// Another computer takes the statement over while the review is open here (this computer's claim
// is written over): the accept sends nothing; the card names that computer, the lines stay ticked
// and the other computer's claim stands.
TEST_F(ClaimAtReviewTest, AClaimLostWhileTheReviewIsOpenSendsNothing)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "1", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    OnReview[QStringLiteral("U-41")] = [&] {
        Lines(kCrashLines);
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        ReviewUntilTheKeeperHoldsIt();
        const qint64 id = TaskRow(QStringLiteral("U-41")).value("ID").toInteger();
        BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(id).arg(Partner()),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_LOG", other}}).toJson(QJsonDocument::Compact)));
        QElapsedTimer waited;
        waited.start();
        while (KeptClaimNow() != TKeptClaim::Lost && waited.elapsed() < 10000)
            QThread::msleep(20);
        ASSERT_EQ(TKeptClaim::Lost, KeptClaimNow()) << "the keeper found the other computer's claim";
    };
    EXPECT_TRUE(SendStops());
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles) << Titles.join(" / ").toStdString();
    EXPECT_TRUE(Qbd.Transactions().isEmpty()) << "nothing sent from this computer";
    EXPECT_EQ(other, RowLog()) << "the other computer's claim stands";
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-41"))));
}

// A run of three statements whose reviews take no time: while the first one's claim settles, the
// claims of the two after it are written, so that theirs have settled by their turn and the settle
// is waited for once in the run. On the GUI thread every claim is written before the first read
// back, and no statement's review opens with another write; each line goes in once, each statement
// is done, and the keeper keeps each claim taken ahead as one made as its review opened.
TEST_F(ClaimAtReviewTest, ARunOfQuickReviewsWritesTheNextClaimsWhileTheFirstSettles)
{
    ThreeStatements();
    std::mutex lock;
    QList<TClaimStep> steps;
    const Qt::HANDLE gui = QThread::currentThreadId();
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (QThread::currentThreadId() != gui)
            return;
        std::lock_guard guard(lock);
        steps << step;
    });
    QList<int> writesAtReview;
    for (const char *uid : {"U-41", "U-42", "U-43"})
        OnReview[QString::fromLatin1(uid)] = [&] {
            writesAtReview << int(steps.count(TClaimStep::Write));
            Lines(kCrashLines);
            Window->Posting.Statement.Account = QStringLiteral("Checking");
        };
    bQuickbooksClick(Window->Posting);
    SetClaimStepHookForTests({});
    EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    EXPECT_EQ(QList<int>({1, 3, 3}), writesAtReview) << "the second and third reviews open on claims written ahead";
    const qsizetype firstReadBack = steps.indexOf(TClaimStep::ReadBack);
    EXPECT_EQ(3, steps.count(TClaimStep::Write));
    EXPECT_EQ(3, steps.mid(0, firstReadBack < 0 ? steps.size() : firstReadBack).count(TClaimStep::Write))
        << "every claim written while the first one settled";
    EXPECT_EQ(3 * kCrashLines.size(), Qbd.Transactions().size());
    for (const char *uid : {"U-41", "U-42", "U-43"}) {
        SCOPED_TRACE(uid);
        EXPECT_TRUE(Done(TaskRow(QString::fromLatin1(uid))));
        const TGuardMarker marker = ParsePostingMarker(RowLog(QString::fromLatin1(uid)));
        EXPECT_TRUE(marker.Valid && marker.Done && marker.Run == RunId()) << RowLog(QString::fromLatin1(uid)).toStdString();
    }
}

// Another computer takes the second statement over after the look before its review found it free:
// the claim written ahead for it, taken as the review opened, is read back and found not this
// computer's, so the accept sends nothing of it; the card names the other computer, whose claim
// stands, and the third statement's claim made ahead is let go with the run.
TEST_F(ClaimAtReviewTest, AClaimWrittenAheadThatAnotherComputerWroteOverSendsNothing)
{
    ThreeStatements();
    const QString other = MakePostingMarker("bob", "DESK-9", "1", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    const QString before43 = RowLog(QStringLiteral("U-43"));
    std::atomic<int> writes{0};
    const Qt::HANDLE gui = QThread::currentThreadId();
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (step == TClaimStep::Write && QThread::currentThreadId() == gui)
            ++writes;
    });
    OnReview[QStringLiteral("U-41")] = [&] {
        Lines(kCrashLines);
        Window->Posting.Statement.Account = QStringLiteral("Checking");
    };
    OnReview[QStringLiteral("U-42")] = [&] {
        EXPECT_EQ(3, writes.load()) << "the review opened on the claim written ahead";
        Lines(kCrashLines);
        Window->Posting.Statement.Account = QStringLiteral("Checking");
        const qint64 id = TaskRow(QStringLiteral("U-42")).value("ID").toInteger();
        BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(id).arg(Partner()),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_LOG", other}}).toJson(QJsonDocument::Compact)));
        // The user reads on until the keeper has seen it.
        QElapsedTimer waited;
        waited.start();
        while (KeptClaimNow() != TKeptClaim::Lost && KeptClaimNow() != TKeptClaim::NotReadBack && waited.elapsed() < 10000)
            QThread::msleep(20);
        const TKeptClaim kept = KeptClaimNow();
        ASSERT_TRUE(kept == TKeptClaim::Lost || kept == TKeptClaim::NotReadBack) << "the keeper found the other computer's claim";
    };
    EXPECT_TRUE(SendStops());
    SetClaimStepHookForTests({});
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Titles) << Titles.join(" / ").toStdString();
    EXPECT_EQ(kCrashLines.size(), Qbd.Transactions().size()) << "the first statement's lines only";
    EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
    EXPECT_EQ(other, RowLog(QStringLiteral("U-42"))) << "the other computer's claim stands";
    EXPECT_EQ(before43, RowLog(QStringLiteral("U-43"))) << "the third statement's claim let go";
    EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-42"))));
}

// The calls of a claim written ahead fail: its write refused (503) though the service stored it, or
// refused and not stored, or the reads answered 500 in a burst. Nothing goes out on a guess: no
// card, and each statement posts once, the one whose claim written ahead was refused claimed again
// at its turn (a stored write it could not be sure of is taken over, QuickBooks looked in first).
TEST_F(ClaimAtReviewTest, AClaimWrittenAheadWhoseCallsFailLeavesEachStatementToPostOnce)
{
    const auto script = [](const QJsonObject &rule) {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(rule).toJson()));
    };
    const auto clearScripts = [] { BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}")); };
    const auto cleared = qScopeGuard(clearScripts);
    const struct
    {
        const char *What;
        int Status;
        bool Put, CarriedOut;
        int Count;
    } cases[] = {
        {"the write refused, though stored", 503, true, true, 1},
        {"the write refused, not stored", 503, true, false, 1},
        {"the reads answered 500 twice", 500, false, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ThreeStatements();
        // Lines of their own a statement, so that QuickBooks holds none of one statement's lines
        // when the duplicate guard looks for them after another posted.
        static const QList<TLine> lines[] = {
            {{"03/02/2024", "SQUARE DEPOSIT ONE", "110.00"}, {"03/04/2024", "FIRST BANK FEE", "-3.00"}},
            {{"04/02/2024", "SQUARE DEPOSIT APRIL", "120.00"}, {"04/04/2024", "SECOND BANK FEE", "-4.00"}},
            {{"05/02/2024", "SQUARE DEPOSIT MAY", "130.00"}, {"05/04/2024", "THIRD BANK FEE", "-5.00"}},
        };
        const char *uids[] = {"U-41", "U-42", "U-43"};
        for (int i = 0; i < 3; ++i)
            OnReview[QString::fromLatin1(uids[i])] = [this, i] {
                Lines(lines[i]);
                Window->Posting.Statement.Account = QStringLiteral("Checking");
            };
        const qsizetype before = Qbd.Transactions().size();
        int written = 0;
        const Qt::HANDLE gui = QThread::currentThreadId();
        // Once the first statement's claim is written (as its review opens), the calls made ahead fail.
        SetClaimStepHookForTests([&](TClaimStep step) {
            if (step != TClaimStep::Written || QThread::currentThreadId() != gui || ++written != 1)
                return;
            if (c.Put) {
                const qint64 id = TaskRow(QStringLiteral("U-42")).value("ID").toInteger();
                script({{"path", QStringLiteral("/v1/data/TASKS/%1").arg(id)}, {"method", "PUT"}, {"status", c.Status},
                        {"carried_out", c.CarriedOut}, {"count", c.Count}, {"body", ""}});
            } else {
                script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"status", c.Status}, {"count", c.Count}});
            }
        });
        Titles.clear();
        bQuickbooksClick(Window->Posting);
        SetClaimStepHookForTests({});
        clearScripts();
        EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
        EXPECT_EQ(before + 6, Qbd.Transactions().size()) << "each statement once";
        for (const char *uid : uids)
            EXPECT_TRUE(Done(TaskRow(QString::fromLatin1(uid)))) << uid;
        if (HasFailure())
            break;
    }
}

// The run stops at its second statement, after the claims of the second and the third were written
// ahead: however it stops, neither row keeps a claim of this run (the program's end lets them go
// before it ends), and nothing of theirs went to QuickBooks.
TEST_F(ClaimAtReviewTest, ClaimsWrittenAheadAreLetGoWhenTheRunStops)
{
    fDashboard = Window.get();
    WireReviewGrid();
    const auto unwire = qScopeGuard([] {
        fDashboard = nullptr;
        ReviewExtensions() = {};
        LeaveReviewHooks() = {};
    });
    LeaveReviewHooks().ReleaseQuickBooks = [] {};
    QStringList atTheEnd;
    LeaveReviewHooks().EndProcess = [&](int) {
        atTheEnd = {RowLog(QStringLiteral("U-42")), RowLog(QStringLiteral("U-43"))};
        ForgetThisRunEndsForTests();
        throw EAbort();
    };
    const struct
    {
        const char *How;
        bool KeepPending;
    } ways[] = {{"exit and keep pending at the second review", true}, {"the send stopped at the second review", false}};
    for (const auto &w : ways) {
        SCOPED_TRACE(w.How);
        ThreeStatements();
        const QStringList before{RowLog(QStringLiteral("U-42")), RowLog(QStringLiteral("U-43"))};
        const qsizetype sent = Qbd.Transactions().size();
        atTheEnd.clear();
        OnReview[QStringLiteral("U-41")] = [&] {
            Lines(kCrashLines);
            Window->Posting.Statement.Account = QStringLiteral("Checking");
        };
        OnReview[QStringLiteral("U-42")] = [&] {
            EXPECT_TRUE(ParsePostingMarker(RowLog(QStringLiteral("U-43"))).Valid) << "the third claimed ahead";
            if (w.KeepPending)
                KeepPendingNow();
            throw EAbort();
        };
        EXPECT_TRUE(SendStops());
        const QStringList given{LetGoText(before.at(0), w.KeepPending), LetGoText(before.at(1), w.KeepPending)};
        if (w.KeepPending) {
            EXPECT_EQ(given, atTheEnd) << "let go before the program ends";
        }
        EXPECT_EQ(given, QStringList({RowLog(QStringLiteral("U-42")), RowLog(QStringLiteral("U-43"))})) << "no claim left";
        EXPECT_EQ(TKeptClaim::None, KeptClaimNow()) << "the keeper stopped";
        EXPECT_TRUE(Done(TaskRow(QStringLiteral("U-41"))));
        EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-42"))));
        EXPECT_FALSE(Done(TaskRow(QStringLiteral("U-43"))));
        EXPECT_EQ(sent + kCrashLines.size(), Qbd.Transactions().size()) << "only the first statement's lines";
        if (HasFailure())
            break;
    }
}

} // namespace
