// The working card's face: its sizes from its texts, the eyebrow's shortening, the progress pills
// and the halo picture, plus pictures of each look for a person to check.
#include "ui/uCardHalo.h"
#include "ui/uWorkCard.h"
#include "ui/uWorkCardFace.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

QString ArtifactPath(const QString &name)
{
    const QString root = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::current().filePath(QStringLiteral("artifacts")));
    QDir(root).mkpath(QStringLiteral("workcard"));
    return QDir(root).filePath(QStringLiteral("workcard/") + name + QStringLiteral(".png"));
}

TWorkCardTexts Texts(const QString &title, const QString &step, const QString &client = {},
                     const QString &account = {}, const QString &where = {})
{
    return {title, step, client, account, where};
}

TWorkCardFaceState State(const TWorkCardTexts &texts, const QString &note = {}, int done = -1, int total = -1,
                         int phase = 0)
{
    return WorkCardFaceFor(texts, note, done, total, phase);
}

QImage Paint(const TWorkCardFaceState &state)
{
    TWorkCardPainter painter;
    QImage image;
    painter.PaintFrame(state, image);
    return image;
}

// The colour in the middle row of the progress bar, x pixels into it.
QRgb BarPixel(const QImage &image, const TWorkCardFaceState &state, int x)
{
    TCardLay lay = LayoutWorkCard(state.Texts, state.Note, state.Width);
    lay.BarY += (state.Height - lay.H) / 2;
    return image.pixel(WorkCardSize::TextLeft + x, lay.BarY + 3) & 0xFFFFFF;
}

constexpr QRgb kBlue = 0x002DA5;
constexpr QRgb kPale = 0xC9D9F0;
constexpr QRgb kTrack = 0xE4E9ED;

} // namespace

TEST(WorkCardFace, SizesFollowTheTexts)
{
    const TWorkCardTexts plain = Texts("Reading your QuickBooks lists", "The accounts of this client");
    EXPECT_EQ(MeasureWorkCard(plain, {}), 500);
    EXPECT_EQ(LayoutWorkCard(plain, {}, 500).H, 132);
    // The eyebrow and chip count toward the width.
    const TWorkCardTexts eyebrow = Texts("Reading", "Step", "Harbor Dental", "Checking 4321", "QuickBooks Desktop");
    EXPECT_GE(MeasureWorkCard(eyebrow, {}), 500);

    // A note makes a fixed 640-pixel card whatever the texts, and a taller one.
    EXPECT_EQ(MeasureWorkCard(Texts("Short", "Step"), QStringLiteral("One line of note")), 640);
    EXPECT_GT(LayoutWorkCard(eyebrow, WorkCardHangText(), 640).H, 132);

    // A very long title stops at 640.
    EXPECT_EQ(MeasureWorkCard(Texts(QString(200, QLatin1Char('W')), "Step"), {}), 640);
}

TEST(WorkCardFace, TheEyebrowLineComesAndGoes)
{
    const TCardLay without = LayoutWorkCard(Texts("Reading", "Step"), {}, 500);
    EXPECT_FALSE(without.HasEye);
    EXPECT_EQ(without.TitleY, without.EyeY);

    const TCardLay with = LayoutWorkCard(Texts("Reading", "Step", "Harbor Dental"), {}, 500);
    EXPECT_TRUE(with.HasEye);
    EXPECT_EQ(with.TitleY, with.EyeY + 22);
    EXPECT_EQ(with.Client, QStringLiteral("HARBOR DENTAL"));

    // The account alone takes the client's place; a chip alone still makes the line.
    const TCardLay accountOnly = LayoutWorkCard(Texts("Reading", "Step", {}, "Savings"), {}, 500);
    EXPECT_EQ(accountOnly.Client, QStringLiteral("SAVINGS"));
    EXPECT_TRUE(accountOnly.Account.isEmpty());
    EXPECT_TRUE(LayoutWorkCard(Texts("Reading", "Step", {}, {}, "QuickBooks Online"), {}, 500).HasEye);
}

TEST(WorkCardFace, LongNamesAreShortenedKeepingTheAccountNumber)
{
    const TCardLay lay = LayoutWorkCard(Texts("Reading", "Step", "Acme",
                                              "Business Premium Checking Account 4321", "QuickBooks Desktop"),
                                        {}, 500);
    EXPECT_EQ(lay.Client, QStringLiteral("ACME"));
    EXPECT_TRUE(lay.Account.endsWith(kEllipsis + QStringLiteral(" 4321"))) << qPrintable(lay.Account) << " / " << qPrintable(lay.Client);

    // Less than 70 pixels after the client: only the shortened client shows.
    const TCardLay crowded = LayoutWorkCard(Texts("Reading", "Step", "Northwest Harbor Family Dental Partners LLC",
                                                  "Checking 4321", "QuickBooks Desktop"),
                                            {}, 500);
    EXPECT_TRUE(crowded.Account.isEmpty());
    EXPECT_TRUE(crowded.Client.endsWith(kEllipsis)) << qPrintable(crowded.Client);

    const QFont font = WorkCardEyebrowFont();
    struct Case
    {
        const char *text;
        int width;
        const char *expected;
    } cases[] = {
        {"SHORT", 400, "SHORT"},                                    // fits: unchanged
        {"ALPHA BRAVO CHARLIE DELTA ECHO", 150, nullptr},          // cut at a word, ends with …
        {"SUPERCALIFRAGILISTIC", 60, nullptr},                     // one long word: cut inside it
    };
    for (const Case &c : cases) {
        const QString fitted = FitEllipsis(QString::fromLatin1(c.text), c.width, font);
        if (c.expected)
            EXPECT_EQ(fitted, QString::fromLatin1(c.expected));
        else
            EXPECT_TRUE(fitted.endsWith(kEllipsis)) << c.text;
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(fitted), std::max(c.width, QFontMetrics(font).horizontalAdvance(fitted.left(1) + kEllipsis)));
    }
    // A word cut in the middle falls back to the last space when that lies past the middle.
    const QString words = FitEllipsis(QStringLiteral("ALPHA BRAVO CHARLIE DELTA ECHO"), 150, font);
    EXPECT_FALSE(words.chopped(1).endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(QStringLiteral("ALPHA BRAVO CHARLIE DELTA ECHO").startsWith(words.chopped(1)));
    // A trailing word without a digit is not kept.
    EXPECT_FALSE(FitKeepingNumber(QStringLiteral("BUSINESS PREMIUM CHECKING SAVINGS"), 150, font).endsWith(QStringLiteral(" SAVINGS")));
}

TEST(WorkCardFace, StepTextIsAtMostTwoLinesHigh)
{
    const TCardLay one = LayoutWorkCard(Texts("Reading", "One short step"), {}, 500);
    const TCardLay three = LayoutWorkCard(Texts("Reading", QStringLiteral("word ").repeated(60)), {}, 500);
    EXPECT_EQ(three.SubH, 2 * one.SubH);
}

TEST(WorkCardFace, ProgressPills)
{
    const TWorkCardTexts texts = Texts("Sending the transactions", "3 of 10 are in QuickBooks");
    const int bar = 500 - WorkCardSize::TextMargin;   // 338 pixels

    // 3 of 10: a pale segment to 40 % and the blue fill to 30 %.
    TWorkCardFaceState state = State(texts, {}, 3, 10);
    QImage image = Paint(state);
    EXPECT_EQ(BarPixel(image, state, bar * 25 / 100), kBlue);
    EXPECT_EQ(BarPixel(image, state, bar * 35 / 100), kPale);
    EXPECT_EQ(BarPixel(image, state, bar * 45 / 100), kTrack);

    // Above 20 steps there is no pale segment.
    state = State(texts, {}, 3, 25);
    image = Paint(state);
    EXPECT_EQ(BarPixel(image, state, bar * 14 / 100), kTrack);

    // 1 of 200 on the 338-pixel bar: 6 pixels, not 2.
    state = State(texts, {}, 1, 200);
    image = Paint(state);
    EXPECT_EQ(BarPixel(image, state, 4), kBlue);
    EXPECT_EQ(BarPixel(image, state, 8), kTrack);

    // Done beyond the total: full.
    state = State(texts, {}, 12, 10);
    image = Paint(state);
    EXPECT_EQ(BarPixel(image, state, bar - 4), kBlue);

    // No count: a third of the bar slides in from the left at the phase.
    state = State(texts, {}, -1, -1, 100);
    image = Paint(state);
    EXPECT_EQ(BarPixel(image, state, 50), kBlue);
    EXPECT_EQ(BarPixel(image, state, 150), kTrack);
}

TEST(WorkCardFace, TheFaceIsBuiltOnlyWhenItsTextsChange)
{
    TWorkCardPainter painter;
    QImage image;
    TWorkCardFaceState state = State(Texts("Reading", "Step one"));
    painter.PaintFrame(state, image);
    state.Phase += 10;
    state.Texts.Step = QStringLiteral("Step two");
    painter.PaintFrame(state, image);
    EXPECT_EQ(painter.FaceBuilds(), 1);
    state.Texts.Title = QStringLiteral("Writing");
    painter.PaintFrame(state, image);
    EXPECT_EQ(painter.FaceBuilds(), 2);
}

TEST(WorkCardFace, HaloSizeAndFalloff)
{
    const QImage halo = CardHaloImage(500, 132);
    EXPECT_EQ(halo.size(), QSize(572, 204));
    const int midY = 204 / 2;
    EXPECT_EQ(qAlpha(halo.pixel(36 + 100, midY)), 0);       // inside the card
    EXPECT_EQ(qAlpha(halo.pixel(36 - 1, midY)), 30);          // just outside its outline
    EXPECT_GT(qAlpha(halo.pixel(36 - 10, midY)), 0);
    EXPECT_LT(qAlpha(halo.pixel(36 - 10, midY)), 30);
    EXPECT_EQ(qAlpha(halo.pixel(0, midY)), 0);                // 36 pixels out
    EXPECT_EQ(qAlpha(halo.pixel(0, 0)), 0);
    // A dark blue shade, premultiplied.
    const QRgb edge = halo.pixel(36 - 1, midY);
    EXPECT_EQ(qBlue(edge), 30 * 55 / 255);
    EXPECT_EQ(qRed(edge), 30 * 10 / 255);
}

TEST(WorkCardFace, RenderWorkCardLeavesTheCardAlone)
{
    const QImage image = RenderWorkCard(Texts("Reading the destination accounts", "Harbor Dental", "Harbor Dental",
                                              {}, "QuickBooks Online"),
                                        -1, -1, 120);
    EXPECT_EQ(image.size(), QSize(500, 132));
    EXPECT_FALSE(WorkCardOpen());
    EXPECT_TRUE(image.save(ArtifactPath("render_wait_card")));
}

TEST(WorkCardFace, PicturesOfEachLook)
{
    struct Look
    {
        const char *name;
        TWorkCardFaceState state;
    };
    const TWorkCardTexts full = Texts("Reading your QuickBooks lists", "The accounts of this client", "Harbor Dental",
                                      "Checking 4321", "QuickBooks Desktop");
    const Look looks[] = {
        {"plain", State(Texts("Reading your QuickBooks lists", "The accounts of this client"), {}, -1, -1, 150)},
        {"chip", State(full, {}, -1, -1, 150)},
        {"no_eyebrow_chip_only", State(Texts("Connecting to QuickBooks", "Opening the company file", {}, {}, "QuickBooks Online"), {}, -1, -1, 60)},
        {"note", State(full, QStringLiteral("QuickBooks is making a backup.\r\nThe send carries on when it is done."), -1, -1, 200)},
        {"hang_hint", State(full, WorkCardHangText(), -1, -1, 300)},
        {"counted", State(Texts("Sending the transactions", "3 of 10 transactions are in QuickBooks", "Harbor Dental", "Checking 4321", "QuickBooks Desktop"), {}, 3, 10)},
        {"moving_bar", State(full, {}, -1, -1, 260)},
        {"shortened_names", State(Texts("Reading your QuickBooks lists", "The vendors of this client", "Northwest Harbor Family Dental",
                                        "Business Premium Checking Account 4321", "QuickBooks Desktop"), {}, -1, -1, 90)},
        {"long_step", State(Texts("Sending the journal entry", QStringLiteral("QuickBooks is taking in 1,204 transactions; this can take several minutes for a journal entry of this size, please keep QuickBooks open")), {}, 400, 1204)},
    };
    for (const Look &look : looks)
        EXPECT_TRUE(Paint(look.state).save(ArtifactPath(QString::fromLatin1(look.name)))) << look.name;

    // The halo over a backdrop, as a compositing desktop shows it.
    const TWorkCardFaceState state = State(full, {}, 3, 10);
    const QImage card = Paint(state);
    const QImage halo = CardHaloImage(card.width(), card.height());
    QImage backdrop(halo.width() + 80, halo.height() + 80, QImage::Format_RGB32);
    backdrop.fill(QColor(0xF3, 0xF5, 0xF8));
    QPainter painter(&backdrop);
    painter.fillRect(QRect(0, 0, backdrop.width() / 2, backdrop.height()), QColor(0xDC, 0xE6, 0xF0));
    painter.drawImage(40, 40, halo);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(40 + kCardHaloMargin, 40 + kCardHaloMargin, card.width() + 1, card.height() + 1), 12.5, 12.5);
    painter.setClipPath(shape);
    painter.drawImage(40 + kCardHaloMargin, 40 + kCardHaloMargin, card);
    painter.end();
    EXPECT_TRUE(backdrop.save(ArtifactPath("halo_over_backdrop")));
}
