#pragma once

// A release is a tar archive of an installed program folder: the manifest first, then the program
// files. The manifest ("tavrel-release.manifest", UTF-8 lines) names the version and, for each file,
// its mode, size, SHA-256 and plain name:
//     tavrel-release-manifest 1
//     version 2.26.12.101
//     file 0755 1234567 <64 hex digits> tavrel
// The program file in a release carries that version in its version marker: a release at another
// version is the same build with its marker rewritten (RestampVersionMarker).
//
// Headless; any thread.

#include <QList>
#include <QString>
#include <QStringList>

inline constexpr char kReleaseManifestName[] = "tavrel-release.manifest";

struct TReleaseFile
{
    QString Name;     // a plain file name in the program folder
    int Mode = 0755;
    qint64 Size = 0;
    QString Sha256;   // lower-case hexadecimal
};

struct TReleaseManifest
{
    QString Version;
    QList<TReleaseFile> Files;
};

// The files of an installed program folder that a release carries: the program, its forwarder, its
// browser windows' module and What's new's own program, which are built with the program and
// swapped with it.
QStringList ReleaseProgramFiles();

QByteArray ManifestText(const TReleaseManifest &manifest);
// False with *error for a text that is not a manifest, or names a file that is no plain name.
bool ParseManifest(const QByteArray &text, TReleaseManifest &manifest, QString *error);

// True for a name without "/", "\\", ":" or a NUL that is not empty, "." or "..".
bool IsPlainFileName(const QString &name);

// Packs the program folder's release files into a tar archive at tarPath, the program file's marker
// rewritten to version; false with *error (and no archive left) when a file is missing, the marker
// cannot be rewritten or the archive cannot be written.
bool PackRelease(const QString &programFolder, const QString &version, const QString &tarPath, QString *error);

// Unpacks a release into an empty or new folder: only the manifest's files, each a regular file with
// a plain name, of the manifest's size and digest, and a program file whose marker carries the
// manifest's version; anything else in the archive is refused. False with *error, the folder then
// holding nothing of the release.
bool UnpackRelease(const QString &tarPath, const QString &folder, TReleaseManifest &manifest, QString *error);

// The version a release archive's program file carries (its marker); empty when the archive holds
// no program file or its marker cannot be read.
QString ReleaseFileVersion(const QString &tarPath);
