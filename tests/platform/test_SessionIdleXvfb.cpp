// The session's idle time as the X server counts it, on a real X server (Xvfb): it grows while
// nobody touches anything, and what the server counts as activity brings it back to nothing.
#include "platform/uDesktopWindows.h"

#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

// What "xset s reset" does: the server takes it as activity of the user.
void ResetServerIdleTime()
{
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    xcb_request_check(conn, xcb_force_screen_saver_checked(conn, XCB_SCREEN_SAVER_RESET));
    xcb_disconnect(conn);
}

TEST(SessionIdleXvfb, TheServersIdleTimeGrowsUntilTheUserIsActiveAgain)
{
    SetSessionIdleForTests({});
    ASSERT_TRUE(SessionIdleMs().has_value());
    ASSERT_TRUE(QTest::qWaitFor([] { return SessionIdleMs().value_or(0) >= 1500; }, 10000));
    ASSERT_NO_FATAL_FAILURE(ResetServerIdleTime());
    const std::optional<qint64> after = SessionIdleMs();
    ASSERT_TRUE(after.has_value());
    EXPECT_LT(*after, 1500);
}

} // namespace
