#include "uKeysForWindow.h"

#include "uTypedKeys.h"

#include "platform/uMainThread.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

constexpr int kLateMs = 3000;   // how long a window shown may take to get the keyboard

// A window the user can type into: one that takes the keyboard when it shows.
bool TakesKeyboard(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::ToolTip:
    case Qt::Popup:
    case Qt::SplashScreen:
        return false;
    default:
        break;
    }
    return !w->testAttribute(Qt::WA_ShowWithoutActivating) && !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

class THeldKeys;
THeldKeys *Held = nullptr;   // the one that runs

// The one hold that runs: the kept keys, the window they wait for and what it waits on.
class THeldKeys : public QObject
{
public:
    explicit THeldKeys(QWidget *window) : FHold(std::make_unique<TTypedKeysHold>(TKeysHeld::Every)), FTarget(window)
    {
        FNamed = window != nullptr;
        FShownAtStart = window && window->isVisible();
        if (window)
            FHold->KeepAimedAt(window->window());
        qApp->installEventFilter(this);
        FLate.setSingleShot(true);
        FLate.setInterval(kLateMs);
        connect(&FLate, &QTimer::timeout, this, [this] { End(true); });
    }
    ~THeldKeys() override { qApp->removeEventFilter(this); }

    void Ready()
    {
        FReady = true;
        // The keys queued before the window was ready are kept now, and the clicks among them go,
        // as they would once a card blocks the window they were aimed at.
        FHold->TakeQueuedInput();
        if (Held != this)
            return;   // the keys went meanwhile (a click among the queued input)
        if (FTarget && FTarget->isVisible() && !FTarget->window()->isActiveWindow())
            FTarget->window()->activateWindow();
        TryDeliver();
    }
    // The caller is done.
    void CallerDone()
    {
        FCallerDone = true;
        if (FNamed && FShownAtStart && !FReady) {
            End(false);   // the panel never got ready: its work failed
            return;
        }
        if (!FTarget || !FTarget->isVisible()) {
            End(true);
            return;
        }
        if (!TryDeliver())
            FLate.start();
    }
    void End(bool deliver);
    QList<TTypedKey> TakeAll()
    {
        FHold->TakeQueuedInput();
        if (Held != this)
            return {};   // the keys went meanwhile (a click among the queued input)
        Held = nullptr;
        qApp->removeEventFilter(this);
        FLate.stop();
        QList<TTypedKey> keys = FHold->Take();
        FHold.reset();
        deleteLater();
        return keys;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!FHold)
            return false;   // over, going
        switch (event->type()) {
        case QEvent::Show:
            if (!FTarget && watched->isWidgetType() && TakesKeyboard(static_cast<QWidget *>(watched))) {
                FTarget = static_cast<QWidget *>(watched);
                FHold->KeepAimedAt(FTarget);
            }
            break;
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            // After the window's own queued work of its showing (its focus box set, say).
            if (!FQueued && WindowReady()) {
                FQueued = true;
                QueueOnMainThread(this, [this] {
                    FQueued = false;
                    TryDeliver();
                });
            }
            break;
        case QEvent::MouseButtonPress:
            // The user goes on with the mouse: the keys go where the keyboard is now. A panel that
            // fills keeps them (a click on the window meanwhile is not the answer to them).
            if (!FShownAtStart && watched->isWidgetType())
                QueueOnMainThread(this, [this] { End(true); });
            break;
        case QEvent::Hide:
            if (watched == FTarget && FCallerDone)
                QueueOnMainThread(this, [this] { End(true); });
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool WindowReady() const
    {
        if (!FTarget || !FTarget->isVisible() || (FShownAtStart && !FReady))
            return false;
        // On X11 the window has the keyboard once the window manager gave it the focus; elsewhere
        // (the tests' offscreen screen) a window shown has it at once.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return true;
        const QWindow *focus = QGuiApplication::focusWindow();
        return focus && focus == FTarget->window()->windowHandle();
    }
    bool TryDeliver()
    {
        if (!WindowReady())
            return false;
        End(true);
        return true;
    }

    std::unique_ptr<TTypedKeysHold> FHold;
    QPointer<QWidget> FTarget;
    QTimer FLate;
    bool FNamed = false;
    bool FShownAtStart = false;
    bool FReady = false;
    bool FCallerDone = false;
    bool FQueued = false;
};

void THeldKeys::End(bool deliver)
{
    if (Held != this)
        return;
    Held = nullptr;
    qApp->removeEventFilter(this);
    FLate.stop();
    const QList<TTypedKey> keys = FHold->Take();
    FHold.reset();
    QWidget *to = FTarget && FTarget->isVisible() ? FTarget->window() : QApplication::activeWindow();
    if (QWidget *modal = QApplication::activeModalWidget(); modal && to != modal)
        to = modal;
    deleteLater();
    if (deliver && to && !keys.isEmpty())
        TTypedKeysHold::ReplayToFocus(to, keys);
}

} // namespace

TKeysForWindow::TKeysForWindow()
{
    if (!Held)
        FHold = Held = new THeldKeys(nullptr);
}

TKeysForWindow::TKeysForWindow(QWidget &window)
{
    if (!Held)
        FHold = Held = new THeldKeys(&window);
}

TKeysForWindow::~TKeysForWindow()
{
    if (FHold && Held == FHold)
        Held->CallerDone();
}

void TKeysForWindow::Ready()
{
    if (FHold && Held == FHold)
        Held->Ready();
}

void TKeysForWindow::Drop()
{
    if (FHold && Held == FHold)
        Held->End(false);
}

QList<TTypedKey> TakeKeysHeldForWindow()
{
    return Held ? Held->TakeAll() : QList<TTypedKey>{};
}

bool KeysHeldForWindow() { return Held != nullptr; }
