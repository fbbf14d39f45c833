/*
 * Brings keywords and descriptions to one comparable form and decides which keyword a description
 * belongs to. NormalizeMatchText makes the form, WordStartPos finds a keyword at the start of a
 * word, and BestKeyword builds its choice on both. The remaining tests judge how far a hit can be
 * relied on and whether two keywords compete for the same lines. The functions keep no state.
 */
#include "uMatchText.h"

namespace {

// Has to report every character that NormalizeMatchText would change, since a false here returns
// the text as it is.
bool NeedsNormalizing(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r' || (u >= u'a' && u <= u'z') || u >= 0x80)
            return true;
    }
    return false;
}

bool IsAsciiLetter(char16_t u) { return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'); }

// Trimmed and normalised, the form in which keywords are compared with each other.
QString KeyForm(const QString &text) { return NormalizeMatchText(text.trimmed()).trimmed(); }

} // namespace

QString UpperAZ(QStringView text)
{
    QString result = text.toString();
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
    }
    return result;
}

// Upper-casing can lengthen the text ("ß" becomes "SS"), so a position found in the result need
// not fit the original.
QString NormalizeMatchText(const QString &text)
{
    if (!NeedsNormalizing(text))
        return text;
    // Unicode's own upper-casing, the same on every workstation whatever its language settings,
    // so that a firm's rules match alike everywhere.
    QString s = text.toUpper();
    const QChar nbsp(char16_t(0x00A0));
    // Done before the loop below, which would blank the no-break space alone and leave the U+00C2
    // in front of it.
    if (s.contains(nbsp)) {
        // A no-break space read as two characters (its UTF-8 bytes taken for Latin-1).
        s.replace(QStringLiteral(u"\u00C2\u00A0"), QStringLiteral(" "));
    }
    // Replaced as a pair first; the loop would make two blanks of it.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : s) {
        switch (c.unicode()) {
        case u'\t':
        case u'\n':
        case u'\r':
        case 0x00A0:
            c = QLatin1Char(' ');
            break;
        case 0x00B4:
        case 0x02BC:
        case 0x2018:
        case 0x2019:
        case 0x201B:
            c = QLatin1Char('\'');
            break;
        case 0x201C:
        case 0x201D:
            c = QLatin1Char('"');
            break;
        default:
            break;
        }
    }
    return s;
}

bool IsMatchWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || IsAsciiLetter(u) || u >= 0x80;
}

// Case-sensitive, so both texts must be normalised alike. For "ATT" in "MATT ATT" the hit after M
// is passed over and the result is 6. The end of the word is not checked: "ATTIC" matches too.
qsizetype WordStartPos(QStringView part, QStringView text)
{
    if (part.isEmpty())
        return 0;
    const bool partStartsWithSeparator = !IsMatchWordChar(part.front());
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
        if (at == 0 || partStartsWithSeparator || !IsMatchWordChar(text[at - 1]))
            return at + 1;
    }
    return 0;
}

// Position 6 in "PAY MATT NOW" gives "MATT". The character at the position is not tested itself:
// position 2 in "A-B" gives "A-B".
QString WordAround(const QString &text, qsizetype pos)
{
    if (pos < 1 || pos > text.size())
        return {};
    qsizetype first = pos - 1;
    qsizetype last = pos - 1;
    while (first > 0 && IsMatchWordChar(text[first - 1]))
        --first;
    while (last + 1 < text.size() && IsMatchWordChar(text[last + 1]))
        ++last;
    return text.mid(first, last - first + 1);
}

int BestKeyword(const QStringList &keywords, const QString &text, bool &inside)
{
    inside = false;
    const QString d = NormalizeMatchText(text);
    int anchor = -1;
    qsizetype anchorPos = 0;
    for (int i = 0; i < keywords.size(); ++i) {
        if (IsBlankKeyword(keywords[i]))
            continue;
        const qsizetype p = WordStartPos(NormalizeMatchText(keywords[i]), d);
        if (p > 0) {
            anchor = i;
            anchorPos = p;
            break;
        }
    }
    if (anchor < 0) {
        for (int i = 0; i < keywords.size(); ++i) {
            if (!IsBlankKeyword(keywords[i]) && d.contains(NormalizeMatchText(keywords[i]))) {
                inside = true;
                return i;
            }
        }
        return -1;
    }
    int best = anchor;
    QString b = NormalizeMatchText(keywords[anchor]).trimmed();
    for (int i = 0; i < keywords.size(); ++i) {
        const QString k = NormalizeMatchText(keywords[i]).trimmed();
        // For "ACME" and "ACME PRIME" with the text "ACME PRIME 12", the first anchors at 1 and
        // the second takes over. Requiring a greater length keeps the earlier of two equal
        // keywords.
        if (k.size() > b.size() && k.startsWith(b) && WordStartPos(k, d) == anchorPos) {
            best = i;
            b = k;
        }
    }
    return best;
}

bool IsDoubtfulInsideMatch(const QString &keyword, const QString &word)
{
    const QString w = UpperAZ(keyword.trimmed());
    const QString in = UpperAZ(word.trimmed());
    if (w.isEmpty() || in.isEmpty())
        return false;
    qsizetype n = 0;
    // Only the leading word characters count as the keyword's length: "AB-C" counts as 2 and is
    // looked for as "AB".
    while (n < w.size() && IsMatchWordChar(w[n]))
        ++n;
    if (n == 0 || n > 3)
        return false;
    const qsizetype at = in.indexOf(QStringView(w).left(n));
    // Not found, or found at the very start of the word: neither is an inside match.
    if (at <= 0)
        return false;
    for (qsizetype i = 0; i < at; ++i) {
        const char16_t u = in[i].unicode();
        if ((u >= u'A' && u <= u'Z') || u >= 0x80)
            return true;
    }
    return false;
}

bool KeywordCaughtBy(const QString &keyword, const QString &other)
{
    const QString a = KeyForm(keyword);
    const QString b = KeyForm(other);
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    if (WordStartPos(b, a) == 0)
        return false;
    // A keyword that begins with the other one wins at the same place in BestKeyword, so it keeps
    // its lines.
    return !a.startsWith(b);
}

// Plain containment without regard to word starts, so ATT and MATT overlap.
bool KeywordsOverlap(const QString &a, const QString &b)
{
    const QString ua = a.trimmed().toUpper();
    const QString ub = b.trimmed().toUpper();
    return !ua.isEmpty() && !ub.isEmpty() && (ua.contains(ub) || ub.contains(ua));
}
