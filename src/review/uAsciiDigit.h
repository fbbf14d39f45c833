#pragma once

#include <QChar>

// True for 0 to 9 only (the account numbers and labels the review compares are ASCII).
inline bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
