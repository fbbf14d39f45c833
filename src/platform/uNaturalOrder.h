#pragma once

#include <QChar>
#include <QString>

// The natural order of names, as the pick lists, the name pickers and the review sort them.
//
// Each name is read upper-cased, past its leading ASCII characters that are neither a digit nor a
// letter (a character beyond ASCII stops the skipping). The two rests are walked together: where
// both show a digit, the two digit runs compare as numbers (the first 18 digits of each run); else
// the characters compare by code. A name that runs out first sorts first. When both run out
// together, the whole names decide, compared ignoring case with the locale's rules.
//
// So "Account 2" sorts before "account 10", "(Old) Rent" sorts among the names beginning with
// "OLD", digits sort before letters, and "007" and "7" differ only by the final comparison.
// Never raises; any thread.
int NaturalCompareNames(const QString &a, const QString &b);

// True for the ASCII digits 0 to 9 only (account numbers, labels and name keys are compared so).
inline bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Upper case of the ASCII letters a to z only; every other character stays as it is (the pick
// lists' word test and the leftover check compare so). Any thread.
QString AsciiUpper(const QString &text);
