// Under Xvfb (its own CTest entry, quickbooks_desktop_xvfb): the prompt guard and the process
// diagnosis against real X windows and real processes named like QuickBooks. Suites named ...Child
// are left out of the ordinary run.
#include "test_QBDFixture.h"

#include "quickbooks/uQBDiagnose.h"
#include "quickbooks/uQBPromptGuard.h"

#include "platform/uProcessList.h"
#include "platform/uXWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <unistd.h>

namespace {

// A windowless program named like QuickBooks (a copy of sleep).
struct TSleeper
{
    QTemporaryDir Dir;
    QProcess Process;

    explicit TSleeper(const QString &name)
    {
        const QString path = Dir.filePath(name);
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        Process.start(path, {QStringLiteral("60")});
        Process.waitForStarted(5000);
        for (int i = 0; i < 200 && ProcessImageName(Pid()).compare(name, Qt::CaseInsensitive) != 0; ++i)
            QThread::msleep(10);
    }
    ~TSleeper()
    {
        Process.kill();
        Process.waitForFinished(5000);
    }
    qint64 Pid() const { return Process.processId(); }
};

// X windows made on a connection of their own that never reads its events (so it never answers a
// ping), each claiming a process.
class TXWindows
{
public:
    TXWindows() : FConn(xcb_connect(nullptr, nullptr))
    {
        FScreen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
    }
    ~TXWindows() { xcb_disconnect(FConn); }

    xcb_window_t Make(qint64 pid, QRect r, const char *title, bool dialog, bool takesPing)
    {
        const xcb_window_t id = xcb_generate_id(FConn);
        xcb_create_window(FConn, XCB_COPY_FROM_PARENT, id, FScreen->root, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          FScreen->root_visual, 0, nullptr);
        const quint32 p = quint32(pid);
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &p);
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            quint32(std::strlen(title)), title);
        if (dialog) {
            const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
            xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                &type);
        }
        if (takesPing) {
            const xcb_atom_t ping = Atom("_NET_WM_PING");
            xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, id, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &ping);
        }
        xcb_map_window(FConn, id);
        Sync();
        return id;
    }
    void Destroy(xcb_window_t id)
    {
        xcb_destroy_window(FConn, id);
        Sync();
    }

private:
    xcb_atom_t Atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void Sync() { std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr)); }

    xcb_connection_t *FConn;
    xcb_screen_t *FScreen;
};

TXWindow FindWindow(quint64 id)
{
    TXDesktop desktop;
    for (const TXWindow &w : desktop.Windows())
        if (w.Window == id)
            return w;
    return {};
}

bool EnterOwnLoginSession()
{
    QFile loginUid(QStringLiteral("/proc/self/loginuid"));
    if (!loginUid.open(QIODevice::WriteOnly))
        return false;
    return loginUid.write(QByteArray::number(qulonglong(::getuid()))) > 0;
}

// A top-most window of this process over the dialogs' place, shown and listed on the desktop.
bool ShowTopMostCard(QWidget &card)
{
    card.setGeometry(100, 100, 400, 300);
    card.show();
    for (int i = 0; i < 50 && !FindWindow(card.winId()).Visible; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return FindWindow(card.winId()).TopMost;
}

// The first pass lowers the card and brings the dialog to the front with one log line; the next
// pass logs nothing more.
void ExpectCardLoweredDialogRaised(TGuardPass &pass, IGuardDesktop &desktop, const QWidget &card, quint64 dialog,
                                   const QStringList &logged)
{
    EXPECT_TRUE(pass.Run(desktop));
    EXPECT_FALSE(FindWindow(card.winId()).TopMost);
    EXPECT_TRUE(FindWindow(dialog).TopMost);
    TXDesktop look;
    EXPECT_EQ(look.Windows().value(0).Window, dialog);   // the dialog is in front
    EXPECT_EQ(logged, QStringList{QStringLiteral("a QuickBooks window was under Tavrel, brought forward: Access Confirmation")});
    EXPECT_TRUE(pass.Run(desktop));
    EXPECT_EQ(logged.size(), 1);
}

TEST(QBDesktopXvfbChild, GuardLowersTheCardOverTheApprovalDialogAndRestoresIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    TSleeper qb(QStringLiteral("QBW32.EXE"));
    TXWindows x;
    const xcb_window_t dialog = x.Make(qb.Pid(), QRect(300, 200, 300, 200), "Access Confirmation", true, false);

    QWidget card(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(ShowTopMostCard(card));

    QStringList logged;
    TGuardPass pass(QCoreApplication::applicationPid(), [&logged](const QString &line) { logged << line; });
    std::unique_ptr<IGuardDesktop> desktop = NewXGuardDesktop();
    ExpectCardLoweredDialogRaised(pass, *desktop, card, dialog, logged);

    x.Destroy(dialog);
    EXPECT_FALSE(pass.Run(*desktop));
    EXPECT_TRUE(FindWindow(card.winId()).TopMost);
}

// The real stand-in's "Access Confirmation" dialog, shown while Tavrel's first session to the
// company file waits for approval, owned by the stand-in's company window.
TEST(QBDesktopXvfbChild, GuardOverTheStandinsApprovalDialog)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QBDStandin qbd({QStringLiteral("--windows"), QStringLiteral("--require-approval")});
    ASSERT_TRUE(qbd.Start()) << qPrintable(qbd.Error());
    std::future<bool> session = std::async(std::launch::async, [] {
        TiqbCompany company;
        company.SetQBConnectionString(kTavrelApp);
        try {
            company.OpenQBConnection();
            company.CloseQBConnection();
            return true;
        } catch (const std::exception &) {
            return false;
        }
    });
    TXWindow dialog;
    for (int i = 0; i < 500 && !dialog.Window; ++i) {
        TXDesktop look;
        for (const TXWindow &w : look.Windows())
            if (w.Title == QLatin1String("Access Confirmation") && w.Visible)
                dialog = w;
        if (!dialog.Window)
            QThread::msleep(20);
    }
    ASSERT_NE(dialog.Window, 0u);
    EXPECT_NE(dialog.Owner, 0u);   // owned by the company window
    EXPECT_EQ(FindWindow(dialog.Owner).Title.right(21), QStringLiteral(" - QuickBooks Desktop"));

    QWidget card(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(ShowTopMostCard(card));

    QStringList logged;
    TGuardPass pass(QCoreApplication::applicationPid(), [&logged](const QString &line) { logged << line; });
    std::unique_ptr<IGuardDesktop> desktop = NewXGuardDesktop();
    ExpectCardLoweredDialogRaised(pass, *desktop, card, dialog.Window, logged);

    // The user approves: the dialog closes, the session goes through and the card is top-most again.
    ASSERT_EQ(200, qbd.Control(QStringLiteral("approval"), {{"answer", "always"}}));
    EXPECT_TRUE(session.get());
    for (int i = 0; i < 100 && FindWindow(dialog.Window).Visible; ++i)
        QThread::msleep(10);
    EXPECT_FALSE(pass.Run(*desktop));
    EXPECT_TRUE(FindWindow(card.winId()).TopMost);
    EXPECT_EQ(logged.size(), 1);
}

TEST(QBDesktopXvfbChild, VisibleHiddenAndHungVerdicts)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    // Its own login session, so that ending hidden copies cannot reach other tests' processes.
    if (!EnterOwnLoginSession())
        GTEST_SKIP() << "needs a login session of its own (root)";
    TSleeper visible(QStringLiteral("QBW32.EXE"));
    TXWindows x;
    x.Make(visible.Pid(), QRect(0, 0, 800, 600), "Company - QuickBooks Desktop", false, false);
    TQBDiagResult one;
    DiagnoseQuickBooks(one);
    EXPECT_EQ(one.Visible, 1);
    EXPECT_EQ(one.Hidden, 0);
    EXPECT_EQ(one.Kind, TQBDiag::qdOneVisible) << one.Report.toStdString();

    {
        TSleeper hung(QStringLiteral("qbw.exe"));
        x.Make(hung.Pid(), QRect(0, 0, 800, 600), "Other - QuickBooks Desktop", false, true);
        TQBDiagResult result;
        DiagnoseQuickBooks(result);
        EXPECT_EQ(result.Kind, TQBDiag::qdHung) << result.Report.toStdString();
    }

    TSleeper hidden(QStringLiteral("QBW32.EXE"));
    TQBDiagResult copy;
    DiagnoseQuickBooks(copy);
    EXPECT_EQ(copy.Kind, TQBDiag::qdHiddenCopy) << copy.Report.toStdString();
    EXPECT_EQ(copy.Hidden, 1);
    EXPECT_EQ(EndHiddenQuickBooks(), 1);
    EXPECT_TRUE(hidden.Process.waitForFinished(5000));
    EXPECT_EQ(visible.Process.state(), QProcess::Running);
}

// The same verdicts with real stand-ins: one showing its company window, one without (a hidden
// copy), and the visible one hung.
TEST(QBDesktopXvfbChild, VerdictsOverRealStandins)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    if (!EnterOwnLoginSession())
        GTEST_SKIP() << "needs a login session of its own (root)";
    QBDStandin visible({QStringLiteral("--windows")});
    ASSERT_TRUE(visible.Start()) << qPrintable(visible.Error());
    TQBDiagResult one;
    DiagnoseQuickBooks(one);
    EXPECT_EQ(one.Kind, TQBDiag::qdOneVisible) << one.Report.toStdString();
    EXPECT_EQ(one.Visible, 1);

    {
        QBDStandin hidden;
        ASSERT_TRUE(hidden.Start()) << qPrintable(hidden.Error());
        TQBDiagResult copy;
        DiagnoseQuickBooks(copy);
        EXPECT_EQ(copy.Kind, TQBDiag::qdHiddenCopy) << copy.Report.toStdString();
        EXPECT_EQ(copy.Hidden, 1);
        EXPECT_EQ(EndHiddenQuickBooks(), 1);
        TQBDiagResult after;
        for (int i = 0; i < 100 && after.Kind != TQBDiag::qdOneVisible; ++i) {
            QThread::msleep(20);
            DiagnoseQuickBooks(after);
        }
        EXPECT_EQ(after.Kind, TQBDiag::qdOneVisible) << after.Report.toStdString();
    }
    EXPECT_EQ(200, visible.Control(QStringLiteral("state"), {}));   // the visible one still answers

    ASSERT_EQ(200, visible.Control(QStringLiteral("hang"), {{"ms", 3000}}));
    TQBDiagResult hung;
    DiagnoseQuickBooks(hung);
    EXPECT_EQ(hung.Kind, TQBDiag::qdHung) << hung.Report.toStdString();
}

} // namespace
