// One statement, one computer: the claim on a task. Who holds a posting (a table of markers, older
// ones included), and the claim of a task row on the cloud stand-in: read fresh from the service,
// written as an edit of its one member and read back.
#include "data/claim/uClaimKeeper.h"
#include "data/uInstallation.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uWorkState.h"

#include "CloudFirm.h"
#include "ServerTables.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "platform/uClock.h"
#include "platform/uSystemInfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

const QDateTime kNow(QDate(2025, 1, 15), QTime(9, 30), Qt::UTC);
constexpr qint64 kStale = 50000;

} // namespace

TEST(PostingClaim, WhoHoldsAPosting)
{
    const QDateTime start(QDate(2025, 1, 15), QTime(8, 0));   // local time, as markers write it
    const QString mine = QStringLiteral("inst-mine");
    const QString run = QStringLiteral("run-now");
    // A claim's wall time says nothing here: ten minutes ahead or behind, it is judged the same.
    const auto claim = [&](const char *inst, const char *ofRun, qint64 aheadMs) {
        return MakePostingMarker("ann", "DESK-2", "2", "2.26.1.1", start, QString::fromLatin1(inst), QString::fromLatin1(ofRun),
                                 kNow.addMSecs(aheadMs));
    };
    const struct
    {
        const char *What;
        QString Log;
        bool InTime;       // this run wrote this text within the write limit (or made sure of it)
        bool Ended;        // an earlier run of this installation on this computer whose program ended
        qint64 SeenMs;     // how long this computer has seen the text unchanged
        TClaimState State;
    } cases[] = {
        {"no marker", QString(), false, false, 0, TClaimState::Free},
        {"text that is no marker", QStringLiteral("sent by hand"), false, false, 0, TClaimState::Free},
        {"a finished posting of another computer", AppendPostingDone(claim("inst-other", "r1", 0), kNow), false, false, 0,
         TClaimState::Free},
        {"this run's claim, written in time", claim("inst-mine", "run-now", 0), true, false, 0, TClaimState::Ours},
        {"this run's claim, never written in time (too slow, or refused)", claim("inst-mine", "run-now", 0), false, false, 0,
         TClaimState::Held},
        {"another run of this installation (a copied folder, an earlier start)", claim("inst-mine", "run-old", 0), true, false,
         0, TClaimState::Held},
        {"an earlier run of this installation on this computer, whose program ended", claim("inst-mine", "run-old", 0), false,
         true, 0, TClaimState::Stale},
        {"another installation's run, though a run of that id ended here", claim("inst-other", "run-old", 0), false, true, 0,
         TClaimState::Held},
        {"another run of this installation, seen unchanged for the stale time", claim("inst-mine", "run-old", 0), false, false,
         kStale, TClaimState::Stale},
        {"another computer, just seen", claim("inst-other", "r1", 0), false, false, 0, TClaimState::Held},
        {"another computer whose clock runs ten minutes ahead", claim("inst-other", "r1", 600000), false, false, 0,
         TClaimState::Held},
        {"another computer whose clock runs ten minutes behind", claim("inst-other", "r1", -600000), false, false, 0,
         TClaimState::Held},
        {"another computer, seen unchanged a second within the stale time", claim("inst-other", "r1", 600000), false, false,
         kStale - 1000, TClaimState::Held},
        {"another computer, seen unchanged for the stale time", claim("inst-other", "r1", 600000), false, false, kStale,
         TClaimState::Stale},
        {"an older marker of this computer's name", MakePostingMarker("ann", "DESK-1", "2", "2.25.9.1", start), false, true,
         0, TClaimState::Held},
        {"an older marker, seen unchanged for the stale time", MakePostingMarker("ann", "DESK-1", "2", "2.25.9.1", start),
         false, false, kStale, TClaimState::Stale},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.State, JudgeClaim(ParsePostingMarker(c.Log), mine, run, c.InTime, c.Ended, c.SeenMs, kStale));
    }

    // The claim's items read back; the claimed time is UTC whatever the local zone.
    const TGuardMarker read = ParsePostingMarker(claim("inst-other", "r1", 0));
    EXPECT_EQ(QStringLiteral("inst-other"), read.Inst);
    EXPECT_EQ(QStringLiteral("r1"), read.Run);
    EXPECT_EQ(kNow, read.Claimed);
    EXPECT_EQ(kNow.addMSecs(250), ParsePostingMarker(claim("inst-other", "r1", 250)).Claimed) << "to the millisecond";
    EXPECT_EQ(kNow, ParsePostingMarker(QStringLiteral("RAZODE1|started=2025-01-15T08:00:00|inst=i|claimed=2025-01-15T09:30:00Z")).Claimed)
        << "a claim written to the second";
    EXPECT_EQ(start, read.Started);
    EXPECT_TRUE(claim("inst-other", "r1", 0).endsWith(QStringLiteral("|inst=inst-other|run=r1|claimed=2025-01-15T09:30:00.000Z")));
    EXPECT_NE(RunId(), QString()) << "every run has its id";
}

// A sighting is timed by this computer's monotonic clock: a new text starts it again.
TEST(PostingClaim, ASightingIsTimedByThisComputersOwnClock)
{
    const QString key = QStringLiteral("TASKS/sighting-test");
    EXPECT_EQ(0, ClaimSeenUnchangedMs(key, QStringLiteral("one")));
    AdvanceClaimTicksForTests(7000);
    EXPECT_GE(ClaimSeenUnchangedMs(key, QStringLiteral("one")), 7000);
    EXPECT_EQ(0, ClaimSeenUnchangedMs(key, QStringLiteral("two"))) << "a renewed claim is seen anew";
    EXPECT_LT(ClaimSeenUnchangedMs(key, QStringLiteral("two")), 7000);
}

namespace {

// The claim on the cloud stand-in as it is, and on one that answers only the service's interface.
class PostingClaimCloud : public ::testing::TestWithParam<bool>
{
protected:
    static void TearDownTestSuite()
    {
        AsItIs.Stop();
        InterfaceOnly.Stop();
    }

    void SetUp() override
    {
        TSuiteCloud &cloud = GetParam() ? InterfaceOnly : AsItIs;
        cloud.Start();
        ASSERT_TRUE(cloud.Fresh()) << cloud.Error().toStdString();
        ASSERT_TRUE(SetClaimWriteTimesForTests(800, 1000)) << "the settling time outlasts the write limit";
        const QJsonObject row = Json(BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=7320"),
                                                QStringLiteral(R"({"UNIQUE_ID":"STMT-9","CLIENT_ID":7,"ACCOUNT_NAME":"Checking",)"
                                                               R"("WORKSTATION":3,"STARTED":"1","COMPLETED":"1","SCANNED_DOC":0})")));
        Id = row.value("ID").toInteger();
        ASSERT_GT(Id, 0);
        AddTaskKeyFields(Tasks);
        Tasks.AddField(QStringLiteral("ACCOUNT_NAME"), ftString, 250);
        Tasks.SetResource(QStringLiteral("TASKS"));
        Tasks.Open();
        ASSERT_EQ(1, Tasks.RecordCount());
        Ctx.Completed = &Tasks;
        Ctx.DataDir = Data.path() + QLatin1Char('/');
        Ctx.Workstation = QStringLiteral("3");
        Ctx.Log = [this](const QString &level, const QString &category, const QString &message, const QString &) {
            Logged << level + QLatin1Char(' ') + category + QLatin1Char(' ') + message;
        };
    }
    void TearDown() override
    {
        SetClaimStepHookForTests({});
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        ResetBridgeForTests();
    }

    static QJsonObject Json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    QString RowPath() const { return QStringLiteral("/v1/data/TASKS/%1?partner=7320").arg(Id); }
    // The row as the service holds it, read as the service's interface reads it.
    QJsonObject ServiceRow()
    {
        for (const QJsonValue &row : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=7320")).toUtf8()).array())
            if (row.toObject().value("ID").toInteger() == Id)
                return row.toObject();
        return {};
    }
    // Another computer's edit of the row on the service, after this computer loaded it.
    void OnTheService(const QJsonObject &members)
    {
        BridgeCall(QStringLiteral("PUT"), RowPath(), QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
    }
    // The requests this computer made to the tasks since the mark, as "METHOD body", in order.
    QStringList RowRequestsSince(qint64 mark)
    {
        QList<QJsonObject> found;
        for (const QString &path : {QStringLiteral("/v1/data/TASKS"), QStringLiteral("/v1/data/TASKS/%1").arg(Id)}) {
            const QJsonArray log = QJsonDocument::fromJson(
                                       BridgeGet(QStringLiteral("/__test/requests?path=%1&since=%2").arg(path).arg(mark)).toUtf8())
                                       .array();
            for (const QJsonValue &r : log)
                found << r.toObject();
        }
        std::sort(found.begin(), found.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value("id").toInteger() < b.value("id").toInteger();
        });
        QStringList out;
        for (const QJsonObject &r : found)
            out << r.value("method").toString() + QLatin1Char(' ') + r.value("body").toString();
        return out;
    }
    qint64 LastRequestId()
    {
        const QJsonArray log = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests")).toUtf8()).array();
        return log.isEmpty() ? 0 : log.last().toObject().value("id").toInteger();
    }
    static void ClearScripts() { BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}")); }
    void Script(const QJsonObject &script)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(script).toJson()));
    }

    static inline TSuiteCloud AsItIs{QStringLiteral("7320"), QStringLiteral("claim-key-7320"), QStringLiteral("Claim firm")};
    static inline TSuiteCloud InterfaceOnly{QStringLiteral("7320"), QStringLiteral("claim-key-7320"), QStringLiteral("Claim firm"),
                                            CloudInterfaceOnly()};
    QTemporaryDir Data;
    TTVBridgeTable Tasks;
    TStatementContext Ctx;
    qint64 Id = 0;
    QStringList Logged;
};

INSTANTIATE_TEST_SUITE_P(Service, PostingClaimCloud, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "InterfaceOnly" : "AsItIs"; });

} // namespace

// The loaded copy knows nothing of the claim another computer made since: the tasks read fresh
// (the table's own read, the row found by its ID) do. That claim holds; once this computer has
// seen it unchanged for the stale time it is taken over by an edit of the claim's member alone,
// settled and read back, so the colleague's edit of another field of the row stays.
TEST_P(PostingClaimCloud, TheRowIsReadFreshAndOnlyTheClaimIsWritten)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", QDateTime(QDate(2025, 1, 14), QTime(16, 0)),
                                            "inst-of-desk-9", "run-of-desk-9", TClock::NowUtc());
    OnTheService({{"TRANSACTIONS_LOG", other}, {"ACCOUNT_NAME", "Savings"}});
    ASSERT_TRUE(Tasks.FieldByName("TRANSACTIONS_LOG").AsString().isEmpty()) << "the copy loaded before";

    qint64 mark = LastRequestId();
    TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Held, claim.State);
    EXPECT_EQ(QStringLiteral("DESK-9"), claim.Holder.Machine);
    EXPECT_EQ(QStringList{QStringLiteral("GET ")}, RowRequestsSince(mark)) << "held: nothing written";
    EXPECT_EQ(other, ServiceRow().value("TRANSACTIONS_LOG").toString());

    // Seen unchanged for the stale time by this computer's clock (moved on for the test).
    AdvanceClaimTicksForTests(kStale);
    mark = LastRequestId();
    claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Stale, claim.State);
    EXPECT_TRUE(claim.Confirmed);
    const QStringList requests = RowRequestsSince(mark);
    ASSERT_EQ(4, requests.size()) << requests.join(" | ").toStdString();
    EXPECT_EQ(QStringLiteral("GET "), requests.at(0));
    EXPECT_EQ(QStringLiteral("GET "), requests.at(1)) << "a second fresh read confirms the first";
    ASSERT_TRUE(requests.at(2).startsWith(QStringLiteral("PUT ")));
    EXPECT_EQ(QStringList{QStringLiteral("TRANSACTIONS_LOG")}, Json(requests.at(2).mid(4)).keys()) << "the claim's member alone";
    EXPECT_EQ(QStringLiteral("GET "), requests.at(3)) << "read back";

    const QJsonObject row = ServiceRow();
    EXPECT_EQ(QStringLiteral("Savings"), row.value("ACCOUNT_NAME").toString()) << "the colleague's edit stays";
    const TGuardMarker kept = ParsePostingMarker(row.value("TRANSACTIONS_LOG").toString());
    EXPECT_EQ(InstallationId(Ctx.DataDir), kept.Inst);
    EXPECT_EQ(RunId(), kept.Run);
    EXPECT_EQ(ComputerName(), kept.Machine);
    EXPECT_EQ(ParsePostingMarker(other).Started, kept.Started) << "the first start survives the take-over";
    EXPECT_EQ(row.value("TRANSACTIONS_LOG").toString(), Tasks.FieldByName("TRANSACTIONS_LOG").AsString()) << "the copy follows";
    EXPECT_EQ(QStringLiteral("Checking"), Tasks.FieldByName("ACCOUNT_NAME").AsString()) << "nothing else of the copy changes";
    EXPECT_EQ(dsBrowse, Tasks.State());

    // This run's own claim, made sure of: a resume here claims it again at once.
    claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Ours, claim.State);
    EXPECT_TRUE(claim.Confirmed);
}

// Two computers claim at once: the claim the service kept when this one reads back, after the
// settling time, decides.
TEST_P(PostingClaimCloud, AnotherComputersClaimReadBackHolds)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    QJsonObject answered = ServiceRow();
    answered.insert("TRANSACTIONS_LOG", other);
    Script({{"path", "/v1/data/TASKS"},
            {"method", "GET"},
            {"answers", QJsonArray{QJsonObject{}, QJsonObject{},
                                   QJsonObject{{"status", 200},
                                               {"content_type", "application/json"},
                                               {"body", QString::fromUtf8(QJsonDocument(QJsonArray{answered}).toJson())}}}}});

    const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Held, claim.State);
    EXPECT_FALSE(claim.PostHere());
    EXPECT_FALSE(claim.Confirmed);
    EXPECT_EQ(QStringLiteral("inst-of-desk-9"), claim.Holder.Inst);
    EXPECT_FALSE(QFile::exists(PostingMarkerFile(Ctx.DataDir, QStringLiteral("STMT-9")))) << "no marker file for a claim not got";
}

// A statement the service's queue no longer carries (posted or removed elsewhere) is not posted.
TEST_P(PostingClaimCloud, AStatementNoLongerOnTheServiceIsGone)
{
    BridgeCall(QStringLiteral("DELETE"), RowPath(), QString());
    const qint64 mark = LastRequestId();
    const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Gone, claim.State);
    EXPECT_FALSE(claim.PostHere());
    EXPECT_EQ((QStringList{QStringLiteral("GET "), QStringLiteral("GET ")}), RowRequestsSince(mark))
        << "the queue, then the whole table that shows it gone; nothing written";
}

// A claim write slower than the limit counts as not made: the row is read again, and this run's
// own claim found there (it may have landed over another's) is made again as a claim taken over:
// read back, and QuickBooks looked in first (Stale). Slow on every try: Unsure, nothing sure.
TEST_P(PostingClaimCloud, AClaimWriteTooSlowCountsAsNotMadeAndIsMadeAgain)
{
    int slow = 1;
    SetClaimStepHookForTests([&slow](TClaimStep step) {
        if (step == TClaimStep::Written && slow-- > 0)
            AdvanceClaimTicksForTests(ClaimWriteLimitMs() + 1);
    });
    TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Stale, claim.State);
    EXPECT_TRUE(claim.OwnUnsureWrite);
    EXPECT_TRUE(claim.Confirmed);
    EXPECT_EQ(claim.ClaimText, ServiceRow().value("TRANSACTIONS_LOG").toString()) << "made again and read back";
    ASSERT_FALSE(Logged.isEmpty());
    EXPECT_TRUE(Logged.first().contains(QStringLiteral("counts as not made"))) << Logged.join(" | ").toStdString();

    SetClaimTriesForTests(600, 20);
    const auto back = qScopeGuard([] { SetClaimTriesForTests(-1, -1); });
    slow = 1000;
    claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Unsure, claim.State);
    EXPECT_FALSE(claim.Confirmed);
}

// A read of the claim that fails, or is answered with anything but the service's list of rows, is
// never taken for a free row: another computer's claim on the service (which the copy loaded here
// knows nothing of) holds once a try reads it, and when none does the claim is Unsure. Nothing is
// written either way. Each read is the task table's own read; the tries pause twice as long each
// time and end within their bound.
TEST_P(PostingClaimCloud, AFailedReadOfTheClaimIsNeverTakenForAFreeRow)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    OnTheService({{"TRANSACTIONS_LOG", other}});
    const QJsonObject html{{"status", 200}, {"content_type", "text/html"}, {"body", "<html><body>Sign in to the network</body></html>"}};
    const struct
    {
        const char *What;
        QJsonObject Answer;   // the failure, answered count times
        int Count;
        TClaimState State;
    } cases[] = {
        {"500 once", QJsonObject{{"status", 500}}, 1, TClaimState::Held},
        {"a burst of 500s", QJsonObject{{"status", 500}}, 3, TClaimState::Held},
        {"502", QJsonObject{{"status", 502}}, 2, TClaimState::Held},
        {"503", QJsonObject{{"status", 503}}, 2, TClaimState::Held},
        {"a 200 that is no list of rows", html, 2, TClaimState::Held},
        {"500 on every try", QJsonObject{{"status", 500}}, 1000, TClaimState::Unsure},
        {"a 200 that is no list on every try", html, 1000, TClaimState::Unsure},
    };
    SetClaimTriesForTests(600, 20);
    const auto back = qScopeGuard([] { SetClaimTriesForTests(-1, -1); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QJsonArray answers;
        for (int i = 0; i < qMin(c.Count, 50); ++i)
            answers.append(c.Answer);
        if (c.Count > 50)
            Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"count", c.Count}, {"status", c.Answer.value("status")},
                    {"content_type", c.Answer.value("content_type")}, {"body", c.Answer.value("body")}});
        else
            Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"answers", answers}});
        const qint64 mark = LastRequestId();
        Logged.clear();
        const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
        ClearScripts();
        EXPECT_EQ(c.State, claim.State);
        EXPECT_FALSE(claim.PostHere());
        EXPECT_FALSE(claim.Confirmed);
        if (c.State == TClaimState::Held) {
            EXPECT_EQ(QStringLiteral("DESK-9"), claim.Holder.Machine);
        } else {
            EXPECT_FALSE(claim.Why.isEmpty());
        }
        const QStringList requests = RowRequestsSince(mark);
        EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const QString &r) { return r.startsWith(QStringLiteral("PUT")); }))
            << "nothing written: " << requests.join(" | ").toStdString();
        EXPECT_EQ(other, ServiceRow().value("TRANSACTIONS_LOG").toString()) << "the other computer's claim stands";
        EXPECT_TRUE(Tasks.FieldByName("TRANSACTIONS_LOG").AsString().isEmpty()) << "the loaded copy decided nothing";
        EXPECT_FALSE(QFile::exists(PostingMarkerFile(Ctx.DataDir, QStringLiteral("STMT-9"))));
        EXPECT_GE(Logged.size(), qMin(c.Count, 2)) << "each failed try logged";
    }
}

// A claim write the service refused (500, 502, 503) is never taken for made. Not carried out: the
// row is read again and the claim made then, read back and made sure of. Carried out: the claim on
// the row came from a write whose answer said no, which may have landed over another's: it is made
// again as a claim taken over (Stale: QuickBooks is looked in first), with no wait for the stale
// time; refused on every try: Unsure. Nothing of a refused write counts as made.
TEST_P(PostingClaimCloud, AClaimWriteTheServiceRefusedIsNeverTakenForMade)
{
    const struct
    {
        const char *What;
        int Status;
        bool CarriedOut;
        int Count;
        TClaimState State;
        bool Confirmed;
    } cases[] = {
        {"500, not carried out", 500, false, 1, TClaimState::Free, true},
        {"502, not carried out", 502, false, 2, TClaimState::Free, true},
        {"503, not carried out", 503, false, 1, TClaimState::Free, true},
        {"500, carried out", 500, true, 1, TClaimState::Stale, true},
        {"503, carried out", 503, true, 1, TClaimState::Stale, true},
        {"500 on every try, not carried out", 500, false, 1000, TClaimState::Unsure, false},
    };
    SetClaimTriesForTests(600, 20);
    const auto back = qScopeGuard([] { SetClaimTriesForTests(-1, -1); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        OnTheService({{"TRANSACTIONS_LOG", ""}});
        Script({{"path", QStringLiteral("/v1/data/TASKS/%1").arg(Id)}, {"method", "PUT"}, {"status", c.Status},
                {"carried_out", c.CarriedOut}, {"count", c.Count}});
        const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
        ClearScripts();
        EXPECT_EQ(c.State, claim.State);
        EXPECT_EQ(c.Confirmed, claim.Confirmed);
        EXPECT_EQ(c.Confirmed, claim.PostHere());
        const TGuardMarker onRow = ParsePostingMarker(ServiceRow().value("TRANSACTIONS_LOG").toString());
        if (c.CarriedOut) {
            EXPECT_TRUE(claim.OwnUnsureWrite) << "this run's own claim, from a refused write";
            EXPECT_EQ(RunId(), onRow.Run);
        }
        if (c.Confirmed) {
            EXPECT_EQ(claim.ClaimText, ServiceRow().value("TRANSACTIONS_LOG").toString()) << "made again and read back";
        }
        if (c.State == TClaimState::Unsure) {
            EXPECT_FALSE(onRow.Valid) << "nothing on the row";
        }
    }
}

// The read back comes no sooner than the settling time after the write's answer (not merely what is
// left of the write limit), and only this very claim passes it: another run of this installation
// (a copy of this data folder) that claimed just behind is another claimant.
TEST_P(PostingClaimCloud, TheReadBackWaitsTheSettlingTimeAndTakesOnlyThisClaim)
{
    qint64 writtenAt = 0;
    qint64 readBackAt = 0;
    QString copysClaim;
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (step == TClaimStep::Written) {
            writtenAt = ClaimTicks();
            // A copy of this data folder claims just behind this computer's write.
            copysClaim = MakePostingMarker(OsUserName(), ComputerName(), "3", "2.26.1.1", TClock::Now(), InstallationId(Ctx.DataDir),
                                           "run-of-the-copy", TClock::NowUtc());
            OnTheService({{"TRANSACTIONS_LOG", copysClaim}});
        }
        if (step == TClaimStep::ReadBack)
            readBackAt = ClaimTicks();
    });
    TPostingGuard guard(Ctx);
    TPostingClaim claim = guard.BeginPostingClaim(kStale);
    ASSERT_TRUE(claim.Pending);
    guard.ConfirmPostingClaim(claim, kStale);
    EXPECT_GE(readBackAt - writtenAt, ClaimSettleMs()) << "the whole settling time since the write's answer";
    EXPECT_EQ(TClaimState::Held, claim.State);
    EXPECT_FALSE(claim.Confirmed);
    EXPECT_TRUE(claim.HolderSharesFolder);
    EXPECT_EQ(QStringLiteral("run-of-the-copy"), claim.Holder.Run);
    EXPECT_EQ(copysClaim, ServiceRow().value("TRANSACTIONS_LOG").toString());
}

// The work between the claim's two halves is the settling time: the read back waits only what is
// left of it. A claim written longer ago than the keeper renews is made again before it is read back.
TEST_P(PostingClaimCloud, TheSettlingTimeOverlapsTheWorkBetweenTheHalves)
{
    TPostingGuard guard(Ctx);
    TPostingClaim claim = guard.BeginPostingClaim(kStale);
    ASSERT_TRUE(claim.Pending);
    // The work before the first line took most of the settling time.
    QThread::msleep(ClaimSettleMs() - 100);
    QElapsedTimer waited;
    waited.start();
    guard.ConfirmPostingClaim(claim, kStale);
    EXPECT_TRUE(claim.Confirmed);
    EXPECT_LT(waited.elapsed(), ClaimSettleMs() - 100) << "only what was left of the settling time";

    // Written long before (a card waited for the user meanwhile): made again, then read back.
    claim = guard.BeginPostingClaim(kStale);
    ASSERT_TRUE(claim.Pending);
    const QString first = claim.ClaimText;
    AdvanceClaimTicksForTests(kStale / 5 + 1);
    qint64 mark = LastRequestId();
    guard.ConfirmPostingClaim(claim, kStale);
    EXPECT_TRUE(claim.Confirmed);
    EXPECT_NE(first, claim.ClaimText) << "a claim of its own time";
    const QStringList requests = RowRequestsSince(mark);
    ASSERT_EQ(4, requests.size()) << requests.join(" | ").toStdString();
    EXPECT_TRUE(requests.at(2).startsWith(QStringLiteral("PUT ")));
    EXPECT_EQ(claim.ClaimText, ServiceRow().value("TRANSACTIONS_LOG").toString());
}

// Gone only on what the service shows: the row done there, or no longer there. A queue's answer that
// leaves out a row the whole table shows not done is no answer.
TEST_P(PostingClaimCloud, GoneOnlyWhenTheServiceShowsItDoneOrRemoved)
{
    SetClaimTriesForTests(100, 20);
    const auto back = qScopeGuard([] { SetClaimTriesForTests(-1, -1); });
    Tasks.Close();
    Tasks.SetFilterName(QStringLiteral("queuews"));
    Tasks.SetFilterArg(QStringLiteral("3"));
    Tasks.Open();
    ASSERT_EQ(1, Tasks.RecordCount());
    // An empty list in place of the queue, while the task is queued; the whole table read as it is.
    QJsonArray answers;
    for (int i = 0; i < 40; ++i) {
        answers.append(QJsonObject{{"status", 200}, {"content_type", "application/json"}, {"body", "[]"}});
        answers.append(QJsonObject{});
    }
    Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"answers", answers}});
    TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    ClearScripts();
    EXPECT_NE(TClaimState::Gone, claim.State);
    EXPECT_FALSE(claim.PostHere());

    OnTheService({{"PARTNER_RECEIVED_FILE", "2025-01-15T09:30:00"}});
    claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Gone, claim.State);
    EXPECT_TRUE(claim.GoneDone) << "finished elsewhere";
}

// The keeper renews only a claim that still names this run, and reads each renewal back: a claim
// another computer wrote meanwhile is never written over, and the claim counts as lost. A service
// that confirms no renewal for the stale time less the settling time loses the claim as well.
TEST_P(PostingClaimCloud, TheKeeperRenewsOnlyItsOwnClaimAndReadsEachRenewalBack)
{
    const auto waitFor = [](const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000)
            QThread::msleep(20);
        return done();
    };
    const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    ASSERT_TRUE(claim.Confirmed);
    qint64 mark = LastRequestId();
    StartClaimKeeper(claim.Row, claim.ClaimText, ClaimTicks(), 100, 5000);
    const auto stop = qScopeGuard([] { StopClaimKeeper(); });
    // A renewal: read, write, read back.
    ASSERT_TRUE(waitFor([&] {
        const QStringList r = RowRequestsSince(mark);
        return r.size() >= 3 && r.at(1).startsWith(QStringLiteral("PUT ")) && r.at(2) == QStringLiteral("GET ");
    })) << RowRequestsSince(mark).join(" | ").toStdString();
    EXPECT_EQ(QStringLiteral("GET "), RowRequestsSince(mark).first());
    EXPECT_NE(claim.ClaimText, ServiceRow().value("TRANSACTIONS_LOG").toString()) << "renewed";

    // Another computer's claim on the row: the keeper's next read finds it and writes nothing over it.
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    OnTheService({{"TRANSACTIONS_LOG", other}});
    TGuardMarker holder;
    ASSERT_TRUE(waitFor([&] { return ClaimKeeperLost(&holder); }));
    EXPECT_EQ(QStringLiteral("inst-of-desk-9"), holder.Inst);
    StopClaimKeeper();
    EXPECT_EQ(other, ServiceRow().value("TRANSACTIONS_LOG").toString()) << "the other computer's claim stands";

    // A service that answers no read: lost once nothing was made sure of in time.
    OnTheService({{"TRANSACTIONS_LOG", claim.ClaimText}});
    NoteOwnClaim(claim.Row.Key, claim.ClaimText);
    Script({{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"status", 503}, {"count", 1000}});
    StartClaimKeeper(claim.Row, claim.ClaimText, ClaimTicks(), 100, 600);
    ASSERT_TRUE(waitFor([&] { return ClaimKeeperLost(&holder); }));
    EXPECT_FALSE(holder.Valid) << "not confirmed in time";
}

// A claim begun and never read back (its send stopped before the first line) is let go: the row
// gets back what it held before, and only while it still carries that very claim.
TEST_P(PostingClaimCloud, AClaimNeverReadBackIsLetGo)
{
    const QString finished = AppendPostingDone(MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", TClock::Now()), TClock::Now());
    OnTheService({{"TRANSACTIONS_LOG", finished}});
    TPostingGuard guard(Ctx);
    TPostingClaim claim = guard.BeginPostingClaim(kStale);
    ASSERT_TRUE(claim.Pending);
    ASSERT_EQ(claim.ClaimText, ServiceRow().value("TRANSACTIONS_LOG").toString());
    guard.LetGoOfPendingClaim(claim, kStale);
    EXPECT_EQ(finished, ServiceRow().value("TRANSACTIONS_LOG").toString()) << "what the row held before";

    // Another claim came meanwhile: it stays.
    claim = guard.BeginPostingClaim(kStale);
    ASSERT_TRUE(claim.Pending);
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    OnTheService({{"TRANSACTIONS_LOG", other}});
    guard.LetGoOfPendingClaim(claim, kStale);
    EXPECT_EQ(other, ServiceRow().value("TRANSACTIONS_LOG").toString());
}

// The claim rests on the settling time outlasting the longest claim write: the seam takes no times
// that break it, and leaves the times as they were.
TEST(PostingClaim, TheTestSeamRefusesASettlingTimeNoLongerThanTheWriteLimit)
{
    const auto back = qScopeGuard([] { EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1)); });
    EXPECT_GT(ClaimSettleMs(), ClaimWriteLimitMs()) << "the program's own times";
    const qint64 limit = ClaimWriteLimitMs();
    const qint64 settle = ClaimSettleMs();
    EXPECT_FALSE(SetClaimWriteTimesForTests(2000, 200));
    EXPECT_FALSE(SetClaimWriteTimesForTests(1200, 1200));
    EXPECT_FALSE(SetClaimWriteTimesForTests(-1, limit)) << "the program's limit with a settling time no longer";
    EXPECT_EQ(limit, ClaimWriteLimitMs()) << "left as it was";
    EXPECT_EQ(settle, ClaimSettleMs());
    EXPECT_TRUE(SetClaimWriteTimesForTests(1200, 1201));
    EXPECT_TRUE(SetClaimWriteTimesForTests(1200, -1)) << "the settling time follows the limit";
    EXPECT_GT(ClaimSettleMs(), ClaimWriteLimitMs());
}

// The lease is the posting's own: with the keeper held in a read that does not come back, the claim
// counts as not made sure of once the lease has passed by this computer's clock; the stop does not
// wait for the held read, and the keeper writes nothing after it.
TEST_P(PostingClaimCloud, TheLeaseRunsOutByThisComputersClockWhateverTheKeeperDoes)
{
    const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    ASSERT_TRUE(claim.Confirmed);
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    SetClaimStepHookForTests([&](TClaimStep step) {
        if (step != TClaimStep::KeeperRead)
            return;
        ++held;
        while (!release)
            QThread::msleep(5);
    });
    StartClaimKeeper(claim.Row, claim.ClaimText, claim.ReadAt, ClaimRenewMs(kStale), kStale);
    QElapsedTimer waited;
    waited.start();
    while (held == 0 && waited.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_GT(held, 0) << "the keeper read the row";
    EXPECT_EQ(TKeptClaim::Held, KeptClaimNow());
    AdvanceClaimTicksForTests(ClaimLeaseMs(kStale) + 1);
    EXPECT_EQ(TKeptClaim::LeaseOut, KeptClaimNow()) << "out by this computer's clock while the keeper is held";
    const qint64 mark = LastRequestId();
    QElapsedTimer stop;
    stop.start();
    StopClaimKeeper();
    EXPECT_LT(stop.elapsed(), 500) << "the stop waited for the held read";
    EXPECT_EQ(TKeptClaim::None, KeptClaimNow());
    release = true;
    QThread::msleep(ClaimCallTimeoutMs(kStale) / 5);
    SetClaimStepHookForTests({});
    const QStringList requests = RowRequestsSince(mark);
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const QString &r) { return r.startsWith(QStringLiteral("PUT")); }))
        << "nothing written once stopped: " << requests.join(" | ").toStdString();
}

// The lease's arithmetic with the program's times: a holder that obeys its lease has stopped before
// a taker (which waits the stale time from its first sighting, then the settling time) sends its
// first line, with the margin to spare; every call of the claim is bounded well under the margin,
// and one renewal at its slowest fits in the lease.
TEST(PostingClaim, TheLeaseEndsBeforeATakerCanSendWithTheMarginToSpare)
{
    const qint64 stale = 50000;
    EXPECT_EQ(40000, ClaimLeaseMs(stale));
    EXPECT_EQ(10000, ClaimMarginMs(stale));
    EXPECT_EQ(5000, ClaimCallTimeoutMs(stale));
    EXPECT_LE(ClaimCallTimeoutMs(stale) * 2, ClaimMarginMs(stale)) << "every call bounded well under the margin";
    EXPECT_GE(stale + ClaimSettleMs() - ClaimLeaseMs(stale), ClaimMarginMs(stale)) << "the holder stops first";
    // A renewal: the read, the write (within the limit), the settling time and the read back.
    EXPECT_LT(ClaimRenewMs(stale) + ClaimCallTimeoutMs(stale) + ClaimWriteLimitMs() + ClaimSettleMs() + ClaimCallTimeoutMs(stale),
              ClaimLeaseMs(stale));
    EXPECT_LE(ClaimCheckMs(stale), 2500) << "the holder reads its claim every few seconds";
}
