// One statement, one computer, for a QuickBooks Online client: the statement's task is a row of
// the cloud stand-in; another computer's claim on it, written there as that computer writes it,
// holds this computer's posting off with the card, and once stale the statement is taken over and
// every line goes to the tavrel-qbo stand-in once.
#include "QBOPostingFixture.h"

#include "data/uInstallation.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "posting/uStatementClaim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

class OneComputerOnline : public QBOPostingTest
{
protected:
    void SetUp() override
    {
        QBOPostingTest::SetUp();
        if (HasFatalFailure())
            return;
        // The statement's task as the service holds it, loaded as the send loop loads it.
        const QString partner = Firm.value("partner").toString();
        const QJsonObject task = QJsonDocument::fromJson(
                                     BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=") + partner,
                                                QStringLiteral(R"({"UNIQUE_ID":"U-ONLINE-1","CLIENT_ID":7,"WORKSTATION":1,)"
                                                               R"("STARTED":"1","COMPLETED":"1","SCANNED_DOC":0,)"
                                                               R"("TRANSACTIONS_DATED_TO":"03/28/2024"})"))
                                         .toUtf8())
                                     .object();
        TaskId = task.value("ID").toInteger();
        RowPath = QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskId).arg(partner);
        ASSERT_TRUE(SetClaimWriteTimesForTests(800, 1000)) << "the settling time outlasts the write limit";
        TTVBridgeTable &completed = *Module->Table_Completed;
        completed.Close();
        completed.SetResource(QStringLiteral("TASKS"));
        completed.Open();
        ASSERT_TRUE(completed.Locate(QStringLiteral("UNIQUE_ID"), QStringLiteral("U-ONLINE-1")));
    }
    void TearDown() override
    {
        SetClaimStaleMsForTests(-1);
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        QBOPostingTest::TearDown();
    }
    TGuardMarker TaskMarker()
    {
        const QString partner = Firm.value("partner").toString();
        for (const QJsonValue &row : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=") + partner).toUtf8()).array())
            if (row.toObject().value("ID").toInteger() == TaskId)
                return ParsePostingMarker(row.toObject().value("TRANSACTIONS_LOG").toString());
        return {};
    }
    int InQuickBooks() { return int(Entities("Deposit").size() + Entities("Purchase").size()); }

    QString RowPath;
    qint64 TaskId = 0;
};

} // namespace

TEST_F(OneComputerOnline, AStatementAnotherComputerPostsIsHeldOffUntilItsClaimIsStale)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "1", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9", TClock::NowUtc());
    BridgeCall(QStringLiteral("PUT"), RowPath,
               QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_LOG", other}}).toJson(QJsonDocument::Compact)));
    Lines(kCrashLines);
    bool stopped = false;
    try {
        Post();
    } catch (const EAbort &) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Cards);
    EXPECT_TRUE(Posting().Run.StopNote.contains(QStringLiteral("DESK-9"))) << Posting().Run.StopNote.toStdString();
    EXPECT_EQ(0, InQuickBooks()) << "nothing posted from this computer";
    EXPECT_EQ(QStringLiteral("inst-of-desk-9"), TaskMarker().Inst);

    SetClaimStaleMsForTests(0);
    Cards.clear();
    Lines(kCrashLines);
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(4, InQuickBooks());
    EXPECT_EQ(InstallationId(DataPath + QLatin1Char('/')), TaskMarker().Inst) << "taken over";
    EXPECT_TRUE(Cards.isEmpty()) << Cards.join(" / ").toStdString();
}

// The claim's read answered 503 on every try: nothing goes to QuickBooks Online, the card says Tavrel
// could not make sure and offers "Try again"; tried again once the service answers, the claim is
// made and every line goes in once. A claim write refused on every try: the same.
TEST_F(OneComputerOnline, AClaimTheServiceDoesNotConfirmSendsNothingUntilTriedAgain)
{
    SetClaimTriesForTests(600, 50);
    const auto back = qScopeGuard([] { SetClaimTriesForTests(-1, -1); });
    const auto script = [](const QJsonObject &s) {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"), QString::fromUtf8(QJsonDocument(s).toJson()));
    };
    const auto clear = [] { BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}")); };
    const QJsonObject failures[] = {
        {{"path", "/v1/data/TASKS"}, {"method", "GET"}, {"status", 503}, {"count", 100000}},
        {{"path", QStringLiteral("/v1/data/TASKS/%1").arg(TaskId)}, {"method", "PUT"}, {"status", 500}, {"count", 100000}},
    };
    for (const QJsonObject &failure : failures) {
        SCOPED_TRACE(failure.value("method").toString().toStdString());
        script(failure);
        int asked = 0;
        View.Answer = [&](const TPostingCardText &card) -> std::optional<bool> {
            if (card.Key != QLatin1String("claim-unsure"))
                return std::nullopt;
            ++asked;
            EXPECT_EQ(QStringLiteral("Try again"), card.OkCaption);
            EXPECT_TRUE(card.Body.contains(QStringLiteral("could not make sure that no other computer is posting this statement")));
            return false;   // stop for now
        };
        Lines(kCrashLines);
        bool stopped = false;
        try {
            Post();
        } catch (const EAbort &) {
            stopped = true;
        }
        clear();
        EXPECT_TRUE(stopped);
        EXPECT_EQ(1, asked);
        EXPECT_EQ(0, InQuickBooks()) << "nothing posted";
        EXPECT_FALSE(TaskMarker().Valid && TaskMarker().Run == RunId() && TaskMarker().Done);
    }

    // "Try again" once the service answers again.
    script(failures[0]);
    int asked = 0;
    View.Answer = [&](const TPostingCardText &card) -> std::optional<bool> {
        if (card.Key != QLatin1String("claim-unsure"))
            return std::nullopt;
        ++asked;
        clear();
        return true;
    };
    Cards.clear();
    Lines(kCrashLines);
    ASSERT_TRUE(Post()) << Memo().toStdString();
    EXPECT_EQ(1, asked);
    EXPECT_EQ(4, InQuickBooks()) << "every line once";
    EXPECT_EQ(RunId(), TaskMarker().Run);
}
