// The pure routines of the cards: the HTML subset, money, pictures chosen from words, the input
// and find cards' decisions and the small geometry helpers.
#include "ui/uArtFit.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardText.h"
#include "ui/uCardTracking.h"
#include "ui/uCardVariants.h"
#include "ui/uFormLayout.h"

#include "platform/uCurrency.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

TEST(CardText, HtmlEscapeEscapesAmpersandFirst)
{
    // If "&" were replaced after "<", the new "&#60;" would itself turn into "&#38;#60;". A
    // reference already in the input is treated as plain text, so "&#38;" becomes "&#38;#38;".
    EXPECT_EQ(CardHtmlEscape(QStringLiteral("A&B <x> &#38;")), QStringLiteral("A&#38;B &#60;x&#62; &#38;#38;"));
    EXPECT_EQ(CardHtmlEscape(QString()), QString());
}

TEST(CardText, StripTagsCountsNestingAndDropsLoneClosers)
{
    // In "a<<b>c>d" the depth goes 1, 2, back to 1 after "b", and 0 after "c", so just "a" and "d"
    // remain. A closer at depth 0 must not take the depth below 0, or the text after it would be
    // lost.
    const struct { const char *in; const char *out; } cases[] = {
        {"a<b>c</b>d", "acd"},
        {"x > y", "x  y"},                 // a lone closing bracket is dropped too
        {"<font color=\"#707070\">A</font>", "A"},
        {"a<<b>c>d", "ad"},                // nested: both levels must close
        {"open < never closed", "open "},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripTags(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(CardText, RichToPlainTurnsBreaksAndReferencesBack)
{
    // Tags have to go before references are turned back: done the other way round, "&#60;3&#62;"
    // would become "<3>" and be stripped as a tag. Tag and reference names match in either case.
    EXPECT_EQ(CardRichToPlain(QStringLiteral("<b>One</b><BR>Two &#38; &#60;3&#62;&NBSP;x")),
              QStringLiteral("One\r\nTwo & <3> x"));
}

TEST(CardText, FactHtmlEscapesLabelAndValue)
{
    // The label is put in capitals and the value in bold, both escaped. The third text follows the
    // closed bold tag, so it stays in normal weight.
    EXPECT_EQ(CardFactHtml(QStringLiteral("Bank <1>"), QStringLiteral("A&B"), QStringLiteral(" x")),
              QStringLiteral("<font color=\"#707070\">BANK &#60;1&#62;</font><br><b>A&#38;B</b> x"));
}

TEST(CardText, FormatDollars)
{
    // The amount keeps more than two decimals until it is formatted: 0.005 rounds up to a cent,
    // and 1234567.891 loses its last digit. The minus sign goes before the dollar sign.
    const struct { const char *amount; const char *text; } cases[] = {
        {"-1234.5", "-$1,234.50"}, {"0", "$0.00"}, {"1234567.891", "$1,234,567.89"},
        {"0.005", "$0.01"},        {"-0.01", "-$0.01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDollars(Currency::FromText(QString::fromLatin1(c.amount))), QString::fromLatin1(c.text))
            << c.amount;
}

TEST(CardText, HtmlHeightIsZeroForNothingAndGrowsWithLines)
{
    EXPECT_EQ(HtmlTextHeight(QString(), -13, 400), 0);
    // A width of 2 leaves no room for text and gives 0, the same answer as empty text.
    EXPECT_EQ(HtmlTextHeight(QStringLiteral("x"), -13, 2), 0);
    // Real font metrics differ between machines, so the heights are compared with each other and
    // not with fixed numbers.
    const int one = HtmlTextHeight(QStringLiteral("<b>One</b>"), -13, 400);
    const int two = HtmlTextHeight(QStringLiteral("<b>One</b><br>Two"), -13, 400);
    EXPECT_GT(one, 0);
    EXPECT_GT(two, one);
}

TEST(CardVariants, CardIconForReadsTheWords)
{
    // "incomplete" contains "complete" and "not completed" contains "completed", so a search for
    // the done words alone would give TVDONE for both. Hence the negated forms are tested first,
    // then the done words, then the warning words, with TVINFO when nothing matches.
    const struct { const char *title; const char *body; const char *icon; } cases[] = {
        {"Rule copied", "", "TVDONE"},
        {"Client not found", "", "TVWARN"},
        {"Nothing was posted", "", "TVWARN"},
        {"Import complete, 2 duplicates skipped", "", "TVDONE"},   // done words win
        {"Import incomplete", "", "TVWARN"},                        // negated forms first
        {"Sync not completed", "", "TVWARN"},
        {"Note", "", "TVINFO"},                                     // "not" needs its space
        {"", "", "TVINFO"},
        {"Heads up", "The rules WERE RELEASED.", "TVDONE"},         // any case, any of the texts
        {"Heads up", "Pick a month first; select a client.", "TVWARN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CardIconFor(QString::fromUtf8(c.title), {}, QString::fromUtf8(c.body)), QString::fromLatin1(c.icon))
            << c.title << " / " << c.body;
}

TEST(CardVariants, ConfirmIconFollowsTheDestructiveWords)
{
    // The words are looked for in both the title and the button caption: "Remove" is found on the
    // button although its title says nothing of it. "Overwrite" does not count as destructive and
    // keeps TVWARN.
    EXPECT_EQ(ConfirmIconFor(QStringLiteral("Delete client?"), QStringLiteral("Yes")), QStringLiteral("TVTRASH"));
    EXPECT_EQ(ConfirmIconFor(QStringLiteral("Are you sure?"), QStringLiteral("Remove")), QStringLiteral("TVTRASH"));
    EXPECT_EQ(ConfirmIconFor(QStringLiteral("Replace rules"), QStringLiteral("OK")), QStringLiteral("TVTRASH"));
    EXPECT_EQ(ConfirmIconFor(QStringLiteral("Overwrite?"), QStringLiteral("Yes")), QStringLiteral("TVWARN"));
}

TEST(CardTracking, ChosenCaptionIsEmptyForAResultNoButtonCarries)
{
    // A confirmation: left Yes (6), right Cancel (2). Enter gives 1, which no button carries.
    EXPECT_EQ(CardChosenCaption(1, "Delete", 6, "Cancel", 2, {}, 0), QString());
    // After the result come pairs of caption and result, for the left, right and third button. The
    // caption returned is the one whose pair holds the result, so 2 gives "Cancel" here.
    EXPECT_EQ(CardChosenCaption(2, "Delete", 6, "Cancel", 2, {}, 0), QStringLiteral("Cancel"));
    EXPECT_EQ(CardChosenCaption(6, "Delete", 6, "Cancel", 2, {}, 0), QStringLiteral("Delete"));
    // A three-way card: Enter (1) is the third button.
    EXPECT_EQ(CardChosenCaption(1, "Yes", 6, "Cancel", 2, "Keep both", 1), QStringLiteral("Keep both"));
    // An inform card has no left button: result 0 must not pick the empty left caption's result.
    EXPECT_EQ(CardChosenCaption(2, {}, 0, "OK", 1, {}, 0), QString());
}

TEST(InputCard, LimitNoteFollowsLengthAndTheCutText)
{
    // The cut text is itself 10 characters long, the limit. "Hello Word" differs from it and still
    // shows the note, so a full-length text is enough once something was cut; without a cut the
    // note stays hidden.
    const QString cut = QStringLiteral("Hello Worl");
    const struct { const char *text; int max; bool wasCut; bool visible; } cases[] = {
        {"Hello Worl", 10, true, true},     // starts cut: note shows
        {"Hello Wor", 10, true, false},     // one deleted: hidden
        {"Hello Worl", 10, true, true},     // typed back: shows again
        {"Hello Word", 10, true, true},     // at the limit
        {"short", 10, false, false},
        {"", 10, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LimitNoteVisible(QString::fromLatin1(c.text), c.max, c.wasCut, cut), c.visible) << c.text;
}

TEST(FindCard, DateMessages)
{
    auto none = [](const QString &) { return 0; };
    auto two = [](const QString &) { return 2; };
    // The checks run in order: an unfinished entry, then an impossible date, then the count. LastN
    // is -1 when the entry was refused before a count and 0 when the count found nothing.
    const struct { const char *shown; const char *value; bool hasLines; const char *message; int lastN; } cases[] = {
        {"06/3_", "06/3", false, "Type the month and the day, like 06/30.", -1},
        {"13/01", "13/01", false, "That is not a date. Type the month and the day, like 06/30.", -1},
        {"06/32", "06/32", false, "That is not a date. Type the month and the day, like 06/30.", -1},
        {"06/30", "06/30", false, "No line on 06/30 in this statement.", 0},
        {"06/30", "06/30", true, "2 lines on 06/30", 2},
    };
    for (const auto &c : cases) {
        // The two lambdas have different types, so one side is converted to TFindCounter to give
        // the conditional a common type.
        const TFindState state = FindCardState(TFindKind::fkDate, QString::fromLatin1(c.shown),
                                               QString::fromLatin1(c.value), c.hasLines ? TFindCounter(two) : none);
        EXPECT_EQ(state.Message, QString::fromLatin1(c.message)) << c.shown;
        EXPECT_EQ(state.LastN, c.lastN) << c.shown;
    }
    // The colour for a date with no matching line; a search that finds something gets the dark
    // grey checked in the next test.
    EXPECT_EQ(FindCardState(TFindKind::fkDate, "06/30", "06/30", none).Color, QColor(0xB0, 0x5F, 0x0B));
}

TEST(FindCard, AmountAndWordMessages)
{
    auto one = [](const QString &) { return 1; };
    // The return type is written out because the body just throws, and would otherwise be deduced
    // as void.
    auto failing = [](const QString &) -> int { throw std::runtime_error("review gone"); };
    EXPECT_EQ(FindCardState(TFindKind::fkAmount, "", "", one).Message, QStringLiteral("Type the amount, like 1,250.00."));
    EXPECT_EQ(FindCardState(TFindKind::fkAmount, "-", "-", one).Message,
              QStringLiteral("Type the amount with digits only, like 1,250.00."));
    EXPECT_EQ(FindCardState(TFindKind::fkAmount, "1,250.00", "1,250.00", one).Message, QStringLiteral("1 line of 1,250.00"));
    // An exception from the counter is reported as no match instead of escaping to the card.
    EXPECT_EQ(FindCardState(TFindKind::fkAmount, "$1250", "$1250", failing).Message,
              QStringLiteral("No line of $1250 in this statement."));
    EXPECT_EQ(FindCardState(TFindKind::fkWords, "a", "a", one).Message,
              QStringLiteral("Type at least two letters of the description."));
    EXPECT_EQ(FindCardState(TFindKind::fkWords, "ab", "ab", one).Message, QStringLiteral("1 line with \u201Cab\u201D"));
    EXPECT_EQ(FindCardState(TFindKind::fkWords, "ab", "ab", one).Color, QColor(0x30, 0x30, 0x30));

    // The dollar sign and the thousands comma are ignored when the amount is read, so "1,250.00"
    // is 125000 cents.
    EXPECT_EQ(FindCardAmount(QStringLiteral("1,250.00")), Currency::FromCents(125000));
    EXPECT_EQ(FindCardAmount(QStringLiteral("$1250")), Currency::FromUnits(1250));
    EXPECT_EQ(FindCardAmount(QStringLiteral("-12.5")), Currency::FromCents(-1250));
    // A text that is not a whole, valid number gives no amount at all, which is different from an
    // amount of zero.
    EXPECT_FALSE(FindCardAmount(QStringLiteral("-")));
    EXPECT_FALSE(FindCardAmount(QStringLiteral("1.2.3")));
    EXPECT_FALSE(FindCardAmount(QStringLiteral("-0.001x")));
    EXPECT_TRUE(FindAmountCharAllowed(QLatin1Char('$')));
    EXPECT_FALSE(FindAmountCharAllowed(QLatin1Char('a')));
    // A date loses its inner spaces too, so " 06/ 3 " becomes "06/3". Words are trimmed at the
    // ends and keep the space between them.
    EXPECT_EQ(FindCardValue(TFindKind::fkDate, QStringLiteral(" 06/ 3 ")), QStringLiteral("06/3"));
    EXPECT_EQ(FindCardValue(TFindKind::fkWords, QStringLiteral(" two words ")), QStringLiteral("two words"));
}

TEST(ReadyCard, NoteAndCountdownTexts)
{
    EXPECT_EQ(CountdownText(5), QStringLiteral("Sending to QuickBooks automatically in 5 seconds..."));
    EXPECT_EQ(CountdownText(1), QStringLiteral("Sending to QuickBooks automatically in 1 second..."));
    // A note passed as the first argument is returned as it is and replaces the text about the
    // link.
    EXPECT_EQ(ReadyCardNoteText(QStringLiteral("Totals not checked."), "Checking", "Chase"),
              QStringLiteral("Totals not checked."));
    // Character 1 separates the statement name from the text about when the link was made. The
    // part after it, "on 3/4/2025", goes into the brackets; without the separator the brackets are
    // left out, as the next check shows.
    EXPECT_EQ(ReadyCardNoteText({}, "Checking", QStringLiteral("CHASE 1234") + QChar(1) + QStringLiteral("on 3/4/2025")),
              QStringLiteral("Statements named \u201CCHASE 1234\u201D are linked to \u201CChecking\u201D (link made on "
                             "3/4/2025). To post somewhere else, review and click the account name."));
    EXPECT_EQ(ReadyCardNoteText({}, "Checking", "CHASE 1234"),
              QStringLiteral("Statements named \u201CCHASE 1234\u201D are linked to \u201CChecking\u201D. To post "
                             "somewhere else, review and click the account name."));
    // With an empty second argument there is no account to name, so the note is empty even though
    // a statement name was given.
    EXPECT_EQ(ReadyCardNoteText({}, {}, "CHASE 1234"), QString());
}

TEST(KeywordOverlap, TextWithAndWithoutParty)
{
    // The hook turns an account name into the text shown after "Account:". Here it trims the name
    // and adds a type.
    SetAccountNameWithTypeHook([](const QString &name) { return name.trimmed() + QStringLiteral("  (Expense)"); });
    EXPECT_EQ(KeywordOverlapText(" AMAZON ", "AMAZON PRIME", " Office ", "Vendor", " Amazon ", "Change it?"),
              QStringLiteral("\"AMAZON\" overlaps the keyword \"AMAZON PRIME\" of an existing rule.\r\n"
                             "Account:  Office  (Expense)\r\nVendor:  Amazon\r\n\r\nChange it?"));
    // When the hook throws, the message falls back to the trimmed account name without a type. The
    // blank party in the call below also leaves out the whole "Vendor" line.
    SetAccountNameWithTypeHook([](const QString &) -> QString { throw std::runtime_error("lists not loaded"); });
    EXPECT_EQ(KeywordOverlapText("A", "B", " Office ", "Vendor", "  ", "T"),
              QStringLiteral("\"A\" overlaps the keyword \"B\" of an existing rule.\r\nAccount:  Office\r\n\r\nT"));
    // The hook stays set between tests, so it is cleared here before another test can run into the
    // throwing one.
    SetAccountNameWithTypeHook({});
}

TEST(ArtFit, SizesAndNulls)
{
    // The smaller ratio decides: 96/600 is 0.16 and 96/300 is 0.32, so 600 by 300 becomes 96 by
    // 48.
    EXPECT_EQ(FitPictureSize({600, 300}, 96, 96), QSize(96, 48));
    EXPECT_TRUE(FitPictureSize({50, 40}, 96, 96).isEmpty());     // already fits: the caller keeps its picture
    EXPECT_EQ(FitPictureSize({1000, 1}, 96, 96), QSize(96, 1));  // never drops to 0
    EXPECT_TRUE(FitPictureSize({600, 300}, 0, 96).isEmpty());
    EXPECT_TRUE(FitPictureToBox(QImage(), 96, 96).isNull());
}

TEST(ArtFit, KeepsTransparencyWithSmoothEdges)
{
    // An opaque red disc on a transparent square.
    QImage source(600, 300, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before the disc is painted on it.
    source.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied and scaled.
        QPainter p(&source);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawEllipse(QRectF(150, 0, 300, 300));
    }
    // QImage shares its pixels until one side is written to, so this copy keeps the original
    // content for the comparison at the end.
    const QImage copy = source;
    const QImage fitted = FitPictureToBox(source, 96, 96);
    ASSERT_EQ(fitted.size(), QSize(96, 48));
    EXPECT_TRUE(fitted.hasAlphaChannel());
    EXPECT_EQ(qAlpha(fitted.pixel(2, 2)), 0);          // corner stays transparent
    // The scale is 0.16, so this pixel lies at about (300, 150) in the source, the centre of the
    // disc, and must stay fully opaque red.
    EXPECT_EQ(fitted.pixel(48, 24), qRgba(255, 0, 0, 255));
    bool partial = false;                                // an edge pixel is half covered, not black
    // The disc's left edge at 150 lands near x = 24 in the fitted picture. The scan runs along the
    // middle row from the left border to the centre and stops at the first partly covered pixel.
    for (int x = 0; x < 48 && !partial; ++x) {
        // pixel() gives colour that is not multiplied by alpha, so a half covered red pixel should
        // still read close to 255 in red. Averaging it with transparent black without weighting by
        // alpha would pull it down to about half.
        const QRgb px = fitted.pixel(x, 24);
        if (qAlpha(px) > 0 && qAlpha(px) < 255) {
            partial = true;
            EXPECT_GT(qRed(px), 200) << "edge darkened by transparent black";
        }
    }
    // Fails if the edge jumps straight from transparent to opaque, in which case the colour check
    // in the loop would not have run.
    EXPECT_TRUE(partial);
    EXPECT_EQ(source, copy);                              // the input is never changed
}

TEST(BrandBar, FillWidths)
{
    // The width is the position times 200, rounded: 0.01 gives 2, raised to the bar height of 10,
    // while 0.002 gives 0.4, rounds to 0 and stays empty.
    const struct { double pos; int width; } cases[] = {
        {0.01, 10},   // 2 pixels show as a full dot of the bar's height
        {0.002, 0},   // rounds to 0: nothing filled
        {0.0125, 10}, // 2.5 rounds to even (2), still a dot
        {0.5, 100},
        {1.0, 200},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BrandBarFillWidth(200, 10, c.pos), c.width) << c.pos;
}

TEST(CardKit, FitTitleFontShrinksToSixteenThenGivesFifteen)
{
    // A made-up text width: 10 pixels per pixel of height.
    auto widthAt = [](int height) { return -height * 10; };
    // Heights are negative, so -24 measures 240 and fits exactly. With 200 available the height
    // goes down step by step to -20, the first that fits.
    EXPECT_EQ(FitTitleFontBy("T", -24, 240, widthAt), -24);
    EXPECT_EQ(FitTitleFontBy("T", -24, 200, widthAt), -20);
    EXPECT_EQ(FitTitleFontBy("T", -24, 160, widthAt), -16);
    EXPECT_EQ(FitTitleFontBy("T", -24, 159, widthAt), -15);   // nothing fits: 15 without a test
    // An empty title or a width of 0 leaves nothing to fit, so the starting height comes back
    // unchanged.
    EXPECT_EQ(FitTitleFontBy("", -24, 10, widthAt), -24);
    EXPECT_EQ(FitTitleFontBy("T", -24, 0, widthAt), -24);
}

TEST(CardKit, CenteredTopLeftStaysInsideTheArea)
{
    const QRect area(0, 0, 1000, 700);
    // Half of the free space goes to each side: (1000 - 400) / 2 is 300, and (700 - 301) / 2 is
    // 199.5, cut to 199.
    EXPECT_EQ(CenteredTopLeft({400, 301}, area), QPoint(300, 199));
    // Centred on a window near the right edge: moved back inside.
    EXPECT_EQ(CenteredTopLeft({400, 300}, area, QRect(900, 600, 100, 100)), QPoint(600, 400));
    // Larger than the area: the left and top edges win.
    EXPECT_EQ(CenteredTopLeft({1200, 800}, area), QPoint(0, 0));
}

TEST(FormLayout, ResizeCentredKeepsInsideWorkArea)
{
    // In the first case the old centre is x = 1800, so a width of 600 would reach 2100. The left
    // edge moves from 1500 to 1920 - 600 = 1320, while the top works out at exactly 0.
    const QRect work(0, 0, 1920, 1040);
    // Near the right edge: the centre would push it out; it ends at the right edge instead.
    EXPECT_EQ(ResizeCentredGeometry(QRect(1700, 100, 200, 200), {200, 200}, {600, 400}, work),
              QRect(1320, 0, 600, 400));
    // Wider than the work area: at the work area's left edge.
    EXPECT_EQ(ResizeCentredGeometry(QRect(800, 400, 200, 200), {200, 200}, {2500, 300}, work).left(), 0);
    // The frame around the client area is kept.
    EXPECT_EQ(ResizeCentredGeometry(QRect(500, 300, 210, 230), {200, 200}, {300, 300}, work).size(), QSize(310, 330));
}

TEST(CardLabels, CapsLabelOnlyForSmallBoldCapitals)
{
    // Heights are negative pixel sizes: -11 and -12 count as small, -13 does not. Digits are
    // allowed beside capitals, but a caption needs at least one letter, so "2025" alone is
    // refused.
    const struct { const char *caption; int height; bool bold; bool caps; } cases[] = {
        {"TOTALS", -11, true, true},
        {"Totals", -11, true, false},
        {"2025", -11, true, false},     // no letters
        {"   ", -11, true, false},
        {"TOTALS", -13, true, false},
        {"TOTALS", -11, false, false},
        {"TOTALS 2025", -12, true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WantsCapsLabel(QString::fromLatin1(c.caption), c.height, c.bold), c.caps) << c.caption;
}
