/*
 * Lists the top-level windows of an X display and changes their stacking, focus and top-most state
 * over an xcb connection of its own. The constructor ends either with a working connection and the
 * root window or with FConn null, and the public methods test FConn before they talk to the
 * server. Atom, WindowManagerRuns and SendToRoot make no such test, so call them only after it. A
 * change is asked of the window manager by a message to the root when one runs, and else made on
 * the window directly.
 */
#include "uXWindows.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct TFree
{
    void operator()(void *p) const { std::free(p); }
};
template <class T> using TReply = std::unique_ptr<T, TFree>;

// longs counts 32-bit units: 128 reads at most 512 bytes, and a longer value is cut there. The
// result is null for XCB_ATOM_NONE and for a failed request, so callers must test it.
TReply<xcb_get_property_reply_t> Property(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type, quint32 longs)
{
    if (property == XCB_ATOM_NONE)
        return nullptr;
    return TReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, longs), nullptr));
}

// Reads at most 4096 values. A missing property has format 0 and one of another type arrives
// without its value, so both give an empty list, as a failed request does.
std::vector<quint32> Card32List(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const auto reply = Property(conn, window, property, type, 4096);
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    return std::vector<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<quint32> Card32(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const std::vector<quint32> values = Card32List(conn, window, property, type);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

// XCB_ATOM_NONE never matches: Atom returns it when the server gave no answer, and a state that
// could not be looked up must read as not set.
bool Contains(const std::vector<quint32> &values, quint32 value)
{
    return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

TXDesktop::TXDesktop()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure in the error state of the object it returns, which still has to
    // be released with xcb_disconnect.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The display string may choose a screen: with screenNumber 1 the iterator moves on once.
    // Running out of screens leaves rem at 0.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return;
    }
    FConn = conn;
    FRoot = it.data->root;
}

TXDesktop::~TXDesktop()
{
    if (FConn)
        xcb_disconnect(FConn);
}

// An atom keeps its value while the X server runs, so the cache saves a round trip for a name this
// thread has asked before. No answer gives XCB_ATOM_NONE, which Property and Contains treat as
// nothing there.
quint32 TXDesktop::Atom(const char *name)
{
    static thread_local QHash<QByteArray, quint32> cache;
    const QByteArray key(name);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    TReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, uint16_t(key.size()), key.constData()), nullptr));
    const quint32 atom = reply ? quint32(reply->atom) : quint32(XCB_ATOM_NONE);
    cache.insert(key, atom);
    return atom;
}

bool TXDesktop::WindowManagerRuns()
{
    return Card32(FConn, FRoot, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).value_or(0) != 0;
}

QList<TXWindow> TXDesktop::Windows()
{
    if (!FConn)
        return {};
    // The window manager's list runs from the bottom of the stack up, as do the root's children.
    std::vector<quint32> ids = Card32List(FConn, FRoot, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (ids.empty()) {
        TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(FConn, xcb_query_tree(FConn, FRoot), nullptr));
        if (tree) {
            const xcb_window_t *w = xcb_query_tree_children(tree.get());
            ids.assign(w, w + xcb_query_tree_children_length(tree.get()));
        }
    }
    const xcb_atom_t netName = Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom("UTF8_STRING");
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
    const xcb_atom_t stateAtom = Atom("_NET_WM_STATE");
    const xcb_atom_t above = Atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t hidden = Atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t typeAtom = Atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = Atom("_NET_WM_WINDOW_TYPE_DIALOG");

    // Ask for everything first, then collect the answers: one round trip for the whole list.
    struct TAsk
    {
        xcb_get_window_attributes_cookie_t Attrs;
        xcb_get_geometry_cookie_t Geometry;
        xcb_translate_coordinates_cookie_t Origin;
        xcb_get_property_cookie_t Pid, Owner, State, Type, NetName, Name, Class;
    };
    std::vector<TAsk> asks;
    asks.reserve(ids.size());
    for (xcb_window_t id : ids) {
        TAsk a;
        a.Attrs = xcb_get_window_attributes(FConn, id);
        a.Geometry = xcb_get_geometry(FConn, id);
        // The geometry is relative to the parent, which may be the window manager's frame, so the
        // window's corner 0,0 is translated to the root to get its place on the screen.
        a.Origin = xcb_translate_coordinates(FConn, id, FRoot, 0, 0);
        a.Pid = xcb_get_property(FConn, 0, id, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        a.Owner = xcb_get_property(FConn, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
        a.State = xcb_get_property(FConn, 0, id, stateAtom, XCB_ATOM_ATOM, 0, 64);
        a.Type = xcb_get_property(FConn, 0, id, typeAtom, XCB_ATOM_ATOM, 0, 64);
        a.NetName = xcb_get_property(FConn, 0, id, netName, utf8, 0, 128);
        a.Name = xcb_get_property(FConn, 0, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 128);
        a.Class = xcb_get_property(FConn, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
        asks.push_back(a);
    }
    // Reads as Card32List does, but from a request already sent; calling that helper here would
    // wait a round trip for each property.
    const auto card32s = [this](xcb_get_property_cookie_t cookie) {
        TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(FConn, cookie, nullptr));
        if (!r || r->format != 32)
            return std::vector<quint32>{};
        const auto *v = static_cast<const quint32 *>(xcb_get_property_value(r.get()));
        return std::vector<quint32>(v, v + xcb_get_property_value_length(r.get()) / 4);
    };
    const auto text = [this](xcb_get_property_cookie_t cookie) {
        TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(FConn, cookie, nullptr));
        if (!r || r->format != 8)
            return QByteArray();
        return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    };

    QList<TXWindow> windows;
    windows.reserve(qsizetype(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        const TAsk &a = asks[i];
        TXWindow w;
        w.Window = ids[i];
        TReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(FConn, a.Attrs, nullptr));
        // A window that closed after the list was read gives null replies; its entry stays in the
        // result, with Visible false.
        w.Visible = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(FConn, a.Geometry, nullptr));
        TReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(FConn, a.Origin, nullptr));
        if (geometry && origin)
            w.Rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const std::vector<quint32> pid = card32s(a.Pid);
        w.Pid = pid.empty() ? 0 : qint64(pid.front());
        const std::vector<quint32> owner = card32s(a.Owner);
        w.Owner = owner.empty() ? 0 : owner.front();
        const std::vector<quint32> state = card32s(a.State);
        w.TopMost = Contains(state, above);
        w.Minimised = Contains(state, hidden);
        QByteArray title = text(a.NetName);
        if (title.isEmpty())
            title = text(a.Name);
        w.Title = QString::fromUtf8(title).left(512);
        // WM_CLASS holds the instance and the class, each ending in a zero byte.
        const QList<QByteArray> parts = text(a.Class).split('\0');
        QString wmClass;
        // The last part that is not empty wins: instance app and class App split into app, App and
        // an empty part, which gives App.
        for (const QByteArray &part : parts)
            if (!part.isEmpty())
                wmClass = QString::fromUtf8(part);
        w.Class = Contains(card32s(a.Type), dialog) ? QStringLiteral("#32770") : wmClass.left(256);
        // ids runs from the bottom up, so prepending puts the topmost window first.
        windows.prepend(w);
    }
    return windows;
}

bool TXDesktop::Visible(quint64 window)
{
    if (!FConn)
        return false;
    TReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, xcb_window_t(window)), nullptr));
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The event mask makes the message reach the window manager, which holds substructure redirect on
// the root. The request is only queued, so the caller must flush.
void TXDesktop::SendToRoot(quint64 window, quint32 type, const quint32 (&data)[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(FConn, 0, FRoot, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

void TXDesktop::SetTopMost(quint64 window, bool topMost)
{
    if (!FConn || window == 0)
        return;
    const xcb_atom_t stateAtom = Atom("_NET_WM_STATE");
    const xcb_atom_t above = Atom("_NET_WM_STATE_ABOVE");
    if (WindowManagerRuns()) {
        // The first value adds the state with 1 and removes it with 0; the fourth says that an
        // ordinary application asks.
        SendToRoot(window, stateAtom, {topMost ? 1u : 0u, above, 0, 1, 0});
        xcb_flush(FConn);
        return;
    }
    // No window manager: the state lives on the window itself, and the stacking is ours to change.
    std::vector<quint32> state = Card32List(FConn, xcb_window_t(window), stateAtom, XCB_ATOM_ATOM);
    // The property is replaced as a whole, so the other states are read first and written back.
    // Erasing before adding leaves one entry when the window was top-most already.
    std::erase(state, above);
    if (topMost)
        state.push_back(above);
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, xcb_window_t(window), stateAtom, XCB_ATOM_ATOM, 32,
                        quint32(state.size()), state.data());
    // Clearing the state does not lower the window; it keeps its place in the stack.
    if (topMost) {
        const quint32 mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(FConn, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }
    xcb_flush(FConn);
}

void TXDesktop::BringToFront(quint64 window)
{
    if (!FConn || window == 0)
        return;
    if (WindowManagerRuns()) {
        // The leading 2 marks the request as one made for the user, as a pager does, and not as an
        // application's own.
        SendToRoot(window, Atom("_NET_ACTIVE_WINDOW"), {2u, XCB_CURRENT_TIME, 0, 0, 0});
    } else {
        const quint32 mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(FConn, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        xcb_set_input_focus(FConn, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
    }
    xcb_flush(FConn);
}

// Sends a ping and polls this connection until the answer, the time-out or a broken connection. A
// window that takes pings gives false in the last two cases, and also at once with timeoutMs 0, as
// the loop is then not entered. Events read while waiting are dropped.
bool TXDesktop::Answers(quint64 window, int timeoutMs)
{
    if (!FConn || window == 0)
        return true;
    const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
    const xcb_atom_t ping = Atom("_NET_WM_PING");
    if (!Contains(Card32List(FConn, xcb_window_t(window), protocols, XCB_ATOM_ATOM), ping))
        return true;
    // The window answers by sending the message back to the root window; listen there.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
    static quint32 serial = 1;
    const quint32 stamp = ++serial;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = stamp;
    event.data.data32[2] = xcb_window_t(window);
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(FConn, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(FConn);
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!answered && clock.elapsed() < timeoutMs) {
        TReply<xcb_generic_event_t> got(xcb_poll_for_event(FConn));
        if (!got) {
            if (xcb_connection_has_error(FConn))
                break;
            // xcb_poll_for_event does not block, so the 10 ms pause keeps the loop from spinning;
            // the time-out can be overrun by about that much.
            struct timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            continue;
        }
        // The mask strips the top bit, which marks an event sent by a client, as the answer is.
        // Errors of earlier unchecked requests come through the same queue with type 0 and are
        // passed over.
        if ((got->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(got.get());
        // The stamp is compared so that a late answer to an earlier ping is not taken for this
        // one, and the window because answers to other programs' pings reach the root too.
        answered = message->type == protocols && message->data.data32[0] == ping && message->data.data32[1] == stamp
                   && message->data.data32[2] == xcb_window_t(window);
    }
    // Without this, events about windows opening, moving and closing would pile up unread in the
    // connection's queue.
    const quint32 none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &none);
    xcb_flush(FConn);
    return answered;
}
