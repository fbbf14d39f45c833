// The pieces the send steps are drawn from: pixel buffers, timing and colour routines, the tile
// geometry, the live text's fades and wraps, the clock, the bar, the light band, the ring.
#include "ui/uStepControl.h"
#include "ui/uStepsEffects.h"
#include "ui/uStepsState.h"
#include "ui/uStepsTile.h"

#include "platform/uLocale.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST(StepsBuffers, SizesCopiesAndReadsAsThePartsExpect)
{
    TDib dib;
    EXPECT_EQ(dib.Pixel(0, 0), 0xFFFFFFFFu);          // no pixels yet: white
    dib.SetSize(0, 0);
    EXPECT_EQ(dib.Img.size(), QSize(1, 1));
    dib.SetSize(4, 3);
    dib.Img.setPixel(2, 1, 0xFF123456);
    dib.SetSize(4, 3);                                  // same size keeps the pixels
    EXPECT_EQ(dib.Pixel(2, 1), 0xFF123456u);
    EXPECT_EQ(dib.Pixel(9, 9), 0xFFFFFFFFu);

    TDib source;
    source.SetSize(4, 3);
    source.Img.fill(0xFF8090A0);
    TDib copied;
    copied.SetSize(4, 3);
    copied.BlendFrom(source, QRect(0, 0, 4, 3), 255);   // a copy, not a blend
    EXPECT_EQ(copied.Img, source.Img);
    TDib untouched;
    untouched.SetSize(4, 3);
    const QImage before = untouched.Img.copy();
    untouched.BlendFrom(source, QRect(0, 0, 4, 3), 0);
    EXPECT_EQ(untouched.Img, before);
    TDib half;
    half.SetSize(4, 3);
    half.Img.fill(0xFF000000);
    half.BlendFrom(source, QRect(0, 0, 2, 3), 128);
    EXPECT_NEAR(qRed(half.Pixel(0, 0)), 0x80 / 2, 2);
    EXPECT_EQ(half.Pixel(3, 0), 0xFF000000u);           // outside the rectangle
    TDib none;
    none.CopyFrom(source, QRect(0, 0, 4, 3));          // no bitmap: nothing happens
    EXPECT_FALSE(none.HasBitmap());
}

TEST(StepsTiming, EasingMixingAndFrameInterval)
{
    struct Case { double t; double inOut; double out; };
    const Case cases[] = {{-1, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.75}, {1, 1, 1}, {2, 1, 1}};
    for (const Case &c : cases) {
        EXPECT_NEAR(EaseInOut(c.t), c.inOut, 1e-9) << c.t;
        EXPECT_NEAR(EaseOut(c.t), c.out, 1e-9) << c.t;
    }
    EXPECT_EQ(MixColor(0xFF000000, 0xFFFFFFFF, -0.5), 0xFF000000u);
    EXPECT_EQ(MixColor(0xFF000000, 0xFFFFFFFF, 1.5), 0xFFFFFFFFu);
    EXPECT_EQ(MixColor(qRgb(0, 0, 0), qRgb(5, 3, 1), 0.5), qRgb(2, 2, 0));   // 2.5, 1.5, 0.5: halves to even
    EXPECT_EQ(StepsFrameInterval(false), 50);
    EXPECT_EQ(StepsFrameInterval(true), 125);
}

TEST(StepsTile, FourStepsAtNinetySixDpiAndTwice)
{
    const TTile t = MakeStepTile(1, 4, 978, 130, 1.0);
    ASSERT_TRUE(t.Ok);
    EXPECT_DOUBLE_EQ(t.IW, 244.25);
    EXPECT_DOUBLE_EQ(t.X, 244.25);
    EXPECT_EQ(t.Outline, 25);
    EXPECT_EQ(t.Sep, 5);
    EXPECT_DOUBLE_EQ(t.BadgeIn.width(), 30);              // 40 - 2 x 5
    EXPECT_DOUBLE_EQ(t.R0, 15);
    // The point to the right at the middle row, the notch on the left.
    EXPECT_DOUBLE_EQ(t.RightEdge(t.Y + t.H / 2), 244.25 + 244.25 - 1 + 12.5 - 5);
    EXPECT_DOUBLE_EQ(t.RightEdge(t.Y + 1), 244.25 + 244.25 - 1 - 12.5 - 5);
    EXPECT_DOUBLE_EQ(t.LeftEdge(t.Y + t.H / 2), 244.25 + 12.5);
    EXPECT_DOUBLE_EQ(t.LeftEdge(t.Y), 244.25 - 12.5);

    const TTile last = MakeStepTile(3, 4, 978, 130, 1.0);
    EXPECT_DOUBLE_EQ(last.RightEdge(10), 977);            // straight
    EXPECT_EQ(MakeStepTile(0, 4, 978, 130, 1.0).LeftEdge(60), 0);
    EXPECT_EQ(last.ScreenRect(130).right(), 977);          // clipped to the control

    const TTile twice = MakeStepTile(1, 4, 1956, 260, 2.0);
    EXPECT_EQ(twice.Outline, 50);
    EXPECT_EQ(twice.Sep, 10);
    EXPECT_DOUBLE_EQ(twice.BadgeIn.width(), 60);

    struct Bad { int k, count, w, h; };
    for (const Bad &b : {Bad{4, 4, 978, 130}, Bad{-1, 4, 978, 130}, Bad{0, 0, 978, 130}, Bad{0, 4, 2, 130}, Bad{0, 4, 978, 2}}) {
        const TTile none = MakeStepTile(b.k, b.count, b.w, b.h, 1.0);
        EXPECT_FALSE(none.Ok) << b.k << " " << b.count << " " << b.w << "x" << b.h;
        EXPECT_EQ(none.ScreenRect(b.h), QRect(0, 0, b.w, b.h));
    }
}

TEST(StepsLiveText, FadesOutTheOldTextThenFadesInTheNew)
{
    struct Case { const char *prev; qint64 e; const char *shown; double fade; };
    const Case cases[] = {
        {"Old", 0, "Old", 0},          // the old text still in full colour
        {"Old", 50, "Old", 0.5},
        {"Old", 99, "Old", 1.0},       // 0.99 rounds to twelve twelfths
        {"Old", 100, "New", 1.0},      // about 100 ms after the call the new text shows...
        {"Old", 160, "New", 0.5},
        {"Old", 220, "New", 0},        // ...and reaches full colour at 220 ms
        {"", 0, "New", 1.0},           // no previous text: fades in over 220 ms
        {"", 110, "New", 0.5},
        {"", 220, "New", 0},           // the first text of a step is set 220 ms back: at once
    };
    for (const Case &c : cases) {
        const TLiveShown shown = LiveTextShown(QStringLiteral("New"), QString::fromLatin1(c.prev), c.e);
        EXPECT_EQ(shown.Text, QString::fromLatin1(c.shown)) << c.prev << " " << c.e;
        EXPECT_NEAR(shown.Fade, c.fade, 1e-9) << c.prev << " " << c.e;
        EXPECT_NEAR(shown.Fade * 12, std::round(shown.Fade * 12), 1e-9);
    }
}

TEST(StepsLiveText, WrapsOntoTwoLinesOrTakesTheNextAlternative)
{
    // Ten pixels a character; line 1 holds 20 characters, line 2 holds 15.
    const auto width = [](const QString &t) { return 10.0 * t.size(); };
    struct Case { const char *text; const char *l1; const char *l2; int lines; };
    const Case cases[] = {
        {"Sending 3 lines", "Sending 3 lines", "", 1},
        {"Sending your statement to the cloud", "Sending your", "statement to", 99},   // no alternative fits
        {"Sending your statement now", "Sending your", "statement now", 2},
        {"Reading the statement pages of the bank | Reading pages", "Reading pages", "", 11},
        {"Reading the statement pages of the bank | Reading the statement pages", "Reading the", "statement pages", 12},
        {"Averyveryverylongsingleword", "", "", 99},
    };
    for (const Case &c : cases) {
        const TLiveWrap wrap = WrapLiveText(QString::fromLatin1(c.text), width, 200, 150);
        EXPECT_EQ(wrap.L1, QString::fromLatin1(c.l1)) << c.text;
        EXPECT_EQ(wrap.L2, QString::fromLatin1(c.l2)) << c.text;
        EXPECT_EQ(wrap.Lines, c.lines) << c.text;
    }
}

TEST(StepsClockAndBar, ClockTextAndABarThatNeverMovesBack)
{
    struct Clock { qint64 ms; const char *text; };
    for (const Clock &c : {Clock{0, "0:00"}, Clock{999, "0:00"}, Clock{65000, "1:05"}, Clock{75 * 60000, "75:00"},
                           Clock{-5, "0:00"}})
        EXPECT_EQ(StepClockText(c.ms), QString::fromLatin1(c.text)) << c.ms;

    EXPECT_DOUBLE_EQ(EaseBarFraction(0, 0, 10, 50), 0);           // no counts yet: stays
    EXPECT_DOUBLE_EQ(EaseBarFraction(0, -1, -1, 50), 0);
    EXPECT_NEAR(EaseBarFraction(0, 1, 10, 90), 0.05, 1e-12);     // half the way in 90 ms
    EXPECT_NEAR(EaseBarFraction(0, 1, 10, 5000), 0.1, 1e-12);    // dt capped at 1 s, reaches it
    EXPECT_DOUBLE_EQ(EaseBarFraction(0.5, 1, 10, 1000), 0.5);     // a lower count never shrinks it
    EXPECT_NEAR(EaseBarFraction(0, 7, 5, 1000), 1.0, 1e-12);     // capped at the whole bar
}

TEST(StepsClockAndBar, FilledPartIsNeverShorterThanTheBarIsTall)
{
    const QImage base = Filled(120, 12, 0xFFFFFFFF);
    const QRectF bar(10.5, 4, 100, 3);
    const auto filledColumns = [&](double frac) {
        QImage image = base.copy();
        PaintStepsBar(image, base, bar, frac);
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += qRed(image.pixel(x, 5)) < 0x80 ? 1 : 0;   // dark blue: filled, not the light track
        return n;
    };
    EXPECT_EQ(filledColumns(0), 0);
    EXPECT_GE(filledColumns(0.01), 2);             // one pixel of 100 would be shorter than 3
    EXPECT_LE(filledColumns(0.01), 4);
    EXPECT_NEAR(filledColumns(0.5), 50, 2);
    QImage narrow = base.copy();
    PaintStepsBar(narrow, base, QRectF(10, 4, 7, 3), 1);   // under 8 pixels: no bar
    EXPECT_EQ(narrow, base);
}

TEST(StepsBand, CrossesInTwoPointTwoSecondsThenRests)
{
    struct Case { qint64 t; bool exists; };
    // At the ends of the crossing the band is outside the tile; it shows on the way.
    for (const Case &c : {Case{0, false}, Case{600, true}, Case{1100, true}, Case{1600, true}, Case{2200, false},
                          Case{2500, false}, Case{3000 + 1100, true}, Case{3000 * 1000 + 1100, true}}) {
        const TBand band = ComputeBand(250, 480, 978, 1.0, c.t);
        EXPECT_EQ(band.Exists(), c.exists) << c.t;
        if (!band.Exists())
            continue;
        EXPECT_GE(band.L, 249);
        EXPECT_LE(band.R, 481);
        EXPECT_GT(band.Weights.front(), 2);
        EXPECT_GT(band.Weights.back(), 2);
        EXPECT_LE(*std::max_element(band.Weights.begin(), band.Weights.end()), 121);
    }
    // Mid-crossing the band is centred in the sweep, its peak about 120 / 256.
    const TBand mid = ComputeBand(250, 480, 978, 1.0, 1100);
    EXPECT_NEAR((mid.L + mid.R) / 2.0, 365, 1.5);
    EXPECT_EQ(*std::max_element(mid.Weights.begin(), mid.Weights.end()), 120);
    // It moves on from frame to frame.
    EXPECT_LT(ComputeBand(250, 480, 978, 1.0, 900).L, mid.L);
}

TEST(StepsBand, InkKeepsItsColourWhileTheBackgroundLightens)
{
    // Base: a pale blue background. Layer: the same with a caption pixel in full ink and one half inked.
    const QRgb background = qRgb(0xDC, 0xEB, 0xFF);
    const QRgb ink = StepsColors::Blue;
    const QImage base = Filled(10, 3, background);
    QImage target = base.copy();
    target.setPixel(2, 1, ink);
    target.setPixel(3, 1, MixColor(background, ink, 0.5));
    TBand band;
    band.L = 0;
    band.R = 9;
    band.Weights = QVector<int>(10, 120);
    TOutlineRows rows;
    rows.Top = 0;
    rows.Bottom = 2;
    rows.L = {0, 0, 0};
    rows.R = {9, 9, 9};
    rows.CL = {256, 256, 256};
    rows.CR = {256, 256, 256};
    ShadeBand(target, base, band, rows, {TInkArea{QRect(1, 0, 4, 3), ink}});
    EXPECT_EQ(target.pixel(2, 1) | 0xFF000000, ink);                       // full ink: exactly the ink
    const QRgb lit = target.pixel(6, 1);
    EXPECT_GT(qRed(lit), qRed(background));                                 // background lightened
    EXPECT_EQ(qRed(lit), qRed(background) + (255 - qRed(background)) * 120 / 256);
    const QRgb halfInk = target.pixel(3, 1);
    const QRgb halfBefore = MixColor(background, ink, 0.5);
    EXPECT_GE(qRed(halfInk), qRed(halfBefore));                             // its background share lightens
    EXPECT_LT(qRed(halfInk), qRed(halfBefore) + (255 - qRed(halfBefore)) * 120 / 256);
    // Outside an ink area the same pixel is simply lightened.
    QImage plain = base.copy();
    plain.setPixel(7, 1, ink);
    ShadeBand(plain, base, band, rows, {});
    EXPECT_NE(plain.pixel(7, 1) | 0xFF000000, ink);
}

TEST(StepsRing, PulsesInTheFirst980msOfEvery1400AndBreathesWhenRemote)
{
    struct Case { qint64 t; bool remote; bool shows; double opacity; int index; };
    const Case cases[] = {
        {0, false, true, 110, 0},
        {490, false, true, 55, 8},        // half way: ease-out 0.75 of the growth
        {979, false, true, 0.11, 11},     // below 1: drawn as nothing
        {980, false, false, 0, 0},
        {1399, false, false, 0, 0},
        {1400, false, true, 110, 0},
        {0, true, true, 40, 0},
        {1200, true, true, 75, 0},
        {2400, true, true, 40, 0},
    };
    for (const Case &c : cases) {
        const TRingPulse ring = RingPulseAt(c.t, c.remote, 15, 20.5, 1.0);
        EXPECT_EQ(ring.Opacity >= 1, c.shows && c.opacity >= 1) << c.t << " " << c.remote;
        EXPECT_NEAR(ring.Opacity, c.opacity, 0.1) << c.t << " " << c.remote;
        if (!c.remote && c.shows) {
            EXPECT_EQ(ring.Index, c.index) << c.t;
        }
    }
    // Remote: the ring stays 3 pixels out (the image nearest to it) and only its opacity moves.
    EXPECT_EQ(RingPulseAt(0, true, 15, 20.5, 1.0).Index, RoundEven(3 / 5.5 * 11));
    EXPECT_EQ(RingPulseAt(0, false, 15, 15, 1.0).Index, 11);                      // no room to grow

    const TRingSet set = MakeRingImages(50.5, 40.5, 15, 20.5);
    ASSERT_EQ(set.Images.size(), 12);
    EXPECT_EQ(set.Images.first().width(), 46);
    EXPECT_EQ(set.Pos, QPoint(28, 18));
    const QPoint centre(int(50.5) - set.Pos.x(), int(40.5) - set.Pos.y());
    EXPECT_EQ(qAlpha(set.Images[0].pixel(centre)), 255);
    const QPoint rim = centre + QPoint(18, 0);                                   // between R0 and the widest
    EXPECT_EQ(qAlpha(set.Images[0].pixel(rim)), 0);
    EXPECT_EQ(qAlpha(set.Images[11].pixel(rim)), 255);
}

TEST(StepsTexts, TrailingDotsAndCounts)
{
    struct Case { const char *in; const char *out; };
    for (const Case &c : {Case{"Sending...", "Sending"}, Case{"Sending \u2026 ", "Sending"}, Case{"Send. .", "Send."},
                          Case{"Plain", "Plain"}, Case{"...", ""}})
        EXPECT_EQ(DropTrailingDots(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    TLocaleService::PinForTests(TLocaleFormats::US());
    EXPECT_EQ(FormatCounts(QStringLiteral("Sending %s lines"), {1234567}), QStringLiteral("Sending 1,234,567 lines"));
    EXPECT_EQ(FormatCounts(QStringLiteral("%s of %s"), {7, 12000}), QStringLiteral("7 of 12,000"));
    EXPECT_EQ(FormatCounts(QStringLiteral("100% done"), {}), QStringLiteral("100% done"));
}
