#include "uNaturalOrder.h"

#include <QChar>

namespace {

// Where the name's key begins: past leading ASCII characters that are neither a digit nor a letter.
qsizetype KeyStart(const QString &name)
{
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t ch = QChar(name.at(i)).toUpper().unicode();
        const bool asciiAlnum = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z');
        if (ch > 127 || asciiAlnum)
            break;
        ++i;
    }
    return i;
}

// Reads the digit run at i (advancing i past it) as a number of its first 18 digits.
qint64 ReadDigitRun(const QString &name, qsizetype &i)
{
    qint64 value = 0;
    int digits = 0;
    while (i < name.size() && IsAsciiDigit(name.at(i))) {
        if (digits < 18) {
            value = value * 10 + (name.at(i).unicode() - u'0');
            ++digits;
        }
        ++i;
    }
    return value;
}

int Sign(qint64 value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int NaturalCompareNames(const QString &a, const QString &b)
{
    qsizetype i = KeyStart(a);
    qsizetype j = KeyStart(b);
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i).toUpper();
        const QChar cb = b.at(j).toUpper();
        if (IsAsciiDigit(ca) && IsAsciiDigit(cb)) {
            const qint64 na = ReadDigitRun(a, i);
            const qint64 nb = ReadDigitRun(b, j);
            if (na != nb)
                return na < nb ? -1 : 1;
            continue;
        }
        if (ca != cb)
            return ca.unicode() < cb.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    const qsizetype restA = a.size() - i;
    const qsizetype restB = b.size() - j;
    // At least one name has run out: the other, when it has characters left, sorts after it.
    if (restA != restB)
        return restA < restB ? -1 : 1;
    return Sign(QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()));
}

QString AsciiUpper(const QString &text)
{
    QString upper = text;
    for (QChar &ch : upper) {
        if (ch.unicode() >= u'a' && ch.unicode() <= u'z')
            ch = QChar(ch.unicode() - 32);
    }
    return upper;
}
