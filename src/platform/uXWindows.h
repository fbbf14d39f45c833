#pragma once

#include <QList>
#include <QRect>
#include <QString>

struct xcb_connection_t;

// The desktop's top-level windows with what the QuickBooks diagnosis and the prompt guard need of
// them, and the few changes the guard makes (top-most on and off, bring to front), over an X
// connection of the caller's own. Without an X display nothing can be listed (Known() is false) and
// every change does nothing.
//
// One object belongs to one thread: the prompt guard's thread keeps its own, the main thread its own.

struct TXWindow
{
    quint64 Window = 0;
    qint64 Pid = 0;          // _NET_WM_PID; 0 when the window does not say
    quint64 Owner = 0;       // WM_TRANSIENT_FOR; 0 for an unowned window
    QString Title;           // _NET_WM_NAME, else WM_NAME (at most 512 characters)
    QString Class;           // the class part of WM_CLASS; "#32770" for a dialog-type window
    QRect Rect;              // on the screen
    bool Visible = false;    // mapped and viewable
    bool Minimised = false;  // _NET_WM_STATE_HIDDEN
    bool TopMost = false;    // _NET_WM_STATE_ABOVE
};

class TXDesktop
{
public:
    // Opens a connection to the display named by DISPLAY; none without one.
    TXDesktop();
    ~TXDesktop();
    TXDesktop(const TXDesktop &) = delete;
    TXDesktop &operator=(const TXDesktop &) = delete;

    bool Known() const { return FConn != nullptr; }

    // Every top-level window, top of the stacking order first.
    QList<TXWindow> Windows();
    // Whether the window still exists and is viewable.
    bool Visible(quint64 window);
    // Sets or clears the top-most state: through the window manager when one runs, else on the window
    // itself, raising it when set.
    void SetTopMost(quint64 window, bool topMost);
    // Brings the window to the front and asks for the input focus (through the window manager when
    // one runs).
    void BringToFront(quint64 window);
    // Whether the window answers a _NET_WM_PING within timeoutMs; a window that does not take pings
    // counts as answering.
    bool Answers(quint64 window, int timeoutMs);

private:
    quint32 Atom(const char *name);
    bool WindowManagerRuns();
    void SendToRoot(quint64 window, quint32 type, const quint32 (&data)[5]);

    xcb_connection_t *FConn = nullptr;
    quint32 FRoot = 0;
};
