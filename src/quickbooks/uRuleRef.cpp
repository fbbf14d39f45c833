/*
 * Reads two kinds of QuickBooks error text into a TQBRefProblem and turns that problem into the
 * title and body of a card. ParseQBRefProblem tries the missing-reference wording first and the
 * too-long wording second. DescribeQBRefProblem then picks the texts by Kind and joins a
 * paragraph, the transaction, the rule and the posted count into one body. The functions keep
 * nothing between calls apart from constant phrases, so the only order needed is to parse before
 * describing.
 */
#include "uRuleRef.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Searches the lowered copy but cuts from AText, so the name keeps its capitals. From: Invalid
// reference to QuickBooks Vendor "Acme" in the Bill. it takes What = Vendor, Name = Acme and Where
// = Bill. A false return can leave What already filled in.
bool ParseReferenceError(const QString &AText, const QString &ALower, TQBRefProblem &AProblem)
{
    static const QString phrase = QStringLiteral("invalid reference to quickbooks ");
    const qsizetype at = ALower.indexOf(phrase);
    if (at < 0)
        return false;
    const qsizetype whatStart = at + phrase.size();
    const qsizetype pair = ALower.indexOf(QStringLiteral(" \""), whatStart);
    if (pair < 0)
        return false;
    AProblem.What = AText.mid(whatStart, pair - whatStart).trimmed();
    const qsizetype nameStart = pair + 2;
    static const QString inThe = QStringLiteral("\" in the ");
    // The last closing phrase is searched for, not the first quote, so a name with quotes of its
    // own stays whole: Acme "East" Ltd is not cut after Acme.
    const qsizetype close = ALower.lastIndexOf(inThe);
    // A match before nameStart cannot close this name. In that case the name ends at the next
    // quote and Where stays empty.
    if (close >= nameStart) {
        AProblem.Name = AText.mid(nameStart, close - nameStart);
        const qsizetype whereStart = close + inThe.size();
        const qsizetype stop = AText.indexOf(QLatin1Char('.'), whereStart);
        // Where ends at the first full stop, or runs to the end of the text when there is none; -1
        // asks mid for all the rest.
        AProblem.Where = AText.mid(whereStart, stop < 0 ? -1 : stop - whereStart).trimmed();
    } else {
        const qsizetype quote = AText.indexOf(QLatin1Char('"'), nameStart);
        if (quote < 0)
            return false;
        AProblem.Name = AText.mid(nameStart, quote - nameStart);
    }
    AProblem.Kind = AProblem.What.compare(QLatin1String("Account"), Qt::CaseInsensitive) == 0 ? rrAccount : rrName;
    return true;
}

// Takes the name from between the two fixed phrases. In: String ABC too long. Maximum length:41
// the first phrase is 7 characters and the second starts at 10, so mid(7, 3) gives ABC, and MaxLen
// becomes 41.
bool ParseLengthError(const QString &AText, const QString &ALower, TQBRefProblem &AProblem)
{
    static const QString first = QStringLiteral("string ");
    static const QString second = QStringLiteral(" too long. maximum length:");
    const qsizetype a = ALower.indexOf(first);
    if (a < 0)
        return false;
    const qsizetype b = ALower.indexOf(second, a + first.size());
    if (b < 0)
        return false;
    AProblem.Kind = rrTooLong;
    AProblem.What = QStringLiteral("Name");
    AProblem.Name = AText.mid(a + first.size(), b - a - first.size()).trimmed();
    const QString rest = AText.mid(b + second.size()).trimmed().left(12);
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= QLatin1Char('0') && rest[digits] <= QLatin1Char('9'))
        ++digits;
    // MaxLen is 0 both when no digit follows the phrase and when the digits do not fit an int,
    // because toInt then gives 0. DescribeQBRefProblem reads 0 as no length given.
    AProblem.MaxLen = digits == 0 ? 0 : rest.left(digits).toInt();
    return true;
}

// A known keyword wins over ADefaultWhat, and the search advice is the last resort when both are
// empty. AWhat is used only where other rules share the name.
QString RuleLine(const QString &AKeyword, int AOtherRules, const QString &ADefaultWhat, const QString &AWhat)
{
    if (!AKeyword.isEmpty()) {
        QString line = QStringLiteral("Rule:  keyword \"") + AKeyword + QLatin1Char('"');
        if (AOtherRules == 1)
            line += QStringLiteral(", and 1 other rule of this client uses the same ") + AWhat;
        else if (AOtherRules > 1)
            line += QStringLiteral(", and %1 other rules of this client use the same %2").arg(AOtherRules).arg(AWhat);
        return line + QLatin1Char('.');
    }
    if (!ADefaultWhat.isEmpty())
        return QStringLiteral("No rule matched this transaction, so Tavrel used the ") + ADefaultWhat +
               QStringLiteral(" from Settings. Choose another one in Settings, or add a rule for this transaction.");
    return QStringLiteral("Tavrel could not tell which rule uses it. Search the client's rules for the name below.");
}

QString PostedLine(int APosted)
{
    if (APosted == 1)
        return QStringLiteral("1 transaction of this statement is already in QuickBooks and is not sent again. "
                              "The rest stays in the queue.");
    // Negative counts are worded like zero.
    if (APosted <= 0)
        return QStringLiteral("Nothing of this statement was posted. It stays in the queue.");
    return QStringLiteral("%1 transactions of this statement are already in QuickBooks and are not sent again. "
                          "The rest stays in the queue.")
        .arg(APosted);
}

} // namespace

bool ParseQBRefProblem(const QString &AText, TQBRefProblem &AProblem)
{
    AProblem = TQBRefProblem();
    const QString lower = AText.toLower();
    TQBRefProblem found;
    if (!ParseReferenceError(AText, lower, found)) {
        // The first parser may have stored part of its result before it gave up, so the second one
        // starts from a fresh value.
        found = TQBRefProblem();
        if (!ParseLengthError(AText, lower, found))
            return false;
    }
    AProblem = found;
    // A recognised text with an empty name also returns false, and AProblem then still holds the
    // other fields. Callers must go by the return value, not by Kind.
    return !AProblem.Name.isEmpty();
}

// Account is decided by Kind, the others by the lowered What. A longer kind that begins with
// customer still counts as customer, and an unknown kind, or the Name set for a too-long error,
// becomes name.
QString QBRefWhatWord(const TQBRefProblem &AProblem)
{
    if (AProblem.Kind == rrAccount)
        return QStringLiteral("account");
    const QString what = AProblem.What.toLower();
    if (what == QLatin1String("payee"))
        return QStringLiteral("payee");
    if (what == QLatin1String("vendor"))
        return QStringLiteral("vendor");
    if (what.startsWith(QLatin1String("customer")))
        return QStringLiteral("customer");
    return QStringLiteral("name");
}

void DescribeQBRefProblem(const TQBRefProblem &AProblem, const QString &ADate, const QString &ADesc,
                          const QString &AAmount, const QString &AKeyword, int AOtherRules,
                          const QString &ADefaultWhat, int APosted, QString &ATitle, QString &ABody)
{
    const QString w = QBRefWhatWord(AProblem);
    QString paragraph;
    if (AProblem.Kind == rrAccount) {
        ATitle = QStringLiteral("A rule needs an account QuickBooks does not have");
        paragraph = QStringLiteral("QuickBooks has no account named exactly as below. It may have been renamed, "
                                   "removed or merged in QuickBooks, or its parent account changed, and Tavrel "
                                   "could not add it back.");
    } else if (AProblem.Kind == rrTooLong) {
        ATitle = QStringLiteral("A name in a rule is too long for QuickBooks");
        paragraph = QStringLiteral("QuickBooks Desktop takes at most %1 characters for this name, and the one below "
                                   "has %2. Shorten it in the rule, or pick a name QuickBooks already has.")
                        .arg(AProblem.MaxLen > 0 ? AProblem.MaxLen : 41)
                        .arg(AProblem.Name.size());
    } else {
        ATitle = QStringLiteral("A rule needs a ") + w + QStringLiteral(" QuickBooks does not have");
        paragraph = QStringLiteral("QuickBooks has no ") + w +
                    QStringLiteral(" spelled exactly as below. It may have been renamed, merged or removed in "
                                   "QuickBooks.");
        if (AProblem.Name.contains(QLatin1Char('?')))
            paragraph += QStringLiteral(" A \"?\" in the name usually stands for a letter with an accent, or an "
                                        "apostrophe, that was lost on the way.");
    }
    // Without a keyword the name came from a Settings default, so the title names that default
    // instead of a rule. The paragraph chosen above stays as it is.
    if (AKeyword.isEmpty() && !ADefaultWhat.isEmpty())
        ATitle = QStringLiteral("QuickBooks lacks the ") + ADefaultWhat;

    QString transaction;
    // An empty description leaves out the whole transaction line, with its date and amount. A long
    // one is cut to 90 characters.
    if (!ADesc.isEmpty()) {
        transaction = QStringLiteral("Transaction:  ") + ADate + QStringLiteral(", ") + ADesc.left(90);
        if (!AAmount.isEmpty())
            transaction += QStringLiteral(", ") + AAmount;
        transaction += kCrLf;
    }
    ABody = paragraph + kCrLf + kCrLf + transaction + RuleLine(AKeyword, AOtherRules, ADefaultWhat, w) + kCrLf +
            kCrLf + PostedLine(APosted) + kCrLf + kCrLf + QStringLiteral("Fix it, then click Send to Cloud (Continue).");
}
