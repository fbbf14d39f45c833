/*
 * Shows a modal window with a "what's new" web page in an embedded browser, or a plain text
 * version of the entry when the browser cannot be used or the page does not report ready in time.
 * The first showing starts the timers, and Attach then builds the profile, the page and the
 * message channel behind a loading screen. Page messages travel from the injected shim through the
 * bridge script and TWNBridge::post to WebMessage. RevealWhenReady and Fallback compete: whichever
 * sets its flag first, FLoaded or FFellBack, shuts out the other. Links, log entries and the
 * stored "don't show" choice leave through the host object FOutside.
 */
#include "uWhatsNewWindow.h"

#include "uQuietPage.h"
#include "uStatementPage.h"

#include "activity/uActivity.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "ui/uArtFit.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardPictures.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

namespace {

const QColor kTrack{0xE8, 0xEC, 0xF1};

// The window whose page messages are accepted. The first one constructed takes the place and its
// destructor clears it; a window made meanwhile does not replace it, and its messages are dropped.
QPointer<TfWhatsNew> g_current;
std::function<void(TfWhatsNew *)> g_shownHook;

// The browser profile of What's new under the local data folder, beside the statement page's. Each
// window makes its own and takes it with it (the window is seldom shown, mostly once at a start): the
// browser's memory for it goes with the window.
QWebEngineProfile *MakeWhatsNewProfile(QObject *owner)
{
    // A profile made with a name keeps its data on disk, so both paths are set here, before a page
    // uses it.
    auto *profile = new QWebEngineProfile(QStringLiteral("TavrelWhatsNew"), owner);
    profile->setPersistentStoragePath(QDir(LocalAppDataDir()).filePath(QStringLiteral("Tavrel/WebView2/WhatsNew")));
    profile->setCachePath(QDir(LocalAppDataDir()).filePath(QStringLiteral("Tavrel/WebView2/WhatsNew/cache")));
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Lets scripts open windows without a click too, so those requests also reach
    // TWNPage::createWindow, which turns them into links.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);   // caught as links
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    // A failed load leaves no browser error page behind; the loading screen stays up until
    // CheckLoadTimeout switches to the fallback.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    return profile;
}

// Gives an empty string when the resource cannot be opened. For the channel library in Attach this
// would mean that the bridge script fails, no message arrives and the window falls back after its
// timeout.
QString ResourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// In the page: chrome.webview.postMessage hands its text to the isolated script below through the
// window's own message events.
const char *const kPageShim = R"JS(
(function () {
  if (window.chrome && window.chrome.webview && window.chrome.webview.__tv) return;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    __tv: true,
    postMessage: function (message) {
      window.postMessage({ __tvWebview: typeof message === 'string' ? message : JSON.stringify(message) },
                         window.location.origin);
    }
  };
})();
)JS";

// In the program's own world of the main frame: takes the page's messages from its own window only
// and hands them to the program with the frame's origin.
const char *const kBridgeScript = R"JS(
(function () {
  var queue = [], bridge = null;
  function send(text) { if (bridge) bridge.post(window.location.origin, text); else queue.push(text); }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.tvWhatsNew;
    while (queue.length) bridge.post(window.location.origin, queue.shift());
  });
  window.addEventListener('message', function (e) {
    if (e.source !== window || e.origin !== window.location.origin) return;
    if (!e.data || typeof e.data.__tvWebview !== 'string') return;
    send(e.data.__tvWebview);
  });
})();
)JS";

// Esc that the page has not handled itself closes the window.
const char *const kEscScript = R"JS(
(function () {
  if (window.__tvEsc) return;
  window.__tvEsc = true;
  document.addEventListener('keydown', function (e) {
    if (e.defaultPrevented) return;
    if (e.key === 'Escape' || e.keyCode === 27) window.chrome.webview.postMessage('{"esc":true}');
  });
})();
)JS";

} // namespace

TWNBridge::TWNBridge(TfWhatsNew *form, QObject *parent) : QObject(parent), FForm(form) {}

// Called by the bridge script over the web channel. A message passes when its window is the
// current one and WhatsNewMessageAllowed accepts the origin and the page address. That address
// must begin with the base plus a slash, so a longer host name that merely starts with the same
// letters does not count as the base.
void TWNBridge::post(const QString &origin, const QString &text)
{
    QPointer<TfWhatsNew> form = FForm;
    if (!form || form != g_current)
        return;
    // The script that calls here runs in the main frame only; its page must be the base's.
    const bool mainFrame = form->Browser() &&
                           form->Browser()->url().toString().startsWith(FBase + QLatin1Char('/'), Qt::CaseInsensitive);
    if (!WhatsNewMessageAllowed(mainFrame, origin, FBase))
        return;
    // The work is handed over and may run later, so the lambda holds a guarded pointer and tests
    // again that the window still exists and is still the current one.
    RunOnMainThread([form, text] {
        if (form && form == g_current)
            form->WebMessage(text);
    });
}

namespace {

// A window the page asked to open: its address is a link, and the page itself goes away.
class TWNPopupCatcher : public QWebEnginePage
{
public:
    // The form is the parent, so a catcher that is never given an address is still deleted in the
    // form's destructor, before the profile.
    TWNPopupCatcher(QWebEngineProfile *profile, TfWhatsNew *form) : QWebEnginePage(profile, form), FForm(form) {}

protected:
    // The first navigation brings the address the new window was meant for. It goes out as a link,
    // and returning false keeps the catcher from loading it.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (FForm && !url.isEmpty())
            FForm->Link(url.toString());
        // The browser is still inside a call on this page, so the deletion waits for the event
        // loop.
        deleteLater();
        return false;
    }

private:
    QPointer<TfWhatsNew> FForm;
};

class TWNPage : public TQuietWebPage
{
public:
    TWNPage(QWebEngineProfile *profile, TfWhatsNew *form) : TQuietWebPage(profile, form, "What's new page"), FForm(form) {}

protected:
    // Once the form is gone nothing may load; until then BeforeNavigate decides.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return FForm && FForm->BeforeNavigate(url.toString(), isMainFrame);
    }
    // The browser loads the new window's address into the page returned here, which is how the
    // catcher gets to see it.
    QWebEnginePage *createWindow(WebWindowType) override { return new TWNPopupCatcher(profile(), FForm); }

private:
    QPointer<TfWhatsNew> FForm;
};

} // namespace

// The header band: the heading, the entry's title and the version or the updated pill.
class TWNHeader : public QWidget
{
public:
    // Opaque painting means Qt does not clear the background first, so paintEvent has to fill the
    // whole rectangle itself.
    explicit TWNHeader(TfWhatsNew *form) : QWidget(form), F(form) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.fillRect(rect(), CardColors::TableHeader);
        QFont small = UiFont(-F->S(11), true);
        small.setLetterSpacing(QFont::AbsoluteSpacing, std::max(1, F->S(1)));
        DrawText(p, small, CardColors::HeaderSubtitle, F->S(24), F->S(14), QStringLiteral("WHAT'S NEW IN TAVREL"));
        const QString title = F->FEntry.Title.isEmpty() ? QStringLiteral("Here is what's new") : F->FEntry.Title;
        DrawText(p, UiFont(-F->S(21), true), Qt::white, F->S(23), F->S(32), title);
        // With no updated-to version the right side shows the running version as plain text,
        // ending S(24) before the edge; otherwise the pill takes that place.
        if (F->FUpdatedTo.isEmpty()) {
            const QFont font = UiFont(-F->S(12));
            const QString text = QStringLiteral("Version ") + AppFileVersion();
            DrawText(p, font, CardColors::HeaderSubtitle, width() - F->S(24) - QFontMetrics(font).horizontalAdvance(text), F->S(18), text);
            return;
        }
        DrawPill(p);
    }

private:
    static void DrawText(QPainter &p, const QFont &font, const QColor &color, int x, int y, const QString &text)
    {
        p.setFont(font);
        p.setPen(color);
        // The caller gives the top of the text, while drawText wants the baseline, hence the added
        // ascent.
        p.drawText(QPoint(x, y + QFontMetrics(font).ascent()), text);
    }
    // Draws the white pill with a ticked circle, sized from its text. At scale 1 the parts beside
    // the text are 7 + 20 + 9 + 16 = 52, so a text 180 wide makes a pill 232 wide; in a header
    // 1000 wide it starts at 1000 - 24 - 232 = 744.
    void DrawPill(QPainter &p)
    {
        const QFont font = UiFont(-F->S(13), true);
        const QString text = QStringLiteral("Tavrel is updated to ") + F->FUpdatedTo;
        const int h = F->S(32);
        const int d = F->S(20);
        const int w = QFontMetrics(font).horizontalAdvance(text) + F->S(7) + d + F->S(9) + F->S(16);
        const QRectF pill(width() - F->S(24) - w, (height() - h) / 2.0, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(pill, h / 2.0, h / 2.0);
        const QRectF circle(pill.left() + F->S(7), pill.top() + (h - d) / 2.0, d, d);
        p.setBrush(CardColors::Positive);
        p.drawEllipse(circle);
        QPen tick(Qt::white, std::max(2, F->S(2)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        // Turns fractions of the circle into pixels, so the tick grows with it: with d = 20,
        // at(0.28, 0.52) lies 5.6 right of and 10.4 below the circle's corner.
        const auto at = [&](double x, double y) { return QPointF(circle.left() + x * d, circle.top() + y * d); };
        p.drawPolyline(QPolygonF{at(0.28, 0.52), at(0.44, 0.68), at(0.73, 0.36)});
        p.setFont(font);
        p.setPen(CardColors::Positive);
        // The rectangle is wider than the space left in the pill, but the text is left-aligned, so
        // its start alone matters; the pill's width already leaves S(16) after the text.
        p.drawText(QRectF(circle.right() + F->S(9), pill.top(), w, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    TfWhatsNew *F;
};

// The loading screen: the picture, the changing caption and the moving bar, drawn off-screen.
class TWNLoading : public QWidget
{
public:
    explicit TWNLoading(TfWhatsNew *form, QWidget *parent) : QWidget(parent), F(form) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    // Paints a complete frame into an image and copies it over in one go, so a half-drawn frame is
    // not seen. Sizes of 9 or less are skipped.
    void paintEvent(QPaintEvent *) override
    {
        if (width() <= 9 || height() <= 9)
            return;
        // The image is made in device pixels and told its ratio, so Draw can work in widget units:
        // a 400 by 300 widget at ratio 1.5 gets a 600 by 450 image.
        QImage frame(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(devicePixelRatioF());
        // A new QImage holds undefined pixels and the widget paints opaquely, so the white fill
        // supplies the background.
        frame.fill(Qt::white);
        Draw(frame);
        QPainter(this).drawImage(0, 0, frame);
    }

private:
    // Draws one frame from the time since the window was shown. The same t drives the caption, its
    // fading and the bar, so they stay in step whatever the timer's real pace.
    void Draw(QImage &frame)
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        const qint64 t = F->SinceShown();
        // The picture's square is 46% of the shorter side, held between S(160) and S(360), and its
        // centre sits at 40% of the height. In a 1000 by 700 area at scale 1 the square is 322 and
        // its top is 280 - 161 = 119.
        const int square = qBound(F->S(160), std::min(width(), height()) * 46 / 100, F->S(360));
        const int top = height() * 40 / 100 - square / 2;
        if (!F->FArt.isNull()) {
            // The fitted picture is kept until the square's size changes, because this runs about
            // 30 times a second. A picture that already fits is used as it is and not enlarged.
            if (F->FArtFitS != square) {
                F->FArtFit = F->FArt.width() <= square && F->FArt.height() <= square ? F->FArt
                                                                                      : FitPictureToBox(F->FArt, square, square);
                F->FArtFitS = square;
            }
            p.drawImage(QPoint((width() - F->FArtFit.width()) / 2, top + (square - F->FArtFit.height()) / 2), F->FArtFit);
        }
        const double ink = WhatsNewCaptionInk(t);
        // Blends the caption from the white background to dark grey: ink 0 gives 255, ink 1 gives
        // 0x30 (48), and ink 0.5 gives 152.
        const auto blend = [ink](int from, int to) { return int(std::lround(from + (to - from) * ink)); };
        const QFont font = UiFont(-F->S(22), true);
        p.setFont(font);
        p.setPen(QColor(blend(255, 0x30), blend(255, 0x30), blend(255, 0x30)));
        p.drawText(QRect(0, top + square + F->S(26), width(), QFontMetrics(font).height()), Qt::AlignHCenter | Qt::AlignTop,
                   WhatsNewLoadingCaption(t));
        // The bar leaves S(40) free on both sides; in an area of S(80) or narrower there is no
        // room and it is left out.
        const int b = std::min(F->S(320), width() - F->S(80));
        if (b <= 0)
            return;
        const QRectF track((width() - b) / 2.0, top + square + F->S(72), b, F->S(6));
        p.setPen(Qt::NoPen);
        p.setBrush(kTrack);
        p.drawRoundedRect(track, F->S(6) / 2.0, F->S(6) / 2.0);
        // The moving segment is a third of the bar and may begin left of the track or run past its
        // right end; the visible part is what gets drawn. With b = 320 the segment is 106 long: a
        // start of -50 shows 0 to 56, a start of 280 shows 280 to 320.
        const int start = WhatsNewSegmentStart(t, b);
        const int end = start + b / 3;
        if (end <= 0)
            return;
        p.setBrush(CardColors::Brand);
        p.setClipRect(track);
        p.drawRoundedRect(QRectF(track.left() + std::max(0, start), track.top(), std::min(end, b) - std::max(0, start),
                                 track.height()),
                          F->S(6) / 2.0, F->S(6) / 2.0);
    }
    TfWhatsNew *F;
};

namespace {

// Works out how the window starts and reports that start through WhatsNewUpdatedShown. Both ways
// of opening a window in the program call this once and pass the result on, so the report is not
// made twice for one window.
TWNWindowStart StartInProgram(const TWNEntry &entry, const QString &base, bool automatic)
{
    const TWNWindowStart start = WhatsNewWindowStart(entry, base, automatic);
    WhatsNewUpdatedShown(start);
    return start;
}

} // namespace

TfWhatsNew::TfWhatsNew(const TWNEntry &entry, const QString &base, bool automatic, double scale)
    : TfWhatsNew(StartInProgram(entry, base, automatic), DirectWhatsNewHost(), scale)
{
}

// Takes a start that is already worked out and a host of the caller's choice, and does not call
// WhatsNewUpdatedShown itself.
TfWhatsNew::TfWhatsNew(const TWNWindowStart &start, TWhatsNewHost &host, double scale)
    : FOutside(host), FEntry(start.Entry), FBase(start.Base), FAuto(start.Automatic), FS(scale), FUpdatedTo(start.UpdatedTo)
{
    Build();
    FBtnAcademy->setVisible(start.AcademyOffered);
    // setChecked does not emit clicked, so restoring the tick writes no log entry. It has to
    // follow Build, which makes the box.
    FChk->setChecked(start.DontShow);
    if (!g_current)
        g_current = this;
}

TfWhatsNew::~TfWhatsNew()
{
    if (g_current == this)
        g_current = nullptr;
    // The view, then every page of the profile (the window's own and any the page opened), then the
    // profile: a profile must outlive its pages.
    delete FWB;
    FWB = nullptr;
    // Left to Qt, the form's children would be deleted in the order they were made, with the
    // profile ahead of its pages. The pages are direct children of the form, not of the view,
    // which is why they are found here.
    qDeleteAll(findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly));
    delete FProfile;
}

int TfWhatsNew::S(double x) const
{
    return WhatsNewScaled(x, FS);
}

// Milliseconds since the first showing, or 0 before it, so nothing is measured from a clock value
// that was not yet taken.
qint64 TfWhatsNew::SinceShown() const
{
    return FT0 > 0 ? TClock::TickCount() - FT0 : 0;
}

// Creates the widgets and prepares the timers without starting them; showEvent starts the first
// two, Attach and WebMessage the others.
void TfWhatsNew::Build()
{
    setObjectName(QStringLiteral("TfWhatsNew"));
    setWindowTitle(QStringLiteral("What's new in Tavrel"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setFont(UiFont(-S(12)));
    // The window opens on the screen under the mouse pointer, else on the primary one, else in a
    // fixed area of 1400 by 1000.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1400, 1000);
    const QRect frame = WhatsNewWindowRect(area, FS);
    // The child widgets do not exist yet. Qt holds back the resize event of a hidden window until
    // it is shown, and resizeEvent depends on that because it uses them unchecked.
    setGeometry(frame);
    setMinimumSize(WhatsNewMinimumSize(frame.size(), FS));

    FHeader = new TWNHeader(this);
    FHeader->setObjectName(QStringLiteral("WhatsNewHeader"));
    FHost = new QWidget(this);
    FHost->setObjectName(QStringLiteral("WhatsNewHost"));
    FHost->setAutoFillBackground(true);
    QPalette white = FHost->palette();
    white.setColor(QPalette::Window, Qt::white);
    FHost->setPalette(white);
    FFoot = new QWidget(this);
    FFoot->setObjectName(QStringLiteral("WhatsNewFooter"));
    FFoot->setAutoFillBackground(true);
    QPalette foot = FFoot->palette();
    foot.setColor(QPalette::Window, CardColors::ShadeFill);
    FFoot->setPalette(foot);

    FChk = new QCheckBox(QStringLiteral("Don't show this again"), FFoot);
    FChk->setObjectName(QStringLiteral("WhatsNewDontShow"));
    FChk->setGeometry(S(20), S(20), S(240), S(24));
    FChk->setFont(UiFont(-S(14)));
    FChk->setCursor(Qt::PointingHandCursor);
    FChk->setFocusPolicy(Qt::ClickFocus);
    // The clicked signal comes from the user's own action, unlike toggled, which would also fire
    // for the constructor's setChecked.
    connect(FChk, &QCheckBox::clicked, this, [this](bool on) {
        Log(on ? QStringLiteral("dont_show_on") : QStringLiteral("dont_show_off"), FEntry.Id,
            ActDetails("entry", FEntry.Id), QStringLiteral("ok"), -1);
    });
    // Makes a footer button at x = 0; LayoutFooter gives it its real place. It takes no keyboard
    // focus, so clicking it leaves the focus where it was.
    const auto button = [this](const QString &caption, int width, const QColor &color, const QColor &ink) {
        auto *b = SetupCardButton(new TCardButton, FFoot, 0, S(12), S(width), S(40), caption, color, ink);
        StyleCardButton(b, color, ink, -S(14));
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    FBtnClose = button(QStringLiteral("Close"), 150, CardColors::Brand, Qt::white);
    FBtnClose->setObjectName(QStringLiteral("WhatsNewClose"));
    connect(FBtnClose, &QAbstractButton::clicked, this, [this] {
        // The first recorded reason for closing is kept, here and in the other ways of closing.
        if (FCloseHow.isEmpty())
            FCloseHow = QStringLiteral("button");
        CloseWith(FCloseHow);
    });
    FBtnAcademy = button(QStringLiteral("Open Tavrel Academy"), 230, CardColors::SecondaryButton, CardColors::Text);
    FBtnAcademy->setObjectName(QStringLiteral("WhatsNewAcademy"));
    connect(FBtnAcademy, &QAbstractButton::clicked, this, [this] { OpenAcademy(QStringLiteral("button")); });
    FBtnBrowser = button(QStringLiteral("Open in your browser"), 230, CardColors::SecondaryButton, CardColors::Text);
    FBtnBrowser->setObjectName(QStringLiteral("WhatsNewBrowser"));
    // Stays hidden until Fallback shows it; LayoutFooter skips it until then.
    FBtnBrowser->hide();
    // Logs and opens the link itself instead of calling Link, so that the entry can carry
    // "fallback" as its source.
    connect(FBtnBrowser, &QAbstractButton::clicked, this, [this] {
        const QString address = FBase + FEntry.Url;
        Log(QStringLiteral("link"), address,
            ActDetails("entry", FEntry.Id, "url", address, "from", QStringLiteral("fallback")), QStringLiteral("ok"), -1);
        FOutside.OpenLink(address);
    });

    FLoad = new TWNLoading(this, FHost);
    FLoad->setObjectName(QStringLiteral("WhatsNewLoading"));
    // Without the picture the image is null, and the loading screen draws just the caption and the
    // bar.
    FArt = CardPictureExists(QStringLiteral("TVWHATSNEW")) ? CardPictureImage(QStringLiteral("TVWHATSNEW")) : QImage();

    FAnim = new TProgramTimer(this);
    FAnim->SetInterval(33);
    FAnim->OnTimer = [this] {
        if (FLoad->isVisible())
            FLoad->update();
    };
    FAttachTimer = new TProgramTimer(this);
    FAttachTimer->SetInterval(60);
    // Runs once, 60 ms after the first showing, which gives the loading screen a chance to paint
    // before the browser is built on the same thread.
    FAttachTimer->SetSingleShot(true);
    FAttachTimer->OnTimer = [this] { Attach(); };
    // The page's 15 seconds are counted on the program clock; the timer only looks.
    FLoadTimer = new TProgramTimer(this);
    FLoadTimer->SetInterval(kLoadLookMs);
    FLoadTimer->OnTimer = [this] { CheckLoadTimeout(); };
    FReadyTimer = new TProgramTimer(this);
    FReadyTimer->SetInterval(kReadyLookMs);
    FReadyTimer->OnTimer = [this] { RevealWhenReady(); };
}

// Gives the header S(74), the footer S(64) and the host the rest: at scale 1 a height of 700
// leaves it 562. The host's height is kept from going below zero.
void TfWhatsNew::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int header = S(74);
    const int footer = S(64);
    FHeader->setGeometry(0, 0, width(), header);
    FFoot->setGeometry(0, height() - footer, width(), footer);
    FHost->setGeometry(0, header, width(), std::max(0, height() - header - footer));
    FLoad->setGeometry(FHost->rect());
    if (FFallback)
        FFallback->setGeometry(FHost->rect());
    // Until the page is revealed the view waits beyond the host's right edge; placing it here
    // earlier would cover the loading screen.
    if (FWB && FLoaded)
        FWB->setGeometry(FHost->rect());
    LayoutFooter();
    FHeader->update();
}

// Lays the buttons from right to left and skips hidden ones without leaving a gap. With a footer
// 1000 wide at scale 1, Close lands at 830, the academy button at 588 and the browser button at
// 346; without the academy button the browser button moves to 588.
void TfWhatsNew::LayoutFooter()
{
    int right = FFoot->width() - S(20);
    for (TCardButton *b : {FBtnClose, FBtnAcademy, FBtnBrowser}) {
        // isVisibleTo tells whether the button would show along with the window; isVisible would
        // be false for a button while the window itself is still hidden.
        if (!b->isVisibleTo(this))
            continue;
        b->move(right - b->width(), S(12));
        right = b->x() - S(12);
    }
}

void TfWhatsNew::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    LayoutFooter();
    // Show events can come again, for example after the window was minimised. The clock and the
    // timers belong to the first one.
    if (FT0 != 0)
        return;
    FT0 = TClock::TickCount();
    FAnim->Start();
    FAttachTimer->Start();
}

// Builds the browser part once. The scripts, the channel and the loadFinished connection must be
// in place before setUrl, since the scripts run when the document is created and would otherwise
// miss it.
void TfWhatsNew::Attach()
{
    if (FFellBack || FLoaded || FWB)
        return;
    if (!SPBrowserUsable())
        return Fallback();
    try {
        FProfile = MakeWhatsNewProfile(this);
        QWebEngineProfile *profile = FProfile;
        FWB = new QWebEngineView(FHost);
        FWB->setObjectName(QStringLiteral("WhatsNewBrowserView"));
        FWB->setContextMenuPolicy(Qt::NoContextMenu);
        auto *page = new TWNPage(profile, this);
        FBridge = new TWNBridge(this, page);
        FBridge->FBase = FBase;
        auto *channel = new QWebChannel(page);
        channel->registerObject(QStringLiteral("tvWhatsNew"), FBridge);
        // The channel lives in the application's script world, so the page's own scripts cannot
        // reach the bridge object; they have the shim's postMessage instead.
        page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
        QWebEngineScript shim;
        shim.setName(QStringLiteral("tvShim"));
        shim.setSourceCode(QString::fromLatin1(kPageShim));
        // Injected at document creation, so window.chrome.webview is there before the page's own
        // scripts look for it.
        shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
        shim.setWorldId(QWebEngineScript::MainWorld);
        shim.setRunsOnSubFrames(false);
        page->scripts().insert(shim);
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("tvBridge"));
        // The channel library goes in front in the same source, because the bridge script needs
        // QWebChannel defined in its own world.
        bridge.setSourceCode(ResourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QString::fromLatin1(kBridgeScript));
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bridge.setWorldId(QWebEngineScript::ApplicationWorld);
        bridge.setRunsOnSubFrames(false);
        page->scripts().insert(bridge);
        FWB->setPage(page);
        const QSize area = FHost->size();
        // The view is shown at a useful size, at least 400 by 300, but 40 pixels beyond the host's
        // right edge, where the host clips it. The page can thus load and lay itself out unseen
        // behind the loading screen.
        FWB->setGeometry(area.width() + 40, 0, std::max(400, area.width()), std::max(300, area.height()));
        FWB->show();
        connect(page, &QWebEnginePage::loadFinished, this, &TfWhatsNew::NavigateComplete);
        // The 15 seconds count from here and not from the showing of the window.
        FLoadStarted = TClock::TickCount();
        FLoadTimer->Start();
        page->setUrl(QUrl(WhatsNewPageAddress(FBase, FEntry.Url)));
    } catch (...) {
        // An exception may leave the view made or not; Fallback handles both, and the destructor
        // frees whatever was created.
        LogSwallowed("uWhatsNewWindow: attaching the page");
        Fallback();
    }
}

// Decides whether the page may go to an address; true lets the browser load it. An outside address
// is refused in the window and, when it was meant for the main frame, handed to Link.
bool TfWhatsNew::BeforeNavigate(const QString &address, bool mainFrame)
{
    switch (WhatsNewNavigationFor(address, FBase)) {
    case TWNNavigation::AllowOwnPage:
    case TWNNavigation::Allow:
        return true;
    case TWNNavigation::Ignore:
        return false;
    case TWNNavigation::OpenOutside:
        // A frame of the page loading another site is refused quietly; the page itself going there
        // is the user's link.
        if (mainFrame)
            Link(address);
        return false;
    }
    return false;
}

// Shared way out for addresses from refused navigations, caught windows and page messages; it logs
// the address and then has the host open it.
void TfWhatsNew::Link(const QString &address)
{
    Log(QStringLiteral("link"), address, ActDetails("entry", FEntry.Id, "url", address), QStringLiteral("ok"), -1);
    FOutside.OpenLink(address);
}

// A finished load does not reveal the page; that waits for its ready message. Success is kept in
// FNavOk for the fallback's log entry, and the Esc script is put into pages under the base.
void TfWhatsNew::NavigateComplete(bool ok)
{
    if (!FWB)
        return;
    const QString address = FWB->url().toString();
    if (address.startsWith(QLatin1String("http")))
        FOutside.TimingNote(QStringLiteral("WhatsNew nav ") + (ok ? QStringLiteral("True") : QStringLiteral("False")) +
                                   QLatin1Char(' ') + address);
    if (!ok || FFellBack || !address.startsWith(FBase + QLatin1Char('/'), Qt::CaseInsensitive))
        return;
    FNavOk = true;
    // Runs in the page's main world, the default for runJavaScript, where the shim has put the
    // postMessage that the script calls.
    FWB->page()->runJavaScript(QString::fromLatin1(kEscScript));
}

// One message may carry several requests. They are handled in order with closing last, because
// that ends the dialog.
void TfWhatsNew::WebMessage(const QString &text)
{
    if (g_current != this)
        return;
    FOutside.TimingNote(QStringLiteral("WhatsNew msg ") + text.left(120));
    const TWNMessage message = ParseWhatsNewMessage(text);
    if (!message.Valid)
        return;
    // Ready starts the looking timer and does not reveal at once; a ready that arrives after the
    // fallback is ignored.
    if (message.Ready && !FLoaded && !FFellBack)
        FReadyTimer->Start();
    if (!message.Open.isEmpty())
        Link(message.Open);
    if (message.Academy)
        OpenAcademy(QStringLiteral("page"));
    if (!message.Close.isEmpty()) {
        if (FCloseHow.isEmpty())
            FCloseHow = message.Close;
        CloseWith(FCloseHow);
    }
}

// Keeps the loading screen up for at least 1200 ms so that it does not just flash by. A page ready
// at 500 ms waits for the first look after 1200; one ready at 2000 ms appears at the next look.
void TfWhatsNew::RevealWhenReady()
{
    if (SinceShown() < 1200)
        return;
    FReadyTimer->Stop();
    // The fallback can come while this timer is still running; the timer then stops itself here
    // and changes nothing.
    if (FLoaded || FFellBack || !FWB)
        return;
    FLoaded = true;
    FLoadTimer->Stop();
    FAnim->Stop();
    FLoad->hide();
    FWB->setGeometry(FHost->rect());
    FWB->raise();
    FOutside.TimingNote(QStringLiteral("WhatsNew page shown"));
    Log(QStringLiteral("page"), FEntry.Id, ActDetails("entry", FEntry.Id), QStringLiteral("ok"), SinceShown());
}

void TfWhatsNew::CheckLoadTimeout()
{
    // A negative start means that loading has not begun. Once the page or the fallback is showing,
    // the time no longer matters.
    if (FLoadStarted < 0 || FLoaded || FFellBack)
        return;
    if (TClock::TickCount() - FLoadStarted >= 15000)
        Fallback();
}

// Replaces the loading screen with the entry's subtitle and summary as labels, plus the button for
// the browser. It works once, and not after the page was revealed; setting FFellBack first also
// shuts out a late ready message.
void TfWhatsNew::Fallback()
{
    if (FFellBack || FLoaded)
        return;
    FFellBack = true;
    FOutside.TimingNote(QStringLiteral("WhatsNew fallback"));
    // The details record whether a view was made and whether a load succeeded, which tells a
    // browser that could not be used from a page that loaded but stayed silent.
    Log(QStringLiteral("fallback"), FEntry.Id, WhatsNewFallbackDetails(FEntry, FWB != nullptr, FNavOk),
        QStringLiteral("info"), SinceShown());
    FLoadTimer->Stop();
    if (FWB)
        FWB->move(FHost->width() + 40, 0);
    FAnim->Stop();
    FLoad->hide();

    FFallback = new QWidget(FHost);
    FFallback->setObjectName(QStringLiteral("WhatsNewFallback"));
    FFallback->setAutoFillBackground(true);
    QPalette white = FFallback->palette();
    white.setColor(QPalette::Window, Qt::white);
    FFallback->setPalette(white);
    FFallback->setGeometry(FHost->rect());
    int top = S(32);
    const int width = FHost->width() - S(96);
    // Adds one label at the running top and moves the top on by next, which is at least the
    // label's height. At scale 1 the subtitle sits at 32 and the summary lines at 86, 138 and so
    // on.
    const auto label = [&](const QString &caption, int font, bool bold, const QColor &color, int height, int next) {
        QLabel *l = CreateLabelFor(FFallback, caption, -S(font), bold);
        l->setText(caption);
        l->setFont(UiFont(-S(font), bold));
        QPalette ink = l->palette();
        ink.setColor(QPalette::WindowText, color);
        l->setPalette(ink);
        l->setWordWrap(true);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setGeometry(S(48), top, width, S(height));
        top += S(next);
    };
    if (!FEntry.Subtitle.isEmpty())
        label(FEntry.Subtitle, 22, true, CardColors::Text, 34, 54);
    for (const QString &line : FEntry.Summary)
        label(QStringLiteral("\u2022  ") + line, 16, false, CardColors::Text, 48, 52);
    top += S(8);
    label(QStringLiteral("The full page, with pictures, opens in your browser."), 13, false, CardColors::Secondary, 22, 22);
    FFallback->show();
    FFallback->raise();
    FBtnBrowser->show();
    // The browser button has just become visible and still stands at x = 0, so the footer is laid
    // out again.
    LayoutFooter();
}

bool TfWhatsNew::DontShow() const
{
    return FChk->isChecked();
}

// Hands over the box's state whether ticked or not, so clearing the tick is passed on as well.
void TfWhatsNew::StoreDismissal()
{
    FOutside.StoreDismissal(FEntry.Id, FChk->isChecked());
}

// Ends the dialog from a button, Esc or a page message. The choice is stored before done, which
// makes exec return.
void TfWhatsNew::CloseWith(const QString &how)
{
    if (FCloseHow.isEmpty())
        FCloseHow = how;
    StoreDismissal();
    done(QDialog::Accepted);
}

void TfWhatsNew::OpenAcademy(const QString &from)
{
    Log(QStringLiteral("link"), QStringLiteral("Tavrel Academy"),
        ActDetails("entry", FEntry.Id, "url", QStringLiteral("academy"), "from", from), QStringLiteral("ok"), -1);
    FOutside.OpenAcademy();
}

// Handles Esc when the key reaches the dialog; in the page the injected script reports it. It is
// accepted here because QDialog's own handling would reject the dialog without storing the choice
// or the reason.
void TfWhatsNew::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        CloseWith(QStringLiteral("esc"));
        return;
    }
    // This just notes the reason. The closing itself arrives as a close event, and closeEvent then
    // keeps "alt_f4" instead of writing "x".
    if (event->key() == Qt::Key_F4 && event->modifiers() & Qt::AltModifier && FCloseHow.isEmpty())
        FCloseHow = QStringLiteral("alt_f4");
    QDialog::keyPressEvent(event);
}

// Covers closing by the window system, such as the title bar's button, which does not pass through
// CloseWith.
void TfWhatsNew::closeEvent(QCloseEvent *event)
{
    if (FCloseHow.isEmpty())
        FCloseHow = QStringLiteral("x");
    StoreDismissal();
    QDialog::closeEvent(event);
}

void TfWhatsNew::Log(const QString &action, const QString &target, const QString &details, const QString &result, qint64 ms)
{
    FOutside.Event(action, target, details, result, ms);
}

// --- showing ------------------------------------------------------------------------------------------

bool WhatsNewWindowOpen()
{
    return g_current != nullptr;
}

void SetWhatsNewShownHookForTests(std::function<void(TfWhatsNew *)> hook)
{
    g_shownHook = std::move(hook);
}

// Runs the dialog and collects how it ended. exec blocks, so the callbacks are queued beforehand
// and run inside its event loop. The form must outlive the call, as its state is read after exec
// returns.
TWNClosed RunWhatsNewForm(TfWhatsNew &form, const std::function<void()> &shown)
{
    QueueOnMainThread(&form, [&form, shown] {
        if (shown)
            shown();
        if (g_shownHook)
            g_shownHook(&form);
    });
    form.exec();
    return {form.CloseHow().isEmpty() ? QStringLiteral("x") : form.CloseHow(), form.DontShow(), form.Loaded(), form.FellBack()};
}

namespace {

// The window from its opening to its end, with its page and profile.
void RunWhatsNewWindow(const TWNEntry &entry, const QString &base, bool automatic)
{
    // The start is worked out here and not in the form's constructor, because LogWhatsNewOpened
    // needs the same one.
    const TWNWindowStart start = StartInProgram(entry, base, automatic);
    TfWhatsNew form(start, DirectWhatsNewHost());
    const qint64 opened = TClock::TickCount();
    LogWhatsNewOpened(start);
    const TWNClosed closed = RunWhatsNewForm(form, {});
    LogWhatsNewClosed(entry, closed.How, TClock::TickCount() - opened, closed.DontShow, closed.PageShown, closed.FellBack);
}

} // namespace

// Blocks until the window is closed. The program keeps handling events meanwhile, so a second
// request can arrive; it is dropped while a window exists.
void ShowWhatsNew(const TWNEntry &entry, const QString &base, bool automatic)
{
    if (g_current)
        return;
    // The form is a local of this call, so the window, its pages and its profile are gone by the
    // time the memory timer is set.
    RunWhatsNewWindow(entry, base, automatic);
    // The window took its page and profile with it; the browser ends their parts in tasks of its own
    // just after, and the heap they freed (about 40 MB) is given back once those have run.
    QTimer::singleShot(2000, qApp, [] { ReturnFreedMemoryToSystem(); });
}
