/*
 * Finds picture files in the program's folder and decodes them within fixed limits. LoadAppPicture
 * hands the path from LocateAppFile to ReadUntrustedPicture; each answers an empty value on
 * failure, so one null test on the image covers a missing, refused or damaged file and leads to
 * the embedded picture. The folder override is shared by the whole process and steers each lookup.
 */
#include "uAppFiles.h"

#include "uCardPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {

QString &FolderOverride()
{
    static QString folder;
    return folder;
}

// Larger than any logo or tile the program shows, small enough that a crafted file cannot make the
// decoder allocate much.
constexpr int MaxPictureSide = 4096;
// 4096 x 4096 pixels at 4 bytes each come to exactly 64 MB, so both limits agree for 32-bit
// pictures.
constexpr int MaxPictureMegabytes = 64;

} // namespace

void SetAppFolderOverride(const QString &folder)
{
    FolderOverride() = folder;
}

QString AppFolder()
{
    if (!FolderOverride().isEmpty())
        return FolderOverride();
    return QCoreApplication::applicationDirPath();
}

QString LocateAppFile(const QString &fileName)
{
    const QString name = fileName.trimmed();
    const bool plain = !name.isEmpty() && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..") && name != QLatin1String(".");
    if (!plain)
        return {};
    const QFileInfo info(QDir(AppFolder()), name);
    if (!info.exists() || !info.isFile())
        return {};
    return info.absoluteFilePath();
}

QImage ReadUntrustedPicture(const QString &path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // QImageReader keeps this limit as a static setting, so it holds for the program's other
    // readers too.
    reader.setAllocationLimit(MaxPictureMegabytes);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxPictureSide || size.height() > MaxPictureSide))
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    return image;
}

QImage LoadAppPicture(const QString &fileName, const QString &resourceName)
{
    const QImage fromFile = ReadUntrustedPicture(LocateAppFile(fileName));
    if (!fromFile.isNull())
        return fromFile;
    return CardPictureImage(resourceName);
}
