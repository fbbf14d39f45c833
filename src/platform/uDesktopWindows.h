#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the desktop tells about windows of every program: which window is in front and which
// process owns it, and whether a compositing manager draws translucent windows. On X11 this is read
// from the window manager's root-window properties (_NET_ACTIVE_WINDOW, _NET_WM_PID, the
// _NET_WM_CM_Sn selection) and the screen saver extension (the session's idle time) over a
// connection of our own; where that cannot be read (no X display,
// the offscreen platform, a window manager that does not publish them) the answer is "unknown".
//
// Any thread may call these; the connection is shared under a lock.

struct TForegroundWindow
{
    bool Known = false;   // false: the desktop could not tell
    quint64 Window = 0;   // 0: no window is in front
    qint64 Pid = 0;       // 0: the window does not say
};

TForegroundWindow ForegroundWindow();

// True when a compositing manager runs on the program's screen (translucent windows show as such).
bool CompositingManagerRunning();

// Milliseconds since the last input of the whole desktop session (a key or the mouse, in any
// program), as the X server's screen saver extension counts them; nullopt where the desktop cannot
// tell (no X display, the offscreen platform, a server without the extension).
std::optional<qint64> SessionIdleMs();
// Tests: answers from the source instead of the desktop; an empty source asks the desktop again.
void SetSessionIdleForTests(std::function<std::optional<qint64>()> source);

// Tests: answers from these functions instead of the desktop until reset with empty functions.
void SetForegroundWindowForTests(std::function<TForegroundWindow()> source);
void SetCompositingForTests(std::optional<bool> running);

// Whether the Escape key is held down on the keyboard now, asked of the X server itself (the key map
// of the moment), so a caller that holds back the window system's input can still see it. The
// Escape keycode is looked up once in the server's core keyboard mapping. False without an X
// display or where the server has no Escape key.
bool EscapeKeyDown();

// Whether a native event of the program's own window system connection, as a native event filter
// is handed it ("xcb_generic_event_t"), is the X server's report that the keyboard focus came to one
// of the program's windows or left it (FocusIn, FocusOut).
bool IsKeyboardFocusReport(const QByteArray &eventType, const void *message);

// Tells the program again where the keyboard focus is, after reports of it were left unread: asks
// the X server which window has the focus now and, when that differs from the program's own idea
// (ownFocus, 0 for none of its windows), sends through the server a FocusIn to that window when it
// is one of ownWindows, else a FocusOut to ownFocus. The report arrives after every report the
// server had sent before, so the program ends where the server is. Nothing without an X display.
void ReportKeyboardFocusAgain(const QList<quint64> &ownWindows, quint64 ownFocus);

// A top-level window of the desktop as the window list shows it.
struct TDesktopWindow
{
    quint64 Window = 0;
    QString Title;     // _NET_WM_NAME, else WM_NAME
    QString Class;     // the class part of WM_CLASS
    bool Visible = false;   // mapped and viewable
};

// The top-level windows of every program (the window manager's client list, else the root
// window's children), in stacking order; empty without an X display.
QList<TDesktopWindow> TopLevelWindows();
// Whether the desktop's windows can be listed at all (an X display is reachable, or tests supply the
// list). False means TopLevelWindows() cannot tell, not that no window is open.
bool TopLevelWindowsKnown();
void SetTopLevelWindowsForTests(std::function<QList<TDesktopWindow>()> source);

// Whether the window in front is this program's or QuickBooks Desktop's. A desktop that cannot
// tell counts as ours (nothing is hidden on a guess); no window in front counts as not ours.
bool ForegroundIsOursOrQuickBooks();

// Whether the process runs QuickBooks Desktop (its program file is QBW32.EXE or QBW.EXE, in any
// case). The last process found to be QuickBooks and the last found not to be are remembered, so
// the file name is read only when the process in front changes. 0 is never QuickBooks.
bool IsQuickBooksProcess(qint64 pid);
// For tests: forgets the remembered processes.
void ResetQuickBooksProcessMemory();
