/*
 * Compares the account name on a bank or card statement with QuickBooks account names. Each
 * comparison first reduces its texts to keys (blanks normalised, digits only, or letters and
 * digits only) and then works on the keys. IndexOfAcctName wants equal normalised keys,
 * IsStrongAcctMatch accepts equal letters and digits or the statement's last four digits, and
 * AccountNameSimilarity gives a score for ranking. The keys fold only A-Z, so an accented capital
 * and its small letter stay different in them.
 */
#include "uAcctNames.h"

#include "platform/uEditDistance.h"
#include "platform/uNaturalOrder.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool IsAcctBlank(QChar c)
{
    return c.unicode() <= 32 || c.unicode() == 160;
}

QChar LowerAscii(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
}

// The words of a key as delimited text splits it at spaces: a word that begins with a double
// quote runs to its closing quote (the quotes are not part of the word).
QStringList KeyWords(const QString &AText)
{
    QStringList words;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && AText[i] == QLatin1Char(' '))
            ++i;
        if (i >= n)
            break;
        QString word;
        if (AText[i] == QLatin1Char('"')) {
            // An unclosed quote runs to the end of the text: end becomes n and i moves past it,
            // which ends both loops. Characters directly after a closing quote join the word up to
            // the next space, so "ab"cd is the single word abcd.
            const qsizetype close = AText.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            word = AText.mid(i + 1, end - i - 1);
            i = end + 1;
            while (i < n && AText[i] != QLatin1Char(' '))
                word += AText[i++];
        } else {
            const qsizetype start = i;
            while (i < n && AText[i] != QLatin1Char(' '))
                ++i;
            word = AText.mid(start, i - start);
        }
        // A pair of quotes with nothing in it gives an empty word, which must not count in
        // WordOverlap's totals.
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

// Maximal groups of consecutive digits 0-9, in order.
QStringList DigitGroups(const QString &AText)
{
    QStringList groups;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n) {
        if (!IsAsciiDigit(AText[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && IsAsciiDigit(AText[i]))
            ++i;
        groups.append(AText.mid(start, i - start));
    }
    return groups;
}

const QSet<QString> &GenericWords()
{
    // Entries must be lower case without blanks or punctuation, because IsGenericAcctName looks up
    // runs of letters and digits with A-Z already lowered; an entry such as "wells fargo" would
    // not be found.
    static const QSet<QString> words = {
        QStringLiteral("boa"),      QStringLiteral("bofa"),       QStringLiteral("bankofamerica"),
        QStringLiteral("bank"),     QStringLiteral("banks"),      QStringLiteral("of"),
        QStringLiteral("america"),  QStringLiteral("the"),        QStringLiteral("and"),
        QStringLiteral("cc"),       QStringLiteral("card"),       QStringLiteral("cards"),
        QStringLiteral("credit"),   QStringLiteral("debit"),      QStringLiteral("checking"),
        QStringLiteral("check"),    QStringLiteral("chk"),        QStringLiteral("savings"),
        QStringLiteral("saving"),   QStringLiteral("sav"),        QStringLiteral("account"),
        QStringLiteral("acct"),     QStringLiteral("business"),   QStringLiteral("personal"),
        QStringLiteral("operating"), QStringLiteral("money"),     QStringLiteral("market"),
        QStringLiteral("visa"),     QStringLiteral("mastercard"), QStringLiteral("mc"),
        QStringLiteral("amex"),     QStringLiteral("american"),   QStringLiteral("express"),
        QStringLiteral("discover"), QStringLiteral("chase"),      QStringLiteral("wells"),
        QStringLiteral("fargo"),    QStringLiteral("wf"),         QStringLiteral("citi"),
        QStringLiteral("citibank"), QStringLiteral("capital"),    QStringLiteral("one"),
        QStringLiteral("truist"),   QStringLiteral("pnc"),        QStringLiteral("usaa"),
        QStringLiteral("td"),       QStringLiteral("us"),         QStringLiteral("santander"),
        QStringLiteral("hsbc"),     QStringLiteral("regions"),    QStringLiteral("ally"),
        QStringLiteral("barclays"), QStringLiteral("synchrony"),  QStringLiteral("no"),
        QStringLiteral("number"),   QStringLiteral("ending")};
    return words;
}

bool IsWordChar(QChar c)
{
    return c.isLetter() || c.isDigit();
}

bool IsAllDigits(const QString &AWord)
{
    return std::all_of(AWord.begin(), AWord.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

QString AcctKindWord(TAcctKind AKind)
{
    return AKind == akCreditCard ? QStringLiteral("credit card") : QStringLiteral("bank account");
}

QString AcctKindCaption(TAcctKind AKind)
{
    return AKind == akCreditCard ? QStringLiteral("Credit card") : QStringLiteral("Bank account");
}

QString NormaliseAcctName(const QString &AName)
{
    QString key;
    key.reserve(AName.size());
    bool pendingBlank = false;
    for (const QChar c : AName) {
        if (IsAcctBlank(c)) {
            // A blank is only remembered here and written before the next other character, which
            // drops blanks at both ends: "  Main   Checking " becomes "main checking".
            pendingBlank = !key.isEmpty();
            continue;
        }
        if (pendingBlank)
            key += QLatin1Char(' ');
        pendingBlank = false;
        key += LowerAscii(c);
    }
    return key;
}

QString AcctNameDigits(const QString &AText)
{
    QString digits;
    for (const QChar c : AText)
        if (IsAsciiDigit(c))
            digits += c;
    return digits;
}

QString AcctAlnumKey(const QString &AText)
{
    QString key;
    key.reserve(AText.size());
    for (const QChar c : AText)
        if (IsWordChar(c))
            key += LowerAscii(c);
    return key;
}

double EditSimilarity(const QString &A, const QString &B)
{
    if (A.isEmpty() && B.isEmpty())
        return 1.0;
    if (A.isEmpty() || B.isEmpty())
        return 0.0;
    const int d = Levenshtein(A, B);
    // One edit over the longer length: "chase 1" against "chase 12" has distance 1 and length 8,
    // so 1 - 1/8 = 0.875.
    return 1.0 - double(d) / double(std::max(A.size(), B.size()));
}

double WordOverlap(const QString &A, const QString &B)
{
    const QStringList wa = KeyWords(A);
    const QStringList wb = KeyWords(B);
    int m = 0;
    for (const QString &w : wa)
        if (wb.contains(w, Qt::CaseInsensitive))
            ++m;
    // Words found in both lists would be counted twice in the sum, so m is taken off once:
    // "checking 1234" and "checking 5678" give 1 / (2 + 2 - 1) = 1/3. It is 0 only when neither
    // text has a word.
    const qsizetype u = wa.size() + wb.size() - m;
    return u == 0 ? 0.0 : double(m) / double(u);
}

double AccountNameSimilarity(const QString &A, const QString &B)
{
    const QString kA = NormaliseAcctName(A);
    const QString kB = NormaliseAcctName(B);
    if (kA == kB)
        return 1.0;
    // Must come before the containment test, since every text contains the empty one and an empty
    // name would score 0.9.
    if (kA.isEmpty() || kB.isEmpty())
        return 0.0;
    double s = (kA.contains(kB) || kB.contains(kA))
        ? 0.9
        : 0.5 * WordOverlap(kA, kB) + 0.5 * EditSimilarity(kA, kB);
    // Digits move the score only when both names have some. "Checking 1234" against "Checking
    // 5678" starts at 0.5 * 1/3 + 0.5 * 9/13, about 0.51, and drops to about 0.36. A contained
    // name with equal digits reaches 0.9 + 0.2 = 1.1, which the clamp below brings to 1.
    const QString dA = AcctNameDigits(kA);
    const QString dB = AcctNameDigits(kB);
    if (!dA.isEmpty() && dA == dB)
        s += 0.2;
    else if (!dA.isEmpty() && !dB.isEmpty())
        s -= 0.15;
    if (s > 1.0 || std::isnan(s))
        return 1.0;
    return s < 0.0 ? 0.0 : s;
}

bool IsGenericAcctName(const QString &AName)
{
    QString word;
    // Judges the word collected so far; an empty one, as between two punctuation marks, is not
    // specific. "Chase Checking 12" stays generic, while "Chase 1234" is specific because its
    // number has more than two digits.
    const auto specific = [&word] {
        const bool ignored = IsAllDigits(word) && word.size() <= 2;
        return !word.isEmpty() && !ignored && !GenericWords().contains(word);
    };
    for (const QChar c : AName) {
        if (IsWordChar(c)) {
            word += LowerAscii(c);
            continue;
        }
        if (specific())
            return false;
        word.clear();
    }
    // The last word has no separator after it, so it is judged here. A name without any letter or
    // digit counts as generic.
    return !specific();
}

QString AcctLastFour(const QString &AText)
{
    const QStringList groups = DigitGroups(AText);
    // Searches from the right and passes over short groups: "Visa 123456 22" skips 22 and gives
    // 3456.
    for (qsizetype i = groups.size() - 1; i >= 0; --i)
        if (groups[i].size() >= 4)
            return groups[i].right(4);
    return {};
}

bool HasDigitGroup(const QString &AText, const QString &AGroup)
{
    return !AGroup.isEmpty() && DigitGroups(AText).contains(AGroup);
}

bool IsStrongAcctMatch(const QString &AFileAcct, const QString &ACandidate)
{
    const QString kC = AcctAlnumKey(ACandidate);
    // Only the candidate is tested: a generic one such as "Chase Checking" could stand for several
    // accounts, so even an identical statement name is no strong match.
    if (kC.size() < 3 || IsGenericAcctName(ACandidate))
        return false;
    if (AcctAlnumKey(AFileAcct) == kC)
        return true;
    // The four digits must be a whole group of the candidate. A statement name ending in 554321
    // matches "Acme Card 4321" but not "Acme Card 9954321". Without a group of four digits in the
    // statement name AcctLastFour is empty and the answer is false.
    return HasDigitGroup(ACandidate, AcctLastFour(AFileAcct));
}

int IndexOfAcctName(const QString &AName, const QStringList &AList)
{
    const QString key = NormaliseAcctName(AName);
    // Keeps a blank name from matching a blank entry of the list.
    if (key.isEmpty())
        return -1;
    for (qsizetype i = 0; i < AList.size(); ++i)
        if (NormaliseAcctName(AList[i]) == key)
            return int(i);
    return -1;
}
