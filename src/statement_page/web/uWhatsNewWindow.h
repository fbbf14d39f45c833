#pragma once

// The What's new window: one news entry in a modal, resizable window with a blue header, the entry's
// web page in the embedded browser (its own profile beside the statement page's), an animated
// loading screen until the page says it is ready, a plain fallback view when no page can be shown,
// and a footer with "Don't show this again" and the buttons. The page talks to the program through
// chrome.webview.postMessage (a script over QWebChannel), taken only from the main frame of the
// base address. Every step is an activity event. The check that opens it is services/uWhatsNew.
// What it does outside itself goes through its host (services/uWhatsNewHost): the program's own
// calls, or in its own process (app/whatsnew) the lines to the program.
//
// GUI thread.

#include "services/uWhatsNew.h"
#include "services/uWhatsNewHost.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

class QCheckBox;
class QWebEngineProfile;
class QWebEngineView;
class TCardButton;
class TProgramTimer;
class TWNBridge;

class TfWhatsNew : public QDialog
{
    Q_OBJECT
public:
    // scale: the window's DPI divided by 96 (Qt scales logical pixels itself: 1 unless a test asks).
    // In the program: its start read here (the updated version cleared as the header shows it) and
    // the direct host.
    TfWhatsNew(const TWNEntry &entry, const QString &base, bool automatic, double scale = 1.0);
    TfWhatsNew(const TWNWindowStart &start, TWhatsNewHost &host, double scale = 1.0);
    ~TfWhatsNew() override;

    // One message of the page (main thread; dropped unless this is the current window).
    void WebMessage(const QString &text);
    // A navigation the page asks for; false when it is cancelled.
    bool BeforeNavigate(const QString &address, bool mainFrame);
    // A link the user followed out of the page: logged and handed to the desktop's browser.
    void Link(const QString &address);

    bool Loaded() const { return FLoaded; }
    bool FellBack() const { return FFellBack; }
    bool NavOk() const { return FNavOk; }   // for tests
    QString CloseHow() const { return FCloseHow; }
    bool DontShow() const;
    QWidget *HeaderBox() const { return FHeader; }   // for tests
    QWebEngineView *Browser() const { return FWB; }
    // The timers' work, callable by tests on the test clock: how often each looks at the clock.
    static constexpr int kLoadLookMs = 250;
    static constexpr int kReadyLookMs = 100;
    void CheckLoadTimeout();
    void RevealWhenReady();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class TWNHeader;
    friend class TWNLoading;
    void Build();
    void LayoutFooter();
    void Attach();
    void Fallback();
    void NavigateComplete(bool ok);
    void CloseWith(const QString &how);
    void StoreDismissal();
    void OpenAcademy(const QString &from);
    void Log(const QString &action, const QString &target, const QString &details, const QString &result, qint64 ms);
    int S(double x) const;
    qint64 SinceShown() const;

    TWhatsNewHost &FOutside;
    TWNEntry FEntry;
    QString FBase;
    bool FAuto = false;
    double FS = 1.0;
    QWidget *FHeader = nullptr;
    QWidget *FHost = nullptr;
    QWidget *FFoot = nullptr;
    QCheckBox *FChk = nullptr;
    TCardButton *FBtnClose = nullptr;
    TCardButton *FBtnAcademy = nullptr;
    TCardButton *FBtnBrowser = nullptr;
    QWidget *FLoad = nullptr;
    TProgramTimer *FAnim = nullptr;
    QImage FArt;
    QImage FArtFit;
    int FArtFitS = 0;
    qint64 FT0 = 0;
    QWidget *FFallback = nullptr;
    QWebEngineView *FWB = nullptr;
    QWebEngineProfile *FProfile = nullptr;   // made with the page, ended with the window
    TProgramTimer *FAttachTimer = nullptr;
    TProgramTimer *FLoadTimer = nullptr;
    qint64 FLoadStarted = -1;
    bool FLoaded = false;
    bool FFellBack = false;
    bool FNavOk = false;
    TProgramTimer *FReadyTimer = nullptr;
    TWNBridge *FBridge = nullptr;
    QString FCloseHow;
    QString FUpdatedTo;
};

// The object the page's script calls over the web channel: takes a message of the main frame whose
// origin is the base address and queues it for the window (deferred even on the GUI thread).
class TWNBridge : public QObject
{
    Q_OBJECT
public:
    TWNBridge(TfWhatsNew *form, QObject *parent);
    QString FBase;

public slots:
    void post(const QString &origin, const QString &text);

private:
    QPointer<TfWhatsNew> FForm;
};

// Opens the window modally and returns when it is closed; nothing while one is open. A window is
// the current one from its construction to its end when no other was (messages reach only it).
void ShowWhatsNew(const TWNEntry &entry, const QString &base, bool automatic);
// The window's modal showing itself, with the host's calls; how it closed, whether its box is
// checked, its page shown, its fallback, once closed. `shown` runs once the window has shown.
struct TWNClosed
{
    QString How;
    bool DontShow = false, PageShown = false, FellBack = false;
};
TWNClosed RunWhatsNewForm(TfWhatsNew &form, const std::function<void()> &shown);
bool WhatsNewWindowOpen();   // for tests
// Tests: called with the window once it is shown (before its modal loop runs); empty: nothing.
void SetWhatsNewShownHookForTests(std::function<void(TfWhatsNew *)> hook);
