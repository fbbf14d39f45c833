/*
 * Finds embedded SVG pictures by name and renders them into a pixmap or image. Each lookup passes
 * through CardPictureExists, which registers the resources and checks the name before a renderer
 * is built. Nothing rendered is cached, and an unknown name gives an empty result.
 */
#include "uCardPictures.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Resources of a static library must be registered by hand, at namespace scope.
static void InitUiArt()
{
    // The static's initialiser runs once; later calls cost a check.
    static const bool done = [] {
        Q_INIT_RESOURCE(uiart);
        return true;
    }();
    (void)done;
}

namespace {

QString PathFor(const QString &name)
{
    // Resource paths are case-sensitive, so " logo " has to become LOGO.svg.
    return QStringLiteral(":/tavrel/art/") + name.trimmed().toUpper() + QStringLiteral(".svg");
}

bool ValidName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Refusing slashes and dots keeps the name a single file in the art folder.
    for (const QChar ch : trimmed)
        if (!(ch.isLetterOrNumber() || ch == QLatin1Char('_')))
            return false;
    return true;
}

} // namespace

bool CardPictureExists(const QString &name)
{
    InitUiArt();
    return ValidName(name) && QFile::exists(PathFor(name));
}

QSize CardPictureNaturalSize(const QString &name)
{
    if (!CardPictureExists(name))
        return {};
    QSvgRenderer renderer(PathFor(name));
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QPixmap CardPicture(const QString &name, QSize size, qreal devicePixelRatio)
{
    if (!CardPictureExists(name) || size.isEmpty())
        return {};
    QSvgRenderer renderer(PathFor(name));
    if (!renderer.isValid())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounded up so that no part pixel is lost: 33 at ratio 1.25 is 41.25, so 42. Once the ratio
    // is set, painting is in logical units.
    QPixmap pixmap(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSizeF drawn = renderer.defaultSize();
    // A 100 x 50 picture in 48 x 48 is drawn 48 x 24 at (0, 12).
    drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
    const QRectF target((size.width() - drawn.width()) / 2.0, (size.height() - drawn.height()) / 2.0,
                        drawn.width(), drawn.height());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, target);
    return pixmap;
}

QImage CardPictureImage(const QString &name, qreal scale)
{
    const QSize natural = CardPictureNaturalSize(name);
    if (natural.isEmpty())
        return {};
    const QSize size(int(std::lround(natural.width() * scale)), int(std::lround(natural.height() * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(PathFor(name));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}
