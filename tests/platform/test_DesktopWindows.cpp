// Processes by their program file, the QuickBooks process test, the window in front's seam and the
// remote-session test.
#include "platform/uDesktopWindows.h"
#include "platform/uProcessList.h"
#include "platform/uRemoteSession.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Sets environment variables for a scope and puts the old values back.
class TEnvScope
{
public:
    // Only the first Set of a name saves its value, so setting the same name twice in one scope
    // still brings back what stood before the scope. A null value unsets the variable, while an
    // empty but non-null one still goes to qputenv.
    void Set(const char *name, const QByteArray &value)
    {
        if (!FSaved.contains(name))
            FSaved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TEnvScope()
    {
        for (auto it = FSaved.begin(); it != FSaved.end(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    // An entry with no value means the variable was not set at all, so the destructor removes it
    // instead of leaving it empty.
    QMap<QByteArray, std::optional<QByteArray>> FSaved;
};

} // namespace

TEST(DesktopWindows, ProcessesByTheirProgramFile)
{
    // The test's own process is the one whose program file is known here; the name is expected
    // without its folder.
    EXPECT_EQ(ProcessImageName(QCoreApplication::applicationPid()),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_TRUE(ProcessImageName(0).isEmpty());
    EXPECT_TRUE(ProcessImageName(-5).isEmpty());

    ResetQuickBooksProcessMemory();
    EXPECT_FALSE(IsQuickBooksProcess(0));
    EXPECT_FALSE(IsQuickBooksProcess(QCoreApplication::applicationPid()));
    EXPECT_FALSE(IsQuickBooksProcess(QCoreApplication::applicationPid()));   // remembered
}

TEST(DesktopWindows, WhoIsInFront)
{
    struct Case
    {
        // The first value says whether the desktop can tell, the last is a process id. The last
        // two rows differ only in that id, and it alone turns true into false.
        TForegroundWindow front;
        bool oursOrQuickBooks;
    } cases[] = {
        {{false, 0, 0}, true},                                   // the desktop cannot tell
        {{true, 0, 0}, false},                                   // nothing in front
        {{true, 7, QCoreApplication::applicationPid()}, true},   // one of ours
        {{true, 7, 999999}, false},                              // another program
    };
    for (const Case &c : cases) {
        SetForegroundWindowForTests([&c] { return c.front; });
        EXPECT_EQ(ForegroundIsOursOrQuickBooks(), c.oursOrQuickBooks);
    }
    // The lambda refers to an element of the local array, so it must be taken out before the test
    // returns.
    SetForegroundWindowForTests({});
}

TEST(DesktopWindows, RemoteSessions)
{
    // A set SSH_CONNECTION or XRDP_SESSION makes the session remote even with a display such as
    // ":0". Without them a host before the colon decides: "desk42:0" is remote, "unix:1" and no
    // display are not.
    struct Case
    {
        const char *ssh;
        const char *xrdp;
        const char *display;
        bool remote;
    } cases[] = {
        {nullptr, nullptr, ":0", false},
        {nullptr, nullptr, "unix:1", false},
        {nullptr, nullptr, nullptr, false},
        {"10.0.0.5 50000 10.0.0.9 22", nullptr, ":0", true},
        {nullptr, "1", ":10", true},
        {nullptr, nullptr, "desk42:0", true},
    };
    for (const Case &c : cases) {
        // Made anew for each row, and each row sets or unsets all three variables, so neither the
        // previous row nor the session running the tests affects the result.
        TEnvScope env;
        env.Set("SSH_CONNECTION", c.ssh ? QByteArray(c.ssh) : QByteArray());
        env.Set("XRDP_SESSION", c.xrdp ? QByteArray(c.xrdp) : QByteArray());
        env.Set("DISPLAY", c.display ? QByteArray(c.display) : QByteArray());
        EXPECT_EQ(IsRemoteSession(), c.remote) << (c.display ? c.display : "(no display)");
    }
}
