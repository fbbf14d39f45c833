/*
 * Answers where each of the program's folders is. Every request goes through FolderPath, which
 * looks for an override under the lock and otherwise works the path out afresh from Qt's standard
 * locations or the running executable. The named functions only pick the folder, apart from
 * ToBeProcessedDir, which builds on the default data root and so moves when that root is
 * overridden.
 */
#include "uFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex gLock;
QHash<int, QString> gOverrides;

QString Clean(const QString &path)
{
    // A relative path is taken from the current directory, and "." , ".." and a closing slash are
    // dropped: "/tmp/a/../b/" becomes "/tmp/b".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString Standard(QStandardPaths::StandardLocation location)
{
    return Clean(QStandardPaths::writableLocation(location));
}

QString ExecutableDir()
{
    if (QCoreApplication::instance())
        return Clean(QCoreApplication::applicationDirPath());
    // Before the application object exists: the running executable itself.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // The link's target is the executable's full path; absolutePath drops the file name.
    return Clean(QFileInfo(self.symLinkTarget()).absolutePath());
}

QString SystemFolder(TFolder folder)
{
    switch (folder) {
    case TFolder::RoamingAppData:
        return Standard(QStandardPaths::GenericConfigLocation);
    case TFolder::LocalAppData:
        return Standard(QStandardPaths::GenericDataLocation);
    case TFolder::CommonAppData:
        // Built from the data location and not from DefaultDataRoot, so an override of that root
        // does not move this folder.
        return Standard(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavrel/ProgramData");
    case TFolder::Program:
        return ExecutableDir();
    case TFolder::DefaultDataRoot:
        return Standard(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavrel");
    case TFolder::Cache:
        return Standard(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tavrel");
    }
    // There is no default case: a new TFolder value needs its own case above, since reaching this
    // line is undefined behaviour.
    Q_UNREACHABLE();
}

}   // namespace

QString FolderPath(TFolder folder)
{
    {
        const std::lock_guard<std::mutex> guard(gLock);
        const auto found = gOverrides.constFind(static_cast<int>(folder));
        // The key's presence decides, not the text, so an empty override is answered as empty
        // instead of falling back to the system's folder.
        if (found != gOverrides.constEnd())
            return *found;
    }
    return SystemFolder(folder);
}

QString RoamingAppDataDir()
{
    return FolderPath(TFolder::RoamingAppData);
}

QString LocalAppDataDir()
{
    return FolderPath(TFolder::LocalAppData);
}

QString CommonAppDataDir()
{
    return FolderPath(TFolder::CommonAppData);
}

QString ProgramDir()
{
    return FolderPath(TFolder::Program);
}

QString DefaultDataRoot()
{
    return FolderPath(TFolder::DefaultDataRoot);
}

QString ToBeProcessedDir()
{
    return DefaultDataRoot() + QStringLiteral("/To Be Processed");
}

QString CacheDir()
{
    return FolderPath(TFolder::Cache);
}

void OverrideFolderForTests(TFolder folder, const QString &path)
{
    const std::lock_guard<std::mutex> guard(gLock);
    // An empty override stands for a folder the system does not have.
    gOverrides.insert(static_cast<int>(folder), path.isEmpty() ? QString() : Clean(path));
}

void ResetFolderOverrides()
{
    const std::lock_guard<std::mutex> guard(gLock);
    gOverrides.clear();
}

QString WithTrailingSlash(const QString &folder)
{
    // An empty folder must not become "/", which would name the root directory.
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
