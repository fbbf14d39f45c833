// The data module as the program start creates it: its cards are the card kit's, so a test answers
// the cloud-unreachable card through the card test hook; "Try again" waits for the service, any
// other answer gives the start up.
#include "app/uProgramStart.h"
#include "app/uProgramWiring.h"
#include "app/uStartConnection.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uFolders.h"
#include "ui/uCardTestHook.h"

#include "StandinProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class StartConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here leaves SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(Cloud.start()) << Cloud.errorText().toStdString();
        QFile demo(QDir(Cloud.dataDir()).filePath(QStringLiteral("demo-firm.json")));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        const QJsonObject firm = QJsonDocument::fromJson(demo.readAll()).object();

        OverrideFolderForTests(TFolder::Program, Program.path());
        OverrideFolderForTests(TFolder::RoamingAppData, Roaming.path());
        const QString data = QDir(Roaming.path()).filePath(QStringLiteral("Tavrel"));
        QDir().mkpath(data);
        Write(QDir(data).filePath(QStringLiteral("tavrel.ini")),
              QStringLiteral("[Bridge]\r\nBaseURL=%1\r\nApiKey=%2\r\n")
                  .arg(Cloud.baseUrl(), firm.value(QStringLiteral("key")).toString()));
        Write(QDir(data).filePath(QStringLiteral("identification.ini")),
              QStringLiteral("[Identification]\r\nRegistration_ID=%1\r\n").arg(firm.value(QStringLiteral("partner")).toString()));
        // The working directory belongs to the whole process, so it is kept here for TearDown to
        // put back.
        WorkingDir = QDir::currentPath();
        // The hook captures this fixture, so TearDown has to replace it before the object goes
        // away.
        ProgramStartHooks().AddActivityLine = [this](const QString &line) { Lines << line; };
        WireDataModule();
    }
    void TearDown() override
    {
        // The answer hooks capture locals of the test body, which are already gone by now, so the
        // hook is cleared before anything else is torn down.
        SetCardAnswerHook(nullptr);
        FreeDataModule1();
        ResetDataHooks();
        ProgramStartHooks() = TProgramStartHooks();
        ResetFolderOverrides();
        ResetBridgeForTests();
        QDir::setCurrent(WorkingDir);
    }
    static void Write(const QString &path, const QString &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    StandinProcess Cloud{QStringLiteral("tavrel-cloud"), {QStringLiteral("--seed-demo")}};
    QTemporaryDir Program;
    QTemporaryDir Roaming;
    QString WorkingDir;
    QStringList Lines;
};

} // namespace

TEST_F(StartConnectionTest, TryAgainWaitsForTheServiceThenTheFirmOpens)
{
    Cloud.stop();
    QStringList cards;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        cards << card.Key;
        // The service comes back only while the card is being answered, so the first attempt must
        // fail. If the restart fails, the answer 2 ends the start instead of trying again.
        if (!Cloud.restart())
            return 2;
        return 1;   // "Try again"
    });
    EXPECT_TRUE(CreateDataModuleAtStart());
    // Comparing the whole list also proves that the card came up just once.
    EXPECT_EQ(cards, QStringList{QStringLiteral("cloud_down")});
    ASSERT_NE(DataModule1, nullptr);
    EXPECT_EQ(DataModule1->Table_Quickbooks->RecordCount(), 5);
    EXPECT_EQ(Lines.first(), QStringLiteral("Checking the cloud service..."));
    EXPECT_EQ(Lines.last(), QStringLiteral("Starting Dashboard..."));
}

TEST_F(StartConnectionTest, GivingUpAtTheCloudCardEndsTheStart)
{
    Cloud.stop();
    int cards = 0;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        EXPECT_EQ(card.Title, QStringLiteral("Can't reach the Tavrel cloud"));
        ++cards;
        return 2;   // Cancel
    });
    EXPECT_FALSE(CreateDataModuleAtStart());
    EXPECT_EQ(cards, 1);
    // This text's absence shows that the start ended before announcing that step.
    EXPECT_FALSE(Lines.contains(QStringLiteral("Connecting data bridge...")));
}
