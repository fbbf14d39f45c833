#pragma once

// The firm dashboard as the program reaches it. Its window (web/uWebDashboard.h) shows our own page
// in the embedded browser and is built into the browser module; the program opens it through
// OpenFirmDashboard, which loads the module on first use. GUI thread.

#include <QString>

#include <functional>

// What the dashboard needs from parts built after it; set by the program's wiring (unset: the
// fallback does nothing; an Academy request gets the offline answer).
struct TWebDashboardHooks
{
    // Opens the native dashboard for the client when the embedded browser cannot be used.
    std::function<void(qint64 clientId)> OpenNativeDashboard;
    // Relays one Team Academy request (the page's message text); done runs later on the GUI thread,
    // at most once, with the answer's JSON text.
    std::function<void(const QString &message, std::function<void(const QString &answer)> done)> AcademyDashRequest;
};
TWebDashboardHooks &WebDashboardHooks();

// What the browser module gives the program once it has started (uBrowserModule.h); empty before.
struct TDashboardWeb
{
    // Shows the dashboard, focused on the client when above 0 (ShowFirmDashboard).
    std::function<void(qint64 clientId)> Show;
    // Whether a dashboard window is open.
    std::function<bool()> IsOpen;
    // The open dashboard fetches its rows again.
    std::function<void()> Refresh;
    // Program end: the dashboard's requests aborted and its workers joined (WebDashboardModuleEnd).
    std::function<void()> End;
};
TDashboardWeb &DashboardWeb();

// Shows the dashboard; the native one where the browser windows cannot be loaded.
void OpenFirmDashboard(qint64 clientId);
