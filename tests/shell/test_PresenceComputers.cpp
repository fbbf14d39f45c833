// Who is on which workstation: the beat names the computer and the installation, and the start
// reads the other computers on this workstation number out of the service's presence answer.
#include "shell/uPresence.h"

#include "Artifacts.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uMessageCard.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(PresenceComputers, TheBeatNamesTheComputerAndTheInstallationLast)
{
    const QByteArray body = PresenceBeatBody(TPresenceActivity{}, QStringLiteral("ann"), QStringLiteral("4"),
                                             QStringLiteral("DESK-\"1\""), QStringLiteral("5f0c-inst"));
    const QJsonObject beat = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(QStringLiteral("DESK-\"1\""), beat.value("computer").toString());
    EXPECT_EQ(QStringLiteral("5f0c-inst"), beat.value("install").toString());
    EXPECT_TRUE(body.endsWith(R"("computer":"DESK-\"1\"","install":"5f0c-inst"})")) << body.toStdString();
    EXPECT_FALSE(PresenceBeatBody(TPresenceActivity{}, QStringLiteral("ann"), QStringLiteral("4")).contains("install"))
        << "without an installation, the beat is as it was";
}

TEST(PresenceComputers, OtherComputersOnThisWorkstationNumberNow)
{
    const QByteArray answer = R"({"entries":[
        {"user":"ann","workstation":"4","ws":4,"computer":"DESK-1","install":"mine","seen_secs":3},
        {"user":"ann","workstation":"4","ws":4,"computer":"DESK-2","install":"other","seen_secs":40},
        {"user":"bob","workstation":"4","ws":4,"computer":"LAPTOP","install":"third","seen_secs":119},
        {"user":"ann","workstation":"4","ws":4,"computer":"DESK-2","install":"other","seen_secs":50},
        {"user":"cy","workstation":"4","ws":4,"computer":"OLD-PC","install":"gone","seen_secs":121},
        {"user":"dee","workstation":"5","ws":5,"computer":"DESK-5","install":"five","seen_secs":1},
        {"user":"eve","workstation":"4","ws":4,"seen_secs":1},
        {"user":"","workstation":"4","ws":4,"install":"nameless","seen_secs":1}
    ]})";
    EXPECT_EQ(QStringList({"DESK-2 (ann)", "LAPTOP (bob)", "another computer"}),
              OtherComputersOnWorkstation(answer, QStringLiteral(" 4 "), QStringLiteral("mine"), 120));
    EXPECT_TRUE(OtherComputersOnWorkstation(answer, QStringLiteral("7"), QStringLiteral("mine"), 120).isEmpty());
    EXPECT_TRUE(OtherComputersOnWorkstation("<html>", QStringLiteral("4"), QStringLiteral("mine"), 120).isEmpty());
    EXPECT_TRUE(OtherComputersOnWorkstation(answer, QString(), QStringLiteral("mine"), 120).isEmpty());
}

// The start's card as the user sees it (a picture for a person to look at).
TEST(PresenceComputers, TheStartsCardPicture)
{
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("shell"), QStringLiteral("another_computer_on_the_workstation")));
        return CardResult::Ok;
    });
    InformCard(QStringLiteral("Another computer uses this workstation number"), QStringLiteral("Workstation 4"),
               OtherComputersCardBody(QStringLiteral("4"), {QStringLiteral("DESK-2 (ann)")}), QStringLiteral("Got it"),
               QStringLiteral("TVWARN"));
    SetCardAnswerHook({});
}
