#include "uBrowserModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>

// Qt's global share context, which the browser engine asks for as it starts. QtGui exports both functions,
// but declares them only in a private header that Qt does not install.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

TBrowserPagesStart &LinkedStart()
{
    static TBrowserPagesStart start = nullptr;
    return start;
}

// The browser engine reads the format of Qt's global share context as it starts, as a program that
// links it gets the context when its application object is made. The pages are drawn in software
// (app/web/uWebPages.cpp), so the context is given but never made: no GL library is loaded for it.
void GiveShareContext()
{
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    qt_gl_set_global_share_context(context);
}

// The module beside the program: the installed folder and the build tree's bin/ alike. Only that
// one path is tried, never a search path.
QString ModulePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavrel_web.so"));
}

bool LoadModule()
{
    const QString path = ModulePath();
    if (!QFileInfo(path).isFile()) {
        qInfo("browser: %s is missing; windows with a page show what they can without it", qPrintable(path));
        return false;
    }
    // Kept loaded until the program ends: the windows' code and the engine's threads live in it.
    if (!::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
        qInfo("browser: %s did not load: %s", qPrintable(path), ::dlerror());
        return false;
    }
    if (!LinkedStart()) {
        qInfo("browser: %s loaded but brought no browser windows", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

bool LinkBrowserPages(TBrowserPagesStart start)
{
    LinkedStart() = start;
    return true;
}

bool BrowserPagesReady()
{
    enum class TState { NotTried, Ready, Failed };
    static TState state = TState::NotTried;
    if (state == TState::NotTried) {
        GiveShareContext();
        const bool there = LinkedStart() || LoadModule();
        if (there)
            LinkedStart()();
        state = there ? TState::Ready : TState::Failed;
    }
    return state == TState::Ready;
}
