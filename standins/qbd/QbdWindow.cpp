#include "QbdWindow.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace qbd {

namespace {

xcb_atom_t Atom(xcb_connection_t *conn, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

bool ShowCompanyWindow(const QString &companyFile)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    // The connection stays open for the life of the process: closing it would take the window away.
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    if (!conn || xcb_connection_has_error(conn))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    const xcb_screen_t *screen = it.data;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 40, 40, 480, 320, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);

    const QByteArray title = (QFileInfo(companyFile).fileName() + QStringLiteral(" - QuickBooks Desktop")).toUtf8();
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, Atom(conn, "_NET_WM_NAME"), Atom(conn, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    static const char wmClass[] = "qbw\0QBW";   // instance and class, each ended by a NUL
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass),
                        wmClass);
    const uint32_t pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, Atom(conn, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(conn, window);
    xcb_flush(conn);
    return xcb_connection_has_error(conn) == 0;
}

} // namespace qbd
