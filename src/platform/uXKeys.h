#pragma once

// The X server's key events read as the keys they type. Qt hands a key to the window it holds the
// keyboard focus for; while a modal window is up, a key for a window it blocks is dropped before any
// event filter sees it. The X server aims each key at the window that had its focus when the key
// was typed, and the focus reaches a newly shown window only once the window manager has moved it:
// keys typed at speed as a card comes up are aimed at the window the user was typing in, and a
// holder of typed keys (ui/uTypedKeys) must take them from the window system's own events, as a
// native event filter is handed them ("xcb_generic_event_t").
//
// The character of a key comes from the server's core keyboard mapping (first level, or the second
// with Shift; Caps Lock turns letters over; the first or second layout, as the event's state
// says) as it is when the reader is made: a printable
// character (a Latin-1 or a Unicode keysym), or Backspace and Delete. A key pressed with Ctrl, Alt,
// AltGr or Meta, a dead key, a keysym of the older character sets beyond Latin-1 and the other
// keys of the keyboard (Enter, Tab, the arrows, the keypad) type nothing. Without an X display the
// reader reads nothing.
//
// A holder of every key (ui/uTypedKeys) needs the other keys as well: the Qt key of Return, Enter,
// Tab (Backtab with Shift), Esc, the arrows, Home, End, Page Up and Down, Insert, the Menu key and
// F1 to F12, and of a letter or digit typed with Ctrl, Alt or Meta, with the modifiers held and the
// window the key was aimed at.

#include <QByteArray>
#include <QString>

#include <vector>

struct TNativeKey
{
    bool Press = false;      // a press, else a release
    quint8 Code = 0;         // the key's keycode
    bool Modifier = false;   // Shift, Ctrl, Alt, Caps Lock, AltGr and the like
    bool Shift = false;      // Shift was held
    bool Control = false;    // Ctrl was held
    bool Alt = false;        // Alt was held
    bool Meta = false;       // the Super (Windows) key was held
    quint32 Window = 0;      // the window the key was aimed at
    int QtKey = 0;           // the Qt::Key of a key that types, of one of the other keys above, else 0
    QString Text;            // what the key types; empty when it types nothing
};

class TXKeyReader
{
public:
    TXKeyReader();   // reads the core keyboard mapping of the X server
    // A mapping given instead (tests): the keysyms of each keycode from firstCode on, perCode each.
    TXKeyReader(int firstCode, int perCode, std::vector<quint32> syms);

    // True when message is a key press or release of the X server; key then tells of it.
    bool Read(const QByteArray &eventType, const void *message, TNativeKey &key) const;

private:
    int FFirstCode = 0;
    int FPerCode = 0;
    std::vector<quint32> FSyms;
};
