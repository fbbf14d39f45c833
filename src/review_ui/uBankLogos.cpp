/*
 * Keeps bank logos in a disk cache, fills it from the cloud service on background threads and
 * works out where a logo is drawn. The file's modification time is the only record of age:
 * BankLogoCacheState compares it with the given time, and StoreBankLogoAnswer renews it by writing
 * a picture or a marker. A fetch passes its result through that cache, since the worker stores the
 * file and the GUI thread loads it again. The folder override and the thread list are shared
 * between threads, each behind its own lock.
 */
#include "uBankLogos.h"

#include "bridge/uBridgeClient.h"
#include "platform/uAppVersion.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uHttpClient.h"
#include "platform/uMainThread.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>
#include <list>
#include <thread>

namespace {

// Read and written only under DirLock; empty means the normal cache folder.
QString &TestDir()
{
    static QString dir;
    return dir;
}

QMutex &DirLock()
{
    static QMutex lock;
    return lock;
}

bool DecodesAsPng(const QByteArray &body)
{
    // The signature is tested first, so other content is refused without starting a decoder; a
    // file that has the signature but cannot be decoded gives a null image and is refused too.
    if (!body.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return false;
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return !reader.read().isNull();
}

QMutex &FetchLock()
{
    static QMutex lock;
    return lock;
}

// The fetch threads, joined by JoinBankLogoFetches (tests) or at the program's end, so that a fetch
// still running when the program ends is waited for instead of ending it with an error.
struct TFetchThreads
{
    std::list<std::thread> Threads;
    ~TFetchThreads()
    {
        for (std::thread &t : Threads)
            if (t.joinable())
                t.join();
    }
};

// Callers hold FetchLock while they touch the list.
std::list<std::thread> &Fetches()
{
    static TFetchThreads threads;
    return threads.Threads;
}

} // namespace

QString BankLogoDir()
{
    QMutexLocker locker(&DirLock());
    if (!TestDir().isEmpty())
        return TestDir();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tavrel/banklogos/");
}

void SetBankLogoDirForTests(const QString &dir)
{
    QMutexLocker locker(&DirLock());
    // BankLogoFile joins folder and name without a separator, so the slash is added here. An empty
    // folder stays empty, which brings the normal one back.
    TestDir() = dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString BankLogoSafeName(const QString &name)
{
    // "First & Co." becomes "FIRST___CO_". Slashes and dots are replaced as well, so the result is
    // a single file name, and letters outside A-Z become "_" too.
    QString safe = name.trimmed().toUpper();
    for (QChar &c : safe)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            c = QLatin1Char('_');
    return safe.left(80);
}

QString BankLogoFile(const QString &name, const QString &ext)
{
    return BankLogoDir() + BankLogoSafeName(name) + ext;
}

TLogoCache BankLogoCacheState(const QString &name, const QDateTime &nowUtc)
{
    const QFileInfo png(BankLogoFile(name, QStringLiteral(".png")));
    // 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the qint64. A file dated
    // after nowUtc gives a negative age and counts as fresh. The picture is tested before the
    // marker, so a fresh picture wins when both exist.
    if (png.exists() && png.lastModified().toUTC().msecsTo(nowUtc) < qint64(30) * 24 * 3600 * 1000)
        return TLogoCache::Fresh;
    const QFileInfo none(BankLogoFile(name, QStringLiteral(".none")));
    if (none.exists() && none.lastModified().toUTC().msecsTo(nowUtc) < qint64(24) * 3600 * 1000)
        return TLogoCache::NoneFresh;
    return TLogoCache::Fetch;
}

TLogoAnswer StoreBankLogoAnswer(const QString &name, int status, const QByteArray &body)
{
    QDir().mkpath(BankLogoDir());
    if (status == 404) {
        // The marker has no content; its existence and its time are all that is read. An older
        // picture is left in place, and LoadCachedBankLogo still finds it because it does not look
        // at the age.
        QFile marker(BankLogoFile(name, QStringLiteral(".none")));
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return TLogoAnswer::Nothing;
        return TLogoAnswer::None;
    }
    // Only a real, decodable PNG reaches the cache; anything else counts as a server error.
    if (status != 200 || body.size() <= 8 || body.size() > kBankLogoMaxBytes || !DecodesAsPng(body))
        return TLogoAnswer::Nothing;
    // QSaveFile puts the new picture in place only at commit, so a failed write leaves the earlier
    // one as it was and a reader never meets half a file.
    QSaveFile file(BankLogoFile(name, QStringLiteral(".png")));
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        return TLogoAnswer::Nothing;
    QFile::remove(BankLogoFile(name, QStringLiteral(".none")));
    return TLogoAnswer::Logo;
}

QImage LoadCachedBankLogo(const QString &name)
{
    QFile file(BankLogoFile(name, QStringLiteral(".png")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kBankLogoMaxBytes)
        return {};
    return QImage::fromData(file.readAll(), "png");
}

TLogoPlacement PlaceBankLogo(QSize picture, int x, int y, int size, int maxWidth, bool avatar)
{
    TLogoPlacement place;
    if (picture.width() <= 0 || picture.height() <= 0)
        return place;
    // The ratio picks one of four layouts: nearly square fills the box, then avatar style puts
    // other shapes on a plate, and without a plate wide and tall pictures are treated apart.
    const double aspect = double(picture.width()) / picture.height();
    const bool square = aspect > 0.9 && aspect < 1.1;
    const QRectF box(x, y, size, size);
    if (square) {
        place.Picture = box;
        place.Outline = box;
        place.WidthUsed = size;
        return place;
    }
    if (avatar) {
        place.Plate = box;
        place.Outline = box;
        // The margin is a tenth of the size but at least 2. For size 40 and a 2:1 picture it is 4,
        // so the inner box is 32, the picture 32 by 16, and its corner lies at x + 4, y + 12.
        int m = size / 10;
        if (m <= 1)
            m = 2;
        const int inner = size - 2 * m;
        int w = inner, h = inner;
        if (aspect >= 1.0)
            h = qMax(1, int(std::lround(inner / aspect)));
        else
            w = qMax(1, int(std::lround(inner * aspect)));
        place.Picture = QRectF(x + m + (inner - w) / 2.0, y + m + (inner - h) / 2.0, w, h);
        place.WidthUsed = size;
        return place;
    }
    if (aspect >= 1.1) {
        // A wide picture is 72% of the size high, then shrunk if too wide. For size 40 and 3:1
        // that is 29 by 87 pixels; with maxWidth 60 it becomes 60 by 20, placed 10 pixels down.
        int h = int(std::lround(size * 0.72));
        int w = int(std::lround(h * aspect));
        if (w > maxWidth) {
            w = maxWidth;
            h = qMax(1, int(std::lround(maxWidth / aspect)));
        }
        place.Picture = QRectF(x, y + (size - h) / 2.0, w, h);
        place.WidthUsed = w;
        return place;
    }
    // A tall picture keeps the full height and is centred, yet the whole size is reported as used,
    // so what follows it lines up as after a square logo.
    const int w = qMax(1, int(std::lround(size * aspect)));
    place.Picture = QRectF(x + (size - w) / 2.0, y, w, size);
    place.WidthUsed = size;
    return place;
}

void FetchBankLogoAsync(QObject *guard, const QString &name, std::function<void(const QString &, const QImage &)> done)
{
    const TBridgeClientConfig config = BridgeConfig();
    // In this case done is not called at all, not even with a null image.
    if (name.trimmed().isEmpty() || config.BaseURL.isEmpty() || config.ApiKey.isEmpty())
        return;
    THttpRequest request;
    request.Url = config.BaseURL + QStringLiteral("/v1/bank-logo?name=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(name.trimmed()));
    request.Headers = {{"X-Api-Key", config.ApiKey.toUtf8()},
                       {"X-Workstation", BridgeWorkstation().toUtf8()},
                       {"X-User", BridgeUser().toUtf8()},
                       {"X-App-Version", AppFileVersion().toUtf8()}};
    request.ConnectTimeoutMs = 5000;
    request.TimeoutMs = 8000;
    request.MaxBodyBytes = kBankLogoMaxBytes;
    // The worker only carries this pointer along. It is tested on the GUI thread, so done is
    // skipped once the guard has been destroyed.
    QPointer<QObject> alive(guard);
    const auto run = [alive, name, request, done = std::move(done)] {
        TLogoAnswer answer = TLogoAnswer::Nothing;
        // An exception that left the thread function would end the program.
        try {
            THttpClient http;
            const THttpResponse response = http.Send(request);
            if (response.TransportOk())
                answer = StoreBankLogoAnswer(name, response.Status, response.Body);
        } catch (const std::exception &) {
            LogSwallowed("uBankLogos: logo fetch");   // a fetch never reports: the generic picture stays
        }
        // The guard is only looked at on the GUI thread.
        RunOnMainThread([alive, name, answer, done] {
            if (alive)
                done(name, answer == TLogoAnswer::Logo ? LoadCachedBankLogo(name) : QImage());
        });
    };
    // The thread starts while the lock is held, so JoinBankLogoFetches cannot take the list
    // between the start and the entry.
    QMutexLocker locker(&FetchLock());
    Fetches().emplace_back(run);
}

void JoinBankLogoFetches()
{
    std::list<std::thread> running;
    {
        QMutexLocker locker(&FetchLock());
        // The threads are taken out under the lock but waited for outside it, so a new fetch can
        // be added meanwhile; that one is not waited for here.
        running.swap(Fetches());
    }
    for (std::thread &t : running)
        if (t.joinable())
            t.join();
}
