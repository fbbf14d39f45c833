#pragma once

#include <QList>
#include <QString>

// The universal (network) name of a path: a path on a network mount (cifs, smb3, nfs) reads as
// \\server\share\rest, the form a network provider answers for a mapped drive. Any thread.

struct TMountEntry
{
    QString Source;       // "//server/share", "server:/export"
    QString MountPoint;   // "/mnt/office"
    QString Type;         // "cifs", "smb3", "nfs", "nfs4", ...
};

// Parses mount-table text (the /proc/self/mounts format, octal escapes undone).
QList<TMountEntry> ParseMountTable(const QString &text);

// The universal name of an absolute path through the mount that holds it (the longest mount
// point); empty when the path is not on a network mount.
QString UniversalNameFrom(const QString &path, const QList<TMountEntry> &mounts);

// The same against this computer's mount table; empty when there is none or it cannot be read.
QString UniversalName(const QString &path);

// Tests: a mount table to use instead of this computer's (empty list: the computer's own).
void SetMountTableForTests(const QList<TMountEntry> &mounts);

// Whether two company-file paths name the same file: equal after normalising ("/" as "\", trimmed,
// upper case), equal universal names, or, between a local and a network path only, the same last
// two or three parts.
bool SameCompanyFile(const QString &a, const QString &b);
