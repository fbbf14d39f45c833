// A new year for every date against the cloud stand-in on loopback: the statement's period reaches
// the stand-in's TASKS row through the task table; an impossible date leaves the row as it was.
#include "uBulkEdits.h"

#include "ReviewFixture.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uHttpClient.h"
#include "platform/uLocale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPartner = QStringLiteral("7305");
const QString kKey = QStringLiteral("grid-firm-key-5d21c0b7");

class GridCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Grid firm")); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }

    // The bridge is reset before its address, key and partner are set, since its settings outlast
    // a single test. Control needs only the running process, so the server can be emptied before
    // the data module exists.
    void SetUp() override
    {
        ASSERT_TRUE(Cloud && Cloud->isRunning()) << (Cloud ? Cloud->errorText().toStdString() : "");
        TLocaleService::PinForTests(TPinnedLocale::US);
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        SetBridgeWorkstation(QStringLiteral("3"));
        SetBridgeUser(QStringLiteral("anna"));
        Control("/__test/reset", {});
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        Module->Workstation = QStringLiteral("3");
    }
    // The global pointer is cleared before the module it points to is destroyed, so nothing can
    // reach a dead module through it.
    void TearDown() override
    {
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
    }

    static QJsonDocument Control(const char *path, const QJsonObject &body)
    {
        THttpClient client;
        THttpRequest request;
        request.Verb = "POST";
        request.Url = Cloud->baseUrl() + QLatin1String(path);
        request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.Headers = {{"Content-Type", "application/json"}};
        return QJsonDocument::fromJson(client.Send(request).Body);
    }

    // Stores a task with two lines on the server, finds it again by its UNIQUE_ID in the opened
    // table, and loads the lines from that row's TRANSACTIONS_TABLE bytes. The table is left
    // standing on the row, which is the one ApplyDateChange then writes to.
    void OpenStatement(const QString &uid)
    {
        const QJsonObject row{{"UNIQUE_ID", uid}, {"CLIENT_ID", 1}, {"WORKSTATION", 3}, {"STARTED", "x"}, {"COMPLETED", "x"},
                              {"SCANNED_DOC", 0}, {"CSV", 0}, {"TRANSACTIONS_DATED_FROM", "02/01/2024"},
                              {"TRANSACTIONS_DATED_TO", "02/29/2024"}};
        const QJsonArray lines{QJsonObject{{"Date", "02/02/2024"}, {"Description", "DEPOSIT"}, {"Total", "100"}},
                               QJsonObject{{"Date", "02/29/2024"}, {"Description", "FEE"}, {"Total", "-4.5"}}};
        const QJsonDocument stored = Control("/__test/statement", {{"partner", kPartner}, {"task", row}, {"lines", lines}});
        ASSERT_TRUE(stored.object().contains("ID")) << stored.toJson().toStdString();
        TTVBridgeTable &t = *Module->Table_Completed;
        t.SetFilterName(QStringLiteral("queuews"));
        t.SetFilterArg(QStringLiteral("3"));
        t.Open();
        ASSERT_TRUE(t.Locate(QStringLiteral("UNIQUE_ID"), uid));
        Ctx.Lines = Module->Table_Client_Transactions;
        Ctx.Completed = Module->Table_Completed;
        Ctx.StateDir = State.path();
        LoadTransactionsFromBytes(Ctx, t.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).AsBytes(), false);
    }

    // Fetches the partner's tasks anew, so the answer is what the server holds and not what the
    // local table remembers. With no matching row the object is empty and its fields read as empty
    // strings, which fail the comparisons with a date.
    QJsonObject ServerRow(const QString &uid) const
    {
        const QJsonArray rows =
            QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TASKS?partner=%1").arg(kPartner)).toUtf8()).array();
        for (const QJsonValue &v : rows)
            if (v.toObject().value("UNIQUE_ID").toString() == uid)
                return v.toObject();
        return {};
    }

    static inline StandinProcess *Cloud = nullptr;
    std::unique_ptr<TDataModule1> Module;
    QTemporaryDir State;
    TStatementContext Ctx;
};

TEST_F(GridCloud, ANewYearReachesTheTaskRowAndAnImpossibleOneNothing)
{
    OpenStatement(QStringLiteral("YEAR-1"));
    TMemTable &lines = *Module->Table_Client_Transactions;
    ASSERT_EQ(lines.RecordCount(), 2);
    // 2023 has no February 29: nothing is written, neither the period nor a line.
    TDateChangePlan plan = PlanDateChange(lines, TDatePart::Year, QStringLiteral("2023"), QStringLiteral("02/01/2024"),
                                          QStringLiteral("02/29/2024"));
    EXPECT_FALSE(plan.Error.isEmpty());
    // The failed plan is applied on purpose: the error inside it must be enough to keep
    // ApplyDateChange from writing.
    ApplyDateChange(lines, Module->Table_Completed, plan);
    EXPECT_EQ(ServerRow(QStringLiteral("YEAR-1")).value("TRANSACTIONS_DATED_TO").toString(), QStringLiteral("02/29/2024"));

    // 2028 is a leap year, so 02/29/2024 can become 02/29/2028 and the plan has no error; month
    // and day stay as they were.
    plan = PlanDateChange(lines, TDatePart::Year, QStringLiteral("2028"), QStringLiteral("02/01/2024"), QStringLiteral("02/29/2024"));
    ASSERT_TRUE(plan.Error.isEmpty()) << plan.Error.toStdString();
    ApplyDateChange(lines, Module->Table_Completed, plan);
    const QJsonObject row = ServerRow(QStringLiteral("YEAR-1"));
    EXPECT_EQ(row.value("TRANSACTIONS_DATED_FROM").toString(), QStringLiteral("02/01/2028"));
    EXPECT_EQ(row.value("TRANSACTIONS_DATED_TO").toString(), QStringLiteral("02/29/2028"));
    // The last line is the FEE of 02/29/2024, so it shows that the lines moved along with the
    // period.
    lines.Last();
    EXPECT_EQ(lines.FieldByName(QStringLiteral("Date")).AsString(), QStringLiteral("02/29/2028"));
}

} // namespace
