#pragma once

#include <QString>

// How the name pick and the preflight compare QuickBooks names and account types.

// The type as compared: blanks removed, upper-cased.
inline QString AccountTypeMatchKey(const QString &type)
{
    return QString(type).remove(QLatin1Char(' ')).toUpper();
}

// Two names are the same when they differ only in the blanks around them and in letter case.
inline bool SameAccountName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}
