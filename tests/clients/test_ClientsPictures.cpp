// Pictures of the clients hub for a person to look at (build/artifacts/clients/): the hub for each
// kind of client and state, and the cards of the company file and the QuickBooks Online connection.
#include "Artifacts.h"
#include "ClientsFixture.h"

#include "clients/uClientRow.h"
#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "clients/uQBDLink.h"
#include "clients/uQBOConnect.h"
#include "data/uTokenPrint.h"
#include "platform/uDesktopWindows.h"
#include "platform/uLocale.h"
#include "quickbooks/uQBO.h"
#include "ui/uCardTestHook.h"

#include <QDateTime>
#include <QLineEdit>

namespace {

// SetUp fills the hooks and the rows before it builds the hub, so the first picture already has
// them. The hub goes first again at the end, while the module and its tables still exist.
class ClientsPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TLocaleFormats::US());
        // Every hook set: the buttons and lines they stand for show.
        ClientsHubHooks().ShowYearView = [](qint64) {};
        ClientsHubHooks().ShowFirmDashboard = [](qint64) {};
        ClientsHubHooks().ShowAccountLinks = [](qint64) {};
        Module.Module().Table_Quickbooks->SetIndexFieldNames(QStringLiteral("CLIENT_NAME"));
        // The tests pick these rows by ID: 1 is a Desktop client with a company file, 2 uses
        // Online but has no company connected, 3 is connected with a saved sign-in, and 4 is a
        // Desktop client linked to the portal.
        Module.Clients(
            {TClientsModule::DesktopRow(1, QStringLiteral("BLUE FERN CAFE"), QStringLiteral("/srv/quickbooks/"),
                                        QStringLiteral("BlueFernCafe.QBW")),
             QJsonObject{{"ID", 2}, {"CLIENT_NAME", "CEDAR RIDGE DENTAL"}, {"USE_QBO", true}, {"QB_FILE_NAME", ""}},
             QJsonObject{{"ID", 3}, {"CLIENT_NAME", "HARBOR LIGHT STUDIO"}, {"USE_QBO", true}, {"QB_FILE_NAME", ""},
                         {"QBO_REALMID", "9130350000000001"}, {"QBO_REFRESHTOKEN", "refresh-token-3"},
                         {"QBO_CONNECTEDAT", "2026-03-07T10:00:00Z"}},
             QJsonObject{{"ID", 4}, {"CLIENT_NAME", "NORTHWIND HARDWARE"}, {"USE_QBO", false}, {"QB_FILE_PATH", "/srv/quickbooks/"},
                         {"QB_FILE_NAME", "NorthwindHardware.QBW"}, {"DKM_CLIENT_NAME", "Northwind Hardware LLC"},
                         {"DKM_CLIENT_ID", "88"}}});
        Hub = std::make_unique<TfClients>();
        Hub->show();
        // Every card shown is saved under its title, without question marks and with underscores
        // for spaces: "Switch to QuickBooks Desktop?" becomes card_Switch_to_QuickBooks_Desktop.
        // Cards with the same title share one name.
        Cards.OnCard = [](const TCardShowing &card) {
            QString name = card.Title;
            name.replace(QLatin1Char('?'), QString()).replace(QLatin1Char(' '), QLatin1Char('_'));
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("clients"), QStringLiteral("card_") + name));
        };
    }
    void TearDown() override
    {
        // The hooks, the picker and the window list belong to the whole process, so they are put
        // back for the next test, after the hub that uses them is gone.
        Hub.reset();
        ClientsHubHooks() = TClientsHubHooks();
        SetCompanyFilePicker({});
        SetTopLevelWindowsForTests(nullptr);
        TLocaleService::Reset();
    }
    void Shot(const char *name)
    {
        // SetSwitches changes the module only; the hub has to apply the switches before the
        // picture shows them.
        Hub->ApplyFirmSwitches();
        EXPECT_TRUE(RenderWidgetToPng(Hub.get(), ArtifactPng(QStringLiteral("clients"), QString::fromLatin1(name))));
    }
    // ASSERT_TRUE returns from this helper only: when the row is not found the test is marked
    // failed, but its body runs on.
    void Client(qint64 id) { ASSERT_TRUE(ClientsTable()->Locate(QStringLiteral("ID"), id)); }

    // Both firm switches start on. Members are destroyed in reverse order, so the module outlives
    // the hub.
    TClientsModule Module{true, true};
    TCardScript Cards;
    std::unique_ptr<TfClients> Hub;
};

TEST_F(ClientsPicturesTest, HubForEachKindOfClient)
{
    Client(1);
    Shot("hub_desktop_client");
    // With both switches on, the active Desktop card and the two inactive ones leave too little
    // room for the panel.
    EXPECT_FALSE(Hub->CardMoreShown());
    Client(2);
    Shot("hub_online_not_connected");
    Client(3);
    Shot("hub_online_connected");
    // The print is of the very token client 3 holds, which marks that sign-in as refused and turns
    // the state from connected to sign in needed. It is forgotten right after the picture, so the
    // mark does not outlast it.
    RememberTokenPrint(3, QStringLiteral("refresh-token-3"));
    Shot("hub_online_sign_in_needed");
    ForgetTokenPrint(3);
    Client(4);
    Shot("hub_portal_linked");

    // Client 2 still says Online, yet with both switches off the Desktop card stands alone and the
    // panel has room.
    Module.SetSwitches(false, false);
    Client(2);
    Shot("hub_online_switch_off_more_shown");
    EXPECT_TRUE(Hub->CardMoreShown());

    Module.SetSwitches(true, false);
    Client(1);
    // The answer has to be in place before Edit(), which raises the question. Cancel() at the end
    // drops the typed name, so nothing is posted.
    Cards.Answer(QStringLiteral("Edit this client?"), {CardResult::Ok});
    ClientsTable()->Edit();
    Hub->NameBox()->setText(QStringLiteral("BLUE FERN CAFE & BAKERY"));
    Shot("hub_row_being_edited");
    ClientsTable()->Cancel();
}

TEST_F(ClientsPicturesTest, CardsOfTheCompanyFileAndTheOnlineConnection)
{
    SetTopLevelWindowsForTests([] {
        TDesktopWindow w;
        w.Title = QStringLiteral("Books.qbw - QuickBooks Desktop");
        w.Visible = true;
        return QList<TDesktopWindow>{w};
    });
    // Desktop: the file card of Configure, the switch and its cancelled end.
    Client(2);
    // Client 2 has no company file, so this raises the "QuickBooks file needed" card.
    ConfigureDesktop();
    Cards.Answer(QStringLiteral("Switch to QuickBooks Desktop?"), {CardResult::Ok});
    // An empty path from the picker means the user chose no file: the switch ends with its
    // cancelled card and returns false.
    SetCompanyFilePicker([](QWidget *, const QString &) { return QString(); });
    EXPECT_FALSE(SwitchToQBD(Hub.get()));
    // Online: the switch, connect now, setup needed, the disconnect question and the recovery cards.
    Client(1);
    Cards.Answer(QStringLiteral("Switch to QuickBooks Online?"), {CardResult::Ok});
    Cards.Answer(QStringLiteral("Connect to QuickBooks Online now?"), {CardResult::Ok});
    // The switch counts as done even though connecting stops at the setup card.
    EXPECT_TRUE(SwitchToQBO());
    Client(3);
    // No answer is scripted for the disconnect question, so client 3 stays connected, and the
    // refused sign-in that follows asks for a new sign in. Client 2 has no company and gets the
    // connect card instead.
    QBOConnectButtonClick();
    EXPECT_FALSE(HandleQBOInvalidGrant());
    Client(2);
    EXPECT_FALSE(HandleQBOInvalidGrant());
    SetQBOAppFallback(QStringLiteral("app-id"), QStringLiteral("app-secret"), QString());
    EXPECT_FALSE(ConnectQBO());
    // TearDown does not clear this fallback, so it is emptied here.
    SetQBOAppFallback({}, {}, {});
    // Closing the table comes last, since the steps before it need a current client.
    ClientsTable()->Close();
    QBOConnectButtonClick();
    const QStringList expected{"QuickBooks file needed",         "Switch to QuickBooks Desktop?",
                               "Switch cancelled",               "Switch to QuickBooks Online?",
                               "Connect to QuickBooks Online now?", "QuickBooks Online setup needed",
                               "Disconnect QuickBooks Online?",  "Sign in to QuickBooks Online again",
                               "Connect to QuickBooks Online again", "QuickBooks Online is not set up",
                               "No client selected"};
    // The whole list is compared, so a missing, extra or reordered card fails.
    EXPECT_EQ(Cards.Titles, expected);
}

} // namespace
