#include "uReviewFigures.h"

#include "data/uStatementTable.h"
#include "ui/uCardText.h"

#include <QLocale>
#include <QStringList>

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

TPeriodTile PeriodTile(const QString &fromText, const QString &toText, const QDate &today)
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
    tile.Stale = !from.isEmpty() && (!start.isValid() ? false : yearOf.year() != today.year());
    if (tile.Stale) {
        tile.Sub = QStringLiteral("Dated %1, not this year (%2)").arg(start.year()).arg(today.year());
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

Currency ParseMoneyText(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return Currency::TryParse(t).value_or(Currency());
}

TFootCard FootMoneyCard(bool credits, Currency listTotal, bool hasBank, Currency bankTotal, bool bankChecked)
{
    TFootCard card;
    card.Title = credits ? QStringLiteral("LIST CREDITS") : QStringLiteral("LIST DEBITS");
    card.Value = FormatDollars(listTotal.Abs());
    if (!hasBank || !bankChecked) {
        card.Bank = TFootBank::Unchecked;
        card.Sub = hasBank ? QStringLiteral("Statement shows %1").arg(FormatDollars(bankTotal.Abs()))
                           : QStringLiteral("No statement total to compare");
        return card;
    }
    const Currency diff = (listTotal.Abs() - bankTotal.Abs()).Abs();
    if (diff < Currency::FromText(u"0.01")) {
        card.Bank = TFootBank::Match;
        card.Sub = QStringLiteral("Matches the statement");
        return card;
    }
    card.Bank = TFootBank::Off;
    card.Sub = QStringLiteral("Off by %1 from the statement").arg(FormatDollars(diff));
    return card;
}

TFootCard FootCountCard(int lines, int ticked)
{
    TFootCard card;
    card.Title = QStringLiteral("TRANSACTIONS");
    card.Value = QLocale().toString(lines);
    card.Sub = lines == 0 ? QStringLiteral("Nothing to send")
                          : QStringLiteral("%1 of %2 checked to send").arg(QLocale().toString(ticked), QLocale().toString(lines));
    return card;
}

int InfoBoxColumns(int width)
{
    if (width >= 1000)
        return 4;
    if (width >= 560)
        return 2;
    return 1;
}

int InfoBoxHeight(int items, int columns, bool collapsed)
{
    if (collapsed)
        return 26;
    const int rows = columns <= 0 ? items : (items + columns - 1) / columns;
    return 26 + 8 + rows * 22 + 8;
}

QString StatementSummary(int credits, int debits, const QString &from, const QString &to, bool card)
{
    QStringList parts;
    const auto count = [](int n, const QString &one, const QString &many) {
        return QLocale().toString(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    if (card) {
        parts << count(debits, QStringLiteral("charge"), QStringLiteral("charges"))
              << count(credits, QStringLiteral("payment or credit"), QStringLiteral("payments and credits"));
    } else {
        parts << count(credits, QStringLiteral("credit"), QStringLiteral("credits"))
              << count(debits, QStringLiteral("debit"), QStringLiteral("debits"));
    }
    if (!from.trimmed().isEmpty() || !to.trimmed().isEmpty())
        parts << from.trimmed() + QStringLiteral(" to ") + to.trimmed();
    return parts.join(QStringLiteral("  ·  "));
}

TVerdictResult BuildVerdict(bool hasPrinted, Currency printDep, Currency printDeb, Currency listDep, Currency listDeb)
{
    TVerdictResult r;
    if (!hasPrinted) {
        r.Text = QStringLiteral("No statement totals to check against");
        return r;
    }
    const Currency cent = Currency::FromText(u"0.01");
    const bool depOk = (printDep.Abs() - listDep.Abs()).Abs() < cent;
    const bool debOk = (printDeb.Abs() - listDeb.Abs()).Abs() < cent;
    if (depOk && debOk) {
        r.Kind = TVerdict::Balanced;
        r.Text = QStringLiteral("The transactions add up to the statement totals");
        return r;
    }
    const Currency printNet = printDep.Abs() - printDeb.Abs();
    const Currency listNet = listDep.Abs() - listDeb.Abs();
    if ((printNet - listNet).Abs() < cent) {
        r.Kind = TVerdict::Netted;
        r.Text = QStringLiteral("The statement nets %1; the transactions net the same").arg(FormatDollars(printNet));
        return r;
    }
    r.Kind = TVerdict::Off;
    r.Text = QStringLiteral("The transactions are off the statement by %1").arg(FormatDollars((printNet - listNet).Abs()));
    return r;
}

QString BankInitials(const QString &bank)
{
    static const QStringList skip = {QStringLiteral("of"), QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("&")};
    QString initials;
    for (const QString &word : bank.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (skip.contains(word.toLower()) || !word.at(0).isLetterOrNumber())
            continue;
        initials += word.at(0).toUpper();
        if (initials.size() == 2)
            break;
    }
    return initials;
}

QSize FitLogo(QSize logo, QSize box)
{
    if (logo.isEmpty() || box.isEmpty())
        return {};
    QSize fitted = logo.scaled(box, Qt::KeepAspectRatio);
    if (fitted.width() > logo.width() * 2 || fitted.height() > logo.height() * 2)
        fitted = logo * 2;
    return fitted;
}
