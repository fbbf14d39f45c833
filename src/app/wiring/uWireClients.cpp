// The clients' wiring: the clients hub and the firm's administration.

#include "uWiring.h"

#include "bridge/uBridgeClient.h"
#include "clients/uAccountSettings.h"
#include "clients/uClients.h"
#include "clients/uClientsHooks.h"
#include "clients/uClientsHubHooks.h"
#include "clients/uQBOConnect.h"
#include "clients/uUsers.h"
#include "data/uDataHooks.h"
#include "intake/uDKMSync.h"
#include "intake/uIntakeHooks.h"
#include "processing/uDashboard.h"
#include "quickbooks_ui/uAccountLinks.h"
#include "shell/uMain.h"
#include "uProgramStart.h"
#include "uStartupFlow.h"
#include "update/uSwitchOver.h"

void ShowClientsHub()
{
    TfClients *hub = ClientsHub();
    hub->show();
    hub->raise();
    hub->activateWindow();
}

void WireClientsHub()
{
    SetStartFormFactory(QStringLiteral("TfClients"), [] { ClientsHub(); });
    SetShellScreen(TShellScreen::Clients, ShowClientsHub);
    StartNewClientHook() = [] {
        ShowClientsHub();
        ClientsHub()->StartNewClient();
    };
    CloseClientsWindowHook() = [] {
        if (TfClients *hub = ClientsHub(); hub && hub->isVisible())
            hub->close();
    };
    // The links screen's account choice recovers a refused QuickBooks Online sign-in as the hub does.
    SetLinkSignInRecoveryHook([] { return HandleQBOInvalidGrant(); });
    Called("SetLinkSignInRecoveryHook");
    // The hub closed: the main window brings back what its opening put away.
    ClientsHubHooks().Closed = [] {
        if (fTavrel)
            fTavrel->ClientsClosed();
    };
    // The data module's focus moves and panels of the hub are the hub's own.
    FillClientsHubHooks(DataHooks().ClientsScreen);
    // The one hub lives for the run.
    AtProgramEnd([] { FreeClientsHub(); });
}

// The settings window is made at start-up and shown modally from the dock; the users dialog from the
// tray menu; the first administrator is offered by the start-up flow. The settings mirror the
// Processing Center's Advanced Read Mode switch and ask the main window to show or hide the portal's
// dock item; an accepted firm key is stored as the installation stores it.
void WireAdministration()
{
    SetStartFormFactory(QStringLiteral("TfAccountSettings"), [] { AccountSettingsWindow(); });
    // The firm's QuickBooks Online and portal switches may have changed: a clients hub on screen
    // shows them at once, not only on its next showing.
    SetShellScreen(TShellScreen::AccountSettings, [] {
        AccountSettingsWindow()->ShowModal();
        if (TfClients *hub = ClientsHub(); hub->isVisible())
            hub->ApplyFirmSwitches();
    });
    SetTrayMenuCommand(QStringLiteral("MI_ManageUsers"), [] { ShowUsersDialog(); });
    StartupFlowHooks().OfferFirstAdmin = [](const QString &firmName, const QString &user) {
        return OfferFirstAdmin(firmName, user);
    };
    TAccountSettingsHooks &settings = AccountSettingsHooks();
    settings.SyncDKMDockItem = [] {
        if (fTavrel)
            fTavrel->SyncDKMDockItem();
    };
    settings.SaveAccessKey = [](const QString &key) { SaveAccessKey(BridgeDataFolder(), key); };
    // The one settings window lives for the run.
    AtProgramEnd([] { FreeAccountSettings(); });
}
