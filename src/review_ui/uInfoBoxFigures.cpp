/*
 * Works out what the statement's info box shows, from the summary text and the list's own sums.
 * BuildInfoFace runs the chain: ReadPrintedFigures takes the bank's figures out of the summary,
 * DetectNetting looks for credits hidden inside the printed totals, InfoVerdict picks the pill,
 * and the tiles word their details from all three. The order matters, because later steps read the
 * Netting and Verdict already stored in the face. Nothing is kept between calls, and the tile
 * geometry depends on the width alone.
 */
#include "uInfoBoxFigures.h"

#include "uReviewFigures.h"

#include "processing/uQueueView.h"
#include "review/uReviewInputs.h"
#include "ui/uCardText.h"
#include "ui/uPalette.h"

#include <QDate>
#include <QLocale>

namespace {

// The tolerance of the comparisons here: amounts less than one cent apart count as equal, and a
// netted amount must reach one cent to count.
const Currency kCent = Currency::FromCents(1);

QString Money(Currency v)
{
    return FormatDollars(v);
}

// Decides whether a footer figure is worth showing; an empty text or one of words alone has no
// digit.
bool HasDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Choices run from the longest to the shortest, and the first that fits wins. The last is returned
// even when it does not fit, so the list must not be empty. Without a fits function the first
// choice is taken.
QString Fit(const QStringList &choices, const std::function<bool(const QString &, int)> &fits, int width)
{
    for (const QString &c : choices)
        if (!fits || fits(c, width))
            return c;
    return choices.last();
}

} // namespace

// Looks in the first part, split at semicolons, that starts with key, and reads the amount right
// behind the first "after" in it. From "Deposits: 3, Original $1,234.50." with key "Deposits:" and
// after "Original" it collects "1,234.50." and parses 1234.50. A missing part, marker or number
// gives nullopt, which callers keep apart from a printed zero.
std::optional<Currency> ParseSummaryAmount(const QString &summary, const QString &key, const QString &after)
{
    for (const QString &raw : summary.split(QLatin1Char(';'))) {
        const QString part = raw.trimmed();
        if (!part.startsWith(key, Qt::CaseInsensitive))
            continue;
        const int at = part.indexOf(after, 0, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;   // later parts are not looked at
        int i = at + int(after.size());
        while (i < part.size() && part.at(i) == QLatin1Char(' '))
            ++i;
        if (i < part.size() && part.at(i) == QLatin1Char('$'))
            ++i;
        QString number;
        while (i < part.size() && (part.at(i).isDigit() || QStringLiteral(",-.").contains(part.at(i))))
            number += part.at(i++);
        number.remove(QLatin1Char(','));
        // A full stop that ends the sentence is collected with the digits and has to go before
        // parsing.
        while (number.endsWith(QLatin1Char('.')))
            number.chop(1);
        if (number.isEmpty())
            return std::nullopt;
        return Currency::TryParse(number);
    }
    return std::nullopt;
}

// The summary text comes first; the separately given starting and ending balances only fill gaps.
// A fallback of zero is taken as unknown, while a zero read from the summary stands as a printed
// figure.
TPrinted ReadPrintedFigures(const QString &summary, std::optional<Currency> starting, std::optional<Currency> ending)
{
    TPrinted p;
    p.Dep = ParseSummaryAmount(summary, QStringLiteral("Deposits:"), QStringLiteral("Original"));
    p.Deb = ParseSummaryAmount(summary, QStringLiteral("Debits:"), QStringLiteral("Original"));
    p.Open = ParseSummaryAmount(summary, QStringLiteral("Balance:"), QStringLiteral("Balance:"));
    p.Close = ParseSummaryAmount(summary, QStringLiteral("Balance:"), QStringLiteral("statement says"));
    // Without "statement says", the result behind "= " serves as the closing balance, but only
    // when the summary says that it reconciles. Otherwise that figure would be a computed balance
    // and not the bank's.
    if (!p.Close && summary.contains(QStringLiteral("(reconciles)")))
        p.Close = ParseSummaryAmount(summary, QStringLiteral("Balance:"), QStringLiteral("= "));
    if (!p.Open && starting && *starting != Currency())
        p.Open = starting;
    if (!p.Close && ending && *ending != Currency())
        p.Close = ending;
    return p;
}

// Netting means that the bank left credits or returns out of both printed totals, while the list
// has them as separate lines on both sides. An explicit "Printed net" part decides first; without
// a complete one the amount is worked out from the differences. Netted stays false when neither
// way finds any.
TNetting DetectNetting(const QString &summary, const QString &validation, const TPrinted &printed, Currency listDep,
                       Currency listDeb)
{
    TNetting n;
    for (const QString &raw : summary.split(QLatin1Char(';'))) {
        const QString part = raw.trimmed();
        if (!part.startsWith(QStringLiteral("Printed net"), Qt::CaseInsensitive))
            continue;
        const auto net = ParseSummaryAmount(part, QStringLiteral("Printed net"), QStringLiteral("Printed net"));
        const auto dep = ParseSummaryAmount(part, QStringLiteral("Printed net"), QStringLiteral(" of "));
        const auto deb = ParseSummaryAmount(part, QStringLiteral("Printed net"), QStringLiteral(" and "));
        // "Printed net 50.00 of 1,000.00 and 950.00" gives Amount 50, PrintDep 1000 and PrintDeb
        // 950. All three must parse. A net of zero still ends the search here, with Netted false.
        if (net && dep && deb) {
            n.Amount = *net;
            n.PrintDep = *dep;
            n.PrintDeb = *deb;
            n.Netted = net->Abs() >= kCent;
            return n;
        }
    }
    // The differences are trusted only when validation passed, both totals are printed and the
    // balance reconciles; otherwise equal gaps could just as well be missing lines. The bracket is
    // left open in the search text, so words may follow "reconciles".
    if (validation.compare(QStringLiteral("Passed"), Qt::CaseInsensitive) != 0 || !printed.Dep || !printed.Deb
        || !summary.contains(QStringLiteral("(reconciles")))
        return n;
    const Currency b = printed.Dep->Abs(), c = listDep.Abs(), d = printed.Deb->Abs(), e = listDeb.Abs();
    Currency amount;
    const Currency diff = b - c;
    const Currency crossed = b - e;
    // Both printed totals must fall short of the list by the same sum. Printed 900 and 700 against
    // a list of 1000 and 800 gives -100 twice, so 100 is netted. The second test does the same
    // with the printed totals crossed, 700 and 900 against that list. Totals above the list never
    // count.
    if ((diff - (d - e)).Abs() < kCent && diff <= -kCent)
        amount = diff.Abs();
    else if ((crossed - (d - c)).Abs() < kCent && crossed <= -kCent)
        amount = crossed.Abs();
    if (printed.Open && printed.Close) {
        const Currency o = printed.Open->Abs(), cl = printed.Close->Abs();
        // When the two printed totals equal the opening and closing balances, in either order,
        // they are balances and not totals, so the amount found from them is dropped.
        if (((b - o).Abs() < kCent && (d - cl).Abs() < kCent) || ((b - cl).Abs() < kCent && (d - o).Abs() < kCent))
            amount = Currency();
    }
    if (amount >= kCent) {
        n.Netted = true;
        n.Amount = amount;
        n.PrintDep = *printed.Dep;
        n.PrintDeb = *printed.Deb;
    }
    return n;
}

namespace {

// The verdict pill of the box.
TInfoVerdict VerdictPill(const TInfoInput &in, const TNetting &netting)
{
    // The first match wins. Several accounts come before the bank comparison, since totals that
    // cover all of them say nothing about one list. The Kind set here also steers the tiles: 0
    // matches, 1 differs, 2 not checked, 3 several accounts, 4 investment.
    if (in.Accounts >= 2 && !in.OneBill)
        return {3, QStringLiteral("%1 accounts in this PDF").arg(in.Accounts), {}};
    if (in.BankChecked && in.BankDiffers)
        return in.Investment ? TInfoVerdict{4, QStringLiteral("Investment account"), {}}
                             : TInfoVerdict{1, QStringLiteral("Totals do not match the bank"), {}};
    if (!in.BankChecked || in.Validation.trimmed().isEmpty()
        || in.Validation.trimmed().compare(QStringLiteral("Unchecked"), Qt::CaseInsensitive) == 0)
        return {2, QStringLiteral("No bank totals to check"), {}};
    if (in.OneBill)
        return {0, QStringLiteral("One bill: totals match the bank"), {}};
    return {0, netting.Netted ? QStringLiteral("The balance matches the bank") : QStringLiteral("Totals match the bank"), {}};
}

} // namespace

// Adds to the pill what depends on the cash check and on the number of accounts. Only kinds 0 and
// 4 turn into the cash match, so an unchecked statement stays unchecked. The note is set for two
// or more accounts, also when they form one bill and the pill has another kind.
TInfoVerdict InfoVerdict(const TInfoInput &in, const TNetting &netting)
{
    TInfoVerdict v = VerdictPill(in, netting);
    // An investment account is checked by its cash: the ticked lines from the opening balance to
    // the closing one.
    if (in.InvestCash && in.Investment && in.Accounts < 2 && (v.Kind == 0 || v.Kind == 4))
        v = {0, QStringLiteral("Matches the cash balance"), {}};
    if (in.Accounts >= 2)
        v.Note = in.OneBill ? QStringLiteral("One bill, %1 cards: the printed totals cover every card and are compared with all its lines")
                                  .arg(in.Accounts)
                            : QStringLiteral("The printed totals cover all %1 accounts, so they are not compared with this list")
                                  .arg(in.Accounts);
    return v;
}

// 01/05/2024 and 02/04/2024 give "Jan 5 to Feb 4, 2024"; across a year's end the first date keeps
// its year, as in "Dec 20, 2023 to Jan 19, 2024". If either date does not parse, both are shown as
// they came, and two empty ones give an empty text.
QString StatementPeriodText(const QString &from, const QString &to)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Month and day with or without their leading zeros, as a US short date reads them.
    const QDate a = QDate::fromString(from.trimmed(), QStringLiteral("M/d/yyyy"));
    const QDate b = QDate::fromString(to.trimmed(), QStringLiteral("M/d/yyyy"));
    if (a.isValid() && b.isValid()) {
        const QString start = us.toString(a, a.year() == b.year() ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy"));
        return start + QStringLiteral(" to ") + us.toString(b, QStringLiteral("MMM d, yyyy"));
    }
    if (from.trimmed().isEmpty() && to.trimmed().isEmpty())
        return {};
    return from.trimmed() + QStringLiteral(" to ") + to.trimmed();
}

// Takes the first letters of up to two words and passes over words that start with anything but A
// to Z: "First National Bank" gives "FN", "1st Union Bank" gives "UB". A name without such a word
// gives "$".
QString InfoBankInitials(const QString &bank)
{
    QString initials;
    for (const QString &word : bank.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (initials.size() >= 2)
            break;
        const QChar c = word.at(0);
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            initials += c.toUpper();
    }
    return initials.isEmpty() ? QStringLiteral("$") : initials;
}

// The limit of 820 must stay the same as in InfoBoxTileColumns: below it the tiles need two rows,
// and the extra height makes room for the second.
int InfoBoxHeight(int width)
{
    return width < 820 ? 281 : 207;
}

int InfoBoxTileColumns(int width)
{
    return width < 820 ? 2 : 4;
}

// The 14 and the 10 per column together make the 12 px margins on both sides and the 10 px gaps.
// At width 600 there are two columns of (600 - 20 - 14) / 2 = 283, and tile 3 sits at x 305, y
// 134. Integer division leaves any rest at the right edge.
QRectF InfoTileRect(int index, int width)
{
    const int columns = InfoBoxTileColumns(width);
    const int w = (width - columns * 10 - 14) / columns;
    return QRectF(12 + (index % columns) * (w + 10), 66 + (index / columns) * 68, w, 60);
}

namespace {

using TInfoFits = std::function<bool(const QString &, int)>;

// "Checking  ·  ending 1234 (1 of 2 in this PDF)  ·  holder".
QString InfoSubtitle(const TInfoInput &in)
{
    QString sub = in.AccountType.trimmed();
    const QString number = in.AccountNumber.trimmed();
    // A number of three characters or fewer is left out, so "ending" is always followed by four.
    if (number.size() > 3)
        sub += (sub.isEmpty() ? QString() : QStringLiteral("  ·  ")) + QStringLiteral("ending ") + number.right(4);
    // Added without a separator, since it belongs to the account named just before it.
    if (in.Accounts >= 2)
        sub += in.OneBill ? QStringLiteral(" (one bill, %1 cards)").arg(in.Accounts)
                          : QStringLiteral(" (1 of %1 in this PDF)").arg(in.Accounts);
    if (!in.AccountHolder.trimmed().isEmpty())
        sub += (sub.isEmpty() ? QString() : QStringLiteral("  ·  ")) + in.AccountHolder.trimmed();
    return sub;
}

// A missing value and a value of zero differ: zero is shown as an amount, while a missing one
// reads "Not printed".
TInfoTile InfoBalanceTile(const QString &caption, const std::optional<Currency> &v)
{
    TInfoTile t;
    t.Caption = caption;
    t.Value = v ? Money(*v) : QStringLiteral("Not printed");
    t.Detail = v ? QStringLiteral("As the statement prints it") : QStringLiteral("The statement does not show it");
    t.DetailInk = CardColors::Secondary;
    return t;
}

void SetInfoDetail(TInfoTile &t, const QString &detail, const QColor &ink)
{
    t.Detail = detail;
    t.DetailInk = ink;
}

// The detail of a bank total's tile: the list against the printed total (list, the list's sum for
// the tile; printed, the bank's figure when it printed one).
void InfoTotalDetail(TInfoTile &t, const TInfoInput &in, const TInfoBoxFace &f, int k, Currency list,
                     const std::optional<Currency> &printed, const TInfoFits &fits, int fitWidth)
{
    // The first case that applies decides. Netting, the cash match and the special verdicts come
    // before the plain comparison, because in those cases a difference from the printed total is
    // expected and must not show as an error.
    const int verdict = f.Verdict.Kind;
    if (f.Netting.Netted && verdict != 3) {
        // Replaces the amount the caller put in the tile with the one the netting was found from;
        // k 0 is the Dep side, k 1 the Deb side.
        t.Value = Money((k == 0 ? f.Netting.PrintDep : f.Netting.PrintDeb).Abs());
        return SetInfoDetail(t, QStringLiteral("✓  Returns combined, balance matches"), CardColors::Success);
    }
    if (in.InvestCash && verdict == 0)
        return SetInfoDetail(t,
                             Fit({QStringLiteral("✓  Matches the cash balance"), QStringLiteral("✓  Cash balance matches"),
                                  QStringLiteral("✓  Matches")},
                                 fits, fitWidth),
                             CardColors::Success);
    if (verdict == 3)
        return SetInfoDetail(t, QStringLiteral("All accounts  ·  list %1").arg(Money(list)), CardColors::Caution);
    if (verdict == 4)
        return SetInfoDetail(t,
                             Fit({QStringLiteral("Investment account  ·  list %1").arg(Money(list)),
                                  QStringLiteral("Investment  ·  list %1").arg(Money(list)), QStringLiteral("List %1").arg(Money(list))},
                                 fits, fitWidth),
                             CardColors::Caution);
    if (!printed)
        return SetInfoDetail(t, QStringLiteral("The list adds up to %1").arg(Money(list)), CardColors::Secondary);
    const Currency p = printed->Abs();
    // The printed total agrees when it matches either of the list's two sums, so totals printed
    // crossed are not reported as off. Otherwise the difference is taken from the list sum meant
    // for this tile: a list of 980 against 1000 is off by 20.
    if (!SameAmount(in.ListDep, p) && !SameAmount(in.ListDeb, p))
        return SetInfoDetail(t, QStringLiteral("The list: %1, off by %2").arg(Money(list), Money((p - list).Abs())), CardColors::Danger);
    SetInfoDetail(t, QStringLiteral("✓  The list agrees"), CardColors::Success);
}

// Tiles 1 and 2: the bank's printed totals (a card's charges and payments, crossed where the bank
// printed them crossed) against the list.
void InfoTotalTiles(TInfoBoxFace &f, const TInfoInput &in, const TPrinted &printed, const TInfoFits &fits, int fitWidth)
{
    const bool versionTwo = in.Version > 1;
    // First guess at whether the bank's two totals stand the other way round from the list's. A
    // missing total goes in as zero.
    bool crossed = CardTotalsSwapped(in.Card, in.ListDeb, in.ListDep, printed.Deb.value_or(Currency()), printed.Dep.value_or(Currency()));
    const int order = CardTotalsOrder(in.Card, versionTwo, printed.Dep || printed.Deb, versionTwo && crossed);
    // Order 0 forces crossed and 1 forces not crossed; any other value keeps the guess.
    if (order == 0 || order == 1)
        crossed = order == 0;
    // Crossed, the first tile is compared with the list's debits and the second with its deposits.
    // Signs are dropped, since the printed totals are compared by size.
    const Currency listFor[2] = {crossed ? in.ListDeb.Abs() : in.ListDep.Abs(), crossed ? in.ListDep.Abs() : in.ListDeb.Abs()};
    const std::optional<Currency> printedFor[2] = {printed.Dep, printed.Deb};
    if (in.Card) {
        // The caption is measured in capitals, which are wider. An empty fits is handed on
        // unwrapped: inside the lambda it would no longer test as empty, and calling it would
        // throw.
        f.Tiles[1].Caption = Fit({QStringLiteral("Payments and credits (bank)"), QStringLiteral("Payments, credits (bank)"),
                                  QStringLiteral("Payments (bank)")},
                                 fits ? TInfoFits([&](const QString &t, int w) { return fits(t.toUpper(), w); }) : fits, fitWidth);
        f.Tiles[2].Caption = QStringLiteral("Charges (bank)");
    } else {
        f.Tiles[1].Caption = QStringLiteral("Deposits (bank)");
        f.Tiles[2].Caption = QStringLiteral("Debits (bank)");
    }
    for (int k = 0; k < 2; ++k) {
        TInfoTile &t = f.Tiles[k + 1];
        t.Value = printedFor[k] ? Money(printedFor[k]->Abs()) : QStringLiteral("Not printed");
        InfoTotalDetail(t, in, f, k, listFor[k], printedFor[k], fits, fitWidth);
    }
}

// The closing balance's detail: whether the list brings the opening balance to it.
void InfoClosingDetail(TInfoBoxFace &f, const TInfoInput &in, const TPrinted &printed, const TInfoFits &fits, int fitWidth)
{
    // Both balances are needed for the sum, and with several accounts in the PDF one list need not
    // lead from one to the other. The detail set by InfoBalanceTile then stays.
    if (!printed.Open || !printed.Close || f.Verdict.Kind == 3)
        return;
    const bool byCash = in.Investment && (in.InvestCash || f.Verdict.Kind == 4);
    // Debits carry a minus sign here: opening 500 with deposits 200 and debits -300 gives 400. An
    // investment account judged by its cash uses its cash movement in place of the list's sums.
    const Currency expected = *printed.Open + (byCash ? in.InvestNet : in.ListDep + in.ListDeb);
    // The second test turns the signs round, for a balance that counts what is owed: 500 with
    // payments of 200 and charges of -300 ends at 600. A mismatch is always worded with the first
    // form.
    if ((expected - *printed.Close).Abs() < kCent || (*printed.Open - in.ListDep - in.ListDeb - *printed.Close).Abs() < kCent)
        return SetInfoDetail(f.Tiles[3], QStringLiteral("✓  The list adds up to this balance"), CardColors::Success);
    SetInfoDetail(f.Tiles[3],
                  Fit({QStringLiteral("The list brings it to %1").arg(Money(expected)), QStringLiteral("The list: %1").arg(Money(expected)),
                       Money(expected)},
                      fits, fitWidth),
                  f.Verdict.Kind == 4 ? CardColors::Caution : CardColors::Danger);
}

// "3 pages   ·   0.5 MB   ·   12 checks   ·   read in 4 s   ·   address".
QString InfoFooter(const TInfoInput &in)
{
    // Parts without a usable value are left out, and joining at the end keeps separators from
    // standing next to a gap.
    QStringList footer;
    if (HasDigit(in.Pages))
        footer << in.Pages.trimmed() + (in.Pages.trimmed() == QLatin1String("1") ? QStringLiteral(" page") : QStringLiteral(" pages"));
    if (HasDigit(in.Size)) {
        QString mb = in.Size;
        mb.remove(QStringLiteral("MB"));
        // The unit is cut off just to read the number; a size that is practically zero is not
        // shown.
        if (mb.trimmed().toDouble() > 0.004)
            footer << in.Size.trimmed();
    }
    if (HasDigit(in.Checks))
        footer << in.Checks.trimmed() + QStringLiteral(" checks");
    if (HasDigit(in.ProcessingTime))
        footer << QStringLiteral("read in ") + DurationText(in.ProcessingTime);
    if (!in.AccountAddress.trimmed().isEmpty())
        footer << in.AccountAddress.trimmed();
    return footer.join(QStringLiteral("   ·   "));
}

} // namespace

// Tile 3 gets its plain text first, and InfoClosingDetail may then replace the detail, so that
// call has to come later. The total tiles likewise need Netting and Verdict set before them.
TInfoBoxFace BuildInfoFace(const TInfoInput &in, const std::function<bool(const QString &, int)> &fits, int tileWidth)
{
    TInfoBoxFace f;
    const TPrinted printed = ReadPrintedFigures(in.Summary, in.StartingBalance, in.EndingBalance);
    f.Netting = DetectNetting(in.Summary, in.Validation, printed, in.ListDep, in.ListDeb);
    f.Verdict = InfoVerdict(in, f.Netting);
    f.Title = (in.Bank.trimmed().isEmpty() ? QStringLiteral("Bank statement") : in.Bank.trimmed())
                  .replace(QStringLiteral(" - "), QStringLiteral(", "));
    f.Subtitle = InfoSubtitle(in);
    f.Period = StatementPeriodText(in.StatementFrom, in.StatementTo);
    // 20 px of the tile's width are kept free of text when choosing between longer and shorter
    // wordings.
    const int fitWidth = tileWidth - 20;
    f.Tiles[0] = InfoBalanceTile(QStringLiteral("Opening balance"), printed.Open);
    f.Tiles[3] = InfoBalanceTile(QStringLiteral("Closing balance"), printed.Close);
    InfoTotalTiles(f, in, printed, fits, fitWidth);
    InfoClosingDetail(f, in, printed, fits, fitWidth);
    f.Footer = InfoFooter(in);
    return f;
}

// Does not look at Netted itself: the wording states that returns were combined and nothing is
// missing, so it suits only a result where netting was found. The balances are named only when
// both were read.
QString NettingText(const TNetting &netting, const TPrinted &printed)
{
    QString text = QStringLiteral("The bank printed %1 and %2. It puts %3 of credits and returns inside one of those totals, and "
                                  "the list shows them as separate lines, so the totals cannot match one by one.")
                       .arg(Money(netting.PrintDep.Abs()), Money(netting.PrintDeb.Abs()), Money(netting.Amount));
    text += QStringLiteral("\r\n\r\n");
    if (printed.Open && printed.Close)
        text += QStringLiteral("The list goes from the opening balance %1 to the closing balance %2 exactly, so no transaction is missing.")
                    .arg(Money(*printed.Open), Money(*printed.Close));
    else
        text += QStringLiteral("The list matches the statement balance, so no transaction is missing.");
    return text;
}
