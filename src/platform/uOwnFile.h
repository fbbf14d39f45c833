#pragma once

// Opening a file the user picked (a statement to check or to send) once, so that what is checked
// and what is sent are the bytes of one open file, never a second open of a path that may have
// changed in between.
//
// What opens:
// - a plain file: the last part of the path is no link (the folders above it may be links: a
//   Statements folder that lives on another disk keeps working);
// - a link, only to the user's own files: the file it finally leads to is a regular file owned by
//   this account, inside the account's home folder (from the account database), and in no hidden
//   file or folder of it (".ssh", ".config" and the like hold keys and settings, never statements).
//   A link planted among downloads that leads to a system file or to a key is refused;
// - never a folder, pipe, device or socket (a pipe would block the read).
// The decision is taken on the open descriptor itself (fstat and the descriptor's own path), so a
// path swapped for a link between a check and the open cannot slip through.
//
// Any thread.

#include <QString>

class QFile;

enum class TOwnFileOpen
{
    Opened,        // the file is open for reading
    Missing,       // nothing at the path (or a link that leads nowhere)
    NotAFile,      // a folder, pipe, device or socket
    LinkOutside,   // a link that leads out of the user's own files
    Failed,        // it could not be opened (no permission, an error of the disk)
};

struct TOwnFileResult
{
    TOwnFileOpen Outcome = TOwnFileOpen::Failed;
    QString Target;      // the file the path leads to, for a link (also when refused)
    QString ErrorText;   // why it did not open
};

// Opens path read-only into file (which must not be open). On anything but Opened the file stays
// closed.
TOwnFileResult OpenOwnFile(const QString &path, QFile &file);

// A name that opens the very file `file` holds open (on Linux its descriptor under /proc/self/fd),
// for a library that reads a file by its name: what it reads is the file that was checked, not
// whatever the path names now. Elsewhere the file's own name.
QString NameOfOpenFile(const QFile &file, const QString &path);

// True when a link may lead to this file: inside home (a canonical folder path), not below a hidden
// part of it. The rule OpenOwnFile applies after the ownership check; exposed for tests.
bool IsInsideOwnFolders(const QString &target, const QString &home);
