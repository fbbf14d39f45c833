#pragma once

// The install step of the tests: lays out an installed program folder (the program and the
// forwarder, as `cmake --install` puts them into the prefix's bin folder) from the build's bin
// folder, so a release can be packed from it, with the folder's release manifest as the install
// step writes it (the updater swaps only a folder that has one).

#include <QDir>
#include <QFile>
#include <QString>

#include "StandinProcess.h"

#include "platform/uAppVersion.h"
#include "release/uReleaseSwap.h"

// Writes the folder's release manifest of its files as they stand, as the install step does.
inline bool WriteFolderManifest(const QString &folder, const QString &version, QString *error)
{
    TReleaseManifest manifest;
    if (!DescribeReleaseFolder(folder, version, manifest, error))
        return false;
    QFile file(QDir(folder).filePath(QString::fromLatin1(kReleaseManifestName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ManifestText(manifest)) < 0) {
        *error = QStringLiteral("%1 cannot be written").arg(file.fileName());
        return false;
    }
    return true;
}

inline bool InstallProgramFolder(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    for (const char *name : {"tavrel", "tavrelfwd", "tavrel_web.so", "tavrel-whatsnew"}) {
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
    return WriteFolderManifest(folder, ReadFileVersionMarker(QDir(folder).filePath(QStringLiteral("tavrel"))), error);
}
