// Keys typed at speed into a data-aware box on a real X server (the CTest entry ui_typed_keys_xvfb
// runs it under Xvfb): the first key starts the row's edit, whose question ("Edit this rule?") comes
// up as a real modal card, and the keys typed after it were all in the window system's queue before
// the card opened, aimed at the box's window, which the card now blocks. "Save changes" lets every
// one of them into the box, in order; "Leave it as is" lets none in.
#include "platform/uMemTable.h"
#include "ui/uCardVariants.h"
#include "ui/uDataBinding.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractNativeEventFilter>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

xcb_connection_t *Connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The keycode that types the (lower-case) character, from the server's core keyboard mapping.
xcb_keycode_t KeycodeOf(char c)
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
        for (int i = 0; per > 0 && i < total && !found; i += per)
            if (syms[i] == xcb_keysym_t(QChar::fromLatin1(c).toLower().unicode()))
                found = xcb_keycode_t(first + i / per);
        std::free(reply);
    }
    return found;
}

void SendKey(xcb_window_t window, bool press, xcb_keycode_t code, bool shift)
{
    xcb_key_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = code;
    e.root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
    e.event = window;
    e.same_screen = 1;
    e.state = shift ? XCB_MOD_MASK_SHIFT : 0;
    xcb_send_event(Connection(), 0, window, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char *>(&e));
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

xcb_atom_t MarkAtom()
{
    static const char name[] = "TAVREL_TEST_TYPED_KEYS_MARK";
    xcb_connection_t *c = Connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void SendMark(xcb_window_t window, xcb_atom_t mark)
{
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = mark;
    xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
}

QAbstractButton *CardButton(const QString &caption)
{
    QWidget *card = QApplication::activeModalWidget();
    if (!card)
        return nullptr;
    for (QAbstractButton *b : card->findChildren<QAbstractButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

TEST(TypedKeysXvfb, KeysTypedInABurstAsTheCardOpensReachTheBoxWholeOrNotAtAll)
{
    ASSERT_TRUE(Connection()) << "runs on a real X server";
    const struct
    {
        const char *Answer;
        const char *Text;
        bool Editing;
    } cases[] = {{"Save changes", "Sysco food supplies", true}, {"Leave it as is", "COMCAST", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Answer);
        TMemTable rules;
        rules.AddField(QStringLiteral("RULE_NAME"), ftString, 80);
        rules.CreateDataSet();
        rules.Append();
        rules.FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("COMCAST"));
        rules.Post();
        // The data module's question about the edit, as a real card.
        rules.AfterEdit = [](TMemTable &table) {
            if (!AskCard(QStringLiteral("Edit this rule?"), {},
                         QStringLiteral("You're about to change an existing rule for this client."),
                         QStringLiteral("Save changes"), QStringLiteral("Leave it as is")))
                table.Cancel();
        };
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *name = new QLineEdit(&window);
        layout->addWidget(name);
        TDataBinding::BindLineEdit(name, rules, QStringLiteral("RULE_NAME"));
        window.resize(400, 80);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        name->setFocus();
        name->selectAll();
        ASSERT_EQ(name->text(), QStringLiteral("COMCAST"));

        // The whole name and the mark go to the server before the program reads any of it.
        const xcb_window_t target = xcb_window_t(window.windowHandle()->winId());
        const xcb_atom_t mark = MarkAtom();
        for (const char ch : QByteArray(c.Answer == QLatin1String("Save changes") ? "Sysco food supplies" : "Starbucks")) {
            const bool shift = QChar::fromLatin1(ch).isUpper();
            const xcb_keycode_t code = KeycodeOf(ch);
            ASSERT_NE(code, 0) << ch;
            SendKey(target, true, code, shift);
            SendKey(target, false, code, shift);
        }
        SendMark(target, mark);
        xcb_flush(Connection());

        // Once every key is read and the card is up, the card is answered with the mouse.
        TMarkSeen seen(mark);
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QAbstractButton *button = CardButton(QString::fromLatin1(c.Answer));
            if (!seen.Seen || !button || answered)
                return;
            answered = true;
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll.start(5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 20000));
        poll.stop();
        QCoreApplication::processEvents();
        EXPECT_EQ(name->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(rules.State() == dsEdit, c.Editing);
        if (rules.State() == dsEdit)
            rules.Cancel();
    }
}

} // namespace
