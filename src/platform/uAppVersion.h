#pragma once

#include <QString>

// The program file's version, compiled in from the build: major.minor.release.build.
struct TAppVersion
{
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};

TAppVersion AppVersion();

// The four parts joined by "." as they stand (2.26.7.144): the X-App-Version header and log rows.
QString AppFileVersion();

// The release padded to two digits (2.26.07.144): what users and the service see.
QString AppVersionText();

// Dotted versions compared part by part as whole numbers, over as many parts as the longer has (a
// missing part or one that is no integer counts 0): -1, 0 or 1. 2.26 equals 2.26.0.0; 2.3 is lower
// than 2.26.
int CompareVersions(const QString &a, const QString &b);
