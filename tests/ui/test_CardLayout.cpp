// The message card's layout numbers as a function of measured text heights: a made-up measurer
// answers, so every rule of the layout shows in plain numbers.
#include "ui/uMessageCard.h"

#include <gtest/gtest.h>

namespace {

// Plain text: 20 pixels a line (lines split at CR LF); rich text: 18 pixels a "<br>"-line; drawn
// measures are a little taller than smooth ones, as on the platform.
class TFakeMeasurer : public TCardMeasurer
{
public:
    int HtmlAnswer = -1;   // -1: measure; otherwise a fixed answer (0 = the renderer failed)

    static int Lines(const QString &text)
    {
        return int(text.count(QStringLiteral("\r\n"))) + 1;
    }
    int Drawn(const QString &text, int, bool, int) const override
    {
        return Lines(text) * 20 + 4;
    }
    int Smooth(const QString &text, int, bool, int) const override
    {
        return text.isEmpty() ? 0 : Lines(text) * 20;
    }
    int Html(const QString &html, int, int) const override
    {
        if (HtmlAnswer >= 0)
            return HtmlAnswer;
        return (int(html.count(QStringLiteral("<br>"), Qt::CaseInsensitive)) + 1) * 18;
    }
    int TextWidth(const QString &text, int, bool) const override
    {
        return int(text.size()) * 10;
    }
};

TCardLayoutInput Input(const QString &body, const QString &details = {}, int workArea = 1040)
{
    TCardLayoutInput in;
    in.Body = body;
    in.Details = details;
    in.WorkAreaHeight = workArea;
    in.CaptionHeight = 30;
    in.FrameHeight = 4;
    in.ScrollBarWidth = 10;
    return in;
}

QString Lines(int n, const QString &sep = QStringLiteral("\r\n"))
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QStringLiteral("line %1").arg(i);
    return parts.join(sep);
}

} // namespace

TEST(CardLayout, ShortBodyGivesTheMinimumCard)
{
    const TFakeMeasurer m;
    const TCardLayout l = LayoutCard(Input(QStringLiteral("Saved.")), m);
    EXPECT_EQ(l.ClientWidth, 700);
    EXPECT_EQ(l.TextWidth, 448);
    EXPECT_EQ(l.BodyHeight, 38);        // max(smooth 20 + 18, drawn 24)
    EXPECT_EQ(l.ButtonTop, 78);         // B + 40
    EXPECT_EQ(l.ClientHeight, 96 + 202);
    EXPECT_EQ(l.PictureTop, 16);
    EXPECT_FALSE(l.HasDetails);
}

TEST(CardLayout, ThreeButtonsMakeItWider)
{
    TCardLayoutInput in = Input(QStringLiteral("Choose."));
    in.HasThird = true;
    const TCardLayout l = LayoutCard(in, TFakeMeasurer());
    EXPECT_EQ(l.ClientWidth, 760);
    EXPECT_EQ(l.TextWidth, 508);
}

TEST(CardLayout, RichBodyTakesTheTallerOfDrawnAndRendered)
{
    const TFakeMeasurer m;
    const TCardLayout l = LayoutCard(Input(QStringLiteral("<b>A</b><br>B<br>C<br>D")), m);
    EXPECT_TRUE(l.BodyRich);
    EXPECT_EQ(l.BodyHeight, std::max(24, 4 * 18 + 6));
}

TEST(CardLayout, TallBodyIsClippedAndBlankLinesCollapseOnce)
{
    const TFakeMeasurer m;
    // 30 lines with blank lines between: 59 lines measured, far above 500 - 260.
    const QString body = Lines(30, QStringLiteral("\r\n\r\n"));
    const TCardLayout l = LayoutCard(Input(body, {}, 500), m);
    EXPECT_EQ(l.Passes, 2);
    EXPECT_FALSE(l.Body.contains(QStringLiteral("\r\n\r\n")));
    EXPECT_EQ(l.BodyHeight, 240);        // still clipped at work area - 260
    EXPECT_EQ(l.ButtonTop, 280);

    // Without blank lines, or with "<b>", there is no second pass.
    EXPECT_EQ(LayoutCard(Input(Lines(30), {}, 500), m).Passes, 1);
    EXPECT_EQ(LayoutCard(Input(QStringLiteral("<b>x</b>") + body, {}, 500), m).Passes, 1);
}

TEST(CardLayout, ShortBodyWithBlankLinesIsNotCollapsed)
{
    const TCardLayout l = LayoutCard(Input(QStringLiteral("One.\r\n\r\nTwo.")), TFakeMeasurer());
    EXPECT_EQ(l.Passes, 1);
    EXPECT_EQ(l.Body, QStringLiteral("One.\r\n\r\nTwo."));
}

TEST(CardLayout, PlainDetailsBoxSitsUnderTheBody)
{
    const TFakeMeasurer m;
    const TCardLayout l = LayoutCard(Input(QStringLiteral("Body."), QStringLiteral("One\r\nTwo")), m);
    ASSERT_TRUE(l.HasDetails);
    EXPECT_FALSE(l.DetailsRich);
    EXPECT_EQ(l.DetailsHeight, 46);      // max(drawn 44, smooth 40 + 6)
    EXPECT_EQ(l.BoxHeight, 70);          // D + 24
    EXPECT_EQ(l.ButtonTop, 38 + 70 + 54);
    EXPECT_FALSE(l.DetailsScroll);
}

TEST(CardLayout, ListDetailsUseTheRenderedHeightOrTwentyThreePixelLines)
{
    TFakeMeasurer m;
    const QString list = QStringLiteral("<font color=\"#262626\">a<br>b<br>c</font>");
    TCardLayout l = LayoutCard(Input(QStringLiteral("Body."), list), m);
    EXPECT_TRUE(l.DetailsList);
    EXPECT_EQ(l.DetailsHeight, 3 * 18 + 6);            // the renderer's height wins
    m.HtmlAnswer = 0;                                  // the renderer could not measure
    l = LayoutCard(Input(QStringLiteral("Body."), list), m);
    EXPECT_EQ(l.DetailsHeight, 3 * 23 + 8);            // one 23-pixel line per item
}

TEST(CardLayout, DetailsThatDoNotFitScrollInAtLeast140Pixels)
{
    const TFakeMeasurer m;
    const QString details = Lines(60);
    const TCardLayout l = LayoutCard(Input(QStringLiteral("Body."), details, 600), m);
    ASSERT_TRUE(l.DetailsScroll);
    const int A = 600 - 30 - 8 - 24;
    EXPECT_EQ(l.BoxHeight, std::max(140, A - l.BodyHeight - 212));
    EXPECT_EQ(l.ScrollContentHeight, 60 * 20 + 14);
    EXPECT_EQ(l.ButtonTop, l.BodyHeight + l.BoxHeight + 54);
    // The card fits the work area it was laid out for.
    EXPECT_LE(l.ClientHeight + 30 + 8, 600);
}

TEST(CardLayout, BodyGivesWayToDetailsDownToSixtyPixels)
{
    const TFakeMeasurer m;
    const TCardLayout l = LayoutCard(Input(Lines(20), Lines(20), 600), m);
    const int A = 600 - 30 - 8 - 24;
    EXPECT_EQ(l.BodyHeight, A - 140 - 212);   // 186: the body shrinks so a 140-pixel box fits
    EXPECT_TRUE(l.DetailsScroll);
}

TEST(CardLayout, ButtonsWithAndWithoutThird)
{
    auto width = [](const QString &caption) { return int(caption.size()) * 10; };
    TCardButtonsLayout b = LayoutCardButtons(700, 78, "Cancel", "OK", {}, width);
    EXPECT_EQ(b.Left, QRect(224, 78, 216, 42));
    EXPECT_EQ(b.Right, QRect(456, 78, 216, 42));
    EXPECT_TRUE(b.Third.isEmpty());

    b = LayoutCardButtons(760, 78, "Delete everything", "Cancel", "Keep both", width);
    EXPECT_EQ(b.Third, QRect(760 - 28 - 160, 78, 160, 42));     // max(90 + 48, 160)
    EXPECT_EQ(b.Right, QRect(572 - 12 - 120, 78, 120, 42));     // grey, 12 pixels left of the third
    EXPECT_TRUE(b.RightSecondary);
    EXPECT_EQ(b.Left.left(), 224);
    EXPECT_EQ(b.Left.right() + 1, b.Right.left() - 12);         // cut to end 12 pixels before it
}
