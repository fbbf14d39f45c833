#pragma once

#include <QString>

#include <QByteArray>

// The program file's version: major.minor.release.build. The build writes it into a marker of a
// fixed size in the program file (a tag and the dotted version, padded with NUL bytes), and the
// program reads it from there at run time, so a copy of the file with the marker rewritten is the
// same build at another version (how the releases of the tests and the demo are made).
struct TAppVersion
{
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};

TAppVersion AppVersion();

// The version text in a program file's bytes: the dotted text of its one marker; empty when the
// bytes hold no marker or more than one.
QString ReadVersionMarker(const QByteArray &fileBytes);
// For tests: the same for a file on disk (empty when it cannot be read).
QString ReadFileVersionMarker(const QString &path);
// Rewrites the one marker in the bytes to the version (four dotted numbers that fit the marker);
// false, with the bytes unchanged, when there is no single marker or the version does not fit.
[[nodiscard]] bool RestampVersionMarker(QByteArray &fileBytes, const QString &version);

// The four parts joined by "." as they stand (2.26.7.144): the X-App-Version header and log rows.
QString AppFileVersion();

// The release padded to two digits (2.26.07.144): what users and the service see.
QString AppVersionText();

// Dotted versions compared part by part as whole numbers, over as many parts as the longer has (a
// missing part or one that is no integer counts 0): -1, 0 or 1. 2.26 equals 2.26.0.0; 2.3 is lower
// than 2.26.
int CompareVersions(const QString &a, const QString &b);
