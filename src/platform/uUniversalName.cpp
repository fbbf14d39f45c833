/*
 * Turns a path that lies on a network mount into its \\server\share form, and uses that form to
 * decide whether two paths mean the same company file. The mount table is read anew for each
 * lookup unless a test list is set; the longest mount point that holds the path supplies the
 * share, and the rest of the path is appended. A lookup that finds no share gives an empty string,
 * and the comparison then falls back to the path itself. Comparison runs from strict to loose:
 * normalised text, universal names, then trailing parts.
 */
#include "uUniversalName.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Guards gTestMounts, which tests may replace while another thread looks up a name.
QMutex gTestLock;
QList<TMountEntry> gTestMounts;

// Undoes the mount table's octal escapes ("\040" for a space).
QString Unescape(const QString &field)
{
    static const QRegularExpression octal(QStringLiteral("\\\\([0-7]{3})"));
    QString result;
    qsizetype last = 0;
    auto it = octal.globalMatch(field);
    while (it.hasNext()) {
        const auto match = it.next();
        result += field.mid(last, match.capturedStart() - last);
        result += QChar(match.captured(1).toInt(nullptr, 8));
        last = match.capturedEnd();
    }
    return result + field.mid(last);
}

bool IsNetworkType(const QString &type)
{
    return type == QLatin1String("cifs") || type == QLatin1String("smb3") || type == QLatin1String("nfs")
        || type == QLatin1String("nfs4");
}

// "\\server\share[\sub]" of a mount source.
QString ShareOf(const TMountEntry &mount)
{
    QString source = mount.Source;
    if (mount.Type.startsWith(QLatin1String("nfs"))) {
        const qsizetype colon = source.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return {};
        // "server:/export" becomes "//server//export" here; the doubled separator is collapsed
        // below.
        source = QStringLiteral("//") + source.left(colon) + QLatin1Char('/') + source.mid(colon + 1);
    }
    if (!source.startsWith(QLatin1String("//")))
        return {};
    source.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The lookbehind bars a match at position 0, so the leading pair of backslashes survives while
    // later runs shrink to one.
    source.replace(QRegularExpression(QStringLiteral("(?<!^)\\\\{2,}")), QStringLiteral("\\"));
    // The rest of the path brings its own leading separator, so the share must not end in one.
    while (source.endsWith(QLatin1Char('\\')))
        source.chop(1);
    return source;
}

bool MountHolds(const QString &mountPoint, const QString &path)
{
    if (mountPoint == QLatin1String("/"))
        return true;
    // The added slash keeps "/mnt/office2" from counting as inside "/mnt/office".
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

QList<TMountEntry> ParseMountTable(const QString &text)
{
    QList<TMountEntry> mounts;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Splitting before unescaping keeps a name with spaces whole, since its spaces are still
        // "\040" here.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        mounts << TMountEntry{Unescape(fields[0]), Unescape(fields[1]), fields[2]};
    }
    return mounts;
}

QString UniversalNameFrom(const QString &path, const QList<TMountEntry> &mounts)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const TMountEntry *best = nullptr;
    for (const TMountEntry &mount : mounts) {
        if (MountHolds(mount.MountPoint, path) && (!best || mount.MountPoint.size() > best->MountPoint.size()))
            best = &mount;
    }
    // The type is tested only after the longest mount point is chosen, so a local disk mounted
    // inside a share yields no network name.
    if (!best || !IsNetworkType(best->Type))
        return {};
    const QString share = ShareOf(*best);
    if (share.isEmpty())
        return {};
    QString rest = best->MountPoint == QLatin1String("/") ? path : path.mid(best->MountPoint.size());
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return share + rest;
}

QString UniversalName(const QString &path)
{
    {
        // Held through the whole lookup because the list is passed by reference; UniversalNameFrom
        // takes no lock itself.
        const QMutexLocker lock(&gTestLock);
        if (!gTestMounts.isEmpty())
            return UniversalNameFrom(path, gTestMounts);
    }
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return UniversalNameFrom(path, ParseMountTable(QString::fromLocal8Bit(file.readAll())));
}

void SetMountTableForTests(const QList<TMountEntry> &mounts)
{
    const QMutexLocker lock(&gTestLock);
    gTestMounts = mounts;
}

// --- company files ---

namespace {

QString NormalisedPath(const QString &path)
{
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).trimmed().toUpper();
}

// The universal form of a path: a network mount's \\server\share name, else the path as it is.
QString UniversalForm(const QString &path)
{
    const QString trimmed = path.trimmed();
    // The lookup needs the path before normalising: mount points are matched with forward slashes
    // and in their exact case.
    const QString universal = UniversalName(trimmed);
    return universal.isEmpty() ? NormalisedPath(trimmed) : NormalisedPath(universal);
}

bool IsNetworkPath(const QString &normalised)
{
    return normalised.startsWith(QLatin1String("\\\\"));
}

bool SameLastParts(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const QStringList pb = b.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Leaves out the first part of the shorter path, such as a drive. Z:\BOOKS\A.QBW against
    // \\SERVER\DATA\BOOKS\A.QBW gives min(3 - 1, 3) = 2, so A.QBW and BOOKS are compared. Z:\A.QBW
    // gives 1, and a file name alone is too little to match on.
    const qsizetype n = std::min<qsizetype>(std::min(pa.size(), pb.size()) - 1, 3);
    if (n < 2)
        return false;
    for (qsizetype i = 1; i <= n; ++i) {
        if (pa[pa.size() - i] != pb[pb.size() - i])
            return false;
    }
    return true;
}

} // namespace

bool SameCompanyFile(const QString &a, const QString &b)
{
    const QString na = NormalisedPath(a);
    const QString nb = NormalisedPath(b);
    // Two blank paths count as the same file; a blank one never matches a real one.
    if (na.isEmpty() || nb.isEmpty())
        return na.isEmpty() && nb.isEmpty();
    if (na == nb)
        return true;
    const QString ua = UniversalForm(a);
    const QString ub = UniversalForm(b);
    if (ua == ub)
        return true;
    // The last parts only bridge a local path and a network one (a universal name that could not
    // be found); two local or two network paths with the same tail are different files.
    if (IsNetworkPath(ua) == IsNetworkPath(ub))
        return false;
    return SameLastParts(ua, ub);
}
