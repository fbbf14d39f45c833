// The firm dashboard as a user opens it from the dock, on a real X server with the embedded browser
// (the FirmDashboardXvfb entry): this year every client of the firm had a statement sent and posted,
// and the Overview's "Active clients" counts each client once, under its own name, the demo's
// statements of earlier months included.
#include "ProgramJourney.h"

#include "dashboards/web/uWebDashboard.h"
#include "intake/web/uFilePreview.h"

#include <QWebEnginePage>
#include <QWebEngineView>

using namespace journey;

namespace {

// Before the application object, for this test program's other suites too (they do not start the
// browser): shared contexts and the renderer without its sandbox (tests run as root), as scripts/run
// starts it.
const bool BrowserReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowUnsandboxedRendererForTests();
    return true;
}();

// The Overview's tiles as "label=value" texts, asked of the page; empty until an answer came.
class TilesOfPage
{
public:
    bool Read()
    {
        TfWebDashboard *form = WebDashboardForm();
        if (!form || !form->Ready() || !form->Browser())
            return false;
        if (Shown())
            return true;
        if (!FAsking) {
            FAsking = true;
            form->Browser()->page()->runJavaScript(
                QStringLiteral("Array.from(document.querySelectorAll('.tile')).map(t => t.querySelector('.tlabel').textContent"
                               " + '=' + t.querySelector('.tvalue').textContent).join('|')"),
                [this](const QVariant &value) {
                    if (!Shown())
                        Tiles = value.toString().split(QLatin1Char('|'), Qt::SkipEmptyParts);
                    FAsking = false;
                });
        }
        return false;
    }
    bool Shown() const { return !Tiles.filter(QStringLiteral("Active clients=")).isEmpty(); }
    QStringList Tiles;

private:
    bool FAsking = false;
};

class FirmDashboardXvfb : public ProgramJourney
{
protected:
    // A statement of the client sent and posted today, as the program leaves its task on the service.
    void PostedToday(qint64 client, const QString &name, int n)
    {
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        const QString uid = QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yy--HH-mm-ss-zzz")) + QStringLiteral("--ROOT--")
                            + Partner() + QStringLiteral("--ID--DASHJOURNEY%1").arg(n);
        const QJsonObject row{{"PARTNER_ID", Partner()}, {"CLIENT_ID", client}, {"CLIENT_ID_NAME", name},
                              {"UNIQUE_ID", uid}, {"ACCOUNT_NAME", "Checking"}, {"WORKSTATION", 1},
                              {"FILE_RECEIVED", now}, {"FILE_CONVERTED", now}, {"PARTNER_RECEIVED_FILE", now},
                              {"TRANSACTIONS", 4}, {"CREDITCARD", 0}, {"CSV", 0}, {"VERSION", 2}, {"SCANNED_DOC", 0}};
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/v1/data/TASKS?partner=") + Partner(),
                   QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
    }
};

TEST_F(FirmDashboardXvfb, ActiveClientsCountsEachClientOfTheFirmOnce)
{
    int n = 0;
    QStringList clients;
    for (const QJsonValue &value : FirmRows(QStringLiteral("TV_QUICKBOOKS"))) {
        const QJsonObject client = value.toObject();
        clients << client.value(QStringLiteral("CLIENT_NAME")).toString();
        PostedToday(client.value(QStringLiteral("ID")).toInteger(), clients.last(), ++n);
    }
    ASSERT_EQ(clients.size(), 5) << clients.join(QStringLiteral(", ")).toStdString();

    TilesOfPage page;
    QStringList names;
    std::vector<TStep> steps = {
        {QStringLiteral("the dock with the administrator's Dashboard"),
         [] {
             return fTavrel && fTavrel->AdvSmoothDock1->isVisible() && fTavrel->AdvSmoothDock1->Items()[DockDashboard].Visible
                    && !QApplication::activeModalWidget();
         },
         [] { ClickDockTile(DockDashboard); }},
        {QStringLiteral("the dashboard's Overview with its tiles"), [&page] { return page.Read(); },
         [] { WebDashboardForm()->close(); }, 45000},
    };
    RunProgram(steps);
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString() << "\nbrowser usable: " << DashBrowserUsable() << ", window: "
                                   << (WebDashboardForm() != nullptr) << ", ready: " << (WebDashboardForm() && WebDashboardForm()->Ready()) << "\ndone: " << Done.join(QStringLiteral(" > ")).toStdString();
    EXPECT_TRUE(page.Tiles.contains(QStringLiteral("Active clients=5"))) << page.Tiles.join(QLatin1Char('\n')).toStdString();
}

} // namespace
