// The account settings window's rules: the assumptions, the type choices, the folder shown; and
// the IT guide's mark-up, layout and scrolling.

#include "clients/uAccountRules.h"
#include "clients/uITGuideLayout.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(AccountRules, RoiAssumptions)
{
    struct Case { const char *minutes; const char *rate; bool valid; bool save; double m; };
    const Case cases[] = {
        {"2,5", "30", true, true, 2.5},    // a decimal comma
        {" 2 ", "30", true, false, 2},     // unchanged
        {"2.0004", "30", true, false, 2.0004},  // below 0.001: nothing saved
        {"2.001", "30", true, true, 2.001},
        {"0", "30", false, false, 0},
        {"300", "30", false, false, 300},
        {"240", "10000", true, true, 240},
        {"2", "20000", false, false, 2},
        {"abc", "30", false, false, -1},
        {"", "30", false, false, -1},
        {"-3", "30", false, false, -3},
    };
    for (const Case &c : cases) {
        const TRoiDecision d = DecideRoi(QString::fromUtf8(c.minutes), QString::fromUtf8(c.rate), 2, 30);
        EXPECT_EQ(d.Valid, c.valid) << c.minutes << " " << c.rate;
        EXPECT_EQ(d.Save, c.save) << c.minutes << " " << c.rate;
        EXPECT_DOUBLE_EQ(d.Minutes, c.m) << c.minutes;
    }
    EXPECT_EQ(FormatRoiNumber(2), QStringLiteral("2"));
    EXPECT_EQ(FormatRoiNumber(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(FormatRoiNumber(37.125), QStringLiteral("37.13"));
}

TEST(AccountRules, TypeChoices)
{
    EXPECT_EQ(AccountTypeChoiceIndex(true, QString()), 0);
    EXPECT_EQ(AccountTypeChoiceIndex(true, QStringLiteral("Other Income")), 2);
    EXPECT_EQ(AccountTypeChoiceIndex(true, QStringLiteral("Expense")), 0);  // unknown for income
    EXPECT_EQ(AccountTypeChoiceIndex(false, QStringLiteral("Cost of Goods Sold")), 3);
    EXPECT_EQ(AccountTypeForChoice(false, 0), QString());
    EXPECT_EQ(AccountTypeForChoice(false, 2), QStringLiteral("Other Expense"));
    EXPECT_EQ(DownloadFolderShown(QStringLiteral("  "), QStringLiteral("/home/a/To Be Processed")),
              QStringLiteral("/home/a/To Be Processed"));
    EXPECT_EQ(DownloadFolderShown(QStringLiteral("/srv/in"), QStringLiteral("/d")), QStringLiteral("/srv/in"));
}

namespace {

QString Kinds(const TITBlocks &blocks)
{
    QString kinds;
    for (const TITBlock &b : blocks)
        kinds += b.Kind;
    return kinds;
}

}  // namespace

TEST(ITGuide, MarkUp)
{
    struct Case { QStringList lines; const char *kinds; };
    const Case cases[] = {
        // markers in their order; "### " is no title, "#word" and an indented bullet are paragraph lines
        {{"# T", "## S", "### U", "> n", "- b", "$ c", "= t :: x"}, "h23slcd"},
        {{"#word", "  - indented"}, "p"},
        // a blank line only ends paragraphs: two command lines around it are one run
        {{"$ one", "", "$ two"}, "cc"},
        {{"$ one", "between", "$ two"}, "cpc"},
        {{"first", "  second  ", "", "third"}, "pp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Kinds(ParseITGuide(c.lines)), QString::fromLatin1(c.kinds)) << qPrintable(c.lines.join('|'));
    const TITBlocks p = ParseITGuide({"first", "  second  "});
    EXPECT_EQ(p[0].Text, QStringLiteral("first second"));
    const TITBlocks d = ParseITGuide({"= Program folder", "= %APPDATA% :: where :: it is"});
    EXPECT_EQ(d[0].Term, QStringLiteral("Program folder"));
    EXPECT_EQ(d[0].Text, QString());
    EXPECT_EQ(d[1].Term, QStringLiteral("%APPDATA%"));
    EXPECT_EQ(d[1].Text, QStringLiteral("where :: it is"));
    const TITBlocks fallback = ParseITGuideText(QByteArray());
    ASSERT_EQ(fallback.size(), 2);
    EXPECT_EQ(fallback[0].Text, QStringLiteral("Tavrel for IT administrators"));
    EXPECT_EQ(fallback[1].Kind, QLatin1Char('p'));
}

TEST(ITGuide, CodeTerms)
{
    for (const char *code : {"C:\\Tavrel", "/opt", "a=b", "x.com", "setup.exe", "%TEMP%", " 0 ", "", "42"})
        EXPECT_TRUE(ITTermLooksLikeCode(QString::fromLatin1(code))) << code;
    for (const char *plain : {"Program folder", "4 2", "v1"})
        EXPECT_FALSE(ITTermLooksLikeCode(QString::fromLatin1(plain))) << plain;
}

TEST(ITGuide, BlockSpacing)
{
    // Each block starts where the rules say the one before it ends.
    const TITBlocks blocks = ParseITGuide({"# T", "## S", "### U", "- a", "- b", "after", "$ x", "$ y", "= k :: v",
                                           "= k2 :: v2", "end"});
    QVector<int> tops;
    const int height = LayoutITGuide(blocks, 600, nullptr, &tops);
    ASSERT_EQ(tops.size(), blocks.size());
    EXPECT_EQ(tops[0], 18);
    const auto h = [&](int i) { return tops[i + 1] - tops[i]; };
    EXPECT_GT(h(0), 4);
    // a section heading opens 18 pixels below the title's end
    const int sectionStart = tops[1];
    EXPECT_GT(sectionStart, tops[0] + 18);
    // the two bullets: 5 apart after the first, 4 more after the run
    const int bulletGap = tops[4] - tops[3];
    const int afterRun = tops[5] - tops[4];
    EXPECT_EQ(afterRun - bulletGap, 4);
    // two command lines share one box: the same top
    EXPECT_EQ(tops[6], tops[7]);
    // the end: document height is the last y + 24
    EXPECT_GT(height, tops.last() + 24);
}

TEST(ITGuide, Scrolling)
{
    EXPECT_EQ(ITWheelStep(240), -120);
    EXPECT_EQ(ITWheelStep(-240), 120);
    EXPECT_EQ(ITWheelStep(100), 0);
    EXPECT_EQ(ClampITScroll(500, 900, 600), 300);
    EXPECT_EQ(ClampITScroll(-5, 900, 600), 0);
    EXPECT_EQ(ClampITScroll(50, 400, 600), 0);  // a guide shorter than the page
}
