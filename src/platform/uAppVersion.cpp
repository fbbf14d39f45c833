/*
 * Keeps the program's version in a fixed-size marker inside its own binary, and reads it back both
 * from the running program and from the bytes of a program file. A marker in file bytes is found
 * by its tag, which must occur exactly once, and is swapped only for one of equal length. The
 * version texts parse the running program's marker anew at each call, while the comparison works
 * on any two dotted texts.
 */
#include "uAppVersion.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

constexpr qsizetype kMarkerSize = 48;
constexpr qsizetype kTagSize = 16;

} // namespace

// The marker in the program file: a 16-byte tag, then the version text, NUL-padded. Kept even when
// nothing seemed to use it, and read through a volatile pointer so the compiler cannot fold it.
extern const char gTavrelVersionMarker[kMarkerSize];
// The literal's closing NUL must fit as well, so a version text of more than 31 characters does
// not compile.
__attribute__((used)) const char gTavrelVersionMarker[kMarkerSize] = "\x7fTAVREL-VERSION:" TAVREL_VERSION;

namespace {

QByteArray OwnMarker()
{
    const volatile char *marker = gTavrelVersionMarker;
    QByteArray bytes(kMarkerSize, '\0');
    for (qsizetype i = 0; i < kMarkerSize; ++i)
        bytes[i] = marker[i];
    return bytes;
}

QByteArray MarkerTag()
{
    // The tag is cut from the marker itself; a second literal of it could put a second match into
    // the program file, and SingleMarkerAt would then answer -1.
    return OwnMarker().left(kTagSize);
}

QString MarkerText(const QByteArray &marker)
{
    QByteArray text = marker.mid(kTagSize);
    const qsizetype end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    return QString::fromLatin1(text);
}

// The offset of the one marker in the bytes; -1 when there is none or more than one.
qsizetype SingleMarkerAt(const QByteArray &bytes)
{
    const QByteArray tag = MarkerTag();
    const qsizetype first = bytes.indexOf(tag);
    if (first < 0 || first + kMarkerSize > bytes.size() || bytes.indexOf(tag, first + 1) >= 0)
        return -1;
    return first;
}

} // namespace

TAppVersion AppVersion()
{
    const QStringList parts = MarkerText(OwnMarker()).split(QLatin1Char('.'));
    TAppVersion v;
    int *fields[] = {&v.Major, &v.Minor, &v.Release, &v.Build};
    // Missing parts keep their 0, parts after the fourth are ignored, and toInt gives 0 for text
    // that is no integer.
    for (qsizetype i = 0; i < 4 && i < parts.size(); ++i)
        *fields[i] = parts.at(i).toInt();
    return v;
}

QString ReadVersionMarker(const QByteArray &fileBytes)
{
    const qsizetype at = SingleMarkerAt(fileBytes);
    return at < 0 ? QString() : MarkerText(fileBytes.mid(at, kMarkerSize));
}

QString ReadFileVersionMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReadVersionMarker(file.readAll());
}

bool RestampVersionMarker(QByteArray &fileBytes, const QString &version)
{
    static const QRegularExpression fourNumbers(QStringLiteral("^\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}$"));
    const QByteArray text = version.toLatin1();
    if (!fourNumbers.match(version).hasMatch() || text.size() >= kMarkerSize - kTagSize)
        return false;
    const qsizetype at = SingleMarkerAt(fileBytes);
    if (at < 0)
        return false;
    QByteArray marker = MarkerTag() + text;
    marker.append(QByteArray(kMarkerSize - marker.size(), '\0'));
    fileBytes.replace(at, kMarkerSize, marker);
    return true;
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
        // "07" reads as 7, so the texts of AppVersionText and AppFileVersion compare equal.
        const qint64 na = i < pa.size() ? pa.at(i).trimmed().toLongLong() : 0;
        const qint64 nb = i < pb.size() ? pb.at(i).trimmed().toLongLong() : 0;
        if (na != nb)
            return na < nb ? -1 : 1;
    }
    return 0;
}
