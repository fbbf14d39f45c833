/*
 * Turns typed or stored text into settled values and back, holding no state and touching no window
 * or table. DecideRoi builds on ParseRoiNumber. Both type lookups index the list from
 * AccountTypeChoices, so its order ties together what is shown, read and stored.
 */
#include "uAccountRules.h"

#include <QLocale>

#include <cmath>

double ParseRoiNumber(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    // Infinity and NaN also give -1. A typed negative figure passes through, and the range check
    // in DecideRoi refuses it.
    return ok && std::isfinite(value) ? value : -1;
}

QString FormatRoiNumber(double value)
{
    QString text = QLocale::c().toString(value, 'f', 2);
    // 2.50 becomes 2.5 and 30.00 becomes 30: the loop ends once the point itself is gone, so the
    // zero of 30 stays.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text;
}

TRoiDecision DecideRoi(const QString &minutesText, const QString &rateText, double storedMinutes, double storedRate)
{
    TRoiDecision d;
    d.Minutes = ParseRoiNumber(minutesText);
    d.Rate = ParseRoiNumber(rateText);
    d.Valid = d.Minutes > 0 && d.Minutes <= 240 && d.Rate > 0 && d.Rate <= 10000;
    if (!d.Valid)
        return d;
    // "0.001 or more" in the figures as typed: 2.001 against 2 differs by 0.00099999... in binary.
    constexpr double kStep = 0.001 - 1e-9;
    d.Save = std::abs(d.Minutes - storedMinutes) >= kStep || std::abs(d.Rate - storedRate) >= kStep;
    return d;
}

QStringList AccountTypeChoices(bool income)
{
    if (income)
        return {QStringLiteral("Ask each time"), QStringLiteral("Income"), QStringLiteral("Other Income")};
    return {QStringLiteral("Ask each time"), QStringLiteral("Expense"), QStringLiteral("Other Expense"),
            QStringLiteral("Cost of Goods Sold")};
}

int AccountTypeChoiceIndex(bool income, const QString &stored)
{
    const QString type = stored.trimmed();
    if (type.isEmpty())
        return 0;
    const int index = int(AccountTypeChoices(income).indexOf(type));
    // For an unknown type indexOf gives -1, which falls back to entry 0. The match is
    // case-sensitive.
    return index > 0 ? index : 0;
}

QString AccountTypeForChoice(bool income, int index)
{
    const QStringList choices = AccountTypeChoices(income);
    return index > 0 && index < choices.size() ? choices[index] : QString();
}

QString DownloadFolderShown(const QString &stored, const QString &defaultFolder)
{
    return stored.trimmed().isEmpty() ? defaultFolder : stored;
}
