#pragma once

// The install step of the tests: lays out an installed program folder (the program and the
// forwarder, as `cmake --install` puts them into the prefix's bin folder) from the build's bin
// folder, so a release can be packed from it.

#include <QDir>
#include <QFile>
#include <QString>

#include "StandinProcess.h"

inline bool InstallProgramFolder(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    for (const char *name : {"tavrel", "tavrelfwd"}) {
        const QString from = QDir(StandinProcess::binDir()).filePath(QString::fromLatin1(name));
        const QString to = QDir(folder).filePath(QString::fromLatin1(name));
        QFile::remove(to);
        if (!QFile::copy(from, to)) {
            *error = QStringLiteral("%1 cannot be copied to %2").arg(from, to);
            return false;
        }
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    return true;
}
