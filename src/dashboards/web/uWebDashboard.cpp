/*
 * Shows the firm dashboard as a web page in a native window, or hands over to the native dashboard
 * when the browser cannot be used. ShowFirmDashboard keeps the single window in gForm;
 * CreateBrowser writes the page files and connects profile, scheme handler and message channel,
 * and LoadFinished then sets FReady, which the fetch, the live poll and the PDF export all wait
 * for. Workers do the HTTP work and queue their results to the GUI thread, where they become
 * scripts for the page. Those results check that the window still exists and is current, because
 * it can close at any moment.
 */
#include "uWebDashboard.h"

#include "uDashPayload.h"
#include "uFetchWorkers.h"
#include "uYearWindow.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uAppVersion.h"
#include "platform/uFolders.h"
#include "ui/browser/uBrowserStart.h"
#include "ui/web/uContainedProfile.h"
#include "platform/uHttpClient.h"
#include "bridge/uBridgeTable.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "services/uShutdown.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QShortcut>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>


#include <sys/stat.h>
#include <unistd.h>

// The dashboard's own light theme, as its page draws it: the ink and the blue of its loader and
// buttons.
static constexpr QColor kDashInk(0x16, 0x22, 0x3C);
static constexpr QColor kDashBlue(0x39, 0x87, 0xE5);

// The page's files and pictures are in the library's resources (kept out of any namespace: the
// resource's initialiser is a global function).
static void InitDashResources()
{
    // Both the window's constructor and CopyPageFiles call this; the static makes the registration
    // run once, whichever comes first.
    static const bool done = [] {
        Q_INIT_RESOURCE(dashboards);
        Q_INIT_RESOURCE(dashart);   // the toolbar's pictures, shared with the Academy's cards
        return true;
    }();
    (void)done;
}

// The page's channel object: the one method the page may call.
class TDashChannel final : public QObject
{
    Q_OBJECT
public:
    explicit TDashChannel(std::function<void(const QString &)> received, QObject *parent)
        : QObject(parent), FReceived(std::move(received))
    {
    }
    // Q_INVOKABLE is what lets the web channel offer this method to the page's script.
    Q_INVOKABLE void postMessage(const QString &message)
    {
        if (FReceived)
            FReceived(message);
    }

private:
    std::function<void(const QString &)> FReceived;
};

// The page of the dashboard: it stays on dashboard.html and opens no windows.
class TDashPage final : public QWebEnginePage
{
public:
    TDashPage(QWebEngineProfile *profile, QObject *parent, QUrl home) : QWebEnginePage(profile, parent), FHome(std::move(home)) {}

    QUrl Home() const { return FHome; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // The fragment is dropped before comparing, so dashboard.html#clients still counts as
        // home. Frames inside the page pass here; the request interceptor limits which schemes
        // they can load.
        return !isMainFrame || url.adjusted(QUrl::RemoveFragment) == FHome;
    }
    // Returning no page makes the engine drop the request for a new window or tab.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        if (level == ErrorMessageLevel)
            qWarning("dashboard page: %s (%s:%d)", qPrintable(message), qPrintable(QFileInfo(source).fileName()), line);
    }

private:
    QUrl FHome;
};

// The native loading screen: the page's own loader picture, texts and ring, until the page shows.
class TDashBoot final : public QWidget
{
public:
    explicit TDashBoot(QWidget *parent) : QWidget(parent)
    {
        FTimer = new TProgramTimer(this);
        // A tick each 40 ms with 16 degrees per tick turns the ring once in about 0.9 s (360 / 16
        // = 22.5 ticks).
        FTimer->SetInterval(40);
        FTimer->OnTimer = [this] { Tick(); };
        FStart.start();
        FTimer->Start();
    }

    QImage Art;
    QColor Background, Ink, Muted;
    qint64 HideAt = 0;       // ms since the start; 0 = not set
    int Angle = 0;

    // The first call wins; later ones do not move the time. With 2000 ms gone and ms = 150 the
    // screen hides at 2150. The minimum of 1 keeps a set time apart from 0, which means not set.
    void HideSoon(int ms)
    {
        if (HideAt == 0)
            HideAt = std::max<qint64>(1, FStart.elapsed() + ms);
    }
    bool Running() const { return FTimer->Enabled(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), Background);
        // Picture, texts and ring form one block 333 px tall, centred in the widget, and the tops
        // below are offsets in it. At a height of 733 the block starts at 200, the title at 412
        // and the ring at 481.
        const int top = (height() - 333) / 2;
        if (!Art.isNull()) {
            const QImage fitted = Art.scaled(QSize(180, 198), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage(QPoint((width() - fitted.width()) / 2, top + (198 - fitted.height()) / 2), fitted);
        }
        QFont title = UiSemiboldFont(16);
        p.setFont(title);
        p.setPen(Ink);
        p.drawText(QRect(0, top + 212, width(), 26), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Crunching your firm\u2019s numbers\u2026"));
        p.setFont(UiFont(13));
        p.setPen(Muted);
        p.drawText(QRect(0, top + 249, width(), 22), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Statements, clients, people and ROI are on their way."));
        // The circle is inset by 2.5, half the pen's width, so that the 5 px stroke stays inside
        // the 47 px box.
        const QRectF ring((width() - 47) / 2.0, top + 281, 47, 47);
        QColor faint = kDashBlue;
        faint.setAlphaF(0.18);
        p.setPen(QPen(faint, 5));
        p.drawEllipse(ring.adjusted(2.5, 2.5, -2.5, -2.5));
        p.setPen(QPen(kDashBlue, 5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree and counter-clockwise, so the negative
        // values turn the arc clockwise. At Angle 0 it starts at 135 degrees, the upper left, and
        // covers the top quarter.
        p.drawArc(ring.adjusted(2.5, 2.5, -2.5, -2.5), -(Angle + 225) * 16, -90 * 16);
    }

private:
    void Tick()
    {
        // After 20 s the screen goes even if no load has finished, so it cannot cover the page for
        // good. Stopping the timer also ends the repaints.
        if ((HideAt && FStart.elapsed() >= HideAt) || FStart.elapsed() > 20000) {
            FTimer->Stop();
            hide();
            return;
        }
        Angle = (Angle + 16) % 360;
        update();
    }

    TProgramTimer *FTimer = nullptr;
    QElapsedTimer FStart;
};

namespace {

// The page's background in its dark and light theme, behind the page while it loads.
QColor DashPageBackground(bool dark)
{
    return dark ? QColor(0x0A, 0x11, 0x22) : QColor(0xF3, 0xF5, 0xFA);
}

// The one open dashboard. It is cleared as soon as the window closes, before the object is
// deleted, so late results see through IsCurrent that they are no longer wanted. The QPointer also
// empties itself on deletion.
QPointer<TfWebDashboard> gForm;
std::optional<bool> gUsableOverride;
TDashFileHooks gFileHooks;

const QString kDot = QStringLiteral("  \u00B7  ");
// Serves two purposes: CopyPageFiles writes these names out of the resources, and the scheme
// handler answers requests for these names only. A new page file must be listed here or the page's
// request for it is denied.
const QStringList kPageFiles{QStringLiteral("dashboard.html"), QStringLiteral("echarts.min.js"),
                             QStringLiteral("dash-figures.js"), QStringLiteral("dash-page.js"),
                             QStringLiteral("dash-academy.js")};

// --- workers -------------------------------------------------------------------------------------

TFetchWorkers &Workers()
{
    static TFetchWorkers workers;
    return workers;
}

// The bodies started here fetch with values copied beforehand and pass their results on through
// QueueOnMainThread; they do not touch widgets or data tables themselves.
void StartWorker(std::function<void(THttpClient &)> body)
{
    // Workers never outlive the program: the first one arranges that they are joined at its end.
    static const bool joinedAtEnd = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { Workers().AbortAndJoinAll(); });
        return true;
    }();
    (void)joinedAtEnd;
    Workers().Start(std::move(body));
}

// One GET of the dashboard's own: the firm key only, 5 s to connect, 180 s for the answer.
bool DashGet(THttpClient &client, const QString &url, const QString &key, QByteArray &body)
{
    THttpRequest request;
    request.Url = url;
    request.Headers = {{"X-Api-Key", key.toUtf8()}};
    request.ConnectTimeoutMs = 5000;
    request.TimeoutMs = 180000;
    request.AcceptCompressed = true;
    const THttpResponse response = client.Send(request);
    // On failure body stays as the caller passed it, so a caller must look at the result before
    // using it.
    if (!response.TransportOk() || response.Status >= 400)
        return false;
    body = response.Body;
    return true;
}

// --- the page's folder and browser profile -------------------------------------------------------

// The folder is ours alone: made when missing, owned by this user and closed to everyone else.
bool OwnerOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // lstat does not follow a symbolic link, so a link at this path is seen as a link and fails
    // the directory test. Another user's folder fails on the owner. Either way WritePageFiles
    // moves on to a temporary folder.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // An existing folder with wider rights is narrowed, for example 0755 to 0700; it is refused
    // only when that change fails.
    if ((info.st_mode & 0777) != 0700 && ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        return false;
    return true;
}

bool CopyPageFiles(const QString &folder)
{
    InitDashResources();
    for (const QString &name : kPageFiles) {
        QFile source(QStringLiteral(":/tavrel/dash/") + name);
        if (!source.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = source.readAll();
        QFile target(QDir(folder).filePath(name));
        // A copy that is already the same stays: a browser may still be reading it.
        if (target.open(QIODevice::ReadOnly) && target.size() == bytes.size() && target.readAll() == bytes)
            continue;
        // The comparison may have left the file open for reading, and a QFile must be closed
        // before it can be opened in another mode.
        target.close();
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The rights are narrowed to the owner before the content is written.
        target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (target.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// A plain constant: the scheme is registered from static initialisers too.
constexpr char kDashScheme[] = "tavrel-dash";

// The page loads from tavrel-dash://page/<file>: only the page folder's own files are served, and
// every other request (any other scheme, the network) is refused.
class TDashInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // Data URLs pass as well, because the page carries pictures inline, such as the loader's
        // PNG.
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(kDashScheme) && scheme != QLatin1String("data"))
            info.block(true);
    }
};

class TDashSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The folder of the open window's page files (GUI thread; requests arrive there too).
    QString Folder;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString name = job->requestUrl().path().mid(1);
        if (job->requestMethod() != "GET" || job->requestUrl().host() != QLatin1String("page") || !kPageFiles.contains(name)
            || Folder.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The job is the file's parent because the engine reads from it after this method has
        // returned; the file is then deleted together with the job.
        auto *file = new QFile(QDir(Folder).filePath(name), job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Two types are enough, since the listed files end in either .html or .js.
        job->reply(name.endsWith(QLatin1String(".html")) ? QByteArrayLiteral("text/html") : QByteArrayLiteral("text/javascript"),
                   file);
    }
};

struct TDashProfile
{
    QWebEngineProfile *Profile = nullptr;
    TDashSchemeHandler *Handler = nullptr;
};

// Made on first use and then shared by every dashboard window of the program. A new window only
// points the handler's Folder at its own page files, which CreateBrowser does before it loads the
// page.
TDashProfile &DashProfile()
{
    static TDashProfile shared;
    if (shared.Profile)
        return shared;
    shared.Handler = new TDashSchemeHandler;
    shared.Profile = MakeContainedProfile({.Name = QStringLiteral("TavrelDashboard"),
                                           .Folder = QStringLiteral("Tavrel/WebView2"),
                                           .Interceptor = new TDashInterceptor,
                                           .Scheme = kDashScheme,
                                           .Handler = shared.Handler,
                                           .FileUrls = false,
                                           .LocalStorage = true,   // the theme
                                           .PrintBackgrounds = true});
    return shared;
}

// The script that gives the page window.chrome.webview.postMessage over the channel.
QString BridgeScript()
{
    // Qt's channel script comes first because the code added after it uses its QWebChannel class.
    // The channel connects asynchronously, so messages posted earlier wait in a queue and are sent
    // in their order once the host object is there.
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channel.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(channel.readAll());
    source += QStringLiteral(R"JS(
(function () {
  var host = null, queue = [];
  var send = function (m) { if (typeof m !== 'string') return; if (host) host.postMessage(m); else queue.push(m); };
  window.chrome = window.chrome || {};
  window.chrome.webview = Object.freeze({ postMessage: send });
  if (window.qt && window.qt.webChannelTransport)
    new QWebChannel(window.qt.webChannelTransport, function (ch) {
      host = ch.objects.tvHost;
      queue.splice(0).forEach(function (m) { host.postMessage(m); });
    });
})();
)JS");
    return source;
}

// Takes the picture out of the page itself, so the native loading screen shows the same one. The
// search for the inline PNG starts at the loader element, which skips pictures placed before it.
// When a marker is missing the result is a null image, and the loading screen paints without a
// picture.
QImage LoaderArtOfPage()
{
    QFile file(QStringLiteral(":/tavrel/dash/dashboard.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = file.readAll();
    const qsizetype loader = page.indexOf("id=\"tvLoader\"");
    if (loader < 0)
        return {};
    const QByteArray marker = "src=\"data:image/png;base64,";
    const qsizetype at = page.indexOf(marker, loader);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype end = page.indexOf('"', start);
    if (end < 0)
        return {};
    return QImage::fromData(QByteArray::fromBase64(page.mid(start, end - start)), "PNG");
}

// The firm's minutes per transaction and hourly rate; the defaults 2 and 30 when they cannot be read.
std::pair<double, double> FirmRoiFigures()
{
    if (!DataModule1)
        return {2, 30};
    // Both figures come from the settings or neither does: an exception while reading one gives
    // the default pair, never a mix of the two.
    try {
        return {DataModule1->RoiMinutesPerTx(), DataModule1->RoiHourlyRate()};
    } catch (const std::exception &e) {
        qWarning("dashboard: ROI settings not read: %s", e.what());
        return {2, 30};
    }
}

// The button names the theme that a click switches to, not the one being shown.
QString ToolbarCaption(bool dark) { return dark ? QStringLiteral("Light mode") : QStringLiteral("Dark mode"); }

void ApplyThemeColours(QWidget *host, TDashBoot *boot, bool dark)
{
    const QColor background = DashPageBackground(dark);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, background);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    if (!boot)
        return;
    boot->Background = background;
    boot->Ink = dark ? QColor(0xF2, 0xF5, 0xFC) : kDashInk;
    boot->Muted = dark ? QColor(0x7E, 0x89, 0xA6) : QColor(0x7C, 0x88, 0xA1);
    boot->update();
}

} // namespace

// Qt WebEngine wants its custom schemes registered before the application object is created, so
// this has to be called very early. A repeated call finds the name registered already and returns.
void RegisterDashScheme()
{
    if (QWebEngineUrlScheme::schemeByName(kDashScheme).name() == QByteArray(kDashScheme))
        return;
    QWebEngineUrlScheme scheme(kDashScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Builds the reply for an Academy request when no handler is installed. A message that is not a
// JSON object gives an empty text, which the caller does not pass to the page.
QString OfflineAcademyAnswer(const QString &message)
{
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject())
        return {};
    const QJsonObject request = doc.object();
    const QJsonValue rid = request.value(QLatin1String("rid"));
    bool ok = false;
    // The request's rid may be a number or a text: 17 and "17" both come back as the number 17. A
    // missing or unreadable one is answered with 0.
    const qint64 number = rid.isDouble() ? qint64(rid.toDouble()) : rid.toString().toLongLong(&ok);
    QJsonObject answer{{"ok", false},
                       {"code", "offline"},
                       {"message", "Tavrel could not reach the Academy just now. Check the internet connection and try "
                                   "again in a moment."}};
    answer.insert(QStringLiteral("rid"), rid.isDouble() || ok ? number : 0);
    answer.insert(QStringLiteral("action"), request.value(QLatin1String("academy")).toString());
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

bool DashBrowserUsable()
{
    if (gUsableOverride)
        return *gUsableOverride;
    // Else the native dashboard opens instead.
    return EmbeddedBrowserCanStart();
}

void SetDashBrowserUsableForTests(std::optional<bool> usable) { gUsableOverride = usable; }

bool WriteDashPageFiles(const QString &folder) { return CopyPageFiles(folder); }

void SetDashFileHooksForTests(TDashFileHooks hooks) { gFileHooks = std::move(hooks); }

TfWebDashboard *WebDashboardForm() { return gForm.data(); }

void ShowFirmDashboard(qint64 clientId)
{
    // Takes the client along, so the native dashboard opens on the same one. Without an installed
    // hook nothing opens.
    const auto fallback = [clientId] {
        if (WebDashboardHooks().OpenNativeDashboard)
            WebDashboardHooks().OpenNativeDashboard(clientId);
    };
    if (!DashBrowserUsable())
        return fallback();
    // A second call brings the open window to the front instead of making another. The page moves
    // to the client only when an id above 0 was given and the page is ready to take scripts.
    if (TfWebDashboard *open = gForm.data()) {
        open->show();
        open->raise();
        open->activateWindow();
        if (clientId > 0 && open->Ready())
            open->FocusClient(clientId);
        return;
    }
    auto *form = new TfWebDashboard(clientId);
    gForm = form;
    form->show();
    // Paints at once instead of on the next turn of the event loop, so the loading screen is
    // visible while the browser is being created below.
    form->repaint();
    if (!form->CreateBrowser() || !form->BrowserAlive()) {
        // The failed window stops being the current one before the fallback runs, and is deleted
        // on a later turn.
        gForm = nullptr;
        form->deleteLater();
        fallback();
    }
}

// --- the window ----------------------------------------------------------------------------------

TfWebDashboard::TfWebDashboard(qint64 clientId) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), FClientID(clientId)
{
    InitDashResources();
    // Closing deletes the window, which is why queued work and callbacks hold it through a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("  Tavrel") + kDot + QStringLiteral("Dashboard"));
    setMinimumSize(1080, 640);
    const QRect area = OwnerWorkArea(nullptr);
    // This is the size after leaving the maximised state: the work area, held between 1080 x 640
    // and 1500 x 860. An area of 1366 x 728 is used in full; one of 2560 x 1400 gives 1500 x 860.
    resize(std::min(1500, std::max(1080, area.width())), std::min(860, std::max(640, area.height())));
    CenterFormIn(this, area);
    setWindowState(windowState() | Qt::WindowMaximized);
    Build();
    // Esc closes the window also while the page has the keyboard (the browser keeps the keys it gets).
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

TfWebDashboard::~TfWebDashboard()
{
    // closeEvent has normally cleared this; the check covers a window that is deleted without
    // being closed, and leaves a newer window's entry alone.
    if (gForm == this)
        gForm = nullptr;
    // The page leaves its channel and goes before its browser; the profile stays for the next window.
    if (FPage) {
        FPage->setWebChannel(nullptr);
        delete FPage;
        FPage = nullptr;
    }
    delete FWB;
    FWB = nullptr;
}

bool TfWebDashboard::IsCurrent() const { return gForm.data() == this; }

void TfWebDashboard::Build()
{
    FBand = BuildCardHeader(this, width(), QStringLiteral("Dashboard"),
                            QStringLiteral("How your firm uses Tavrel: statements, clients, people, ROI and live activity."),
                            QStringLiteral("TVIDASH"));
    // The header's labels keep to the left so they never run under the buttons.
    for (TCardLabel *label : FBand->findChildren<TCardLabel *>(Qt::FindDirectChildrenOnly))
        label->setGeometry(92, label->y(), 560, label->height());
    const QColor grey(0xE8, 0xEC, 0xF2), ink = kDashInk, blue = kDashBlue;
    // The x of 0 is only a start value: PlaceBand sets the positions from the button widths given
    // here.
    const auto make = [this](TCardButton *&button, const QString &caption, int width, const QColor &fill,
                             const QColor &text, std::function<void()> click) {
        button = new TCardButton(FBand);
        SetupCardButton(button, FBand, 0, 28, width, 40, caption, fill, text, std::move(click));
        StyleCardButton(button, fill, text, 13);
        SetHandCursor(button);
    };
    make(FBtnClose, QStringLiteral("Close"), 90, grey, ink, [this] { close(); });
    make(FBtnPdf, QStringLiteral("Export PDF"), 130, blue, Qt::white, [this] { PdfClick(); });
    // The saved theme has to be known before the theme button gets its caption and before the
    // colours are applied further down.
    FThemeDark = ReadDashThemeDark(DashboardIniPath());
    make(FBtnTheme, ToolbarCaption(FThemeDark), 120, grey, ink, [this] { ThemeClick(); });
    make(FBtnRoi, QStringLiteral("ROI assumptions"), 150, grey, ink, [this] { RoiClick(); });
    make(FBtnRefresh, QStringLiteral("Refresh"), 100, grey, ink, [this] { RefreshClick(); });

    FHost = new QWidget(this);
    FWebHolder = new QWidget(FHost);
    FBoot = new TDashBoot(FHost);
    FBoot->Art = LoaderArtOfPage();
    ApplyThemeColours(FHost, FBoot, FThemeDark);
    FLiveTimer = new TProgramTimer(this);
    // The live strip is polled every 20 s. The timer is started by LoadFinished, because there is
    // no page to show the answer before that.
    FLiveTimer->SetInterval(20000);
    FLiveTimer->OnTimer = [this] { PushLive(); };
    FPdfTimer = new TProgramTimer(this);
    // The wait between asking the page to prepare for print and making the PDF, which gives the
    // page time to lay itself out. It fires once per export.
    FPdfTimer->SetInterval(1300);
    FPdfTimer->SetSingleShot(true);
    FPdfTimer->OnTimer = [this] { PdfTimerTick(); };
    PlaceBand();
}

void TfWebDashboard::PlaceBand()
{
    // resizeEvent calls this too, and the constructor sizes the window before Build has made the
    // band.
    if (!FBand)
        return;
    FBand->setGeometry(0, 0, width(), CardHeaderHeight);
    // Buttons are laid out from the right edge, 16 px in and 8 px apart. At a width of 1500 Close
    // (90 wide) lands at 1394, Export PDF (130) at 1256 and the theme button (120) at 1128.
    int right = width() - 16;
    for (TCardButton *button : {FBtnClose, FBtnPdf, FBtnTheme, FBtnRoi, FBtnRefresh}) {
        right -= button->width();
        button->move(right, 28);
        right -= 8;
    }
    FHost->setGeometry(0, CardHeaderHeight, width(), std::max(0, height() - CardHeaderHeight));
    FWebHolder->setGeometry(FHost->rect());
    FBoot->setGeometry(FHost->rect());
    if (FWB)
        FWB->setGeometry(FWebHolder->rect());
}

void TfWebDashboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceBand();
}

void TfWebDashboard::closeEvent(QCloseEvent *event)
{
    // Both timers stop and gForm is cleared before the base class closes the window, so no new
    // poll or export begins and ShowFirmDashboard would make a new window from here on.
    FLiveTimer->Stop();
    FPdfTimer->Stop();
    if (gForm == this)
        gForm = nullptr;
    QWidget::closeEvent(event);
}

bool TfWebDashboard::WritePageFiles()
{
    // The fixed folder is tried first, since files that have not changed can stay there from one
    // opening to the next. The temporary folder is the second choice, and it is removed when
    // FPrivateDir is destroyed, so the window has to keep that member while the page is in use.
    const QString own = QDir(LocalAppDataDir()).filePath(QStringLiteral("Tavrel/dashboard"));
    if (OwnerOnlyFolder(own) && CopyPageFiles(own)) {
        FDashDir = own;
        return true;
    }
    // A private folder of its own (QTemporaryDir makes it owner-only under a random name).
    FPrivateDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("TavrelDash-XXXXXX")));
    if (FPrivateDir->isValid() && CopyPageFiles(FPrivateDir->path())) {
        FDashDir = FPrivateDir->path();
        return true;
    }
    qWarning("dashboard page files could not be written");
    FPrivateDir.reset();
    return false;
}

// Returns true once the browser is set up and the load has been started, not when the page is
// there. The outcome of the load comes later, through LoadFinished or RenderGone.
bool TfWebDashboard::CreateBrowser()
{
    if (!WritePageFiles())
        return false;
    TDashProfile &shared = DashProfile();
    // Must be set before the page is loaded: the handler denies every request while its folder is
    // empty.
    shared.Handler->Folder = FDashDir;
    const QUrl home(QStringLiteral("tavrel-dash://page/dashboard.html"));
    FWB = new QWebEngineView(FWebHolder);
    FWB->setContextMenuPolicy(Qt::NoContextMenu);
    FPage = new TDashPage(shared.Profile, FWB, home);
    // Ownership runs down from the view: it owns the page, the page owns the channel and the
    // channel owns the object that receives the messages.
    auto *channel = new QWebChannel(FPage);
    QPointer<TfWebDashboard> self(this);
    channel->registerObject(QStringLiteral("tvHost"), new TDashChannel(
                                                          [self](const QString &message) {
                                                              // Only dashboard.html speaks; each message waits for a later turn.
                                                              if (!self || !self->FPage || self->FPage->url() != self->FPage->Home())
                                                                  return;
                                                              // The message is copied into the queued call and the
                                                              // window checked again there, because it may have
                                                              // closed in between.
                                                              QueueOnMainThread(self, [self, message] {
                                                                  if (self)
                                                                      self->WebMessage(message);
                                                              });
                                                          },
                                                          channel));
    FPage->setWebChannel(channel);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("tavrel-webview"));
    bridge.setSourceCode(BridgeScript());
    // Runs before any script of the page, so window.chrome.webview is already there when the page
    // first uses it.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts run in the main world; in any other world they would not see the
    // object that this script defines.
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    FPage->scripts().insert(bridge);
    // Shown until the page paints itself, so a dark dashboard does not flash white while it opens.
    FPage->setBackgroundColor(DashPageBackground(FThemeDark));
    FWB->setPage(FPage);
    connect(FPage, &QWebEnginePage::loadFinished, this, &TfWebDashboard::LoadFinished);

    connect(FPage, &QWebEnginePage::renderProcessTerminated, this, [this] { RenderGone(); });
    FWB->setGeometry(FWebHolder->rect());
    FWB->show();
    // The loading screen stays on top of the new view until HideSoon takes it away.
    FBoot->raise();
    // Comes last, after the bridge script, the channel and the signal connections are in place, so
    // the first load already has them.
    FPage->setUrl(home);
    return true;
}

bool TfWebDashboard::BrowserAlive() const { return FWB && FPage; }

// Does nothing without a page. The script runs asynchronously and its result is not read, so
// callers cannot tell from here whether it worked.
void TfWebDashboard::ExecJS(const QString &script)
{
    if (FPage)
        FPage->runJavaScript(script);
}

void TfWebDashboard::LoadFinished(bool ok)
{
    // A failed load, or one of some other address, leaves the loading screen up until its own 20 s
    // limit.
    if (!ok || !FPage || !FPage->url().toString().toLower().contains(QLatin1String("dashboard.html")))
        return;
    FBoot->HideSoon(150);
    // Page loads after the first only get this far, so the fetch and the live poll are not started
    // twice.
    if (FReady)
        return;
    // Set before the calls below, because StartFetch and PushLive return at once while it is
    // false.
    FReady = true;
    emit PageReady();
    StartFetch();
    PushLive();
    FLiveTimer->Start();
}

void TfWebDashboard::RenderGone()
{
    // Only a renderer that ends before the page was ever ready leads to the native dashboard; once
    // the page has been shown, the window stays open.
    if (FReady || !IsCurrent())
        return;
    // The browser did not start: the native dashboard takes over.
    const qint64 client = FClientID;
    // The window gives up its place before it closes. The client id was copied to a local because
    // closing deletes this object.
    gForm = nullptr;
    close();
    // Queued without an owner, so the call still runs when this window is already gone.
    QueueOnMainThread(nullptr, [client] {
        if (WebDashboardHooks().OpenNativeDashboard)
            WebDashboardHooks().OpenNativeDashboard(client);
    });
}

void TfWebDashboard::FocusClient(qint64 clientId)
{
    if (FReady)
        ExecJS(DashFocusScript(clientId));
}

// --- data fetch -----------------------------------------------------------------------------------

void TfWebDashboard::RefreshData()
{
    StartFetch();
}

// The live strip is polled even when a fetch is still running and StartFetch therefore does
// nothing.
void TfWebDashboard::RefreshClick()
{
    StartFetch();
    PushLive();
}

void TfWebDashboard::StartFetch()
{
    // One fetch at a time. FetchDone clears the flag and enables the button again when the answer
    // is in.
    if (!FReady || FFetchBusy)
        return;
    FFetchBusy = true;
    FBtnRefresh->setEnabled(false);
    ExecJS(QStringLiteral("window.tvShowLoading && window.tvShowLoading();"));
    // The settings are read here on the GUI thread; the worker gets copies of the texts it needs.
    const TBridgeClientConfig config = BridgeConfig();
    const QString base = config.BaseURL;
    const QString key = config.ApiKey;
    // Encoded because it goes into a query string: an id such as "A&B" becomes "A%26B" and cannot
    // be taken for a second parameter.
    const QString partner = QString::fromLatin1(QUrl::toPercentEncoding(config.PartnerId));
    QPointer<TfWebDashboard> self(this);
    StartWorker([self, base, key, partner](THttpClient &client) {
        QByteArray rows, legacy;
        const bool rowsOk = DashGet(client, base + QStringLiteral("/v1/dash/rows?partner=") + partner + QStringLiteral("&dates=1"), key, rows);
        // The legacy answer is optional. When it fails the dashboard is built with an empty one;
        // only the rows decide whether the refresh counts as failed.
        if (!DashGet(client, base + QStringLiteral("/v1/dash/legacy?partner=") + partner, key, legacy))
            legacy.clear();
        QueueOnMainThread(nullptr, [self, rowsOk, rows, legacy] {
            if (self && !ApplicationTerminating())
                self->FetchDone(rowsOk, rows, legacy);
        });
    });
}

void TfWebDashboard::FetchDone(bool rowsOk, const QByteArray &rows, const QByteArray &legacy)
{
    if (!IsCurrent())
        return;
    // Cleared before the card below is shown, because its retry goes through StartFetch, which
    // refuses to run while the flag is set.
    FFetchBusy = false;
    FBtnRefresh->setEnabled(true);
    if (!FReady)
        return;
    if (rowsOk) {
        PushData(rows, legacy);
        return;
    }
    // The card waits for an answer, and the window can be closed and deleted meanwhile. No member
    // may be touched after it until this pointer has been checked.
    QPointer<TfWebDashboard> self(this);
    const bool again = CloudDownCard(QStringLiteral("while refreshing the dashboard data"));
    if (!self || !IsCurrent())
        return;
    // The person chooses between another fetch, which may end here again, and closing the
    // dashboard.
    if (again)
        StartFetch();
    else
        close();
}

void TfWebDashboard::PushData(const QByteArray &rows, const QByteArray &legacy)
{
    TDashMeta meta;
    meta.Generated = QDateTime::currentDateTime();
    meta.AppVer = AppFileVersion();
    meta.Username = OsUserName();
    meta.InitialClientId = FClientID;
    meta.Firm = BridgeConfig().PartnerId;
    // Read again at each push, so ROI assumptions saved since the last one reach the page.
    const auto [minutes, rate] = FirmRoiFigures();
    QList<TDashUser> users;
    if (DataModule1) {
        TMemTable *table = DataModule1->Table_USers;
        users = DashUsersOf(table);
        // The admin flag comes from the row the users table stands on at this moment. With no
        // table, no row or a null value the default of TDashMeta stays.
        if (table && table->Active() && !table->Eof())
            if (TField *admin = table->FindField(QStringLiteral("IS_ADMIN")); admin && !admin->IsNull())
                meta.IsAdmin = admin->AsBoolean();
    }
    const QString payload = BuildDashPayload(meta, minutes, rate, users, rows, legacy);
    // The payload may be split over several scripts; they are sent in list order, and the page
    // depends on getting them in that order.
    for (const QString &script : DashPushScripts(payload))
        ExecJS(script);
    emit DataPushed();
}

// --- live strip --------------------------------------------------------------------------------------

void TfWebDashboard::PushLive()
{
    if (!FReady)
        return;
    // The queue and today's completed work are counted here on the GUI thread, and the worker only
    // carries the numbers along. They count as 0 when the data module or the queue table is not
    // open.
    int queued = 0;
    TDashToday today;
    if (DataModule1) {
        if (TMemTable *queue = DataModule1->Table_Queue; queue && queue->Active())
            queued = queue->RecordCount();
        // Today starts at local midnight of the current date.
        today = CountTodayCompleted(DataModule1->Table_Completed, QDateTime(QDate::currentDate(), QTime(0, 0)));
    }
    // Numbers the polls so that LiveDone can tell an older answer from a newer one; the timer and
    // the Refresh button can have several under way at once.
    const int seq = ++FLiveSeq;
    QPointer<TfWebDashboard> self(this);
    StartWorker([self, seq, queued, today](THttpClient &) {
        bool available = false;
        QString reason;
        QByteArray answer;
        try {
            // A failure arrives as an exception. The live strip is updated in that case too, with
            // available false and a reason, so the local counts still reach the page.
            answer = BridgeGet(QStringLiteral("/v1/presence")).toUtf8();
            available = true;
        } catch (const EBridgeHTTP &e) {
            reason = DashLiveReason(QStringLiteral("bridge HTTP %1 %2").arg(e.Status).arg(e.Message()));
        } catch (const std::exception &e) {
            reason = DashLiveReason(QString::fromUtf8(e.what()));
        }
        QueueOnMainThread(nullptr, [self, seq, queued, today, available, reason, answer] {
            if (self && !ApplicationTerminating())
                self->LiveDone(seq, queued, today.Statements, today.Transactions, available, reason, answer);
        });
    });
}

void TfWebDashboard::LiveDone(int seq, int queued, int todaySt, qint64 todayTx, bool available, const QString &reason,
                              const QByteArray &answer)
{
    // A poll that comes back after a newer one was shown is dropped.
    if (!IsCurrent() || !FReady || seq < FLiveApplied)
        return;
    // With polls 4 and 5 under way and 5 answered first, this becomes 5, and answer 4 then fails
    // the test above.
    FLiveApplied = seq;
    const QString live = BuildLivePayload({.Available = available, .Reason = reason, .Answer = answer},
                                          QTime::currentTime(), queued, todaySt, todayTx);
    // The payload is placed in the script as it stands, so BuildLivePayload has to return text
    // that is a valid JavaScript value.
    ExecJS(QStringLiteral("window.tvSetLive(") + live + QStringLiteral(");"));
    emit LivePushed();
}

// --- messages --------------------------------------------------------------------------------------

void TfWebDashboard::WebMessage(const QString &text)
{
    if (!IsCurrent())
        return;
    switch (DashMessageKind(text)) {
    case TDashMessage::YearView: {
        const qint64 client = YearViewClientOf(text);
        if (client <= 0)
            return;
        // Once more to a later turn: no modal window opens inside the message's own handling. A
        // Year view that cannot open goes on to the program's handler, which tells the person.
        QueueOnMainThread(this, [client] { ShowYearView(client, true); });
        return;
    }
    case TDashMessage::Academy: {
        QPointer<TfWebDashboard> self(this);
        // The handler may call this long after the request, so it checks again that the window is
        // open, current and ready. An empty reply is not sent.
        const auto answer = [self](const QString &reply) {
            if (self && self->IsCurrent() && self->FReady && !reply.isEmpty())
                self->ExecJS(QStringLiteral("window.tvAcademy && window.tvAcademy(") + reply + QStringLiteral(");"));
        };
        if (WebDashboardHooks().AcademyDashRequest) {
            WebDashboardHooks().AcademyDashRequest(text, answer);
            return;
        }
        const QString offline = OfflineAcademyAnswer(text);
        // Sent on a later turn, so the page gets its reply after its own call has returned, just
        // as with a real answer from the service.
        QueueOnMainThread(this, [answer, offline] { answer(offline); });
        return;
    }
    case TDashMessage::Other:
        return;
    }
}

// --- theme ---------------------------------------------------------------------------------------------

void TfWebDashboard::ThemeClick()
{
    // Button, page, window background and loading screen change together, and the choice is saved
    // last, so a failed write does not hold up the change on screen.
    FThemeDark = !FThemeDark;
    FBtnTheme->setText(ToolbarCaption(FThemeDark));
    ExecJS(FThemeDark ? QStringLiteral("window.tvSetTheme(\"dark\");") : QStringLiteral("window.tvSetTheme(\"light\");"));
    ApplyThemeColours(FHost, FBoot, FThemeDark);
    // The theme still changes now; only the next opening does not remember it.
    if (!WriteDashTheme(DashboardIniPath(), FThemeDark))
        qWarning("dashboard: the theme was not written to %s", qPrintable(DashboardIniPath()));
}

// --- ROI assumptions --------------------------------------------------------------------------------------

void TfWebDashboard::RoiClick()
{
    const auto [minutes, rate] = FirmRoiFigures();
    auto *dialog = new QDialog(this);
    // Closing must not delete the dialog, because the two edit fields are read after it has
    // closed. It is deleted by hand further down.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setObjectName(QStringLiteral("DashRoiDialog"));
    dialog->setWindowTitle(QStringLiteral("  ROI assumptions"));
    dialog->setFixedSize(400, 250);
    dialog->setAutoFillBackground(true);
    QPalette white = dialog->palette();
    white.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(white);
    dialog->setFont(UiFont(13));
    SetupCardLabel(new TCardLabel, dialog, 20, 16, 360, 24, QStringLiteral("How much manual work does one transaction cost?"),
                   -14, CardColors::Text, true, false, 0);
    SetupCardLabel(new TCardLabel, dialog, 20, 52, 360, 18, QStringLiteral("MINUTES PER TRANSACTION (keying + categorizing)"),
                   -11, CardColors::Secondary, true, false, 0);
    auto *minutesEdit = new QLineEdit(RoiEditText(minutes), dialog);
    minutesEdit->setObjectName(QStringLiteral("RoiMinutes"));
    minutesEdit->setGeometry(20, 72, 360, 28);
    SetupCardLabel(new TCardLabel, dialog, 20, 112, 360, 18, QStringLiteral("HOURLY LABOR RATE (USD)"), -11,
                   CardColors::Secondary, true, false, 0);
    auto *rateEdit = new QLineEdit(RoiEditText(rate), dialog);
    rateEdit->setObjectName(QStringLiteral("RoiRate"));
    rateEdit->setGeometry(20, 132, 360, 28);
    auto *cancel = new TCardButton(dialog);
    SetupCardButton(cancel, dialog, 120, 190, 100, 40, QStringLiteral("Cancel"), CardColors::SecondaryButton,
                    CardColors::Text, [dialog] { dialog->reject(); });
    StyleCardButton(cancel, CardColors::SecondaryButton, CardColors::Text, 13);
    auto *save = new TCardButton(dialog);
    SetupCardButton(save, dialog, 230, 190, 150, 40, QStringLiteral("Save for the firm"), CardColors::Brand,
                    Qt::white, [dialog] { dialog->accept(); });
    StyleCardButton(save, CardColors::Brand, Qt::white, 13);
    CenterFormIn(dialog, OwnerWorkArea(this), this);
    // The dialog is a child of this window and can be deleted with it while it is being shown. The
    // pointer then reads as null, and the edit fields, which are the dialog's children, are left
    // alone.
    QPointer<QDialog> guard(dialog);
    const int result = ExecCard(dialog, QStringLiteral("dash_roi"), QStringLiteral("  ROI assumptions"));
    // The texts have to be read before the dialog is deleted.
    const TRoiInput input = guard ? ReadRoiInput(minutesEdit->text(), rateEdit->text()) : TRoiInput{};
    delete guard.data();
    if (result != QDialog::Accepted)
        return;
    if (!input.Accepted) {
        InformCard(QStringLiteral("Check the numbers"), QStringLiteral("Those assumptions don't look right"),
                   QStringLiteral("Minutes per transaction must be between 0 and 60, and the hourly rate between $1 and $1,000."),
                   QStringLiteral("Got it"), {}, {}, QStringLiteral("dash_roi_check"));
        return;
    }
    try {
        // Raised so that a missing data module takes the same path as a failed save: a log entry
        // and the card below.
        if (!DataModule1)
            throw std::runtime_error("the data module is not open");
        DataModule1->SetRoiSettings(input.Minutes, input.Rate);
    } catch (const std::exception &e) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SETTINGS"),
                  QStringLiteral("time saved assumptions not saved from the dashboard: %1: %2").arg(ErrorClassName(e), ErrorMessage(e)));
        InformCard(QStringLiteral("The numbers were not saved"), QStringLiteral("Your assumptions stay as they were"),
                   QStringLiteral("Tavrel couldn't save them just now. Please try again in a moment.\r\n\r\nTavrel kept a "
                                  "note of what happened for the Tavrel team."),
                   QStringLiteral("Got it"), QStringLiteral("TVWARN"), {}, QStringLiteral("dash_roi_not_saved"));
        return;
    }
    // The page gets the new figures with the next push. If a fetch is already running this call
    // does nothing, but that fetch's PushData reads the saved figures when it lands.
    StartFetch();
}

// --- PDF export -------------------------------------------------------------------------------------------

void TfWebDashboard::PdfClick()
{
    if (FPdfBusy || !FReady)
        return;
    // Stays set through the wait, the printing and up to PdfArrived, so further clicks are ignored
    // until the PDF has come back.
    FPdfBusy = true;
    ExecJS(QStringLiteral("window.tvPreparePrint();"));
    FPdfTimer->Start();
}

void TfWebDashboard::PdfTimerTick()
{
    if (!FPdfBusy)
        return;
    if (!FPage) {
        FPdfBusy = false;
        ExecJS(QStringLiteral("window.tvAfterPrint(); window.print();"));
        return;
    }
    // US Letter landscape; margins in inches: 0.32 top and bottom, 0.3 left and right.
    const QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(0.3, 0.32, 0.3, 0.32),
                             QPageLayout::Inch);
    QPointer<TfWebDashboard> self(this);
    // Works asynchronously and calls back with the finished bytes, or with an empty array when the
    // PDF could not be made. The window may be gone by then.
    FPage->printToPdf(
        [self](const QByteArray &pdf) {
            if (self)
                self->PdfArrived(pdf);
        },
        layout);
}

void TfWebDashboard::PdfArrived(const QByteArray &pdf)
{
    if (!IsCurrent())
        return;
    // Cleared and the page restored before the result is looked at, so a failed export also leaves
    // the page in its normal layout and the button usable.
    FPdfBusy = false;
    ExecJS(QStringLiteral("window.tvAfterPrint();"));
    if (pdf.isEmpty()) {
        qWarning("dashboard: the PDF could not be made");
        emit PdfDone(QString());
        return;
    }
    SavePdf(pdf);
}

void TfWebDashboard::SavePdf(const QByteArray &pdf)
{
    const QString proposed = DashPdfFileName(QDate::currentDate());
    QString path;
    // When the hook is set it chooses the path in place of the file dialog, and an empty path from
    // it counts as cancelled.
    if (gFileHooks.SaveAs) {
        path = gFileHooks.SaveAs(this, proposed);
    } else {
        QFileDialog dialog(this, QStringLiteral("Save dashboard report"), proposed, QStringLiteral("PDF report (*.pdf)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets one: "report" is saved as "report.pdf".
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    // PdfDone carries the path of the saved file and an empty text when the export was cancelled
    // or failed, so a listener gets a signal in either case.
    if (path.isEmpty()) {
        emit PdfDone(QString());
        return;
    }
    QFile file(path);
    // Writing fewer bytes than the PDF has counts as a failure, just like a file that cannot be
    // opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pdf) != pdf.size()) {
        qWarning("dashboard: the PDF was not saved: %s", qPrintable(file.errorString()));
        InformCard(QStringLiteral("The report was not saved"), QStringLiteral("Tavrel couldn't write the file"),
                   file.errorString(), QStringLiteral("Got it"), QStringLiteral("TVWARN"), {},
                   QStringLiteral("dash_pdf_not_saved"));
        emit PdfDone(QString());
        return;
    }
    // Closing writes out what is still buffered, so the viewer that opens the file next finds it
    // complete.
    file.close();
    if (gFileHooks.Open)
        gFileHooks.Open(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    emit PdfDone(path);
}

// --- module ------------------------------------------------------------------------------------------------

void WebDashboardModuleEnd()
{
    // The same call is also tied to aboutToQuit when the first worker starts; this one lets the
    // program end the workers at a moment of its own choosing.
    Workers().AbortAndJoinAll();
}

int WebDashboardWorkersForTests()
{
    // Finished workers are cleared away first, so that the count covers those still running.
    Workers().JoinFinished();
    return Workers().Count();
}

#include "uWebDashboard.moc"
