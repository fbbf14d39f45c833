// Two people on one workstation number against one cloud stand-in (as it is, and answering only the
// service's interface), the real program at its start: the presence entries name users and
// workstation numbers, not computers. This user's beat on the number from another computer cannot
// be told from this program's own, so nothing is said; another user's beat on the number is, and
// the program tells of it at its start.
#include "bridge/uBridgeClient.h"
#include "platform/uSystemInfo.h"

#include "ProgramProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kKey = QStringLiteral("one-workstation-key-4417");
const QString kPartner = QStringLiteral("7310");
const QString kCardLine = QStringLiteral("card answered for the test: Another computer uses this workstation number");

class OneWorkstationNumber : public ::testing::TestWithParam<bool>
{
};

// A beat of a user at work on workstation 4 elsewhere, as that computer's program sends it.
void BeatOnWorkstationFour(const QString &user)
{
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/presence/beat"),
               QString::fromUtf8(QJsonDocument(QJsonObject{{"user", user}, {"workstation", "4"}, {"activity", "In Tavrel"}})
                                     .toJson(QJsonDocument::Compact)));
}

// The program, started on its own settings folder, to the end of its start-up flow.
std::unique_ptr<TProgramProcess> StartProgram(const StandinProcess &cloud)
{
    auto program = std::make_unique<TProgramProcess>();
    program->WriteSettings(cloud.baseUrl(), kKey, kPartner);
    program->Start();
    EXPECT_TRUE(program->WaitForLog(QStringLiteral("start-up flow: done"))) << program->Log.toStdString();
    return program;
}

} // namespace

TEST_P(OneWorkstationNumber, AnotherUserOnTheNumberIsToldAtTheStartAndNothingFalseIsSaid)
{
    StandinProcess cloud(QStringLiteral("tavrel-cloud"), CloudInterfaceOnly(GetParam()));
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

    // This user at work on the number on another computer: the entry is this user's, as the
    // program's own would be. Nothing is said.
    BeatOnWorkstationFour(OsUserName());
    std::unique_ptr<TProgramProcess> first = StartProgram(cloud);
    EXPECT_FALSE(first->Log.contains(kCardLine)) << "the entries cannot tell this user's other computer apart";
    first.reset();

    // Another user at work on the number, alone there (the service started again: presence is
    // kept in memory only, so the first program's entry is gone): told at the start.
    ASSERT_TRUE(cloud.restart()) << cloud.errorText().toStdString();
    BeatOnWorkstationFour(QStringLiteral("dana.colleague"));
    std::unique_ptr<TProgramProcess> second = StartProgram(cloud);
    EXPECT_TRUE(second->Log.contains(kCardLine)) << second->Log.toStdString();
    second.reset();
    ResetBridgeForTests();
}

INSTANTIATE_TEST_SUITE_P(Service, OneWorkstationNumber, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "InterfaceOnly" : "AsItIs"; });
