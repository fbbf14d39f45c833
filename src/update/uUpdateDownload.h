#pragma once

// The command-line updater's download of a release: the update temp folder and its cleaning, the
// choice of a folder with room for the download, the download itself with its meter, its overall
// limit and one more try, and the write probe of the place the swap writes in.
//
// The installed program folder stands for the program: its size is the size of the release files
// its manifest names, and a download kept beside it is "<folder>.download". Downloads in the update
// temp folder (uUpdateLog) are "unattended-<pid>-<file name>".
//
// Everything runs on the updater's worker thread; what it says goes through a TUpdateVoice.

#include "release/uUpdateProtocol.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the steps tell the person and the log while they work; unset members say nothing.
struct TUpdateVoice
{
    std::function<void(const QString &)> Say;       // a real console and the log
    std::function<void(const QString &)> Console;   // a real console only, not logged
    std::function<void(const QString &)> Step;      // the progress step
    std::function<void(const QString &)> Note;      // the run's summary
};

// Deletes, in the update temp folder, every plain file whose name begins with "unattended-" or
// "result-" (any letter case) and that was last changed more than a day ago. Errors are ignored.
void CleanUpdateTemp();

// Bytes with one decimal, "." as the decimal sign: 41943040 -> "40.0".
QString MegabytesText(qint64 bytes);

// The free space this account may use on the file system of a folder, and which file system.
struct TDiskSpace
{
    bool Known = false;
    qint64 FreeBytes = 0;
    quint64 Device = 0;
};
TDiskSpace ReadDiskSpace(const QString &folder);
// Tests: how free space is read (empty: statvfs and stat).
void SetDiskSpaceReaderForTests(std::function<TDiskSpace(const QString &folder)> reader);

// The size of the program: its release files (62914560 when the manifest cannot be read).
qint64 ProgramSize(const QString &programFolder);

struct TDownloadFolder
{
    bool Ok = false;
    QString Folder;             // the update temp folder, or the program folder's parent
    bool InProgramFolder = false;
    QString Error;
};
// The update temp folder when it has room (twice the room needed on the program's file system),
// else straight beside the program folder when that has room; else the not-enough-space error.
TDownloadFolder ChooseDownloadFolder(const QString &programFolder, const TUpdateVoice &voice);
// Where the download goes: "<temp>unattended-<pid>-<file name>", or "<folder>.download".
QString DownloadPathIn(const TDownloadFolder &choice, const QString &programFolder, const QString &downloadFile);

// The download meter: its output and its watch of the overall deadline.
struct TDlMeter
{
    QString Version;
    qint64 T0 = 0;
    qint64 LastCon = 0;
    qint64 Deadline = 0;
    int LastPct = 0;
    qint64 Total = 0;
    qint64 Got = 0;
    bool TimedOut = false;
    const TUpdateVoice *Voice = nullptr;

    // "Downloading Tavrel V: G of T MB (P%)" or "Downloading Tavrel V: G MB", with the try's rate.
    QString Text() const;
    // Called with the announced length and the bytes so far; sets abort when the deadline passed.
    void OnData(qint64 total, qint64 received, bool &abort);
};

struct TDownloadOutcome
{
    bool Ok = false;
    QString Error;
    bool Final = false;   // another try would not mend it
};
// Downloads the release into path and checks it: its SHA-256 must be the answer's, and the answer's
// signature over that digest must be one of a key this program trusts. At most two tries within the
// overall limit (limitMs, 900000 by default); the file is deleted after a failed try.
TDownloadOutcome DownloadRelease(TUpdateConnection &connection, const TReleaseAnswer &release, const QString &path,
                                 const QString &programFolder, qint64 limitMs, const TUpdateVoice &voice);

// Whether this account can make the changes a swap makes: a temporary file in the folder the
// program folder lies in (where ".new" and the backups go). False with errno's number.
[[nodiscard]] bool WriteProbe(const QString &programFolder, int *error);
