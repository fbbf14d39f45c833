#pragma once

// Putting a release in place of an installed program folder. The installed folder stands for the
// program: beside it lie "<folder>.new" (the release being put in place), "<folder>.bak-<version>"
// (the release it replaced, "-yyyyMMddhhmmss" appended when a backup of that version is in the way),
// "<folder>.failed" (a release that failed its check after the swap) and "<folder>.download" (a
// release archive kept beside the folder). Only a folder that holds a release manifest is ever
// swapped: a build tree or a shared system folder (/usr/bin) holds none.
//
// The swap: the archive is unpacked into ".new"; what the old folder holds beyond its manifest
// (path.txt, the test marker, data kept beside the program) is carried over; ".new" is checked
// against the manifest; one renameat2(RENAME_EXCHANGE) trades the folder and ".new", which then
// holds the old release and is renamed to the backup; the folder is checked again, and a failure
// trades it back. At no moment is there no program: a file system that cannot exchange two folders
// in one step is refused. A swap killed at any point leaves one whole release in the folder, and
// the next swap finishes or clears what was left.
//
// Headless; one swap of a folder at a time (the caller holds the update lock). Any thread.

#include "uReleaseArchive.h"

#include <QString>
#include <QStringList>

#include <functional>

QString SwapNewPath(const QString &folder);
QString SwapFailedPath(const QString &folder);
QString SwapDownloadPath(const QString &folder);
// "<folder>.bak-<version>"; with a stamp "<folder>.bak-<version>-<stamp>".
QString BackupPath(const QString &folder, const QString &version, const QString &stamp = QString());

// The manifest of an installed folder; false with *error when it has none that can be read.
bool ReadFolderManifest(const QString &folder, TReleaseManifest &manifest, QString *error);
// For tests: describes the release files of a folder as they stand (the tests' installs write the
// result as the folder's manifest).
bool DescribeReleaseFolder(const QString &folder, const QString &version, TReleaseManifest &manifest, QString *error);
// The folder's SHA-256 check: every file of the manifest is a regular file (never a link) of its
// mode, size and digest. False with *error naming the first that is not.
bool CheckReleaseFolder(const QString &folder, const TReleaseManifest &manifest, QString *error);

// The steps after which a swap can be told to stop (the test marker's pause, the crash tests).
inline constexpr const char *kSwapSteps[] = {"unpacked", "carried", "checked", "exchanged", "backed-up", "verified"};
// Called after each step with its name; unset by default. The hook may block or end the process.
void SetSwapStepHook(std::function<void(const QString &step)> hook);

struct TSwapOutcome
{
    bool Ok = false;
    bool AlreadyInPlace = false;   // the folder held the release already (a swap finished before)
    QString BackupPath;            // the old release; empty when none exists
    bool Held = false;             // the folder was held by another program (may pass later)
    QString Error;                 // a whole sentence for the log and the result
    QStringList Notes;             // leftovers cleared or adopted
};

// Clears what an interrupted swap left beside the folder: a ".new" that holds a whole release older
// than the folder's is the interrupted swap's backup and becomes one; any other ".new", ".failed"
// and ".download" (except keepArchive) are removed. Answers notes of what it did.
QStringList ClearSwapLeftovers(const QString &folder, const QString &keepArchive = QString());

// Puts the verified release archive in place of the folder (see above); the release must carry
// expectedVersion.
TSwapOutcome SwapExecutable(const QString &folder, const QString &archive, const QString &expectedVersion);

// Deletes every backup of the folder ("<folder>.bak-" + a four-part version, optionally "-" and
// fourteen digits) but keep; other names that begin the same way stay. A backup that is a link is
// removed as a link: nothing is ever followed. Answers the paths deleted.
QStringList PruneBackups(const QString &folder, const QString &keep);

// Removes a file or a folder tree without following any link; false when something stayed.
bool RemoveTree(const QString &path);
