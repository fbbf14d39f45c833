#include "uArtFit.h"

#include <algorithm>
#include <cmath>

QSize FitPictureSize(QSize picture, int boxWidth, int boxHeight)
{
    const bool usable = boxWidth >= 1 && boxHeight >= 1 && picture.width() >= 1 && picture.height() >= 1;
    if (!usable)
        return {};
    const bool tooBig = picture.width() > boxWidth || picture.height() > boxHeight;
    if (!tooBig)
        return {};
    const double scale = std::min(double(boxWidth) / picture.width(), double(boxHeight) / picture.height());
    // nearbyint rounds halves to even under the default rounding mode.
    const int width = std::max(1, int(std::nearbyint(picture.width() * scale)));
    const int height = std::max(1, int(std::nearbyint(picture.height() * scale)));
    return {width, height};
}

QImage FitPictureToBox(const QImage &picture, int boxWidth, int boxHeight)
{
    if (picture.isNull())
        return {};
    const QSize target = FitPictureSize(picture.size(), boxWidth, boxHeight);
    if (target.isEmpty())
        return {};
    // Scaling premultiplied pixels keeps transparent neighbours from darkening the edges; the
    // smooth downscale averages every source pixel that covers a target pixel and never blends
    // in anything from outside the picture.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage scaled = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return {};
    return scaled.convertToFormat(QImage::Format_ARGB32);
}
