/*
 * Shows a statement file in an embedded browser window beside the review. ShowFor and the file
 * picker both end in LoadFile, which chooses the state, has the file written as a data script into
 * the page folder and queues the script that opens it; AttachBrowser makes the browser a moment
 * later. Until NavigateComplete sets FReady, scripts wait in FPendOpen and FPendFollow and then
 * run in that order. HideNow empties the page and deletes the data script but keeps the browser
 * for the next statement. The browser profile and the list of refused addresses are shared by all
 * windows of the program.
 */
#include "uStatementPage.h"

#include "uQuietPage.h"

#include "uSPFiles.h"

#include "activity/uActivity.h"
#include "bridge/uMainThreadWait.h"
#include "intake/uIntakeHooks.h"
#include "platform/uFolders.h"
#include "ui/browser/uBrowserStart.h"
#include "ui/web/uContainedProfile.h"
#include "platform/uMainThread.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QScreen>
#include <QShortcut>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>

#include <optional>

#include <unistd.h>

namespace {

const QColor HostBg(0xE9, 0xED, 0xF3);

std::optional<bool> &UsableOverride()
{
    static std::optional<bool> usable;
    return usable;
}

TSPFilePicker &PickerSlot()
{
    static TSPFilePicker picker;
    return picker;
}

std::function<QRect(QWidget *)> &WorkAreaSlot()
{
    static std::function<QRect(QWidget *)> area;
    return area;
}

// Lock guards Urls: the interceptor adds to it on the browser's I/O thread, while navigation
// checks and SPRefusedRequests use it from elsewhere.
struct TRefused
{
    QMutex Lock;
    QStringList Urls;
};
TRefused &Refused()
{
    static TRefused refused;
    return refused;
}

// The closing slash matters: without it the folder /d/page would also match /d/page2/a.js.
QString PageFolderPrefix(const QString &folder) { return QDir::cleanPath(folder) + QLatin1Char('/'); }

// Every request must be for a file inside the page folder (or data the page made itself); anything
// else is refused and noted. Runs on the browser's I/O thread.
class TSPInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    QString Folder;   // set once before the first page loads

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
            return;
        if (url.isLocalFile()) {
            // cleanPath resolves ".." before the comparison, so /d/page/../x.js is judged as
            // /d/x.js and refused.
            const QString path = QDir::cleanPath(url.toLocalFile());
            // Files directly in the folder pass, those in subfolders do not. For the folder
            // /d/page, /d/page/a.js leaves "a.js" and is let through, while /d/page/sub/a.js
            // leaves "sub/a.js" with a slash and is blocked.
            if (path.startsWith(PageFolderPrefix(Folder)) && !path.mid(Folder.size() + 1).contains(QLatin1Char('/')))
                return;
        }
        info.block(true);
        QMutexLocker hold(&Refused().Lock);
        Refused().Urls << url.toString();
        if (Refused().Urls.size() > 200)
            Refused().Urls.removeFirst();
    }
};

// The page: stays on statementpage.html, opens no windows, shows no dialogs.
class TSPWebPage final : public TQuietWebPage
{
public:
    TSPWebPage(QWebEngineProfile *profile, QObject *parent, QString pageUrl)
        : TQuietWebPage(profile, parent, "statement page"), FPageUrl(std::move(pageUrl))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // The fragment is ignored, so a jump within the page is allowed. Navigation in a subframe
        // is refused whatever its address, even the page's own.
        if (isMainFrame && url.toString(QUrl::RemoveFragment) == FPageUrl)
            return true;
        QMutexLocker hold(&Refused().Lock);
        Refused().Urls << url.toString();
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    QString FPageUrl;
};

struct TSPProfile
{
    QWebEngineProfile *Profile = nullptr;
    TSPInterceptor *Interceptor = nullptr;
};

// The browser profile of the statement page under the local data folder, made once.
TSPProfile &PageProfile(const QString &folder)
{
    // The folder of the first call stays for the whole run; a later call with another folder gets
    // the same profile back, which is why AttachBrowser compares the two.
    static TSPProfile shared;
    if (shared.Profile)
        return shared;
    shared.Interceptor = new TSPInterceptor;
    // Set before the profile gets the interceptor, because Folder is read on another thread
    // without a lock.
    shared.Interceptor->Folder = QDir::cleanPath(folder);
    shared.Profile = MakeContainedProfile({.Name = QStringLiteral("TavrelStatementPage"),
                                           .Folder = QStringLiteral("Tavrel/WebView2/StatementPage"),
                                           .Interceptor = shared.Interceptor,
                                           .Scheme = {},
                                           .Handler = nullptr,
                                           .FileUrls = true,   // the page's own scripts
                                           .LocalStorage = false,
                                           .PrintBackgrounds = false,
                                           .FocusOnNavigation = false});
    return shared;
}

// Falls back step by step: the tests' answer, the review's screen, the primary screen, and at last
// a fixed 1920 x 1080 area, so placing has a rectangle to work with even without a screen.
QRect WorkAreaOf(QWidget *review)
{
    if (WorkAreaSlot())
        return WorkAreaSlot()(review);
    QScreen *screen = review ? review->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

QString ElidedTo(const QFont &font, const QString &text, int width)
{
    // A very narrow window makes the caller's width negative; it is raised to 0 here.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

// The head: a blue strip, the file and title, and the followed line.
class TSPHead final : public QWidget
{
public:
    // Takes functions instead of strings: the texts are asked for at each paint, so after a change
    // of file, title or line an update() is enough.
    TSPHead(QWidget *parent, std::function<QString()> first, std::function<QString()> second)
        : QWidget(parent), FFirst(std::move(first)), FSecond(std::move(second))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, 4, height()), CardColors::Brand);
        // 18 pixels on the left and 16 on the right stay free: a window 600 wide gives the text
        // 566.
        const int width = this->width() - 34;
        const QFont first = UiSemiboldFont(16);
        p.setFont(first);
        p.setPen(CardColors::Text);
        p.drawText(QRect(18, 9, width, 22), Qt::AlignLeft | Qt::AlignVCenter, ElidedTo(first, FFirst(), width));
        const QFont second = UiFont(12);
        p.setFont(second);
        p.setPen(CardColors::Secondary);
        const QString line = FSecond();
        p.drawText(QRect(18, 33, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   ElidedTo(second, line.isEmpty() ? QStringLiteral("Click a line in the list to see it here.") : line, width));
        p.setPen(QColor(0xE6, 0xE9, 0xEE));
        p.drawLine(0, height() - 1, this->width(), height() - 1);
    }

private:
    std::function<QString()> FFirst;
    std::function<QString()> FSecond;
};

// The note card of the states without a page, painted on the browser area's background.
class TSPNoteCard final : public QWidget
{
public:
    TSPNoteCard(QWidget *parent, std::function<TSPNote()> note) : QWidget(parent), FNote(std::move(note))
    {
        // Promises Qt that each paint covers the whole widget. The background fill must therefore
        // stay ahead of the early return for an empty title, or old pixels would remain.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), HostBg);
        const TSPNote note = FNote();
        if (note.Title.isEmpty())
            return;
        // A width of 600 gives a card of 460 with 412 for the text; a width of 440 gives 392 and
        // 344, keeping 24 pixels free on each side of the card.
        const int cardWidth = std::min(460, width() - 48);
        const int inner = cardWidth - 48;
        const QFont titleFont = UiSemiboldFont(17), textFont = UiFont(13);
        // Measures the wrapped text; 10000 is merely a height no note reaches. Empty text counts
        // as 0, which also drops the third part and its gap below.
        const auto heightOf = [inner](const QFont &font, const QString &text) {
            return text.isEmpty() ? 0
                                  : QFontMetrics(font).boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, text).height();
        };
        const int titleH = heightOf(titleFont, note.Title), textH = heightOf(textFont, note.Text),
                  thirdH = heightOf(textFont, note.Third);
        // With a title of 20 and a text of 51 the card is 24 + 20 + 10 + 51 + 24 = 129 high; a
        // third part of 17 adds 27 and makes it 156.
        const int cardH = 24 + titleH + 10 + textH + (thirdH ? 10 + thirdH : 0) + 24;
        const QRectF card((width() - cardWidth) / 2.0, 48, cardWidth, cardH);
        QPainterPath path;
        // Moved in by half a pixel so that the outline, one pixel wide and centred on the path,
        // fills whole pixels and stays within the card.
        path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, Qt::white);
        p.setPen(QPen(QColor(0xD6, 0xDC, 0xE3), 1));
        p.drawPath(path);
        p.save();
        // The clip makes the coloured strip follow the card's rounded corners; restore() takes it
        // off again before the texts are drawn.
        p.setClipPath(path);
        p.fillRect(QRectF(card.left(), card.top(), 4, card.height()), CardColors::CautionEdge);
        p.restore();
        int y = int(card.top()) + 24;
        const int x = int(card.left()) + 24;
        p.setFont(titleFont);
        p.setPen(CardColors::Text);
        p.drawText(QRect(x, y, inner, titleH), Qt::TextWordWrap, note.Title);
        y += titleH + 10;
        p.setFont(textFont);
        p.setPen(CardColors::Secondary);
        p.drawText(QRect(x, y, inner, textH), Qt::TextWordWrap, note.Text);
        if (thirdH) {
            y += textH + 10;
            p.setPen(CardColors::Text);
            p.drawText(QRect(x, y, inner, thirdH), Qt::TextWordWrap, note.Third);
        }
    }

private:
    std::function<TSPNote()> FNote;
};

// What lies behind the browser until it draws: "Opening the statement page".
class TSPHostBg final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), HostBg);
        p.setFont(UiFont(13));
        p.setPen(CardColors::Secondary);
        p.drawText(QRect(0, 86, width(), 20), Qt::AlignCenter, QStringLiteral("Opening the statement page"));
    }
};

} // namespace

// The one object the page sees: it may only hand in reports; it has nothing to read.
class TSPReports final : public QObject
{
    Q_OBJECT
public:
    explicit TSPReports(std::function<void(const QString &, const QString &)> sink, QObject *parent)
        : QObject(parent), FSink(std::move(sink))
    {
    }
public slots:
    void report(const QString &kind, const QString &text)
    {
        static const QStringList kinds{QStringLiteral("ready"), QStringLiteral("place"), QStringLiteral("note"),
                                       QStringLiteral("failure")};
        // The values come from the page's script, so an unlisted kind is dropped without a word
        // and a text of 5000 characters is cut to 4000 before the sink sees it.
        if (kinds.contains(kind))
            FSink(kind, text.left(4000));
    }

private:
    std::function<void(const QString &, const QString &)> FSink;
};

bool SPBrowserUsable()
{
    // Tests whether an override is set, not its value, so an override of false also answers
    // without asking the browser.
    if (UsableOverride())
        return *UsableOverride();
    // Else the page says it is not available.
    return EmbeddedBrowserCanStart();
}

void SetSPBrowserUsableForTests(std::optional<bool> usable) { UsableOverride() = usable; }
void SetSPFilePickerForTests(TSPFilePicker picker) { PickerSlot() = std::move(picker); }
void SetSPWorkAreaForTests(std::function<QRect(QWidget *)> area) { WorkAreaSlot() = std::move(area); }

void AllowUnsandboxedStatementPageForRootTests()
{
    // Chromium does not start as root with its sandbox on. The variables are read when the browser
    // engine starts, so this has to be called before that.
    if (::geteuid() != 0)
        return;   // an ordinary user keeps the browser's sandbox
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // A second call finds the flag and adds nothing; trimmed() removes the leading blank when
    // there were no flags before.
    if (!flags.contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
}

QStringList SPRefusedRequests()
{
    // The lock is held until the copy for the caller has been made, so the caller can read the
    // list without it.
    QMutexLocker hold(&Refused().Lock);
    return Refused().Urls;
}

// A dialog's window, as the program's other windows owned by another are: the window system keeps
// an owned window over its owner only for that kind (a plain window tied to the review stays
// untied on X11, and a click in the review buries the page behind it).
TfStatementPage::TfStatementPage(QWidget *review) : TStatementPageView(nullptr, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("Statement page"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Showing the page should leave the keyboard with the review, where the user is moving through
    // the lines.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(UiFont(13));
    setMinimumSize(440, 420);
    resize(600, 700);
    Build();
    // The browser is made from this timer and not in ShowQuiet, so the window can appear with its
    // waiting text before that work begins.
    FAttach = new TProgramTimer(this);
    FAttach->SetInterval(60);
    FAttach->SetSingleShot(true);
    FAttach->OnTimer = [this] { AttachBrowser(); };
    // Dragging sends many move and resize events; the timer lets UserPlacementEnded look at the
    // result instead of at each of them.
    FMoveEnd = new TProgramTimer(this);
    FMoveEnd->SetInterval(300);
    FMoveEnd->SetSingleShot(true);
    FMoveEnd->OnTimer = [this] { UserPlacementEnded(); };
    FHeadLate = new TProgramTimer(this);
    FHeadLate->SetInterval(kHeadWaitsForPageMs);
    FHeadLate->SetSingleShot(true);
    FHeadLate->OnTimer = [this] { RepaintHeadNow(); };
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    // Goes through close(), so Escape is logged and hides the page just as the Close button does.
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    SetReview(review);
}

TfStatementPage::~TfStatementPage() { DeleteDataFile(); }

void TfStatementPage::SetReview(QWidget *review)
{
    FReview = review;
    // The tie to the review is made between native windows. If the review has one already,
    // create() makes this window's as well; otherwise event() makes the tie when the page is
    // shown.
    if (review && review->window()->windowHandle()) {
        create();
        KeepOverReview();
    }
}

void TfStatementPage::KeepOverReview()
{
    // An owned window stays over its owner, also over one that stays on top of other programs; a
    // window manager keeps a transient window over its parent only within its own layer, so the page
    // takes the review's stay-on-top as well (set while hidden: the flag makes a new native window).
    if (FReview && !isVisible()) {
        const bool onTop = FReview->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
            setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    // Read after the flag change above, since that can replace this window's native handle.
    QWindow *mine = windowHandle();
    QWindow *theirs = FReview ? FReview->window()->windowHandle() : nullptr;
    if (mine && theirs && mine->transientParent() != theirs)
        mine->setTransientParent(theirs);
}

bool TfStatementPage::event(QEvent *event)
{
    // The browser's surface makes Qt create this window anew, which drops its tie to the review; a
    // window not tied to the (modal) review takes no clicks while the review is open.
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
        KeepOverReview();
    return QWidget::event(event);
}

void TfStatementPage::Build()
{
    // The head and the note read the members when they paint, so SetState, Follow and ShowFor
    // change the members and ask for a repaint without passing any text on.
    FHead = new TSPHead(
        this, [this] { return SPHeadFirstLine(FFile, FTitle); }, [this] { return FLineText; });
    FHost = new TSPHostBg(this);
    FNote = new TSPNoteCard(this, [this] { return SPNoteFor(FState, FUID, FSentFrom); });
    FNote->hide();
    FFoot = new QWidget(this);
    FFoot->setAutoFillBackground(true);
    QPalette foot = FFoot->palette();
    foot.setColor(QPalette::Window, QColor(0xF1, 0xF5, 0xF7));
    FFoot->setPalette(foot);
    FBtnClose = new TCardButton(FFoot);
    SetupCardButton(FBtnClose, FFoot, 0, 10, 110, 38, QStringLiteral("Close"), CardColors::Brand, Qt::white, [this] { close(); });
    StyleCardButton(FBtnClose, CardColors::Brand, Qt::white, 14);
    FBtnFind = new TCardButton(FFoot);
    SetupCardButton(FBtnFind, FFoot, 0, 10, 160, 38, QStringLiteral("Find the file..."), CardColors::Brand, Qt::white,
                    [this] { FindFileClick(); });
    StyleCardButton(FBtnFind, CardColors::Brand, Qt::white, 14);
    FBtnOpen = new TCardButton(FFoot);
    SetupCardButton(FBtnOpen, FFoot, 0, 10, 150, 38, QStringLiteral("Open the file"), CardColors::SecondaryButton, CardColors::Text,
                    [this] { OpenFileClick(); });
    StyleCardButton(FBtnOpen, CardColors::SecondaryButton, CardColors::Text, 14);
    FBtnOpen->setToolTip(QStringLiteral("Opens the statement in the program your computer uses for it"));
    FBtnFind->hide();
    FBtnOpen->hide();
    // Comes last because LayoutParts uses the head, host, note, foot and all three buttons without
    // testing them; the browser alone may still be missing.
    LayoutParts();
}

void TfStatementPage::LayoutParts()
{
    FHead->setGeometry(0, 0, width(), 58);
    FFoot->setGeometry(0, height() - 58, width(), 58);
    // The head and the foot take 58 pixels each: a window 700 high leaves 584 for the page or the
    // note.
    const QRect area(0, 58, width(), std::max(0, height() - 116));
    FHost->setGeometry(area);
    FNote->setGeometry(area);
    if (FWB)
        FWB->setGeometry(FHost->rect());
    // Buttons are set from the right and hidden ones leave no gap. At 600 wide Close stands at
    // 474, Find at 304 and Open at 144; with Find hidden, Open moves to 314.
    int right = FFoot->width() - 16;
    for (TCardButton *button : {FBtnClose, FBtnFind, FBtnOpen}) {
        // isHidden() tells what was asked for the button itself; isVisible() would be false for
        // all of them until the window is shown.
        if (button->isHidden())
            continue;
        button->move(right - button->width(), 10);
        right -= button->width() + 10;
    }
    FHead->update();
    FNote->update();
}

void TfStatementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutParts();
    // FPlacing is set while PlaceBeside moves the window, so the program's own moves are not taken
    // for the user's.
    if (!FPlacing && isVisible())
        FMoveEnd->Start();
}

void TfStatementPage::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (!FPlacing && isVisible())
        FMoveEnd->Start();
}

void TfStatementPage::closeEvent(QCloseEvent *event)
{
    ActLog(QStringLiteral("STATEMENT"), QStringLiteral("statement_page_close"), FTitle,
           ActDetails("how", QStringLiteral("person")), QString(), -1);
    // The window object is kept for the next ShowFor. The watcher calls HideNow directly, so the
    // log entry above stands for a close by the user.
    HideNow();
    event->accept();
}

void TfStatementPage::SetState(TSPState state)
{
    // FState and FFile must be up to date before the rest: the note is painted from the state, and
    // the Open button depends on the file. LoadFile therefore stores the file before it calls
    // this.
    FState = state;
    const bool note = state == TSPState::spsMissing || state == TSPState::spsNoBrowser || state == TSPState::spsOther;
    FNote->setVisible(note);
    FHost->setVisible(!note);
    if (note)
        FNote->raise();
    FBtnFind->setVisible(state == TSPState::spsMissing);
    FBtnOpen->setVisible(!FFile.isEmpty());
    // Needed after the buttons were shown or hidden, since their positions depend on which of them
    // are there.
    LayoutParts();
    emit StateChanged();
}

bool TfStatementPage::ReviewOnScreenForPlacing() const { return FReview && FReview->isVisible(); }

void TfStatementPage::PlaceBeside(bool force)
{
    if (!ReviewOnScreenForPlacing())
        return;
    const QRect review = FReview->window()->geometry();
    // The watcher calls this every 250 ms with force false; as long as the review has not moved or
    // changed size, nothing more is done.
    if (!force && review == FLastReview)
        return;
    TSPPlaceInput in;
    in.Review = review;
    in.WorkArea = WorkAreaOf(FReview);
    in.IniWidth = SPIniWidth();
    in.UserPlaced = FUserPlaced;
    in.Offset = FOffset;
    in.UserSize = FUserSize;
    const QRect bounds = SPPlaceBeside(in);
    // setGeometry can send its move and resize events before it returns, so the flag has to be up
    // around the call.
    FPlacing = true;
    setGeometry(bounds);
    FPlacing = false;
    // Reads back what the window really got, as the minimum size may have changed the bounds;
    // UserPlacementEnded compares with this value.
    FPlaced = geometry();
    FLastReview = review;
}

void TfStatementPage::UserPlacementEnded()
{
    if (!isVisible() || geometry() == FPlaced || !FReview)
        return;
    // A plain move leaves the saved width alone; it is written when the user made the window wider
    // or narrower.
    if (geometry().width() != FPlaced.width())
        SPWriteIniWidth(geometry().width());
    // Kept relative to the review so the page travels with it: with the review at (100, 50) and
    // the page dragged to (900, 80), the offset is (800, 30).
    FOffset = geometry().topLeft() - FReview->window()->geometry().topLeft();
    FUserSize = geometry().size();
    FUserPlaced = true;
    FPlaced = geometry();
}

void TfStatementPage::ShowQuiet()
{
    if (!isVisible()) {
        QWidget *before = QApplication::activeWindow();
        // Placing and KeepOverReview come before show(): the window then appears in its place, and
        // the stay-on-top flag is taken over only while it is hidden.
        PlaceBeside(true);
        KeepOverReview();
        show();
        if (FWB)
            FWB->show();
        // A window manager may activate the new window all the same; the focus then goes back to
        // the window that had it, if that one can still take it.
        if (before && before != this && before->isEnabled() && before->isVisible())
            before->activateWindow();
    }
    // Starts the browser once. After a failure FNoBrowser stops further attempts, and an existing
    // browser is used again.
    if (!FWB && !FNoBrowser)
        FAttach->Start();
}

void TfStatementPage::HideNow()
{
    // A waiting timer must not build the browser for a hidden window or record a placement after
    // it was closed.
    FAttach->Stop();
    FMoveEnd->Stop();
    if (FWB)
        FWB->hide();
    hide();
    FPendOpen.clear();
    FPendFollow.clear();
    FLastFollow.clear();
    // FReady stays set, so the next statement can be opened in the loaded page without a new
    // start.
    if (FReady)
        RunScript(SPClearScript());
    DeleteDataFile();
    // Without a uid and a data file the next ShowFor loads again, even for the same statement. The
    // user's placement is dropped too, so the window then opens at its usual place.
    FUID.clear();
    FUserPlaced = false;
    FLastReview = QRect();
}

void TfStatementPage::ShowFor(const QString &uid, const QString &file, const QString &sentFrom, const QString &title)
{
    FTitle = title;
    // Asking again for the statement already shown does not reload it. An empty FDataFile means
    // that nothing is loaded, for example after a failed write or a missing file, so these cases
    // are tried anew.
    if (uid != FUID || file != FFile || FState == TSPState::spsNone || FDataFile.isEmpty())
        LoadFile(uid, file, sentFrom);
    ShowQuiet();
    FHead->update();
}

void TfStatementPage::DeleteDataFile()
{
    if (FDataFile.isEmpty())
        return;
    // Warns when the file is still there, not when it was already gone. The path is forgotten in
    // both cases, so a failed delete is not tried again from here.
    if (!QFile::remove(FDataFile) && QFile::exists(FDataFile))
        qWarning("statement page: %s not deleted", qPrintable(FDataFile));
    FDataFile.clear();
}

void TfStatementPage::LoadFile(const QString &uid, const QString &file, const QString &sentFrom)
{
    FUID = uid;
    FFile = file;
    FSentFrom = sentFrom;
    // The followed line belongs to the statement before; left in place, it would show in the head
    // or be marked in the new file.
    FLastFollow.clear();
    FPendFollow.clear();
    FLineText.clear();
    DeleteDataFile();
    if (file.isEmpty()) {
        SetState(TSPState::spsMissing);
        return;
    }
    // Nothing here clears FNoBrowser again, so after one failure this window goes on showing the
    // note and leaves the statement to its own program.
    if (FNoBrowser || !SPBrowserUsable()) {
        FNoBrowser = true;
        SetState(TSPState::spsNoBrowser);
        return;
    }
    SetState(TSPState::spsPage);
    QString error;
    FAssetDir = SPPageFolder();
    if (FAssetDir.isEmpty())
        error = QStringLiteral("no page folder");
    QString script;
    if (error.isEmpty()) {
        ++FSeq;
        script = SPDataScriptPath(FAssetDir, FSeq);
        // The work uses file, script and error by reference, which requires that this call does
        // not return before the work has ended.
        const TWorkerWaitResult done = WaitForWorker(
            [&] {
                if (!SPWriteDataScript(file, script, &error) && error.isEmpty())
                    error = QStringLiteral("the data script was not written");
            },
            [] {
                TMainThreadWaitOptions options;
                options.SlowNetworkToast = false;
                return options;
            }());
        if (done.Error)
            error = QStringLiteral("the data script failed");
    }
    // FDataFile stays empty here, and what was written of the script is removed. The message takes
    // the place of the open script in the queue, so it reaches the page by the same path and the
    // state remains spsPage.
    if (!error.isEmpty()) {
        qInfo("statement page: %s: %s", qPrintable(QFileInfo(file).fileName()), qPrintable(error));
        if (!script.isEmpty())
            QFile::remove(script);
        FPendOpen = SPMessageScript(QStringLiteral("The statement could not be opened here"),
                                    QStringLiteral("Click Open the file to see it in its own program."));
    } else {
        FDataFile = script;
        FPendOpen = SPOpenScript(QFileInfo(script).fileName(), IsCsvStatementFile(file));
    }
    if (FPageDied && FWB) {
        // The page process ended: load the page again; its completion runs the open.
        FPageDied = false;
        // With FReady off, a Follow that comes during the reload is queued instead of being sent
        // to a page that is not there yet.
        FReady = false;
        FWB->page()->setUrl(QUrl(PageFileUrl(QDir(FAssetDir).filePath(QStringLiteral("statementpage.html")))));
        return;
    }
    // If the page is not ready, the script stays in FPendOpen and NavigateComplete runs it.
    if (FReady) {
        RunScript(FPendOpen);
        FPendOpen.clear();
    }
}

void TfStatementPage::Follow(const QString &date, const QString &description, Currency amount)
{
    FLineText = SPHeadLineText(date, description, amount);
    // Kept after it was sent, so that a page loaded again can be given the same line.
    FLastFollow = SPFollowScript(date, description, amount);
    // A waiting open script holds the follow back too, or the line would be looked for before its
    // statement is there. The queue has one place: a newer line replaces an older one.
    if (FReady && FPendOpen.isEmpty()) {
        RunScript(FLastFollow);
        RepaintHeadWithPage();
    } else {
        FPendFollow = FLastFollow;
        RepaintHeadNow();
    }
    emit Followed(FLineText);
}

// The window is drawn whole each time a part of it changes (the browser's frames are drawn into it), and
// without a graphics card one drawing of it costs several times the page's own work for a follow. The
// head's new line is therefore drawn with the page's next frame, the one that shows the line marked, in
// one drawing of the window; when the page shows nothing new soon, the head is drawn alone.
void TfStatementPage::RepaintHeadWithPage()
{
    if (!FPageFrames || !FWB || !FWB->isVisible())
        return RepaintHeadNow();
    FHeadPending = true;
    FHeadLate->Start();
}

// Reached from the page's frame or from FHeadLate, whichever is first; clearing the flag and
// stopping the timer keeps the other from drawing the head a second time.
void TfStatementPage::RepaintHeadNow()
{
    FHeadPending = false;
    FHeadLate->Stop();
    FHead->update();
}

void TfStatementPage::WatchPageFrames()
{
    // The browser draws through a Qt Quick widget (its focus proxy); a browser that draws otherwise
    // leaves the head drawn at once.
    auto *frames = qobject_cast<QQuickWidget *>(FWB ? FWB->focusProxy() : nullptr);
    QQuickWindow *window = frames ? frames->quickWindow() : nullptr;
    // Called after each successful load; the same window is not connected twice, and an old one is
    // disconnected before the new one is taken.
    if (window == FPageFrames)
        return;
    if (FPageFrames)
        disconnect(FPageFrames, nullptr, this, nullptr);
    FPageFrames = window;
    if (window)
        connect(window, &QQuickWindow::afterRendering, this, [this] {
            if (FHeadPending)
                RepaintHeadNow();
        });
}

void TfStatementPage::RunScript(const QString &script)
{
    // Callers may pass an empty queue entry or come before the browser exists; both do nothing.
    // The script runs asynchronously and its result is not used.
    if (FWB && !script.isEmpty())
        FWB->page()->runJavaScript(script);
}

void TfStatementPage::AttachBrowser()
{
    if (FWB || FNoBrowser)
        return;
    // The common way out for each failure: it drops the queued open script and the data script
    // that no page will read, and turns the window to its note.
    const auto noBrowser = [this](const QString &why) {
        qWarning("statement page: no browser: %s", qPrintable(why));
        FNoBrowser = true;
        FPendOpen.clear();
        DeleteDataFile();
        SetState(TSPState::spsNoBrowser);
    };
    if (!SPBrowserUsable())
        return noBrowser(QStringLiteral("the embedded browser cannot be used here"));
    try {
        if (FAssetDir.isEmpty())
            FAssetDir = SPPageFolder();
        QString error;
        if (FAssetDir.isEmpty() || !SPPrepareAssetFolder(FAssetDir, &error))
            return noBrowser(error.isEmpty() ? QStringLiteral("no page folder") : error);
        // Static, so the sweep happens once in a run of the program, even if the page window is
        // made again.
        static bool swept = false;
        if (!swept) {
            swept = true;
            SPSweepOldDataScripts(FAssetDir);
        }
        TSPProfile &shared = PageProfile(FAssetDir);
        // The interceptor goes on judging by the first folder and would block every file of
        // another one, so the page is not started at all.
        if (QDir::cleanPath(FAssetDir) != shared.Interceptor->Folder)
            return noBrowser(QStringLiteral("the page folder changed during the run"));
        const QString pageUrl = PageFileUrl(QDir(FAssetDir).filePath(QStringLiteral("statementpage.html")));
        FWB = new QWebEngineView(FHost);
        FWB->setContextMenuPolicy(Qt::NoContextMenu);
        // The page belongs to the view, and the reports and the channel belong to the page, so
        // deleting the view frees them together.
        auto *page = new TSPWebPage(shared.Profile, FWB, pageUrl);
        FReports = new TSPReports([this](const QString &kind, const QString &text) { emit PageReported(kind, text); }, page);
        auto *channel = new QWebChannel(page);
        // The page's script finds the object under this name, so both sides must change together.
        channel->registerObject(QStringLiteral("spReports"), FReports);
        page->setWebChannel(channel);
        FWB->setPage(page);
        FWB->setGeometry(FHost->rect());
        FWB->show();
        // Connected before setUrl, so that neither the end of the first load nor an early end of
        // the process is missed.
        connect(page, &QWebEnginePage::loadFinished, this, &TfStatementPage::NavigateComplete);
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                    PageProcessEnded(status != QWebEnginePage::NormalTerminationStatus);
                });
        page->setUrl(QUrl(pageUrl));
    } catch (const std::exception &e) {
        noBrowser(QString::fromUtf8(e.what()));
    }
}

void TfStatementPage::NavigateComplete(bool ok)
{
    // loadFinished also comes for failed loads. FReady is not set then, and queued scripts keep
    // waiting.
    if (!ok || !FWB || !FWB->url().toString().contains(QLatin1String("statementpage.html"))) {
        qInfo("statement page: the page did not load");
        return;
    }
    FReady = true;
    FPageDied = false;
    WatchPageFrames();
    // Covers a page that was loaded again with nothing queued: the data script still in place is
    // opened once more, and the last followed line is sent after it.
    if (FPendOpen.isEmpty() && !FDataFile.isEmpty())
        FPendOpen = SPOpenScript(QFileInfo(FDataFile).fileName(), IsCsvStatementFile(FFile));
    if (FPendFollow.isEmpty())
        FPendFollow = FLastFollow;
    RunScript(FPendOpen);
    RunScript(FPendFollow);
    FPendOpen.clear();
    FPendFollow.clear();
}

void TfStatementPage::PageProcessEnded(bool crashed)
{
    qWarning("statement page: the page process ended%s", crashed ? " abnormally" : "");
    // No further frame will come to draw the waiting head, so it is drawn now.
    if (FHeadPending)
        RepaintHeadNow();
    FReady = false;
    // The view is kept; LoadFile sees this flag and loads the page into it again. Deleting the
    // data file below makes the next ShowFor go through LoadFile even for the same statement.
    FPageDied = true;
    FPendOpen.clear();
    FPendFollow.clear();
    DeleteDataFile();
    SetState(TSPState::spsOther);
}

void TfStatementPage::FindFileClick()
{
    const QString title = QStringLiteral("Find the statement file");
    const QString startAt = FSentFrom.isEmpty() ? QString() : FSentFrom;
    QString picked;
    if (PickerSlot()) {
        picked = PickerSlot()(this, title, startAt);
    } else {
        picked = QFileDialog::getOpenFileName(this, title, startAt,
                                              QStringLiteral("Statement files (*.pdf *.csv);;All files (*)"));
    }
    if (picked.isEmpty())
        return;
    // Stored under the statement's uid, so StatementFileFor prefers the picked file to the sent
    // path the next time.
    SPRememberFile(FUID, picked);
    ActLog(QStringLiteral("STATEMENT"), QStringLiteral("statement_page_find_file"), FTitle,
           ActDetails("file", QFileInfo(picked).fileName()), QString(), -1);
    LoadFile(FUID, picked, FSentFrom);
    ShowQuiet();
    // LoadFile has cleared the followed line and the user has not moved in the list, so the
    // watcher is asked to send the current line again.
    if (OnFileFound)
        OnFileFound();
}

void TfStatementPage::OpenFileClick()
{
    // The picker also offers all files, so the kind is checked here, at the click, before the
    // desktop is asked to open anything.
    if (!IsOpenableStatementFile(FFile)) {
        InformCard(QStringLiteral("Tavrel did not open this file"), QString(),
                   QStringLiteral("Only PDF and CSV statement files are opened from here."), QStringLiteral("OK"));
        return;
    }
    if (!OpenInOwnProgram(FFile))
        qInfo("statement page: the desktop did not open %s", qPrintable(QFileInfo(FFile).fileName()));
}

#include "uStatementPage.moc"
