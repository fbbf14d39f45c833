// The calls a QuickBooks Online posting makes under its claim on the statement: the claim's own
// read of the task table, which finds the statement's row by its ID only, and the sign-in renewed
// after QuickBooks Online refused the access token mid-statement, which is bounded as every call
// the claim holds is. The statement's task is a row of the cloud stand-in; the lines go to tavrel-qbo.
#include "QBOPostingFixture.h"

#include "data/claim/uClaimTimes.h"
#include "data/uPostingMarker.h"
#include "posting/uStatementClaim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

class OnlineClaimCalls : public QBOPostingTest
{
protected:
    void SetUp() override
    {
        QBOPostingTest::SetUp();
        if (HasFatalFailure())
            return;
        const QJsonObject task = QJsonDocument::fromJson(
                                     BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=") + Partner(),
                                                QStringLiteral(R"({"UNIQUE_ID":"U-ONLINE-2","CLIENT_ID":7,"WORKSTATION":1,)"
                                                               R"("STARTED":"1","COMPLETED":"1","TRANSACTIONS_DATED_TO":"03/28/2024"})"))
                                         .toUtf8())
                                     .object();
        TaskId = task.value("ID").toInteger();
        ASSERT_GT(TaskId, 0);
        ASSERT_TRUE(SetClaimWriteTimesForTests(300, 600)) << "the settling time outlasts the write limit";
        // The posting's task is the service's row, so the claim goes there.
        TTVBridgeTable &completed = *Module->Table_Completed;
        completed.Close();
        completed.SetResource(QStringLiteral("TASKS"));
        completed.Open();
        ASSERT_TRUE(completed.Locate(QStringLiteral("UNIQUE_ID"), QStringLiteral("U-ONLINE-2")));
    }
    void TearDown() override
    {
        SetClaimStepHookForTests({});
        SetClaimStaleMsForTests(-1);
        EXPECT_TRUE(SetClaimWriteTimesForTests(-1, -1));
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}"));
        QBOPostingTest::TearDown();
    }
    QString Partner() const { return Firm.value("partner").toString(); }
    QJsonObject TaskRow() const
    {
        for (const QJsonValue &row : QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=") + Partner()).toUtf8()).array())
            if (row.toObject().value("ID").toInteger() == TaskId)
                return row.toObject();
        return {};
    }
    void WriteLog(const QString &log) const
    {
        BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(TaskId).arg(Partner()),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{"TRANSACTIONS_LOG", log}}).toJson(QJsonDocument::Compact)));
    }
    int InQuickBooks() { return int(Entities("Deposit").size() + Entities("Purchase").size()); }
    // The posting; true when it stopped with a card (the silent abort), the error's text when it raised.
    bool PostStops(QString *raised = nullptr)
    {
        try {
            Post();
        } catch (const EAbort &) {
            return true;
        } catch (const std::exception &e) {
            if (raised)
                *raised = QBOErrorMessage(e);
        }
        return false;
    }

    qint64 TaskId = 0;
};

// The service's answer to the claim's read of the task table carries, before the statement's own
// row, a row whose ID is null (a row the service has not numbered, or one it left the number out
// of). That row is never the statement's: another computer's claim on it holds nothing here, and
// its blank log never hides another computer's claim on the statement's own row.
TEST_F(OnlineClaimCalls, ATaskRowWithoutAnIdIsNeverTheStatementsOwn)
{
    const QString other = MakePostingMarker("bob", "DESK-9", "1", "2.26.1.1", TClock::Now(), "inst-of-desk-9", "run-of-desk-9",
                                            TClock::NowUtc());
    const struct
    {
        const char *What;
        QString OnTheRowWithoutAnId, OnTheStatementsRow;
        bool Held;
    } cases[] = {
        {"another computer's claim on the row without an ID", other, QString(), false},
        {"another computer's claim on the statement's own row", QString(), other, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        WriteLog(c.OnTheStatementsRow);
        const int before = InQuickBooks();
        // The claim's two fresh reads get the table as the service holds it, with the row without an
        // ID first.
        bool scripted = false;
        SetClaimStepHookForTests([&](TClaimStep step) {
            if (step != TClaimStep::Read || scripted)
                return;
            scripted = true;
            const QJsonObject own = TaskRow();
            QJsonObject unnumbered = own;
            unnumbered.insert("ID", QJsonValue::Null);
            unnumbered.insert("UNIQUE_ID", "U-NOT-NUMBERED");
            unnumbered.insert("TRANSACTIONS_LOG", c.OnTheRowWithoutAnId);
            BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"path", "/v1/data/TASKS"},
                                                                   {"method", "GET"},
                                                                   {"count", 2},
                                                                   {"status", 200},
                                                                   {"content_type", "application/json"},
                                                                   {"body", QJsonArray{unnumbered, own}}})
                                             .toJson(QJsonDocument::Compact)));
        });
        Cards.clear();
        Lines(kCrashLines);
        const bool stopped = PostStops();
        SetClaimStepHookForTests({});
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script/clear"), QStringLiteral("{}"));
        EXPECT_TRUE(scripted);
        if (c.Held) {
            EXPECT_TRUE(stopped);
            EXPECT_EQ(QStringList{QStringLiteral("Another computer is posting this statement")}, Cards) << Cards.join(" / ").toStdString();
            EXPECT_EQ(before, InQuickBooks()) << "nothing sent from this computer";
            EXPECT_EQ(other, TaskRow().value("TRANSACTIONS_LOG").toString()) << "the other computer's claim stands";
        } else {
            EXPECT_FALSE(stopped) << Memo().toStdString();
            EXPECT_TRUE(Cards.isEmpty()) << Cards.join(" / ").toStdString();
            EXPECT_EQ(before + int(kCrashLines.size()), InQuickBooks()) << "every line once";
        }
        if (HasFailure())
            break;
    }
}

// QuickBooks Online refuses the access token of the statement's first line (401), and its token
// endpoint then stalls longer than the claim's lease: the token call gives up within the bound of
// the claim's calls, nothing goes to QuickBooks Online after it (the line refused is not sent
// again), the posting ends with the sign-in not renewed and the lines stay ticked.
TEST_F(OnlineClaimCalls, ATokenCallAfterARefusedAccessTokenIsBoundedUnderTheClaim)
{
    // Short claim times, in the program's proportions: a lease of 4 s, calls bounded by 0.5 s.
    SetClaimStaleMsForTests(5000);
    const qint64 stale = ClaimStaleMs();
    Qbo.Script(QBOStandin::CompanyPath(QStringLiteral("deposit")), QStringLiteral("POST"), 1, 401,
               QStringLiteral(R"({"fault":{"error":[{"code":"3200","message":"AuthenticationFailed"}],"type":"AUTHENTICATION"}})"));
    ASSERT_EQ(200, Qbo.Post(QStringLiteral("/__test/script"), {{"path", "/oauth2/v1/tokens/bearer"},
                                                               {"method", "POST"},
                                                               {"delay_ms", int(ClaimLeaseMs(stale)) + 2000}})
                       .Status);
    Lines(kCrashLines);
    QString raised;
    const bool stopped = PostStops(&raised);
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(raised.contains(QStringLiteral("The sign in was not renewed"))) << raised.toStdString();
    EXPECT_EQ(0, InQuickBooks()) << "nothing sent after the token call";
    EXPECT_EQ(int(kCrashLines.size()), Ticked()) << "the lines stay ticked";
}

} // namespace
