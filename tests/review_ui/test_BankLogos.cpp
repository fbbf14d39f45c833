// Bank logos against the cloud stand-in: a logo fetched once and cached, a name without a logo
// remembered for a day, and answers that are no PNG (or too short) leaving nothing behind.

#include "review_ui/uBankLogos.h"
#include "review_ui/uReviewTransactions.h"

#include "CloudFirm.h"

#include "bridge/uBridgeClient.h"
#include "platform/uHttpClient.h"
#include "platform/uMainThread.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPartner = QStringLiteral("7334");
const QString kKey = QStringLiteral("logo-firm-key-44b1e0c2");

// Encodes a one-colour image in memory, so the tests have a real, decodable PNG of a known size
// without a picture file on disk.
QByteArray PngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(0x0B, 0x4F, 0x8A));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

class BankLogos : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Cloud = StartCloudWithFirm(kPartner, kKey, QStringLiteral("Logo firm")); }
    // The bridge is reset as well, because it still holds the address of the process that has just
    // been deleted.
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Cloud && Cloud->isRunning()) << (Cloud ? Cloud->errorText().toStdString() : "");
        ResetBridgeForTests();
        SetBridgeBaseURL(Cloud->baseUrl());
        SetBridgeApiKey(kKey);
        SetBridgePartnerId(kPartner);
        SetBankLogoDirForTests(Dir.path());
        // This call travels over the bridge itself, so it has to come after the address, key and
        // partner are set. Tests that expect an exact request count rely on it.
        Control("/__test/reset", {});
    }
    void TearDown() override
    {
        // Fetches are joined while the test folder is still set and still exists; a fetch running
        // on past this point could store its answer elsewhere.
        JoinBankLogoFetches();
        SetBankLogoDirForTests({});
    }

    static void Control(const char *path, const QJsonObject &body)
    {
        BridgeCall(QStringLiteral("POST"), QLatin1String(path), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    static void PlantLogo(const QString &bank, const QByteArray &bytes)
    {
        Control("/__test/bank-logo", {{"partner", kPartner}, {"name", bank}, {"body_base64", QString::fromLatin1(bytes.toBase64())}});
    }
    // Counts the logged requests for the logo path, so planting a logo is not counted. A reply
    // that is not a JSON array reads as 0.
    static int LogoRequests()
    {
        return int(QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/bank-logo")).toUtf8()).array().size());
    }
    // One fetch to its end, its answer delivered on this thread.
    static QImage Fetch(QObject *guard, const QString &bank)
    {
        // The callback writes to this local by reference, so the fetch must be joined and the
        // queue drained before returning. It stays null if no image is delivered.
        QImage got;
        FetchBankLogoAsync(guard, bank, [&](const QString &, const QImage &image) { got = image; });
        JoinBankLogoFetches();
        DrainMainThreadQueueForTests();
        return got;
    }

    QTemporaryDir Dir;
    static inline StandinProcess *Cloud = nullptr;
};

TEST_F(BankLogos, LogoIsFetchedOnceAndCached)
{
    PlantLogo(QStringLiteral("Harbor Savings"), PngBytes(240, 80));
    QObject guard;
    const QImage logo = Fetch(&guard, QStringLiteral("Harbor Savings"));
    EXPECT_EQ(logo.size(), QSize(240, 80));
    EXPECT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("HARBOR_SAVINGS.png"))));
    // The name is given in lower case on purpose: both spellings must lead to the same
    // HARBOR_SAVINGS file.
    EXPECT_EQ(BankLogoCacheState(QStringLiteral("harbor savings"), QDateTime::currentDateTimeUtc()), TLogoCache::Fresh);
    // The current time is a parameter, so expiry is tested by passing a date 31 days ahead instead
    // of waiting or altering the file.
    EXPECT_EQ(BankLogoCacheState(QStringLiteral("Harbor Savings"), QDateTime::currentDateTimeUtc().addDays(31)),
              TLogoCache::Fetch);

    // The window asks once; a change of letter case alone asks nothing.
    TfReviewTransactions window;
    window.FReviewClosed = false;
    const int before = LogoRequests();
    window.FetchBankLogo(QStringLiteral("Harbor Savings"));
    window.FetchBankLogo(QStringLiteral("HARBOR SAVINGS"));
    JoinBankLogoFetches();
    EXPECT_EQ(LogoRequests(), before);   // cached: no request at all
    EXPECT_FALSE(window.FInfoLogo.isNull());
}

TEST_F(BankLogos, NoLogoIsRememberedForADay)
{
    QObject guard;
    EXPECT_TRUE(Fetch(&guard, QStringLiteral("Unknown Trust")).isNull());
    EXPECT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("UNKNOWN_TRUST.none"))));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(BankLogoCacheState(QStringLiteral("Unknown Trust"), now), TLogoCache::NoneFresh);
    // 25 hours is 90,000 seconds, one hour past the day for which the marker counts.
    EXPECT_EQ(BankLogoCacheState(QStringLiteral("Unknown Trust"), now.addSecs(25 * 3600)), TLogoCache::Fetch);
    EXPECT_EQ(LogoRequests(), 1);
}

TEST_F(BankLogos, AnswersThatAreNoPngWriteNothing)
{
    // The first body is the bare PNG signature, with its length given explicitly. The last is a
    // real PNG cut at 40 bytes: the 8-byte signature and 25-byte header chunk fit, but the next
    // chunk is incomplete, so a check of the opening bytes alone would accept it.
    const struct
    {
        const char *Name;
        QByteArray Body;
    } cases[] = {
        {"Eight Bytes", QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"Short", QByteArray("abc")},
        {"Html Page", QByteArray("<html><body>logo</body></html>")},
        {"Broken Png", PngBytes(10, 10).left(40)},
    };
    QObject guard;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        PlantLogo(QLatin1String(c.Name), c.Body);
        EXPECT_TRUE(Fetch(&guard, QLatin1String(c.Name)).isNull());
        const QString safe = BankLogoSafeName(QLatin1String(c.Name));
        // Neither file may appear: a bad answer is not a logo, nor proof that the bank has none,
        // so the next request must fetch again.
        EXPECT_FALSE(QFile::exists(Dir.filePath(safe + QStringLiteral(".png"))));
        EXPECT_FALSE(QFile::exists(Dir.filePath(safe + QStringLiteral(".none"))));
        EXPECT_EQ(BankLogoCacheState(QLatin1String(c.Name), QDateTime::currentDateTimeUtc()), TLogoCache::Fetch);
    }
    // A server error leaves no marker either.
    EXPECT_EQ(StoreBankLogoAnswer(QStringLiteral("Busy Bank"), 500, PngBytes(4, 4)), TLogoAnswer::Nothing);
    // More than 1 MiB is never taken.
    EXPECT_EQ(StoreBankLogoAnswer(QStringLiteral("Huge Bank"), 200, PngBytes(4, 4) + QByteArray(kBankLogoMaxBytes, 'x')),
              TLogoAnswer::Nothing);
}

TEST_F(BankLogos, LateAnswerForAnotherBankIsDropped)
{
    PlantLogo(QStringLiteral("Northwind Bank"), PngBytes(300, 100));
    TfReviewTransactions window;
    window.FReviewClosed = false;
    window.FetchBankLogo(QStringLiteral("Northwind Bank"));
    // No logo is planted for this second name, so any image found in the window could only be the
    // first bank's.
    window.FetchBankLogo(QStringLiteral("Summit Credit Union"));   // the statement changed meanwhile
    JoinBankLogoFetches();
    DrainMainThreadQueueForTests();
    EXPECT_TRUE(window.FInfoLogo.isNull());
    EXPECT_EQ(window.FInfoLogoBank, QStringLiteral("Summit Credit Union"));
}

TEST_F(BankLogos, HeaderLogoArrivingAfterTheCloseIsKeptForTheNextShowing)
{
    PlantLogo(QStringLiteral("Harbor Checking"), PngBytes(120, 120));
    TfReviewTransactions window;
    window.FReviewClosed = false;
    window.SetWorkingOnCaption(QStringLiteral("Active Client: Acme  /  Account: Harbor Checking"));
    // Set before the queue is drained, so the answer is handed over to a window already marked
    // closed.
    window.FReviewClosed = true;   // the window closed before the answer came
    JoinBankLogoFetches();
    DrainMainThreadQueueForTests();
    EXPECT_FALSE(window.FHeadLogo.isNull());

    // The next showing of the same account asks nothing and shows the logo.
    const int before = LogoRequests();
    window.FReviewClosed = false;
    window.SetWorkingOnCaption(QStringLiteral("Active Client: Acme  /  Account: Harbor Checking"));
    JoinBankLogoFetches();
    EXPECT_EQ(LogoRequests(), before);
    EXPECT_FALSE(window.FHeadLogo.isNull());
    // The key is the account part of the caption, without the client's name.
    EXPECT_EQ(window.FHeadLogoKey, QStringLiteral("Harbor Checking"));
}

} // namespace
