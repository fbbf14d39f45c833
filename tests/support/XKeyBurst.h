#pragma once

// Keys sent to a window through the X server as a burst, for the cases that run under Xvfb: each
// key a press and a release from the server's own keyboard mapping, then a mark, so that a case
// knows when the program has read every key of the burst; and the button of the modal card up now.

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QWidget>

#include "XWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The keycode whose given level (0: the key alone, 1: with Shift) types the keysym, from the
// server's core keyboard mapping; 0 when none does.
inline xcb_keycode_t KeycodeOfSymAtLevel(xcb_keysym_t sym, int level)
{
    xcb_connection_t *conn = Connection();
    const xcb_setup_t *setup = xcb_get_setup(conn);
    const int first = setup->min_keycode;
    const int count = int(setup->max_keycode) - first + 1;
    xcb_get_keyboard_mapping_reply_t *reply =
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, xcb_keycode_t(first), uint8_t(count)), nullptr);
    xcb_keycode_t found = 0;
    if (reply) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
        for (int i = 0; per > level && i + level < total && !found; i += per)
            if (syms[i + level] == sym)
                found = xcb_keycode_t(first + i / per);
        std::free(reply);
    }
    return found;
}

// The keycode of the keysym's key (its first level).
inline xcb_keycode_t KeycodeOfSym(xcb_keysym_t sym)
{
    return KeycodeOfSymAtLevel(sym, 0);
}

// The keycode that types the (lower-case) character, from the server's core keyboard mapping.
inline xcb_keycode_t KeycodeOf(char c)
{
    return KeycodeOfSym(xcb_keysym_t(QChar::fromLatin1(c).toLower().unicode()));
}

constexpr xcb_keysym_t kKeysymTab = 0xff09;

// One key event with the modifier state given (XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_CONTROL ...).
inline void SendKeyInState(xcb_window_t window, bool press, xcb_keycode_t code, uint16_t state)
{
    xcb_key_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = code;
    e.root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
    e.event = window;
    e.same_screen = 1;
    e.state = state;
    xcb_send_event(Connection(), 0, window, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char *>(&e));
}

inline void SendKey(xcb_window_t window, bool press, xcb_keycode_t code, bool shift)
{
    SendKeyInState(window, press, code, shift ? XCB_MOD_MASK_SHIFT : 0);
}

// A press and a release of the keysym's key in that state; false when the server has no such key.
inline bool SendKeySym(xcb_window_t window, xcb_keysym_t sym, uint16_t state = 0)
{
    const xcb_keycode_t code = KeycodeOfSym(sym);
    if (code == 0)
        return false;
    SendKeyInState(window, true, code, state);
    SendKeyInState(window, false, code, state);
    return true;
}

// The character's key pressed with the modifiers (Ctrl+A: 'a', XCB_MOD_MASK_CONTROL).
inline bool SendKeyChord(xcb_window_t window, char c, uint16_t state)
{
    return SendKeySym(window, xcb_keysym_t(QChar::fromLatin1(c).toLower().unicode()), state);
}

// The keycode whose second level (with Shift) types the keysym ('_', '^', ':'); 0 when none does.
inline xcb_keycode_t ShiftedKeycodeOfSym(xcb_keysym_t sym)
{
    return KeycodeOfSymAtLevel(sym, 1);
}

// The text's keys, each a press and a release (capitals, and the symbols of a key's second level,
// with Shift); false when a character has no key in the server's mapping.
inline bool SendKeyText(xcb_window_t window, const QByteArray &text)
{
    for (const char ch : text) {
        xcb_keycode_t code = KeycodeOf(ch);
        bool shift = QChar::fromLatin1(ch).isUpper();
        if (code == 0) {
            code = ShiftedKeycodeOfSym(xcb_keysym_t(uchar(ch)));
            shift = true;
        }
        if (code == 0)
            return false;
        SendKey(window, true, code, shift);
        SendKey(window, false, code, shift);
    }
    return true;
}

// Sees the mark the test sends after its keys: every key before it has been read by then.
class TMarkSeen : public QAbstractNativeEventFilter
{
public:
    explicit TMarkSeen(xcb_atom_t mark) : FMark(mark) { qApp->installNativeEventFilter(this); }
    ~TMarkSeen() override { qApp->removeNativeEventFilter(this); }
    bool Seen = false;
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *e = static_cast<const xcb_generic_event_t *>(message);
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE
            && reinterpret_cast<const xcb_client_message_event_t *>(e)->type == FMark)
            Seen = true;
        return false;
    }

private:
    xcb_atom_t FMark;
};

inline xcb_atom_t MarkAtom() { return Atom("TAVREL_TEST_TYPED_KEYS_MARK"); }

inline void SendMark(xcb_window_t window, xcb_atom_t mark)
{
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = mark;
    xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
}

inline QAbstractButton *CardButton(const QString &caption)
{
    QWidget *card = QApplication::activeModalWidget();
    if (!card)
        return nullptr;
    for (QAbstractButton *b : card->findChildren<QAbstractButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Sends the text's keys to the window, then the mark; nothing is read before the last key is out.
// False when a character has no key in the server's mapping.
inline bool SendKeyBurst(xcb_window_t window, const QByteArray &text, xcb_atom_t mark)
{
    if (!SendKeyText(window, text))
        return false;
    SendMark(window, mark);
    xcb_flush(Connection());
    return true;
}
