/*
 * Gives a fuzz run its private surroundings and one shared folder. Init creates the folder, points
 * the environment into it and only then builds the application. WorkDir and WriteFile then work
 * from that folder.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace Fuzz {

namespace {

QTemporaryDir *GWorkDir = nullptr;

void RemoveWorkDir()
{
    if (GWorkDir)
        GWorkDir->remove();
}

} // namespace

void Init()
{
    if (GWorkDir)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Held for the whole run on purpose: the folder goes at exit, the application never.
    GWorkDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tavrel-fuzz-XXXXXX"));
    if (!GWorkDir->isValid()) {
        qFatal("fuzz: no private folder could be made under %s", qPrintable(QDir::tempPath()));
    }
    // Runs on a normal exit but not on abort, so a crashed run leaves its folder behind.
    std::atexit(RemoveWorkDir);
    qputenv("HOME", QFile::encodeName(GWorkDir->path()));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = GWorkDir->filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        // The XDG specification requires the runtime folder to be accessible to its owner alone
        // (0700).
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    // QCoreApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "tavrel-fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

QString WorkDir()
{
    // Before Init, this falls back to the system's temporary folder.
    return GWorkDir ? GWorkDir->path() : QDir::tempPath();
}

QString WriteFile(const QString &name, const QByteArray &bytes)
{
    const QString path = WorkDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("fuzz: cannot write %s", qPrintable(path));
    return path;
}

} // namespace Fuzz
