#pragma once

#include <QImage>
#include <QString>

// Picture files the firm may put beside the program to replace an embedded picture (dock tiles,
// logos). The file is looked for in the program's own folder only: the current folder is whatever
// a shortcut or a shell left behind and is not trusted to supply program files.

// The full path of the file in the program's folder when it exists there, else an empty text.
// Only a plain file name is looked up: a name holding a folder separator or ".." finds nothing.
QString LocateAppFile(const QString &fileName);

// The picture from that file beside the program when it is present and a sound, reasonably sized
// picture; otherwise the embedded picture of the resource name at its natural size (null when that
// does not exist either). A damaged or hostile file never gets further than the image reader.
QImage LoadAppPicture(const QString &fileName, const QString &resourceName);

// Reads a picture file that comes from outside: the format is sniffed from the content, decoding is
// refused above a pixel budget, and a failure answers a null image.
QImage ReadUntrustedPicture(const QString &path);

// For tests: point the program's folder elsewhere; an empty text restores the real one.
void SetAppFolderOverride(const QString &folder);
QString AppFolder();
