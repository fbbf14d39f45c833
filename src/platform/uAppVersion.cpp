#include "uAppVersion.h"

TAppVersion AppVersion()
{
    return {TAVREL_VERSION_MAJOR, TAVREL_VERSION_MINOR, TAVREL_VERSION_RELEASE, TAVREL_VERSION_BUILD};
}

QString AppFileVersion()
{
    const TAppVersion v = AppVersion();
    return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}

QString AppVersionText()
{
    const TAppVersion v = AppVersion();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v.Major)
        .arg(v.Minor)
        .arg(v.Release, 2, 10, QLatin1Char('0'))
        .arg(v.Build);
}
