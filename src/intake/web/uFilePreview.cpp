/*
 * Shows one PDF or CSV in a dialog with an embedded browser whose pages come from a private URL
 * scheme. The constructor builds the window and starts a short timer; AttachTimer then gives the
 * file to the shared scheme handler, creates the view and loads the PDF viewer or the CSV table.
 * Success ends in PageReady, while failures meet in LoadFailed, which opens the file in its own
 * program or leaves a note in the window. The browser profile is shared by the previews and made
 * at first use. RegisterPreviewScheme has to run before the application object exists.
 */
#include "uFilePreview.h"

#include "uFileInfo.h"
#include "uIntakeHooks.h"
#include "uIntakeResources.h"

#include "platform/uFolders.h"
#include "platform/uMainThread.h"
#include "ui/browser/uBrowserStart.h"
#include "ui/web/uContainedProfile.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QShortcut>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <optional>

namespace {

// The addresses in AttachTimer spell this name out again, so a change here must be made there too,
// or the handler will not be asked for the pages.
const QByteArray SchemeName = "tavrel-preview";
const QString DotSeparator = QStringLiteral("  \u00B7  ");

// Three states: no value asks the real browser check, while true or false replaces its answer in
// tests.
std::optional<bool> &UsableOverride()
{
    static std::optional<bool> usable;
    return usable;
}

// Every request that is not for our scheme is refused: the pages reach nothing but the one file.
class TPreviewInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        // data and blob addresses pass as well: they carry their content themselves or point into
        // the browser's memory, and so need no network.
        if (scheme != QLatin1String(SchemeName) && scheme != QLatin1String("data") && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

// Serves the viewer page, its scripts, the CSV page and the one file of the window that is open.
class TPreviewSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Set by AttachTimer before the page loads and cleared when that window goes. The handler is
    // shared, so this holds the file of one preview at a time.
    QString File;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString path = job->requestUrl().path();
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (path == QLatin1String("/file"))
            return ReplyFile(job, File, "application/pdf");
        if (path == QLatin1String("/table.html"))
            return ReplyBytes(job, CsvAsHtml(File).toUtf8(), "text/html");
        // A path must match an entry exactly before it becomes part of a resource name, so a page
        // can ask for these four and no other resource. "/viewer.html" is read from
        // ":/tavrel/preview/viewer.html".
        static const QHash<QString, QByteArray> assets{{QStringLiteral("/viewer.html"), "text/html"},
                                                       {QStringLiteral("/viewer.js"), "text/javascript"},
                                                       {QStringLiteral("/pdf.min.js"), "text/javascript"},
                                                       {QStringLiteral("/pdf.worker.min.js"), "text/javascript"}};
        const auto asset = assets.constFind(path);
        if (asset == assets.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        ReplyFile(job, QStringLiteral(":/tavrel/preview") + path, *asset);
    }

private:
    static void ReplyFile(QWebEngineUrlRequestJob *job, const QString &path, const QByteArray &type)
    {
        // The browser reads the device after this function has returned, so the file cannot live
        // on the stack. With the job as its parent it lasts as long as the request and is deleted
        // with it, also when opening fails.
        auto *file = new QFile(path, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(type, file);
    }

    static void ReplyBytes(QWebEngineUrlRequestJob *job, const QByteArray &bytes, const QByteArray &type)
    {
        auto *buffer = new QBuffer(job);
        // The order matters: QBuffer takes new data only while closed, and the reply needs a
        // device that is already open.
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }
};

// Both pointers are null until the first preview needs the browser. The destructor of the window
// relies on that to see whether there is a handler to clear.
struct TPreviewProfile
{
    QWebEngineProfile *Profile = nullptr;
    TPreviewSchemeHandler *Handler = nullptr;
};

// The browser profile "WebView2" under the local data folder, made once.
// The shared profile as it stands, made or not: asking must not start the browser.
TPreviewProfile &PreviewProfileSlot()
{
    static TPreviewProfile shared;
    return shared;
}

TPreviewProfile &PreviewProfile()
{
    TPreviewProfile &shared = PreviewProfileSlot();
    // Profile, set last, marks the pair as made. If making it throws, it stays null and the next
    // preview starts over.
    if (shared.Profile)
        return shared;
    shared.Handler = new TPreviewSchemeHandler;
    shared.Profile = MakeContainedProfile({.Name = QStringLiteral("WebView2"),
                                           .Folder = QStringLiteral("WebView2"),
                                           .Interceptor = new TPreviewInterceptor,
                                           .Scheme = SchemeName,
                                           .Handler = shared.Handler});
    return shared;
}

// The 56-pixel header: a blue bar, the file name, its info line and folder.
class TPreviewHead final : public QWidget
{
public:
    // The info line is fetched once here, because paintEvent runs at each redraw.
    TPreviewHead(const QString &file, QWidget *parent) : QWidget(parent), FFile(file), FInfo(CachedFileInfoLine(file)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, 4, height()), CardColors::Brand);
        // Leaves 18 pixels on the left and 16 on the right, so a 1100 pixel window gives the text
        // 1066. The lower bound of 0 keeps a very narrow window from giving a negative width.
        const int width = std::max(0, this->width() - 18 - 16);
        const QFont nameFont = UiSemiboldFont(16);
        p.setFont(nameFont);
        p.setPen(CardColors::Text);
        p.drawText(QRect(18, 8, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(QFileInfo(FFile).fileName(), Qt::ElideRight, width));
        const QFont lineFont = UiFont(12);
        p.setFont(lineFont);
        p.setPen(CardColors::Secondary);
        // Cut in the middle, so the start of the info and the end of the folder path both stay
        // readable; the file name above loses its end instead.
        p.drawText(QRect(18, 31, width, 19), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(lineFont).elidedText(FInfo + DotSeparator + FolderOfFile(FFile), Qt::ElideMiddle, width));
        p.setPen(CardColors::RowLine);
        p.drawLine(0, height() - 1, this->width(), height() - 1);
    }

private:
    QString FFile;
    QString FInfo;
};

} // namespace

// Qt ignores a scheme registered after the web engine has started, so this belongs at the very
// start of the program.
void RegisterPreviewScheme()
{
    // An unknown scheme comes back with an empty name, so equal names mean it is registered
    // already and a second call does nothing.
    if (QWebEngineUrlScheme::schemeByName(SchemeName).name() == SchemeName)
        return;
    QWebEngineUrlScheme scheme(SchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool PreviewBrowserUsable()
{
    // This tests whether an override was set, not what it says, so an override of false is
    // returned as false and does not fall through to the real check.
    if (UsableOverride())
        return *UsableOverride();
    // Else the preview says it cannot show the file.
    return EmbeddedBrowserCanStart();
}

void SetPreviewBrowserUsableForTests(std::optional<bool> usable) { UsableOverride() = usable; }

// For tests only, and before the browser starts, because Chromium reads these variables at its
// start. Flags already set are kept, and a second call does not add the switch again.
void AllowUnsandboxedRendererForTests()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
}

TfFilePreview::TfFilePreview(const QString &file, QWidget *owner) : QDialog(owner), FFile(file)
{
    InitIntakeResources();
    setWindowTitle(QStringLiteral("Preview") + DotSeparator + QFileInfo(file).fileName());
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    setFont(UiFont(13));
    const QRect area = OwnerWorkArea(owner);
    // Leaves a margin on small screens and stops growing at 1100 by 900: a work area of 1024 by
    // 768 gives 944 by 708. Qt holds back the resize event of a hidden window until it is shown,
    // so PlaceButtons is not reached before Build has made the parts.
    resize(std::min(area.width() - 80, 1100), std::min(area.height() - 60, 900));
    CenterFormIn(this, area);
    Build();
    // Esc closes the preview also while the page has the keyboard (the browser keeps the keys it gets).
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QDialog::reject);
    // The timer fires only once the event loop runs, so the window can appear before the slow
    // start of the browser. It also means that a failure is handled while the dialog is already
    // running and can be closed.
    FAttach = new QTimer(this);
    FAttach->setSingleShot(true);
    FAttach->setInterval(60);
    connect(FAttach, &QTimer::timeout, this, &TfFilePreview::AttachTimer);
    FAttach->start();
}

TfFilePreview::~TfFilePreview()
{
    // Asks for the slot and not for PreviewProfile, which would start the browser just to close a
    // window. The comparison leaves the handler alone when it already holds another file.
    TPreviewProfile &shared = PreviewProfileSlot();
    if (shared.Handler && shared.Handler->File == FFile)
        shared.Handler->File.clear();
}

// Makes the three bands and the two buttons. The left edges of 0 given to the buttons do not last,
// since PlaceButtons at the end moves them. The browser is not made here but in AttachTimer.
void TfFilePreview::Build()
{
    FHead = new TPreviewHead(FFile, this);
    FHost = new QWidget(this);
    FHost->setAutoFillBackground(true);
    QPalette white = FHost->palette();
    white.setColor(QPalette::Window, Qt::white);
    FHost->setPalette(white);
    FFoot = new QWidget(this);
    FFoot->setAutoFillBackground(true);
    QPalette foot = FFoot->palette();
    foot.setColor(QPalette::Window, CardColors::FootFill);
    FFoot->setPalette(foot);
    FBtnClose = new TCardButton(FFoot);
    SetupCardButton(FBtnClose, FFoot, 0, 10, 150, 40, QStringLiteral("Close"), CardColors::Brand, Qt::white,
                    [this] { close(); });
    StyleCardButton(FBtnClose, CardColors::Brand, Qt::white, 14);
    FBtnOpen = new TCardButton(FFoot);
    SetupCardButton(FBtnOpen, FFoot, 0, 10, 230, 40, QStringLiteral("Open in its own program"), CardColors::SecondaryButton,
                    CardColors::Text, [this] { OpenClick(); });
    StyleCardButton(FBtnOpen, CardColors::SecondaryButton, CardColors::Text, 14);
    FBtnOpen->setToolTip(QStringLiteral("Opens the file in the program your computer uses for it"));
    PlaceButtons();
}

// The one place for the layout, called after Build, on each resize and when the note appears.
// FBrowser and FNote may still be null.
void TfFilePreview::PlaceButtons()
{
    FHead->setGeometry(0, 0, width(), 56);
    FFoot->setGeometry(0, height() - 60, width(), 60);
    // 116 is the head of 56 and the foot of 60. At a height of 900 the middle part is 784 high,
    // from 56 down to the foot at 840.
    FHost->setGeometry(0, 56, width(), std::max(0, height() - 116));
    FBtnClose->move(FFoot->width() - 16 - FBtnClose->width(), 10);
    FBtnOpen->move(FBtnClose->x() - 12 - FBtnOpen->width(), 10);
    if (FBrowser)
        FBrowser->setGeometry(FHost->rect());
    if (FNote) {
        FNote->setGeometry(FHost->rect());
        // At most 640 wide and centered: a part 1100 wide puts the labels at 230. FNoteTitle and
        // FNoteBody are used without a test, so they must be set whenever FNote is.
        const int width = std::min(FHost->width() - 48, 640);
        const int left = (FHost->width() - width) / 2;
        const int middle = FHost->height() / 2;
        FNoteTitle->setGeometry(left, middle - 60, width, 30);
        FNoteBody->setGeometry(left, middle - 20, width, 120);
    }
    FHead->update();
}

void TfFilePreview::OpenClick()
{
    // The preview stays open whether or not the other program starts; only LoadFailed closes it by
    // itself.
    if (OpenInOwnProgram(FFile))
        return;
    qInfo("preview: the desktop did not open %s", qPrintable(QFileInfo(FFile).fileName()));
    InformCard(QStringLiteral("The file did not open"), QFileInfo(FFile).fileName(), PreviewNotOpenedText(FFile, false),
               QStringLiteral("OK"));
}

void TfFilePreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceButtons();
}

void TfFilePreview::LoadFailed(const QString &why)
{
    // One broken preview can report failure more than once, through the page title and through
    // loadFinished. The flag is set before the file is handed over, so it is opened once.
    if (FHandedOver)
        return;
    FHandedOver = true;
    qInfo("preview: %s: %s; the file goes to its own program", qPrintable(QFileInfo(FFile).fileName()), qPrintable(why));
    if (!OpenInOwnProgram(FFile)) {
        // Nothing shows the file: the window stays and says so, with the file's place to go to.
        qInfo("preview: the desktop did not open %s either", qPrintable(QFileInfo(FFile).fileName()));
        ShowNotOpened();
        return;
    }
    emit HandedToOwnProgram();
    // Closing waits for the next turn of the event loop, because this may be running inside a
    // signal of the page that the window owns.
    QueueOnMainThread(this, [this] { close(); });
}

void TfFilePreview::ShowNotOpened()
{
    // The view may exist already when the page itself failed, and it would cover the note. The
    // note is built at the first call and only shown again later.
    if (FBrowser)
        FBrowser->hide();
    if (!FNote) {
        FNote = new QWidget(FHost);
        auto *title = new QLabel(FNote);
        title->setObjectName(QStringLiteral("PreviewNoteTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setText(QStringLiteral("This computer cannot show the file inside Tavrel"));
        title->setFont(UiSemiboldFont(16));
        title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        title->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_TEXT ";"));
        auto *body = new QLabel(FNote);
        body->setObjectName(QStringLiteral("PreviewNoteBody"));
        // Plain text keeps a folder or file name with tags in it from being read as markup.
        body->setTextFormat(Qt::PlainText);
        body->setText(PreviewNotOpenedText(FFile, true));
        body->setFont(UiFont(13));
        body->setWordWrap(true);
        body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        body->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_NOTE_TEXT ";"));
        // The folder can be copied from here.
        body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        FNoteTitle = title;
        FNoteBody = body;
    }
    FNote->show();
    FNote->raise();
    PlaceButtons();
}

// The viewer page reports through its title, which needs no other link between page and program.
// "tavrel:failed" counts at any time, while "tavrel:shown" counts once, so PageReady is not sent
// twice.
void TfFilePreview::PageTitleChanged(const QString &title)
{
    if (title == QLatin1String("tavrel:failed")) {
        LoadFailed(QStringLiteral("the page could not show the PDF"));
        return;
    }
    if (title != QLatin1String("tavrel:shown") || FShown)
        return;
    FShown = true;
    emit PageReady();
}

void TfFilePreview::AttachTimer()
{
    FAttach->stop();
    // Checked before PreviewProfile is called, since making the profile already brings up the
    // browser.
    if (!PreviewBrowserUsable()) {
        LoadFailed(QStringLiteral("the embedded browser cannot be used here"));
        return;
    }
    try {
        TPreviewProfile &shared = PreviewProfile();
        // Must be set before setUrl below, because the handler reads it when the page asks for its
        // content.
        shared.Handler->File = FFile;
        const bool csv = IsCsvLike(FFile);
        FBrowser = new QWebEngineView(FHost);
        FBrowser->setContextMenuPolicy(Qt::NoContextMenu);
        auto *page = new QWebEnginePage(shared.Profile, FBrowser);
        // The viewer needs scripts to draw a PDF. The CSV table is plain HTML made from the file's
        // content, so scripts stay off there and nothing in the file can run as one.
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !csv);
        FBrowser->setPage(page);
        FBrowser->setGeometry(FHost->rect());
        FBrowser->show();
        connect(page, &QWebEnginePage::titleChanged, this, &TfFilePreview::PageTitleChanged);
        // For a CSV a finished load means that the table is there. For a PDF only the viewer page
        // has loaded by then, so PageReady waits for its title. Both signals are connected before
        // setUrl, so none is missed.
        connect(page, &QWebEnginePage::loadFinished, this, [this, csv](bool ok) {
            if (!ok)
                LoadFailed(QStringLiteral("the page did not load"));
            else if (csv && !FShown) {
                FShown = true;
                emit PageReady();
            }
        });
        page->setUrl(QUrl(csv ? QStringLiteral("tavrel-preview://viewer/table.html")
                              : QStringLiteral("tavrel-preview://viewer/viewer.html")));
    } catch (const std::exception &e) {
        // An exception must not travel on into Qt's event loop, so it ends here as a failed load
        // like the others.
        LoadFailed(QString::fromUtf8(e.what()));
    }
}

void ShowFilePreview(const QString &file, QWidget *owner)
{
    if (!QFileInfo::exists(file))
        return;
    // exec returns when the window is closed, so the preview can live on the stack; its destructor
    // then clears the file from the shared handler. A file that no longer exists opens no window
    // at all.
    TfFilePreview preview(file, owner);
    ParentToTopForm(&preview);
    preview.exec();
}
