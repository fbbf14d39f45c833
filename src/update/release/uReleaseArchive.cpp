/*
 * Packs the program files into one tar behind a text manifest of their modes, sizes and SHA-256
 * digests, and unpacks such a tar while holding each entry against that manifest. ManifestText and
 * ParseManifest are the two ends of the same format and must change together. The manifest has to
 * be the first entry, because unpacking checks and writes files as they stream past. PackRelease
 * and UnpackRelease read the error text back, so their error pointer must not be null and should
 * point to an empty string.
 */
#include "uReleaseArchive.h"

#include "uReleaseFail.h"
#include "uReleaseSigning.h"

#include "platform/uAppVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

// 2 GiB. Readers compare an entry's stated size with this before they allocate a buffer for it.
constexpr qint64 kMaxReleaseFileBytes = qint64(1) << 31;

struct TArchiveFree
{
    // archive_free serves readers and writers alike, so one owner type covers both; it also closes
    // an archive that is still open.
    void operator()(archive *a) const { archive_free(a); }
};
using TArchive = std::unique_ptr<archive, TArchiveFree>;

struct TEntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

bool WriteEntry(archive *out, const QString &name, int mode, const QByteArray &bytes, QString *error)
{
    std::unique_ptr<archive_entry, TEntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.toUtf8().constData());
    // A tar header carries the size ahead of the data, so it must be set before the header is
    // written.
    archive_entry_set_size(entry.get(), la_int64_t(bytes.size()));
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), mode_t(mode));
    // A mere warning from libarchive on the header counts as failure too, as does a short write.
    if (archive_write_header(out, entry.get()) != ARCHIVE_OK ||
        archive_write_data(out, bytes.constData(), size_t(bytes.size())) != la_ssize_t(bytes.size()))
        return FailWith(error, QStringLiteral("the release archive cannot be written: %1")
                               .arg(QString::fromUtf8(archive_error_string(out))));
    return true;
}

QString Sha256Of(const QByteArray &bytes)
{
    TSha256Stream digest;
    digest.Add(bytes.constData(), bytes.size());
    return digest.Hex();
}

void RemoveFiles(const QString &folder, const QStringList &names)
{
    for (const QString &name : names)
        QFile::remove(QDir(folder).filePath(name));
}

} // namespace

QStringList ReleaseProgramFiles()
{
    return {QStringLiteral("tavrel"), QStringLiteral("tavrelfwd"), QStringLiteral("tavrel_web.so"),
            QStringLiteral("tavrel-whatsnew")};
}

// Keeps a name from the archive or manifest to a single path component, so that joining it to the
// target folder cannot lead out of that folder.
bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
            return false;
    return true;
}

QByteArray ManifestText(const TReleaseManifest &manifest)
{
    QByteArray text = "tavrel-release-manifest 1\nversion " + manifest.Version.toUtf8() + '\n';
    // One line per file with five fields parted by single spaces, such as "file 0755 1234", then
    // the digest and the name. The mode is octal, padded to four digits.
    for (const TReleaseFile &file : manifest.Files)
        text += "file " + QByteArray::number(file.Mode, 8).rightJustified(4, '0') + ' ' +
                QByteArray::number(file.Size) + ' ' + file.Sha256.toLatin1() + ' ' + file.Name.toUtf8() + '\n';
    return text;
}

bool ParseManifest(const QByteArray &text, TReleaseManifest &manifest, QString *error)
{
    manifest = {};
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != "tavrel-release-manifest 1")
        return FailWith(error, QStringLiteral("the release has no manifest of a known kind"));
    QSet<QString> names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // The text ends with a newline, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        if (line.startsWith("version ")) {
            // Should the version appear more than once, the last one counts.
            manifest.Version = QString::fromUtf8(line.mid(8)).trimmed();
            continue;
        }
        const QList<QByteArray> parts = line.split(' ');
        bool modeOk = false;
        bool sizeOk = false;
        TReleaseFile file;
        // Exactly five parts are taken, so a name with a space makes six and is refused below,
        // since modeOk stays false.
        if (parts.size() == 5 && parts.at(0) == "file") {
            file.Mode = parts.at(1).toInt(&modeOk, 8);
            file.Size = parts.at(2).toLongLong(&sizeOk);
            file.Sha256 = QString::fromLatin1(parts.at(3));
            file.Name = QString::fromUtf8(parts.at(4));
        }
        // Unique names matter to UnpackRelease, which compares the count of files seen with the
        // count listed. The mode may hold permission bits only: 0755 passes, 04755 with its
        // set-user-ID bit does not.
        if (!modeOk || !sizeOk || file.Size < 0 || file.Sha256.size() != 64 || !IsPlainFileName(file.Name) ||
            names.contains(file.Name) || (file.Mode & ~0777) != 0)
            return FailWith(error, QStringLiteral("the release manifest has a line it cannot take: %1")
                                   .arg(QString::fromUtf8(line.left(120))));
        names.insert(file.Name);
        manifest.Files << file;
    }
    if (manifest.Version.isEmpty() || manifest.Files.isEmpty())
        return FailWith(error, QStringLiteral("the release manifest names no version or no file"));
    return true;
}

// Reads all the files into memory before it creates the archive, because the manifest in front
// needs every size and digest. A file that cannot be read therefore ends the work before tarPath
// is touched.
bool PackRelease(const QString &programFolder, const QString &version, const QString &tarPath, QString *error)
{
    TReleaseManifest manifest;
    manifest.Version = version;
    QList<QByteArray> contents;
    for (const QString &name : ReleaseProgramFiles()) {
        QFile file(QDir(programFolder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return FailWith(error, QStringLiteral("%1 cannot be read: %2").arg(file.fileName(), file.errorString()));
        QByteArray bytes = file.readAll();
        // The marker is set before size and digest are taken, so the manifest describes the
        // stamped bytes. UnpackRelease later compares this marker with the manifest's version.
        if (name == QLatin1String("tavrel") && !RestampVersionMarker(bytes, version))
            return FailWith(error, QStringLiteral("the version marker of %1 cannot be set to %2").arg(file.fileName(), version));
        manifest.Files << TReleaseFile{name, 0755, bytes.size(), Sha256Of(bytes)};
        contents << bytes;
    }
    TArchive out(archive_write_new());
    archive_write_set_format_pax_restricted(out.get());
    const QByteArray path = QFile::encodeName(tarPath);
    bool ok = archive_write_open_filename(out.get(), path.constData()) == ARCHIVE_OK &&
              WriteEntry(out.get(), QString::fromLatin1(kReleaseManifestName), 0644, ManifestText(manifest), error);
    // Entry i pairs manifest.Files with contents, which were filled in step above.
    for (qsizetype i = 0; ok && i < contents.size(); ++i)
        ok = WriteEntry(out.get(), manifest.Files.at(i).Name, manifest.Files.at(i).Mode, contents.at(i), error);
    // Closing writes the end of the archive and can still fail, for instance on a full disk, so
    // its result counts.
    ok = ok && archive_write_close(out.get()) == ARCHIVE_OK;
    if (!ok) {
        // WriteEntry leaves its own message; a failed open or close leaves none, and gets this
        // general one.
        if (error->isEmpty())
            *error = QStringLiteral("the release archive %1 cannot be written").arg(tarPath);
        QFile::remove(tarPath);
    }
    return ok;
}

// Each file is checked in memory before it is written. A refusal removes the files this call has
// finished writing, but leaves the folder itself. Existing files of the same name are not
// overwritten.
bool UnpackRelease(const QString &tarPath, const QString &folder, TReleaseManifest &manifest, QString *error)
{
    manifest = {};
    TArchive in(archive_read_new());
    // Plain tar is the one format enabled, with no decompression filter, so a compressed tar is
    // not understood.
    archive_read_support_format_tar(in.get());
    const QByteArray path = QFile::encodeName(tarPath);
    if (archive_read_open_filename(in.get(), path.constData(), 1 << 16) != ARCHIVE_OK)
        return FailWith(error, QStringLiteral("the release %1 cannot be opened").arg(tarPath));
    if (!QDir().mkpath(folder))
        return FailWith(error, QStringLiteral("the folder %1 cannot be made").arg(folder));
    QStringList written;
    // For use once entries are being read; the returns above it have nothing written to remove.
    const auto refuse = [&](const QString &text) {
        RemoveFiles(folder, written);
        return FailWith(error, text);
    };
    archive_entry *entry = nullptr;
    bool haveManifest = false;
    QSet<QString> seen;
    // The loop ends at the end of the archive and on a read error alike. The completeness check
    // after it catches an archive that stopped before its last listed file.
    while (archive_read_next_header(in.get(), &entry) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname(entry));
        const la_int64_t size = archive_entry_size(entry);
        // Links, folders and devices are refused along with names that carry a path.
        if (archive_entry_filetype(entry) != AE_IFREG || !IsPlainFileName(name) || size < 0 ||
            size > kMaxReleaseFileBytes)
            return refuse(QStringLiteral("the release holds an entry it may not: %1").arg(name.left(120)));
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (archive_read_data(in.get(), bytes.data(), size_t(size)) != la_ssize_t(size))
            return refuse(QStringLiteral("the release is cut short at %1").arg(name));
        if (!haveManifest) {
            // ParseManifest explains its own failure in error; a wrong first name leaves error
            // empty and gets the general text.
            if (name != QLatin1String(kReleaseManifestName) || !ParseManifest(bytes, manifest, error))
                return refuse(error->isEmpty() ? QStringLiteral("the release does not start with its manifest") : *error);
            haveManifest = true;
            continue;
        }
        const auto listed = std::find_if(manifest.Files.cbegin(), manifest.Files.cend(),
                                         [&name](const TReleaseFile &f) { return f.Name == name; });
        // A second copy of a listed file is refused even when its bytes match. Size is compared
        // first, which spares the digest when it already differs.
        if (listed == manifest.Files.cend() || seen.contains(name) || listed->Size != bytes.size() ||
            listed->Sha256 != Sha256Of(bytes))
            return refuse(QStringLiteral("%1 in the release does not match its manifest").arg(name));
        // The digest shows that the bytes agree with the manifest; this shows that the program's
        // own marker names the same version.
        if (name == QLatin1String("tavrel") && ReadVersionMarker(bytes) != manifest.Version)
            return refuse(QStringLiteral("the program in the release is not version %1").arg(manifest.Version));
        QFile out(QDir(folder).filePath(name));
        // NewOnly makes the open itself fail if the file has appeared since the exists test.
        if (out.exists() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size())
            return refuse(QStringLiteral("%1 cannot be written").arg(out.fileName()));
        out.close();
        // Noted after a complete write, so a file that was there beforehand is not removed by
        // refuse.
        written << name;
        ::chmod(QFile::encodeName(out.fileName()).constData(), mode_t(listed->Mode));
        // The mode applied above comes from the manifest; the one in the tar header is ignored.
        seen.insert(name);
    }
    // Names are unique in both sets and each one seen was listed, so equal counts mean that every
    // file arrived.
    if (!haveManifest || seen.size() != manifest.Files.size())
        return refuse(QStringLiteral("the release does not hold every file of its manifest"));
    return true;
}

// Reads the version marker from the first regular entry named tavrel, without writing anything or
// consulting the manifest. Returns an empty string when the archive cannot be opened, has no such
// entry or is cut short within it.
QString ReleaseFileVersion(const QString &tarPath)
{
    TArchive in(archive_read_new());
    archive_read_support_format_tar(in.get());
    const QByteArray path = QFile::encodeName(tarPath);
    if (archive_read_open_filename(in.get(), path.constData(), 1 << 16) != ARCHIVE_OK)
        return QString();
    archive_entry *entry = nullptr;
    while (archive_read_next_header(in.get(), &entry) == ARCHIVE_OK) {
        const la_int64_t size = archive_entry_size(entry);
        // Entries passed over need no read: the next header call skips their data.
        if (QString::fromUtf8(archive_entry_pathname(entry)) != QLatin1String("tavrel") ||
            archive_entry_filetype(entry) != AE_IFREG || size < 0 || size > kMaxReleaseFileBytes)
            continue;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (archive_read_data(in.get(), bytes.data(), size_t(size)) != la_ssize_t(size))
            return QString();
        return ReadVersionMarker(bytes);
    }
    return QString();
}
