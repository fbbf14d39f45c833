/*
 * Answers whether a browser view can be created here, by checking the platform, then the sandbox
 * condition, then the render process on disk, stopping at the first that fails.
 */
#include "uBrowserStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QtGlobal>

#include <unistd.h>

bool BrowserSandboxRefusesStart(unsigned effectiveUid, const QByteArray &disableSandbox, const QByteArray &chromiumFlags)
{
    // Uid 0 with a first variable of only spaces and no --no-sandbox in the flags gives true; uid
    // 1000 gives false whatever they hold.
    return effectiveUid == 0 && disableSandbox.trimmed().isEmpty() && !chromiumFlags.contains("--no-sandbox");
}

bool BrowserSandboxRefusesStartHere()
{
    return BrowserSandboxRefusesStart(::geteuid(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

namespace {

bool RenderProcessFound()
{
    const QString named = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    // A path named in the environment decides alone: if it is not executable the answer is false,
    // and the two folders below are not tried.
    if (!named.isEmpty())
        return QFileInfo(named).isExecutable();
    const QString name = QStringLiteral("QtWebEngineProcess");
    return QFileInfo(QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(name)).isExecutable()
           || QFileInfo(QDir(QCoreApplication::applicationDirPath()).filePath(name)).isExecutable();
}

} // namespace

bool EmbeddedBrowserCanStart()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return !BrowserSandboxRefusesStartHere() && RenderProcessFound();
}
