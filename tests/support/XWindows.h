#pragma once

// The X server and the window manager as the cases that run under Xvfb see them: the connection,
// atoms, the window manager's lists on the root window (is it running, the stacking order), a
// window's owner as the window manager reads it (WM_TRANSIENT_FOR), and the keyboard focus.

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

inline xcb_connection_t *Connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(const char *name)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window ids a window holds under a property of type WINDOW (the first of them for a single one).
inline QList<quint32> WindowsProperty(xcb_window_t window, xcb_atom_t property)
{
    QList<quint32> ids;
    xcb_connection_t *c = Connection();
    if (!c)
        return ids;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (reply) {
        const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            ids << values[i];
        std::free(reply);
    }
    return ids;
}

// The root window's list of window ids under a property (the window manager's lists).
inline QList<quint32> RootWindows(const char *property)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return {};
    return WindowsProperty(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, Atom(property));
}

// The window manager sets its check property early in its start, before it takes the windows
// mapped meanwhile: a window mapped then can be dropped, never shown. Started beside the test, it is
// ready only once it lists a window of ours as managed; a probe is shown until it does.
inline bool WindowManagerRuns()
{
    if (!QTest::qWaitFor([] { return !RootWindows("_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 20000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        QWidget probe;
        probe.setGeometry(0, 0, 8, 8);
        probe.show();
        const quint32 id = quint32(probe.winId());
        if (QTest::qWaitFor([id] { return RootWindows("_NET_CLIENT_LIST").contains(id); }, 2000))
            return true;
    }
    return false;
}

// Bottom to top as the window manager stacks them; -1 for a window it does not list.
inline int StackPlace(const QWidget *window)
{
    return int(RootWindows("_NET_CLIENT_LIST_STACKING").indexOf(quint32(window->winId())));
}

// The window's owner as the window manager reads it (WM_TRANSIENT_FOR); 0 for none.
inline quint32 TransientFor(const QWidget *window)
{
    const QList<quint32> owner = WindowsProperty(xcb_window_t(window->winId()), XCB_ATOM_WM_TRANSIENT_FOR);
    return owner.isEmpty() ? 0 : owner.first();
}

// The window that has the X server's keyboard focus: where typed keys go.
inline quint32 InputFocus()
{
    xcb_connection_t *c = Connection();
    if (!c)
        return 0;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const quint32 focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

// Gives the window the X keyboard focus, as the window manager does for a click on it.
inline void GiveTheKeyboard(const QWidget *window)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
}

// Whether the window manager keeps the window above every other (_NET_WM_STATE_ABOVE).
inline bool KeptAboveAll(const QWidget *window)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    const xcb_atom_t above = Atom("_NET_WM_STATE_ABOVE");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    bool found = false;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || atoms[i] == above;
        std::free(reply);
    }
    return found;
}

// The keycode the core keyboard mapping gives a keysym (0 when none does).
inline xcb_keycode_t KeycodeOf(xcb_keysym_t keysym)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return 0;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    xcb_keycode_t found = 0;
    if (reply) {
        const auto *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        for (int i = 0; i < count * per && !found; ++i)
            if (syms[i] == keysym)
                found = xcb_keycode_t(setup->min_keycode + i / per);
        std::free(reply);
    }
    return found;
}

// A key pressed and let go as X delivers it: to the window that has the keyboard focus, through
// the program's event queue (not straight to a widget).
inline void TypeKeyInX(xcb_keysym_t keysym, uint16_t state = 0)
{
    xcb_connection_t *c = Connection();
    const xcb_keycode_t code = KeycodeOf(keysym);
    const xcb_window_t focus = InputFocus();
    if (!c || !code || focus <= 1)
        return;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t key{};
        key.response_type = type;
        key.detail = code;
        key.time = XCB_CURRENT_TIME;
        key.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        key.event = focus;
        key.child = XCB_NONE;
        key.same_screen = 1;
        key.state = state;
        xcb_send_event(c, 1, focus, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&key));
    }
    xcb_flush(c);
}
