/*
 * Builds English sentences from rules, bottom up: a rule is worded from its condition lists and
 * its actions, and those from single conditions, account names and formatted amounts. The pieces
 * carry no capital or full stop of their own, so they can be nested, and the rule level adds both.
 * Apart from that, three routines work on keyword text: they find how a description spells it,
 * pick out a month word and collect characters from a fixed list. Nothing is kept between calls
 * except constant word sets.
 */
#include "uRuleWording.h"

#include "uMatchText.h"
#include "uRuleDef.h"

#include "platform/uLocale.h"
#include "quickbooks/uAccountTypes.h"

#include <QSet>
#include <QtDebug>

#include <algorithm>

namespace {

// Three words A, B, C give "A, B or C". One word comes back alone, and an empty list gives an
// empty string because value(0) is bounds-checked; the early return also keeps last() from running
// on an empty list.
QString JoinWords(const QStringList &words)
{
    if (words.size() <= 1)
        return words.value(0);
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ")
        + words.last();
}

QString AccountWithType(const QString &account, const TAcctTypeCaptions &types)
{
    // The lookup uses the trimmed, upper-cased name because the map is keyed that way, while the
    // text shows the account as it was passed in.
    const QString caption = types.value(UpperAZ(account.trimmed()));
    if (caption.isEmpty())
        return account;
    // Both texts go in through one arg call, so a "%2" inside an account name is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(account, caption);
}

// A percentage as "0.##": up to two decimals, none when whole.
QString PercentText(double pct)
{
    // Two decimals are written first and then cut back: 12.50 becomes 12.5, and 100.00 loses two
    // zeros and then the point. The point stops the loop, so the zeros of 100 itself stay.
    QString text = QString::number(pct, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // The separator is swapped last, because the trimming looks for the '.' that QString::number
    // writes in every locale.
    return text.replace(QLatin1Char('.'), TLocaleService::DecimalSeparator());
}

bool IsFullMonth(const QString &word)
{
    // The words are upper case, so the caller must upper-case first. MAY is its own short form and
    // stands only in this list.
    static const QSet<QString> months = {
        QStringLiteral("JANUARY"), QStringLiteral("FEBRUARY"), QStringLiteral("MARCH"),
        QStringLiteral("APRIL"), QStringLiteral("MAY"), QStringLiteral("JUNE"),
        QStringLiteral("JULY"), QStringLiteral("AUGUST"), QStringLiteral("SEPTEMBER"),
        QStringLiteral("OCTOBER"), QStringLiteral("NOVEMBER"), QStringLiteral("DECEMBER")};
    return months.contains(word);
}

bool IsShortMonth(const QString &word)
{
    static const QSet<QString> shortMonths = {
        QStringLiteral("JAN"), QStringLiteral("FEB"), QStringLiteral("MAR"), QStringLiteral("APR"),
        QStringLiteral("JUN"), QStringLiteral("JUL"), QStringLiteral("AUG"), QStringLiteral("SEP"),
        QStringLiteral("SEPT"), QStringLiteral("OCT"), QStringLiteral("NOV"), QStringLiteral("DEC")};
    return shortMonths.contains(word);
}

bool IsPeriodPreposition(const QString &word)
{
    static const QSet<QString> words = {QStringLiteral("FOR"), QStringLiteral("OF"),
                                        QStringLiteral("IN"), QStringLiteral("THRU"),
                                        QStringLiteral("THROUGH")};
    return words.contains(word);
}

// A full month name counts as a period when one of these words follows it, as in ACME MARCH RENT.
bool IsPaymentWord(const QString &word)
{
    static const QSet<QString> words = {
        QStringLiteral("PAYMENT"), QStringLiteral("PMT"), QStringLiteral("PYMT"),
        QStringLiteral("SALARY"), QStringLiteral("PAYROLL"), QStringLiteral("RENT"),
        QStringLiteral("INVOICE"), QStringLiteral("BILL"), QStringLiteral("FEE"),
        QStringLiteral("FEES"), QStringLiteral("DUES"), QStringLiteral("WAGES"),
        QStringLiteral("WAGE"), QStringLiteral("PAY"), QStringLiteral("SERVICE"),
        QStringLiteral("SERVICES"), QStringLiteral("STATEMENT")};
    return words.contains(word);
}

// Tab, line feed and carriage return fall in the gaps between the control ranges and so are not
// reported; neither are the no-break space 0xA0 and the acute accent 0xB4. The test sees one
// UTF-16 unit at a time, and surrogates are not in the list.
bool IsUnprintedChar(char16_t u)
{
    return (u <= 0x08) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F)
        || (u >= 0x7F && u <= 0x9F) || (u >= 0xA1 && u <= 0xBF && u != 0xB4) || u == 0x02C6
        || u == 0x02DC || u == 0x201A || u == 0x201E || (u >= 0x2020 && u <= 0x2030)
        || u == 0x2039 || u == 0x203A || u == 0x20AC || u == 0xFFFD;
}

} // namespace

// The sign is dropped, so wording that depends on the direction of the money has to say it in
// words.
QString MoneyText(Currency value)
{
    return QLatin1Char('$') + TLocaleService::FormatNumber(value.Abs(), 2);
}

// Operators without a case of their own get a general "matches" text for descriptions and amounts.
// A field that no case handles gives an empty string.
QString DescribeCond(const TRuleCond &cond)
{
    switch (cond.Field) {
    case TCondField::cfDesc: {
        const QStringList list = CondWords(cond);
        const QString words = list.isEmpty() ? cond.UText : JoinWords(list);
        switch (cond.Op) {
        case TCondOp::coContains:
            return cond.WordStart ? QStringLiteral("the description has a word starting with ") + words
                                  : QStringLiteral("the description contains ") + words;
        case TCondOp::coNotContains:
            // With alternatives the negation covers every word, so the text changes to "contains
            // none of A or B".
            return cond.Alts.isEmpty() ? QStringLiteral("the description does not contain ") + words
                                       : QStringLiteral("the description contains none of ") + words;
        case TCondOp::coStarts: return QStringLiteral("the description starts with ") + words;
        case TCondOp::coEnds: return QStringLiteral("the description ends with ") + words;
        case TCondOp::coEquals: return QStringLiteral("the description is exactly ") + words;
        case TCondOp::coWord: return QStringLiteral("the description has the word ") + words;
        default: return QStringLiteral("the description matches ") + words;
        }
    }
    case TCondField::cfAmount:
        switch (cond.Op) {
        case TCondOp::coEq: return QStringLiteral("the amount is ") + MoneyText(cond.Num);
        case TCondOp::coGt: return QStringLiteral("the amount is over ") + MoneyText(cond.Num);
        case TCondOp::coGte:
            return QStringLiteral("the amount is %1 or more").arg(MoneyText(cond.Num));
        case TCondOp::coLt: return QStringLiteral("the amount is under ") + MoneyText(cond.Num);
        case TCondOp::coLte:
            return QStringLiteral("the amount is %1 or less").arg(MoneyText(cond.Num));
        case TCondOp::coBetween:
            // The bounds are ordered for display only: a range held as 500 and 100 reads as
            // between 100 and 500.
            return QStringLiteral("the amount is between %1 and %2")
                .arg(MoneyText(std::min(cond.Num, cond.Num2)), MoneyText(std::max(cond.Num, cond.Num2)));
        default: return QStringLiteral("the amount matches");
        }
    case TCondField::cfDir:
        return cond.Flag ? QStringLiteral("money goes out") : QStringLiteral("money comes in");
    case TCondField::cfBank:
        return cond.Op == TCondOp::coContains
            ? QStringLiteral("the statement account contains ") + cond.Text.trimmed()
            : QStringLiteral("the statement account is ") + cond.Text.trimmed();
    case TCondField::cfCheck:
        return cond.Flag ? QStringLiteral("it is a check") : QStringLiteral("it is not a check");
    }
    return {};
}

QString DescribeConds(const QList<TRuleCond> &conds, bool all)
{
    QStringList parts;
    for (const TRuleCond &cond : conds)
        parts << DescribeCond(cond);
    return parts.join(all ? QStringLiteral(" and ") : QStringLiteral(" or "));
}

QString DescribeAction(const TRuleAction &action, const TAcctTypeCaptions &types)
{
    QString text = AccountWithType(action.Account, types);
    for (const TSplitLine &split : action.Splits) {
        const QString to = AccountWithType(split.Account, types);
        // The percent sign after %1 is literal, since QString replaces only a percent sign
        // followed by a placeholder number. A split reads like ", 25% to Rent".
        text += split.IsPct ? QStringLiteral(", %1% to %2").arg(PercentText(split.Pct), to)
                            : QStringLiteral(", %1 to %2").arg(MoneyText(split.Amt), to);
    }
    return text;
}

// Without a test the text is "When A, post to X."; with one it is "When A: if B, post to X,
// otherwise post to Y." The otherwise action is worded only when there is a test.
QString DescribeAdvRule(const TAdvRule &rule, const TAcctTypeCaptions &types)
{
    QString text = QStringLiteral("When ") + DescribeConds(rule.WhenC, rule.MatchAll);
    if (rule.IfC.isEmpty()) {
        text += QStringLiteral(", post to ") + DescribeAction(rule.ThenA, types);
    } else {
        text += QStringLiteral(": if ") + DescribeConds(rule.IfC, rule.TestAll)
            + QStringLiteral(", post to ") + DescribeAction(rule.ThenA, types);
        text += rule.ElseA.Present
            ? QStringLiteral(", otherwise post to ") + DescribeAction(rule.ElseA, types)
            : QStringLiteral(", otherwise check the other rules");
    }
    return text + QLatin1Char('.');
}

QString KeywordAsWritten(const QString &keyword, const QStringList &descriptions, qsizetype highestIndex)
{
    const QString k = keyword.trimmed();
    const QString u = k.toUpper();
    if (u.isEmpty())
        return k;
    // The index is clamped to the list. An empty list or a negative highestIndex skips the loop,
    // and the trimmed keyword is returned.
    const qsizetype last = std::min(highestIndex, descriptions.size() - 1);
    for (qsizetype i = 0; i <= last; ++i) {
        const QString &d = descriptions[i];
        // Upper-casing can change the length: the German sharp s becomes SS.
        const QString du = d.toUpper();
        if (du.size() != d.size())
            continue;   // positions in the upper-cased text would not be positions in d
        // Positions here are one-based with 0 for not found, so the plain search's -1 is shifted
        // by one to match. A word start is preferred over a hit inside a word.
        qsizetype pos = WordStartPos(u, du);
        if (pos == 0)
            pos = du.indexOf(u) + 1;
        if (pos > 0)
            return d.mid(pos - 1, u.size());
    }
    return k;
}

QString FindMonthInKeyword(const QString &keyword)
{
    QStringList words;
    const QStringList parts = keyword.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the letters A to Z of each part are kept, so JAN24 is read as JAN. A part without
    // letters stays as an empty word, which keeps the neighbours in their places.
    for (const QString &part : parts) {
        QString letters;
        for (QChar c : part) {
            const char16_t u = c.unicode();
            if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
                letters += c;
        }
        words << UpperAZ(letters);
    }
    // The scan begins at the second word, so MARCH RENT gives nothing. Short months need a
    // preposition before them: RENT FOR JAN gives JAN, ACME JAN gives nothing.
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words[i];
        if (IsPeriodPreposition(words[i - 1]) && (IsFullMonth(word) || IsShortMonth(word)))
            return word;
        if (IsFullMonth(word) && (i == words.size() - 1 || IsPaymentWord(words[i + 1])))
            return word;
    }
    return {};
}

bool FindUnprintedChars(const QString &keyword, QString &chars)
{
    chars.clear();
    for (QChar c : keyword) {
        if (IsUnprintedChar(c.unicode()) && !chars.contains(c))
            chars += c;
    }
    return !chars.isEmpty();
}

// The type map is fetched anew on each call; for a long list, DescribeAdvRule can take one map
// fetched beforehand.
QString DescribeRuleWithTypes(const TAdvRule &rule)
{
    return DescribeAdvRule(rule, ChartAccountTypeMap());
}

QString RulePercentText(double pct)
{
    return PercentText(pct);
}
