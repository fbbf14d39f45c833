#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// The program's embedded pictures (the card pictures TVWARN, TVINFO, TVDONE, ... and logos such as
// QBLOGO44), drawn as vector art and kept in the Qt resource system. A picture listed in the
// resource file but missing on disk stops the build (rcc fails), so a shipped program has them all.
// A name that is not among them is answered as "not found"; callers fall back, they never crash.

// Whether an embedded picture of that name (case-insensitive) exists.
bool CardPictureExists(const QString &name);

// The embedded picture's own size (its drawing's size); empty when there is none.
QSize CardPictureNaturalSize(const QString &name);

// The picture rendered at the size (device-independent pixels) for a device pixel ratio, keeping
// its proportions and centred in the size; a null pixmap when there is no such picture.
QPixmap CardPicture(const QString &name, QSize size, qreal devicePixelRatio = 1.0);

// The picture as an image at its natural size times the ratio; null when there is none.
QImage CardPictureImage(const QString &name, qreal scale = 1.0);

