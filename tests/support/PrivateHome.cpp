#include "PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TPrivateHome::TPrivateHome()
{
    if (!qEnvironmentVariableIsEmpty("TAVREL_TEST_HOME")) {
        FOk = true;
        return;
    }
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrel-test-home-XXXXXX"));
    if (!FDir->isValid())
        return;
    const QString home = FDir->path();
    qputenv("TAVREL_TEST_HOME", QFile::encodeName(home));
    qputenv("HOME", QFile::encodeName(home));
    const struct
    {
        const char *Name;
        const char *Folder;
    } folders[] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"}};
    for (const auto &f : folders) {
        const QString folder = FDir->filePath(QString::fromLatin1(f.Folder));
        if (!QDir().mkpath(folder))
            return;
        qputenv(f.Name, QFile::encodeName(folder));
    }
    FOk = true;
}

TPrivateHome::~TPrivateHome() = default;
