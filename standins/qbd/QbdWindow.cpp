/*
 * Puts a company window and, at times, an approval dialog on an X11 display through xcb, and
 * serves both from one detached event thread. ShowCompanyWindow has to succeed first: it connects,
 * builds the window and publishes the handles in the shared TDisplay, and until then the dialog
 * functions return without doing anything. Callers' threads and the event thread meet only in that
 * struct, under its Lock. Clicks and pings lead to the callbacks stored there, which are copied or
 * taken out under the lock and called after it is released, because they may come back into
 * functions that lock it again.
 */
#include "QbdWindow.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace qbd {

namespace {

// Waits for the server's reply, so each call costs a round trip. The 0 asks the server to create a
// name it does not know yet; a failed request gives XCB_ATOM_NONE. The reply is malloc'ed by xcb
// and freed here.
xcb_atom_t Atom(xcb_connection_t *conn, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The display connection and the windows on it, kept for the life of the process.
struct TDisplay
{
    // Not recursive: a function that takes it must not be called by code already holding it.
    std::mutex Lock;
    xcb_connection_t *Conn = nullptr;
    const xcb_screen_t *Screen = nullptr;
    xcb_window_t Company = 0;
    xcb_window_t Dialog = 0;
    xcb_gcontext_t Text = 0;
    QString OpenFile;
    std::function<QString()> OpenNext;
    // Emptied by the first press on the dialog, so a second press finds nothing to call.
    std::function<void(const QString &)> Answer;
    std::function<bool()> Hung;
    xcb_atom_t Protocols = 0;
    xcb_atom_t Ping = 0;
    bool Reading = false;
};

TDisplay &Display()
{
    static TDisplay display;
    return display;
}

void SetTitle(xcb_connection_t *conn, xcb_window_t window, const QByteArray &title);

// The company window's text: the file open and, when the window can switch files, how.
void DrawCompanyWindow(TDisplay &d)
{
    // The caller holds Lock. Text drawn before the window exists would have no target, so
    // incomplete state is skipped.
    if (!d.Conn || !d.Company || !d.Text)
        return;
    // Zero width and height clear to the window's edges. The first 0 asks for no Expose events;
    // with them, each drawing would cause the next.
    xcb_clear_area(d.Conn, 0, d.Company, 0, 0, 0, 0);
    // The cut counts UTF-8 bytes, not characters, and keeps the line well under the 255 that the
    // uint8_t length below can hold.
    QList<QByteArray> lines = {QByteArrayLiteral("Company file open:"), d.OpenFile.toUtf8().left(70)};
    if (d.OpenNext)
        lines << QByteArray() << QByteArrayLiteral("Click here to open the next company file.");
    int y = 30;
    for (const QByteArray &line : lines) {
        xcb_image_text_8(d.Conn, static_cast<uint8_t>(line.size()), d.Company, d.Text, 16, static_cast<int16_t>(y),
                         line.constData());
        y += 20;
    }
    xcb_flush(d.Conn);
}

// Reads the connection's events: a click on the dialog answers it; a click on the company window
// opens the next company file when it can.
void ReadEvents()
{
    // Read without Lock, which works because the thread is started after Conn is set.
    xcb_connection_t *conn = Display().Conn;
    // Blocks until an event comes; a null pointer means the connection broke, which ends the
    // thread.
    while (xcb_generic_event_t *event = xcb_wait_for_event(conn)) {
        // The top bit marks an event sent by another client, as pings are: a client message (33)
        // then arrives as 161, and the mask brings it back to 33.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            // A ping is answered by sending it back to the root window, unless QuickBooks hangs.
            auto message = *reinterpret_cast<xcb_client_message_event_t *>(event);
            std::function<bool()> hung;
            xcb_window_t root = 0;
            bool ping = false;
            {
                std::lock_guard<std::mutex> lock(Display().Lock);
                hung = Display().Hung;
                root = Display().Screen->root;
                ping = message.type == Display().Protocols && message.data.data32[0] == Display().Ping;
            }
            if (ping && !(hung && hung())) {
                // Only the window changes; the timestamp and window id in the data go back as they
                // came, so the window manager can match the answer to its ping.
                message.window = root;
                xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char *>(&message));
                xcb_flush(conn);
            }
        } else if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
            std::function<void(const QString &)> answer;
            std::function<QString()> openNext;
            {
                std::lock_guard<std::mutex> lock(Display().Lock);
                // Taken out under the lock, so one dialog gives one answer.
                if (press->event == Display().Dialog && Display().Answer)
                    answer = std::exchange(Display().Answer, {});
                else if (press->event == Display().Company && press->detail == 1)
                    openNext = Display().OpenNext;
            }
            // Runs with Lock released: the callback that main.cpp passes calls CloseAccessDialog,
            // which takes Lock and would otherwise deadlock.
            if (answer)
                answer(press->detail == 3 ? QStringLiteral("no") : QStringLiteral("always"));
            if (openNext) {
                const QString file = openNext();
                TDisplay &d = Display();
                std::lock_guard<std::mutex> lock(d.Lock);
                d.OpenFile = file;
                SetTitle(d.Conn, d.Company, (QFileInfo(file).fileName() + QStringLiteral(" - QuickBooks Desktop")).toUtf8());
                DrawCompanyWindow(d);
            }
        } else if ((event->response_type & 0x7f) == XCB_EXPOSE) {
            const auto *expose = reinterpret_cast<xcb_expose_event_t *>(event);
            std::lock_guard<std::mutex> lock(Display().Lock);
            // An uncovered window can send several Expose events in a row; count is how many still
            // follow, so the text is drawn once, at the last.
            if (expose->window == Display().Company && expose->count == 0)
                DrawCompanyWindow(Display());
        }
        std::free(event);
    }
}

// Also stores the process id, so the company window and the dialog both carry it. The format 8 or
// 32 is the item size in bits, and the length counts items: bytes for the title, one for the pid.
void SetTitle(xcb_connection_t *conn, xcb_window_t window, const QByteArray &title)
{
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, Atom(conn, "_NET_WM_NAME"), Atom(conn, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    const uint32_t pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, Atom(conn, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
}

} // namespace

// main.cpp calls this again on each turn of its waiting loop. While d.Dialog is set, such a call
// returns at once, and the first caller's callback stays in place.
void ShowAccessDialog(const QString &app, std::function<void(const QString &answer)> answer)
{
    TDisplay &d = Display();
    std::lock_guard<std::mutex> lock(d.Lock);
    if (!d.Conn || !d.Company || d.Dialog)
        return;
    const xcb_window_t window = xcb_generate_id(d.Conn);
    // Values must follow the order of the mask bits, background before event mask, whatever order
    // the flags are written in.
    const uint32_t values[] = {d.Screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(d.Conn, XCB_COPY_FROM_PARENT, window, d.Screen->root, 120, 100, 420, 220, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, d.Screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    SetTitle(d.Conn, window, QByteArrayLiteral("Access Confirmation"));
    xcb_change_property(d.Conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &d.Company);
    const xcb_atom_t type = Atom(d.Conn, "_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_change_property(d.Conn, XCB_PROP_MODE_REPLACE, window, Atom(d.Conn, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        1, &type);
    const QByteArray text = app.toUtf8();
    xcb_change_property(d.Conn, XCB_PROP_MODE_REPLACE, window, Atom(d.Conn, "TAVREL_QBD_APPLICATION"),
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(text.size()), text.constData());
    // Mapped after the properties are set, so a window manager finds owner and type when the
    // dialog appears.
    xcb_map_window(d.Conn, window);
    xcb_flush(d.Conn);
    // Still under Lock: a press that arrives right after the mapping waits in ReadEvents until
    // both fields are set.
    d.Dialog = window;
    d.Answer = std::move(answer);
}

// Harmless when no dialog shows. Clearing Answer drops a callback left over when the approval came
// by another way than a click, and the zeroed Dialog lets a later one open.
void CloseAccessDialog()
{
    TDisplay &d = Display();
    std::lock_guard<std::mutex> lock(d.Lock);
    if (!d.Conn || !d.Dialog)
        return;
    xcb_destroy_window(d.Conn, d.Dialog);
    xcb_flush(d.Conn);
    d.Dialog = 0;
    d.Answer = {};
}

bool ShowCompanyWindow(const QString &companyFile, std::function<bool()> hung, std::function<QString()> openNext)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    // The connection stays open for the life of the process: closing it would take the window away.
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state on the connection it returns, so a
    // pointer check alone would not notice it.
    if (!conn || xcb_connection_has_error(conn))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps to the screen DISPLAY names: ":0.1" gives screenNumber 1 and one step. If rem runs
    // out, there is no such screen.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    const xcb_screen_t *screen = it.data;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 40, 40, 480, 320, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    // The server's built-in "fixed" font, so the window needs no font files.
    const xcb_font_t font = xcb_generate_id(conn);
    xcb_open_font(conn, font, 5, "fixed");
    const xcb_gcontext_t text = xcb_generate_id(conn);
    const uint32_t gcValues[] = {screen->black_pixel, screen->white_pixel, font};
    xcb_create_gc(conn, text, window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, gcValues);
    // The graphics context keeps the font in use, so its id can be given up here.
    xcb_close_font(conn, font);

    SetTitle(conn, window, (QFileInfo(companyFile).fileName() + QStringLiteral(" - QuickBooks Desktop")).toUtf8());
    static const char wmClass[] = "qbw\0QBW";   // instance and class, each ended by a NUL
    // sizeof counts both NULs: 3 + 1 + 3 + 1 = 8 bytes.
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass),
                        wmClass);
    // It takes pings, as a window manager asks whether a program still answers.
    const xcb_atom_t protocols = Atom(conn, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(conn, "_NET_WM_PING");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &ping);
    // Nothing is drawn here; the Expose event that follows the mapping brings the first text, once
    // the reader runs.
    xcb_map_window(conn, window);
    xcb_flush(conn);
    TDisplay &d = Display();
    std::lock_guard<std::mutex> lock(d.Lock);
    d.Conn = conn;
    d.Screen = screen;
    d.Company = window;
    d.Text = text;
    d.OpenFile = companyFile;
    d.OpenNext = std::move(openNext);
    d.Hung = std::move(hung);
    d.Protocols = protocols;
    d.Ping = ping;
    // A second reader on the same connection would split the events between them, so the thread
    // starts once.
    if (!d.Reading) {
        d.Reading = true;
        std::thread(ReadEvents).detach();
    }
    return xcb_connection_has_error(conn) == 0;
}

} // namespace qbd
