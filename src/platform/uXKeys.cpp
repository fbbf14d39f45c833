#include "uXKeys.h"

#include <QChar>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

constexpr quint32 kBackSpace = 0xff08, kDelete = 0xffff;
constexpr int kQtKeyBackspace = 0x01000003, kQtKeyDelete = 0x01000007;   // Qt::Key_Backspace, Qt::Key_Delete
constexpr quint16 kShiftMask = 1, kLockMask = 2, kControlMask = 4, kMod1Mask = 8, kMod4Mask = 64, kMod5Mask = 128;

// The Qt::Key of a key of the keyboard that types nothing (0 for one the holders do not need).
int SpecialQtKey(quint32 sym, bool shift)
{
    constexpr int kQtKeyEscape = 0x01000000, kQtKeyTab = 0x01000001, kQtKeyBacktab = 0x01000002, kQtKeyReturn = 0x01000004,
                  kQtKeyEnter = 0x01000005, kQtKeyInsert = 0x01000006, kQtKeyHome = 0x01000010, kQtKeyEnd = 0x01000011,
                  kQtKeyLeft = 0x01000012, kQtKeyPageUp = 0x01000016, kQtKeyMenu = 0x01000055, kQtKeyF1 = 0x01000030;
    if (sym == 0xff09 || sym == 0xfe20)   // Tab, ISO_Left_Tab
        return shift || sym == 0xfe20 ? kQtKeyBacktab : kQtKeyTab;
    if (sym >= 0xff51 && sym <= 0xff54)   // Left, Up, Right, Down
        return kQtKeyLeft + int(sym - 0xff51);
    if (sym >= 0xffbe && sym <= 0xffc9)   // F1 .. F12
        return kQtKeyF1 + int(sym - 0xffbe);
    switch (sym) {
    case 0xff1b: return kQtKeyEscape;
    case 0xff0d: return kQtKeyReturn;
    case 0xff8d: return kQtKeyEnter;
    case 0xff63: return kQtKeyInsert;
    case 0xff50: return kQtKeyHome;
    case 0xff57: return kQtKeyEnd;
    case 0xff55: return kQtKeyPageUp;
    case 0xff56: return kQtKeyPageUp + 1;   // Page Down
    case 0xff67: return kQtKeyMenu;
    default: return 0;
    }
}

bool IsModifierSym(quint32 sym)
{
    return (sym >= 0xffe1 && sym <= 0xffee)     // Shift, Control, Caps Lock, Shift Lock, Meta, Alt, Super, Hyper
           || (sym >= 0xfe01 && sym <= 0xfe0f)  // the ISO level and group shifts (AltGr among them)
           || sym == 0xff7e || sym == 0xff7f;   // Mode_switch, Num_Lock
}

// The character of a keysym: Latin-1 keysyms are their own code, Unicode ones carry it.
QString SymText(quint32 sym)
{
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return QString(QChar(char16_t(sym)));
    if (sym >= 0x01000100 && sym <= 0x0110ffff) {
        const char32_t code = sym - 0x01000000;
        return QString::fromUcs4(&code, 1);
    }
    return {};
}

} // namespace

TXKeyReader::TXKeyReader()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(conn);
    const int first = setup->min_keycode;
    const int count = int(setup->max_keycode) - first + 1;
    if (count > 0) {
        if (xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
                conn, xcb_get_keyboard_mapping(conn, xcb_keycode_t(first), uint8_t(count)), nullptr)) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
            FSyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
            FPerCode = reply->keysyms_per_keycode;
            FFirstCode = first;
            std::free(reply);
        }
    }
    xcb_disconnect(conn);
}

TXKeyReader::TXKeyReader(int firstCode, int perCode, std::vector<quint32> syms)
    : FFirstCode(firstCode), FPerCode(perCode), FSyms(std::move(syms))
{
}

bool TXKeyReader::Read(const QByteArray &eventType, const void *message, TNativeKey &key) const
{
    if (!message || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    const auto *event = static_cast<const xcb_key_press_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    key = TNativeKey();
    key.Press = type == XCB_KEY_PRESS;
    key.Code = event->detail;
    key.Shift = event->state & kShiftMask;
    key.Control = event->state & kControlMask;
    key.Alt = event->state & kMod1Mask;
    key.Meta = event->state & kMod4Mask;
    key.Window = event->event;
    const qsizetype at = qsizetype(int(event->detail) - FFirstCode) * FPerCode;
    if (FPerCode <= 0 || at < 0 || at >= qsizetype(FSyms.size()))
        return true;
    const auto sym = [&](int index) { return index < FPerCode ? FSyms[size_t(at + index)] : 0u; };
    key.Modifier = IsModifierSym(sym(0));
    if (key.Modifier)
        return true;
    if (const int special = SpecialQtKey(sym(0), key.Shift)) {
        key.QtKey = special;
        return true;
    }
    if (event->state & (kControlMask | kMod1Mask | kMod4Mask | kMod5Mask)) {
        // A shortcut types nothing; its letter or digit names the key.
        const quint32 base = sym(0);
        if ((base >= '0' && base <= '9') || (base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z'))
            key.QtKey = int(QChar(char16_t(base)).toUpper().unicode());
        return true;
    }
    // The keyboard layout in use (the group in the state's bits 13 and 14): the core mapping holds
    // the first two, and a key the second one leaves empty types as in the first.
    const int group = (event->state >> 13) & 3;
    if (group > 1)
        return true;
    const int first = group == 1 && sym(2) != 0 ? 2 : 0;
    const quint32 lower = sym(first);
    const quint32 upper = sym(first + 1);
    if (lower == kBackSpace || lower == kDelete) {
        key.QtKey = lower == kBackSpace ? kQtKeyBackspace : kQtKeyDelete;
        key.Text = QString(QChar(char16_t(lower == kBackSpace ? 0x08 : 0x7f)));
        return true;
    }
    QString text = SymText(key.Shift && upper != 0 ? upper : lower);
    if (text.size() == 1 && text.at(0).isLetter()) {
        // A letter's case: Shift, turned over by Caps Lock.
        const bool capital = key.Shift != bool(event->state & kLockMask);
        text = capital ? text.toUpper() : text.toLower();
    }
    if (text.isEmpty() || !text.at(0).isPrint())
        return true;
    key.Text = text;
    key.QtKey = text.size() == 1 ? int(text.at(0).toUpper().unicode()) : 0;
    return true;
}
