// The X server's key events read as the keys they type, through a core keyboard mapping given to
// the reader: case, Caps Lock, the second layout, the keys that type nothing.
#include "platform/uXKeys.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

// Keycodes 10 to 16, two layouts of two levels each.
TXKeyReader Reader()
{
    return TXKeyReader(10, 4,
                       {'s', 'S', 0x1000441, 0x1000421,   // 10: s / Cyrillic es
                        '2', '@', 0, 0,                   // 11: a digit, nothing in the second layout
                        0xff08, 0, 0, 0,                  // 12: BackSpace
                        0xff0d, 0, 0, 0,                  // 13: Return
                        0xffe1, 0, 0, 0,                  // 14: Shift_L
                        0x10020ac, 0, 0, 0,               // 15: the euro sign as a Unicode keysym
                        0xfe51, 0, 0, 0,                  // 16: a dead key (dead_acute)
                        0xff09, 0xfe20, 0, 0,             // 17: Tab, ISO_Left_Tab
                        0xff54, 0, 0, 0,                  // 18: Down
                        0xffc9, 0, 0, 0});                // 19: F12
}

xcb_key_press_event_t Key(quint8 code, quint16 state, bool press = true)
{
    xcb_key_press_event_t e{};
    e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = code;
    e.state = state;
    e.event = 0x400007;
    return e;
}

TEST(XKeys, KeysReadAsTheCharactersTheyType)
{
    const TXKeyReader reader = Reader();
    const struct
    {
        const char *Name;
        quint8 Code;
        quint16 State;
        QString Text;
        bool Modifier;
        int QtKey = -1;   // -1: the capital of the text's letter, or 0 when it types nothing
    } cases[] = {
        {"a letter", 10, 0, QStringLiteral("s"), false},
        {"with Shift", 10, XCB_MOD_MASK_SHIFT, QStringLiteral("S"), false},
        {"with Caps Lock", 10, XCB_MOD_MASK_LOCK, QStringLiteral("S"), false},
        {"Shift with Caps Lock", 10, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK, QStringLiteral("s"), false},
        {"Caps Lock leaves a digit", 11, XCB_MOD_MASK_LOCK, QStringLiteral("2"), false},
        {"a symbol with Shift", 11, XCB_MOD_MASK_SHIFT, QStringLiteral("@"), false},
        {"the second layout", 10, 1 << 13, QString(QChar(0x0441)), false},
        {"the second layout with Shift", 10, (1 << 13) | XCB_MOD_MASK_SHIFT, QString(QChar(0x0421)), false},
        {"a key the second layout leaves empty", 11, 1 << 13, QStringLiteral("2"), false},
        {"a third layout", 10, 2 << 13, QString(), false},
        {"Backspace", 12, 0, QString(QChar(0x08)), false, 0x01000003},
        {"Return types nothing", 13, 0, QString(), false, 0x01000004},
        {"Ctrl+Return", 13, XCB_MOD_MASK_CONTROL, QString(), false, 0x01000004},
        {"Tab", 17, 0, QString(), false, 0x01000001},
        {"Shift+Tab", 17, XCB_MOD_MASK_SHIFT, QString(), false, 0x01000002},
        {"an arrow", 18, 0, QString(), false, 0x01000015},
        {"F12", 19, 0, QString(), false, 0x0100003b},
        {"with Ctrl", 10, XCB_MOD_MASK_CONTROL, QString(), false, int('S')},
        {"a digit with Alt", 11, XCB_MOD_MASK_1, QString(), false, int('2')},
        {"with AltGr", 10, XCB_MOD_MASK_5, QString(), false, int('S')},
        {"Shift alone", 14, 0, QString(), true},
        {"a Unicode keysym", 15, 0, QString(QChar(0x20ac)), false},
        {"a dead key", 16, 0, QString(), false},
        {"a keycode the mapping lacks", 40, 0, QString(), false},
    };
    for (const auto &c : cases) {
        const xcb_key_press_event_t e = Key(c.Code, c.State);
        TNativeKey key;
        ASSERT_TRUE(reader.Read(QByteArrayLiteral("xcb_generic_event_t"), &e, key)) << c.Name;
        EXPECT_TRUE(key.Press) << c.Name;
        EXPECT_EQ(key.Code, c.Code) << c.Name;
        EXPECT_EQ(key.Text, c.Text) << c.Name;
        EXPECT_EQ(key.Modifier, c.Modifier) << c.Name;
        const int qtKey = c.QtKey >= 0 ? c.QtKey : c.Text.isEmpty() ? 0 : int(c.Text.at(0).toUpper().unicode());
        EXPECT_EQ(key.QtKey, qtKey) << c.Name;
        EXPECT_EQ(key.Control, bool(c.State & XCB_MOD_MASK_CONTROL)) << c.Name;
        EXPECT_EQ(key.Alt, bool(c.State & XCB_MOD_MASK_1)) << c.Name;
    }
    // Letters carry the Qt key of their capital; Backspace its own.
    TNativeKey key;
    const xcb_key_press_event_t s = Key(10, 0);
    reader.Read(QByteArrayLiteral("xcb_generic_event_t"), &s, key);
    EXPECT_EQ(key.QtKey, int('S'));
    EXPECT_EQ(key.Window, 0x400007u) << "the window the key was aimed at";
    const xcb_key_press_event_t back = Key(12, 0);
    reader.Read(QByteArrayLiteral("xcb_generic_event_t"), &back, key);
    EXPECT_EQ(key.QtKey, 0x01000003);
}

TEST(XKeys, ReleasesAndOtherEventsAreToldApart)
{
    const TXKeyReader reader = Reader();
    const xcb_key_press_event_t release = Key(10, 0, false);
    TNativeKey key;
    ASSERT_TRUE(reader.Read(QByteArrayLiteral("xcb_generic_event_t"), &release, key));
    EXPECT_FALSE(key.Press);
    // A key event sent by another client carries the sent flag: it is read all the same.
    xcb_key_press_event_t sent = Key(10, 0);
    sent.response_type |= 0x80;
    ASSERT_TRUE(reader.Read(QByteArrayLiteral("xcb_generic_event_t"), &sent, key));
    EXPECT_EQ(key.Text, QStringLiteral("s"));
    xcb_generic_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    EXPECT_FALSE(reader.Read(QByteArrayLiteral("xcb_generic_event_t"), &focus, key));
    EXPECT_FALSE(reader.Read(QByteArrayLiteral("windows_generic_MSG"), &sent, key));
    // Without a display's mapping nothing types.
    const TXKeyReader empty(0, 0, {});
    ASSERT_TRUE(empty.Read(QByteArrayLiteral("xcb_generic_event_t"), &sent, key));
    EXPECT_TRUE(key.Text.isEmpty());
}

} // namespace
