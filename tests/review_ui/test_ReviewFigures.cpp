// The pure side of the review's painted panels: tiles, texts, the info box's height, summaries,
// verdicts and netting, initials and logo placement.

#include "review_ui/uBankLogos.h"
#include "review_ui/uReviewFigures.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

// Pins the US locale for one test and resets it in the destructor, so an ASSERT that returns early
// still leaves no pinned locale to the next test.
struct LocaleScope
{
    LocaleScope() { TLocaleService::PinForTests(TPinnedLocale::US); }
    ~LocaleScope() { TLocaleService::Reset(); }
};

TEST(ReviewFigures, TilesShareTheWidthTenApart)
{
    // Three tiles have two gaps of 10 between them: (620 - 20) / 3 = 200, which puts the left
    // edges at 0, 210 and 420.
    const QList<QRectF> t = TileRects(620, 60);
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0], QRectF(0, 0, 200, 60));
    EXPECT_EQ(t[1], QRectF(210, 0, 200, 60));
    EXPECT_EQ(t[2], QRectF(420, 0, 200, 60));
    // (621 - 20) / 3 leaves a remainder of 1, and that pixel is not given to the last tile.
    EXPECT_EQ(TileRects(621, 60)[2].width(), 200);   // integer division
}

TEST(ReviewFigures, PeriodTile)
{
    LocaleScope locale;
    // A fixed day keeps the year check the same whenever the test runs.
    const QDate today(2026, 3, 10);
    const struct
    {
        // Both ends count as days, so 02/01 to 02/28 is 28 days and equal dates are 1 day. A start
        // in another year replaces the day count with the year line and sets Stale, whether or not
        // the window marked the date. Text that is no date is shown as it stands, and a blank
        // counts as no date.
        const char *From, *To;
        bool Marked;   // the window's year check put "From" in red
        const char *Value, *Sub;
        bool Stale;
    } cases[] = {
        {"", " ", false, "No dates on the statement", "", false},
        {"02/01/2026", "02/28/2026", false, "02/01/2026  to  02/28/2026", "28 days", false},
        {"02/01/2026", "02/01/2026", false, "02/01/2026  to  02/01/2026", "1 day", false},
        {"02/28/2026", "02/01/2026", false, "02/28/2026  to  02/01/2026", "", false},   // end before start: no count
        {"02/01/2024", "02/29/2024", false, "02/01/2024  to  02/29/2024", "Dated 2024, not this year (2026)", true},
        {"02/01/2024", "02/29/2024", true, "02/01/2024  to  02/29/2024", "Dated 2024, not this year (2026)", true},
        {"first", "last", false, "first  to  last", "", false},
        // In red while the tile cannot read the start date itself.
        {"first", "last", true, "first  to  last", "Not dated this year", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.From);
        const TPeriodTile tile = PeriodTile(QLatin1String(c.From), QLatin1String(c.To), today, c.Marked);
        EXPECT_EQ(tile.Value, QLatin1String(c.Value));
        EXPECT_EQ(tile.Sub, QLatin1String(c.Sub));
        EXPECT_EQ(tile.Stale, c.Stale);
    }
}

TEST(ReviewFigures, CountTextsSingularAndPlural)
{
    LocaleScope locale;
    EXPECT_EQ(TileCountText(1, TTileKind::Credits), QStringLiteral("1 credit"));
    // Only 1 takes the singular, so 0 is plural too. The comma in 1,200 comes from the pinned
    // locale.
    EXPECT_EQ(TileCountText(1200, TTileKind::Debits), QStringLiteral("1,200 debits"));
    EXPECT_EQ(TileCountText(1, TTileKind::Payments), QStringLiteral("1 payment or credit"));
    EXPECT_EQ(TileCountText(0, TTileKind::Charges), QStringLiteral("0 charges"));
    EXPECT_EQ(TileCountText(-1, TTileKind::Credits), QString());   // no count read
}

TEST(ReviewFigures, PaymentsTitleShortensStepByStep)
{
    const auto width = [](const QString &t) { return int(t.size()) * 7; };
    EXPECT_EQ(FitPaymentsTitle(400, width), QStringLiteral("STATEMENT PAYMENTS AND CREDITS"));
    EXPECT_EQ(FitPaymentsTitle(150, width), QStringLiteral("PAYMENTS AND CREDITS"));
    EXPECT_EQ(FitPaymentsTitle(120, width), QStringLiteral("PAYMENTS, CREDITS"));
    // The shortest title is returned even where it does not fit, so the tile never goes without
    // one.
    EXPECT_EQ(FitPaymentsTitle(10, width), QStringLiteral("PAYMENTS, CREDITS"));
}

TEST(ReviewFigures, MoneyText)
{
    // Outer blanks, the dollar sign and the thousands comma are all dropped before the amount is
    // read.
    EXPECT_EQ(ParseMoneyText(QStringLiteral(" $1,234.56 ")), Currency::FromText(u"1234.56"));
    // Unreadable text gives a default Currency, so a caller cannot tell it from a real amount of
    // that value. ParseSummaryAmount below returns an empty result instead.
    EXPECT_EQ(ParseMoneyText(QStringLiteral("n/a")), Currency());
}

TEST(ReviewFigures, FooterCardsAsATable)
{
    LocaleScope locale;
    const auto m = [](const char16_t *t) { return Currency::FromText(t); };
    // Builds a footer whose list always has 100 in credits and -40 in debits, with a statement
    // debit total of 40 that agrees. Only the credits side varies, which is why the table checks
    // card 0.
    const auto input = [&](bool csv, int version, const char16_t *stmtDep, bool redDep) {
        TFootInput in;
        in.Csv = csv;
        in.Version = version;
        in.ListDep = m(u"100");
        in.ListDeb = m(u"-40");
        in.ListTotal = m(u"60");
        in.Lines = 2;
        in.StmtDep = m(stmtDep);
        in.StmtDeb = m(u"40");
        // RedDep is the window's own mark that the credits are off. It is passed in separately
        // from the amounts, so the two can disagree, as in the "stale" case.
        in.RedDep = redDep;
        return in;
    };
    // Adds bank figures for both sides. The input comes by value, so the change stays within the
    // one case.
    const auto bank = [&](TFootInput in, const char16_t *dep, const char16_t *deb, bool card = false) {
        in.HasBankDep = in.HasBankDeb = true;
        in.BankDep = m(dep);
        in.BankDeb = m(deb);
        in.Card = card;
        return in;
    };
    const auto readingsSums = [](TFootInput in) {
        in.StmtPrinted = false;
        return in;
    };
    const struct
    {
        const char *Name;
        TFootInput In;
        const char *CreditsSub;
        // The expected UsePill of the credits card. It is offered only in the "red" case, where
        // the mark is set and the amounts really differ: 150 - 100 = 50. In the "stale" case the
        // mark is set but 100 equals 100, so there is nothing to take over. In "bank off" the
        // difference is 100 - 90 = 10, and the bank's debits of 40 do not match the 100 either.
        bool UseCredits;
        const char *Title0;
    } cases[] = {
        {"agrees", input(false, 1, u"100", false), "✔  Matches the statement", false, "CREDITS"},
        {"red", input(false, 1, u"150", true), "Statement $150.00  ·  off by $50.00", true, "CREDITS"},
        // The user typed a total that now equals the list while the label is still red.
        {"stale", input(false, 1, u"100", true), "Statement total changed  ·  Recalculate", false, "CREDITS"},
        {"csv", input(true, 1, u"0", true), "A CSV file has no bank total", false, "CREDITS"},
        // A bank figure equal to the other side's list total still matches.
        {"bank other side", bank(input(false, 2, u"100", false), u"40", u"100"), "✔  Matches the bank", false, "CREDITS"},
        {"bank off", bank(input(false, 2, u"100", false), u"90", u"40"), "Bank $90.00  ·  off by $10.00", false, "CREDITS"},
        {"not printed", input(false, 2, u"100", false), "The bank did not print this total", false, "CREDITS"},
        // Totals the statement did not print are the reading's own sums: a typed line that leaves
        // them is no change of the statement's total to recalculate for.
        {"reading's sums left by a typed line", readingsSums(input(false, 2, u"90", false)), "The bank did not print this total",
         false, "CREDITS"},
        {"card v2", bank(input(false, 2, u"100", false), u"100", u"40", true), "✔  Matches the bank", false, "PAYMENTS AND CREDITS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // With an empty fit function nothing is shortened, so the table sees the full texts.
        const QList<TFootCard> cards = FootCards(c.In, {});
        ASSERT_EQ(cards.size(), 3);
        EXPECT_EQ(cards[0].Sub, QString::fromUtf8(c.CreditsSub));
        EXPECT_EQ(cards[0].UsePill, c.UseCredits);
        EXPECT_EQ(cards[0].Title, QLatin1String(c.Title0));
    }
    // Narrow cards shorten the red line.
    const QList<TFootCard> cards = FootCards(input(false, 1, u"150", true), [](const QString &t) { return t.size() <= 16; });
    // The fit function accepts 16 characters. The full line with the statement amount is longer,
    // while this one has 13.
    EXPECT_EQ(cards[0].Sub, QStringLiteral("Off by $50.00"));
    // The count has 14 characters and fits unchanged.
    EXPECT_EQ(cards[2].Sub, QStringLiteral("2 transactions"));
}

TEST(ReviewFigures, MoneyTileKindsAndHeaderHints)
{
    // A bank statement keeps credits and debits; a version-2 card with uncrossed printed totals
    // (order 1) shows the charges on the debits tile; crossed or version 1 (order 0) on the credits tile.
    EXPECT_EQ(MoneyTileKinds(-1).Tile1, TTileKind::Credits);
    EXPECT_EQ(MoneyTileKinds(-1).Tile2, TTileKind::Debits);
    EXPECT_EQ(MoneyTileKinds(1).Tile1, TTileKind::Payments);
    EXPECT_EQ(MoneyTileKinds(1).Tile2, TTileKind::Charges);
    EXPECT_EQ(MoneyTileKinds(0).Tile1, TTileKind::Charges);
    EXPECT_EQ(MoneyTileKinds(0).Tile2, TTileKind::Payments);

    const struct
    {
        // Hot takes precedence: in the third case 4 decides the hint although the pointer is on
        // tile 2. With -1 in Hot the tile decides, and Stale then changes the text of tile 0.
        int Hot, Tile;
        bool Stale;
        const char *Hint;
    } cases[] = {
        {1, 1, false, "Type the total credits printed on the bank statement, if it was read wrong. The cards at the bottom then check the list against it."},
        {2, 2, false, "Type the total debits printed on the bank statement, if it was read wrong. The cards at the bottom then check the list against it."},
        {4, 2, false, "Compare the number of transactions read from the statement with the number in the list"},
        {-1, 0, true, "This statement is not dated this year. Check that it is the statement you meant to send."},
        {-1, 0, false, "The dates the bank statement covers"},
        {-1, 1, false, "The total credits printed on the bank statement. Double-click or click Correct to type it."},
        {-1, 2, false, "The total debits printed on the bank statement. Double-click or click Correct to type it."},
        // Between the tiles the side word is "debits".
        {-1, -1, false, "The total debits printed on the bank statement. Double-click or click Correct to type it."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Hint);
        EXPECT_EQ(HeadTileHint(c.Hot, c.Tile, c.Stale), QString::fromUtf8(c.Hint));
    }
}

TEST(ReviewFigures, FooterHints)
{
    LocaleScope locale;
    TFootHintInput in;
    // The list's debits are negative, but the hints show them without the sign, as $300.00. The
    // credits of 1250.5 are filled up to two decimals and grouped as $1,250.50.
    in.ListDep = Currency::FromText(u"1250.5");
    in.ListDeb = Currency::FromText(u"-300");
    // Each call works on a copy of the shared input, so a case sets only its own Hot and CardAt.
    const auto hint = [&](int hot, int card) {
        TFootHintInput h = in;
        h.Hot = hot;
        h.CardAt = card;
        return h;
    };
    EXPECT_EQ(FootCardHint(hint(0, 0)), QStringLiteral("Use $1,250.50, the credits in the list, as the statement's total "
                                                       "credits. For when the statement was read wrong and the list is right."));
    EXPECT_EQ(FootCardHint(hint(1, 1)), QStringLiteral("Use $300.00, the debits in the list, as the statement's total "
                                                       "debits. For when the statement was read wrong and the list is right."));
    EXPECT_TRUE(FootCardHint(hint(2, 2)).startsWith(QStringLiteral("Use the list totals as the statement's credits and debits.")));
    // Hot 3 on card 2 gives the count hint, not the total's hint that the same card shows when Hot
    // is -1.
    EXPECT_EQ(FootCardHint(hint(3, 2)),
              QStringLiteral("Compare the number of transactions in the list with the number read from the statement"));
    EXPECT_EQ(FootCardHint(hint(-1, 2)), QStringLiteral("Every line in the list added up, ticked or not"));
    // A position outside the cards gets the text of the last card, not an empty hint.
    EXPECT_EQ(FootCardHint(hint(-1, -1)), QStringLiteral("Every line in the list added up, ticked or not"));
    const QString plain = QStringLiteral("The total of the lines in the list. Right-click for the bypass options, "
                                         "double-click to copy the amount.");
    EXPECT_EQ(FootCardHint(hint(-1, 0)), plain);
    // The amber note is put in front of the usual hint and does not replace it.
    TFootHintInput gap = hint(-1, 1);
    gap.GapLines = true;
    EXPECT_EQ(FootCardHint(gap), QStringLiteral("The lines that may explain the difference with the bank are highlighted "
                                                "in amber in the list. ") + plain);
    // An investment account starts with the text that its totals cannot be compared; CashMatches
    // then switches it to the one that says the cash agrees to the cent.
    TFootHintInput invest = hint(-1, 0);
    invest.Investment = true;
    EXPECT_TRUE(FootCardHint(invest).contains(QStringLiteral("cannot be compared")));
    invest.CashMatches = true;
    EXPECT_TRUE(FootCardHint(invest).contains(QStringLiteral("to the cent")));
    // The netted note wins over the investment texts.
    invest.NettedNote = true;
    // The netting text is passed through unchanged, so any string will do here.
    invest.NettingText = QStringLiteral("netted");
    EXPECT_EQ(FootCardHint(invest), QStringLiteral("netted"));
}

TEST(ReviewFigures, FooterComparesSelectedAccounts)
{
    LocaleScope locale;
    const auto m = [](const char16_t *t) { return Currency::FromText(t); };
    // The whole list has 500, -200 and 300 in 5 lines. The account figures below are different on
    // purpose, so a card that used the wrong source would show it.
    TFootInput in;
    in.Version = 2;
    in.ListDep = m(u"500");
    in.ListDeb = m(u"-200");
    in.ListTotal = m(u"300");
    in.Lines = 5;
    in.RedDep = in.RedDeb = true;   // against the statement's totals the list is off; per account it is not
    // Multi stands for a statement with several accounts and Sel for a selection among them. The
    // cards then use SumDep and SumDeb, and the total is 100 - 40 = 60 instead of 300.
    in.Accounts.Multi = true;
    in.Accounts.Sel = true;
    in.Accounts.Counted = 2;
    in.Accounts.Rows = 5;
    in.Accounts.SumDep = m(u"100");
    in.Accounts.SumDeb = m(u"-40");
    // Only the credits have a bank figure for the accounts counted. The debits are left without
    // one, so their card gives a reason instead of a comparison.
    in.Accounts.AllDep = true;
    in.Accounts.BankDep = m(u"100");
    QList<TFootCard> cards = FootCards(in, {});
    EXPECT_EQ(cards[0].Value, QStringLiteral("$100.00"));
    EXPECT_EQ(cards[0].Sub, QStringLiteral("✔  Matches the bank"));
    EXPECT_FALSE(cards[0].UsePill);
    EXPECT_EQ(cards[1].Sub, QStringLiteral("The bank total covers every account"));
    EXPECT_EQ(cards[2].Value, QStringLiteral("$60.00"));
    EXPECT_EQ(cards[2].Sub, QStringLiteral("2 of 5 transactions"));
    EXPECT_FALSE(cards[2].UsePill);

    // Without a selection the same missing debits figure is explained differently: the bank did
    // not print it, rather than it covering every account.
    in.Accounts.Sel = false;
    in.Accounts.Counted = 5;
    // The difference is taken from the accounts' sum, 100 - 90 = 10, and not from the list's 500.
    in.Accounts.BankDep = m(u"90");
    cards = FootCards(in, {});
    EXPECT_EQ(cards[0].Sub, QStringLiteral("Bank $90.00  ·  off by $10.00"));
    EXPECT_EQ(cards[1].Sub, QStringLiteral("The bank did not print this total"));
    EXPECT_EQ(cards[2].Sub, QStringLiteral("5 transactions"));

    // The total adds up the lines counted, ticked or not; the count says how many are ticked, in
    // full where it fits.
    struct TickCase
    {
        bool Sel;
        // The ticks are mentioned only when they differ from the lines counted, so 2 of 2 adds
        // nothing. A Ticked of -1 means no tick count is known and adds nothing either, while 0
        // reads "none ticked".
        int Counted, Ticked;
        bool Narrow;
        const char16_t *Sub;
    };
    const TickCase tickCases[] = {
        {true, 2, 2, false, u"2 of 5 transactions"},
        {true, 2, 1, false, u"2 of 5 transactions  ·  1 ticked"},
        {false, 5, 0, false, u"5 transactions  ·  none ticked"},
        {false, 5, -1, false, u"5 transactions"},
        {false, 5, 3, true, u"5 transactions"},
    };
    for (const TickCase &c : tickCases) {
        in.Accounts.Sel = c.Sel;
        in.Accounts.Counted = c.Counted;
        in.Accounts.Ticked = c.Ticked;
        // The full text with "3 ticked" has 27 characters and is over the limit of 20, so the part
        // about the ticks is dropped and the 14 characters of the count stay.
        const auto narrow = [](const QString &text) { return text.size() <= 20; };
        // The lambda is wrapped in std::function because a conditional expression cannot join a
        // lambda and nullptr by itself.
        cards = FootCards(in, c.Narrow ? std::function<bool(const QString &)>(narrow) : nullptr);
        // Only Sel, Counted and Ticked change in the loop; Rows stays 5 from above and supplies
        // the "of 5".
        EXPECT_EQ(cards[2].Sub, QString::fromUtf16(c.Sub)) << c.Counted << " counted, " << c.Ticked << " ticked";
    }
    // Default accounts switch the card back to the plain list, where the count comes from Lines
    // and the ticks from in.Ticked.
    in.Accounts = TFootAccounts();
    in.Ticked = 4;
    EXPECT_EQ(FootCards(in, {})[2].Sub, QStringLiteral("5 transactions  ·  4 ticked")) << "one account";
}

TEST(ReviewFigures, WorkingOnCaption)
{
    const struct
    {
        // The caption is split into client and account, and the labels in front of each are taken
        // off. A "Credit Card:" label also sets Card. Only the leading label goes, so the colon in
        // "Bank:Checking" stays, and the "---" placeholders come through as ordinary text.
        const char *Caption, *Client, *Account;
        bool Card;
    } cases[] = {
        {"Active Client: ---  /  Account: ---", "---", "---", false},
        {"Active Client: Blue Fern Cafe  /  Credit Card: Visa 4321", "Blue Fern Cafe", "Visa 4321", true},
        // The Processing Center's separator wins over a "/" in the client's name.
        {"Active Client: A/B Supply  /  Account: Bank:Checking", "A/B Supply", "Bank:Checking", false},
        {"Harbor Books/Savings", "Harbor Books", "Savings", false},
        {"  Harbor Books  ", "Harbor Books", "", false},   // no "/": only the client
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caption);
        const TWorkingOn on = ParseWorkingOn(QString::fromUtf8(c.Caption));
        EXPECT_EQ(on.Client, QLatin1String(c.Client));
        EXPECT_EQ(on.Account, QLatin1String(c.Account));
        EXPECT_EQ(on.Card, c.Card);
    }
    EXPECT_EQ(StripCaptionLabel(QStringLiteral(" Account:  Checking ")), QStringLiteral("Checking"));
    // Without a label only the outer blanks are removed.
    EXPECT_EQ(StripCaptionLabel(QStringLiteral(" Checking ")), QStringLiteral("Checking"));
}

TEST(ReviewFigures, LogoPlacement)
{
    // Info box: a 300 x 100 logo at x 10, size 44, at most 150 wide: 96 x 32.
    TLogoPlacement wide = PlaceBankLogo(QSize(300, 100), 10, 12, 44, 150, false);
    // The 3 to 1 shape is kept, and a wide logo is drawn lower than the full 44.
    EXPECT_EQ(wide.Picture.size(), QSizeF(96, 32));
    EXPECT_EQ(wide.WidthUsed, 96);
    // Left edge 10, picture 96 and a gap of 20. WidthUsed is what the caller needs to place the
    // text beside the logo.
    EXPECT_EQ(10 + wide.WidthUsed + 20, 126);   // the bank name starts here
    // 600 x 100 is limited to 150 x 25.
    EXPECT_EQ(PlaceBankLogo(QSize(600, 100), 10, 12, 44, 150, false).Picture.size(), QSizeF(150, 25));
    // A square logo in the 38 px avatar fills it with the outline and no plate.
    const TLogoPlacement square = PlaceBankLogo(QSize(96, 96), 0, 0, 38, 38, true);
    // The last argument selects the avatar form, which is the one that adds an outline or a plate.
    EXPECT_EQ(square.Picture, QRectF(0, 0, 38, 38));
    EXPECT_TRUE(square.Plate.isEmpty());
    EXPECT_FALSE(square.Outline.isEmpty());
    // A wide logo in the avatar sits on a white plate with a margin of 3.
    const TLogoPlacement plated = PlaceBankLogo(QSize(240, 80), 0, 0, 38, 38, true);
    EXPECT_EQ(plated.Plate, QRectF(0, 0, 38, 38));
    // The plate of 38 less 3 on both sides leaves 32, and the height follows as 32 * 80 / 240 =
    // 10.67, rounded to 11.
    EXPECT_EQ(plated.Picture.width(), 32);
    EXPECT_EQ(plated.Picture.height(), 11);
    // A tall logo in the info box: full height, centred.
    EXPECT_EQ(PlaceBankLogo(QSize(60, 120), 10, 12, 44, 150, false).Picture, QRectF(10 + 11, 12, 22, 44));
    // A picture with no width has no shape to scale by, so it takes up no room.
    EXPECT_EQ(PlaceBankLogo(QSize(0, 10), 0, 0, 38, 38, true).WidthUsed, 0);
}

TEST(ReviewFigures, LogoCacheNames)
{
    // The name is trimmed and put in capitals, and each other character turns into its own
    // underscore. Runs are not joined: the comma and the blank after "Bank" give two.
    EXPECT_EQ(BankLogoSafeName(QStringLiteral("Chase Bank, N.A.")), QStringLiteral("CHASE_BANK__N_A_"));
    EXPECT_EQ(BankLogoSafeName(QStringLiteral("  harbor savings ")), QStringLiteral("HARBOR_SAVINGS"));
    // Long names are cut to 80 characters, so two banks that differ only after that would share a
    // cache name.
    EXPECT_EQ(BankLogoSafeName(QString(100, QLatin1Char('a'))).size(), 80);
}

} // namespace

// --- the statement info box ---------------------------------------------------------------------------

#include "review_ui/uInfoBoxFigures.h"

namespace {

Currency M(const char16_t *text)
{
    return Currency::FromText(text);
}

TEST(InfoBoxFigures, SummaryAmounts)
{
    // Parts are separated by semicolons. The key picks the part and the label picks the amount in
    // it, both without regard to case.
    const QString s = QStringLiteral("Deposits: Original $1,234.50; Debits: Original 980.00.");
    EXPECT_EQ(ParseSummaryAmount(s, QStringLiteral("deposits:"), QStringLiteral("original")), M(u"1234.50"));
    EXPECT_EQ(ParseSummaryAmount(s, QStringLiteral("Debits:"), QStringLiteral("Original")), M(u"980"));
    // Only the first part with the key counts.
    EXPECT_FALSE(ParseSummaryAmount(QStringLiteral("Deposits: 5 lines; Deposits: Original 10.00"), QStringLiteral("Deposits:"),
                                    QStringLiteral("Original")));
    // An unreadable amount gives an empty result and not zero, so callers can tell "not printed"
    // from a printed 0.00.
    EXPECT_FALSE(ParseSummaryAmount(QStringLiteral("Deposits: Original n/a"), QStringLiteral("Deposits:"), QStringLiteral("Original")));
    // A closing balance after "= " when the part reconciles.
    const TPrinted p = ReadPrintedFigures(QStringLiteral("Balance: 4,000.00 + 1,000.00 = 5,000.00 (reconciles)"), {}, {});
    // The opening balance is the first amount of the part, and the 1,000.00 of movement in the
    // middle is passed over.
    EXPECT_EQ(p.Open, M(u"4000"));
    EXPECT_EQ(p.Close, M(u"5000"));
    // The task's own balances stand in when the summary has none; a zero does not.
    const TPrinted q = ReadPrintedFigures({}, M(u"12.00"), M(u"0"));
    EXPECT_EQ(q.Open, M(u"12"));
    // A closing balance of zero from the task counts as not known, so Close stays empty.
    EXPECT_FALSE(q.Close);
}

TEST(InfoBoxFigures, Netting)
{
    // The part "(reconciles)" carries no amounts, so both printed balances start out empty here.
    const QString summary = QStringLiteral("Deposits: Original 1000.00; Debits: Original 800.00; Balance: (reconciles)");
    TPrinted printed = ReadPrintedFigures(summary, {}, {});
    // The list is above the printed totals by the same amount on both sides: 1050 - 1000 = 50 and
    // 850 - 800 = 50. The balance is unaffected, since 1050 - 850 equals 1000 - 800, and that
    // shared 50 is the netted amount. The lower-case "passed" shows that case does not matter.
    TNetting n = DetectNetting(summary, QStringLiteral("passed"), printed, M(u"1050"), M(u"-850"));
    EXPECT_TRUE(n.Netted);
    EXPECT_EQ(n.Amount, M(u"50"));
    TInfoInput in;
    in.Validation = QStringLiteral("Passed");
    in.BankChecked = true;
    // A netted statement gets a verdict about the balance, because its totals do not equal those
    // of the list.
    EXPECT_EQ(InfoVerdict(in, n).Text, QStringLiteral("The balance matches the bank"));
    // The printed totals equal the balances: no netting.
    printed.Open = M(u"1000");
    // Only the balances change here; the summary and the list are the same as in the netted case
    // above. The next check reads the printed figures again, so this change does not reach it.
    printed.Close = M(u"800");
    EXPECT_FALSE(DetectNetting(summary, QStringLiteral("Passed"), printed, M(u"1050"), M(u"-850")).Netted);
    // Not passed: no netting.
    EXPECT_FALSE(DetectNetting(summary, QStringLiteral("Failed"), ReadPrintedFigures(summary, {}, {}), M(u"1050"), M(u"-850")).Netted);
}

TEST(InfoBoxFigures, VerdictsAsATable)
{
    const struct
    {
        const char *Name;
        // The cases also fix which condition wins. Several accounts come before a match unless
        // they are one bill, and an investment account comes before a difference. Without a bank
        // check, or with a validation of "unchecked", there is no verdict on the totals, even
        // where nothing differs.
        int Accounts;
        bool OneBill, Investment, Checked, Differs;
        const char *Validation;
        int Kind;
        const char *Text;
    } cases[] = {
        {"several accounts", 3, false, false, true, false, "Passed", 3, "3 accounts in this PDF"},
        {"differs", 1, false, false, true, true, "Passed", 1, "Totals do not match the bank"},
        {"investment differs", 1, false, true, true, true, "Passed", 4, "Investment account"},
        {"unchecked by default", 1, false, false, false, false, "Passed", 2, "No bank totals to check"},
        {"validation unchecked", 1, false, false, true, false, "unchecked", 2, "No bank totals to check"},
        {"agrees", 1, false, false, true, false, "Passed", 0, "Totals match the bank"},
        {"one bill", 2, true, false, true, false, "Passed", 0, "One bill: totals match the bank"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TInfoInput in;
        in.Accounts = c.Accounts;
        in.OneBill = c.OneBill;
        in.Investment = c.Investment;
        in.BankChecked = c.Checked;
        in.BankDiffers = c.Differs;
        in.Validation = QLatin1String(c.Validation);
        // An empty netting result keeps the netted wording out of this table.
        const TInfoVerdict v = InfoVerdict(in, {});
        EXPECT_EQ(v.Kind, c.Kind);
        EXPECT_EQ(v.Text, QLatin1String(c.Text));
    }
}

TEST(InfoBoxFigures, SeveralAccountsSayWhatThePrintedTotalsCover)
{
    TInfoInput in;
    in.Validation = QStringLiteral("Passed");
    // A TInfoInput starts as a single account, which needs no explanation of what the totals
    // cover.
    EXPECT_TRUE(InfoVerdict(in, {}).Note.isEmpty()) << "one account";
    in.Accounts = 3;
    EXPECT_EQ(InfoVerdict(in, {}).Note, QStringLiteral("The printed totals cover all 3 accounts, so they are not compared with this list"));
    in.Accounts = 2;
    // One bill reverses the rule for several accounts: its printed totals cover all the cards and
    // so do its lines, so a difference counts and gives Kind 1 instead of Kind 3.
    in.OneBill = true;
    in.BankChecked = true;
    in.BankDiffers = true;
    const TInfoVerdict bill = InfoVerdict(in, {});
    EXPECT_EQ(bill.Kind, 1) << "a bill is compared with all its lines";
    EXPECT_EQ(bill.Note, QStringLiteral("One bill, 2 cards: the printed totals cover every card and are compared with all its lines"));
}

TEST(InfoBoxFigures, PeriodsInitialsHeightsAndAccountEnding)
{
    // The year stands at both dates when they fall in different years, and only once at the end
    // when they share it.
    EXPECT_EQ(StatementPeriodText(QStringLiteral("12/28/2023"), QStringLiteral("01/27/2024")), QStringLiteral("Dec 28, 2023 to Jan 27, 2024"));
    EXPECT_EQ(StatementPeriodText(QStringLiteral("03/01/2024"), QStringLiteral("03/31/2024")), QStringLiteral("Mar 1 to Mar 31, 2024"));
    EXPECT_EQ(StatementPeriodText(QStringLiteral(" "), QString()), QString());
    // Text that is no date is kept as it stands, and "to" stays even when the end is empty. Only
    // when both are blank is the result empty.
    EXPECT_EQ(StatementPeriodText(QStringLiteral("March"), QString()), QStringLiteral("March to "));
    EXPECT_EQ(InfoBankInitials(QStringLiteral("first national")), QStringLiteral("FN"));
    // Digits give no initials, so a dollar sign takes their place.
    EXPECT_EQ(InfoBankInitials(QStringLiteral("123")), QStringLiteral("$"));
    // The first two words count whatever they are, so "of" supplies the second letter.
    EXPECT_EQ(InfoBankInitials(QStringLiteral("Bank of the West")), QStringLiteral("BO"));
    // The layout changes at a width of 820. Below it the four tiles stand in two columns and need
    // a second row, which makes the box taller; from 820 on they fit in one row.
    EXPECT_EQ(InfoBoxHeight(819), 281);
    EXPECT_EQ(InfoBoxTileColumns(819), 2);
    EXPECT_EQ(InfoBoxHeight(820), 207);
    EXPECT_EQ(InfoBoxTileColumns(820), 4);
    // With two columns, tile 3 is in the second row, so its top is the first row's 66 plus a step
    // of 68.
    EXPECT_EQ(InfoTileRect(3, 819).top(), 66 + 68);
    TInfoInput in;
    in.AccountNumber = QStringLiteral("12");
    // Two digits are too few for an ending, so the subtitle leaves it out. A longer number shows
    // its last four digits.
    EXPECT_FALSE(BuildInfoFace(in, {}, 200).Subtitle.contains(QStringLiteral("ending")));
    in.AccountNumber = QStringLiteral("123454321");
    EXPECT_EQ(BuildInfoFace(in, {}, 200).Subtitle, QStringLiteral("ending 4321"));
    // The reading time, which the service gives in seconds, says so.
    in.Pages = QStringLiteral("2");
    // The two times cover both ends: 0.01 is not rounded to 0 s, and 75 is split into 1 min 15 s.
    for (const auto &[time, shown] : {std::pair{"0.01", "2 pages   ·   read in under 1 s"}, std::pair{"75", "2 pages   ·   read in 1 min 15 s"}}) {
        in.ProcessingTime = QLatin1String(time);
        EXPECT_EQ(BuildInfoFace(in, {}, 200).Footer, QString::fromUtf8(shown));
    }
}

TEST(InfoBoxFigures, TilesCompareTheListWithThePrintedFigures)
{
    TInfoInput in;
    // The printed figures add up by themselves: 1000 + 100 - 40 = 1060. The list has 50 in debits
    // instead of 40, so only the debits and the closing balance can be off.
    in.Summary = QStringLiteral("Deposits: Original 100.00; Debits: Original 40.00; Balance: 1000.00 opening, statement says 1060.00");
    in.ListDep = M(u"100");
    in.ListDeb = M(u"-50");
    const TInfoBoxFace f = BuildInfoFace(in, {}, 200);
    EXPECT_EQ(f.Tiles[1].Detail, QStringLiteral("✓  The list agrees"));
    EXPECT_EQ(f.Tiles[2].Detail, QStringLiteral("The list: $50.00, off by $10.00"));
    // The closing tile works from the printed opening balance and the list: 1000 + 100 - 50 =
    // 1050, which is 10 short of the printed 1060.
    EXPECT_EQ(f.Tiles[3].Detail, QStringLiteral("The list brings it to $1,050.00"));
    EXPECT_EQ(f.Tiles[0].Value, QStringLiteral("$1,000.00"));
    in.Card = true;
    // Card changes the wording of the debits tile while the figures in the input stay the same.
    EXPECT_EQ(BuildInfoFace(in, {}, 200).Tiles[2].Caption, QStringLiteral("Charges (bank)"));
}

} // namespace
