#include "uWebDashboardHooks.h"

#include "ui/browser/uBrowserModule.h"

TWebDashboardHooks &WebDashboardHooks()
{
    static TWebDashboardHooks hooks;
    return hooks;
}

TDashboardWeb &DashboardWeb()
{
    static TDashboardWeb web;
    return web;
}

void OpenFirmDashboard(qint64 clientId)
{
    if (BrowserPagesReady() && DashboardWeb().Show) {
        DashboardWeb().Show(clientId);
        return;
    }
    if (WebDashboardHooks().OpenNativeDashboard)
        WebDashboardHooks().OpenNativeDashboard(clientId);
}
