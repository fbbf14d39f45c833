#include "uReviewFigures.h"

#include "data/uStatementTable.h"
#include "review/uReviewInputs.h"
#include "review/uReviewModel.h"
#include "ui/uCardText.h"

#include <QLocale>

QList<QRectF> TileRects(int boxWidth, int boxHeight)
{
    const int w = (boxWidth - 20) / 3;
    QList<QRectF> tiles;
    for (int i = 0; i < 3; ++i)
        tiles << QRectF((w + 10) * i, 0, w, boxHeight);
    return tiles;
}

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
    if (from.isEmpty() && to.isEmpty()) {
        tile.Value = QStringLiteral("No dates on the statement");
        tile.NoDates = true;
        return tile;
    }
    const QDate start = TileDate(from), end = TileDate(to);
    tile.Value = from + QStringLiteral("  to  ") + to;
    if (start.isValid() && end.isValid())
        tile.Value = start.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("  to  ") + end.toString(QStringLiteral("MM/dd/yyyy"));
    const QDate yearOf = start.isValid() ? start : today;
    tile.Stale = markedStale || (!from.isEmpty() && start.isValid() && yearOf.year() != today.year());
    if (tile.Stale) {
        tile.Sub = start.isValid() ? QStringLiteral("Dated %1, not this year (%2)").arg(start.year()).arg(today.year())
                                   : QStringLiteral("Not dated this year");
        return tile;
    }
    if (start.isValid() && end.isValid() && start <= end) {
        const qint64 days = start.daysTo(end) + 1;
        tile.Sub = QStringLiteral("%1 %2").arg(QLocale().toString(days), days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    }
    return tile;
}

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
    return {};
}

QString FitPaymentsTitle(int availableWidth, const std::function<int(const QString &)> &widthOf)
{
    const QStringList steps = {QStringLiteral("STATEMENT PAYMENTS AND CREDITS"), QStringLiteral("PAYMENTS AND CREDITS"),
                               QStringLiteral("PAYMENTS, CREDITS")};
    for (const QString &title : steps)
        if (widthOf(title) <= availableWidth)
            return title;
    return steps.last();
}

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
    switch (in.Hot) {
    case 2:
        return QStringLiteral("Use the list totals as the statement's credits and debits. For when both were read wrong "
                              "and the list is right.");
    case 0:
        return QStringLiteral("Use %1, the credits in the list, as the statement's total credits. For when the statement "
                              "was read wrong and the list is right.")
            .arg(FormatDollars(in.ListDep));
    case 1:
        return QStringLiteral("Use %1, the debits in the list, as the statement's total debits. For when the statement "
                              "was read wrong and the list is right.")
            .arg(FormatDollars(in.ListDeb.Abs()));
    case 3:
        return QStringLiteral("Compare the number of transactions in the list with the number read from the statement");
    default:
        break;
    }
    if (in.CardAt != 0 && in.CardAt != 1)
        return QStringLiteral("Every line in the list added up");
    if (in.NettedNote)
        return in.NettingText;
    if (in.Investment)
        return in.CashMatches ? QStringLiteral("This is an investment account. The ticked lines take the starting cash "
                                               "balance to the ending cash balance, to the cent.")
                              : QStringLiteral("This is an investment account. Its balance is the value of the investments, "
                                               "so the bank's totals cannot be compared with the list. Compare the list with "
                                               "the cash activity on the statement.");
    return (in.GapLines ? QStringLiteral("The lines that may explain the difference with the bank are highlighted in amber in "
                                         "the list. ")
                        : QString())
           + QStringLiteral("The total of the lines in the list. Right-click for the bypass options, double-click to "
                            "copy the amount.");
}

QString StripCaptionLabel(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    return (colon >= 0 ? text.mid(colon + 1) : text).trimmed();
}

TWorkingOn ParseWorkingOn(const QString &caption)
{
    // The Processing Center joins its labels with "  /  "; a client name may hold a "/" of its own.
    int slash = caption.indexOf(QStringLiteral("  /  "));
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
    w.Card = account.trimmed().startsWith(QStringLiteral("Credit Card:"));
    return w;
}

Currency ParseMoneyText(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return Currency::TryParse(t).value_or(Currency());
}

QList<TFootCard> FootCards(const TFootInput &in, const std::function<bool(const QString &)> &fits)
{
    const QColor redInk(0xC8, 0x20, 0x20), border(0xD9, 0xDE, 0xE2), grey(0x70, 0x70, 0x70), ink(0x30, 0x30, 0x30),
        blue(0x00, 0x2D, 0xA5), green(0x1E, 0x8A, 0x33), amber(0xB0, 0x5F, 0x0B), lightBar(0xBC, 0xC2, 0xC8),
        redFill(0xFD, 0xEE, 0xEE);
    const Currency cent = Currency::FromCents(1);
    const auto fit = [&fits](const QStringList &choices) {
        for (const QString &c : choices)
            if (!fits || fits(c))
                return c;
        return choices.last();
    };
    const TFootAccounts &acc = in.Accounts;
    const Currency list[2] = {acc.Multi ? acc.SumDep : in.ListDep, acc.Multi ? acc.SumDeb : in.ListDeb};
    const Currency stmt[2] = {in.StmtDep, in.StmtDeb};
    bool swapped = in.Version > 1 && CardTotalsSwapped(in.Card, in.ListDeb, in.ListDep, in.BankDeb, in.BankDep);
    int order = CardTotalsOrder(in.Card, in.Version > 1, in.HasBankDep || in.HasBankDeb, swapped);
    if (acc.Multi) {
        swapped = CardTotalsSwapped(in.Card || acc.AllCard, acc.SumDeb, acc.SumDep, acc.BankDeb, acc.BankDep);
        order = CardTotalsOrder(in.Card, true, acc.AllDep || acc.AllDeb, swapped);
    }
    QList<TFootCard> cards;
    bool red[2] = {false, false}, stale[2] = {false, false};
    for (int k = 0; k < 2 && !acc.Multi; ++k) {
        const bool labelRed = !in.Csv && (k == 0 ? in.RedDep : in.RedDeb);
        const bool equal = FormatDollars(stmt[k].Abs()) == FormatDollars(list[k].Abs());
        stale[k] = !in.Csv && labelRed == equal;
        red[k] = labelRed && !stale[k];
    }
    for (int k = 0; k < 2; ++k) {
        int state = 0;
        Currency bank;
        if (acc.Multi) {
            const bool useDep = (k == 0) != swapped;
            const bool has = useDep ? acc.AllDep : acc.AllDeb;
            bank = useDep ? acc.BankDep : acc.BankDeb;
            state = has ? ((bank.Abs() - list[k].Abs()).Abs() < cent ? 1 : 2) : (acc.Sel ? 3 : 4);
        } else if (in.Version > 1) {
            const bool useDep = (k == 0) != swapped;
            const bool has = useDep ? in.HasBankDep : in.HasBankDeb;
            bank = useDep ? in.BankDep : in.BankDeb;
            if (in.InvestCash)
                state = 7;
            else if (in.Netted && in.Verdict != 3)
                state = 5;
            else if (in.Verdict == 3)
                state = 3;
            else if (in.Verdict == 4)
                state = 6;
            else if (!has)
                state = 4;
            else if ((bank.Abs() - in.ListDep.Abs()).Abs() < cent || (bank.Abs() - in.ListDeb.Abs()).Abs() < cent)
                state = 1;
            else
                state = 2;
        }
        TFootCard c;
        c.Title = k == 0 ? QStringLiteral("CREDITS") : QStringLiteral("DEBITS");
        if (order >= 0)
            c.Title = (k == order) ? QStringLiteral("CHARGES")
                                   : fit({QStringLiteral("PAYMENTS AND CREDITS"), QStringLiteral("PAYMENTS, CREDITS"), QStringLiteral("PAYMENTS")});
        c.Value = FormatDollars(list[k]);
        c.ValueInk = ink;
        const bool alarm = red[k] || state == 2;
        c.Border = alarm ? redInk : border;
        c.Fill = alarm ? redFill : QColor(Qt::white);
        if (alarm)
            c.Bar = redInk;
        else if (state == 1 || state == 5 || state == 7)
            c.Bar = green;
        else if (state == 3 || state == 6 || stale[k])
            c.Bar = amber;
        else
            c.Bar = in.Csv ? lightBar : green;
        const Currency off = (stmt[k].Abs() - list[k].Abs()).Abs();
        const Currency bankOff = (bank.Abs() - list[k].Abs()).Abs();
        if (red[k]) {
            c.ValueInk = c.SubInk = redInk;
            c.Sub = fit({QStringLiteral("Statement %1  ·  off by %2").arg(FormatDollars(stmt[k].Abs()), FormatDollars(off)),
                         QStringLiteral("Off by ") + FormatDollars(off)});
            c.UsePill = true;
        } else if (stale[k]) {
            c.Sub = QStringLiteral("Statement total changed  ·  Recalculate");
            c.SubInk = amber;
        } else if (state == 1) {
            c.Sub = QStringLiteral("✔  Matches the bank");
            c.SubInk = green;
        } else if (state == 2) {
            c.ValueInk = c.SubInk = redInk;
            c.Sub = fit({QStringLiteral("Bank %1  ·  off by %2").arg(FormatDollars(bank.Abs()), FormatDollars(bankOff)),
                         QStringLiteral("Off by ") + FormatDollars(bankOff)});
        } else if (state == 5) {
            c.Sub = QStringLiteral("✔  Matches the statement balance");
            c.SubInk = green;
        } else if (state == 7) {
            c.Sub = fit({QStringLiteral("✔  Matches the cash balance"), QStringLiteral("✔  Cash balance matches"), QStringLiteral("✔  Matches")});
            c.SubInk = green;
        } else if (state == 3) {
            c.Sub = QStringLiteral("The bank total covers every account");
            c.SubInk = amber;
        } else if (state == 6) {
            c.Sub = fit({QStringLiteral("Investment account: cannot be compared"), QStringLiteral("Investment account: not compared"),
                         QStringLiteral("Investment account"), QStringLiteral("Investment")});
            c.SubInk = amber;
        } else if (state == 4) {
            c.Sub = QStringLiteral("The bank did not print this total");
            c.SubInk = grey;
        } else if (in.Csv) {
            c.Sub = QStringLiteral("A CSV file has no bank total");
            c.SubInk = grey;
        } else {
            c.Sub = QStringLiteral("✔  Matches the statement");
            c.SubInk = green;
        }
        cards << c;
    }
    TFootCard total;
    total.Title = QStringLiteral("TOTAL");
    total.Value = FormatDollars(in.ListTotal);
    total.Sub = QLocale().toString(in.Lines) + (in.Lines == 1 ? QStringLiteral(" transaction") : QStringLiteral(" transactions"));
    if (acc.Multi) {
        total.Value = FormatDollars(acc.SumDep + acc.SumDeb);
        total.Sub = acc.Sel ? QStringLiteral("%1 of %2 transactions").arg(QLocale().toString(acc.Counted), QLocale().toString(acc.Rows))
                            : QLocale().toString(acc.Counted)
                                  + (acc.Counted == 1 ? QStringLiteral(" transaction") : QStringLiteral(" transactions"));
    }
    total.ValueInk = ink;
    total.SubInk = blue;
    total.Border = border;
    total.Fill = Qt::white;
    total.UsePill = red[0] && red[1];
    cards << total;
    return cards;
}

void FillFootAccounts(TFootInput &in, const TReviewModel &model)
{
    TFootAccounts &acc = in.Accounts;
    acc = TFootAccounts();
    const TMultiAccountState &multi = model.Multi;
    const TReviewRows &rows = model.Rows;
    if (multi.AcctOf.isEmpty() || multi.Labels.size() < 2 || rows.Amts.size() != rows.Keys.size() || model.IsInvestmentAccount()
        || multi.BillMain >= 0)
        return;
    const int n = int(multi.Labels.size());
    acc.Sel = multi.SelectedAcctCount() > 0 && multi.SelectedAcctCount() < n;
    const auto counted = [&](int a) { return !acc.Sel || multi.AcctSelected(a); };
    acc.Rows = rows.Count();
    for (int r = 0; r < rows.Count(); ++r) {
        int a = multi.AcctIndexOf(rows.Keys[size_t(r)]);
        if (!multi.ValidAcct(a))
            a = multi.Own;
        if (!counted(a))
            continue;
        ++acc.Counted;
        const Currency amount = rows.Amts[size_t(r)];
        if (amount > Currency())
            acc.SumDep += amount;
        else if (amount < Currency())
            acc.SumDeb += amount;
    }
    acc.AllDep = acc.AllDeb = acc.AllCard = true;
    for (int a = 0; a < n; ++a) {
        if (!counted(a))
            continue;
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
    acc.Multi = acc.Sel || acc.AllDep || acc.AllDeb;
}

