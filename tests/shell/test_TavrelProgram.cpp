// The tavrel program itself: started with a data folder whose tavrel.ini names the cloud stand-in it
// connects, opens the firm's tables and goes on with the start; with no service to reach it waits at
// the cloud-unreachable card, and ends when the user gives up there.
#include "bridge/uBridgeClient.h"

#include "ProgramHome.h"
#include "StandinProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace program_home;

TEST(TavrelProgram, ReachesTheServiceNamedInItsDataFolderAndGoesOn)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"));
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud.baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"7002","key":"%1","name":"Start test firm"})").arg(kKey));

    TProgramHome home;
    home.WriteSettings(cloud.baseUrl());
    std::unique_ptr<QProcess> program = home.Start();
    ASSERT_TRUE(program->waitForStarted(10000));
    const QString log = WaitForLog(*program, QStringLiteral("connected to the cloud service at "));
    EXPECT_TRUE(log.contains(QStringLiteral("connected to the cloud service at ") + cloud.baseUrl())) << log.toStdString();
    // The firm's core tables open; the debit rules come last.
    const auto debitRulesRead = [] {
        return !QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/TV_DEBIT_RULES")).toUtf8())
                    .array()
                    .isEmpty();
    };
    QElapsedTimer opened;
    opened.start();
    while (!debitRulesRead() && opened.elapsed() < 120000)
        program->waitForFinished(100);
    EXPECT_TRUE(debitRulesRead());
    const QString wholeLog = log + QString::fromUtf8(program->readAllStandardError());
    EXPECT_FALSE(wholeLog.contains(kKey));   // the firm key never reaches the log
    EXPECT_EQ(program->state(), QProcess::Running);   // the message loop runs
    program->terminate();
    if (!program->waitForFinished(5000))
        program->kill();

    const QJsonArray pings = QJsonDocument::fromJson(
        BridgeGet(QStringLiteral("/__test/requests?path=/v1/ping")).toUtf8()).array();
    ASSERT_FALSE(pings.isEmpty());
    EXPECT_EQ(pings.last().toObject().value(QStringLiteral("status")).toInt(), 200);
    ResetBridgeForTests();
}

TEST(TavrelProgram, WaitsAtTheCloudCardWhenTheServiceCannotBeReached)
{
    const RefusingAddress unreachable;
    TProgramHome home;
    home.WriteSettings(unreachable.baseUrl());
    std::unique_ptr<QProcess> program = home.Start();
    ASSERT_TRUE(program->waitForStarted(10000));
    const QString log = WaitForLog(*program, QStringLiteral("cloud service not reachable"));
    EXPECT_TRUE(log.contains(QStringLiteral("cloud service not reachable"))) << log.toStdString();
    EXPECT_FALSE(program->waitForFinished(1000));   // the card is the wait
    EXPECT_FALSE(log.contains(QStringLiteral("Starting Dashboard")));
    EXPECT_FALSE(log.contains(kKey));
    program->terminate();
    if (!program->waitForFinished(5000))
        program->kill();
}

// The user gives up at the cloud-unreachable card: the program ends with exit code 0 and makes none
// of the screens that need the connection.
TEST(TavrelProgram, EndsWithZeroWhenTheUserGivesUpAtTheCloudCard)
{
    const RefusingAddress unreachable;
    TProgramHome home;
    home.WriteSettings(unreachable.baseUrl());
    std::unique_ptr<QProcess> program = home.Start(2);
    ASSERT_TRUE(program->waitForStarted(10000));
    // The log is read until the program ends (its text never holds this line).
    const QString log = WaitForLog(*program, QStringLiteral("(the program has ended)"));
    ASSERT_EQ(program->state(), QProcess::NotRunning) << log.toStdString();
    const QString rest = log + QString::fromUtf8(program->readAllStandardOutput());
    EXPECT_TRUE(rest.contains(QStringLiteral("[cloud_down]"))) << rest.toStdString();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(rest.contains(QStringLiteral("Loading your workspace..."))) << rest.toStdString();
    EXPECT_FALSE(rest.contains(QStringLiteral("Checking Messages..."))) << rest.toStdString();
    EXPECT_FALSE(rest.contains(QStringLiteral("Checking Clients..."))) << rest.toStdString();
}
