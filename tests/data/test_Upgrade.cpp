// The data upgrade against the cloud stand-in: moving one table (what reaches the service, from its
// request log), the lock's answers, the status calls, marking a firm without older data, and whole
// runs over the older-database fixture with the progress recorded.
#include "migration/uLegacyDb.h"
#include "migration/uLegacyRow.h"
#include "migration/uUpgrade.h"

#include "CloudFirm.h"
#include "LegacyFixture.h"
#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using legacyfixture::MakeUpgradeFolder;
using legacyfixture::TUpgradeFolder;

namespace {

const QString kPartner = QStringLiteral("UPG-1");

TSuiteCloud &Cloud()
{
    static TSuiteCloud cloud(kPartner, QStringLiteral("upgrade-key"), QStringLiteral("Upgrade Firm"));
    return cloud;
}

// What the run showed, in order.
class TRecordedProgress : public TUpgradeProgress
{
public:
    void SetStatus(const QString &text) override { Statuses << text; }
    void SetOverallBar(int percent) override { Overall << percent; }
    void SetStepBar(int percent) override { StepBar << percent; }
    void SetStepLabel(const QString &text) override { StepLabel = text; }
    void ShowSteps(const std::vector<TMigStep> &steps) override
    {
        Cells.clear();
        for (const TMigStep &step : steps)
            Cells << QStringList{step.Friendly, QString(), QStringLiteral("waiting")};
    }
    void SelectStep(int) override {}
    void SetStepState(int index, TMigRowState state, const QString &statusText) override
    {
        Cells[index][2] = statusText;
        States[index] = state;
    }
    void SetRecords(int index, const QString &text) override
    {
        if (index >= 0 && index < Cells.size())
            Cells[index][1] = text;
        Records << text;
    }
    void Repaint() override { ++Repaints; }
    void Conclude(const QString &text, bool ok, bool stepsShown) override
    {
        Conclusion = text;
        ConcludedOk = ok;
        ConcludedWithSteps = stepsShown;
    }
    void ShowSuccess(qint64 rows, int areas) override
    {
        SuccessRows = rows;
        SuccessAreas = areas;
    }

    QStringList Statuses;
    QList<int> Overall;
    QList<int> StepBar;
    QString StepLabel;
    QList<QStringList> Cells;   // friendly, records, status
    QMap<int, TMigRowState> States;
    QStringList Records;
    int Repaints = 0;
    QString Conclusion;
    bool ConcludedOk = false;
    bool ConcludedWithSteps = false;
    qint64 SuccessRows = -1;
    int SuccessAreas = -1;
};

QJsonArray Requests(const QString &pathPrefix, qint64 since = 0)
{
    const QString answer =
        BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/requests?since=%1").arg(since), QString());
    QJsonArray out;
    for (const QJsonValue &request : QJsonDocument::fromJson(answer.toUtf8()).array()) {
        if (request.toObject().value("path").toString().startsWith(pathPrefix))
            out.append(request);
    }
    return out;
}

// The row counts of the batches sent, and the paths of the other calls under /v1/migrate and
// /v1/count, in order.
QStringList Calls(qint64 since)
{
    QStringList calls;
    for (const QJsonValue &value : Requests(QStringLiteral("/v1/"), since)) {
        const QJsonObject request = value.toObject();
        const QString path = request.value("path").toString();
        if (path.startsWith(QLatin1String("/v1/batch/")))
            calls << QStringLiteral("batch %1")
                         .arg(QJsonDocument::fromJson(request.value("body").toString().toUtf8()).array().size());
        else if (path.startsWith(QLatin1String("/v1/migrate/")) || path.startsWith(QLatin1String("/v1/count/")))
            calls << path.mid(4);
    }
    return calls;
}

QJsonObject Control(const char *path, QJsonObject body)
{
    body.insert("partner", kPartner);
    return CloudControl(*Cloud().Process(), path, body).object();
}

QJsonObject UpgradeState()
{
    return QJsonDocument::fromJson(BridgeCall(QStringLiteral("GET"), QStringLiteral("/__test/upgrade?partner=") + kPartner,
                                              QString())
                                       .toUtf8())
        .object();
}

void Script(const QString &path, int status, const QString &body, int count = 1)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"path", path}, {"status", status}, {"body", body},
                                                           {"count", count}})
                                     .toJson(QJsonDocument::Compact)));
}

// Where the request log stands now: the calls after it are the test's.
qint64 LogMark()
{
    const QJsonArray all = Requests(QStringLiteral("/"));
    return all.isEmpty() ? 0 : all.last().toObject().value("id").toInteger();
}

QJsonArray Rows(const QString &resource)
{
    return QJsonDocument::fromJson(
               BridgeGet(QStringLiteral("/v1/data/%1?partner=%2").arg(resource, kPartner)).toUtf8())
        .array();
}

class UpgradeCloud : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud().Start(); }
    static void TearDownTestSuite() { Cloud().Stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud().Fresh()) << Cloud().Error().toStdString();
        Folder = QDir(Root.path()).filePath(QStringLiteral("old"));
        QDir().mkpath(Folder);
    }
    void TearDown() override { Legacy.CloseLegacyABS(); }

    void Open(const TUpgradeFolder &layout = {})
    {
        MakeUpgradeFolder(Folder, layout);
        Legacy.OpenLegacyABS(Folder);
    }
    // This computer holds the firm's upgrade lock.
    void Holding() { Control("/__test/upgrade", {{"state", "in_progress"}, {"workstation", ComputerName()}}); }

    QTemporaryDir Root;
    QString Folder;
    TLegacyDatabases Legacy;
    TRecordedProgress Progress;
};

TMigStep StepOf(const TLegacyDatabases &legacy, const QString &resource)
{
    for (const TMigStep &step : BuildMigSteps(legacy))
        if (step.Resource == resource)
            return step;
    return {};
}

int IndexOf(const TLegacyDatabases &legacy, const QString &resource)
{
    const auto steps = BuildMigSteps(legacy);
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].Resource == resource)
            return int(i);
    return -1;
}

} // namespace

TEST(UpgradeSteps, ElevenTablesInOrderOnTheirDatabases)
{
    TLegacyDatabases legacy;
    const auto steps = BuildMigSteps(legacy);
    ASSERT_EQ(steps.size(), 11u);
    EXPECT_EQ(steps[0].Resource, QStringLiteral("TV_QUICKBOOKS"));
    EXPECT_EQ(steps[0].ABSDatabase, legacy.DB_Tavrel.DatabaseName());
    EXPECT_EQ(steps[0].ABSSession, QStringLiteral("ABSSession1_1"));
    EXPECT_EQ(steps[9].Friendly, QStringLiteral("Users & workstations"));
    EXPECT_EQ(steps[9].ABSTable, QStringLiteral("Workstation"));
    EXPECT_EQ(steps[10].ABSDatabase, legacy.DB_Transactions_Log.DatabaseName());
    EXPECT_EQ(steps[10].ABSTable, QStringLiteral("Transactions"));
}

TEST(UpgradePercent, RoundsHalvesToTheEvenNumber)
{
    const struct
    {
        qint64 part, whole;
        int percent;
    } cases[] = {{1, 8, 12}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {7, 200, 4}, {250, 250, 100}, {5, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(UpgradePercent(c.part, c.whole), c.percent) << c.part << " of " << c.whole;
}

// One column of every field kind of the older engine, and what the service gets of it.
TEST(UpgradeRow, EveryFieldKindAsTheServiceTakesIt)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("Kinds.ABS"));
    const QString memo = QString(60, QLatin1Char('m'));   // 80 characters of base64
    legacyfixture::MakeDb(
        file, {QStringLiteral("CREATE TABLE Kinds (ID AUTOINC, A SMALLINT, B INTEGER, C WORD, D LARGEINT, E BOOLEAN, "
                              "F FLOAT, G CURRENCY, H BCD, I FMTBCD, J SINGLE, K DATE, L TIME, M DATETIME, N TIMESTAMP, "
                              "O BLOB, P MEMO, Q FMTMEMO, R WIDEMEMO, S VARCHAR(10), Type VARCHAR(5), Admin BOOLEAN, "
                              "T INTEGER)"),
               QStringLiteral("INSERT INTO Kinds VALUES (5, -2, 70000, 65535, 9000000000, 0, 2.5, 85.25, 12.5, 0.125, "
                              "0.25, '2024-03-05', '10:15:00', '2024-03-05 14:30:00', '2024-03-05 14:30:05', "
                              "X'00FF', '%1', 'fmt', 'wide', 'text', 'Check', 1, NULL)")
                   .arg(memo)});
    TLegacyDatabase db(QStringLiteral("Kinds"));
    db.SetDatabaseFileName(file);
    db.Connect();
    TLegacyCursor cursor(db, QStringLiteral("Kinds"));
    ASSERT_TRUE(cursor.Next());
    const QJsonObject row = LegacyRowJson(cursor);

    const struct
    {
        const char *member;
        QJsonValue value;
    } numbers[] = {{"ID", 5},        {"A", -2},      {"B", 70000},        {"C", 65535},    {"D", 9000000000.0},
                   {"E", false},     {"F", 2.5},     {"G", 85.25},        {"H", 12.5},     {"I", 0.125},
                   {"J", 0.25},      {"O", "AP8="},  {"Q", "Zm10"},       {"R", "d2lkZQ=="}, {"S", "text"},
                   {"RULE_TYPE", "Check"},           {"IS_ADMIN", true}};
    for (const auto &c : numbers)
        EXPECT_EQ(row.value(QLatin1String(c.member)), c.value) << c.member;
    for (const char *date : {"K", "L", "M", "N"})
        EXPECT_TRUE(row.value(QLatin1String(date)).isString()) << date;
    EXPECT_TRUE(row.value("M").toString().startsWith(QStringLiteral("2024-03-05T14:30:00")));
    EXPECT_TRUE(row.value("N").toString().startsWith(QStringLiteral("2024-03-05T14:30:05")));
    const QString wrapped = row.value("P").toString();
    EXPECT_EQ(wrapped.indexOf(QLatin1String("\r\n")), 76) << "base64 lines of 76 characters";
    EXPECT_EQ(QByteArray::fromBase64(QString(wrapped).remove(QLatin1String("\r\n")).toLatin1()), memo.toLatin1());
    EXPECT_FALSE(row.contains("T")) << "nulls are left out";
    EXPECT_FALSE(row.contains("TYPE"));
    EXPECT_FALSE(row.contains("ADMIN"));
}

// --- moving one table -----------------------------------------------------------------------------------

namespace {

// Rows already on the service for a resource (an earlier, interrupted run).
void Seed(const QString &resource, int rows)
{
    QJsonArray batch;
    for (int i = 0; i < rows; ++i)
        batch.append(QJsonObject{{"CSV_PAYEE", QStringLiteral("earlier %1").arg(i)}});
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/batch/%1?partner=%2").arg(resource, kPartner),
               QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact)));
}

} // namespace

TEST_F(UpgradeCloud, MoveStepSendsWhatIsMissingInBatchesOfAHundred)
{
    const QString history = QStringLiteral("TV_TRANSACTION_HISTORY");
    const QString count = QStringLiteral("count/") + history;
    const QString clear = QStringLiteral("migrate/cleartable");
    const struct
    {
        const char *name;
        int local;    // rows of the older table
        int server;   // rows on the service before
        QStringList calls;
        bool alreadyThere;
    } cases[] = {
        {"250 on 0", 250, 0, {count, "batch 100", "batch 100", "batch 50"}, false},
        {"250 on 120: cleared first", 250, 120, {count, clear, "batch 100", "batch 100", "batch 50"}, false},
        {"40 on 40: nothing sent", 40, 40, {count}, true},
        {"0 on 0: nothing sent", 0, 0, {count}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Cloud().Fresh());
        Legacy.CloseLegacyABS();
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        Open(TUpgradeFolder{c.local, {}});
        Seed(history, c.server);
        Holding();
        const qint64 mark = LogMark();
        TUpgradeRun run(Legacy, Progress);
        const TMoveResult moved = run.MoveStep(IndexOf(Legacy, history), StepOf(Legacy, history));
        EXPECT_TRUE(moved.Ok) << moved.ErrorText.toStdString();
        EXPECT_EQ(moved.LocalCount, c.local);
        EXPECT_EQ(moved.Inserted, c.local);
        EXPECT_EQ(moved.AlreadyThere, c.alreadyThere);
        EXPECT_EQ(Calls(mark), c.calls);
        if (!c.alreadyThere) {
            EXPECT_EQ(ServerCount(history), c.local);
        }
    }
    EXPECT_EQ(Progress.Statuses.last(), QStringLiteral("Moving Transaction history  \u00B7  250 of 250 records"));
}

// A page in place of the service's answer (a captive portal's, a proxy's, a word of plain text) is
// no answer: the clearing it answered is not taken for done, so no batch goes onto the rows still
// there, and a batch it answered is not counted as moved. A blank 2xx the service carried out is
// its ordinary "done".
TEST_F(UpgradeCloud, APageInPlaceOfTheServicesAnswerIsNoAnswerAndNothingIsCountedAsMoved)
{
    const QString history = QStringLiteral("TV_TRANSACTION_HISTORY");
    const QString count = QStringLiteral("count/") + history;
    const QString clear = QStringLiteral("migrate/cleartable");
    const QString portal = QStringLiteral("<html><body><form action=\"/login\">Sign in to the network</form></body></html>");
    const struct
    {
        const char *Name;
        QString Path;
        QJsonObject Answer;
        bool Raises;
        QStringList Calls;
        int ServerAfter;
    } cases[] = {
        {"the clearing answered by a portal's page", "/v1/migrate/cleartable",
         {{"status", 200}, {"body", portal}, {"content_type", "text/html"}}, true, {count, clear}, 120},
        {"the clearing answered by a word of text", "/v1/migrate/cleartable",
         {{"status", 200}, {"body", "OK"}, {"content_type", "text/plain"}}, true, {count, clear}, 120},
        {"the clearing carried out and answered blank", "/v1/migrate/cleartable",
         {{"status", 200}, {"body", ""}, {"carried_out", true}}, false, {count, clear, "batch 100", "batch 100", "batch 50"}, 250},
        {"a batch carried out and answered by a page", "/v1/batch/" + history,
         {{"status", 200}, {"body", portal}, {"content_type", "text/html"}, {"carried_out", true}}, true,
         {count, clear, "batch 100"}, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Cloud().Fresh());
        Legacy.CloseLegacyABS();
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        Open(TUpgradeFolder{250, {}});
        Seed(history, 120);
        Holding();
        QJsonObject script = c.Answer;
        script.insert("path", c.Path);
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
        const qint64 mark = LogMark();
        TRecordedProgress progress;
        TUpgradeRun run(Legacy, progress);
        try {
            const TMoveResult moved = run.MoveStep(IndexOf(Legacy, history), StepOf(Legacy, history));
            EXPECT_FALSE(c.Raises);
            EXPECT_TRUE(moved.Ok) << moved.ErrorText.toStdString();
            EXPECT_EQ(moved.Inserted, 250);
        } catch (const EBridgeHTTP &e) {
            EXPECT_TRUE(c.Raises) << e.what();
            EXPECT_EQ(e.Status, 200);
            EXPECT_EQ(e.Message(), QStringLiteral("bridge HTTP 200"));
            for (const QString &status : progress.Statuses)
                EXPECT_FALSE(status.contains(QStringLiteral(" of 250 records"))) << "counted as moved: " << status.toStdString();
        }
        EXPECT_EQ(Calls(mark), c.Calls);
        EXPECT_EQ(ServerCount(history), c.ServerAfter);
    }
}

TEST_F(UpgradeCloud, AMissingOlderTableIsEmptyAndOnlyCounted)
{
    Open(TUpgradeFolder{0, {QStringLiteral("Send_To_Server")}});
    Holding();
    const qint64 mark = LogMark();
    TUpgradeRun run(Legacy, Progress);
    const TMoveResult moved = run.MoveStep(1, StepOf(Legacy, QStringLiteral("TV_SEND_QUEUE")));
    EXPECT_TRUE(moved.Ok);
    EXPECT_EQ(moved.LocalCount, 0);
    EXPECT_EQ(moved.ErrorText, QStringLiteral("not present"));
    EXPECT_EQ(LegacyCount(Legacy, StepOf(Legacy, QStringLiteral("TV_SEND_QUEUE"))), 0);
    // The wizard's check that follows is the only call.
    EXPECT_EQ(ServerCount(QStringLiteral("TV_SEND_QUEUE")), 0);
    EXPECT_EQ(Calls(mark), QStringList{QStringLiteral("count/TV_SEND_QUEUE")});
}

// --- the lock and the status ---------------------------------------------------------------------------

TEST_F(UpgradeCloud, EveryAnswerOfTheLock)
{
    const QString me = ComputerName();
    const struct
    {
        const char *name;
        QJsonObject state;    // the firm's upgrade on the service
        QString scripted;     // or a scripted answer
        bool goesOn;
        QString said;         // the status or the conclusion's first line
        bool ok;
    } cases[] = {
        {"never started", {{"state", "not_started"}}, {}, true, "Starting...", false},
        {"this workstation's own lock", {{"state", "in_progress"}, {"workstation", me}, {"user", "X"}}, {}, true,
         "Resuming an interrupted upgrade...", false},
        {"after a failed run", {{"state", "failed"}, {"workstation", "WS-9"}}, {}, true,
         "Resuming an interrupted upgrade...", false},
        {"an idle lock", {{"state", "in_progress"}, {"workstation", "WS-9"}, {"idle_s", 3600}}, {}, true,
         "Resuming an interrupted upgrade...", false},
        {"another workstation", {{"state", "in_progress"}, {"workstation", "WS-9"}, {"user", "MJONES"}}, {}, false,
         "Another workstation is upgrading this firm.\r\nWS-9 (MJONES) is running the upgrade now. Please wait until "
         "it finishes, then open Tavrel again.",
         false},
        {"finished", {{"state", "done"}, {"workstation", "WS-2"}}, {}, false,
         "Already up to date.\r\nThis firm's data was already moved to the server (by WS-2). There is nothing to do "
         "here.",
         true},
        {"finished by nobody known", {}, R"({"result":"done"})", false,
         "Already up to date.\r\nThis firm's data was already moved to the server. There is nothing to do here.", true},
        {"an answer it does not know", {}, R"({"result":"later"})", false,
         "Couldn't start.\r\nThe server did not respond as expected. Please try again.", false},
        {"a page that is not the service's", {}, "<html>busy</html>", false,
         "Couldn't reach the server.\r\nPlease check your internet connection and try again in a moment.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Cloud().Fresh());
        if (!c.state.isEmpty())
            Control("/__test/upgrade", c.state);
        if (!c.scripted.isEmpty())
            Script(QStringLiteral("/v1/migrate/acquire"), 200, c.scripted);
        TRecordedProgress progress;
        TUpgradeRun run(Legacy, progress);
        EXPECT_EQ(run.AcquireUpgrade(), c.goesOn);
        if (c.goesOn) {
            EXPECT_EQ(progress.Statuses.last(), c.said);
            EXPECT_EQ(UpgradeState().value("workstation").toString(), me) << "this computer holds the lock now";
            continue;
        }
        EXPECT_EQ(progress.Conclusion, c.said);
        EXPECT_EQ(progress.ConcludedOk, c.ok);
        EXPECT_FALSE(progress.ConcludedWithSteps);
        EXPECT_EQ(run.AllOK() && run.Concluded(), c.ok);
        EXPECT_FALSE(run.MovedData());
    }

    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
    TRecordedProgress progress;
    TUpgradeRun run(Legacy, progress);
    EXPECT_FALSE(run.AcquireUpgrade());
    EXPECT_EQ(progress.Conclusion, QStringLiteral("Couldn't reach the server.\r\nPlease check your internet "
                                                  "connection and try again in a moment."));
}

TEST_F(UpgradeCloud, StatusReadsTrueIgnoringCaseAndAnUnreachableServiceCountsAsUpgraded)
{
    const struct
    {
        const char *answer;
        bool migrated;
        bool started;
    } cases[] = {
        {R"({"migrated":"TRUE","started":"True"})", true, true},
        {R"({"migrated":"false","started":"true"})", false, true},
        {R"({})", false, false},
        {R"(not json)", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        Script(QStringLiteral("/v1/migrate/status"), 200, QString::fromLatin1(c.answer), 2);
        EXPECT_EQ(ServerDataUpgraded(), c.migrated);
        EXPECT_EQ(ServerUpgradeStarted(), c.started);
    }
    // The stand-in itself: firms start upgraded.
    EXPECT_TRUE(ServerDataUpgraded());
    Control("/__test/upgrade", {{"state", "not_started"}});
    EXPECT_FALSE(ServerDataUpgraded());
    EXPECT_FALSE(ServerUpgradeStarted());

    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(ServerDataUpgraded());
    SetBridgePartnerId(QString());
    EXPECT_FALSE(ServerDataUpgraded()) << "no partner, no upgrade status";
}

TEST_F(UpgradeCloud, MarkingAFirmWithoutOlderDataReadsTheLock)
{
    const struct
    {
        const char *name;
        QJsonObject state;
        bool marked;
        bool elsewhere;
        QString after;
    } cases[] = {
        {"never started", {{"state", "not_started"}}, true, false, "done"},
        {"finished already", {{"state", "done"}}, true, false, "done"},
        {"another workstation moves it", {{"state", "in_progress"}, {"workstation", "WS-9"}}, false, true, "in_progress"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Cloud().Fresh());
        Control("/__test/upgrade", c.state);
        bool elsewhere = false;
        EXPECT_EQ(MarkFirmUpgraded(&elsewhere), c.marked);
        EXPECT_EQ(elsewhere, c.elsewhere);
        EXPECT_EQ(UpgradeState().value("state").toString(), c.after);
    }
    Script(QStringLiteral("/v1/migrate/acquire"), 503, QStringLiteral("{}"));
    bool elsewhere = true;
    EXPECT_FALSE(MarkFirmUpgraded(&elsewhere)) << "a failed call: the next start asks again";
    EXPECT_FALSE(elsewhere);
}

// --- whole runs ----------------------------------------------------------------------------------------

TEST_F(UpgradeCloud, ARunMovesAndVerifiesElevenTablesWithTheirIDs)
{
    Open();
    Control("/__test/upgrade", {{"state", "not_started"}});
    TUpgradeRun run(Legacy, Progress);
    run.Run();

    ASSERT_TRUE(run.Concluded());
    EXPECT_TRUE(run.AllOK());
    EXPECT_TRUE(run.MovedData());
    ASSERT_EQ(Progress.Cells.size(), 11);
    int verified = 0;
    int empty = 0;
    for (const QStringList &cells : Progress.Cells) {
        verified += cells[2] == QStringLiteral("\u2713  verified") ? 1 : 0;
        empty += cells[2] == QStringLiteral("\u2713  nothing to move (empty)") ? 1 : 0;
    }
    EXPECT_EQ(verified, 9);
    EXPECT_EQ(empty, 2) << "Debit_Rules and History are empty";
    const qint64 rows = legacyfixture::kUpgradeClients + 2 + 2 + 250 + legacyfixture::kUpgradeRules + 1 +
                        legacyfixture::kUpgradeUsers + 2;
    EXPECT_EQ(Progress.SuccessRows, rows);
    EXPECT_EQ(Progress.SuccessAreas, 9);
    EXPECT_EQ(Progress.Overall.last(), 100);
    EXPECT_EQ(Progress.StepLabel, QStringLiteral("All steps finished"));
    EXPECT_EQ(Progress.Cells[3][1], QStringLiteral("250"));
    EXPECT_TRUE(Progress.Records.contains(QStringLiteral("100 of 250")));

    EXPECT_TRUE(ServerDataUpgraded());
    EXPECT_EQ(UpgradeState().value("workstation").toString(), ComputerName()) << "finished by this computer";
    const QJsonArray clients = Rows(QStringLiteral("TV_QUICKBOOKS"));
    ASSERT_EQ(clients.size(), legacyfixture::kUpgradeClients);
    EXPECT_EQ(clients[0].toObject().value("ID").toInteger(), 7);
    EXPECT_EQ(clients[0].toObject().value("CLIENT_NAME").toString(), QStringLiteral("Acme Bakery"));
    EXPECT_EQ(UnwrapBase64Text(clients[0].toObject().value("QB_FILE_PATH").toString()),
              QStringLiteral("C:\\Books\\Acme.QBW"));
    const QJsonArray users = Rows(QStringLiteral("TV_USERS"));
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[0].toObject().value("IS_ADMIN"), QJsonValue(true)) << "administrators move as they were";
    EXPECT_EQ(Rows(QStringLiteral("TV_RULES"))[0].toObject().value("RULE_TYPE").toString(), QStringLiteral("Check"));

    // New rows continue above the highest imported ID.
    const QJsonObject added = QJsonDocument::fromJson(
                                  BridgeCall(QStringLiteral("POST"),
                                             QStringLiteral("/v1/data/TV_TRANSACTION_HISTORY?partner=") + kPartner,
                                             QStringLiteral(R"({"CSV_PAYEE":"new"})"))
                                      .toUtf8())
                                  .object();
    EXPECT_GT(added.value("ID").toInteger(), 1250);
}

TEST_F(UpgradeCloud, ACountShortOfTheOlderTableFailsTheRun)
{
    Open();
    Control("/__test/upgrade",
            {{"state", "not_started"}, {"count_short", 3}, {"count_short_resource", "TV_TRANSACTION_HISTORY"}});
    const qint64 mark = LogMark();
    TUpgradeRun run(Legacy, Progress);
    run.Run();
    EXPECT_EQ(Progress.Cells[3][2], QStringLiteral("\u2717  check failed (247 of 250)"));
    EXPECT_EQ(Progress.States.value(3), TMigRowState::Failed);
    EXPECT_EQ(Progress.Cells[0][2], QStringLiteral("\u2713  verified")) << "the other steps still run";
    EXPECT_EQ(Progress.Conclusion, QStringLiteral("Not finished.  Some data did not move or verify. Close Tavrel "
                                                  "everywhere and open it again to retry."));
    EXPECT_FALSE(Progress.ConcludedOk);
    EXPECT_TRUE(Progress.ConcludedWithSteps);
    EXPECT_TRUE(run.MovedData());
    EXPECT_FALSE(run.AllOK());
    EXPECT_TRUE(Calls(mark).contains(QStringLiteral("migrate/fail")));
    EXPECT_FALSE(Calls(mark).contains(QStringLiteral("migrate/complete")));
    EXPECT_EQ(UpgradeState().value("state").toString(), QStringLiteral("failed"));
    EXPECT_EQ(UpgradeState().value("fail_text").toString(), QString::fromLatin1(kFailText));
    EXPECT_FALSE(ServerDataUpgraded());
}

TEST_F(UpgradeCloud, ARefusedBatchFailsItsStepOnly)
{
    Open();
    Control("/__test/upgrade", {{"state", "not_started"}});
    Script(QStringLiteral("/v1/batch/TV_RULES"), 500, QStringLiteral(R"({"error":"disk full"})"));
    TUpgradeRun run(Legacy, Progress);
    run.Run();
    const int rules = IndexOf(Legacy, QStringLiteral("TV_RULES"));
    EXPECT_TRUE(Progress.Cells[rules][2].startsWith(QStringLiteral("\u2717  failed: "))) << Progress.Cells[rules][2].toStdString();
    EXPECT_TRUE(Progress.Cells[rules][2].contains(QStringLiteral("disk full")));
    EXPECT_EQ(Progress.Cells[rules][1], QString()) << "no count when the step raised";
    for (int i = 0; i < Progress.Cells.size(); ++i)
        if (i != rules) {
            EXPECT_TRUE(Progress.Cells[i][2].startsWith(QStringLiteral("\u2713"))) << i;
        }
    EXPECT_TRUE(Progress.Conclusion.startsWith(QStringLiteral("Not finished.")));
    EXPECT_EQ(Rows(QStringLiteral("TV_RULES")).size(), 0) << "all rows of a batch or none";
}
