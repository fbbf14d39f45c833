#pragma once

// A small installed program folder for the swap tests: "tavrel" is a shell script that prints
// "started" and carries the version marker after its last line, "tavrelfwd" a script that does
// nothing, and the folder's release manifest describes both. A release of it at another version is
// packed with PackRelease, which rewrites the marker.

#include "InstallProgram.h"

#include "release/uReleaseArchive.h"
#include "release/uReleaseSwap.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

inline QByteArray FakeProgramBytes(const QString &version)
{
    // The tag is put together at run time: a whole tag in this binary would be a second marker.
    QByteArray marker = QByteArray("\x7f") + QByteArray("TAVREL-") + QByteArray("VERSION:");
    marker += version.toLatin1();
    marker.append(48 - marker.size(), '\0');
    return QByteArray("#!/bin/sh\necho started\nexit 0\n") + marker + '\n';
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

inline QFile::Permissions ProgramPermissions()
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
           QFile::ReadOther | QFile::ExeOther;
}

inline bool MakeFakeInstall(const QString &folder, const QString &version, QString *error)
{
    if (!WriteBytes(QDir(folder).filePath("tavrel"), FakeProgramBytes(version), ProgramPermissions()) ||
        !WriteBytes(QDir(folder).filePath("tavrelfwd"), "#!/bin/sh\nexit 0\n", ProgramPermissions()) ||
        !WriteBytes(QDir(folder).filePath("tavrel_web.so"), "module " + version.toUtf8() + '\n', ProgramPermissions()) ||
        !WriteBytes(QDir(folder).filePath("tavrel-whatsnew"), "#!/bin/sh\nexit 2\n", ProgramPermissions())) {
        *error = QStringLiteral("the fake program cannot be written to %1").arg(folder);
        return false;
    }
    return WriteFolderManifest(folder, version, error);
}

// The folder holds one whole release whose program starts; its version, or empty.
inline QString WholeReleaseThatStarts(const QString &folder)
{
    TReleaseManifest manifest;
    QString error;
    if (!ReadFolderManifest(folder, manifest, &error) || !CheckReleaseFolder(folder, manifest, &error))
        return QString();
    QProcess program;
    program.start(QDir(folder).filePath("tavrel"), {});
    if (!program.waitForFinished(10000) || program.exitCode() != 0 ||
        program.readAllStandardOutput().trimmed() != "started")
        return QString();
    return manifest.Version;
}

inline QByteArray ReadTestBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
