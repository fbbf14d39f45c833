#pragma once

#include <QImage>
#include <QSize>

// Scales a picture down into a box with high-quality resampling. Answers a new 32-bit image with
// an alpha channel (what the program saves or shows as a PNG), or a null image when the picture
// already fits the box or cannot be used (null, or a box or picture smaller than 1 x 1). The
// picture passed in is never changed. Transparent parts stay transparent, with smooth edges.
QImage FitPictureToBox(const QImage &picture, int boxWidth, int boxHeight);

// The size FitPictureToBox gives: picture size times min(box w / w, box h / h), each side rounded
// to the nearest integer (halves to even) and at least 1. Empty when no scaling is needed.
QSize FitPictureSize(QSize picture, int boxWidth, int boxHeight);
