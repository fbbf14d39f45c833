#include "uAppVersion.h"

#include <QStringList>

#include <algorithm>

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

int CompareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const qsizetype count = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 na = i < pa.size() ? pa.at(i).trimmed().toLongLong() : 0;
        const qint64 nb = i < pb.size() ? pb.at(i).trimmed().toLongLong() : 0;
        if (na != nb)
            return na < nb ? -1 : 1;
    }
    return 0;
}
