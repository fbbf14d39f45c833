// Two computers that carry one workstation number (one user, two installations: two data and
// settings folders) against one cloud stand-in, each the real program: the first starts alone and
// hears nothing; the second is told at its start that the number is in use on the first, whose
// presence beat names its computer and installation.
#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"

#include "StandinProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kKey = QStringLiteral("one-workstation-key-4417");
const QString kPartner = QStringLiteral("7310");
const QString kCardLine = QStringLiteral("card answered for the test: Another computer uses this workstation number");

// One computer: the program with folders of its own.
struct TComputer
{
    QTemporaryDir Config;
    QTemporaryDir Data;
    QTemporaryDir Runtime;
    QProcess Program;
    QString Log;

    void Start(const QString &cloudUrl)
    {
        QDir().mkpath(Config.filePath(QStringLiteral("Tavrel")));
        Write(QStringLiteral("Tavrel/tavrel.ini"), QStringLiteral("[Bridge]\r\nBaseURL=%1\r\nApiKey=%2\r\n").arg(cloudUrl, kKey));
        Write(QStringLiteral("Tavrel/identification.ini"),
              QStringLiteral("[Identification]\r\nRegistration_ID=%1\r\n").arg(kPartner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVREL_TEST_CARD_ANSWER"), QStringLiteral("1"));
        Program.setProcessEnvironment(env);
        Program.setWorkingDirectory(Data.path());
        Program.start(StandinProcess::binDir() + QStringLiteral("/tavrel"), {});
        ASSERT_TRUE(Program.waitForStarted(10000));
    }
    void Write(const QString &name, const QString &text)
    {
        QFile file(Config.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // Reads the program's log until it holds the text (at most two minutes on a loaded machine).
    bool WaitForLog(const QString &text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!Log.contains(text) && clock.elapsed() < 120000 && Program.state() != QProcess::NotRunning) {
            Program.waitForReadyRead(100);
            Log += QString::fromUtf8(Program.readAllStandardError());
        }
        Log += QString::fromUtf8(Program.readAllStandardError());
        return Log.contains(text);
    }
    ~TComputer()
    {
        if (Program.state() == QProcess::NotRunning)
            return;
        Program.terminate();
        if (!Program.waitForFinished(5000))
            Program.kill();
        Program.waitForFinished();
    }
};

// The installations whose beats name workstation 4 on the service.
QSet<QString> InstallsOnWorkstationFour()
{
    QSet<QString> installs;
    const QJsonArray entries =
        QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/presence")).toUtf8()).object().value("entries").toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject beat = entry.toObject();
        if (beat.value("workstation").toString() == QLatin1String("4") && !beat.value("install").toString().isEmpty()) {
            EXPECT_EQ(beat.value("computer").toString(), ComputerName());
            installs << beat.value("install").toString();
        }
    }
    return installs;
}

// The beats go out from threads of their own: polled with a deadline a loaded machine meets.
bool WaitForInstalls(int count)
{
    QElapsedTimer waited;
    waited.start();
    while (InstallsOnWorkstationFour().size() < count && waited.elapsed() < 60000)
        QThread::msleep(100);
    return InstallsOnWorkstationFour().size() >= count;
}

} // namespace

TEST(OneWorkstationNumber, TheSecondComputerOnAWorkstationNumberIsToldAtItsStart)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"));
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud.baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"%1","key":"%2","name":"Two desks firm"})").arg(kPartner, kKey));
    SetBridgeApiKey(kKey);
    SetBridgePartnerId(kPartner);
    SetBridgeUser(OsUserName().toUpper());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TV_USERS?partner=") + kPartner,
               QStringLiteral(R"({"USERNAME":"%1","WORKSTATION":"4","IS_ADMIN":true})").arg(OsUserName().toUpper()));

    auto first = std::make_unique<TComputer>();
    first->Start(cloud.baseUrl());
    ASSERT_TRUE(first->WaitForLog(QStringLiteral("start-up flow: done"))) << first->Log.toStdString();
    EXPECT_FALSE(first->Log.contains(kCardLine)) << "alone on the number, the first computer hears nothing";
    ASSERT_TRUE(WaitForInstalls(1)) << "the first computer beats with its installation";

    auto second = std::make_unique<TComputer>();
    second->Start(cloud.baseUrl());
    ASSERT_TRUE(second->WaitForLog(QStringLiteral("start-up flow: done"))) << second->Log.toStdString();
    EXPECT_TRUE(second->Log.contains(kCardLine)) << second->Log.toStdString();
    EXPECT_TRUE(WaitForInstalls(2)) << "two installations on one workstation, two presence entries";
    first.reset();
    second.reset();
    ResetBridgeForTests();
}
