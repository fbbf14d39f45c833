#pragma once

// Bank logos of the review: fetched from the cloud service by bank name (GET /v1/bank-logo?name=),
// cached as PNG files under the user's cache folder (banklogos/), a ".none" marker remembering for
// a day that the service has none. A fetch runs on a short-lived thread with its own HTTP client
// and copies of what it needs; its result comes back to the GUI thread through QueueOnMainThread,
// guarded by the requesting object, and is dropped when the name it was fetched for is no longer
// shown. The answer is untrusted: at most 1 MiB is read, and only a PNG that decodes is written.

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>

// The cache folder: banklogos/ in the XDG cache folder (tests set their own).
QString BankLogoDir();
void SetBankLogoDirForTests(const QString &dir);

// The trimmed name in upper case, every character other than 0-9 and A-Z made "_", at most 80.
QString BankLogoSafeName(const QString &name);
// The cache file of a name: dir + safe name + ext (".png" or ".none").
QString BankLogoFile(const QString &name, const QString &ext);

// What the cache says for a name at that time.
enum class TLogoCache
{
    Fresh,      // a ".png" written less than 30 days ago
    NoneFresh,  // a ".none" marker written less than a day ago: not asked again
    Fetch,
};
TLogoCache BankLogoCacheState(const QString &name, const QDateTime &nowUtc);

// The outcome of one answer of the service, written to the cache: Logo (a PNG written), None (the
// marker written), Nothing (anything else: nothing written, no marker).
enum class TLogoAnswer { Logo, None, Nothing };
TLogoAnswer StoreBankLogoAnswer(const QString &name, int status, const QByteArray &body);

// The largest answer read.
inline constexpr qint64 kBankLogoMaxBytes = 1024 * 1024;

// Where DrawBankLogo puts a picture of that size: the target rectangle of the picture, the plate
// (rounded square; empty when none), and the width used. Avatar style: a white plate unless square.
struct TLogoPlacement
{
    QRectF Picture;
    QRectF Plate;        // white rounded square behind the picture (avatar, not square)
    QRectF Outline;      // the rounded outline (square pictures and plates)
    int WidthUsed = 0;
};
TLogoPlacement PlaceBankLogo(QSize picture, int x, int y, int size, int maxWidth, bool avatar);

// Fetches one name on a background thread; done(name, image) runs on the GUI thread while guard
// lives, with a null image when nothing came. Nothing is fetched without a base address or firm key.
void FetchBankLogoAsync(QObject *guard, const QString &name, std::function<void(const QString &, const QImage &)> done);

// Loads the cached logo of a name; null when none or unreadable.
QImage LoadCachedBankLogo(const QString &name);

// Waits for every fetch started so far (the program's end, tests).
void JoinBankLogoFetches();
