/*
 * Supplies the quick rule panel with its texts and decisions: captions, lists without repeats, a
 * suggested keyword, an amount condition with its live count, and the reasons a rule misses a
 * line. For the count, CollectStatementSamples walks the lines table, ConditionSamples adds the
 * normalised descriptions, and CountConditionLines then works on that list without touching the
 * table. Typed amounts become whole cents straight from their digits, with no floating point.
 */
#include "uQuickRules.h"

#include "platform/uCurrency.h"
#include "platform/uNaturalOrder.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uMatchText.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleEngine.h"
#include "rules/uRuleSide.h"
#include "platform/uMemTable.h"
#include "rules/uRuleWording.h"

#include <algorithm>

namespace {

constexpr int kCaptionChars = 96;

// Words of bank statements that never make a good keyword on their own.
const QSet<QString> &BankWords()
{
    // Entries are upper case and are compared with a whole run, so "CARD" blocks CARD but not
    // CARDINAL.
    static const QSet<QString> words = {
        QStringLiteral("POS"), QStringLiteral("PURCHASE"), QStringLiteral("NONPIN"), QStringLiteral("NON"),
        QStringLiteral("PIN"), QStringLiteral("DEBIT"), QStringLiteral("CREDIT"), QStringLiteral("CARD"),
        QStringLiteral("CHECKCARD"), QStringLiteral("CHECK"), QStringLiteral("ACH"), QStringLiteral("BENE"),
        QStringLiteral("ORIG"), QStringLiteral("NAME"), QStringLiteral("DES"), QStringLiteral("INDN"),
        QStringLiteral("PPD"), QStringLiteral("WEB"), QStringLiteral("CCD"), QStringLiteral("PAYMENT"),
        QStringLiteral("ONLINE"), QStringLiteral("TRANSFER"), QStringLiteral("FROM"), QStringLiteral("WIRE"),
        QStringLiteral("FEE"), QStringLiteral("RECURRING"), QStringLiteral("VISA"), QStringLiteral("MASTERCARD"),
        QStringLiteral("AUTHORIZED"), QStringLiteral("WITHDRAWAL"), QStringLiteral("DEPOSIT"), QStringLiteral("TRN"),
        QStringLiteral("ZELLE"), QStringLiteral("MOBILE"), QStringLiteral("BANKING"), QStringLiteral("SALE"),
        QStringLiteral("INTL"), QStringLiteral("INTERNATIONAL"), QStringLiteral("EXTERNAL"), QStringLiteral("INTERNET"),
    };
    return words;
}

bool IsUpperAZ(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

bool IsSuggestRunChar(QChar c)
{
    // Only ASCII letters count, so an accented letter ends a run: "CAFÉTERIA" splits into CAF and
    // TERIA.
    return IsUpperAZ(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || IsAsciiDigit(c)
        || c == QLatin1Char('&');
}

// Whole cents of a plain decimal text ("12", "12.", ".5", "0.125"), halves to even; false for
// anything else or an amount too large for money.
bool DecimalToCents(const QString &text, qint64 &cents)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString frac = dot < 0 ? QString() : text.mid(dot + 1);
    if (whole.isEmpty() && frac.isEmpty())
        return false;
    // Twelve digits keep the multiplication by 100 far inside qint64: the result stays at about
    // 10^14 cents. Leading zeros count towards the limit too.
    if (whole.size() > 12)
        return false;
    // A second dot is still in frac at this point and fails here, as a sign or a letter does.
    for (QChar c : whole + frac)
        if (!IsAsciiDigit(c))
            return false;
    qint64 value = whole.isEmpty() ? 0 : whole.toLongLong();
    // The padding reads "5" as 50 cents and an empty fraction as 0.
    const QString two = (frac + QStringLiteral("00")).left(2);
    value = value * 100 + two.toInt();
    const QString rest = frac.mid(2);
    // The digits after the second decimal decide the rounding. "2.675" gives 267 and an exact
    // half; 267 is odd, so it becomes 268. "2.665" stays at 266 because that is even, while
    // "2.6651" is over the half and becomes 267.
    const QChar lead = rest.isEmpty() ? QLatin1Char('0') : rest.at(0);
    bool moreAfterLead = false;
    for (qsizetype i = 1; i < rest.size(); ++i)
        moreAfterLead = moreAfterLead || rest.at(i) != QLatin1Char('0');
    const bool overHalf = lead > QLatin1Char('5') || (lead == QLatin1Char('5') && moreAfterLead);
    const bool exactHalf = lead == QLatin1Char('5') && !moreAfterLead;
    if (overHalf || (exactHalf && value % 2 != 0))
        ++value;
    cents = value;
    return true;
}

} // namespace

QString QuickRuleLineCaption(const QString &description, Currency total)
{
    QString text = description;
    if (text.size() > kCaptionChars)
        text = text.left(kCaptionChars) + QChar(0x2026);
    return text + QStringLiteral("   ") + QChar(0x2022) + QStringLiteral("   ") + FormatMoney(total);
}

void TDistinctNames::Add(const QString &name)
{
    if (name.isEmpty())
        return;
    // The folded key goes to FSeen and the spelling to FNames, so the two must grow together.
    // After "Acme", adding "ACME" changes nothing.
    const QString key = name.toCaseFolded();
    if (FSeen.contains(key))
        return;
    FSeen.insert(key);
    FNames << name;
}

void TDistinctNames::AddAll(const QStringList &names)
{
    for (const QString &name : names)
        Add(name);
}

bool TDistinctNames::Contains(const QString &name) const { return FSeen.contains(name.toCaseFolded()); }

QStringList SortedNames(QStringList names)
{
    // std::sort promises no order between names that compare as equal, so such names may change
    // places.
    if (names.size() > 1)
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return NaturalCompareNames(a, b) < 0; });
    return names;
}

TRuleTxn CurrentLineTxn(const TMemTable &lines, bool isCard, const QString &bankAccount)
{
    const TField *desc = lines.FindField(QStringLiteral("Description"));
    const TField *total = lines.FindField(QStringLiteral("Total"));
    // A missing field gives an empty description or a zero total, so the caller gets a usable
    // value and no error.
    return TRuleTxn{desc ? desc->AsString() : QString(), total ? total->AsCurrency() : Currency(), isCard, bankAccount};
}

QList<TAdvSample> CollectStatementSamples(TMemTable &lines, bool journal, bool isCard, const QString &bankAccount)
{
    QList<TAdvSample> samples;
    if (!lines.Active() || lines.IsEmpty())
        return samples;
    // The walk moves the table's current row, so the place is saved before First. The controls
    // stay disabled until the row is restored, which keeps them from following the walk.
    const TBookmark back = lines.GetBookmark();
    lines.DisableControls();
    samples.reserve(lines.RecordCount());
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const TRuleTxn txn = CurrentLineTxn(lines, isCard, bankAccount);
        samples.append({txn, RuleSideOfLine(journal, isCard, txn.Description, txn.Total)});
    }
    if (lines.BookmarkValid(back))
        lines.GotoBookmark(back);
    lines.EnableControls();
    return samples;
}

QStringList ConditionOpItems()
{
    // The position in this list is the opIndex of BuildQuickCondition: the order must stay the
    // same as in its ops array, and "between" must stay at kCondOpBetween.
    return {QStringLiteral("over"), QStringLiteral("under"), QStringLiteral("between"), QStringLiteral("exactly")};
}

bool ParseConditionAmount(const QString &text, Currency &amount)
{
    amount = Currency();
    QString plain = text.trimmed();
    // Blanks and "$" go before the sign is looked at, so "- $1,250.5" becomes "-1250.5", then
    // "1250.5", which is 125050 cents. Only one minus is dropped: "--5" still holds a sign and
    // does not read.
    plain.remove(QLatin1Char('$')).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    if (plain.startsWith(QLatin1Char('-')))
        plain.remove(0, 1);
    qint64 cents = 0;
    if (!DecimalToCents(plain, cents))
        return false;
    amount = Currency::FromCents(cents);
    return true;
}

bool BuildQuickCondition(int opIndex, const QString &amount1, const QString &amount2, TRuleCond &cond,
                         QString &error)
{
    Currency first, second;
    if (!ParseConditionAmount(amount1, first)) {
        error = QStringLiteral("Type the amount of the condition, for example 150.00.");
        return false;
    }
    // The second amount is read for "between" alone, so whatever is left in that field cannot
    // block the other operators. On either failure cond keeps its old value.
    if (opIndex == kCondOpBetween && !ParseConditionAmount(amount2, second)) {
        error = QStringLiteral("Type the second amount of \"between\".");
        return false;
    }
    static constexpr TCondOp ops[] = {TCondOp::coGt, TCondOp::coLt, TCondOp::coBetween, TCondOp::coEq};
    // The clamp keeps the index inside the array: -1, as a combo box gives with nothing selected,
    // becomes "over".
    const TCondOp op = ops[std::clamp(opIndex, 0, 3)];
    cond = MakeRuleCond(TCondField::cfAmount, op, QString(), first,
                        op == TCondOp::coBetween ? second : Currency(), false);
    error.clear();
    return true;
}

QList<TCondSample> ConditionSamples(const QList<TAdvSample> &samples)
{
    QList<TCondSample> out;
    out.reserve(samples.size());
    for (const TAdvSample &s : samples)
        out.append({s.Txn, s.Side, NormalizeMatchText(s.Txn.Description)});
    return out;
}

TConditionCount CountConditionLines(const QString &keyword, TRuleSide side, const QList<TCondSample> &samples,
                                    const TRuleCond *cond)
{
    TConditionCount count;
    const QString word = NormalizeMatchText(keyword.trimmed());
    if (word.isEmpty())
        return count;
    for (const TCondSample &s : samples) {
        // This is a plain substring test, with no regard for word starts: "MART" also counts a
        // line with "WALMART".
        if (s.Side != side || !s.NormDesc.contains(word))
            continue;
        ++count.WithKeyword;
        // Caught is counted only among lines that already have the keyword, so it never exceeds
        // WithKeyword; with no condition it stays 0.
        if (cond && CondPasses(*cond, s.Txn, s.NormDesc))
            ++count.Caught;
    }
    return count;
}

QString ConditionCountText(const QString &keyword, TRuleSide side, const QList<TCondSample> &samples,
                           const TRuleCond *cond)
{
    if (NormalizeMatchText(keyword.trimmed()).isEmpty())
        return {};
    const TConditionCount count = CountConditionLines(keyword, side, samples, cond);
    if (count.WithKeyword == 0)
        return QStringLiteral("No transaction of this statement has this keyword");
    if (!cond)
        return QStringLiteral("This statement: %1 with this keyword").arg(count.WithKeyword);
    // The first 14 characters of DescribeCond's text are cut off to leave the part that follows
    // "is" or "are". A change to the start of that wording must change this number too. The last
    // two values go in through one arg call, so a "%" sign in the condition text is not taken for
    // a place marker.
    return QStringLiteral("This statement: %1 with this keyword, %2 %3 %4")
        .arg(count.WithKeyword)
        .arg(count.Caught)
        .arg(count.Caught == 1 ? QStringLiteral("is") : QStringLiteral("are"), DescribeCond(*cond).mid(14));
}

QString StripBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            out += c;
    return out;
}

QString RuleSideWords(TRuleSide side, bool cardStatement)
{
    switch (side) {
    case TRuleSide::rsJournal: return QStringLiteral("journal");
    case TRuleSide::rsDeposit:
        return cardStatement ? QStringLiteral("a payment or a credit") : QStringLiteral("money in");
    case TRuleSide::rsDebit: return cardStatement ? QStringLiteral("a charge") : QStringLiteral("money out");
    }
    return {};
}

bool IsSuggestableWord(const QString &run)
{
    int letters = 0;
    int others = 0;
    for (QChar c : run)
        IsUpperAZ(c) ? ++letters : ++others;
    // Lower-case letters count as others, so the run must come in upper case. "7ELEVEN" passes
    // with six letters and one digit; "STORE12" has two digits and "AT&T" only three letters, so
    // both fail.
    return letters >= 4 && others <= 1 && !BankWords().contains(run);
}

QString SuggestLineKeyword(const QString &description)
{
    QString run;
    // The loop goes one step past the end so that a run reaching the end of the text is tested by
    // the same code. In "POS PURCHASE 0412 ACME7 DALLAS", POS is too short, PURCHASE is a bank
    // word and 0412 has no letters, so ACME7 is returned.
    for (qsizetype i = 0; i <= description.size(); ++i) {
        const QChar c = i < description.size() ? description.at(i) : QChar();
        if (i < description.size() && IsSuggestRunChar(c)) {
            run += c.toUpper();
            continue;
        }
        if (!run.isEmpty() && IsSuggestableWord(run))
            return run;
        run.clear();
    }
    return {};
}

QString WhyRuleMissesLine(const TWhyMissInput &in)
{
    QStringList reasons;
    // The clients are compared only when both ids are known; an id of 0 gives no reason.
    if (in.StatementClientID > 0 && in.RuleClientID > 0 && in.StatementClientID != in.RuleClientID)
        reasons << QStringLiteral("This rule is for another client. This statement is for %1.").arg(in.HeaderClient);
    if (in.LineSide != in.RuleSide)
        reasons << QStringLiteral("This line is %1. The rule is for %2 only.")
                       .arg(RuleSideWords(in.LineSide, in.CardStatement), RuleSideWords(in.RuleSide, in.CardStatement));

    const QString desc = NormalizeMatchText(in.Description);
    const QString bareDesc = StripBlanks(desc);
    const QString rawUpper = in.Description.toUpper();
    QString firstWord, insideOf;
    bool inside = false, spaces = false, accent = false;
    for (const QString &raw : in.Words) {
        const QString word = NormalizeMatchText(raw.trimmed());
        if (word.isEmpty())
            continue;
        if (firstWord.isEmpty())
            firstWord = word;
        // One word that starts a word of the description is enough for the keyword part, so what
        // earlier words noted is dropped and only the client and side reasons are returned.
        if (WordStartPos(word, desc) > 0)
            return reasons.join(QStringLiteral("\r\n"));
        // indexOf counts from 0, while WordAround is given a position counted from 1.
        const qsizetype at = desc.indexOf(word);
        if (at >= 0) {
            if (!inside)
                insideOf = WordAround(desc, at + 1);
            inside = true;
        } else if (bareDesc.contains(StripBlanks(word))) {
            spaces = true;
        } else if (rawUpper.contains(raw.trimmed().toUpper())) {
            accent = true;
        }
    }
    // At most one keyword reason is given, the nearest miss first: inside a longer word, then
    // different spaces, then accents, then not found. When the rule has no usable word, none is
    // added.
    if (inside)
        reasons << QStringLiteral("Tavrel found %1 only inside the longer word %2. Tavrel uses a keyword inside a "
                                  "longer word only when no other rule fits the line.")
                       .arg(firstWord, insideOf);
    else if (spaces)
        reasons << QStringLiteral("The line has these letters, but with different spaces. Tavrel needs the same "
                                  "spaces as the line.");
    else if (accent)
        reasons << QStringLiteral("The line writes a letter of %1 in a different way (with or without an accent).")
                       .arg(firstWord);
    else if (!firstWord.isEmpty())
        reasons << QStringLiteral("Tavrel looks for the keyword in the description of the line. This description "
                                  "does not have %1.")
                       .arg(firstWord);
    return reasons.join(QStringLiteral("\r\n"));
}

QString LinesNowText(int lines)
{
    if (lines == 1)
        return QStringLiteral("1 line on this statement now uses this rule.");
    // A negative count reads the same as zero.
    if (lines <= 0)
        return QStringLiteral("No line on this statement uses this rule now.");
    return QStringLiteral("%1 lines on this statement now use this rule.").arg(lines);
}

QString KeepParenthesesTogether(const QString &text)
{
    QString out = text;
    int depth = 0;
    for (QChar &c : out) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = qMax(0, depth - 1);
        else if (c == QLatin1Char(' ') && depth > 0)
            c = QChar(0x00A0);
    }
    return out;
}
