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

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

// Our pages are plain HTML, a PDF's pages drawn on a 2D canvas and charts: none needs the GPU. The
// engine draws them in software and the program shows its frames as pictures, so neither the
// engine's GPU process nor Qt's GL (Mesa's software rasteriser where there is no GPU, about 60 MB
// in the program) is ever loaded. Both are chosen once, before the engine makes its first object.
void DrawPagesInSoftware()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {"--disable-gpu", "--disable-gpu-compositing"})
        if (!flags.split(' ').contains(flag))
            flags += QByteArray(" ") + flag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // The engine still probes the window system's GL as it starts; with no GL integration the
    // probe finds none and loads nothing. Read by Qt's X11 plugin the first time GL is asked for,
    // which nothing in the program does before the browser starts.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void StartWebPages()
{
    DrawPagesInSoftware();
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
