// Who is on which workstation: the beat carries the members the service is given, and the start
// reads another user on this workstation number out of the presence answer's entries, which name
// users and workstations, not computers.
#include "shell/uPresence.h"

#include "Artifacts.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uMessageCard.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(PresenceComputers, TheBeatCarriesOnlyTheServicesMembers)
{
    const QByteArray body = PresenceBeatBody(TPresenceActivity{}, QStringLiteral("ann"), QStringLiteral("4"));
    const QJsonObject beat = QJsonDocument::fromJson(body).object();
    for (const QString &member : beat.keys()) {
        EXPECT_TRUE(QStringList({"user", "workstation", "activity", "client", "account", "ver", "session", "screen", "idle_s",
                                 "client_id", "level"})
                        .contains(member))
            << member.toStdString();
    }
    EXPECT_EQ(QStringLiteral("4"), beat.value("workstation").toString());
}

// Only what the entries carry: another user whose beat names this number and came within the
// recent time. This user's own entries (here or on another computer: the entries do not say)
// and the members a service may add beyond them are not read.
TEST(PresenceComputers, OtherUsersOnThisWorkstationNumberNow)
{
    const QByteArray answer = R"({"entries":[
        {"user":"ann","ws":4,"seen_secs":3},
        {"user":"ANN","ws":4,"seen_secs":3,"computer":"DESK-2","install":"other"},
        {"user":"bob","ws":4,"activity":"In Tavrel","since_mins":5,"seen_secs":40},
        {"user":"cy","ws":4,"seen_secs":119},
        {"user":"bob","ws":4,"seen_secs":50},
        {"user":"old","ws":4,"seen_secs":121},
        {"user":"dee","ws":5,"seen_secs":1},
        {"user":"eve","workstation":"4","seen_secs":1},
        {"user":"","ws":4,"seen_secs":1},
        {"user":"fay","ws":"4"}
    ]})";
    EXPECT_EQ(QStringList({"bob", "cy"}), OtherUsersOnWorkstation(answer, QStringLiteral(" 4 "), QStringLiteral("ann"), 120));
    EXPECT_TRUE(OtherUsersOnWorkstation(answer, QStringLiteral("7"), QStringLiteral("ann"), 120).isEmpty());
    EXPECT_TRUE(OtherUsersOnWorkstation("<html>", QStringLiteral("4"), QStringLiteral("ann"), 120).isEmpty());
    EXPECT_TRUE(OtherUsersOnWorkstation(answer, QString(), QStringLiteral("ann"), 120).isEmpty());
}

// The start's card as the user sees it (a picture for a person to look at).
TEST(PresenceComputers, TheStartsCardPicture)
{
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("shell"), QStringLiteral("another_computer_on_the_workstation")));
        return CardResult::Ok;
    });
    InformCard(QStringLiteral("Another computer uses this workstation number"), QStringLiteral("Workstation 4"),
               OtherComputersCardBody(QStringLiteral("4"), {QStringLiteral("bob")}), QStringLiteral("Got it"),
               QStringLiteral("TVWARN"));
    SetCardAnswerHook({});
}
