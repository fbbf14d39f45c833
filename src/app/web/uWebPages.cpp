// The start of the browser windows: run by the program's loader (ui/browser/uBrowserModule.h) when
// they are first asked for, in the module tavrel_web.so or in a program that links them in. It
// registers the browser's URL schemes of our pages, before the browser makes its first object, and
// fills the tables through which the libraries below reach their browser windows.

#include "dashboards/web/uWebDashboard.h"
#include "intake/uIntakeHooks.h"
#include "intake/web/uFilePreview.h"
#include "statement_page/uSPWatch.h"
#include "statement_page/web/uStatementPage.h"
#include "statement_page/web/uWhatsNewWindow.h"
#include "ui/browser/uBrowserModule.h"

namespace {

void StartWebPages()
{
    RegisterPreviewScheme();
    RegisterDashScheme();
    PreviewWeb().Show = [](const QString &file, QWidget *owner) { ShowFilePreview(file, owner); };
    StatementPageWeb().MakePage = [](QWidget *review) { return new TfStatementPage(review); };
    StatementPageWeb().ShowWhatsNew = [](const TWNEntry &entry, const QString &base, bool automatic) {
        ShowWhatsNew(entry, base, automatic);
    };
    TDashboardWeb &dashboard = DashboardWeb();
    dashboard.Show = [](qint64 clientId) { ShowFirmDashboard(clientId); };
    dashboard.IsOpen = [] { return WebDashboardForm() != nullptr; };
    dashboard.Refresh = [] {
        if (TfWebDashboard *open = WebDashboardForm())
            open->RefreshData();
    };
    dashboard.End = [] { WebDashboardModuleEnd(); };
}

[[maybe_unused]] const bool kLinked = LinkBrowserPages(&StartWebPages);

} // namespace
