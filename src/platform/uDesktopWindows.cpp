/*
 * Asks the X server, over one shared xcb connection, about the active window, the open windows,
 * compositing, idle time, the keyboard focus and the Escape key, and keeps track of which process
 * ids were recognised by their image name. The public functions take g_lock, answer from a test
 * source where one is installed, and otherwise call the matching Read function, which gets the
 * connection from Connection(). Each question waits for the server's reply while the lock is held.
 * Without a display the answers are empty, false or unknown. The process id memory has its own
 * lock and is filled by IsQuickBooksProcess.
 */
#include "uDesktopWindows.h"

#include "uProcessList.h"

#include <QByteArray>
#include <QCoreApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <mutex>

namespace {

// Guards the test sources, the connection and the cached Escape keycode. Test sources are called
// with it held and it is not recursive, so a source must not call back into the public functions
// that take it.
std::mutex g_lock;
std::function<TForegroundWindow()> g_foregroundForTests;   // under g_lock
std::optional<bool> g_compositingForTests;                 // under g_lock
std::function<std::optional<qint64>()> g_sessionIdleForTests;   // under g_lock

// One connection for the life of the program, opened on first use; null when there is no X
// display. Used only under g_lock.
struct TXConnection
{
    xcb_connection_t *Conn = nullptr;
    xcb_window_t Root = 0;
    int Screen = 0;
    // Set before the first attempt, so a failed connection is remembered as well and later calls
    // return null at once instead of trying again.
    bool Tried = false;
};
TXConnection g_x;

xcb_connection_t *Connection()
{
    if (g_x.Tried)
        return g_x.Conn;
    g_x.Tried = true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through the connection's error state rather than by a null
    // pointer, and a failed connection still has to be released with xcb_disconnect.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    // xcb_connect has filled in the number of the default screen; the iterator is stepped to that
    // screen to find its root window.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // No screen is left when the display name asks for a number the server does not have.
    if (!it.rem) {
        xcb_disconnect(conn);
        return nullptr;
    }
    // Stored after the checks have passed, so a non-null Conn comes with a valid Root and Screen.
    g_x.Conn = conn;
    g_x.Root = it.data->root;
    g_x.Screen = screenNumber;
    return conn;
}

xcb_atom_t Atom(xcb_connection_t *conn, const QByteArray &name)
{
    // The 1 asks for the atom only if it exists already. A name that no program has registered
    // gives XCB_ATOM_NONE, which the callers take as "no such property or selection". A reply
    // belongs to the caller and must be freed, here and in the functions below.
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The first 32-bit value of a window's property, if it has one.
std::optional<quint32> Card32Property(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    // The length is counted in units of four bytes, so 1 fetches a single value. The reply is null
    // on an error, for instance when the window has just been closed.
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 1), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<quint32> value;
    // A property that is missing or of another type comes back without data, so both the format
    // and the length are checked before the value is read.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

TForegroundWindow ReadForeground()
{
    xcb_connection_t *conn = Connection();
    if (!conn)
        return {};
    const auto active = Card32Property(conn, g_x.Root, Atom(conn, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active)
        return {};   // the window manager does not publish the active window
    TForegroundWindow result;
    // Known with Window 0 means that the window manager says no window is active, which
    // ForegroundIsOursOrQuickBooks treats differently from not knowing.
    result.Known = true;
    result.Window = *active;
    if (*active != 0) {
        const auto pid = Card32Property(conn, *active, Atom(conn, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
        // Pid stays 0 when the window does not state its process.
        result.Pid = pid ? qint64(*pid) : 0;
    }
    return result;
}

bool ReadCompositing()
{
    xcb_connection_t *conn = Connection();
    if (!conn)
        return false;
    // Each screen has its own selection, "_NET_WM_CM_S0" for screen 0, and a running compositing
    // manager is its owner. No atom or no owner means there is none.
    const xcb_atom_t selection = Atom(conn, QByteArray("_NET_WM_CM_S") + QByteArray::number(g_x.Screen));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply
        = xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

std::optional<qint64> ReadSessionIdle()
{
    xcb_connection_t *conn = Connection();
    if (!conn)
        return std::nullopt;
    // This data is cached by the connection and belongs to it, so unlike the replies it is not
    // freed. The check must come before the query: a request to an extension the server lacks puts
    // the whole connection into an error state.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(conn, &xcb_screensaver_id);
    if (!extension || !extension->present)
        return std::nullopt;
    xcb_screensaver_query_info_reply_t *reply
        = xcb_screensaver_query_info_reply(conn, xcb_screensaver_query_info(conn, g_x.Root), nullptr);
    if (!reply)
        return std::nullopt;
    const qint64 idle = reply->ms_since_user_input;
    std::free(reply);
    return idle;
}

// A text property of a window, at most 128 characters.
QString TextProperty(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    // 64 units of four bytes fetch at most 256 bytes, however long the property is.
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 64), nullptr);
    if (!reply)
        return {};
    QByteArray bytes;
    if (reply->format == 8)
        bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return QString::fromUtf8(bytes).left(128);
}

std::function<QList<TDesktopWindow>()> g_windowsForTests;   // under g_lock

constexpr quint32 kEscapeKeysym = 0xff1b;   // XK_Escape

// The keycode that carries the Escape keysym, looked up once; 0 when there is none.
xcb_keycode_t EscapeKeycode(xcb_connection_t *conn)
{
    // Both statics are read and written under g_lock, held by EscapeKeyDown. The first outcome
    // stays for the life of the process, including 0 after a failed lookup.
    static bool looked = false;
    static xcb_keycode_t found = 0;
    if (looked)
        return found;
    looked = true;
    const xcb_setup_t *setup = xcb_get_setup(conn);
    const int first = setup->min_keycode;
    // Both ends of the range are included: keycodes 8 to 255 make 248.
    const int count = int(setup->max_keycode) - first + 1;
    if (count <= 0)
        return 0;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    // The table has perCode entries for each keycode, one row after another, so the row number is
    // i / perCode: with first 8 and 7 entries a row, index 7 belongs to keycode 9. The test of
    // perCode also keeps the division from being by zero.
    for (int i = 0; perCode > 0 && i < total && !found; ++i) {
        if (syms[i] == kEscapeKeysym)
            found = xcb_keycode_t(first + i / perCode);
    }
    std::free(reply);
    return found;
}

bool ReadEscapeDown()
{
    xcb_connection_t *conn = Connection();
    if (!conn)
        return false;
    const xcb_keycode_t code = EscapeKeycode(conn);
    if (code == 0)
        return false;
    xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(conn, xcb_query_keymap(conn), nullptr);
    if (!reply)
        return false;
    // The reply holds one bit for each keycode, eight to a byte: keycode 9 is bit 1 of byte 1.
    const bool down = (reply->keys[code / 8] >> (code % 8)) & 1;
    std::free(reply);
    return down;
}

QList<TDesktopWindow> ReadTopLevelWindows()
{
    xcb_connection_t *conn = Connection();
    if (!conn)
        return {};
    std::vector<xcb_window_t> ids;
    // The window manager's list of the windows it manages, from the bottom of the stack to the
    // top; that order is kept in the result.
    const xcb_atom_t clientList = Atom(conn, "_NET_CLIENT_LIST_STACKING");
    if (clientList != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, g_x.Root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (reply) {
            if (reply->format == 32) {
                const auto *w = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
                // The length is in bytes and a window id takes four. The ids are copied because
                // the reply is freed next.
                ids.assign(w, w + xcb_get_property_value_length(reply) / 4);
            }
            std::free(reply);
        }
    }
    // Without a published list the direct children of the root are taken. Under some window
    // managers these are frames around the programs' windows, which may lack a title or class of
    // their own.
    if (ids.empty()) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, g_x.Root), nullptr);
        if (tree) {
            const xcb_window_t *w = xcb_query_tree_children(tree);
            ids.assign(w, w + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    const xcb_atom_t netName = Atom(conn, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(conn, "UTF8_STRING");
    QList<TDesktopWindow> windows;
    for (xcb_window_t id : ids) {
        TDesktopWindow w;
        w.Window = id;
        xcb_get_window_attributes_reply_t *attrs
            = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, id), nullptr);
        // A window can close between the listing and this question. It then stays in the result
        // with Visible at its default and whatever text could be read.
        if (attrs) {
            // Viewable means that the window and all its ancestors are mapped; it may still be
            // covered by others.
            w.Visible = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
        }
        w.Title = TextProperty(conn, id, netName, utf8);
        // Programs that do not set the UTF-8 title may still have the older WM_NAME.
        if (w.Title.isEmpty())
            w.Title = TextProperty(conn, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        // WM_CLASS holds the instance and the class, each ending in a zero byte.
        const QString wmClass = TextProperty(conn, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // The last part is the class: "edit", zero, "Editor", zero gives "Editor". Skipping empty
        // parts drops the one after the final zero byte.
        const QStringList parts = wmClass.split(QChar(0), Qt::SkipEmptyParts);
        w.Class = parts.isEmpty() ? QString() : parts.last();
        windows << w;
    }
    return windows;
}

} // namespace

QList<TDesktopWindow> TopLevelWindows()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_windowsForTests)
        return g_windowsForTests();
    return ReadTopLevelWindows();
}

bool TopLevelWindowsKnown()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Tells an empty list of windows from having no display to ask; a test source counts as known.
    return g_windowsForTests || Connection() != nullptr;
}

void SetTopLevelWindowsForTests(std::function<QList<TDesktopWindow>()> source)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // An empty function brings back the reading from the server; the other setters for tests work
    // the same way.
    g_windowsForTests = std::move(source);
}

bool IsKeyboardFocusReport(const QByteArray &eventType, const void *message)
{
    if (!message || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    // The top bit marks events sent by a program instead of the server. Masking it off lets the
    // reports sent by ReportKeyboardFocusAgain be recognised too.
    const uint8_t type = static_cast<const xcb_generic_event_t *>(message)->response_type & 0x7f;
    return type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT;
}

void ReportKeyboardFocusAgain(const QList<quint64> &ownWindows, quint64 ownFocus)
{
    std::lock_guard<std::mutex> guard(g_lock);
    xcb_connection_t *conn = Connection();
    if (!conn)
        return;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
    if (!reply)
        return;
    const quint64 focus = reply->focus;
    std::free(reply);
    const bool ours = focus != 0 && ownWindows.contains(focus);
    // Nothing is sent when the caller's view agrees with the server. Otherwise, with the focus on
    // our window 50 and ownFocus 0, window 50 gets a focus-in; with the focus on a foreign window
    // and ownFocus 50, window 50 gets a focus-out.
    if (ours ? focus == ownFocus : ownFocus == 0)
        return;
    xcb_focus_in_event_t report{};
    report.response_type = ours ? XCB_FOCUS_IN : XCB_FOCUS_OUT;
    report.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    report.event = xcb_window_t(ours ? focus : ownFocus);
    report.mode = XCB_NOTIFY_MODE_NORMAL;
    // The report structure is shorter than an event, and xcb_send_event reads the full length, so
    // it is copied into a zeroed buffer of that size.
    char event[32] = {};   // every event the server sends is 32 bytes long
    std::memcpy(event, &report, sizeof report);
    xcb_send_event(conn, 0, report.event, XCB_EVENT_MASK_FOCUS_CHANGE, event);
    // No reply is awaited here, so without the flush the event could sit in the output buffer
    // until the next request.
    xcb_flush(conn);
}

bool EscapeKeyDown()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return ReadEscapeDown();
}

TForegroundWindow ForegroundWindow()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_foregroundForTests)
        return g_foregroundForTests();
    return ReadForeground();
}

bool CompositingManagerRunning()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Tests whether an answer is installed, not what it is: an installed false is returned as
    // false.
    if (g_compositingForTests)
        return *g_compositingForTests;
    return ReadCompositing();
}

std::optional<qint64> SessionIdleMs()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_sessionIdleForTests)
        return g_sessionIdleForTests();
    return ReadSessionIdle();
}

void SetSessionIdleForTests(std::function<std::optional<qint64>()> source)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_sessionIdleForTests = std::move(source);
}

void SetForegroundWindowForTests(std::function<TForegroundWindow()> source)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_foregroundForTests = std::move(source);
}

void SetCompositingForTests(std::optional<bool> running)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_compositingForTests = running;
}

namespace {
// Separate from g_lock and not held while a process name is looked up. One id of each kind is
// remembered, and 0 stands for none.
std::mutex g_qbLock;
qint64 g_lastQuickBooksPid = 0;   // under g_qbLock
qint64 g_lastOtherPid = 0;        // under g_qbLock
} // namespace

bool ForegroundIsOursOrQuickBooks()
{
    const TForegroundWindow front = ForegroundWindow();
    // When the active window cannot be determined, the answer is yes, so callers go on as if the
    // front window were one of the expected ones.
    if (!front.Known)
        return true;
    if (front.Window == 0)
        return false;
    if (front.Pid == QCoreApplication::applicationPid())
        return true;
    return IsQuickBooksProcess(front.Pid);
}

bool IsQuickBooksProcess(qint64 pid)
{
    // Must come before the comparisons below: 0 is also the empty mark of both remembered ids and
    // would match them.
    if (pid == 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(g_qbLock);
        if (pid == g_lastQuickBooksPid)
            return true;
        if (pid == g_lastOtherPid)
            return false;
    }
    // Looked up outside the lock, so other threads can check remembered ids meanwhile. The result
    // replaces the last id of its kind, so switching between one matching and one other process
    // needs no further lookups.
    const bool quickBooks = IsQuickBooksImageName(ProcessImageName(pid));
    std::lock_guard<std::mutex> guard(g_qbLock);
    (quickBooks ? g_lastQuickBooksPid : g_lastOtherPid) = pid;
    return quickBooks;
}

void ResetQuickBooksProcessMemory()
{
    // The system can give the id of an ended process to a new one, and a remembered id is not
    // looked up again; clearing both makes the next question read the name afresh.
    std::lock_guard<std::mutex> guard(g_qbLock);
    g_lastQuickBooksPid = 0;
    g_lastOtherPid = 0;
}
