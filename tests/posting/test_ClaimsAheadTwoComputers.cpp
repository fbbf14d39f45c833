// Claims written ahead of their turn between two computers on one workstation number, with the
// program's own claim times (stale 50 s, write limit 3 s, settling 4 s). The child process is the
// first computer, running the whole send loop over a run of statements whose reviews take no time,
// so that while the first statement's claim settles it writes the claims of those after it; the
// test's own process is the second computer.
//
// - The first computer killed while its claims written ahead stand: the second takes every
//   statement over within the stale time, the settling time and a few seconds of the kill, not one
//   stale time after another as its run reaches each.
// - The claim-ahead writes answered 503 though the service stored them, and the first computer's
//   run ended at its second statement (exit with it kept pending, "Stop for now" on the card of a
//   claim it could not make sure of, the card of a statement missing from the send queue): no row
//   keeps a claim of the first computer, and the second posts the rest at once.
// - A claim-ahead write the service holds and stores after that statement was posted: the row
//   shows the done marker again once the write can no longer land (one computer, short times),
//   also when the read at that moment fails.
// - A claim-ahead write the service holds 10 s or 30 s and stores after the first computer's run
//   ended ("Stop for now" with the program open, or exit with the statement kept pending): the
//   second computer posts the rest within 30 s of that end, and no row keeps a claim of the first.
// - The first computer's program ends before such a write lands on a statement it posted: its next
//   program writes the done marker there again.
#include "SendLoopFixture.h"

#include "TwoWorkstations.h"

#include "app/uProgramWiring.h"
#include "data/claim/uClaimTimes.h"
#include "data/uInstallation.h"
#include "processing/uDashboard.h"
#include "review_ui/uLeaveReview.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

using namespace sendloop;

namespace {

// Lines of their own a statement: the duplicate guard of a statement taken over finds none of
// another statement's lines in QuickBooks.
const QList<TLine> kRunLines[] = {
    {{"03/02/2024", "SQUARE DEPOSIT MARCH", "110.00"}, {"03/04/2024", "FIRST BANK FEE", "-3.00"}},
    {{"04/02/2024", "SQUARE DEPOSIT APRIL", "120.00"}, {"04/04/2024", "SECOND BANK FEE", "-4.00"}},
    {{"05/02/2024", "SQUARE DEPOSIT MAY", "130.00"}, {"05/04/2024", "THIRD BANK FEE", "-5.00"}},
    {{"06/02/2024", "SQUARE DEPOSIT JUNE", "140.00"}, {"06/04/2024", "FOURTH BANK FEE", "-6.00"}},
    {{"07/02/2024", "SQUARE DEPOSIT JULY", "150.00"}, {"07/04/2024", "FIFTH BANK FEE", "-7.00"}},
};
constexpr int kRun = 5;

QString UidAt(int i) { return QStringLiteral("U-5%1").arg(i + 1); }

// How the first computer's run ends at its second statement (TAVREL_RUN_ENDS).
const QString kKeepPending = QStringLiteral("keep-pending");
const QString kStopForNow = QStringLiteral("stop-for-now");
const QString kNotQueued = QStringLiteral("not-queued");

class ClaimsAheadBase : public SendLoopCrashTest
{
protected:
    void SetUp() override
    {
        SendLoopCrashTest::SetUp();
        ChildSuite = QStringLiteral("ClaimsAheadChild");
        SetClaimStaleMsForTests(-1);
        ASSERT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        // Each statement's review: its lines, the ticks saved here, and the duplicate guard's look
        // in QuickBooks (a statement taken over unticks what is in already).
        for (int i = 0; i < kRun; ++i)
            OnReview[UidAt(i)] = [this, i] {
                Lines(kRunLines[i]);
                TStatementContext context = StatementContextOf(Window->Posting);
                TWorkState(context).ApplyStateFile(TWorkState(context).GetTransactionStateFile());
                EXPECT_NE(2, GuardReconcile(Window->Posting, false)) << "the guard could look in QuickBooks";
                Window->Posting.Statement.Account = QStringLiteral("Checking");
            };
    }
    void TearDown() override
    {
        ClearScripts();
        SetClaimTriesForTests(-1, -1);
        SendLoopCrashTest::TearDown();
    }
    static void ClearScripts() { BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}")); }
    static void Script(const QJsonObject &script)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(script).toJson()));
    }
    static QString RowLog(const QString &uid) { return TaskRow(uid).value("TRANSACTIONS_LOG").toString(); }
    // The id of the newest request the cloud stand-in logged.
    static qint64 LastRequestId()
    {
        const QJsonArray log = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests")).toUtf8()).array();
        return log.isEmpty() ? 0 : log.last().toObject().value("id").toInteger();
    }
    // Whether a write to the row of uid since the request mark took the service at least ms (a
    // held write, stored at its end).
    static bool HeldWriteStored(const QString &uid, qint64 mark, int ms)
    {
        const QJsonArray log = QJsonDocument::fromJson(
                                   BridgeGet(QStringLiteral("/__test/requests?path=%1&since=%2").arg(RowPath(uid)).arg(mark)).toUtf8())
                                   .array();
        return std::any_of(log.begin(), log.end(), [ms](const QJsonValue &r) {
            return r.toObject().value("method").toString() == QLatin1String("PUT") && r.toObject().value("ms").toInteger() >= ms - 500;
        });
    }
    // Waits up to ms until met holds; whether it does.
    static bool WaitUntil(const std::function<bool()> &met, qint64 ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!met() && waited.elapsed() < ms)
            QThread::msleep(200);
        return met();
    }
    static QString RowPath(const QString &uid)
    {
        return QStringLiteral("/v1/data/TASKS/%1").arg(TaskRow(uid).value("ID").toInteger());
    }
    static void Queue(const QString &uid)
    {
        Insert(QStringLiteral("TV_SEND_QUEUE"), {{"REGISTRATION_ID", Partner()}, {"CLIENT_ID", "7"}, {"UNIQUE_ID", uid},
                                                 {"SENT", true}, {"WORKSTATION", "1"}, {"CREDITCARD", false}});
    }
    // The first count statements of the run as read statements of workstation 1 (all queued for
    // sending but those named), loaded here.
    void TheRun(int count, const QStringList &notQueued = {})
    {
        Clear(QStringLiteral("TASKS"));
        Clear(QStringLiteral("TV_SEND_QUEUE"));
        for (int i = 0; i < count; ++i) {
            if (!notQueued.contains(UidAt(i)))
                Queue(UidAt(i));
            AddTask(UidAt(i), QStringLiteral("Checking"));
        }
        LoadTheQueue();
    }
    void LoadTheQueue()
    {
        for (TTVBridgeTable *t : {Module->Table_Queue, Module->Table_Completed, Module->Table_Send2Server_NoFilter}) {
            t->Close();
            t->Open();
        }
    }
    bool AllDone(int count)
    {
        for (int i = 0; i < count; ++i)
            if (!Done(TaskRow(UidAt(i))))
                return false;
        return true;
    }
    // Every line of the first count statements in QuickBooks once among the transactions from the
    // index on, and each statement stamped done.
    void ExpectEachStatementOnce(int count, qsizetype from = 0)
    {
        const QJsonArray all = Qbd.Transactions();
        QStringList memos;
        for (qsizetype t = from; t < all.size(); ++t)
            for (const QJsonValue &line : all.at(t).toObject().value(QStringLiteral("lines")).toArray())
                memos << line.toObject().value(QStringLiteral("memo")).toString();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(UidAt(i).toStdString());
            for (const TLine &l : kRunLines[i]) {
                const QString desc = QString::fromLatin1(l.Desc);
                EXPECT_EQ(1, std::count_if(memos.begin(), memos.end(), [&](const QString &m) { return m.contains(desc, Qt::CaseInsensitive); }))
                    << desc.toStdString() << " in " << memos.join(" | ").toStdString();
            }
            EXPECT_TRUE(Done(TaskRow(UidAt(i))));
        }
    }
};

class ClaimsAheadTest : public ClaimsAheadBase
{
protected:
    // The first computer: the send loop of the run in a child process with a data folder of its own.
    // With stayOpenMs the program stays open that long after the run ended (and says so); with
    // staleMs, the claim times short (this stale time, write limit 300 ms, settling 600 ms).
    void StartFirstComputer(QProcess &child, const QString &ends = QString(), int stayOpenMs = 0, qint64 staleMs = -1)
    {
        ASSERT_TRUE(OtherComputer.isValid());
        StartChild(child, "SendsTheRun",
                   {{QStringLiteral("TAVREL_QBD_DATA"), OtherComputer.path()},
                    {QStringLiteral("TAVREL_RUN_ENDS"), ends},
                    {QStringLiteral("TAVREL_STAY_OPEN_MS"), QString::number(stayOpenMs)},
                    {QStringLiteral("TAVREL_CLAIM_STALE_MS"), QString::number(staleMs)}});
    }
    // Reads the first computer's lines until it said its run ended; false when it ended (or hung) first.
    static bool WaitForRunEnded(QProcess &child)
    {
        const QByteArray wanted = QByteArray(TOtherWorkstation::kStepMark) + "run-ended";
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (child.canReadLine())
                if (child.readLine().trimmed() == wanted)
                    return true;
            if (child.state() != QProcess::Running || waited.elapsed() > 90000)
                return false;
            child.waitForReadyRead(100);
        }
    }
    // The row names an unfinished claim of the first computer.
    bool FirstComputersClaim(const QString &uid)
    {
        const TGuardMarker marker = ParsePostingMarker(RowLog(uid));
        return marker.Valid && !marker.Done && marker.Inst == InstallationId(OtherComputer.path() + QLatin1Char('/'));
    }
    // This computer sends the run again and again, a second apart, as a user who presses Continue
    // after each card, until every statement is done or ms have passed; the time it took.
    qint64 SendUntilDone(int count, qint64 ms)
    {
        QElapsedTimer took;
        took.start();
        while (!AllDone(count) && took.elapsed() < ms) {
            LoadTheQueue();
            SendStops();
            if (!AllDone(count))
                QThread::msleep(1000);
        }
        return took.elapsed();
    }

    QTemporaryDir OtherComputer;
};

// The child's bodies (kept out of the test list; the parent starts them).
class ClaimsAheadChild : public ClaimsAheadBase
{
};

// The run as it is queued, sent once. Its second statement ends the run as TAVREL_RUN_ENDS says:
// exit with it kept pending (the program ends there), "Stop for now" on the card of a claim the
// service did not let it make sure of, or nothing (a statement not in the send queue has its card).
TEST_F(ClaimsAheadChild, SendsTheRun)
{
    const QString ends = qEnvironmentVariable("TAVREL_RUN_ENDS");
    // The tries of a claim that cannot be made, short: the card comes sooner.
    SetClaimTriesForTests(2000, 250);
    if (const qint64 stale = qEnvironmentVariable("TAVREL_CLAIM_STALE_MS").toLongLong(); stale > 0) {
        SetClaimStaleMsForTests(stale);
        ASSERT_TRUE(SetClaimWriteTimesForTests(300, 600));
    }
    fDashboard = Window.get();
    WireReviewGrid();
    LeaveReviewHooks().ReleaseQuickBooks = [] {};
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        return card.Key == QLatin1String("claim-unsure") ? CardResult::Cancel : CardResult::Ok;
    });
    if (ends == kKeepPending) {
        const auto review = OnReview[UidAt(1)];
        OnReview[UidAt(1)] = [review] {
            review();
            KeepPendingNow();
        };
    }
    try {
        bQuickbooksClick(Window->Posting);
    } catch (const EAbort &) {
        // stopped: the parent looks at what is left on the rows
    }
    // The program stays open, as after "Stop for now": what it watches goes on meanwhile.
    if (const int stay = qEnvironmentVariableIntValue("TAVREL_STAY_OPEN_MS"); stay > 0) {
        TellParent(QStringLiteral("run-ended"));
        QThread::msleep(stay);
    }
}

// A run of five whose first computer is killed while it posts the first statement, the claims it
// wrote ahead for the four after it standing. This computer sends the run from the kill on: it sees
// every statement's claim as its runs start, so each has stood unchanged for the stale time by
// about one stale time after the kill, and every statement is posted once here within the stale
// time, the settling time and a few seconds of it.
TEST_F(ClaimsAheadTest, WithTheProgramsTimesARunKilledWhileItsClaimsWrittenAheadStandIsTakenOverWithinOneStaleTime)
{
    TheRun(kRun);
    // The first computer's second add waits in QuickBooks (never carried out): one line of the
    // first statement is in when it is killed.
    ASSERT_EQ(200, Qbd.Control(QStringLiteral("hold"), {{"count", 1}, {"after", 1}, {"carry_out", false}}));
    QProcess first;
    StartFirstComputer(first);
    const auto killFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    QElapsedTimer waited;
    waited.start();
    while (Qbd.Transactions().size() < 1 && waited.elapsed() < 60000 && first.state() == QProcess::Running)
        first.waitForFinished(50);
    ASSERT_EQ(1, Qbd.Transactions().size()) << "the first computer is posting";
    for (int i = 0; i < kRun; ++i)
        ASSERT_TRUE(FirstComputersClaim(UidAt(i))) << UidAt(i).toStdString() << " claimed by the first computer (ahead): "
                                                   << RowLog(UidAt(i)).toStdString();
    ASSERT_TRUE(KillWhen(first, [] { return true; }));

    const qint64 took = SendUntilDone(kRun, 120000);
    EXPECT_LE(took, 75000) << "every statement taken over within the stale time, the settling time and a few seconds";
    ExpectEachStatementOnce(kRun);
    for (const QString &title : Titles)
        EXPECT_EQ(QStringLiteral("Another computer is posting this statement"), title);
}

// The first computer's claim-ahead writes are refused with 503 though the service stored them, and
// its run ends at its second statement however it ends: every claim it may have written is let go
// (what the row held before its claims, never one of its own claims written back), so this
// computer, whose run starts just after, posts the rest with no card and no wait for the stale time.
TEST_F(ClaimsAheadTest, WithTheProgramsTimesClaimAheadWritesRefusedThoughStoredAreLetGoHoweverTheRunEnds)
{
    const struct
    {
        const char *How;
        QString Ends;
    } ways[] = {
        {"exit and keep pending at the second review", kKeepPending},
        {"Stop for now: the second statement's claim cannot be made", kStopForNow},
        {"the second statement is not in the send queue", kNotQueued},
    };
    constexpr int kCount = 4;
    for (const auto &w : ways) {
        SCOPED_TRACE(w.How);
        TheRun(kCount, w.Ends == kNotQueued ? QStringList{UidAt(1)} : QStringList());
        const qsizetype before = Qbd.Transactions().size();
        ClearScripts();
        // The first write to each row after the first is the claim written ahead.
        for (int i = 1; i < kCount; ++i)
            Script({{"path", RowPath(UidAt(i))}, {"method", "PUT"}, {"status", 503}, {"carried_out", true}, {"count", 1}, {"body", ""}});
        // Every write to the second row, also at its turn, refused though stored.
        if (w.Ends == kStopForNow)
            Script({{"path", RowPath(UidAt(1))}, {"method", "PUT"}, {"status", 503}, {"carried_out", true}, {"count", 100}, {"body", ""}});
        QProcess first;
        StartFirstComputer(first, w.Ends);
        ASSERT_TRUE(first.waitForFinished(90000)) << "the first computer's run ended";
        ClearScripts();
        ASSERT_EQ(before + 2, Qbd.Transactions().size()) << "the first computer posted its first statement only";
        ASSERT_TRUE(Done(TaskRow(UidAt(0))));
        for (int i = 1; i < kCount; ++i)
            EXPECT_FALSE(FirstComputersClaim(UidAt(i))) << UidAt(i).toStdString() << ": " << RowLog(UidAt(i)).toStdString();
        if (w.Ends == kNotQueued)
            Queue(UidAt(1));

        Titles.clear();
        const qint64 took = SendUntilDone(kCount, 45000);
        EXPECT_LE(took, 30000) << "no claim of the first computer to wait out";
        EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
        ExpectEachStatementOnce(kCount, before);
        if (HasFailure())
            break;
    }
}

// One computer, with short claim times: the claim written ahead for the second statement is held
// by the service longer than the settling time, so its answer never comes in time, and stored after
// the second statement was posted and stamped done, over the done marker. Once that write can no
// longer land (the stale time after it was sent) the done marker is on the row again.
TEST_F(ClaimsAheadTest, AClaimAheadWriteStoredAfterTheStatementWasPostedLeavesItRecordedAsDone)
{
    constexpr qint64 kStale = 20000;
    constexpr int kHoldMs = 8000;
    SetClaimStaleMsForTests(kStale);
    ASSERT_TRUE(SetClaimWriteTimesForTests(300, 600));
    TheRun(2);
    Script({{"path", RowPath(UidAt(1))}, {"method", "PUT"}, {"delay_ms", kHoldMs}, {"count", 1}});
    QElapsedTimer sent;
    sent.start();
    bQuickbooksClick(Window->Posting);
    EXPECT_TRUE(Titles.isEmpty()) << Titles.join(" / ").toStdString();
    ExpectEachStatementOnce(2);
    const QString done = RowLog(UidAt(1));
    ASSERT_TRUE(ParsePostingMarker(done).Done) << done.toStdString();
    ASSERT_LT(sent.elapsed(), kHoldMs) << "posted before the held write was stored";

    // The held write lands over the done marker: the row shows an unfinished claim of this run.
    QElapsedTimer waited;
    waited.start();
    while (ParsePostingMarker(RowLog(UidAt(1))).Done && waited.elapsed() < kHoldMs + 5000)
        QThread::msleep(100);
    ASSERT_FALSE(ParsePostingMarker(RowLog(UidAt(1))).Done) << "the held claim-ahead write was stored after the finish";
    EXPECT_TRUE(Done(TaskRow(UidAt(1)))) << "still stamped done";

    // Once it can no longer land, the done marker is written again.
    while (!ParsePostingMarker(RowLog(UidAt(1))).Done && sent.elapsed() < kStale + 10000)
        QThread::msleep(200);
    EXPECT_EQ(done, RowLog(UidAt(1))) << "recorded as done again";
    EXPECT_TRUE(Done(TaskRow(UidAt(1))));
}

// The first computer's claim written ahead for its second statement is held by the service 10 s or
// 30 s and stored after that computer's run ended at the second statement: with "Stop for now" on
// the card of a claim the service refused (the program stays open), or with the statement kept
// pending at its review (the program ends). The let-go at the run's end found nothing of the first
// computer on the row; still, this computer, whose runs start at that end, posts both statements
// within 30 s of it, and once the held write was stored no row keeps a claim of the first computer:
// the open program lets it go again (or gives a row posted meanwhile its done marker back), and the
// ended one left the record of its end, so its claim stored later is nobody's here.
TEST_F(ClaimsAheadTest, WithTheProgramsTimesAClaimAheadWriteStoredAfterTheRunEndedIsNeitherWaitedForNorLeft)
{
    const struct
    {
        const char *How;
        QString Ends;
        int HoldMs;
    } ways[] = {
        {"Stop for now, the program open; stored 10 s late", kStopForNow, 10000},
        {"Stop for now, the program open; stored 30 s late", kStopForNow, 30000},
        {"exit and keep pending; stored 10 s late", kKeepPending, 10000},
        {"exit and keep pending; stored 30 s late", kKeepPending, 30000},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.How);
        TheRun(2);
        const qsizetype before = Qbd.Transactions().size();
        ClearScripts();
        const qint64 mark = LastRequestId();
        // The first write to the second row is the claim written ahead: held, then stored.
        Script({{"path", RowPath(UidAt(1))}, {"method", "PUT"}, {"delay_ms", w.HoldMs}, {"count", 1}});
        // Every later one, at its turn, refused and not stored: the card, and "Stop for now".
        if (w.Ends == kStopForNow)
            Script({{"path", RowPath(UidAt(1))}, {"method", "PUT"}, {"status", 503}, {"count", 100}, {"body", ""}});
        QProcess first;
        const bool staysOpen = w.Ends == kStopForNow;
        StartFirstComputer(first, w.Ends, staysOpen ? 90000 : 0);
        const auto closeFirst = qScopeGuard([&first] {
            first.kill();
            first.waitForFinished();
        });
        if (staysOpen)
            ASSERT_TRUE(WaitForRunEnded(first)) << "the first computer's run ended";
        else
            ASSERT_TRUE(first.waitForFinished(90000)) << "the first computer's program ended";
        QElapsedTimer sinceTheEnd;
        sinceTheEnd.start();
        ClearScripts();
        ASSERT_EQ(before + 2, Qbd.Transactions().size()) << "the first computer posted its first statement only";
        ASSERT_FALSE(HeldWriteStored(UidAt(1), mark, w.HoldMs)) << "the held write is not stored yet";

        const qint64 took = SendUntilDone(2, 90000);
        EXPECT_LE(took, 30000) << "no claim of the first computer waited out";
        ExpectEachStatementOnce(2, before);
        ASSERT_TRUE(WaitUntil([&] { return HeldWriteStored(UidAt(1), mark, w.HoldMs); }, w.HoldMs + 10000))
            << "the held write was stored";
        EXPECT_TRUE(WaitUntil([&] { return !FirstComputersClaim(UidAt(1)) && ParsePostingMarker(RowLog(UidAt(1))).Done; }, 20000))
            << "no claim of the first computer left: " << RowLog(UidAt(1)).toStdString();
        EXPECT_TRUE(Done(TaskRow(UidAt(1))));
        EXPECT_LE(sinceTheEnd.elapsed(), w.HoldMs + 30000);
        if (HasFailure())
            break;
    }
}

// One computer, with short claim times: the claim written ahead for the second statement is stored
// after the second statement was posted, and the one read of the row due when that write could no
// longer land fails: the row shows the done marker again all the same.
TEST_F(ClaimsAheadTest, AClaimAheadWriteStoredAfterThePostingIsMendedThoughTheReadAtTheDueTimeFails)
{
    constexpr qint64 kStale = 20000;
    constexpr int kHoldMs = 8000;
    SetClaimStaleMsForTests(kStale);
    ASSERT_TRUE(SetClaimWriteTimesForTests(300, 600));
    TheRun(2);
    Script({{"path", RowPath(UidAt(1))}, {"method", "PUT"}, {"delay_ms", kHoldMs}, {"count", 1}});
    QElapsedTimer sent;
    sent.start();
    bQuickbooksClick(Window->Posting);
    ExpectEachStatementOnce(2);
    const QString done = RowLog(UidAt(1));
    ASSERT_TRUE(ParsePostingMarker(done).Done) << done.toStdString();
    // The reads of the tasks fail from just before the write's time has passed (the repair's moment)
    // for longer than a renewal's time.
    QThread::msleep(qMax<qint64>(0, kStale - 2000 - sent.elapsed()));
    Script({{"path", QStringLiteral("/v1/data/TASKS")}, {"method", "GET"}, {"status", 503}, {"count", 3}, {"body", ""}});
    QThread::msleep(8000);
    ClearScripts();
    EXPECT_TRUE(WaitUntil([&] { return RowLog(UidAt(1)) == done; }, 15000)) << "recorded as done again: " << RowLog(UidAt(1)).toStdString();
    EXPECT_TRUE(Done(TaskRow(UidAt(1))));
}

// The first computer posts a run of two with short claim times while the claim written ahead for the
// second statement is held by the service, and its program ends before that write is stored over
// the second statement's done marker. The first computer's next program takes up what the ended one
// noted and writes the done marker there again.
TEST_F(ClaimsAheadTest, AClaimAheadWriteStoredAfterTheProgramEndedIsMendedByItsNextProgram)
{
    constexpr qint64 kStale = 20000;
    constexpr int kHoldMs = 8000;
    TheRun(2);
    const qsizetype before = Qbd.Transactions().size();
    Script({{"path", RowPath(UidAt(1))}, {"method", "PUT"}, {"delay_ms", kHoldMs}, {"count", 1}});
    QElapsedTimer sent;
    sent.start();
    {
        QProcess first;
        StartFirstComputer(first, QString(), 0, kStale);
        ASSERT_TRUE(first.waitForFinished(60000));
    }
    ASSERT_LT(sent.elapsed(), kHoldMs) << "the program ended before the held write was stored";
    ExpectEachStatementOnce(2, before);
    const QString done = RowLog(UidAt(1));
    ASSERT_TRUE(ParsePostingMarker(done).Done) << done.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !ParsePostingMarker(RowLog(UidAt(1))).Done; }, kHoldMs + 5000))
        << "the held write was stored over the done marker";
    ASSERT_TRUE(FirstComputersClaim(UidAt(1)));

    QProcess next;
    StartFirstComputer(next, QString(), 30000, kStale);
    const auto closeNext = qScopeGuard([&next] {
        next.kill();
        next.waitForFinished();
    });
    ASSERT_TRUE(WaitForRunEnded(next));
    EXPECT_TRUE(WaitUntil([&] { return RowLog(UidAt(1)) == done; }, 15000)) << "recorded as done again: " << RowLog(UidAt(1)).toStdString();
    EXPECT_TRUE(Done(TaskRow(UidAt(1))));
    ExpectEachStatementOnce(2, before);
}

} // namespace
