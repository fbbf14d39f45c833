/*
 * Works out the texts, colours and layout values for the tiles at the head of the review and the
 * three cards at its foot, and hands them back as plain values without drawing. For the foot,
 * FillFootAccounts first sums the list per account into the input, then FootCards copies the
 * figures into a TFootRun, and ReadFootRun settles which totals are red or out of date before a
 * card is made. Each money card then gets a verdict against the bank, from which its bar, fill and
 * sub line follow. Nothing is kept between calls, so a change in the inputs shows only when the
 * caller asks again.
 */
#include "uReviewFigures.h"

#include "data/uStatementTable.h"
#include "platform/uLocale.h"
#include "review/uReviewInputs.h"
#include "review/uReviewModel.h"
#include "ui/uCardText.h"
#include "ui/uPalette.h"

#include <QLocale>

// Three equal tiles with gaps of 10 between them. A box 320 wide gives tiles of 100 at x 0, 110
// and 220; the division drops the remainder, so at 322 the last 2 pixels on the right stay empty.
// The box must be at least 23 wide for a tile to have any width.
QList<QRectF> TileRects(int boxWidth, int boxHeight)
{
    const int w = (boxWidth - 20) / 3;
    QList<QRectF> tiles;
    for (int i = 0; i < 3; ++i)
        tiles << QRectF((w + 10) * i, 0, w, boxHeight);
    return tiles;
}

// Blank and unreadable text both come back as an invalid QDate, so callers test isValid() and need
// no try block. Only EStatementUnreadable is caught; any other exception passes through.
QDate TileDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    try {
        return ParseStatementDate(text.trimmed());
    } catch (const EStatementUnreadable &) {
        return {};   // an unreadable date counts as absent
    }
}

TPeriodTile PeriodTile(const QString &fromText, const QString &toText, const QDate &today, bool markedStale)
{
    TPeriodTile tile;
    const QString from = fromText.trimmed(), to = toText.trimmed();
    // With both texts blank the tile ends here, before the stale test, so markedStale has no
    // effect on a statement without dates.
    if (from.isEmpty() && to.isEmpty()) {
        tile.Value = QStringLiteral("No dates on the statement");
        tile.NoDates = true;
        return tile;
    }
    const QDate start = TileDate(from), end = TileDate(to);
    // The raw texts are the fallback; they are replaced only when both dates can be read, so the
    // two ends are never shown in different formats.
    tile.Value = from + QStringLiteral("  to  ") + to;
    if (start.isValid() && end.isValid())
        tile.Value = TLocaleService::FormatFullDate(start) + QStringLiteral("  to  ") + TLocaleService::FormatFullDate(end);
    // An unreadable start borrows today's year, so it cannot make the tile stale by itself; only
    // markedStale can then. The end date plays no part: a period from 15 December 2023 to 14
    // January 2024, seen in 2024, counts as stale.
    const QDate yearOf = start.isValid() ? start : today;
    tile.Stale = markedStale || (!from.isEmpty() && start.isValid() && yearOf.year() != today.year());
    if (tile.Stale) {
        tile.Sub = start.isValid() ? QStringLiteral("Dated %1, not this year (%2)").arg(start.year()).arg(today.year())
                                   : QStringLiteral("Not dated this year");
        return tile;
    }
    // Both end days count, hence the + 1: 1 January to 31 January is 30 days apart and shows "31
    // days", and a one-day period shows "1 day". Dates in reverse order leave the sub line empty.
    if (start.isValid() && end.isValid() && start <= end) {
        const qint64 days = start.daysTo(end) + 1;
        tile.Sub = QStringLiteral("%1 %2").arg(QLocale().toString(days), days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    }
    return tile;
}

// A negative count means there is no count to show and gives an empty text, while 0 is a real
// count and reads "0 credits". The number is written in the default locale.
QString TileCountText(int count, TTileKind kind)
{
    if (count < 0)
        return {};
    const bool one = count == 1;
    QString word;
    switch (kind) {
    case TTileKind::Credits: word = one ? QStringLiteral("credit") : QStringLiteral("credits"); break;
    case TTileKind::Debits: word = one ? QStringLiteral("debit") : QStringLiteral("debits"); break;
    case TTileKind::Charges: word = one ? QStringLiteral("charge") : QStringLiteral("charges"); break;
    case TTileKind::Payments: word = one ? QStringLiteral("payment or credit") : QStringLiteral("payments and credits"); break;
    }
    return QLocale().toString(count) + QLatin1Char(' ') + word;
}

QString TileTitle(TTileKind kind)
{
    switch (kind) {
    case TTileKind::Credits: return QStringLiteral("STATEMENT CREDITS");
    case TTileKind::Debits: return QStringLiteral("STATEMENT DEBITS");
    case TTileKind::Charges: return QStringLiteral("STATEMENT CHARGES");
    case TTileKind::Payments: return QStringLiteral("STATEMENT PAYMENTS AND CREDITS");
    }
    // Reached only by a value outside the cases above; it also gives the function a result on
    // every path.
    return {};
}

// Tries the titles from longest to shortest and takes the first that fits. The last one is
// returned even when it is too wide, so the caller always gets a title. widthOf must be set, as it
// is called without a test.
QString FitPaymentsTitle(int availableWidth, const std::function<int(const QString &)> &widthOf)
{
    const QStringList steps = {QStringLiteral("STATEMENT PAYMENTS AND CREDITS"), QStringLiteral("PAYMENTS AND CREDITS"),
                               QStringLiteral("PAYMENTS, CREDITS")};
    for (const QString &title : steps)
        if (widthOf(title) <= availableWidth)
            return title;
    return steps.last();
}

// The order is the position of the charges: 0 puts them first, a higher number puts the payments
// first, and a negative one returns the default value, for a statement that is not shown as
// charges and payments.
TMoneyTileKinds MoneyTileKinds(int order)
{
    if (order < 0)
        return {};
    if (order == 0)
        return {TTileKind::Charges, TTileKind::Payments};
    return {TTileKind::Payments, TTileKind::Charges};
}

QString HeadTileHint(int hot, int tileAt, bool stale)
{
    const QString side = (hot == 1 || hot == 3 || tileAt == 1) ? QStringLiteral("credits") : QStringLiteral("debits");
    // The hot item is tested before the tile, so a button's own hint wins over the hint of the
    // tile it lies on.
    if (hot == 1 || hot == 2)
        return QStringLiteral("Type the total %1 printed on the bank statement, if it was read wrong. The cards at the "
                              "bottom then check the list against it.")
            .arg(side);
    if (hot == 3 || hot == 4)
        return QStringLiteral("Compare the number of transactions read from the statement with the number in the list");
    if (tileAt == 0)
        return stale ? QStringLiteral("This statement is not dated this year. Check that it is the statement you meant to send.")
                     : QStringLiteral("The dates the bank statement covers");
    return QStringLiteral("The total %1 printed on the bank statement. Double-click or click Correct to type it.").arg(side);
}

QString FootCardHint(const TFootHintInput &in)
{
    // A hot button's hint comes first; only when no button is hot does the hint depend on the
    // card.
    switch (in.Hot) {
    case 2:
        return QStringLiteral("Use the list totals as the statement's credits and debits. For when both were read wrong "
                              "and the list is right.");
    case 0:
        return QStringLiteral("Use %1, the credits in the list, as the statement's total credits. For when the statement "
                              "was read wrong and the list is right.")
            .arg(FormatDollars(in.ListDep));
    case 1:
        // The debits are summed as negative amounts, so the sign is dropped for the text.
        return QStringLiteral("Use %1, the debits in the list, as the statement's total debits. For when the statement "
                              "was read wrong and the list is right.")
            .arg(FormatDollars(in.ListDeb.Abs()));
    case 3:
        return QStringLiteral("Compare the number of transactions in the list with the number read from the statement");
    default:
        break;
    }
    // Any card other than the two money cards is answered here, so the notes on netting and
    // investments below concern the money cards only.
    if (in.CardAt != 0 && in.CardAt != 1)
        return QStringLiteral("Every line in the list added up, ticked or not");
    // The netting note is tested before the investment text, so it wins when both apply.
    if (in.NettedNote)
        return in.NettingText;
    if (in.Investment)
        return in.CashMatches ? QStringLiteral("This is an investment account. The ticked lines take the starting cash "
                                               "balance to the ending cash balance, to the cent.")
                              : QStringLiteral("This is an investment account. Its balance is the value of the investments, "
                                               "so the bank's totals cannot be compared with the list. Compare the list with "
                                               "the cash activity on the statement.");
    // The brackets round the choice are needed: + binds tighter than ?:, so without them the
    // general sentence would vanish whenever GapLines is set.
    return (in.GapLines ? QStringLiteral("The lines that may explain the difference with the bank are highlighted in amber in "
                                         "the list. ")
                        : QString())
           + QStringLiteral("The total of the lines in the list. Right-click for the bypass options, double-click to "
                            "copy the amount.");
}

// Drops everything up to the first colon: "Client: A: B" gives "A: B". Text without a colon is
// kept whole, only trimmed.
QString StripCaptionLabel(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    return (colon >= 0 ? text.mid(colon + 1) : text).trimmed();
}

// Splits the caption into client and account. "Client: A/B  /  Credit Card: 1234" gives client
// "A/B", account "1234" and Card true. Without any slash the whole caption is the client and the
// account stays empty.
TWorkingOn ParseWorkingOn(const QString &caption)
{
    // The Processing Center joins its labels with "  /  "; a client name may hold a "/" of its own.
    int slash = caption.indexOf(QStringLiteral("  /  "));
    // The length of the separator found: 5 for the spaced form, 1 for the bare slash tried next.
    // It must change together with the separator, or the account text starts at the wrong place.
    int skip = 5;
    if (slash < 0) {
        slash = caption.indexOf(QLatin1Char('/'));
        skip = 1;
    }
    TWorkingOn w;
    const QString client = slash >= 0 ? caption.left(slash) : caption;
    const QString account = slash >= 0 ? caption.mid(slash + skip) : QString();
    w.Client = StripCaptionLabel(client);
    w.Account = StripCaptionLabel(account);
    // Tested on the text before its label is stripped, because the label is what tells a card. The
    // match is case-sensitive.
    w.Card = account.trimmed().startsWith(QStringLiteral("Credit Card:"));
    return w;
}

// Takes commas as thousands marks: "$1,234.50" is parsed as "1234.50". Text that cannot be parsed
// becomes a zero amount, so the caller cannot tell it from a typed 0.
Currency ParseMoneyText(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return Currency::TryParse(t).value_or(Currency());
}

namespace {

// A money card against the bank's printed figure.
enum class TFootBank
{
    Unknown,          // no comparison (a statement read before the bank's figures were kept)
    Matches,
    // Apart by a cent or more; the only verdict that turns a card red by itself.
    Off,
    CoversEvery,      // the bank's total covers every account
    NotPrinted,
    MatchesBalance,   // netted totals: the list matches the statement's balance
    Investment,       // an investment account: not compared
    MatchesCash,      // an investment account's cash balance matches
};

// The footer's own tones: the bar of a card that has no verdict, and the fill of an alarm.
const QColor kFootLightBar(0xBC, 0xC2, 0xC8), kFootRedFill(0xFD, 0xEE, 0xEE);

// What the three cards are drawn from: the sums of the list (of the accounts counted, on a
// statement of several), the statement's totals, and which card is the charges on a card statement.
struct TFootRun
{
    TFootRun(const TFootInput &in, const std::function<bool(const QString &)> &fits) : In(in), Fits(fits) {}

    // In and Fits are references, so the input and the function must outlive the run; it must not
    // be stored beyond the call that made it.
    const TFootInput &In;
    const std::function<bool(const QString &)> &Fits;
    // Index 0 is the credits and 1 the debits, here and in the other arrays of the run, matching
    // the card number k.
    Currency List[2];
    Currency Stmt[2];
    bool Swapped = false;   // the bank printed the card's charges as its credits
    int Order = -1;         // the card that shows the charges; -1 credits and debits
    bool Red[2] = {false, false};     // the list total is painted red
    bool Stale[2] = {false, false};   // the statement total changed since it was painted

    bool Multi() const { return In.Accounts.Multi; }
    // The first of the choices that fits its card, else the shortest (the last).
    QString Fit(const QStringList &choices) const
    {
        // An unset Fits accepts the first choice, so the fullest wording is used. The list must
        // hold at least one text, since last() needs one.
        for (const QString &c : choices)
            if (!Fits || Fits(c))
                return c;
        return choices.last();
    }
};

// Fills the run from its input and must come before a card is built. The bank comparison starts
// from the whole statement's figures and is done again for several accounts.
void ReadFootRun(TFootRun &run)
{
    const TFootInput &in = run.In;
    const TFootAccounts &acc = in.Accounts;
    run.List[0] = acc.Multi ? acc.SumDep : in.ListDep;
    run.List[1] = acc.Multi ? acc.SumDeb : in.ListDeb;
    run.Stmt[0] = in.StmtDep;
    run.Stmt[1] = in.StmtDeb;
    // The removed amounts are added back before the comparison with the bank's figures. For
    // Version 1 or lower the totals are never taken as crossed.
    run.Swapped = in.Version > 1
        && CardTotalsSwapped(in.Card, in.ListDeb + in.RemovedDeb, in.ListDep + in.RemovedDep, in.BankDeb, in.BankDep);
    run.Order = CardTotalsOrder(in.Card, in.Version > 1, in.HasBankDep || in.HasBankDeb, run.Swapped);
    // With several accounts the sums of the counted accounts decide instead. The early return
    // leaves Red and Stale false, as those flags compare with the whole statement's totals.
    if (acc.Multi) {
        run.Swapped = CardTotalsSwapped(in.Card || acc.AllCard, acc.SumDeb, acc.SumDep, acc.BankDeb, acc.BankDep);
        run.Order = CardTotalsOrder(in.Card, true, acc.AllDep || acc.AllDeb, run.Swapped);
        return;
    }
    for (int k = 0; k < 2; ++k) {
        const bool labelRed = !in.Csv && (k == 0 ? in.RedDep : in.RedDeb);
        // Compares the formatted texts without sign, so two totals that read the same on screen
        // are equal.
        const bool equal = FormatDollars(run.Stmt[k].Abs()) == FormatDollars(run.List[k].Abs());
        // The painted colour contradicts the figures: red although they are equal, or not red
        // although they differ. With 100.00 on the statement, 90.00 in the list and no red label,
        // both sides are false, so the total is stale. A stale total is never painted red.
        run.Stale[k] = !in.Csv && in.StmtPrinted && labelRed == equal;
        run.Red[k] = labelRed && !run.Stale[k];
    }
}

// Compares sizes and ignores signs, because debits are negative in the list: -50.00 matches 50.00.
// A difference of exactly one cent, as 100.00 and 100.01, does not match.
bool WithinACent(Currency a, Currency b)
{
    return (a.Abs() - b.Abs()).Abs() < Currency::FromCents(1);
}

// Card k against the bank's figure, which it sets in bank.
TFootBank BankVerdict(const TFootRun &run, int k, Currency &bank)
{
    const TFootInput &in = run.In;
    const TFootAccounts &acc = in.Accounts;
    // Picks the bank's figure for this card, crossed when Swapped is set: card 0 normally takes
    // the credits, but with Swapped true the test is true != true, so it takes the debits.
    const bool useDep = (k == 0) != run.Swapped;
    if (acc.Multi) {
        const bool has = useDep ? acc.AllDep : acc.AllDeb;
        bank = useDep ? acc.BankDep : acc.BankDeb;
        if (has)
            return WithinACent(bank, run.List[k]) ? TFootBank::Matches : TFootBank::Off;
        // No complete bank total for the counted accounts: with only some of them selected the
        // card says that the bank's total covers every account, otherwise that it was not printed.
        return acc.Sel ? TFootBank::CoversEvery : TFootBank::NotPrinted;
    }
    if (in.Version <= 1)
        return TFootBank::Unknown;
    const bool has = useDep ? in.HasBankDep : in.HasBankDeb;
    bank = useDep ? in.BankDep : in.BankDeb;
    // The order of these tests ranks the verdicts: matching cash first, then netted totals, then
    // the two that rule out a comparison. The figures are compared only when none of them applies.
    if (in.InvestCash)
        return TFootBank::MatchesCash;
    if (in.Netted && in.Verdict != 3)
        return TFootBank::MatchesBalance;
    if (in.Verdict == 3)
        return TFootBank::CoversEvery;
    if (in.Verdict == 4)
        return TFootBank::Investment;
    if (!has)
        return TFootBank::NotPrinted;
    // The bank's figure may equal either side of the list, with the removed amounts added back.
    // Bank credits of 250.00 match list credits of 240.00 with 10.00 removed.
    if (WithinACent(bank, in.ListDep + in.RemovedDep) || WithinACent(bank, in.ListDeb + in.RemovedDeb))
        return TFootBank::Matches;
    return TFootBank::Off;
}

// The card's border, fill and bar: red when it is off, green when it matches, amber when it
// cannot tell.
void PaintMoneyCard(TFootCard &c, const TFootRun &run, int k, TFootBank verdict)
{
    // A red statement total or a difference with the bank is enough for the alarm; the border,
    // fill and bar then turn red together.
    const bool alarm = run.Red[k] || verdict == TFootBank::Off;
    c.Border = alarm ? CardColors::Danger : CardColors::TileBorder;
    c.Fill = alarm ? kFootRedFill : QColor(Qt::white);
    // The first test that holds sets the bar. A verdict of NotPrinted or Unknown on a total that
    // is not stale reaches the last branch: the light bar for a CSV file, green otherwise.
    if (alarm)
        c.Bar = CardColors::Danger;
    else if (verdict == TFootBank::Matches || verdict == TFootBank::MatchesBalance || verdict == TFootBank::MatchesCash)
        c.Bar = CardColors::Success;
    else if (verdict == TFootBank::CoversEvery || verdict == TFootBank::Investment || run.Stale[k])
        c.Bar = CardColors::Caution;
    else
        c.Bar = run.In.Csv ? kFootLightBar : CardColors::Success;
}

void SetSub(TFootCard &c, const QString &sub, const QColor &ink)
{
    c.Sub = sub;
    c.SubInk = ink;
}

// The card's sub line: how it stands against the statement and the bank.
void MoneyCardSub(TFootCard &c, const TFootRun &run, int k, TFootBank verdict, Currency bank)
{
    const Currency list = run.List[k];
    // A difference with the statement outranks a stale total, and both outrank the bank's verdict.
    // Only this branch offers the use button on a money card.
    if (run.Red[k]) {
        // The difference of the sizes: a statement total of 500.00 against list debits of -480.00
        // is off by 20.00.
        const Currency off = (run.Stmt[k].Abs() - list.Abs()).Abs();
        c.ValueInk = CardColors::Danger;
        SetSub(c,
               run.Fit({QStringLiteral("Statement %1  ·  off by %2").arg(FormatDollars(run.Stmt[k].Abs()), FormatDollars(off)),
                        QStringLiteral("Off by ") + FormatDollars(off)}),
               CardColors::Danger);
        c.UsePill = true;
        return;
    }
    if (run.Stale[k])
        return SetSub(c, QStringLiteral("Statement total changed  ·  Recalculate"), CardColors::Caution);
    switch (verdict) {
    case TFootBank::Matches:
        return SetSub(c, QStringLiteral("✔  Matches the bank"), CardColors::Success);
    case TFootBank::Off: {
        const Currency bankOff = (bank.Abs() - list.Abs()).Abs();
        c.ValueInk = CardColors::Danger;
        return SetSub(c,
                      run.Fit({QStringLiteral("Bank %1  ·  off by %2").arg(FormatDollars(bank.Abs()), FormatDollars(bankOff)),
                               QStringLiteral("Off by ") + FormatDollars(bankOff)}),
                      CardColors::Danger);
    }
    case TFootBank::MatchesBalance:
        return SetSub(c, QStringLiteral("✔  Matches the statement balance"), CardColors::Success);
    case TFootBank::MatchesCash:
        return SetSub(c,
                      run.Fit({QStringLiteral("✔  Matches the cash balance"), QStringLiteral("✔  Cash balance matches"),
                               QStringLiteral("✔  Matches")}),
                      CardColors::Success);
    case TFootBank::CoversEvery:
        return SetSub(c, QStringLiteral("The bank total covers every account"), CardColors::Caution);
    case TFootBank::Investment:
        return SetSub(c,
                      run.Fit({QStringLiteral("Investment account: cannot be compared"), QStringLiteral("Investment account: not compared"),
                               QStringLiteral("Investment account"), QStringLiteral("Investment")}),
                      CardColors::Caution);
    case TFootBank::NotPrinted:
        return SetSub(c, QStringLiteral("The bank did not print this total"), CardColors::Secondary);
    case TFootBank::Unknown:
        break;
    }
    // Only the Unknown verdict comes this far, and red and stale totals have already returned
    // above.
    if (run.In.Csv)
        return SetSub(c, QStringLiteral("A CSV file has no bank total"), CardColors::Secondary);
    SetSub(c, QStringLiteral("✔  Matches the statement"), CardColors::Success);
}

// Card k: credits or debits, or on a card statement the charges and the payments.
TFootCard MoneyCard(const TFootRun &run, int k)
{
    // Stays at its default when the verdict is Unknown; the sub line reads it only for Off, where
    // BankVerdict has set it.
    Currency bank;
    const TFootBank verdict = BankVerdict(run, k, bank);
    TFootCard c;
    c.Title = k == 0 ? QStringLiteral("CREDITS") : QStringLiteral("DEBITS");
    // On a card statement the card numbered Order is the charges and the other one the payments;
    // below 0 the plain titles stay.
    if (run.Order >= 0)
        c.Title = (k == run.Order)
                      ? QStringLiteral("CHARGES")
                      : run.Fit({QStringLiteral("PAYMENTS AND CREDITS"), QStringLiteral("PAYMENTS, CREDITS"), QStringLiteral("PAYMENTS")});
    c.Value = FormatDollars(run.List[k]);
    // Set before MoneyCardSub, which turns it red for a difference; set afterwards it would wipe
    // out that red.
    c.ValueInk = CardColors::Text;
    PaintMoneyCard(c, run, k, verdict);
    MoneyCardSub(c, run, k, verdict, bank);
    return c;
}

QString TransactionsText(int n)
{
    return QLocale().toString(n) + (n == 1 ? QStringLiteral(" transaction") : QStringLiteral(" transactions"));
}

// The total adds up every line counted, ticked or not: when some are not ticked, the count says how
// many are ("3 transactions  ·  1 ticked"), where it fits.
QString WithTickedCount(const TFootRun &run, const QString &count, int lines, int ticked)
{
    // A negative ticked count means the ticks are not known. Then, and when every line is ticked,
    // the plain count is enough.
    if (ticked < 0 || ticked >= lines)
        return count;
    const QString ticks = ticked == 0 ? QStringLiteral("none ticked") : QLocale().toString(ticked) + QStringLiteral(" ticked");
    return run.Fit({count + QStringLiteral("  ·  ") + ticks, count});
}

// The total card: the list's total and its count of transactions (of the accounts counted).
TFootCard TotalCard(const TFootRun &run)
{
    const TFootInput &in = run.In;
    const TFootAccounts &acc = in.Accounts;
    TFootCard total;
    total.Title = QStringLiteral("TOTAL");
    total.Value = FormatDollars(in.ListTotal);
    total.Sub = WithTickedCount(run, TransactionsText(in.Lines), in.Lines, in.Ticked);
    if (acc.Multi) {
        // The debits are already negative, so adding gives the net: 300.00 and -120.00 make
        // 180.00.
        total.Value = FormatDollars(acc.SumDep + acc.SumDeb);
        total.Sub = WithTickedCount(run,
                                    acc.Sel ? QStringLiteral("%1 of %2 transactions").arg(QLocale().toString(acc.Counted), QLocale().toString(acc.Rows))
                                            : TransactionsText(acc.Counted),
                                    acc.Counted, acc.Ticked);
    }
    total.ValueInk = CardColors::Text;
    total.SubInk = CardColors::Brand;
    total.Border = CardColors::TileBorder;
    total.Fill = Qt::white;
    // Offered only when both totals are red, to replace the two at once. With several accounts Red
    // stays false, so the button does not show.
    total.UsePill = run.Red[0] && run.Red[1];
    return total;
}

} // namespace

// Returns the credits, debits and total cards in that order, the numbering that FootCardHint uses
// for CardAt. An unset fits means every text fits.
QList<TFootCard> FootCards(const TFootInput &in, const std::function<bool(const QString &)> &fits)
{
    TFootRun run(in, fits);
    ReadFootRun(run);
    return {MoneyCard(run, 0), MoneyCard(run, 1), TotalCard(run)};
}

// Sums the list and the bank's totals over the counted accounts. It starts from a cleared
// TFootAccounts, so any early return leaves Multi false and the cards use the whole statement's
// figures.
void FillFootAccounts(TFootInput &in, const TReviewModel &model)
{
    TFootAccounts &acc = in.Accounts;
    acc = TFootAccounts();
    const TMultiAccountState &multi = model.Multi;
    const TReviewRows &rows = model.Rows;
    // Amounts and keys are read by the same row index below, so lists of different lengths end the
    // work here.
    if (multi.AcctOf.isEmpty() || multi.Labels.size() < 2 || rows.Amts.size() != rows.Keys.size() || model.IsInvestmentAccount()
        || multi.BillMain >= 0)
        return;
    const int n = int(multi.Labels.size());
    // True only for a real part of the accounts. With three accounts, selecting none or all three
    // gives false, and every account is counted.
    acc.Sel = multi.SelectedAcctCount() > 0 && multi.SelectedAcctCount() < n;
    const auto counted = [&](int a) { return !acc.Sel || multi.AcctSelected(a); };
    acc.Rows = rows.Count();
    // Ticks are used only when there is one for each row; otherwise Ticked is -1 and the total
    // card leaves the ticked count out.
    const bool ticksKnown = rows.Ticks.size() == size_t(rows.Count());
    acc.Ticked = ticksKnown ? 0 : -1;
    for (int r = 0; r < rows.Count(); ++r) {
        int a = multi.AcctIndexOf(rows.Keys[size_t(r)]);
        // A row whose key leads to no valid account is counted under Own, so it is not lost from
        // the sums.
        if (!multi.ValidAcct(a))
            a = multi.Own;
        if (!counted(a))
            continue;
        ++acc.Counted;
        if (ticksKnown && rows.Ticks[size_t(r)] == 1)
            ++acc.Ticked;
        const Currency amount = rows.Amts[size_t(r)];
        // A zero amount adds to neither sum, but its row has already been counted.
        if (amount > Currency())
            acc.SumDep += amount;
        else if (amount < Currency())
            acc.SumDeb += amount;
    }
    // These start true and one counted account without the figure turns them false. At least one
    // account is always counted here, so they cannot stay true for want of accounts.
    acc.AllDep = acc.AllDeb = acc.AllCard = true;
    for (int a = 0; a < n; ++a) {
        if (!counted(a))
            continue;
        // The flag lists may be shorter than the list of labels; an account beyond their end
        // counts as having no printed total.
        const bool hasDep = a < multi.HasDep.size() && multi.HasDep.at(a);
        const bool hasDeb = a < multi.HasDeb.size() && multi.HasDeb.at(a);
        acc.AllDep = acc.AllDep && hasDep;
        acc.AllDeb = acc.AllDeb && hasDeb;
        acc.AllCard = acc.AllCard && multi.AcctIsCard(a);
        if (hasDep)
            acc.BankDep += multi.Dep.at(a);
        if (hasDeb)
            acc.BankDeb += multi.Deb.at(a);
    }
    // Set last, and it decides whether the cards read these sums at all: either a part of the
    // accounts is selected, or the bank's credits or debits are known for every one.
    acc.Multi = acc.Sel || acc.AllDep || acc.AllDeb;
}

