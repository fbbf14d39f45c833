// Two computers that carry one workstation number (one user, two installations: two data and
// settings folders) against one cloud stand-in, each the real program: the first starts alone and
// hears nothing; the second is told at its start that the number is in use on the first, whose
// presence beat names its computer and installation.
#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"

#include "ProgramProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kKey = QStringLiteral("one-workstation-key-4417");
const QString kPartner = QStringLiteral("7310");
const QString kCardLine = QStringLiteral("card answered for the test: Another computer uses this workstation number");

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

    auto first = std::make_unique<TProgramProcess>();
    first->WriteSettings(cloud.baseUrl(), kKey, kPartner);
    first->Start();
    ASSERT_TRUE(first->WaitForLog(QStringLiteral("start-up flow: done"))) << first->Log.toStdString();
    EXPECT_FALSE(first->Log.contains(kCardLine)) << "alone on the number, the first computer hears nothing";
    ASSERT_TRUE(WaitForInstalls(1)) << "the first computer beats with its installation";

    auto second = std::make_unique<TProgramProcess>();
    second->WriteSettings(cloud.baseUrl(), kKey, kPartner);
    second->Start();
    ASSERT_TRUE(second->WaitForLog(QStringLiteral("start-up flow: done"))) << second->Log.toStdString();
    EXPECT_TRUE(second->Log.contains(kCardLine)) << second->Log.toStdString();
    EXPECT_TRUE(WaitForInstalls(2)) << "two installations on one workstation, two presence entries";
    first.reset();
    second.reset();
    ResetBridgeForTests();
}
