/*
 * Keeps bank logos as PNG files in one folder under the data directory and serves them by bank
 * name. Reading, planting and the demo logos all go through logoFile, so the same name leads to
 * the same file. The folder is not split by firm: a firm key is needed to read a logo, but a logo
 * planted through one firm is seen by the others.
 */
#include "CloudBankLogos.h"

#include "CloudAuth.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QSaveFile>

namespace cloud {

namespace {

QString logoFolder(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("bank-logos"));
}

// "Harbor Savings" becomes HARBOR_SAVINGS.png. Slashes and dots turn into "_" as well, so a name
// cannot point outside the folder. Names that differ only in punctuation, or only after the first
// 80 characters, share one file.
QString logoFile(const QString &dataDir, const QString &name)
{
    QString safe = name.trimmed().toUpper();
    for (QChar &c : safe)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            c = QLatin1Char('_');
    return QDir(logoFolder(dataDir)).filePath(safe.left(80) + QStringLiteral(".png"));
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
// the earlier logo as it was.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A plain drawn logo: a band of colour with a lighter stripe and a diagonal, wide or square.
QImage drawLogo(int width, int height, QColor main, QColor stripe)
{
    QImage img(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the rows outside the band are not painted below.
    img.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For a height of 80 the band covers rows 16 to 63 and the stripe rows 36 to 43. The
            // diagonal starts again every 80 columns, so a logo 240 wide shows it three times.
            const bool band = y >= height / 5 && y < height * 4 / 5;
            const bool line = band && (y >= height * 9 / 20 && y < height * 11 / 20);
            const bool diagonal = band && qAbs((x % height) - (height - 1 - y)) <= height / 12;
            if (line || diagonal)
                img.setPixelColor(x, y, stripe);
            else if (band)
                img.setPixelColor(x, y, main);
        }
    return img;
}

} // namespace

void writeDemoBankLogos(const QString &dataDir)
{
    struct Demo
    {
        const char *name;
        int width, height;
        QColor main, stripe;
    };
    const Demo demos[] = {{"Harbor Savings", 240, 80, QColor(0x0B, 0x4F, 0x8A), QColor(0x9F, 0xD3, 0xF2)},
                          {"Summit Credit Union", 96, 96, QColor(0x1E, 0x6B, 0x3A), QColor(0xE8, 0xF4, 0xC8)},
                          {"Northwind Bank", 300, 100, QColor(0x7A, 0x1F, 0x2B), QColor(0xF3, 0xC6, 0x8F)},
                          {"Cedar Card Services", 60, 120, QColor(0x4A, 0x3B, 0x8F), QColor(0xD9, 0xD2, 0xF5)}};
    for (const Demo &d : demos) {
        const QString path = logoFile(dataDir, QString::fromLatin1(d.name));
        // An existing file is kept, so a logo planted for a demo bank outlives a restart, while a
        // removed one is drawn again.
        if (!QFile::exists(path)) {
            // QImage::save does not create folders, so the folder must exist first.
            QDir().mkpath(logoFolder(dataDir));
            drawLogo(d.width, d.height, d.main, d.stripe).save(path, "PNG");
        }
    }
}

void installBankLogoRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, const QString &dataDir)
{
    server.http().Get("/v1/bank-logo", [store, dataDir](const httplib::Request &req, httplib::Response &res) {
        if (!firmOfRequest(*store, req, res))
            return;
        const QString name = QString::fromStdString(req.get_param_value("name")).trimmed();
        if (name.isEmpty())
            return standin::sendError(res, 400, QStringLiteral("name is required"));
        QFile file(logoFile(dataDir, name));
        if (!file.open(QIODevice::ReadOnly))
            return standin::sendError(res, 404, QStringLiteral("no logo for this bank"));
        const QByteArray bytes = file.readAll();
        res.status = 200;
        res.set_content(bytes.constData(), size_t(bytes.size()), "image/png");
    });
    server.testPost("/__test/bank-logo", [store, dataDir](const httplib::Request &req, httplib::Response &res) {
        const auto call = testControlCall(*store, req, res);
        if (!call)
            return;
        const QString name = call->body.value("name").toString().trimmed();
        if (name.isEmpty())
            return standin::sendError(res, 400, QStringLiteral("name is required"));
        const QByteArray bytes = QByteArray::fromBase64(call->body.value("body_base64").toString().toLatin1());
        const QString path = logoFile(dataDir, name);
        // Removing a logo that does not exist is also answered with ok.
        if (bytes.isEmpty())
            QFile::remove(path);
        else if (!writeBytes(path, bytes))
            return standin::sendError(res, 500, QStringLiteral("cannot write the logo"));
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
}

} // namespace cloud
