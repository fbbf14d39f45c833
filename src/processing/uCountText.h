#pragma once

// A count with US digit grouping ("12,345"), as the Processing Center's panels show it. Any thread.

#include <QLocale>
#include <QString>

inline QString GroupedCount(qint64 n)
{
    // Below a thousand there is no group separator to place: the plain number is the same text.
    if (n > -1000 && n < 1000)
        return QString::number(n);
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}
