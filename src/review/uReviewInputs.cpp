/*
 * Tells whether a statement is a credit card and how its list totals pair with the printed ones.
 * Amounts are compared without their signs, so a bank printing charges as negative changes
 * nothing.
 */
#include "uReviewInputs.h"

#include "platform/uMemTable.h"

bool IsCardStatement(const TReviewHost *host, const TMemTable *completed)
{
    if (host && host->CreditCard() == QLatin1String("Yes"))
        return true;
    if (!completed || !completed->Active() || completed->IsEmpty())
        return false;
    const TField *type = completed->FindField(QStringLiteral("ACCOUNT_TYPE"));
    if (!type)
        return false;
    const QString lower = type->AsString().toLower();
    return lower.contains(QLatin1String("credit")) || lower.contains(QLatin1String("card"));
}

bool CardTotalsSwapped(bool isCard, Currency listDeb, Currency listDep, Currency bankDeb, Currency bankDep)
{
    if (!isCard)
        return false;
    // List debits 500 and deposits 80 against printed debits 80 and deposits 500 give crossed 0
    // and straight 840, so they are swapped. A tie counts as not swapped.
    const Currency crossed = (bankDep.Abs() - listDeb.Abs()).Abs() + (bankDeb.Abs() - listDep.Abs()).Abs();
    const Currency straight = (bankDep.Abs() - listDep.Abs()).Abs() + (bankDeb.Abs() - listDeb.Abs()).Abs();
    return crossed < straight;
}

int CardTotalsOrder(bool isCard, bool versionTwo, bool hasPrinted, bool swappedV2)
{
    if (!isCard)
        return -1;
    return versionTwo && hasPrinted && !swappedV2 ? 1 : 0;
}

bool SameAmount(Currency a, Currency b)
{
    return (b.Abs() - a.Abs()).Abs() < Currency::FromCents(1);
}
