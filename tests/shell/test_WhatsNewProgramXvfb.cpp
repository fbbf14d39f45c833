// What's new as a firm's users first meet it: the program itself, started under X against the cloud
// stand-in, shows the news page at its first quiet moment after the dock. The window is shown by a
// process of its own (tavrel-whatsnew), which loads the browser engine: the program never does. The
// page is drawn by the browser in software: neither the GL library nor Mesa's software rasteriser
// is loaded into either process for it (about 60 MB of a machine without a GPU).
#include "bridge/uBridgeClient.h"

#include "ProgramHome.h"
#include "StandinProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace program_home;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes the program started, by their command lines' first word.
QHash<QString, qint64> ChildrenOf(qint64 pid)
{
    QHash<QString, qint64> children;
    for (const QByteArray &child : ReadAll(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).split(' ')) {
        const qint64 id = child.trimmed().toLongLong();
        if (id <= 0)
            continue;
        const QByteArray program = ReadAll(QStringLiteral("/proc/%1/cmdline").arg(id)).split('\0').value(0);
        children.insert(QString::fromLocal8Bit(program).section(QLatin1Char('/'), -1), id);
    }
    return children;
}

} // namespace

TEST(WhatsNewProgramXvfb, ThePageIsShownWithoutLoadingGL)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    StandinProcess cloud(QStringLiteral("tavrel-cloud"));
    ASSERT_TRUE(cloud.start()) << cloud.errorText().toStdString();
    ResetBridgeForTests();
    SetBridgeBaseURL(cloud.baseUrl());
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/firms"),
               QStringLiteral(R"({"partner":"7002","key":"%1","name":"News test firm"})").arg(kKey));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/whats-new"), QStringLiteral(R"({"close_ms":-1})"));

    TProgramHome home;
    home.WriteSettings(cloud.baseUrl());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    extra.insert(QStringLiteral("TV_WHATSNEW_URL"), cloud.baseUrl() + QStringLiteral("/whats-new/manifest.json"));
    if (::geteuid() == 0)
        extra.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));   // as scripts/run does for root
    std::unique_ptr<QProcess> program = home.Start(1, extra);
    ASSERT_TRUE(program->waitForStarted(10000));
    const QString log = WaitForLog(*program, QStringLiteral("start-up flow: done"));
    ASSERT_TRUE(log.contains(QStringLiteral("start-up flow: done"))) << log.toStdString();

    // The window notes each step in the data folder's timing log; the page is revealed once it said
    // it is ready (at least 1.2 s after the window appeared).
    const QString timing = home.Config.filePath(QStringLiteral("Tavrel/qbd_timing.log"));
    QElapsedTimer waited;
    waited.start();
    while (!ReadAll(timing).contains("WhatsNew page shown") && !ReadAll(timing).contains("WhatsNew fallback")
           && waited.elapsed() < 120000 && program->state() == QProcess::Running)
        program->waitForFinished(200);
    const QByteArray notes = ReadAll(timing);
    EXPECT_TRUE(notes.contains("WhatsNew page shown")) << notes.toStdString();
    EXPECT_FALSE(notes.contains("WhatsNew fallback")) << notes.toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);

    const QByteArray maps = ReadAll(QStringLiteral("/proc/%1/maps").arg(program->processId()));
    EXPECT_FALSE(maps.contains("libQt6WebEngineCore")) << "the browser engine is loaded into the program";
    const qint64 window = ChildrenOf(program->processId()).value(QStringLiteral("tavrel-whatsnew"));
    ASSERT_GT(window, 0) << "the window's own process runs";
    const QByteArray windowMaps = ReadAll(QStringLiteral("/proc/%1/maps").arg(window));
    EXPECT_TRUE(windowMaps.contains("libQt6WebEngineCore"));   // the page is the browser's
    for (const char *gl : {"swrast_dri", "libLLVM", "libGLX_mesa", "libEGL_mesa", "/dri/"}) {
        EXPECT_FALSE(maps.contains(gl)) << gl << " is loaded into the program";
        EXPECT_FALSE(windowMaps.contains(gl)) << gl << " is loaded into the window's process";
    }

    program->terminate();
    if (!program->waitForFinished(10000))
        program->kill();
    ResetBridgeForTests();
}
