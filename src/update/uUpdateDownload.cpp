/*
 * Chooses where a release archive is downloaded, fetches it and checks it against its signed
 * digest. ChooseDownloadFolder weighs free space and write access and prefers the update temp
 * folder, falling back to the program folder's parent; DownloadPathIn turns that choice into a
 * file path for DownloadRelease. DownloadRelease makes up to two attempts under one shared
 * deadline, while TDlMeter turns transfer progress into messages and stops a transfer that runs
 * too long. A file that is not accepted is removed.
 */
#include "uUpdateDownload.h"
#include "uUpdateLog.h"

#include "release/uReleaseSigning.h"
#include "release/uReleaseSwap.h"

#include "platform/uClock.h"
#include "platform/uFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Stands in for the program's size, 60 MiB, when the folder's manifest cannot be read.
constexpr qint64 kUnknownProgramSize = 62914560;
constexpr qint64 kExtraRoom = 16777216;
// 15 minutes for the whole download, both attempts and the pause included; used when the caller
// gives no positive limit.
constexpr qint64 kStandardLimitMs = 900000;
constexpr qint64 kRetryPauseMs = 5000;
// With less time than this before the deadline, a second attempt is not started.
constexpr qint64 kRetryNeedsMs = 30000;
constexpr qint64 kQuietConsoleMs = 10000;
constexpr qint64 kStaleAfterSeconds = 24 * 60 * 60;

std::mutex gSpaceLock;
std::function<TDiskSpace(const QString &)> gSpaceReader;

void Tell(const std::function<void(const QString &)> &to, const QString &text)
{
    if (to)
        to(text);
}

// Drops a trailing separator, which matters to callers that ask for the parent: QFileInfo's
// absolutePath of "/opt/Tavrel/" is "/opt/Tavrel", but of "/opt/Tavrel" it is "/opt".
QString CleanFolder(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// A temporary file in folder that nobody else sees and that is gone when closed (a plain file made
// and removed at once where the file system has no such files). False with errno.
bool ProbeFile(const QString &folder, const QString &name, int *error)
{
    const QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // These errors mean that the kernel or file system does not offer unnamed files. Others, such
    // as a refused permission or a read-only file system, are the real answer and go to the caller
    // without the fallback.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A leftover of the same name would make O_EXCL fail, so it is removed first; O_EXCL and
        // O_NOFOLLOW then ensure that the file opened is a new one and not a link's target.
        const QByteArray file = QFile::encodeName(QDir(folder).filePath(name));
        ::unlink(file.constData());
        fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::unlink(file.constData());
    }
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

QString TryText(int attempt)
{
    return attempt == 2 ? QStringLiteral(", second try") : QString();
}

// Whole units, rounded down: 45000 gives "45 seconds", 900000 gives "15 minutes".
QString LimitText(qint64 limitMs)
{
    if (limitMs < 60000)
        return QString::number(limitMs / 1000) + QStringLiteral(" seconds");
    return QString::number(limitMs / 60000) + QStringLiteral(" minutes");
}

// A failed write can also surface as a transport error, recognisable just by its wording. The text
// is considered only when the transport failed, so a complete exchange is not mistaken for a disk
// problem.
bool IsWriteFailure(const TDownloadAnswer &answer)
{
    if (answer.WriteFailed)
        return true;
    const QString text = answer.Response.TransportErrorText;
    return !answer.Response.TransportOk() &&
           (text.contains(QLatin1String("write error"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("disk"), Qt::CaseInsensitive));
}

// Prefers the answer's own length and falls back to the total the meter saw; zero or less means
// the length is unknown.
qint64 Announced(const TDownloadAnswer &answer, qint64 meterTotal)
{
    return answer.ContentLength > 0 ? answer.ContentLength : meterTotal;
}

// The answer ended before the announced length: a whole exchange that is short, or one that the
// server cut off.
bool StoppedEarly(const TDownloadAnswer &answer, qint64 meterTotal)
{
    const qint64 announced = Announced(answer, meterTotal);
    if (announced <= 0 || answer.Received == announced)
        return false;
    // A complete exchange counts only with status 200: an error page of another length is left to
    // the HTTP status message. For example, 40000000 of 62914560 bytes with status 200 counts as
    // stopped early, but with 404 it does not.
    if (answer.Response.TransportOk())
        return answer.Response.Status == 200;
    return FailureReasonOf(answer.Response.TransportError, answer.Response.TransportErrorText) == TFailureReason::CutOff;
}

} // namespace

// Removes leftovers of earlier runs by name prefix. Files changed within the last 24 hours stay,
// since another running copy may still be using them; folders and symbolic links are not listed at
// all.
void CleanUpdateTemp()
{
    const QString folder = UpdateTempFolder();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-kStaleAfterSeconds);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QString name = entry.fileName();
        if (!name.startsWith(QLatin1String("unattended-"), Qt::CaseInsensitive) &&
            !name.startsWith(QLatin1String("result-"), Qt::CaseInsensitive))
            continue;
        if (entry.lastModified().toUTC() < stale)
            QFile::remove(entry.absoluteFilePath());
    }
}

// Counts 1048576 bytes to the megabyte, with one decimal: 1572864 gives "1.5".
QString MegabytesText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

TDiskSpace ReadDiskSpace(const QString &folder)
{
    {
        // The replacement reader runs while the lock is held, so it must not call
        // SetDiskSpaceReaderForTests, which would lock the same mutex again.
        const std::lock_guard<std::mutex> guard(gSpaceLock);
        if (gSpaceReader)
            return gSpaceReader(folder);
    }
    TDiskSpace space;
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs fs {};
    struct stat info {};
    // On failure Known stays false, and ChooseDownloadFolder then skips its space checks instead
    // of treating the space as zero.
    if (::statvfs(path.constData(), &fs) != 0 || ::stat(path.constData(), &info) != 0)
        return space;
    space.Known = true;
    // f_bavail counts the blocks open to ordinary users, leaving out those reserved for root, in
    // units of f_frsize.
    space.FreeBytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    space.Device = quint64(info.st_dev);
    return space;
}

void SetDiskSpaceReaderForTests(std::function<TDiskSpace(const QString &folder)> reader)
{
    const std::lock_guard<std::mutex> guard(gSpaceLock);
    gSpaceReader = std::move(reader);
}

// Sums the sizes listed in the manifest, not those of the files on disk.
qint64 ProgramSize(const QString &programFolder)
{
    TReleaseManifest manifest;
    QString error;
    if (!ReadFolderManifest(programFolder, manifest, &error))
        return kUnknownProgramSize;
    qint64 size = 0;
    for (const TReleaseFile &file : manifest.Files)
        size += file.Size;
    return size;
}

// Too little room beside the program is an error, because the new release has to fit there
// wherever the archive goes. An unusable temp folder is not: the choice is still Ok, with
// InProgramFolder set.
TDownloadFolder ChooseDownloadFolder(const QString &programFolderIn, const TUpdateVoice &voice)
{
    TDownloadFolder choice;
    const QString programFolder = CleanFolder(programFolderIn);
    const qint64 size = ProgramSize(programFolder);
    // The program's size, a quarter more, and 16 MiB. For the assumed 60 MiB that is 60 + 15 + 16
    // = 91 MiB.
    const qint64 needed = size + size / 4 + kExtraRoom;

    const TDiskSpace programSpace = ReadDiskSpace(programFolder);
    if (programSpace.Known && programSpace.FreeBytes < needed) {
        choice.Error = QStringLiteral("not enough free disk space in %1 (%2 MB free, about %3 MB needed)")
                           .arg(programFolder, MegabytesText(programSpace.FreeBytes), MegabytesText(needed));
        return choice;
    }

    const QString temp = UpdateTempFolder();
    QString why;
    int error = 0;
    // The order matters: the probe runs only for a folder that exists, and it tries a real write
    // instead of reading permission bits.
    if (temp.isEmpty() || !QFileInfo(temp).isDir() ||
        !ProbeFile(temp, QStringLiteral("probe-%1.tmp").arg(::getpid()), &error)) {
        why = QStringLiteral("TEMP (%1) cannot be written by this account").arg(temp.isEmpty() ? QStringLiteral("?") : temp);
    } else {
        const TDiskSpace tempSpace = ReadDiskSpace(temp);
        const bool sameDrive = tempSpace.Known && programSpace.Known && tempSpace.Device == programSpace.Device;
        // On one file system the archive and the new program share the same free space, so the
        // need doubles, from 91 to 182 MiB in the example above. If either device is unknown, the
        // single amount is asked for.
        if (tempSpace.Known && tempSpace.FreeBytes < (sameDrive ? 2 * needed : needed))
            why = QStringLiteral("TEMP (%1) has too little free space").arg(temp);
    }
    if (why.isEmpty()) {
        choice.Ok = true;
        choice.Folder = temp;
        return choice;
    }
    Tell(voice.Note, why);
    Tell(voice.Say, QStringLiteral("The download goes straight into %1 (TEMP is not usable)").arg(programFolder));
    choice.Ok = true;
    choice.InProgramFolder = true;
    // The parent of the program folder, not the folder itself; programFolder was cleaned above so
    // that absolutePath goes one level up.
    choice.Folder = WithTrailingSlash(QFileInfo(programFolder).absolutePath());
    return choice;
}

// The process number keeps two copies from writing to the same file, and the prefix lets
// CleanUpdateTemp find it later. Taking just the file name drops folders in the offered name:
// "a/b.zip" becomes "unattended-4711-b.zip" for process 4711. Folder must already end with a
// separator.
QString DownloadPathIn(const TDownloadFolder &choice, const QString &programFolder, const QString &downloadFile)
{
    if (choice.InProgramFolder)
        return SwapDownloadPath(CleanFolder(programFolder));
    return choice.Folder + QStringLiteral("unattended-%1-").arg(::getpid()) + QFileInfo(downloadFile).fileName();
}

// With 31457280 of 62914560 bytes after ten seconds it reads "30.0 of 60.0 MB (50%), 3.0 MB a
// second".
QString TDlMeter::Text() const
{
    QString text;
    if (Total > 0)
        text = QStringLiteral("Downloading Tavrel %1: %2 of %3 MB (%4%)")
                   .arg(Version, MegabytesText(Got), MegabytesText(Total))
                   .arg(Got * 100 / Total);
    else
        text = QStringLiteral("Downloading Tavrel %1: %2 MB").arg(Version, MegabytesText(Got));
    const qint64 elapsed = TClock::TickCount() - T0;
    // No speed during the first second, which also rules out a division by zero.
    if (elapsed >= 1000 && Got > 0)
        text += QStringLiteral(", %1 MB a second").arg(MegabytesText(Got * 1000 / elapsed));
    return text;
}

// Called as data arrives. It sets abort rather than stopping the transfer itself, and TimedOut
// lets DownloadRelease tell its own stop from a lost connection.
void TDlMeter::OnData(qint64 total, qint64 received, bool &abort)
{
    Got = received;
    // A total of zero means unknown and must not erase one learned earlier.
    if (total > 0)
        Total = total;
    const qint64 now = TClock::TickCount();
    if (now >= Deadline) {
        TimedOut = true;
        abort = true;
        return;
    }
    const auto lowerFirst = [](QString text) {
        if (!text.isEmpty())
            text[0] = text.at(0).toLower();
        return text;
    };
    const int percent = Total > 0 ? int(Got * 100 / Total) : -1;
    // Speaks at each ten percent, short of 100, which the "Download complete" line covers. LastPct
    // is rounded down, so after a jump to 37 it becomes 30 and the next message is due at 40, not
    // 47.
    if (percent >= 0 && percent < 100 && percent >= LastPct + 10) {
        LastPct = percent / 10 * 10;
        LastCon = now;
        const QString text = Text();
        if (Voice) {
            Tell(Voice->Step, lowerFirst(text));
            Tell(Voice->Say, text);
        }
    } else if (now - LastCon >= kQuietConsoleMs) {
        // Covers slow transfers and those of unknown size: one line after ten seconds without a
        // message, counted from the last of either kind.
        LastCon = now;
        const QString text = Text();
        if (Voice) {
            Tell(Voice->Step, lowerFirst(text));
            Tell(Voice->Console, text);
        }
    }
}

// Returns Ok with the verified file at path, or an error text. The signature is checked before
// anything is fetched, so an untrusted release causes no download.
TDownloadOutcome DownloadRelease(TUpdateConnection &connection, const TReleaseAnswer &release, const QString &path,
                                 const QString &programFolder, qint64 limitMs, const TUpdateVoice &voice)
{
    TDownloadOutcome outcome;
    const TRelease &offered = release.Release;
    const QString sha = offered.Sha256.toLower();
    // The digest proves the file only when a key this program trusts signed it.
    if (!ReleaseSignatureTrusted(offered.Version, offered.DownloadFile, sha, release.Signature, programFolder)) {
        outcome.Final = true;
        outcome.Error = QStringLiteral("the release %1 is not signed by a key this Tavrel trusts").arg(offered.Version);
        return outcome;
    }
    if (limitMs <= 0)
        limitMs = kStandardLimitMs;
    const QString address = connection.BaseUrl + QStringLiteral("/download/") + offered.DownloadFile;
    const QString fileName = QFileInfo(offered.DownloadFile).fileName();
    const QString folder = QFileInfo(path).absolutePath();
    TDlMeter meter;
    meter.Version = offered.Version;
    // Set once, outside the loop, so a second attempt gets what is left of the limit and not a
    // fresh one.
    meter.Deadline = TClock::TickCount() + limitMs;
    meter.Voice = &voice;

    for (int attempt = 1; attempt <= 2; ++attempt) {
        meter.T0 = meter.LastCon = TClock::TickCount();
        meter.LastPct = 0;
        meter.Total = meter.Got = 0;
        meter.TimedOut = false;
        Tell(voice.Step, QStringLiteral("downloading Tavrel ") + offered.Version);
        Tell(voice.Say, QStringLiteral("Downloading Tavrel %1 (%2)%3").arg(offered.Version, address, TryText(attempt)));

        std::atomic<bool> abort{false};
        const TDownloadAnswer answer = DownloadReleaseTo(
            connection, offered.DownloadFile, path,
            [&](qint64 total, qint64 received) {
                bool stop = false;
                meter.OnData(total, received, stop);
                if (stop)
                    abort.store(true);
            },
            &abort);

        // Drops the first attempt's error and Final mark, so the result describes the latest
        // attempt alone.
        outcome = {};
        // Tested first because the abort also leaves a short file and may look like a transport
        // error, which the branches below would report as an interruption.
        if (meter.TimedOut) {
            outcome.Error = QStringLiteral("the download did not finish within %1 (%2 of %3 MB arrived); the connection is "
                                           "too slow")
                                .arg(LimitText(limitMs), MegabytesText(meter.Got), MegabytesText(meter.Total));
        } else if (IsWriteFailure(answer)) {
            const QString message = answer.WriteFailed ? answer.WriteMessage : answer.Response.TransportErrorText;
            outcome.Error = QStringLiteral("the download could not be written to %1 (%2; is the disk full?)")
                                .arg(folder, OneLineCut(message, 120));
            // Returns without a second try, as downloading again would meet the same full or
            // unwritable disk. The partial file is removed here because the common removal below
            // is not reached.
            outcome.Final = true;
            QFile::remove(path);
            return outcome;
        } else if (StoppedEarly(answer, meter.Total)) {
            outcome.Error = QStringLiteral("the download stopped early (%1 of %2 MB arrived)")
                                .arg(MegabytesText(answer.Received), MegabytesText(Announced(answer, meter.Total)));
        } else if (!answer.Response.TransportOk()) {
            outcome.Error = ConnectionFailureText(QStringLiteral("the download of %1 was interrupted").arg(fileName),
                                                  connection.BaseUrl, answer.Response, connection.Proxy.Text());
        } else if (answer.Response.Status != 200) {
            outcome.Error = QStringLiteral("the download of %1 answered HTTP %2").arg(fileName).arg(answer.Response.Status);
        } else {
            Tell(voice.Step, QStringLiteral("checking the download"));
            const qint64 seconds = (TClock::TickCount() - meter.T0) / 1000;
            Tell(voice.Say, QStringLiteral("Download complete (%1 MB in %2 s); checking its SHA-256 fingerprint")
                                .arg(MegabytesText(answer.Received))
                                .arg(seconds));
            const QString found = FileSha256(path);
            if (found == sha) {
                outcome.Ok = true;
                return outcome;
            }
            // Does not return, so a first mismatch can still be retried while time allows; Final
            // remains set only if this was the last attempt.
            outcome.Final = true;
            outcome.Error = QStringLiteral("the downloaded file failed its SHA-256 check (expected %1, got %2)")
                                .arg(sha.left(12), found.left(12));
        }
        QFile::remove(path);
        // Measured before the five-second pause. If the first try fails 880 seconds into the
        // standard 900, 20 seconds are left and the loop ends with that error.
        if (attempt == 2 || meter.TimedOut || meter.Deadline - TClock::TickCount() < kRetryNeedsMs)
            break;
        Tell(voice.Say, QStringLiteral("The download failed (%1); trying once more in 5 seconds").arg(outcome.Error));
        TClock::SleepMs(kRetryPauseMs);
    }
    return outcome;
}

// Tests the program folder's parent, the same folder ChooseDownloadFolder falls back to. When it
// fails, error receives the errno; on success it is left untouched.
bool WriteProbe(const QString &programFolder, int *error)
{
    const QString parent = QFileInfo(CleanFolder(programFolder)).absolutePath();
    return ProbeFile(parent, QStringLiteral("Tavrel.update-probe-%1.tmp").arg(::getpid()), error);
}
