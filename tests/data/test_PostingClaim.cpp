// One statement, one computer: the claim on a task. Who holds a posting (a table of markers, older
// ones included), and the claim of a task row on the cloud stand-in: read fresh from the service,
// written as an edit of its one member and read back.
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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Claim states by name in failure messages.
void PrintTo(TClaimState state, std::ostream *os)
{
    static const char *const names[] = {"Free", "Ours", "Stale", "Held"};
    *os << names[int(state)];
}

namespace {

const QDateTime kNow(QDate(2025, 1, 15), QTime(9, 30), Qt::UTC);
constexpr qint64 kStale = 50000;

} // namespace

TEST(PostingClaim, WhoHoldsAPosting)
{
    const QDateTime start(QDate(2025, 1, 15), QTime(8, 0));   // local time, as markers write it
    const QString mine = QStringLiteral("inst-mine");
    const QString here = QStringLiteral("DESK-1");
    const auto claim = [&](const char *machine, const char *inst, qint64 agoMs) {
        return MakePostingMarker("ann", QString::fromLatin1(machine), "2", "2.26.1.1", start, QString::fromLatin1(inst),
                                 kNow.addMSecs(-agoMs));
    };
    const struct
    {
        const char *What;
        QString Log;
        TClaimState State;
    } cases[] = {
        {"no marker", QString(), TClaimState::Free},
        {"text that is no marker", QStringLiteral("sent by hand"), TClaimState::Free},
        {"a finished posting of another computer", AppendPostingDone(claim("DESK-2", "inst-other", 0), kNow), TClaimState::Free},
        {"this installation's claim", claim("DESK-1", "inst-mine", 3600000), TClaimState::Ours},
        {"this installation under another name", claim("RENAMED", "inst-mine", 0), TClaimState::Ours},
        {"another installation on a computer of the same name", claim("DESK-1", "inst-other", 1000), TClaimState::Held},
        {"another computer, renewed a second ago", claim("DESK-2", "inst-other", 1000), TClaimState::Held},
        {"another computer, a second within the stale time", claim("DESK-2", "inst-other", kStale - 1000), TClaimState::Held},
        {"another computer, the stale time ago", claim("DESK-2", "inst-other", kStale), TClaimState::Stale},
        {"another computer whose clock runs ahead", claim("DESK-2", "inst-other", -20000), TClaimState::Held},
        {"an older marker of this computer", MakePostingMarker("ann", "desk-1", "2", "2.25.9.1", start), TClaimState::Ours},
        {"an older marker of another computer, from long ago", MakePostingMarker("ann", "DESK-2", "2", "2.25.9.1", start),
         TClaimState::Stale},
        {"an older marker of another computer, started just now",
         MakePostingMarker("ann", "DESK-2", "2", "2.25.9.1", kNow.toLocalTime()), TClaimState::Held},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.State, JudgeClaim(ParsePostingMarker(c.Log), mine, here, kNow, kStale));
    }

    // The claim's items read back; the claimed time is UTC whatever the local zone.
    const TGuardMarker read = ParsePostingMarker(claim("DESK-2", "inst-other", 0));
    EXPECT_EQ(QStringLiteral("inst-other"), read.Inst);
    EXPECT_EQ(kNow, read.Claimed);
    EXPECT_EQ(start, read.Started);
    EXPECT_TRUE(claim("DESK-2", "inst-other", 0).endsWith(QStringLiteral("|inst=inst-other|claimed=2025-01-15T09:30:00Z")));
}

namespace {

class PostingClaimCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud.Start(); }
    static void TearDownTestSuite() { Cloud.Stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(Cloud.Fresh()) << Cloud.Error().toStdString();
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
    void TearDown() override { ResetBridgeForTests(); }

    static QJsonObject Json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    QString RowPath() const { return QStringLiteral("/v1/data/TASKS/%1?partner=7320").arg(Id); }
    QJsonObject ServiceRow() { return Json(BridgeGet(RowPath())); }
    // Another computer's edit of the row on the service, after this computer loaded it.
    void OnTheService(const QJsonObject &members)
    {
        BridgeCall(QStringLiteral("PUT"), RowPath(), QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
    }
    // The requests this computer made to the task's row since the mark, as "METHOD body".
    QStringList RowRequestsSince(qint64 mark)
    {
        QStringList out;
        const QJsonArray log = QJsonDocument::fromJson(
                                   BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/TASKS/%1&since=%2").arg(Id).arg(mark)).toUtf8())
                                   .array();
        for (const QJsonValue &r : log)
            out << r.toObject().value("method").toString() + QLatin1Char(' ') + r.toObject().value("body").toString();
        return out;
    }
    qint64 LastRequestId()
    {
        const QJsonArray log = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests")).toUtf8()).array();
        return log.isEmpty() ? 0 : log.last().toObject().value("id").toInteger();
    }

    static inline TSuiteCloud Cloud{QStringLiteral("7320"), QStringLiteral("claim-key-7320"), QStringLiteral("Claim firm")};
    QTemporaryDir Data;
    TTVBridgeTable Tasks;
    TStatementContext Ctx;
    qint64 Id = 0;
    QStringList Logged;
};

} // namespace

// The loaded copy knows nothing of the claim another computer made since: the row read fresh
// does. That claim holds; once stale it is taken over by an edit of the claim's member alone, read
// back, so the colleague's edit of another field of the row stays.
TEST_F(PostingClaimCloud, TheRowIsReadFreshAndOnlyTheClaimIsWritten)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", QDateTime(QDate(2025, 1, 14), QTime(16, 0)),
                                            "inst-of-desk-9", TClock::NowUtc());
    OnTheService({{"TRANSACTIONS_LOG", other}, {"ACCOUNT_NAME", "Savings"}});
    ASSERT_TRUE(Tasks.FieldByName("TRANSACTIONS_LOG").AsString().isEmpty()) << "the copy loaded before";

    qint64 mark = LastRequestId();
    TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Held, claim.State);
    EXPECT_EQ(QStringLiteral("DESK-9"), claim.Holder.Machine);
    EXPECT_EQ(QStringList{QStringLiteral("GET ")}, RowRequestsSince(mark)) << "held: nothing written";
    EXPECT_EQ(other, ServiceRow().value("TRANSACTIONS_LOG").toString());

    mark = LastRequestId();
    claim = TPostingGuard(Ctx).MarkPostingStarted(0);
    EXPECT_EQ(TClaimState::Stale, claim.State);
    EXPECT_TRUE(claim.Confirmed);
    const QStringList requests = RowRequestsSince(mark);
    ASSERT_EQ(3, requests.size()) << requests.join(" | ").toStdString();
    EXPECT_EQ(QStringLiteral("GET "), requests.at(0));
    ASSERT_TRUE(requests.at(1).startsWith(QStringLiteral("PUT ")));
    EXPECT_EQ(QStringList{QStringLiteral("TRANSACTIONS_LOG")}, Json(requests.at(1).mid(4)).keys()) << "the claim's member alone";
    EXPECT_EQ(QStringLiteral("GET "), requests.at(2)) << "read back";

    const QJsonObject row = ServiceRow();
    EXPECT_EQ(QStringLiteral("Savings"), row.value("ACCOUNT_NAME").toString()) << "the colleague's edit stays";
    const TGuardMarker kept = ParsePostingMarker(row.value("TRANSACTIONS_LOG").toString());
    EXPECT_EQ(InstallationId(Ctx.DataDir), kept.Inst);
    EXPECT_EQ(ComputerName(), kept.Machine);
    EXPECT_EQ(ParsePostingMarker(other).Started, kept.Started) << "the first start survives the take-over";
    EXPECT_EQ(row.value("TRANSACTIONS_LOG").toString(), Tasks.FieldByName("TRANSACTIONS_LOG").AsString()) << "the copy follows";
    EXPECT_EQ(QStringLiteral("Checking"), Tasks.FieldByName("ACCOUNT_NAME").AsString()) << "nothing else of the copy changes";
    EXPECT_EQ(dsBrowse, Tasks.State());
}

// Two computers claim at once: the claim the service kept when this one reads back decides.
TEST_F(PostingClaimCloud, AnotherComputersClaimReadBackHolds)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "3", "2.26.1.1", TClock::Now(), "inst-of-desk-9", TClock::NowUtc());
    QJsonObject answered = ServiceRow();
    answered.insert("TRANSACTIONS_LOG", other);
    const QJsonObject script{{"path", QStringLiteral("/v1/data/TASKS/%1").arg(Id)},
                             {"method", "GET"},
                             {"answers", QJsonArray{QJsonObject{},
                                                    QJsonObject{{"status", 200},
                                                                {"content_type", "application/json"},
                                                                {"body", QString::fromUtf8(QJsonDocument(answered).toJson())}}}}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(script).toJson()));

    const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_EQ(TClaimState::Held, claim.State);
    EXPECT_FALSE(claim.PostHere());
    EXPECT_FALSE(claim.Confirmed);
    EXPECT_EQ(QStringLiteral("inst-of-desk-9"), claim.Holder.Inst);
}

// A service that cannot be asked leaves the marker advisory, as it always was: posting goes on
// with the loaded copy deciding, and the failure is logged.
TEST_F(PostingClaimCloud, AServiceThatCannotBeAskedLeavesTheMarkerAdvisory)
{
    const QJsonObject script{{"path", QStringLiteral("/v1/data/TASKS/%1").arg(Id)}, {"status", 503}, {"count", 5}};
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(script).toJson()));
    const TPostingClaim claim = TPostingGuard(Ctx).MarkPostingStarted(kStale);
    EXPECT_TRUE(claim.PostHere());
    EXPECT_FALSE(claim.Confirmed);
    ASSERT_FALSE(Logged.isEmpty());
    EXPECT_TRUE(Logged.first().startsWith(QStringLiteral("WARN DUPGUARD the task was not read from the service"))) << Logged.join(" | ").toStdString();
}
