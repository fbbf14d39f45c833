// The pure side of the review's painted panels: tiles, texts, the info box's height, summaries,
// verdicts and netting, initials and logo placement.

#include "review_ui/uBankLogos.h"
#include "review_ui/uReviewFigures.h"

#include "platform/uLocale.h"

#include <gtest/gtest.h>

namespace {

struct LocaleScope
{
    LocaleScope() { TLocaleService::PinForTests(TPinnedLocale::US); }
    ~LocaleScope() { TLocaleService::Reset(); }
};

TEST(ReviewFigures, TilesShareTheWidthTenApart)
{
    const QList<QRectF> t = TileRects(620, 60);
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0], QRectF(0, 0, 200, 60));
    EXPECT_EQ(t[1], QRectF(210, 0, 200, 60));
    EXPECT_EQ(t[2], QRectF(420, 0, 200, 60));
    EXPECT_EQ(TileRects(621, 60)[2].width(), 200);   // integer division
}

TEST(ReviewFigures, PeriodTile)
{
    LocaleScope locale;
    const QDate today(2026, 3, 10);
    const struct
    {
        const char *From, *To, *Value, *Sub;
        bool Stale;
    } cases[] = {
        {"", " ", "No dates on the statement", "", false},
        {"02/01/2026", "02/28/2026", "02/01/2026  to  02/28/2026", "28 days", false},
        {"02/01/2026", "02/01/2026", "02/01/2026  to  02/01/2026", "1 day", false},
        {"02/28/2026", "02/01/2026", "02/28/2026  to  02/01/2026", "", false},   // end before start: no count
        {"02/01/2024", "02/29/2024", "02/01/2024  to  02/29/2024", "Dated 2024, not this year (2026)", true},
        {"first", "last", "first  to  last", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.From);
        const TPeriodTile tile = PeriodTile(QLatin1String(c.From), QLatin1String(c.To), today);
        EXPECT_EQ(tile.Value, QLatin1String(c.Value));
        EXPECT_EQ(tile.Sub, QLatin1String(c.Sub));
        EXPECT_EQ(tile.Stale, c.Stale);
    }
}

TEST(ReviewFigures, CountTextsSingularAndPlural)
{
    LocaleScope locale;
    EXPECT_EQ(TileCountText(1, TTileKind::Credits), QStringLiteral("1 credit"));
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
    EXPECT_EQ(FitPaymentsTitle(10, width), QStringLiteral("PAYMENTS, CREDITS"));
}

TEST(ReviewFigures, MoneyTextAndFooterCards)
{
    LocaleScope locale;
    EXPECT_EQ(ParseMoneyText(QStringLiteral(" $1,234.56 ")), Currency::FromText(u"1234.56"));
    EXPECT_EQ(ParseMoneyText(QStringLiteral("n/a")), Currency());
    // Without a bank check, no card claims a match.
    const TFootCard unchecked = FootMoneyCard(true, Currency::FromText(u"100"), true, Currency::FromText(u"100"), false);
    EXPECT_EQ(unchecked.Bank, TFootBank::Unchecked);
    const TFootCard match = FootMoneyCard(false, Currency::FromText(u"-40.004"), true, Currency::FromText(u"40"), true);
    EXPECT_EQ(match.Bank, TFootBank::Match);
    const TFootCard off = FootMoneyCard(true, Currency::FromText(u"100"), true, Currency::FromText(u"150"), true);
    EXPECT_EQ(off.Bank, TFootBank::Off);
    EXPECT_TRUE(off.Sub.contains(QStringLiteral("50.00")));
    EXPECT_EQ(FootCountCard(0, 0).Sub, QStringLiteral("Nothing to send"));
    EXPECT_EQ(FootCountCard(1234, 5).Value, QStringLiteral("1,234"));
}

TEST(ReviewFigures, InfoBoxHeightAndColumns)
{
    EXPECT_EQ(InfoBoxColumns(1200), 4);
    EXPECT_EQ(InfoBoxColumns(700), 2);
    EXPECT_EQ(InfoBoxColumns(400), 1);
    EXPECT_EQ(InfoBoxHeight(8, 4, false), 26 + 8 + 2 * 22 + 8);   // 4 x 2
    EXPECT_EQ(InfoBoxHeight(8, 2, false), 26 + 8 + 4 * 22 + 8);   // 2 x 4
    EXPECT_EQ(InfoBoxHeight(7, 4, false), InfoBoxHeight(8, 4, false));
    EXPECT_EQ(InfoBoxHeight(8, 4, true), 26);
}

TEST(ReviewFigures, SummaryVerdictAndNetting)
{
    LocaleScope locale;
    EXPECT_EQ(StatementSummary(1, 4, QStringLiteral("02/01/2026"), QStringLiteral("02/28/2026"), false),
              QStringLiteral("1 credit  ·  4 debits  ·  02/01/2026 to 02/28/2026"));
    EXPECT_EQ(StatementSummary(2, 1, {}, {}, true), QStringLiteral("1 charge  ·  2 payments and credits"));
    const Currency c100 = Currency::FromText(u"100"), c40 = Currency::FromText(u"40"), c60 = Currency::FromText(u"60");
    EXPECT_EQ(BuildVerdict(false, c100, c40, c100, c40).Kind, TVerdict::Unchecked);
    EXPECT_EQ(BuildVerdict(true, c100, c40, c100, -c40).Kind, TVerdict::Balanced);
    // The bank printed 100 in and 40 out; the list holds 160 in and 100 out: the same net of 60.
    EXPECT_EQ(BuildVerdict(true, c100, c40, c100 + c60, c100).Kind, TVerdict::Netted);
    EXPECT_EQ(BuildVerdict(true, c100, c40, c100, c100).Kind, TVerdict::Off);
}

TEST(ReviewFigures, BankInitials)
{
    EXPECT_EQ(BankInitials(QStringLiteral("Bank of the West")), QStringLiteral("BW"));
    EXPECT_EQ(BankInitials(QStringLiteral("harbor savings")), QStringLiteral("HS"));
    EXPECT_EQ(BankInitials(QStringLiteral("  ")), QString());
    EXPECT_EQ(BankInitials(QStringLiteral("& Co")), QStringLiteral("C"));
}

TEST(ReviewFigures, LogoPlacement)
{
    // Info box: a 300 x 100 logo at x 10, size 44, at most 150 wide: 96 x 32.
    TLogoPlacement wide = PlaceBankLogo(QSize(300, 100), 10, 12, 44, 150, false);
    EXPECT_EQ(wide.Picture.size(), QSizeF(96, 32));
    EXPECT_EQ(wide.WidthUsed, 96);
    EXPECT_EQ(10 + wide.WidthUsed + 20, 126);   // the bank name starts here
    // 600 x 100 is limited to 150 x 25.
    EXPECT_EQ(PlaceBankLogo(QSize(600, 100), 10, 12, 44, 150, false).Picture.size(), QSizeF(150, 25));
    // A square logo in the 38 px avatar fills it with the outline and no plate.
    const TLogoPlacement square = PlaceBankLogo(QSize(96, 96), 0, 0, 38, 38, true);
    EXPECT_EQ(square.Picture, QRectF(0, 0, 38, 38));
    EXPECT_TRUE(square.Plate.isEmpty());
    EXPECT_FALSE(square.Outline.isEmpty());
    // A wide logo in the avatar sits on a white plate with a margin of 3.
    const TLogoPlacement plated = PlaceBankLogo(QSize(240, 80), 0, 0, 38, 38, true);
    EXPECT_EQ(plated.Plate, QRectF(0, 0, 38, 38));
    EXPECT_EQ(plated.Picture.width(), 32);
    EXPECT_EQ(plated.Picture.height(), 11);
    // A tall logo in the info box: full height, centred.
    EXPECT_EQ(PlaceBankLogo(QSize(60, 120), 10, 12, 44, 150, false).Picture, QRectF(10 + 11, 12, 22, 44));
    EXPECT_EQ(PlaceBankLogo(QSize(0, 10), 0, 0, 38, 38, true).WidthUsed, 0);
}

TEST(ReviewFigures, LogoCacheNames)
{
    EXPECT_EQ(BankLogoSafeName(QStringLiteral("Chase Bank, N.A.")), QStringLiteral("CHASE_BANK__N_A_"));
    EXPECT_EQ(BankLogoSafeName(QStringLiteral("  harbor savings ")), QStringLiteral("HARBOR_SAVINGS"));
    EXPECT_EQ(BankLogoSafeName(QString(100, QLatin1Char('a'))).size(), 80);
}

} // namespace
