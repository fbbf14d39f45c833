// A send to the cloud cut short by a killed process: a child process uploads a statement against
// the cloud stand-in's FTP side and ends itself (SIGKILL) in the middle of the file's store, or once
// the statement's task is written and before its queue row is marked sent. The cloud service starts
// again too (scripts/run ends the stand-ins with the program), and the parent does what the next start
// does: Send to Cloud again. The whole file is read then, every line of it.
#include "DemoFirm.h"
#include "StandinProcess.h"
#include "UploadSettings.h"
#include "WorkstationViews.h"

#include "bridge/uBridgeClient.h"
#include "data/uData.h"
#include "platform/uFtpClient.h"
#include "platform/uLocale.h"
#include "processing/uDashboard.h"
#include "processing/uUpload.h"
#include "ui/uCardTestHook.h"
#include "ui/uCommunication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

namespace {

constexpr int kLines = 6000;   // a file of several stores' chunks (about 190 KB)

bool IsChild() { return qEnvironmentVariableIsSet("TAVREL_UPLOAD_CHILD"); }

class UploadCrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        if (IsChild()) {
            Firm = QJsonDocument::fromJson(qgetenv("TAVREL_UPLOAD_FIRM")).object();
            DataPath = qEnvironmentVariable("TAVREL_UPLOAD_DATA");
            UseFirm(qEnvironmentVariable("TAVREL_UPLOAD_CLOUD"));
        } else {
            Cloud = std::make_unique<StandinProcess>(
                QStringLiteral("tavrel-cloud"), QStringList{QStringLiteral("--seed-demo"), QStringLiteral("--ftp-port"), QStringLiteral("0"),
                                                            QStringLiteral("--read-delay-ms"), QStringLiteral("50")});
            ASSERT_TRUE(Cloud->start()) << Cloud->errorText().toStdString();
            QFile demo(QDir(Cloud->dataDir()).filePath(QStringLiteral("demo-firm.json")));
            ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
            Firm = QJsonDocument::fromJson(demo.readAll()).object();
            DataPath = Data.path();
            UseFirm(Cloud->baseUrl());
            ClearFirmRows(Partner(), QStringLiteral("TASKS"));
            ClearFirmRows(Partner(), QStringLiteral("TV_SEND_QUEUE"));
            ASSERT_TRUE(WriteUploadSettings(*Cloud, Ini())) << Cloud->startOutput().toStdString();
        }
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            return 1;
        });
        if (!fCommunication())
            CreateCommunicationWindow(false);
    }

    void TearDown() override
    {
        SetFtpStoreProbeForTests({});
        SetUploadTaskProbeForTests({});
        DashboardFtp().Disconnect();
        Window.reset();
        SetCardAnswerHook({});
        DataModule1 = nullptr;
        Module.reset();
        TLocaleService::Reset();
        ResetBridgeForTests();
    }

    void UseFirm(const QString &url)
    {
        ResetBridgeForTests();
        SetBridgeBaseURL(url);
        SetBridgeApiKey(Firm.value(QStringLiteral("key")).toString());
        SetBridgePartnerId(Partner());
    }
    QString Partner() const { return Firm.value(QStringLiteral("partner")).toString(); }
    QString Ini() const { return QDir(DataPath).filePath(QStringLiteral("tavrel.ini")); }
    QString Marker() const { return QDir(DataPath).filePath(QStringLiteral("child-at-probe")); }

    // The program's start on workstation 1: the data module, its views on the service, the
    // Processing Center.
    void StartProgram()
    {
        Window.reset();
        Module = ProcessingCenterModule(DataPath, Partner());
        Window = std::make_unique<TfDashboard>(Module.get());
        Window->show();
    }

    // A CSV statement of kLines lines in the test's folder.
    QString BigStatement()
    {
        const QString path = Files.filePath(QStringLiteral("checking.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Date,Amount,Description\n");
        for (int n = 0; n < kLines; ++n)
            f.write(QStringLiteral("03/%1/2024,-%2.25,COFFEE SHOP NUMBER %3\n").arg(1 + n % 28, 2, 10, QLatin1Char('0')).arg(1 + n % 90).arg(n).toLatin1());
        return path;
    }

    // Runs the child body (UploadCrashChild.SendsUntilItEnds) with the probe `at` ("store" or "task")
    // and waits for it to end; true when it ended itself at the probe.
    bool ChildEndsAt(const char *at)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVREL_UPLOAD_CHILD"), QString::fromLatin1(at));
        env.insert(QStringLiteral("TAVREL_UPLOAD_FIRM"), QString::fromUtf8(QJsonDocument(Firm).toJson(QJsonDocument::Compact)));
        env.insert(QStringLiteral("TAVREL_UPLOAD_DATA"), DataPath);
        env.insert(QStringLiteral("TAVREL_UPLOAD_CLOUD"), Cloud->baseUrl());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UploadCrashChild.SendsUntilItEnds")});
        EXPECT_TRUE(child.waitForStarted());
        EXPECT_TRUE(child.waitForFinished(120000));
        return child.exitStatus() == QProcess::CrashExit && QFile::exists(Marker());
    }

    // The cloud service starts again on its folder, with its FTP side on a new port.
    void CloudStartsAgain()
    {
        ASSERT_TRUE(Cloud->restart()) << Cloud->errorText().toStdString();
        UseFirm(Cloud->baseUrl());
        ASSERT_TRUE(WriteUploadSettings(*Cloud, Ini())) << Cloud->startOutput().toStdString();
    }

    QJsonObject TaskOf(const QString &uid) const
    {
        for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TASKS")))
            if (row.toObject().value("UNIQUE_ID").toString().trimmed() == uid)
                return row.toObject();
        return {};
    }
    // The statement once the service has read it (empty when it was not read within a minute).
    QJsonObject ReadTask(const QString &uid) const
    {
        QJsonObject task;
        if (!QTest::qWaitFor([&] {
                task = TaskOf(uid);
                return task.value("COMPLETED").toString() == QLatin1String("1");
            }, 60000))
            return {};
        return task;
    }

    // The next start's Send to Cloud: the queue empties and the service reads the whole file.
    void SendAgainAndRead(const QString &uid)
    {
        StartProgram();
        UploadQueuedFiles(*Window, Ini());
        EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 0);
        const QJsonObject task = ReadTask(uid);
        ASSERT_FALSE(task.isEmpty()) << "the statement was not read";
        EXPECT_EQ(task.value("TRANSACTIONS").toInt(), kLines);
    }

    std::unique_ptr<StandinProcess> Cloud;
    QJsonObject Firm;
    QString DataPath;
    QTemporaryDir Data;
    QTemporaryDir Files;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfDashboard> Window;
    QStringList Cards;
};

// The child: Send to Cloud until the probe named by TAVREL_UPLOAD_CHILD, where it ends itself.
class UploadCrashChild : public UploadCrash
{
};

TEST_F(UploadCrashChild, SendsUntilItEnds)
{
    if (!IsChild())
        GTEST_SKIP() << "a crash test's child body";
    const QString marker = Marker();
    const auto end = [marker] {
        QFile f(marker);
        if (f.open(QIODevice::WriteOnly))
            f.write("at the probe\n");
        f.close();
        std::raise(SIGKILL);
    };
    if (qEnvironmentVariable("TAVREL_UPLOAD_CHILD") == QLatin1String("store"))
        // The first part of the file is on its way, the rest not.
        SetFtpStoreProbeForTests([end](qint64 taken) {
            if (taken > 0)
                end();
        });
    else
        SetUploadTaskProbeForTests([end](const QString &) { end(); });
    StartProgram();
    UploadQueuedFiles(*Window, Ini());
    ADD_FAILURE() << "the upload ended without reaching the probe";
}

TEST_F(UploadCrash, ASendKilledInTheMiddleOfTheStoreSendsTheWholeFileOnTheNextStart)
{
    const QString uid = QueueStatementFile(Partner(), BigStatement(), QStringLiteral("Checking"));
    ASSERT_TRUE(ChildEndsAt("store"));
    EXPECT_TRUE(TaskOf(uid).isEmpty()) << "the task is written only after the whole file";
    ASSERT_NO_FATAL_FAILURE(CloudStartsAgain());

    ASSERT_NO_FATAL_FAILURE(SendAgainAndRead(uid));
    EXPECT_FALSE(Cards.contains(QStringLiteral("The statements were not sent"))) << Cards.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(UploadCrash, ASendKilledOnceItsTaskWasWrittenIsReadAfterTheServiceStartsAgain)
{
    const QString uid = QueueStatementFile(Partner(), BigStatement(), QStringLiteral("Checking"));
    // The service does not read it before it starts again.
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reader"), QStringLiteral(R"({"hold":true})"));
    ASSERT_TRUE(ChildEndsAt("task"));
    ASSERT_FALSE(TaskOf(uid).isEmpty());
    ASSERT_NO_FATAL_FAILURE(CloudStartsAgain());

    ASSERT_NO_FATAL_FAILURE(SendAgainAndRead(uid));
}

// The user asks the service to remove the statement while it waits to be read; the service starts
// again before it read it, and removes it then.
TEST_F(UploadCrash, ARemovalAskedBeforeTheServiceStartedAgainIsDone)
{
    const QString uid = QueueStatementFile(Partner(), BigStatement(), QStringLiteral("Checking"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/reader"), QStringLiteral(R"({"hold":true})"));
    ASSERT_TRUE(ChildEndsAt("task"));
    const qint64 id = TaskOf(uid).value("ID").toInteger();
    ASSERT_GT(id, 0);
    BridgeCall(QStringLiteral("PUT"), QStringLiteral("/v1/data/TASKS/%1?partner=%2").arg(id).arg(Partner()),
               QStringLiteral(R"({"DELETE_REQUEST":1})"));
    ASSERT_NO_FATAL_FAILURE(CloudStartsAgain());

    ASSERT_TRUE(QTest::qWaitFor([&] { return TaskOf(uid).isEmpty(); }, 60000)) << "the removal was not done";
    QString reason;
    for (const QJsonValue &row : FirmRows(Partner(), QStringLiteral("TV_TASKS_WITHDRAWN")))
        if (row.toObject().value("UNIQUE_ID").toString().trimmed() == uid)
            reason = row.toObject().value("REASON").toString();
    EXPECT_EQ(reason, QStringLiteral("delete-requested"));
}

} // namespace
