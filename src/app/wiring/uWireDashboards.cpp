// The dashboards' wiring: smart categorization, the Year view, the firm dashboard and the Academy.

#include "uWiring.h"

#include "clients/uAccountSettings.h"
#include "clients/uClientsHooks.h"
#include "dashboards/uAcademy.h"
#include "dashboards/uInsights.h"
#include "dashboards/uWebDashboardHooks.h"
#include "dashboards/uYearFetch.h"
#include "dashboards/uYearMemory.h"
#include "dashboards/uYearWindow.h"
#include "processing/uDashboard.h"
#include "review/uSmartRows.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "rules_screen/uCopyRules.h"
#include "rules_screen/uRules.h"
#include "services/uShutdown.h"
#include "services/uWhatsNew.h"
#include "shell/uMain.h"
#include "shell/uPresence.h"
#include "smart/uIndustries.h"
#include "smart/uSmartCategorize.h"
#include "uStartupFlow.h"

// Smart categorization: the gates the copy-rules wizard asks, and the industry line of the clients
// screen; the review's entry.
void WireSmartCategorization()
{
    CopySmartHooks().SmartCategorizeOn = [] { return SmartCategorizeOn(); };
    CopySmartHooks().CanRunSmartCategorize = [] { return CanRunSmartCategorize(); };
    ClientsHubHooks().CreateIndustryLine = [](QWidget *panel, int top, QWidget *rightOf) {
        return CreateIndustryLine(panel, top, rightOf);
    };
    ClientsHubHooks().RefreshIndustryLine = [](qint64 clientId, const QString &clientName) {
        RefreshIndustryLine(clientId, clientName);
    };
    // The review's entry.
    SmartEntryHooks().OpenSmartCategorize = [](qint64 clientId, const QString &clientName, const QString &title,
                                               int secondOpinion, bool isCard, const QList<TSmartRow> &rows) {
        return OpenSmartCategorize(clientId, clientName, title, rows, isCard, secondOpinion != 0 ? skSecond : skSmart);
    };
}

void WireDashboards()
{
    // The main window starts the year watch once when it is created.
    MainFormHooks().StartYearWatch = [] { StartYearWatch(); };
    WireYearView();
    WireFirmDashboard();
}

// The Year view: from the clients screen on its client, from the menu on the client seen last;
// finished fetches reach the open window; its lists and memory are freed when the program ends.
void WireYearView()
{
    ClientsHubHooks().ShowYearView = [](qint64 clientId) { ShowYearView(clientId, false); };
    SetTrayMenuCommand(QStringLiteral("MI_YearView"), [] { ShowYearView(0, false); });
    YearViewHooks().DataArrived = [] { YearViewDataArrived(); };
    YearViewHooks().LegacyArrived = [](qint64 clientId) { YearViewLegacyArrived(clientId); };
    AtProgramEnd([] { YearViewCleanUp(); });
}

// The firm dashboard: the dock's item with no client, the clients screen's Transaction Report
// for its client; the presence beat watches it; saved ROI figures reach its page; its workers
// are joined when the program ends.
void WireFirmDashboard()
{
    SetShellScreen(TShellScreen::FirmDashboard, [] { OpenFirmDashboard(0); });
    ClientsHubHooks().ShowFirmDashboard = [](qint64 clientId) { OpenFirmDashboard(clientId); };
    // Before the browser module is loaded no dashboard is open and none has workers.
    PresenceScreens().WebDashboardExists = [] { return DashboardWeb().IsOpen && DashboardWeb().IsOpen(); };
    AccountSettingsHooks().RefreshWebDashboard = [] {
        if (DashboardWeb().Refresh)
            DashboardWeb().Refresh();
    };
    AtProgramEnd([] {
        if (DashboardWeb().End)
            DashboardWeb().End();
    });
}

void WireAcademy()
{
    // The dock item and What's new open the Academy; the main window's badge reads its counters,
    // refreshed at start-up and every 30 minutes, and is redrawn when they change.
    SetShellScreen(TShellScreen::Academy, [] { OpenAcademy(); });
    WhatsNewHooks().OpenAcademy = [] { OpenAcademy(); };
    MainFormHooks().AcademyFirstClickDone = [] { return AcademyFirstClickDone(); };
    MainFormHooks().AcademyAssignedOpen = [] { return AcademyAssignedOpen(); };
    MainFormHooks().AcademyOverdue = [] { return AcademyOverdue(); };
    StartupFlowHooks().AcademyRefreshBadge = [] { AcademyRefreshBadge(); };
    SetAcademyBadgeRedraw([] {
        if (fTavrel && !ApplicationTerminating())
            fTavrel->UpdateAcademyDockBadge();
    });
    WireWebDashboardLinks();
}

// The firm dashboard: the native one where the embedded browser cannot be used, and the Team
// Academy tab's requests relayed to the service.
void WireWebDashboardLinks()
{
    WebDashboardHooks().OpenNativeDashboard = [](qint64 clientId) { ShowInsights(clientId); };
    WebDashboardHooks().AcademyDashRequest = [](const QString &message, std::function<void(const QString &)> done) {
        AcademyDashRequest(message, std::move(done));
    };
}
