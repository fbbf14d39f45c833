// The statement intake's wiring: the send statements window and the statement portal.

#include "uWiring.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientsHooks.h"
#include "dashboards/uYearWindow.h"
#include "data/uData.h"
#include "intake/uDKM.h"
#include "intake/uDKMSync.h"
#include "intake/uSendFiles.h"
#include "processing/uDashboard.h"
#include "services/uMainWindow.h"
#include "shell/uDockBadges.h"
#include "shell/uPresence.h"
#include "uProgramStart.h"
#include "ui/uStepStrip.h"

// Made with the screens at start, opened by the dock, read by the presence beat. Its Processing
// Center controls and "+  New client" are set where those parts are wired.
void WireStatementIntake()
{
    SetStartFormFactory(QStringLiteral("TfSendFiles"), [] { CreateSendFiles(); });
    SetShellScreen(TShellScreen::SendFiles, [] {
        TfSendFiles *window = CreateSendFiles();
        window->setEnabled(true);
        window->show();
        window->raise();
        window->activateWindow();
    });
    PresenceScreens().SendFilesVisible = [] { return fSendFiles && fSendFiles->isVisible(); };
    PresenceScreens().CurrentClientName = [] {
        TTVBridgeTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
        if (!clients || !clients->Active() || clients->IsEmpty())
            return QString();
        return clients->FieldByName(QStringLiteral("CLIENT_NAME")).AsString();
    };
}

// The portal inbox, made at start after the clients hub; opened by the dock while the portal is on
// and by the clients hub focused on a portal client; the dock badge lists through the portal client.
void WireStatementPortal()
{
    SetStartFormFactory(QStringLiteral("TfDKMSync"), [] { CreateDKMSync(); });
    SetShellScreen(TShellScreen::DKMSync, [] {
        TfDKMSync *inbox = CreateDKMSync();
        inbox->show();
        inbox->raise();
        inbox->activateWindow();
    });
    ClientsHubHooks().OpenPortalInbox = [](const QString &portalClientId) { CreateDKMSync()->OpenForClient(portalClientId); };
    DKMBadgeHooks().DKMKey = [] { return DKMConfiguredKey(); };
    // On the badge's own thread: the key was read on the GUI thread before.
    DKMBadgeHooks().ListClientStatements = [](const QString &key, int taxYear, const QString &track, const QString &imported) {
        std::vector<TDKMBadgeStatement> records;
        for (const TDKMStatementRec &s : TDKMClient(key).ListClientStatements(taxYear, track, imported))
            records.push_back({s.ClientId, s.ImportedAt});
        return records;
    };
}
